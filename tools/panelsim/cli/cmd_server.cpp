// panelsim demo, send and compose: the server generation's plug-ins run on
// the substitute host, against the emulated modem, in a working folder of
// their own.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "panelsim/outcome.h"
#include "panelsim/server_send.h"
#include "panelsim/plugin_dir.h"
#include "panelsim/station.h"
#include "host/files.h"
#include "host/modem.h"
#include "host/serial.h"
#include "host/server_pipeline.h"
#include "host/sms.h"
#include "host/workdir.h"
#include "macro/codes.h"

namespace panelsim {

namespace {

// The checked settings for demo, send and compose. ParseServerOptions fills it from ServerArgs,
// CheckServerOptions may replace the settings with a loaded station's, and RunPipeline or
// RunCompose reads the result.
struct ServerOptions {
  std::string plugins = DefaultPluginDir();
  host::ServerChain chain = host::ServerChain::FlagChained;
  host::ServerSettings settings;
  std::uint16_t mask = 0;
  // Records that the mask came from --mask, --active or a station's enabled events. When it stays
  // false, CheckServerOptions sets the mask so that every event is active.
  bool maskGiven = false;
  bool quiet = false;
  std::string modem;  // a real modem's serial device instead of the emulated one
  int baud = 115200;
  std::vector<FaultSpec> faults;  // armed on the emulated modem before the send
  std::string settingsToml;       // --settings SITE.toml
  std::string dir;                // --dir DIR
  bool textsGiven = false;        // --to, --title or --event given
  // Printed by RunPipeline's onLoaded. RunSend checks whether it still starts with "settings: the
  // command line" to choose its message when there is no recipient.
  std::string source = "settings: the command line (no --settings or --dir given)";
};

const char kServerExit[] =
    "The last lines say, per recipient, delivered (with the message references) or NOT\n"
    "delivered and why; on a real modem \"sent\" when the modem answered +CMGS and OK (the\n"
    "real network decides delivery).\n"
    "Exit status: 0 every recipient delivered (sent), 1 something failed, 2 usage or input\n"
    "error.\n";

// Base 0 lets strtoul take decimal, 0x hexadecimal and leading-zero octal: "7" and "0x7" both give
// 7, and "010" gives 8. Empty text, trailing characters and values above 0xFFFF are refused, and
// the mask is left untouched.
bool ParseMask(const std::string& text, std::uint16_t* mask) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (end == text.c_str() || *end != '\0' || v > 0xFFFF) return false;
  *mask = static_cast<std::uint16_t>(v);
  return true;
}

// What the options say together. False after printing what is wrong.
bool CheckServerOptions(const char* command, ServerOptions* o) {
  // Faults are armed on the emulated modem, so they cannot be combined with a real serial modem.
  if (!o->faults.empty() && !o->modem.empty()) {
    std::fprintf(stderr, "panelsim %s: --fault is for the emulated modem, not with --modem\n",
                 command);
    return false;
  }
  // A station from --settings or --dir replaces all the settings, so texts from the command line
  // would be lost. That is why the two sources are refused together.
  if (!o->settingsToml.empty() || !o->dir.empty()) {
    if (o->textsGiven) {
      std::fprintf(stderr,
                   "panelsim %s: the recipients and texts come from --settings or --dir; "
                   "give them there or with --to, --title and --event, not both\n",
                   command);
      return false;
    }
    Station station;
    if (!LoadStation(command, o->settingsToml, o->dir, &station) ||
        !ServerSettingsOf(command, station, &o->settings)) {
      return false;
    }
    o->source = station.source;
    // A mask from --mask or --active wins. Otherwise the station's enabled events become the
    // active ones.
    if (!o->maskGiven) {
      o->mask = EnabledMask(o->settings);
      o->maskGiven = true;
    }
  }
  // The limits are checked after any station is loaded, so they apply to command-line and station
  // settings alike.
  if (o->settings.numbers.size() > 3) {
    std::fprintf(stderr, "panelsim %s: at most 3 recipients\n", command);
    return false;
  }
  if (o->settings.events.size() > 16) {
    std::fprintf(stderr, "panelsim %s: at most 16 events\n", command);
    return false;
  }
  if (const std::string problem = host::TextProblem(o->settings.title); !problem.empty()) {
    std::fprintf(stderr, "panelsim %s: --title %s: %s\n", command, o->settings.title.c_str(),
                 problem.c_str());
    return false;
  }
  for (const auto& e : o->settings.events) {
    if (const std::string problem = host::TextProblem(e.text); !problem.empty()) {
      std::fprintf(stderr, "panelsim %s: --event %s: %s\n", command, e.text.c_str(),
                   problem.c_str());
      return false;
    }
  }
  for (const auto* text : {&o->settings.title}) {
    // The limit counts UCS2 units after conversion, not bytes. A 20-letter Cyrillic title is 40
    // UTF-8 bytes but 20 units, and it passes.
    if (host::Utf8ToUcs2(*text).size() > 20) {
      std::fprintf(stderr, "panelsim %s: --title: at most 20 characters\n", command);
      return false;
    }
  }
  for (const auto& e : o->settings.events) {
    if (host::Utf8ToUcs2(e.text).size() > 20) {
      std::fprintf(stderr, "panelsim %s: --event %s: at most 20 characters\n", command,
                   e.text.c_str());
      return false;
    }
  }
  if (!o->maskGiven) {
    // With no mask given, every event is active. For example, 3 events give (1 << 3) - 1 = 0b111.
    // The check above keeps the count at 16 or fewer, so the largest mask is 0xFFFF.
    o->mask = static_cast<std::uint16_t>((1u << o->settings.events.size()) - 1u);
  }
  return true;
}

// The options demo, send and compose share, as CLI11 reads them; checked and
// turned into ServerOptions by ParseServerOptions.
struct ServerArgs {
  std::vector<std::string> to, events, faults;
  std::string title, mask, active, chain = "flags", settings, dir;
  bool titleGiven = false;
};

// The options of a command that sends; compose sends nothing and takes them
// only to refuse them by name (see RefuseSendOptions).
constexpr const char* kSendOnly[] = {"--chain", "--fault", "--modem", "--baud", "--quiet"};

// With sends false, the send-only options are still registered so that they parse. They are only
// hidden from the help, which lets RefuseSendOptions name the one that was given.
void AddServerOptions(CLI::App& app, ServerArgs& a, ServerOptions& o, bool sends = true) {
  app.add_option("--to", a.to,
                 "a recipient's national number: ten digits, no country prefix (at most 3)");
  app.add_option("--title", a.title, "the message title (UTF-8, up to 20 characters)");
  app.add_option("--event", a.events,
                 "the next event's text (UTF-8, up to 20 characters; at most 16)");
  app.add_option("--mask", a.mask, "the active events as a bit mask (decimal or 0x..)");
  app.add_option("--active", a.active, "the active events by number, from 0: I,J,...");
  CLI::Option* chain =
      app.add_option("--chain", a.chain,
                     "the flag-chained plug-ins (flags, the default) or the error-word ones (word)")
          ->check(CLI::IsMember({"flags", "word"}));
  app.add_option("--plugins", o.plugins, "where the plug-ins are")->capture_default_str();
  app.add_option("--settings", a.settings,
                 "run the station of this TOML file (panelsim settings example)");
  app.add_option(
      "--dir", a.dir,
      "run the station of the files panelsim settings write made in DIR (recipients, title "
      "and events from them; not with --to, --title or --event; --active or --mask choose "
      "the active events, by default every event that is on)");
  // Collects the options that compose must refuse, in the same set as kSendOnly, so that they can
  // be hidden together.
  CLI::Option* sendOnly[] = {
      chain,
      app.add_option("--fault", a.faults, "a fault of the emulated modem (may repeat; see below)"),
      app.add_option("--modem", o.modem, "drive a real modem on this serial line (100 ms a tick)"),
      app.add_option("--baud", o.baud, "its speed")
          ->capture_default_str()
          ->check(CLI::PositiveNumber),
      app.add_flag("--quiet", o.quiet, "show only the result and the SMS received"),
  };
  if (!sends) {
    for (CLI::Option* option : sendOnly) option->group("");  // not in the help
  }
}

// compose given an option of a command that sends: exit status 2 with what
// to use instead, -1 when none was given.
int RefuseSendOptions(const CLI::App& app) {
  // Only the first send-only option found, in kSendOnly order, is reported.
  for (const char* name : kSendOnly) {
    if (app.count(name) == 0) continue;
    std::fprintf(stderr,
                 "panelsim compose: %s does not apply: compose sends nothing and always runs "
                 "srv_compose_text and srv_encode_pdu; send or demo take it\n",
                 name);
    return 2;
  }
  return -1;
}

// Reads the options of demo, send and compose (AddServerOptions and whatever
// else `app` holds), unless `parsed` says the caller has parsed them. Returns
// -1 to run; otherwise the exit status after the help (0) or after printing
// what is wrong (2).
int ParseServerOptions(const char* command, CLI::App& app, ServerArgs& a,
                       const std::vector<std::string>& args, ServerOptions* o,
                       bool parsed = false) {
  // compose parses first so that it can refuse send-only options before anything else is checked.
  // It then calls this function with parsed set and empty args.
  if (!parsed) {
    if (int status = ParseArgs(app, args); status >= 0) return status;
  }
  // Counted from the parse rather than from the string, so --title "" still counts as given and
  // replaces the default title.
  a.titleGiven = app.count("--title") > 0;
  o->textsGiven = !a.to.empty() || a.titleGiven || !a.events.empty();
  o->settingsToml = a.settings;
  o->dir = a.dir;
  for (const std::string& v : a.faults) {
    FaultSpec order;
    std::string error;
    if (!ParseFault(v, &order, &error)) {
      std::fprintf(stderr, "panelsim %s: %s\n", command, error.c_str());
      return 2;
    }
    o->faults.push_back(order);
  }
  // Any --to replaces the whole recipient list. Without one, the numbers the caller put into the
  // settings stay as they are.
  if (!a.to.empty()) o->settings.numbers.clear();
  for (const std::string& v : a.to) {
    if (const std::string problem = host::PhoneNumberProblem(v); !problem.empty()) {
      std::fprintf(stderr, "panelsim %s: --to %s: %s\n", command, v.c_str(), problem.c_str());
      return 2;
    }
    o->settings.numbers.push_back(v);
  }
  if (a.titleGiven) o->settings.title = a.title;
  if (!a.events.empty()) o->settings.events.clear();
  // Every event given on the command line is enabled.
  for (const std::string& v : a.events) o->settings.events.push_back({true, v});
  if (!a.mask.empty()) {
    if (!ParseMask(a.mask, &o->mask)) {
      std::fprintf(stderr, "panelsim %s: --mask %s: not a 16-bit number\n", command,
                   a.mask.c_str());
      return 2;
    }
    o->maskGiven = true;
  }
  // --active is read after --mask, so when both are given the mask from --active is the one kept.
  if (!a.active.empty()) {
    if (!ParseEventList(a.active, &o->mask)) {
      std::fprintf(stderr, "panelsim %s: --active %s: event numbers 0 to 15\n", command,
                   a.active.c_str());
      return 2;
    }
    o->maskGiven = true;
  }
  o->chain = a.chain == "flags" ? host::ServerChain::FlagChained : host::ServerChain::ErrorWordOnly;
  // The option-by-option checks above come first. CheckServerOptions then loads any station and
  // checks the combined settings, and it has already printed its reason when it fails.
  return CheckServerOptions(command, o) ? -1 : 2;
}

// Prints the messages the emulated modem collected, each joined from its parts, followed by any
// concatenated message still missing parts.
void PrintInbox(const ServerSend& send) {
  std::printf("\nSMS received:\n");
  if (send.received.empty()) std::printf("  (none)\n");
  for (const host::ReceivedSms& sms : send.received) {
    std::printf("  to %s, %d part%s:\n", sms.number.c_str(), sms.parts, sms.parts == 1 ? "" : "s");
    std::string text = sms.text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    std::string indented = "    ";
    for (char c : text) {
      indented += c;
      if (c == '\n') indented += "    ";
    }
    std::printf("%s\n", indented.c_str());
  }
  for (const host::PendingSms& p : send.pending) {
    std::printf("  to %s: incomplete, %zu of %d parts\n", p.number.c_str(), p.received.size(),
                p.total);
  }
}

int RunPipeline(const char* command, ServerOptions& o) {
  // A real modem on a serial line instead of the emulated one, its traffic
  // shown as it goes.
  host::SerialPort port;
  // port is declared first so that it is destroyed last. serial is built from port and is
  // destroyed before it.
  std::unique_ptr<host::SerialModemLink> serial;
  if (!o.modem.empty()) {
    std::string error;
    if (!port.Open(o.modem, o.baud, &error)) {
      std::fprintf(stderr, "panelsim %s: %s\n", command, error.c_str());
      return 1;
    }
    // When --modem is not given, serial stays null, and in.modem below is null as well, which is
    // taken as the emulated modem.
    serial = std::make_unique<host::SerialModemLink>(port);
    if (!o.quiet) {
      serial->onTrace = [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        // Flushed on every line so that the modem traffic appears as it happens, even when the
        // output goes to a pipe.
        std::fflush(stdout);
      };
    }
  }
  ServerSendInput in;
  in.plugins = o.plugins;
  in.chain = o.chain;
  in.settings = o.settings;
  in.mask = o.mask;
  in.faults = o.faults;
  in.modem = serial.get();
  // Both callbacks capture o by reference, so they print the settings as they stand when
  // RunServerSend calls them.
  in.onLoaded = [&] { std::printf("%s\n", o.source.c_str()); };
  in.onStarted = [&] {
    std::printf("settings stored and loaded: %zu recipient%s, %zu event%s, mask 0x%04X, %s\n",
                o.settings.numbers.size(), o.settings.numbers.size() == 1 ? "" : "s",
                o.settings.events.size(), o.settings.events.size() == 1 ? "" : "s", o.mask,
                o.chain == host::ServerChain::FlagChained ? "flag-chained plug-ins"
                                                          : "error-word plug-ins");
    if (serial && !o.quiet) std::printf("\nmodem traffic on %s:\n", o.modem.c_str());
  };
  if (!o.quiet) {
    in.onCall = [](const host::PipelineStep& c) {
      std::printf("  %-22s LW 6007 = %u\n", c.plugin.c_str(), c.error);
    };
  }
  const ServerSend send = RunServerSend(in);
  if (!send.loadError.empty()) {
    std::fprintf(stderr, "panelsim %s: %s\n", command, send.loadError.c_str());
    return 1;
  }
  // A nonzero code from storing the settings stops the run before any result is reported.
  if (send.settingsCode != 0) {
    std::fprintf(stderr, "panelsim %s: the settings store answered %u\n", command,
                 send.settingsCode);
    return 1;
  }
  // The emulated modem's traffic is printed as one trace after the run. A real modem's traffic was
  // already printed line by line by onTrace.
  if (!o.quiet && !serial) std::printf("\nmodem traffic:\n%s", send.trace.c_str());
  // The result code in the words of the one table of codes, as the outcome names it.
  const std::string result = ResultCodeText(send.run.result);
  // An empty text from ResultCodeText prints as "0".
  std::printf("\nresult: %s, after %s, %d transmitter calls\n",
              result.empty() ? "0" : result.c_str(), send.run.stoppedAt.c_str(),
              send.run.transmitterCalls);
  // Only the emulated modem has an inbox to show. With a real modem, the network decides delivery.
  if (!serial) PrintInbox(send);
  if (serial) {
    std::printf("\noutcome on %s:\n", o.modem.c_str());
  } else {
    std::printf("\noutcome:\n");
  }
  if (send.outcomes.empty()) std::printf("  no recipient: nothing sent\n");
  // The second argument tells OutcomeLines whether a real modem was used, which changes
  // "delivered" to "sent" as kServerExit describes.
  std::fputs(OutcomeLines(send.outcomes, serial != nullptr).c_str(), stdout);
  return send.Ok() ? 0 : 1;
}

}  // namespace

int RunDemo(const std::vector<std::string>& args) {
  ServerOptions o;
  o.settings = SampleServerSettings();
  o.source = "settings: sample (no --settings or --dir given)";
  CLI::App app(
      "Runs the server plug-ins through the emulated modem, then the chain plug-ins (PC builds "
      "only), with the station of --settings or --dir, else with samples.",
      "panelsim demo");
  ServerArgs raw;
  AddServerOptions(app, raw, o);
  app.footer(std::string(kServerExit) + "\n" + kFaultHelp);
  if (int status = ParseServerOptions("demo", app, raw, args, &o); status >= 0) return status;
  // With no station, the sample runs with events 0, 1 and 2 active.
  if (o.settingsToml.empty() && o.dir.empty()) o.mask = 0b0111;
  int server = RunPipeline("demo", o);
  // The chain runs the same station with the same faults.
  std::vector<std::string> chainArgs;
  // The chain demo gets the same station. If both --settings and --dir were given, --dir replaces
  // --settings in chainArgs.
  if (!o.settingsToml.empty()) chainArgs = {"--settings", o.settingsToml};
  if (!o.dir.empty()) chainArgs = {"--dir", o.dir};
  // Each fault is passed on by its original text as one more --fault pair.
  for (const FaultSpec& f : o.faults) chainArgs.insert(chainArgs.end(), {"--fault", f.text});
  int chain = RunChainDemo(o.plugins, o.quiet, chainArgs);
  // The server's failure status comes first. The chain's status counts only when the server run
  // succeeded.
  return server != 0 ? server : chain;
}

int RunSend(const std::vector<std::string>& args) {
  ServerOptions o;
  o.settings = host::ServerSettings{};  // the recommended reply time-out
  CLI::App app(
      "Sends one message through the server plug-ins and the emulated modem (or a real modem "
      "with --modem): to the --to numbers with --title and the --event texts, or to the station "
      "of --settings or --dir.",
      "panelsim send");
  ServerArgs raw;
  AddServerOptions(app, raw, o);
  app.footer(std::string(kServerExit) + "\n" + kFaultHelp);
  if (int status = ParseServerOptions("send", app, raw, args, &o); status >= 0) return status;
  if (o.settings.numbers.empty()) {
    // rfind with position 0 tests whether the source starts with that text, that is, whether the
    // settings came from the command line. The message then points either to --to or to the
    // station's files.
    std::fprintf(stderr, o.source.rfind("settings: the command line", 0) == 0
                             ? "panelsim send: give at least one --to NUMBER\n"
                             : "panelsim send: the settings list no recipient\n");
    return 2;
  }
  return RunPipeline("send", o);
}

}  // namespace panelsim

namespace panelsim {
namespace {

// Only the low byte is printed, always as two upper-case hexadecimal digits. For example, 0x1A5
// gives "A5".
std::string Hex2(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02X", v & 0xFFu);
  return b;
}

const char* TypeOfNumber(std::uint8_t type) {
  // Bits 6..4 of an SMS address type octet give the type of number. For example, 0x91 & 0x70 =
  // 0x10, which is international.
  switch (type & 0x70) {
    case 0x10: return "international";
    case 0x20: return "national";
    case 0x50: return "alphanumeric";
    default: return "unknown type";
  }
}

void PrintPdu(std::size_t index, std::size_t count, const std::string& hex) {
  // The index is shown counting from 1, so the first PDU prints as "PDU 1 of N".
  std::printf("\nPDU %zu of %zu: %s\n", index + 1, count, hex.c_str());
  host::SmsDecodeResult d = host::DecodeSubmitPdu(hex);
  if (!d.ok) {
    std::printf("  not a valid SMS-SUBMIT: %s\n", d.error.c_str());
    return;
  }
  const host::SmsSubmit& s = d.sms;
  std::printf(
      "  %-18s %s\n", "service centre",
      s.serviceCentre.number.empty() ? "00 (the modem's own)" : s.serviceCentre.number.c_str());
  std::printf("  %-18s %s: SMS-SUBMIT%s%s\n", "first octet", Hex2(s.firstOctet).c_str(),
              s.validityFormat == 0 ? ", no validity period" : ", validity period",
              s.headerPresent ? ", user data header" : "");
  std::printf("  %-18s %s\n", "reference (TP-MR)", Hex2(s.messageReference).c_str());
  std::printf("  %-18s %s (%s, %d digits)\n", "destination", s.destination.number.c_str(),
              TypeOfNumber(s.destination.type), s.destination.length);
  std::printf("  %-18s %s\n", "protocol id", Hex2(s.protocolId).c_str());
  std::printf("  %-18s %s: %s\n", "coding", Hex2(s.dataCoding).c_str(),
              s.alphabet == host::SmsAlphabet::Ucs2    ? "UCS2"
              : s.alphabet == host::SmsAlphabet::Data8 ? "8-bit data"
                                                       : "GSM 7-bit");
  std::printf("  %-18s %u\n", "user data length", s.userDataLength);
  if (s.concat) {
    std::printf("  %-18s concatenated, %s reference %u, part %u of %u\n", "header",
                s.concat->reference16 ? "16-bit" : "8-bit", s.concat->reference, s.concat->sequence,
                s.concat->total);
  } else {
    std::printf("  %-18s none\n", "header");
  }
  std::printf("  %-18s \"%s\"\n", "text", ShowControls(s.text).c_str());
  // The TPDU length leaves out the service-centre part, which is the count the AT+CMGS command
  // takes in PDU mode.
  std::printf("  %-18s %zu octets after the service centre (AT+CMGS=%zu)\n", "length", s.tpduOctets,
              s.tpduOctets);
}

// The success of Read is not checked. The callers' loops are bounded by the returned string's
// size, so fewer bytes just show fewer units or PDUs.
std::string ReadFile(const host::WorkDir& work, const char* name) {
  std::string bytes;
  work.Read(name, &bytes);
  return bytes;
}

}  // namespace

int RunCompose(const std::vector<std::string>& args) {
  ServerOptions o;
  o.settings = host::ServerSettings{};
  // A default recipient, so that compose works without --to. Any --to or station replaces it.
  o.settings.numbers = {"9161234567"};
  CLI::App app(
      "Composes the message with srv_compose_text, encodes it with srv_encode_pdu and shows the "
      "text and every PDU, decoded field by field.",
      "panelsim compose");
  ServerArgs raw;
  AddServerOptions(app, raw, o, /*sends=*/false);
  std::string templateFile;
  app.add_option("--template", templateFile,
                 "an SMSProfile_3.bin to take the title and events from");
  app.footer(
      "Sends nothing: the options of send and demo for the sending (--chain, --fault, --modem, "
      "--baud, --quiet) are refused.\n"
      "Exit status: 0 the message composed and encoded, 1 a plug-in failed, 2 usage or input "
      "error.");
  // The order matters: parse, then refuse send-only options, then check the rest with parsed set,
  // so that a send option is refused before any station is loaded.
  if (int status = ParseArgs(app, args); status >= 0) return status;
  if (int status = RefuseSendOptions(app); status >= 0) return status;
  if (int status = ParseServerOptions("compose", app, raw, {}, &o, /*parsed=*/true); status >= 0)
    return status;
  std::string templateBytes;
  std::string why;
  if (!templateFile.empty() && !host::ReadWholeFile(templateFile, &templateBytes, &why)) {
    std::fprintf(stderr, "panelsim compose: cannot read %s: %s\n", templateFile.c_str(),
                 why.c_str());
    return 2;
  }

  std::string error;
  std::unique_ptr<host::Plugin> store, compose, encode;
  // All three plug-ins are loaded before anything runs. The first one that fails ends the command
  // with its error.
  for (auto [slot, name] :
       {std::pair{&store, "srv_store_settings"}, std::pair{&compose, "srv_compose_text"},
        std::pair{&encode, "srv_encode_pdu"}}) {
    *slot = host::Plugin::Load(o.plugins + "/" + host::PluginFileName(name), &error);
    if (!*slot) {
      std::fprintf(stderr, "panelsim compose: %s\n", error.c_str());
      return 1;
    }
  }
  host::WorkDir work;
  host::Panel panel;
  // The settings are stored through srv_store_settings first, as the server does, so
  // srv_compose_text works from the stored settings.
  host::PutServerSettings(panel, o.settings);
  panel.SetPair(DeviceLW, 6005, StateStoreSettings);
  store->Call(panel);
  // The template is written into the working folder after the settings are stored and before
  // composing, so srv_compose_text can take the title and events from it.
  if (!templateBytes.empty()) work.Write("SMSProfile_3.bin", templateBytes);
  // The active-event mask goes into LW 5999. LW 6007 is read after each plug-in as its answer, and
  // 0 means success.
  panel.Word(DeviceLW, 5999) = o.mask;
  compose->Call(panel);
  std::uint16_t code = panel.Word(DeviceLW, 6007);
  if (code != 0) {
    std::fprintf(stderr, "panelsim compose: srv_compose_text answered %u\n", code);
    return 1;
  }
  std::string message = ReadFile(work, "SMSMessage.bin");
  std::u16string units;
  // The first two bytes are skipped and each later pair is a little-endian UCS2 unit. For example,
  // bytes 0x41, 0x04 give U+0441. A trailing odd byte is ignored.
  for (std::size_t at = 2; at + 1 < message.size(); at += 2) {
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(message[at]) |
                                          (static_cast<unsigned char>(message[at + 1]) << 8)));
  }
  std::string utf8;
  for (char16_t u : units) host::AppendUtf8(utf8, u);
  std::printf("message (SMSMessage.bin, %zu UCS2 units, mask 0x%04X):\n%s\n", units.size(), o.mask,
              utf8.c_str());

  encode->Call(panel);
  code = panel.Word(DeviceLW, 6007);
  if (code != 0) {
    std::fprintf(stderr, "panelsim compose: srv_encode_pdu answered %u\n", code);
    return 1;
  }
  std::string frames = ReadFile(work, "SMSMessage.txt");
  // The first two bytes are a little-endian PDU count. A file shorter than two bytes gives 0.
  std::size_t count =
      frames.size() >= 2
          ? (static_cast<unsigned char>(frames[0]) | (static_cast<unsigned char>(frames[1]) << 8))
          : 0;
  std::printf("\nSMSMessage.txt: %zu PDU%s\n", count, count == 1 ? "" : "s");
  // Each PDU is a 200-byte record after the count. The loop stops early if the file holds fewer
  // records than the count claims: 2 PDUs need at least 2 + 400 = 402 bytes.
  for (std::size_t k = 0; k < count && 2 + 200 * (k + 1) <= frames.size(); ++k) {
    const char* record = frames.data() + 2 + 200 * k;
    // A record's hex text ends at its first NUL or after 200 bytes, whichever comes first.
    PrintPdu(k, count, std::string(record, strnlen(record, 200)));
  }
  return 0;
}

std::string ShowControls(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", static_cast<unsigned char>(c));
      out += b;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace panelsim
