// The data files of a station (settings files, phone book, GPRS files) as
// records: read from TOML and written back to it, read from a working folder
// and written into one, all files or none.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/durable_files.h"
#include "host/files.h"

namespace panelsim {

struct SettingsFiles {
  std::optional<host::SendSettings> sendSettings;
  std::optional<host::RecipientList> recipients;
  std::optional<host::MessageTemplate> messageTemplate;
  std::optional<host::PhoneBook> phoneBook;
  std::optional<host::ConnectionProfile> connection;
  std::optional<host::DataSettings> dataSettings;
};

extern const char kSettingsExample[];

// Reads TOML; false with every mistake in `errors` ("line 5: send_settings.sendMode: ...").
// `warnings` gets values that are valid but likely to fail in the field (a
// reply time-out shorter than the network needs), in the same form.
bool SettingsFromToml(std::string_view text, const std::string& source, SettingsFiles* out,
                      std::vector<std::string>* errors,
                      std::vector<std::string>* warnings = nullptr);
std::string SettingsToToml(const SettingsFiles& files);
// The files present in `dir`, with what the decoding found in `notes`;
// `failed` when a file could not be read or has an error, `unreadable` (when
// given) when a file could not be read at all.
SettingsFiles ReadSettingsFiles(const std::string& dir, std::vector<std::string>* notes,
                                bool* failed, bool* unreadable = nullptr);
// Writes a file for each record present, all of them or none, durably:
// each to "<name>.tmp" first, then all renamed into place
// (host/durable_files.h). `written` gets the paths renamed into place,
// `error` the failure with what it left.
bool WriteSettingsFiles(const std::string& dir, const SettingsFiles& files,
                        std::vector<std::string>* written, std::string* error);
// The same through `ops`, with the full report.
host::WriteTogetherReport WriteSettingsFiles(const std::string& dir, const SettingsFiles& files,
                                             const host::FileOps& ops);
// What a failed write left, after the failure itself: "...; no file
// replaced", or which files are already replaced and which are as they were.
std::string WriteFailureText(const host::WriteTogetherReport& report);

}  // namespace panelsim
