// srv_dispatch: when a send is raised, and what it remembers of it.
#include <gtest/gtest.h>

#include "macro/codes.h"
#include "plugin_fixture.h"
#include "server_files.h"
#include "sweep.h"

namespace {

using namespace testing_support;

constexpr int kFlags = reg::kServerFlags, kState = reg::kServerState, kError = reg::kServerError,
              kMask = reg::kEventMask;

class Dispatch : public PluginTest {
 protected:
  void SetUp() override {
    LoadPlugin("srv_dispatch");
    if (IsSkipped()) return;
    Canary();
    for (int i = 0; i < 8; ++i) panel.Word(DeviceLW, reg::kServerBlock + i) = 0;
  }

  // One call with these settings, mask and tick. Returns whether a send was
  // raised (SendDue set by this call).
  bool Tick(int mode, int interval, std::uint16_t mask, std::uint32_t now, int enabled = 1) {
    EXPECT_TRUE(work.Write("SMSProfile_1.bin", SendSettingsFile(enabled, mode, interval, 3)));
    panel.Word(DeviceLW, kMask) = mask;
    panel.SetTicks(now);
    panel.SetPair(DeviceLW, kFlags, SchedulerArmed);
    panel.SetPair(DeviceLW, kState, 12);
    Remember();
    host::ResetCalls();
    EXPECT_EQ(Call(), 0);
    ExpectChangesOnlyIn({{DeviceLW, reg::kServerBlock, 8}});
    ExpectNothingHeld();
    EXPECT_EQ(host::Calls().stats.calls[0], 0) << "the scheduler allocates nothing";
    bool raised = (Flags() & SendDue) != 0;
    if (raised) {
      EXPECT_EQ(Flags() & SchedulerArmed, 0u) << "a raised send disarms the scheduler";
    }
    return raised;
  }

  std::string Profile() {
    std::string s;
    EXPECT_TRUE(work.Read("SMSServerProfile.bin", &s));
    return s;
  }
  std::uint16_t Error() { return panel.Word(DeviceLW, kError); }
  std::uint32_t Flags() { return panel.GetPair(DeviceLW, kFlags); }
};

TEST_F(Dispatch, SchedulingOffOnlyDisarms) {
  EXPECT_FALSE(Tick(0, 0, 5, 1000, 0));
  EXPECT_EQ(Flags(), 0u);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(panel.GetPair(DeviceLW, kState), 12u) << "a successful call keeps the state";
  std::string s;
  EXPECT_FALSE(work.Read("SMSServerProfile.bin", &s)) << "neither read nor created";
}

// The code of a failed send (a transmitter's 229 or 230, an encoder's code)
// stays in LW 6007 on calls that raise nothing, so the panel sees that the
// alarm did not go out; a raised send starts afresh with 0. The scheduler's
// own codes, and 1, are cleared by a call that gets past them.
TEST_F(Dispatch, AFailedSendStaysVisibleUntilTheNextSend) {
  ASSERT_TRUE(work.Write("SMSServerProfile.bin", ServerProfileFile(5, 1000, 1000)));
  struct Case {
    std::uint16_t found;
    bool raise;
    std::uint16_t after;
  } cases[] = {
      {ErrModemError, false, ErrModemError},
      {ErrReplyTimeout, false, ErrReplyTimeout},
      {ErrRecipientsRead, false, ErrRecipientsRead},
      {ErrModemError, true, 0},
      {TransmitComplete, false, 0},
      {ErrSendSettingsRead, false, 0},
      {ErrServerProfileRead, false, 0},
      {ErrBadState, false, 0},
      {ErrGeneric, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found);
    ASSERT_TRUE(work.Write("SMSServerProfile.bin", ServerProfileFile(5, 1000, 1000)));
    panel.Word(DeviceLW, kError) = c.found;
    // Mode 1: mask 5 is what was sent last (nothing to do), mask 6 is new.
    EXPECT_EQ(Tick(1, 0, c.raise ? 6 : 5, 5000), c.raise);
    EXPECT_EQ(Error(), c.after);
  }
}

// A send the transmitter could not complete is marked in the scheduler's
// memory (check tick unlike send tick): mode 1 raises it again after the
// interval with the mask as it is then, whatever it is: an all-clear too.
// An old record whose mask was cleared for a failed send still raises the
// active events.
TEST_F(Dispatch, ModeOneRaisesAFailedSendAgainAfterTheInterval) {
  struct Case {
    const char* name;
    std::string record;
    std::uint16_t mask;
    bool raised;
  } cases[] = {
      {"events changed since", ServerProfileFile(3, 1000, ~1000u), 1, true},
      {"the same events", ServerProfileFile(3, 1000, ~1000u), 3, true},
      {"all clear", ServerProfileFile(3, 1000, ~1000u), 0, true},
      {"old mark, events active", ServerProfileFile(0, 1000, 1000), 5, true},
      {"old mark, nothing active", ServerProfileFile(0, 1000, 1000), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(work.Write("SMSServerProfile.bin", c.record));
    EXPECT_FALSE(Tick(1, 1, c.mask, 1599)) << "the interval still holds";
    EXPECT_EQ(Profile(), c.record) << "nothing stored without a send";
    EXPECT_EQ(Tick(1, 1, c.mask, 1600), c.raised);
    EXPECT_EQ(Profile(), c.raised ? ServerProfileFile(c.mask, 1600, 1600) : c.record);
    if (c.raised) {
      EXPECT_FALSE(Tick(1, 1, c.mask, 1600 + 600)) << "the mark is gone with the send";
    }
  }
}

TEST_F(Dispatch, FirstSendCreatesTheProfile) {
  EXPECT_TRUE(Tick(0, 0, 5, 0x00012345));
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(Profile(), ServerProfileFile(5, 0x00012345, 0x00012345));
}

TEST_F(Dispatch, ModeZeroSendsWhileAnyEventIsActiveAtMostOncePerInterval) {
  ASSERT_TRUE(work.Write("SMSServerProfile.bin", ServerProfileFile(1, 1000, 1000)));
  struct Step {
    std::uint16_t mask;
    std::uint32_t now;
    bool raised;
  } steps[] = {
      // clang-format off
      {0, 100000, false},   // nothing active: never
      {1, 1000 + 1199, false},
      {1, 1000 + 1200, true},  // interval 2: exactly 1200 ticks later
      {1, 2200 + 600, false},
      {3, 2200 + 1200, true},
      // clang-format on
  };
  for (const Step& s : steps) {
    EXPECT_EQ(Tick(0, 2, s.mask, s.now), s.raised) << "mask " << s.mask << " at " << s.now;
  }
  EXPECT_EQ(Profile(), ServerProfileFile(3, 3400, 3400));
}

TEST_F(Dispatch, ModeOneSendsWhenTheMaskChanges) {
  ASSERT_TRUE(work.Write("SMSServerProfile.bin", ServerProfileFile(5, 1000, 1000)));
  EXPECT_FALSE(Tick(1, 1, 5, 1000000)) << "same mask, however late";
  EXPECT_FALSE(Tick(1, 1, 4, 1000 + 599)) << "changed, but inside the interval";
  EXPECT_EQ(Profile(), ServerProfileFile(5, 1000, 1000)) << "nothing stored without a send";
  EXPECT_TRUE(Tick(1, 1, 4, 1000 + 600));
  EXPECT_FALSE(Tick(1, 0, 4, 5000));
  EXPECT_TRUE(Tick(1, 0, 0, 5001)) << "events clearing is a change too";
}

TEST_F(Dispatch, ACounterThatWentBackCountsFromZero) {
  ASSERT_TRUE(work.Write("SMSServerProfile.bin", ServerProfileFile(0, 500000, 500000)));
  EXPECT_FALSE(Tick(0, 1, 1, 599));
  EXPECT_TRUE(Tick(0, 1, 1, 600));
  EXPECT_EQ(Profile(), ServerProfileFile(1, 600, 600));
}

// A power cut while a send was on its way leaves the scheduler's memory
// saying it went out, and no transmitter to mark it failed. The panel's
// counter starts again below the remembered send: the scheduler remembers
// the restart as a failed send at tick 0, and mode 1 sends the events as
// they are (once), after the interval counted from 0, even when the new
// counter has passed the old send tick by then, and even when nothing is
// active (the send cut off may have been the all-clear).
TEST_F(Dispatch, ModeOneSendsTheEventsAgainAfterARestart) {
  ASSERT_TRUE(work.Write("SMSServerProfile.bin", ServerProfileFile(5, 500000, 500000)));
  EXPECT_FALSE(Tick(1, 1, 5, 599)) << "the interval counts from 0";
  EXPECT_EQ(Profile(), ServerProfileFile(5, 0, ~0u)) << "the restart is remembered";
  EXPECT_TRUE(Tick(1, 1, 5, 600)) << "the same mask as remembered, but maybe never sent";
  EXPECT_EQ(Profile(), ServerProfileFile(5, 600, 600));
  EXPECT_FALSE(Tick(1, 1, 5, 5000)) << "once: the counter is past the send now";

  struct Case {
    const char* name;
    std::string record;
    std::uint16_t mask;
    std::uint32_t seen, due;  // the first call after the restart, the call at the interval
  } cases[] = {
      {"events cleared meanwhile", ServerProfileFile(5, 500000, 500000), 0, 100, 600},
      {"an all-clear cut off", ServerProfileFile(0, 500000, 500000), 0, 100, 600},
      {"the counter passes the old send before the interval", ServerProfileFile(1, 300, 300), 1,
       100, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(work.Write("SMSServerProfile.bin", c.record));
    EXPECT_FALSE(Tick(1, 1, c.mask, c.seen));
    EXPECT_TRUE(Tick(1, 1, c.mask, c.due));
    EXPECT_EQ(Profile(), ServerProfileFile(c.mask, c.due, c.due));
  }
}

// Mode 0 after a restart: the interval counts from 0 for good, not only
// until the counter passes the old send tick.
TEST_F(Dispatch, ModeZeroAfterARestartWaitsOneIntervalFromZero) {
  ASSERT_TRUE(work.Write("SMSServerProfile.bin", ServerProfileFile(1, 700, 700)));
  EXPECT_FALSE(Tick(0, 1, 0, 50)) << "nothing active";
  EXPECT_TRUE(Tick(0, 1, 1, 600)) << "one interval from the restart, not from 700";
}

TEST_F(Dispatch, Failures) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int mode;
    std::uint16_t code;
  } cases[] =
      {
          {"mode 2", [] {}, 2, ErrBadState},
          {"mask unreadable",
           [this] {
    panel.readFault = {panel.reads + 2, false, 0};
           },
           0, ErrRegisterRead},
          {"server profile unopenable",
           [this] {
    ASSERT_TRUE(work.Write("SMSServerProfile.bin", ServerProfileFile(0, 0, 0)));
    host::Calls();
           },
           -1, ErrServerProfileRead},
    };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    if (c.mode == -1) {
      // existence test, settings open/read/close, then the profile's open fails
      ASSERT_TRUE(work.Write("SMSProfile_1.bin", SendSettingsFile(1, 0, 0, 3)));
      panel.SetPair(DeviceLW, kState, 12);
      host::ResetCalls();
      host::Calls().fault[1] = host::CallFault{6, false};
      EXPECT_EQ(Call(), 0);
      host::Calls().fault[1] = host::CallFault{};
    } else {
      Tick(c.mode, 0, 1, 1000);
    }
    EXPECT_EQ(Error(), c.code);
    EXPECT_EQ(panel.GetPair(DeviceLW, kState), 0u) << "a stop resets the state";
    EXPECT_EQ(Flags() & SendDue, 0u);
  }
  std::remove("SMSProfile_1.bin");
  panel.SetPair(DeviceLW, kState, 12);
  EXPECT_EQ(Call(), 0);
  EXPECT_EQ(Error(), ErrSendSettingsRead);
}

// Every file operation and register access failed in turn (the scheduler
// allocates nothing): a raised send, or a documented code with the last send
// still the one remembered.
TEST_F(Dispatch, UnderFaults) {
  FaultPoints points = SweepEveryFault("srv_dispatch", panel, [&](const SweepRun& run) {
    ASSERT_TRUE(run.work->Write("SMSProfile_1.bin", SendSettingsFile(1, 1, 0, 3)));
    ASSERT_TRUE(run.work->Write("SMSServerProfile.bin", ServerProfileFile(1, 10, 10)));
    for (int i = 0; i < 8; ++i) panel.Word(DeviceLW, reg::kServerBlock + i) = 0;
    panel.Word(DeviceLW, kMask) = 2;
    panel.SetTicks(5000);
    Remember();
    EXPECT_EQ(Call(), 0);
    ExpectChangesOnlyIn({{DeviceLW, reg::kServerBlock, 8}});
    std::string profile;
    ASSERT_TRUE(run.work->Read("SMSServerProfile.bin", &profile));
    std::uint16_t code = Error();
    bool fired = FaultFired(run);
    if (panel.WordsChangedSince(words).empty()) {
      // The block could not be read (nothing done), or the write-back failed
      // after the send was recorded: the send is lost with it.
      ASSERT_TRUE(RegisterFault(run) && fired);
      EXPECT_EQ(profile, run.kind == FaultKind::RegisterRead ? ServerProfileFile(1, 10, 10)
                                                             : ServerProfileFile(2, 5000, 5000));
      return;
    }
    if (code == 0) {
      EXPECT_NE(Flags() & SendDue, 0u);
      // An unreadable tick counter reads as 0: the send is recorded at tick 0.
      bool zeroTick = run.kind == FaultKind::RegisterRead && fired;
      EXPECT_EQ(profile, zeroTick ? ServerProfileFile(2, 0, 0) : ServerProfileFile(2, 5000, 5000));
      return;
    }
    EXPECT_TRUE(fired);
    EXPECT_TRUE(code == ErrSendSettingsRead || code == ErrServerProfileRead ||
                code == ErrFileCreate || code == ErrRegisterRead)
        << code;
    EXPECT_EQ(code == ErrRegisterRead, run.kind == FaultKind::RegisterRead) << code;
    EXPECT_EQ(Flags() & SendDue, 0u);
    EXPECT_EQ(panel.GetPair(DeviceLW, kState), 0u);
    EXPECT_EQ(profile, ServerProfileFile(1, 10, 10)) << "the last send is still the one remembered";
  });
  EXPECT_EQ(points.alloc, 0);
  EXPECT_GT(points.file, 4);
  EXPECT_EQ(points.read, 2 * 3) << "block, mask, tick counter; once and from there on";
  EXPECT_EQ(points.write, 2);
}

}  // namespace
