/*
 * Runs a chain of macros, each a loaded plug-in or a host function, over one record of 16-bit
 * words and a shared set of ChainValues. Each macro number has a binding table naming which value
 * travels in which record word. StartMessage or StartConnection sets a bit in a vector, and each
 * Step picks the lowest set bit, copies the bound values into the record, calls that macro and
 * copies them back. A macro hands control on by writing the next bit into its vector word, so the
 * chain advances only as long as callers keep calling Step. Words outside the binding are filled
 * with a marker before the call, and any that no longer hold it afterwards are logged in
 * violations.
 */
#include "host/chain.h"

#include <algorithm>

#include "macro/codes.h"

namespace host {
namespace {

using V = ChainValues;

// The binding table: which word of which macro's record carries which value.
constexpr ChainBinding kComposer[] = {
    {&V::macroVector, ComposerVectorWord},
    {&V::failureMask, ComposerFailureWord},
};
constexpr ChainBinding kPduBuilder[] = {
    {&V::macroVector, PduBuilderVectorWord},
    {&V::failureMask, PduBuilderFailureWord},
};
// Only the sender's binding carries partIndex and partOffset, and it has no failure word.
constexpr ChainBinding kSender[] = {
    // clang-format off
    {&V::macroVector, SenderVectorWord},     {&V::sendFlags, SenderFlagsWord},
    {&V::sendState, SenderStateWord},        {&V::partIndex, SenderPartIndexWord},
    {&V::partOffset, SenderPartOffsetWord},
    // clang-format on
};
constexpr ChainBinding kChecker[] = {
    // clang-format off
    {&V::macroVector, CheckerVectorWord},    {&V::failureMask, CheckerFailureWord},
    {&V::sendState, CheckerSendStateWord},   {&V::sendFlags, CheckerFlagsWord},
    {&V::replyTimeout, CheckerTimeoutWord},
    // clang-format on
};
constexpr ChainBinding kReporter[] = {
    // clang-format off
    {&V::macroVector, ReporterVectorWord},   {&V::failureMask, ReporterFailureWord},
    {&V::sendFlags, ReporterFlagsWord},      {&V::sendState, ReporterSendStateWord},
    {&V::sequencerState, ReporterSequencerStateWord},
    // clang-format on
};
constexpr ChainBinding kSequencer[] = {
    {&V::macroVector, SequencerVectorWord},
    {&V::failureMask, SequencerFailureWord},
    {&V::sequencerState, SequencerStateWord},
    {&V::sendState, SequencerSendStateWord},
};
// Both connection macros share one profile command word and one vector word; only the
// after-command macro also receives replyTimeout, at kConnectionTimeoutWord.
constexpr ChainBinding kConnection[] = {
    {&V::profileCommand, GprsProfileCommandWord},
    {&V::connectionVector, GprsMacroVectorWord},
};
constexpr ChainBinding kAfterConnection[] = {
    {&V::profileCommand, GprsProfileCommandWord},
    {&V::connectionVector, GprsMacroVectorWord},
    {&V::replyTimeout, kConnectionTimeoutWord},
};

// What the record's unbound words hold during a call, to see a macro that
// writes outside its binding.
constexpr std::uint16_t kUnbound = 0xD00D;

// Index of the least significant set bit, or -1 for 0; for example, 0x000A gives 1.
int LowestBit(std::uint16_t vector) {
  for (int n = 0; n < 16; ++n) {
    if ((vector & (1u << n)) != 0) return n;
  }
  return -1;
}

}  // namespace

// An empty span marks a number the dispatcher cannot run, and Attach uses it to refuse that
// number.
std::span<const ChainBinding> BindingOf(int macro) {
  switch (macro) {
    case ComposerMacro: return kComposer;
    case PduBuilderMacro: return kPduBuilder;
    case SenderMacro: return kSender;
    case CheckerMacro: return kChecker;
    case ErrorReporterMacro: return kReporter;
    case SequencerMacro: return kSequencer;
    case kGprsSendConnectionMacro: return kConnection;
    case kGprsAfterCommandMacro: return kAfterConnection;
    default: return {};
  }
}

// Replaces any handler already attached to the number; refuses a null plug-in or a number without
// a binding.
bool ChainDispatcher::Attach(int number, std::unique_ptr<Plugin> plugin) {
  if (BindingOf(number).empty() || !plugin) return false;
  handlers_[number] = Handler{std::move(plugin), nullptr};
  return true;
}

bool ChainDispatcher::Attach(int number, HostMacro macro) {
  if (BindingOf(number).empty() || macro == nullptr) return false;
  handlers_[number] = Handler{nullptr, macro};
  return true;
}

// The five plug-ins in the table are required: the first that fails to load returns false with
// Plugin::Load's reason, and those loaded before it stay attached. The connection plug-in is
// optional and its load error is dropped, so without it a selected connection macro makes Step
// return -2.
bool ChainDispatcher::AttachChain(const std::string& dir, std::string* error,
                                  const std::string& composer) {
  const struct {
    int number;
    std::string name;
  } plugins[] = {
      // clang-format off
      {ComposerMacro, composer},
      {SenderMacro, "link_send_sequence"},
      {CheckerMacro, "link_check_reply"},
      {ErrorReporterMacro, "link_report_error"},
      {SequencerMacro, "link_sequencer"},
      // clang-format on
  };
  for (const auto& p : plugins) {
    auto plugin = Plugin::Load(dir + "/" + PluginFileName(p.name), error);
    if (!plugin) return false;
    Attach(p.number, std::move(plugin));
  }
  std::string ignored;
  if (auto connection = Plugin::Load(dir + "/" + PluginFileName("net_send_connection"), &ignored)) {
    Attach(kGprsSendConnectionMacro, std::move(connection));
  }
  Attach(PduBuilderMacro, PduStructureBuilder);
  Attach(kGprsAfterCommandMacro, AfterConnectionCommand);
  return true;
}

// Refused while a message macro is queued or the sequencer is not idle, so a second message cannot
// start over a running one; the sequencer is the first macro run.
bool ChainDispatcher::StartMessage() {
  if (values.macroVector != 0 || values.sequencerState != SequencerIdle) return false;
  values.macroVector = static_cast<std::uint16_t>(1u << SequencerMacro);
  return true;
}

// Only one connection at a time; the command goes into profileCommand, which the after-command
// macro then advances.
bool ChainDispatcher::StartConnection(std::uint16_t command) {
  if (values.connectionVector != 0) return false;
  values.profileCommand = command;
  values.connectionVector = static_cast<std::uint16_t>(1u << kGprsSendConnectionMacro);
  return true;
}

// The message chain goes first: a connection macro is selected only while macroVector is 0.
int ChainDispatcher::Selected() const {
  int n = LowestBit(values.macroVector);
  return n >= 0 ? n : LowestBit(values.connectionVector);
}

bool ChainDispatcher::AtRest() const {
  return values.macroVector == 0 && values.failureMask == 0 &&
         values.sequencerState == SequencerIdle && values.connectionVector == 0;
}

// Returns the number of the macro run, -1 when no vector bit is set, or -2 when nothing is
// attached to the selected number (the values are then untouched).
int ChainDispatcher::Step() {
  int macro = Selected();
  if (macro < 0) return -1;
  auto handler = handlers_.find(macro);
  if (handler == handlers_.end()) return -2;
  std::span<const ChainBinding> binding = BindingOf(macro);
  std::vector<std::uint16_t>& record = panel_.record;
  // Every word starts as kUnbound so that writes outside the binding show afterwards; each binding
  // word must lie inside the record.
  std::fill(record.begin(), record.end(), kUnbound);
  for (const ChainBinding& b : binding) record[static_cast<std::size_t>(b.word)] = values.*b.value;

  if (handler->second.plugin) {
    handler->second.plugin->Call(panel_);
  } else {
    handler->second.macro(panel_, record);
  }

  // Copying back turns the macro's writes, its new vector included, into the values the next Step
  // selects from.
  for (const ChainBinding& b : binding) values.*b.value = record[static_cast<std::size_t>(b.word)];
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (record[i] == kUnbound) continue;  // the common case first: the soak steps millions of times
    bool bound = std::any_of(binding.begin(), binding.end(),
                             [i](const ChainBinding& b) { return b.word == static_cast<int>(i); });
    if (!bound) {
      violations.push_back("macro " + std::to_string(macro) + " wrote record word " +
                           std::to_string(i));
    }
  }
  // The callback, when set, sees each macro after its values have been copied back.
  if (onCall) onCall(macro);
  return macro;
}

}  // namespace host
