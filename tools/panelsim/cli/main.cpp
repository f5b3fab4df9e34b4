// panelsim: runs the plug-ins off the panel, on a substitute host.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "host/plugin.h"
#include "panelsim/plugin_dir.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#endif

namespace panelsim {
namespace {

// Listed in this order by Usage, and searched in this order by main; the first name that matches
// runs.
const Command kCommands[] = {
    {"list", "list [--plugins DIR]", "load every plug-in in DIR and call it once on an empty panel",
     RunList},
    {"phonebook", "phonebook load|save [--dir DIR] [...]",
     "load or save the phone book file in DIR and show the result word", RunPhonebook},
    {"demo", "demo [--settings FILE | --dir DIR]",
     "send sample alarms through the server plug-ins and the emulated modem", RunDemo},
    {"send", "send --to NUMBER --event TEXT... | --dir DIR",
     "send one message through the server plug-ins and the emulated modem", RunSend},
    {"compose", "compose [--title T] [--event TEXT]... [--mask N]",
     "compose and encode a message and show its PDUs field by field", RunCompose},
    {"modem", "modem --pty [--quiet] | check --modem DEV",
     "serve the emulated modem on a pseudo-terminal, or check a real modem", RunModem},
    {"chain", "chain [--alarm TEXT]... [--phone DIGITS]... [...]",
     "send alarm lists through the chain and the emulated modem (--help)", RunChain},
    {"gprs", "gprs [--dir DIR] [--show-secrets]",
     "send the seven connection-profile commands of DIR's profile file to the modem", RunGprs},
    {"inspect", "inspect FILE|DIR... [--as KIND] [--json]",
     "show what a data file holds and what is wrong with it", RunInspect},
    {"settings", "settings write|check|read|example",
     "write the data files from a TOML file, or read them into one", RunSettings},
    {"run", "run --events \"0s=0x1 5m=0\" [--settings F|--dir D]",
     "the station unattended in virtual time: scheduler, sends, faults, what phones got", RunRun},
    {"soak", "soak --messages N [--seed S]",
     "both generations against a faulty emulated modem; every send delivered or explained",
     RunSoak},
};

void Usage(std::FILE* to) {
  std::fprintf(to, "usage: panelsim COMMAND [ARGS...] | --version\n\ncommands:\n");
  // Each synopsis is padded to 40 columns so the summaries line up.
  for (const Command& c : kCommands) std::fprintf(to, "  %-40s %s\n", c.synopsis, c.summary);
  std::fprintf(
      to, "\nEvery command takes --help. Exit status: 0 ok, 1 failure, 2 usage or input error.\n");
}

// Added to the error of a plug-in that cannot be loaded.
std::string LoadFailureHint(const std::string& path) {
  // Passes the folder of the plug-in that failed to load, with panelsim's search path, to
  // PluginDirHint.
  return PluginDirHint(PanelsimPluginSearch(), std::filesystem::path(path).parent_path().string());
}

}  // namespace

}  // namespace panelsim

#if defined(_WIN32)
namespace {

// The arguments as UTF-8, like everything else panelsim reads and prints: the
// narrow argv of a Windows program is in the ANSI code page, which turns a
// Cyrillic alarm text into question marks.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  // Rebuilds the arguments from the wide command line, skipping index 0, the program's name. When
  // CommandLineToArgvW fails it falls back to the narrow argv.
  int n = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) {
    // With length -1 and no buffer, this returns the size needed, terminating zero included.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    // At least one byte, so the resize below cannot wrap around when the conversion reports 0.
    std::string arg(bytes > 0 ? static_cast<std::size_t>(bytes) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), bytes, nullptr, nullptr);
    arg.resize(arg.size() - 1);  // the terminating zero
    out.push_back(arg);
  }
  LocalFree(wide);
  // The console then shows the UTF-8 that panelsim prints; this is set only when the wide
  // arguments were read.
  SetConsoleOutputCP(CP_UTF8);
  return out;
}

}  // namespace
#endif

// No arguments prints usage to standard error with 2. Help prints it to standard output with 0.
// Any other first argument must name a command, which gets the rest of the arguments.
int main(int argc, char** argv) {
#if defined(_WIN32)
  std::vector<std::string> args = Utf8Arguments(argc, argv);
#else
  std::vector<std::string> args(argv + 1, argv + argc);
#endif
  if (args.empty()) {
    panelsim::Usage(stderr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    panelsim::Usage(stdout);
    return 0;
  }
  if (args[0] == "--version") {
    std::printf("panelsim %s\n", PANELSIM_VERSION);
    return 0;
  }
  // Registered before any command runs, so every plug-in load failure in any command carries the
  // hint.
  host::SetLoadFailureNote(panelsim::LoadFailureHint);
  for (const panelsim::Command& c : panelsim::kCommands) {
    if (args[0] == c.name) return c.run(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  std::fprintf(stderr, "panelsim: unknown command '%s'\n\n", args[0].c_str());
  panelsim::Usage(stderr);
  return 2;
}
