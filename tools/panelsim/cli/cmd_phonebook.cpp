// panelsim phonebook: runs panel_phone_book once against a folder, with a load
// or save request in its record, and shows the result word it leaves.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "panelsim/plugin_dir.h"
#include "host/faults.h"
#include "host/files.h"
#include "host/panel.h"
#include "host/plugin.h"
#include "macro/codes.h"

namespace panelsim {
namespace {

// The plug-in's base name; host::PluginFileName turns it into the file name that is loaded from
// the plug-in folder.
constexpr char kPlugin[] = "panel_phone_book";
// Used only in the printed request line. The plug-in itself reads or writes this file in its
// working folder, and this command never opens it.
constexpr char kFile[] = "panel_phone_book.bin";
constexpr int kWindow = 6000;  // LW 6000..6270
constexpr int kEntries = 3;
constexpr int kEntryWords = 90;
// Each entry is 90 words, which is 180 bytes. The window is one count word plus three entries: 1 +
// 3 × 90 = 271 words, so LW 6000..6270.
constexpr int kEntryBytes = kEntryWords * 2;

constexpr char kHelp[] =
    "Calls panel_phone_book once with DIR (default: the current folder) as its working folder "
    "and shows the result word it writes (record word 1): 0 done, 253 the file could not be "
    "opened or read, 254 the file does not exist, 255 the file could not be saved.";

constexpr char kExit[] =
    "The exit status is 0 when the result word is 0, 1 otherwise, 2 for a usage or input error "
    "(a DIR that cannot be entered, an entry the file cannot hold).";

// Filled by Parse and read by PutRegisters and RunPhonebook. request decides whether the window is
// filled before the call and whether entries are shown after it.
struct Options {
  std::uint16_t request = PhoneBookLoad;
  std::string dir = ".";
  std::string plugins;
  std::vector<std::string> entries;
  long inUse = -1;  // -1: the number of entries given
};

// Gives the words printed after the result word. Any value other than the four known results falls
// to "unknown result", so an unexpected word is still printed.
const char* Meaning(std::uint16_t result) {
  switch (result) {
    case 0: return "done";
    case ErrFileOpen: return "the file could not be opened or read";
    case ErrFileMissing: return "the file does not exist";
    case ErrGeneric: return "the file could not be saved";
    default: return "unknown result";
  }
}

// Fills `o` from the arguments. Returns -1 to run; otherwise the exit status
// after the help (0) or a usage error (2).
int Parse(const std::vector<std::string>& args, Options& o) {
  CLI::App app(kHelp, "panelsim phonebook");
  app.require_subcommand(1);
  app.footer(kExit);
  CLI::App* load = app.add_subcommand(
      "load",
      "read DIR/panel_phone_book.bin into LW 6000..6270 and show the number in use "
      "(LW 6000) and the three entries as text");
  CLI::App* save = app.add_subcommand(
      "save",
      "write LW 6000..6270 into DIR/panel_phone_book.bin; the registers start as zeros "
      "and are set from the options; entries at and after the number in use are saved "
      "as zeros");
  for (CLI::App* sub : {load, save}) {
    sub->add_option("--dir", o.dir, "the working folder")->capture_default_str();
    sub->add_option("--plugins", o.plugins, "the folder of the plug-ins")->capture_default_str();
  }
  save->add_option("--entry", o.entries,
                   "the next entry (up to 3, in order): TEXT of printable ASCII (' ' to '~'), as "
                   "settings takes it, two characters to a word, first character in the low "
                   "byte, NUL-padded, at most 180 characters")
      ->check(CLI::Validator(
          [](std::string& text) {
    // CLI11 counts an empty returned string as a pass and shows any other string as the error. The
    // printable check runs first, then the length: exactly 180 characters fill all 90 words with
    // no NUL, and that is accepted.
    if (std::string problem = host::PrintableAsciiProblem(text); !problem.empty()) return problem;
    return text.size() > kEntryBytes ? std::string("an entry holds 180 characters") : std::string();
          },
          "TEXT", "entry"));
  save->add_option("--in-use", o.inUse,
                   "LW 6000, the number of entries in use (default: the number of --entry options)")
      ->check(CLI::Range(0L, 0xFFFFL));
  // A non-negative status from ParseArgs (help or a usage error) goes straight back to the caller
  // as the exit status.
  int status = ParseArgs(app, args);
  if (status >= 0) return status;
  // CLI11 accepts any number of --entry options, so the limit of three is checked here, after
  // parsing.
  if (o.entries.size() > kEntries) {
    std::fprintf(stderr,
                 "panelsim phonebook: at most 3 entries\n(see panelsim phonebook --help)\n");
    return 2;
  }
  // require_subcommand(1) makes sure one of the two subcommands ran, so anything other than save
  // means load.
  o.request = save->parsed() ? PhoneBookSave : PhoneBookLoad;
  return -1;
}

void PutRegisters(host::Panel& panel, const Options& o) {
  // Without --in-use the count is the number of entries given. For example, two --entry options
  // give 2. With --in-use 1 and two entries, both texts are still written but LW 6000 holds 1. The
  // Range check keeps any given value within a word.
  long inUse = o.inUse >= 0 ? o.inUse : static_cast<long>(o.entries.size());
  panel.Word(DeviceLW, kWindow) = static_cast<std::uint16_t>(inUse);
  for (std::size_t i = 0; i < o.entries.size(); ++i) {
    // Entry i starts after the count word: entry 0 at 6001, entry 1 at 6091, and entry 2 at 6181,
    // which ends at 6270. Entries not given stay as the new panel holds them.
    panel.PutText(DeviceLW, kWindow + 1 + kEntryWords * static_cast<int>(i), o.entries[i],
                  kEntryWords);
  }
}

// An entry's text up to its first NUL, other bytes outside ' '..'~' as \xHH.
std::string Shown(const host::Panel& panel, int entry) {
  std::string text = panel.GetText(DeviceLW, kWindow + 1 + kEntryWords * entry, kEntryWords);
  std::string shown;
  for (unsigned char c : text) {
    // Backslash and double quote are escaped as well, so a stored quote prints as \x22 and cannot
    // be mistaken for the quotes ShowLoaded puts around the text.
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      shown.push_back(static_cast<char>(c));
    } else {
      // "\xHH" plus its NUL takes five bytes, which fits in eight.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

void ShowLoaded(host::Panel& panel) {
  std::printf("in use:  %u\n", panel.Word(DeviceLW, kWindow));
  // All three entries are shown, whatever count LW 6000 holds.
  for (int i = 0; i < kEntries; ++i) std::printf("entry %d: \"%s\"\n", i, Shown(panel, i).c_str());
}

}  // namespace

int RunPhonebook(const std::vector<std::string>& args) {
  Options o;
  o.plugins = DefaultPluginDir();
  if (int status = Parse(args, o); status >= 0) return status;

  std::string error;
  // The plug-in is loaded before the folder changes, so a relative --plugins path is taken from
  // the folder the command started in.
  auto plugin = host::Plugin::Load(o.plugins + "/" + host::PluginFileName(kPlugin), &error);
  if (!plugin) {
    std::fprintf(stderr, "panelsim phonebook: cannot load %s: %s\n", kPlugin, error.c_str());
    return 1;
  }
  std::error_code ec;
  // The starting folder is kept so it can be restored after the single call.
  const std::filesystem::path previous = std::filesystem::current_path(ec);
  // The plug-in works on the file in the process's current folder, so DIR becomes that folder. A
  // failure here is an input error (2), and nothing has been called yet.
  std::filesystem::current_path(o.dir, ec);
  if (ec) {
    std::fprintf(stderr, "panelsim phonebook: cannot enter %s: %s\n", o.dir.c_str(),
                 ec.message().c_str());
    return 2;
  }

  host::Panel panel;
  // Only save fills the window. A load starts from a new panel and leaves the window for the
  // plug-in to fill.
  if (o.request == PhoneBookSave) PutRegisters(panel, o);
  panel.record[PhoneBookRequestWord] = o.request;
  // The result word is set to 0 before the call, so whatever stands in it afterwards was written
  // by the plug-in.
  panel.record[PhoneBookResultWord] = 0;
  host::ResetCalls();
  plugin->Call(panel);
  // The starting folder is restored before anything is printed, whatever the result.
  std::filesystem::current_path(previous, ec);

  std::uint16_t result = panel.record[PhoneBookResultWord];
  std::printf("%s %s/%s\n", o.request == PhoneBookSave ? "save" : "load", o.dir.c_str(), kFile);
  std::printf("result word: %u (%s)\n", result, Meaning(result));
  // Entries are shown only after a load that returned 0. A failed load, or any save, prints just
  // the result line.
  if (o.request == PhoneBookLoad && result == 0) ShowLoaded(panel);
  return result == 0 ? 0 : 1;
}

}  // namespace panelsim
