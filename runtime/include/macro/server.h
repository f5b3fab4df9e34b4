// The server generation's control block, file helpers and register helpers.
// Helpers return 0 on success and -1 on failure; on failure they record a
// result code through `out` with SetError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "macro/abi.h"
#include "macro/codes.h"

// Word positions inside the control block copy (LW 6000 + index).
enum ControlBlockWord : int {
  BlockFlags = 3,       // 32 bits
  BlockState = 5,       // 32 bits
  BlockError = 7,       // 16 bits
  BlockSentTick = 8,    // 32 bits
  BlockCheckTick = 10,  // 32 bits
  BlockLineIndex = 12,
  BlockLineCount = 13,
};

inline constexpr int kBlockViewWords = 8;         // LW 6000..6007
inline constexpr int kTransmitterViewWords = 14;  // LW 6000..6013
inline constexpr int kErrorWordAddress = 6007;

// The image of LW 6000..6013; a view uses its first 8 or 14 words.
struct ServerControlBlock {
  std::uint16_t word[kTransmitterViewWords];
};

std::uint32_t BlockFlagsOf(const ServerControlBlock& b);
void SetBlockFlags(ServerControlBlock& b, std::uint32_t flags);
std::uint32_t BlockStateOf(const ServerControlBlock& b);
void SetBlockState(ServerControlBlock& b, std::uint32_t state);

// Stores the low 16 bits of code at out; -1 and nothing stored when out is null.
int SetError(int code, std::uint16_t* out);

// The failure path of a helper: records `code` at out and returns -1.
[[nodiscard]] inline int Fail(int code, std::uint16_t* out) {
  SetError(code, out);
  return -1;
}

// Binary data files in the working directory.
[[nodiscard]] int LoadData(const char* path, std::span<std::uint8_t> buffer, std::uint16_t* out);
[[nodiscard]] int LoadData(const char* path, std::span<std::uint8_t> buffer, long offset,
                           std::uint16_t* out);
// SaveData replaces a file that holds settings or memory so that a power cut
// at any moment leaves the whole old or the whole new file (written beside,
// synced, renamed, folder synced). SaveHandOver replaces a hand-over file of
// the send pipeline the same way but without the syncs: such a file is
// rebuilt from the settings for every message, and forcing it onto the flash
// several times per alarm would wear it and hold up the host.
[[nodiscard]] int SaveData(const char* path, std::span<const std::uint8_t> data,
                           std::uint16_t* out);
[[nodiscard]] int SaveHandOver(const char* path, std::span<const std::uint8_t> data,
                               std::uint16_t* out);
[[nodiscard]] int AppendData(const char* path, std::span<const std::uint8_t> data,
                             std::uint16_t* out);
[[nodiscard]] int BeforeData(const char* path, std::span<const std::uint8_t> data, long offset,
                             std::uint16_t* out);
[[nodiscard]] int LoadSaveData(const char* path, std::span<std::uint8_t> buffer, int direction,
                               const char* mode, std::uint16_t* out);

#if defined(MACRO_VECTOR_WORDS)
// Reads or writes LW words starting at `address`, one per element of `buffer`.
[[nodiscard]] int LoadProfile(std::span<std::uint16_t> buffer, int address, HostVector host,
                              std::uint16_t* out);
[[nodiscard]] int SaveProfile(std::span<std::uint16_t> buffer, int address, HostVector host,
                              std::uint16_t* out);

// The code a failed call leaves in LW 6007: its own, or 255 when none was
// recorded.
inline std::uint16_t FailureCode(std::uint16_t code) {
  return code != 0 ? code : static_cast<std::uint16_t>(ErrGeneric);
}

// How a block-reading plug-in's call ends, named once per plug-in: the view
// it reads and writes back, and what a failure undoes besides recording its
// code.
struct BlockCallFrame {
  int viewWords;                        // kBlockViewWords or kTransmitterViewWords
  bool idleOnFailure;                   // a failure leaves state 0
  std::uint32_t flagsClearedOnFailure;  // flag bits a failure clears
};

// BeginBlockCall reads the frame's view; when that fails nothing may be
// written back and the call ends. EndBlockCall writes the view back: when
// `ok`, with `code` as it stands; otherwise with FailureCode(code) and what
// the frame undoes on failure.
[[nodiscard]] int BeginBlockCall(HostVector host, ServerControlBlock& block, BlockCallFrame frame);
void EndBlockCall(HostVector host, ServerControlBlock& block, BlockCallFrame frame, bool ok,
                  std::uint16_t code);

// The end of a plug-in that reports through LW 6007 alone: 0 when `ok`,
// otherwise FailureCode(code).
void EndErrorWordCall(HostVector host, bool ok, std::uint16_t code);
#endif
