// A model of one call of the server transmitters (srv_transmit and
// srv_transmit_alt), written from the control block, the script layout and
// the reply rules of reply_judge.h, against which the targets check every
// call they make: what the call must leave in the control block, the command
// and reply areas, the transmit request and the two files it may touch.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "harness.h"

namespace fuzz {

// What a transmitter call reads and writes.
struct TransmitterWorld {
  std::array<std::uint16_t, 14> block{};  // LW 6000..6013
  std::string command;                    // LW 0..99, 200 bytes
  std::string reply;                      // LW 100..199, 200 bytes
  std::uint8_t request = 0;               // LB 0
  std::optional<std::string> script;      // SMSMessage.at, when it exists
  std::optional<std::string> profile;     // SMSServerProfile.bin, when it exists
  // Read only:
  std::uint32_t ticks = 0;              // LW 9034..9035
  std::optional<std::string> settings;  // SMSProfile_1.bin, when it exists
};

// The panel and the working folder as they are now.
TransmitterWorld Observe(Harness& h);

// What one call must leave. `alt` selects srv_transmit_alt, which on a stop
// also removes the script, re-arms the scheduler and clears the remembered
// mask of a send that did not go out.
TransmitterWorld TransmitterCall(TransmitterWorld world, bool alt);

// Aborts with the first difference between what a call left and the model.
void ExpectWorld(const std::string& plugin, const TransmitterWorld& want,
                 const TransmitterWorld& got, const std::string& context);

// Calls `plugin` (a transmitter) and checks the call against the model.
// Returns what the call left.
// `context` is added to the message of a difference.
TransmitterWorld CheckedTransmitterCall(Harness& h, const std::string& plugin,
                                        const std::string& context = "");

inline std::uint32_t BlockPair(const std::array<std::uint16_t, 14>& b, int lw) {
  std::size_t i = static_cast<std::size_t>(lw - 6000);
  return b[i] | static_cast<std::uint32_t>(b[i + 1]) << 16;
}

}  // namespace fuzz
