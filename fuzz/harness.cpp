/*
 * Hosts every plug-in call for the fuzz targets and checks it against a fixed rules table. The
 * constructor loads each catalog deliverable once, and Get keeps that one Harness for the whole
 * process. The Set and WriteFile helpers put inputs into both the panel and an expected copy, so
 * inputs are not mistaken for plug-in writes. Call snapshots the folder, the access-log position
 * and the transmit flag, runs the plug-in, and then checks its result, allocations, open files,
 * drawing calls, flag, record words, register accesses, a canary compare of every area, and file
 * changes. Reset must run before each input to put the canaries back.
 */
#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/catalog.h"
#include "host/faults.h"
#include "host/layout.h"
#include "macro/codes.h"

namespace fuzz {
namespace {

using Files = std::vector<std::string>;

// Short aliases for the host's file names, used in the writesFiles and removesFiles lists below.
constexpr const char* kSendSettings = host::kSendSettingsFile;
constexpr const char* kRecipients = host::kRecipientsFile;
constexpr const char* kTemplate = host::kTemplateFile;
constexpr const char* kServerProfile = host::kServerProfileFile;
constexpr const char* kMessage = host::kMessageFile;
constexpr const char* kFrames = host::kFramesFile;
constexpr const char* kScript = host::kScriptFile;
constexpr const char* kPhoneBook = host::kPhoneBookFile;

// Registers of the shared map.
constexpr Window kCommand{DeviceLW, reg::kCommandAddress, reg::kCommandWords};
constexpr Window kReply{DeviceLW, reg::kReplyAddress, reg::kReplyWords};
constexpr Window kRequestBit{DeviceLB, reg::kRequestBit, 1};
constexpr Window kSentTick{DeviceLW, reg::kChainSentTick, 2};
constexpr Window kEventMask{DeviceLW, reg::kEventMask, 1};
constexpr Window kBlock{DeviceLW, reg::kServerBlock, reg::kServerBlockWords};
// Starts at the same address as kBlock but spans kTransmitterBlockWords, so the transmitters are
// checked against their own size.
constexpr Window kTransmitterBlock{DeviceLW, reg::kServerBlock, reg::kTransmitterBlockWords};
constexpr Window kErrorWord{DeviceLW, reg::kServerError, 1};
constexpr Window kTicks{DeviceLW, reg::kTickCounter, 2};
constexpr Window kSendSettingsWindow{DeviceLW, reg::kSendSettingsWindow, reg::kSendSettingsWords};
constexpr Window kRecipientsWindow{DeviceLW, reg::kRecipientsWindow, reg::kRecipientsWords};
constexpr Window kTemplateWindow{DeviceLW, reg::kTemplateWindow, reg::kTemplateWords};
constexpr Window kPhoneBookWindow{DeviceLW, reg::kPhoneBookWindow, reg::kPhoneBookWords};
constexpr Window kStatusText{DeviceRW, reg::kStatusText, reg::kStatusTextWords};
// The composer's recipe block (masks, title, sixteen texts): RW 90..431.
constexpr Window kAlarmBlock{DeviceRW, reg::kAlarmBlock, reg::kChainBlockWords};
// Starts two words into the alarm block, so a plug-in given only this window cannot write the
// block's first two words.
constexpr Window kAlarmTexts{DeviceRW, reg::kAlarmBlock + 2, reg::kChainBlockWords - 2};
// The part encoder's block: RW 80..421.
constexpr Window kPartBlock{DeviceRW, reg::kPartBlock, reg::kChainBlockWords};
// The message area: the sender may read part records up to the end of RW.
constexpr Window kMessageArea{DeviceRW, reg::kMessageArea, host::kAreaWords - reg::kMessageArea};
// The composer writes the length and at most 412 characters.
constexpr Window kComposedText{DeviceRW, reg::kMessageArea, 413};
constexpr Window kPartEncoderText{DeviceRW, reg::kMessageArea, reg::kPartEncoderTextWords};
// The number encoder: RW 4, the numbers from RW 5 (the sixth begins inside
// the output area, RW 30..79, and never validates).
constexpr Window kNumberInputs{DeviceRW, reg::kPhoneCount, 31};
constexpr Window kNumberOutputs{DeviceRW, reg::kDestination, 50};
constexpr Window kGprsData{DeviceFRW, 0, reg::kGprsDataWords};

// Each entry follows the Rules field order: name, read windows, write windows, record words,
// transmit flag, files written, files consumed. File reads are not listed, because CheckFiles only
// sees changes.
std::vector<Rules> MakeRules() {
  std::vector<Rules> r;
  r.push_back(
      {"srv_dispatch", {kBlock, kEventMask, kTicks}, {kBlock}, {}, false, {kServerProfile}, {}});
  r.push_back({"srv_compose_text", {kBlock, kEventMask}, {kBlock}, {}, false, {kMessage}, {}});
  // Reads the event mask but may write only the error word, plus the message file.
  r.push_back({"srv_compose_events", {kEventMask}, {kErrorWord}, {}, false, {kMessage}, {}});
  r.push_back({"srv_store_settings",
               {kBlock, kSendSettingsWindow, kRecipientsWindow, kTemplateWindow},
               {kBlock, kSendSettingsWindow, kRecipientsWindow, kTemplateWindow},
               {},
               false,
               {kSendSettings, kRecipients, kTemplate},
               {}});
  // Each plain builder writes only the error word. Each alt variant owns the whole block and
  // consumes the input file of the previous step.
  r.push_back({"srv_encode_pdu", {}, {kErrorWord}, {}, false, {kFrames}, {}});
  r.push_back({"srv_encode_pdu_alt", {kBlock}, {kBlock}, {}, false, {kFrames}, {kMessage}});
  r.push_back({"srv_build_script", {}, {kErrorWord}, {}, false, {kScript}, {}});
  r.push_back({"srv_build_script_alt", {kBlock}, {kBlock}, {}, false, {kScript}, {kFrames}});
  // Empty rules make any register access, record change or file change by a stub abort.
  r.push_back({"srv_build_script_stub", {}, {}, {}, false, {}, {}});
  r.push_back({"srv_transmit",
               {kTransmitterBlock, kReply, kTicks},
               {kTransmitterBlock, kCommand, kReply, kRequestBit},
               {},
               false,
               {},
               {}});
  r.push_back({"srv_transmit_alt",
               {kTransmitterBlock, kReply, kTicks},
               {kTransmitterBlock, kCommand, kReply, kRequestBit},
               {},
               false,
               {},
               {kScript}});
  // This entry and net_send_connection are the only two with the transmit flag allowed.
  r.push_back({"link_send_sequence",
               {kMessageArea, kTicks},
               {kReply, kCommand, kStatusText, kSentTick},
               {SenderVectorWord, SenderFlagsWord, SenderStateWord, SenderPartIndexWord,
                SenderPartOffsetWord},
               true,
               {},
               {}});
  // Both composers share one rule set.
  for (const char* composer : {"link_compose_alarms", "link_compose_events"}) {
    r.push_back({composer,
                 {kAlarmBlock},
                 {kComposedText},
                 {ComposerVectorWord, ComposerFailureWord},
                 false,
                 {},
                 {}});
  }
  r.push_back({"link_encode_parts",
               {kPartBlock},
               {kPartEncoderText},
               {PartEncoderCountWord},
               false,
               {},
               {}});
  r.push_back({"link_encode_number", {kNumberInputs}, {kNumberOutputs}, {}, false, {}, {}});
  r.push_back(
      {"link_sequencer",
       {},
       {},
       {SequencerVectorWord, SequencerFailureWord, SequencerStateWord, SequencerSendStateWord},
       false,
       {},
       {}});
  r.push_back({"link_check_reply",
               {kTicks, kSentTick, kReply},
               {},
               {CheckerVectorWord, CheckerFailureWord},
               false,
               {},
               {}});
  r.push_back(
      {"link_report_error",
       {},
       {kStatusText},
       {ReporterVectorWord, ReporterFailureWord, ReporterFlagsWord, ReporterSequencerStateWord},
       false,
       {},
       {}});
  r.push_back({"panel_phone_book",
               {kPhoneBookWindow},
               {kPhoneBookWindow},
               {PhoneBookResultWord},
               false,
               {kPhoneBook},
               {}});
  r.push_back({"panel_alarm_texts",
               {{DeviceRW, 90, 1}, kAlarmTexts},
               {kAlarmTexts},
               {AlarmTextsVectorWord, AlarmTextsFailureWord, AlarmTextsStatusWord},
               false,
               {},
               {}});
  r.push_back({"panel_common_stub", {}, {}, {}, false, {}, {}});
  r.push_back({"panel_title_stub", {}, {}, {}, false, {}, {}});
  r.push_back({"net_send_connection",
               {kTicks},
               {kCommand, kSentTick},
               {GprsMacroVectorWord},
               true,
               {},
               {}});
  // Writes the whole FRW data window but declares no file, so creating or changing any file
  // aborts.
  r.push_back({"net_load_settings", {}, {kGprsData}, {}, false, {}, {}});
  r.push_back({"net_service_stub", {}, {}, {}, false, {}, {}});
  return r;
}

// Files of another plug-in that a plug-in may rewrite where they exist but
// never creates: a stop of srv_transmit_alt that loses a message clears the
// scheduler's remembered mask.
Files RewritesOf(const std::string& plugin) {
  // srv_transmit_alt is the only plug-in with a rewrite entry.
  if (plugin == "srv_transmit_alt") return {kServerProfile};
  return {};
}

const std::vector<Rules>& AllRules() {
  static const std::vector<Rules> rules = MakeRules();
  return rules;
}

// An access passes only if it fits wholly inside one window of the same device. The sum is taken
// in long so address plus count cannot overflow int, and a negative count never fits. For example,
// window {LW,100,10} admits address 105 with count 5 (ending at 110) but rejects 106 with count 5.
bool Inside(const std::vector<Window>& windows, int device, int address, int count) {
  for (const Window& w : windows) {
    if (w.device == device && address >= w.first && count >= 0 &&
        static_cast<long>(address) + count <= static_cast<long>(w.first) + w.count) {
      return true;
    }
  }
  return false;
}

bool Listed(const Files& files, const std::string& name) {
  return std::find(files.begin(), files.end(), name) != files.end();
}

// Formats one log entry for a violation message, for example "write of 3 elements at 2:100 (kind
// 1)".
std::string AccessText(const host::RegisterAccessRecord& a) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s of %d elements at %d:%d (kind %d)", a.write ? "write" : "read",
                a.count, a.device, a.address, a.kind);
  return buf;
}

}  // namespace

// Linear search by name. Violation never returns, so the end of the loop needs no return
// statement.
const Rules& RulesOf(const std::string& plugin) {
  for (const Rules& r : AllRules()) {
    if (r.plugin == plugin) return r;
  }
  Violation(plugin, "no rules for this plug-in");
}

void Violation(const std::string& plugin, const std::string& what) {
  std::fprintf(stderr, "\n*** %s: %s\n", plugin.c_str(), what.c_str());
  std::fflush(stderr);
  std::abort();
}

// Copies at most `length` bytes, so a longer file is cut off and a shorter one is zero-filled.
std::vector<std::uint8_t> Padded(std::span<const std::uint8_t> file, std::size_t length) {
  std::vector<std::uint8_t> out(length, 0);
  std::copy_n(file.begin(), std::min(length, file.size()), out.begin());
  return out;
}

namespace {

// The process-wide instance, created by Get and deleted by Release at exit.
Harness* the = nullptr;

void Release() {
  delete the;
  the = nullptr;
}

}  // namespace

Harness& Harness::Get() {
  if (the == nullptr) {
    the = new Harness();
    std::atexit(Release);  // unloads the plug-ins and removes the working folder
  }
  return *the;
}

Harness::~Harness() = default;

// The expected record starts as kRecordWords canary words.
Harness::Harness() : record_(host::kRecordWords, kRecordCanary) {
  int count = 0;
  const host::CatalogEntry* all = host::Deliverables(&count);
  for (int i = 0; i < count; ++i) {
#if defined(MACRO_PANEL_BUILD)
    if (!all[i].panelBuild) continue;  // not part of the panel's build
#endif
    std::string error;
    // A plug-in that fails to load aborts at startup, before any input runs.
    std::string path = std::string(MACRO_PLUGIN_DIR) + "/" + host::PluginFileName(all[i].name);
    auto plugin = host::Plugin::Load(path, &error);
    if (!plugin) Violation(all[i].name, "cannot load: " + error);
    plugins_[all[i].name] = std::move(plugin);
  }
  // Fills every area once. Reset only refills devices that have an expected copy, so devices never
  // touched keep this fill.
  panel_.Fill(kCanaryWord, kCanaryBit);
  Reset();
}

// Allocates the canary copy on first use. An entry in words_ marks the device as touched, which
// Reset and the canary compare rely on.
std::vector<std::uint16_t>& Harness::ExpectedWords(int device) {
  auto& w = words_[device];
  if (w.empty()) w.assign(host::kAreaWords, kCanaryWord);
  return w;
}

std::vector<std::uint8_t>& Harness::ExpectedBits(int device) {
  auto& b = bits_[device];
  if (b.empty()) b.assign(host::kAreaBits, kCanaryBit);
  return b;
}

void Harness::Reset() {
  // Only the areas an input or a plug-in touched differ from the canary;
  // their expected copies stay allocated for the next input.
  for (auto& [device, expected] : words_) {
    // Devices without an expected copy still hold the canary, because any change to them aborts in
    // CheckRegisters.
    std::fill_n(&panel_.Word(device, 0), host::kAreaWords, kCanaryWord);
    std::fill(expected.begin(), expected.end(), kCanaryWord);
  }
  for (auto& [device, expected] : bits_) {
    std::fill_n(&panel_.Bit(device, 0), host::kAreaBits, kCanaryBit);
    std::fill(expected.begin(), expected.end(), kCanaryBit);
  }
  std::fill(panel_.record.begin(), panel_.record.end(), kRecordCanary);
  std::fill(record_.begin(), record_.end(), kRecordCanary);
  panel_.transmitFlag = 0;
  panel_.log.clear();
  panel_.drawCalls.clear();
  // Removes every file in the working folder, so each input starts with no files.
  for (const std::string& f : work_.Files()) std::remove(f.c_str());
}

// Writes both the panel and the expected copy, so the canary compare counts this input as
// expected.
void Harness::SetWord(int device, int address, std::uint16_t value) {
  panel_.Word(device, address) = value;
  ExpectedWords(device)[static_cast<std::size_t>(address)] = value;
}

void Harness::SetWords(int device, int address, std::span<const std::uint16_t> values) {
  for (std::size_t i = 0; i < values.size(); ++i)
    SetWord(device, address + static_cast<int>(i), values[i]);
}

// Packs the bytes low byte first. For example, {0x41,0x42,0x43} gives the words 0x4241 and 0x0043.
void Harness::SetBytes(int device, int address, std::span<const std::uint8_t> bytes) {
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    unsigned hi = i + 1 < bytes.size() ? bytes[i + 1] : 0u;
    SetWord(device, address + static_cast<int>(i / 2),
            static_cast<std::uint16_t>(bytes[i] | (hi << 8)));
  }
}

// Low word first: 0x00012345 puts 0x2345 at `address` and 0x0001 at address+1.
void Harness::SetPair(int device, int address, std::uint32_t value) {
  SetWord(device, address, static_cast<std::uint16_t>(value));
  SetWord(device, address + 1, static_cast<std::uint16_t>(value >> 16));
}

void Harness::SetRecord(int word, std::uint16_t value) {
  panel_.record[static_cast<std::size_t>(word)] = value;
  record_[static_cast<std::size_t>(word)] = value;
}

void Harness::WriteFile(const std::string& name, std::span<const std::uint8_t> bytes) {
  // Truncates an existing file. These writes happen before Call takes its snapshot, so the file
  // rules do not check them.
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void Harness::WriteFile(const std::string& name, const std::string& bytes) {
  WriteFile(name, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size()));
}

void Harness::RemoveFile(const std::string& name) { std::remove(name.c_str()); }

bool Harness::ReadFile(const std::string& name, std::string* bytes) const {
  return work_.Read(name, bytes);
}

bool Harness::HasFile(const std::string& name) const {
  std::string ignored;
  return ReadFile(name, &ignored);
}

// Low byte first, the reverse of SetBytes, so bytes written with SetBytes read back unchanged.
std::string Harness::Bytes(int device, int address, int words) {
  std::string out;
  for (int i = 0; i < words; ++i) {
    std::uint16_t w = panel_.Word(device, address + i);
    out.push_back(static_cast<char>(w & 0xFF));
    out.push_back(static_cast<char>(w >> 8));
  }
  return out;
}

// Updates the expected bit too; otherwise the next canary compare would flag LB 0.
void Harness::TakeCommand() {
  panel_.transmitFlag = 0;
  panel_.Bit(DeviceLB, 0) = 0;
  ExpectedBits(DeviceLB)[0] = 0;
}

std::map<std::string, std::string> Harness::FolderContents() const {
  std::map<std::string, std::string> files;
  for (const std::string& f : work_.Files()) work_.Read(f, &files[f]);
  return files;
}

// The folder snapshot, log position and flag are taken before the call, so the checks after it see
// only this call's effects. The first failed check aborts.
void Harness::Call(const std::string& name) {
  auto it = plugins_.find(name);
  if (it == plugins_.end()) Violation(name, "not loaded");
  const Rules& rules = RulesOf(name);
  std::map<std::string, std::string> before = FolderContents();
  std::size_t logFrom = panel_.log.size();
  std::uint8_t flagBefore = panel_.transmitFlag;
  host::ResetCalls();

  int result = it->second->Call(panel_);

  if (result != 0) Violation(name, "macro_main returned " + std::to_string(result));
  const host::CallStats& stats = host::Calls().stats;
  if (stats.liveAllocations != 0) {
    Violation(name, std::to_string(stats.liveAllocations) + " allocations not released");
  }
  if (stats.openFiles != 0) Violation(name, std::to_string(stats.openFiles) + " files left open");
  if (!panel_.drawCalls.empty()) Violation(name, "called a drawing or SQL slot");
  if (!rules.transmitFlag && panel_.transmitFlag != flagBefore) {
    Violation(name, "changed the transmit flag");
  }
  // Copies the allowed record words into the expected record first, so only words the plug-in may
  // not write can mismatch.
  for (int word : rules.record)
    record_[static_cast<std::size_t>(word)] = panel_.record[static_cast<std::size_t>(word)];
  if (panel_.record != record_) {
    // The index of the first record word that differs.
    auto at = std::mismatch(record_.begin(), record_.end(), panel_.record.begin()).first -
              record_.begin();
    Violation(name, "changed record word " + std::to_string(at));
  }
  CheckRegisters(rules, logFrom);
  CheckFiles(rules, before);
}

// Each new log entry must fit the windows for its direction. A successful write (result 1) copies
// the panel's values into the expected copy. Then every area is compared byte for byte with what
// the inputs and allowed writes left.
void Harness::CheckRegisters(const Rules& rules, std::size_t logFrom) {
  for (std::size_t i = logFrom; i < panel_.log.size(); ++i) {
    const host::RegisterAccessRecord& a = panel_.log[i];
    const std::vector<Window>& allowed = a.write ? rules.writes : rules.reads;
    if (!Inside(allowed, a.device, a.address, a.count)) {
      Violation(rules.plugin, AccessText(a) + " outside its registers");
    }
    // Reads and failed writes leave the expected contents as they were.
    if (!a.write || a.result != 1) continue;
    // An allowed write: the expected contents follow the panel.
    if (panel_.IsWordArea(a.device)) {
      auto& expected = ExpectedWords(a.device);
      std::copy_n(&panel_.Word(a.device, a.address), a.count, expected.begin() + a.address);
    } else {
      auto& expected = ExpectedBits(a.device);
      std::copy_n(&panel_.Bit(a.device, a.address), a.count, expected.begin() + a.address);
    }
  }
  // Drops this call's entries, so the log does not grow from call to call.
  panel_.log.erase(panel_.log.begin() + static_cast<std::ptrdiff_t>(logFrom), panel_.log.end());
  // The canary compare: every area as the inputs and the allowed writes left it.
  static const std::vector<std::uint16_t> canaryWords(host::kAreaWords, kCanaryWord);
  static const std::vector<std::uint8_t> canaryBits(host::kAreaBits, kCanaryBit);
  // Devices with no expected copy are compared against the shared canary vectors.
  for (int d = kLowestDeviceCode; d <= kHighestDeviceCode; ++d) {
    bool words = panel_.IsWordArea(d);
    const void* now = words ? static_cast<const void*>(&panel_.Word(d, 0)) : &panel_.Bit(d, 0);
    const void* want = nullptr;
    std::size_t bytes = words ? host::kAreaWords * 2 : host::kAreaBits;
    if (words) {
      auto e = words_.find(d);
      want = e == words_.end() ? canaryWords.data() : e->second.data();
    } else {
      auto e = bits_.find(d);
      want = e == bits_.end() ? canaryBits.data() : e->second.data();
    }
    if (std::memcmp(now, want, bytes) == 0) continue;
    std::size_t at = 0;
    while (static_cast<const char*>(now)[at] == static_cast<const char*>(want)[at]) ++at;
    Violation(rules.plugin, std::string(words ? "register " : "bit ") + std::to_string(d) + ":" +
                                std::to_string(words ? at / 2 : at) +
                                " changed outside its windows");
  }
}

// A file created or changed must be in writesFiles, or be a listed rewrite of a file that existed
// before. Every file that disappears must be in removesFiles.
void Harness::CheckFiles(const Rules& rules, const std::map<std::string, std::string>& before) {
  std::map<std::string, std::string> after = FolderContents();
  const Files rewrites = RewritesOf(rules.plugin);
  for (const auto& [name, bytes] : after) {
    auto was = before.find(name);
    bool changed = was == before.end() || was->second != bytes;
    // A rewrite entry covers only a file present before the call; creating that file still aborts.
    bool rewrite = was != before.end() && Listed(rewrites, name);
    if (changed && !rewrite && !Listed(rules.writesFiles, name)) {
      Violation(rules.plugin, (was == before.end() ? "created " : "changed ") + name);
    }
  }
  for (const auto& [name, bytes] : before) {
    if (after.count(name) == 0 && !Listed(rules.removesFiles, name)) {
      Violation(rules.plugin, "removed " + name);
    }
  }
}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Load the plug-ins before the fuzzer starts, so their coverage counts.
  fuzz::Harness::Get();
  return 0;
}
