// link_check_reply: the chain's reply checker, its judgement of the modem's
// answer and its time-out.
#include <gtest/gtest.h>

#include <string>

#include "chain_support.h"
#include "macro/modem.h"
#include "plugin_fixture.h"
#include "sweep.h"

namespace {

using testing_support::ChainPluginTest;
using testing_support::kRecordCanary;
using testing_support::PluginTest;
using testing_support::PutBytes;

class Checker : public ChainPluginTest {
 protected:
  void SetUp() override {
    LoadFresh("link_check_reply");
    if (IsSkipped() || HasFatalFailure()) return;
    Canary();
  }

  // One call with the vector on the checker. Returns the vector afterwards.
  std::uint16_t Check(std::uint16_t request, const std::string& reply, std::uint16_t flags = 0,
                      std::uint16_t timeout = 3, std::uint32_t sent = 1000,
                      std::uint32_t now = 1000) {
    FillRecord();
    SetRecord(CheckerVectorWord, 0x20);
    SetRecord(CheckerSendStateWord, request);
    SetRecord(CheckerFlagsWord, flags);
    SetRecord(CheckerTimeoutWord, timeout);
    std::string area = reply;
    area.resize(200, '\0');
    PutBytes(panel, DeviceLW, reg::kReplyAddress, area);
    panel.SetPair(DeviceLW, reg::kChainSentTick, sent);
    panel.SetTicks(now);
    Remember();
    EXPECT_EQ(Call(), 0);
    ExpectChangesOnlyIn({});
    ExpectRecordChangesOnlyIn({CheckerVectorWord, CheckerFailureWord});
    return Rec(CheckerVectorWord);
  }
};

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
      {SendData, okAtTheEnd, false},  // a bare OK: a cancelled PDU input or a shifted answer
      {SendData, "\r\nOK\r\n", false},
      {SendData, "\r\n+CMGS: 12\r\n", false},  // the reference without its OK yet
      {SendData, "\r\nRING\r\n\r\nNO CARRIER\r\n\r\n+CMGS: 4\r\n\r\nOK\r\n", true},
      {SendAt, "\r\n+CMGS: 3\r\n\r\nOK\r\n", false},  // an abandoned PDU's late result
      {SendData, std::string("\0OK", 3), false},
      {SendAt, "\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n", true},
      {SendAt, "\r\nTOKEN\r\n", false},
      {SendAnnounce, "\r\nRDY\r\n\r\n+CPIN: READY\r\n", false},
      {SendAnnounce, "AT+CMGS=17\r\r\n> ", false},  // echoed: the modem restarted since ATE0
      {SendAnnounce, "\r\nx>y\r\n", false},
      {SendData, "\r\n+CMS ERROR: 500\r\n", false},
      {SendDone, "", true},
      {SendStart, "", true},
      {6, "", true},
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

// The Esc before a message: whatever comes (or nothing) is let through once
// its settling time has passed, never before, and it never fails.
TEST_F(Checker, LetsTheEscSettleAndNeverFailsIt) {
  for (const std::string reply :
       {"", "\r\nOK\r\n", "\r\nERROR\r\n", "\r\n+CMGS: 3\r\n\r\nOK\r\n"}) {
    const std::uint32_t sent = 1000;
    for (std::uint32_t now = sent; now < sent + kEscSettleTicks; ++now) {
      EXPECT_EQ(Check(SendCancel, reply, 0, 0, sent, now), 0x20) << "waits at " << now;
      EXPECT_EQ(Rec(CheckerFailureWord), kRecordCanary) << "never fails";
    }
    EXPECT_EQ(Check(SendCancel, reply, 0, 0, sent, sent + kEscSettleTicks), 0x80);
    EXPECT_EQ(Check(SendCancel, reply, 0, 0, sent, sent - 1), 0x80) << "a counter that went back";
  }
}

TEST_F(Checker, AcceptsTheFirstHalfOfALongRecordUnread) {
  EXPECT_EQ(Check(SendData, "", SecondHalfPending, 0, 1000, 999999), 0x80);
  EXPECT_EQ(Check(SendAnnounce, "ERROR", SecondHalfPending | SetupSent, 0, 1000, 999999), 0x80);
}

// The checker waits while now < sent + 10 x time-out and fails from then on.
TEST_F(Checker, TimesOutStrictlyAtTenTicksPerUnit) {
  struct Case {
    std::uint16_t timeout;
    std::uint32_t sent, now;
    bool fails;
  } cases[] = {
      // clang-format off
      {3, 1000, 1000, false}, {3, 1000, 1029, false}, {3, 1000, 1030, true},
      {3, 1000, 5000, true},  {0, 1000, 1000, true},  {0, 0, 0, true},
      {65535, 0, 655349, false}, {65535, 0, 655350, true},
      // clang-format on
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
  for (std::uint32_t now : {1010u, 1040u}) {  // inside the time-out, and past it
    testing_support::FaultPoints points = testing_support::SweepEveryFault(
        "link_check_reply", panel, [&](const testing_support::SweepRun& run) {
          std::uint16_t vector = Check(SendAnnounce, "\r\n> ", 0, 3, 1000, now);
          if (!testing_support::FaultFired(run)) {
            EXPECT_EQ(vector, 0x80);
            return;
          }
          EXPECT_TRUE(vector == 0x80 || vector == 0x20 || vector == 0x40) << vector;
          if (vector == 0x40) {
            EXPECT_EQ(Rec(CheckerFailureWord), FailedChecker);
          }
        });
    EXPECT_EQ(points.alloc + points.file + points.write, 0);
    EXPECT_EQ(points.read, 2 * 3) << "the tick counter, the send tick, the reply";
  }
}

// What a waiting call may use: the checker is called every tick while it
// waits for the modem, so a waiting call opens no file and allocates nothing.
// The numbers are deterministic counts of the loader's wrappers, the same on
// every target.
class WaitingChecker : public PluginTest {};

// No answer yet to "AT" and time to spare: three register reads, no file and
// no allocation, and the checker stays selected.
TEST_F(WaitingChecker, TouchesNoFileAndNoHeap) {
  LoadPlugin("link_check_reply");
  if (IsSkipped()) return;
  panel.record[CheckerVectorWord] = 1u << CheckerMacro;
  panel.record[CheckerSendStateWord] = SendAt;
  panel.record[CheckerTimeoutWord] = 10;
  panel.SetPair(DeviceLW, reg::kChainSentTick, 1000);
  panel.SetTicks(1050);
  for (int call = 0; call < 3; ++call) {
    host::ResetCalls();
    Call();
    const host::CallStats& s = host::Calls().stats;
    EXPECT_EQ(s.calls[static_cast<int>(host::CallClass::File)], 0) << "no file call";
    EXPECT_EQ(s.calls[static_cast<int>(host::CallClass::Alloc)], 0) << "no allocation";
  }
  EXPECT_EQ(panel.record[CheckerVectorWord], 1u << CheckerMacro);
  EXPECT_EQ(panel.record[CheckerFailureWord], 0);
}

}  // namespace
