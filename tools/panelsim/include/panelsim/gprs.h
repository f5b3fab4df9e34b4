// The GPRS run: net_send_connection from the plug-in folder, once for each
// connection-profile command, in its chain with the host's macro 13, against
// the emulated modem or a real one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/modem.h"
#include "host/panel.h"

namespace panelsim {

struct GprsStep {
  std::uint16_t command = 0;  // profile command 1..7
  const char* tag = "";
  std::uint16_t vector = 0;  // record word 1 after the call
  bool placed = false;       // transmit flag raised and handed on to macro 13
  std::string sent;          // what the modem received
  std::string answer;        // LW 100..199 once the answer was due
  bool accepted = false;     // macro 13 took the answer and moved on
};

struct GprsRun {
  std::string error;                    // why nothing ran; empty when it ran
  std::vector<GprsStep> steps;          // stops at the first command not placed
  std::vector<std::string> profile;     // what the modem keeps, "0,apn,internet"
  std::string trace;                    // the modem link's trace
  std::vector<std::string> violations;  // record words written outside the chain's binding
  bool external = false;                // a real modem: the profile it keeps is not known here
};

// Runs net_send_connection from `plugins` for profile commands 1 to 7 in `dir`,
// until macro 13 has taken the last answer or refused one.
// With `modem` null the commands go to the emulated modem; otherwise to that
// port (a real modem on a serial line).
// `prepare` is called with the emulated modem before the first command (to
// arm faults).
GprsRun RunGprsProfile(const std::string& plugins, const std::string& dir,
                       host::ModemPort* modem = nullptr,
                       const std::function<void(host::ModemLink&, host::Panel&)>& prepare = {});
// The plug-in the run drives.
inline constexpr char kGprsPlugin[] = "net_send_connection";
// Whether the modem took all seven commands, with the record binding kept.
bool GprsTaken(const GprsRun& run);
// Why not, in plain words: the first command not taken and the modem's answer.
std::string GprsFailure(const GprsRun& run, bool showSecrets);
// The run as the command prints it.
std::string ShowGprs(const GprsRun& run, bool showSecrets, bool trace);

}  // namespace panelsim
