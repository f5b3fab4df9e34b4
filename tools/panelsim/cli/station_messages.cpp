// The station's loading as the commands report it.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"

namespace panelsim {

// Calls the four-argument LoadStation and prints each of its messages, prefixed "panelsim
// COMMAND:", to standard error, whether the load succeeded or not.
bool LoadStation(const char* command, const std::string& settingsToml, const std::string& dir,
                 Station* out) {
  std::vector<std::string> messages;
  const bool ok = LoadStation(settingsToml, dir, out, &messages);
  for (const std::string& m : messages)
    std::fprintf(stderr, "panelsim %s: %s\n", command, m.c_str());
  return ok;
}

// Prints the error, with the same prefix, only when the settings cannot be derived.
bool ServerSettingsOf(const char* command, const Station& station, host::ServerSettings* out) {
  std::string error;
  if (ServerSettingsOf(station, out, &error)) return true;
  std::fprintf(stderr, "panelsim %s: %s\n", command, error.c_str());
  return false;
}

}  // namespace panelsim
