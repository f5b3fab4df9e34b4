// Whole chain runs through the dispatcher and the emulated modem: the SMS
// each phone receives, the PDUs checked by the modem's own decoder and left
// for python-gammu, and the runs in which the modem falls silent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain_pdu_dump.h"
#include "chain_support.h"
#include "host/chain.h"
#include "host/modem_link.h"
#include "host/workdir.h"

namespace {

using testing_support::PutUnits;
using testing_support::StatusText;

// The status text the chain leaves on the panel when the message was sent to every phone, compared
// in full.
const char kSuccess[] = "SMS has been send successfully.";
// The set-up as placed: the first command behind an Esc.
const std::vector<std::string> kSetUp = {"\x1b", "AT\r", "ATE0\r", "AT+CMGF=0\r",
                                         "AT+CSCS=\"UCS2\"\r"};
// The 10-digit numbers stored on the panel in SetUp reach the modem with +7 in front.
const std::vector<std::string> kPhones = {"+79123456789", "+79876543210"};

// Each test drives the chain plug-ins from MACRO_PLUGIN_DIR through the dispatcher, with one
// emulated modem behind the panel.
class ChainThroughModem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_support::PanelTarget()) GTEST_SKIP() << "the sequencer is a PC build only";
    std::string error;
    ASSERT_TRUE(chain.AttachChain(MACRO_PLUGIN_DIR, &error)) << error;
    chain.values.replyTimeout = 5;
    // After every plug-in call the link first handles what the call placed, then advances one
    // tick.
    chain.onCall = [this](int) {
      link.AfterCall(panel);
      link.Tick(panel);
    };
    // Mask A 0x000B selects entries 0, 1 and 3, which sit 20 words apart. Entry 2, "Not listed" at
    // kAlarmText + 40, has its bit clear and must not appear in the message.
    panel.Word(DeviceRW, reg::kAlarmMaskA) = 0x000B;
    panel.Word(DeviceRW, reg::kAlarmMaskB) = 0x00FF;
    PutUnits(panel, reg::kAlarmTitle, u"\u041a\u043e\u0442\u0435\u043b\u044c\u043d\u0430\u044f 3");
    PutUnits(panel, reg::kAlarmText, u"Pressure high");
    PutUnits(panel, reg::kAlarmText + 20, u"Temperature low");
    PutUnits(panel, reg::kAlarmText + 40, u"Not listed");
    PutUnits(panel, reg::kAlarmText + 60,
             u"\u041d\u0430\u0441\u043e\u0441 2: \u0430\u0432\u0430\u0440\u0438\u044f");
    ASSERT_TRUE(testing_support::PutChainPhones(panel, {"9123456789", "9876543210"}));
  }

  // One message from bit 7 until the chain rests; the commands it placed.
  std::vector<std::string> Message() {
    // Only commands traced from this point count, so a second message's commands are kept apart
    // from the first's.
    std::size_t from = link.trace().size();
    EXPECT_TRUE(chain.StartMessage());
    int calls = 0;
    // Steps until Step returns a negative value, with 5000 calls as a bound against a chain that
    // never rests.
    while (chain.Step() >= 0 && ++calls < 5000) {
    }
    EXPECT_TRUE(chain.AtRest()) << "vector " << chain.values.macroVector << ", failures "
                                << chain.values.failureMask << ", sequencer "
                                << chain.values.sequencerState;
    EXPECT_TRUE(chain.violations.empty());
    std::vector<std::string> commands;
    for (std::size_t i = from; i < link.trace().size(); ++i) {
      if (link.trace()[i].kind == host::ModemTraceKind::Command)
        commands.push_back(link.trace()[i].text);
    }
    return commands;
  }

  // The text each phone received, in order.
  std::vector<std::string> Received(const std::string& phone) const {
    std::vector<std::string> texts;
    for (const host::ReceivedSms& sms : link.modem.inbox().For(phone)) texts.push_back(sms.text);
    return texts;
  }

  std::vector<std::string> SentPdus() const {
    std::vector<std::string> pdus;
    for (const host::SentSms& s : link.modem.sent()) pdus.push_back(s.hex);
    return pdus;
  }

  // Returns the first n items, or all of them when there are fewer, so a short trace fails the
  // comparison instead of reading past the end.
  static std::vector<std::string> Head(const std::vector<std::string>& v, std::size_t n) {
    return std::vector<std::string>(v.begin(),
                                    v.begin() + static_cast<long>(std::min(n, v.size())));
  }

  host::Panel panel;
  host::ModemLink link;
  host::ChainDispatcher chain{panel};
};

// The expected text is the title line, then the selected entries numbered 1 to 3 in mask order,
// each line ending in a newline.
const std::u16string kMessage =
    u"\u041a\u043e\u0442\u0435\u043b\u044c\u043d\u0430\u044f 3\n"
    u"1. Pressure high\n2. Temperature low\n"
    u"3. \u041d\u0430\u0441\u043e\u0441 2: \u0430\u0432\u0430\u0440\u0438\u044f\n";

TEST_F(ChainThroughModem, EveryPhoneReceivesTheAlarmList) {
  std::vector<std::string> commands = Message();
  EXPECT_EQ(StatusText(panel), kSuccess);
  EXPECT_EQ(Head(commands, 5), kSetUp);
  std::string text = testing_support::Utf8(kMessage);
  for (const std::string& phone : kPhones)
    EXPECT_EQ(Received(phone), std::vector<std::string>{text}) << phone;
  ASSERT_EQ(link.modem.sent().size(), 2u);
  for (const host::SentSms& s : link.modem.sent()) {
    // Data coding 0x08 is the SMS UCS2 alphabet, and no concatenation header means the message fit
    // in one part.
    EXPECT_EQ(s.pdu.dataCoding, 0x08);
    EXPECT_FALSE(s.pdu.concat.has_value());
  }
  testing_support::DumpChainPdus("modem_short", kMessage, kPhones, SentPdus());

  // A second message sends the whole set-up again (the modem may have
  // restarted in between) and reaches both phones again.
  commands = Message();
  EXPECT_EQ(StatusText(panel), kSuccess);
  EXPECT_EQ(Head(commands, 5), kSetUp);
  // Each phone now holds two messages.
  for (const std::string& phone : kPhones) EXPECT_EQ(Received(phone).size(), 2u) << phone;
}

TEST_F(ChainThroughModem, ALongListArrivesInConcatenatedParts) {
  std::u16string want = u"\u041a\u043e\u0442\u0435\u043b\u044c\u043d\u0430\u044f 3\n";
  // Both masks have every bit set, selecting all 16 entries written below.
  panel.Word(DeviceRW, reg::kAlarmMaskA) = 0xFFFF;
  panel.Word(DeviceRW, reg::kAlarmMaskB) = 0xFFFF;
  for (int e = 0; e < 16; ++e) {
    std::u16string entry = u"\u0414\u0430\u0442\u0447\u0438\u043a " +
                           std::u16string(1, static_cast<char16_t>(u'A' + e)) +
                           u": \u0430\u0432\u0430\u0440\u0438\u044f!!!!";
    PutUnits(panel, reg::kAlarmText + 20 * e, entry);
    std::string number = std::to_string(e + 1) + ". ";
    want += std::u16string(number.begin(), number.end()) + entry + u"\n";
  }
  Message();
  EXPECT_EQ(StatusText(panel), kSuccess);
  for (const std::string& phone : kPhones) {
    std::vector<host::ReceivedSms> got = link.modem.inbox().For(phone);
    ASSERT_EQ(got.size(), 1u) << phone;
    EXPECT_EQ(got[0].parts, 7);
    EXPECT_EQ(got[0].text, testing_support::Utf8(want));
  }
  // No part is left waiting for the rest of its message.
  EXPECT_TRUE(link.modem.inbox().Pending().empty());
  testing_support::DumpChainPdus("modem_long", want, kPhones, SentPdus());
}

// A silent modem ends the chain with the request name; the chain rests, and
// the next message repeats the whole set-up and gets through.
TEST_F(ChainThroughModem, ASilentModemEndsTheChainAndTheNextMessageStartsOver) {
  struct Case {
    const char* command;
    const char* text;
  } cases[] = {
      {"AT", "ERROR: not response to the request 'AT'!"},
      {"AT+CMGS", "ERROR: not response to the request 'AT+CMGS'!"},
  };
  std::size_t delivered = 0;
  // Each case silences one request. The status text names that request, no send flags stay set and
  // no SMS arrives. The following message must start again from the Esc and AT and reach both
  // phones, raising the delivered count by two.
  for (const Case& c : cases) {
    link.modem.faults = {host::ModemFault::Silent(c.command, 1)};
    Message();
    EXPECT_EQ(StatusText(panel), c.text);
    EXPECT_EQ(chain.values.sendFlags, 0);
    EXPECT_EQ(link.modem.inbox().All().size(), delivered) << "nothing was sent";

    std::vector<std::string> commands = Message();
    EXPECT_EQ(Head(commands, 5), kSetUp) << "the set-up again after " << c.command;
    EXPECT_EQ(StatusText(panel), kSuccess);
    delivered += 2;
    EXPECT_EQ(link.modem.inbox().All().size(), delivered);
  }
}

// The connection-profile chain: net_send_connection places one parameter per
// call, macro 13 waits for each "OK" and moves on until the seventh.
TEST(ConnectionProfileThroughModem, EveryParameterReachesTheModem) {
  host::WorkDir work;
  // The settings file is 208 zero-padded bytes of fixed fields: conType at 0, inactTo at 6, user
  // at 12, passwd at 44, apn at 76, dns1 at 176 and dns2 at 192. For example, the apn field spans
  // the 100 bytes from 76 to 175.
  std::string file(208, '\0');
  auto put = [&file](std::size_t at, const std::string& text) {
    file.replace(at, text.size(), text);
  };
  put(0, "GPRS0");
  put(6, "20");
  put(12, "panel");
  put(44, "secret");
  put(76, "internet.example");
  put(176, "10.0.0.1");
  put(192, "10.0.0.2");
  ASSERT_TRUE(work.Write("gprs_ConnectionProfileSettings.bin", file));

  host::Panel panel;
  host::ModemLink link;
  host::ChainDispatcher chain(panel);
  // Only this chain's two macros are attached: the plug-in that places each parameter, and the
  // host's after-command macro that waits on the reply.
  ASSERT_TRUE(chain.Attach(
      kGprsSendConnectionMacro,
      testing_support::LoadOrFail(testing_support::PluginPath("net_send_connection"))));
  ASSERT_TRUE(chain.Attach(kGprsAfterCommandMacro, host::AfterConnectionCommand));
  chain.values.replyTimeout = 5;
  chain.onCall = [&](int) {
    link.AfterCall(panel);
    link.Tick(panel);
  };
  ASSERT_TRUE(chain.StartConnection(GprsProfileConType));
  int calls = 0;
  while (chain.Step() >= 0 && ++calls < 1000) {
  }
  EXPECT_TRUE(chain.AtRest());
  // After the seventh parameter, dns2, the command index stands one past GprsProfileDns2.
  EXPECT_EQ(chain.values.profileCommand, GprsProfileDns2 + 1);
  EXPECT_TRUE(chain.violations.empty());
  // Each parameter reaches the modem as profile 0, name and value, in file order.
  EXPECT_EQ(link.modem.connectionSettings(),
            (std::vector<std::string>{"0,conType,GPRS0", "0,inactTo,20", "0,user,panel",
                                      "0,passwd,secret", "0,apn,internet.example",
                                      "0,dns1,10.0.0.1", "0,dns2,10.0.0.2"}));

  // A refused parameter ends the chain on that parameter.
  link.modem.faults = {host::ModemFault::Error("at^sics=0,apn")};
  // With apn refused, the chain rests and profileCommand stays at GprsProfileApn. calls keeps
  // counting from the first run, hence the bound of 2000.
  ASSERT_TRUE(chain.StartConnection(GprsProfileConType));
  while (chain.Step() >= 0 && ++calls < 2000) {
  }
  EXPECT_TRUE(chain.AtRest());
  EXPECT_EQ(chain.values.profileCommand, GprsProfileApn);
}

}  // namespace
