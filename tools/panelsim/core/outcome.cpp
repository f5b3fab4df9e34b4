// Outcomes per recipient and modem faults from the command line, shared by
// the commands that send.
#include "panelsim/outcome.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <set>
#include <system_error>

#include "host/answer.h"
#include "host/files.h"
#include "host/panel.h"
#include "macro/codes.h"

namespace panelsim {
namespace {

// Copy of s in ASCII upper case; each char goes through unsigned char first, since std::toupper on
// a negative char value is undefined.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The length check comes first, so a shorter s is false: StartsWith("AT", "AT+") is false.
bool StartsWith(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && s.substr(0, head.size()) == head;
}

// A command as the trace shows it, without the Esc some senders put first.
std::string_view WithoutEsc(std::string_view command) {
  while (StartsWith(command, "<ESC>")) command.remove_prefix(5);
  return command;
}

// How the plug-ins judge a PDU's answers, placed one after another (each as
// the trace shows it): the first placement that decides, decides, as a
// plug-in reading LW 100..199 at every call sees them.
host::AnswerJudgement JudgeSent(const std::vector<std::string>& answers) {
  // Each answer is judged alone as a Sent reply, in trace order; an empty list, or one whose
  // answers all stay Pending, falls through to the value-initialised judgement.
  for (const std::string& shown : answers) {
    const host::AnswerJudgement j =
        host::JudgeModemAnswer(host::BytesOfVisibleText(shown), host::AnswerExpect::Sent);
    if (j.verdict != host::AnswerVerdict::Pending) return j;
  }
  return {};
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += p;
  return out;
}

}  // namespace

// ---- the modem's traffic -----------------------------------------------------

std::vector<Exchange> ParseTrace(const std::string& trace) {
  // Each trace line is optional spaces, a decimal tick, a space, a two-character arrow and, after
  // one more character, the text: "  120 -> AT+CMGS=23" gives tick 120 and command "AT+CMGS=23".
  std::vector<Exchange> out;
  std::size_t at = 0;
  while (at < trace.size()) {
    std::size_t end = trace.find('\n', at);
    if (end == std::string::npos) end = trace.size();
    std::string_view line(trace.data() + at, end - at);
    at = end + 1;
    std::size_t p = 0;
    while (p < line.size() && line[p] == ' ') ++p;
    std::size_t digits = p;
    while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) ++p;
    // Lines without a tick, with no space after it, or too short to hold an arrow are skipped, so
    // headers and blank lines drop out.
    if (p == digits || p + 3 > line.size() || line[p] != ' ') continue;
    const std::uint32_t tick =
        static_cast<std::uint32_t>(std::stoul(std::string(line.substr(digits, p - digits))));
    std::string_view arrow = line.substr(p + 1, 2);
    // The character between arrow and text is not checked; a line that ends at its arrow gets
    // empty text.
    std::string text(line.size() > p + 4 ? line.substr(p + 4) : std::string_view{});
    // An outgoing line opens a new exchange; every following answer or note belongs to it until
    // the next "->".
    if (arrow == "->") {
      out.push_back({tick, text, {}, tick, {}});
    } else if (out.empty()) {
      continue;  // what came before the first command belongs to none
    } else if (arrow == "<-") {
      out.back().answers.push_back(text);
      out.back().answeredAt = tick;
    } else {
      // Any other arrow's text is kept as a note, which LastExchangeText reports but no judgement
      // reads.
      out.back().notes.push_back(text);
    }
  }
  return out;
}

// Walks the exchanges as the modem's prompt state: an AT+CMGS= command arms it and clears the
// collected hex, later exchanges add PDU digits until one holds ^Z, and that one becomes a PduSend
// judged by its own answers.
std::vector<PduSend> PduSends(const std::vector<Exchange>& exchanges) {
  std::vector<PduSend> out;
  bool prompted = false;
  std::string hex;
  for (const Exchange& e : exchanges) {
    std::string_view command = WithoutEsc(e.command);
    // Matched in any case after leading Escs are gone; a second AT+CMGS= before ^Z discards the
    // half-collected PDU.
    if (StartsWith(Upper(command), "AT+CMGS=")) {
      prompted = true;
      hex.clear();
      continue;
    }
    if (!prompted) continue;
    // PDU text, perhaps in pieces, up to its Ctrl-Z.
    std::size_t z = command.find("^Z");
    // Hex digits before ^Z are kept; backslash, r and n are passed over, so an escaped \r\n shown
    // in the trace adds nothing; any other character ends this piece's digits.
    for (char c : command.substr(0, z)) {
      if (std::isxdigit(static_cast<unsigned char>(c))) {
        hex.push_back(c);
      } else if (c != '\\' && c != 'r' && c != 'n') {
        break;
      }
    }
    if (z == std::string_view::npos) {
      // Without ^Z the PDU stays open unless this piece holds an <ESC> after its leading ones or
      // starts a new AT command; otherwise the next exchange continues it.
      if (command.find("<ESC>") != std::string_view::npos || StartsWith(Upper(command), "AT")) {
        prompted = false;  // given up
      }
      continue;
    }
    prompted = false;
    PduSend send;
    // The send is dated by its last answer when there is one, else by the command itself.
    send.tick = e.answers.empty() ? e.tick : e.answeredAt;
    host::SmsDecodeResult d = host::DecodeSubmitPdu(hex);
    // A PDU that does not decode keeps PduSend's default destination and parts, yet is still
    // judged by its answers.
    if (d.ok) {
      send.destination = d.sms.destination.number;
      if (d.sms.concat) {
        send.sequence = d.sms.concat->sequence;
        send.total = d.sms.concat->total;
      }
    }
    send.answer = Join(e.answers);
    const host::AnswerJudgement judged = JudgeSent(e.answers);
    send.accepted = judged.verdict == host::AnswerVerdict::Accepted;
    // -1 marks a send the modem did not accept.
    send.reference = send.accepted ? judged.reference : -1;
    out.push_back(send);
  }
  return out;
}

// ---- outcomes ----------------------------------------------------------------

namespace {

// One row per result code: its numeric value, its symbolic name and a plain description, searched
// in order by ResultCodeText.
struct CodeText {
  std::uint16_t code;
  const char* name;
  const char* what;
};

// Every result code a plug-in leaves, by name and in plain words.
constexpr CodeText kCodeTexts[] = {
    {TransmitComplete, "TransmitComplete", "every line sent and answered"},
    {ErrServerProfileRead, "ErrServerProfileRead", "the scheduler's memory file unreadable"},
    {ErrBadState, "ErrBadState", "a step in the wrong state, or a send mode other than 0 or 1"},
    {ErrModemError, "ErrModemError", "the modem answered ERROR or something else than expected"},
    {ErrReplyTimeout, "ErrReplyTimeout", "no answer within the reply time-out"},
    {ErrEmptyScript, "ErrEmptyScript", "nothing to send"},
    {ErrFileSeek, "ErrFileSeek", "a file could not be positioned"},
    {ErrFileUpdateOpen, "ErrFileUpdateOpen", "a file could not be opened for update"},
    {ErrOutputWrite, "ErrOutputWrite", "an output file could not be written"},
    {ErrInputRead, "ErrInputRead", "an input file could not be read"},
    {ErrNoPhoneNumber, "ErrNoPhoneNumber", "no recipient"},
    {ErrOutOfMemory, "ErrOutOfMemory", "out of memory, or an empty message"},
    {ErrMessageFull, "ErrMessageFull", "the message is too long"},
    {ErrNoContent, "ErrNoContent", "no content"},
    {ErrNoEvents, "ErrNoEvents", "no listed event is active"},
    {ErrRegisterWrite, "ErrRegisterWrite", "a register could not be written"},
    {ErrRegisterRead, "ErrRegisterRead", "a register could not be read"},
    {ErrFileCreate, "ErrFileCreate", "a file could not be created"},
    {ErrTemplateWrite, "ErrTemplateWrite", "SMSProfile_3.bin could not be written"},
    {ErrTemplateRead, "ErrTemplateRead", "SMSProfile_3.bin could not be read"},
    {ErrRecipientsWrite, "ErrRecipientsWrite", "SMSProfile_2.bin could not be written"},
    {ErrRecipientsRead, "ErrRecipientsRead", "SMSProfile_2.bin could not be read"},
    {ErrSendSettingsWrite, "ErrSendSettingsWrite", "SMSProfile_1.bin could not be written"},
    {ErrSendSettingsRead, "ErrSendSettingsRead", "SMSProfile_1.bin could not be read"},
    {ErrControlBlockRead, "ErrControlBlockRead", "the control block could not be read"},
    {ErrNullArgument, "ErrNullArgument", "a null argument"},
    {ErrFileOpen, "ErrFileOpen", "a file could not be opened"},
    {ErrFileMissing, "ErrFileMissing", "a file is missing"},
    {ErrGeneric, "ErrGeneric", "a failure without a code of its own"},
};

}  // namespace

std::string ResultCodeText(std::uint16_t code) {
  // Success yields empty text, so a caller can add the text only for failures.
  if (code == ResultOk) return "";
  for (const CodeText& t : kCodeTexts) {
    // A listed code reads as its number, name and description, e.g. ErrNoContent becomes its
    // number followed by " ErrNoContent (no content)".
    if (t.code == code) return std::to_string(code) + " " + t.name + " (" + t.what + ")";
  }
  return std::to_string(code) + " (not a documented code)";
}

// Describes the final exchange only: its command, its last answer or the lack of one, then each
// note after "; "; an empty trace gives a fixed sentence.
std::string LastExchangeText(const std::vector<Exchange>& exchanges) {
  if (exchanges.empty()) return "nothing went to the modem";
  const Exchange& e = exchanges.back();
  // A PDU is named by its start only.
  const std::string command = e.command.size() > 40 ? e.command.substr(0, 24) + "..." : e.command;
  std::string out = e.answers.empty()
                        ? "no answer to " + command
                        : "the modem answered \"" + e.answers.back() + "\" to " + command;
  for (const std::string& n : e.notes) out += "; " + n;
  return out;
}

// Judges each national number, written with +7 in front, against the PDUs sent to that
// destination; with received given, arrival alone decides, otherwise every part of the message
// must have been accepted.
std::vector<RecipientOutcome> JudgeRecipients(const std::vector<std::string>& numbers,
                                              const std::vector<Exchange>& exchanges,
                                              const std::vector<host::ReceivedSms>* received,
                                              const std::string& failure) {
  const std::vector<PduSend> sends = PduSends(exchanges);
  std::vector<RecipientOutcome> out;
  for (const std::string& national : numbers) {
    RecipientOutcome r;
    r.number = "+7" + national;
    int total = 0;
    std::set<int> parts;
    const PduSend* refused = nullptr;
    for (const PduSend& s : sends) {
      if (s.destination != r.number) continue;
      // total is the largest part count any send to this number carried, so one decoded header is
      // enough to know how many parts are due.
      total = std::max(total, s.total);
      if (s.accepted) {
        // Parts are counted by distinct sequence number, so a part accepted twice counts once,
        // while each acceptance still adds its reference.
        parts.insert(s.sequence);
        r.references.push_back(s.reference);
      } else if (refused == nullptr) {
        // Only the first refused send is kept as the reason; the pointer stays valid because sends
        // is not changed after it is built.
        refused = &s;
      }
    }
    if (received != nullptr) {
      // With a list of received messages, ok means any of them came from or went to this number,
      // whatever the modem answered.
      r.ok = std::any_of(received->begin(), received->end(),
                         [&](const host::ReceivedSms& sms) { return sms.number == r.number; });
    } else {
      // Otherwise all parts must be accepted: total 3 with parts {1, 2} fails, {1, 2, 3} passes,
      // and a number with no matching send stays at total 0 and fails.
      r.ok = total > 0 && static_cast<int>(parts.size()) == total;
    }
    if (!r.ok) {
      std::string why;
      // A refusal explains first, then a partial acceptance, then the absence of any PDU; a
      // nonempty failure turns that last into a stopped transmission and is appended in
      // parentheses.
      if (refused != nullptr) {
        why = refused->answer.empty() ? "no answer to its PDU"
                                      : "the modem answered \"" + refused->answer + "\" to its PDU";
      } else if (!parts.empty()) {
        why = "the modem took " + std::to_string(parts.size()) + " of " + std::to_string(total) +
              " parts";
      } else {
        why = failure.empty() ? "no PDU for it went to the modem"
                              : "the transmission stopped before its PDU";
      }
      r.why = failure.empty() ? why : why + " (" + failure + ")";
    }
    out.push_back(r);
  }
  return out;
}

// Writes one line per recipient after indent; with a real modem success reads as sent, and with
// the emulated one as delivered, each with its references.
std::string OutcomeLines(const std::vector<RecipientOutcome>& outcomes, bool realModem,
                         const std::string& indent) {
  std::string out;
  for (const RecipientOutcome& r : outcomes) {
    std::string refs;
    // References are joined by ", ", and the word takes an s unless there is exactly one: "message
    // references 12, 13".
    for (int ref : r.references) refs += (refs.empty() ? "" : ", ") + std::to_string(ref);
    const char* plural = r.references.size() == 1 ? "" : "s";
    out += indent + r.number + ": ";
    if (r.ok && realModem) {
      out += "sent (the real network decides delivery), message reference" + std::string(plural) +
             " " + refs;
    } else if (r.ok) {
      out += "delivered (message reference" + std::string(plural) + " " + refs + ")";
    } else {
      out += "NOT " + std::string(realModem ? "sent" : "delivered") + ": " + r.why;
    }
    out += "\n";
  }
  return out;
}

// An empty list is not all ok, so a run with no recipients counts as a failure.
bool AllOk(const std::vector<RecipientOutcome>& outcomes) {
  return !outcomes.empty() && std::all_of(outcomes.begin(), outcomes.end(),
                                          [](const RecipientOutcome& r) { return r.ok; });
}

// ---- modem faults -------------------------------------------------------------

const char kFaultHelp[] =
    "Modem faults (emulated modem only). COMMAND is the start of the input the fault hits\n"
    "(any case: \"AT\", \"AT+CMGS\", \"<PDU>\" for PDU text; empty: any input); the fault hits\n"
    "the first such input from its time on:\n"
    "  error:COMMAND          not carried out, answered ERROR\n"
    "  silent:COMMAND         lost: no echo, no answer (the sender's reply time-out runs out)\n"
    "  garbage:COMMAND        carried out, the answer replaced by line noise\n"
    "  noise:COMMAND          not carried out, answered with line noise (a baud mismatch)\n"
    "  late:COMMAND:TIME      carried out, the answer TIME later than usual\n"
    "  split:COMMAND:TIME     carried out, the answer in pieces TIME apart\n"
    "  unsolicited:COMMAND:LINE  LINE (\"RING\", \"+CREG: 0\") before the answer's result code\n"
    "  lateresult:COMMAND:TIME  carried out, the echo at once, the result (a PDU's +CMGS)\n"
    "                         TIME late; later commands are answered after it (COMMAND left\n"
    "                         out: \"<PDU>\", lateresult:90s)\n"
    "  call:COMMAND:TIME[:LINE]  carried out; TIME after the echo, while it waits for its\n"
    "                         result, RING, RING, NO CARRIER (a call that rings and hangs up),\n"
    "                         or LINE alone (BUSY, NO ANSWER, NO DIALTONE, NO CARRIER); the\n"
    "                         result TIME after them\n"
    "  glitch:COMMAND         carried out, the bytes 0xFF 0x00 on the line before its result\n"
    "  restart:COMMAND        the modem restarts on it (settings lost, start-up lines)\n"
    "  restart                the modem restarts at that moment\n"
    "  line:LINE              the modem sends the unsolicited LINE at that moment\n"
    "  slow:TIME              from then on the network takes TIME to answer a PDU (+CMGS)\n"
    "  textmode               from then on the modem restarts in text mode (AT+CMGF=1); what\n"
    "                         it then sends as text never reaches a phone\n"
    "  slowesc:TIME           from then on the OK of an Esc that cancels a PDU comes TIME late\n"
    "  lfintopdu              from then on the LF of an AT+CMGS line ended by CR LF is taken\n"
    "                         as the PDU's first character (the PDU is refused, 304)\n"
    "  placement:whole|sofar|each  from then on the host places an answer once it holds a\n"
    "                         final result code, what arrived so far at every tick, or each\n"
    "                         reply of the modem whole (the default)\n"
    "TIME: 500ms, 30s, 2m, 1h, 1m30s (a bare number is seconds; 100 ms a tick).\n";

// Reads a duration into ticks of 100 ms: a bare number is seconds, otherwise number-unit pairs in
// any order, repeats allowed, e.g. "1m30s" is 90000 ms, 900 ticks; on failure *ticks is left
// alone.
bool ParseDuration(std::string_view text, std::uint32_t* ticks) {
  if (text.empty()) return false;
  unsigned long long ms = 0;
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    // Seven digits at most keep each number, and its product with any unit, far inside unsigned
    // long long.
    if (text.size() > 7) return false;
    ms = std::stoull(std::string(text)) * 1000;
  } else {
    std::size_t p = 0;
    while (p < text.size()) {
      std::size_t digits = p;
      while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
      if (p == digits || p - digits > 7) return false;
      unsigned long long n = std::stoull(std::string(text.substr(digits, p - digits)));
      std::string_view rest = text.substr(p);
      unsigned long long unit = 0;
      // ms is tested before m, or "500ms" would read as 500 minutes followed by an s with no
      // number, and fail.
      if (StartsWith(rest, "ms")) {
        unit = 1;
        p += 2;
      } else if (StartsWith(rest, "d")) {
        unit = 86400000;
        p += 1;
      } else if (StartsWith(rest, "h")) {
        unit = 3600000;
        p += 1;
      } else if (StartsWith(rest, "m")) {
        unit = 60000;
        p += 1;
      } else if (StartsWith(rest, "s")) {
        unit = 1000;
        p += 1;
      } else {
        return false;
      }
      ms += n * unit;
    }
  }
  // The total must be whole ticks and at most half the 32-bit range: "150ms" fails, while "0"
  // passes as zero ticks, so callers that need a time above zero check that themselves.
  if (ms % 100 != 0 || ms / 100 > 0xFFFFFFFFull / 2) return false;
  *ticks = static_cast<std::uint32_t>(ms / 100);
  return true;
}

// Formats ticks as hours:minutes:seconds.tenths with hours unbounded: 900 ticks give "00:01:30.0",
// 36000 give "01:00:00.0".
std::string ClockText(std::uint32_t ticks) {
  char b[32];
  std::snprintf(b, sizeof b, "%02u:%02u:%02u.%u", ticks / 36000, ticks / 600 % 60, ticks / 10 % 60,
                ticks % 10);
  return b;
}

// Splits the option at its first colon into kind and rest, resets *out and keeps the raw text;
// armed faults hit the first matching input (nth 1), and on failure *error holds the option and
// the reason.
bool ParseFault(std::string_view text, FaultSpec* out, std::string* error) {
  *out = FaultSpec{};
  out->text = std::string(text);
  const std::size_t colon = text.find(':');
  const std::string kind(text.substr(0, colon));
  const bool hasRest = colon != std::string_view::npos;
  const std::string rest = hasRest ? std::string(text.substr(colon + 1)) : std::string();
  auto fail = [&](const std::string& why) {
    *error = "--fault " + std::string(text) + ": " + why;
    return false;
  };
  using K = host::ModemFaultKind;
  host::ModemFault& f = out->fault;
  f.nth = 1;
  // An empty command, as in "error:", is accepted and stands for any input; the colon itself is
  // required.
  if (kind == "error" || kind == "silent" || kind == "garbage" || kind == "noise") {
    if (!hasRest)
      return fail(kind + " needs the command it hits (" + kind + ":AT+CMGS; " + kind +
                  ": for any)");
    f.kind = kind == "error"     ? K::Error
             : kind == "silent"  ? K::Silent
             : kind == "garbage" ? K::Garbage
                                 : K::Noise;
    f.command = rest;
    return true;
  }
  if (kind == "restart") {
    if (!hasRest) {
      out->action = FaultSpec::Action::RestartNow;
      return true;
    }
    f.kind = K::Restart;
    f.command = rest;
    return true;
  }
  if (kind == "late" || kind == "split") {
    // The time follows the last colon, so the command may hold colons: "late:AT+CMGS:30s" gives
    // command AT+CMGS and 300 ticks, "late:30s" an empty command for any input; a zero time is
    // refused.
    const std::size_t last = rest.rfind(':');
    const std::string time = last == std::string::npos ? rest : rest.substr(last + 1);
    f.kind = kind == "late" ? K::Late : K::Split;
    f.command = last == std::string::npos ? "" : rest.substr(0, last);
    if (!hasRest || !ParseDuration(time, &f.ticks) || f.ticks == 0) {
      return fail(kind + " needs a time: " + kind + ":AT+CMGS:30s");
    }
    return true;
  }
  if (kind == "lateresult") {
    const std::size_t last = rest.rfind(':');
    const bool named = last != std::string::npos;  // without COMMAND: the next PDU
    f.kind = K::LateResult;
    f.command = named ? rest.substr(0, last) : std::string(host::kPduFaultPrefix);
    if (!hasRest || !ParseDuration(named ? rest.substr(last + 1) : rest, &f.ticks) ||
        f.ticks == 0) {
      return fail("lateresult needs a time: lateresult:<PDU>:90s or lateresult:90s");
    }
    return true;
  }
  if (kind == "call") {
    // COMMAND:TIME[:LINE]; the line may hold blanks but no colon.
    const std::size_t second = rest.find(':');
    const std::size_t third = second == std::string::npos ? second : rest.find(':', second + 1);
    // Without a third colon the count runs past the end: the rest of the text
    const std::string time =
        second == std::string::npos ? "" : rest.substr(second + 1, third - second - 1);
    // "call:<PDU>:2s:BUSY" gives command <PDU>, 20 ticks and line BUSY; unlike late, a zero time
    // passes.
    if (!hasRest || !ParseDuration(time, &f.ticks)) {
      return fail("call needs a command and a time: call:<PDU>:2s (or call:<PDU>:2s:BUSY)");
    }
    f.kind = K::CallState;
    f.command = rest.substr(0, second);
    if (third != std::string::npos) {
      // A given line must equal one of host::kCallStateLines exactly, case included.
      f.answer = rest.substr(third + 1);
      if (std::find(std::begin(host::kCallStateLines), std::end(host::kCallStateLines), f.answer) ==
          std::end(host::kCallStateLines)) {
        return fail("the line of a call is NO CARRIER, BUSY, NO ANSWER or NO DIALTONE");
      }
    }
    return true;
  }
  if (kind == "glitch") {
    if (!hasRest) return fail("glitch needs the command it hits (glitch:<PDU>; glitch: for any)");
    f.kind = K::Glitch;
    f.command = rest;
    return true;
  }
  if (kind == "textmode" || kind == "lfintopdu") {
    if (hasRest) return fail(kind + " takes nothing after it");
    out->action = kind == "textmode" ? FaultSpec::Action::TextMode : FaultSpec::Action::LfIntoPdu;
    return true;
  }
  if (kind == "slowesc") {
    out->action = FaultSpec::Action::SlowEsc;
    // The time goes into the spec's own ticks, not the fault's, because ApplyFault writes it into
    // the modem options.
    if (!hasRest || !ParseDuration(rest, &out->ticks)) {
      return fail("slowesc needs a time: slowesc:5s");
    }
    return true;
  }
  if (kind == "unsolicited") {
    const std::size_t second = rest.find(':');
    // The command may be empty but the line may not; all after the command's colon is the line, so
    // "+CREG: 0" keeps its own colon.
    if (!hasRest || second == std::string::npos || second + 1 >= rest.size()) {
      return fail("unsolicited needs a command and a line: unsolicited:AT+CMGS:RING");
    }
    f.kind = K::Unsolicited;
    f.command = rest.substr(0, second);
    f.answer = rest.substr(second + 1);
    f.where = host::UnsolicitedAt::BeforeResult;
    return true;
  }
  if (kind == "line") {
    // Both "line" and "line:" fail here; the line is all of rest, colons included.
    if (rest.empty()) return fail("line needs the line to send: line:RING");
    out->action = FaultSpec::Action::LineNow;
    out->line = rest;
    return true;
  }
  if (kind == "slow") {
    out->action = FaultSpec::Action::Slow;
    if (!hasRest || !ParseDuration(rest, &out->ticks)) return fail("slow needs a time: slow:30s");
    return true;
  }
  if (kind == "placement") {
    out->action = FaultSpec::Action::Placement;
    if (rest == "whole") {
      out->placement = host::AnswerPlacement::WholeAnswer;
    } else if (rest == "sofar") {
      out->placement = host::AnswerPlacement::SoFar;
    } else if (rest == "each") {
      out->placement = host::AnswerPlacement::EachReply;
    } else {
      return fail("placement is whole, sofar or each");
    }
    return true;
  }
  return fail("unknown fault kind '" + kind +
              "' (error, silent, garbage, noise, late, split, unsolicited, lateresult, call, "
              "glitch, restart, line, slow, textmode, slowesc, lfintopdu, placement)");
}

void ApplyFault(const FaultSpec& order, host::ModemLink& link, host::Panel& panel) {
  // Arm appends to the modem's fault list, so repeated options pile up; every other action changes
  // link or modem settings in place, and LineNow emits one tick after the panel's current tick.
  switch (order.action) {
    case FaultSpec::Action::Arm: link.modem.faults.push_back(order.fault); break;
    case FaultSpec::Action::RestartNow: link.modem.Restart(); break;
    case FaultSpec::Action::LineNow: link.EmitAt(panel.Ticks() + 1, order.line); break;
    case FaultSpec::Action::Slow: link.modem.options().submitTicks = order.ticks; break;
    case FaultSpec::Action::Placement: link.placement = order.placement; break;
    case FaultSpec::Action::TextMode: link.modem.options().startsInTextMode = true; break;
    case FaultSpec::Action::SlowEsc:
      link.modem.options().escAnswersOk = true;
      link.modem.options().escOkTicks = order.ticks;
      break;
    case FaultSpec::Action::LfIntoPdu: link.modem.options().lfIntoPdu = true; break;
  }
}

}  // namespace panelsim
