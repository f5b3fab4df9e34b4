// Decoding and encoding of the plug-ins' data files.
#include "host/files.h"

#include "host/durable_files.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <iterator>

namespace host {
namespace {

// DataFile indexes this table by the kind's value, so entries must stay in DataFileKind's order. A
// size of 0 marks the files whose length follows their count word; those are never passed to
// CheckFixedSize.
constexpr DataFileInfo kFiles[] = {
    {DataFileKind::SendSettings, "send-settings", kSendSettingsFile, kSendSettingsBytes,
     "SendSettings"},
    {DataFileKind::RecipientList, "recipients", kRecipientsFile, kRecipientsBytes, "RecipientList"},
    {DataFileKind::MessageTemplate, "template", kTemplateFile, kTemplateBytes, "MessageTemplate"},
    {DataFileKind::ServerProfile, "server-profile", kServerProfileFile, kServerProfileBytes,
     "ServerProfile"},
    {DataFileKind::Message, "message", kMessageFile, 0, "UCS2 message"},
    {DataFileKind::PduFrames, "pdus", kFramesFile, 0, "PDU frame file"},
    {DataFileKind::AtScript, "script", kScriptFile, 0, "AT script file"},
    {DataFileKind::PhoneBook, "phone-book", kPhoneBookFile, kPhoneBookBytes, "phone book"},
    {DataFileKind::ConnectionProfile, "gprs-connection", kConnectionProfileFile,
     kConnectionProfileBytes, "GPRS connection profile"},
    {DataFileKind::DataSettings, "gprs-data", kDataSettingsFile, kDataSettingsBytes,
     "GPRS data settings"},
};

// Fields follow one another with no gaps: each offset is the previous offset plus its length (0,
// 6, 12, 44, 76, 176, 192, ending at 208). FieldAt's first-match search relies on this.
constexpr ConnectionField kConnection[kConnectionFields] = {
    // clang-format off
    {"conType", 0, 6, false},  {"inactTo", 6, 6, false}, {"user", 12, 32, false},
    {"passwd", 44, 32, true},  {"apn", 76, 100, false},  {"dns1", 176, 16, false},
    {"dns2", 192, 16, false},
    // clang-format on
};

using Problems = std::vector<FileProblem>;

// Results longer than 255 characters are cut by snprintf.
std::string Format(const char* format, auto... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

void Add(Problems& p, ProblemSeverity s, std::size_t offset, std::string where, std::string what) {
  p.push_back({s, offset, std::move(where), std::move(what)});
}

// Byte access that reads zeros past the end, as the plug-ins do.
std::uint8_t Byte(std::string_view b, std::size_t i) {
  return i < b.size() ? static_cast<std::uint8_t>(b[i]) : 0;
}
// Little-endian: bytes 0x34 then 0x12 read as 0x1234, and past the end both read as 0.
std::uint16_t U16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(Byte(b, at) | Byte(b, at + 1) << 8);
}
// The low word comes first: bytes 01 00 02 00 give 0x00020001.
std::uint32_t U32(std::string_view b, std::size_t at) {
  return U16(b, at) | static_cast<std::uint32_t>(U16(b, at + 2)) << 16;
}
// Always n bytes long, padded with zeros where the input ends.
std::string Bytes(std::string_view b, std::size_t at, std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(Byte(b, at + i));
  return out;
}
// Writes into an already sized buffer; the encoders allocate the whole zeroed record before any
// Put call.
void PutU16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
// Pads with NUL up to n and cuts a longer text at n, so no field spills into the next.
void PutBytes(std::string& b, std::size_t at, std::string_view text, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) b[at + i] = i < text.size() ? text[i] : '\0';
}
void PutUnits(std::string& b, std::size_t at, std::u16string_view units, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) PutU16(b, at + 2 * i, i < units.size() ? units[i] : 0);
}

// The name of the field at `offset` of a fixed-size file.
std::string FieldAt(DataFileKind kind, std::size_t off) {
  // Offsets count from the start of the file. Offset 5 of send settings lies in the third word,
  // "sendInterval". Recipient offsets are split by entry size into an entry index and whether the
  // byte falls in the number or the address.
  switch (kind) {
    case DataFileKind::SendSettings: {
      static constexpr const char* kNames[] = {"scheduleEnabled", "sendMode", "sendInterval",
                                               "replyTimeout"};
      return off < 8 ? kNames[off / 2] : "end";
    }
    case DataFileKind::RecipientList:
      if (off < 2) return "count";
      return Format("entry %zu %s", (off - kRecipientEntryOffset) / kRecipientEntryBytes,
                    (off - kRecipientEntryOffset) % kRecipientEntryBytes < kNumberBytes
                        ? "number"
                        : "address");
    case DataFileKind::MessageTemplate: {
      if (off < kTemplateEventOffset) return "title";
      // Within an event, bytes 0 and 1 are the enabled word, 2 to 9 are reserved, and the rest is
      // its text.
      const std::size_t r = (off - kTemplateEventOffset) % kTemplateEventBytes;
      return Format("event %zu %s", (off - kTemplateEventOffset) / kTemplateEventBytes,
                    r < 2    ? "enabled"
                    : r < 10 ? "reserved"
                             : "text");
    }
    case DataFileKind::ServerProfile:
      return off < 2 ? "lastMask" : off < 6 ? "lastSendTick" : "lastCheckTick";
    case DataFileKind::PhoneBook:
      if (off < kPhoneBookEntryOffset) return "in use";
      return Format("entry %zu", (off - kPhoneBookEntryOffset) / kPhoneBookEntryBytes);
    case DataFileKind::ConnectionProfile:
      for (const ConnectionField& f : kConnection) {
        // The first field whose end lies past the offset holds it, since the fields are
        // contiguous.
        if (off < f.offset + f.length) return std::string("field ") + f.tag;
      }
      return "end";
    case DataFileKind::DataSettings:
      if (off < 2) return "bytes 0..1 (not read)";
      if (off < kDataWord1Offset) return "header";
      if (off < kDataWord2Offset) return Format("entry %zu word1", (off - kDataWord1Offset) / 2);
      if (off < kDataWord3Offset) return Format("entry %zu word2", (off - kDataWord2Offset) / 2);
      if (off < kDataText16Offset) return Format("entry %zu word3", (off - kDataWord3Offset) / 2);
      if (off < kDataText30Offset)
        return Format("entry %zu text16", (off - kDataText16Offset) / kDataText16);
      return Format("entry %zu text30", (off - kDataText30Offset) / kDataText30);
    default: return "";
  }
}

// A fixed-size file that is shorter or longer than its record.
void CheckFixedSize(DataFileKind kind, std::string_view bytes, Problems& p) {
  // A short file is an error at the offset where it ends, named after the field that is cut; a
  // long one is only a warning at the record's end.
  const DataFileInfo& info = DataFile(kind);
  if (bytes.size() < info.size) {
    Add(p, ProblemSeverity::Error, bytes.size(), FieldAt(kind, bytes.size()),
        Format("the file ends here: it holds %zu of the %zu bytes of its record; the plug-ins "
               "read the missing %zu as 0",
               bytes.size(), info.size, info.size - bytes.size()));
  } else if (bytes.size() > info.size) {
    Add(p, ProblemSeverity::Warning, info.size, "after the record",
        Format("%zu bytes after the %zu of the record; the plug-ins ignore them",
               bytes.size() - info.size, info.size));
  }
}

// An 8-bit text field: the text up to its first NUL; bytes after it that are
// not zero are reported.
std::string TextField(std::string_view b, std::size_t at, std::size_t n, const std::string& where,
                      Problems& p) {
  // The text ends at the first NUL or at n. Only a field that has a NUL is checked for junk, and
  // the warning points at the first non-zero byte after it: "12\0\0X" in 5 bytes gives "12" and a
  // warning at at + 4.
  const std::string field = Bytes(b, at, n);
  const std::size_t end = std::min(field.find('\0'), n);
  const std::size_t junk = field.find_first_not_of('\0', end);
  if (end < n && junk != std::string::npos) {
    Add(p, ProblemSeverity::Warning, at + junk, where,
        "bytes after the text's terminating NUL are not zero; no plug-in reads them");
  }
  return field.substr(0, end);
}

// A UCS2 text field of `units` units: up to its first 0 unit.
std::u16string UnitField(std::string_view b, std::size_t at, std::size_t units,
                         const std::string& where, Problems& p) {
  // As with TextField, only the first non-zero unit after the terminator is reported, so a field
  // yields at most one warning.
  std::u16string text;
  std::size_t i = 0;
  for (; i < units; ++i) {
    const std::uint16_t u = U16(b, at + 2 * i);
    if (u == 0) break;
    text.push_back(static_cast<char16_t>(u));
  }
  for (std::size_t k = i; k < units; ++k) {
    if (U16(b, at + 2 * k) != 0) {
      Add(p, ProblemSeverity::Warning, at + 2 * k, where,
          "units after the text's terminating 0 unit are not zero; no plug-in reads them");
      break;
    }
  }
  return text;
}

// The count word that starts a file of records, and what a count of 0 means
// to its readers; false when the file is too short to hold the word.
bool ReadCountWord(std::string_view b, const char* zeroMeans, std::uint16_t* count, Problems& p) {
  // When this returns false, count is left unset; a count of 0 is still accepted, with zeroMeans
  // as its warning.
  if (b.size() < 2) {
    Add(p, ProblemSeverity::Error, 0, "count",
        "the file ends before the end of its 2-byte count word");
    return false;
  }
  *count = U16(b, 0);
  if (*count == 0) Add(p, ProblemSeverity::Warning, 0, "count", zeroMeans);
  return true;
}

// Adds the problems of `checked` that lie from byte `from` to before `to`, in
// their order: a decoder lists each field's value problems after the
// problems of its bytes.
void TakeBetween(Problems& p, const Problems& checked, std::size_t from, std::size_t to) {
  // The range is half-open, so a problem at offset to belongs to the next range.
  for (const FileProblem& c : checked) {
    if (c.offset >= from && c.offset < to) p.push_back(c);
  }
}

// Reports surrogates that are not part of a pair, and pairs: a character
// outside UCS2 that the plug-ins send as two units a phone cannot show.
void CheckSurrogates(std::u16string_view text, std::size_t at, const std::string& where,
                     Problems& p) {
  // Each pair counts as one character. With a pair at units 0 and 1, a plain unit at 2 and a pair
  // at 3 and 4, the second lead gets two x, so TextProblem reports character 3.
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // The pair's own text names it; the characters before it count once each.
      std::u16string lead(i - pairs, u'x');
      lead.append(text.substr(i, 2));
      Add(p, ProblemSeverity::Error, at + 2 * i, where,
          TextProblem(lead) + "; a phone shows replacement characters");
      ++pairs;
      // Skips the pair's second unit so it is not reported again as a lone surrogate.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      Add(p, ProblemSeverity::Warning, at + 2 * i, where,
          Format("unit %zu is U+%04X, a surrogate without its pair; a phone shows a "
                 "replacement character",
                 i, static_cast<unsigned>(u)));
    }
  }
}

// True for an empty string; the recipient check tests emptiness before this.
bool IsUpperHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Records of `recordBytes` after a count word; returns the records present.
std::vector<std::string> CountedRecords(std::string_view bytes, std::uint16_t count,
                                        const char* what, Problems& p) {
  // With 200-byte records and count 3, the file should hold 602 bytes. At 450 bytes the third
  // record, starting at 402, is reported cut 48 bytes in but is still returned zero-padded. At 350
  // bytes it starts past the end, and reading stops with two records.
  std::vector<std::string> records;
  const std::size_t expected = 2 + kRecordBytes * count;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t at = 2 + kRecordBytes * k;
    if (at >= bytes.size()) {
      Add(p, ProblemSeverity::Error, at, Format("record %zu", k),
          Format("the file ends here: the count word announces %u %s (%zu bytes), the file has "
                 "%zu bytes; records %zu to %u are missing",
                 count, what, expected, bytes.size(), k, count - 1u));
      break;
    }
    if (at + kRecordBytes > bytes.size()) {
      Add(p, ProblemSeverity::Error, bytes.size(), Format("record %zu", k),
          Format("the file ends %zu bytes into this record of %zu; the rest reads as zeros",
                 bytes.size() - at, kRecordBytes));
    }
    records.push_back(Bytes(bytes, at, kRecordBytes));
  }
  if (bytes.size() > expected) {
    Add(p, ProblemSeverity::Warning, expected, "after the last record",
        Format("%zu bytes after the %u %s that the count word announces; they are ignored",
               bytes.size() - expected, count, what));
  }
  return records;
}

// A record's text up to its first NUL; whether it has one.
std::string RecordText(const std::string& record, std::size_t at, const std::string& where,
                       Problems& p, bool* terminated) {
  // Unlike TextField, a record with no NUL is returned whole, and terminated tells the caller so
  // it can make that an error.
  const std::size_t end = record.find('\0');
  *terminated = end != std::string::npos;
  if (*terminated && record.find_first_not_of('\0', end) != std::string::npos) {
    Add(p, ProblemSeverity::Warning, at + record.find_first_not_of('\0', end), where,
        "bytes after the text's terminating NUL are not zero; they are sent nowhere");
  }
  return record.substr(0, std::min(end, record.size()));
}

// Compares ASCII letters without case through tolower on unsigned char, which keeps bytes above
// 0x7F from reaching tolower as negative values.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::span<const DataFileInfo> DataFiles() { return kFiles; }

// Indexes kFiles directly, so kind must be one of the table's kinds.
const DataFileInfo& DataFile(DataFileKind kind) { return kFiles[static_cast<int>(kind)]; }

const DataFileInfo* DataFileForPath(std::string_view path) {
  // The name after the last slash or backslash must equal a file name in full, ignoring case;
  // equal length plus a case-blind prefix test amounts to equality.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const DataFileInfo& f : kFiles) {
    if (name.size() == std::string_view(f.fileName).size() && StartsWithNoCase(name, f.fileName)) {
      return &f;
    }
  }
  return nullptr;
}

const DataFileInfo* LeftoverDataFileForPath(std::string_view path) {
  // A path that is only the suffix, or whose stem ends in a separator, names no data file. Any
  // other stem is matched like an ordinary data file path.
  if (path.size() <= kLeftoverSuffix.size()) return nullptr;
  const std::string_view suffix = path.substr(path.size() - kLeftoverSuffix.size());
  if (!StartsWithNoCase(suffix, kLeftoverSuffix)) return nullptr;
  const std::string_view stem = path.substr(0, path.size() - kLeftoverSuffix.size());
  if (stem.empty() || stem.back() == '/' || stem.back() == '\\') return nullptr;
  return DataFileForPath(stem);
}

const DataFileInfo* DataFileForKey(std::string_view key) {
  for (const DataFileInfo& f : kFiles) {
    // Exact and case-sensitive, unlike the file-name match.
    if (key == f.key) return &f;
  }
  return nullptr;
}

const char* SeverityName(ProblemSeverity severity) {
  return severity == ProblemSeverity::Error ? "error" : "warning";
}

bool HasErrors(const std::vector<FileProblem>& problems) {
  return std::any_of(problems.begin(), problems.end(),
                     [](const FileProblem& p) { return p.severity == ProblemSeverity::Error; });
}

// Gives lines such as "offset 2, sendMode: is 5; ...".
std::string DescribeProblem(const FileProblem& p) {
  return Format("offset %zu, ", p.offset) + p.where + ": " + p.what;
}

std::span<const ConnectionField, kConnectionFields> ConnectionFields() { return kConnection; }

// ---------------------------------------------------------------------------

std::string EncodePhoneAddress(std::string_view number) {
  // Starts from "7" plus at most kNumberBytes characters of the number before any NUL. The
  // two-digit hex length is taken before the F filler, so it counts digits. Each digit pair is
  // then swapped: "0123456789" gives "70123456789", 11 digits and length "0B", then "70123456789F"
  // swapped to "0721436587F9", and the result "0B910721436587F9".
  std::string work = "7";
  for (std::size_t i = 0; i < number.size() && i < kNumberBytes && number[i] != '\0'; ++i) {
    work.push_back(number[i]);
  }
  const std::string length = Format("%02X", static_cast<unsigned>(work.size()));
  if (work.size() % 2 != 0) work.push_back('F');
  for (std::size_t i = 0; i + 1 < work.size(); i += 2) std::swap(work[i], work[i + 1]);
  return length + "91" + work;
}

bool IsTenDigits(std::string_view number) {
  return number.size() == 10 &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

constexpr const char* kNationalOnly =
    "give the national number without the country prefix, digits only";

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string OutsideUcs2(char32_t c, std::size_t position) {
  return Format(
      "holds U+%04X at character %zu, which the plug-ins cannot carry (UCS2 reaches "
      "U+FFFF only)",
      static_cast<unsigned>(c), position);
}

}  // namespace

// Checks run from the most specific diagnosis down, and the empty case comes before number[0] is
// read. "80123456789" is reported as having the country prefix 8, with 0123456789 as the number to
// give.
std::string PhoneNumberProblem(std::string_view number) {
  if (IsTenDigits(number)) return {};
  if (number.empty()) return "is empty; a national number has exactly ten digits";
  // The country prefix as people write it: +7, 7 or 8 before the ten digits.
  for (std::string_view prefix : {"+7", "7", "8"}) {
    if (number.size() == prefix.size() + 10 && number.substr(0, prefix.size()) == prefix &&
        AllDigits(number.substr(prefix.size()))) {
      return "has the country prefix " + std::string(prefix) + ": " + kNationalOnly + " (" +
             std::string(number.substr(prefix.size())) + ")";
    }
  }
  if (number.find_first_of(" -()\t") != std::string_view::npos) {
    return std::string("holds spaces or dashes: ") + kNationalOnly;
  }
  if (number[0] == '+') return std::string("has a country prefix: ") + kNationalOnly;
  if (!AllDigits(number))
    return std::string("holds characters other than digits: ") + kNationalOnly;
  // Only numbers made of digits alone but of the wrong length reach this, such as nine digits.
  return Format("has %zu digits; a national number has exactly ten", number.size());
}

// Only a lead byte of 0xF0 or above starts a character outside UCS2, so only four-byte sequences
// are decoded, from the lead's low three bits and each following byte's low six. Continuation
// bytes are not validated, and a four-byte lead with fewer than three bytes after it is passed
// over. position counts characters from 1: "a" followed by a four-byte sequence reports character
// 2.
std::string TextProblem(std::string_view utf8) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < utf8.size(); ++position) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length == 4 && i + 3 < utf8.size()) {
      const char32_t c = (static_cast<char32_t>(lead & 0x07) << 18) |
                         (static_cast<char32_t>(utf8[i + 1] & 0x3F) << 12) |
                         (static_cast<char32_t>(utf8[i + 2] & 0x3F) << 6) |
                         static_cast<char32_t>(utf8[i + 3] & 0x3F);
      return OutsideUcs2(c, position + 1);
    }
    i += length;
  }
  return {};
}

// Printable ASCII bytes are stepped over, and the first other byte ends the scan. It is reported
// as a code point when it is an ASCII control byte or leads a sequence that fits in the text and
// that Utf8ToUtf16 accepts (leads 0x80 to 0xC1 never qualify); otherwise the raw byte is reported.
// A tab first gives U+0009 at character 1, and C3 A9 gives U+00E9.
std::string PrintableAsciiProblem(std::string_view utf8) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < utf8.size(); ++position) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead >= 0x20 && lead < 0x7F) {
      ++i;
      continue;
    }
    // The character's code point when it is UTF-8, else the byte itself.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::u16string units;
    const bool utf8Character = lead < 0x80 || (lead >= 0xC2 && i + length <= utf8.size() &&
                                               Utf8ToUtf16(utf8.substr(i, length), &units));
    if (!utf8Character) {
      return Format(
          "holds the byte 0x%02X at character %zu, which is not printable ASCII "
          "(' ' to '~')",
          lead, position + 1);
    }
    char32_t c = lead;
    if (units.size() == 1) c = units[0];
    // A surrogate pair is combined back: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (units.size() == 2)
      c = 0x10000 + ((char32_t{units[0]} - 0xD800) << 10) + (units[1] - 0xDC00);
    return Format("holds U+%04X at character %zu, which is not printable ASCII (' ' to '~')",
                  static_cast<unsigned>(c), position + 1);
  }
  return {};
}

// Reports the first surrogate pair only; lone surrogates pass here and are left to
// CheckSurrogates. As the scan stops at the first pair, position equals the unit index.
std::string TextProblem(std::u16string_view units) {
  std::size_t position = 0;
  for (std::size_t i = 0; i < units.size(); ++i, ++position) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                         (static_cast<char32_t>(units[i + 1]) - 0xDC00);
      return OutsideUcs2(c, position + 1);
    }
  }
  return {};
}

// Offsets 0, 2, 4 and 6 are the record's four words. Only an unknown send mode is an error; a
// scheduleEnabled above 1 is a warning, since the scheduler still takes it as on.
std::vector<FileProblem> CheckSendSettings(const SendSettings& s) {
  Problems p;
  if (s.scheduleEnabled > 1) {
    Add(p, ProblemSeverity::Warning, 0, "scheduleEnabled",
        Format("is %u; the settings hold 0 (off) or 1 (on), and the scheduler takes any value "
               "but 0 as on",
               s.scheduleEnabled));
  } else if (s.scheduleEnabled == 0) {
    Add(p, ProblemSeverity::Advice, 0, "scheduleEnabled",
        "is off: the scheduler raises no send, so the station sends no alarm by itself");
  }
  if (s.sendMode > 1) {
    Add(p, ProblemSeverity::Error, 2, "sendMode",
        Format("is %u; the scheduler knows 0 (while any event is active) and 1 (when the active "
               "events change) and stops with error 228 on anything else",
               s.sendMode));
  }
  // Without scheduling the interval has no effect.
  if (s.sendInterval == 0 && s.scheduleEnabled != 0) {
    Add(p, ProblemSeverity::Advice, 4, "sendInterval",
        s.sendMode == 0
            ? "is 0: no time between two sends; in mode 0 the station sends again as soon as a "
              "send ends, for as long as an event is active"
            : "is 0: no time between two sends; every change of the events goes at once, also "
              "an event that comes and goes many times a minute");
  }
  if (const std::string advice = ReplyTimeoutAdvice(s.replyTimeout); !advice.empty()) {
    Add(p, ProblemSeverity::Advice, 6, "replyTimeout", advice);
  }
  return p;
}

// Value problems are worked out on the decoded words, then dropped for any word the file does not
// hold entirely. A 5-byte file keeps none for offset 4 (4 + 2 > 5) or offset 6.
Decoded<SendSettings> DecodeSendSettings(std::string_view b) {
  Decoded<SendSettings> d;
  CheckFixedSize(DataFileKind::SendSettings, b, d.problems);
  d.value = {U16(b, 0), U16(b, 2), U16(b, 4), U16(b, 6)};
  for (FileProblem& problem : CheckSendSettings(d.value)) {
    // A file cut short has its error already; a value it lacks is not a choice.
    if (problem.offset + 2 > b.size()) continue;
    d.problems.push_back(std::move(problem));
  }
  return d;
}

// Returns nothing at or above kRecommendedReplyTimeout, and one advice text below it.
std::string ReplyTimeoutAdvice(std::uint16_t replyTimeout) {
  if (replyTimeout >= kRecommendedReplyTimeout) return {};
  return Format(
      "is %u (%u s at a 100 ms tick); networks take 20 to 60 s to answer AT+CMGS, so "
      "a send would fail while the network is still at work: %u or more is "
      "recommended",
      static_cast<unsigned>(replyTimeout), static_cast<unsigned>(replyTimeout),
      static_cast<unsigned>(kRecommendedReplyTimeout));
}

// Only entries below count, and never more than kRecipients, are checked. The address tests run
// from no NUL in all 20 bytes (TextField then returns the whole field), through empty and
// malformed hex, to a valid address that is not the number's encoding. Each entry gets at most one
// address problem.
std::vector<FileProblem> CheckRecipientList(const RecipientList& list) {
  Problems p;
  if (list.count > kRecipients) {
    Add(p, ProblemSeverity::Error, 0, "count",
        Format("is %u; the list has room for %zu recipients", list.count, kRecipients));
  } else if (list.count == 0) {
    Add(p, ProblemSeverity::Error, 0, "count",
        "is 0: no recipient, so a send goes to nobody (the encoders make no PDU and the "
        "script builders stop with error 239); give 1 to 3");
  }
  for (std::size_t i = 0; i < kRecipients && i < list.count; ++i) {
    const std::size_t at = kRecipientEntryOffset + kRecipientEntryBytes * i;
    const Recipient& r = list.entries[i];
    const std::string numberWhere = Format("entry %zu number", i);
    const std::string addressWhere = Format("entry %zu address", i);
    if (r.number.empty()) {
      Add(p, ProblemSeverity::Error, at, numberWhere, "empty, but the entry is in use");
    } else if (const std::string problem = PhoneNumberProblem(r.number); !problem.empty()) {
      Add(p, ProblemSeverity::Warning, at, numberWhere,
          problem + "; the settings store encodes it unchanged");
    }
    const std::size_t addressAt = at + kNumberBytes;
    if (r.address.size() == kAddressBytes) {
      Add(p, ProblemSeverity::Error, addressAt, addressWhere,
          "has no NUL within its 20 bytes; the encoders would copy it past the field");
    } else if (r.address.empty()) {
      Add(p, ProblemSeverity::Error, addressAt, addressWhere,
          "empty: the number was never encoded (a save request of the settings store computes "
          "it)");
    } else if (!IsUpperHex(r.address) || r.address.size() % 2 != 0) {
      Add(p, ProblemSeverity::Error, addressAt, addressWhere,
          "is not an even number of upper-case hexadecimal digits; the PDUs would be malformed");
    } else if (r.address != EncodePhoneAddress(r.number)) {
      Add(p, ProblemSeverity::Warning, addressAt, addressWhere,
          "does not match the number, which encodes to " + EncodePhoneAddress(r.number) +
              "; the next save request of the settings store replaces it");
    }
  }
  // A number given after the entries in use is likely meant to get the alarms.
  for (std::size_t i = list.count; list.count <= kRecipients && i < kRecipients; ++i) {
    if (list.entries[i].number.empty()) continue;
    Add(p, ProblemSeverity::Advice, kRecipientEntryOffset + kRecipientEntryBytes * i,
        Format("entry %zu number", i),
        Format("is given but not in use (count is %u): this phone never gets a message; a "
               "count of %zu sends to it",
               list.count, i + 1));
  }
  return p;
}

// Problems follow the file's order: its size, then the count's value problems, then for each entry
// the problems of its bytes followed by those of its values, which TakeBetween picks out by
// offset.
Decoded<RecipientList> DecodeRecipientList(std::string_view b) {
  Decoded<RecipientList> d;
  Problems& p = d.problems;
  CheckFixedSize(DataFileKind::RecipientList, b, p);
  d.value.count = U16(b, 0);
  std::array<Problems, kRecipients> bytes;  // each entry's own, listed before its values' problems
  for (std::size_t i = 0; i < kRecipients; ++i) {
    const std::size_t at = kRecipientEntryOffset + kRecipientEntryBytes * i;
    Recipient& r = d.value.entries[i];
    r.number = TextField(b, at, kNumberBytes, Format("entry %zu number", i), bytes[i]);
    r.address =
        TextField(b, at + kNumberBytes, kAddressBytes, Format("entry %zu address", i), bytes[i]);
  }
  // Checked on the decoded value, which holds all kRecipients entries whether or not the file
  // reaches them.
  const Problems checked = CheckRecipientList(d.value);
  // A file cut before its count word has its error already: the 0 read is not a choice.
  if (b.size() >= 2) TakeBetween(p, checked, 0, 2);
  for (std::size_t i = 0; i < kRecipients; ++i) {
    const std::size_t at = kRecipientEntryOffset + kRecipientEntryBytes * i;
    p.insert(p.end(), bytes[i].begin(), bytes[i].end());
    TakeBetween(p, checked, at, at + kRecipientEntryBytes);
  }
  return d;
}

namespace {

// A UCS2 text of the template: what UCS2 carries, within its 20 units, and
// no 0 unit inside (it would end the text there).
void CheckUnitText(std::u16string_view text, std::size_t at, const std::string& where,
                   Problems& p) {
  // A decoded field never exceeds kTextUnits, since UnitField stops there, so the length limit
  // bites only on values built by other code.
  CheckSurrogates(text, at, where, p);
  if (const std::size_t nul = text.find(u'\0'); nul != std::u16string_view::npos) {
    Add(p, ProblemSeverity::Error, at + 2 * nul, where,
        "holds a NUL character, which would end the text");
  }
  if (text.size() > kTextUnits) {
    Add(p, ProblemSeverity::Error, at, where,
        Format("is %zu UTF-16 units long; the field holds %zu", text.size(), kTextUnits));
  }
}

}  // namespace

// The title sits at 0, event i at kTemplateEventOffset plus i event sizes, and its text at
// kTemplateEventTextOffset within the event. The enabled-versus-text advice comes before the
// text's own checks.
std::vector<FileProblem> CheckMessageTemplate(const MessageTemplate& t) {
  Problems p;
  CheckUnitText(t.title, 0, "title", p);
  for (std::size_t i = 0; i < kTemplateEvents; ++i) {
    const TemplateEvent& e = t.events[i];
    const std::size_t event = kTemplateEventOffset + kTemplateEventBytes * i;
    const std::size_t at = event + kTemplateEventTextOffset;
    // What the composers make of an event that is on without a text, or off with one.
    if (e.enabled != 0 && e.text.empty()) {
      Add(p, ProblemSeverity::Advice, at, Format("event %zu text", i),
          "is empty, but the event is on: when it is active the message names nothing for it "
          "(its line number is taken, its line left out)");
    } else if (e.enabled == 0 && !e.text.empty()) {
      Add(p, ProblemSeverity::Advice, event, Format("event %zu enabled", i),
          "is off, but the event has a text: the message leaves it out, and when it alone is "
          "active the phones get the text for no event, \"\u041E\u041A.\" (the error-word "
          "composer sends nothing, error 240)");
    }
    CheckUnitText(e.text, at, Format("event %zu text", i), p);
  }
  return p;
}

// Same ordering as the recipient list: size, then the title's byte problems and text checks, then
// each event's. The reserved words are read and kept but never checked.
Decoded<MessageTemplate> DecodeMessageTemplate(std::string_view b) {
  Decoded<MessageTemplate> d;
  Problems& p = d.problems;
  CheckFixedSize(DataFileKind::MessageTemplate, b, p);
  std::array<Problems, 1 + kTemplateEvents> bytes;  // the title's, then each event's
  d.value.title = UnitField(b, 0, kTextUnits, "title", bytes[0]);
  for (std::size_t i = 0; i < kTemplateEvents; ++i) {
    const std::size_t at = kTemplateEventOffset + kTemplateEventBytes * i;
    TemplateEvent& e = d.value.events[i];
    e.enabled = U16(b, at);
    for (std::size_t k = 0; k < e.reserved.size(); ++k) e.reserved[k] = U16(b, at + 2 + 2 * k);
    e.text = UnitField(b, at + kTemplateEventTextOffset, kTextUnits, Format("event %zu text", i),
                       bytes[1 + i]);
  }
  const Problems checked = CheckMessageTemplate(d.value);
  p.insert(p.end(), bytes[0].begin(), bytes[0].end());
  TakeBetween(p, checked, 0, kTemplateEventOffset);
  for (std::size_t i = 0; i < kTemplateEvents; ++i) {
    const std::size_t at = kTemplateEventOffset + kTemplateEventBytes * i;
    p.insert(p.end(), bytes[1 + i].begin(), bytes[1 + i].end());
    TakeBetween(p, checked, at, at + kTemplateEventBytes);
  }
  return d;
}

std::string EncodeSendSettings(const SendSettings& s) {
  // Starts from a zeroed record of the file's size, so bytes that no field covers are zero. Bytes
  // a decoder skipped after a text's NUL come back as zeros when a decoded value is encoded again.
  std::string b(DataFile(DataFileKind::SendSettings).size, '\0');
  PutU16(b, 0, s.scheduleEnabled);
  PutU16(b, 2, s.sendMode);
  PutU16(b, 4, s.sendInterval);
  PutU16(b, 6, s.replyTimeout);
  return b;
}

std::string EncodeRecipientList(const RecipientList& r) {
  std::string b(DataFile(DataFileKind::RecipientList).size, '\0');
  PutU16(b, 0, r.count);
  for (std::size_t i = 0; i < kRecipients; ++i) {
    const std::size_t at = kRecipientEntryOffset + kRecipientEntryBytes * i;
    PutBytes(b, at, r.entries[i].number, kNumberBytes);
    PutBytes(b, at + kNumberBytes, r.entries[i].address, kAddressBytes);
  }
  return b;
}

std::string EncodeMessageTemplate(const MessageTemplate& t) {
  std::string b(DataFile(DataFileKind::MessageTemplate).size, '\0');
  PutUnits(b, 0, t.title, kTextUnits);
  for (std::size_t i = 0; i < kTemplateEvents; ++i) {
    const std::size_t at = kTemplateEventOffset + kTemplateEventBytes * i;
    const TemplateEvent& e = t.events[i];
    PutU16(b, at, e.enabled);
    for (std::size_t k = 0; k < e.reserved.size(); ++k) PutU16(b, at + 2 + 2 * k, e.reserved[k]);
    PutUnits(b, at + kTemplateEventTextOffset, e.text, kTextUnits);
  }
  return b;
}

// ---------------------------------------------------------------------------

Decoded<ServerProfile> DecodeServerProfile(std::string_view b) {
  // The three words lie at 0, 2 and 6: a 16-bit word and two 32-bit ticks, as FieldAt names them.
  // Only the size is checked.
  Decoded<ServerProfile> d;
  CheckFixedSize(DataFileKind::ServerProfile, b, d.problems);
  // A check tick that differs from the send tick is the transmitter's mark
  // of a send that did not go out, not a problem.
  d.value = {U16(b, 0), U32(b, 2), U32(b, 6)};
  return d;
}

// A count of 5 in a 7-byte file expects 12 bytes. present is (7 - 2) / 2 = 2 units, so the error
// sits at offset 6, unit 2, with units 2 to 4 missing. An odd trailing byte is half a unit and is
// not read.
Decoded<MessageFile> DecodeMessageFile(std::string_view b) {
  Decoded<MessageFile> d;
  Problems& p = d.problems;
  if (b.size() < 2) {
    Add(p, ProblemSeverity::Error, 0, "count",
        "the file ends before the end of its 2-byte count word");
    return d;
  }
  const std::uint16_t n = U16(b, 0);
  d.value.count = n;
  const std::size_t expected = 2 + 2 * static_cast<std::size_t>(n);
  const std::size_t present = std::min<std::size_t>(n, (b.size() - 2) / 2);
  for (std::size_t i = 0; i < present; ++i) d.value.text.push_back(U16(b, 2 + 2 * i));
  if (n == 0) {
    Add(p, ProblemSeverity::Warning, 0, "count",
        "0: an empty message, which the encoders refuse (error 237)");
  }
  if (b.size() < expected) {
    Add(p, ProblemSeverity::Error, 2 + 2 * present, Format("unit %zu", present),
        Format("the file ends here: the count word announces %u units (%zu bytes), the file "
               "has %zu bytes; units %zu to %u are missing and the encoders read them as 0",
               n, expected, b.size(), present, n - 1u));
  } else if (b.size() > expected) {
    Add(p, ProblemSeverity::Warning, expected, "after the text",
        Format("%zu bytes after the %u units that the count word announces; the encoders "
               "ignore them",
               b.size() - expected, n));
  }
  CheckSurrogates(d.value.text, 2, "text", p);
  return d;
}

Decoded<PduFrameFile> DecodePduFrames(std::string_view b) {
  Decoded<PduFrameFile> d;
  Problems& p = d.problems;
  if (!ReadCountWord(b, "0: no PDU; the script builders refuse the file (error 239)",
                     &d.value.count, p)) {
    return d;
  }
  // 2 + 200 × 327 = 65402 fits in 16 bits; 328 records need 65602.
  if (2 + kRecordBytes * d.value.count > 0xFFFF) {
    Add(p, ProblemSeverity::Error, 0, "count",
        Format("is %u; the script builders read 2 + 200 x count bytes as a 16-bit size, which "
               "holds 327 records at most",
               d.value.count));
  }
  const std::vector<std::string> records = CountedRecords(b, d.value.count, "records", p);
  // Each record's text must end in a NUL within the record and decode as an SMS-SUBMIT PDU. An
  // empty text gets only the "empty" error, though DecodeSubmitPdu still runs on it.
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::size_t at = 2 + kRecordBytes * k;
    const std::string where = Format("record %zu", k);
    bool terminated = false;
    PduRecord r;
    r.text = RecordText(records[k], at, where, p, &terminated);
    if (!terminated) {
      Add(p, ProblemSeverity::Error, at, where, "has no NUL within its 200 bytes");
    }
    r.pdu = DecodeSubmitPdu(r.text);
    if (r.text.empty()) {
      Add(p, ProblemSeverity::Error, at, where, "empty: no PDU");
    } else if (!r.pdu.ok) {
      Add(p, ProblemSeverity::Error, at, where, "not a valid SMS-SUBMIT PDU: " + r.pdu.error);
    }
    d.value.records.push_back(std::move(r));
  }
  return d;
}

// announced holds the octet count of an AT+CMGS= record until the next record. That record is then
// taken as the PDU: it must end with Ctrl-Z and decode to that many octets after its
// service-centre field. "AT+CMGS=25\r" followed by a PDU record of 25 such octets passes.
Decoded<AtScriptFile> DecodeAtScript(std::string_view b) {
  Decoded<AtScriptFile> d;
  Problems& p = d.problems;
  if (!ReadCountWord(b, "0: no command; the transmitters stop with error 231", &d.value.count, p)) {
    return d;
  }
  const std::vector<std::string> records = CountedRecords(b, d.value.count, "records", p);
  long announced = -1;  // octets of the last AT+CMGS
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::size_t at = 2 + kRecordBytes * k;
    const std::string where = Format("record %zu", k);
    bool terminated = false;
    ScriptRecord r;
    r.text = RecordText(records[k], at, where, p, &terminated);
    if (announced >= 0) {
      r.isPdu = true;
      std::string_view hex = r.text;
      // A missing Ctrl-Z is reported, but the whole text is still decoded.
      if (hex.empty() || hex.back() != '\x1A') {
        Add(p, ProblemSeverity::Error, at, where,
            "follows AT+CMGS but does not end with Ctrl-Z; the modem waits for the rest");
      } else {
        hex.remove_suffix(1);
      }
      r.pdu = DecodeSubmitPdu(hex);
      if (!r.pdu.ok) {
        Add(p, ProblemSeverity::Error, at, where, "not a valid SMS-SUBMIT PDU: " + r.pdu.error);
      } else if (static_cast<long>(r.pdu.sms.tpduOctets) != announced) {
        Add(p, ProblemSeverity::Error, at, where,
            Format("AT+CMGS before it announces %ld octets, the PDU has %zu after its "
                   "service-centre field",
                   announced, r.pdu.sms.tpduOctets));
      }
      announced = -1;
    } else if (StartsWithNoCase(r.text, "AT+CMGS=")) {
      char* end = nullptr;
      const std::string digits = r.text.substr(8);
      announced = std::strtol(digits.c_str(), &end, 10);
      if (end == digits.c_str() || announced < 0) {
        Add(p, ProblemSeverity::Error, at, where, "AT+CMGS without an octet count");
        // With no number, announced becomes 0, so the next record is still read as the PDU.
        announced = 0;
      }
    }
    if (!r.isPdu && !r.text.empty() && r.text.find('\r') == std::string::npos) {
      Add(p, ProblemSeverity::Warning, at, where,
          "has no CR; the modem takes it as the start of a longer line");
    }
    d.value.records.push_back(std::move(r));
  }
  // Only when every announced record was present, since a cut file already has its error.
  if (announced >= 0 && records.size() == d.value.count) {
    Add(p, ProblemSeverity::Error, b.size(), "after the last record",
        "the script ends after AT+CMGS without the PDU");
  }
  return d;
}

// ---------------------------------------------------------------------------

std::vector<FileProblem> CheckPhoneBook(const PhoneBook& book) {
  // Every slot is checked for length, whatever inUse says.
  Problems p;
  if (book.inUse > kPhoneBookEntries) {
    Add(p, ProblemSeverity::Warning, 0, "in use",
        Format("is %u; the phone book has %zu entries", book.inUse, kPhoneBookEntries));
  }
  for (std::size_t i = 0; i < kPhoneBookEntries; ++i) {
    if (book.entries[i].size() > kPhoneBookEntryBytes) {
      Add(p, ProblemSeverity::Error, kPhoneBookEntryOffset + kPhoneBookEntryBytes * i,
          Format("entry %zu", i),
          Format("is %zu bytes; the entry holds %zu", book.entries[i].size(),
                 kPhoneBookEntryBytes));
    }
  }
  return p;
}

// The in-use count's problems come right after the size's. Entries from inUse on are warned about
// at their first non-zero byte.
Decoded<PhoneBook> DecodePhoneBook(std::string_view b) {
  Decoded<PhoneBook> d;
  Problems& p = d.problems;
  CheckFixedSize(DataFileKind::PhoneBook, b, p);
  d.value.inUse = U16(b, 0);
  const Problems checked = CheckPhoneBook(d.value);
  p.insert(p.end(), checked.begin(), checked.end());
  for (std::size_t i = 0; i < kPhoneBookEntries; ++i) {
    const std::size_t at = kPhoneBookEntryOffset + kPhoneBookEntryBytes * i;
    d.value.entries[i] = Bytes(b, at, kPhoneBookEntryBytes);
    const std::size_t nonzero = d.value.entries[i].find_first_not_of('\0');
    if (i >= d.value.inUse && nonzero != std::string::npos) {
      Add(p, ProblemSeverity::Warning, at + nonzero, Format("entry %zu", i),
          "not in use but not zero; a save of the phone book writes zeros here");
    }
  }
  return d;
}

// The first offending byte decides, and k is how many characters come before it: "internet;x" is
// cut at 8 with an error. Control bytes and DEL are only warnings, and a non-ASCII byte is a
// warning whose message names no cut.
std::optional<ConnectionFieldCut> FindConnectionFieldCut(std::string_view value) {
  for (std::size_t k = 0; k < value.size(); ++k) {
    const auto c = static_cast<unsigned char>(value[k]);
    const std::string cut =
        Format(": the sender ends the field here and sends only its first %zu character%s", k,
               k == 1 ? "" : "s");
    if (c < 0x20 || c == 0x7F) {
      return ConnectionFieldCut{k, ProblemSeverity::Warning,
                                Format("control byte 0x%02X", c) + cut};
    }
    if (c == ';') {
      return ConnectionFieldCut{k, ProblemSeverity::Error,
                                "';' would reach the modem as a command separator" + cut};
    }
    if (c == '"') {
      return ConnectionFieldCut{k, ProblemSeverity::Error,
                                "'\"' would break the modem's reading of the command" + cut};
    }
    if (c >= 0x80) {
      return ConnectionFieldCut{k, ProblemSeverity::Warning,
                                Format("byte 0x%02X is not ASCII; the modem may refuse it", c)};
    }
  }
  return std::nullopt;
}

std::vector<FileProblem> CheckConnectionProfile(const ConnectionProfile& c) {
  Problems p;
  for (std::size_t i = 0; i < kConnectionFields; ++i) {
    const ConnectionField& f = kConnection[i];
    const std::string where = std::string("field ") + f.tag;
    const std::string& text = c.fields[i];
    // A cut problem takes precedence, so a field gets at most one problem; a too-long field with a
    // bad byte reports only the byte.
    if (std::optional<ConnectionFieldCut> cut = FindConnectionFieldCut(text)) {
      Add(p, cut->severity, f.offset + cut->at, where, cut->what);
    } else if (text.size() > f.length) {
      Add(p, ProblemSeverity::Error, f.offset, where,
          Format("is %zu characters; the field holds %zu", text.size(), f.length));
    }
  }
  return p;
}

// As for the recipient list, each field's byte problems come before its value problems.
Decoded<ConnectionProfile> DecodeConnectionProfile(std::string_view b) {
  Decoded<ConnectionProfile> d;
  Problems& p = d.problems;
  CheckFixedSize(DataFileKind::ConnectionProfile, b, p);
  std::array<Problems, kConnectionFields> bytes;
  for (std::size_t i = 0; i < kConnectionFields; ++i) {
    const ConnectionField& f = kConnection[i];
    d.value.fields[i] = TextField(b, f.offset, f.length, std::string("field ") + f.tag, bytes[i]);
  }
  const Problems checked = CheckConnectionProfile(d.value);
  for (std::size_t i = 0; i < kConnectionFields; ++i) {
    const ConnectionField& f = kConnection[i];
    p.insert(p.end(), bytes[i].begin(), bytes[i].end());
    TakeBetween(p, checked, f.offset, f.offset + f.length);
  }
  return d;
}

// The word arrays are stored one after another rather than per entry: entry i's word1 lies at
// kDataWord1Offset + 2 × i, and its texts likewise in their own arrays. Only the size is checked.
Decoded<DataSettings> DecodeDataSettings(std::string_view b) {
  Decoded<DataSettings> d;
  CheckFixedSize(DataFileKind::DataSettings, b, d.problems);
  d.value.unused = U16(b, 0);
  d.value.header = U16(b, 2);
  for (std::size_t i = 0; i < kDataEntries; ++i) {
    DataSettingsEntry& e = d.value.entries[i];
    e.word1 = U16(b, kDataWord1Offset + 2 * i);
    e.word2 = U16(b, kDataWord2Offset + 2 * i);
    e.word3 = U16(b, kDataWord3Offset + 2 * i);
    e.text16 = Bytes(b, kDataText16Offset + kDataText16 * i, kDataText16);
    e.text30 = Bytes(b, kDataText30Offset + kDataText30 * i, kDataText30);
  }
  return d;
}

// Entries are cut or zero-padded to kPhoneBookEntryBytes; CheckPhoneBook reports any entry that
// would be cut.
std::string EncodePhoneBook(const PhoneBook& pb) {
  std::string b(DataFile(DataFileKind::PhoneBook).size, '\0');
  PutU16(b, 0, pb.inUse);
  for (std::size_t i = 0; i < kPhoneBookEntries; ++i) {
    PutBytes(b, kPhoneBookEntryOffset + kPhoneBookEntryBytes * i, pb.entries[i],
             kPhoneBookEntryBytes);
  }
  return b;
}

std::string EncodeConnectionProfile(const ConnectionProfile& c) {
  std::string b(DataFile(DataFileKind::ConnectionProfile).size, '\0');
  for (std::size_t i = 0; i < kConnectionFields; ++i) {
    PutBytes(b, kConnection[i].offset, c.fields[i], kConnection[i].length);
  }
  return b;
}

// Writes back even the first word that no plug-in reads, so decoding and then encoding a full-size
// file gives the same bytes.
std::string EncodeDataSettings(const DataSettings& ds) {
  std::string b(DataFile(DataFileKind::DataSettings).size, '\0');
  PutU16(b, 0, ds.unused);
  PutU16(b, 2, ds.header);
  for (std::size_t i = 0; i < kDataEntries; ++i) {
    const DataSettingsEntry& e = ds.entries[i];
    PutU16(b, kDataWord1Offset + 2 * i, e.word1);
    PutU16(b, kDataWord2Offset + 2 * i, e.word2);
    PutU16(b, kDataWord3Offset + 2 * i, e.word3);
    PutBytes(b, kDataText16Offset + kDataText16 * i, e.text16, kDataText16);
    PutBytes(b, kDataText30Offset + kDataText30 * i, e.text30, kDataText30);
  }
  return b;
}

// ---------------------------------------------------------------------------

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  // Status comes first, so a missing path or a folder gets its own message before fopen is tried.
  // bytes is cleared only once the file is open, so on an earlier failure it keeps what it held.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    // ec holds the system's own code (a Windows one on Windows): its message
    // is the reason unless it is plain absence, said alike everywhere.
    *error =
        !ec || ec == std::errc::no_such_file_or_directory ? SystemReason(ENOENT) : ec.message();
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    *error = "not a regular file";
    return false;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = SystemReason(errno);
    return false;
  }
  bytes->clear();
  char buf[4096];
  std::size_t n = 0;
  errno = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
  // fread returns 0 both at the end and on an error; ferror tells the two apart, and an error with
  // errno unset is given EIO.
  const bool failed = std::ferror(f) != 0;
  const int why = errno != 0 ? errno : EIO;
  std::fclose(f);
  if (failed) *error = SystemReason(why);
  return !failed;
}

// Finds each ^SICS= (in any case) followed by digits and ",passwd," and replaces the rest of that
// line, up to CR, LF or NUL, with kSecretMask; an empty value stays empty. Other text, including
// other ^SICS= commands, is copied unchanged. "AT^SICS=0,passwd,abc\r" becomes
// "AT^SICS=0,passwd,", the mask, then "\r".
std::string MaskProfileSecrets(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = [&] {
      for (std::size_t k = i; k + 6 <= text.size(); ++k) {
        if (StartsWithNoCase(text.substr(k), "^sics=")) return k;
      }
      return std::string_view::npos;
    }();
    if (at == std::string_view::npos) break;
    // "^sics=" <profile digits> "," "passwd" ","
    std::size_t k = at + 6;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    const bool isPassword =
        k < text.size() && text[k] == ',' && StartsWithNoCase(text.substr(k + 1), "passwd,");
    // A match that is not a password setting is copied up to the end of its digits, and the search
    // resumes there.
    if (!isPassword) {
      out.append(text.substr(i, k - i));
      i = k;
      continue;
    }
    // value skips the comma and "passwd,", eight characters in all.
    const std::size_t value = k + 8;
    std::size_t end = value;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
    out.append(text.substr(i, value - i));
    if (end > value) out.append(kSecretMask);
    i = end;
  }
  out.append(text.substr(i));
  return out;
}

}  // namespace host
