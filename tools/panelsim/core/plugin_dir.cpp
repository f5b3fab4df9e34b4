/*
 * Finds the folder that plug-ins load from. A non-empty environment variable is taken as it
 * stands, with no fallback. Otherwise three folders placed relative to the executable's folder are
 * tried in order, then the compile-time MACRO_PLUGIN_DIR, and the first that holds a plug-in file
 * wins. Every folder tried goes into `looked`, with what it lacked, and PluginDirHint turns that
 * list into the tail of an error message. PanelsimPluginSearch runs the search once per process,
 * and DefaultPluginDir returns its folder.
 */
#include "panelsim/plugin_dir.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "host/plugin.h"
#include "host/workdir.h"

namespace panelsim {
namespace {

namespace fs = std::filesystem;

// Compares only the last tail.size() characters. The size check keeps the start offset from
// wrapping around: with s = "a" and tail = ".xy", the result is false and compare is never called.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Empty when `dir` holds at least one plug-in file, else what is wrong with it.
std::string WhatIsMissing(const std::string& dir) {
  std::error_code ec;
  // The error_code overload turns a failed check, such as a permission error, into "no such
  // folder" instead of an exception.
  if (!fs::is_directory(host::NativePath(dir), ec)) return "no such folder";
  // A plug-in file name with an empty stem is used as the suffix that every plug-in file must end
  // with.
  const std::string ext = host::PluginFileName("");
  for (const std::string& f : host::ListFiles(dir)) {
    if (EndsWith(f, ext)) return "";
  }
  return "no *" + ext + " files";
}

// "a/b/", "a//b" and "a/./b" are the same folder as "a/b".
fs::path Normal(const std::string& dir) {
  fs::path p = fs::path(dir).lexically_normal();
  // lexically_normal keeps a trailing separator as an empty file name ("a/b/"). Taking the parent
  // drops it, so "a/b/" and "a/b" compare equal. A path with no parent is returned unchanged.
  return !p.has_filename() && p.has_parent_path() ? p.parent_path() : p;
}

std::string Join(const std::string& dir, const char* relative) {
  // Normalising collapses the "..": exeDir "/opt/x/bin" joined with "../lib/panelsim/plugins"
  // gives "/opt/x/lib/panelsim/plugins".
  return (fs::path(dir) / relative).lexically_normal().string();
}

}  // namespace

std::vector<std::string> PluginDirsBeside(const std::string& exeDir) {
  // An empty exeDir means ExecutableDir failed. Joining onto it would yield paths relative to the
  // current folder, so no candidates are offered.
  if (exeDir.empty()) return {};
  return {Join(exeDir, "../lib/panelsim/plugins"), Join(exeDir, "../../plugins"),
          Join(exeDir, "plugins")};
}

PluginSearch FindPluginDir(const std::string& exeDir, const char* variable,
                           const std::string& builtIn) {
  PluginSearch search;
  // An unset variable (nullptr) and one set to "" are treated the same: both fall through to the
  // search.
  if (variable != nullptr && *variable != '\0') {
    // Named on purpose: used as it is, and a wrong one is reported, not
    // passed over for another folder.
    search.dir = variable;
    search.fromVariable = true;
    std::string missing = WhatIsMissing(search.dir);
    // The folder is listed even when it is fine, so a later hint always names where the variable
    // pointed.
    search.looked.push_back(search.dir + " (" + kPluginsVariable + ")" +
                            (missing.empty() ? "" : ": " + missing));
    return search;
  }
  std::vector<std::string> candidates = PluginDirsBeside(exeDir);
  if (!builtIn.empty()) candidates.push_back(builtIn);
  for (const std::string& dir : candidates) {
    std::string missing = WhatIsMissing(dir);
    if (missing.empty()) {
      search.dir = dir;
      search.looked.push_back(dir);
      return search;
    }
    search.looked.push_back(dir + ": " + missing);
  }
  // When no candidate qualifies, `dir` still gets the first candidate, or "." when there are none,
  // so callers always have a path; `looked` explains why it is empty.
  search.dir = candidates.empty() ? std::string(".") : candidates.front();
  return search;
}

std::string ExecutableDir() {
  std::error_code ec;
#if defined(_WIN32)
  char buffer[MAX_PATH * 4];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // n equal to the buffer size means the name was cut short, so it is treated like a failure.
  if (n == 0 || n >= sizeof buffer) return "";
  fs::path exe(std::string(buffer, n));
#else
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
#endif
  return exe.parent_path().string();
}

std::string PluginDirHint(const PluginSearch& search, const std::string& dir) {
  std::string hint;
  // Comparing normalised paths makes a --plugins value like "a/b/" count as the searched folder
  // "a/b", so the search list is shown in the hint instead.
  if (Normal(dir) != Normal(search.dir)) {
    hint = "\n  the plug-in folder " + dir + " was given with --plugins";
  } else {
    hint = "\n  panelsim looked for the plug-ins in:";
    for (const std::string& l : search.looked) hint += "\n    " + l;
  }
  hint += "\n  name the folder that holds them with --plugins DIR or the environment variable ";
  hint += kPluginsVariable;
  return hint;
}

// Looked up once: every command that loads plug-ins starts from this folder
// unless given --plugins.
const PluginSearch& PanelsimPluginSearch() {
  // A function-local static is initialised once, thread-safely. A change to the environment
  // variable after the first call is not seen.
  static const PluginSearch search =
      FindPluginDir(ExecutableDir(), std::getenv(kPluginsVariable), MACRO_PLUGIN_DIR);
  return search;
}

std::string DefaultPluginDir() { return PanelsimPluginSearch().dir; }

}  // namespace panelsim
