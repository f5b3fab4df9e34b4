// panelsim chain: one or more alarm messages through the chain generation,
// the chain dispatcher and the emulated modem. Shows the modem traffic, the
// status text and every SMS the phones received.
#include <algorithm>
#include <cctype>
#include <string_view>
#include <tuple>
#include <utility>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "panelsim/chain_run.h"
#include "panelsim/outcome.h"
#include "panelsim/plugin_dir.h"
#include "panelsim/station.h"
#include "host/chain.h"
#include "host/layout.h"
#include "host/text.h"
#include "host/files.h"
#include "host/modem.h"
#include "host/serial.h"
#include "host/panel.h"
#include "host/plugin.h"
#include "host/workdir.h"
#include "macro/codes.h"

namespace panelsim {
namespace {

// Starts with the defaults a bare `panelsim chain` runs with. Parse then overwrites them from
// options or from a station's settings.
struct ChainOptions {
  std::string dir = DefaultPluginDir();
  std::string composer = "link_compose_alarms";
  std::string title = "Boiler house";
  std::vector<std::string> alarms;
  std::vector<std::string> phones;
  // -1 is resolved in RunChain to (1 << alarm count) - 1, for example 0x1F for five alarms.
  long maskA = -1;  // -1: every given alarm
  long maskB = -1;
  int messages = 1;
  int timeout = host::kRecommendedReplyTimeout;  // units of ten ticks
  std::vector<std::string> silent;               // commands the modem leaves unanswered
  bool calls = false;                            // list every macro call
  bool quiet = false;                            // only the status texts and the SMS received
  std::string modem;                             // a real modem's serial device
  int baud = 115200;
  std::vector<FaultSpec> faults;  // armed on the emulated modem before the first message
  std::string settingsToml;       // --settings SITE.toml
  std::string settingsDir;        // --dir DIR
  bool timeoutGiven = false;
  // Replaced by the station's own source text when --settings or --dir is given. RunChain prints
  // it first.
  std::string source = "settings: sample (no --settings or --dir given)";
};

const char* const kSampleAlarms[] = {"Pressure high", "Temperature low", "Pump 2 failure",
                                     "Door open", "Flame lost"};
const char* const kSamplePhones[] = {"9123456789", "9876543210"};

// strtol with base 0 accepts hex and octal too: "0x0F" gives 15 and "010" gives 8. Trailing
// characters, negative values and values above `max` are refused; an overflowing value comes back
// as LONG_MAX and so fails the `max` test.
bool ParseNumber(const std::string& s, long max, long* out) {
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 0);
  // The empty check is needed because strtol on "" leaves `end` at the terminator and returns 0,
  // which would otherwise pass.
  if (s.empty() || *end != '\0' || v < 0 || v > max) return false;
  *out = v;
  return true;
}

// Prints the problem and the offending text on one line and returns 2, the usage-error exit
// status.
int Usage(const char* problem, const std::string& what) {
  std::fprintf(stderr, "panelsim chain: %s%s\n", problem, what.c_str());
  return 2;
}

const char kHelp[] =
    "Composes the alarm list from recipe registers, encodes the phone numbers, and runs the "
    "chain (sequencer, composer, PDU structure builder, sender, reply checker, error reporter) "
    "through the emulated modem. Without texts it uses a sample recipe.";

const char kExit[] =
    "The last lines say, per message and recipient, delivered (with the message references)\n"
    "or NOT delivered and why; on a real modem \"sent\" when the modem answered +CMGS and OK\n"
    "(the real network decides delivery).\n"
    "Exit status: 0 every recipient delivered (sent), 1 something failed, 2 usage or input\n"
    "error.\n";

// The inputs the chain gives the modem, as a fault or --silent names them:
// a command's start, "AT+CMGS=" with the length, "<PDU>" with the hex.
const char* const kChainInputs[] = {"AT",       "ATE0", "AT+CMGF=0", "AT+CSCS=\"UCS2\"",
                                    "AT+CMGS=", "<PDU>"};

// Whether the modem's fault on inputs starting with `command` (any case)
// can hit one of the chain's inputs.
bool HitsAChainInput(const std::string& command) {
  // Upper-casing makes the match case-blind, so "at+cmgs" and "AT+CMGS" hit the same input.
  std::string upper;
  for (char c : command)
    upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  for (std::string_view input : kChainInputs) {
    // `command` hits when it is a prefix of a fixed input: "AT+C" matches "AT+CMGF=0". An empty
    // command is a prefix of every input and so passes.
    if (input.substr(0, upper.size()) == upper) return true;
  }
  // Longer than the fixed part: the length's digits, or the PDU's hex.
  for (auto [head, tail] :
       {std::pair<std::string_view, const char*>{"AT+CMGS=", "0123456789"},
        std::pair<std::string_view, const char*>{"<PDU>", "0123456789ABCDEF"}}) {
    // Covers commands longer than the fixed part. "AT+CMGS=23" passes because its tail is all
    // digits, "AT+CMGS=2X" fails, and "<PDU>00A1" passes because its tail is hex, which
    // upper-casing has already normalised.
    if (upper.size() > head.size() && upper.compare(0, head.size(), head) == 0 &&
        upper.find_first_not_of(tail, head.size()) == std::string::npos) {
      return true;
    }
  }
  return false;
}

// 0 to run, -1 after --help, else the exit code of a usage error.
int Parse(const std::vector<std::string>& args, ChainOptions* o) {
  CLI::App app(kHelp, "panelsim chain");
  app.footer(std::string(kExit) + "\n" + kFaultHelp);
  // The numeric options are read as strings so that ParseNumber can apply its range and base rules
  // and each failure names its own option.
  std::string maskA, maskB, messages, timeout, baud;
  std::vector<std::string> faults;
  app.add_option("--title", o->title, "title, up to 20 characters (UTF-8)");
  app.add_option("--alarm", o->alarms, "alarm text i, up to 20 characters; up to 16, in order");
  app.add_option("--mask-a", maskA, "RW 90, default: every given alarm");
  app.add_option("--mask-b", maskB, "RW 91, default: every given alarm");
  app.add_option("--phone", o->phones,
                 "a national number of ten digits, no country prefix (7 is put in front); up to 5");
  app.add_option("--messages", messages,
                 "send the list N times (1 to 100; later messages skip the modem set-up)");
  app.add_option(
      "--timeout", timeout,
      "reply time-out in units of ten ticks (default 60: networks take 20 to 60 s to answer "
      "AT+CMGS)");
  app.add_option(
      "--settings", o->settingsToml,
      "the station of this TOML file: recipients, title and event texts (the events that "
      "are on make the masks), reply time-out");
  app.add_option("--dir", o->settingsDir,
                 "the station of the files panelsim settings write made in DIR (neither with "
                 "--title, --alarm or --phone)");
  app.add_option("--silent", o->silent,
                 "the modem leaves the first input starting with COMMAND unanswered (\"AT\", "
                 "\"AT+CMGS\", \"<PDU>\"); may repeat; emulated modem only");
  app.add_option("--fault", faults, "a fault of the emulated modem (may repeat; see below)");
  app.add_option("--modem", o->modem, "drive a real modem on this serial line (100 ms a tick)");
  app.add_option("--baud", baud, "its speed (default 115200)");
  app.add_option("--composer", o->composer, "link_compose_alarms or link_compose_events")
      ->capture_default_str()
      ->check(CLI::IsMember({"link_compose_alarms", "link_compose_events"}));
  app.add_option("--plugins", o->dir, "the plug-ins to load")->capture_default_str();
  app.add_flag("--calls", o->calls, "list every macro call");
  app.add_flag("--quiet", o->quiet, "show only the status texts and the SMS received");
  // ParseArgs gives -1 to run, 0 after help and 2 after a usage error. These map to Parse's own
  // codes: help becomes -1, the error stays 2, and -1 carries on parsing.
  if (int status = ParseArgs(app, args); status >= 0) return status == 0 ? -1 : status;
  // --title has a default, so only CLI11's count tells whether the user gave it. The conflict
  // check with --settings and --dir needs exactly that.
  const bool titleGiven = app.count("--title") > 0;
  long n = 0;
  // An empty string means the mask was not given, which leaves the -1 meaning "every given alarm".
  for (auto [name, text, max, out] : {std::tuple<const char*, const std::string*, long, long*>{
                                          "--mask-a", &maskA, 0xFFFF, &o->maskA},
                                      {"--mask-b", &maskB, 0xFFFF, &o->maskB}}) {
    if (text->empty()) continue;
    if (!ParseNumber(*text, max, &n))
      return Usage("bad option or value: ", std::string(name) + " " + *text);
    *out = n;
  }
  if (!messages.empty()) {
    // From 1 to 100 messages; 0 passes ParseNumber, so it is refused here.
    if (!ParseNumber(messages, 100, &n) || n == 0)
      return Usage("bad option or value: ", "--messages " + messages);
    o->messages = static_cast<int>(n);
  }
  if (!timeout.empty()) {
    if (!ParseNumber(timeout, 0xFFFF, &n))
      return Usage("bad option or value: ", "--timeout " + timeout);
    o->timeout = static_cast<int>(n);
    // Recorded so that a station's reply time-out does not override the one given on the command
    // line.
    o->timeoutGiven = true;
  }
  if (!baud.empty()) {
    if (!ParseNumber(baud, 4000000, &n) || n == 0)
      return Usage("bad option or value: ", "--baud " + baud);
    o->baud = static_cast<int>(n);
  }
  for (const std::string& v : faults) {
    FaultSpec order;
    std::string error;
    // ParseFault's message is complete on its own, so it is printed without a problem prefix.
    if (!ParseFault(v, &order, &error)) return Usage("", error);
    o->faults.push_back(order);
  }
  for (const std::string& c : o->silent) {
    if (!HitsAChainInput(c)) {
      std::string valid;
      for (const char* input : kChainInputs)
        valid += std::string(valid.empty() ? "" : ", ") + input;
      return Usage("--silent ", c + ": the chain sends no such input; it sends " + valid +
                                    " (the start of one is enough, in any case)");
    }
  }
  if (!o->silent.empty() && !o->modem.empty())
    return Usage("--silent is for the emulated modem, not with --modem", "");
  if (!o->faults.empty() && !o->modem.empty())
    return Usage("--fault is for the emulated modem, not with --modem", "");
  if (!o->settingsToml.empty() || !o->settingsDir.empty()) {
    if (!o->alarms.empty() || !o->phones.empty() || titleGiven) {
      return Usage(
          "the recipients and texts come from --settings or --dir; give them there or "
          "with --title, --alarm and --phone, not both",
          "");
    }
    Station station;
    // LoadStation prints its own message, so a failure here only returns the usage status.
    if (!LoadStation("chain", o->settingsToml, o->settingsDir, &station)) return 2;
    const SettingsFiles& f = station.files;
    if (!f.recipients || !f.messageTemplate) {
      return Usage("", station.source.substr(10) + " has no " +
                           (!f.recipients ? "SMSProfile_2.bin ([recipient_list])"
                                          : "SMSProfile_3.bin ([message_template])"));
    }
    o->source = station.source;
    // Copies at most host::kRecipients numbers, and fewer when the list's count is smaller.
    for (std::size_t i = 0; i < f.recipients->count && i < host::kRecipients; ++i) {
      o->phones.push_back(f.recipients->entries[i].number);
    }
    if (o->phones.empty()) return Usage("the settings list no recipient", "");
    o->title = host::Utf16ToUtf8(f.messageTemplate->title);
    long enabled = 0;
    for (std::size_t e = 0; e < host::kTemplateEvents; ++e) {
      const host::TemplateEvent& ev = f.messageTemplate->events[e];
      // An event counts only when it is on and has text. `alarms` is grown to e + 1 so each text
      // keeps its event index. With events 0 and 3 on, alarms becomes {t0, "", "", t3} and enabled
      // becomes 0b1001 = 9.
      if (ev.enabled != 0 && !ev.text.empty()) {
        o->alarms.resize(e + 1);
        o->alarms[e] = host::Utf16ToUtf8(ev.text);
        enabled |= 1L << e;
      }
    }
    if (o->alarms.empty()) return Usage("the settings have no event that is on", "");
    // Only mask A comes from the settings, and only when --mask-a was not given. Mask B stays -1,
    // which means every alarm.
    if (o->maskA < 0) o->maskA = enabled;
    // The station's time-out is used only when the station has send settings and --timeout was
    // absent.
    if (f.sendSettings && !o->timeoutGiven) o->timeout = f.sendSettings->replyTimeout;
  }
  if (o->alarms.empty()) o->alarms.assign(std::begin(kSampleAlarms), std::end(kSampleAlarms));
  if (o->phones.empty()) o->phones.assign(std::begin(kSamplePhones), std::end(kSamplePhones));
  // Bounds the alarm count before RunChain builds its 16-bit all-alarms mask from it.
  if (o->alarms.size() > host::reg::kChainEntries) return Usage("at most 16 alarms", "");
  if (o->phones.size() > 5) return Usage("at most 5 phone numbers", "");
  for (const std::string& t : o->alarms) {
    if (const std::string problem = host::TextProblem(t); !problem.empty()) {
      return Usage("--alarm ", t + ": " + problem);
    }
    // Length is counted in UCS2 units, not UTF-8 bytes. A 20-letter Cyrillic text takes 40 bytes
    // but only 20 units, so it passes.
    if (host::Utf8ToUcs2(t).size() > host::reg::kChainTextWords)
      return Usage("longer than 20 characters: ", t);
  }
  if (const std::string problem = host::TextProblem(o->title); !problem.empty()) {
    return Usage("--title ", o->title + ": " + problem);
  }
  if (host::Utf8ToUcs2(o->title).size() > host::reg::kChainTextWords)
    return Usage("longer than 20 characters: ", o->title);
  for (const std::string& p : o->phones) {
    if (const std::string problem = host::PhoneNumberProblem(p); !problem.empty()) {
      return Usage("--phone ", p + ": " + problem);
    }
  }
  return 0;
}

}  // namespace

int RunChain(const std::vector<std::string>& args) {
  ChainOptions o;
  // Parse returns -1 after help, which exits 0; a positive value is the usage status; 0 goes on to
  // run.
  if (int rc = Parse(args, &o)) return rc < 0 ? 0 : rc;

  std::printf("%s\n", o.source.c_str());
  // A real modem on a serial line instead of the emulated one, in real time.
  host::SerialPort port;
  // Stays null without --modem, and `in.modem` is then null too. `port` is declared first, so the
  // link built on it is destroyed before it.
  std::unique_ptr<host::SerialModemLink> serial;
  if (!o.modem.empty()) {
    std::string error;
    // A port that fails to open exits with 1, not the usage status 2.
    if (!port.Open(o.modem, o.baud, &error)) {
      std::fprintf(stderr, "panelsim chain: %s\n", error.c_str());
      return 1;
    }
    serial = std::make_unique<host::SerialModemLink>(port);
  }
  ChainRunInput in;
  in.plugins = o.dir;
  in.composer = o.composer;
  in.title = o.title;
  in.alarms = o.alarms;
  in.phones = o.phones;
  // For five alarms this gives 0x1F. The unsigned shift keeps the mask within 16 bits for up to 16
  // alarms.
  const auto all = static_cast<std::uint16_t>((1u << o.alarms.size()) - 1);
  in.maskA = static_cast<std::uint16_t>(o.maskA < 0 ? all : o.maskA);
  in.maskB = static_cast<std::uint16_t>(o.maskB < 0 ? all : o.maskB);
  in.messages = o.messages;
  in.timeout = o.timeout;
  in.silent = o.silent;
  in.faults = o.faults;
  in.modem = serial.get();
  const ChainRun run = RunChainMessages(in);
  // An error in the run itself ends the command with 1 before any report is printed.
  if (!run.error.empty()) {
    std::fprintf(stderr, "panelsim chain: %s\n", run.error.c_str());
    return 1;
  }
  if (!o.quiet) {
    std::printf("recipients:\n");
    int i = 0;
    for (const auto& [number, address] : run.destinations) {
      // Shows each encoded address with the register where it starts: kDestination plus
      // kDestinationWords for each earlier recipient.
      std::printf("  %-10s -> RW %d: %s\n", number.c_str(),
                  host::reg::kDestination + host::reg::kDestinationWords * i++, address.c_str());
    }
  }
  std::string outcome;
  for (std::size_t k = 0; k < run.messages.size(); ++k) {
    const ChainMessage& m = run.messages[k];
    std::printf("\nmessage %zu of %d\n", k + 1, o.messages);
    for (const ChainCall& c : m.calls) {
      // Lists each macro call only with --calls; the loop runs but prints nothing otherwise.
      if (o.calls) {
        std::printf("  tick %u: macro %d %s\n", c.tick, c.macro,
                    ChainMacroName(c.macro, o.composer));
      }
    }
    if (!o.quiet) std::printf("modem traffic:\n%s", m.traffic.c_str());
    std::printf("status text: %s\n", m.status.c_str());
    std::printf("%d macro calls; chain %s\n", m.callCount, m.atRest ? "at rest" : "NOT at rest");
    // Outcome lines are gathered here and printed after the received SMS, so they come last. The
    // prefix is "  " for one message and "  message 2, " style for several.
    outcome += OutcomeLines(m.outcomes, serial != nullptr,
                            o.messages == 1 ? "  " : "  message " + std::to_string(k + 1) + ", ");
  }
  for (const std::string& v : run.violations) std::printf("binding violated: %s\n", v.c_str());

  // Received SMS are listed only for the emulated modem.
  if (!serial) {
    std::printf("\nSMS received:\n");
    for (const host::ReceivedSms& sms : run.received) {
      std::printf("  to %s, %d part%s:\n", sms.number.c_str(), sms.parts,
                  sms.parts == 1 ? "" : "s");
      std::size_t at = 0;
      // Prints each LF-separated line of the text behind "    | ". A trailing LF adds no empty
      // line, and an empty text prints no line.
      while (at < sms.text.size()) {
        std::size_t end = sms.text.find('\n', at);
        if (end == std::string::npos) end = sms.text.size();
        std::printf("    | %s\n", sms.text.substr(at, end - at).c_str());
        at = end + 1;
      }
    }
    if (run.received.empty()) std::printf("  none\n");
  }
  if (serial) {
    std::printf("\noutcome on %s:\n", o.modem.c_str());
  } else {
    std::printf("\noutcome:\n");
  }
  std::fputs(outcome.c_str(), stdout);
  // Exit status 0 only when run.Ok() holds, 1 otherwise.
  return run.Ok() ? 0 : 1;
}

// Looks for the sequencer's file in the plug-in folder before running. When it is missing, a note
// is printed and 0 is returned, so builds without it do not fail the demo.
int RunChainDemo(const std::string& plugins, bool quiet, const std::vector<std::string>& extra) {
  std::printf("\n=== the chain generation: sample alarms through the macro vector\n");
  std::vector<std::string> files = host::ListFiles(plugins);
  if (std::find(files.begin(), files.end(), host::PluginFileName("link_sequencer")) ==
      files.end()) {
    std::printf("the sequencer is a PC build only: no chain on this build\n");
    return 0;
  }
  std::vector<std::string> args = {"--plugins", plugins};
  if (quiet) args.push_back("--quiet");
  // Extra words are appended after --plugins and --quiet and parsed like any other command-line
  // words.
  args.insert(args.end(), extra.begin(), extra.end());
  return RunChain(args);
}

}  // namespace panelsim
