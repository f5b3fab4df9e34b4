// panelsim settings: the settings files, the phone book and the GPRS files of
// a panel project written from a readable TOML file, all of them or none, and
// read back into the same TOML (panelsim/settings.h). Nothing is written
// while a value is wrong; each mistake is reported with its key.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "host/durable_files.h"
#include "host/files.h"
#include "panelsim/settings.h"

namespace panelsim {
namespace {

// Formats into a 200-byte buffer, so longer output is cut to 199 characters; here it only builds
// the short ", N warnings" tail of the check line.
std::string Printf(const char* format, auto... args) {
  char buf[200];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// One line per file renamed into place: "replaced PATH" or "created PATH".
void PrintDone(const host::WriteTogetherReport& report) {
  for (const host::WriteTogetherReport::Done& d : report.done) {
    std::printf("%s %s\n", d.existed ? "replaced" : "created", d.path.c_str());
  }
}

// "-" reads standard input to its end; any other path goes through ReadWholeFile. On failure
// `*error` is set and the returned text is not to be used, so callers test `error`, not the text.
// An empty standard input gives empty text and no error.
std::string ReadText(const std::string& path, std::string* error) {
  std::string text;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else if (std::string why; !host::ReadWholeFile(path, &text, &why)) {
    *error = "cannot read " + path + ": " + why;
  }
  return text;
}

// Reads the TOML, validates it into `files` and stops with 2 before touching DIR when the file
// cannot be read or holds a mistake. With `dryRun` (the check subcommand) it stops after
// validation. Otherwise it hands every file to WriteSettingsFiles through `ops`.
int WriteCommand(const std::string& tomlPath, const std::string& dir, bool dryRun,
                 const host::FileOps& ops) {
  std::string error;
  const std::string text = ReadText(tomlPath, &error);
  if (!error.empty()) {
    std::fprintf(stderr, "panelsim settings: %s\n", error.c_str());
    return 2;
  }
  SettingsFiles files;
  std::vector<std::string> errors, warnings;
  const bool valid = SettingsFromToml(text, tomlPath, &files, &errors, &warnings);
  // Warnings are printed even when the file is invalid, ahead of its mistakes.
  for (const std::string& w : warnings) {
    std::fprintf(stderr, "%s: warning: %s\n", tomlPath.c_str(), w.c_str());
  }
  if (!valid) {
    for (const std::string& e : errors)
      std::fprintf(stderr, "%s: %s\n", tomlPath.c_str(), e.c_str());
    // One error prints "1 mistake"; three print "3 mistakes".
    std::fprintf(stderr, "panelsim settings: %zu mistake%s; no file written\n", errors.size(),
                 errors.size() == 1 ? "" : "s");
    return 2;
  }
  if (dryRun) {
    // For example "site.toml: no mistakes, 2 warnings", or just "site.toml: no mistakes" with
    // none.
    std::printf(
        "%s: no mistakes%s\n", tomlPath.c_str(),
        warnings.empty()
            ? ""
            : Printf(", %zu warning%s", warnings.size(), warnings.size() == 1 ? "" : "s").c_str());
    return 0;
  }
  const host::WriteTogetherReport report = WriteSettingsFiles(dir, files, ops);
  // Listed before `ok` is tested, so the files renamed before a failure still appear.
  PrintDone(report);
  if (!report.ok) {
    std::fprintf(stderr, "panelsim settings: %s\n", WriteFailureText(report).c_str());
    return 1;
  }
  // A valid TOML may have no data-file section at all; that writes nothing and still exits 0.
  if (report.done.empty()) {
    std::printf("nothing to write: %s has no section of a data file\n", tomlPath.c_str());
  }
  return 0;
}

// Notes go to standard error first. Finding no file of any kind gives 2, and so does a file that
// cannot be read even when others were found. A file that reads with an error (`failed`) still has
// its TOML printed, then gives 1.
int ReadCommand(const std::string& dir, const std::string& output) {
  std::vector<std::string> notes;
  bool failed = false;
  bool unreadable = false;
  const SettingsFiles files = ReadSettingsFiles(dir, &notes, &failed, &unreadable);
  for (const std::string& n : notes) std::fprintf(stderr, "%s\n", n.c_str());
  if (!files.sendSettings && !files.recipients && !files.messageTemplate && !files.phoneBook &&
      !files.connection && !files.dataSettings) {
    std::fprintf(stderr, "panelsim settings: no settings, phone book or GPRS file in %s\n",
                 dir.c_str());
    return 2;
  }
  if (unreadable) return 2;
  const std::string toml = SettingsToToml(files);
  if (output.empty() || output == "-") {
    std::fputs(toml.c_str(), stdout);
  } else {
    const std::filesystem::path path(output);
    // "out.toml" is written in "."; "conf/out.toml" is written in "conf".
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : ".";
    host::WriteTogetherReport report;
    // It may hold the GPRS password: for its owner's eyes only.
    if (!host::WriteFilesTogether(folder, {{path.filename().string(), toml}},
                                  host::PrivateSystemFileOps(), &report)) {
      std::fprintf(stderr, "panelsim settings: %s\n", WriteFailureText(report).c_str());
      return 1;
    }
  }
  // Reached after the TOML was written, so `failed` only changes the exit status.
  return failed ? 1 : 0;
}

}  // namespace

// The write subcommand without a dry run, with the caller's file steps in place of the system's.
int WriteSettings(const std::string& tomlPath, const std::string& dir, const host::FileOps& ops) {
  return WriteCommand(tomlPath, dir, false, ops);
}

int RunSettings(const std::vector<std::string>& args) {
  CLI::App app(
      "Writes the settings files, the phone book and the GPRS files of a panel project from "
      "a TOML file in UTF-8, and reads them back into the same TOML.",
      "panelsim settings");
  app.require_subcommand(1);
  std::string dir = ".";
  std::string toml;
  std::string output;
  CLI::App* write = app.add_subcommand(
      "write",
      "check SETTINGS.toml and write a file for each of its sections into DIR, "
      "all of them or none: each to NAME.tmp first, flushed to storage, then all "
      "renamed over their names; nothing is written when a value is wrong");
  write->add_option("SETTINGS.toml", toml, "the settings (- reads standard input)")->required();
  write->add_option("--dir", dir, "the working folder of the plug-ins")->capture_default_str();
  CLI::App* check = app.add_subcommand(
      "check",
      "only check SETTINGS.toml: its mistakes, and warnings of values that are likely slips "
      "(scheduling off, no send interval, a number after the count, an event on without a "
      "text or off with one)");
  check->add_option("SETTINGS.toml", toml, "the settings (- reads standard input)")->required();
  CLI::App* read = app.add_subcommand("read", "write the files found in DIR as TOML");
  read->add_option("--dir", dir, "the working folder of the plug-ins")->capture_default_str();
  read->add_option("-o,--output", output,
                   "the TOML file to write (default: standard output); it holds the GPRS "
                   "password, so it is written readable and writable by its owner alone (0600)");
  app.add_subcommand("example", "print an example SETTINGS.toml");
  app.footer(
      "Exit status: 0 done (warnings do not count), 1 a file could not be written or a file "
      "read holds an error, 2 a usage or input error: SETTINGS.toml cannot be read or holds a "
      "mistake, DIR holds no such file or one that cannot be read.");
  // A negative status means the arguments were parsed and the command goes on; zero or more (help,
  // a usage error) is returned as it is.
  if (int status = ParseArgs(app, args); status >= 0) return status;

  // `require_subcommand(1)` leaves exactly one subcommand set, so falling past write, check and
  // read means example.
  if (*write) return WriteCommand(toml, dir, false, host::SystemFileOps());
  if (*check) return WriteCommand(toml, dir, true, host::SystemFileOps());
  if (*read) return ReadCommand(dir, output);
  std::fputs(kSettingsExample, stdout);
  return 0;
}

}  // namespace panelsim
