// What real modules do on a panel's serial line, against both generations
// through the emulated modem: a restart into text mode between two parts or
// two messages, an Esc acknowledged late by a slow module, a network result
// that comes after the time-out, a call that rings during the network's
// wait, line noise with a NUL before a result, and a module that takes the
// LF after AT+CMGS into the PDU. For each: a send reported done reached every
// phone with its own text, nothing went out in text mode, and the send
// after the fault reaches every phone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chain_support.h"
#include "host/chain.h"
#include "host/layout.h"
#include "host/modem_link.h"
#include "host/server_pipeline.h"
#include "host/workdir.h"
#include "macro/codes.h"
#include "support.h"

namespace {

namespace reg = host::reg;
using host::ModemFault;
using host::ModemLink;

// Ticks are 100 ms; the reply time-out of both generations is 30 s.
constexpr int kReplyTimeout = 30;
constexpr std::uint32_t kPastTheTimeOut = 10 * kReplyTimeout + 100;

struct FieldFault {
  const char* name;
  // Sets the modem up before the first message.
  std::function<void(ModemLink&)> arrange;
  // Called after every plug-in call of the first message, to act at a moment
  // of the dialogue (a restart); may be empty.
  std::function<void(ModemLink&)> during;
  // Whether the first message may still be reported done (else it must fail).
  bool firstMayGo;
  // Whether the second message waits until the modem has said all it was
  // going to (as a station's send interval makes it), or starts at once.
  bool drain;
};

// Restarts the modem once, as soon as its first SMS was answered and
// nothing more is on its way: between two parts, or two recipients.
void RestartAfterFirstSms(ModemLink& link) {
  if (link.modem.restarts() != 0 || link.modem.sent().size() != 1 || link.AnswerPending()) return;
  link.modem.Restart();
}

void Drain(ModemLink& link, host::Panel& panel) {
  for (int i = 0; i < 5000 && link.AnswerPending(); ++i) link.Tick(panel);
}

const FieldFault kFaults[] =
    {
        {"restart_into_text_mode_between_parts",
         [](ModemLink& link) { link.modem.options().startsInTextMode = true; },
         RestartAfterFirstSms, false, false},
        {"restart_into_text_mode_on_at_cmgs",
         [](ModemLink& link) {
  link.modem.options().startsInTextMode = true;
  link.modem.faults.push_back(ModemFault::Restart("AT+CMGS", 1));
         },
         nullptr, false, true},
        {"late_prompt_then_esc_acknowledged_late",
         [](ModemLink& link) {
  link.answerDelay = 4;
  link.modem.options().escAnswersOk = true;
  link.modem.options().escOkTicks = 15;
  link.modem.faults.push_back(ModemFault::Late("AT+CMGS", kPastTheTimeOut, 1));
         },
         nullptr, false, true},
                 {"network_result_after_the_time_out",
                  [](ModemLink& link) {
  link.modem.faults.push_back(ModemFault::LateResult("<PDU>", kPastTheTimeOut, 1));
                  },
                  nullptr, false, false},
    {"a_call_rings_during_the_network_wait",
     [](ModemLink& link) {
  link.placement = host::AnswerPlacement::WholeAnswer;
  link.modem.faults.push_back(ModemFault::CallState("<PDU>", 20));
     },
     nullptr, true, false},
    {"nul_noise_before_the_result",
     [](ModemLink& link) { link.modem.faults.push_back(ModemFault::Glitch("<PDU>")); }, nullptr,
     true, false},
    {"lf_after_at_cmgs_taken_into_the_pdu",
     [](ModemLink& link) { link.modem.options().lfIntoPdu = true; }, nullptr, true, false},
    };

std::string Name(const ::testing::TestParamInfo<FieldFault>& info) { return info.param.name; }

void PrintTo(const FieldFault& f, std::ostream* os) { *os << f.name; }

// ---------------------------------------------------------------------------
// The server generation, both wirings: two messages of different events.

const char* const kNumbers[] = {"9161234567", "9261234567"};
const char* const kPhones[] = {"+79161234567", "+79261234567"};
// A first message of three parts, a second of one.
const std::string kFirst =
    "[Котельная №2]\n1. Давление выше нормы\n2. Пламя погасло\n3. Насос 3 остановлен\n";
const std::string kSecond = "[Котельная №2]\n1. Пламя погасло\n";

host::ServerSettings Station() {
  host::ServerSettings s;
  s.sendMode = 1;
  s.replyTimeout = kReplyTimeout;
  s.numbers.assign(std::begin(kNumbers), std::end(kNumbers));
  s.title = "Котельная №2";
  s.events = {{true, "Давление выше нормы"}, {true, "Пламя погасло"}, {true, "Насос 3 остановлен"}};
  return s;
}

class ServerFieldFault
    : public ::testing::TestWithParam<std::tuple<FieldFault, host::ServerChain>> {};

TEST_P(ServerFieldFault, ASendReportedDoneReachedEveryPhoneInPduMode) {
  const FieldFault& fault = std::get<0>(GetParam());
  host::WorkDir work;
  host::Panel panel;
  ModemLink link;
  host::ServerPipeline pipeline(MACRO_PLUGIN_DIR, std::get<1>(GetParam()));
  std::string error;
  ASSERT_TRUE(pipeline.Load(&error)) << error;
  panel.SetTicks(100);
  ASSERT_EQ(pipeline.StoreSettings(panel, Station()), 0);
  fault.arrange(link);
  if (fault.during) pipeline.onCall = [&](const std::string&, host::Panel&) { fault.during(link); };

  const host::PipelineRun first = pipeline.Run(panel, link, 0b111, /*forceSend=*/true);
  pipeline.onCall = nullptr;
  EXPECT_TRUE(link.modem.textSent().empty()) << "a PDU went out as text\n" << link.TraceText();
  if (first.result == TransmitComplete) {
    EXPECT_TRUE(fault.firstMayGo) << "reported done\n" << link.TraceText();
    for (const char* phone : kPhones) {
      const auto got = link.modem.inbox().For(phone);
      ASSERT_FALSE(got.empty()) << phone << " got nothing, but the send was reported done";
      EXPECT_EQ(got.back().text, kFirst) << phone;
    }
  } else {
    EXPECT_FALSE(fault.firstMayGo) << "failed with " << first.result << "\n" << link.TraceText();
  }

  // Right after the fault (or once the modem is quiet): the next message is
  // reported done only when each phone has it, and it is.
  if (fault.drain) Drain(link, panel);
  const std::size_t before = link.modem.inbox().All().size();
  const host::PipelineRun second = pipeline.Run(panel, link, 0b010, /*forceSend=*/true);
  EXPECT_EQ(second.result, TransmitComplete) << second.stoppedAt << "\n" << link.TraceText();
  for (const char* phone : kPhones) {
    const auto got = link.modem.inbox().For(phone);
    ASSERT_FALSE(got.empty()) << phone;
    EXPECT_EQ(got.back().text, kSecond) << phone << "\n" << link.TraceText();
  }
  EXPECT_GE(link.modem.inbox().All().size(), before + 2);
  EXPECT_TRUE(link.modem.textSent().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, ServerFieldFault,
                         ::testing::Combine(::testing::ValuesIn(kFaults),
                                            ::testing::Values(host::ServerChain::FlagChained,
                                                              host::ServerChain::ErrorWordOnly)),
                         [](const auto& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == host::ServerChain::FlagChained ? "_flags" : "_error_word");
});

// ---------------------------------------------------------------------------
// The chain: a message of two parts to two phones, then one of one part.

using testing_support::PutUnits;
using testing_support::StatusText;

const char kSuccess[] = "SMS has been send successfully.";
const char* const kChainPhones[] = {"+79123456789", "+79876543210"};

class ChainFieldFault : public ::testing::TestWithParam<FieldFault> {
 protected:
  void SetUp() override {
    if (testing_support::PanelTarget()) GTEST_SKIP() << "the sequencer is a PC build only";
    std::string error;
    ASSERT_TRUE(chain.AttachChain(MACRO_PLUGIN_DIR, &error)) << error;
    chain.values.replyTimeout = kReplyTimeout;
    chain.onCall = [this](int) {
      link.AfterCall(panel);
      link.Tick(panel);
      if (during) during(link);
    };
    PutUnits(panel, reg::kAlarmTitle, u"Котельная 3");
    for (int e = 0; e < 4; ++e) {
      PutUnits(panel, reg::kAlarmText + 20 * e,
               u"Авария датчика " + std::u16string(1, static_cast<char16_t>(u'A' + e)));
    }
    ASSERT_TRUE(testing_support::PutChainPhones(panel, {"9123456789", "9876543210"}));
  }

  // One message of the alarms in `mask`; whether it ended with success.
  bool Message(std::uint16_t mask) {
    panel.Word(DeviceRW, reg::kAlarmMaskA) = mask;
    panel.Word(DeviceRW, reg::kAlarmMaskB) = 0x00FF;
    EXPECT_TRUE(chain.StartMessage());
    for (int calls = 0; chain.Step() >= 0 && calls < 20000; ++calls) {
    }
    EXPECT_TRUE(chain.AtRest());
    return StatusText(panel) == kSuccess;
  }

  std::string LastText(const char* phone) const {
    const auto got = link.modem.inbox().For(phone);
    return got.empty() ? std::string() : got.back().text;
  }

  host::Panel panel;
  ModemLink link;
  host::ChainDispatcher chain{panel};
  std::function<void(ModemLink&)> during;
};

TEST_P(ChainFieldFault, SuccessOnlyWhenEveryPhoneHasTheMessage) {
  const FieldFault& fault = GetParam();
  fault.arrange(link);
  during = fault.during;
  const std::string first =
      "Котельная 3\n1. Авария датчика A\n2. Авария датчика B\n3. Авария датчика C\n"
      "4. Авария датчика D\n";
  const bool firstWent = Message(0x000F);
  during = nullptr;
  EXPECT_TRUE(link.modem.textSent().empty()) << "a PDU went out as text\n" << link.TraceText();
  if (firstWent) {
    for (const char* phone : kChainPhones) EXPECT_EQ(LastText(phone), first) << phone;
  }
  EXPECT_TRUE(link.modem.inbox().Pending().empty() || !firstWent) << "success with a part missing";

  if (fault.drain) Drain(link, panel);
  ASSERT_TRUE(Message(0x0002)) << StatusText(panel) << "\n" << link.TraceText();
  for (const char* phone : kChainPhones) {
    EXPECT_EQ(LastText(phone), "Котельная 3\n1. Авария датчика B\n") << phone << "\n"
                                                                     << link.TraceText();
  }
  EXPECT_TRUE(link.modem.textSent().empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, ChainFieldFault, ::testing::ValuesIn(kFaults), Name);

}  // namespace
