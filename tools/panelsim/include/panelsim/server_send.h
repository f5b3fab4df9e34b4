// One send of the server generation as demo and send run it: the settings
// stored and loaded by srv_store_settings, the pipeline forced to send the
// given events, against the emulated modem or a real one, and what became of
// it per recipient.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/modem_link.h"
#include "host/server_pipeline.h"
#include "host/sms.h"
#include "panelsim/outcome.h"

namespace panelsim {

struct ServerSendInput {
  std::string plugins;
  host::ServerChain chain = host::ServerChain::FlagChained;
  host::ServerSettings settings;
  std::uint16_t mask = 0;
  std::vector<FaultSpec> faults;     // armed on the emulated modem before the send
  host::ModemPort* modem = nullptr;  // a real modem; null: the emulated one
  // Told as the send goes, for a command that shows it live: the plug-ins
  // are loaded; the settings are stored and loaded, the send starts; a
  // plug-in other than the transmitter was called.
  std::function<void()> onLoaded;
  std::function<void()> onStarted;
  std::function<void(const host::PipelineStep&)> onCall;
};

struct ServerSend {
  std::string loadError;           // the plug-ins could not be loaded: nothing ran
  std::uint16_t settingsCode = 0;  // what the settings store answered, 0 when stored and loaded
  std::vector<host::PipelineStep> calls;  // each plug-in called but the transmitter, with LW 6007
  host::PipelineRun run;
  std::string trace;                        // the modem link's trace
  std::vector<host::ReceivedSms> received;  // the emulated modem's phones
  std::vector<host::PendingSms> pending;    // messages with parts missing
  std::vector<RecipientOutcome> outcomes;
  bool Ok() const;  // every line sent and every recipient delivered (sent)
};

ServerSend RunServerSend(const ServerSendInput& in);

}  // namespace panelsim
