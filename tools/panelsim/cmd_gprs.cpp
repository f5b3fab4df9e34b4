// panelsim gprs: sends the seven connection-profile commands of a profile
// file through the emulated modem by running net_send_connection in its
// chain (profile command in record word 0, bit 12 of the macro vector in
// word 1, the host's macro 13 after each command), and shows what the modem
// received with the password masked.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "outcome.h"
#include "host/chain.h"
#include "host/files.h"
#include "host/modem.h"
#include "host/panel.h"
#include "host/plugin.h"
#include "host/serial.h"
#include "host/workdir.h"
#include "macro/codes.h"
#include "macro/registers.h"

namespace panelsim {
namespace {

constexpr char kPlugin[] = "net_send_connection";

// The macro-vector value with which the sender hands on to macro 13.
constexpr std::uint16_t kHandedOn = 1u << kGprsAfterCommandMacro;

// Macro 13's reply time-out, in units of 10 ticks (the one recommended for
// a panel project: a real modem on --modem may take its time), and a bound
// on the calls of one run: seven commands take fourteen, or one call a tick
// while macro 13 waits for an answer that does not come.
constexpr std::uint16_t kReplyTimeout = host::kRecommendedReplyTimeout;
constexpr int kCallLimit = 7 * (2 + 10 * kReplyTimeout) + 10;

// Enters a folder for the lifetime of the object and returns to the previous one.
class InFolder {
 public:
  explicit InFolder(const std::string& dir) {
    previous_ = std::filesystem::current_path(error_);
    if (!error_) std::filesystem::current_path(dir, error_);
  }
  ~InFolder() {
    std::error_code ignored;
    if (!error_) std::filesystem::current_path(previous_, ignored);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  const std::error_code& error() const { return error_; }

 private:
  std::filesystem::path previous_;
  std::error_code error_;
};

// "0,passwd,secret" as the modem keeps it, with the value masked.
std::string MaskSetting(const std::string& setting) {
  return host::MaskProfileSecrets("^sics=" + setting).substr(6);
}

}  // namespace

GprsRun RunGprsProfile(const std::string& plugins, const std::string& dir, host::ModemPort* modem,
                       const std::function<void(host::ModemLink&, host::Panel&)>& prepare) {
  GprsRun run;
  std::string error;
  auto plugin = host::Plugin::Load(plugins + "/" + host::PluginFileName(kPlugin), &error);
  if (!plugin) {
    run.error = std::string("cannot load ") + kPlugin + ": " + error;
    return run;
  }
  const std::string file = host::DataFile(host::DataFileKind::ConnectionProfile).fileName;
  InFolder folder(dir);
  if (folder.error()) {
    run.error = "cannot enter " + dir + ": " + folder.error().message();
    return run;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    run.error = "no " + file + " in " + dir;
    return run;
  }

  // The connection-profile chain as the panel project runs it: the plug-in
  // as macro 12, the host's macro 13 judging each answer and selecting the
  // next command, the modem behind the link.
  host::Panel panel;
  host::ModemLink emulated;
  host::ModemPort& link = modem != nullptr ? *modem : emulated;
  if (modem == nullptr && prepare) prepare(emulated, panel);
  host::ChainDispatcher chain(panel);
  chain.Attach(kGprsSendConnectionMacro, std::move(plugin));
  chain.Attach(kGprsAfterCommandMacro, host::AfterConnectionCommand);
  chain.values.replyTimeout = kReplyTimeout;
  chain.onCall = [&](int macro) {
    if (macro == kGprsSendConnectionMacro) {
      GprsStep step;
      step.command = chain.values.profileCommand;
      step.tag = host::ConnectionFields()[step.command - GprsProfileConType].tag;
      step.vector = chain.values.connectionVector;
      const std::string command = panel.GetText(DeviceLW, kModemCommandAddress, kModemCommandWords);
      const bool raised = link.AfterCall(panel);
      step.placed = raised && step.vector == kHandedOn;
      if (raised) step.sent = command;
      run.steps.push_back(step);
    } else {
      link.AfterCall(panel);
    }
    link.Tick(panel);
    if (!run.steps.empty() && run.steps.back().answer.empty()) {
      run.steps.back().answer = panel.GetText(DeviceLW, kModemReplyAddress, kModemReplyWords);
    }
  };
  chain.StartConnection(GprsProfileConType);
  for (int calls = 0; calls < kCallLimit && chain.Step() >= 0; ++calls) {
    GprsStep& last = run.steps.back();
    if (!last.placed) break;  // bit 12 stays set: the plug-in would try the same again
    // Macro 13 moved on to the next command, or past the last one.
    last.accepted = chain.values.profileCommand > last.command;
  }
  // What a real modem keeps is its own; the emulated one tells.
  if (modem == nullptr) run.profile = emulated.modem.connectionSettings();
  run.trace = link.TraceText();
  run.violations = chain.violations;
  return run;
}

std::string ShowGprs(const GprsRun& run, bool showSecrets, bool trace) {
  auto shown = [&](const std::string& text) {
    return host::VisibleText(showSecrets ? text : host::MaskProfileSecrets(text));
  };
  std::string out;
  int accepted = 0;
  for (const GprsStep& s : run.steps) {
    char head[64];
    std::snprintf(head, sizeof head, "%u %-8s ", s.command, s.tag);
    if (!s.placed) {
      char why[96];
      std::snprintf(why, sizeof why,
                    "not placed: the macro vector is 0x%04X, not 0x%04X (bit 13)\n", s.vector, kHandedOn);
      out += head + std::string(why);
      continue;
    }
    out += head + std::string("-> ") + shown(s.sent) + "\n";
    out += std::string(11, ' ') + "<- " + shown(s.answer) + (s.accepted ? "" : "  (not accepted)") +
           "\n";
    accepted += s.accepted ? 1 : 0;
  }
  out += "the modem's connection profile:\n";
  if (run.profile.empty()) out += run.external ? "  (kept by the modem)\n" : "  (nothing set)\n";
  for (const std::string& setting : run.profile) {
    out += "  " + host::VisibleText(showSecrets ? setting : MaskSetting(setting)) + "\n";
  }
  for (const std::string& v : run.violations) out += "record binding: " + v + "\n";
  if (trace) out += "trace:\n" + (showSecrets ? run.trace : host::MaskProfileSecrets(run.trace));
  char summary[64];
  std::snprintf(summary, sizeof summary, "%d of 7 commands accepted\n", accepted);
  return out + summary;
}

int RunGprs(const std::vector<std::string>& args) {
  CLI::App app(
      "Runs net_send_connection once for each profile command 1 to 7 with the station's "
      "connection profile (--dir DIR, the folder with its file, by default the current one; or "
      "--settings SITE.toml), sends each command it places to the emulated modem and shows the "
      "command and the modem's answer. The password is shown masked unless --show-secrets is "
      "given. The last line says whether the modem took the profile (on a real modem: sent, "
      "answered OK to every command) or which command failed and why. Exit status: 0 the modem "
      "took all seven commands, 1 something failed, 2 usage or input error.",
      "panelsim gprs");
  std::string dir;
  std::string settingsToml;
  std::string plugins = DefaultPluginDir();
  bool showSecrets = false;
  bool trace = false;
  std::vector<std::string> faultTexts;
  app.add_option("--dir", dir, "the folder with gprs_ConnectionProfileSettings.bin (default: the current one)");
  app.add_option("--settings", settingsToml, "a TOML file with a [gprs_connection] section");
  app.add_option("--plugins", plugins, "the folder of the plug-ins")->capture_default_str();
  app.add_flag("--show-secrets", showSecrets, "show the password as it is");
  app.add_flag("--trace", trace, "also show the modem link's trace, tick by tick");
  app.add_option("--fault", faultTexts, "a fault of the emulated modem (may repeat):\n" + std::string(kFaultHelp));
  std::string device;
  int baud = 115200;
  app.add_option("--modem", device, "drive a real modem on this serial line (100 ms a tick)");
  app.add_option("--baud", baud, "its speed")->capture_default_str();
  if (int status = ParseArgs(app, args); status >= 0) return status;

  std::vector<FaultSpec> faults;
  for (const std::string& text : faultTexts) {
    FaultSpec order;
    std::string error;
    if (!ParseFault(text, &order, &error)) {
      std::fprintf(stderr, "panelsim gprs: %s\n", error.c_str());
      return 2;
    }
    faults.push_back(order);
  }
  if (!faults.empty() && !device.empty()) {
    std::fprintf(stderr, "panelsim gprs: --fault is for the emulated modem, not with --modem\n");
    return 2;
  }
  const std::string file = host::DataFile(host::DataFileKind::ConnectionProfile).fileName;
  std::string source = "settings: " + (dir.empty() ? std::string(".") : dir) +
                       (dir.empty() ? " (the current folder; no --settings or --dir given)" : "");
  std::unique_ptr<host::WorkDir> work;  // the profile of --settings, written for the plug-in
  if (!settingsToml.empty()) {
    Station station;
    if (!LoadStation("gprs", settingsToml, dir, &station)) return 2;
    if (!station.files.connection) {
      std::fprintf(stderr, "panelsim gprs: %s has no [gprs_connection] section\n", settingsToml.c_str());
      return 2;
    }
    work = std::make_unique<host::WorkDir>();
    if (!work->Write(file, host::EncodeConnectionProfile(*station.files.connection))) {
      std::fprintf(stderr, "panelsim gprs: cannot write %s in %s\n", file.c_str(), work->path().c_str());
      return 1;
    }
    dir = work->path();
    source = station.source;
  } else if (dir.empty()) {
    dir = ".";
  }

  host::SerialPort port;
  std::unique_ptr<host::SerialModemLink> serial;
  if (!device.empty()) {
    std::string error;
    if (!port.Open(device, baud, &error)) {
      std::fprintf(stderr, "panelsim gprs: %s\n", error.c_str());
      return 1;
    }
    serial = std::make_unique<host::SerialModemLink>(port);
  }
  std::printf("%s\n", source.c_str());
  GprsRun run = RunGprsProfile(plugins, dir, serial.get(), [&](host::ModemLink& link, host::Panel& panel) {
    for (const FaultSpec& f : faults) ApplyFault(f, link, panel);
  });
  run.external = serial != nullptr;
  if (!run.error.empty()) {
    std::fprintf(stderr, "panelsim gprs: %s\n", run.error.c_str());
    return run.error.rfind("no ", 0) == 0 || run.error.rfind("cannot enter", 0) == 0 ? 2 : 1;
  }
  std::printf("%s with %s\n", kPlugin, settingsToml.empty() ? (dir + "/" + file).c_str() : settingsToml.c_str());
  std::fputs(ShowGprs(run, showSecrets, trace).c_str(), stdout);
  const bool allAccepted = run.steps.size() == 7 &&
                           std::all_of(run.steps.begin(), run.steps.end(),
                                       [](const GprsStep& s) { return s.accepted; });
  // The modem is the one recipient: it took the profile, or which command
  // failed and how.
  std::string where = serial ? "the modem on " + device : std::string("the modem");
  if (allAccepted && run.violations.empty()) {
    std::printf("\noutcome:\n  %s: %s\n", where.c_str(),
                serial ? "sent (the modem answered OK to all 7 profile commands)"
                       : "delivered (the modem took all 7 profile commands)");
    return 0;
  }
  std::string why = run.violations.empty() ? "" : "the record binding was violated";
  for (const GprsStep& s : run.steps) {
    if (s.accepted) continue;
    why = "command " + std::to_string(s.command) + " " + s.tag + ": " +
          (!s.placed ? std::string("not placed")
           : s.answer.empty() ? std::string("no answer within the reply time-out")
                              : "the modem answered \"" +
                                    host::VisibleText(showSecrets ? s.answer : host::MaskProfileSecrets(s.answer)) +
                                    "\"");
    break;
  }
  if (why.empty()) why = std::to_string(run.steps.size()) + " of 7 commands placed";
  std::printf("\noutcome:\n  %s: NOT %s: %s\n", where.c_str(), serial ? "sent" : "delivered", why.c_str());
  return 1;
}

}  // namespace panelsim
