#include "host/server_pipeline.h"

#include <algorithm>

#include "host/layout.h"
#include "macro/codes.h"

namespace host {
namespace {

constexpr int kFlags = reg::kServerFlags, kState = reg::kServerState, kError = reg::kServerError,
              kMask = reg::kEventMask;

const char* const kFlagChained[] = {"srv_store_settings",   "srv_dispatch",
                                    "srv_compose_text",     "srv_encode_pdu_alt",
                                    "srv_build_script_alt", "srv_transmit_alt"};
const char* const kErrorWordOnly[] = {"srv_store_settings", "srv_dispatch",
                                      "srv_compose_events", "srv_encode_pdu",
                                      "srv_build_script",   "srv_transmit"};

void PutUcs2(Panel& panel, int address, const std::u16string& text, int units) {
  for (int i = 0; i < units; ++i) {
    panel.Word(DeviceLW, address + i) =
        i < static_cast<int>(text.size()) ? text[static_cast<std::size_t>(i)] : 0;
  }
}

std::uint32_t Flags(Panel& p) { return p.GetPair(DeviceLW, kFlags); }
void SetFlags(Panel& p, std::uint32_t f) { p.SetPair(DeviceLW, kFlags, f); }

}  // namespace

void PutServerSettings(Panel& panel, const ServerSettings& s) {
  const int send = reg::kSendSettingsWindow;
  panel.Word(DeviceLW, send + 0) = static_cast<std::uint16_t>(s.scheduleEnabled);
  panel.Word(DeviceLW, send + 1) = static_cast<std::uint16_t>(s.sendMode);
  panel.Word(DeviceLW, send + 2) = static_cast<std::uint16_t>(s.sendInterval);
  panel.Word(DeviceLW, send + 3) = static_cast<std::uint16_t>(s.replyTimeout);
  for (int i = 0; i < reg::kRecipientsWords; ++i)
    panel.Word(DeviceLW, reg::kRecipientsWindow + i) = 0;
  const std::size_t numbers = std::min(s.numbers.size(), kRecipients);
  panel.Word(DeviceLW, reg::kRecipientsWindow) = static_cast<std::uint16_t>(numbers);
  for (std::size_t i = 0; i < numbers; ++i) {
    panel.PutText(DeviceLW, reg::kRecipientEntry + reg::kRecipientEntryWords * static_cast<int>(i),
                  s.numbers[i].substr(0, kNumberBytes), reg::kRecipientNumberWords);
  }
  PutUcs2(panel, reg::kTemplateTitle, Utf8ToUcs2(s.title), reg::kTemplateTextUnits);
  for (int i = 0; i < reg::kTemplateEventCount; ++i) {
    const int base = reg::kTemplateEvent + reg::kTemplateEventWords * i;
    const bool have = i < static_cast<int>(s.events.size());
    panel.Word(DeviceLW, base) = have && s.events[static_cast<std::size_t>(i)].enabled ? 1 : 0;
    for (int r = 1; r < reg::kTemplateEventText; ++r) panel.Word(DeviceLW, base + r) = 0;
    PutUcs2(panel, base + reg::kTemplateEventText,
            have ? Utf8ToUcs2(s.events[static_cast<std::size_t>(i)].text) : u"",
            reg::kTemplateTextUnits);
  }
}

ServerPipeline::ServerPipeline(std::string pluginDir, ServerChain chain)
    : dir_(std::move(pluginDir)), chain_(chain) {}

ServerPipeline::~ServerPipeline() = default;

bool ServerPipeline::Load(std::string* error) {
  plugins_.clear();
  names_.clear();
  const auto& names = chain_ == ServerChain::FlagChained ? kFlagChained : kErrorWordOnly;
  for (const char* name : names) {
    auto p = Plugin::Load(dir_ + "/" + PluginFileName(name), error);
    if (!p) return false;
    plugins_.push_back(std::move(p));
    names_.push_back(name);
  }
  return true;
}

int ServerPipeline::Call(const std::string& name, Panel& panel, ModemPort* link) {
  auto it = std::find(names_.begin(), names_.end(), name);
  if (it == names_.end()) return -1;
  int r = plugins_[static_cast<std::size_t>(it - names_.begin())]->Call(panel);
  if (link != nullptr) {
    link->AfterCall(panel);
    link->Tick(panel, 1);
  }
  if (onCall) onCall(name, panel);
  return r;
}

std::uint16_t ServerPipeline::StoreSettings(Panel& panel, const ServerSettings& settings) {
  PutServerSettings(panel, settings);
  panel.SetPair(DeviceLW, kState, StateStoreSettings);
  Call("srv_store_settings", panel, nullptr);
  return panel.Word(DeviceLW, kError);
}

std::uint16_t ServerPipeline::LoadSettings(Panel& panel) {
  panel.SetPair(DeviceLW, kState, StateLoadSettings);
  Call("srv_store_settings", panel, nullptr);
  return panel.Word(DeviceLW, kError);
}

PipelineRun ServerPipeline::Run(Panel& panel, ModemPort& link, std::uint16_t mask, bool forceSend,
                                int maxTransmitterCalls) {
  PipelineRun run;
  panel.Word(DeviceLW, kMask) = mask;
  auto step = [&](const std::string& name) {
    Call(name, panel, &link);
    run.steps.push_back({name, panel.Word(DeviceLW, kError)});
    return panel.Word(DeviceLW, kError);
  };
  auto stop = [&](const std::string& name) {
    run.result = panel.Word(DeviceLW, kError);
    run.stoppedAt = name;
    return run;
  };

  if (forceSend) {
    SetFlags(panel, Flags(panel) | SendDue);
  } else if (step("srv_dispatch") != 0) {
    return stop("srv_dispatch");
  }
  run.sendRaised = (Flags(panel) & SendDue) != 0;
  if (!run.sendRaised) return run;
  SetFlags(panel, Flags(panel) & ~std::uint32_t{SendDue});

  if (chain_ == ServerChain::FlagChained) {
    step("srv_compose_text");
    if (!(Flags(panel) & MessageReady)) return stop("srv_compose_text");
    SetFlags(panel, Flags(panel) & ~std::uint32_t{MessageReady});
    step("srv_encode_pdu_alt");
    if (!(Flags(panel) & FramesReady)) return stop("srv_encode_pdu_alt");
    SetFlags(panel, Flags(panel) & ~std::uint32_t{FramesReady});
    step("srv_build_script_alt");
    if (panel.GetPair(DeviceLW, kState) != StateScriptReady) return stop("srv_build_script_alt");
  } else {
    for (const char* name : {"srv_compose_events", "srv_encode_pdu", "srv_build_script"}) {
      if (step(name) != 0) return stop(name);
    }
    panel.SetPair(DeviceLW, kState, StateScriptReady);
  }

  const char* transmitter =
      chain_ == ServerChain::FlagChained ? "srv_transmit_alt" : "srv_transmit";
  while (run.transmitterCalls < maxTransmitterCalls) {
    ++run.transmitterCalls;
    Call(transmitter, panel, &link);
    if (panel.GetPair(DeviceLW, kState) == StateIdle) break;
  }
  run.steps.push_back({transmitter, panel.Word(DeviceLW, kError)});
  return stop(transmitter);
}

}  // namespace host
