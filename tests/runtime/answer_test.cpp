// JudgeAnswer and ExpectationOf: how both generations tell a modem's answer
// from unsolicited lines, noise and answers still arriving.
#include <gtest/gtest.h>

#include <string>

#include "macro/answer.h"
#include "replies_table.h"

namespace {

// The span covers the whole string, including embedded NULs, so the row where a NUL comes before
// OK really passes the bytes after it.
AnswerVerdict Judge(const std::string& answer, AnswerExpect expect) {
  return JudgeAnswer(std::span<const char>(answer.data(), answer.size()), expect);
}

// One-letter aliases keep each table row on a line or two.
constexpr AnswerVerdict P = AnswerPending, A = AnswerAccepted, R = AnswerRejected;

// The rows show the rules. An ERROR, +CMS ERROR or +CME ERROR line rejects under every
// expectation. A bare OK accepts only when OK is expected. A prompt accepts only when a prompt is
// expected. A numbered +CMGS reference followed by OK accepts when a reference is expected.
// Unsolicited lines, echoes, noise and cut-off lines stay pending.
TEST(JudgeAnswer, DecidesByTheFirstFinalResultItExpects) {
  const std::string kUrc = "\r\n+CMTI: \"SM\",3\r\n";
  struct Case {
    const char* name;
    std::string answer;
    // The three columns are the verdicts for ExpectOk, ExpectPrompt and ExpectSent, in that order,
    // as the loop reads them.
    AnswerVerdict ok, prompt, sent;  // verdict when OK, the prompt, a reference is expected
  } cases[] = {
      {"empty", "", P, P, P},
      {"OK", "\r\nOK\r\n", A, P, P},
      {"OK without line ends", "OK", A, P, P},
      {"OK with spaces around it", "  OK \r\n", A, P, P},
      {"OK after an unsolicited line", kUrc + "\r\nOK\r\n", A, P, P},
      {"echo, then OK", "AT+CSCS=\"UCS2\"\r\r\nOK\r\n", A, P, P},
      {"OK inside a word", "\r\nTOKEN\r\n", P, P, P},
      {"OK in lower case", "\r\nok\r\n", P, P, P},
      {"ERROR", "\r\nERROR\r\n", R, R, R},
      {"+CMS ERROR", "\r\n+CMS ERROR: 500\r\n", R, R, R},
      {"+CME ERROR", "\r\n+CME ERROR: SIM not inserted\r\n", R, R, R},
      {"an unsolicited line, then +CMS ERROR", kUrc + "\r\n+CMS ERROR: 304\r\n", R, R, R},
      {"ERROR inside a line", "\r\nNO ERRORS\r\n", P, P, P},
      {"error in lower case", "\r\nerror\r\n", P, P, P},
      {"prompt", "\r\n> ", P, A, P},
      {"prompt without a space", "\r\n>", P, A, P},
      {"prompt followed by the PDU's echo", "\r\n> 0011000B91\x1A", P, A, P},
      {"'>' inside a line", "\r\nx>y\r\n", P, P, P},
      // For a command that expects OK, the OK after a reference ends a late
      // result of an earlier PDU.
      {"reference, then OK", "\r\n+CMGS: 12\r\n\r\nOK\r\n", P, P, A},
      {"reference, OK, then OK", "\r\n+CMGS: 12\r\n\r\nOK\r\n\r\nOK\r\n", A, P, A},
      {"two references, two OKs", "\r\n+CMGS: 1\r\n+CMGS: 2\r\nOK\r\nOK\r\n", P, P, A},
      {"reference and time stamp, then OK", "\r\n+CMGS: 12,\"24/05/01,12:00:00+12\"\r\nOK\r\n", P,
       P, A},
      {"+CMGS without a reference, then OK", "\r\n+CMGS:\r\n\r\nOK\r\n", A, P, P},
      {"noise glued to a reference", "\xff\x1f+CMGS: 3\r\n\r\nOK\x80\r\n", P, P, A},
      {"OK, then a reference", "\r\nOK\r\n\r\n+CMGS: 12\r\n", A, P, P},
      {"a reference alone", "\r\n+CMGS: 12\r\n", P, P, P},
      {"an unsolicited line alone", kUrc, P, P, P},
      {"RING", "\r\nRING\r\n", P, P, P},
      {"registration lost", "\r\n+CREG: 0\r\n", P, P, P},
      {"SIM not ready", "\r\n+CPIN: NOT READY\r\n", P, P, P},
      {"a brown-out warning", "\r\nUNDER-VOLTAGE WARNNING\r\n", P, P, P},
      {"start-up lines", "\r\nRDY\r\n\r\n+CFUN: 1\r\n\r\n+CPIN: READY\r\n\r\n^SYSSTART\r\n", P, P,
       P},
      {"noise", "\r\n#~%\x7f?\xff$\r\n", P, P, P},
      {"an echo alone", "AT\r", P, P, P},
      {"a line cut before its end", "\r\nO", P, P, P},
      {"the first decisive line decides", "\r\nERROR\r\n\r\nOK\r\n", R, R, R},
      {"a NUL ends the answer", std::string("\r\n\0OK\r\n", 7), P, P, P},
  };
  // Every row is judged under all three expectations; the trace names the row that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Judge(c.answer, ExpectOk), c.ok);
    EXPECT_EQ(Judge(c.answer, ExpectPrompt), c.prompt);
    EXPECT_EQ(Judge(c.answer, ExpectSent), c.sent);
  }
}

// The area is 200 bytes with no terminator: 198 'x' with '\n' at index 197, then "OK" at 198 and
// 199. Judged to its end, it is accepted.
TEST(JudgeAnswer, ReadsAFullAreaWithoutTerminatorToItsEnd) {
  std::string area(198, 'x');
  area[197] = '\n';
  area += "OK";
  EXPECT_EQ(JudgeAnswer(std::span<const char>(area.data(), 200), ExpectOk), A);
  std::string longer = area + "\r\nERROR";  // beyond the 200 bytes given
  // A 199-byte span ends at the lone 'O', so the answer is pending. The ERROR appended beyond it
  // is never read.
  EXPECT_EQ(JudgeAnswer(std::span<const char>(longer.data(), 199), ExpectOk), P);
}

// The rows show the rules. AT+CMGS= in either case expects a prompt, even after a leading ESC.
// AT+CMGS without '=' expects OK. Text ending in 0x1A expects a reference. An empty command, or
// one whose 0x1A comes after a NUL, expects OK.
TEST(ExpectationOf, TellsCommandPromptAndPdu) {
  struct Case {
    std::string command;
    AnswerExpect expect;
  } cases[] = {
      // clang-format off
      {"AT\r\n", ExpectOk},
      {"\x1b" "AT\r\n", ExpectOk},
      {"AT+CMGS=17\r\n", ExpectPrompt},
      {"at+cmgs=17\r\n", ExpectPrompt},
      {"\x1b" "AT+CMGS=17\r\n", ExpectPrompt},
      {"AT+CMGF=0\r\n", ExpectOk},
      {"AT+CMGS\r\n", ExpectOk},
      {"0001000B910721436587F900080400410042\x1A", ExpectSent},
      {"", ExpectOk},
      {std::string("AT\0\x1A", 4), ExpectOk},
      // clang-format on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExpectationOf(std::span<const char>(c.command.data(), c.command.size())), c.expect)
        << c.command;
  }
}

// The shared table of replies (tests/data/replies.tsv): the plug-ins'
// verdict on each as the host places it, and the expectation each command
// gives.
TEST(JudgeAnswer, EveryReplyOfTheTable) {
  // The table's expectation names map to enum values. "ok" and "prompt" map by name, and any other
  // name is treated as ExpectSent.
  auto expectation = [](const std::string& name) {
    return name == "ok" ? ExpectOk : name == "prompt" ? ExpectPrompt : ExpectSent;
  };
  // The verdict is turned into the table's own words so it compares directly with row.verdict.
  auto verdict = [](AnswerVerdict v) {
    return v == A ? "accepted" : v == R ? "rejected" : "pending";
  };
  for (const testing_support::ReplyRow& row : testing_support::ReplyTable()) {
    SCOPED_TRACE(row.Where());
    EXPECT_EQ(ExpectationOf(std::span<const char>(row.command.data(), row.command.size())),
              expectation(row.expect));
    // Each reply is judged as it sits in the area the host fills, not as the raw table text, and
    // the span covers the whole area.
    const std::string area = testing_support::PlacedReplyArea(row.reply);
    EXPECT_EQ(verdict(JudgeAnswer(std::span<const char>(area.data(), area.size()),
                                  expectation(row.expect))),
              row.verdict);
  }
}

}  // namespace
