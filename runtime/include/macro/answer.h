// Judging a modem's answer by its final result code.
//
// The host places whatever the modem sent in LW 100..199: besides the answer
// to the command it may hold unsolicited lines (RING, +CMTI, +CREG, a call
// that ended with NO CARRIER, a modem's start-up lines), line noise, an echo,
// a late result of an earlier PDU, or only the first part of the answer.
// None of that is an answer. An answer is decided by a line that carries a
// final result code:
//
//   "OK"                         accepts a command that expects OK
//   ">" at the start of a line   the PDU prompt: accepts AT+CMGS (modules
//                                send "> ", some ">" alone; the PDU's echo
//                                may follow it)
//   "+CMGS: <mr>" then "OK"      accepts a PDU: only the message reference
//                                (digits, perhaps ",<scts>" after them) says
//                                that the network took it
//   "ERROR", "+CMS ERROR: <n>",  reject any command
//   "+CME ERROR: <n>"
//   an echoed command line        rejects AT+CMGS when it comes before the
//   ("AT..."), then ">"          prompt: the set-up turned the echo off, so
//                                the modem restarted since, perhaps into
//                                text mode, where the octet count would be
//                                taken for a phone number
//
// Lines are separated by CR or LF; blanks around a line are ignored, and so
// are bytes that cannot be text (control bytes, DEL, bytes above ASCII),
// which line noise leaves there. The lines are read in order and the first
// one that decides, decides. An "OK" that a command does not expect decides
// nothing, and the reader waits on, so a stray or late OK cannot be taken
// for an answer:
//   - after AT+CMGS;
//   - after a PDU, an OK without a message reference before it (as a
//     cancelled PDU input answers);
//   - for a command that expects OK, the OK that follows a "+CMGS: <mr>"
//     line: it ends a late result of an earlier PDU (each such line owes one
//     OK), not the answer to this command.
#pragma once

#include <cstdint>
#include <span>

enum AnswerExpect : std::uint8_t {
  ExpectOk = 0,      // a command line: "OK"
  ExpectPrompt = 1,  // AT+CMGS: the prompt
  ExpectSent = 2,    // PDU text ended by Ctrl-Z: "+CMGS: <n>", then "OK"
};

enum AnswerVerdict : std::uint8_t {
  AnswerPending = 0,  // no final result yet: keep waiting until the time-out
  AnswerAccepted = 1,
  AnswerRejected = 2,  // ERROR, +CMS ERROR or +CME ERROR; an echo before the prompt
};

// Judges `answer`, read up to its first NUL or its end.
[[nodiscard]] AnswerVerdict JudgeAnswer(std::span<const char> answer, AnswerExpect expect);

// What a command text expects: a PDU (it holds Ctrl-Z) the message reference,
// AT+CMGS (in any case, after an Esc or spaces) the prompt, anything else OK.
[[nodiscard]] AnswerExpect ExpectationOf(std::span<const char> command);

// The Esc that cancels a PDU input a modem may still be waiting for; modules
// in command mode drop it.
inline constexpr char kCancelPduInput = 0x1B;
