// The emulated modem's commands: one table names every command that has state
// or checks its parameters, one table the numeric settings (+CMEE, +CREG)
// with their range and the field they set, one table the switches a modem
// takes at start-up and only answers, and one table the answers that need no
// state. A command in none of them is an error.
#include <cstdio>
#include <iterator>
#include <string>

#include "modem_core.h"

namespace host::modem_detail {
namespace {

constexpr int kMinSubmitOctets = 7;  // first octet, MR, empty DA, PID, DCS, UDL
constexpr int kMaxSubmitOctets = 164;

constexpr const char* kCharsets[] = {"GSM", "IRA", "UCS2", "HEX", "8859-1"};

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A small decimal value: digits only, at most 3 of them; -1 otherwise.
int SmallNumber(std::string_view s) {
  if (!IsDigits(s) || s.size() > 3) return -1;
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

std::string Trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

std::string Unquote(std::string_view s) {
  std::string t = Trim(s);
  if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
  return t;
}

std::string Hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFFu);
  return buf;
}

// A string parameter as the current character set (AT+CSCS) writes it.
std::string InCharset(const ModemSettings& settings, std::string_view ascii) {
  if (settings.charset != "UCS2" && settings.charset != "HEX") return std::string(ascii);
  std::string out;
  for (char c : ascii) {
    const std::string h = Hex4(static_cast<unsigned char>(c));
    out += settings.charset == "UCS2" ? h : h.substr(2);
  }
  return out;
}

// A string parameter in the current character set back to ASCII; false when malformed.
bool FromCharset(const ModemSettings& settings, const std::string& text, std::string* out) {
  const std::size_t unit = settings.charset == "UCS2" ? 4 : settings.charset == "HEX" ? 2 : 0;
  if (unit == 0) {
    *out = text;
    return true;
  }
  if (text.size() % unit != 0) return false;
  out->clear();
  for (std::size_t i = 0; i < text.size(); i += unit) {
    std::vector<std::uint8_t> octets;
    std::string error;
    if (!HexToOctets(std::string_view(text).substr(i, unit), &octets, &error)) return false;
    if (unit == 4 && octets[0] != 0) return false;  // only ASCII numbers here
    out->push_back(static_cast<char>(octets.back()));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Numeric settings: set within the range (else +CME ERROR 50), read back as
// "<name>: <value><suffix>", tested as "<name>: (<min>-<max>)".

struct NumericSetting {
  const char* name;
  int min;
  int max;
  int ModemSettings::*field;
  const char* readSuffix;  // what the reading adds after the value
};

constexpr NumericSetting kNumericSettings[] = {
    {"+CMEE", 0, 2, &ModemSettings::errorReports, ""},
    {"+CREG", 0, 2, &ModemSettings::registrationReports, ",1"},  // ",1": registered, home network
};

Result RunNumeric(ModemCore& m, const NumericSetting& s, const Command& c, InfoLines& info) {
  switch (c.form) {
    case Form::Set: {
      const int v = SmallNumber(Trim(c.args));
      if (v < s.min || v > s.max) return Cme(kCmeBadParameters);
      m.settings.*s.field = v;
      return kOk;
    }
    case Form::Read:
      info +=
          m.Info(std::string(s.name) + ": " + std::to_string(m.settings.*s.field) + s.readSuffix);
      return kOk;
    case Form::Test:
      info += m.Info(std::string(s.name) + ": (" + std::to_string(s.min) + "-" +
                     std::to_string(s.max) + ")");
      return kOk;
    case Form::Exec: break;
  }
  return kError;
}

// ---------------------------------------------------------------------------
// Switches a common modem takes at start-up and this one only remembers as
// answered: numbers (and commas) to set, a fixed reading, a fixed range.

struct AnsweredSwitch {
  const char* name;
  const char* reading;
  const char* range;
};

constexpr AnsweredSwitch kAnsweredSwitches[] = {
    {"+CFUN", "+CFUN: 1", "+CFUN: (0,1,4),(0,1)"},
    {"+CCWA", "+CCWA: 0", "+CCWA: (0,1)"},
    {"+CUSD", "+CUSD: 0", "+CUSD: (0-2)"},
};

Result RunAnswered(ModemCore& m, const AnsweredSwitch& s, const Command& c, InfoLines& info) {
  switch (c.form) {
    case Form::Set: {
      const std::string v = Trim(c.args);
      if (v.empty() || v.find_first_not_of("0123456789,") != std::string::npos) return kError;
      return kOk;
    }
    case Form::Read: info += m.Info(s.reading); return kOk;
    case Form::Test: info += m.Info(s.range); return kOk;
    case Form::Exec: break;
  }
  return kError;
}

// ---------------------------------------------------------------------------
// Answers that need no state: the command with its form ("?" read, "=?"
// test, nothing for exec) and the information text ("" for OK alone).

struct CannedAnswer {
  const char* command;
  const char* info;
};

constexpr CannedAnswer kCannedAnswers[] = {
    {"+CPIN?", "+CPIN: READY"},
    {"+CSQ", "+CSQ: 20,99"},
    {"+CSQ=?", "+CSQ: (0-31,99),(0-7,99)"},
    {"+CGMI", "EMULATED"},
    {"+CGMM", "GSM MODEM"},
    {"+CGMR", "REVISION 1.0"},
    {"+CGSN", "490154203237518"},
    {"+CIMI", "001010123456789"},
    {"+CMGS=?", ""},
    {"+CSCA=?", ""},
    {"^SICS=?", ""},
};

// ---------------------------------------------------------------------------
// Commands with their own handler.

// A basic on/off command: nothing or 0 clears, 1 sets.
Result OnOff(const Command& c, bool* setting) {
  if (c.args.empty() || c.args == "0") {
    *setting = false;
  } else if (c.args == "1") {
    *setting = true;
  } else {
    return kError;
  }
  return kOk;
}

Result EchoCommand(ModemCore& m, const Command& c, InfoLines&) {
  return OnOff(c, &m.settings.echo);
}
Result VerboseCommand(ModemCore& m, const Command& c, InfoLines&) {
  return OnOff(c, &m.settings.verbose);
}

Result Quiet(ModemCore&, const Command& c, InfoLines&) {
  return c.args.empty() || c.args == "0" ? kOk : kError;
}

Result Reset(ModemCore& m, const Command& c, InfoLines&) {
  if (!c.args.empty() && c.args != "0") return kError;
  m.settings = m.Defaults();
  return kOk;
}

Result Identify(ModemCore& m, const Command& c, InfoLines& info) {
  if (!c.args.empty() && c.args != "0") return kError;
  info += m.Info("EMULATED GSM MODEM");
  return kOk;
}

Result AnyValue(ModemCore&, const Command&, InfoLines&) { return kOk; }

// Message storage: phone memory and SIM, both empty, 30 places each.
Result MessageStorage(ModemCore& m, const Command& c, InfoLines& info) {
  switch (c.form) {
    case Form::Test:
      info += m.Info("+CPMS: (\"ME\",\"SM\"),(\"ME\",\"SM\"),(\"ME\",\"SM\")");
      return kOk;
    case Form::Read: info += m.Info("+CPMS: \"ME\",0,30,\"ME\",0,30,\"ME\",0,30"); return kOk;
    case Form::Set: {
      std::string args = UpperCase(c.args);
      std::size_t at = 0;
      while (at < args.size()) {
        std::size_t comma = args.find(',', at);
        std::string memory = Unquote(
            Trim(args.substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
        if (memory != "ME" && memory != "SM") return Cms(kCmsNotSupported);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      info += m.Info("+CPMS: 0,30,0,30,0,30");
      return kOk;
    }
    case Form::Exec: break;
  }
  return kError;
}

// PDU mode (0) or text mode (1).
Result MessageFormat(ModemCore& m, const Command& c, InfoLines& info) {
  switch (c.form) {
    case Form::Exec: return kOk;
    case Form::Set: {
      const std::string v = Trim(c.args);
      if (v != "0" && v != "1") return kError;
      m.settings.textMode = v == "1";
      return kOk;
    }
    case Form::Read: info += m.Info(m.settings.textMode ? "+CMGF: 1" : "+CMGF: 0"); return kOk;
    case Form::Test: info += m.Info("+CMGF: (0,1)"); return kOk;
  }
  return kError;
}

Result CharacterSet(ModemCore& m, const Command& c, InfoLines& info) {
  switch (c.form) {
    case Form::Set: {
      const std::string wanted = UpperCase(Unquote(c.args));
      for (const char* cs : kCharsets) {
        if (wanted == cs) {
          m.settings.charset = cs;
          return kOk;
        }
      }
      return Cme(kCmeNotSupported);
    }
    case Form::Read: info += m.Info("+CSCS: \"" + m.settings.charset + "\""); return kOk;
    case Form::Test: {
      std::string list;
      for (const char* cs : kCharsets)
        list += std::string(list.empty() ? "" : ",") + "\"" + cs + "\"";
      info += m.Info("+CSCS: (" + list + ")");
      return kOk;
    }
    case Form::Exec: break;
  }
  return kError;
}

// Text mode: AT+CMGS=<da>[,<toda>], <da> quoted or not, in the character set.
Result SendText(ModemCore& m, const Command& c) {
  const std::string args = Trim(c.args);
  std::size_t comma = std::string::npos;
  bool quoted = false;
  for (std::size_t i = 0; i < args.size() && comma == std::string::npos; ++i) {
    if (args[i] == '"') quoted = !quoted;
    if (args[i] == ',' && !quoted) comma = i;
  }
  std::string number;
  if (!FromCharset(m.settings, Unquote(args.substr(0, comma)), &number)) return Cms(kCmsBadText);
  const std::string digits = !number.empty() && number[0] == '+' ? number.substr(1) : number;
  if (!IsDigits(digits) || digits.size() > 20) return Cms(kCmsBadText);
  if (comma != std::string::npos) {
    const int type = SmallNumber(Trim(args.substr(comma + 1)));
    if (type < 128 || type > 255) return Cms(kCmsBadText);
  }
  m.destination = number;
  m.textInput = true;
  return kPrompt;
}

Result SendMessage(ModemCore& m, const Command& c, InfoLines&) {
  if (c.form == Form::Test) return kOk;
  if (c.form != Form::Set) return kError;
  if (m.settings.textMode) {
    const Result r = SendText(m, c);
    m.pduMode = m.afterPrompt = r.outcome == Outcome::Prompt;
    return r;
  }
  const int length = SmallNumber(Trim(c.args));
  if (length < 0) return kError;
  if (length < kMinSubmitOctets || length > kMaxSubmitOctets) return Cms(kCmsBadPdu);
  m.announced = length;
  m.pduMode = true;
  m.afterPrompt = true;
  return kPrompt;
}

Result ServiceCentre(ModemCore& m, const Command& c, InfoLines& info) {
  switch (c.form) {
    case Form::Read: {
      const std::string& sca = m.settings.serviceCentre;
      const int type = !sca.empty() && sca[0] == '+' ? 145 : 129;
      info += m.Info("+CSCA: \"" + InCharset(m.settings, sca) + "\"," + std::to_string(type));
      return kOk;
    }
    case Form::Set: {
      const std::string args = Trim(c.args);
      const std::size_t close = args.empty() || args[0] != '"' ? 0 : args.find('"', 1);
      if (close == std::string::npos) return Cme(kCmeBadParameters);
      std::string number;
      if (!FromCharset(m.settings, Unquote(args.substr(0, args.find(',', close))), &number)) {
        return Cme(kCmeBadParameters);
      }
      m.settings.serviceCentre = number;
      return kOk;
    }
    case Form::Test: return kOk;
    case Form::Exec: break;
  }
  return kError;
}

Result MessageIndications(ModemCore& m, const Command& c, InfoLines& info) {
  switch (c.form) {
    case Form::Set: m.settings.newMessageIndications = Trim(c.args); return kOk;
    case Form::Read: info += m.Info("+CNMI: " + m.settings.newMessageIndications); return kOk;
    case Form::Test: info += m.Info("+CNMI: (0-2),(0-3),(0-3),(0-2),(0,1)"); return kOk;
    case Form::Exec: break;
  }
  return kError;
}

// at^sics=<profile>,<tag>,<value>: kept as given, value case included.
Result ConnectionSetting(ModemCore& m, const Command& c, InfoLines&) {
  if (c.form != Form::Set || c.args.empty()) return c.form == Form::Test ? kOk : kError;
  m.connection.push_back(c.args);
  return kOk;
}

struct Handler {
  const char* name;
  Result (*run)(ModemCore& m, const Command& c, InfoLines& info);
};

constexpr Handler kHandlers[] = {
    {"E", EchoCommand},
    {"V", VerboseCommand},
    {"Q", Quiet},
    {"Z", Reset},
    {"&F", Reset},
    {"I", Identify},
    {"&W", AnyValue},
    {"&C", AnyValue},
    {"&D", AnyValue},
    {"+CMGF", MessageFormat},
    {"+CSCS", CharacterSet},
    {"+CMGS", SendMessage},
    {"+CSCA", ServiceCentre},
    {"+CNMI", MessageIndications},
    {"+CPMS", MessageStorage},
    {"^SICS", ConnectionSetting},
};

}  // namespace

// Commands with state come first, then the numeric settings and the answered
// switches; the canned answers cover the rest.
Result ModemCore::RunCommand(const Command& c, InfoLines& info) {
  for (const Handler& h : kHandlers) {
    if (c.name == h.name) return h.run(*this, c, info);
  }
  for (const NumericSetting& s : kNumericSettings) {
    if (c.name == s.name) return RunNumeric(*this, s, c, info);
  }
  for (const AnsweredSwitch& s : kAnsweredSwitches) {
    if (c.name == s.name) return RunAnswered(*this, s, c, info);
  }
  if (c.form == Form::Set) return kError;
  const std::string key = c.name + (c.form == Form::Read ? "?" : c.form == Form::Test ? "=?" : "");
  for (const CannedAnswer& a : kCannedAnswers) {
    if (key != a.command) continue;
    if (*a.info != '\0') info += Info(a.info);
    return c.args.empty() ? kOk : kError;
  }
  return kError;
}

// The PDU that AT+CMGS announced, ended by Ctrl-Z: checked against the
// announced length and decoded, then filed as sent.
Reply ModemCore::Submit(const std::string& hex, bool overflow, std::string* note) {
  if (overflow) {
    *note = "PDU longer than " + std::to_string(kMaxPduHex) + " hex digits";
    return {{}, Final(Cms(kCmsBadPdu))};
  }
  std::vector<std::uint8_t> octets;
  if (!HexToOctets(hex, &octets, note)) return {{}, Final(Cms(kCmsBadPdu))};
  const std::size_t centre = octets[0];
  if (1 + centre > octets.size()) {
    *note = "PDU ends inside the service-centre field";
    return {{}, Final(Cms(kCmsBadPdu))};
  }
  const std::size_t tpdu = octets.size() - 1 - centre;
  if (tpdu != static_cast<std::size_t>(announced)) {
    *note = "AT+CMGS announced " + std::to_string(announced) + " octets, the PDU has " +
            std::to_string(tpdu) + " after the service-centre field";
    return {{}, Final(Cms(kCmsBadPdu))};
  }
  SmsDecodeResult r = DecodeSubmitOctets(octets);
  if (!r.ok) {
    *note = r.error;
    return {{}, Final(Cms(kCmsBadPdu))};
  }
  if (centre == 0 && settings.serviceCentre.empty()) {
    *note = "no service centre";
    return {{}, Final(Cms(kCmsNoServiceCentre))};
  }
  const int mr = nextReference;
  nextReference = (nextReference + 1) & 0xFF;
  inbox.Add(r.sms);
  sent.push_back(SentSms{mr, hex, std::move(r.sms)});
  return {{Info("+CMGS: " + std::to_string(mr))}, Final(kOk)};
}

// The text that AT+CMGS announced in text mode, ended by Ctrl-Z: one message
// of at most 160 characters (70 in UCS2, 140 octets in HEX), in the character
// set of the time, sent as it is. It goes to textSent, never to the inbox.
Reply ModemCore::SubmitText(const std::string& text, bool overflow, std::string* note) {
  const std::size_t unit = settings.charset == "UCS2" ? 4 : settings.charset == "HEX" ? 2 : 1;
  const std::size_t most = unit == 4 ? 70 : unit == 2 ? 140 : 160;
  if (overflow || text.size() > most * unit) {
    *note = "text longer than " + std::to_string(most) + " characters";
    return {{}, Final(Cms(kCmsBadText))};
  }
  std::vector<std::uint8_t> octets;
  std::string error;
  if (unit > 1 && !text.empty() &&
      (text.size() % unit != 0 || !HexToOctets(text, &octets, &error))) {
    *note = "text not in the " + settings.charset + " character set";
    return {{}, Final(Cms(kCmsBadText))};
  }
  if (settings.serviceCentre.empty()) {
    *note = "no service centre";
    return {{}, Final(Cms(kCmsNoServiceCentre))};
  }
  const int mr = nextReference;
  nextReference = (nextReference + 1) & 0xFF;
  textSent.push_back(SentText{mr, destination, text});
  *note = "sent in text mode to " + destination;
  return {{Info("+CMGS: " + std::to_string(mr))}, Final(kOk)};
}

}  // namespace host::modem_detail
