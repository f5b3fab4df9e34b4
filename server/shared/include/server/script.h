// The AT script: set-up commands, then for every record of the PDU frame
// file AT+CMGF=0, AT+CMGS and the PDU, as fixed 200-byte command records.
// PDU mode is set again before every part: a modem that restarted between
// two parts (into text mode, as a stored profile may have it) would take
// AT+CMGS=<length> for a phone number and the PDU for text.
#pragma once

#include <cstdint>
#include <cstdio>

#include "macro/registers.h"

inline constexpr int kSetupCommands = 3;
inline constexpr int kCommandsPerPart = 3;
// 2 + 200 * P must fit the 16-bit size of the frame file.
inline constexpr int kMaxFrameRecords = 327;
// The shortest text that can be an SMS-SUBMIT PDU: service centre, first
// octet, reference, an empty address with its type, PID, DCS and UDL.
inline constexpr int kMinPduChars = 16;

struct PduFrameTable {
  std::uint16_t recordCount;  // P
  char** frameTable;          // owned, P pointers into `image`
  std::uint8_t* image;        // owned, 2 + 200 * P bytes
};

// Loads and checks the frame file; with `consume` the file is removed once it
// is loaded. nullptr with the code recorded on failure.
[[nodiscard]] PduFrameTable* LoadProfilePDU(const char* path, std::uint16_t* err, bool consume);
int DeleteProfilePDU(PduFrameTable* table);
// Writes one 200-byte record (kModemCommandBytes): the command, then the argument and the
// terminator as far as they fit. 0, or -1 (252 for a missing file or
// command, 234 when the record did not reach the file).
[[nodiscard]] int AddCommandAT(std::FILE* file, const char* command, const char* argument,
                               const char* terminator, std::uint16_t* err);
// Writes the whole script; the command count, or -1 with the code recorded.
[[nodiscard]] int CreateATProfile(const char* path, const PduFrameTable* table, std::uint16_t* err);

// Frame file to script file. 0, or -1 with the code recorded.
[[nodiscard]] int BuildScriptFile(std::uint16_t* err, bool consumeFrames);
