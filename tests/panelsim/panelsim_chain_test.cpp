// panelsim chain: its exit status follows the messages it sent, and it
// refuses texts and numbers that do not fit the recipe registers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands.h"
#include "panelsim/chain_run.h"
#include "support.h"

namespace {

using Args = std::vector<std::string>;

TEST(PanelsimChain, SucceedsOnlyWhenEveryMessageGotThrough) {
  if (testing_support::PanelTarget()) GTEST_SKIP() << "the sequencer is a PC build only";
  EXPECT_EQ(panelsim::RunChain(Args{}), 0) << "the sample recipe";
  EXPECT_EQ(panelsim::RunChain(Args{"--title", "Котельная", "--alarm", "Насос 1", "--alarm", "Door",
                                    "--mask-a", "2", "--phone", "9161234567", "--messages", "2"}),
            0);
  EXPECT_EQ(panelsim::RunChain(Args{"--silent", "AT+CMGS", "--messages", "2", "--timeout", "2"}), 1)
      << "the first message fails";
  EXPECT_EQ(panelsim::RunChain(Args{"--help"}), 0);
  EXPECT_EQ(panelsim::RunChain(Args{"--quiet", "--calls"}), 0);
}

TEST(PanelsimChain, RejectsWhatDoesNotFit) {
  const Args wrong[] = {{"--alarm", std::string(21, 'x')},
                        {"--title", "123456789012345678901"},
                        {"--phone", "91234567890"},
                        // numbers keep the rule of the settings, not just what the builder takes
                        {"--phone", "12345"},
                        {"--phone", "916123"},
                        {"--phone", "+79161234567"},
                        {"--phone", "89161234567"},
                        {"--phone", "916 123-45-67"},
                        // what UCS2 cannot carry
                        {"--alarm", "Утечка газа \U0001F525"},
                        {"--title", "\U0001F525"},
                        {"--mask-a", "65536"},
                        {"--messages", "0"},
                        {"--timeout"},
                        {"--colour", "red"}};
  for (const Args& a : wrong) EXPECT_EQ(panelsim::RunChain(a), 2) << a[0];
  Args many;
  for (int i = 0; i < 17; ++i) many.insert(many.end(), {"--alarm", "a"});
  EXPECT_EQ(panelsim::RunChain(many), 2);
}

// --silent names the start of an input the chain gives the modem; one that
// can match none would leave every input answered and the run "pass".
TEST(PanelsimChain, SilentMustNameAnInputTheChainSends) {
  for (const char* never : {"FOO", "AT+CMGS=17x", "<PDU>0G", "ATD"}) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = panelsim::RunChain(Args{"--silent", never});
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2) << never;
    EXPECT_EQ(out, "") << never << ": nothing ran";
    EXPECT_NE(err.find(never), std::string::npos) << err;
    for (const char* valid : {"AT+CMGS=", "<PDU>", "ATE0", "AT+CMGF=0"}) {
      EXPECT_NE(err.find(valid), std::string::npos) << never << " names " << valid << ":\n" << err;
    }
  }
  if (testing_support::PanelTarget()) GTEST_SKIP() << "the sequencer is a PC build only";
  // Any case, and a start as long as the whole input, are inputs the chain sends.
  for (const char* hits : {"at+cmgs", "AT+CMGS=1", "<pdu>00", "ate0"}) {
    testing::internal::CaptureStdout();
    const int status = panelsim::RunChain(Args{"--silent", hits, "--timeout", "2", "--quiet"});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1) << hits << ": the silenced input fails the message\n" << out;
  }
}

// The sender gives a long PDU in two halves; the first draws no answer by
// design and is not shown as a problem. The modem's answer to the whole PDU is.
TEST(PanelsimChain, APduInTwoHalvesShowsNoProblemWhenItGoesThrough) {
  if (testing_support::PanelTarget()) GTEST_SKIP() << "the sequencer is a PC build only";
  panelsim::ChainRunInput in;
  in.plugins = MACRO_PLUGIN_DIR;
  in.title = "Boiler house";
  in.alarms = {"Pressure high", "Temperature low", "Pump 2 failure", "Door open", "Flame lost"};
  in.phones = {"9161234567"};
  in.maskA = in.maskB = 0x1F;
  const panelsim::ChainRun run = panelsim::RunChainMessages(in);
  ASSERT_EQ(run.error, "");
  ASSERT_EQ(run.messages.size(), 1u);
  const std::string& traffic = run.messages[0].traffic;
  EXPECT_TRUE(run.Ok()) << traffic;
  EXPECT_EQ(traffic.find("PDU not ended"), std::string::npos) << traffic;
  // The first half: a line to the modem that is neither a command nor a PDU's end.
  bool half = false;
  for (std::size_t at = traffic.find("-> 00"); at != std::string::npos;
       at = traffic.find("-> 00", at + 1)) {
    const std::size_t end = traffic.find('\n', at);
    half = half || traffic.compare(end - 2, 2, "^Z") != 0;
  }
  EXPECT_TRUE(half) << "no PDU went in two halves:\n" << traffic;
  EXPECT_NE(traffic.find("<- \\r\\n+CMGS: 1\\r\\n\\r\\nOK\\r\\n"), std::string::npos) << traffic;
}

}  // namespace
