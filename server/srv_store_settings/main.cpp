// srv_store_settings: copies the three settings files into their register
// windows (state 7) or the windows into the files, with freshly encoded
// destination addresses (state 8). Every call leaves state 0.
#include <span>

#include "macro/abi.h"
#include "macro/codes.h"
#include "macro/server.h"
#include "phone.h"
#include "server/settings.h"

namespace {

// Ties one settings file to its register window. The word count sets both the register span and
// the file size, at 2 bytes per word.
struct Window {
  const char* file;
  int address;
  int words;
  std::uint16_t readError;   // the file could not be read
  std::uint16_t writeError;  // the file could not be written
};

constexpr Window kSendSettings{kSendSettingsFile, kSendSettingsAddress, kSendSettingsWords,
                               ErrSendSettingsRead, ErrSendSettingsWrite};
constexpr Window kRecipients{kRecipientListFile, kRecipientListAddress, kRecipientListWords,
                             ErrRecipientsRead, ErrRecipientsWrite};
constexpr Window kTemplate{kMessageTemplateFile, kMessageTemplateAddress, kMessageTemplateWords,
                           ErrTemplateRead, ErrTemplateWrite};

// The largest window, as words and as the bytes of its file.
union WindowImage {
  std::uint16_t words[kMessageTemplateWords];
  std::uint8_t bytes[kMessageTemplateBytes];
};

// Reads w.words × 2 bytes of the file into the image, then writes the same memory to the registers
// as w.words words. A file that cannot be read records the window's readError in place of
// LoadData's code, while a failed register write keeps SaveProfile's own code.
[[nodiscard]] bool FileToRegisters(HostVector host, const Window& w, WindowImage& image,
                                   std::uint16_t* err) {
  std::span<std::uint8_t> bytes(image.bytes, static_cast<std::size_t>(w.words) * 2);
  if (LoadData(w.file, bytes, err) != 0) {
    SetError(w.readError, err);
    return false;
  }
  return SaveProfile(std::span<std::uint16_t>(image.words, w.words), w.address, host, err) == 0;
}

// Clears SchedulerArmed before anything is loaded, so the flag is unset after this call whether or
// not it succeeds; only StoreSettings sets it. The && chain stops at the first failure, and the
// windows already copied stay in the registers.
[[nodiscard]] bool LoadSettings(HostVector host, ServerControlBlock& block, std::uint16_t* err) {
  SetBlockFlags(block, BlockFlagsOf(block) & ~std::uint32_t{SchedulerArmed});
  // One image serves all three windows: each load overwrites the prefix its window uses.
  WindowImage image;
  return FileToRegisters(host, kSendSettings, image, err) &&
         FileToRegisters(host, kRecipients, image, err) &&
         FileToRegisters(host, kTemplate, image, err);
}

[[nodiscard]] bool ReadWindow(HostVector host, const Window& w, WindowImage& image,
                              std::uint16_t* err) {
  return LoadProfile(std::span<std::uint16_t>(image.words, w.words), w.address, host, err) == 0;
}

[[nodiscard]] bool WriteFile(const Window& w, const WindowImage& image, std::uint16_t* err) {
  std::span<const std::uint8_t> bytes(image.bytes, static_cast<std::size_t>(w.words) * 2);
  if (SaveData(w.file, bytes, err) != 0) {
    SetError(w.writeError, err);
    return false;
  }
  return true;
}

// Copies each window to its file in the order send settings, recipients, template, and stops at
// the first failure with the earlier files already written.
[[nodiscard]] bool StoreSettings(HostVector host, ServerControlBlock& block, std::uint16_t* err) {
  WindowImage image;
  if (!ReadWindow(host, kSendSettings, image, err) || !WriteFile(kSendSettings, image, err)) {
    return false;
  }
  // Read now, because the recipient window overwrites the image next.
  bool scheduleEnabled = image.words[SettingScheduleEnabled] != 0;
  if (!ReadWindow(host, kRecipients, image, err)) return false;
  // The addresses are encoded in the image only, so the file gets them while the register window
  // keeps what it held.
  if (EncodePhoneList(image.bytes, err) != 0) return false;
  if (!WriteFile(kRecipients, image, err)) return false;
  if (!ReadWindow(host, kTemplate, image, err) || !WriteFile(kTemplate, image, err)) return false;
  // Set only after all three files are written; a failed store leaves the flag as it was.
  if (scheduleEnabled) SetBlockFlags(block, BlockFlagsOf(block) | SchedulerArmed);
  return true;
}

}  // namespace

// Every call ends in state 0, a failed one too.
constexpr BlockCallFrame kStoreFrame{.viewWords = kBlockViewWords,
                                     .idleOnFailure = true,
                                     .flagsClearedOnFailure = 0};

extern "C" int macro_main(MacroWord, MacroWord, MacroWord, MacroWord, MacroWord, MacroWord,
                          MacroWord, MacroWord, HostVector host) {
  ServerControlBlock block;
  // A non-zero result ends the call here, without EndBlockCall.
  if (BeginBlockCall(host, block, kStoreFrame) != 0) return 0;
  std::uint16_t err = 0;
  bool ok = true;
  // Any state other than StateLoadSettings or StateStoreSettings does nothing and counts as
  // success.
  switch (BlockStateOf(block)) {
    case StateLoadSettings: ok = LoadSettings(host, block, &err); break;
    case StateStoreSettings: ok = StoreSettings(host, block, &err); break;
    default: break;
  }
  // Set on every path before EndBlockCall, so the block always ends idle.
  SetBlockState(block, StateIdle);
  EndBlockCall(host, block, kStoreFrame, ok, err);
  return 0;
}
