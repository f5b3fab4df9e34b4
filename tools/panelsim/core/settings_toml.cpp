// The station's data files as TOML: read with every mistake reported at its
// line and key, and written back in the same form.
#include "panelsim/settings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <toml++/toml.h>

#include "host/files.h"

namespace panelsim {
namespace {

using host::DataFileKind;

// TOML sections, one per file.
constexpr char kSendSection[] = "send_settings";
constexpr char kRecipientSection[] = "recipient_list";
constexpr char kTemplateSection[] = "message_template";
constexpr char kPhoneSection[] = "phone_book";
constexpr char kConnectionSection[] = "gprs_connection";
constexpr char kDataSection[] = "gprs_data";

// snprintf cuts longer output at 199 characters and always terminates the buffer.
std::string Printf(const char* format, auto... args) {
  char buf[200];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// ---------------------------------------------------------------------------
// Reading TOML.

// Collects mistakes and warnings, each "line N: key: what".
class Checker {
 public:
  // `errors` must be non-null; `warnings` may be null, and then Warn drops the warning.
  Checker(std::vector<std::string>* errors, std::vector<std::string>* warnings)
      : errors_(errors), warnings_(warnings) {}

  void Fail(const toml::node* at, const std::string& key, const std::string& what) {
    errors_->push_back(Where(at) + key + ": " + what);
    // Recording the key lets Report skip the record check's problems for a value already reported.
    reported_.insert(key);
  }

  // A value the plug-ins take, but that is likely to fail in the field.
  void Warn(const toml::node* at, const std::string& key, const std::string& what) {
    if (warnings_ != nullptr) warnings_->push_back(Where(at) + key + ": " + what);
  }

  // A key the file cannot do without: left out, the plug-ins would read a 0
  // that nobody chose. Reported at the section; false when missing.
  bool Require(const toml::table& t, const char* name, const std::string& prefix,
               const char* what) {
    // A key that is present but of the wrong type passes here, because its own reader has already
    // reported it.
    if (t.get(name) != nullptr) return true;
    Fail(&t, prefix + "." + name, std::string("is missing; give ") + what);
    return false;
  }

  // A table's keys must all be known.
  void OnlyKeys(const toml::table& t, const std::string& prefix,
                std::initializer_list<const char*> known) {
    // With prefix "send_settings", a key "mode" fails as "send_settings.mode: unknown key (known
    // here: scheduleEnabled, sendMode, sendInterval, replyTimeout)". An empty prefix gives the
    // bare key, as for top-level sections.
    for (auto&& [k, v] : t) {
      const bool ok =
          std::any_of(known.begin(), known.end(), [&](const char* n) { return k.str() == n; });
      if (ok) continue;
      std::string list;
      for (const char* n : known) list += (list.empty() ? "" : ", ") + std::string(n);
      const std::string key = (prefix.empty() ? "" : prefix + ".") + std::string(k.str());
      Fail(&v, key, "unknown key (known here: " + list + ")");
    }
  }

  // A whole number from `min` to `max`; `flag` also takes true (1) and false (0).
  std::uint16_t Number(const toml::table& t, const char* name, const std::string& prefix,
                       long long min = 0, long long max = 0xFFFF, bool flag = false) {
    const toml::node* n = t.get(name);
    // A missing key yields 0 without a report; Require reports it after the record check has run.
    if (n == nullptr) return 0;
    const std::string key = prefix + "." + name;
    if (flag && n->is_boolean()) return n->as_boolean()->get() ? 1 : 0;
    if (!n->is_integer()) {
      Fail(n, key,
           Printf("must be a whole number from %lld to %lld%s", min, max,
                  flag ? ", or true or false" : ""));
      return 0;
    }
    const long long v = n->as_integer()->get();
    // With the default range, 70000 fails as "is 70000; it must be from 0 to 65535" and 0 is
    // stored in its place.
    if (v < min || v > max) {
      Fail(n, key, Printf("is %lld; it must be from %lld to %lld", v, min, max));
      return 0;
    }
    return static_cast<std::uint16_t>(v);
  }

  // A string, or nullptr with a mistake reported.
  const std::string* String(const toml::node* n, const std::string& key) {
    if (n == nullptr) return nullptr;
    if (!n->is_string()) {
      Fail(n, key, "must be a text in double quotes");
      return nullptr;
    }
    // The pointer refers into the parsed document and stays valid only while that document lives.
    return &n->as_string()->get();
  }

  // 8-bit text of a byte field: printable ASCII as a string, anything else
  // as { hex = "..." }. Returns the bytes; `limit` is the field's size.
  std::string ByteField(const toml::node* n, const std::string& key, std::size_t limit) {
    if (n == nullptr) return {};
    if (const toml::table* t = n->as_table()) {
      // The table form may hold only `hex`. A `hex` that is present but not a string has already
      // been reported by String, so only a missing one is reported on the next lines.
      OnlyKeys(*t, key, {"hex"});
      const std::string* hex = String(t->get("hex"), key + ".hex");
      if (hex == nullptr) {
        if (t->get("hex") == nullptr) Fail(n, key, "a table here needs hex = \"...\"");
        return {};
      }
      std::vector<std::uint8_t> octets;
      std::string why;
      // An empty hex string skips decoding and yields no bytes.
      if (!hex->empty() && !host::HexToOctets(*hex, &octets, &why)) {
        Fail(n, key + ".hex", why);
        return {};
      }
      if (octets.size() > limit) {
        Fail(n, key + ".hex", Printf("is %zu bytes; the field holds %zu", octets.size(), limit));
        return {};
      }
      return std::string(octets.begin(), octets.end());
    }
    const std::string* s = String(n, key);
    if (s == nullptr) return {};
    if (const std::string problem = host::PrintableAsciiProblem(*s); !problem.empty()) {
      Fail(n, key, problem + "; give other bytes as { hex = \"...\" }");
      return {};
    }
    // Printable ASCII is one byte per character, so the character count here is also the byte
    // count compared with `limit`.
    if (s->size() > limit) {
      Fail(n, key, Printf("is %zu characters; the field holds %zu", s->size(), limit));
      return {};
    }
    return *s;
  }

  // A text as UTF-16 units; what the units may hold is the record's check.
  std::u16string UnitText(const toml::node* n, const std::string& key) {
    // No length check is made here; the record check reports text that is too long through Report.
    const std::string* s = String(n, key);
    if (s == nullptr) return {};
    std::u16string units;
    if (!host::Utf8ToUtf16(*s, &units)) {
      Fail(n, key, "is not valid UTF-8");
      return {};
    }
    return units;
  }

  // Where a problem of a record's check lies in the TOML: its key, the node
  // given for it (nullptr when the key was left out: that is reported by
  // Require) and words to put before the problem.
  struct Located {
    std::string key;
    const toml::node* node = nullptr;
    std::string before;
  };

  // The problems the record's own check found (host/files.h), each at the key
  // `locate` gives for its offset. A file the plug-ins would not write as it
  // stands is refused; advice becomes a warning. One problem a key, and none
  // where the key's value already has a mistake.
  template <class Locate>
  void Report(const std::vector<host::FileProblem>& problems, Locate locate) {
    for (const host::FileProblem& problem : problems) {
      // `locate` maps the record's byte offset to a key. A null node means the key was left out,
      // which Require reports.
      const Located at = locate(problem.offset);
      if (at.node == nullptr || reported_.count(at.key) != 0) continue;
      if (problem.severity == host::ProblemSeverity::Advice) {
        Warn(at.node, at.key, at.before + problem.what);
      } else {
        Fail(at.node, at.key, at.before + problem.what);
      }
    }
  }

  static bool PrintableAscii(const std::string& s) {
    // Bytes from 0x80 upward fail whether char is signed (negative, so below 0x20) or unsigned
    // (not below 0x7F).
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  }

 private:
  static std::string Where(const toml::node* at) {
    // A line of 0 means the node has no source position, so the message gets no "line N: " prefix.
    if (at == nullptr || at->source().begin.line == 0) return {};
    return Printf("line %u: ", static_cast<unsigned>(at->source().begin.line));
  }

  std::vector<std::string>* errors_;
  std::vector<std::string>* warnings_;
  std::set<std::string> reported_;  // keys with a mistake
};

// The numbered sub-tables of `parent.name` ("event.3"): index and table.
std::vector<std::pair<std::size_t, const toml::table*>> Numbered(Checker& c,
                                                                 const toml::table& parent,
                                                                 const char* name,
                                                                 const std::string& prefix,
                                                                 std::size_t count) {
  // An index must be one or two digits below `count`. With count 5, "3" and "03" both give index
  // 3, while "7", "x" and "123" fail. An absent key gives no tables.
  std::vector<std::pair<std::size_t, const toml::table*>> out;
  const toml::node* n = parent.get(name);
  if (n == nullptr) return out;
  const std::string key = prefix + "." + name;
  const toml::table* t = n->as_table();
  if (t == nullptr) {
    c.Fail(n, key, Printf("must be tables [%s.N] with N from 0 to %zu", key.c_str(), count - 1));
    return out;
  }
  for (auto&& [k, v] : *t) {
    const std::string index(k.str());
    const std::string sub = key + "." + index;
    const bool digits =
        !index.empty() && index.size() <= 2 &&
        std::all_of(index.begin(), index.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    // The digit and length checks guarantee that stoul cannot throw or overflow.
    if (!digits || std::stoul(index) >= count) {
      c.Fail(&v, sub, Printf("numbered 0 to %zu", count - 1));
      continue;
    }
    if (!v.is_table()) {
      c.Fail(&v, sub, "must be a table");
      continue;
    }
    out.emplace_back(std::stoul(index), v.as_table());
  }
  return out;
}

// An array of at most `count` elements, or nullptr.
const toml::array* SmallArray(Checker& c, const toml::table& t, const char* name,
                              const std::string& prefix, std::size_t count, const char* what) {
  // An array over `count` is refused whole and returns nullptr, so none of its elements are read.
  const toml::node* n = t.get(name);
  if (n == nullptr) return nullptr;
  const std::string key = prefix + "." + name;
  if (!n->is_array()) {
    c.Fail(n, key, std::string("must be a list [...] of ") + what);
    return nullptr;
  }
  if (n->as_array()->size() > count) {
    c.Fail(n, key, Printf("has %zu entries; the file holds %zu", n->as_array()->size(), count));
    return nullptr;
  }
  return n->as_array();
}

host::SendSettings SendFromToml(Checker& c, const toml::table& t) {
  const std::string p = kSendSection;
  c.OnlyKeys(t, p, {"scheduleEnabled", "sendMode", "sendInterval", "replyTimeout"});
  host::SendSettings s;
  s.scheduleEnabled = c.Number(t, "scheduleEnabled", p, 0, 0xFFFF, true);
  s.sendMode = c.Number(t, "sendMode", p);
  s.sendInterval = c.Number(t, "sendInterval", p);
  s.replyTimeout = c.Number(t, "replyTimeout", p);
  // The record is treated as two-byte words in key order: offset 5 maps to word 2, sendInterval.
  // Offsets past the last word are capped at replyTimeout.
  c.Report(host::CheckSendSettings(s), [&](std::size_t offset) {
    static constexpr const char* kWords[] = {"scheduleEnabled", "sendMode", "sendInterval",
                                             "replyTimeout"};
    const char* name = kWords[std::min<std::size_t>(offset / 2, 3)];
    return Checker::Located{p + "." + name, t.get(name), ""};
  });
  // After the values, so that a wrong value is the first mistake named.
  c.Require(t, "scheduleEnabled", p, "true or false (1 or 0)");
  c.Require(t, "sendMode", p, "0 or 1");
  c.Require(t, "sendInterval", p, "the units of 600 ticks between two sends, 0 to 65535");
  c.Require(t, "replyTimeout", p,
            "the units of 10 ticks to wait for the modem; 60 or more for the network");
  return s;
}

host::RecipientList RecipientsFromToml(Checker& c, const toml::table& t) {
  const std::string p = kRecipientSection;
  c.OnlyKeys(t, p, {"count", "numbers"});
  host::RecipientList r;
  const toml::array* numbers = SmallArray(c, t, "numbers", p, host::kRecipients, "numbers");
  const std::size_t given = numbers != nullptr ? numbers->size() : 0;
  // A left-out count is taken from the list: two numbers and no count give count 2 and a warning
  // at the section.
  r.count = t.get("count") != nullptr ? c.Number(t, "count", p) : static_cast<std::uint16_t>(given);
  if (t.get("count") == nullptr && numbers != nullptr) {
    c.Warn(&t, p + ".count", Printf("left out: taken as %zu, the numbers given", given));
  }
  // How a number is shown before what is wrong with it.
  auto shown = [](const std::string& s) {
    // Only printable ASCII numbers are quoted in a message; any other text is called "the text".
    return (Checker::PrintableAscii(s) ? "\"" + s + "\"" : std::string("the text")) + " ";
  };
  for (std::size_t i = 0; i < given; ++i) {
    const std::string key = p + Printf(".numbers[%zu]", i);
    const std::string* s = c.String(numbers->get(i), key);
    if (s == nullptr) continue;
    r.entries[i].number = *s;
    // The numbers in use are the record's to check; one not in use may stay
    // empty, but a number given there keeps the same rule.
    if (i < r.count || s->empty()) continue;
    if (const std::string problem = host::PhoneNumberProblem(*s); !problem.empty()) {
      c.Fail(numbers->get(i), key, shown(*s) + problem);
    }
  }
  // A count over kRecipients is left to the record check, which reports it at "count" through the
  // offsets below its entries.
  if (r.count > given && r.count <= host::kRecipients) {
    c.Fail(t.get("count"), p + ".count",
           Printf("is %u, but %s has %zu number%s", r.count, (p + ".numbers").c_str(), given,
                  given == 1 ? "" : "s"));
  }
  // Addresses are encoded only for entries in use; the rest keep their default.
  for (std::size_t i = 0; i < r.count && i < host::kRecipients; ++i) {
    r.entries[i].address = host::EncodePhoneAddress(r.entries[i].number);
  }
  c.Report(host::CheckRecipientList(r), [&](std::size_t offset) {
    // A count left out was taken from the numbers: its problem is the section's.
    if (offset < host::kRecipientEntryOffset)
      return Checker::Located{p + ".count", t.get("count") != nullptr ? t.get("count") : &t, ""};
    const std::size_t i = (offset - host::kRecipientEntryOffset) / host::kRecipientEntryBytes;
    // The index comes from the byte offset: offsets from kRecipientEntryOffset on fall into
    // entries of kRecipientEntryBytes each.
    const toml::node* n = i < given ? numbers->get(i) : nullptr;  // else: count > given, said above
    const std::string* s = n != nullptr && n->is_string() ? &n->as_string()->get() : nullptr;
    return Checker::Located{p + Printf(".numbers[%zu]", i), n, s != nullptr ? shown(*s) : ""};
  });
  c.Require(t, "numbers", p, "the list of national numbers, one to three");
  return r;
}

host::MessageTemplate TemplateFromToml(Checker& c, const toml::table& t) {
  const std::string p = kTemplateSection;
  c.OnlyKeys(t, p, {"title", "event"});
  host::MessageTemplate m;
  m.title = c.UnitText(t.get("title"), p + ".title");
  // Events are kept by index so that locate and Require can find their keys. An event not given
  // stays off, with no text.
  std::array<const toml::table*, host::kTemplateEvents> events{};
  for (auto [i, e] : Numbered(c, t, "event", p, host::kTemplateEvents)) {
    events[i] = e;
    const std::string key = p + Printf(".event.%zu", i);
    c.OnlyKeys(*e, key, {"enabled", "text", "reserved"});
    host::TemplateEvent& ev = m.events[i];
    ev.enabled = c.Number(*e, "enabled", key, 0, 0xFFFF, true);
    ev.text = c.UnitText(e->get("text"), key + ".text");
    if (const toml::array* reserved = SmallArray(c, *e, "reserved", key, 4, "four words")) {
      for (std::size_t k = 0; k < reserved->size(); ++k) {
        const toml::node* w = reserved->get(k);
        // A bad word is reported and skipped, so its slot keeps its default.
        if (!w->is_integer() || w->as_integer()->get() < 0 || w->as_integer()->get() > 0xFFFF) {
          c.Fail(w, key + Printf(".reserved[%zu]", k), "must be a whole number from 0 to 65535");
          continue;
        }
        ev.reserved[k] = static_cast<std::uint16_t>(w->as_integer()->get());
      }
    }
  }
  c.Report(host::CheckMessageTemplate(m), [&](std::size_t offset) {
    if (offset < host::kTemplateEventOffset) {
      return Checker::Located{p + ".title", t.get("title"), ""};
    }
    const std::size_t i = (offset - host::kTemplateEventOffset) / host::kTemplateEventBytes;
    // Within one event's bytes, those before kTemplateEventTextOffset belong to "enabled" and the
    // rest to "text".
    const char* name = (offset - host::kTemplateEventOffset) % host::kTemplateEventBytes <
                               host::kTemplateEventTextOffset
                           ? "enabled"
                           : "text";
    return Checker::Located{p + Printf(".event.%zu.", i) + name,
                            events[i] != nullptr ? events[i]->get(name) : nullptr, ""};
  });
  // After the values, so that a wrong value is the first mistake named.
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i] == nullptr) continue;
    const std::string key = p + Printf(".event.%zu", i);
    c.Require(*events[i], "enabled", key, "true or false");
    c.Require(*events[i], "text", key, "the event's text");
  }
  c.Require(t, "title", p, "the message title, \"\" for none");
  return m;
}

host::PhoneBook PhoneBookFromToml(Checker& c, const toml::table& t) {
  const std::string p = kPhoneSection;
  c.OnlyKeys(t, p, {"inUse", "entries"});
  host::PhoneBook b;
  const toml::array* entries =
      SmallArray(c, t, "entries", p, host::kPhoneBookEntries, "texts or { hex = \"...\" }");
  const std::size_t given = entries != nullptr ? entries->size() : 0;
  // inUse defaults to the number of entries given, with a warning, like recipient_list.count.
  b.inUse = t.get("inUse") != nullptr ? c.Number(t, "inUse", p) : static_cast<std::uint16_t>(given);
  if (t.get("inUse") == nullptr && entries != nullptr) {
    c.Warn(&t, p + ".inUse", Printf("left out: taken as %zu, the entries given", given));
  }
  for (std::size_t i = 0; i < host::kPhoneBookEntries; ++i) {
    std::string bytes;
    if (i < given) {
      bytes =
          c.ByteField(entries->get(i), p + Printf(".entries[%zu]", i), host::kPhoneBookEntryBytes);
    }
    // Every slot ends up exactly kPhoneBookEntryBytes long, zero-padded. Entries not given, and
    // ones refused by ByteField, are all zeros.
    bytes.resize(host::kPhoneBookEntryBytes, '\0');
    b.entries[i] = bytes;
  }
  c.Report(host::CheckPhoneBook(b), [&](std::size_t offset) {
    if (offset < host::kPhoneBookEntryOffset)
      return Checker::Located{p + ".inUse", t.get("inUse"), ""};
    const std::size_t i = (offset - host::kPhoneBookEntryOffset) / host::kPhoneBookEntryBytes;
    return Checker::Located{p + Printf(".entries[%zu]", i), i < given ? entries->get(i) : nullptr,
                            ""};
  });
  return b;
}

host::ConnectionProfile ConnectionFromToml(Checker& c, const toml::table& t) {
  const std::string p = kConnectionSection;
  c.OnlyKeys(t, p, {"conType", "inactTo", "user", "passwd", "apn", "dns1", "dns2"});
  host::ConnectionProfile cp;
  for (std::size_t i = 0; i < host::kConnectionFields; ++i) {
    // Fields are read in the order of ConnectionFields(), so cp.fields[i] pairs with its tag. A
    // missing key leaves the field empty, and a non-string is reported.
    const host::ConnectionField& f = host::ConnectionFields()[i];
    const std::string key = p + "." + f.tag;
    const std::string* s = c.String(t.get(f.tag), key);
    if (s != nullptr) cp.fields[i] = *s;
  }
  // The values go to the modem inside a command line, unquoted: the record's
  // check names what the sender would cut or the modem may refuse.
  c.Report(host::CheckConnectionProfile(cp), [&](std::size_t offset) {
    for (const host::ConnectionField& f : host::ConnectionFields()) {
      if (offset >= f.offset && offset < f.offset + f.length) {
        return Checker::Located{p + "." + f.tag, t.get(f.tag), ""};
      }
    }
    // An offset inside no field gets a null node, so Report skips it.
    return Checker::Located{};
  });
  return cp;
}

// No record check or Require runs for this section, so every key is optional: numbers default to
// 0, texts to zeros.
host::DataSettings DataFromToml(Checker& c, const toml::table& t) {
  const std::string p = kDataSection;
  c.OnlyKeys(t, p, {"unused", "header", "entry"});
  host::DataSettings d;
  d.unused = c.Number(t, "unused", p);
  d.header = c.Number(t, "header", p);
  for (auto [i, e] : Numbered(c, t, "entry", p, host::kDataEntries)) {
    const std::string key = p + Printf(".entry.%zu", i);
    c.OnlyKeys(*e, key, {"word1", "word2", "word3", "text16", "text30"});
    host::DataSettingsEntry& entry = d.entries[i];
    entry.word1 = c.Number(*e, "word1", key);
    entry.word2 = c.Number(*e, "word2", key);
    entry.word3 = c.Number(*e, "word3", key);
    entry.text16 = c.ByteField(e->get("text16"), key + ".text16", host::kDataText16);
    entry.text30 = c.ByteField(e->get("text30"), key + ".text30", host::kDataText30);
    // The text fields are padded to their fixed widths, matching what ByteField enforced as the
    // upper limit.
    entry.text16.resize(host::kDataText16, '\0');
    entry.text30.resize(host::kDataText30, '\0');
  }
  return d;
}

// ---------------------------------------------------------------------------
// Writing TOML.

std::string TomlString(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += Printf("\\u%04X", c);
        } else {
          out.push_back(ch);
        }
    }
  }
  return out + "\"";
}

// A byte field: its text when it is printable ASCII followed by zeros only,
// otherwise its bytes in hex without the trailing zeros.
std::string TomlBytes(std::string bytes) {
  while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  // An empty field is printable and is written as "". Because readers pad with zeros, "AB\0\0"
  // written as "AB" reads back to the same bytes. "\x01A\0" becomes { hex = "0141" }.
  if (Checker::PrintableAscii(bytes)) return TomlString(bytes);
  std::string hex;
  for (unsigned char c : bytes) hex += Printf("%02X", c);
  return "{ hex = \"" + hex + "\" }";
}

std::string TomlFlag(std::uint16_t v) {
  // Values other than 0 and 1 are written as numbers, which Number accepts back when its flag is
  // on.
  return v == 0 ? "false" : v == 1 ? "true" : std::to_string(v);
}

// "key = value", the comment aligned after it.
std::string Line(const std::string& key, const std::string& value, const char* comment = "") {
  std::string line = key + " = " + value;
  // Characters, not bytes, decide the column of the comment.
  const std::size_t shown = static_cast<std::size_t>(
      std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  // Comments start at column 24, or one space after a longer line: "count = 2" is 9 characters, so
  // 15 spaces follow it.
  if (*comment != '\0') line += std::string(shown < 24 ? 24 - shown : 1, ' ') + "# " + comment;
  return line + "\n";
}

std::string Section(const char* name, DataFileKind kind) {
  return std::string("\n# ") + host::DataFile(kind).fileName + "\n[" + name + "]\n";
}

void SendToToml(const host::SendSettings& s, std::string& out) {
  out += Section(kSendSection, DataFileKind::SendSettings);
  out += Line("scheduleEnabled", TomlFlag(s.scheduleEnabled), "periodic sending on or off");
  out += Line("sendMode", std::to_string(s.sendMode),
              "0: while any event is active, 1: when the active events change");
  out += Line("sendInterval", std::to_string(s.sendInterval),
              "x 600 ticks between two sends (minutes at a 100 ms tick)");
  out += Line("replyTimeout", std::to_string(s.replyTimeout),
              "x 10 ticks to wait for the modem (seconds at a 100 ms tick)");
}

void RecipientsToToml(const host::RecipientList& r, std::string& out) {
  out += Section(kRecipientSection, DataFileKind::RecipientList);
  out += Line("count", std::to_string(r.count), "recipients in use, 1 to 3");
  // Numbers past count are written too, up to the last non-empty one, so a reread keeps them.
  std::size_t shown = std::min<std::size_t>(r.count, host::kRecipients);
  for (std::size_t i = 0; i < host::kRecipients; ++i) {
    if (!r.entries[i].number.empty()) shown = std::max(shown, i + 1);
  }
  std::string list = "[";
  for (std::size_t i = 0; i < shown; ++i) {
    list += (i ? ", " : "") + TomlString(r.entries[i].number);
  }
  out += Line("numbers", list + "]", "ten digits, without the country prefix");
}

void TemplateToToml(const host::MessageTemplate& m, std::string& out) {
  out += Section(kTemplateSection, DataFileKind::MessageTemplate);
  out += Line("title", TomlString(host::Utf16ToUtf8(m.title)), "up to 20 characters");
  for (std::size_t i = 0; i < m.events.size(); ++i) {
    const host::TemplateEvent& e = m.events[i];
    const bool reserved =
        std::any_of(e.reserved.begin(), e.reserved.end(), [](std::uint16_t w) { return w != 0; });
    // An event that is off, has no text and has zero reserved words is what the reader assumes for
    // a missing event, so it is left out.
    if (e.enabled == 0 && e.text.empty() && !reserved) continue;
    out += Printf("\n[%s.event.%zu]\n", kTemplateSection, i);
    out += Line("enabled", TomlFlag(e.enabled));
    out += Line("text", TomlString(host::Utf16ToUtf8(e.text)));
    if (reserved) {
      out += Line("reserved", Printf("[%u, %u, %u, %u]", e.reserved[0], e.reserved[1],
                                     e.reserved[2], e.reserved[3]));
    }
  }
}

void PhoneBookToToml(const host::PhoneBook& b, std::string& out) {
  out += Section(kPhoneSection, DataFileKind::PhoneBook);
  out += Line("inUse", std::to_string(b.inUse), "entries in use, 0 to 3");
  std::size_t shown = 0;
  for (std::size_t i = 0; i < b.entries.size(); ++i) {
    // `shown` ends after the last entry with a non-zero byte. Empty entries before it are written
    // as "" to keep the indexes.
    if (b.entries[i].find_first_not_of('\0') != std::string::npos) shown = i + 1;
  }
  std::string list = "[";
  for (std::size_t i = 0; i < shown; ++i) list += (i ? ", " : "") + TomlBytes(b.entries[i]);
  out += Line("entries", list + "]", "180 bytes each");
}

void ConnectionToToml(const host::ConnectionProfile& cp, std::string& out) {
  out += Section(kConnectionSection, DataFileKind::ConnectionProfile);
  for (std::size_t i = 0; i < host::kConnectionFields; ++i) {
    const host::ConnectionField& f = host::ConnectionFields()[i];
    out += Line(f.tag, TomlString(cp.fields[i]), Printf("up to %zu characters", f.length).c_str());
  }
}

void DataToToml(const host::DataSettings& d, std::string& out) {
  out += Section(kDataSection, DataFileKind::DataSettings);
  // `unused` is written only when non-zero, because the reader defaults it to 0.
  if (d.unused != 0) out += Line("unused", std::to_string(d.unused), "bytes 0..1, not loaded");
  out += Line("header", std::to_string(d.header), "to FRW 0");
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    const host::DataSettingsEntry& e = d.entries[i];
    const bool empty = e.word1 == 0 && e.word2 == 0 && e.word3 == 0 &&
                       e.text16.find_first_not_of('\0') == std::string::npos &&
                       e.text30.find_first_not_of('\0') == std::string::npos;
    // An all-zero entry equals what the reader fills in for an entry left out.
    if (empty) continue;
    out += Printf("\n[%s.entry.%zu]\n", kDataSection, i);
    out += Line("word1", std::to_string(e.word1));
    out += Line("word2", std::to_string(e.word2));
    out += Line("word3", std::to_string(e.word3));
    out += Line("text16", TomlBytes(e.text16));
    out += Line("text30", TomlBytes(e.text30));
  }
}

}  // namespace

// Sample text in the form SettingsFromToml reads. Its notes on defaults match what the readers do
// when the keys are left out.
const char kSettingsExample[] =
    R"(# Data files of a panel project for "panelsim settings write".
# Each section writes one file; leave out the sections of files to keep.
# Within a section every key is required, except these, whose defaults are:
#   recipient_list.count   the count of numbers given (a warning says so)
#   phone_book.inUse       the count of entries given (a warning says so)
#   event.N.reserved       [0, 0, 0, 0]; an event left out is off, with no text
#   gprs_connection and gprs_data keys   empty or 0, as are entries left out
# Numbers are national numbers of ten digits: no +7, 7 or 8 before them, no
# spaces or dashes. Texts hold characters up to U+FFFF only (no emoji): the
# plug-ins send UCS2.

# SMSProfile_1.bin
[send_settings]
scheduleEnabled = true  # periodic sending on or off (true/false or 1/0)
sendMode = 1            # 0: while any event is active, 1: when the active events change
sendInterval = 5        # x 600 ticks between two sends (minutes at a 100 ms tick)
replyTimeout = 60       # x 10 ticks to wait for the modem (seconds at a 100 ms tick);
                        # networks take 20 to 60 s to answer AT+CMGS: 60 or more

# SMSProfile_2.bin
[recipient_list]
count = 2               # recipients in use, 1 to 3
numbers = ["9161234567", "9169876543"] # ten digits, without the country prefix

# SMSProfile_3.bin
[message_template]
title = "Насосная 4"    # up to 20 characters

[message_template.event.0]
enabled = true
text = "Авария насоса 1"

[message_template.event.1]
enabled = true
text = "Low tank level"

# panel_phone_book.bin
[phone_book]
inUse = 1               # entries in use, 0 to 3
entries = ["Duty engineer 9161234567"] # 180 bytes each

# gprs_ConnectionProfileSettings.bin
[gprs_connection]
conType = "GPRS0"       # up to 6 characters
inactTo = "20"          # up to 6 characters
user = "panel"          # up to 32 characters
passwd = "secret"       # up to 32 characters
apn = "internet"        # up to 100 characters
dns1 = "10.0.0.1"       # up to 16 characters
dns2 = "10.0.0.2"       # up to 16 characters
)";

bool SettingsFromToml(std::string_view text, const std::string& source, SettingsFiles* out,
                      std::vector<std::string>* errors, std::vector<std::string>* warnings) {
  toml::table doc;
  try {
    // A syntax error stops everything: one error with line and column, and `out` is left
    // untouched.
    doc = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    errors->push_back(Printf("line %u, column %u: ", static_cast<unsigned>(e.source().begin.line),
                             static_cast<unsigned>(e.source().begin.column)) +
                      std::string(e.description()));
    return false;
  }
  Checker c(errors, warnings);
  // Only the six section names are allowed at the top level.
  c.OnlyKeys(doc, "",
             {kSendSection, kRecipientSection, kTemplateSection, kPhoneSection, kConnectionSection,
              kDataSection});
  *out = SettingsFiles{};
  // A present key that is not a table is reported, and its section is skipped.
  auto section = [&](const char* name) -> const toml::table* {
    const toml::node* n = doc.get(name);
    if (n == nullptr) return nullptr;
    if (!n->is_table()) {
      c.Fail(n, name, std::string("must be a section [") + name + "]");
      return nullptr;
    }
    return n->as_table();
  };
  if (const toml::table* t = section(kSendSection)) out->sendSettings = SendFromToml(c, *t);
  if (const toml::table* t = section(kRecipientSection))
    out->recipients = RecipientsFromToml(c, *t);
  if (const toml::table* t = section(kTemplateSection)) {
    out->messageTemplate = TemplateFromToml(c, *t);
  }
  if (const toml::table* t = section(kPhoneSection)) out->phoneBook = PhoneBookFromToml(c, *t);
  if (const toml::table* t = section(kConnectionSection)) {
    out->connection = ConnectionFromToml(c, *t);
  }
  if (const toml::table* t = section(kDataSection)) out->dataSettings = DataFromToml(c, *t);
  // Warnings do not fail the read. Errors accumulate into the caller's vector, so the result is
  // true only when that vector started empty.
  return errors->empty();
}

// Writes sections only for the files that are set, in the same order SettingsFromToml reads them,
// so the output reads back to the same files.
std::string SettingsToToml(const SettingsFiles& s) {
  std::string out =
      "# Data files of a panel project, as \"panelsim settings read\" found them.\n"
      "# \"panelsim settings write\" turns this back into the files.\n";
  if (s.sendSettings) SendToToml(*s.sendSettings, out);
  if (s.recipients) RecipientsToToml(*s.recipients, out);
  if (s.messageTemplate) TemplateToToml(*s.messageTemplate, out);
  if (s.phoneBook) PhoneBookToToml(*s.phoneBook, out);
  if (s.connection) ConnectionToToml(*s.connection, out);
  if (s.dataSettings) DataToToml(*s.dataSettings, out);
  return out;
}

}  // namespace panelsim
