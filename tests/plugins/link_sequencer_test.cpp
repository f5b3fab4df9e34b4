// link_sequencer: the chain's sequencer, one row of its table per call.
#include <gtest/gtest.h>

#include <string>

#include "chain_support.h"
#include "sweep.h"

namespace {

using testing_support::ChainPluginTest;
using testing_support::kRecordCanary;

class Sequencer : public ChainPluginTest {
 protected:
  // The early return matters: if the plug-in did not load or loading failed, there is no record to
  // fill, so Canary would act on nothing.
  void SetUp() override {
    LoadFresh("link_sequencer");
    if (IsSkipped() || HasFatalFailure()) return;
    Canary();
  }
};

TEST_F(Sequencer, DoesOneRowOfItsTablePerCall) {
  // -1 cannot be a 16-bit register value, so it marks a word that must stay as it was: the canary
  // for the vector and failure words, and the row's own send state for the send-state word.
  constexpr int kKept = -1;  // the word keeps its canary
  struct Case {
    std::uint16_t state, sendState;
    int newState, vector, failure, newSendState;
  } cases[] = {
      // clang-format off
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
      // clang-format on
  };
  // Each row refills the whole record first, so no row sees what an earlier row wrote.
  for (const Case& c : cases) {
    FillRecord();
    SetRecord(SequencerStateWord, c.state);
    SetRecord(SequencerSendStateWord, c.sendState);
    EXPECT_EQ(Call(), 0);
    // Maps a table entry to the value expected in the record, replacing kKept with the value the
    // word held before the call.
    auto want = [](int v, std::uint16_t kept) {
      return v == kKept ? kept : static_cast<std::uint16_t>(v);
    };
    EXPECT_EQ(Rec(SequencerStateWord), c.newState) << "state " << c.state;
    EXPECT_EQ(Rec(SequencerVectorWord), want(c.vector, kRecordCanary)) << "state " << c.state;
    EXPECT_EQ(Rec(SequencerFailureWord), want(c.failure, kRecordCanary)) << "state " << c.state;
    EXPECT_EQ(Rec(SequencerSendStateWord), want(c.newSendState, c.sendState))
        << "state " << c.state;
    ExpectRecordChangesOnlyIn(
        {SequencerVectorWord, SequencerFailureWord, SequencerStateWord, SequencerSendStateWord});
  }
  // The log covers all twelve rows, so no row may have made a register access.
  EXPECT_TRUE(panel.log.empty()) << "the sequencer touches no register";
}

// Nothing to fail: no allocation, no file, no register.
TEST_F(Sequencer, UnderFaults) {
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
  // A total of zero means the sweep found no point where a fault could be injected.
  EXPECT_EQ(points.total(), 0);
}

}  // namespace
