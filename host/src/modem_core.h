// The inside of the emulated modem, shared by its parts:
//
//   modem_framing.cpp   bytes in and out: command lines and PDUs as they are
//                       typed, their echo, and answers framed as V.250 sends
//                       them (verbose or numeric);
//   modem_faults.cpp    the faults applied to each completed input, and how
//                       its answer is cut into pieces in time;
//   modem_commands.cpp  what each command does: the table of commands, the
//                       table of numeric settings, the canned answers, and the
//                       PDU that AT+CMGS announces.
//
// emulated_modem.cpp holds the public face (host/emulated_modem.h).
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/emulated_modem.h"

namespace host::modem_detail {

constexpr std::size_t kMaxPduHex = 400;  // hex digits of one PDU (the longest is 352)

enum class Form : std::uint8_t { Exec, Read, Test, Set };

// One command of a command line, as the dialogue tables see it.
struct Command {
  std::string name;  // upper case: "+CMGS", "E", "&F", "^SICS"
  Form form = Form::Exec;
  std::string args;  // as given: after '=' for Set, the digits of a basic command
};

enum class Outcome : std::uint8_t { Ok, Error, Prompt, CmeError, CmsError };

struct Result {
  Outcome outcome = Outcome::Ok;
  int code = 0;
};

// Information text of one command line, one framed line an entry, so that a
// reply can come in pieces.
struct InfoLines {
  std::vector<std::string> lines;
  void operator+=(std::string line) { lines.push_back(std::move(line)); }
};

// A carried-out input's reply after its echo: the information lines and the
// final result code or the prompt, each framed as sent.
struct Reply {
  std::vector<std::string> info;
  std::string result;
};

constexpr Result kOk{};
constexpr Result kError{Outcome::Error, 0};
constexpr Result kPrompt{Outcome::Prompt, 0};
constexpr Result Cme(int code) { return {Outcome::CmeError, code}; }
constexpr Result Cms(int code) { return {Outcome::CmsError, code}; }

// +CME ERROR codes of 3GPP TS 27.007 9.2 that this modem reports.
constexpr int kCmeNotSupported = 4;
constexpr int kCmeBadParameters = 50;
// +CMS ERROR codes of 3GPP TS 27.005 3.2.5.
constexpr int kCmsNotSupported = 303;
constexpr int kCmsBadPdu = 304;
constexpr int kCmsBadText = 305;
constexpr int kCmsNoServiceCentre = 330;

inline char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

inline std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

inline bool StartsWithAnyCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Upper(text[i]) != Upper(prefix[i])) return false;
  }
  return true;
}

// The modem's state and the steps every part takes on it.
struct ModemCore {
  ModemCore(EmulatedModem& owner, ModemOptions o);

  EmulatedModem& owner;
  ModemOptions options;
  ModemSettings settings;
  bool pduMode = false;      // after the prompt: PDU hex, or the text of text mode, up to Ctrl-Z
  bool textInput = false;    // the input after the prompt is text (AT+CMGS in text mode)
  bool afterPrompt = false;  // no byte since the prompt yet
  int announced = 0;
  std::string destination;  // text mode: the <da> of AT+CMGS
  std::string line;
  bool lineOverflow = false;
  std::string echo;  // raw characters of the input in progress
  std::string pdu;
  bool pduOverflow = false;
  std::vector<ModemAnswer> answers;
  std::uint32_t inputs = 0;
  int nextReference = 0;
  int restarts = 0;
  std::vector<SentSms> sent;
  std::vector<SentText> textSent;
  SmsInbox inbox;
  std::vector<std::string> connection;

  ModemSettings Defaults() const;
  void Restart();
  void Unsolicited(std::string_view text);

  // Framing (modem_framing.cpp).
  void Byte(char c);
  void CommandByte(char c);
  void PduByte(char c);
  void Echo(char c);
  void FinishLine();
  void FinishPdu(bool send);
  Reply RunLine(const std::string& text);
  std::string Info(std::string_view text) const;
  std::string Prompt() const;
  std::string Final(const Result& r) const;

  // Faults (modem_faults.cpp). `run` carries the input out when no fault
  // stops it and gives its reply, with a note for the answer; `resultTicks`
  // is how long after the echo the rest of the reply comes (the network's
  // time for a message, the time an Esc's OK takes).
  enum class Input : std::uint8_t { Line, Pdu, Text };
  using Run = std::function<Reply(std::string* note)>;
  const ModemFault* FaultFor(const std::string& name, std::uint32_t* delay);
  void Complete(const std::string& input, Input kind, const std::string& echoed, const Run& run,
                std::uint32_t resultTicks = 0);

  // Commands (modem_commands.cpp).
  Result RunCommand(const Command& c, InfoLines& info);
  Reply Submit(const std::string& hex, bool overflow, std::string* note);
  Reply SubmitText(const std::string& text, bool overflow, std::string* note);
};

// Reads the next command of a line from position *at; false on bad syntax.
bool ParseCommand(const std::string& line, std::size_t* at, Command* c);

}  // namespace host::modem_detail

namespace host {

struct EmulatedModem::Core : modem_detail::ModemCore {
  using ModemCore::ModemCore;
};

}  // namespace host
