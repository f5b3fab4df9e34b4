// The targets' own reading of how a modem answer in LW 100..199 is judged,
// kept apart from the plug-ins' code so that they are checked against it:
//
//   - an answer (or a command) is its text up to the first NUL, at most its
//     200 bytes;
//   - it is split into lines at CR or LF, each line trimmed of spaces,
//     control bytes, DEL and bytes above ASCII (line noise);
//   - "OK" accepts a command that waits for OK, a line starting with '>'
//     accepts AT+CMGS, and a "+CMGS: <digits>" line (perhaps with ",..."
//     after the digits) with an "OK" on a later line accepts a PDU line;
//   - each such "+CMGS" line takes the next OK for itself when a command
//     waits for OK: it is a late result of an earlier PDU;
//   - "ERROR" and lines starting with "+CMS ERROR:" or "+CME ERROR:" reject
//     any command;
//   - the first line that decides, decides; without one the answer is
//     pending.
#pragma once

#include <string>
#include <string_view>

namespace fuzz {

// What a command waits for.
enum class Awaits {
  Ok,         // a command line
  Prompt,     // AT+CMGS: the '>' of the PDU input
  Reference,  // a PDU line (it holds Ctrl-Z): "+CMGS: <mr>" and then OK
};

enum class Verdict { Pending, Accepted, Rejected };

// A 200-byte command or answer area as text: up to its first NUL.
std::string_view AreaText(std::string_view area);

// What a command line waits for: a PDU (Ctrl-Z anywhere in its text) the
// message reference; AT+CMGS= in any case, after any Esc, spaces or tabs,
// the prompt; anything else OK.
Awaits AwaitsOf(std::string_view command);

// The verdict on `answer` for a command that waits for `awaits`.
Verdict Judge(std::string_view answer, Awaits awaits);

std::string Describe(Verdict v);

}  // namespace fuzz
