// The unattended server pipeline of a station in virtual time. The host
// calls srv_dispatch at every tick while the pipeline is idle and, when it
// raises a send, the rest of the pipeline as a panel project wires it
// (host/server_pipeline.h), against the emulated modem. The active events
// change as a timeline says, and modem faults come at their times. What
// happens is told in time order: the event changes, each send raised and
// why, a send held back by the interval and until when, a retry after a
// failed send, each transmission's outcome per recipient and what each phone
// received.
#include "panelsim/station_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/files.h"
#include "host/modem.h"
#include "host/panel.h"
#include "host/server_pipeline.h"
#include "host/workdir.h"
#include "macro/codes.h"
#include "panelsim/json.h"
#include "panelsim/station.h"

namespace panelsim {
namespace {

constexpr std::uint32_t kAfterLast = 1200;  // two minutes after the last change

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
    case ErrGeneric: return true;
    default: return false;
  }
}

// "TIME=MASK" or "TIME=SPEC": the time and what follows the first '='.
bool SplitTimed(const std::string& item, std::uint32_t* tick, std::string* rest,
                std::string* error) {
  const std::size_t eq = item.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == item.size()) {
    *error = "'" + item + "' is not TIME=VALUE";
    return false;
  }
  if (!ParseDuration(item.substr(0, eq), tick)) {
    *error = "'" + item.substr(0, eq) + "' is not a time (90s, 10m, 1h, 2d, 1m30s, 500ms)";
    return false;
  }
  *rest = item.substr(eq + 1);
  return true;
}

bool ParseMaskChange(const std::string& item, MaskChange* out, std::string* error) {
  std::string value;
  if (!SplitTimed(item, &out->tick, &value, error)) return false;
  // Event numbers as send --active takes them, or the mask.
  if (value.find(',') != std::string::npos) {
    if (ParseEventList(value, &out->mask)) return true;
    *error = "'" + value + "' is not a list of event numbers 0 to 15 (0,1,3)";
    return false;
  }
  char* end = nullptr;
  const unsigned long v = std::strtoul(value.c_str(), &end, 0);
  if (end == value.c_str() || *end != '\0' || v > 0xFFFF || value[0] == '-') {
    *error = "'" + value + "' is not an event mask (0 to 0xFFFF) or a list of event numbers (0,1)";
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

std::string Hex4(std::uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

// The events of `mask` that the template lists, by text.
std::string EventNames(const host::ServerSettings& s, std::uint16_t mask) {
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

}  // namespace

bool ParseTimeline(const std::string& text, const std::string& where, bool numberLines,
                   std::vector<MaskChange>* out, std::string* error) {
  out->clear();
  for (const auto& [line, item] : Items(text)) {
    MaskChange c;
    std::string why;
    if (!ParseMaskChange(item, &c, &why)) {
      *error = where + (numberLines ? " line " + std::to_string(line) : "") + ": " + why;
      return false;
    }
    out->push_back(c);
  }
  if (out->empty()) {
    *error = where + ": no TIME=MASK in it";
    return false;
  }
  std::stable_sort(out->begin(), out->end(),
                   [](const MaskChange& a, const MaskChange& b) { return a.tick < b.tick; });
  return true;
}

bool ParseTimedFault(const std::string& item, TimedFault* out, std::string* error) {
  std::string order;
  return SplitTimed(item, &out->tick, &order, error) && ParseFault(order, &out->order, error);
}

std::uint32_t DefaultRunEnd(const host::ServerSettings& settings,
                            const std::vector<MaskChange>& changes,
                            const std::vector<TimedFault>& faults) {
  std::uint32_t last = changes.empty() ? 0 : changes.back().tick;
  if (!faults.empty()) last = std::max(last, faults.back().tick);
  return last + static_cast<std::uint32_t>(settings.sendInterval) * kTicksPerInterval + kAfterLast;
}

StationRun RunStation(const StationRunInput& in) {
  const host::ServerSettings& settings = in.settings;
  StationRun result;
  host::ServerPipeline pipeline(in.plugins, in.chain);
  if (!pipeline.Load(&result.error)) return result;
  host::WorkDir work;
  host::Panel panel;
  panel.SetTicks(0);
  host::ModemLink link;
  if (const std::uint16_t stored = pipeline.StoreSettings(panel, settings); stored != 0) {
    result.error = "the settings store answered " + ResultCodeText(stored);
    return result;
  }

  std::vector<RunEntry>& entries = result.entries;
  auto add = [&entries](std::uint32_t tick, std::string kind, std::string text) -> RunEntry& {
    entries.push_back({tick, std::move(kind), std::move(text), {}, {}});
    return entries.back();
  };
  if (settings.scheduleEnabled == 0) {
    add(0, "scheduler", "scheduling is off (scheduleEnabled 0): the scheduler raises no send");
  }

  std::size_t nextFault = 0;
  auto applyFaults = [&] {
    while (nextFault < in.faults.size() && in.faults[nextFault].tick <= panel.Ticks()) {
      const TimedFault& f = in.faults[nextFault++];
      ApplyFault(f.order, link, panel);
      RunEntry& e = add(f.tick, "fault", "modem fault " + f.order.text);
      e.fields.emplace_back("fault", JsonString(f.order.text));
    }
  };
  // Faults fall due during a transmission too.
  pipeline.onCall = [&](const std::string&, host::Panel&) { applyFaults(); };

  const int bound = (4 + 2 * 327) * (10 * settings.replyTimeout + 10);
  const std::uint32_t interval =
      static_cast<std::uint32_t>(settings.sendInterval) * kTicksPerInterval;
  std::uint16_t mask = 0;
  std::size_t nextChange = 0;
  bool holding = false;
  // Whether the active events changed since the last send raised (before the
  // first, they are news).
  bool changedSinceSend = true;
  bool lastFailed = false;
  std::uint32_t lastFailedAt = 0;
  int& sends = result.sends;
  int& delivered = result.delivered;

  while (panel.Ticks() < in.end) {
    const std::uint32_t now = panel.Ticks();
    while (nextChange < in.changes.size() && in.changes[nextChange].tick <= now) {
      const MaskChange& c = in.changes[nextChange++];
      if (c.mask == mask) continue;
      RunEntry& e = add(c.tick, "events", Hex4(c.mask) + ": " + EventNames(settings, c.mask));
      e.fields.emplace_back("mask", std::to_string(c.mask));
      mask = c.mask;
      changedSinceSend = true;
    }
    applyFaults();

    // What the scheduler remembers of the last send, to tell a held send.
    std::string bytes;
    work.Read("SMSServerProfile.bin", &bytes);
    const host::ServerProfile memory = host::DecodeServerProfile(bytes).value;
    const std::uint32_t lastSend = now < memory.lastSendTick ? 0 : memory.lastSendTick;
    const bool failed = host::LastSendFailed(memory);
    const bool wanted = settings.scheduleEnabled != 0 &&
                        (settings.sendMode == 0 ? mask != 0 : failed || mask != memory.lastMask);
    const std::string why =
        settings.sendMode == 0 ? "mode 0: events " + Hex4(mask) + " active"
        : failed ? "mode 1: the last send did not go out; the events are now " + Hex4(mask)
                 : "mode 1: the active events changed from " + Hex4(memory.lastMask) + " to " +
                       Hex4(mask);

    link.ClearTrace();
    const std::size_t inboxBefore = link.modem.inbox().All().size();
    const host::PipelineRun run = pipeline.Run(panel, link, mask, /*forceSend=*/false, bound);
    if (!run.sendRaised) {
      if (IsSchedulerStop(run.result) && run.stoppedAt == "srv_dispatch") {
        RunEntry& e =
            add(now, "scheduler", "srv_dispatch stopped with " + ResultCodeText(run.result));
        e.fields.emplace_back("code", std::to_string(run.result));
        result.schedulerFailed = true;
        break;
      }
      // Mode 0 repeats a send every interval while events are active: the wait
      // for the next repeat is the period, not a hold. A send is held back
      // when it is news: in mode 1 always, in mode 0 when the active events
      // changed (or came back) since the last send, or that send did not go out.
      const bool news = settings.sendMode != 0 || failed || changedSinceSend;
      const bool held = wanted && news && now < lastSend + interval;
      if (held && !holding) {
        const std::string from = sends == 0 && lastSend == 0
                                     ? "the interval runs from the panel's start at " + ClockText(0)
                                     : "the last send was at " + ClockText(lastSend);
        RunEntry& e = add(now, "held",
                          "a send is due (" + why + ") but held back by the interval: " + from +
                              ", the next may go at " + ClockText(lastSend + interval));
        e.fields.emplace_back("mayGo", JsonString(ClockText(lastSend + interval)));
        e.fields.emplace_back("mayGoTick", std::to_string(lastSend + interval));
      }
      holding = held;
      continue;
    }
    holding = false;
    changedSinceSend = false;
    ++sends;
    {
      RunEntry& e =
          add(now, "raised",
              why + (lastFailed ? "; a retry after the failed send at " + ClockText(lastFailedAt)
                                : ""));
      e.fields.emplace_back("why", JsonString(settings.sendMode == 0 ? "active" : "changed"));
      e.fields.emplace_back("mask", std::to_string(mask));
      e.fields.emplace_back("retry", lastFailed ? "true" : "false");
    }

    // The transmission, judged per recipient.
    const std::vector<Exchange> exchanges = ParseTrace(link.TraceText());
    const std::vector<host::ReceivedSms>& all = link.modem.inbox().All();
    const std::vector<host::ReceivedSms> received(all.begin() + static_cast<long>(inboxBefore),
                                                  all.end());
    std::string failure;
    if (run.result != TransmitComplete) {
      failure =
          ResultCodeText(run.result) + " at " + run.stoppedAt + "; " + LastExchangeText(exchanges);
    }
    const std::vector<RecipientOutcome> outcomes =
        JudgeRecipients(settings.numbers, exchanges, &received, failure);
    const bool ok = run.result == TransmitComplete && AllOk(outcomes);
    {
      RunEntry& e = add(
          panel.Ticks(), "outcome",
          std::string(ok ? "delivered to every recipient" : "NOT delivered to every recipient") +
              " (result " + ResultCodeText(run.result) + ")");
      std::string lines = OutcomeLines(outcomes, false, "");
      std::string recipients;
      for (const RecipientOutcome& r : outcomes) {
        std::string refs;
        for (int ref : r.references) refs += (refs.empty() ? "" : ", ") + std::to_string(ref);
        recipients += std::string(recipients.empty() ? "" : ", ") +
                      "{\"number\": " + JsonString(r.number) +
                      ", \"delivered\": " + (r.ok ? "true" : "false") + ", \"references\": [" +
                      refs + "], \"why\": " + JsonString(r.why) + "}";
      }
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
      for (const PduSend& p : pdus) {
        if (p.accepted && p.destination == sms.number) when = p.tick;
      }
      RunEntry& e = add(when, "received",
                        sms.number + ", " + std::to_string(sms.parts) +
                            (sms.parts == 1 ? " part" : " parts") + ":");
      std::string text = sms.text;
      while (!text.empty() && text.back() == '\n') text.pop_back();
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

  std::stable_sort(entries.begin(), entries.end(),
                   [](const RunEntry& a, const RunEntry& b) { return a.tick < b.tick; });
  // What the run ended before.
  for (; nextChange < in.changes.size(); ++nextChange) {
    const MaskChange& c = in.changes[nextChange];
    result.notPlayed.push_back({c.tick, "events", Hex4(c.mask), {}, {}});
  }
  for (; nextFault < in.faults.size(); ++nextFault) {
    const TimedFault& f = in.faults[nextFault];
    result.notPlayed.push_back({f.tick, "fault", f.order.text, {}, {}});
  }
  std::stable_sort(result.notPlayed.begin(), result.notPlayed.end(),
                   [](const RunEntry& a, const RunEntry& b) { return a.tick < b.tick; });
  return result;
}

}  // namespace panelsim
