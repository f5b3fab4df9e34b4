// panelsim run: the station's scheduler and pipeline in virtual time. A send
// is raised when the send mode says, held back by the interval until the
// time it names, retried after a failure in mode 0 only, and every raised
// send ends with what each phone received; the exit status says whether
// every raised send was delivered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands.h"
#include "host/workdir.h"
#include "panelsim/station_run.h"
#include "support.h"

namespace {

using Args = std::vector<std::string>;

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

Ran RunCmd(const Args& args) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Ran r;
  r.status = panelsim::RunRun(args);
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The timeline entries of a --json run, one a line, of one kind.
std::vector<std::string> Entries(const std::string& json, const std::string& kind) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < json.size()) {
    std::size_t end = json.find('\n', at);
    if (end == std::string::npos) end = json.size();
    const std::string line = json.substr(at, end - at);
    if (Contains(line, "\"kind\": \"" + kind + "\"")) out.push_back(line);
    at = end + 1;
  }
  return out;
}

std::vector<std::string> Ticks(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const std::string& e : entries) {
    const std::size_t at = e.find("\"tick\": ") + 8;
    out.push_back(e.substr(at, e.find(',', at) - at));
  }
  return out;
}

// A station of two recipients and two events, in the mode given, with a send
// interval of one minute (600 ticks) unless another is given.
class RunStation : public testing::Test {
 protected:
  std::string Station(int mode, int interval = 1) {
    const std::string name = "mode" + std::to_string(mode) +
                             (interval == 1 ? "" : "-" + std::to_string(interval)) + ".toml";
    const std::string toml =
        "[send_settings]\nscheduleEnabled = 1\nsendMode = " + std::to_string(mode) +
        "\nsendInterval = " + std::to_string(interval) +
        "\nreplyTimeout = 60\n\n"
        "[recipient_list]\ncount = 2\nnumbers = [\"9035551122\", \"9035553344\"]\n\n"
        "[message_template]\ntitle = \"Насосная 7\"\n\n"
        "[message_template.event.0]\nenabled = true\ntext = \"Авария насоса 1\"\n\n"
        "[message_template.event.1]\nenabled = true\ntext = \"Low tank level\"\n";
    EXPECT_TRUE(work_.Write(name, toml));
    return work_.path() + "/" + name;
  }
  host::WorkDir work_;
};

TEST_F(RunStation, ModeOneSendsOnChangesAndTheIntervalHoldsThemBack) {
  const Ran r =
      RunCmd({"--settings", Station(1), "--events", "0s=0x0001 90s=0x0003 10m=0x0000", "--json"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Nothing may go in the first minute after the panel's start; the change at
  // 90 s waits for a minute after the send at 60 s.
  EXPECT_EQ(Ticks(Entries(r.out, "held")), (std::vector<std::string>{"0", "900"}));
  EXPECT_TRUE(Contains(Entries(r.out, "held")[0], "\"mayGo\": \"00:01:00.0\", \"mayGoTick\": 600"))
      << r.out;
  EXPECT_TRUE(Contains(Entries(r.out, "held")[1], "\"mayGo\": \"00:02:00.0\", \"mayGoTick\": 1200"))
      << r.out;
  const auto raised = Entries(r.out, "raised");
  EXPECT_EQ(Ticks(raised), (std::vector<std::string>{"600", "1200", "6000"}));
  for (const std::string& e : raised) EXPECT_TRUE(Contains(e, "\"why\": \"changed\"")) << e;
  EXPECT_TRUE(Contains(raised[1], "changed from 0x0001 to 0x0003")) << raised[1];
  EXPECT_TRUE(Contains(raised[2], "\"mask\": 0")) << raised[2];
  EXPECT_EQ(Ticks(Entries(r.out, "events")), (std::vector<std::string>{"0", "900", "6000"}));
  // Each phone, each send, what it received.
  const auto received = Entries(r.out, "received");
  ASSERT_EQ(received.size(), 6u) << r.out;
  EXPECT_TRUE(Contains(received[0],
                       "\"number\": \"+79035551122\", \"parts\": 1, "
                       "\"sms\": \"[Насосная 7]\\n1. Авария насоса 1\\n\""))
      << received[0];
  EXPECT_TRUE(Contains(received[3],
                       "\"sms\": \"[Насосная 7]\\n1. Авария насоса 1\\n2. Low tank level\\n\""))
      << received[3];
  EXPECT_TRUE(Contains(received[5], "\"number\": \"+79035553344\"")) << received[5];
  EXPECT_TRUE(Contains(received[5], "ОК.")) << "all clear: " << received[5];
  for (const std::string& e : Entries(r.out, "outcome"))
    EXPECT_TRUE(Contains(e, "\"delivered\": true")) << e;
  EXPECT_TRUE(Contains(r.out, "\"sends\": 3,\n  \"delivered\": 3,\n  \"allDelivered\": true\n}"))
      << r.out;
}

TEST_F(RunStation, ModeZeroSendsWhileActiveOncePerInterval) {
  // Mode 0 repeats the send every interval while events are active: the wait
  // for the next repeat is the period, not a hold. Held back is a send that is
  // news: the first after the panel's start, or events that changed or came
  // back since the last send.
  const struct {
    const char* events;
    std::vector<std::string> raised, held, masks;
  } cases[] = {
      {"0s=0x0002 150s=0", {"600", "1200"}, {"0"}, {"2", "2"}},
      {"0s=0x0002 70s=0x0003 150s=0", {"600", "1200"}, {"0", "700"}, {"2", "3"}},
      {"0s=0x0002 70s=0 80s=0x0002 150s=0", {"600", "1200"}, {"0", "800"}, {"2", "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.events);
    const Ran r = RunCmd({"--settings", Station(0), "--events", c.events, "--for", "5m", "--json"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto raised = Entries(r.out, "raised");
    EXPECT_EQ(Ticks(raised), c.raised);
    for (std::size_t i = 0; i < raised.size() && i < c.masks.size(); ++i) {
      EXPECT_TRUE(Contains(raised[i],
                           "\"why\": \"active\", \"mask\": " + c.masks[i] + ", \"retry\": false"))
          << raised[i];
    }
    const auto held = Entries(r.out, "held");
    EXPECT_EQ(Ticks(held), c.held) << r.out;
    for (const std::string& h : held) {
      const std::string tick = Ticks({h})[0];
      EXPECT_TRUE(Contains(h, tick == "0" ? "\"mayGoTick\": 600" : "\"mayGoTick\": 1200")) << h;
    }
    EXPECT_EQ(Entries(r.out, "received").size(), 4u);
    EXPECT_TRUE(Contains(r.out, "\"durationTicks\": 3000")) << r.out;
  }
}

// The scheduler keeps a failed send's code in LW 6007 on the calls that
// raise nothing; the run goes on calling it, and the retry comes once the
// interval (here longer than the failed send) has passed.
TEST_F(RunStation, AKeptFailureCodeDoesNotStopTheScheduler) {
  const Ran r = RunCmd({"--settings", Station(1, 3), "--events", "0s=0x0001", "--fault",
                        "30s=silent:AT+CMGS", "--for", "8m", "--json"});
  const auto raised = Entries(r.out, "raised");
  ASSERT_GE(raised.size(), 2u) << r.out;
  EXPECT_TRUE(Contains(raised[1], "\"retry\": true")) << raised[1];
  EXPECT_FALSE(Contains(r.out, "srv_dispatch stopped")) << r.out;
}

TEST_F(RunStation, AFailedSendIsRetriedOnceTheIntervalHasPassed) {
  struct Case {
    int mode;
    std::vector<std::string> retry;  // the "retry" member of each send raised
  };
  // The fault is armed at 30 s and hits the first AT+CMGS: the send raised at
  // 60 s fails after the reply time-out (60 s). The scheduler raises it again
  // once the interval has passed, in mode 1 too (the transmitter marks the
  // send failed), and it goes. In mode 1 the events going off at
  // 2.5 min make one more send, held back until a minute after the retry.
  const Case cases[] = {
      {0, {"false", "true"}},
      {1, {"false", "true", "false"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    const Ran r = RunCmd({"--settings", Station(c.mode), "--events", "0s=0x0001 150s=0", "--fault",
                          "30s=silent:AT+CMGS", "--for", "4m", "--json"});
    EXPECT_EQ(r.status, 1) << "a raised send was not delivered\n" << r.out << r.err;
    EXPECT_EQ(Ticks(Entries(r.out, "fault")), (std::vector<std::string>{"300"}));
    const auto raised = Entries(r.out, "raised");
    ASSERT_EQ(raised.size(), c.retry.size()) << r.out;
    for (std::size_t i = 0; i < raised.size(); ++i) {
      EXPECT_TRUE(Contains(raised[i], "\"retry\": " + c.retry[i])) << raised[i];
    }
    EXPECT_EQ(Ticks(raised)[0], "600");
    EXPECT_EQ(Ticks(raised)[1], "1237")
        << "right after the failed send ended (the Esc's 2 s, the set-up, the minute's wait)";
    EXPECT_TRUE(Contains(raised[1], "a retry after the failed send at 00:01:00.0")) << raised[1];
    const auto outcomes = Entries(r.out, "outcome");
    ASSERT_EQ(outcomes.size(), raised.size());
    EXPECT_TRUE(Contains(outcomes[0], "\"delivered\": false, \"result\": 230")) << outcomes[0];
    EXPECT_TRUE(Contains(outcomes[0],
                         "{\"number\": \"+79035551122\", \"delivered\": false, \"references\": [], "
                         "\"why\": \"the transmission stopped before its PDU (230 ErrReplyTimeout"))
        << outcomes[0];
    EXPECT_TRUE(Contains(outcomes[1], "\"delivered\": true, \"result\": 1")) << outcomes[1];
    EXPECT_TRUE(Contains(r.out, "\"allDelivered\": false")) << r.out;
  }
}

// Mode 1: a send fails, then the events clear before its retry. The retry
// carries the state as it is then, the all-clear, so the phones do not keep
// the alarm of the failed send for ever.
TEST_F(RunStation, AnAllClearFollowsAFailedSend) {
  const Ran r = RunCmd({"--settings", Station(1, 2), "--events", "1m=0x1 5m=0x3 6m=0", "--fault",
                        "5m=error:AT+CMGS", "--for", "30m"});
  EXPECT_EQ(r.status, 1) << "one raised send was not delivered\n" << r.out << r.err;
  const std::size_t retry = r.out.find(
      "00:07:00.0  raised    mode 1: the last send did not go out; the events are now 0x0000");
  ASSERT_NE(retry, std::string::npos) << r.out;
  const std::string after = r.out.substr(retry);
  for (const char* phone : {"+79035551122", "+79035553344"}) {
    EXPECT_TRUE(Contains(after, std::string("received  ") + phone +
                                    ", 1 part:\n"
                                    "                        [Насосная 7]\n"
                                    "                        ОК.\n"))
        << phone << "\n"
        << after;
  }
  EXPECT_TRUE(Contains(r.out, "\n3 sends raised, 2 delivered to every recipient, 1 not\n"))
      << r.out;
}

TEST_F(RunStation, TextOutputAndEventsFile) {
  ASSERT_TRUE(
      work_.Write("events.txt", "# the pump fails, then recovers\n0s=0x0001   # on\n\n90s = 0\n"));
  const Ran bad = RunCmd({"--settings", Station(1), "--events-file", work_.path() + "/events.txt"});
  EXPECT_EQ(bad.status, 2) << "\"90s = 0\" is three items";
  EXPECT_TRUE(Contains(bad.err, "events.txt line 4: '90s' is not TIME=VALUE")) << bad.err;

  ASSERT_TRUE(
      work_.Write("events.txt", "# the pump fails, then recovers\n0s=0x0001   # on\n\n90s=0\n"));
  const Ran r = RunCmd({"--settings", Station(1), "--events-file", work_.path() + "/events.txt"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "settings: " + work_.path() + "/mode1.toml");
  EXPECT_TRUE(Contains(
      r.out, "00:01:00.0  raised    mode 1: the active events changed from 0x0000 to 0x0001\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out,
                       "  received  +79035553344, 1 part:\n"
                       "                        [Насосная 7]\n"
                       "                        1. Авария насоса 1\n"))
      << r.out;
  EXPECT_TRUE(
      Contains(r.out, "                      +79035551122: delivered (message reference 1)\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "\n2 sends raised, 2 delivered to every recipient, 0 not\n"))
      << r.out;

  const Ran sample = RunCmd({"--events", "0s=1"});
  EXPECT_EQ(sample.status, 0) << sample.out;
  EXPECT_EQ(sample.out.substr(0, sample.out.find('\n')),
            "settings: sample (no --settings or --dir given)");
}

// A run cut short by --for names the events and faults it did not reach
// instead of dropping them without a word; run to its default end, it
// reaches them all.
TEST_F(RunStation, WhatFallsAfterTheEndIsNamed) {
  const Args timeline = {"--settings", Station(1),         "--events", "0s=0x0001 90s=0x0003 10m=0",
                         "--fault",    "2m=silent:AT+CMGS"};
  const struct {
    Args more;
    const char* text;  // the line of the text output, "" for none
    const char* json;  // the JSON member
  } cases[] = {
      {{"--for", "30s"},
       "not played, at or after the end: events 0x0003 at 00:01:30.0, fault silent:AT+CMGS at "
       "00:02:00.0, events 0x0000 at 00:10:00.0\n",
       "\"notPlayed\": [{\"time\": \"00:01:30.0\", \"tick\": 900, \"kind\": \"events\", "
       "\"text\": \"0x0003\"}, {\"time\": \"00:02:00.0\", \"tick\": 1200, \"kind\": \"fault\", "
       "\"text\": \"silent:AT+CMGS\"}, {\"time\": \"00:10:00.0\", \"tick\": 6000, \"kind\": "
       "\"events\", \"text\": \"0x0000\"}]"},
      {{"--for", "100s"},
       "not played, at or after the end: fault silent:AT+CMGS at 00:02:00.0, events 0x0000 at "
       "00:10:00.0\n",
       "\"notPlayed\": [{\"time\": \"00:02:00.0\""},
      {{}, "", "\"notPlayed\": []"},
  };
  for (const auto& c : cases) {
    Args args = timeline;
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Ran text = RunCmd(args);
    if (*c.text != '\0') {
      EXPECT_TRUE(Contains(text.out, c.text)) << text.out;
    } else {
      EXPECT_FALSE(Contains(text.out, "not played")) << text.out;
    }
    args.push_back("--json");
    const Ran json = RunCmd(args);
    EXPECT_TRUE(Contains(json.out, c.json)) << json.out;
  }
}

// A timeline item gives the active events as a mask or, as send --active
// takes them, by number; times run up to days.
TEST(RunTimeline, TakesMasksOrEventNumbersAndTimesUpToDays) {
  const struct {
    const char* text;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> changes;  // tick, mask; none: refused
    const char* error;                                             // part of the refusal
  } cases[] = {
      {"0s=0,1", {{0, 0x0003}}, ""},
      {"0s=0x0003", {{0, 0x0003}}, ""},
      {"0s=3", {{0, 0x0003}}, ""},
      {"90s=3,15", {{900, 0x8008}}, ""},
      {"1d=0", {{864000, 0}}, ""},
      {"1d2h=1", {{936000, 1}}, ""},
      {"2d=0,1 1h=0", {{36000, 0}, {1728000, 0x0003}}, ""},
      {"0s=0,,1", {}, "'0,,1' is not a list of event numbers 0 to 15"},
      {"0s=0,16", {}, "'0,16' is not a list of event numbers 0 to 15"},
      {"0s=1,", {}, "'1,' is not a list of event numbers 0 to 15"},
      {"0s=,1", {}, "',1' is not a list of event numbers 0 to 15"},
      {"0s=-1,2", {}, "'-1,2' is not a list of event numbers 0 to 15"},
      {"0s=x", {}, "'x' is not an event mask (0 to 0xFFFF) or a list of event numbers"},
      {"1w=1", {}, "'1w' is not a time (90s, 10m, 1h, 2d, 1m30s, 500ms)"},
  };
  for (const auto& c : cases) {
    std::vector<panelsim::MaskChange> changes;
    std::string error;
    const bool ok = panelsim::ParseTimeline(c.text, "--events", false, &changes, &error);
    EXPECT_EQ(ok, !c.changes.empty()) << c.text << ": " << error;
    if (!ok) {
      EXPECT_TRUE(Contains(error, c.error)) << c.text << ": " << error;
      continue;
    }
    std::vector<std::pair<std::uint32_t, std::uint16_t>> got;
    for (const panelsim::MaskChange& m : changes) got.emplace_back(m.tick, m.mask);
    EXPECT_EQ(got, c.changes) << c.text;
  }
}

TEST_F(RunStation, InputErrorsAreExitStatus2) {
  const std::string station = Station(1);
  const Args wrong[] = {
      {"--settings", station},
      {"--settings", station, "--events", "0s=1", "--events-file", station},
      {"--settings", station, "--events", "0s=0x10000"},
      {"--settings", station, "--events", "0s=-1"},
      {"--settings", station, "--events", "5x=1"},
      {"--settings", station, "--events", "150ms=1"},
      {"--settings", station, "--events", "0s"},
      {"--settings", station, "--events", "0s=0,16"},
      {"--settings", station, "--events", "0s=1", "--fault", "10s=sometimes:AT"},
      {"--settings", station, "--events", "0s=1", "--fault", "silent:AT+CMGS"},
      {"--settings", station, "--events", "0s=1", "--for", "0s"},
      {"--settings", station, "--events", "0s=1", "--chain", "other"},
      {"--settings", station, "--events", "0s=1", "--dir", work_.path()},
      {"--dir", work_.path() + "/absent", "--events", "0s=1"},
      {"--events-file", work_.path() + "/absent.txt"},
      {"--events", "0s=1", "--unknown"},
  };
  for (const Args& a : wrong) {
    std::string line;
    for (const auto& s : a) line += s + " ";
    EXPECT_EQ(RunCmd(a).status, 2) << line;
  }
  EXPECT_EQ(RunCmd({"--help"}).status, 0);
}

}  // namespace
