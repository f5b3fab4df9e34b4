// The settings a command runs: the user's station, from a TOML file or from
// the files "panelsim settings write" made, or the sample.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/server_pipeline.h"
#include "panelsim/settings.h"

namespace panelsim {

// The settings a command runs: from --settings SITE.toml, from --dir DIR (the
// files "settings write" made), or none given.
struct Station {
  std::string source;  // "settings: DIR", "settings: sample (no --settings or --dir given)"
  bool given = false;
  SettingsFiles files;
  std::string dir;  // --dir as given
};
// Reads --settings or --dir (at most one may be given). `messages` gets what
// is wrong and the warnings, a line each, for standard error; false when the
// settings cannot be run (exit status 2).
bool LoadStation(const std::string& settingsToml, const std::string& dir, Station* out,
                 std::vector<std::string>* messages);
// The server's settings of the station; false with the missing file or
// section named in `error`.
bool ServerSettingsOf(const Station& station, host::ServerSettings* out, std::string* error);
// The sample station of demo and run.
host::ServerSettings SampleServerSettings();
// Events that are on and hold a text, as a mask.
std::uint16_t EnabledMask(const host::ServerSettings& settings);
// "0,1,3": active events by number, 0 to 15, as send --active and run
// --events take them; false for an empty item or another number.
bool ParseEventList(const std::string& text, std::uint16_t* mask);

}  // namespace panelsim
