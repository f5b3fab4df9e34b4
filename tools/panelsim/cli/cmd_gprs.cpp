// panelsim gprs: sends the seven connection-profile commands of a profile
// file to the emulated modem or a real one (panelsim/gprs.h) and shows what
// the modem received, with the password masked, and whether it took them.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "host/files.h"
#include "host/serial.h"
#include "host/workdir.h"
#include "panelsim/gprs.h"
#include "panelsim/outcome.h"
#include "panelsim/plugin_dir.h"

namespace panelsim {

// Parses the options and turns every --fault text into a FaultSpec. It then picks where the
// profile comes from and opens the serial line if --modem is given. Last, it runs RunGprsProfile
// and prints the run and the outcome. Usage and input errors return 2, including run errors that
// begin with "no " or "cannot enter". Other failures return 1, and only GprsTaken returns 0.
int RunGprs(const std::vector<std::string>& args) {
  CLI::App app(
      "Runs net_send_connection once for each profile command 1 to 7 with the station's "
      "connection profile (--dir DIR, the folder with its file, by default the current one; or "
      "--settings SITE.toml), sends each command it places to the emulated modem and shows the "
      "command and the modem's answer. The password is shown masked unless --show-secrets is "
      "given. The last line says whether the modem accepted the profile (answered OK to every "
      "command; profile commands are accepted by the modem, nothing is delivered) or which "
      "command failed and why. Exit status: 0 the modem "
      "took all seven commands, 1 something failed, 2 usage or input error.",
      "panelsim gprs");
  std::string dir;
  std::string settingsToml;
  // capture_default_str on --plugins shows this DefaultPluginDir() value in the help text.
  std::string plugins = DefaultPluginDir();
  bool showSecrets = false;
  bool trace = false;
  std::vector<std::string> faultTexts;
  app.add_option("--dir", dir,
                 "the folder with gprs_ConnectionProfileSettings.bin (default: the current one)");
  app.add_option("--settings", settingsToml, "a TOML file with a [gprs_connection] section");
  app.add_option("--plugins", plugins, "the folder of the plug-ins")->capture_default_str();
  app.add_flag("--show-secrets", showSecrets, "show the password as it is");
  app.add_flag("--trace", trace, "also show the modem link's trace, tick by tick");
  app.add_option("--fault", faultTexts,
                 "a fault of the emulated modem (may repeat):\n" + std::string(kFaultHelp));
  std::string device;
  int baud = 115200;
  app.add_option("--modem", device, "drive a real modem on this serial line (100 ms a tick)");
  app.add_option("--baud", baud, "its speed")->capture_default_str();
  // A status of zero or more ends the command with that status. A negative one means parsing went
  // through and the run goes on.
  if (int status = ParseArgs(app, args); status >= 0) return status;

  std::vector<FaultSpec> faults;
  // Every fault text is parsed before the profile is read or a line opened, so one bad --fault
  // stops with status 2 and nothing is sent.
  for (const std::string& text : faultTexts) {
    FaultSpec order;
    std::string error;
    if (!ParseFault(text, &order, &error)) {
      std::fprintf(stderr, "panelsim gprs: %s\n", error.c_str());
      return 2;
    }
    faults.push_back(order);
  }
  // The faults are applied to the emulated link and panel, so asking for them together with a real
  // modem is rejected as a usage error.
  if (!faults.empty() && !device.empty()) {
    std::fprintf(stderr, "panelsim gprs: --fault is for the emulated modem, not with --modem\n");
    return 2;
  }
  // The one file name is used both to write the --settings copy and to name the file in the header
  // line when the profile comes from a folder.
  const std::string file = host::DataFile(host::DataFileKind::ConnectionProfile).fileName;
  // With no --dir this reads "settings: . (the current folder; no --settings or --dir given)".
  // With --dir /x it reads "settings: /x".
  std::string source = "settings: " + (dir.empty() ? std::string(".") : dir) +
                       (dir.empty() ? " (the current folder; no --settings or --dir given)" : "");
  // Kept in scope until the function returns, because dir is set to its path and RunGprsProfile
  // reads the profile from there.
  std::unique_ptr<host::WorkDir> work;  // the profile of --settings, written for the plug-in
  if (!settingsToml.empty()) {
    Station station;
    if (!LoadStation("gprs", settingsToml, dir, &station)) return 2;
    if (!station.files.connection) {
      std::fprintf(stderr, "panelsim gprs: %s has no [gprs_connection] section\n",
                   settingsToml.c_str());
      return 2;
    }
    work = std::make_unique<host::WorkDir>();
    // The encoded [gprs_connection] section is written under the same name the plug-in looks for
    // in a folder, so --settings and --dir go down one path from here on.
    if (!work->Write(file, host::EncodeConnectionProfile(*station.files.connection))) {
      std::fprintf(stderr, "panelsim gprs: cannot write %s in %s\n", file.c_str(),
                   work->path().c_str());
      return 1;
    }
    dir = work->path();
    // The header then names the station's own source instead of the folder, since the folder is
    // the working one.
    source = station.source;
  } else if (dir.empty()) {
    dir = ".";
  }

  // The port lives in the outer scope, so it outlives serial, which is built from it.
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
  // serial.get() is null without --modem. The callback applies each parsed fault to the link and
  // panel, and with --modem the fault list is always empty.
  GprsRun run =
      RunGprsProfile(plugins, dir, serial.get(), [&](host::ModemLink& link, host::Panel& panel) {
        for (const FaultSpec& f : faults) ApplyFault(f, link, panel);
      });
  // This is set after the run, from whether a serial link was opened.
  run.external = serial != nullptr;
  if (!run.error.empty()) {
    std::fprintf(stderr, "panelsim gprs: %s\n", run.error.c_str());
    // For example, an error "no ..." gives 2, as a missing input would, while any other error text
    // gives 1.
    return run.error.rfind("no ", 0) == 0 || run.error.rfind("cannot enter", 0) == 0 ? 2 : 1;
  }
  // Names the TOML file when --settings was given, and otherwise DIR/ followed by the profile file
  // name.
  std::printf("%s with %s\n", kGprsPlugin,
              settingsToml.empty() ? (dir + "/" + file).c_str() : settingsToml.c_str());
  std::fputs(ShowGprs(run, showSecrets, trace).c_str(), stdout);
  // The modem is the one recipient, and the profile commands end with it:
  // it accepted them all, or which command failed and how.
  std::string where = serial ? "the modem on " + device : std::string("the modem");
  if (GprsTaken(run)) {
    std::printf("\noutcome:\n  %s: accepted (the modem answered OK to all 7 profile commands)\n",
                where.c_str());
    return 0;
  }
  // GprsFailure gets showSecrets as well, so the reason follows the same masking choice as the
  // listing above.
  const std::string why = GprsFailure(run, showSecrets);
  std::printf("\noutcome:\n  %s: NOT accepted: %s\n", where.c_str(), why.c_str());
  return 1;
}

}  // namespace panelsim
