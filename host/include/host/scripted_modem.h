// A strict scripted modem for the substitute host: it plays a transcript of
// how one kind of module answers, instead of emulating a modem. Each input a
// plug-in places must be what the transcript expects; anything else (a byte
// no module would take, a command the transcript has no answer for, a PDU
// before the prompt, a command while the answer to the last one is still
// coming) is a violation, listed with the input and the offset of the first
// wrong byte, after which the modem answers nothing more. The answer to an
// input comes in pieces at the ticks the transcript gives.
//
// A transcript is a text file:
//
//   # A module that answers the prompt without a space.     <- comments
//   server: 1                 <- the outcome each reader must see, per send
//   chain: no answer to 'AT+CMGS', success
//   gprs: accepted
//
//   on AT | ATE0 | AT+CMGF=0 | AT+CSCS="UCS2" | at^sics=0,*
//     +1 "\r\nOK\r\n"
//   on AT+CMGS=* #1           <- only the first input that matches
//     +650 "\r\n> "
//   on AT+CMGS=*
//     +1 "\r\n>"
//   on PDU
//     +1 echo                 <- the input as the module echoes it
//     +300 "\r\n+CMGS: 7\r\n"
//     +302 "\r\nOK\r\n"
//   on ESC                    <- Esc during PDU input; no piece: no answer
//     +1 "\r\nOK\r\n"
//
// "on" names what a rule answers, alternatives separated by "|": a command
// line without its CR LF (any case; a trailing "*" matches any rest), "PDU"
// for PDU text ended by Ctrl-Z, "ESC" for an Esc that cancels PDU input. The
// first rule that matches answers; "#n" limits a rule to the nth input that
// matches it. Each piece line holds "+ticks" after the input was complete
// and a text in double quotes (escapes \r \n \" \\ \xNN) or "echo" (a command
// line with its CR, or the PDU's hex, as a module with echo on sends it
// back). Lines "reader: outcome, outcome" say what each reader must end with
// on its first, second, ... send; the modem does not read them.
//
// What the modem expects, as modules do (3GPP TS 27.005, V.250):
//   command mode  "AT..." in printable ASCII ended by CR (an LF after it is
//                 skipped, except after AT+CMGS, where a module takes it as
//                 PDU input), one command per placement; Esc bytes before the
//                 "AT", or alone, are discarded
//   PDU input     after an answer that holds the prompt (a '>' at the start
//                 of a line): upper-case hex ended by Ctrl-Z, its octets after
//                 the service-centre field as AT+CMGS announced, a well-formed
//                 SMS-SUBMIT (host/sms.h); it may come in several placements.
//                 Esc cancels it, and may be followed by a command.
//
// Placement: LW 100..199 shows everything the modem sent since the last
// input, NUL-padded, as every port places it (PlaceModemAnswer: NUL bytes
// the modem sent dropped, the last 200 bytes of a longer answer). A piece extends
// what is there: each placement overwrites the area with the answer so far,
// as a host that shows what has arrived does; it never clears the area.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/modem_link.h"

namespace host {

class Panel;

struct TranscriptPiece {
  std::uint32_t ticks = 0;  // after the input was complete
  bool echo = false;        // the input as echoed, instead of `bytes`
  std::string bytes;
};

struct TranscriptRule {
  std::vector<std::string> patterns;  // "AT+CMGS=*", "PDU", "ESC"
  int nth = 0;                        // 0: every match; n: the nth match only
  std::vector<TranscriptPiece> pieces;
  int line = 0;  // where it is in the file
};

struct ModemTranscript {
  std::string about;  // the comment lines before the first rule, joined
  // What each reader must see, per send, as written: {"server", {"230", "1"}}.
  std::vector<std::pair<std::string, std::vector<std::string>>> outcomes;
  std::vector<TranscriptRule> rules;

  // The outcomes given for `reader`; empty when none are.
  std::vector<std::string> OutcomesOf(std::string_view reader) const;
};

// Reads a transcript; false with "line N: what" in `error`.
bool ParseModemTranscript(std::string_view text, ModemTranscript* out, std::string* error);

// A PDU the modem took (its Ctrl-Z arrived) and whether it said it sent it:
// its answer held a "+CMGS:" line.
struct ScriptedPdu {
  std::string hex;
  bool sent = false;
  std::uint32_t tick = 0;  // when it was complete
};

class ScriptedModem : public ModemPort {
 public:
  explicit ScriptedModem(ModemTranscript transcript);

  // Takes a raised LB 0 or transmit flag's command from LW 0..99 (up to its
  // first NUL, at most 200 bytes), checks it and schedules its answer.
  bool AfterCall(Panel& panel) override;
  // Lets n ticks pass, placing each piece at its tick.
  void Tick(Panel& panel, std::uint32_t n = 1) override;
  std::string TraceText() const override;

  // Whether pieces of an answer are still to come.
  bool AnswerPending() const { return !pending_.empty(); }
  bool AwaitingPdu() const { return pduInput_; }
  // Every input that was not what the transcript expects, one line each.
  const std::vector<std::string>& violations() const { return violations_; }
  const std::vector<ScriptedPdu>& pdus() const { return pdus_; }
  const std::vector<ModemTraceEntry>& trace() const { return trace_; }

 private:
  struct Due {
    std::uint32_t at;  // tick
    std::string bytes;
  };

  void Take(const std::string& input, std::uint32_t now);
  bool TakeCommand(std::string_view line, std::uint32_t now);
  bool TakePdu(const std::string& hex, std::uint32_t now);
  // The first rule for an input of this kind; nullptr when none answers it.
  const TranscriptRule* Answer(std::string_view kind, std::string_view text);
  void Schedule(const TranscriptRule& rule, const std::string& echo, std::uint32_t now);
  void Violation(const std::string& what);
  void Place(Panel& panel);

  ModemTranscript transcript_;
  std::vector<int> matches_;    // per rule: inputs that matched it so far
  std::vector<Due> pending_;    // pieces still to come, by tick
  std::string answer_;          // what the modem sent since the last input
  bool promptAwaited_ = false;  // AT+CMGS was taken: its answer may hold the prompt
  bool pduInput_ = false;       // the prompt went out: PDU text is expected
  std::string pduText_;         // PDU hex received so far
  std::size_t announced_ = 0;   // the octets AT+CMGS announced
  std::string lastInput_;       // for messages
  bool dead_ = false;           // after a violation: no more answers
  std::vector<std::string> violations_;
  std::vector<ScriptedPdu> pdus_;
  std::vector<ModemTraceEntry> trace_;
};

}  // namespace host
