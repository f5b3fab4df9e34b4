// panelsim run: the unattended server pipeline of a station in virtual time
// (panelsim/station_run.h), told in time order as text or JSON.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "host/files.h"
#include "panelsim/json.h"
#include "panelsim/outcome.h"
#include "panelsim/plugin_dir.h"
#include "panelsim/station_run.h"

namespace panelsim {
namespace {

// The options as CLI11 reads them. The timeline, faults and duration stay as text here and are
// parsed and checked one by one in RunRun after ParseArgs.
struct RunOptions {
  std::string settingsToml;
  std::string dir;
  std::string events;
  std::string eventsFile;
  std::vector<std::string> faults;
  std::string duration;
  bool json = false;
  std::string chain = "flags";
  std::string plugins = DefaultPluginDir();
};

}  // namespace

int RunRun(const std::vector<std::string>& args) {
  CLI::App app(
      "Runs the station unattended in virtual time (100 ms a tick, from the panel's start at "
      "0): srv_dispatch at every tick while the pipeline is idle, and after a raised send the "
      "composer, encoder, script builder and transmitter, against the emulated modem. The active "
      "events follow the timeline; modem faults come at their times. Shows in time order each "
      "change of the events, each send raised and why (mode 0: events active; mode 1: the active "
      "events changed), held back by the send interval (with when it may go; in mode 0 only a send "
      "that is news, events that came or changed since the last send, not the wait between two "
      "repeats), a retry after a failed send, each transmission's outcome per recipient and what each phone received.\n"
      "Without --settings or --dir it runs the sample station (mode 1, interval 1 minute).\n"
      "Exit status: 0 every raised send delivered to every recipient, 1 otherwise, 2 usage or "
      "input error.",
      "panelsim run");
  RunOptions o;
  app.add_option("--settings", o.settingsToml, "the station of this TOML file");
  app.add_option("--dir", o.dir, "the station of the files panelsim settings write made in DIR");
  app.add_option(
      "--events", o.events,
      "the timeline of the active events: \"0s=0x0001 90s=0,1 10m=0\": TIME=MASK (decimal or "
      "0x..), or TIME=I,J,... with the event numbers as send --active takes them; times as "
      "500ms, 90s, 10m, 1h, 2d or 1m30s");
  app.add_option("--events-file", o.eventsFile,
                 "the timeline from a file: one TIME=MASK or TIME=I,J,... a line, # starts a "
                 "comment");
  app.add_option(
      "--fault", o.faults,
      "TIME=SPEC: a fault of the emulated modem at TIME (may repeat), \"120s=silent:AT+CMGS\", "
      "\"5m=restart\"\n" +
          std::string(kFaultHelp));
  app.add_option(
      "--for", o.duration,
      "how long to run (30m); default: the last event or fault, the send interval and two "
      "minutes; events and faults at or after the end are named as not played");
  app.add_flag("--json", o.json, "write the same as one JSON document");
  app.add_option("--chain", o.chain, "flags: the flag-chained plug-ins; word: the error-word ones")
      ->check(CLI::IsMember({"flags", "word"}))
      ->capture_default_str();
  app.add_option("--plugins", o.plugins, "where the plug-ins are")->capture_default_str();
  // ParseArgs returns 0 after the help and 2 after a usage error. Either way that status is the
  // exit status.
  if (int status = ParseArgs(app, args); status >= 0) return status;

  // Prints the problem under the command's name and gives exit status 2, so each input check below
  // can end with return usage(...).
  auto usage = [](const std::string& what) {
    std::fprintf(stderr, "panelsim run: %s\n", what.c_str());
    return 2;
  };

  // The timeline.
  if (o.events.empty() == o.eventsFile.empty()) {
    return usage(
        "give the timeline of the active events with --events or --events-file (one of them)");
  }
  std::vector<MaskChange> changes;
  {
    std::string text = o.events;
    std::string where = "--events";
    // A file's content replaces the --events text, and the file name becomes the place named in
    // parse errors.
    if (!o.eventsFile.empty()) {
      std::string why;
      if (!host::ReadWholeFile(o.eventsFile, &text, &why))
        return usage("cannot read " + o.eventsFile + ": " + why);
      where = o.eventsFile;
    }
    std::string error;
    // The third argument says the text came from a file, where the help allows one item per line
    // and # comments.
    if (!ParseTimeline(text, where, !o.eventsFile.empty(), &changes, &error)) return usage(error);
  }
  std::vector<TimedFault> faults;
  for (const std::string& item : o.faults) {
    TimedFault f;
    std::string error;
    if (!ParseTimedFault(item, &f, &error)) return usage("--fault " + item + ": " + error);
    faults.push_back(f);
  }
  // Faults are ordered by tick. The sort is stable, so two faults at the same tick keep their
  // command-line order.
  std::stable_sort(faults.begin(), faults.end(),
                   [](const TimedFault& a, const TimedFault& b) { return a.tick < b.tick; });

  // The station.
  Station station;
  // LoadStation reports its own problem under "run", so only the exit status is returned here.
  // With neither --settings nor --dir, station.given is false and the sample is used.
  if (!LoadStation("run", o.settingsToml, o.dir, &station)) return 2;
  host::ServerSettings settings;
  if (station.given) {
    if (!ServerSettingsOf("run", station, &settings)) return 2;
  } else {
    settings = SampleServerSettings();
    // The sample's send interval is set to 1 minute to match the help's description of the sample
    // station.
    settings.sendInterval = 1;
  }
  if (settings.numbers.empty())
    return usage(station.source.substr(10) + ": the settings list no recipient");

  std::uint32_t end = 0;
  if (!o.duration.empty()) {
    // Text that does not parse and a zero duration are both refused, so a run always covers at
    // least one tick.
    if (!ParseDuration(o.duration, &end) || end == 0)
      return usage("--for " + o.duration + ": not a time (30m, 1h)");
  } else {
    // With no --for, the end is worked out from the settings, the last change and the last fault,
    // as the --for help describes.
    end = DefaultRunEnd(settings, changes, faults);
  }

  StationRunInput in;
  in.settings = settings;
  in.plugins = o.plugins;
  // IsMember allows only "flags" and "word", so anything other than "flags" means the error-word
  // chain.
  in.chain = o.chain == "flags" ? host::ServerChain::FlagChained : host::ServerChain::ErrorWordOnly;
  in.changes = std::move(changes);
  in.faults = std::move(faults);
  in.end = end;
  const StationRun run = RunStation(in);
  // An error from the run itself (for example, a plug-in that cannot be loaded) is a failed run
  // with exit status 1, not a usage error.
  if (!run.error.empty()) {
    std::fprintf(stderr, "panelsim run: %s\n", run.error.c_str());
    return 1;
  }
  const std::vector<RunEntry>& entries = run.entries;
  const int sends = run.sends;
  const int delivered = run.delivered;

  const bool allDelivered = run.AllDelivered();
  std::string numbers;
  // Each national number gets the "+7" prefix, and the numbers are joined by ", ". For example,
  // 9161234567 and 9031112233 give "+79161234567, +79031112233".
  for (const std::string& n : settings.numbers) numbers += (numbers.empty() ? "+7" : ", +7") + n;
  char head[256];
  // snprintf cuts the heading at 255 characters when the station line is longer.
  std::snprintf(
      head, sizeof head,
      "mode %d (%s), send interval %d min, reply time-out %d s, scheduling %s; to %s",
      settings.sendMode,
      settings.sendMode == 0 ? "while any event is active" : "when the active events change",
      settings.sendInterval, settings.replyTimeout, settings.scheduleEnabled != 0 ? "on" : "off",
      numbers.c_str());
  char summary[160];
  // Example: with 3 sends raised and 2 delivered this reads "3 sends raised, 2 delivered to every
  // recipient, 1 not". The "s" is dropped only for exactly one send.
  std::snprintf(summary, sizeof summary,
                "%d send%s raised, %d delivered to every recipient, %d not", sends,
                sends == 1 ? "" : "s", delivered, sends - delivered);

  // Input the run ended before, named rather than dropped without a word.
  std::string notPlayed;
  std::string notPlayedJson;
  // The same list is built in both forms, so the text and JSON outputs name the same items that
  // were not played.
  for (const RunEntry& e : run.notPlayed) {
    const std::string item = e.kind + " " + e.text + " at " + ClockText(e.tick);
    notPlayed += (notPlayed.empty() ? "" : ", ") + item;
    notPlayedJson += std::string(notPlayedJson.empty() ? "" : ", ") +
                     "{\"time\": " + JsonString(ClockText(e.tick)) +
                     ", \"tick\": " + std::to_string(e.tick) + ", \"kind\": " + JsonString(e.kind) +
                     ", \"text\": " + JsonString(e.text) + "}";
  }

  if (o.json) {
    // The JSON document is built by hand. Strings go through JsonString and numbers through
    // std::to_string, so only those parts are escaped.
    std::string out = "{\n  \"settings\": " + JsonString(station.source.substr(10)) +
                      ",\n  \"station\": " + JsonString(head) +
                      ",\n  \"sendMode\": " + std::to_string(settings.sendMode) +
                      ",\n  \"sendInterval\": " + std::to_string(settings.sendInterval) +
                      ",\n  \"duration\": " + JsonString(ClockText(end)) +
                      ",\n  \"durationTicks\": " + std::to_string(end) + ",\n  \"notPlayed\": [" +
                      notPlayedJson + "],\n  \"timeline\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const RunEntry& e = entries[i];
      // The first entry is preceded only by a newline and each later one by ",\n", so the array
      // never has a trailing comma.
      out += std::string(i == 0 ? "\n" : ",\n") +
             "    {\"time\": " + JsonString(ClockText(e.tick)) +
             ", \"tick\": " + std::to_string(e.tick) + ", \"kind\": " + JsonString(e.kind) +
             ", \"text\": " + JsonString(e.text);
      // Each field's value is inserted as it stands, so it must already be valid JSON text.
      for (const auto& [key, value] : e.fields) out += ", " + JsonString(key) + ": " + value;
      out += "}";
    }
    // The closing indentation is added only after entries, so an empty timeline prints as
    // "timeline": [].
    out += std::string(entries.empty() ? "" : "\n  ") +
           "],\n  \"sends\": " + std::to_string(sends) +
           ",\n  \"delivered\": " + std::to_string(delivered) +
           ",\n  \"allDelivered\": " + (allDelivered ? "true" : "false") + "\n}\n";
    std::fputs(out.c_str(), stdout);
  } else {
    std::printf("%s\n%s\nvirtual time 00:00:00.0 to %s, 100 ms a tick\n", station.source.c_str(),
                head, ClockText(end).c_str());
    if (!notPlayed.empty()) {
      std::printf("not played, at or after the end: %s\n", notPlayed.c_str());
    }
    std::printf("\n");
    for (const RunEntry& e : entries) {
      // The time, two spaces, and the kind padded to 9 characters make a 22-character prefix when
      // the time is 10 characters, as in 00:00:00.0. The %22s on the next line indents
      // continuation lines by exactly that much, so they line up under the text.
      std::printf("%s  %-9s %s\n", ClockText(e.tick).c_str(), e.kind.c_str(), e.text.c_str());
      for (const std::string& line : e.more) std::printf("%22s%s\n", "", line.c_str());
    }
    std::printf("\n%s\n", summary);
  }
  // The exit status follows AllDelivered alone. Unplayed events or faults do not change it.
  return allDelivered ? 0 : 1;
}

}  // namespace panelsim
