// srv_encode_pdu_alt: the PDU encoder that consumes "SMSMessage.bin" and
// announces the frame file with FramesReady in the control block.
#include "macro/abi.h"
#include "macro/codes.h"
#include "macro/server.h"
#include "server/pdu.h"

// A failure records its code and changes nothing else: FramesReady stays unset.
constexpr BlockCallFrame kEncodeFrame{.viewWords = kBlockViewWords,
                                      .idleOnFailure = false,
                                      .flagsClearedOnFailure = 0};

extern "C" int macro_main(MacroWord, MacroWord, MacroWord, MacroWord, MacroWord, MacroWord,
                          MacroWord, MacroWord, HostVector host) {
  ServerControlBlock block;
  if (BeginBlockCall(host, block, kEncodeFrame) != 0) return 0;
  std::uint16_t err = 0;
  bool ok = EncodeMessageFrames(&err, true) == 0;
  if (ok) SetBlockFlags(block, BlockFlagsOf(block) | FramesReady);
  EndBlockCall(host, block, kEncodeFrame, ok, err);
  return 0;
}
