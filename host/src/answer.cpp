// The host's readings of a modem's answer: the plug-ins' verdict and
// whether the answer is complete, over one way of reading lines.
#include "host/answer.h"

#include <string>
#include <vector>

namespace host {
namespace {

constexpr char kCtrlZ = '\x1A';
constexpr char kEsc = '\x1B';

// Control bytes other than CR and LF, DEL and everything above ASCII.
bool IsNoise(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c < 0x20 && c != '\r' && c != '\n') || c >= 0x7F;
}

bool IsBlank(char c) { return c == ' ' || IsNoise(c); }

std::string_view TrimmedFront(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  return line;
}

std::string_view Trimmed(std::string_view line) {
  line = TrimmedFront(line);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line;
}

std::string WithoutNul(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\0') out.push_back(c);
  }
  return out;
}

struct Line {
  std::string_view text;  // untrimmed
  bool ended;             // a CR or LF follows it
};

// The lines of `text`, split at CR or LF; the last one is what follows the
// last line end (perhaps nothing) and is not ended.
std::vector<Line> LinesOf(std::string_view text) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) {
      lines.push_back({text.substr(begin), false});
      return lines;
    }
    lines.push_back({text.substr(begin, end - begin), true});
    begin = end + 1;
  }
}

bool IsRejection(std::string_view line) {
  return line == "ERROR" || line.starts_with("+CMS ERROR:") || line.starts_with("+CME ERROR:");
}

// The <mr> of a "+CMGS: <mr>" line (digits, then the end or ",<scts>"), or
// -1 for any other line. A reference too long for an int reads as its
// largest value.
int PduReference(std::string_view line) {
  constexpr std::string_view kHead = "+CMGS:";
  if (!line.starts_with(kHead)) return -1;
  std::size_t at = kHead.size();
  while (at < line.size() && IsBlank(line[at])) ++at;
  const std::size_t digits = at;
  int value = 0;
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
    value = value > 99999999 ? 999999999 : value * 10 + (line[at] - '0');
  }
  if (at == digits || (at < line.size() && line[at] != ',')) return -1;
  return value;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The command line in upper case without the Esc bytes and blanks before it,
// up to its first CR, LF or NUL, blanks at its end cut.
std::string CommandLine(std::string_view command) {
  std::size_t at = 0;
  while (at < command.size() && (command[at] == kEsc || command[at] == ' ' || command[at] == '\t'))
    ++at;
  std::string line;
  for (; at < command.size() && command[at] != '\r' && command[at] != '\n' && command[at] != '\0';
       ++at) {
    line.push_back(Upper(command[at]));
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

struct ResultCodeMatch {
  std::string_view text;
  bool prefix;  // the code carries a number or a text after it
  FinalResult result;
};
constexpr ResultCodeMatch kResultCodes[] = {
    {"OK", false, FinalResult::Ok},
    {"ERROR", false, FinalResult::Error},
    {"+CMS ERROR:", true, FinalResult::Error},
    {"+CME ERROR:", true, FinalResult::Error},
    {"NO CARRIER", false, FinalResult::Other},
    {"BUSY", false, FinalResult::Other},
    {"NO ANSWER", false, FinalResult::Other},
    {"NO DIALTONE", false, FinalResult::Other},
};

// The final result code a trimmed line carries for a command that dials
// (`dial`) or not.
FinalResult ResultCodeOf(std::string_view line, bool dial) {
  for (const ResultCodeMatch& m : kResultCodes) {
    if (m.result == FinalResult::Other && !dial) continue;
    if (m.prefix ? line.starts_with(m.text) : line == m.text) return m.result;
  }
  return FinalResult::None;
}

}  // namespace

AnswerJudgement JudgeModemAnswer(std::string_view answer, AnswerExpect expect) {
  const std::string text = WithoutNul(answer);
  AnswerJudgement j;
  bool decided = false;
  int owed = 0;         // "+CMGS: <mr>" lines whose OK has not come yet
  int reference = -1;   // the <mr> of the latest of them
  bool echoed = false;  // a command line came back: the modem restarted since ATE0
  for (const Line& l : LinesOf(text)) {
    const std::string_view line = Trimmed(l.text);
    if (decided) {
      if (IsRejection(line)) {
        j.laterRejection = true;
        break;
      }
      continue;
    }
    if (!line.empty() && line.front() == '>') {
      if (expect == AnswerExpect::Prompt) {
        j.verdict = echoed ? AnswerVerdict::Rejected : AnswerVerdict::Accepted;
      }
    } else if (line.size() >= 2 && (line[0] == 'A' || line[0] == 'a') &&
               (line[1] == 'T' || line[1] == 't')) {
      echoed = true;
    } else if (IsRejection(line)) {
      j.verdict = AnswerVerdict::Rejected;
    } else if (const int mr = PduReference(line); mr >= 0) {
      ++owed;
      reference = mr;
    } else if (line == "OK") {
      if (expect == AnswerExpect::Sent && owed > 0) {
        j.verdict = AnswerVerdict::Accepted;
        j.reference = reference;
      } else if (expect == AnswerExpect::Ok) {
        if (owed == 0) {
          j.verdict = AnswerVerdict::Accepted;
        } else {
          --owed;  // the OK of an earlier PDU's result
        }
      }
    }
    decided = j.verdict != AnswerVerdict::Pending;
  }
  return j;
}

AnswerExpect ExpectationOfCommand(std::string_view command) {
  command = command.substr(0, command.find('\0'));
  if (command.find(kCtrlZ) != std::string_view::npos) return AnswerExpect::Sent;
  return CommandLine(command).starts_with("AT+CMGS=") ? AnswerExpect::Prompt : AnswerExpect::Ok;
}

bool IsDialCommand(std::string_view command) {
  const std::string line = CommandLine(command);
  if (line.starts_with("ATD") || line == "ATA") return true;
  if (!line.starts_with("ATO")) return false;  // ATO or ATO<n>: back to a call
  return line.find_first_not_of("0123456789", 3) == std::string::npos;
}

FinalResult FinalResultOf(std::string_view text, std::string_view command) {
  const bool dial = IsDialCommand(command);
  const bool pdu = ExpectationOfCommand(command) == AnswerExpect::Sent;
  const std::string clean = WithoutNul(text);
  FinalResult last = FinalResult::None;
  int owed = 0;  // a stale PDU result's "+CMGS" lines whose OK has not come yet
  for (const Line& l : LinesOf(clean)) {
    // The prompt is '>' first on a line, then a space or the end of the text.
    const std::string_view lead = TrimmedFront(l.text);
    if (!lead.empty() && lead[0] == '>' && (lead.size() > 1 ? lead[1] == ' ' : !l.ended)) {
      last = FinalResult::Prompt;
      continue;
    }
    if (!l.ended) continue;
    const std::string_view line = Trimmed(l.text);
    if (!pdu && PduReference(line) >= 0) {
      ++owed;
      continue;
    }
    const FinalResult r = ResultCodeOf(line, dial);
    if (r == FinalResult::Ok && owed > 0) {
      --owed;
      continue;
    }
    if (r != FinalResult::None) last = r;
  }
  return last;
}

}  // namespace host
