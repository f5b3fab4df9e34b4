// The data files the plug-ins keep in their working folder, decoded into
// plain records and encoded back, for tools and tests.
//
// Decoding never fails and never reads past its input: a file that is short,
// long or holds what no plug-in would write decodes as far as it goes (missing
// bytes read as zeros, as the plug-ins read them) and every fault found is
// listed as a FileProblem naming the byte offset and the field or record.
// Encoding writes the exact layout; a value longer than its field is cut to
// the field (check lengths before encoding when that matters).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/layout.h"
#include "host/sms.h"
#include "host/text.h"

namespace host {

enum class DataFileKind : std::uint8_t {
  SendSettings,       // SMSProfile_1.bin
  RecipientList,      // SMSProfile_2.bin
  MessageTemplate,    // SMSProfile_3.bin
  ServerProfile,      // SMSServerProfile.bin
  Message,            // SMSMessage.bin
  PduFrames,          // SMSMessage.txt
  AtScript,           // SMSMessage.at
  PhoneBook,          // panel_phone_book.bin
  ConnectionProfile,  // gprs_ConnectionProfileSettings.bin
  DataSettings,       // gprs_DataSettings.bin
};

struct DataFileInfo {
  DataFileKind kind;
  const char* key;       // short name for the command line: "send-settings"
  const char* fileName;  // the name the plug-ins use
  std::size_t size;      // bytes of a complete file; 0 when a count word decides
  const char* record;    // what it holds: "SendSettings"
};

// Every data file, in the order of the list above.
std::span<const DataFileInfo> DataFiles();
const DataFileInfo& DataFile(DataFileKind kind);
// The file a path names, by its last component in any case; nullptr when none.
const DataFileInfo* DataFileForPath(std::string_view path);
const DataFileInfo* DataFileForKey(std::string_view key);
// The data file whose save left `path` behind: "<name>.tmp" (any case), the
// temporary a durable save writes before renaming it over the name, left by
// a power cut or a crash in between. No plug-in reads it (they open their
// files by exact name) and the next save replaces it. nullptr for any other
// name.
const DataFileInfo* LeftoverDataFileForPath(std::string_view path);
// The suffix of such a temporary.
inline constexpr std::string_view kLeftoverSuffix = ".tmp";

enum class ProblemSeverity : std::uint8_t {
  Error,    // a plug-in would fail on it or send what was not meant, or the file is cut short
  Warning,  // readable, but not what the plug-ins write, or ignored by them
  Advice,   // what the plug-ins write and take, but likely to fail in the field
};

struct FileProblem {
  ProblemSeverity severity = ProblemSeverity::Error;
  std::size_t offset = 0;  // byte offset in the file where it is
  std::string where;       // the field or record: "entry 1 address", "record 3"
  std::string what;        // what is wrong, in plain words
};

bool HasErrors(const std::vector<FileProblem>& problems);
// "error" for an error, "warning" for the others.
const char* SeverityName(ProblemSeverity severity);
// "offset 32, entry 1 address: <what>"
std::string DescribeProblem(const FileProblem& problem);

template <class T>
struct Decoded {
  T value{};
  std::vector<FileProblem> problems;
};

// ---------------------------------------------------------------------------
// Settings files.

struct SendSettings {
  std::uint16_t scheduleEnabled = 0;
  std::uint16_t sendMode = 0;
  std::uint16_t sendInterval = 0;  // units of 600 ticks
  std::uint16_t replyTimeout = 0;  // units of 10 ticks
};

// The reply time-out to give the transmitters and the chain, in units of 10
// ticks: 60 s at a 100 ms tick. Networks take 20 to 60 s to answer AT+CMGS.
inline constexpr std::uint16_t kRecommendedReplyTimeout = 60;
// Why `replyTimeout` is too short to wait for the network, for a warning;
// empty from kRecommendedReplyTimeout on.
std::string ReplyTimeoutAdvice(std::uint16_t replyTimeout);

struct Recipient {
  std::string number;   // the field up to its first NUL
  std::string address;  // the field up to its first NUL
};

struct RecipientList {
  std::uint16_t count = 0;
  std::array<Recipient, kRecipients> entries;
};

struct TemplateEvent {
  std::uint16_t enabled = 0;
  std::array<std::uint16_t, 4> reserved{};
  std::u16string text;  // up to its first 0 unit, at most 20 units
};

struct MessageTemplate {
  std::u16string title;  // up to its first 0 unit, at most 20 units
  std::array<TemplateEvent, kTemplateEvents> events;
};

// The destination address the settings store computes for a number: "7" and
// the digits, length as %02X, "91", swapped pairs with an F filler.
std::string EncodePhoneAddress(std::string_view number);
// Whether `number` is exactly ten decimal digits.
bool IsTenDigits(std::string_view number);

// The one rule for a recipient's number wherever one is given (settings, send,
// chain, compose, inspect): the national number, exactly ten digits, because
// the plug-ins put the country code 7 in front themselves. Empty when `number`
// keeps the rule, else what is wrong in plain words, without the number:
// "has the country prefix +7: give the national number without the country
// prefix, digits only (9161234567)", "holds spaces or dashes: ...", "has 6
// digits; a national number has exactly ten".
std::string PhoneNumberProblem(std::string_view number);

// The plug-ins carry texts as UCS2: one 16-bit unit a character, so a
// character outside the Basic Multilingual Plane (an emoji) cannot be sent.
// Empty when every character of `utf8` fits, else "holds U+1F525 at character
// 5, which the plug-ins cannot carry (UCS2 reaches U+FFFF only)"; the position
// counts characters from 1. Text that is not valid UTF-8 is left to the caller.
std::string TextProblem(std::string_view utf8);
// The same for UTF-16 units read from a file: a surrogate pair is one such
// character. Unpaired surrogates are not reported here.
std::string TextProblem(std::u16string_view units);

// The one rule for a text of an 8-bit field given as text (a phone book
// entry wherever one is given: settings, phonebook save; a GPRS data text):
// printable ASCII, ' ' to '~', as the panel's screens show it. Empty when
// `utf8` keeps it, else "holds U+0416 at character 3, which is not printable
// ASCII (' ' to '~')"; the position counts characters from 1, a byte that
// is not UTF-8 is named as a byte.
std::string PrintableAsciiProblem(std::string_view utf8);

// The rules of each record's values, wherever the record comes from (a file
// read, a TOML file, the command line): each problem found at the byte
// offset its field has in the file. Decoding a file checks its record with
// them after its own checks of the bytes (size, terminators, stray bytes).
std::vector<FileProblem> CheckSendSettings(const SendSettings& s);
std::vector<FileProblem> CheckRecipientList(const RecipientList& r);
std::vector<FileProblem> CheckMessageTemplate(const MessageTemplate& t);

Decoded<SendSettings> DecodeSendSettings(std::string_view bytes);
Decoded<RecipientList> DecodeRecipientList(std::string_view bytes);
Decoded<MessageTemplate> DecodeMessageTemplate(std::string_view bytes);
std::string EncodeSendSettings(const SendSettings& s);
std::string EncodeRecipientList(const RecipientList& r);
std::string EncodeMessageTemplate(const MessageTemplate& t);

// ---------------------------------------------------------------------------
// Server pipeline files.

struct ServerProfile {
  std::uint16_t lastMask = 0;
  std::uint32_t lastSendTick = 0;
  std::uint32_t lastCheckTick = 0;
};

// The scheduler writes the check tick equal to the send tick; the
// transmitter marks a send that did not go out by making them differ, and
// the scheduler then raises a send with the events as they are (mode 1).
inline bool LastSendFailed(const ServerProfile& p) { return p.lastCheckTick != p.lastSendTick; }

struct MessageFile {
  std::uint16_t count = 0;  // units announced by the count word
  std::u16string text;      // the units present, at most `count`
};

struct PduRecord {
  std::string text;     // up to its first NUL
  SmsDecodeResult pdu;  // the text decoded as an SMS-SUBMIT
};

struct PduFrameFile {
  std::uint16_t count = 0;
  std::vector<PduRecord> records;  // those present, at most `count`
};

struct ScriptRecord {
  std::string text;     // up to its first NUL, or all 200 bytes
  bool isPdu = false;   // the record after an AT+CMGS: the PDU and its Ctrl-Z
  SmsDecodeResult pdu;  // for a PDU record, the PDU decoded
};

struct AtScriptFile {
  std::uint16_t count = 0;
  std::vector<ScriptRecord> records;  // those present, at most `count`
};

Decoded<ServerProfile> DecodeServerProfile(std::string_view bytes);
Decoded<MessageFile> DecodeMessageFile(std::string_view bytes);
Decoded<PduFrameFile> DecodePduFrames(std::string_view bytes);
Decoded<AtScriptFile> DecodeAtScript(std::string_view bytes);

// ---------------------------------------------------------------------------
// Phone book and GPRS files.

struct PhoneBook {
  std::uint16_t inUse = 0;
  std::array<std::string, kPhoneBookEntries> entries;  // each exactly 180 bytes
};

struct ConnectionField {
  const char* tag;  // as the command names it: "passwd"
  std::size_t offset;
  std::size_t length;
  bool secret;  // shown masked unless asked for
};

inline constexpr std::size_t kConnectionFields = 7;
// The fields in the order of profile commands 1 to 7.
std::span<const ConnectionField, kConnectionFields> ConnectionFields();

struct ConnectionProfile {
  std::array<std::string, kConnectionFields> fields;  // each up to its first NUL
};

// The first byte of a connection-profile value that does not reach the modem
// as it stands. The sender ends a field at a control byte, ';' (the modem's
// command separator) and '"' (which breaks the modem's reading of the command
// line), so the value sent is cut there; a byte above 0x7F is sent, but the
// modem may refuse it.
struct ConnectionFieldCut {
  std::size_t at = 0;                                 // offset of the byte in the value
  ProblemSeverity severity = ProblemSeverity::Error;  // Error: the value sent is not the one meant
  std::string what;  // names the byte and what becomes of the value
};
std::optional<ConnectionFieldCut> FindConnectionFieldCut(std::string_view value);

struct DataSettingsEntry {
  std::uint16_t word1 = 0;
  std::uint16_t word2 = 0;
  std::uint16_t word3 = 0;
  std::string text16 = std::string(kDataText16, '\0');  // raw bytes
  std::string text30 = std::string(kDataText30, '\0');  // raw bytes
};

struct DataSettings {
  std::uint16_t unused = 0;  // bytes 0..1, which the loader never reads
  std::uint16_t header = 0;
  std::array<DataSettingsEntry, kDataEntries> entries;
};

// As CheckSendSettings. Entries not in use are not the record's values, so
// their bytes are left to the decoder (a save writes zeros there).
std::vector<FileProblem> CheckPhoneBook(const PhoneBook& b);
std::vector<FileProblem> CheckConnectionProfile(const ConnectionProfile& c);

Decoded<PhoneBook> DecodePhoneBook(std::string_view bytes);
Decoded<ConnectionProfile> DecodeConnectionProfile(std::string_view bytes);
Decoded<DataSettings> DecodeDataSettings(std::string_view bytes);
std::string EncodePhoneBook(const PhoneBook& p);
std::string EncodeConnectionProfile(const ConnectionProfile& c);
std::string EncodeDataSettings(const DataSettings& d);

// ---------------------------------------------------------------------------
// Reading a file whole: false with the reason when it does not exist, is not
// a regular file (a folder, say) or cannot be read; the reason is the
// system's ("No such file or directory") or "not a regular file".
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error);

// ---------------------------------------------------------------------------
// Secrets.

// What a secret is shown as.
inline constexpr std::string_view kSecretMask = "********";
// `text` with the value of every connection-profile password command
// ("at^sics=<n>,passwd,<value>", any case) replaced by the mask, up to the
// next CR, LF or NUL. Echoes and traces pass through it before they are shown.
std::string MaskProfileSecrets(std::string_view text);

}  // namespace host
