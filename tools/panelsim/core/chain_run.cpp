/*
 * Runs the message chain on a simulated panel for a given number of messages, against the emulated
 * modem or a real port, and judges each message. RunChainMessages writes the recipe into device
 * words, loads the number encoder and calls it once so the destinations are in place, then
 * attaches the chain and steps it once per message. The onCall hook records every call on the
 * current message and moves the link on by one tick. The trace, the parsed exchanges and the
 * emulated inbox grow over the whole run, so each message takes only the part added since the
 * previous one and is judged by that alone.
 */
#include "panelsim/chain_run.h"

#include <algorithm>
#include <string_view>

#include "host/chain.h"
#include "host/layout.h"
#include "host/panel.h"
#include "host/plugin.h"
#include "host/text.h"
#include "macro/codes.h"

namespace panelsim {
namespace {

namespace reg = host::reg;

// A bound on the calls of one message: far past any the chain needs.
constexpr int kCallLimit = 100000;

// The link notes a PDU line that draws no answer because the PDU has not
// ended. The sender gives a long PDU in two halves, and the first half draws
// no answer by design: where the rest of the PDU follows, the note is no
// problem and is not shown. It stays where nothing more of the PDU came.
std::string ShownTraffic(const std::string& trace) {
  constexpr std::string_view kNote = "!! no answer yet (PDU not ended)";
  // "<tick> <mark> <text>": the mark and text of a line.
  auto body = [](std::string_view line) {
    // Skips any leading spaces before the tick, then takes what follows the first space after it:
    // "   42 -> AT" gives "-> AT". A line with no space after its tick gives an empty body, so it
    // never matches the note.
    const std::size_t stamp = line.find_first_not_of(' ');
    const std::size_t space = line.find(' ', stamp == std::string_view::npos ? 0 : stamp);
    return space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  };
  std::vector<std::string_view> lines;
  // Each piece keeps its '\n', so joining the kept pieces reproduces the trace byte for byte. A
  // last line without '\n' ends at size(), substr clamps the length, and `at` passes the end.
  for (std::size_t at = 0; at < trace.size();) {
    const std::size_t end = std::min(trace.find('\n', at), trace.size());
    lines.push_back(std::string_view(trace).substr(at, end + 1 - at));
    at = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A note is dropped only when a next line exists and sends more ("-> ") that does not start
    // with "<ESC>"; a note on the last line, or one followed by an answer or an "<ESC>" line, is
    // kept.
    if (body(lines[i]).substr(0, kNote.size()) == kNote && i + 1 < lines.size()) {
      const std::string_view next = body(lines[i + 1]);
      if (next.substr(0, 3) == "-> " && next.substr(3, 5) != "<ESC>") continue;
    }
    out += lines[i];
  }
  return out;
}

// Every one of the kChainEntries alarm texts is written, those past in.alarms as empty text. The
// phone count goes in as 16 bits, and each number in its own kPhoneNumberWords slot.
void PutRecipe(host::Panel& panel, const ChainRunInput& in) {
  panel.Word(DeviceRW, reg::kAlarmMaskA) = in.maskA;
  panel.Word(DeviceRW, reg::kAlarmMaskB) = in.maskB;
  panel.PutUnits(DeviceRW, reg::kAlarmTitle, host::Utf8ToUcs2(in.title), reg::kChainTextWords);
  for (int e = 0; e < reg::kChainEntries; ++e) {
    const std::size_t i = static_cast<std::size_t>(e);
    panel.PutUnits(DeviceRW, reg::kAlarmText + reg::kChainTextWords * e,
                   i < in.alarms.size() ? host::Utf8ToUcs2(in.alarms[i]) : u"",
                   reg::kChainTextWords);
  }
  panel.Word(DeviceRW, reg::kPhoneCount) = static_cast<std::uint16_t>(in.phones.size());
  for (std::size_t i = 0; i < in.phones.size(); ++i) {
    panel.PutText(DeviceRW, reg::kPhoneNumber + reg::kPhoneNumberWords * static_cast<int>(i),
                  in.phones[i], reg::kPhoneNumberWords);
  }
}

}  // namespace

// An empty run with no error and no violations counts as ok, because all_of is true on an empty
// range.
bool ChainRun::Ok() const {
  return error.empty() && violations.empty() &&
         std::all_of(messages.begin(), messages.end(), [](const ChainMessage& m) { return m.ok; });
}

// For the composer the result points into `composer`, so it is valid only while that string lives.
// Any other macro number gives "?".
const char* ChainMacroName(int macro, const std::string& composer) {
  switch (macro) {
    case ComposerMacro: return composer.c_str();
    case PduBuilderMacro: return "PDU structure builder (host)";
    case SenderMacro: return "link_send_sequence";
    case CheckerMacro: return "link_check_reply";
    case ErrorReporterMacro: return "link_report_error";
    case SequencerMacro: return "link_sequencer";
    default: return "?";
  }
}

ChainRun RunChainMessages(const ChainRunInput& in) {
  ChainRun out;
  host::Panel panel;
  host::ModemLink emulated;
  // Silent commands and faults are armed on the emulated modem and panel before anything runs.
  // With a real modem given, the emulated one is not the link, so its faults act only through the
  // panel.
  for (const std::string& c : in.silent) {
    emulated.modem.faults.push_back(host::ModemFault::Silent(c, 1));
  }
  for (const FaultSpec& f : in.faults) ApplyFault(f, emulated, panel);
  host::ModemPort& link = in.modem != nullptr ? *in.modem : emulated;
  PutRecipe(panel, in);

  auto encoder =
      host::Plugin::Load(in.plugins + "/" + host::PluginFileName("link_encode_number"), &out.error);
  host::ChainDispatcher chain(panel);
  // On a failed load or attach, out.error already holds the reason and no message is run.
  if (!encoder || !chain.AttachChain(in.plugins, &out.error, in.composer)) return out;
  // Ok() treats any text in error as failure, so it is emptied once both steps succeeded.
  out.error.clear();
  // One encoder call converts every phone number at once; each number is then paired with the
  // words read back from its destination slot.
  encoder->Call(panel);
  for (std::size_t i = 0; i < in.phones.size(); ++i) {
    const int at = reg::kDestination + reg::kDestinationWords * static_cast<int>(i);
    out.destinations.emplace_back(in.phones[i],
                                  panel.GetText(DeviceRW, at, reg::kDestinationWords));
  }

  chain.values.replyTimeout = static_cast<std::uint16_t>(in.timeout);
  ChainMessage* current = nullptr;
  // `current` is set before each StartMessage, so the hook always appends to the message being
  // run.
  chain.onCall = [&](int macro) {
    current->calls.push_back({panel.Ticks(), macro});
    link.AfterCall(panel);
    link.Tick(panel);
  };
  std::size_t traced = 0;
  std::size_t exchangesBefore = 0;
  std::size_t receivedBefore = 0;
  for (int m = 1; m <= in.messages; ++m) {
    ChainMessage& message = out.messages.emplace_back();
    current = &message;
    chain.StartMessage();
    // Stops when the chain reports it has finished (a negative step) or after kCallLimit calls,
    // which also leaves callCount at that limit.
    while (chain.Step() >= 0 && ++message.callCount < kCallLimit) {
    }
    const std::string trace = link.TraceText();
    // `traced` marks where the previous message's part of the trace ended; min keeps substr in
    // range if the trace came back shorter.
    message.traffic = ShownTraffic(trace.substr(std::min(traced, trace.size())));
    traced = trace.size();
    message.status = panel.GetText(DeviceRW, reg::kStatusText, reg::kStatusTextWords);
    message.atRest = chain.AtRest();
    // Each recipient of this message by the modem's answers to its PDUs and,
    // on the emulated modem, by what its phone received.
    const std::vector<Exchange> exchanges = ParseTrace(trace);
    const std::vector<Exchange> mine(
        exchanges.begin() + static_cast<long>(std::min(exchangesBefore, exchanges.size())),
        exchanges.end());
    exchangesBefore = exchanges.size();
    const std::vector<host::ReceivedSms>& all = emulated.modem.inbox().All();
    const std::vector<host::ReceivedSms> received(
        all.begin() + static_cast<long>(std::min(receivedBefore, all.size())), all.end());
    receivedBefore = all.size();
    std::string failure;
    // Any status not starting with the success text fails the message, and the failure quotes the
    // status and the last exchange.
    if (message.status.rfind("SMS has been send successfully", 0) != 0) {
      failure = "status text \"" + message.status + "\"; " + LastExchangeText(mine);
    }
    // With a real modem no inbox is passed, so recipients are judged only by the modem's answers.
    message.outcomes =
        JudgeRecipients(in.phones, mine, in.modem != nullptr ? nullptr : &received, failure);
    const bool errorText = message.status.rfind("ERROR", 0) == 0;
    // Needs the chain at rest as well, and uses chain.violations as it stands after this message.
    message.ok = failure.empty() && AllOk(message.outcomes) && !errorText && message.atRest &&
                 chain.violations.empty();
  }
  out.violations = chain.violations;
  // The inbox is only known on the emulated modem.
  if (in.modem == nullptr) out.received = emulated.modem.inbox().All();
  return out;
}

}  // namespace panelsim
