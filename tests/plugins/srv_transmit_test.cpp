// srv_transmit and srv_transmit_alt: the script sent line by line, each reply
// judged, the time-out counted in ticks. The host's part (taking the line,
// answering in LW 100..199) is played by the test.
#include <gtest/gtest.h>

#include <functional>

#include "macro/codes.h"
#include "macro/modem.h"
#include "plugin_fixture.h"
#include "server_files.h"
#include "sweep.h"

namespace {

using namespace testing_support;

constexpr int kFlags = reg::kServerFlags, kState = reg::kServerState, kError = reg::kServerError,
              kSentTick = reg::kServerSentTick, kLineIndex = reg::kServerLineIndex,
              kLineCount = reg::kServerLineCount;

std::string Script(const std::vector<std::string>& records, int announced = -1) {
  return RecordFile(records, announced);
}

const std::vector<std::string> kSixLines = {
    "AT\r\n",         "ATE0\r\n",
    "AT+CMGF=0\r\n",  "AT+CSCS=\"UCS2\"\r\n",
    "AT+CMGS=17\r\n", "0001000B910721436587F900080400410042\x1A"};

// What a module answers each kind of line: the prompt to AT+CMGS, the
// message reference and OK to a PDU, OK to anything else.
std::string ModuleAnswer(const std::string& line) {
  if (line.find('\x1A') != std::string::npos) return "\r\n+CMGS: 7\r\n\r\nOK\r\n";
  if (line.rfind("AT+CMGS=", 0) == 0) return "\r\n> ";
  return "\r\nOK\r\n";
}

// A line as placed in LW 0..99: a command line ends at its CR.
std::string Placed(const std::string& line) {
  std::string want = line;
  if (want.size() >= 2 && want.compare(want.size() - 2, 2, "\r\n") == 0) want.pop_back();
  want.resize(200, '\0');
  return want;
}

// The Esc that starts every script, alone in LW 0..99.
const std::string kEscAlone = "\x1b" + std::string(199, '\0');

class Transmitter : public PluginTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    LoadPlugin(GetParam());
    if (IsSkipped()) return;
    alt = std::string(GetParam()) == "srv_transmit_alt";
    Canary();
    for (int i = 0; i < 14; ++i) panel.Word(DeviceLW, reg::kServerBlock + i) = 0;
    panel.SetPair(DeviceLW, kFlags, ScriptReady | 0x0100);
    panel.Bit(DeviceLB, 0) = 0;
    panel.SetTicks(1000);
    ASSERT_TRUE(work.Write("SMSProfile_1.bin", SendSettingsFile(1, 0, 1, 3)));
  }

  void Start(const std::string& script) {
    if (!script.empty()) {
      ASSERT_TRUE(work.Write("SMSMessage.at", script));
    }
    panel.SetPair(DeviceLW, kState, StateScriptReady);
  }

  // One call as the host makes it. When the transmitter raised LB 0 the test
  // takes the line and, after `delay` ticks, answers with reply(line).
  int Step() {
    Remember();
    host::ResetCalls();
    EXPECT_EQ(Call(), 0);
    ExpectChangesOnlyIn({{DeviceLW, 0, 200}, {DeviceLW, reg::kServerBlock, 14}, {DeviceLB, 0, 1}});
    ExpectNothingHeld();
    EXPECT_EQ(host::Calls().stats.calls[0], 0) << "the transmitter allocates nothing";
    ++calls;
    if (panel.Bit(DeviceLB, 0) == 1) {
      panel.Bit(DeviceLB, 0) = 0;
      std::string line(200, '\0');
      for (int i = 0; i < 100; ++i) {
        line[2 * i] = static_cast<char>(panel.Word(DeviceLW, i) & 0xFF);
        line[2 * i + 1] = static_cast<char>(panel.Word(DeviceLW, i) >> 8);
      }
      if (line == kEscAlone) {
        ++escapes;
        pending = escReply;
        answerAt = panel.Ticks() + escDelay;
      } else {
        sent.push_back(line);
        pending = reply ? reply(line) : ModuleAnswer(line);
        answerAt = panel.Ticks() + delay;
      }
    }
    panel.Advance(1);
    if (!pending.empty() && panel.Ticks() >= answerAt) {
      panel.PutText(DeviceLW, 100, pending, 100);
      pending.clear();
    }
    return calls;
  }

  // Calls until `n` lines went out (the Esc before them not counted).
  void StepUntilSent(std::size_t n) {
    for (int i = 0; i < 100 && sent.size() < n; ++i) Step();
    ASSERT_EQ(sent.size(), n);
  }

  // Calls until the machine stops (state 0) or `limit` calls were made.
  void RunToStop(int limit = 200) {
    while (calls < limit) {
      Step();
      if (panel.GetPair(DeviceLW, kState) == StateIdle) return;
    }
  }

  std::uint16_t Error() { return panel.Word(DeviceLW, kError); }
  std::uint32_t Flags() { return panel.GetPair(DeviceLW, kFlags); }

  bool alt = false;
  int calls = 0;
  std::vector<std::string> sent;
  std::function<std::string(const std::string&)> reply;
  std::string pending;
  std::uint32_t answerAt = 0;
  std::uint32_t delay = 0;
  int escapes = 0;  // Esc placements
  // What the modem answers the Esc, and when: a module in command mode says
  // nothing, one still waiting for a PDU says OK.
  std::string escReply = "\r\nOK\r\n";
  std::uint32_t escDelay = 0;
};

INSTANTIATE_TEST_SUITE_P(Transmitters, Transmitter,
                         ::testing::Values("srv_transmit", "srv_transmit_alt"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(Transmitter, SendsEveryLineAndCompletesWithCode1) {
  Start(Script(kSixLines));
  RunToStop();
  EXPECT_EQ(Error(), TransmitComplete);
  EXPECT_EQ(escapes, 1);
  EXPECT_EQ(calls, 3 * 6 + 2 + static_cast<int>(kEscSettleTicks) - 1)
      << "the Esc, its settling time, three calls a line, the stop";
  ASSERT_EQ(sent.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(sent[i], Placed(kSixLines[i]))
        << "line " << i << " is placed as its record, to its CR";
  }
  EXPECT_EQ(panel.Word(DeviceLW, kLineCount), 6);
  EXPECT_EQ(panel.Word(DeviceLW, kLineIndex), 6);
  EXPECT_EQ(Flags() & ScriptReady, 0u);
  EXPECT_EQ(Flags() & SchedulerArmed, alt ? static_cast<std::uint32_t>(SchedulerArmed) : 0u);
  EXPECT_EQ(Flags() & 0x0100, 0x0100u);
  std::string bytes;
  EXPECT_EQ(work.Read("SMSMessage.at", &bytes), !alt) << "the variant removes what it sent";
}

TEST_P(Transmitter, StopsAndTheirCodes) {
  struct Case {
    const char* name;
    std::string script;  // "": no script file
    std::uint32_t state;
    std::uint16_t code;
  } cases[] = {
      {"empty script", Script({}), StateScriptReady, ErrEmptyScript},
      {"missing script", "", StateScriptReady, ErrFileMissing},
      {"idle", Script(kSixLines), StateIdle, ErrBadState},
      {"a settings request", Script(kSixLines), StateStoreSettings, ErrBadState},
      {"past the machine", Script(kSixLines), 14, ErrBadState},
      {"high half set", Script(kSixLines), 0x1000A, ErrBadState},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("SMSMessage.at");
    Start(c.script);
    panel.SetPair(DeviceLW, kState, c.state);
    panel.SetPair(DeviceLW, kFlags, ScriptReady);
    panel.Word(DeviceLW, kLineCount) = 7;  // the count of the script before
    Step();
    EXPECT_EQ(Error(), c.code);
    if (c.state == StateScriptReady) {
      EXPECT_EQ(panel.Word(DeviceLW, kLineCount), 0) << "no stale line count";
    }
    EXPECT_EQ(panel.GetPair(DeviceLW, kState), 0u);
    EXPECT_EQ(Flags() & ScriptReady, 0u);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(escapes, 0) << "no Esc without a script to send";
  }
}

TEST_P(Transmitter, AnnouncedLinesMissingFromTheFileGoOutEmpty) {
  Start(Script({"AT\r\n", "ATE0\r\n"}, 3));
  RunToStop();
  EXPECT_EQ(Error(), TransmitComplete);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2], std::string(200, '\0'));
}

// Each kind of line judged by its final result; anything else is no answer
// yet and runs into the time-out (replyTimeout 3: 30 ticks).
TEST_P(Transmitter, HowRepliesAreJudged) {
  const std::string kUrc = "\r\n+CMTI: \"SM\",3\r\n";
  const std::string kStartUp = "\r\nRDY\r\n\r\n+CFUN: 1\r\n\r\n+CPIN: READY\r\n";
  struct Case {
    const char* name;
    const char* line;  // the line whose answer is replaced
    std::string reply;
    std::uint16_t code;
  } cases[] = {
      {"OK", "ATE0", "\r\nOK\r\n", TransmitComplete},
      {"OK after an unsolicited line", "ATE0", kUrc + "\r\nOK\r\n", TransmitComplete},
      {"echo and OK", "ATE0", "ATE0\r\r\nOK\r\n", TransmitComplete},
      {"OK without line ends", "ATE0", "OK", TransmitComplete},
      {"ERROR", "ATE0", "\r\nERROR\r\n", ErrModemError},
      {"+CME ERROR", "ATE0", "\r\n+CME ERROR: 10\r\n", ErrModemError},
      {"ERROR in the last bytes of a full area", "ATE0", std::string(193, 'x') + "\r\nERROR",
       ErrModemError},
      {"an unsolicited line alone", "ATE0", kUrc, ErrReplyTimeout},
      {"a restart's start-up lines", "ATE0", kStartUp, ErrReplyTimeout},
      {"a brown-out warning", "ATE0", "\r\nUNDER-VOLTAGE WARNNING\r\n", ErrReplyTimeout},
      {"noise", "ATE0", "\r\n#~%\x7f?\xff$\r\n", ErrReplyTimeout},
      {"OK inside a word", "ATE0", "\r\nTOKEN\r\n", ErrReplyTimeout},
      {"an echo alone", "ATE0", "ATE0\r", ErrReplyTimeout},
      {"error in lower case", "ATE0", "\r\nerror\r\n", ErrReplyTimeout},
      {"a full area without a result", "ATE0", std::string(200, 'x'), ErrReplyTimeout},
      {"a prompt where OK is due", "ATE0", "\r\n> ", ErrReplyTimeout},
      {"prompt", "AT+CMGS", "\r\n> ", TransmitComplete},
      {"prompt without a space", "AT+CMGS", "\r\n>", TransmitComplete},
      {"prompt after an unsolicited line", "AT+CMGS", "\r\nRING\r\n\r\n> ", TransmitComplete},
      {"OK where the prompt is due", "AT+CMGS", "\r\nOK\r\n", ErrReplyTimeout},
      {"+CMS ERROR to AT+CMGS", "AT+CMGS", "\r\n+CMS ERROR: 304\r\n", ErrModemError},
      {"reference and OK", "0001", "\r\n+CMGS: 12\r\n\r\nOK\r\n", TransmitComplete},
      {"OK without a reference", "0001", "\r\nOK\r\n", ErrReplyTimeout},
      {"an unsolicited line, then +CMS ERROR", "0001", "\r\n+CREG: 0\r\n\r\n+CMS ERROR: 500\r\n",
       ErrModemError},
      {"an unsolicited line instead of the result", "0001", "\r\n+CPIN: NOT READY\r\n",
       ErrReplyTimeout},
      {"a reference without OK", "0001", "\r\n+CMGS: 12\r\n", ErrReplyTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    calls = 0;
    const std::string r = c.reply;
    const std::string target = c.line;
    reply = [&](const std::string& line) {
      return line.rfind(target, 0) == 0 ? r : ModuleAnswer(line);
    };
    panel.Word(DeviceLW, 200) = 0x5245;  // "ER" right after the reply area
    Start(Script(kSixLines));
    RunToStop(400);
    EXPECT_EQ(Error(), c.code);
    if (c.code != TransmitComplete) {
      EXPECT_EQ(sent.back().rfind(target, 0), 0u) << "stops on the judged line";
      EXPECT_EQ(panel.Word(DeviceLW, kLineIndex), sent.size() - 1) << "stays on the failed line";
    }
  }
}

// A host may place an answer as it arrives: an unsolicited line first, the
// result later. The machine waits in its check state, reading the reply
// again on every call, and takes the result when it comes; an answer that
// never completes ends at the time-out, never in an endless loop.
TEST_P(Transmitter, AnAnswerPlacedInPieces) {
  struct Case {
    const char* name;
    std::uint32_t laterTicks;  // when the rest of the answer comes
    std::uint16_t code;
  } cases[] = {{"the result in time", 20, TransmitComplete},
               {"the result after the time-out", 40, ErrReplyTimeout}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    calls = 0;
    reply = [](const std::string&) { return std::string(); };
    Start(Script({"AT+CMGS=17\r\n", "0001000B910721436587F900080400410042\x1A"}));
    StepUntilSent(1);  // the Esc, its settling time, AT+CMGS
    panel.PutText(DeviceLW, 100, "\r\n> ", 100);
    StepUntilSent(2);  // accepted, the PDU goes out
    const std::uint32_t sentTick = panel.GetPair(DeviceLW, kSentTick);
    panel.PutText(DeviceLW, 100, "\r\n+CMTI: \"SM\",3\r\n", 100);
    while (panel.Ticks() < sentTick + c.laterTicks) {
      Step();
      if (panel.GetPair(DeviceLW, kState) == StateIdle) break;
      EXPECT_EQ(Error(), 0) << "an unsolicited line is no answer";
    }
    if (panel.GetPair(DeviceLW, kState) != StateIdle) {
      panel.PutText(DeviceLW, 100, "\r\n+CMTI: \"SM\",3\r\n\r\n+CMGS: 4\r\n\r\nOK\r\n", 100);
      RunToStop(calls + 50);
    }
    EXPECT_EQ(Error(), c.code);
    EXPECT_EQ(sent.size(), 2u) << "nothing is sent twice";
  }
}

// A script starts with an Esc alone, which cancels a PDU input the modem
// may still wait for. Whatever the modem answers it within the settling time
// (OK, late or not, or the result of an abandoned send) is cleared before
// the first line goes out and never taken for a line's answer, so every
// answer stays on its own line. No later line carries an Esc, and a full
// line goes out whole.
TEST_P(Transmitter, TheEscGoesAloneAndItsAnswerIsNeverTakenForALinesAnswer) {
  struct Case {
    const char* name;
    std::string escReply;
    std::uint32_t escDelay;
  } cases[] = {
      {"nothing (command mode)", "", 0},
      {"OK at once", "\r\nOK\r\n", 0},
      {"OK late", "\r\nOK\r\n", kEscSettleTicks - 2},
      {"the abandoned send's late result", "\r\n+CMGS: 3\r\n\r\nOK\r\n", 5},
      {"the abandoned send's late refusal", "\r\n+CMS ERROR: 38\r\n", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    calls = 0;
    escapes = 0;
    escReply = c.escReply;
    escDelay = c.escDelay;
    // Each line's own answer comes late, so a shifted answer would show.
    delay = 4;
    reply = [](const std::string& line) {
      return line.rfind("ATE0", 0) == 0 ? std::string("\r\nERROR\r\n") : ModuleAnswer(line);
    };
    Start(Script(kSixLines));
    RunToStop(400);
    EXPECT_EQ(escapes, 1);
    EXPECT_EQ(Error(), ErrModemError) << "ATE0's own ERROR decides, not an OK before it";
    EXPECT_EQ(sent.size(), 2u);
    for (const std::string& line : sent) EXPECT_NE(line[0], '\x1b');
  }
  delay = 0;
  reply = nullptr;
  std::string full(200, 'A');
  Start(Script({full}));
  sent.clear();
  RunToStop(calls + 40);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], full) << "a full line goes out whole";
}

// Command lines go out ending at their CR: after AT+CMGS a module takes an
// LF as the first PDU character. The script file keeps its CR LF.
TEST_P(Transmitter, CommandLinesEndAtTheirCr) {
  Start(Script(kSixLines));
  RunToStop();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[4].substr(0, 12), std::string("AT+CMGS=17\r\0", 12));
  EXPECT_EQ(sent[5], Placed(kSixLines[5])) << "the PDU is placed as stored";
  std::string bytes;
  if (!alt) {
    ASSERT_TRUE(work.Read("SMSMessage.at", &bytes));
    EXPECT_EQ(bytes, Script(kSixLines)) << "the script is not changed";
  }
}

// The unattended variant leaves a failed send to be raised again: it clears
// the scheduler's remembered mask and keeps its ticks, so the interval holds.
// A completed send, or a call that had no script to send, changes nothing;
// the plain transmitter never touches the scheduler's file.
TEST_P(Transmitter, AFailedSendIsLeftForTheSchedulerToRaiseAgain) {
  const std::string kProfile = ServerProfileFile(0x0005, 4000, 4000);
  struct Case {
    const char* name;
    bool script;
    std::uint32_t state;
    std::string ateReply;
    std::uint16_t code;
    bool marked;
  } cases[] = {
      {"completed", true, StateScriptReady, "\r\nOK\r\n", TransmitComplete, false},
      {"rejected", true, StateScriptReady, "\r\nERROR\r\n", ErrModemError, true},
      {"timed out", true, StateScriptReady, "", ErrReplyTimeout, true},
      {"called idle", false, StateIdle, "", ErrBadState, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(work.Write("SMSServerProfile.bin", kProfile));
    std::remove("SMSMessage.at");
    const std::string r = c.ateReply;
    reply = [&](const std::string& line) {
      return line.rfind("ATE0", 0) == 0 ? r : ModuleAnswer(line);
    };
    Start(c.script ? Script(kSixLines) : "");
    panel.SetPair(DeviceLW, kState, c.state);
    RunToStop(400);
    EXPECT_EQ(Error(), c.code);
    std::string profile;
    ASSERT_TRUE(work.Read("SMSServerProfile.bin", &profile));
    EXPECT_EQ(profile, (alt && c.marked) ? ServerProfileFile(0x0005, 4000, ~4000u) : kProfile);
  }
  std::remove("SMSServerProfile.bin");
  reply = [](const std::string&) { return std::string("\r\nERROR\r\n"); };
  Start(Script(kSixLines));
  RunToStop(calls + 50);
  EXPECT_EQ(Error(), ErrModemError);
  std::string profile;
  EXPECT_FALSE(work.Read("SMSServerProfile.bin", &profile)) << "a missing memory is not created";
}

TEST_P(Transmitter, ReplyTimeoutAtTheExactTick) {
  reply = [](const std::string&) { return std::string(); };  // a silent modem
  Start(Script(kSixLines));
  StepUntilSent(1);  // the Esc, its settling time, the first line
  std::uint32_t sentTick = panel.GetPair(DeviceLW, kSentTick);
  // replyTimeout 3: the stop comes at the first check at sentTick + 30.
  panel.SetTicks(sentTick + 29);
  Step();
  EXPECT_EQ(panel.GetPair(DeviceLW, kState), StateAwaitReply);
  EXPECT_EQ(panel.GetPair(DeviceLW, reg::kServerCheckTick), sentTick + 29) << "checkTick";
  panel.SetTicks(sentTick + 30);
  Step();
  EXPECT_EQ(Error(), ErrReplyTimeout);
  EXPECT_EQ(panel.GetPair(DeviceLW, kState), 0u);
}

TEST_P(Transmitter, ReplyTimeoutZeroAndAWrappingDeadline) {
  struct Case {
    const char* name;
    int timeout;
    std::uint32_t start;
  } cases[] = {{"timeout 0", 0, 1000}, {"deadline wraps", 3, 0xFFFFFFF0u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(work.Write("SMSProfile_1.bin", SendSettingsFile(1, 0, 1, c.timeout)));
    reply = [](const std::string&) { return std::string(); };
    panel.SetTicks(c.start);
    Start(Script(kSixLines));
    sent.clear();
    StepUntilSent(1);
    panel.SetTicks(panel.GetPair(DeviceLW, kSentTick) + 10 * c.timeout);
    Step();
    EXPECT_EQ(Error(), ErrReplyTimeout);
  }
}

TEST_P(Transmitter, SettingsUnreadableWhileWaitingIs249) {
  reply = [](const std::string&) { return std::string(); };
  Start(Script(kSixLines));
  StepUntilSent(1);
  std::remove("SMSProfile_1.bin");
  Step();
  EXPECT_EQ(Error(), ErrSendSettingsRead);
}

TEST_P(Transmitter, AReplyPlacedBeforeTheLineIsLost) {
  escReply.clear();
  Start(Script(kSixLines));
  Step();  // the Esc; state 11 next
  panel.PutText(DeviceLW, 100, "stale OK", 100);
  reply = [](const std::string&) { return std::string(); };
  StepUntilSent(1);  // the line goes out and the reply area is cleared first
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0);
  Step();
  EXPECT_EQ(panel.GetPair(DeviceLW, kState), StateAwaitReply);
}

TEST_P(Transmitter, UnreadableControlBlock) {
  Start(Script(kSixLines));
  panel.readFault = {panel.reads + 1, false, 0};
  Remember();
  EXPECT_EQ(Call(), 0);
  EXPECT_TRUE(panel.WordsChangedSince(words).empty());
  std::string bytes;
  EXPECT_EQ(work.Read("SMSMessage.at", &bytes), !alt) << "the variant removes the script anyway";
}

// Every file operation and register access failed in turn (the transmitter
// allocates nothing), the host answering every raised line and the ticks
// running: the machine ends with 1 after both lines or with a documented
// code, and only a block that can never be read or written again keeps it
// going.
TEST_P(Transmitter, UnderFaults) {
  const char* plugin = GetParam();
  FaultPoints points = SweepEveryFault(plugin, panel, [&](const SweepRun& run) {
    ASSERT_TRUE(run.work->Write("SMSProfile_1.bin", SendSettingsFile(1, 0, 1, 3)));
    ASSERT_TRUE(run.work->Write("SMSMessage.at", Script({"AT\r\n", "ATE0\r\n"})));
    const std::string profile = ServerProfileFile(0x0003, 500, 500);
    ASSERT_TRUE(run.work->Write("SMSServerProfile.bin", profile));
    for (int i = 0; i < 14; ++i) panel.Word(DeviceLW, reg::kServerBlock + i) = 0;
    panel.SetPair(DeviceLW, kFlags, ScriptReady);
    panel.SetPair(DeviceLW, kState, StateScriptReady);
    panel.Bit(DeviceLB, 0) = 0;
    std::vector<std::string> lines;
    bool stopped = false;
    Remember();
    // The Esc settles for 20 calls, both lines take 8; a silent line times
    // out after 30 ticks.
    for (int call = 0; call < 100 && !stopped; ++call) {
      EXPECT_EQ(Call(), 0);
      if (panel.Bit(DeviceLB, 0) == 1) {
        panel.Bit(DeviceLB, 0) = 0;
        lines.push_back(panel.GetText(DeviceLW, 0, 100));
        panel.PutText(DeviceLW, 100, "OK", 100);
      }
      panel.Advance(1);
      stopped = panel.GetPair(DeviceLW, kState) == StateIdle;
    }
    ExpectChangesOnlyIn({{DeviceLW, 0, 200},
                         {DeviceLW, reg::kServerBlock, 14},
                         {DeviceLW, reg::kTickCounter, 2},
                         {DeviceLB, 0, 1}});
    bool fired = FaultFired(run);
    if (!stopped) {
      ASSERT_TRUE(RegisterFault(run) && run.persistent && fired)
          << "only a block that can never be read or written again keeps the machine going";
      return;
    }
    std::uint16_t code = Error();
    EXPECT_EQ(panel.GetPair(DeviceLW, kFlags) & ScriptReady, 0u);
    std::string script;
    bool kept = run.work->Read("SMSMessage.at", &script);
    // The variant removes its script; a failed removal is ignored.
    EXPECT_TRUE(kept == !alt || (alt && run.kind == FaultKind::File && fired))
        << "the variant removes its script";
    if (!fired) {
      EXPECT_EQ(code, TransmitComplete);
      EXPECT_EQ(lines, (std::vector<std::string>{"\x1b", "AT\r", "ATE0\r"}));
      return;
    }
    // The scheduler's memory is whole: as it was, or (variant, failed send)
    // marked failed.
    std::string memory;
    ASSERT_TRUE(run.work->Read("SMSServerProfile.bin", &memory));
    EXPECT_TRUE(memory == profile || (alt && code != TransmitComplete &&
                                      memory == ServerProfileFile(0x0003, 500, ~500u)))
        << "the scheduler's memory is torn";
    EXPECT_TRUE(code == TransmitComplete || code == ErrFileMissing || code == ErrFileOpen ||
                code == ErrFileSeek || code == ErrSendSettingsRead || code == ErrReplyTimeout)
        << code;
    if (code == TransmitComplete) {
      // Every line went out at least once: a line whose state could not be
      // written back is sent again.
      EXPECT_GE(lines.size(), 2u);
    }
  });
  EXPECT_EQ(points.alloc, 0);
  EXPECT_GT(points.file, 0);
  EXPECT_GT(points.read, 0);
  EXPECT_GT(points.write, 0);
}

// What a waiting call may use: the transmitter is called every tick while it
// waits for the modem, so a waiting call opens only the file its step reads
// and allocates nothing. The numbers are deterministic counts of the loader's
// wrappers, the same on every target.
class WaitingTransmitter : public PluginTest, public ::testing::WithParamInterface<const char*> {};

// State 12 with no reply yet and time to spare: the reply area, the tick
// counter and the reply time-out in SMSProfile_1.bin, nothing else.
TEST_P(WaitingTransmitter, ReadsTheSendSettingsAndAllocatesNothing) {
  LoadPlugin(GetParam());
  if (IsSkipped()) return;
  ASSERT_TRUE(work.Write("SMSProfile_1.bin", SendSettingsFile(1, 0, 1, 30)));
  panel.SetPair(DeviceLW, reg::kServerState, StateAwaitReply);
  panel.SetPair(DeviceLW, reg::kServerSentTick, 1000);
  panel.Word(DeviceLW, reg::kServerLineCount) = 3;
  panel.SetTicks(1010);
  for (int call = 0; call < 3; ++call) {
    host::ResetCalls();
    Call();
    const host::CallStats& s = host::Calls().stats;
    EXPECT_EQ(s.fileOpens, 1) << "only SMSProfile_1.bin";
    EXPECT_EQ(s.calls[static_cast<int>(host::CallClass::Alloc)], 0) << "no allocation";
    ExpectNothingHeld();
  }
  EXPECT_EQ(panel.GetPair(DeviceLW, reg::kServerState), StateAwaitReply);
  EXPECT_EQ(panel.Word(DeviceLW, reg::kServerError), 0);
  EXPECT_EQ(panel.GetPair(DeviceLW, reg::kServerCheckTick), 1010u) << "the check tick is noted";
}

// State 11 at line 0 while the Esc settles: the tick counter only, no file.
TEST_P(WaitingTransmitter, WhileTheEscSettlesItOpensNoFile) {
  LoadPlugin(GetParam());
  if (IsSkipped()) return;
  ASSERT_TRUE(work.Write("SMSProfile_1.bin", SendSettingsFile(1, 0, 1, 30)));
  panel.SetPair(DeviceLW, reg::kServerState, StateSendLine);
  panel.SetPair(DeviceLW, reg::kServerSentTick, 1000);
  panel.Word(DeviceLW, reg::kServerLineIndex) = 0;
  panel.Word(DeviceLW, reg::kServerLineCount) = 3;
  panel.SetTicks(1000 + kEscSettleTicks - 1);
  host::ResetCalls();
  Call();
  EXPECT_EQ(host::Calls().stats.fileOpens, 0);
  EXPECT_EQ(host::Calls().stats.calls[static_cast<int>(host::CallClass::Alloc)], 0);
  EXPECT_EQ(panel.GetPair(DeviceLW, reg::kServerState), StateSendLine);
  EXPECT_EQ(panel.Bit(DeviceLB, 0), 0) << "nothing placed yet";
}

INSTANTIATE_TEST_SUITE_P(Both, WaitingTransmitter,
                         ::testing::Values("srv_transmit", "srv_transmit_alt"));

}  // namespace
