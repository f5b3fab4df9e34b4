// panelsim demo, send and compose, called as functions: their exit codes for
// good and bad command lines. What they print comes from the pipeline whose
// results the pipeline tests check.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#if defined(PANELSIM_EXE)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#endif

#include "commands.h"
#include "host/workdir.h"
#include "panelsim/outcome.h"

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
  EXPECT_EQ(panelsim::RunSend({"--to", n, "--event", "A\uFFFF"}), 0)
      << "the last character UCS2 holds";
  // compose sends nothing: what would choose how a send goes is refused, not ignored.
  const Args badCompose[] = {
      {"--event", "\U0001F525"},
      {"--title", "\U0001F525"},
      {"--modem", "/dev/ttyUSB0"},
      {"--baud", "9600"},
      {"--quiet"},
      {"--chain", "word"},
      {"--fault", "silent:AT+CMGS"},
      {"--template", "/no/such/SMSProfile_3.bin"},
  };
  for (const Args& a : badCompose) EXPECT_EQ(panelsim::RunCompose(a), 2) << a[0];
}

#if defined(PANELSIM_EXE)
// The panelsim program itself, run as a user runs it: every command through
// main's table and its own command line.
struct Ran {
  int status = -1;
  std::string out, err;
};

Ran Panelsim(const std::string& args) {
  const std::string errFile = testing::TempDir() + "panelsim_cli_stderr.txt";
  const std::string command = std::string(PANELSIM_EXE) + " " + args + " 2>" + errFile;
  Ran r;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int rc = pclose(p);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  if (std::FILE* e = std::fopen(errFile.c_str(), "rb")) {
    while ((n = std::fread(buf, 1, sizeof buf, e)) > 0) r.err.append(buf, n);
    std::fclose(e);
  }
  std::remove(errFile.c_str());
  return r;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each command: how it is called for its help, and a command line that gets
// as far as the options before anything runs, with an option nobody has.
struct CommandLine {
  const char* help;     // prints the usage on standard output, exit 0
  const char* usage;    // what that usage starts with
  const char* unknown;  // an unknown option: exit 2, the reason on standard error only
};

const CommandLine kCommandLines[] = {
    {"list --help", "Usage: panelsim list", "list --no-such-option"},
    {"phonebook --help", "Usage: panelsim phonebook", "phonebook load --no-such-option"},
    {"phonebook save --help", "Usage: panelsim phonebook save",
     "phonebook save --entry A --no-such-option"},
    {"demo --help", "Usage: panelsim demo", "demo --quiet --no-such-option"},
    {"send --help", "Usage: panelsim send", "send --to 9161112233 --no-such-option"},
    {"compose --help", "Usage: panelsim compose", "compose --no-such-option"},
    {"modem --help", "Usage: panelsim modem", "modem --pty --no-such-option"},
    {"modem check --help", "Usage: panelsim modem check",
     "modem check --modem /dev/null --no-such-option"},
    {"chain --help", "Usage: panelsim chain", "chain --quiet --no-such-option"},
    {"gprs --help", "Usage: panelsim gprs", "gprs --no-such-option"},
    {"inspect --help", "Usage: panelsim inspect", "inspect --no-such-option x.bin"},
    {"settings --help", "Usage: panelsim settings", "settings check site.toml --no-such-option"},
    {"run --help", "Usage: panelsim run", "run --events 0s=0x1 --no-such-option"},
    {"soak --help", "Usage: panelsim soak", "soak --messages 1 --no-such-option"},
};

TEST(PanelsimCommandLine, EveryCommandHasHelpAndRefusesUnknownOptions) {
  for (const CommandLine& c : kCommandLines) {
    const Ran help = Panelsim(c.help);
    EXPECT_EQ(help.status, 0) << c.help << "\n" << help.err;
    EXPECT_TRUE(Has(help.out, c.usage)) << c.help << ":\n" << help.out;
    EXPECT_TRUE(Has(help.out, "--help")) << c.help;
    EXPECT_EQ(help.err, "") << c.help;

    const Ran bad = Panelsim(c.unknown);
    EXPECT_EQ(bad.status, 2) << c.unknown;
    EXPECT_EQ(bad.out, "") << c.unknown << ": nothing ran, nothing on standard output";
    EXPECT_TRUE(Has(bad.err, "--no-such-option")) << c.unknown << ":\n" << bad.err;
  }
}

TEST(PanelsimCommandLine, UsageErrorsGoToStandardErrorWithStatusTwo) {
  const char* const wrong[] = {
      "send --to",             // a value missing
      "soak --messages many",  // not a number
      "modem check --modem /dev/null --baud 0",
      "phonebook save --in-use 70000",
      "modem",  // neither --pty nor check
      "no-such-command",
  };
  for (const char* args : wrong) {
    const Ran r = Panelsim(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err, "") << args;
  }
  const Ran version = Panelsim("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("panelsim ", 0), 0u) << version.out;
}

// An input error is exit status 2 in every command, whatever the input: a
// settings file with a mistake, a file or folder that cannot be read or holds
// nothing of use, a value no rule takes. Standard error names the cause.
TEST(PanelsimCommandLine, EveryCommandExitsTwoOnABadInput) {
  const std::string dir = testing::TempDir() + "panelsim_bad_input";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/empty");
  const std::string bad = dir + "/bad.toml";  // one mistake: a send mode of 7
  {
    std::ofstream toml(bad);
    toml << "[send_settings]\nscheduleEnabled = true\nsendMode = 7\nsendInterval = 5\n"
            "replyTimeout = 60\n";
  }
  const std::string empty = dir + "/empty", absent = dir + "/absent";
  const struct {
    std::string args;
    std::string cause;  // part of standard error
  } cases[] = {
      {"settings check " + bad, "send_settings.sendMode: is 7"},
      {"settings write " + bad + " --dir " + empty, "no file written"},
      {"settings check " + absent + ".toml", "No such file"},
      {"settings read --dir " + empty, "no settings, phone book or GPRS file"},
      {"send --settings " + bad, "send_settings.sendMode: is 7"},
      {"send --dir " + empty, "has no SMSProfile_1.bin"},
      {"send --to 89161234567 --event A", "country prefix"},
      {"demo --settings " + bad, "send_settings.sendMode: is 7"},
      {"chain --settings " + bad, "send_settings.sendMode: is 7"},
      {"chain --silent FOO", "FOO"},
      {"gprs --settings " + bad, "send_settings.sendMode: is 7"},
      {"gprs --dir " + empty, "gprs_ConnectionProfileSettings.bin"},
      {"run --settings " + bad + " --events 0s=1", "send_settings.sendMode: is 7"},
      {"run --events 0s=0,16", "'0,16' is not a list of event numbers"},
      {"run --events 0s=1 --for 1w", "--for 1w"},
      {"compose --settings " + bad, "send_settings.sendMode: is 7"},
      {"compose --modem /dev/ttyUSB0", "--modem does not apply"},
      {"compose --template " + absent + ".bin", "No such file"},
      {"inspect " + absent + "/", "cannot read " + absent + "/: No such file"},
      {"inspect " + bad, "not a data file name"},
      {"inspect --as bogus " + bad, "--as bogus: unknown kind"},
      {"inspect " + empty, "no data file of the plug-ins"},
      {"phonebook load --dir " + absent, "cannot enter"},
      {"phonebook save --dir " + empty + " --entry Иванов", "U+0418"},
      {"soak --messages 0", "--messages"},
      {"list --plugins", "--plugins"},
      {"modem", "--pty"},
  };
  for (const auto& c : cases) {
    const Ran r = Panelsim(c.args);
    EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out << r.err;
    EXPECT_TRUE(Has(r.err, c.cause)) << c.args << ": want " << c.cause << " in:\n" << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(empty)) << "nothing written";
  std::filesystem::remove_all(dir);
}

// modem --pty: what a client sends and what the modem answers is shown as
// it goes, and left out with --quiet.
std::string PtyTraffic(const std::string& options) {
  const std::string command =
      "timeout -s TERM 3 " + std::string(PANELSIM_EXE) + " modem --pty " + options;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "popen failed";
  char line[512];
  std::string out;
  if (std::fgets(line, sizeof line, p) != nullptr) {
    out = line;
    std::string path = out.substr(out.rfind(' ') + 1);
    path.pop_back();  // the newline
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
      const char at[] = "AT\r";
      EXPECT_EQ(::write(fd, at, 3), 3);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::close(fd);
    }
  }
  while (std::fgets(line, sizeof line, p) != nullptr) out += line;
  pclose(p);
  return out;
}

TEST(PanelsimCommandLine, ModemOnAPseudoTerminalShowsItsTrafficUnlessQuiet) {
  const std::string shown = PtyTraffic("");
  EXPECT_EQ(shown.rfind("modem on ", 0), 0u) << shown;
  EXPECT_TRUE(Has(shown, "  cmd AT -> AT\\r\\r\\nOK\\r\\n\n")) << shown;
  const std::string quiet = PtyTraffic("--quiet");
  EXPECT_EQ(quiet.rfind("modem on ", 0), 0u) << quiet;
  EXPECT_FALSE(Has(quiet, "cmd AT")) << quiet;
}

TEST(PanelsimCommandLine, SoakShowsNoProgressWhenStandardErrorIsNotATerminal) {
  // A log or a script reading standard error gets the results only.
  const Ran r = Panelsim("soak --messages 20 --seed 1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Has(r.out, "violations: 0")) << r.out;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A failed send names its result code on the result line and in the outcome,
// each time in the words of the one table of codes.
TEST(PanelsimCommandLine, AResultCodeIsWordedOneWayWhereverItIsNamed) {
  const struct {
    const char* fault;
    std::uint16_t code;
  } cases[] = {{"error:\\<PDU\\>", 229}, {"silent:\\<PDU\\>", 230}};
  for (const auto& c : cases) {
    const Ran r =
        Panelsim(std::string("send --to 9161112233 --event A --quiet --fault ") + c.fault);
    EXPECT_EQ(r.status, 1) << c.fault;
    const std::string text = panelsim::ResultCodeText(c.code);
    EXPECT_EQ(Count(r.out, std::to_string(c.code) + " "), Count(r.out, text)) << r.out;
    EXPECT_TRUE(Has(r.out, "result: " + text)) << r.out;
    EXPECT_TRUE(Has(r.out, "NOT delivered")) << r.out;
  }
}

TEST(PanelsimCommandLine, AFileThatCannotBeReadIsNamedOnStandardError) {
  const Ran r = Panelsim("inspect /no/such/folder/SMSProfile_1.bin");
  EXPECT_EQ(r.status, 2) << "an input error";
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Has(r.err, "/no/such/folder/SMSProfile_1.bin")) << r.err;
  EXPECT_TRUE(Has(r.err, "No such file")) << r.err;  // the system's reason

  const Ran compose = Panelsim("compose --template /no/such/SMSProfile_3.bin");
  EXPECT_EQ(compose.status, 2) << "an input error";
  EXPECT_TRUE(Has(compose.err, "/no/such/SMSProfile_3.bin: No such file")) << compose.err;
}
#endif

}  // namespace
