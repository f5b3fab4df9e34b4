// Where panelsim finds the plug-ins. In this order: the folder given with
// --plugins (each command reads that option itself), the environment
// variable PANELSIM_PLUGINS, the folders where the plug-ins lie relative to
// the panelsim executable (installed, in the build tree, or copied beside it),
// and last the build tree's folder compiled in, if it still holds plug-ins.
#pragma once

#include <string>
#include <vector>

namespace panelsim {

inline constexpr char kPluginsVariable[] = "PANELSIM_PLUGINS";

struct PluginSearch {
  std::string dir;                  // the folder to load the plug-ins from
  bool fromVariable = false;        // named by PANELSIM_PLUGINS
  std::vector<std::string> looked;  // every folder tried, with what was wrong with it
};

// The folders, relative to the folder of the panelsim executable, where the
// plug-ins lie: the installed layout (bin/ and lib/panelsim/plugins/), the
// build tree (tools/panelsim/ and plugins/) and a plugins/ folder beside it.
std::vector<std::string> PluginDirsBeside(const std::string& exeDir);

// `exeDir`: the folder of the running executable, empty when unknown;
// `variable`: the value of PANELSIM_PLUGINS or null; `builtIn`: the folder the
// build put the plug-ins in. A folder counts when it holds a plug-in file.
// When none does, `dir` is the first folder beside the executable (or the
// compiled-in one), so that loads fail with the hint below.
PluginSearch FindPluginDir(const std::string& exeDir, const char* variable,
                           const std::string& builtIn);

// The folder of the running executable, empty when the system does not say.
std::string ExecutableDir();

// What a failed load from `dir` adds to its error: where panelsim looked, and
// how to name the folder.
std::string PluginDirHint(const PluginSearch& search, const std::string& dir);

// This panelsim's search, done once, from the running executable's folder,
// PANELSIM_PLUGINS and the build tree's folder compiled in.
const PluginSearch& PanelsimPluginSearch();
// Its `dir`: where every command that loads plug-ins looks unless given --plugins.
std::string DefaultPluginDir();

}  // namespace panelsim
