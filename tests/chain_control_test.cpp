// The chain's control macros: the sequencer's table, the reply checker's
// judgement and time-out, and the error reporter's texts.
#include <gtest/gtest.h>

#include <string>

#include "chain_support.h"
#include "sweep.h"

namespace {

using testing_support::ChainPluginTest;
using testing_support::GetBytes;
using testing_support::kRecordCanary;
using testing_support::PutBytes;
using testing_support::StatusText;

// ---- Sequencer ----

class Sequencer : public ChainPluginTest {
 protected:
  void SetUp() override {
    LoadFresh("link_sequencer");
    if (IsSkipped() || HasFatalFailure()) return;
    Canary();
  }
};

// Each row sets the state and send state on a canary-filled record, then checks the four words the
// macro may change. State 4 moves to 8 and resets the send state to 0. State 8 goes to 32 when the
// send state is 64, and otherwise to 16 with vector 0x20. States 32 and 64 end in state 0 with
// vector and failure 0, and unknown states such as 3 and 128 stay put.
TEST_F(Sequencer, DoesOneRowOfItsTablePerCall) {
  // In the send-state column, kKept means the value the row itself wrote, not the canary.
  constexpr int kKept = -1;  // the word keeps its canary
  struct Case {
    std::uint16_t state, sendState;
    int newState, vector, failure, newSendState;
  } cases[] = {
      {0, 9, 1, kKept, kKept, kKept},
      {1, 9, 2, 0x04, kKept, kKept},
      {2, 9, 4, 0x08, kKept, kKept},
      {4, 9, 8, 0x10, kKept, 0},
      {8, 64, 32, kKept, kKept, kKept},
      {8, 16, 16, 0x20, kKept, kKept},
      {8, 0, 16, 0x20, kKept, kKept},
      {16, 32, 8, 0x10, kKept, kKept},
      {32, 9, 0, 0, 0, kKept},
      {64, 9, 0, 0, 0, kKept},
      {3, 9, 3, kKept, kKept, kKept},
      {128, 64, 128, kKept, kKept, kKept},
  };
  for (const Case& c : cases) {
    FillRecord();
    SetRecord(SequencerStateWord, c.state);
    SetRecord(SequencerSendStateWord, c.sendState);
    EXPECT_EQ(Call(), 0);
    auto want = [](int v, std::uint16_t kept) { return v == kKept ? kept : static_cast<std::uint16_t>(v); };
    EXPECT_EQ(Rec(SequencerStateWord), c.newState) << "state " << c.state;
    EXPECT_EQ(Rec(SequencerVectorWord), want(c.vector, kRecordCanary)) << "state " << c.state;
    EXPECT_EQ(Rec(SequencerFailureWord), want(c.failure, kRecordCanary)) << "state " << c.state;
    EXPECT_EQ(Rec(SequencerSendStateWord), want(c.newSendState, c.sendState)) << "state " << c.state;
    ExpectRecordChangesOnlyIn({SequencerVectorWord, SequencerFailureWord, SequencerStateWord,
                               SequencerSendStateWord});
  }
  // Checked once after all rows: no row may log any register access.
  EXPECT_TRUE(panel.log.empty()) << "the sequencer touches no register";
}

// Nothing to fail: no allocation, no file, no register.
TEST_F(Sequencer, UnderFaults) {
  // A total of 0 shows the macro reaches no allocation, file, read or write point.
  testing_support::FaultPoints points = testing_support::SweepEveryFault(
      "link_sequencer", panel, [&](const testing_support::SweepRun&) {
        FillRecord();
        SetRecord(SequencerStateWord, SequencerStartSend);
        SetRecord(SequencerSendStateWord, SendDone);
        EXPECT_EQ(Call(), 0);
        EXPECT_EQ(Rec(SequencerVectorWord), 0x10);
        EXPECT_EQ(Rec(SequencerSendStateWord), SendStart);
        EXPECT_EQ(Rec(SequencerStateWord), SequencerCheck);
      });
  EXPECT_EQ(points.total(), 0);
}

// ---- Reply checker ----

class Checker : public ChainPluginTest {
 protected:
  void SetUp() override {
    LoadFresh("link_check_reply");
    if (IsSkipped() || HasFatalFailure()) return;
    Canary();
  }

  // One call with the vector on the checker. Returns the vector afterwards.
  std::uint16_t Check(std::uint16_t request, const std::string& reply, std::uint16_t flags = 0,
                      std::uint16_t timeout = 3, std::uint32_t sent = 1000, std::uint32_t now = 1000) {
    // Vector 0x20 puts the checker on. Afterwards the tests read 0x80 as accepted, 0x20 as still
    // waiting and 0x40 as failed.
    FillRecord();
    SetRecord(CheckerVectorWord, 0x20);
    SetRecord(CheckerSendStateWord, request);
    SetRecord(CheckerFlagsWord, flags);
    SetRecord(CheckerTimeoutWord, timeout);
    std::string area = reply;
    // The reply is zero-padded to the whole 200-byte area, so nothing from an earlier row survives
    // behind it.
    area.resize(200, '\0');
    PutBytes(panel, DeviceLW, reg::kReplyAddress, area);
    panel.SetPair(DeviceLW, reg::kChainSentTick, sent);
    panel.SetTicks(now);
    Remember();
    EXPECT_EQ(Call(), 0);
    // The checker must write no register and may touch only the vector and failure words of the
    // record.
    ExpectChangesOnlyIn({});
    ExpectRecordChangesOnlyIn({CheckerVectorWord, CheckerFailureWord});
    return Rec(CheckerVectorWord);
  }
};

// The defaults keep sent and now both at 1000 with time-out 3, so a rejected reply waits rather
// than fails. Matching is case-sensitive, and OK inside a word such as TOKEN does not count. An OK
// in the last two bytes of the area still counts, but a zero first byte hides the rest. SendDone,
// SendStart and unknown types are accepted whatever the reply.
TEST_F(Checker, JudgesTheReplyByTheRequestType) {
  std::string okAtTheEnd(198, ' ');
  okAtTheEnd += "OK";
  struct Case {
    std::uint16_t request;
    std::string reply;
    bool accepted;
  } cases[] = {
      {SendAt, "\r\nOK\r\n", true},
      {SendAt, "\r\nERROR\r\n", false},
      {SendAt, "", false},
      {SendEchoOff, "ATE0\r\r\nOK\r\n", true},
      {SendPduMode, "OK", true},
      {SendCharset, "ok", false},
      {SendAnnounce, "> ", true},
      {SendAnnounce, "\r\nOK\r\n", false},
      {SendData, "\r\n+CMGS: 12\r\n\r\nOK\r\n", true},
      {SendData, "\r\n> ", false},
      {SendData, okAtTheEnd, true},
      {SendData, std::string("\0OK", 3), false},
      {SendAt, "\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n", true},
      {SendAt, "\r\nTOKEN\r\n", false},
      {SendAnnounce, "\r\nRDY\r\n\r\n+CPIN: READY\r\n", false},
      {SendAnnounce, "AT+CMGS=17\r\r\n> ", true},
      {SendAnnounce, "\r\nx>y\r\n", false},
      {SendData, "\r\n+CMS ERROR: 500\r\n", false},
      {SendDone, "", true},
      {SendStart, "", true},
      {3, "", true},
      {0xFFFF, "ERROR", true},
  };
  for (const Case& c : cases) {
    std::uint16_t vector = Check(c.request, c.reply);
    if (c.accepted) {
      EXPECT_EQ(vector, 0x80) << c.request << " '" << c.reply << "'";
      EXPECT_EQ(Rec(CheckerFailureWord), kRecordCanary);
    } else {
      EXPECT_EQ(vector, 0x20) << c.request << " '" << c.reply << "' waits";
    }
  }
}

// SecondHalfPending makes the checker accept at once, even with no reply or with ERROR, and long
// past the time-out.
TEST_F(Checker, AcceptsTheFirstHalfOfALongRecordUnread) {
  EXPECT_EQ(Check(SendData, "", SecondHalfPending, 0, 1000, 999999), 0x80);
  EXPECT_EQ(Check(SendAnnounce, "ERROR", SecondHalfPending | SetupSent, 0, 1000, 999999), 0x80);
}

// The checker waits while now < sent + 10 x time-out and fails from then on.
TEST_F(Checker, TimesOutStrictlyAtTenTicksPerUnit) {
  // With time-out 3 from tick 1000, the checker waits through 1029 and fails at 1030, and time-out
  // 0 fails at once. Time-out 65535 fails at 655350, so the product is not cut to 16 bits.
  struct Case {
    std::uint16_t timeout;
    std::uint32_t sent, now;
    bool fails;
  } cases[] = {
      {3, 1000, 1000, false}, {3, 1000, 1029, false}, {3, 1000, 1030, true},
      {3, 1000, 5000, true},  {0, 1000, 1000, true},  {0, 0, 0, true},
      {65535, 0, 655349, false}, {65535, 0, 655350, true},
  };
  for (const Case& c : cases) {
    std::uint16_t vector = Check(SendAt, "ERROR", SetupSent, c.timeout, c.sent, c.now);
    if (c.fails) {
      EXPECT_EQ(vector, 0x40) << c.timeout << " " << c.sent << " " << c.now;
      EXPECT_EQ(Rec(CheckerFailureWord), FailedChecker) << "the whole mask is replaced";
    } else {
      EXPECT_EQ(vector, 0x20) << c.timeout << " " << c.sent << " " << c.now;
      EXPECT_EQ(Rec(CheckerFailureWord), kRecordCanary);
    }
  }
}

// The checker examines no register result: a tick counter that cannot be
// read is 0 (it waits), a send tick that cannot be read is 0 (the time-out
// has run out), a reply that cannot be read is empty (not acceptable). It
// writes no register at all, and its vector is always one of its three.
TEST_F(Checker, UnderFaults) {
  // With no fault the prompt is accepted at both ticks, since acceptance comes before the
  // time-out. A fired fault may leave the reply empty, and then the tick decides between waiting
  // and failing.
  for (std::uint32_t now : {1010u, 1040u}) {  // inside the time-out, and past it
    testing_support::FaultPoints points = testing_support::SweepEveryFault(
        "link_check_reply", panel, [&](const testing_support::SweepRun& run) {
          std::uint16_t vector = Check(SendAnnounce, "\r\n> ", 0, 3, 1000, now);
          if (!testing_support::FaultFired(run)) {
            EXPECT_EQ(vector, 0x80);
            return;
          }
          // Whatever fault fires, the vector is one of the three, and a failure replaces the mask
          // with FailedChecker.
          EXPECT_TRUE(vector == 0x80 || vector == 0x20 || vector == 0x40) << vector;
          if (vector == 0x40) {
            EXPECT_EQ(Rec(CheckerFailureWord), FailedChecker);
          }
        });
    EXPECT_EQ(points.alloc + points.file + points.write, 0);
    EXPECT_EQ(points.read, 2 * 3) << "the tick counter, the send tick, the reply";
  }
}

// ---- Error reporter ----

class Reporter : public ChainPluginTest {
 protected:
  void SetUp() override {
    LoadFresh("link_report_error");
    if (IsSkipped() || HasFatalFailure()) return;
    Canary();
  }

  // Puts the reporter on with vector 0x40 and sequencer state 8. Every report must then give
  // vector 0x80, the sequencer at SequencerEndByError and an unchanged send state, with no
  // register written but the status text.
  void Report(std::uint16_t failure, std::uint16_t sendState, std::uint16_t flags = SetupSent | SecondHalfPending) {
    FillRecord();
    SetRecord(ReporterVectorWord, 0x40);
    SetRecord(ReporterFailureWord, failure);
    SetRecord(ReporterSendStateWord, sendState);
    SetRecord(ReporterFlagsWord, flags);
    SetRecord(ReporterSequencerStateWord, 8);
    // 199 '#' bytes fill the text area, so a shorter message that is not zero-filled behind it
    // shows up in Text().
    PutBytes(panel, DeviceRW, reg::kStatusText, std::string(199, '#'));
    Remember();
    EXPECT_EQ(Call(), 0);
    EXPECT_EQ(Rec(ReporterVectorWord), 0x80);
    EXPECT_EQ(Rec(ReporterSequencerStateWord), SequencerEndByError);
    EXPECT_EQ(Rec(ReporterSendStateWord), sendState);
    ExpectChangesOnlyIn({{DeviceRW, reg::kStatusText, reg::kStatusTextWords}});
    ExpectRecordChangesOnlyIn({ReporterVectorWord, ReporterFailureWord, ReporterFlagsWord,
                               ReporterSequencerStateWord});
  }

  // The status text, which must be zero-filled to its 200th byte.
  std::string Text() {
    std::string all = GetBytes(panel, DeviceRW, reg::kStatusText, reg::kStatusTextWords);
    std::string text = StatusText(panel);
    EXPECT_EQ(all.find_first_not_of('\0', text.size()), std::string::npos);
    return text;
  }
};

// A checker failure names the command by its send state, and SendDone, SendStart and unknown
// states read Unknown. The failure word and the flags are both cleared.
TEST_F(Reporter, NamesTheRequestThatGotNoAnswer) {
  struct Case {
    std::uint16_t sendState;
    const char* name;
  } cases[] = {
      {SendAt, "AT"},          {SendEchoOff, "ATE0"},       {SendPduMode, "AT+CMGF"},
      {SendCharset, "AT+CSCS"}, {SendAnnounce, "AT+CMGS"},  {SendData, "PDU Package"},
      {SendDone, "Unknown"},   {3, "Unknown"},             {SendStart, "Unknown"},
  };
  for (const Case& c : cases) {
    Report(FailedChecker, c.sendState);
    EXPECT_EQ(Text(), std::string("ERROR: not response to the request '") + c.name + "'!");
    EXPECT_EQ(Rec(ReporterFailureWord), 0);
    EXPECT_EQ(Rec(ReporterFlagsWord), 0) << "the next message repeats the set-up";
  }
}

// The reporter's only register access is the status text: when it cannot be
// written the text is lost, but the chain still ends and the mask and flags
// are cleared as after a report.
TEST_F(Reporter, UnderFaults) {
  // The sweep finds two write points. When one fires no register changes, yet the failure word and
  // flags are still cleared.
  testing_support::FaultPoints points = testing_support::SweepEveryFault(
      "link_report_error", panel, [&](const testing_support::SweepRun& run) {
        Report(FailedChecker, SendAnnounce);
        EXPECT_EQ(Rec(ReporterFailureWord), 0);
        EXPECT_EQ(Rec(ReporterFlagsWord), 0);
        if (testing_support::FaultFired(run)) {
          ExpectChangesOnlyIn({});
        } else {
          EXPECT_EQ(Text(), "ERROR: not response to the request 'AT+CMGS'!");
        }
      });
  EXPECT_EQ(points.alloc + points.file + points.read, 0);
  EXPECT_EQ(points.write, 2);
}

// A composer or PDU-builder bit is reported even with the checker bit set; then the flags are kept
// and the failure word is cleared. With no failure, or only an unknown bit such as 0x0100, the
// text is empty and the failure word keeps that bit.
TEST_F(Reporter, ReportsOnlyTheFirstFailedMacro) {
  struct Case {
    std::uint16_t failure;
    const char* text;
    std::uint16_t failureAfter;
    std::uint16_t flagsAfter;
  } cases[] = {
      {FailedComposer, "ERROR: execution macro 'LINK_COMPOSE_ALARMS'!", 0, SetupSent | SecondHalfPending},
      {FailedPduBuilder, "ERROR: execution macro 'SMS_CREATE_STRUCTURE_PDU'!", 0, SetupSent | SecondHalfPending},
      {FailedComposer | FailedChecker, "ERROR: execution macro 'LINK_COMPOSE_ALARMS'!", 0,
       SetupSent | SecondHalfPending},
      {FailedPduBuilder | FailedChecker, "ERROR: execution macro 'SMS_CREATE_STRUCTURE_PDU'!", 0,
       SetupSent | SecondHalfPending},
      {0, "", 0, SetupSent | SecondHalfPending},
      {0x0100, "", 0x0100, SetupSent | SecondHalfPending},
  };
  for (const Case& c : cases) {
    Report(c.failure, SendAnnounce);
    EXPECT_EQ(Text(), c.text) << c.failure;
    EXPECT_EQ(Rec(ReporterFailureWord), c.failureAfter) << c.failure;
    EXPECT_EQ(Rec(ReporterFlagsWord), c.flagsAfter) << c.failure;
  }
}

}  // namespace
