// The commands that send end with one line per recipient that says what
// became of the message, and their exit status agrees with those lines:
// delivered only what the phones received, NOT delivered with the reason
// whenever the modem failed the send. They run the user's station from
// --settings or --dir.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands.h"
#include "panelsim/settings.h"
#include "panelsim/outcome.h"
#include "panelsim/station_run.h"
#include "host/modem.h"
#include "host/panel.h"
#include "host/workdir.h"
#include "replies_table.h"
#include "support.h"

namespace {

using Args = std::vector<std::string>;
using Command = std::function<int(const Args&)>;

// Takes the base list by value, so a shared list such as `two` stays unchanged for later cases;
// the extra words go at the end, after the base flags.
Args with(Args a, const Args& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// A command run with its arguments, the exit status it must end with, and
// lines that must (and must not) be among its outcome lines.
struct Case {
  // Used only to label failures through SCOPED_TRACE.
  const char* name;
  // Any of the panelsim Run* commands: it takes the argument list and returns the exit status.
  Command command;
  Args args;
  // The status cases use here: 0 when every recipient got the message, 1 when a send failed, 2 for
  // an input error.
  int status;
  // Each entry is a substring that must appear in the text Outcome() returns, not anywhere in
  // stdout.
  std::vector<std::string> lines;
  // Defaults to empty so that most cases can leave it out of their braced initializer.
  std::vector<std::string> absent = {};
};

// The result of one captured run. status holds -1 until RunCaptured stores the command's exit
// status.
struct Ran {
  int status = -1;
  // Only stdout; stderr is read back and dropped.
  std::string out;
};

// Captures both streams so the command's printing does not mix with the test log. stdout capture
// starts first, and each Get call ends its own capture, so nothing is still capturing when the
// next case starts.
Ran RunCaptured(const Command& command, const Args& args) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Ran r;
  r.status = command(args);
  r.out = testing::internal::GetCapturedStdout();
  // The stderr text is thrown away, but it is still read here because that call is what ends the
  // stderr capture.
  testing::internal::GetCapturedStderr();
  return r;
}

// A plain substring search, used on whole outputs and on outcome sections alike.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The lines after the last "outcome:" heading.
std::string Outcome(const std::string& out) {
  // Uses rfind so that the last heading counts. The result starts at that newline. For example,
  // "run\noutcome:\n  +7…: delivered" gives "\noutcome:\n  +7…: delivered". With no heading the
  // result is empty: every expected line then fails and every absent line passes.
  const std::size_t at = out.rfind("\noutcome");
  return at == std::string::npos ? std::string() : out.substr(at);
}

// The PDU of the server plug-ins to +79261112233 starts so (first octet,
// reference, address length, type, swapped digits).
constexpr char kPduToSecond[] = "<PDU>0001000B919762112132F3";

// Each case runs one command under given modem faults, checks its exit status, and checks the
// per-recipient lines in its outcome section.
TEST(PanelsimOutcome, EveryCommandSaysPerRecipientWhatBecameOfTheSend) {
  // The demo's healthy outcome line depends on the build. Off the panel target it is a delivery to
  // +79123456789; on the panel target it is +78121234567 with references 5 and 6.
  const bool chain = !testing_support::PanelTarget();
  // Both recipients are given as ten digits, and the outcome lines name them with +7 in front. For
  // example, 9161112233 becomes +79161112233.
  const Args two = {"--to", "9161112233", "--to", "9261112233", "--event", "Авария", "--quiet"};
  // Faults that only delay, split or restart are expected to end in 0; silence, ERROR or noise are
  // expected to end in 1. In the "only the second recipient's PDU refused" case, the first
  // recipient is still delivered because kPduToSecond matches the second PDU alone.
  const std::vector<Case> cases = {
      {"send, healthy modem",
       panelsim::RunSend,
       two,
       0,
       {"  +79161112233: delivered (message reference 1)\n",
        "  +79261112233: delivered (message reference 2)\n"}},
      {"send, a late answer and a restart are no failure",
       panelsim::RunSend,
       with(two, {"--fault", "restart", "--fault", "late:AT+CMGS:5s", "--fault", "split:<PDU>:1s"}),
       0,
       {"+79161112233: delivered", "+79261112233: delivered"}},
      {"send, answers placed as they arrive, unsolicited lines, a slow network",
       panelsim::RunSend,
       with(two, {"--fault", "placement:sofar", "--fault", "line:RING", "--fault", "slow:20s",
                  "--fault", "unsolicited:AT+CMGS:+CREG: 1"}),
       0,
       {"+79161112233: delivered", "+79261112233: delivered"}},
      {"send, a text-mode profile and a slow Esc without a restart are no failure",
       panelsim::RunSend,
       with(two, {"--fault", "textmode", "--fault", "slowesc:1s"}),
       0,
       {"+79161112233: delivered", "+79261112233: delivered"}},
      {"send, AT+CMGS unanswered",
       panelsim::RunSend,
       with(two, {"--fault", "silent:AT+CMGS"}),
       1,
       {"  +79161112233: NOT delivered: the transmission stopped before its PDU "
        "(230 ErrReplyTimeout",
        "  +79261112233: NOT delivered: the transmission stopped before its PDU "
        "(230 ErrReplyTimeout",
        "no answer to AT+CMGS="},
       {"delivered ("}},
      {"send, the first PDU refused",
       panelsim::RunSend,
       with(two, {"--fault", "error:<PDU>"}),
       1,
       {"  +79161112233: NOT delivered: the modem answered \"\\r\\nERROR\\r\\n\" to its PDU "
        "(229 ErrModemError",
        "  +79261112233: NOT delivered: the transmission stopped before its PDU (229"}},
      {"send, only the second recipient's PDU refused",
       panelsim::RunSend,
       with(two, {"--fault", std::string("error:") + kPduToSecond}),
       1,
       {"  +79161112233: delivered (message reference 1)\n",
        "  +79261112233: NOT delivered: the modem answered \"\\r\\nERROR\\r\\n\" to its PDU (229"}},
      {"send, line noise for AT+CMGF",
       panelsim::RunSend,
       with(two, {"--fault", "noise:AT+CMGF"}),
       1,
       {"+79161112233: NOT delivered", "+79261112233: NOT delivered"}},
      {"demo, healthy modem",
       panelsim::RunDemo,
       {"--quiet"},
       0,
       {chain ? "+79123456789: delivered" : "+78121234567: delivered (message references 5, 6)"}},
      {"demo, AT+CMGS refused",
       panelsim::RunDemo,
       {"--quiet", "--fault", "error:AT+CMGS"},
       1,
       {"NOT delivered"}},
  };
  // Each case gets a fresh WorkDir, so no case sees what an earlier one left behind.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::WorkDir work;
    const Ran r = RunCaptured(c.command, c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    // A case expecting status 2 is an input error, and no outcome lines are checked for it.
    if (c.status == 2) continue;
    const std::string outcome = Outcome(r.out);
    for (const std::string& line : c.lines)
      EXPECT_TRUE(Contains(outcome, line)) << line << "\n" << outcome;
    for (const std::string& line : c.absent)
      EXPECT_FALSE(Contains(outcome, line)) << line << "\n" << outcome;
    // This phrase must appear nowhere in the whole stdout, not just in the outcome section.
    EXPECT_FALSE(Contains(r.out, "went to the modem")) << r.out;
  }
}

// Chain and gprs outcomes use the same "recipient: (NOT) delivered/accepted" form and the same
// exit statuses as send.
TEST(PanelsimOutcome, ChainAndGprsSayTheSame) {
  // The chain cases need the sequencer, so the whole test is skipped on the panel target.
  if (testing_support::PanelTarget()) GTEST_SKIP() << "the sequencer is a PC build only";
  host::WorkDir work;
  host::ConnectionProfile profile;
  profile.fields = {"GPRS0", "20", "panel", "Zx9-secret", "apn", "", ""};
  // All three gprs cases read this one profile through --dir.
  ASSERT_TRUE(
      work.Write("gprs_ConnectionProfileSettings.bin", host::EncodeConnectionProfile(profile)));
  // Chain takes its recipients with --phone, where send uses --to.
  const Args phones = {"--phone", "9161112233", "--phone", "9261112233", "--quiet"};
  // In the healthy chain, message references count on across recipients: 1 and 2 for the first
  // recipient, 3 and 4 for the second.
  const std::vector<Case> cases = {
      {"chain, healthy",
       panelsim::RunChain,
       phones,
       0,
       // the sample's five alarms take two parts
       {"  +79161112233: delivered (message references 1, 2)\n",
        "  +79261112233: delivered (message references 3, 4)\n"}},
      {"chain, AT+CMGS unanswered",
       panelsim::RunChain,
       with(phones, {"--fault", "silent:AT+CMGS", "--timeout", "2"}),
       1,
       {"  +79161112233: NOT delivered: the transmission stopped before its PDU "
        "(status text \"ERROR:",
        "  +79261112233: NOT delivered"}},
      {"chain, first message fails, second delivered",
       panelsim::RunChain,
       with(phones, {"--messages", "2", "--fault", "error:<PDU>", "--fault", "slow:1s"}),
       1,
       {"  message 1, +79161112233: NOT delivered: the modem answered",
        "  message 2, +79161112233: delivered", "  message 2, +79261112233: delivered"}},
      {"gprs, healthy",
       panelsim::RunGprs,
       {"--dir", work.path()},
       0,
       {"  the modem: accepted (the modem answered OK to all 7 profile commands)\n"}},
      {"gprs, password refused",
       panelsim::RunGprs,
       {"--dir", work.path(), "--fault", "error:at^sics=0,passwd"},
       1,
       {"  the modem: NOT accepted: command 4 passwd: the modem answered "
        "\"at^sics=0,passwd,********\\r\\r\\nERROR"}},
      {"gprs, no answer",
       panelsim::RunGprs,
       {"--dir", work.path(), "--fault", "silent:"},
       1,
       {"  the modem: NOT accepted: command 1 conType: no answer within the reply time-out"}},
  };
  // No WorkDir is made per case here; every gprs case must find the profile written above.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran r = RunCaptured(c.command, c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    const std::string outcome = Outcome(r.out);
    for (const std::string& line : c.lines)
      EXPECT_TRUE(Contains(outcome, line)) << line << "\n" << outcome;
    // In the refused-password case the password shows as ******** instead.
    EXPECT_FALSE(Contains(r.out, "Zx9")) << "the password stays hidden";
  }
}

// A real modem is judged by its answers alone: sent only after "+CMGS: <mr>"
// and OK for every part of the recipient's message.
TEST(PanelsimOutcome, RealModemSentOnlyOnCmgsAndOk) {
  // PDUs to +79161234567 and +79261234567 as the server plug-ins send them.
  const std::string first = "0001000B919761214365F70008080031002E00200041";
  // The two PDUs differ only in their destination digits. That difference is what lets
  // JudgeRecipients tie each PDU to its recipient.
  const std::string second = "0001000B919762214365F70008080031002E00200041";
  // Builds a trace in the text form ParseTrace reads: a tick, "->" for what was sent, "<-" for
  // what was received, and control bytes written as backslash escapes. An empty answerSecond
  // leaves out tick 27, so the second PDU gets no answer.
  auto trace = [&](const std::string& answerFirst, const std::string& answerSecond) {
    return "        17 -> AT+CMGS=21\\r\n        18 <- \\r\\n> \n        20 -> " + first +
           "^Z\n        21 <- " + answerFirst +
           "\n        23 -> AT+CMGS=21\\r\n        24 <- \\r\\n> \n" + "        26 -> " + second +
           "^Z\n" + (answerSecond.empty() ? "" : "        27 <- " + answerSecond + "\n");
  };
  // This local Case hides the namespace-level Case inside this test only.
  struct Case {
    const char* name;
    std::string trace;
    bool firstOk, secondOk;
  };
  // A part counts as sent only when one answer holds both "+CMGS: n" and OK. Each other case,
  // including no answer at all, makes its recipient not sent.
  const Case cases[] = {
      {"both taken",
       trace("\\r\\n+CMGS: 7\\r\\n\\r\\nOK\\r\\n", "\\r\\n+CMGS: 8\\r\\n\\r\\nOK\\r\\n"), true,
       true},
      {"second refused", trace("\\r\\n+CMGS: 7\\r\\n\\r\\nOK\\r\\n", "\\r\\n+CMS ERROR: 500\\r\\n"),
       true, false},
      {"second unanswered", trace("\\r\\n+CMGS: 7\\r\\n\\r\\nOK\\r\\n", ""), true, false},
      {"+CMGS without OK", trace("\\r\\n+CMGS: 7\\r\\n", "\\r\\n+CMGS: 8\\r\\n\\r\\nOK\\r\\n"),
       false, true},
      {"OK without +CMGS", trace("\\r\\nOK\\r\\n", "\\r\\n+CMGS: 8\\r\\n\\r\\nOK\\r\\n"), false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The trace is parsed anew for each case, and the recipients are given without +7.
    const auto exchanges = panelsim::ParseTrace(c.trace);
    const auto outcomes =
        panelsim::JudgeRecipients({"9161234567", "9261234567"}, exchanges, nullptr, "");
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].ok, c.firstOk);
    EXPECT_EQ(outcomes[1].ok, c.secondOk);
    // With true as the second argument, the lines checked below use "sent" and "NOT sent", and
    // never "delivered (".
    const std::string lines = panelsim::OutcomeLines(outcomes, true);
    if (c.firstOk) {
      EXPECT_TRUE(Contains(
          lines, "+79161234567: sent (the real network decides delivery), message reference 7\n"))
          << lines;
    } else {
      EXPECT_TRUE(Contains(lines, "+79161234567: NOT sent: ")) << lines;
    }
    EXPECT_FALSE(Contains(lines, "delivered (")) << "a real modem's send is never called delivered";
    // AllOk is true only when both recipients are ok, matching the failing cases above.
    EXPECT_EQ(panelsim::AllOk(outcomes), c.firstOk && c.secondOk);
  }
}

// The PDU replies of the shared table (tests/data/replies.tsv), each as a
// real modem's answer to a recipient's PDU in a trace: panelsim calls the
// PDU sent exactly when the plug-ins accept the answer, with its reference.
TEST(PanelsimOutcome, APduIsSentWhenThePlugInsAcceptItsAnswer) {
  // Counts the rows actually used, so the check at the end fails if the table or the "sent" filter
  // leaves too few rows to mean anything.
  int rows = 0;
  for (const testing_support::ReplyRow& row : testing_support::ReplyTable()) {
    // Only rows whose expected result is "sent" are used; every other row is skipped.
    if (row.expect != "sent") continue;
    SCOPED_TRACE(row.Where());
    ++rows;
    // VisibleText writes the row's raw command and reply in the escaped form the trace uses. A row
    // with an empty reply gets no "<-" line at all.
    const std::string trace =
        "        17 -> AT+CMGS=21\\r\n        18 <- \\r\\n> \n        20 -> " +
        host::VisibleText(row.command) + "\n" +
        (row.reply.empty() ? "" : "        21 <- " + host::VisibleText(row.reply) + "\n");
    const std::vector<panelsim::PduSend> sends = panelsim::PduSends(panelsim::ParseTrace(trace));
    ASSERT_EQ(sends.size(), 1u) << trace;
    EXPECT_EQ(sends[0].destination, "+79161234567");
    // A negative Reference() marks an answer the plug-ins refuse. Acceptance, reference and the
    // recipient's ok all follow from it.
    EXPECT_EQ(sends[0].accepted, row.Reference() >= 0);
    EXPECT_EQ(sends[0].reference, row.Reference());
    const auto outcomes =
        panelsim::JudgeRecipients({"9161234567"}, panelsim::ParseTrace(trace), nullptr, "");
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].ok, row.Reference() >= 0);
  }
  EXPECT_GE(rows, 20);
}

// A PDU's answer placed more than once (what arrived so far, at every tick;
// or each reply of the modem on its own): the first placement that decides,
// decides, as the plug-ins reading LW 100..199 see it.
TEST(PanelsimOutcome, ThePlacementThatDecidesFirstDecides) {
  // The same PDU to +79161234567 as in the test above.
  const std::string pdu = "0001000B919761214365F70008080031002E00200041";
  struct Case {
    const char* name;
    std::vector<std::string> answers;  // as the trace shows them
    // -1 stands for "not sent"; any other value is the reference the send must report.
    int reference;                     // -1: not sent
  } cases[] = {
      {"so far: the reference, then the OK",
       {"\\r\\n+CMGS: 4\\r\\n", "\\r\\n+CMGS: 4\\r\\n\\r\\nOK\\r\\n"},
       4},
      {"each reply: the echo, then the result", {pdu, "\\r\\n+CMGS: 4\\r\\n\\r\\nOK\\r\\n"}, 4},
      {"each reply: the reference and the OK on their own",
       {"\\r\\n+CMGS: 4\\r\\n", "\\r\\nOK\\r\\n"},
       -1},
      {"a refusal, then a late result",
       {"\\r\\n+CMS ERROR: 38\\r\\n", "\\r\\n+CMGS: 4\\r\\n\\r\\nOK\\r\\n"},
       -1},
      {"noise with a NUL, then the result", {"\\xFF\\x00\\r\\n+CMGS: 4\\r\\n\\r\\nOK\\r\\n"}, 4},
  };
  // One placement that holds only "+CMGS: 4" already decides "not sent", before the OK arrives.
  // The PDU echo decides nothing. A refusal wins over a result that comes later.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string trace =
        "        17 -> AT+CMGS=21\\r\n        18 <- \\r\\n> \n        20 -> " + pdu + "^Z\n";
    // Every placement goes in as its own "<-" line at tick 21, in the order given.
    for (const std::string& a : c.answers) trace += "        21 <- " + a + "\n";
    const std::vector<panelsim::PduSend> sends = panelsim::PduSends(panelsim::ParseTrace(trace));
    ASSERT_EQ(sends.size(), 1u) << trace;
    EXPECT_EQ(sends[0].accepted, c.reference >= 0);
    EXPECT_EQ(sends[0].reference, c.reference);
  }
}

// ---- the user's station -------------------------------------------------------

class Station : public testing::Test {
 protected:
  // Writes the parsed settings files into work_ and then site.toml itself. This lets the tests
  // reach the same station through either --dir or --settings. A failed ASSERT here ends the test
  // before its body runs.
  void SetUp() override {
    std::vector<std::string> errors;
    ASSERT_TRUE(panelsim::SettingsFromToml(kToml, "site.toml", &files_, &errors)) << errors.front();
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(panelsim::WriteSettingsFiles(work_.path(), files_, &written, &error)) << error;
    ASSERT_TRUE(work_.Write("site.toml", kToml));
  }
  // Two recipients and three events, with event 1 switched off. Its output therefore lists events
  // 0 and 2 as items 1 and 2.
  static constexpr char kToml[] = R"(
[send_settings]
scheduleEnabled = 1
sendMode = 1
sendInterval = 1
replyTimeout = 60

[recipient_list]
count = 2
numbers = ["9035551122", "9035553344"]

[message_template]
title = "Насосная 7"

[message_template.event.0]
enabled = true
text = "Авария насоса 1"

[message_template.event.1]
enabled = false
text = "Дверь открыта"

[message_template.event.2]
enabled = true
text = "Low tank level"

[gprs_connection]
conType = "GPRS0"
inactTo = "20"
user = "panel"
passwd = "pw"
apn = "internet"
dns1 = ""
dns2 = ""
)";
  // Each test gets its own work_, so the files are written anew for every TEST_F.
  host::WorkDir work_;
  panelsim::SettingsFiles files_;
};

// The first output line names where the settings came from. Every recipient must get the same text
// and be delivered.
TEST_F(Station, SendRunsMyTemplateToMyRecipients) {
  const std::string dir = work_.path();
  struct Case {
    const char* name;
    Args args;
    std::string first;  // the first line
    std::string text;   // what each phone received
  };
  // With --active 0 only event 0 is sent, in one part. Without it, the events that are enabled (0
  // and 2) are sent, in two parts.
  const Case cases[] = {
      {"--dir, event 0",
       {"--dir", dir, "--active", "0", "--quiet"},
       "settings: " + dir,
       "1 part:\n    [Насосная 7]\n    1. Авария насоса 1\n"},
      {"--settings, the events that are on",
       {"--settings", dir + "/site.toml", "--quiet"},
       "settings: " + dir + "/site.toml",
       "2 parts:\n    [Насосная 7]\n    1. Авария насоса 1\n    2. Low tank level\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ran r = RunCaptured(panelsim::RunSend, c.args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first);
    EXPECT_TRUE(Contains(r.out, "  to +79035551122, " + c.text)) << r.out;
    EXPECT_TRUE(Contains(r.out, "  to +79035553344, " + c.text)) << r.out;
    EXPECT_TRUE(Contains(Outcome(r.out), "+79035551122: delivered")) << r.out;
    EXPECT_TRUE(Contains(Outcome(r.out), "+79035553344: delivered")) << r.out;
  }
  // With neither --settings nor --dir, demo falls back to its sample and says so on the first
  // line.
  const Ran sample = RunCaptured(panelsim::RunDemo, {"--quiet"});
  EXPECT_EQ(sample.out.substr(0, sample.out.find('\n')),
            "settings: sample (no --settings or --dir given)");
}

TEST_F(Station, ChainDemoAndGprsRunMyStation) {
  const std::string dir = work_.path();
  // Run without --quiet, so the modem exchange is printed and the apn command from site.toml can
  // be found in it.
  const Ran gprs = RunCaptured(panelsim::RunGprs, {"--settings", dir + "/site.toml"});
  EXPECT_EQ(gprs.status, 0) << gprs.out;
  EXPECT_EQ(gprs.out.substr(0, gprs.out.find('\n')), "settings: " + dir + "/site.toml");
  EXPECT_TRUE(Contains(gprs.out, "-> <ESC>at^sics=0,apn,internet")) << gprs.out;
  // Chain and demo are checked only on the PC build.
  if (testing_support::PanelTarget()) return;
  // Each function is wrapped in Command so that the braced list has a single element type.
  for (const Command& command : {Command(panelsim::RunChain), Command(panelsim::RunDemo)}) {
    const Ran r = RunCaptured(command, {"--dir", dir, "--quiet"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "settings: " + dir);
    // The chain lists the events that are on: 0 and 2.
    EXPECT_TRUE(
        Contains(r.out, "    | Насосная 7\n    | 1. Авария насоса 1\n    | 2. Low tank level\n"))
        << r.out;
    EXPECT_TRUE(Contains(Outcome(r.out), "+79035553344: delivered")) << r.out;
  }
}

// Each case is expected to be refused as an input error with status 2. The cases include --dir
// together with --settings or with recipients, missing or empty folders, sendMode 7, and fault
// words that are malformed or unknown.
TEST_F(Station, InputErrorsAreExitStatus2) {
  const std::string dir = work_.path();
  host::WorkDir empty;
  ASSERT_TRUE(empty.Write("bad.toml", "[send_settings]\nsendMode = 7\n"));
  const std::string bad = empty.path() + "/bad.toml";
  struct Case {
    Command command;
    Args args;
  };
  const Case cases[] = {
      {panelsim::RunSend, {"--dir", dir, "--settings", dir + "/site.toml"}},
      {panelsim::RunSend, {"--dir", dir + "/absent"}},
      {panelsim::RunSend, {"--dir", empty.path()}},
      {panelsim::RunSend, {"--settings", bad}},
      {panelsim::RunSend, {"--settings", dir + "/absent.toml"}},
      {panelsim::RunSend, {"--dir", dir, "--to", "9161112233"}},
      {panelsim::RunSend, {"--dir", dir, "--fault", "sometimes:AT"}},
      {panelsim::RunSend, {"--to", "9161112233", "--event", "A", "--fault", "late:AT+CMGS"}},
      {panelsim::RunDemo, {"--dir", empty.path()}},
      {panelsim::RunChain, {"--dir", dir, "--phone", "9161112233"}},
      {panelsim::RunChain, {"--settings", bad}},
      {panelsim::RunChain, {"--fault", "silent"}},
      {panelsim::RunGprs, {"--settings", bad}},
      {panelsim::RunGprs, {"--dir", dir + "/absent"}},
      {panelsim::RunGprs, {"--fault", "unsolicited:RING"}},
      {panelsim::RunSend, {"--to", "9161112233", "--event", "A", "--fault", "placement:later"}},
      {panelsim::RunSend, {"--to", "9161112233", "--event", "A", "--fault", "slow:1x"}},
  };
  for (const Case& c : cases) {
    std::string line;
    // Case has no name field, so the joined arguments label a failing case.
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(RunCaptured(c.command, c.args).status, 2) << line;
  }
}

// The fault words of what modules do around a message: each arms its fault
// or sets the modem from then on, for send, chain, gprs and run alike (run
// parses its TIME=WORD items through the same function).
TEST(PanelsimFaultWords, EachWordArmsItsFaultOrSetsTheModem) {
  using K = host::ModemFaultKind;
  // A tick here is 100 ms: 90s gives 900 ticks and 500ms gives 5. A lateresult word without a
  // command is armed on <PDU>, and an empty command ("call::0") stays empty.
  const struct {
    const char* word;
    K kind;
    std::string command;
    std::uint32_t ticks;
    std::string answer;
  } armed[] = {
      {"lateresult:<PDU>:90s", K::LateResult, "<PDU>", 900, ""},
      {"lateresult:90s", K::LateResult, "<PDU>", 900, ""},
      {"lateresult:AT+CMGS:500ms", K::LateResult, "AT+CMGS", 5, ""},
      {"call:<PDU>:2s", K::CallState, "<PDU>", 20, ""},
      {"call:<PDU>:1s:BUSY", K::CallState, "<PDU>", 10, "BUSY"},
      {"call::0:NO DIALTONE", K::CallState, "", 0, "NO DIALTONE"},
      {"glitch:<PDU>", K::Glitch, "<PDU>", 0, ""},
      {"glitch:", K::Glitch, "", 0, ""},
  };
  for (const auto& c : armed) {
    SCOPED_TRACE(c.word);
    panelsim::FaultSpec f;
    std::string error;
    ASSERT_TRUE(panelsim::ParseFault(c.word, &f, &error)) << error;
    EXPECT_EQ(f.action, panelsim::FaultSpec::Action::Arm);
    EXPECT_EQ(f.fault.kind, c.kind);
    EXPECT_EQ(f.fault.command, c.command);
    EXPECT_EQ(f.fault.ticks, c.ticks);
    EXPECT_EQ(f.fault.answer, c.answer);
    // Every armed fault fires on the first matching input, whatever the word.
    EXPECT_EQ(f.fault.nth, 1) << "the first matching input from its time on";
    const std::string word(c.word);
    // The help must list the word up to and including its colon, indented by two spaces.
    EXPECT_NE(std::string(panelsim::kFaultHelp).find("  " + word.substr(0, word.find(':') + 1)),
              std::string::npos)
        << "the help names it";
  }

  host::Panel panel;
  host::ModemLink link;
  link.modem.options().escAnswersOk = false;
  // These words do not arm a fault. ApplyFault sets them on the modem's options instead.
  for (const char* word : {"textmode", "slowesc:2s", "lfintopdu"}) {
    SCOPED_TRACE(word);
    panelsim::FaultSpec f;
    std::string error;
    ASSERT_TRUE(panelsim::ParseFault(word, &f, &error)) << error;
    panelsim::ApplyFault(f, link, panel);
    const std::string name(word);
    EXPECT_NE(std::string(panelsim::kFaultHelp).find("  " + name.substr(0, name.find(':'))),
              std::string::npos)
        << "the help names it";
  }
  const host::ModemOptions& o = link.modem.options();
  EXPECT_TRUE(o.startsInTextMode);
  EXPECT_TRUE(o.escAnswersOk) << "a slow Esc answers OK";
  // slowesc:2s gives 20 ticks at 100 ms each.
  EXPECT_EQ(o.escOkTicks, 20u);
  EXPECT_TRUE(o.lfIntoPdu);
  // textmode changes only the start-up option; the modem's current settings take it on after a
  // restart.
  EXPECT_FALSE(link.modem.settings().textMode) << "the running modem stays in its mode";
  link.modem.Restart();
  EXPECT_TRUE(link.modem.settings().textMode);

  panelsim::TimedFault timed;
  std::string error;
  // 7m is 7 × 60 × 10 = 4200 ticks. The call answer may contain a space.
  ASSERT_TRUE(panelsim::ParseTimedFault("7m=call:<PDU>:3s:NO ANSWER", &timed, &error)) << error;
  EXPECT_EQ(timed.tick, 4200u);
  EXPECT_EQ(timed.order.fault.kind, K::CallState);
  EXPECT_EQ(timed.order.fault.answer, "NO ANSWER");

  // The words fail for several reasons: a missing or zero time, a bad unit, an answer a call
  // cannot give (RING), or an argument given to a word that takes none.
  for (const char* bad : {"lateresult", "lateresult:", "lateresult:<PDU>:0", "lateresult:AT+CMGS",
                          "call:<PDU>", "call:<PDU>:2x", "call:<PDU>:2s:RING", "glitch",
                          "textmode:1", "lfintopdu:yes", "slowesc", "slowesc:1x"}) {
    panelsim::FaultSpec f;
    error.clear();
    EXPECT_FALSE(panelsim::ParseFault(bad, &f, &error)) << bad;
    EXPECT_EQ(error.rfind(std::string("--fault ") + bad + ": ", 0), 0u) << error;
  }
}

}  // namespace
