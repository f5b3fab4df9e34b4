// The unattended server pipeline of a station in virtual time (100 ms a
// tick, the panel's start at 0): srv_dispatch at every tick while the
// pipeline is idle, the rest of the pipeline after a raised send, against
// the emulated modem; the active events follow a timeline and modem faults
// come at their times. The run is told as a list of entries in time order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/server_pipeline.h"
#include "panelsim/outcome.h"

namespace panelsim {

// Ticks of one sendInterval unit.
inline constexpr std::uint32_t kTicksPerInterval = 600;

// The active events from `tick` on.
struct MaskChange {
  std::uint32_t tick = 0;
  std::uint16_t mask = 0;
};

// A fault of the emulated modem that falls due at `tick`.
struct TimedFault {
  std::uint32_t tick = 0;
  FaultSpec order;
};

// "0s=0x0001 90s=0,1 10m=0x0000": TIME=MASK or TIME=I,J,... (event numbers,
// as send --active takes them) items separated by blanks or lines, '#'
// starting a comment; sorted by time. `where` begins each error
// ("--events", the file's name), `numberLines` adds the line of the item.
bool ParseTimeline(const std::string& text, const std::string& where, bool numberLines,
                   std::vector<MaskChange>* out, std::string* error);
// "120s=silent:AT+CMGS".
bool ParseTimedFault(const std::string& item, TimedFault* out, std::string* error);

struct StationRunInput {
  host::ServerSettings settings;
  std::string plugins;
  host::ServerChain chain = host::ServerChain::FlagChained;
  std::vector<MaskChange> changes;  // sorted by tick
  std::vector<TimedFault> faults;   // sorted by tick
  std::uint32_t end = 0;            // the run stops before this tick
};

// The last event or fault, the send interval and two minutes.
std::uint32_t DefaultRunEnd(const host::ServerSettings& settings,
                            const std::vector<MaskChange>& changes,
                            const std::vector<TimedFault>& faults);

// One line of the run's story; `fields` are its JSON members beside time,
// tick, kind and text (values already JSON).
struct RunEntry {
  std::uint32_t tick = 0;
  std::string kind;  // events, fault, scheduler, held, raised, outcome, received
  std::string text;
  std::vector<std::string> more;  // further lines of the text output
  std::vector<std::pair<std::string, std::string>> fields;
};

struct StationRun {
  std::string error;              // why the run could not start; empty when it ran
  std::vector<RunEntry> entries;  // in time order
  // The event changes and faults of the input that fall at or after the end
  // and were not played, kind "events" or "fault", in time order.
  std::vector<RunEntry> notPlayed;
  int sends = 0;                 // sends raised
  int delivered = 0;             // of them, delivered to every recipient
  bool schedulerFailed = false;  // srv_dispatch stopped with a code of its own
  bool AllDelivered() const { return !schedulerFailed && delivered == sends; }
};

StationRun RunStation(const StationRunInput& in);

}  // namespace panelsim
