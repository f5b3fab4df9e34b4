// The scripted modem: transcripts read from text, inputs checked byte by
// byte against what the transcript expects, answers placed piece by piece.
#include "host/scripted_modem.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "host/panel.h"
#include "host/sms.h"

namespace host {
namespace {

// Ctrl-Z ends PDU input and Esc cancels it. "PDU" and "ESC" are the only two pattern words that
// are not command lines. The send command is compared as an upper-case prefix.
constexpr char kCtrlZ = '\x1A';
constexpr char kEsc = '\x1B';
constexpr std::string_view kPduKind = "PDU";
constexpr std::string_view kEscKind = "ESC";
constexpr std::string_view kSendCommand = "AT+CMGS=";

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// True only for a non-empty run of ASCII digits, so "" fails. It checks the "#n" of a rule and the
// count after AT+CMGS=.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// Strips spaces, tabs and CR at both ends but not LF, which the line split has already removed. An
// all-blank text gives "".
std::string Trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e + 1 - b));
}

// A command line pattern: the same text in any case, or with a trailing "*"
// the same beginning.
bool Matches(std::string_view pattern, std::string_view text) {
  // Both sides are upper-cased, so "at+cmgs*" matches "AT+CMGS=23". The rfind(..., 0) == 0 test is
  // a prefix test, so a lone "*" matches any line.
  const std::string p = Upper(pattern), t = Upper(text);
  if (!p.empty() && p.back() == '*') return t.rfind(p.substr(0, p.size() - 1), 0) == 0;
  return p == t;
}

// Whether an answer holds the prompt: a '>' at the start of a line.
bool HoldsPrompt(std::string_view answer) {
  for (std::size_t i = 0; i < answer.size(); ++i) {
    // "\r\n> " holds the prompt at offset 2, while "a>b" does not.
    if (answer[i] == '>' && (i == 0 || answer[i - 1] == '\n' || answer[i - 1] == '\r')) return true;
  }
  return false;
}

// Printable bytes show both the character and its hex, and other bytes show only the hex, for
// violation messages.
std::string Describe(unsigned char c) {
  char buf[48];
  if (c >= 0x20 && c < 0x7F) {
    std::snprintf(buf, sizeof buf, "'%c' (0x%02X)", c, c);
  } else {
    std::snprintf(buf, sizeof buf, "byte 0x%02X", c);
  }
  return buf;
}

// A quoted text with \r \n \" \\ \xNN; `at` is on the opening quote and ends
// after the closing one. False for a text that does not end or a bad escape.
bool ReadQuoted(std::string_view line, std::size_t& at, std::string* out) {
  // Steps over the opening quote. The loop then appends each plain character or decoded escape to
  // *out, which is not cleared first.
  ++at;
  while (at < line.size() && line[at] != '"') {
    char c = line[at++];
    if (c != '\\') {
      out->push_back(c);
      continue;
    }
    if (at >= line.size()) return false;
    c = line[at++];
    switch (c) {
      case 'r': out->push_back('\r'); break;
      case 'n': out->push_back('\n'); break;
      case '"': out->push_back('"'); break;
      case '\\': out->push_back('\\'); break;
      case 'x': {
        // \x takes exactly two hex digits, so "\x4" followed by the closing quote fails.
        if (at + 2 > line.size() || !std::isxdigit(static_cast<unsigned char>(line[at])) ||
            !std::isxdigit(static_cast<unsigned char>(line[at + 1]))) {
          return false;
        }
        out->push_back(
            static_cast<char>(std::strtoul(std::string(line.substr(at, 2)).c_str(), nullptr, 16)));
        at += 2;
        break;
      }
      default: return false;
    }
  }
  // Running off the line without a closing quote fails, and an unknown escape such as \t fails
  // earlier.
  if (at >= line.size()) return false;
  ++at;
  return true;
}

// "+ticks" followed by a quoted text or "echo", several to a line.
bool ReadPieces(std::string_view line, std::vector<TranscriptPiece>* pieces, std::string* why) {
  std::size_t at = 0;
  auto skip = [&] {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  };
  skip();
  while (at < line.size()) {
    if (line[at] != '+') {
      *why = "a piece starts with +ticks";
      return false;
    }
    // ticks take 1 to 6 digits, so they are at most 999999. For example, +5 "OK\r\n" +10 echo
    // gives two pieces: the text at 5 ticks and the echo at 10.
    std::size_t end = ++at;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
    if (end == at || end - at > 6) {
      *why = "+ticks needs a number of ticks";
      return false;
    }
    TranscriptPiece piece;
    piece.ticks = static_cast<std::uint32_t>(
        std::strtoul(std::string(line.substr(at, end - at)).c_str(), nullptr, 10));
    at = end;
    skip();
    // "echo" is matched as a prefix and leaves piece.bytes empty. Schedule later puts the input in
    // place of an echo piece.
    if (line.substr(at, 4) == "echo") {
      piece.echo = true;
      at += 4;
    } else if (at < line.size() && line[at] == '"') {
      if (!ReadQuoted(line, at, &piece.bytes)) {
        *why = "a text in double quotes that ends, with escapes \\r \\n \\\" \\\\ \\xNN";
        return false;
      }
    } else {
      *why = "after +ticks comes a text in double quotes or echo";
      return false;
    }
    pieces->push_back(std::move(piece));
    skip();
  }
  return true;
}

}  // namespace

// Returns a copy of the list for the first entry named `reader`, or an empty list when no entry
// has that name.
std::vector<std::string> ModemTranscript::OutcomesOf(std::string_view reader) const {
  for (const auto& [name, list] : outcomes) {
    if (name == reader) return list;
  }
  return {};
}

// The order is: leading "#" lines build `about`, then "reader: outcome, ..." lines, then rules.
// Each "on ..." line starts a rule, and each indented line adds pieces to the last rule. Errors
// carry the 1-based line number.
bool ParseModemTranscript(std::string_view text, ModemTranscript* out, std::string* error) {
  *out = ModemTranscript{};
  int number = 0;
  auto fail = [&](const std::string& what) {
    *error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(at, end - at);
    at = end + 1;
    ++number;
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    if (line[0] == '#') {
      // "#" lines after the first rule are ignored rather than added to `about`.
      if (out->rules.empty()) out->about += (out->about.empty() ? "" : " ") + Trim(line.substr(1));
      continue;
    }
    // Indentation is read from the untrimmed text. raw is non-empty here because the trimmed line
    // is non-empty.
    const bool indented = raw[0] == ' ' || raw[0] == '\t';
    if (indented) {
      if (out->rules.empty()) return fail("a piece before the first \"on\"");
      std::string why;
      if (!ReadPieces(line, &out->rules.back().pieces, &why)) return fail(why);
      continue;
    }
    if (line.rfind("on ", 0) == 0) {
      TranscriptRule rule;
      rule.line = number;
      std::string patterns = line.substr(3);
      // The last " #" marks a count. For example, "on AT+CSQ #2" gives nth 2 and the pattern
      // "AT+CSQ". The count must be 1 to 9999.
      if (const std::size_t hash = patterns.rfind(" #"); hash != std::string::npos) {
        const std::string n = Trim(patterns.substr(hash + 2));
        if (!AllDigits(n) || n.size() > 4 || std::stoi(n) == 0) {
          return fail("#n needs a number from 1");
        }
        rule.nth = std::stoi(n);
        patterns.erase(hash);
      }
      std::size_t from = 0;
      // The <= lets a trailing "|" produce one more, empty alternative, so "AT|" fails instead of
      // being accepted.
      while (from <= patterns.size()) {
        std::size_t bar = patterns.find('|', from);
        if (bar == std::string::npos) bar = patterns.size();
        const std::string p = Trim(std::string_view(patterns).substr(from, bar - from));
        if (p.empty()) return fail("an empty alternative in \"on\"");
        // Command patterns start with "AT" in any case. PDU and ESC must be written exactly in
        // upper case.
        const bool command = Upper(p).rfind("AT", 0) == 0;
        if (!command && p != kPduKind && p != kEscKind) {
          return fail("\"" + p + "\" is neither a command line (AT...), PDU nor ESC");
        }
        rule.patterns.push_back(p);
        from = bar + 1;
      }
      out->rules.push_back(std::move(rule));
      continue;
    }
    const std::size_t colon = line.find(':');
    // Outcome lines need a non-empty reader name and must come before the first rule.
    if (colon == std::string::npos || colon == 0 || !out->rules.empty()) {
      return fail(
          "expected \"reader: outcome, ...\" before the rules, \"on ...\" or an indented piece");
    }
    std::vector<std::string> list;
    std::string rest = line.substr(colon + 1);
    std::size_t from = 0;
    while (from <= rest.size()) {
      // Outcomes are split only on ", " (comma and space), so "a,b" stays one outcome. A trailing
      // ", " yields an empty outcome and fails.
      std::size_t comma = rest.find(", ", from);
      if (comma == std::string::npos) comma = rest.size();
      const std::string o = Trim(std::string_view(rest).substr(from, comma - from));
      if (o.empty()) return fail("an empty outcome");
      list.push_back(o);
      from = comma + 2;
    }
    out->outcomes.emplace_back(Trim(line.substr(0, colon)), std::move(list));
  }
  // A transcript that parsed but holds no rule is still rejected.
  if (out->rules.empty()) {
    *error = "no rule: the transcript answers nothing";
    return false;
  }
  return true;
}

// matches_ keeps one counter per rule, in rule order, for the "#n" selection in Answer.
ScriptedModem::ScriptedModem(ModemTranscript transcript)
    : transcript_(std::move(transcript)), matches_(transcript_.rules.size(), 0) {}

// Returns false only when the panel raised no command. Otherwise the input is traced, then handled
// in one of three ways: ignored after a violation, rejected while an earlier answer is still
// pending, or parsed. In the parsed case, zero-tick pieces are placed within this same call.
bool ScriptedModem::AfterCall(Panel& panel) {
  std::string input;
  if (!TakeRaisedCommand(panel, &input)) return false;
  const std::uint32_t now = panel.Ticks();
  trace_.push_back({now, ModemTraceKind::Command, input});
  if (dead_) {
    trace_.push_back({now, ModemTraceKind::Note, "ignored: the modem stopped at a violation"});
    return true;
  }
  if (!pending_.empty()) {
    // The reader moved on before the answer was complete.
    const std::string previous = lastInput_;
    lastInput_ = input;
    Violation("it came while the answer to \"" + VisibleText(previous) + "\" was still coming (" +
              std::to_string(pending_.size()) + " piece(s) due); a module aborts a command on it");
    return true;
  }
  // answer_ restarts for each new input, so placement shows only this input's answer. The prompt
  // flag is cleared so that only an AT+CMGS in this input can switch to PDU input.
  answer_.clear();
  promptAwaited_ = false;
  lastInput_ = input;
  Take(input, now);
  Place(panel);
  return true;
}

// Works in two modes. In PDU input, hex is collected across placements until Ctrl-Z. In command
// mode, exactly one AT line ended by CR, with an optional LF, is expected. Each deviation calls
// Violation, which stops the modem.
void ScriptedModem::Take(const std::string& input, std::uint32_t now) {
  std::size_t at = 0;
  auto wrong = [&](std::size_t offset, const std::string& expected) {
    Violation(Describe(static_cast<unsigned char>(input[offset])) + " at offset " +
              std::to_string(offset) + ": " + expected);
  };
  while (at < input.size()) {
    if (pduInput_) {
      if (input[at] == kEsc) {
        // Esc cancels the PDU input: nothing is sent.
        pduInput_ = false;
        pduText_.clear();
        const TranscriptRule* rule = Answer(kEscKind, "");
        if (rule == nullptr)
          return Violation("Esc during PDU input, and the transcript has no \"on ESC\"");
        Schedule(*rule, "", now);
        ++at;
        continue;
      }
      std::size_t end = at;
      while (end < input.size() && input[end] != kCtrlZ) {
        const char c = input[end];
        // Only 0-9 and A-F are allowed, so lower-case hex is rejected.
        if (!std::isdigit(static_cast<unsigned char>(c)) && !(c >= 'A' && c <= 'F')) {
          return wrong(end,
                       "PDU input takes upper-case hex digits, Ctrl-Z or Esc (a module takes "
                       "anything else as PDU text too)");
        }
        ++end;
      }
      pduText_ += input.substr(at, end - at);
      // The hex gathered so far stays in pduText_, and pduInput_ stays true for the next
      // placement.
      if (end == input.size()) return;  // the rest comes with the next placement
      const std::string hex = std::move(pduText_);
      pduText_.clear();
      pduInput_ = false;
      if (!TakePdu(hex, now)) return;
      at = end + 1;
      // For example, hex followed by "\x1A\r" fails at the CR.
      if (at < input.size()) return wrong(at, "nothing follows the Ctrl-Z of a PDU");
      continue;
    }
    std::size_t start = at;
    while (start < input.size() && input[start] == kEsc) ++start;  // discarded before "AT"
    if (start == input.size()) return;  // an Esc alone: dropped in command mode
    // "ATE0\r" passes, but "xAT\r" fails at offset 0. A one-byte input "A" is reported at offset
    // 0.
    if (start + 2 > input.size() || Upper(input.substr(start, 2)) != "AT") {
      return wrong(start < input.size() ? start : input.size() - 1,
                   "a command line starts with \"AT\"");
    }
    std::size_t end = start;
    while (end < input.size() && input[end] != '\r') {
      const auto c = static_cast<unsigned char>(input[end]);
      if (c < 0x20 || c >= 0x7F) return wrong(end, "a command line is printable ASCII ended by CR");
      ++end;
    }
    // A line without CR is reported at its last byte.
    if (end == input.size()) return wrong(input.size() - 1, "a command line ends with CR");
    const std::string_view line = std::string_view(input).substr(start, end - start);
    // A module ends the line at its CR and skips an LF before the next
    // command; after AT+CMGS the LF would already be PDU input.
    std::size_t after = end + 1;
    if (after < input.size() && input[after] == '\n') {
      if (Upper(std::string(line)).rfind(kSendCommand, 0) == 0) {
        return wrong(after, "AT+CMGS ends at its CR: a module takes the LF as PDU input");
      }
      ++after;
    }
    // "AT\rAT\r" fails at offset 3, because only one command is allowed per placement.
    if (after < input.size()) return wrong(after, "one command line a placement");
    TakeCommand(line, now);
    return;
  }
}

bool ScriptedModem::TakeCommand(std::string_view line, std::uint32_t now) {
  // The rule is looked up first, so its match counter advances even when the AT+CMGS count below
  // is rejected.
  const TranscriptRule* rule = Answer("", line);
  if (rule == nullptr) {
    Violation("the transcript has no answer to \"" + std::string(line) + "\"");
    return false;
  }
  if (Upper(line).rfind(kSendCommand, 0) == 0) {
    const std::string count(line.substr(kSendCommand.size()));
    // The octet count takes 1 to 3 digits, for example AT+CMGS=23.
    if (!AllDigits(count) || count.size() > 3) {
      Violation("\"" + std::string(line) + "\": AT+CMGS= takes the octet count in PDU mode");
      return false;
    }
    // announced_ is later compared with the TPDU octet count of the PDU, and the prompt flag lets
    // Place switch to PDU input once "> " appears.
    announced_ = static_cast<std::size_t>(std::stoul(count));
    promptAwaited_ = true;
  }
  // Echo pieces of a command rule repeat the line with its CR.
  Schedule(*rule, std::string(line) + "\r", now);
  return true;
}

// The PDU must decode as SMS-SUBMIT and have exactly the announced TPDU octet count before a rule
// is looked up.
bool ScriptedModem::TakePdu(const std::string& hex, std::uint32_t now) {
  const SmsDecodeResult d = DecodeSubmitPdu(hex);
  if (!d.ok) {
    Violation("a PDU that is not a well-formed SMS-SUBMIT: " + d.error);
    return false;
  }
  if (d.sms.tpduOctets != announced_) {
    Violation("a PDU of " + std::to_string(d.sms.tpduOctets) +
              " octets after AT+CMGS=" + std::to_string(announced_));
    return false;
  }
  const TranscriptRule* rule = Answer(kPduKind, hex);
  if (rule == nullptr) {
    Violation("the transcript has no \"on PDU\"");
    return false;
  }
  ScriptedPdu pdu{hex, false, now};
  // The PDU counts as sent when a literal piece of the chosen rule contains "+CMGS:". Echo pieces
  // have no bytes, so they never count.
  for (const TranscriptPiece& p : rule->pieces) {
    if (p.bytes.find("+CMGS:") != std::string::npos) pdu.sent = true;
  }
  pdus_.push_back(pdu);
  Schedule(*rule, hex, now);
  return true;
}

// Every matching rule's counter advances, even after one has been chosen. The first rule, in
// order, whose nth is 0 or equals its count wins. For example, with "on AT+CSQ #1" and "on AT+CSQ
// #2", the first CSQ gives counts 1 and 1 and picks rule 1. The second gives 2 and 2 and picks
// rule 2. The third gives 3 and 3 and finds no answer.
const TranscriptRule* ScriptedModem::Answer(std::string_view kind, std::string_view text) {
  const TranscriptRule* chosen = nullptr;
  for (std::size_t i = 0; i < transcript_.rules.size(); ++i) {
    const TranscriptRule& rule = transcript_.rules[i];
    const bool match =
        std::any_of(rule.patterns.begin(), rule.patterns.end(), [&](const std::string& p) {
          // An empty kind means a command line, which matches only AT patterns. A kind matches
          // only its exact word.
          return kind.empty() ? p != kPduKind && p != kEscKind && Matches(p, text) : p == kind;
        });
    if (!match) continue;
    ++matches_[i];
    if (chosen == nullptr && (rule.nth == 0 || rule.nth == matches_[i])) chosen = &rule;
  }
  return chosen;
}

// Each piece falls due at now plus its ticks. The stable sort merges the new pieces with those
// already pending and keeps the transcript order among pieces due at the same tick.
void ScriptedModem::Schedule(const TranscriptRule& rule, const std::string& echo,
                             std::uint32_t now) {
  for (const TranscriptPiece& p : rule.pieces) {
    pending_.push_back({now + p.ticks, p.echo ? echo : p.bytes});
  }
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const Due& a, const Due& b) { return a.at < b.at; });
}

void ScriptedModem::Violation(const std::string& what) {
  // The violation is stamped with the tick of the last trace entry, normally the input that caused
  // it.
  const std::uint32_t tick = trace_.empty() ? 0 : trace_.back().tick;
  violations_.push_back("tick " + std::to_string(tick) + ", input \"" + VisibleText(lastInput_) +
                        "\": " + what);
  trace_.push_back({tick, ModemTraceKind::Note, "VIOLATION: " + what});
  // Once dead, AfterCall ignores all further input, and nothing pending or half-collected remains.
  dead_ = true;
  pending_.clear();
  pduInput_ = false;
}

void ScriptedModem::Place(Panel& panel) {
  const std::uint32_t now = panel.Ticks();
  bool placed = false;
  // The signed difference keeps the test right across counter wraparound. For example, at =
  // 0xFFFFFFF0 and now = 5 gives 21 ≥ 0, so the piece is due.
  while (!pending_.empty() && static_cast<std::int32_t>(now - pending_.front().at) >= 0) {
    answer_ += pending_.front().bytes;
    pending_.erase(pending_.begin());
    placed = true;
  }
  if (!placed) return;
  // The whole answer gathered since the input is placed again each time, not just the new pieces.
  // The trace keeps what PlaceModemAnswer returns.
  trace_.push_back({now, ModemTraceKind::Answer, PlaceModemAnswer(panel, answer_)});
  // For example, AT+CMGS=23 answered with "\r\n> " switches to PDU input, so the next placement is
  // read as hex.
  if (promptAwaited_ && HoldsPrompt(answer_)) {
    promptAwaited_ = false;
    pduInput_ = true;
  }
}

// Advancing one tick at a time places each piece at exactly the tick it falls due.
void ScriptedModem::Tick(Panel& panel, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    panel.Advance(1);
    Place(panel);
  }
}

std::string ScriptedModem::TraceText() const { return TraceLines(trace_); }

}  // namespace host
