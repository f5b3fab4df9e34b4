// panelsim run: the unattended server pipeline of a station in virtual time.
// The host calls srv_dispatch at every tick while the pipeline is idle and,
// when it raises a send, the rest of the pipeline as a panel project wires it
// (host/server_pipeline.h), against the emulated modem. The active events
// change as a timeline says, and modem faults come at their times. What
// happens is shown in time order: the event changes, each send raised and
// why, a send held back by the interval and until when, a retry after a
// failed send, each transmission's outcome per recipient and what each phone
// received.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "host/files.h"
#include "host/modem.h"
#include "host/panel.h"
#include "host/server_pipeline.h"
#include "host/workdir.h"
#include "macro/codes.h"
#include "outcome.h"

namespace panelsim {
namespace {

// At 100 ms a tick, 600 ticks are 60 s, the tick count of one sendInterval unit.
constexpr std::uint32_t kTicksPerInterval = 600;  // one sendInterval unit
// 1200 ticks at 100 ms each.
constexpr std::uint32_t kAfterLast = 1200;        // two minutes after the last change

struct MaskChange {
  std::uint32_t tick = 0;
  std::uint16_t mask = 0;
};

struct TimedFault {
  std::uint32_t tick = 0;
  FaultSpec order;
};

// "TIME=MASK" or "TIME=SPEC": the time and what follows the first '='.
// Whether srv_dispatch ended with a code of its own (it cannot read its
// settings or memory, a bad send mode, ...): nothing changes until the files
// do. Any other code in LW 6007 after a call that raised nothing is the kept
// code of the last failed send, and the scheduler goes on.
bool IsSchedulerStop(std::uint16_t code) {
  switch (code) {
    case ErrServerProfileRead:
    case ErrBadState:
    case ErrRegisterRead:
    case ErrFileCreate:
    case ErrSendSettingsRead:
    case ErrGeneric:
      return true;
    default:
      return false;
  }
}

// Splits at the first '=', so the value may itself contain '='. It rejects a missing '=', an empty
// time or an empty value, and stores the parsed time in ticks.
bool SplitTimed(const std::string& item, std::uint32_t* tick, std::string* rest, std::string* error) {
  const std::size_t eq = item.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == item.size()) {
    *error = "'" + item + "' is not TIME=VALUE";
    return false;
  }
  if (!ParseDuration(item.substr(0, eq), tick)) {
    *error = "'" + item.substr(0, eq) + "' is not a time (90s, 10m, 1h, 1m30s, 500ms)";
    return false;
  }
  *rest = item.substr(eq + 1);
  return true;
}

// The value is non-empty by now, so value[0] can be read.
bool ParseMaskChange(const std::string& item, MaskChange* out, std::string* error) {
  std::string value;
  if (!SplitTimed(item, &out->tick, &value, error)) return false;
  char* end = nullptr;
  // Base 0 takes decimal, 0x-prefixed hex and 0-prefixed octal. strtoul would accept a minus sign
  // and wrap the value, hence the explicit '-' check; trailing characters and values above 0xFFFF
  // are also refused.
  const unsigned long v = std::strtoul(value.c_str(), &end, 0);
  if (end == value.c_str() || *end != '\0' || v > 0xFFFF || value[0] == '-') {
    *error = "'" + value + "' is not an event mask (0 to 0xFFFF)";
    return false;
  }
  out->mask = static_cast<std::uint16_t>(v);
  return true;
}

// Whitespace-separated items of `text`; '#' starts a comment to the end of its line.
std::vector<std::pair<int, std::string>> Items(const std::string& text) {
  std::vector<std::pair<int, std::string>> out;
  int line = 1;
  std::string item;
  bool comment = false;
  auto flush = [&] {
    if (!item.empty()) out.emplace_back(line, item);
    item.clear();
  };
  for (char c : text) {
    if (c == '\n') {
      flush();
      comment = false;
      ++line;
    } else if (comment) {
      continue;
    } else if (c == '#') {
      flush();
      comment = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      flush();
    } else {
      item += c;
    }
  }
  flush();
  return out;
}

// 3 becomes "0x0003".
std::string Hex4(std::uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04X", u);
      out += b;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One line of the run's story; `fields` are its JSON members beside time,
// tick, kind and text (values already JSON).
struct Entry {
  // Used as the sort key that puts the story in time order.
  std::uint32_t tick = 0;
  std::string kind;
  std::string text;
  std::vector<std::string> more;  // further lines of the text output
  // Values are already JSON text and are copied into the object verbatim.
  std::vector<std::pair<std::string, std::string>> fields;
};

// The events of `mask` that the template lists, by text.
std::string EventNames(const host::ServerSettings& s, std::uint16_t mask) {
  // Visits the 16 bits low to high. Mask 0x0005 gives "0 <text of event 0>, 2 <text of event 2>".
  // A bit beyond the template's event list, or an event not enabled, gets " (off)".
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    if (((mask >> i) & 1u) == 0) continue;
    std::string name = i < s.events.size() ? s.events[i].text : "";
    if (name.empty()) name = "(no text)";
    if (i >= s.events.size() || !s.events[i].enabled) name += " (off)";
    out += (out.empty() ? "" : ", ") + std::to_string(i) + " " + name;
  }
  return out.empty() ? "none active" : out;
}

struct RunOptions {
  std::string settingsToml;
  std::string dir;
  std::string events;
  std::string eventsFile;
  std::vector<std::string> faults;
  std::string duration;
  bool json = false;
  // Checked against {"flags", "word"} when parsed; anything but "flags" picks the error-word
  // chain.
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
      "events changed), held back by the send interval (with when it may go), a retry after a "
      "failed send, each transmission's outcome per recipient and what each phone received.\n"
      "Without --settings or --dir it runs the sample station (mode 1, interval 1 minute).\n"
      "Exit status: 0 every raised send delivered to every recipient, 1 otherwise, 2 usage or "
      "input error.",
      "panelsim run");
  RunOptions o;
  app.add_option("--settings", o.settingsToml, "the station of this TOML file");
  app.add_option("--dir", o.dir, "the station of the files panelsim settings write made in DIR");
  app.add_option("--events", o.events,
                 "the timeline of the active events: \"0s=0x0001 90s=0x0003 10m=0x0000\" (TIME=MASK)");
  app.add_option("--events-file", o.eventsFile,
                 "the timeline from a file: one TIME=MASK a line, # starts a comment");
  app.add_option("--fault", o.faults,
                 "TIME=SPEC: a fault of the emulated modem at TIME (may repeat), \"120s=silent:AT+CMGS\", "
                 "\"5m=restart\"\n" + std::string(kFaultHelp));
  app.add_option("--for", o.duration,
                 "how long to run (30m); default: the last event or fault, the send interval and two minutes");
  app.add_flag("--json", o.json, "write the same as one JSON document");
  app.add_option("--chain", o.chain, "flags: the flag-chained plug-ins; word: the error-word ones")
      ->check(CLI::IsMember({"flags", "word"}))
      ->capture_default_str();
  app.add_option("--plugins", o.plugins, "where the plug-ins are")->capture_default_str();
  if (int status = ParseArgs(app, args); status >= 0) return status;

  auto usage = [](const std::string& what) {
    std::fprintf(stderr, "panelsim run: %s\n", what.c_str());
    return 2;
  };

  // The timeline.
  if (o.events.empty() == o.eventsFile.empty()) {
    return usage("give the timeline of the active events with --events or --events-file (one of them)");
  }
  std::vector<MaskChange> changes;
  {
    std::string text = o.events;
    std::string where = "--events";
    if (!o.eventsFile.empty()) {
      std::string why;
      if (!host::ReadWholeFile(o.eventsFile, &text, &why)) return usage("cannot read " + o.eventsFile + ": " + why);
      where = o.eventsFile;
    }
    for (const auto& [line, item] : Items(text)) {
      MaskChange c;
      std::string error;
      if (!ParseMaskChange(item, &c, &error)) {
        return usage(where + (o.eventsFile.empty() ? "" : " line " + std::to_string(line)) + ": " + error);
      }
      changes.push_back(c);
    }
    if (changes.empty()) return usage(where + ": no TIME=MASK in it");
    // Stable, so changes given for the same time keep their input order, and the last of them
    // leaves its mask in effect.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const MaskChange& a, const MaskChange& b) { return a.tick < b.tick; });
  }
  std::vector<TimedFault> faults;
  for (const std::string& item : o.faults) {
    TimedFault f;
    std::string order, error;
    if (!SplitTimed(item, &f.tick, &order, &error) || !ParseFault(order, &f.order, &error)) {
      return usage("--fault " + item + ": " + error);
    }
    faults.push_back(f);
  }
  std::stable_sort(faults.begin(), faults.end(),
                   [](const TimedFault& a, const TimedFault& b) { return a.tick < b.tick; });

  // The station.
  Station station;
  if (!LoadStation("run", o.settingsToml, o.dir, &station)) return 2;
  host::ServerSettings settings;
  if (station.given) {
    if (!ServerSettingsOf("run", station, &settings)) return 2;
  } else {
    settings = SampleServerSettings();
    // The sample station runs with a one-minute interval, 600 ticks.
    settings.sendInterval = 1;
  }
  if (settings.numbers.empty()) return usage(station.source.substr(10) + ": the settings list no recipient");

  std::uint32_t end = 0;
  if (!o.duration.empty()) {
    if (!ParseDuration(o.duration, &end) || end == 0) return usage("--for " + o.duration + ": not a time (30m, 1h)");
  } else {
    std::uint32_t last = changes.back().tick;
    if (!faults.empty()) last = std::max(last, faults.back().tick);
    // Example: last change at 90 s (900 ticks), no faults, interval 1 gives 900 + 600 + 1200 =
    // 2700 ticks, that is 4 min 30 s.
    end = last + static_cast<std::uint32_t>(settings.sendInterval) * kTicksPerInterval + kAfterLast;
  }

  host::ServerPipeline pipeline(o.plugins, o.chain == "flags" ? host::ServerChain::FlagChained
                                                              : host::ServerChain::ErrorWordOnly);
  std::string error;
  if (!pipeline.Load(&error)) {
    std::fprintf(stderr, "panelsim run: %s\n", error.c_str());
    return 1;
  }
  host::WorkDir work;
  host::Panel panel;
  panel.SetTicks(0);
  host::ModemLink link;
  // A non-zero code from storing the settings ends the run with 1, before any tick runs.
  if (const std::uint16_t stored = pipeline.StoreSettings(panel, settings); stored != 0) {
    std::fprintf(stderr, "panelsim run: the settings store answered %s\n", ResultCodeText(stored).c_str());
    return 1;
  }

  std::vector<Entry> entries;
  // The returned reference is used straight away to add fields. It is only good until the next
  // add, since push_back may move the elements.
  auto add = [&entries](std::uint32_t tick, std::string kind, std::string text) -> Entry& {
    entries.push_back({tick, std::move(kind), std::move(text), {}, {}});
    return entries.back();
  };
  if (settings.scheduleEnabled == 0) {
    add(0, "scheduler", "scheduling is off (scheduleEnabled 0): the scheduler raises no send");
  }

  std::size_t nextFault = 0;
  // Applies every fault due at or before the panel's current tick, in time order, and logs each
  // one at its own scheduled tick, not at the tick it was applied.
  auto applyFaults = [&] {
    while (nextFault < faults.size() && faults[nextFault].tick <= panel.Ticks()) {
      const TimedFault& f = faults[nextFault++];
      ApplyFault(f.order, link, panel);
      Entry& e = add(f.tick, "fault", "modem fault " + f.order.text);
      e.fields.emplace_back("fault", JsonString(f.order.text));
    }
  };
  // Faults fall due during a transmission too.
  pipeline.onCall = [&](const std::string&, host::Panel&) { applyFaults(); };

  // Handed to every pipeline.Run; it grows linearly with replyTimeout, e.g. replyTimeout 5 gives
  // 658 * 60 = 39480.
  const int bound = (4 + 2 * 327) * (10 * settings.replyTimeout + 10);
  const std::uint32_t interval = static_cast<std::uint32_t>(settings.sendInterval) * kTicksPerInterval;
  std::uint16_t mask = 0;
  std::size_t nextChange = 0;
  // Whether the previous tick was already held, so that a hold is logged once, when it begins.
  bool holding = false;
  bool lastFailed = false;
  std::uint32_t lastFailedAt = 0;
  int sends = 0, delivered = 0;
  bool schedulerFailed = false;

  while (panel.Ticks() < end) {
    const std::uint32_t now = panel.Ticks();
    // Applies every change due by now. A change to the mask already in effect logs nothing, so
    // "0s=0x0000" is silent because the mask starts at 0.
    while (nextChange < changes.size() && changes[nextChange].tick <= now) {
      const MaskChange& c = changes[nextChange++];
      if (c.mask == mask) continue;
      Entry& e = add(c.tick, "events", Hex4(c.mask) + ": " + EventNames(settings, c.mask));
      e.fields.emplace_back("mask", std::to_string(c.mask));
      mask = c.mask;
    }
    applyFaults();

    // What the scheduler remembers of the last send, to tell a held send.
    std::string bytes;
    // The scheduler's own memory file is read back each tick, so that `wanted` and the hold time
    // agree with what srv_dispatch decides.
    work.Read("SMSServerProfile.bin", &bytes);
    const host::ServerProfile memory = host::DecodeServerProfile(bytes).value;
    // A stored last-send tick later than the current tick is taken as 0, so the hold is never
    // measured from the future.
    const std::uint32_t lastSend = now < memory.lastSendTick ? 0 : memory.lastSendTick;
    // Mode 0 wants a send while any event is active; mode 1 wants one when the mask differs from
    // the one the scheduler last remembers.
    const bool wanted = settings.scheduleEnabled != 0 &&
                        (settings.sendMode == 0 ? mask != 0 : mask != memory.lastMask);
    const std::string why = settings.sendMode == 0
                                ? "mode 0: events " + Hex4(mask) + " active"
                                : "mode 1: the active events changed from " + Hex4(memory.lastMask) +
                                      " to " + Hex4(mask);

    link.ClearTrace();
    // The inbox size before the run lets only the SMS that arrive during this run be sliced off
    // afterwards.
    const std::size_t inboxBefore = link.modem.inbox().All().size();
    const host::PipelineRun run = pipeline.Run(panel, link, mask, /*forceSend=*/false, bound);
    if (!run.sendRaised) {
      // Only a stop code from srv_dispatch itself ends the run. Any other code with nothing raised
      // is the kept code of a failed send, and the ticks go on.
      if (IsSchedulerStop(run.result) && run.stoppedAt == "srv_dispatch") {
        Entry& e = add(now, "scheduler", "srv_dispatch stopped with " + ResultCodeText(run.result));
        e.fields.emplace_back("code", std::to_string(run.result));
        schedulerFailed = true;
        break;
      }
      // Example: interval 600, last send at 1200, now 1500: held, and it may go at 1800.
      const bool held = wanted && now < lastSend + interval;
      if (held && !holding) {
        // Before any send, a zero last-send tick means the interval counts from the panel's start.
        const std::string from = sends == 0 && lastSend == 0
                                     ? "the interval runs from the panel's start at " + ClockText(0)
                                     : "the last send was at " + ClockText(lastSend);
        Entry& e = add(now, "held", "a send is due (" + why + ") but held back by the interval: " + from +
                                        ", the next may go at " + ClockText(lastSend + interval));
        e.fields.emplace_back("mayGo", JsonString(ClockText(lastSend + interval)));
        e.fields.emplace_back("mayGoTick", std::to_string(lastSend + interval));
      }
      holding = held;
      continue;
    }
    holding = false;
    ++sends;
    {
      // Marked as a retry when the previous raised send was not delivered to every recipient.
      Entry& e = add(now, "raised", why + (lastFailed ? "; a retry after the failed send at " + ClockText(lastFailedAt) : ""));
      e.fields.emplace_back("why", JsonString(settings.sendMode == 0 ? "active" : "changed"));
      e.fields.emplace_back("mask", std::to_string(mask));
      e.fields.emplace_back("retry", lastFailed ? "true" : "false");
    }

    // The transmission, judged per recipient.
    const std::vector<Exchange> exchanges = ParseTrace(link.TraceText());
    const std::vector<host::ReceivedSms>& all = link.modem.inbox().All();
    const std::vector<host::ReceivedSms> received(all.begin() + static_cast<long>(inboxBefore), all.end());
    std::string failure;
    // The failure text is built only for an incomplete transmission and is passed on to judge the
    // recipients.
    if (run.result != TransmitComplete) {
      failure = ResultCodeText(run.result) + " at " + run.stoppedAt + "; " + LastExchangeText(exchanges);
    }
    const std::vector<RecipientOutcome> outcomes = JudgeRecipients(settings.numbers, exchanges, &received, failure);
    // Needs both a complete transmission and every recipient judged ok.
    const bool ok = run.result == TransmitComplete && AllOk(outcomes);
    {
      // Logged at the tick after the transmission, which may be later than `now`.
      Entry& e = add(panel.Ticks(), "outcome",
                     std::string(ok ? "delivered to every recipient" : "NOT delivered to every recipient") +
                         " (result " + ResultCodeText(run.result) + ")");
      std::string lines = OutcomeLines(outcomes, false, "");
      std::string recipients;
      for (const RecipientOutcome& r : outcomes) {
        std::string refs;
        for (int ref : r.references) refs += (refs.empty() ? "" : ", ") + std::to_string(ref);
        recipients += std::string(recipients.empty() ? "" : ", ") + "{\"number\": " + JsonString(r.number) +
                      ", \"delivered\": " + (r.ok ? "true" : "false") + ", \"references\": [" + refs +
                      "], \"why\": " + JsonString(r.why) + "}";
      }
      // Each '\n'-terminated line of the outcome text becomes one further output line of the
      // entry.
      for (std::size_t at = 0; at < lines.size();) {
        std::size_t nl = lines.find('\n', at);
        e.more.push_back(lines.substr(at, nl - at));
        at = nl + 1;
      }
      e.fields.emplace_back("delivered", ok ? "true" : "false");
      e.fields.emplace_back("result", std::to_string(run.result));
      e.fields.emplace_back("recipients", "[" + recipients + "]");
    }
    const std::vector<PduSend> pdus = PduSends(exchanges);
    for (const host::ReceivedSms& sms : received) {
      std::uint32_t when = panel.Ticks();
      // Timed at the last accepted PDU sent to that number; without one, at the tick after the
      // transmission.
      for (const PduSend& p : pdus) {
        if (p.accepted && p.destination == sms.number) when = p.tick;
      }
      Entry& e = add(when, "received",
                     sms.number + ", " + std::to_string(sms.parts) + (sms.parts == 1 ? " part" : " parts") + ":");
      std::string text = sms.text;
      while (!text.empty() && text.back() == '\n') text.pop_back();
      // Trailing newlines were stripped, so no empty last line appears; "a\nb" gives "  a" and "
      // b", and empty text gives a single "  ".
      for (std::size_t at = 0; at <= text.size();) {
        std::size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        e.more.push_back("  " + text.substr(at, nl - at));
        at = nl + 1;
      }
      e.fields.emplace_back("number", JsonString(sms.number));
      e.fields.emplace_back("parts", std::to_string(sms.parts));
      e.fields.emplace_back("sms", JsonString(sms.text));
    }
    if (ok) {
      ++delivered;
      lastFailed = false;
    } else {
      // Whether and when it is raised again is the scheduler's to say (the
      // transmitter has it forget the failed send's mask).
      lastFailed = true;
      lastFailedAt = now;
    }
  }

  // Faults, outcomes and received SMS are logged at ticks other than the one being processed, so
  // the entries are re-sorted. Stable sorting keeps same-tick entries in the order they were
  // added.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tick < b.tick; });
  // With no send raised and the scheduler never stopped, this is true and the exit status is 0.
  const bool allDelivered = !schedulerFailed && delivered == sends;
  std::string numbers;
  // Each recipient is shown with "+7" put before the stored number.
  for (const std::string& n : settings.numbers) numbers += (numbers.empty() ? "+7" : ", +7") + n;
  char head[256];
  std::snprintf(head, sizeof head,
                "mode %d (%s), send interval %d min, reply time-out %d s, scheduling %s; to %s",
                settings.sendMode,
                settings.sendMode == 0 ? "while any event is active" : "when the active events change",
                settings.sendInterval, settings.replyTimeout, settings.scheduleEnabled != 0 ? "on" : "off",
                numbers.c_str());
  char summary[160];
  std::snprintf(summary, sizeof summary, "%d send%s raised, %d delivered to every recipient, %d not", sends,
                sends == 1 ? "" : "s", delivered, sends - delivered);

  if (o.json) {
    std::string out = "{\n  \"settings\": " + JsonString(station.source.substr(10)) +
                      ",\n  \"station\": " + JsonString(head) +
                      ",\n  \"sendMode\": " + std::to_string(settings.sendMode) +
                      ",\n  \"sendInterval\": " + std::to_string(settings.sendInterval) +
                      ",\n  \"duration\": " + JsonString(ClockText(end)) +
                      ",\n  \"durationTicks\": " + std::to_string(end) + ",\n  \"timeline\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      out += std::string(i == 0 ? "\n" : ",\n") + "    {\"time\": " + JsonString(ClockText(e.tick)) +
             ", \"tick\": " + std::to_string(e.tick) + ", \"kind\": " + JsonString(e.kind) +
             ", \"text\": " + JsonString(e.text);
      for (const auto& [key, value] : e.fields) out += ", " + JsonString(key) + ": " + value;
      out += "}";
    }
    out += std::string(entries.empty() ? "" : "\n  ") + "],\n  \"sends\": " + std::to_string(sends) +
           ",\n  \"delivered\": " + std::to_string(delivered) +
           ",\n  \"allDelivered\": " + (allDelivered ? "true" : "false") + "\n}\n";
    std::fputs(out.c_str(), stdout);
  } else {
    // The header names the station source, the settings line and the span of virtual time.
    std::printf("%s\n%s\nvirtual time 00:00:00.0 to %s, 100 ms a tick\n\n", station.source.c_str(), head,
                ClockText(end).c_str());
    for (const Entry& e : entries) {
      std::printf("%s  %-9s %s\n", ClockText(e.tick).c_str(), e.kind.c_str(), e.text.c_str());
      // The 22 spaces line the further lines up under the text column: the time, two spaces and
      // the nine-wide kind.
      for (const std::string& line : e.more) std::printf("%22s%s\n", "", line.c_str());
    }
    std::printf("\n%s\n", summary);
  }
  return allDelivered ? 0 : 1;
}

}  // namespace panelsim
