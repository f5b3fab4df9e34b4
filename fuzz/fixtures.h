// Well-formed data files for the inputs a target does not fuzz, and small
// independent readings of what the plug-ins must produce from fuzzed ones,
// written from the file and register layouts alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "harness.h"
#include "host/sms.h"
#include "macro/codes.h"
#include "server_files.h"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// The data-file builders the plug-in tests use.
using testing_support::MessageFile;
using testing_support::PutU16;
using testing_support::RecordFile;
using testing_support::SendSettingsFile;
using testing_support::ServerProfileFile;

inline std::string AsString(std::span<const std::uint8_t> b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// The destination address of a national number, as an SMS-SUBMIT carries
// it: length, type 91, the semi-octets of 7 and the digits, F-padded.
inline std::string AddressOf(const std::string& number) {
  std::string digits = "7" + number;
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out += kHex[(digits.size() >> 4) & 0xF];
  out += kHex[digits.size() & 0xF];
  out += "91";
  if (digits.size() % 2 != 0) digits += 'F';
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out += digits[i + 1];
    out += digits[i];
  }
  return out;
}

inline std::string RecipientsFile(const std::vector<std::string>& numbers) {
  std::string b(host::kRecipientsBytes, '\0');
  PutU16(b, 0, static_cast<std::uint16_t>(numbers.size()));
  for (std::size_t i = 0; i < numbers.size() && i < host::kRecipients; ++i) {
    const std::size_t at = 2 + host::kRecipientEntryBytes * i;
    b.replace(at, numbers[i].size(), numbers[i]);
    std::string a = AddressOf(numbers[i]);
    b.replace(at + host::kNumberBytes, a.size(), a);
  }
  return b;
}

inline std::string TemplateFile(const std::u16string& title,
                                const std::vector<std::u16string>& events) {
  std::string b(host::kTemplateBytes, '\0');
  for (std::size_t i = 0; i < title.size() && i < host::kTextUnits; ++i) PutU16(b, 2 * i, title[i]);
  for (std::size_t e = 0; e < events.size() && e < host::kTemplateEvents; ++e) {
    const std::size_t at = host::kTemplateEventOffset + host::kTemplateEventBytes * e;
    PutU16(b, at, 1);
    for (std::size_t i = 0; i < events[e].size() && i < host::kTextUnits; ++i) {
      PutU16(b, at + host::kTemplateEventTextOffset + 2 * i, events[e][i]);
    }
  }
  return b;
}

// The server control block LW 6000..6013 with marker words, `state` and `flags`.
inline void ServerBlock(Harness& h, std::uint32_t state, std::uint32_t flags = 0x0100) {
  for (int i = 0; i < reg::kTransmitterBlockWords; ++i) {
    h.SetWord(DeviceLW, reg::kServerBlock + i, static_cast<std::uint16_t>(0x100 + i));
  }
  h.SetPair(DeviceLW, reg::kServerFlags, flags);
  h.SetPair(DeviceLW, reg::kServerState, state);
}

// What srv_dispatch leaves in LW 6007 after a successful call that raises no
// send, having found `code` there: the code of a failed send (a
// transmitter's, a composer's or an encoder's) stays until the next send is
// raised; 0, 1 and the scheduler's own stop codes are cleared.
inline std::uint16_t CodeKeptBySchedule(std::uint16_t code) {
  switch (code) {
    case ResultOk:
    case TransmitComplete:
    case ErrServerProfileRead:
    case ErrBadState:
    case ErrRegisterRead:
    case ErrFileCreate:
    case ErrSendSettingsRead:
    case ErrGeneric: return 0;
    default: return code;
  }
}

// The text of the message file the server composers write for a template
// image (840 bytes) and an event mask; nothing when no event is listed and
// `allClear` is false.
std::optional<std::u16string> ComposedMessage(std::span<const std::uint8_t> image,
                                              std::uint16_t mask, bool allClear);

// UCS2 units as the big-endian octets an SMS carries them in.
Bytes Ucs2Octets(const std::u16string& text);

// Decodes every 200-byte record of a PDU frame file with the host's decoder
// and checks it: a well-formed SMS-SUBMIT in UCS2 for `address`, part k + 1
// of `parts` carrying `text` split in 39-unit parts. Aborts otherwise.
void CheckFrames(const std::string& plugin, const std::string& frames,
                 const std::vector<std::string>& numbers, const std::u16string& text);

// Checks a PDU frame file character by character against the layout of the
// SMS-SUBMIT texts for these destination-address texts (copied verbatim,
// whatever they hold): per address one record per 39-unit part, the
// reference read from the record and the same for all parts of an address.
void CheckFrameTexts(const std::string& plugin, const std::string& frames,
                     const std::vector<std::string>& addresses, const std::u16string& text);

}  // namespace fuzz
