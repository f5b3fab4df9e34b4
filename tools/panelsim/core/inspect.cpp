// What a data file of the plug-ins holds, field by field with its byte
// offset, and what is wrong with it. The decoding is the host's
// (host/files.h); this file only lays it out, as text or as JSON.
#include "panelsim/inspect.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/files.h"
#include "host/modem.h"
#include "host/sms.h"
#include "host/workdir.h"
#include "panelsim/json.h"

namespace panelsim {
namespace {

using host::DataFileKind;

// ---------------------------------------------------------------------------
// Building the tree.

Node Object(std::string key, long offset = -1, std::string note = "") {
  // Shared base of every builder; the others change only the type and value on top of it. An
  // offset of -1 means the value has no place in the file.
  Node n;
  n.type = Node::Type::Object;
  n.key = std::move(key);
  n.offset = offset;
  n.note = std::move(note);
  return n;
}

Node Array(std::string key) {
  Node n = Object(std::move(key));
  n.type = Node::Type::Array;
  return n;
}

Node Integer(std::string key, long long value, long offset = -1, std::string note = "") {
  Node n = Object(std::move(key), offset, std::move(note));
  n.type = Node::Type::Integer;
  n.number = value;
  return n;
}

Node Text(std::string key, std::string utf8, long offset = -1, std::string note = "") {
  Node n = Object(std::move(key), offset, std::move(note));
  n.type = Node::Type::Text;
  n.text = std::move(utf8);
  return n;
}

// Built as Text and then retyped, so `text` holds the stored 8-bit bytes unchanged.
Node Bytes(std::string key, std::string bytes, long offset = -1, std::string note = "") {
  Node n = Text(std::move(key), std::move(bytes), offset, std::move(note));
  n.type = Node::Type::Bytes;
  return n;
}

Node Null(std::string key, std::string note = "") {
  Node n = Object(std::move(key), -1, std::move(note));
  n.type = Node::Type::Null;
  return n;
}

// snprintf cuts output past 159 characters to fit the 160-byte buffer.
std::string Printf(const char* format, auto... args) {
  char buf[160];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// Two uppercase hex digits per octet, {0x05, 0x0A} giving "050A"; no octets give "".
std::string Hex(const std::vector<std::uint8_t>& octets) {
  std::string out;
  for (std::uint8_t o : octets) out += Printf("%02X", o);
  return out;
}

// Raw bytes without their trailing zeros.
std::string TrimZeros(std::string bytes) {
  while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  return bytes;
}

// "1 unit", "3 units"; callers pass the length of a UTF-16 string.
std::string Units(std::size_t n) { return Printf("%zu unit%s", n, n == 1 ? "" : "s"); }

// The note reads the stored value in `unit`: sendInterval 3 gives "x 600 ticks: 3 min at a 100 ms
// tick", since 3 x 600 x 100 ms is 180 s.
std::string TickNote(unsigned value, unsigned ticks, const char* unit) {
  return Printf("x %u ticks: %u %s at a 100 ms tick", ticks, value, unit);
}

// ---------------------------------------------------------------------------
// One node per kind of file.

Node SendSettingsNode(const host::SendSettings& s) {
  // The four fields sit two bytes apart from offset 0. A sendMode other than 0 or 1 is shown with
  // "unknown mode" rather than refused.
  Node n = Object("content");
  n.children.push_back(
      Integer("scheduleEnabled", s.scheduleEnabled, 0, s.scheduleEnabled ? "on" : "off"));
  n.children.push_back(Integer("sendMode", s.sendMode, 2,
                               s.sendMode == 0   ? "send while any event is active"
                               : s.sendMode == 1 ? "send when the active events change"
                                                 : "unknown mode"));
  n.children.push_back(
      Integer("sendInterval", s.sendInterval, 4, TickNote(s.sendInterval, 600, "min")));
  n.children.push_back(
      Integer("replyTimeout", s.replyTimeout, 6, TickNote(s.replyTimeout, 10, "s")));
  return n;
}

// Entries are 30 bytes each after the 2-byte count, with the address 10 bytes into its entry:
// entry 2 starts at 62 and its address at 72. Entries past `count` are still shown, marked not in
// use.
Node RecipientListNode(const host::RecipientList& r) {
  Node n = Object("content");
  n.children.push_back(Integer("count", r.count, 0, "entries in use"));
  Node entries = Array("entries");
  for (std::size_t i = 0; i < r.entries.size(); ++i) {
    const long at = static_cast<long>(2 + 30 * i);
    Node e = Object(Printf("entry %zu", i), at, i < r.count ? "in use" : "not in use");
    e.children.push_back(Bytes("number", r.entries[i].number, at));
    e.children.push_back(Bytes("address", r.entries[i].address, at + 10));
    entries.children.push_back(std::move(e));
  }
  n.children.push_back(std::move(entries));
  return n;
}

// Events are 50 bytes each after a 40-byte title block; within one, enabled is at +0, reserved at
// +2 and text at +10, so event 1 starts at 90 and its text at 100.
Node MessageTemplateNode(const host::MessageTemplate& t) {
  Node n = Object("content");
  n.children.push_back(Text("title", host::Utf16ToUtf8(t.title), 0, Units(t.title.size())));
  Node events = Array("events");
  for (std::size_t i = 0; i < t.events.size(); ++i) {
    const host::TemplateEvent& ev = t.events[i];
    const long at = static_cast<long>(40 + 50 * i);
    Node e = Object(Printf("event %zu", i), at);
    e.children.push_back(Integer("enabled", ev.enabled, at));
    Node reserved = Array("reserved");
    // The reserved array carries the offset; its unnamed words carry none, so it prints on one
    // line.
    reserved.offset = at + 2;
    for (std::uint16_t w : ev.reserved) reserved.children.push_back(Integer("", w));
    e.children.push_back(std::move(reserved));
    e.children.push_back(Text("text", host::Utf16ToUtf8(ev.text), at + 10, Units(ev.text.size())));
    // Only a fully zero event is blank, which lets the text view fold a run of them into one line.
    e.blank =
        ev.enabled == 0 && ev.text.empty() &&
        std::all_of(ev.reserved.begin(), ev.reserved.end(), [](std::uint16_t w) { return w == 0; });
    events.children.push_back(std::move(e));
  }
  n.children.push_back(std::move(events));
  return n;
}

// Lists the set bits from low to high: 0x0005 gives "events 0 2".
std::string MaskNote(unsigned mask) {
  if (mask == 0) return "no event";
  std::string note = "events";
  for (unsigned i = 0; i < 16; ++i) {
    if (mask & (1u << i)) note += Printf(" %u", i);
  }
  return note;
}

// lastSendTick takes bytes 2 to 5, so lastCheckTick starts at 6. The note comes from the host's
// judgement of the last send.
Node ServerProfileNode(const host::ServerProfile& s) {
  Node n = Object("content");
  n.children.push_back(Integer("lastMask", s.lastMask, 0, MaskNote(s.lastMask)));
  n.children.push_back(Integer("lastSendTick", s.lastSendTick, 2));
  n.children.push_back(Integer("lastCheckTick", s.lastCheckTick, 6,
                               host::LastSendFailed(s) ? "the last send did not go out: the "
                                                         "scheduler raises it again"
                                                       : ""));
  return n;
}

Node MessageNode(const host::MessageFile& m) {
  Node n = Object("content");
  n.children.push_back(Integer("count", m.count, 0, "units announced"));
  n.children.push_back(Text("text", host::Utf16ToUtf8(m.text), 2, Units(m.text.size())));
  return n;
}

// A value outside the three enumerators falls past the switch to "".
const char* AlphabetName(host::SmsAlphabet a) {
  switch (a) {
    case host::SmsAlphabet::Gsm7: return "GSM 7-bit";
    case host::SmsAlphabet::Data8: return "8-bit data";
    case host::SmsAlphabet::Ucs2: return "UCS2";
  }
  return "";
}

// The fields of a decoded SMS-SUBMIT, appended to `n`.
void AddSubmitFields(Node& n, const host::SmsSubmit& s) {
  // These fields come from the PDU text, not from file bytes, so none carries an offset.
  n.children.push_back(Text("serviceCentre", s.serviceCentre.number, -1,
                            s.serviceCentre.number.empty() ? "the modem's own" : ""));
  n.children.push_back(Integer(
      "firstOctet", s.firstOctet, -1,
      Printf("0x%02X%s", s.firstOctet, s.headerPresent ? ", with a user-data header" : "")));
  n.children.push_back(Integer("messageReference", s.messageReference));
  n.children.push_back(
      Text("destination", s.destination.number, -1,
           Printf("type 0x%02X, %d digits", s.destination.type, s.destination.length)));
  n.children.push_back(Integer("protocolId", s.protocolId));
  n.children.push_back(Integer("dataCoding", s.dataCoding, -1, AlphabetName(s.alphabet)));
  n.children.push_back(Integer("userDataLength", s.userDataLength));
  std::vector<std::uint8_t> header;  // with its length octet, as sent
  // The length octet is prepended only when a header is present: a 5-octet header shows as "05"
  // followed by its ten digits. Without one, the empty vector shows "" with the note "none".
  if (s.headerPresent) header.push_back(static_cast<std::uint8_t>(s.header.size()));
  header.insert(header.end(), s.header.begin(), s.header.end());
  n.children.push_back(Bytes("userDataHeader", Hex(header), -1, s.headerPresent ? "" : "none"));
  if (s.concat) {
    Node c = Object("concatenation", -1, "");
    c.children.push_back(Integer("reference", s.concat->reference));
    c.children.push_back(Integer("parts", s.concat->total));
    c.children.push_back(Integer("part", s.concat->sequence));
    n.children.push_back(std::move(c));
  } else {
    n.children.push_back(Null("concatenation", "one part"));
  }
  n.children.push_back(Text("text", s.text));
}

// Records are 200 bytes each after the 2-byte count, so record 3 starts at 602. A PDU that does
// not decode shows only its raw text and length.
Node PduFramesNode(const host::PduFrameFile& f) {
  Node n = Object("content");
  n.children.push_back(Integer("count", f.count, 0, "records announced"));
  Node records = Array("records");
  for (std::size_t k = 0; k < f.records.size(); ++k) {
    const host::PduRecord& r = f.records[k];
    Node rec = Object(Printf("record %zu", k), static_cast<long>(2 + 200 * k));
    rec.children.push_back(Bytes("pdu", r.text, -1, Printf("%zu characters", r.text.size())));
    if (r.pdu.ok) AddSubmitFields(rec, r.pdu.sms);
    records.children.push_back(std::move(rec));
  }
  n.children.push_back(std::move(records));
  return n;
}

// Same 200-byte stride as the PDU frames; only records holding a PDU that decodes get its
// destination, part and text.
Node AtScriptNode(const host::AtScriptFile& f) {
  Node n = Object("content");
  n.children.push_back(Integer("count", f.count, 0, "records announced"));
  Node records = Array("records");
  for (std::size_t k = 0; k < f.records.size(); ++k) {
    const host::ScriptRecord& r = f.records[k];
    Node rec = Object(Printf("record %zu", k), static_cast<long>(2 + 200 * k));
    rec.children.push_back(Bytes("command", r.text));
    if (r.isPdu && r.pdu.ok) {
      rec.children.push_back(Text("destination", r.pdu.sms.destination.number));
      if (r.pdu.sms.concat) {
        rec.children.push_back(
            Text("part", Printf("%u of %u, reference %u", r.pdu.sms.concat->sequence,
                                r.pdu.sms.concat->total, r.pdu.sms.concat->reference)));
      }
      rec.children.push_back(Text("text", r.pdu.sms.text));
    }
    records.children.push_back(std::move(rec));
  }
  n.children.push_back(std::move(records));
  return n;
}

// Entries are 180 bytes each after the 2-byte count, shown with trailing zeros cut.
Node PhoneBookNode(const host::PhoneBook& p) {
  Node n = Object("content");
  n.children.push_back(Integer("inUse", p.inUse, 0, "entries in use"));
  Node entries = Array("entries");
  for (std::size_t i = 0; i < p.entries.size(); ++i) {
    entries.children.push_back(Bytes(Printf("entry %zu", i), TrimZeros(p.entries[i]),
                                     static_cast<long>(2 + 180 * i),
                                     i < p.inUse ? "in use" : "not in use"));
  }
  n.children.push_back(std::move(entries));
  return n;
}

// One child per field of the host's table, at the table's offset. A non-empty secret is replaced
// by kSecretMask and loses its length note; an empty one stays empty, so an unset secret still
// shows as unset.
Node ConnectionProfileNode(const host::ConnectionProfile& c, bool showSecrets) {
  Node n = Object("content");
  for (std::size_t i = 0; i < host::kConnectionFields; ++i) {
    const host::ConnectionField& f = host::ConnectionFields()[i];
    std::string value = c.fields[i];
    std::string note = Printf("%zu of %zu characters", value.size(), f.length);
    if (f.secret && !showSecrets && !value.empty()) {
      value = std::string(host::kSecretMask);
      note = "masked; --show-secrets shows it";
    }
    n.children.push_back(Bytes(f.tag, value, static_cast<long>(f.offset), note));
  }
  return n;
}

// One entry's fields are spread over columns of the file: word1 at 4+2i, word2 at 36+2i, word3 at
// 68+2i, text16 at 100+16i and text30 at 356+30i. Entry 1 therefore sits at 6, 38, 70, 116 and
// 386, and goes to FRW 43..68, so the entry node has no offset of its own.
Node DataSettingsNode(const host::DataSettings& d) {
  Node n = Object("content");
  n.children.push_back(Integer("unused", d.unused, 0, "not read by the loader"));
  n.children.push_back(Integer("header", d.header, 2, "to FRW 0"));
  Node entries = Array("entries");
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    const host::DataSettingsEntry& e = d.entries[i];
    const long frw = static_cast<long>(17 + 26 * i);
    Node entry = Object(Printf("entry %zu", i), -1, Printf("to FRW %ld..%ld", frw, frw + 25));
    entry.children.push_back(Integer("word1", e.word1, static_cast<long>(4 + 2 * i)));
    entry.children.push_back(Integer("word2", e.word2, static_cast<long>(36 + 2 * i)));
    entry.children.push_back(Integer("word3", e.word3, static_cast<long>(68 + 2 * i)));
    entry.children.push_back(Bytes("text16", TrimZeros(e.text16), static_cast<long>(100 + 16 * i)));
    entry.children.push_back(Bytes("text30", TrimZeros(e.text30), static_cast<long>(356 + 30 * i)));
    entry.blank = e.word1 == 0 && e.word2 == 0 && e.word3 == 0 && TrimZeros(e.text16).empty() &&
                  TrimZeros(e.text30).empty();
    entries.children.push_back(std::move(entry));
  }
  n.children.push_back(std::move(entries));
  return n;
}

// Serves every kind whose builder needs only the decoded value; the connection profile is handled
// inline because its builder also takes showSecrets.
template <class T>
void Take(InspectResult& r, host::Decoded<T> d, Node (*node)(const T&)) {
  r.content = node(d.value);
  r.problems = std::move(d.problems);
}

// ---------------------------------------------------------------------------
// Text.

// A quoted value: control characters, quotes and backslashes escaped; bytes of
// 8-bit text outside ASCII as \xNN; UTF-8 text as it is.
std::string Quoted(const std::string& s, bool bytes) {
  // Quotes are escaped here; control characters, DEL, backslashes and, for Bytes only, bytes from
  // 0x80 go through VisibleText. For Text those high bytes are kept, so UTF-8 prints as it is.
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') {
      out += "\\\"";
    } else if (c < 0x20 || c == 0x7F || c == '\\' || (bytes && c >= 0x80)) {
      out += host::VisibleText(std::string(1, ch));
    } else {
      out.push_back(ch);
    }
  }
  return out + "\"";
}

// Arrays print their children's scalars between brackets; an Object has no scalar form and gives
// "".
std::string Scalar(const Node& n) {
  switch (n.type) {
    case Node::Type::Integer: return std::to_string(n.number);
    case Node::Type::Text: return Quoted(n.text, false);
    case Node::Type::Bytes: return Quoted(n.text, true);
    case Node::Type::Null: return "-";
    case Node::Type::Array: {
      std::string out = "[";
      for (std::size_t i = 0; i < n.children.size(); ++i) {
        out += (i ? ", " : "") + Scalar(n.children[i]);
      }
      return out + "]";
    }
    default: return "";
  }
}

// A value shown on one line: a scalar, or a list of unnamed scalars.
bool IsLeaf(const Node& n) {
  // An array is a leaf only when every child is unnamed and itself a scalar; an empty array is a
  // leaf and prints "[]".
  if (n.type == Node::Type::Object) return false;
  if (n.type != Node::Type::Array) return true;
  for (const Node& c : n.children) {
    if (!c.key.empty() || c.type == Node::Type::Object || c.type == Node::Type::Array) {
      return false;
    }
  }
  return true;
}

// A six-wide column, blank for -1, so the keys after it line up.
std::string Offset(long offset) {
  return offset >= 0 ? Printf("%6ld", offset) : std::string(6, ' ');
}

// `value` cut after about `cut` bytes (0: never) at a character's start, with
// what was left out named: a file read as the wrong kind can hold a single
// value of many kilobytes.
std::string CutValue(const std::string& value, std::size_t cut) {
  // Steps back over UTF-8 continuation bytes (10xxxxxx) so no character is split. With cut 400, a
  // 1000-byte value and a character starting at 399, 399 bytes are kept and "601 more bytes" is
  // named. The value here is the quoted scalar, so the count includes quotes and escapes.
  if (cut == 0 || value.size() <= cut) return value;
  std::size_t at = cut;
  while (at > 0 && (static_cast<unsigned char>(value[at]) & 0xC0) == 0x80) --at;
  return value.substr(0, at) + Printf("... (%zu more bytes; --full shows all)", value.size() - at);
}

void TextLines(const Node& n, int depth, std::string& out, std::size_t cut) {
  // Values of siblings start two spaces after the longest sibling key.
  std::size_t width = 0;
  for (const Node& c : n.children) width = std::max(width, c.key.size());
  const std::string indent(static_cast<std::size_t>(2 + 2 * depth), ' ');
  for (std::size_t i = 0; i < n.children.size(); ++i) {
    const Node& c = n.children[i];
    // Consecutive blank siblings print as one line at the first one's offset, as "event 3 to event
    // 9  (all zero)"; a lone one drops the "to" part.
    if (c.blank) {  // a run of all-zero records on one line
      std::size_t last = i;
      while (last + 1 < n.children.size() && n.children[last + 1].blank) ++last;
      out += Offset(c.offset) + indent + c.key +
             (last > i ? " to " + n.children[last].key : std::string()) + "  (all zero)\n";
      i = last;
      continue;
    }
    std::string line = Offset(c.offset) + indent + c.key;
    // A non-leaf prints only its key and note, then its children one level deeper.
    if (IsLeaf(c)) line += std::string(width - c.key.size() + 2, ' ') + CutValue(Scalar(c), cut);
    if (!c.note.empty()) line += "  (" + c.note + ")";
    out += line + "\n";
    if (!IsLeaf(c)) TextLines(c, depth + 1, out, cut);
  }
}

// ---------------------------------------------------------------------------
// JSON.

void Json(const Node& n, int depth, std::string& out) {
  // Members are indented two spaces past the closing bracket. InspectJson passes depth 2, giving
  // members at 6 and the closing brace at 4, under its "content" key.
  const std::string pad(static_cast<std::size_t>(2 * depth + 2), ' ');
  const std::string closePad(static_cast<std::size_t>(2 * depth), ' ');
  switch (n.type) {
    case Node::Type::Integer: out += std::to_string(n.number); return;
    case Node::Type::Text: out += JsonString(n.text, false); return;
    case Node::Type::Bytes: out += JsonString(n.text, true); return;
    case Node::Type::Null: out += "null"; return;
    case Node::Type::Array:
      // Leaf arrays stay on one line; children of any array lose their keys.
      if (IsLeaf(n)) {
        out += "[";
        for (std::size_t i = 0; i < n.children.size(); ++i) {
          if (i) out += ", ";
          Json(n.children[i], depth + 1, out);
        }
        out += "]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < n.children.size(); ++i) {
        out += pad;
        Json(n.children[i], depth + 1, out);
        out += i + 1 < n.children.size() ? ",\n" : "\n";
      }
      out += closePad + "]";
      return;
    case Node::Type::Object:
      out += "{\n";
      for (std::size_t i = 0; i < n.children.size(); ++i) {
        out += pad + JsonString(n.children[i].key, false) + ": ";
        Json(n.children[i], depth + 1, out);
        out += i + 1 < n.children.size() ? ",\n" : "\n";
      }
      out += closePad + "}";
      return;
  }
}

// Shared by the text notes and the JSON "note" field.
constexpr char kLeftoverAdvice[] = "the plug-ins do not use it; it may be deleted";

}  // namespace

InspectResult InspectBytes(const std::string& path, std::string_view bytes,
                           const host::DataFileInfo& info, bool showSecrets) {
  InspectResult r;
  r.path = path;
  r.info = &info;
  r.size = bytes.size();
  // Set from the path alone, so a temporary is decoded as its data file's kind and only marked as
  // a leftover.
  r.leftoverOf = host::LeftoverDataFileForPath(path);
  switch (info.kind) {
    case DataFileKind::SendSettings:
      Take(r, host::DecodeSendSettings(bytes), SendSettingsNode);
      break;
    case DataFileKind::RecipientList:
      Take(r, host::DecodeRecipientList(bytes), RecipientListNode);
      break;
    case DataFileKind::MessageTemplate:
      Take(r, host::DecodeMessageTemplate(bytes), MessageTemplateNode);
      break;
    case DataFileKind::ServerProfile:
      Take(r, host::DecodeServerProfile(bytes), ServerProfileNode);
      break;
    case DataFileKind::Message: Take(r, host::DecodeMessageFile(bytes), MessageNode); break;
    case DataFileKind::PduFrames: Take(r, host::DecodePduFrames(bytes), PduFramesNode); break;
    case DataFileKind::AtScript: Take(r, host::DecodeAtScript(bytes), AtScriptNode); break;
    case DataFileKind::PhoneBook: Take(r, host::DecodePhoneBook(bytes), PhoneBookNode); break;
    // The connection profile's builder also needs showSecrets, so it cannot go through Take.
    case DataFileKind::ConnectionProfile: {
      host::Decoded<host::ConnectionProfile> d = host::DecodeConnectionProfile(bytes);
      r.content = ConnectionProfileNode(d.value, showSecrets);
      r.problems = std::move(d.problems);
      break;
    }
    case DataFileKind::DataSettings:
      Take(r, host::DecodeDataSettings(bytes), DataSettingsNode);
      break;
  }
  return r;
}

InspectResult InspectFile(const std::string& path, const std::string& as, bool showSecrets) {
  // An explicit kind key wins; otherwise the file name, then the name of a leftover temporary. An
  // unknown key or name leaves info null.
  const host::DataFileInfo* info = !as.empty() ? host::DataFileForKey(as)
                                   : host::DataFileForPath(path) != nullptr
                                       ? host::DataFileForPath(path)
                                       : host::LeftoverDataFileForPath(path);
  // A temporary of an interrupted save beside the file.
  std::vector<std::string> leftovers;
  // Only a path that is not itself a temporary is checked for one beside it. A failing check
  // counts as no temporary.
  if (host::LeftoverDataFileForPath(path) == nullptr) {
    const std::string temp = path + std::string(host::kLeftoverSuffix);
    std::error_code ec;
    if (std::filesystem::exists(temp, ec)) leftovers.push_back(temp);
  }
  // The path is read first, so a path naming nothing reports the system's reason instead of a
  // complaint about its kind.
  if (info == nullptr) {
    InspectResult r;
    r.path = path;
    // A path that names nothing is named with the system's reason, whatever its name.
    std::string unused;
    if (!host::ReadWholeFile(path, &unused, &r.error)) {
      r.unreadable = true;
      return r;
    }
    // The message depends on whether a kind was given, and lists the known keys either way.
    r.error = as.empty()
                  ? "not a data file name the plug-ins use; give --as KIND (" + InspectKinds() + ")"
                  : "unknown kind '" + as + "' (" + InspectKinds() + ")";
    return r;
  }
  std::string bytes;
  std::string error;
  // A read failure still carries the kind and the leftover notes, so the text and JSON views can
  // show them.
  if (!host::ReadWholeFile(path, &bytes, &error)) {
    InspectResult r;
    r.path = path;
    r.info = info;
    r.error = error;
    r.unreadable = true;
    r.leftoverOf = host::LeftoverDataFileForPath(path);
    r.leftovers = leftovers;
    return r;
  }
  InspectResult r = InspectBytes(path, bytes, *info, showSecrets);
  r.leftovers = leftovers;
  return r;
}

// Only names recognised as data files or leftovers are inspected, in the order ListFiles gives. A
// separator is added unless the folder already ends in '/' or '\'.
std::vector<InspectResult> InspectFolder(const std::string& folder, bool showSecrets) {
  std::vector<InspectResult> results;
  const bool slash = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  for (const std::string& name : host::ListFiles(folder)) {
    if (host::DataFileForPath(name) == nullptr && host::LeftoverDataFileForPath(name) == nullptr) {
      continue;
    }
    results.push_back(InspectFile(folder + (slash ? "" : "/") + name, "", showSecrets));
  }
  // Callers always get at least one result; this one has an error and no kind.
  if (results.empty()) {
    InspectResult r;
    r.path = folder;
    r.error = "no data file of the plug-ins in this folder";
    results.push_back(std::move(r));
  }
  return results;
}

// Names the file itself as a leftover, and then each temporary found beside it.
std::string LeftoverNote(const InspectResult& r) {
  std::string out;
  if (r.leftoverOf != nullptr) {
    out += std::string("note: leftover of an interrupted save of ") + r.leftoverOf->fileName +
           ": " + kLeftoverAdvice + "\n";
  }
  for (const std::string& l : r.leftovers) {
    out +=
        "note: " + l + " beside it is a leftover of an interrupted save: " + kLeftoverAdvice + "\n";
  }
  return out;
}

// With an error: one line and the notes, no tree. Otherwise, a header such as "path: record (key),
// 12 bytes", the notes, the tree, then every problem or "no problems found". Every result without
// an error comes from InspectBytes, so info is set there.
std::string InspectText(const InspectResult& r, std::size_t cut) {
  if (!r.error.empty()) {
    return (r.unreadable ? "cannot read " + r.path + ": " : r.path + ": ") + r.error + "\n" +
           LeftoverNote(r);
  }
  std::string out = r.path + ": " + r.info->record + " (" + r.info->key + "), " +
                    Printf("%zu byte%s", r.size, r.size == 1 ? "" : "s") + "\n";
  out += LeftoverNote(r);
  TextLines(r.content, 0, out, cut);
  if (r.problems.empty()) out += "no problems found\n";
  for (const host::FileProblem& p : r.problems) {
    out += std::string(host::SeverityName(p.severity)) + ": " + host::DescribeProblem(p) + "\n";
  }
  return out;
}

// Hand-built JSON. kind and record appear only when the kind is known, and a result with an error
// has no size, content or problems.
std::string InspectJson(const std::vector<InspectResult>& results) {
  std::string out = "[\n";
  for (std::size_t i = 0; i < results.size(); ++i) {
    const InspectResult& r = results[i];
    out += "  {\n    \"file\": " + JsonString(r.path, false);
    if (r.info != nullptr) {
      out += ",\n    \"kind\": " + JsonString(r.info->key, false) +
             ",\n    \"record\": " + JsonString(r.info->record, false);
    }
    if (r.leftoverOf != nullptr) {
      out += ",\n    \"leftoverOf\": " + JsonString(r.leftoverOf->fileName, false) +
             ",\n    \"note\": " + JsonString(kLeftoverAdvice, false);
    }
    if (!r.leftovers.empty()) {
      out += ",\n    \"leftovers\": [";
      for (std::size_t k = 0; k < r.leftovers.size(); ++k) {
        out += (k ? ", " : "") + JsonString(r.leftovers[k], false);
      }
      out += "]";
    }
    if (!r.error.empty()) {
      out += ",\n    \"error\": " + JsonString(r.error, false) + "\n  }";
    } else {
      out += Printf(",\n    \"size\": %zu,\n    \"content\": ", r.size);
      Json(r.content, 2, out);
      out += ",\n    \"problems\": [";
      for (std::size_t k = 0; k < r.problems.size(); ++k) {
        const host::FileProblem& p = r.problems[k];
        out += (k ? ",\n" : "\n") + std::string("      {\"severity\": \"") +
               host::SeverityName(p.severity) +
               Printf("\", \"offset\": %zu, \"where\": ", p.offset) + JsonString(p.where, false) +
               ", \"what\": " + JsonString(p.what, false) + "}";
      }
      // An empty problem list closes as "[]" on the same line.
      out += r.problems.empty() ? "]\n  }" : "\n    ]\n  }";
    }
    out += i + 1 < results.size() ? ",\n" : "\n";
  }
  return out + "]\n";
}

// The keys in the order of the host's table, comma-separated.
std::string InspectKinds() {
  std::string list;
  for (const host::DataFileInfo& f : host::DataFiles()) {
    list += (list.empty() ? "" : ", ") + std::string(f.key);
  }
  return list;
}

// Any error counts, whether the file could not be read or was not recognised.
bool InspectInputError(const InspectResult& r) { return !r.error.empty(); }

// Problems of a leftover temporary never fail it; only the host's judgement of errors among the
// problems of a data file does, besides any error.
bool InspectFailed(const InspectResult& r) {
  return !r.error.empty() || (r.leftoverOf == nullptr && host::HasErrors(r.problems));
}

}  // namespace panelsim
