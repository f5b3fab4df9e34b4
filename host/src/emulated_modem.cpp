// The emulated modem's public face: its faults, its records and the bytes it
// takes and gives. What it does inside is in modem_core.h and its three parts.
#include <cstdio>
#include <iterator>

#include "host/emulated_modem.h"
#include "modem_core.h"

namespace host {

// Every other factory starts from this one, so command and nth are set in one place. Each then
// overwrites kind and sets only the fields its fault uses; the rest keep ModemFault's defaults.
ModemFault ModemFault::Error(std::string command, int nth) {
  ModemFault f;
  f.kind = ModemFaultKind::Error;
  f.command = std::move(command);
  f.nth = nth;
  return f;
}

ModemFault ModemFault::Silent(std::string command, int nth) {
  ModemFault f = Error(std::move(command), nth);
  f.kind = ModemFaultKind::Silent;
  return f;
}

ModemFault ModemFault::Late(std::string command, std::uint32_t ticks, int nth) {
  ModemFault f = Error(std::move(command), nth);
  f.kind = ModemFaultKind::Late;
  f.ticks = ticks;
  return f;
}

ModemFault ModemFault::Garbage(std::string command, int nth) {
  ModemFault f = Error(std::move(command), nth);
  f.kind = ModemFaultKind::Garbage;
  return f;
}

ModemFault ModemFault::Restart(std::string command, int nth) {
  ModemFault f = Error(std::move(command), nth);
  f.kind = ModemFaultKind::Restart;
  return f;
}

ModemFault ModemFault::Noise(std::string command, int nth) {
  ModemFault f = Error(std::move(command), nth);
  f.kind = ModemFaultKind::Noise;
  return f;
}

// The injected line goes into answer, the same field CallState uses for its lines, with where and
// ticks stored beside it.
ModemFault ModemFault::Unsolicited(std::string command, std::string line, UnsolicitedAt where,
                                   std::uint32_t ticks, int nth) {
  ModemFault f = Error(std::move(command), nth);
  f.kind = ModemFaultKind::Unsolicited;
  f.answer = std::move(line);
  f.where = where;
  f.ticks = ticks;
  return f;
}

ModemFault ModemFault::Split(std::string command, std::uint32_t ticks, int nth) {
  ModemFault f = Error(std::move(command), nth);
  f.kind = ModemFaultKind::Split;
  f.ticks = ticks;
  return f;
}

ModemFault ModemFault::LateResult(std::string command, std::uint32_t ticks, int nth) {
  ModemFault f = Error(std::move(command), nth);
  f.kind = ModemFaultKind::LateResult;
  f.ticks = ticks;
  return f;
}

ModemFault ModemFault::CallState(std::string command, std::uint32_t ticks, std::string line,
                                 int nth) {
  ModemFault f = Error(std::move(command), nth);
  f.kind = ModemFaultKind::CallState;
  f.ticks = ticks;
  f.answer = std::move(line);
  return f;
}

ModemFault ModemFault::Glitch(std::string command, int nth) {
  ModemFault f = Error(std::move(command), nth);
  f.kind = ModemFaultKind::Glitch;
  return f;
}

namespace {
// In the order of ModemFaultKind.
constexpr const char* kFaultNames[kModemFaultKinds] = {
    "error", "silence",          "late answer",  "garbage",     "restart",
    "noise", "unsolicited line", "split answer", "late result", "call-state lines",
    "glitch"};
}  // namespace

// The kind's numeric value indexes kFaultNames, so the table must follow the enum's order. A value
// past the table's end gives "unknown" instead of reading beyond it.
const char* ModemFaultName(ModemFaultKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < std::size(kFaultNames) ? kFaultNames[i] : "unknown";
}

namespace modem_detail {

// settings is filled in the body from Defaults, which reads options, so options already holds its
// moved-in value by then. The message reference keeps only its low byte: a firstMessageReference
// of 300 starts at 44.
ModemCore::ModemCore(EmulatedModem& owner, ModemOptions o) : owner(owner), options(std::move(o)) {
  settings = Defaults();
  nextReference = options.firstMessageReference & 0xFF;
}

// Only the service centre and the starting text mode come from options. Every other setting keeps
// ModemSettings' own default, and Restart returns to exactly this.
ModemSettings ModemCore::Defaults() const {
  ModemSettings s;
  s.serviceCentre = options.serviceCentre;
  s.textMode = options.startsInTextMode;
  return s;
}

// All input state is dropped, so the next byte starts a fresh command line. Queued answers, the
// inbox and the sent records survive. The banner is queued after any pending answers, and only
// when one is configured.
void ModemCore::Restart() {
  settings = Defaults();
  pduMode = false;
  textInput = false;
  afterPrompt = false;
  line.clear();
  lineOverflow = false;
  echo.clear();
  pdu.clear();
  pduOverflow = false;
  ++restarts;
  if (options.bootBanner.empty()) return;
  ModemAnswer a;
  a.bytes = options.bootBanner;
  a.note = "start-up";
  answers.push_back(std::move(a));
}

// The line is queued behind any pending answers, with a note that carries the text so an answer
// list shows where the line came from.
void ModemCore::Unsolicited(std::string_view text) {
  ModemAnswer a;
  a.bytes = Info(text);
  a.note = "unsolicited: " + std::string(text);
  answers.push_back(std::move(a));
}

}  // namespace modem_detail

EmulatedModem::EmulatedModem(ModemOptions options)
    : core_(std::make_unique<Core>(*this, std::move(options))) {}

// Defaulted here, where modem_core.h makes Core a complete type, as destroying the unique_ptr
// requires.
EmulatedModem::~EmulatedModem() = default;

// Bytes reach the core one at a time, so a command split across several Receive calls meets the
// same byte sequence as one sent whole.
void EmulatedModem::Receive(std::string_view bytes) {
  for (char c : bytes) core_->Byte(c);
}

// Joins the bytes of every queued answer in order and drops the answers, notes and all. A second
// call with no input in between returns an empty string.
std::string EmulatedModem::TakeOutput() {
  std::string out;
  for (const ModemAnswer& a : core_->answers) out += a.bytes;
  core_->answers.clear();
  return out;
}

std::vector<ModemAnswer> EmulatedModem::TakeAnswers() {
  std::vector<ModemAnswer> out = std::move(core_->answers);
  // A moved-from vector is valid but unspecified, so this clear is what guarantees the queue is
  // empty.
  core_->answers.clear();
  return out;
}

void EmulatedModem::Restart() { core_->Restart(); }
void EmulatedModem::Unsolicited(std::string_view line) { core_->Unsolicited(line); }
// Outside PDU mode this does nothing. Inside it, the modem leaves the mode and discards the
// partial PDU, its overflow flag and the echo without queueing any answer; line and afterPrompt
// stay as they are.
void EmulatedModem::AbandonPdu() {
  if (!core_->pduMode) return;
  core_->pduMode = false;
  core_->textInput = false;
  core_->pdu.clear();
  core_->pduOverflow = false;
  core_->echo.clear();
}
bool EmulatedModem::AwaitingPdu() const { return core_->pduMode; }
const ModemSettings& EmulatedModem::settings() const { return core_->settings; }
const ModemOptions& EmulatedModem::options() const { return core_->options; }
// Changes made through this take effect on the running modem, and Defaults reads serviceCentre and
// startsInTextMode again at the next Restart.
ModemOptions& EmulatedModem::options() { return core_->options; }
const SmsInbox& EmulatedModem::inbox() const { return core_->inbox; }
const std::vector<SentSms>& EmulatedModem::sent() const { return core_->sent; }
const std::vector<SentText>& EmulatedModem::textSent() const { return core_->textSent; }
const std::vector<std::string>& EmulatedModem::connectionSettings() const {
  return core_->connection;
}
int EmulatedModem::restarts() const { return core_->restarts; }
// Swapping with empty vectors frees their storage as well as their elements. The restart and input
// counters are not reset.
void EmulatedModem::ClearRecords() {
  std::vector<SentSms>().swap(core_->sent);
  std::vector<SentText>().swap(core_->textSent);
  core_->inbox.Clear();
  std::vector<std::string>().swap(core_->connection);
}
std::uint32_t EmulatedModem::inputs() const { return core_->inputs; }

// Every byte comes out as printable ASCII. CR, LF, Ctrl-Z and ESC get named forms, and a backslash
// is doubled so escapes stay distinct from text. Other control or non-ASCII bytes become \xHH with
// upper-case digits; byte 0x07 gives \x07.
std::string VisibleText(std::string_view bytes) {
  std::string out;
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == 0x1A) {
      out += "^Z";
    } else if (c == 0x1B) {
      out += "<ESC>";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// Turns VisibleText's forms back into bytes, trying them at each position in the order below and
// copying anything else unchanged. The doubled backslash is tried before \x, so a doubled
// backslash followed by x41 yields one backslash and the text x41. Hex digits must be upper case,
// as VisibleText writes them; \x1a stays four literal characters.
std::string BytesOfVisibleText(std::string_view visible) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string out;
  std::size_t at = 0;
  while (at < visible.size()) {
    const std::string_view rest = visible.substr(at);
    if (rest.starts_with("\\r")) {
      out += '\r';
      at += 2;
    } else if (rest.starts_with("\\n")) {
      out += '\n';
      at += 2;
    } else if (rest.starts_with("\\\\")) {
      out += '\\';
      at += 2;
    } else if (rest.starts_with("\\x") && rest.size() >= 4 && hex(rest[2]) >= 0 &&
               hex(rest[3]) >= 0) {
      out += static_cast<char>(hex(rest[2]) * 16 + hex(rest[3]));
      at += 4;
    } else if (rest.starts_with("^Z")) {
      out += '\x1A';
      at += 2;
    } else if (rest.starts_with("<ESC>")) {
      out += '\x1B';
      at += 5;
    } else {
      out += rest[0];
      ++at;
    }
  }
  return out;
}

}  // namespace host
