// panelsim demo, send and compose, called as functions: their exit codes for
// good and bad command lines. What they print comes from the pipeline whose
// results the pipeline tests check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands.h"
#include "host/workdir.h"

std::string panelsim::DefaultPluginDir() { return MACRO_PLUGIN_DIR; }

namespace {

using Args = std::vector<std::string>;

TEST(PanelsimServer, DemoAndSendDeliver) {
  host::WorkDir work;  // the commands make their own working folder inside
  EXPECT_EQ(panelsim::RunDemo({"--quiet"}), 0);
  EXPECT_EQ(panelsim::RunDemo({"--chain", "word", "--quiet"}), 0);
  EXPECT_EQ(panelsim::RunSend({"--to", "9161112233", "--title", "Цех", "--event", "Авария",
                               "--event", "Дверь", "--active", "0,1", "--quiet"}),
            0);
  EXPECT_EQ(panelsim::RunCompose({"--title", "T", "--event", "A", "--mask", "0x1"}), 0);
  EXPECT_TRUE(work.Files().empty()) << "nothing left in the caller's folder";
}

TEST(PanelsimServer, SendReportsAMessageThatCannotGo) {
  // The error-word composer makes no message without an active event.
  EXPECT_EQ(panelsim::RunSend({"--to", "9161112233", "--event", "A", "--mask", "0", "--chain",
                               "word", "--quiet"}),
            1);
}

TEST(PanelsimServer, RejectsBadCommandLines) {
  const char* const n = "9161112233";
  const Args bad[] = {
      {"--to", "12x", "--event", "A"},
      {"--to", "12345678901", "--event", "A"},
      // the number rule of the settings: ten digits, no prefix, no spaces or dashes
      {"--to", "916123", "--event", "A"},
      {"--to", "1", "--event", "A"},
      {"--to", "+79161112233", "--event", "A"},
      {"--to", "89161112233", "--event", "A"},
      {"--to", "916 111-22-33", "--event", "A"},
      {"--to", n, "--to", n, "--to", n, "--to", n, "--event", "A"},
      {"--to", n, "--title", "123456789012345678901"},
      {"--to", n, "--event", "Двадцать один символ!"},
      // what UCS2 cannot carry
      {"--to", n, "--event", "Утечка газа \U0001F525"},
      {"--to", n, "--title", "\U0001F600", "--event", "A"},
      {"--to", n, "--mask", "70000"},
      {"--to", n, "--active", "16"},
      {"--to", n, "--active", "1,,2"},
      {"--to", n, "--chain", "other"},
      {"--to", n, "--unknown", "x"},
      {"--to"},
      {"--event", "A"},
  };
  for (const Args& a : bad) {
    std::string line;
    for (const auto& s : a) line += s + " ";
    EXPECT_EQ(panelsim::RunSend(a), 2) << line;
  }
  EXPECT_EQ(panelsim::RunSend({"--to", n, "--event", "A\uFFFF"}), 0) << "the last character UCS2 holds";
  for (const Args& a : {Args{"--event", "\U0001F525"}, Args{"--title", "\U0001F525"}}) {
    EXPECT_EQ(panelsim::RunCompose(a), 2) << a[1];
  }
}

}  // namespace
