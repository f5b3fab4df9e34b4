// The emulated GSM modem behind the substitute host's serial link. The link
// that couples it to a Panel's registers is host/modem_link.h.
//
// EmulatedModem works on byte streams: Receive() takes what the terminal
// sends, TakeOutput() or TakeAnswers() hand back what the modem sends. It
// speaks V.250 command lines ("AT...", any case, ended by CR; LF and spaces
// between lines are skipped, an empty line is ignored, a line without the AT
// prefix is an error), answers with verbose result codes framed "\r\nOK\r\n"
// (ATV0: numeric codes), echoes by default (ATE0 turns echo off), and sends
// SMS in PDU mode after 3GPP TS 27.005:
//
//   AT+CMGS=<n>\r     -> "\r\n> "  (n: octets after the service-centre field, 7..164)
//   <hex PDU>^Z       -> "\r\n+CMGS: <mr>\r\n\r\nOK\r\n", or "\r\n+CMS ERROR: 304\r\n" when the
//                        hex is malformed, the octet count differs from <n> or the TPDU is not
//                        a well-formed SMS-SUBMIT (the reason is in ModemAnswer::note)
//   <hex PDU><Esc>    -> "\r\nOK\r\n" (or nothing, ModemOptions::escAnswersOk), nothing sent;
//                        the OK comes ModemOptions::escOkTicks later (a module slow to
//                        acknowledge the cancel)
//
// Line breaks in PDU input are skipped, also the LF of a sender that ends
// AT+CMGS with CR LF; with ModemOptions::lfIntoPdu that LF is taken as the
// PDU's first character, as module manuals warn, and the PDU is refused (304).
//
// Text mode (AT+CMGF=1; after every restart with ModemOptions::startsInTextMode):
//
//   AT+CMGS=<da>[,<toda>]\r -> "\r\n> "  (<da> quoted or not, in the AT+CSCS character set)
//   <text>^Z          -> "\r\n+CMGS: <mr>\r\n\r\nOK\r\n"; kept in textSent(), never in the
//                        inbox: a PDU typed in text mode is sent as text, to the number <da>.
//                        "+CMS ERROR: 305" for a text over 160 characters (70 in UCS2) or
//                        not in the character set, "+CMS ERROR: 330" without a service centre
//   <text><Esc>       -> as in PDU mode
//
// In command mode Esc, and whatever else comes before "AT" on a line, is
// discarded, as modules do: "\x1bAT\r\n" is the command AT, also for the
// faults (a fault on "AT" hits it), and an Esc alone is no input at all: no
// answer, nothing counted. A line with no "AT" in it is answered
// "ERROR". After a restart the modem sends its start-up lines
// (ModemOptions::bootBanner, by default kStartUpLines) with echo back on; the
// modem made by the constructor is already running and sends none.
//
// It also accepts "AT+CMGF=0|1" (PDU or text mode; AT+CMGF? answers
// "+CMGF: 0|1"), "AT+CSCS=\"UCS2\"" (and "GSM", "IRA", "HEX",
// "8859-1"), "at^sics=<profile>,<tag>,<value>" (recorded in
// connectionSettings()), the start-up queries of an AT client (AT+CPIN?,
// AT+CREG?, AT+CSQ, AT+CSCA?, AT+CGMI, AT+CGMM, AT+CGMR, AT+CGSN, AT+CIMI,
// ATI, ATZ, AT&F, AT+CMEE, AT+CNMI, ...), and answers "ERROR" to anything
// else. Several commands may share a line ("ATE0V1", "AT+CMEE=1;+CREG?").
//
// Echo and answers of one input (a command line, or a PDU up to its Ctrl-Z or
// Esc) come back together when the input is complete, not character by
// character: a host that waits for whole answers cannot tell, and it lets a
// fault swallow an input whole. PDU characters are echoed, Ctrl-Z is not.
// In virtual time (ModemLink) a reply may still arrive in pieces
// (ModemAnswer::pieces): the echo of a PDU at once and its "+CMGS" after
// ModemOptions::submitTicks (or a LateResult fault), the OK of an Esc after
// ModemOptions::escOkTicks, or every line on its own after a Split fault.
//
// While a result is still to come the modem takes the next inputs, as a
// module's input buffer holds them, but their answers come only after that
// result: what it sends is one stream, in order (ModemLink keeps it so). A
// module does not run a command while +CMGS waits for the network; it runs
// it afterwards, or drops it (a Silent fault rehearses that).
//
// Unsolicited result codes (kUnsolicitedLines: RING, +CMTI, +CREG, +CPIN: NOT
// READY, UNDER-VOLTAGE WARNNING) come at any moment: Unsolicited() sends one
// now, ModemLink::EmitAt() at a chosen tick, and an Unsolicited fault puts one
// before the final result of a matching input, after it, or in place of the
// answer, which then comes `ticks` later.
//
// Every accepted SMS-SUBMIT is decoded (host/sms.h), kept in sent() and
// filed in inbox(), which reassembles concatenated parts per phone number.
//
// ModemLink couples the modem to a Panel the way the plug-ins expect it:
//
//   after a plug-in call   LB 0 or the transmit flag raised -> the text of LW 0..99 up to its
//                          first NUL (at most 200 bytes) goes to the modem, LB 0 and the flag
//                          go back to 0
//   answerDelay ticks on   the modem's reply arrives (pieces and Late faults later) and is
//                          written to LW 100..199 as `placement` says, NUL-padded; a text
//                          longer than 200 bytes keeps its last 200 (the final result code
//                          is what every reader judges)
//   no reply at all        nothing is written (an empty command, the first half of a PDU
//                          without Ctrl-Z, a silent fault)
//
// What the modem sends is one stream: a piece that falls due behind a late one
// waits for it. Every placement overwrites the whole of LW 100..199. The three
// ways of placing (AnswerPlacement):
//
//   EachReply    (the default) each reply of the modem whole, once all of it has arrived,
//                whatever it holds: garbage, start-up lines and unsolicited lines too. An
//                ideal host that knows which bytes belong to which input; the tests of
//                the plug-ins' dialogues use it.
//   WholeAnswer  what arrived since the last command, placed once it holds a final result
//                code or the prompt (FinalResultOf); until then it waits, and an answer
//                that never completes is never placed. Bytes that arrive while no command
//                waits (after its answer was placed, before the first command) are
//                dropped, and noted in the trace.
//   SoFar        what arrived since the last command, written at every tick from the
//                command on, overwriting, complete or not: an echo alone, half a reply,
//                a garbled one, and unsolicited lines that come after the answer (a naive
//                host places them too). Before the first command it shows what arrived
//                since the link was made.
//
// Typical use in a test:
//
//   host::ModemLink link;                              // answers 1 tick after the command
//   link.modem.faults.push_back(host::ModemFault::Silent("AT+CMGS"));
//   for (...) { plugin->Call(panel, call); link.AfterCall(panel); link.Tick(panel); }
//   EXPECT_EQ(link.modem.inbox().For("+79161234567")[0].text, "Привет");
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/sms.h"
#include "host/sms_inbox.h"

namespace host {

class Panel;

// ---------------------------------------------------------------------------
// Faults on demand.

enum class ModemFaultKind : std::uint8_t {
  Error,        // the input is not carried out; the modem answers "ERROR" (or `answer`)
  Silent,       // the input is lost: not carried out, not echoed, not answered
  Late,         // carried out; its answer reaches LW 100..199 `ticks` later than usual
  Garbage,      // carried out; the whole reply is replaced by line noise (or `answer`)
  Restart,      // the modem restarts on it: the input is lost, so are every setting (echo comes
                // back on) and a PDU in progress; it answers nothing but ModemOptions::bootBanner
  Noise,        // not carried out (as after a baud mismatch): no echo, the answer is line
                // noise (or `answer`); a PDU is not sent, AT+CMGS gives no prompt
  Unsolicited,  // carried out; the unsolicited line `answer` ("RING") joins its reply as
                // `where` says
  Split,        // carried out; its reply arrives in pieces `ticks` apart: the echo, each
                // information line ("+CMGS: 5") and the final result code or the prompt
  LateResult,   // carried out; the echo at once, the information lines and the final result
                // code (a PDU's "+CMGS: <mr>" and "OK") `ticks` later, on top of the network's
                // time; the next inputs are taken meanwhile and answered after it
  CallState,    // carried out; while it waits for its result, a call's lines come `ticks` after
                // the echo: "RING", "RING", "NO CARRIER" (a call that rings and hangs up), or the
                // single line `answer` ("BUSY", "NO ANSWER", "NO DIALTONE"); the result follows
                // `ticks` after them, or at the network's time if that is later
  Glitch,       // carried out; the bytes `answer` (kModemGlitch: 0xFF 0x00, line noise as a
                // UART sees a glitch) come right before the reply's information lines and
                // final result code: "\xFF\x00\r\n+CMGS: 5\r\n\r\nOK\r\n"
};

// Where an Unsolicited fault's line goes.
enum class UnsolicitedAt : std::uint8_t {
  BeforeResult,     // between the information lines and the final result code (or the prompt)
  AfterResult,      // after the final result code, `ticks` later
  InsteadOfAnswer,  // alone at the usual time; the whole reply follows `ticks` later
};

// A fault hits the inputs whose text starts with `command` (compared in any
// case): a command line as received without its CR ("AT+CMGS=17"), or, for a
// PDU, "<PDU>" followed by its hex, and for the text of text mode "<TEXT>"
// followed by the text. "" hits every input, "<PDU>" every PDU.
// nth 0 hits every matching input; nth n the nth matching one (1-based), and
// with `persistent` every later one too. A fault may hit inputs of any kind.
// When several faults hit one input, their Late ticks add up and the first
// hit of another kind decides what happens. An input cancelled by Esc is a
// PDU input too ("<PDU>" and the hex before the Esc).
struct ModemFault {
  ModemFaultKind kind = ModemFaultKind::Error;
  std::string command;
  int nth = 0;
  bool persistent = false;
  std::uint32_t ticks = 0;  // Late, LateResult: extra ticks; Split: between pieces; CallState:
                            // from the echo to the call's lines; Unsolicited: see `where`
  std::string answer;       // Error, Garbage, Noise, Glitch: the bytes to send instead of the
                            // default; Unsolicited: the line, without its framing ("RING");
                            // CallState: the one line instead of RING, RING, NO CARRIER
  UnsolicitedAt where = UnsolicitedAt::BeforeResult;  // Unsolicited
  int seen = 0;                                       // matching inputs so far (kept by the modem)

  static ModemFault Error(std::string command, int nth = 0);
  static ModemFault Silent(std::string command, int nth = 0);
  static ModemFault Late(std::string command, std::uint32_t ticks, int nth = 0);
  static ModemFault Garbage(std::string command, int nth = 0);
  static ModemFault Restart(std::string command, int nth = 0);
  static ModemFault Noise(std::string command, int nth = 0);
  static ModemFault Unsolicited(std::string command, std::string line, UnsolicitedAt where,
                                std::uint32_t ticks = 0, int nth = 0);
  static ModemFault Split(std::string command, std::uint32_t ticks, int nth = 0);
  static ModemFault LateResult(std::string command, std::uint32_t ticks, int nth = 0);
  // `line` "": RING, RING, NO CARRIER; else that line alone (see kCallStateLines).
  static ModemFault CallState(std::string command, std::uint32_t ticks, std::string line = "",
                              int nth = 0);
  static ModemFault Glitch(std::string command, int nth = 0);
};

// The kind's name as notes and reports show it ("late answer", "noise").
const char* ModemFaultName(ModemFaultKind kind);
inline constexpr int kModemFaultKinds = 11;

inline constexpr std::string_view kPduFaultPrefix = "<PDU>";
inline constexpr std::string_view kTextFaultPrefix = "<TEXT>";
// What a Garbage or Noise fault sends unless told otherwise: no "OK", "ERROR" or '>'.
inline constexpr std::string_view kModemGarbage = "\r\n#~%\x7f?\xff$\r\n";
// What a Glitch fault sends unless told otherwise: 0xFF and a NUL, as a UART
// reads a glitch on the line (a NUL ends the text a reader takes from LW 100..199).
inline constexpr std::string_view kModemGlitch{"\xff\x00", 2};

// The lines of V.250's call states a CallState fault may send alone; without
// one it sends "RING", "RING" and the first.
inline constexpr std::string_view kCallStateLines[] = {"NO CARRIER", "BUSY", "NO ANSWER",
                                                       "NO DIALTONE"};

// Unsolicited result codes as modules print them, one line each without its
// framing (the modem frames them as it frames information text).
inline constexpr std::string_view kUnsolicitedLines[] = {
    "RING",                    // an incoming call
    "+CMTI: \"SM\",3",         // a new SMS stored on the SIM at index 3 (AT+CNMI)
    "+CREG: 0",                // registration lost (AT+CREG=1)
    "+CREG: 1",                // registered again
    "+CPIN: NOT READY",        // the SIM went away
    "UNDER-VOLTAGE WARNNING",  // the supply sags (spelt as modules print it)
};

// Start-up lines after a restart: the usual ones, and the variant of modules
// that announce themselves with ^SYSSTART.
inline constexpr std::string_view kStartUpLines = "\r\nRDY\r\n\r\n+CFUN: 1\r\n\r\n+CPIN: READY\r\n";
inline constexpr std::string_view kSysStartLines = "\r\n^SYSSTART\r\n";

// ---------------------------------------------------------------------------
// The modem.

struct ModemOptions {
  std::string serviceCentre = "+4915550100000";  // AT+CSCA; "" makes a PDU without one fail (330)
  int firstMessageReference = 1;                 // the first +CMGS: <mr>; counts on modulo 256
  std::string bootBanner{kStartUpLines};         // sent after each restart ("" sends nothing)
  bool escAnswersOk = true;       // Esc in PDU input answers "OK"; false: nothing, as some modules
  std::uint32_t submitTicks = 0;  // ticks from a PDU's Ctrl-Z to its "+CMGS" or refusal: the
                                  // network's time (up to 600 = 60 s at 100 ms a tick)
  std::uint32_t escOkTicks = 0;   // ticks from an Esc that cancels PDU input to its "OK"
  bool startsInTextMode = false;  // the stored profile: every restart (and ATZ, AT&F) comes up in
                                  // text mode (AT+CMGF=1); so does the modem the constructor makes
  bool lfIntoPdu = false;         // an LF right after the CR of AT+CMGS is the PDU's first
                                  // character (refused, 304); false: skipped as a line break
};

// Settings a restart, ATZ or AT&F returns to their defaults.
struct ModemSettings {
  bool echo = true;
  bool verbose = true;   // ATV1: "OK"; ATV0: "0"
  int errorReports = 0;  // AT+CMEE: 0 "ERROR", 1 "+CME ERROR: <n>", 2 verbose
  std::string charset = "GSM";
  std::string serviceCentre;
  int registrationReports = 0;                      // AT+CREG=<n>
  std::string newMessageIndications = "0,0,0,0,0";  // AT+CNMI
  bool textMode = false;                            // AT+CMGF=1
};

// A piece of a reply that arrives on its own.
struct ModemAnswerPiece {
  std::string bytes;
  std::uint32_t after = 0;  // ticks after the reply's own time (never less than the piece before)
};

// What the modem sent back for one input, in the order of the inputs, or on
// its own (start-up lines, unsolicited lines: index 0).
struct ModemAnswer {
  std::uint32_t index = 0;  // 1-based number of the input since the modem was made; 0: none
  std::string input;        // the command line without CR, or the PDU's hex
  bool pdu = false;         // the input came after the prompt (PDU hex, or text in text mode),
                            // ended by Ctrl-Z or Esc
  std::string bytes;        // echo and answer as sent; empty when nothing was sent
  std::uint32_t delay = 0;  // extra ticks from Late faults
  std::string note;         // why a PDU was refused, which fault hit, "start-up", "unsolicited"
  // How `bytes` arrive when not all at once (their bytes make up `bytes`);
  // empty: all of them at the reply's time.
  std::vector<ModemAnswerPiece> pieces;
};

// An SMS-SUBMIT the modem accepted.
struct SentSms {
  int reference = 0;  // the <mr> answered
  std::string hex;    // the PDU as received
  SmsSubmit pdu;
};

// A message the modem sent in text mode: the text as typed, to <da>.
struct SentText {
  int reference = 0;        // the <mr> answered
  std::string destination;  // <da> read in the character set of the time ("73")
  std::string text;         // as received up to Ctrl-Z, in that character set
};

class EmulatedModem {
 public:
  explicit EmulatedModem(ModemOptions options = {});
  ~EmulatedModem();
  EmulatedModem(const EmulatedModem&) = delete;
  EmulatedModem& operator=(const EmulatedModem&) = delete;

  // Bytes from the terminal, in pieces of any size.
  void Receive(std::string_view bytes);
  // Everything the modem sent since the last take, as one byte stream.
  std::string TakeOutput();
  // The same, one entry per completed input (entries with no bytes included).
  std::vector<ModemAnswer> TakeAnswers();
  // Power cycle: settings back to defaults, a half-typed line or PDU dropped.
  void Restart();
  // Gives up a PDU in progress without a word, as a modem with an input
  // time-out does: back to command lines, nothing sent, nothing answered.
  void AbandonPdu();
  // Sends an unsolicited line now ("RING", see kUnsolicitedLines), framed.
  void Unsolicited(std::string_view line);

  bool AwaitingPdu() const;
  const ModemSettings& settings() const;
  const ModemOptions& options() const;
  // The options may change between inputs (escAnswersOk, submitTicks,
  // escOkTicks, lfIntoPdu; the banner, the service centre and the mode of the
  // next restart).
  ModemOptions& options();
  const SmsInbox& inbox() const;
  const std::vector<SentSms>& sent() const;
  // What went out in text mode; none of it reaches sent() or the inbox.
  const std::vector<SentText>& textSent() const;
  // The parameters of every at^sics command, as given ("0,apn,internet").
  const std::vector<std::string>& connectionSettings() const;
  int restarts() const;
  // Forgets what it sent (in text mode too), the inbox (incomplete messages too) and the
  // connection settings, as a long run does between messages to stay flat.
  void ClearRecords();
  std::uint32_t inputs() const;  // command lines and PDUs completed so far

  std::vector<ModemFault> faults;

 private:
  struct Core;
  std::unique_ptr<Core> core_;
};

// Bytes with CR, LF, Ctrl-Z, Esc and other control or non-ASCII bytes
// written as \r, \n, ^Z, <ESC> and \xNN.
std::string VisibleText(std::string_view bytes);

// The bytes back from a VisibleText: \r, \n, \\, \xNN, ^Z and <ESC> as the
// bytes they stand for, everything else as it is.
std::string BytesOfVisibleText(std::string_view visible);

}  // namespace host
