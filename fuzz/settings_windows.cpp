// The settings windows LW 6100..6103, 6200..6245 and 6300..6719 as an
// operator may leave them, saved into the three files by the settings store
// (with freshly encoded destination addresses) and loaded back.
//
// Input: the 470 words of the three windows, then (from the end) the flags.
#include <fuzzer/FuzzedDataProvider.h>

#include "fixtures.h"

namespace {

using namespace fuzz;

constexpr char kPlugin[] = "srv_store_settings";
constexpr int kFlags = reg::kServerFlags, kState = reg::kServerState, kError = reg::kServerError;

// The recipient list as the save writes it, or false when a listed number
// holds a character other than a digit before its first NUL.
bool Encoded(Bytes list, Bytes* out) {
  // Works on its own copy of the window. Word 0 is the count, capped at 3, and each entry is 30
  // bytes from byte 2: the number in its first 10 bytes, then the address in the 20 after them.
  // Entry 1, for example, has its number at 32..41 and its address at 42..61.
  std::size_t count = U16(list, 0);
  if (count > 3) count = 3;
  for (std::size_t i = 0; i < count; ++i) {
    std::string number;
    // A number ends at its first NUL or after 10 bytes, so an entry whose first byte is NUL gives
    // an empty number, which passes the digit check.
    for (std::size_t k = 0; k < 10 && list[2 + 30 * i + k] != 0; ++k)
      number.push_back(static_cast<char>(list[2 + 30 * i + k]));
    for (char c : number) {
      if (c < '0' || c > '9') return false;
    }
    std::string address = AddressOf(number);
    // The whole address field is zeroed before the copy, so a shorter encoding leaves none of the
    // operator's bytes behind it.
    std::fill_n(list.begin() + 12 + 30 * static_cast<long>(i), 20, 0);
    std::copy(address.begin(), address.end(), list.begin() + 12 + 30 * static_cast<long>(i));
  }
  *out = list;
  return true;
}

std::string File(Harness& h, const char* name) {
  std::string bytes;
  h.ReadFile(name, &bytes);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto flags = in.ConsumeIntegral<std::uint32_t>();
  // Short input is padded to the 940 bytes of the three windows (4, 46 and 420 words), split below
  // into 8, 92 and 840 bytes.
  Bytes windows = Padded(in.ConsumeRemainingBytes<std::uint8_t>(), 2 * (4 + 46 + 420));
  std::span<const std::uint8_t> all(windows);
  Bytes send(all.begin(), all.begin() + 8);
  Bytes list(all.begin() + 8, all.begin() + 100);
  Bytes tmpl(all.begin() + 100, all.end());

  Harness& h = Harness::Get();
  h.Reset();
  h.SetBytes(DeviceLW, reg::kSendSettingsWindow, send);
  h.SetBytes(DeviceLW, reg::kRecipientsWindow, list);
  h.SetBytes(DeviceLW, reg::kTemplateWindow, tmpl);
  // The flags are whatever the input gave, so the checks below can see which bits a save or a load
  // changes.
  ServerBlock(h, StateStoreSettings, flags);
  h.Call(kPlugin);

  Expect(h.Pair(DeviceLW, kState) == 0, kPlugin, "state is not 0 after a save");
  // SMSProfile_1.bin is checked before the numbers, so it is expected even from a save that then
  // stops on a bad number.
  Expect(File(h, "SMSProfile_1.bin") == AsString(send), kPlugin,
         "SMSProfile_1.bin is not LW 6100..6103");
  Bytes encoded;
  if (!Encoded(list, &encoded)) {
    Expect(h.Word(DeviceLW, kError) == ErrNoPhoneNumber, kPlugin,
           "a number that is no number saved");
    Expect(!h.HasFile("SMSProfile_2.bin") && !h.HasFile("SMSProfile_3.bin"), kPlugin,
           "saved past a bad number");
    Expect(h.Pair(DeviceLW, kFlags) == flags, kPlugin, "flags changed by a failed save");
    return 0;
  }
  Expect(h.Word(DeviceLW, kError) == 0, kPlugin,
         "save failed: " + std::to_string(h.Word(DeviceLW, kError)));
  Expect(File(h, "SMSProfile_2.bin") == AsString(encoded), kPlugin,
         "SMSProfile_2.bin is not the encoded list");
  Expect(File(h, "SMSProfile_3.bin") == AsString(tmpl), kPlugin,
         "SMSProfile_3.bin is not LW 6300..6719");
  // SchedulerArmed is added when word 0 of the send settings is nonzero; otherwise the flags must
  // stay as given, not cleared.
  std::uint32_t armed = U16(send, 0) != 0 ? flags | SchedulerArmed : flags;
  Expect(h.Pair(DeviceLW, kFlags) == armed, kPlugin,
         "SchedulerArmed does not follow scheduleEnabled");

  // The load starts again from the input flags, not the armed ones. The windows must come back as
  // the files were written, with the recipients holding their encoded addresses.
  ServerBlock(h, StateLoadSettings, flags);
  h.Call(kPlugin);
  Expect(h.Word(DeviceLW, kError) == 0, kPlugin, "load failed");
  Expect(
      h.Bytes(DeviceLW, reg::kSendSettingsWindow, reg::kSendSettingsWords) == AsString(send) &&
          h.Bytes(DeviceLW, reg::kRecipientsWindow, reg::kRecipientsWords) == AsString(encoded) &&
          h.Bytes(DeviceLW, reg::kTemplateWindow, reg::kTemplateWords) == AsString(tmpl),
      kPlugin, "the windows are not the saved files");
  // A load clears SchedulerArmed whatever the flags held, and leaves every other bit as it was.
  Expect(h.Pair(DeviceLW, kFlags) == (flags & ~std::uint32_t{SchedulerArmed}), kPlugin,
         "a load keeps SchedulerArmed");
  return 0;
}
