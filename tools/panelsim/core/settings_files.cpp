// The station's data files in a working folder: read and decoded, and
// written all of them or none, each durably (host/durable_files.h).
#include "panelsim/settings.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "host/durable_files.h"
#include "host/files.h"

namespace panelsim {

using host::DataFileKind;

// Names the replaced files and the untouched ones. With error "E", done [a] and notReplaced [b],
// the result is "E; already replaced: a; not replaced, as they were: b". An empty `done` means
// nothing changed. An empty notReplaced means every file was replaced but the durability step
// failed.
std::string WriteFailureText(const host::WriteTogetherReport& report) {
  std::string message = report.error;
  if (report.done.empty()) return message + "; no file replaced";
  std::string done, kept;
  for (const host::WriteTogetherReport::Done& d : report.done) {
    done += (done.empty() ? "" : ", ") + d.path;
  }
  for (const std::string& k : report.notReplaced) kept += (kept.empty() ? "" : ", ") + k;
  if (kept.empty()) {
    return message + "; every file is replaced (" + done +
           "), but the change may not survive a power cut";
  }
  return message + "; already replaced: " + done + "; not replaced, as they were: " + kept;
}

// Each of the six files is optional: a file absent from `dir` leaves its slot empty and is not a
// failure. `notes` and `failed` must be non-null; `unreadable` may be null. *unreadable is set
// only when a file exists but cannot be read.
SettingsFiles ReadSettingsFiles(const std::string& dir, std::vector<std::string>* notes,
                                bool* failed, bool* unreadable) {
  SettingsFiles s;
  *failed = false;
  if (unreadable != nullptr) *unreadable = false;
  // A generic lambda, so that each kind passes its own decoder and its own slot type.
  auto load = [&](DataFileKind kind, auto decode, auto& slot) {
    const std::filesystem::path path = std::filesystem::path(dir) / host::DataFile(kind).fileName;
    std::string bytes;
    std::string why;
    std::error_code ec;
    // The error_code overload returns false on error as well, so a file whose existence cannot be
    // checked is skipped like an absent one.
    if (!std::filesystem::exists(path, ec)) return;
    if (!host::ReadWholeFile(path.string(), &bytes, &why)) {
      notes->push_back("cannot read " + path.string() + ": " + why);
      *failed = true;
      if (unreadable != nullptr) *unreadable = true;
      return;
    }
    auto decoded = decode(bytes);
    for (const host::FileProblem& p : decoded.problems) {
      notes->push_back(path.string() + ": " + host::SeverityName(p.severity) + ": " +
                       host::DescribeProblem(p));
    }
    *failed = *failed || host::HasErrors(decoded.problems);
    // The decoded value is stored even when errors were noted, so callers see partial contents
    // next to the notes.
    slot = decoded.value;
  };
  load(DataFileKind::SendSettings, host::DecodeSendSettings, s.sendSettings);
  load(DataFileKind::RecipientList, host::DecodeRecipientList, s.recipients);
  load(DataFileKind::MessageTemplate, host::DecodeMessageTemplate, s.messageTemplate);
  load(DataFileKind::PhoneBook, host::DecodePhoneBook, s.phoneBook);
  load(DataFileKind::ConnectionProfile, host::DecodeConnectionProfile, s.connection);
  load(DataFileKind::DataSettings, host::DecodeDataSettings, s.dataSettings);
  return s;
}

// Only set slots become file images, so files the caller left unset are never touched.
// WriteFilesTogether does all the writing through `ops`.
host::WriteTogetherReport WriteSettingsFiles(const std::string& dir, const SettingsFiles& s,
                                             const host::FileOps& ops) {
  std::vector<host::FileImage> images;
  auto add = [&](DataFileKind kind, std::string bytes) {
    images.push_back({host::DataFile(kind).fileName, std::move(bytes)});
  };
  if (s.sendSettings) add(DataFileKind::SendSettings, host::EncodeSendSettings(*s.sendSettings));
  if (s.recipients) add(DataFileKind::RecipientList, host::EncodeRecipientList(*s.recipients));
  if (s.messageTemplate) {
    add(DataFileKind::MessageTemplate, host::EncodeMessageTemplate(*s.messageTemplate));
  }
  if (s.phoneBook) add(DataFileKind::PhoneBook, host::EncodePhoneBook(*s.phoneBook));
  if (s.connection) {
    add(DataFileKind::ConnectionProfile, host::EncodeConnectionProfile(*s.connection));
  }
  if (s.dataSettings) add(DataFileKind::DataSettings, host::EncodeDataSettings(*s.dataSettings));
  host::WriteTogetherReport report;
  // Nothing to write counts as success, with an empty `done`, and WriteFilesTogether is not
  // called.
  if (images.empty()) {
    report.ok = true;
    return report;
  }
  host::WriteFilesTogether(dir, images, ops, &report);
  return report;
}

// Writes through the real file system. `written` and `error` must be non-null.
bool WriteSettingsFiles(const std::string& dir, const SettingsFiles& s,
                        std::vector<std::string>* written, std::string* error) {
  const host::WriteTogetherReport report = WriteSettingsFiles(dir, s, host::SystemFileOps());
  // Replaced paths are passed on even on failure, so a caller learns which files already changed.
  for (const host::WriteTogetherReport::Done& d : report.done) written->push_back(d.path);
  if (!report.ok) *error = WriteFailureText(report);
  return report.ok;
}

}  // namespace panelsim
