// The GPRS data settings "gprs_DataSettings.bin", stored field by field,
// copied entry by entry into FRW 0..432.
//
// Input: the file's bytes; an empty input stands for a missing file.
#include "fixtures.h"

namespace {

using namespace fuzz;

constexpr char kPlugin[] = "net_load_settings";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> file(data, size);
  // The last field ends at 356 + 30 × 15 + 30 = 836 bytes.
  Bytes image = Padded(file, 836);
  Harness& h = Harness::Get();
  h.Reset();
  // An empty input means no file is written.
  if (size != 0) h.WriteFile("gprs_DataSettings.bin", file);
  h.Call(kPlugin);
  // FRW 1..16 hold each entry's block start: 17, 43, … 407. The last block ends at 432.
  for (int i = 0; i < 16; ++i) {
    Expect(h.Word(DeviceFRW, 1 + i) == 17 + 26 * i, kPlugin, "address table");
  }
  if (size == 0) {
    // Without a file, FRW 0 and the first entry's word must keep the canary.
    Expect(h.Word(DeviceFRW, 0) == kCanaryWord && h.Word(DeviceFRW, 17) == kCanaryWord, kPlugin,
           "wrote entries without a file");
    return 0;
  }
  // The header comes from bytes 2..3; bytes 0..1 are not checked.
  Expect(h.Word(DeviceFRW, 0) == U16(image, 2), kPlugin, "header word");
  for (std::size_t i = 0; i < 16; ++i) {
    int block = 17 + 26 * static_cast<int>(i);
    std::string where = " of entry " + std::to_string(i);
    // Three 16-word arrays start at bytes 4, 36 and 68. Then come the 16-byte texts from 100 (8
    // registers each) and the 30-byte texts from 356 (15 registers each).
    Expect(h.Word(DeviceFRW, block) == U16(image, 4 + 2 * i), kPlugin, "word 1" + where);
    Expect(h.Word(DeviceFRW, block + 1) == U16(image, 36 + 2 * i), kPlugin, "word 2" + where);
    Expect(h.Word(DeviceFRW, block + 2) == U16(image, 68 + 2 * i), kPlugin, "word 3" + where);
    Expect(h.Bytes(DeviceFRW, block + 3, 8) == AsString(std::span(image).subspan(100 + 16 * i, 16)),
           kPlugin, "16-byte text" + where);
    Expect(
        h.Bytes(DeviceFRW, block + 11, 15) == AsString(std::span(image).subspan(356 + 30 * i, 30)),
        kPlugin, "30-byte text" + where);
  }
  return 0;
}
