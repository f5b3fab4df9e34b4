// What became of a send, per recipient, judged from the modem's own answers
// (and, on the emulated modem, from what the phones received); modem faults
// as the command line gives them; virtual time as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/modem.h"
#include "host/server_pipeline.h"
#include "host/sms.h"

namespace panelsim {

// ---- the modem's traffic -----------------------------------------------------

// One command the host sent and what came back for it, read from a modem
// link's trace (TraceText of the emulated or of a serial link).
struct Exchange {
  std::uint32_t tick = 0;
  std::string command;               // as the trace shows it (control characters visible)
  std::vector<std::string> answers;  // each placed answer, as shown
  std::uint32_t answeredAt = 0;      // tick of the last answer
  std::vector<std::string> notes;    // what else the link noted
};
std::vector<Exchange> ParseTrace(const std::string& trace);

// An SMS-SUBMIT that went to the modem and how the modem took it.
struct PduSend {
  std::uint32_t tick = 0;   // when its answer came (when it went, without one)
  std::string destination;  // "+79161234567"
  int sequence = 1;
  int total = 1;
  // Taken as the plug-ins take it (host::JudgeModemAnswer): "+CMGS: <mr>"
  // and OK, the first of its answers that decides.
  bool accepted = false;
  int reference = -1;  // the <mr>
  std::string answer;  // the modem's answer, as shown; empty when none came
};
std::vector<PduSend> PduSends(const std::vector<Exchange>& exchanges);

// ---- outcomes ----------------------------------------------------------------

struct RecipientOutcome {
  std::string number;  // "+79161234567"
  bool ok = false;     // delivered (emulated modem) or sent (real modem)
  std::vector<int> references;
  std::string why;  // why not, in plain words
};

// "229 ErrModemError (the modem answered ERROR)"; "" for 0.
std::string ResultCodeText(std::uint16_t code);

// Judges each of `numbers` (national, ten digits) after one transmission.
// `exchanges` is the traffic of this transmission only; `received` what the
// phones got from it (the emulated modem), or nullptr for a real modem, where
// only the modem's answers are known. `failure` says why the transmission
// ended when it did not end well ("" when it did).
std::vector<RecipientOutcome> JudgeRecipients(const std::vector<std::string>& numbers,
                                              const std::vector<Exchange>& exchanges,
                                              const std::vector<host::ReceivedSms>* received,
                                              const std::string& failure);
// One line per recipient: "+79161234567: delivered (message reference 1)",
// "... : sent (the real network decides delivery), message reference 1",
// "... : NOT delivered: <why>", each after `indent`.
std::string OutcomeLines(const std::vector<RecipientOutcome>& outcomes, bool realModem,
                         const std::string& indent = "  ");
bool AllOk(const std::vector<RecipientOutcome>& outcomes);
// The last command of a transmission and the modem's answer to it, or that
// none came: "the modem answered \"\\r\\nERROR\\r\\n\" to AT+CMGS=23\\r".
std::string LastExchangeText(const std::vector<Exchange>& exchanges);

// ---- modem faults -------------------------------------------------------------

// A fault of the emulated modem as the command line gives it (kFaultHelp).
struct FaultSpec {
  std::string text;  // as given, for messages
  enum class Action {
    Arm,
    RestartNow,
    LineNow,
    Slow,
    Placement,
    TextMode,   // restarts come up in text mode from then on
    SlowEsc,    // the OK of an Esc that cancels PDU input comes `ticks` late from then on
    LfIntoPdu,  // an LF right after AT+CMGS's CR is PDU input from then on
  } action = Action::Arm;
  host::AnswerPlacement placement = host::AnswerPlacement::EachReply;  // Placement
  host::ModemFault fault;                                              // Arm
  std::string line;         // LineNow: the unsolicited line
  std::uint32_t ticks = 0;  // Slow: ticks from a PDU to its +CMGS; SlowEsc: to an Esc's OK
};
extern const char kFaultHelp[];
// Parses "silent:AT+CMGS", "late:AT+CMGS:90s", "restart" ...; false with `error`.
bool ParseFault(std::string_view text, FaultSpec* out, std::string* error);
// Applies it to the emulated modem now.
void ApplyFault(const FaultSpec& order, host::ModemLink& link, host::Panel& panel);

// "90s", "10m", "1h", "2d", "1m30s", "500ms"; a bare number is seconds. Ticks of
// 100 ms; false for anything else or a time not a whole number of ticks.
bool ParseDuration(std::string_view text, std::uint32_t* ticks);
// Ticks as "00:01:30.0".
std::string ClockText(std::uint32_t ticks);

}  // namespace panelsim
