// The settings a command runs: the user's station or the sample.
#include "panelsim/station.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/files.h"

namespace panelsim {

// Returns a fixed sample: scheduling on, send mode 1, no send interval, the recommended reply
// timeout, three numbers, a title and four enabled events.
host::ServerSettings SampleServerSettings() {
  host::ServerSettings s;
  s.scheduleEnabled = 1;
  s.sendMode = 1;
  s.sendInterval = 0;
  s.replyTimeout = host::kRecommendedReplyTimeout;
  s.numbers = {"9161234567", "9261234567", "8121234567"};
  s.title = "Котельная №2";
  s.events = {{true, "Давление котла выше"},
              {true, "Пламя погасло"},
              {true, "Насос 3 остановлен"},
              {true, "Утечка газа"}};
  return s;
}

// Asks for exactly one of a TOML file or a folder, and falls back to the sample when neither is
// given. On every path *out is reset first. Messages are only appended, never cleared.
bool LoadStation(const std::string& settingsToml, const std::string& dir, Station* out,
                 std::vector<std::string>* messages) {
  *out = Station{};
  if (!settingsToml.empty() && !dir.empty()) {
    messages->push_back("give --settings or --dir, not both");
    return false;
  }
  if (settingsToml.empty() && dir.empty()) {
    out->source = "settings: sample (no --settings or --dir given)";
    return true;
  }
  out->given = true;
  if (!settingsToml.empty()) {
    std::string text, why;
    if (!host::ReadWholeFile(settingsToml, &text, &why)) {
      messages->push_back("cannot read " + settingsToml + ": " + why);
      return false;
    }
    std::vector<std::string> errors, warnings;
    // Warnings and errors are both passed on before ok is checked, so warnings still show when
    // parsing fails.
    const bool ok = SettingsFromToml(text, settingsToml, &out->files, &errors, &warnings);
    for (const std::string& w : warnings) messages->push_back(settingsToml + ": warning: " + w);
    for (const std::string& e : errors) messages->push_back(settingsToml + ": " + e);
    if (!ok) return false;
    out->source = "settings: " + settingsToml;
    return true;
  }
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path give false instead of throwing.
  if (!std::filesystem::is_directory(dir, ec)) {
    messages->push_back("--dir " + dir + ": not a folder");
    return false;
  }
  std::vector<std::string> notes;
  bool failed = false;
  out->files = ReadSettingsFiles(dir, &notes, &failed);
  // Notes are forwarded whether or not reading failed.
  messages->insert(messages->end(), notes.begin(), notes.end());
  if (failed) return false;
  out->dir = dir;
  out->source = "settings: " + dir;
  return true;
}

bool ServerSettingsOf(const Station& station, host::ServerSettings* out, std::string* error) {
  const SettingsFiles& f = station.files;
  // Drops the 10-character "settings: " prefix that LoadStation writes, so "settings: a.toml"
  // gives "a.toml". This requires a source set by a successful LoadStation.
  const std::string where = station.source.substr(10);
  auto missing = [&](host::DataFileKind kind, const char* section) {
    *error = where + " has no " + host::DataFile(kind).fileName + " ([" + section +
             "]); write it with panelsim settings write";
    return false;
  };
  if (!f.sendSettings) return missing(host::DataFileKind::SendSettings, "send_settings");
  if (!f.recipients) return missing(host::DataFileKind::RecipientList, "recipient_list");
  if (!f.messageTemplate) return missing(host::DataFileKind::MessageTemplate, "message_template");
  host::ServerSettings s;
  s.scheduleEnabled = f.sendSettings->scheduleEnabled;
  s.sendMode = f.sendSettings->sendMode;
  s.sendInterval = f.sendSettings->sendInterval;
  s.replyTimeout = f.sendSettings->replyTimeout;
  // Copies no more than kRecipients numbers, even if count is larger.
  for (std::size_t i = 0; i < f.recipients->count && i < host::kRecipients; ++i) {
    s.numbers.push_back(f.recipients->entries[i].number);
  }
  s.title = host::Utf16ToUtf8(f.messageTemplate->title);
  for (const host::TemplateEvent& e : f.messageTemplate->events) {
    s.events.push_back({e.enabled != 0, host::Utf16ToUtf8(e.text)});
  }
  // Only trailing events that are both off and empty are dropped. Gaps in the middle stay, so each
  // index still matches its event number in a mask.
  while (!s.events.empty() && !s.events.back().enabled && s.events.back().text.empty())
    s.events.pop_back();
  *out = s;
  return true;
}

// Bit i is set for event i when it is enabled and has text. Events past 16 are ignored. For
// example, events {on "A", off "B", on ""} give mask 0x0001.
std::uint16_t EnabledMask(const host::ServerSettings& settings) {
  std::uint16_t mask = 0;
  for (std::size_t i = 0; i < settings.events.size() && i < 16; ++i) {
    if (settings.events[i].enabled && !settings.events[i].text.empty())
      mask = static_cast<std::uint16_t>(mask | (1u << i));
  }
  return mask;
}

// Turns comma-separated decimal event numbers into bits, so "0,1,3" gives 0x000B. A repeated
// number just sets the same bit again. *mask is written only on success.
bool ParseEventList(const std::string& text, std::uint16_t* mask) {
  std::uint16_t out = 0;
  std::size_t at = 0;
  // Using <= lets the empty item after a trailing comma be reached and rejected. Empty text fails
  // the same way.
  while (at <= text.size()) {
    const std::size_t comma = text.find(',', at);
    const std::string item =
        text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    char* end = nullptr;
    const unsigned long v = std::strtoul(item.c_str(), &end, 10);
    // A first-character digit check rejects the signs and spaces that strtoul would accept.
    // Capping v at 15 keeps 1u << v within 16 bits.
    if (item.empty() || item[0] < '0' || item[0] > '9' || *end != '\0' || v > 15) return false;
    out = static_cast<std::uint16_t>(out | (1u << v));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  *mask = out;
  return true;
}

}  // namespace panelsim
