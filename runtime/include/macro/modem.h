// Commands to the modem go out through LW 0..99 and a request (LB 0 or the
// transmit flag); the host places the answer in LW 100..199.
#pragma once

#include <cstdint>

#include "macro/abi.h"

// A reply time-out (the send settings' word 3, the chain checker's record
// word) counts in units of ten ticks of the counter in LW 9034..9035.
inline constexpr std::uint32_t kTicksPerTimeoutUnit = 10;

// Ticks between the Esc that starts a dialogue and its first command, for
// the modem to answer the Esc (a cancelled PDU input answers OK, some
// modules late) before the reply area is cleared for the command: 2 s at
// the usual 100 ms tick.
inline constexpr std::uint32_t kEscSettleTicks = 20;

#if defined(MACRO_VECTOR_WORDS)
// Writes text into LW 0..99 NUL-terminated and zero-filled; text of 200 bytes
// or more fills the whole area without a terminator (cut at 200).
[[nodiscard]] int PlaceModemCommand(HostVector host, const char* text);
// Fills LW 100..199 with zeros so that a non-zero first byte means an answer.
[[nodiscard]] int ClearModemReply(HostVector host);
// Writes LB 0 with one byte 1: the server transmitters' request.
[[nodiscard]] int RaiseTransmitRequest(HostVector host);
// Reads the 32-bit tick counter, LW 9034 low half, LW 9035 high half.
std::uint32_t ReadTickCounter(HostVector host);
// Copies the tick counter into LW 1007..1008 (chain and GPRS senders).
[[nodiscard]] int NoteChainSentTick(HostVector host, std::uint32_t tick);
#endif

// Stores 1 into the transmit flag byte behind parameter word 4.
void RaiseTransmitFlag(MacroWord flagWord);
