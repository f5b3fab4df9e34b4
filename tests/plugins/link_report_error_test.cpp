// link_report_error: the chain's error reporter and the texts it leaves.
#include <gtest/gtest.h>

#include <string>

#include "chain_support.h"
#include "sweep.h"

namespace {

using testing_support::ChainPluginTest;
using testing_support::GetBytes;
using testing_support::PutBytes;
using testing_support::StatusText;

// Each Report call sets up the record as the chain leaves it on entry to the reporter: vector
// 0x40, a failure mask, the send state, the flags and sequencer state 8.
class Reporter : public ChainPluginTest {
 protected:
  void SetUp() override {
    LoadFresh("link_report_error");
    if (IsSkipped() || HasFatalFailure()) return;
    Canary();
  }

  void Report(std::uint16_t failure, std::uint16_t sendState,
              std::uint16_t flags = SetupSent | SecondHalfPending) {
    FillRecord();
    SetRecord(ReporterVectorWord, 0x40);
    SetRecord(ReporterFailureWord, failure);
    SetRecord(ReporterSendStateWord, sendState);
    SetRecord(ReporterFlagsWord, flags);
    SetRecord(ReporterSequencerStateWord, 8);
    // The status text is pre-filled with '#', so any byte the reporter fails to rewrite or zero
    // shows up as leftover.
    PutBytes(panel, DeviceRW, reg::kStatusText, std::string(199, '#'));
    Remember();
    // After every report the chain ends by error with vector 0x80, and the send state is left as
    // it was. Only the status text words and four record words may differ from the snapshot.
    EXPECT_EQ(Call(), 0);
    EXPECT_EQ(Rec(ReporterVectorWord), 0x80);
    EXPECT_EQ(Rec(ReporterSequencerStateWord), SequencerEndByError);
    EXPECT_EQ(Rec(ReporterSendStateWord), sendState);
    ExpectChangesOnlyIn({{DeviceRW, reg::kStatusText, reg::kStatusTextWords}});
    ExpectRecordChangesOnlyIn(
        {ReporterVectorWord, ReporterFailureWord, ReporterFlagsWord, ReporterSequencerStateWord});
  }

  // The status text, which must be zero-filled to its 200th byte.
  std::string Text() {
    // StatusText returns the text up to its end, and every byte after it in the status area must
    // be zero.
    std::string all = GetBytes(panel, DeviceRW, reg::kStatusText, reg::kStatusTextWords);
    std::string text = StatusText(panel);
    EXPECT_EQ(all.find_first_not_of('\0', text.size()), std::string::npos);
    return text;
  }
};

// With the checker's failure, the text names the request by its send state. States that send no
// request (SendDone, SendStart, 3) read "Unknown", and both the failure mask and the flags are
// cleared.
TEST_F(Reporter, NamesTheRequestThatGotNoAnswer) {
  struct Case {
    std::uint16_t sendState;
    const char* name;
  } cases[] = {
      // clang-format off
      {SendAt, "AT"},          {SendEchoOff, "ATE0"},       {SendPduMode, "AT+CMGF"},
      {SendCharset, "AT+CSCS"}, {SendAnnounce, "AT+CMGS"},  {SendData, "PDU Package"},
      {SendDone, "Unknown"},   {3, "Unknown"},             {SendStart, "Unknown"},
      // clang-format on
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
  // The reporter only writes the status text: one write site, swept once failing once and once
  // failing from then on.
  EXPECT_EQ(points.alloc + points.file + points.read, 0);
  EXPECT_EQ(points.write, 2);
}

// The composer's and PDU builder's failures take precedence over the checker's: with both bits
// set, the macro text is reported and the flags survive. With no failure bit, or an unknown bit
// such as 0x0100, the text stays empty and the mask is kept as it was.
TEST_F(Reporter, ReportsOnlyTheFirstFailedMacro) {
  struct Case {
    std::uint16_t failure;
    const char* text;
    std::uint16_t failureAfter;
    std::uint16_t flagsAfter;
  } cases[] = {
      {FailedComposer, "ERROR: execution macro 'LINK_COMPOSE_ALARMS'!", 0,
       SetupSent | SecondHalfPending},
      {FailedPduBuilder, "ERROR: execution macro 'SMS_CREATE_STRUCTURE_PDU'!", 0,
       SetupSent | SecondHalfPending},
      {FailedComposer | FailedChecker, "ERROR: execution macro 'LINK_COMPOSE_ALARMS'!", 0,
       SetupSent | SecondHalfPending},
      {FailedPduBuilder | FailedChecker, "ERROR: execution macro 'SMS_CREATE_STRUCTURE_PDU'!", 0,
       SetupSent | SecondHalfPending},
      {0, "", 0, SetupSent | SecondHalfPending},
      {0x0100, "", 0x0100, SetupSent | SecondHalfPending},
  };
  // Each case starts from a fresh record and '#' fill through Report, so the cases do not depend
  // on each other.
  for (const Case& c : cases) {
    Report(c.failure, SendAnnounce);
    EXPECT_EQ(Text(), c.text) << c.failure;
    EXPECT_EQ(Rec(ReporterFailureWord), c.failureAfter) << c.failure;
    EXPECT_EQ(Rec(ReporterFlagsWord), c.flagsAfter) << c.failure;
  }
}

}  // namespace
