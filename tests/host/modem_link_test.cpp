// The host side of the modem: a raised LB 0 or transmit flag sends the text
// of LW 0..99, the answer lands in LW 100..199 after its ticks.
#include <gtest/gtest.h>

#include <string>

#include "host/layout.h"
#include "host/modem_link.h"
#include "host/panel.h"
#include "macro/codes.h"
#include "probe.h"
#include "replies_table.h"
#include "sms_golden.h"
#include "support.h"

namespace {

using host::ModemFault;
using host::ModemLink;

// Ctrl-Z ends the PDU text that follows a prompt.
constexpr char kCtrlZ = '\x1A';
// This is the final result framed by CR LF on both sides, as every successful answer below ends.
const std::string kOk = "\r\nOK\r\n";

// Each command is raised in one of two ways: the bit LB 0 or the panel's transmitFlag.
enum class Request { Bit, Flag };

// The panel and link here serve one test's whole dialogue. Tests that need a fresh modem per case
// or per style build their own Panel or ModemLink.
class Link : public ::testing::Test {
 protected:
  // What a sender does: the command in LW 0..99, the reply area zeroed, the request raised.
  void Place(const std::string& command, Request how = Request::Bit) {
    // LW 0..99 hold 200 bytes of command text. The reply area is zeroed so that a zero in LW 100
    // means no answer has been placed.
    panel.PutText(DeviceLW, 0, command, 100);
    panel.PutText(DeviceLW, 100, "", 100);
    if (how == Request::Bit) {
      panel.Bit(DeviceLB, 0) = 1;
    } else {
      panel.transmitFlag = 1;
    }
  }

  // This reads LW 100..199 as text, so a zeroed area reads as "".
  std::string Reply() const { return panel.GetText(DeviceLW, 100, 100); }

  // Places a command, hands it over and waits out the answer delay.
  std::string Exchange(const std::string& command, Request how = Request::Bit) {
    // Stepping exactly answerDelay ticks reaches the tick at which a normal answer is due,
    // whatever delay the test has set.
    Place(command, how);
    link.AfterCall(panel);
    link.Tick(panel, link.answerDelay);
    return Reply();
  }

  host::Panel panel;
  ModemLink link;
};

// Each pass starts at tick 1000 with a fresh link. AfterCall reports that it took the request and
// clears both the bit and the flag, but places nothing. The default delay then delivers the answer
// on the first tick, at 1001. Echo is on until ATE0, so the answer begins with "AT\r".
TEST_F(Link, MovesACommandRaisedByLb0OrTheTransmitFlag) {
  for (Request how : {Request::Bit, Request::Flag}) {
    SCOPED_TRACE(how == Request::Bit ? "LB 0" : "transmit flag");
    ModemLink fresh;
    panel.SetTicks(1000);
    Place("AT\r\n", how);
    EXPECT_TRUE(fresh.AfterCall(panel));
    EXPECT_EQ(panel.Bit(DeviceLB, 0), 0) << "the request is cleared";
    EXPECT_EQ(panel.transmitFlag, 0);
    EXPECT_EQ(panel.Word(DeviceLW, 100), 0) << "no answer before its tick";
    fresh.Tick(panel);
    EXPECT_EQ(Reply(), "AT\r" + kOk);
    EXPECT_EQ(panel.Ticks(), 1001u);
    EXPECT_FALSE(fresh.AnswerPending());
  }
}

TEST_F(Link, DoesNothingWithoutARequest) {
  // Text in LW 0 with no request raised is ignored: AfterCall returns false, the trace stays empty
  // and the modem counts no input.
  panel.PutText(DeviceLW, 0, "AT\r\n", 100);
  EXPECT_FALSE(link.AfterCall(panel));
  link.Tick(panel, 10);
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0);
  EXPECT_TRUE(link.trace().empty());
  EXPECT_EQ(link.modem.inputs(), 0u);
}

TEST_F(Link, PlacesTheAnswerAtExactlyItsTick) {
  // A delay of 0 places the answer within AfterCall itself, with no tick. Starting at 0xFFFFFFF0,
  // a delay of 40 lands at tick 0x18 after the counter wraps, and the trace stamp wraps the same
  // way.
  for (std::uint32_t delay : {0u, 1u, 5u, 40u}) {
    SCOPED_TRACE(delay);
    ModemLink l;
    l.answerDelay = delay;
    panel.SetTicks(0xFFFFFFF0u);  // and across the wrap of the counter
    Place("AT\r\n");
    l.AfterCall(panel);
    if (delay > 0) {
      l.Tick(panel, delay - 1);
      EXPECT_EQ(panel.Word(DeviceLW, 100), 0) << "one tick early";
      l.Tick(panel);
    }
    EXPECT_EQ(Reply(), "AT\r" + kOk);
    ASSERT_FALSE(l.trace().empty());
    EXPECT_EQ(l.trace().back().kind, host::ModemTraceKind::Answer);
    EXPECT_EQ(l.trace().back().tick, 0xFFFFFFF0u + delay);
  }
}

TEST_F(Link, ALongTickStepStillStampsTheAnswerAtItsTick) {
  link.answerDelay = 3;
  panel.SetTicks(50);
  Place("AT\r\n");
  link.AfterCall(panel);
  // The step ends at 150, but the answer is stamped with its due tick: 50 + 3 = 53.
  link.Tick(panel, 100);
  EXPECT_EQ(panel.Ticks(), 150u);
  EXPECT_EQ(Reply(), "AT\r" + kOk);
  EXPECT_EQ(link.trace().back().tick, 53u);
}

TEST_F(Link, DeliverServesTestsThatMoveTheTickThemselves) {
  link.answerDelay = 4;
  Place("AT\r\n");
  link.AfterCall(panel);
  // Deliver places only what is due at the panel's current tick. After 3 of the 4 ticks nothing is
  // due, and after the 4th the answer is placed.
  panel.Advance(3);
  link.Deliver(panel);
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0);
  panel.Advance(1);
  link.Deliver(panel);
  EXPECT_EQ(Reply(), "AT\r" + kOk);
}

TEST_F(Link, RunsThePlugInsDialogueAndReceivesTheSms) {
  const std::string pdu = "0011000B919761214365F70008AA0800500075006D0070";
  // The echo is on until ATE0 takes effect, and ATE0's own line is still echoed. Every answer
  // after it has no echo.
  EXPECT_EQ(Exchange("AT\r\n"), "AT\r" + kOk);
  EXPECT_EQ(Exchange("ATE0\r\n"), "ATE0\r" + kOk);
  EXPECT_EQ(Exchange("AT+CMGF=0\r\n"), kOk);
  EXPECT_EQ(Exchange("AT+CSCS=\"UCS2\"\r\n"), kOk);
  EXPECT_EQ(Exchange("AT+CMGS=22\r\n"), "\r\n> ");
  EXPECT_EQ(Exchange(pdu + kCtrlZ), "\r\n+CMGS: 1\r\n" + kOk);
  EXPECT_EQ(Exchange("at^sics=0,apn,internet\r\n", Request::Flag), kOk);
  // The submitted message lands in the emulated modem's inbox under the number with +7 in front.
  ASSERT_EQ(link.modem.inbox().For("+79161234567").size(), 1u);
  EXPECT_EQ(link.modem.inbox().For("+79161234567")[0].text, "Pump");
  // The setting is recorded as what follows "at^sics=", without the line end. It was raised by the
  // flag, not by LB 0.
  EXPECT_EQ(link.modem.connectionSettings(), std::vector<std::string>{"0,apn,internet"});
}

// The runtime probe places the command through the host vector as the
// server transmitters do (LW 0..99, the reply area zeroed, LB 0 written 1).
TEST_F(Link, ACommandPlacedByAPlugInThroughTheHostVector) {
  auto probe = testing_support::LoadOrFail(testing_support::TestPluginPath("runtime_probe"));
  ASSERT_TRUE(probe != nullptr);
  // Each send lets the probe write the command and raise LB 0 through the host vector, then takes
  // it and ticks once for the default delay.
  auto send = [&](const std::string& text) {
    ProbeRequest r{};
    r.op = ProbeModemCommand;
    r.mode = text.c_str();
    host::MacroCall call;
    call.word[0] = reinterpret_cast<MacroWord>(&r);
    probe->Call(panel, call);
    link.AfterCall(panel);
    link.Tick(panel);
    return Reply();
  };
  EXPECT_EQ(send("AT\r\n"), "AT\r" + kOk);
  EXPECT_EQ(send("ATE0\r\n"), "ATE0\r" + kOk);
  EXPECT_EQ(send("AT+CMGS=22\r\n"), "\r\n> ");
  EXPECT_EQ(send("0011000B919761214365F70008AA0800500075006D0070\x1A"), "\r\n+CMGS: 1\r\n" + kOk);
  EXPECT_EQ(panel.Bit(DeviceLB, 0), 0);
  ASSERT_EQ(link.modem.inbox().All().size(), 1u);
  EXPECT_EQ(link.modem.inbox().All()[0].text, "Pump");
}

TEST_F(Link, TakesTheCommandUpToItsFirstNulOrAll200Bytes) {
  // Echo is turned off straight in the modem, and its output is thrown away, so the link and the
  // trace see nothing of it.
  link.modem.Receive("ATE0\r");
  link.modem.TakeOutput();
  // 200 bytes without a NUL: "at^sics=0,apn," and 186 more characters, no line end.
  const std::string full = "at^sics=0,apn," + std::string(186, 'a');
  ASSERT_EQ(full.size(), 200u);
  // All 100 words hold text, so the command is the full 200 bytes with no NUL to end it.
  Place(full);
  link.AfterCall(panel);
  EXPECT_EQ(link.trace().back().text, "no answer") << "the line is not ended yet";
  EXPECT_EQ(link.trace()[0].text, full);
  EXPECT_EQ(Exchange("\r"), kOk);
  ASSERT_EQ(link.modem.connectionSettings().size(), 1u);
  // The lone CR completes the line. The setting keeps the 200 bytes less the 8 of "at^sics=": 192.
  EXPECT_EQ(link.modem.connectionSettings()[0].size(), 192u);
}

TEST_F(Link, AnEmptyCommandGetsNoAnswer) {
  // The request is still taken and cleared, but nothing reaches the modem and "no answer" is
  // traced.
  Place("");
  EXPECT_TRUE(link.AfterCall(panel));
  link.Tick(panel, 50);
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0);
  EXPECT_EQ(link.trace().back().text, "no answer");
}

TEST_F(Link, AnAnswerOver200BytesKeepsItsLast200) {
  // Echo on: the 198 characters of the line and its CR come back before "\r\nOK\r\n".
  const std::string command = "at^sics=0,apn," + std::string(184, 'x') + "\r\n";
  ASSERT_EQ(command.size(), 200u);
  // The echo stops at the CR, so it is 199 bytes. With kOk the answer is 205 bytes, and the area
  // keeps its last 200, dropping the first 5.
  const std::string answer = command.substr(0, 199) + kOk;
  EXPECT_EQ(Exchange(command), answer.substr(answer.size() - 200));
  // Text is packed two bytes a word, the second byte in the high half, so the final LF of kOk sits
  // in the high byte of LW 199.
  EXPECT_EQ(panel.Word(DeviceLW, 199) >> 8, '\n');
}

TEST_F(Link, ThePduMayComeInTwoHalves) {
  const auto golden = testing_support::GoldenSubmits();
  const auto* g = testing_support::FindGolden(golden, "ucs2_cyrillic_ref8_part1");
  ASSERT_NE(g, nullptr);
  // A PDU over 200 bytes cannot fit LW 0..99, so the sender hands it over in two parts.
  ASSERT_GT(g->pdu.size(), 200u);
  Exchange("ATE0\r\n");
  EXPECT_EQ(Exchange("AT+CMGS=" + g->expect.at("tpdu_octets") + "\r\n"), "\r\n> ");
  // The first 200 bytes carry no Ctrl-Z, so the modem keeps collecting PDU text.
  Place(g->pdu.substr(0, 200));
  link.AfterCall(panel);
  link.Tick(panel, 10);
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0) << "nothing to answer before Ctrl-Z";
  EXPECT_EQ(link.trace().back().text, "no answer yet (PDU not ended)");
  EXPECT_EQ(Exchange(g->pdu.substr(200) + kCtrlZ), "\r\n+CMGS: 1\r\n" + kOk);
  ASSERT_EQ(link.modem.inbox().Pending().size(), 1u);
}

TEST_F(Link, AnswersKeepTheirOrderAndEachOverwritesTheArea) {
  link.answerDelay = 2;
  // AT+CSQ answers 10 ticks after the usual delay of 2, which is 12 ticks after it is placed.
  link.modem.faults.push_back(ModemFault::Late("AT+CSQ", 10));
  Exchange("ATE0\r\n");
  Place("AT+CSQ\r\n");
  link.AfterCall(panel);
  link.Tick(panel);
  // AT is placed one tick after AT+CSQ, while that answer is still to come.
  Place("AT\r\n");
  link.AfterCall(panel);
  link.Tick(panel, 2);
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0) << "the quick answer waits behind the late one";
  // The ticks total 1 + 2 + 9 = 12 since AT+CSQ, so its answer is due. AT's answer then follows it
  // and overwrites the area last.
  link.Tick(panel, 9);
  EXPECT_EQ(Reply(), kOk) << "both delivered, the later one last";
  int answers = 0;
  for (const auto& e : link.trace()) answers += e.kind == host::ModemTraceKind::Answer;
  // The three answers are those to ATE0, AT+CSQ and AT.
  EXPECT_EQ(answers, 3);
  // Placing a command while an answer is still to come is noted in the trace.
  EXPECT_NE(link.TraceText().find("!! sent while the modem is still answering"), std::string::npos);
}

TEST_F(Link, FaultsAsTheSenderSeesThem) {
  const struct {
    const char* name;
    ModemFault fault;
    std::uint32_t ticks;  // after the usual delay
    std::string reply;    // "" for none
  } cases[] = {
      {"error", ModemFault::Error("AT+CMGF"), 0, "\r\nERROR\r\n"},
      {"silence", ModemFault::Silent("AT+CMGF"), 1000, ""},
      {"late", ModemFault::Late("AT+CMGF", 25), 25, kOk},
      {"garbage", ModemFault::Garbage("AT+CMGF"), 0, std::string(host::kModemGarbage)},
      {"restart", ModemFault::Restart("AT+CMGF"), 0, std::string(host::kStartUpLines)},
  };
  // Each fault matches AT+CMGF by its start. The ATE0 placed first turns the echo off, so the
  // expected replies carry no echo.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModemLink l;
    l.modem.faults.push_back(c.fault);
    Place("ATE0\r\n");
    l.AfterCall(panel);
    l.Tick(panel);
    Place("AT+CMGF=0\r\n");
    l.AfterCall(panel);
    // For a late answer, the fault's extra ticks come on top of the usual one, so after them the
    // area must still be zero.
    if (c.ticks > 0) {
      l.Tick(panel, c.ticks);  // one tick short of the late answer
      EXPECT_EQ(panel.Word(DeviceLW, 100), 0);
    }
    l.Tick(panel);
    EXPECT_EQ(Reply(), c.reply);
    // The first byte of LW 100 is nonzero, so the reply starts right at the area's beginning.
    if (!c.reply.empty()) {
      EXPECT_NE(panel.Word(DeviceLW, 100) & 0xFF, 0);
    }
    bool noted = false;
    // Every fault adds a note whose text begins with "fault" to the trace.
    for (const auto& e : l.trace())
      noted |= e.kind == host::ModemTraceKind::Note && e.text.find("fault") == 0;
    EXPECT_TRUE(noted) << l.TraceText();
  }
}

TEST_F(Link, StaysSilentAfterAtCmgsSoTheSenderTimesOut) {
  // With AT+CMGS unanswered, no prompt ever comes. The modem is not left waiting for PDU text, and
  // the sender's own wait runs out.
  link.modem.faults.push_back(ModemFault::Silent("AT+CMGS"));
  Exchange("ATE0\r\n");
  Place("AT+CMGS=22\r\n");
  link.AfterCall(panel);
  link.Tick(panel, 500);
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0);
  EXPECT_FALSE(link.modem.AwaitingPdu());
}

// After its prompt the modem waits for PDU text; without a time-out it takes
// the next commands as PDU text, with one it gives the PDU up silently and
// answers commands again.
TEST_F(Link, APduInputTimeOutEndsAnAbandonedPrompt) {
  // A pduTimeout of 0 means no time-out. With 50, the 50th tick after AT+CMGS ends the PDU input.
  for (std::uint32_t timeout : {0u, 50u}) {
    SCOPED_TRACE(timeout);
    ModemLink l;
    l.pduTimeout = timeout;
    Place("ATE0\r\n");
    l.AfterCall(panel);
    l.Tick(panel);
    Place("AT+CMGS=17\r\n");
    l.AfterCall(panel);
    l.Tick(panel, 49);
    EXPECT_TRUE(l.modem.AwaitingPdu()) << "still inside the time-out";
    l.Tick(panel, 1);
    EXPECT_EQ(l.modem.AwaitingPdu(), timeout == 0);
    // Without a time-out, AT is swallowed as PDU text and gets no reply. With one, it is answered
    // OK, without echo after ATE0.
    Place("AT\r\n");
    l.AfterCall(panel);
    l.Tick(panel);
    EXPECT_EQ(Reply(), timeout == 0 ? "" : kOk);
    EXPECT_TRUE(l.modem.sent().empty()) << "an abandoned PDU is not sent";
  }
}

TEST_F(Link, ClearingForgetsWhatWasReceivedAndTraced) {
  const std::string pdu = "0001000B910721436587F900080400410042";
  Exchange("AT+CMGS=17\r\n");
  Exchange(pdu + kCtrlZ);
  ASSERT_EQ(link.modem.sent().size(), 1u);
  ASSERT_EQ(link.modem.inbox().All().size(), 1u);
  // ClearRecords empties the sent list and the inbox, and ClearTrace empties the trace.
  link.modem.ClearRecords();
  link.ClearTrace();
  EXPECT_TRUE(link.modem.sent().empty());
  EXPECT_TRUE(link.modem.inbox().All().empty());
  EXPECT_TRUE(link.trace().empty());
  // ATE0 was never sent here, so AT is still echoed. Clearing did not reset the modem.
  EXPECT_EQ(Exchange("AT\r\n"), "AT\r" + kOk) << "the modem itself is as it was";
}

TEST_F(Link, AfterARestartTheModemEchoesAgain) {
  // The restart answers AT+CSCS with the start-up lines and turns the echo back on, though ATE0
  // had turned it off.
  link.modem.faults.push_back(ModemFault::Restart("AT+CSCS"));
  Exchange("ATE0\r\n");
  EXPECT_EQ(Exchange("AT+CSCS=\"UCS2\"\r\n"), std::string(host::kStartUpLines))
      << "no answer but the start-up lines";
  EXPECT_EQ(Exchange("AT\r\n"), "AT\r" + kOk);
  // Only the one restart is counted.
  EXPECT_EQ(link.modem.restarts(), 1);
}

TEST_F(Link, TouchesOnlyTheRequestAndTheReplyAreaAndCountsNoAccess) {
  // Every word and bit is filled with a nonzero pattern, so any change the link makes shows up in
  // the snapshots.
  panel.Fill(0xA55A, 0x5A);
  panel.PutText(DeviceLW, 0, "AT\r\n", 100);
  panel.Bit(DeviceLB, 0) = 1;
  const auto words = panel.SnapshotWords();
  const auto bits = panel.SnapshotBits();
  const int reads = panel.reads;
  const int writes = panel.writes;
  // With a delay of 0, the answer is placed within AfterCall, so its writes fall inside the
  // snapshot comparison.
  link.answerDelay = 0;
  link.AfterCall(panel);
  for (auto [d, a] : panel.WordsChangedSince(words)) {
    namespace reg = host::reg;
    // The link may change only the reply area and the two words of the tick counter.
    const bool allowed =
        d == DeviceLW && ((a >= reg::kReplyAddress && a < reg::kReplyAddress + reg::kReplyWords) ||
                          a == reg::kTickCounter || a == reg::kTickCounter + 1);
    EXPECT_TRUE(allowed) << d << ":" << a;
  }
  for (auto [d, a] : panel.BitsChangedSince(bits))
    EXPECT_TRUE(d == DeviceLB && a == 0) << d << ":" << a;
  // The link writes the panel directly, not through its access counters or the access log.
  EXPECT_EQ(panel.reads, reads);
  EXPECT_EQ(panel.writes, writes);
  EXPECT_TRUE(panel.log.empty());
}

TEST_F(Link, TheTraceShowsCommandsAnswersAndNotesWithTheirTicks) {
  // Each trace line is the tick right-aligned in ten columns, then "->" for a command, "<-" for an
  // answer or "!!" for a note. Control characters are written as escapes. AT is sent at 7 and
  // answered at 8, and ATE0 is sent at 8. Its silence is noted at once, at 8.
  panel.SetTicks(7);
  link.modem.faults.push_back(ModemFault::Silent("ATE0"));
  Exchange("AT\r\n");
  Exchange("ATE0\r\n");
  const std::string text = link.TraceText();
  EXPECT_EQ(text,
            "         7 -> AT\\r\\n\n"
            "         8 <- AT\\r\\r\\nOK\\r\\n\n"
            "         8 -> ATE0\\r\\n\n"
            "         8 !! fault: silent\n"
            "         8 !! no answer\n");
}

// ---------------------------------------------------------------------------
// The three ways of placing what the modem sends.

using host::AnswerPlacement;
using host::UnsolicitedAt;

// The order here is the index into each Moment's shows and into kStyleNames.
constexpr AnswerPlacement kStyles[] = {AnswerPlacement::EachReply, AnswerPlacement::WholeAnswer,
                                       AnswerPlacement::SoFar};
const char* const kStyleNames[] = {"each reply", "whole answer", "so far"};

// The table shows how the styles differ. When nothing or only part of the answer has arrived, only
// SoFar shows the part so far. A RING after the answer replaces the area under EachReply, is
// dropped under WholeAnswer and is appended under SoFar. Garbage and the start-up lines never
// complete an answer, so WholeAnswer places nothing for them.
TEST_F(Link, EachPlacementStyleShowsWhatItShould) {
  const std::string ring = "\r\nRING\r\n";
  const std::string cmgs = "\r\n+CMGS: 1\r\n";
  const std::string pdu = "0011000B919761214365F70008AA0800500075006D0070";
  const std::string garbage(host::kModemGarbage);
  struct Moment {
    std::uint32_t tick;    // ticks after the command
    std::string shows[3];  // LW 100..199 then, per style; "-" for untouched (zeros)
  };
  const struct {
    const char* name;
    std::vector<ModemFault> faults;
    std::string command;              // after "ATE0" and, for a PDU, "AT+CMGS=22"
    std::vector<std::uint32_t> emit;  // ticks after the command with a RING
    std::vector<Moment> moments;
  } cases[] = {
      {"+CMGS and OK 5 ticks apart",
       {ModemFault::Split("<PDU>", 5)},
       pdu + kCtrlZ,
       {},
       {{1, {"-", "-", cmgs}}, {5, {"-", "-", cmgs}}, {6, {cmgs + kOk, cmgs + kOk, cmgs + kOk}}}},
      {"RING instead of the answer, OK 10 ticks later",
       {ModemFault::Unsolicited("AT", "RING", UnsolicitedAt::InsteadOfAnswer, 10)},
       "AT\r\n",
       {},
       {{1, {"-", "-", ring}}, {11, {ring + kOk, ring + kOk, ring + kOk}}}},
      {"RING before OK",
       {ModemFault::Unsolicited("AT", "RING", UnsolicitedAt::BeforeResult)},
       "AT\r\n",
       {},
       {{1, {ring + kOk, ring + kOk, ring + kOk}}}},
      {"RING after the answer, while no command waits",
       {},
       "AT\r\n",
       {5},
       {{1, {kOk, kOk, kOk}}, {5, {ring, kOk, kOk + ring}}}},
      {"garbage never completes",
       {ModemFault::Garbage("AT")},
       "AT\r\n",
       {},
       {{1, {garbage, "-", garbage}}, {50, {garbage, "-", garbage}}}},
      {"start-up lines after a restart",
       {ModemFault::Restart("AT")},
       "AT\r\n",
       {},
       {{1, {std::string(host::kStartUpLines), "-", std::string(host::kStartUpLines)}}}},
      {"a late answer",
       {ModemFault::Late("AT", 20)},
       "AT\r\n",
       {},
       {{20, {"-", "-", "-"}}, {21, {kOk, kOk, kOk}}}},
  };
  // Each case and style gets a fresh panel and link, so nothing is carried over between runs.
  for (const auto& c : cases) {
    for (int style = 0; style < 3; ++style) {
      SCOPED_TRACE(std::string(c.name) + ", " + kStyleNames[style]);
      host::Panel p;
      ModemLink l;
      l.placement = kStyles[style];
      auto send = [&](const std::string& command) {
        p.PutText(DeviceLW, 0, command, 100);
        p.PutText(DeviceLW, 100, "", 100);
        p.Bit(DeviceLB, 0) = 1;
        l.AfterCall(p);
      };
      send("ATE0\r\n");
      l.Tick(p, 5);
      // A command that ends in Ctrl-Z is PDU text, so the prompt must be obtained first.
      if (c.command.back() == kCtrlZ) {
        send("AT+CMGS=22\r\n");
        l.Tick(p, 5);
      }
      // The faults are set only after the preparing commands, so they cannot hit ATE0 or
      // AT+CMGS=22.
      l.modem.faults = c.faults;
      send(c.command);
      const std::uint32_t sent = p.Ticks();
      // The RING lines are scheduled at absolute ticks, counted from the tick the command was
      // placed.
      for (std::uint32_t e : c.emit) l.EmitAt(sent + e, "RING");
      for (const Moment& m : c.moments) {
        // This steps to the moment's absolute tick. The moments are listed in rising order, so the
        // step is never negative.
        l.Tick(p, sent + m.tick - p.Ticks());
        const std::string& want = m.shows[style];
        EXPECT_EQ(p.GetText(DeviceLW, 100, 100), want == "-" ? "" : want)
            << "at +" << m.tick << "\n"
            << l.TraceText();
      }
    }
  }
}

TEST_F(Link, WholeAnswerDropsWhatComesWhileNoCommandWaits) {
  // A line that comes while no command waits is dropped and traced, and the answer already placed
  // stays.
  link.placement = AnswerPlacement::WholeAnswer;
  link.EmitAt(3, "+CPIN: NOT READY");
  link.Tick(panel, 5);
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0) << "nothing before the first command";
  EXPECT_EQ(Exchange("AT\r\n"), "AT\r" + kOk);
  link.EmitAt(panel.Ticks() + 2, "UNDER-VOLTAGE WARNNING");
  link.Tick(panel, 4);
  EXPECT_EQ(Reply(), "AT\r" + kOk) << "the answer stays";
  const std::string trace = link.TraceText();
  EXPECT_NE(trace.find("dropped, no command waits: \\r\\n+CPIN: NOT READY"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("dropped, no command waits: \\r\\nUNDER-VOLTAGE WARNNING"),
            std::string::npos)
      << trace;
  // No answer is left pending once the unsolicited lines have been dropped.
  EXPECT_FALSE(link.AnswerPending());
}

TEST_F(Link, SoFarShowsEachNewPieceAndWritesAtEveryTick) {
  link.placement = AnswerPlacement::SoFar;
  // The split makes the OK come 4 ticks after the +CSQ line.
  link.modem.faults.push_back(ModemFault::Split("AT+CSQ", 4));
  Place("AT+CSQ\r\n");
  link.AfterCall(panel);
  link.Tick(panel);
  EXPECT_EQ(Reply(), "AT+CSQ\r") << "the echo alone";
  // SoFar rewrites the whole text so far at every tick, so a cleared area is filled again.
  panel.PutText(DeviceLW, 100, "", 100);  // a reader that clears the area
  link.Tick(panel);
  EXPECT_EQ(Reply(), "AT+CSQ\r") << "written again at the next tick";
  link.Tick(panel, 3);
  EXPECT_EQ(Reply(), "AT+CSQ\r\r\n+CSQ: 20,99\r\n");
  link.Tick(panel, 4);
  EXPECT_EQ(Reply(), "AT+CSQ\r\r\n+CSQ: 20,99\r\n" + kOk);
  // The next command starts afresh: an area cleared at once, then its answer.
  Place("AT\r\n");
  panel.PutText(DeviceLW, 100, "stale", 100);
  link.answerDelay = 3;
  link.AfterCall(panel);
  link.Tick(panel);
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0) << "nothing arrived since the command";
  link.Tick(panel, 2);
  EXPECT_EQ(Reply(), "AT\r" + kOk);
}

TEST_F(Link, AnUnsolicitedLineComesAtItsTick) {
  // EmitAt takes an absolute tick. 29 ticks from 100 reach 129, one short.
  panel.SetTicks(100);
  link.EmitAt(130, "RING");
  link.Tick(panel, 29);
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0);
  EXPECT_EQ(link.LinesToCome(), 1u);
  link.Tick(panel);
  EXPECT_EQ(Reply(), "\r\nRING\r\n");
  EXPECT_EQ(link.trace().back().tick, 130u);
  EXPECT_EQ(link.LinesToCome(), 0u);
  // An unsolicited line is placed without being an answer, so no answer is pending.
  EXPECT_FALSE(link.AnswerPending());
}

TEST_F(Link, ASlowNetworkAnswersThePduUpTo600TicksLater) {
  // submitTicks delays the network's +CMGS result. No ATE0 is sent, so the echo of the PDU text,
  // without its Ctrl-Z, shows first under SoFar.
  for (std::uint32_t slow : {0u, 200u, 600u}) {
    SCOPED_TRACE(slow);
    host::Panel p;
    ModemLink l;
    l.modem.options().submitTicks = slow;
    l.placement = AnswerPlacement::SoFar;
    auto send = [&](const std::string& command) {
      p.PutText(DeviceLW, 0, command, 100);
      // The reply area is not zeroed here, because SoFar clears it itself when a command is taken.
      p.Bit(DeviceLB, 0) = 1;
      l.AfterCall(p);
      l.Tick(p);
    };
    const std::string pdu = "0011000B919761214365F70008AA0800500075006D0070";
    send("AT+CMGS=22\r\n");
    send(pdu + kCtrlZ);
    if (slow > 0) {
      EXPECT_EQ(p.GetText(DeviceLW, 100, 100), pdu) << "the echo at once";
      l.Tick(p, slow - 1);
      EXPECT_EQ(p.GetText(DeviceLW, 100, 100), pdu) << "one tick before the network answers";
      l.Tick(p);
    }
    EXPECT_EQ(p.GetText(DeviceLW, 100, 100), pdu + "\r\n+CMGS: 1\r\n" + kOk);
    EXPECT_EQ(l.modem.inbox().All().size(), 1u);
  }
}

// A prompt later than the sender waits, and a modem without a PDU input
// time-out: every later command is taken as PDU text, until one comes with
// Esc in front, which ends the PDU input without sending anything.
TEST_F(Link, ALatePromptSwallowsEveryLaterCommandUntilAnEsc) {
  for (bool answersOk : {true, false}) {
    SCOPED_TRACE(answersOk ? "Esc answered OK" : "Esc answered with nothing");
    host::Panel p;
    ModemLink l;
    l.placement = AnswerPlacement::WholeAnswer;
    l.modem.options().escAnswersOk = answersOk;
    ASSERT_EQ(l.pduTimeout, 0u) << "waits for ever by default";
    // The prompt comes 400 ticks after the usual one, 401 ticks after AT+CMGS. That is past the
    // sender's 300 ticks but inside the next command's wait.
    l.modem.faults.push_back(ModemFault::Late("AT+CMGS", 400));
    auto exchange = [&](const std::string& command, std::uint32_t wait) {
      p.PutText(DeviceLW, 0, command, 100);
      p.PutText(DeviceLW, 100, "", 100);
      p.Bit(DeviceLB, 0) = 1;
      l.AfterCall(p);
      l.Tick(p, wait);
      return p.GetText(DeviceLW, 100, 100);
    };
    EXPECT_EQ(exchange("ATE0\r\n", 1), "ATE0\r" + kOk);
    EXPECT_EQ(exchange("AT+CMGS=22\r\n", 300), "") << "the sender gives up after 300 ticks";
    EXPECT_EQ(exchange("AT\r\n", 300), "\r\n> ") << "the prompt comes while the next command waits";
    EXPECT_TRUE(l.modem.AwaitingPdu());
    // Each of these commands is taken as PDU text while the prompt stays open, so none of them is
    // answered.
    for (const char* command :
         {"AT\r\n", "ATE0\r\n", "AT+CMGF=0\r\n", "AT+CSCS=\"UCS2\"\r\n", "AT+CMGS=22\r\n"}) {
      EXPECT_EQ(exchange(command, 300), "") << command;
      EXPECT_TRUE(l.modem.AwaitingPdu());
    }
    // The Esc ends the PDU input. The rest is then taken as the command AT, answered OK without
    // echo. escAnswersOk decides whether the Esc's own OK comes first.
    EXPECT_EQ(exchange("\x1b"
                       "AT\r\n",
                       1),
              (answersOk ? kOk : "") + kOk);
    EXPECT_FALSE(l.modem.AwaitingPdu());
    EXPECT_TRUE(l.modem.sent().empty()) << "the swallowed commands were not sent as an SMS";
    // Commands are answered normally again.
    EXPECT_EQ(exchange("AT+CSCS=\"UCS2\"\r\n", 1), kOk);
  }
}

// A +CMGS that comes after the sender gave up: the message went out, and the
// modem takes the next command at once but answers it only behind the late
// result, as a module does that runs no command while +CMGS is pending.
TEST_F(Link, ALateResultHoldsBackTheAnswerOfTheCommandBehindIt) {
  link.placement = AnswerPlacement::WholeAnswer;
  // "<PDU>" matches PDU text. Its +CMGS result comes 200 ticks after the usual delay, 201 ticks
  // after the PDU.
  link.modem.faults.push_back(ModemFault::LateResult("<PDU>", 200));
  auto exchange = [this](const std::string& command, std::uint32_t wait) {
    Place(command);
    link.AfterCall(panel);
    link.Tick(panel, wait);
    return Reply();
  };
  const std::string pdu = "0011000B919761214365F70008AA0800500075006D0070";
  EXPECT_EQ(exchange("ATE0\r\n", 1), "ATE0\r" + kOk);
  EXPECT_EQ(exchange("AT+CMGS=22\r\n", 1), "\r\n> ");
  EXPECT_EQ(exchange(pdu + kCtrlZ, 100), "") << "the sender gives up after 100 ticks";
  EXPECT_EQ(link.modem.sent().size(), 1u) << "the message went out all the same";
  // 100 + 100 ticks since the PDU is one short of its result at 201.
  EXPECT_EQ(exchange("AT\r\n", 100), "") << "one tick before the result";
  link.Tick(panel);
  EXPECT_EQ(Reply(), "\r\n+CMGS: 1\r\n" + kOk + kOk) << "the result, then the answer to AT";
}

// An Esc placed alone: in command mode nothing at all; in PDU input it
// cancels the PDU, and an OK that comes late arrives after the next command
// went out, in front of that command's answer.
TEST_F(Link, AnEscPlacedAloneAndItsLateOk) {
  link.placement = AnswerPlacement::WholeAnswer;
  // The Esc's OK comes 20 ticks after the usual delay, 21 ticks after the Esc.
  link.modem.options().escOkTicks = 20;
  auto exchange = [this](const std::string& command, std::uint32_t wait) {
    Place(command);
    link.AfterCall(panel);
    link.Tick(panel, wait);
    return Reply();
  };
  // In command mode the Esc alone gives the modem no input, so it is neither answered nor counted.
  EXPECT_EQ(exchange("\x1b", 50), "");
  EXPECT_EQ(link.trace().back().text, "no answer");
  EXPECT_EQ(link.modem.inputs(), 0u) << "no input, so no fault can count it";
  // ATE0 has not been sent yet, so AT is still echoed.
  EXPECT_EQ(exchange("AT\r\n", 1), "AT\r" + kOk);

  EXPECT_EQ(exchange("ATE0\r\n", 1), "ATE0\r" + kOk);
  EXPECT_EQ(exchange("AT+CMGS=22\r\n", 1), "\r\n> ");
  EXPECT_EQ(exchange("\x1b", 3), "");
  EXPECT_FALSE(link.modem.AwaitingPdu()) << "the Esc cancelled the PDU at once";
  // 3 + 17 = 20 ticks since the Esc is one short of its OK.
  EXPECT_EQ(exchange("AT\r\n", 17), "") << "the Esc's OK is not there yet";
  link.Tick(panel);
  EXPECT_EQ(Reply(), kOk + kOk) << "the Esc's OK, then the answer to AT";
  EXPECT_TRUE(link.modem.sent().empty());
}

// ---------------------------------------------------------------------------
// The host's reading of an answer.

TEST(FinalResult, OnALineOfItsOwnAndTheLastOneCounts) {
  using host::FinalResult;
  // This PDU with its Ctrl-Z is the command whose answer a +CMGS result completes.
  const std::string pdu = "0001000B919761214365F70008080031002E00200041\x1A";
  const struct {
    std::string text;
    FinalResult result;
    // Which command the text answers matters. Call-state lines such as NO CARRIER, BUSY or NO
    // ANSWER end an answer only to ATD, ATA or ATO commands, and a +CMGS result with its OK ends
    // only a PDU's answer.
    std::string command = "AT\r\n";  // what the text answers
  } cases[] = {
      {"\r\nOK\r\n", FinalResult::Ok},
      {"AT\r\r\nOK\r\n", FinalResult::Ok},
      {"\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n", FinalResult::Ok},
      {"\r\nOK\r\n\r\nRING\r\n", FinalResult::Ok},
      {"\r\n+CMGS: 5\r\n\r\nOK\r\n", FinalResult::Ok, pdu},
      {"\r\n> ", FinalResult::Prompt},
      {"> ", FinalResult::Prompt},
      {"AT+CMGS=22\r\r\n>", FinalResult::Prompt},
      {"\r\nRING\r\n\r\n> ", FinalResult::Prompt},
      {"\r\nERROR\r\n", FinalResult::Error},
      {"\r\n+CMS ERROR: 304\r\n", FinalResult::Error},
      {"\r\n+CME ERROR: 10\r\n", FinalResult::Error},
      {"\r\n+CME ERROR: operation not supported\r\n", FinalResult::Error},
      // Esc's OK, then the answer
      {"\r\nOK\r\nat^sics=0,apn,x\r\r\nERROR\r\n", FinalResult::Error},
      {"\r\nNO CARRIER\r\n", FinalResult::Other, "ATD*99#\r\n"},
      {"\r\nBUSY\r\n", FinalResult::Other, "atd+79161234567;\r\n"},
      {"\r\nNO ANSWER\r\n", FinalResult::Other,
       "\x1b"
       "ATA\r\n"},
      {"\r\nNO CARRIER\r\n", FinalResult::Other, "ATO\r\n"},
      {"\r\nNO CARRIER\r\n", FinalResult::Other, "ATO0\r\n"},
      // Not an answer yet.
      {"", FinalResult::None},
      {"\r\nOK", FinalResult::None},
      {"\r\nO", FinalResult::None},
      {"\r\n+CMGS: 5\r\n", FinalResult::None, pdu},
      // Call-state lines to a command that does not dial.
      {"\r\nNO CARRIER\r\n", FinalResult::None},
      {"\r\nNO CARRIER\r\n", FinalResult::None, "AT+CMGS=21\r\n"},
      {"\r\nBUSY\r\n", FinalResult::None, pdu},
      {"\r\nNO DIALTONE\r\n", FinalResult::None, "ATOX\r\n"},
      // A late PDU result's OK is not the answer to another command.
      {"\r\n+CMGS: 5\r\n\r\nOK\r\n", FinalResult::None},
      {"\r\n+CMGS: 5\r\n\r\nOK\r\n\r\nOK\r\n", FinalResult::Ok},
      {"\r\nOKAY\r\n", FinalResult::None},
      {" OK \r\n", FinalResult::Ok},  // blanks around a line do not count
      {"\r\nERROR\t\r\n", FinalResult::Error},
      {"\r\nO K\r\n", FinalResult::None},
      {"AT\r", FinalResult::None},
      {"at^sics=0,apn,OK\r", FinalResult::None},
      {"at^sics=0,apn,\"ERROR\"\r", FinalResult::None},
      {"\r\nRING\r\n", FinalResult::None},
      {"\r\n+CPIN: NOT READY\r\n", FinalResult::None},
      {"\r\nUNDER-VOLTAGE WARNNING\r\n", FinalResult::None},
      {"\r\nRDY\r\n\r\n+CFUN: 1\r\n\r\n+CPIN: READY\r\n", FinalResult::None},
      {"\r\n^SYSSTART\r\n", FinalResult::None},
      {"\r\n#~%\x7f?\xff$\r\n", FinalResult::None},
      {"\r\n>\r\n", FinalResult::None},
      {"\r\n>x", FinalResult::None},
      {"a> ", FinalResult::None},
      {"\r\n+CMS ERROR\r\n", FinalResult::None},
  };
  // A prompt counts only as "> " at the start of a line with nothing after it. A result line must
  // be ended by CR LF. When there are several, the last one decides, so an Esc's OK followed by
  // ERROR reads as Error.
  for (const auto& c : cases) {
    EXPECT_EQ(host::FinalResultOf(c.text, c.command), c.result)
        << host::VisibleText(c.text) << " after " << host::VisibleText(c.command);
  }
}

// ---------------------------------------------------------------------------
// The shared table of replies (tests/data/replies.tsv).

const char* VerdictName(host::AnswerVerdict v) {
  // These are the names the table uses in its verdict column.
  switch (v) {
    case host::AnswerVerdict::Pending: return "pending";
    case host::AnswerVerdict::Accepted: return "accepted";
    case host::AnswerVerdict::Rejected: return "rejected";
  }
  return "?";
}

// Any name other than "ok" and "prompt" is read as Sent.
host::AnswerExpect ExpectNamed(const std::string& name) {
  return name == "ok"       ? host::AnswerExpect::Ok
         : name == "prompt" ? host::AnswerExpect::Prompt
                            : host::AnswerExpect::Sent;
}

// The host's two readings of every reply: whether it is complete for its
// command, and the plug-ins' verdict with the message reference.
TEST(RepliesTable, TheHostsReadings) {
  // For each row, three things are checked: that the command's expectation matches the table, that
  // a complete final result agrees with the placed column, and that the verdict matches the table.
  // For sent rows the message reference is checked too, with -1 standing for any verdict but
  // Accepted.
  for (const testing_support::ReplyRow& row : testing_support::ReplyTable()) {
    SCOPED_TRACE(row.Where());
    EXPECT_EQ(host::ExpectationOfCommand(row.command), ExpectNamed(row.expect));
    EXPECT_EQ(host::FinalResultOf(row.reply, row.command) != host::FinalResult::None, row.placed);
    const host::AnswerJudgement j = host::JudgeModemAnswer(row.reply, ExpectNamed(row.expect));
    EXPECT_STREQ(VerdictName(j.verdict), row.verdict.c_str());
    if (row.expect == "sent") {
      EXPECT_EQ(j.verdict == host::AnswerVerdict::Accepted ? j.reference : -1, row.Reference());
    }
  }
}

// Every reply as the emulated modem's whole reply to its command, through a
// link that places answers whole: placed when complete, NUL bytes dropped.
TEST(RepliesTable, TheLinkPlacingAnswersWhole) {
  for (const testing_support::ReplyRow& row : testing_support::ReplyTable()) {
    SCOPED_TRACE(row.Where());
    host::Panel p;
    ModemLink l;
    l.placement = AnswerPlacement::WholeAnswer;
    auto send = [&](const std::string& command) {
      p.PutText(DeviceLW, 0, command, 100);
      p.PutText(DeviceLW, 100, "", 100);
      p.Bit(DeviceLB, 0) = 1;
      l.AfterCall(p);
    };
    // A PDU row needs the modem waiting for PDU text, so the prompt comes first.
    if (row.expect == "sent") {
      send("AT+CMGS=21\r\n");
      l.Tick(p);
      ASSERT_TRUE(l.modem.AwaitingPdu()) << l.TraceText();
    }
    // A PDU row's fault matches the PDU text. Any other row's fault matches the first two letters
    // of its command.
    const std::string match = row.expect == "sent" ? "<PDU>" : row.command.substr(0, 2);
    // An empty reply is a silent modem, and any other reply is given whole as the fault's answer.
    // The reply includes any echo, so the modem adds none.
    ModemFault fault = row.reply.empty() ? ModemFault::Silent(match) : ModemFault::Garbage(match);
    fault.answer = row.reply;  // the whole reply, echo included
    l.modem.faults = {fault};
    send(row.command);
    // Three ticks give the reply time to arrive under the default delay.
    l.Tick(p, 3);
    std::string shown = row.reply;
    // NUL bytes never reach the area, so the expected text is the reply without them.
    std::erase(shown, '\0');
    EXPECT_EQ(p.GetText(DeviceLW, 100, 100), row.placed ? shown : "") << l.TraceText();
  }
}

// ---------------------------------------------------------------------------
// What the modem sends besides the answer must not end it early or hide it.

const std::string kPdu21 = "0001000B919761214365F70008080031002E00200041";

// A call rings and ends while the network takes its time over a PDU: the
// call-state line is no answer to the PDU, so the host placing whole answers
// waits on and places the message reference with the rest.
TEST(LinkNoise, ACallThatEndsDuringThePduWaitDoesNotEndItsAnswer) {
  host::Panel p;
  ModemLink l;
  l.placement = AnswerPlacement::WholeAnswer;
  // The network holds the +CMGS result for 300 ticks, which makes the answer due 301 ticks after
  // the PDU.
  l.modem.options().submitTicks = 300;
  auto send = [&](const std::string& command) {
    p.PutText(DeviceLW, 0, command, 100);
    p.PutText(DeviceLW, 100, "", 100);
    p.Bit(DeviceLB, 0) = 1;
    l.AfterCall(p);
  };
  send("ATE0\r\n");
  l.Tick(p, 2);
  send("AT+CMGS=21\r\n");
  l.Tick(p, 2);
  // The lines of a call that rang twice and ended, as soon as the PDU is in.
  l.modem.faults = {ModemFault::Unsolicited("<PDU>", "RING\r\n\r\nRING\r\n\r\nNO CARRIER",
                                            UnsolicitedAt::InsteadOfAnswer)};
  // Three hundred ticks are one short of the result, so WholeAnswer must still have placed
  // nothing.
  send(kPdu21 + kCtrlZ);
  l.Tick(p, 300);
  EXPECT_EQ(p.Word(DeviceLW, 100), 0) << "placed before the PDU's result: " << l.TraceText();
  l.Tick(p, 1);
  const std::string answer = p.GetText(DeviceLW, 100, 100);
  // WholeAnswer places everything since the PDU as one text, with the call lines in front of the
  // result.
  EXPECT_EQ(answer, "\r\nRING\r\n\r\nRING\r\n\r\nNO CARRIER\r\n\r\n+CMGS: 1\r\n" + kOk);
  const host::AnswerJudgement j = host::JudgeModemAnswer(answer, host::AnswerExpect::Sent);
  EXPECT_EQ(j.verdict, host::AnswerVerdict::Accepted);
  EXPECT_EQ(j.reference, 1);
  EXPECT_EQ(l.modem.sent().size(), 1u);
}

// Line noise with a NUL before a PDU's result: every way of placing shows
// the result, without the NUL that would end the text for a reader.
TEST(LinkNoise, ANulOfLineNoiseDoesNotHideTheAnswer) {
  // The 0xFF byte survives, but the NUL is dropped by every style.
  const std::string noisy = std::string("\xFF\x00", 2) + "\r\n+CMGS: 1\r\n" + kOk;
  const std::string placed = "\xFF\r\n+CMGS: 1\r\n" + kOk;
  for (int style = 0; style < 3; ++style) {
    SCOPED_TRACE(kStyleNames[style]);
    host::Panel p;
    ModemLink l;
    l.placement = kStyles[style];
    auto send = [&](const std::string& command) {
      p.PutText(DeviceLW, 0, command, 100);
      p.PutText(DeviceLW, 100, "", 100);
      p.Bit(DeviceLB, 0) = 1;
      l.AfterCall(p);
      l.Tick(p, 2);
    };
    send("AT+CMGS=21\r\n");
    ModemFault fault = ModemFault::Garbage("<PDU>");
    fault.answer = noisy;
    l.modem.faults = {fault};
    send(kPdu21 + kCtrlZ);
    const std::string answer = p.GetText(DeviceLW, 100, 100);
    EXPECT_EQ(answer, placed) << l.TraceText();
    EXPECT_EQ(host::JudgeModemAnswer(answer, host::AnswerExpect::Sent).verdict,
              host::AnswerVerdict::Accepted);
  }
}

// The sender gives up on a PDU the network is slow to take and starts again
// with AT; the PDU's result comes while AT waits for its own answer. That
// OK is not AT's: the host placing whole answers waits for AT's own and
// places both.
TEST(LinkNoise, ALatePduResultDoesNotEndTheAnswerOfTheNextCommand) {
  host::Panel p;
  ModemLink l;
  l.placement = AnswerPlacement::WholeAnswer;
  l.modem.options().submitTicks = 300;
  auto send = [&](const std::string& command) {
    p.PutText(DeviceLW, 0, command, 100);
    p.PutText(DeviceLW, 100, "", 100);
    p.Bit(DeviceLB, 0) = 1;
    l.AfterCall(p);
  };
  send("ATE0\r\n");
  l.Tick(p, 2);
  send("AT+CMGS=21\r\n");
  l.Tick(p, 2);
  send(kPdu21 + kCtrlZ);
  const std::uint32_t pduSent = p.Ticks();
  // AT is placed 250 ticks after the PDU, while its result is still 51 ticks away.
  l.Tick(p, 250);
  // AT's answer comes 100 ticks after the usual delay, 101 ticks after AT: 351 ticks after the
  // PDU.
  l.modem.faults = {ModemFault::Late("AT", 100)};  // AT's answer after the PDU's result
  send("AT\r\n");
  const std::uint32_t atSent = p.Ticks();
  // The tick is pduSent + 300, one short of the PDU's result.
  l.Tick(p, pduSent + 300 - p.Ticks());
  EXPECT_EQ(p.Word(DeviceLW, 100), 0) << "placed the late PDU's result alone: " << l.TraceText();
  // By atSent + 101, both the PDU's result and AT's own OK have arrived and are placed together.
  l.Tick(p, atSent + 101 - p.Ticks());
  const std::string answer = p.GetText(DeviceLW, 100, 100);
  EXPECT_EQ(answer, "\r\n+CMGS: 1\r\n" + kOk + kOk) << l.TraceText();
  EXPECT_EQ(host::JudgeModemAnswer(answer, host::AnswerExpect::Ok).verdict,
            host::AnswerVerdict::Accepted);
}

}  // namespace
