// The emulated modem's framing: the bytes the terminal sends, gathered into
// command lines and PDUs with their echo, and the answers framed as V.250
// sends them.
#include <string>

#include "modem_core.h"

namespace host::modem_detail {
namespace {

constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;
constexpr char kBackspace = 0x08;
constexpr std::size_t kMaxLine = 560;  // characters of one command line
constexpr std::size_t kMaxEcho = 1024;

struct CmeText {
  int code;
  const char* text;
};
constexpr CmeText kCmeTexts[] = {
    {kCmeNotSupported, "operation not supported"},
    {kCmeBadParameters, "Incorrect parameters"},
};

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '!' || c == '%' || c == '-' ||
         c == '.' || c == '/' || c == ':' || c == '_';
}

std::size_t FindAt(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (Upper(text[i]) == 'A' && Upper(text[i + 1]) == 'T') return i;
  }
  return std::string::npos;
}

}  // namespace

bool ParseCommand(const std::string& line, std::size_t* at, Command* c) {
  std::size_t i = *at;
  const std::size_t n = line.size();
  const char first = Upper(line[i]);
  if (first == '+' || first == '^' || first == '$' || first == '%') {
    const std::size_t start = i++;
    while (i < n && IsNameChar(line[i])) ++i;
    if (i - start < 2) return false;
    c->name = UpperCase(std::string_view(line).substr(start, i - start));
    if (i + 1 < n && line[i] == '=' && line[i + 1] == '?') {
      c->form = Form::Test;
      i += 2;
    } else if (i < n && line[i] == '=') {
      c->form = Form::Set;
      const std::size_t args = ++i;
      bool quoted = false;
      while (i < n && (quoted || line[i] != ';')) {
        if (line[i] == '"') quoted = !quoted;
        ++i;
      }
      c->args = line.substr(args, i - args);
    } else if (i < n && line[i] == '?') {
      c->form = Form::Read;
      ++i;
    }
  } else {
    std::size_t start = i;
    if (first == '&') ++i;
    if (i >= n || !std::isalpha(static_cast<unsigned char>(line[i]))) return false;
    ++i;
    c->name = UpperCase(std::string_view(line).substr(start, i - start));
    start = i;
    while (i < n && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    c->args = line.substr(start, i - start);
  }
  *at = i;
  return true;
}

void ModemCore::Echo(char c) {
  if (echo.size() < kMaxEcho) echo.push_back(c);
}

void ModemCore::Byte(char c) {
  if (pduMode) {
    PduByte(c);
  } else {
    CommandByte(c);
  }
}

void ModemCore::CommandByte(char c) {
  if (c == kEsc) return;  // cancels nothing in command mode: modules drop it unechoed
  const bool between = line.empty() && !lineOverflow;
  if (c == '\r') {
    if (between) {
      echo.clear();
    } else {
      FinishLine();
    }
    return;
  }
  if (between && (c == '\n' || c == ' ')) return;  // between command lines
  Echo(c);
  if (c == kBackspace) {
    if (!line.empty()) line.pop_back();
    return;
  }
  if (line.size() < kMaxLine) {
    line.push_back(c);
  } else {
    lineOverflow = true;
  }
}

void ModemCore::PduByte(char c) {
  const bool first = afterPrompt;
  afterPrompt = false;
  if (c == kCtrlZ) return FinishPdu(true);
  if (c == kEsc) return FinishPdu(false);
  // Line breaks inside a PDU are skipped, and so are those before a text;
  // inside a text they are part of it. The LF of a sender that ends AT+CMGS
  // with CR LF is taken as the first character where the module does so.
  const bool lineBreak = c == '\r' || c == '\n';
  const bool takenLf = first && c == '\n' && options.lfIntoPdu;
  if (lineBreak && !takenLf && (!textInput || pdu.empty())) return;
  Echo(c);
  if (pdu.size() < kMaxPduHex) {
    pdu.push_back(c);
  } else {
    pduOverflow = true;
  }
}

void ModemCore::FinishLine() {
  std::string input = std::move(line);
  const bool overflow = lineOverflow;
  std::string echoed = std::move(echo);
  line.clear();
  echo.clear();
  lineOverflow = false;
  // What comes before "AT" is not part of the command line (a stray byte, the
  // rest of an abandoned PDU), neither in the line nor in its echo.
  const std::size_t at = FindAt(input);
  if (at != std::string::npos && at != 0) {
    input.erase(0, at);
    const std::size_t echoAt = FindAt(echoed);
    if (echoAt != std::string::npos) echoed.erase(0, echoAt);
  }
  echoed += "\r";
  Complete(input, Input::Line, echoed, [&](std::string*) {
    return overflow ? Reply{{}, Final(kError)} : RunLine(input);
  });
}

void ModemCore::FinishPdu(bool send) {
  std::string hex = std::move(pdu);
  const bool overflow = pduOverflow;
  const bool text = textInput;
  std::string echoed = std::move(echo);
  pduMode = false;
  textInput = false;
  pdu.clear();
  echo.clear();
  pduOverflow = false;
  auto run = [&](std::string* note) {
    if (!send) {
      *note = "cancelled by Esc";
      return Reply{{}, options.escAnswersOk ? Final(kOk) : std::string()};
    }
    return text ? SubmitText(hex, overflow, note) : Submit(hex, overflow, note);
  };
  Complete(hex, text ? Input::Text : Input::Pdu, echoed, run,
           send ? options.submitTicks : options.escOkTicks);
}

Reply ModemCore::RunLine(const std::string& text) {
  if (!StartsWithAnyCase(text, "AT")) return {{}, Final(kError)};
  InfoLines info;
  std::size_t at = 2;
  for (;;) {
    while (at < text.size() && (text[at] == ' ' || text[at] == ';')) ++at;
    if (at >= text.size()) break;
    Command c;
    if (!ParseCommand(text, &at, &c)) return {std::move(info.lines), Final(kError)};
    const Result r = RunCommand(c, info);
    // The rest of the line is not read
    if (r.outcome == Outcome::Prompt) return {std::move(info.lines), Prompt()};
    if (r.outcome != Outcome::Ok) return {std::move(info.lines), Final(r)};
  }
  return {std::move(info.lines), Final(kOk)};
}

// Framing of V.250: verbose answers are "\r\n<text>\r\n"; ATV0 sends
// information text as "<text>\r\n" and result codes as digits and CR.
std::string ModemCore::Info(std::string_view text) const {
  std::string t(text);
  return settings.verbose ? "\r\n" + t + "\r\n" : t + "\r\n";
}

std::string ModemCore::Prompt() const { return settings.verbose ? "\r\n> " : "> "; }

std::string ModemCore::Final(const Result& r) const {
  switch (r.outcome) {
    case Outcome::Ok:
    case Outcome::Prompt: return settings.verbose ? "\r\nOK\r\n" : "0\r";
    case Outcome::CmsError: return Info("+CMS ERROR: " + std::to_string(r.code));
    case Outcome::CmeError:
      if (settings.errorReports == 1) return Info("+CME ERROR: " + std::to_string(r.code));
      if (settings.errorReports == 2) {
        for (const CmeText& t : kCmeTexts) {
          if (t.code == r.code) return Info(std::string("+CME ERROR: ") + t.text);
        }
        return Info("+CME ERROR: " + std::to_string(r.code));
      }
      break;
    case Outcome::Error: break;
  }
  return settings.verbose ? "\r\nERROR\r\n" : "4\r";
}

}  // namespace host::modem_detail
