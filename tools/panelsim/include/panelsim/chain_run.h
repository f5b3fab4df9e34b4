// Alarm messages through the chain generation as a panel project wires it:
// the recipe in the recipe registers, the numbers encoded by
// link_encode_number, then the sequencer, composer, PDU structure builder,
// sender, reply checker and error reporter driven by the chain dispatcher,
// against the emulated modem or a real one; what became of each message per
// recipient.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/modem_link.h"
#include "host/sms.h"
#include "panelsim/outcome.h"

namespace panelsim {

struct ChainRunInput {
  std::string plugins;
  std::string composer = "link_compose_alarms";
  std::string title;                // UTF-8
  std::vector<std::string> alarms;  // UTF-8, at most 16
  std::vector<std::string> phones;  // national numbers, at most 5
  std::uint16_t maskA = 0;
  std::uint16_t maskB = 0;
  int messages = 1;
  int timeout = 60;                  // the reply time-out, units of 10 ticks
  std::vector<std::string> silent;   // commands the emulated modem leaves unanswered
  std::vector<FaultSpec> faults;     // armed on the emulated modem before the first message
  host::ModemPort* modem = nullptr;  // a real modem; null: the emulated one
};

struct ChainCall {
  std::uint32_t tick = 0;
  int macro = 0;
};

struct ChainMessage {
  std::vector<ChainCall> calls;  // every macro call, in order
  // The link's trace of this message, as shown: without the note that the
  // first half of a PDU given in two drew no answer (it draws none by design).
  std::string traffic;
  std::string status;  // the status text the chain left
  int callCount = 0;
  bool atRest = false;  // the chain came back to rest
  bool ok = false;      // ended well and every recipient delivered (sent)
  std::vector<RecipientOutcome> outcomes;
};

struct ChainRun {
  std::string error;  // the plug-ins could not be loaded: nothing ran
  std::vector<std::pair<std::string, std::string>> destinations;  // number, encoded address
  std::vector<ChainMessage> messages;
  std::vector<std::string> violations;      // record words written outside the binding
  std::vector<host::ReceivedSms> received;  // the emulated modem's phones
  bool Ok() const;
};

ChainRun RunChainMessages(const ChainRunInput& in);

// What macro number `macro` is in the chain, by plug-in name.
const char* ChainMacroName(int macro, const std::string& composer);

}  // namespace panelsim
