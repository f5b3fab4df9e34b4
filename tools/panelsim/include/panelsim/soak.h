// The soak: a long run of both generations in virtual time against an
// emulated modem that behaves as modules do and fails as they fail. Every
// raised send must end delivered to every recipient exactly once or with a
// code or text that says why; a send on a healthy modem must deliver; the
// heap must stay flat. A run repeats exactly with its seed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace panelsim {

struct SoakOptions {
  std::string plugins;
  long messages = 1000;
  std::uint64_t seed = 1;
  int faultPercent = 35;
  std::uint32_t pduTimeout = 0;  // ticks the modem waits for PDU text; 0: for ever, as modules do
  bool verbose = false;  // the heap every thousand messages, the traffic of failed chain messages
};

// What the messages that met one kind of modem behaviour came to.
struct SoakKindTally {
  int messages = 0;
  int sends = 0;
  int delivered = 0;
  int failed = 0;
  int violations = 0;
};

// One generation's sends.
struct SoakTally {
  std::map<std::string, int> outcomes;  // "delivered", "229 ErrModemError", an error text ...
  int sends = 0;
  int delivered = 0;
  int failed = 0;
  int notRaised = 0;
  int violations = 0;
  int healthyAfterFault = 0;  // sends on a healthy modem right after a message with a fault
  int healthyAfterFaultDelivered = 0;
};

struct SoakReport {
  // The server pipeline with flag-chained plug-ins, with error-word ones, the chain.
  SoakTally generations[3];
  std::map<std::string, SoakKindTally> kinds;  // by what the messages met
  long warmUp = 0;                             // messages before the heap counts as settled
  long long settledHeap = -1;  // bytes after the warm-up; -1 where the system does not say
  long long lastHeap = 0;      // bytes at the end
  long long peakHeap = 0;
  int Violations() const;
  bool HeapFlat() const;
};

// Told while the soak runs: lines of text as they come (violations, and what
// --verbose adds), and how far it is.
struct SoakObserver {
  std::function<void(const std::string& lines)> say;
  std::function<void(long done, long total)> progress;
};

// False with `error` when the plug-ins cannot be loaded.
bool RunSoak(const SoakOptions& options, const SoakObserver& observer, SoakReport* report,
             std::string* error);

}  // namespace panelsim
