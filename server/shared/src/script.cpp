/*
 * Turns the frame file into the AT script that TransmitStep sends line by line. LoadProfilePDU
 * reads the count word and the records, and rejects the whole table if any record is not a hex
 * PDU. CreateATProfile writes three setup commands, then for each record AT+CMGF=0 for PDU mode,
 * AT+CMGS= with the TPDU length, and the PDU ended by Ctrl-Z. Each command fills one fixed record
 * of kModemCommandBytes after the line count word. BuildScriptFile runs both in order and frees
 * the table.
 */
#include "server/script.h"

#include <cstdlib>
#include <cstring>

#include "macro/bytes.h"
#include "macro/codes.h"
#include "macro/digits.h"
#include "macro/memory.h"
#include "macro/server.h"
#include "macro/text.h"
#include "server/pdu.h"
#include "server/settings.h"

namespace {

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A record the modem can take: a NUL within the record, an even number of
// hex digits, at least a minimal PDU.
bool IsPduRecord(const char* record) {
  std::size_t n = charlen(record, kFrameRecordBytes);
  // n == kFrameRecordBytes means the record holds no NUL.
  if (n == kFrameRecordBytes || n < kMinPduChars || n % 2 != 0) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!IsHexDigit(record[i])) return false;
  }
  return true;
}

void AppendBounded(char* text, std::size_t& length, const char* more) {
  while (length < kModemCommandBytes && *more != '\0') text[length++] = *more++;
}

constexpr char kCrLf[] = "\r\n";
constexpr char kCtrlZ[] = "\x1A";
constexpr const char* kSetup[kSetupCommands] = {"AT", "ATE0", "AT+CSCS=\"UCS2\""};

}  // namespace

int DeleteProfilePDU(PduFrameTable* table) {
  if (table == nullptr) return -1;
  // frameTable entries point into image, so these frees release every record.
  std::free(table->frameTable);
  std::free(table->image);
  std::free(table);
  return 0;
}

PduFrameTable* LoadProfilePDU(const char* path, std::uint16_t* err, bool consume) {
  if (path == nullptr) {
    SetError(ErrNullArgument, err);
    return nullptr;
  }
  auto* table = AllocZeroed<PduFrameTable>(1);
  if (table == nullptr) {
    SetError(ErrOutOfMemory, err);
    return nullptr;
  }
  auto fail = [table, err](int code) {
    DeleteProfilePDU(table);
    SetError(code, err);
    return static_cast<PduFrameTable*>(nullptr);
  };
  std::uint8_t count[2];
  if (LoadData(path, count, err) != 0) return fail(ErrInputRead);
  table->recordCount = GetU16(count);
  // A count of 0, as EncodeMessageFrames writes for no recipients, is reported as no content.
  if (table->recordCount == 0) return fail(ErrNoContent);
  // More records than the 16-bit file size can hold cannot be read whole.
  if (table->recordCount > kMaxFrameRecords) return fail(ErrInputRead);
  // The count word plus recordCount whole records; record p starts at byte 2 + p *
  // kFrameRecordBytes.
  std::size_t size = 2u + static_cast<std::size_t>(kFrameRecordBytes) * table->recordCount;
  table->image = AllocZeroed<std::uint8_t>(size);
  if (table->image == nullptr) return fail(ErrOutOfMemory);
  if (LoadData(path, std::span<std::uint8_t>(table->image, size), err) != 0) {
    return fail(ErrInputRead);
  }
  table->frameTable = AllocZeroed<char*>(table->recordCount);
  if (table->frameTable == nullptr) return fail(ErrOutOfMemory);
  for (std::size_t p = 0; p < table->recordCount; ++p) {
    char* record = reinterpret_cast<char*>(table->image + 2 + kFrameRecordBytes * p);
    // A record that holds no PDU would put a wrong or negative length on the
    // modem's command line.
    if (!IsPduRecord(record)) return fail(ErrInputRead);
    table->frameTable[p] = record;
  }
  if (consume) (void)std::remove(path);
  return table;
}

int AddCommandAT(std::FILE* file, const char* command, const char* argument, const char* terminator,
                 std::uint16_t* err) {
  if (file == nullptr || command == nullptr) return Fail(ErrNullArgument, err);
  char record[kModemCommandBytes + 1] = {};
  std::size_t length = 0;
  AppendBounded(record, length, command);
  if (argument != nullptr) AppendBounded(record, length, argument);
  if (terminator != nullptr) AppendBounded(record, length, terminator);
  // Always writes kModemCommandBytes bytes, with the zeroed tail padding short commands and
  // AppendBounded dropping any excess, so ReadLine finds line k at 2 + k * kModemCommandBytes.
  if (std::fwrite(record, 1, kModemCommandBytes, file) != kModemCommandBytes) {
    return Fail(ErrOutputWrite, err);
  }
  return 0;
}

int CreateATProfile(const char* path, const PduFrameTable* table, std::uint16_t* err) {
  if (path == nullptr || table == nullptr) return Fail(ErrNullArgument, err);
  std::uint8_t none[2] = {0, 0};
  // The count word stays 0 until every line is written and the file is closed; a failed build
  // leaves 0, which StartScript rejects as an empty script.
  if (SaveHandOver(path, none, err) != 0) return Fail(ErrOutputWrite, err);
  std::FILE* file = std::fopen(path, "ab");
  if (file == nullptr) return Fail(ErrFileUpdateOpen, err);
  int count = 0;
  bool ok = true;
  for (const char* setup : kSetup) {
    ok = ok && AddCommandAT(file, setup, nullptr, kCrLf, err) == 0;
    count += 1;
  }
  for (std::size_t p = 0; ok && p < table->recordCount; ++p) {
    const char* pdu = table->frameTable[p];
    char length[4];  // "%d" cut to four bytes, as a bounded print would
    // AT+CMGS takes the TPDU octets without the SCA: a 60-character PDU starting with "00" gives
    // (60 - 2) / 2 = 29.
    FormatDecimal(length, static_cast<unsigned>((charlen(pdu, kFrameRecordBytes) - 2) / 2));
    ok = AddCommandAT(file, "AT+CMGF=0", nullptr, kCrLf, err) == 0 &&
         AddCommandAT(file, "AT+CMGS=", length, kCrLf, err) == 0 &&
         AddCommandAT(file, pdu, nullptr, kCtrlZ, err) == 0;
    count += kCommandsPerPart;
  }
  // The records are on disk only when the close succeeds.
  bool closed = std::fclose(file) == 0;
  if (ok && !closed) return Fail(ErrOutputWrite, err);
  if (!ok) return -1;
  std::uint8_t countWord[2];
  PutU16(countWord, static_cast<std::uint16_t>(count));
  // The final count goes to offset 0: three setup lines and two records give 3 + 2 *
  // kCommandsPerPart.
  if (BeforeData(path, countWord, 0, err) != 0) return -1;
  return count;
}

int BuildScriptFile(std::uint16_t* err, bool consumeFrames) {
  PduFrameTable* table = LoadProfilePDU(kFrameFile, err, consumeFrames);
  if (table == nullptr) return -1;
  int count = CreateATProfile(kScriptFile, table, err);
  DeleteProfilePDU(table);
  // The line count is dropped; callers see only 0 or -1.
  return count < 0 ? -1 : 0;
}
