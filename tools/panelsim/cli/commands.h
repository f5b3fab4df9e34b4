// panelsim's commands: each reads its command line, runs what it asks for
// through panelsim's library (include/panelsim/) and prints the result. Each
// lives in its own file and is listed once in main.cpp's table.
#pragma once

#include <string>
#include <vector>

#include "host/durable_files.h"

namespace panelsim {

// The arguments after the command's name. Returns the process exit code.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct Command {
  const char* name;
  const char* synopsis;  // "list [--plugins DIR]"
  const char* summary;   // one line
  CommandFn run;
};

int RunList(const std::vector<std::string>& args);
int RunPhonebook(const std::vector<std::string>& args);
int RunDemo(const std::vector<std::string>& args);
int RunSend(const std::vector<std::string>& args);
int RunCompose(const std::vector<std::string>& args);
int RunModem(const std::vector<std::string>& args);
int RunChain(const std::vector<std::string>& args);
// The chain with its sample recipe after the server pipeline of the demo;
// says so and returns 0 when `plugins` holds no sequencer (the panel build).
// `extra`: further options of chain (the station, faults).
int RunChainDemo(const std::string& plugins, bool quiet,
                 const std::vector<std::string>& extra = {});
int RunGprs(const std::vector<std::string>& args);
int RunInspect(const std::vector<std::string>& args);
int RunSettings(const std::vector<std::string>& args);
int RunSoak(const std::vector<std::string>& args);
int RunRun(const std::vector<std::string>& args);

// "panelsim settings write SETTINGS.toml --dir DIR" with its file steps
// through `ops`: prints what it did and returns the exit status.
int WriteSettings(const std::string& tomlPath, const std::string& dir, const host::FileOps& ops);

}  // namespace panelsim
