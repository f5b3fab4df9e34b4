// panelsim list: load every plug-in of a folder and call it once.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "host/catalog.h"
#include "host/faults.h"
#include "host/panel.h"
#include "host/plugin.h"
#include "host/workdir.h"
#include "panelsim/plugin_dir.h"

namespace panelsim {
namespace {

// Returns false when s is shorter than tail. Otherwise it compares the last tail.size()
// characters: for "abc" and "bc" it compares from offset 1.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Picks out of DIR the files with the plug-in suffix and loads and calls each one in turn. A
// plug-in that fails to load or misbehaves counts as a failure, but the loop goes on to the rest.
int RunList(const std::vector<std::string>& args) {
  CLI::App app(
      "Loads every plug-in in DIR and calls it once on an empty panel, in a working folder of "
      "its own; shows the result, the register accesses, the file calls, the files left and the "
      "allocations held. Exit status: 0 every plug-in returned 0 and released everything, 1 "
      "something failed, 2 usage error.",
      "panelsim list");
  std::string dir = DefaultPluginDir();
  app.add_option("--plugins", dir, "the folder of the plug-ins")->capture_default_str();
  if (int status = ParseArgs(app, args); status >= 0) return status;
  // The file name made for an empty plug-in name is the suffix every listed file is matched
  // against.
  std::string ext = host::PluginFileName("");
  std::vector<std::string> files;
  for (const std::string& f : host::ListFiles(dir)) {
    if (EndsWith(f, ext)) files.push_back(f);
  }
  // An empty folder, or a folder with no matching file, is status 1, not a usage error, with a
  // hint about where plug-ins are searched.
  if (files.empty()) {
    std::fprintf(stderr, "panelsim: no plug-ins (*%s) in %s%s\n", ext.c_str(), dir.c_str(),
                 PluginDirHint(PanelsimPluginSearch(), dir).c_str());
    return 1;
  }
  std::printf("plug-ins in %s\n", dir.c_str());
  std::printf("%-24s %-7s %-10s %s\n", "plug-in", "vector", "builds", "one call on an empty panel");
  int failures = 0;
  for (const std::string& f : files) {
    std::string error;
    auto plugin = host::Plugin::Load(dir + "/" + f, &error);
    if (!plugin) {
      std::printf("%-24s load failed: %s\n", host::PluginNameOf(f).c_str(), error.c_str());
      ++failures;
      continue;
    }
    const host::CatalogEntry* entry = host::FindDeliverable(plugin->name());
    const char* builds = entry == nullptr ? "unknown" : entry->panelBuild ? "panel+PC" : "PC only";
    host::Panel panel;
    // The call counters are reset before each plug-in, so the stats printed below belong to this
    // one call only.
    host::ResetCalls();
    int result;
    std::vector<std::string> created;
    {
      host::WorkDir work;
      result = plugin->Call(panel);
      created = work.Files();
    }
    const host::CallStats& s = host::Calls().stats;
    std::printf(
        "%-24s %-7d %-10s returned %d; %zu register accesses, %d file calls, "
        "%zu files left, %ld allocations held\n",
        plugin->name().c_str(), plugin->vectorWords(), builds, result, panel.log.size(),
        s.calls[static_cast<int>(host::CallClass::File)], created.size(), s.liveAllocations);
    // Open files count as a failure too, although the line above does not print them.
    if (result != 0 || s.liveAllocations != 0 || s.openFiles != 0) ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace panelsim
