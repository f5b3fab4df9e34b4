// The host's readings of a modem's answer.
//
// Two questions are asked of what a modem sent after a command:
//
//  - Is it complete (FinalResultOf)? The host places an answer in
//    LW 100..199 once it is, when it places answers whole (ModemLink's
//    WholeAnswer, the serial link).
//  - What does it say to the command (JudgeModemAnswer)? This is the
//    plug-ins' rule, written out again on the host's side (host/ does not
//    include the plug-ins' headers, see host/layout.h). panelsim judges a
//    recipient's PDU with it and the host's macro 13 a profile command, so
//    neither can call an answer good that the plug-ins refuse.
//
// Both read the bytes the same way: NUL bytes are dropped (the host never
// places one, a reader would take it for the end of the answer); lines end
// at CR or LF; blanks around a line do not count, and bytes that cannot be
// text (control bytes other than CR and LF, DEL and everything above ASCII)
// are line noise and count as blanks.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// ---------------------------------------------------------------------------
// The plug-ins' rule.
//
// The lines are read in order and the first one that decides, decides:
//
//   "OK"                          accepts a command that expects OK
//   '>' first on a line           the PDU prompt: accepts AT+CMGS
//   "+CMGS: <mr>" then "OK"       accepts a PDU (its message reference <mr>,
//                                 digits, perhaps ",<scts>" after them)
//   "ERROR", "+CMS ERROR: <n>",   reject any command
//   "+CME ERROR: <n>"
//
// An OK that a command does not expect decides nothing: after AT+CMGS; after
// a PDU without a message reference before it; and, for a command that
// expects OK, the OK that follows a "+CMGS: <mr>" line, which belongs to a
// late result of an earlier PDU. Everything else (echo, information text,
// unsolicited and start-up lines, call-state lines, noise) decides nothing.

enum class AnswerExpect : std::uint8_t {
  Ok,      // a command line
  Prompt,  // AT+CMGS=<n>
  Sent,    // PDU text ended by Ctrl-Z
};

enum class AnswerVerdict : std::uint8_t {
  Pending,  // nothing decided yet: wait, up to the reply time-out
  Accepted,
  Rejected,
};

struct AnswerJudgement {
  AnswerVerdict verdict = AnswerVerdict::Pending;
  int reference = -1;  // Sent and Accepted: the <mr> of the "+CMGS" line before the OK
  // A rejection comes on a line after the one that decided: the answer holds
  // two final results, so one of them answers something else.
  bool laterRejection = false;
};

AnswerJudgement JudgeModemAnswer(std::string_view answer, AnswerExpect expect);

// What a command expects: a PDU (it holds Ctrl-Z) its message reference;
// "AT+CMGS=" (any case, after Esc bytes and blanks) the prompt; anything
// else OK.
AnswerExpect ExpectationOfCommand(std::string_view command);

// Whether a command dials or takes a call (ATD..., ATA, ATO), the only
// commands whose final result may be a call-state line.
bool IsDialCommand(std::string_view command);

// ---------------------------------------------------------------------------
// The host's reading of whether an answer is complete.
//
// A final result code counts on a line of its own, ended by CR or LF: "OK",
// "ERROR", "+CMS ERROR: <n>", "+CME ERROR: <n>", and, for a dial command
// only, V.250's call-state codes "NO CARRIER", "BUSY", "NO ANSWER", "NO
// DIALTONE" (to any other command they are unsolicited: a call that rang
// and ended). The prompt is a '>' first on a line followed by a space or the
// end of the text. For a command other than a PDU, the OK after a
// "+CMGS: <mr>" line belongs to a late result of an earlier PDU and is not
// the command's own. Everything else (echo, information text, unsolicited
// and start-up lines, noise, a line not yet ended) is not an answer yet.
enum class FinalResult : std::uint8_t {
  None,    // no final result code yet
  Ok,      // "OK"
  Prompt,  // "> "
  Error,   // "ERROR", "+CMS ERROR: <n>", "+CME ERROR: <n>"
  Other,   // "NO CARRIER", "BUSY", "NO ANSWER", "NO DIALTONE" after a dial command
};

// The last final result code in `text`, the bytes that came after `command`
// (the latest answer when a stale one comes before it, as after an Esc that
// cancelled a PDU with "OK").
FinalResult FinalResultOf(std::string_view text, std::string_view command);

}  // namespace host
