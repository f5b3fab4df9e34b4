#include "panelsim/server_send.h"

#include "host/panel.h"
#include "host/workdir.h"
#include "macro/codes.h"

namespace panelsim {

bool ServerSend::Ok() const {
  return loadError.empty() && settingsCode == 0 && run.result == TransmitComplete &&
         AllOk(outcomes);
}

ServerSend RunServerSend(const ServerSendInput& in) {
  ServerSend out;
  host::ServerPipeline pipeline(in.plugins, in.chain);
  if (!pipeline.Load(&out.loadError)) return out;
  if (in.onLoaded) in.onLoaded();
  host::WorkDir work;
  host::Panel panel;
  panel.SetTicks(1);
  host::ModemLink emulated;
  host::ModemPort& link = in.modem != nullptr ? *in.modem : emulated;
  const std::uint16_t stored = pipeline.StoreSettings(panel, in.settings);
  out.settingsCode = stored == 0 ? pipeline.LoadSettings(panel) : stored;
  if (out.settingsCode != 0) return out;
  // The transmitter is called once per step; its outcome is the run's result.
  pipeline.onCall = [&out, &in](const std::string& name, host::Panel& p) {
    if (name.rfind("srv_transmit", 0) == 0) return;
    out.calls.push_back({name, p.Word(DeviceLW, host::reg::kServerError)});
    if (in.onCall) in.onCall(out.calls.back());
  };
  for (const FaultSpec& f : in.faults) ApplyFault(f, emulated, panel);
  if (in.onStarted) in.onStarted();
  out.run = pipeline.Run(panel, link, in.mask, /*forceSend=*/true);
  out.trace = link.TraceText();
  if (in.modem == nullptr) {
    out.received = emulated.modem.inbox().All();
    out.pending = emulated.modem.inbox().Pending();
  }
  // Each recipient by what the modem answered to its PDUs and, on the
  // emulated modem, by what its phone received: never claim a send that failed.
  const std::vector<Exchange> exchanges = ParseTrace(out.trace);
  std::string failure;
  if (out.run.result != TransmitComplete) {
    failure = ResultCodeText(out.run.result) + " at " + out.run.stoppedAt + "; " +
              LastExchangeText(exchanges);
  }
  out.outcomes = JudgeRecipients(in.settings.numbers, exchanges,
                                 in.modem == nullptr ? &out.received : nullptr, failure);
  return out;
}

}  // namespace panelsim
