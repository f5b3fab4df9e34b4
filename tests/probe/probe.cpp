// Test plug-in: runs the helper named by the request behind word 0.
#include <span>

#include "macro/abi.h"
#include "macro/modem.h"
#include "macro/server.h"
#include "probe.h"

namespace {

// Runs one helper, chosen by r.op, on the request's fields and stores its return in r.result; an
// unknown op gives -2. Codes reach r.code through the out pointer.
void Run(ProbeRequest& r, HostVector host) {
  // With nullOut set, each helper gets a null out pointer, so the caller's starting code is left
  // as it was.
  std::uint16_t* out = r.nullOut ? nullptr : &r.code;
  std::span<std::uint8_t> bytes(r.buffer, r.length);
  // The same buffer is viewed as 16-bit words for the profile operations; an odd trailing byte is
  // dropped, so a length of 7 gives 3 words.
  auto* words = reinterpret_cast<std::uint16_t*>(r.buffer);
  std::span<std::uint16_t> wordSpan(words, r.length / 2);
  switch (r.op) {
    case ProbeLoadData: r.result = LoadData(r.path, bytes, out); break;
    case ProbeLoadDataAt: r.result = LoadData(r.path, bytes, r.offset, out); break;
    case ProbeSaveData: r.result = SaveData(r.path, bytes, out); break;
    case ProbeAppendData: r.result = AppendData(r.path, bytes, out); break;
    case ProbeBeforeData: r.result = BeforeData(r.path, bytes, r.offset, out); break;
    case ProbeLoadSaveData: r.result = LoadSaveData(r.path, bytes, r.direction, r.mode, out); break;
    case ProbeLoadProfile: r.result = LoadProfile(wordSpan, r.offset, host, out); break;
    case ProbeSaveProfile: r.result = SaveProfile(wordSpan, r.offset, host, out); break;
    case ProbeBlockCall: {
      ServerControlBlock block{};
      const BlockCallFrame frame{
          .viewWords = r.viewWords, .idleOnFailure = true, .flagsClearedOnFailure = r.clearFlags};
      // If the block call cannot begin, the block's error word is handed back as the code and
      // nothing more is run.
      if (BeginBlockCall(host, block, frame) != 0) {
        r.code = block.word[BlockError];
        r.result = -1;
        break;
      }
      block.word[BlockError] = 0;
      // Direction 1 stands for a failed step: no flags are set and EndBlockCall is told the step
      // failed.
      bool failed = r.direction == 1;
      if (!failed) SetBlockFlags(block, BlockFlagsOf(block) | r.setFlags);
      EndBlockCall(host, block, frame, !failed, r.code);
      r.result = 0;
      break;
    }
    case ProbeErrorWordCall:
      EndErrorWordCall(host, r.direction != 1, r.code);
      r.result = 0;
      break;
    case ProbeModemCommand:
      // The test reads what reached the registers from the host's log.
      (void)PlaceModemCommand(host, r.mode);
      (void)ClearModemReply(host);
      (void)RaiseTransmitRequest(host);
      // The tick count is returned so a test can check it against the ticks it set on the panel.
      r.result = static_cast<std::int32_t>(ReadTickCounter(host));
      break;
    default: r.result = -2; break;
  }
}

}  // namespace

// Only word 0 is read, as the address of a ProbeRequest; a null word does nothing. The return is
// always 0, so every outcome travels back in the request.
extern "C" int macro_main(MacroWord p0, MacroWord, MacroWord, MacroWord, MacroWord, MacroWord,
                          MacroWord, MacroWord, HostVector host) {
  auto* request = reinterpret_cast<ProbeRequest*>(p0);
  if (request != nullptr) Run(*request, host);
  return 0;
}
