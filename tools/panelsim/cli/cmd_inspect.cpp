// panelsim inspect: the data files of the plug-ins, field by field, as text
// or JSON (panelsim/inspect.h), with what is wrong with them.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "panelsim/inspect.h"

namespace panelsim {

// Collects a result for every FILE argument, a folder giving one per data file in it, and only
// then works out the status and prints. An input error ranks above a file error, giving 2 before 1
// before 0.
int RunInspect(const std::vector<std::string>& args) {
  CLI::App app(
      "Shows what the data files of the plug-ins hold, field by field with the byte offset "
      "of each, and names what is wrong with a file that is short, long or holds what the "
      "plug-ins would refuse. A file is recognised by its name (SMSProfile_1.bin ...) or by "
      "--as KIND; a folder shows each data file in it. A \"<name>.tmp\" beside a data file "
      "is the leftover of an interrupted save: the plug-ins do not use it and it may be "
      "deleted; it is shown as far as it decodes. Exit status 0 when no file has an error, "
      "1 when a file has one, 2 for a usage or input error (a FILE that cannot be read or is not "
      "a data file, an unknown KIND).",
      "panelsim inspect");
  std::vector<std::string> files;
  std::string as;
  bool json = false;
  bool showSecrets = false;
  bool full = false;
  app.add_option("FILE", files, "data files, or folders of them")->required();
  app.add_option("--as", as, "read every FILE as this kind: " + InspectKinds());
  app.add_flag("--json", json, "JSON for scripts: an array with one object per file");
  app.add_flag("--show-secrets", showSecrets, "show the GPRS password instead of a mask");
  app.add_flag("--full", full,
               "show long values whole (otherwise cut after " + std::to_string(kInspectCut) +
                   " bytes with a note)");
  if (int status = ParseArgs(app, args); status >= 0) return status;
  // An unknown --as kind is caught here with status 2, before any file is read.
  if (!as.empty() && host::DataFileForKey(as) == nullptr) {
    std::fprintf(stderr, "panelsim inspect: --as %s: unknown kind (%s)\n", as.c_str(),
                 InspectKinds().c_str());
    return 2;
  }

  std::vector<InspectResult> results;
  bool failed = false;
  bool inputError = false;
  for (const std::string& f : files) {
    std::error_code ec;
    // The error_code overload does not throw: a path whose type cannot be read counts as not a
    // folder and goes to InspectFile. A folder is read without --as, and each file in it is
    // recognised by its name.
    if (std::filesystem::is_directory(f, ec)) {
      for (InspectResult& r : InspectFolder(f, showSecrets)) results.push_back(std::move(r));
    } else {
      results.push_back(InspectFile(f, as, showSecrets));
    }
  }
  // Both flags are summed over all results before anything is printed, so the exit status does not
  // depend on the output mode.
  for (const InspectResult& r : results) {
    failed = failed || InspectFailed(r);
    inputError = inputError || InspectInputError(r);
  }
  if (json) {
    std::fputs(InspectJson(results).c_str(), stdout);
  } else {
    // A file that could not be read or recognised is an error, for standard
    // error; what the files hold goes to standard output.
    bool first = true;
    for (const InspectResult& r : results) {
      // --full passes 0 in place of kInspectCut.
      const std::string text = InspectText(r, full ? 0 : kInspectCut);
      // A result with an error goes to standard error with the command prefix and leaves first
      // untouched. The blank separator line therefore falls only between files printed on standard
      // output.
      if (!r.error.empty()) {
        std::fputs(("panelsim inspect: " + text).c_str(), stderr);
        continue;
      }
      std::fputs(((first ? "" : "\n") + text).c_str(), stdout);
      first = false;
    }
  }
  return inputError ? 2 : failed ? 1 : 0;
}

}  // namespace panelsim
