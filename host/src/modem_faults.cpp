// The emulated modem's faults: which fault hits a completed input, what it
// does to the answer, and how the answer is cut into pieces in time.
#include <algorithm>
#include <string>

#include "modem_core.h"

namespace host::modem_detail {
namespace {

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  return b.empty() ? a : a + "; " + b;
}

}  // namespace

const ModemFault* ModemCore::FaultFor(const std::string& name, std::uint32_t* delay) {
  const ModemFault* hit = nullptr;
  for (ModemFault& f : owner.faults) {
    if (!StartsWithAnyCase(name, f.command)) continue;
    ++f.seen;
    const bool hits = f.nth <= 0 || f.seen == f.nth || (f.persistent && f.seen > f.nth);
    if (!hits) continue;
    if (f.kind == ModemFaultKind::Late) {
      *delay += f.ticks;
    } else if (hit == nullptr) {
      hit = &f;
    }
  }
  return hit;
}

// Runs one completed input under the faults; `run` answers it when it is
// carried out, the rest of its reply `resultTicks` after the echo.
void ModemCore::Complete(const std::string& input, Input source, const std::string& echoed,
                         const Run& run, std::uint32_t resultTicks) {
  ModemAnswer a;
  a.index = ++inputs;
  a.input = input;
  a.pdu = source != Input::Line;
  const std::string name = source == Input::Pdu    ? std::string(kPduFaultPrefix) + input
                           : source == Input::Text ? std::string(kTextFaultPrefix) + input
                                                   : input;
  const ModemFault* f = FaultFor(name, &a.delay);
  const std::string echoBack = settings.echo ? echoed : std::string();  // ATE0 still echoes itself
  const ModemFaultKind kind = f ? f->kind : ModemFaultKind::Late;
  if (a.delay != 0) a.note = "fault: late by " + std::to_string(a.delay) + " ticks";
  switch (kind) {
    case ModemFaultKind::Restart:
      a.note = Join("fault: restart", a.note);
      answers.push_back(std::move(a));
      Restart();
      return;
    case ModemFaultKind::Silent:
      a.note = Join("fault: silent", a.note);
      answers.push_back(std::move(a));
      return;
    case ModemFaultKind::Noise:
      a.note = Join("fault: noise, not carried out", a.note);
      a.bytes = f->answer.empty() ? std::string(kModemGarbage) : f->answer;
      answers.push_back(std::move(a));
      return;
    case ModemFaultKind::Error:
      a.note = Join("fault: error", a.note);
      a.bytes = echoBack + (f->answer.empty() ? Final(kError) : f->answer);
      answers.push_back(std::move(a));
      return;
    default: break;
  }
  std::string note;
  const Reply reply = run(&note);
  a.note = Join(note, a.note);
  if (kind == ModemFaultKind::Garbage) {
    a.note = Join(a.note, "fault: garbage");
    a.bytes = f->answer.empty() ? std::string(kModemGarbage) : f->answer;
    answers.push_back(std::move(a));
    return;
  }
  // The reply as pieces: the echo, then the rest (after the network's time
  // for a message, later after a LateResult fault; while a call rings after a
  // CallState fault), each line on its own after a Split fault.
  std::vector<ModemAnswerPiece> pieces;
  std::uint32_t network = resultTicks;
  pieces.push_back({echoBack, 0});
  if (kind == ModemFaultKind::LateResult) {
    network += f->ticks;
    a.note = Join(a.note, "fault: result late by " + std::to_string(f->ticks) + " ticks");
  }
  if (kind == ModemFaultKind::CallState) {
    std::string lines = f->answer.empty() ? Info("RING") + Info("RING") : std::string();
    lines += Info(f->answer.empty() ? kCallStateLines[0] : f->answer);
    pieces.push_back({lines, f->ticks});
    network = std::max(network, 2 * f->ticks);
    a.note =
        Join(a.note, "fault: call-state lines " +
                         (f->answer.empty() ? std::string("RING, RING, NO CARRIER") : f->answer));
  }
  if (kind == ModemFaultKind::Glitch) {
    pieces.push_back({f->answer.empty() ? std::string(kModemGlitch) : f->answer, network});
    a.note = Join(a.note, "fault: glitch before the result");
  }
  for (const std::string& line : reply.info) pieces.push_back({line, network});
  pieces.push_back({reply.result, network});
  if (kind == ModemFaultKind::Unsolicited) {
    const std::string line = Info(f->answer);
    a.note = Join(a.note, "fault: unsolicited " + f->answer);
    switch (f->where) {
      case UnsolicitedAt::BeforeResult:
        pieces.insert(pieces.end() - 1, ModemAnswerPiece{line, network});
        break;
      case UnsolicitedAt::AfterResult: pieces.push_back({line, network + f->ticks}); break;
      case UnsolicitedAt::InsteadOfAnswer:
        for (ModemAnswerPiece& p : pieces) p.after += f->ticks;
        pieces.insert(pieces.begin(), ModemAnswerPiece{line, 0});
        break;
    }
  }
  if (kind == ModemFaultKind::Split) {
    a.note = Join(a.note, "fault: split " + std::to_string(f->ticks) + " ticks apart");
    std::uint32_t step = 0;
    for (ModemAnswerPiece& p : pieces) {
      if (p.bytes.empty()) continue;
      p.after += step;
      step += f->ticks;
    }
  }
  bool spread = false;
  for (const ModemAnswerPiece& p : pieces) {
    a.bytes += p.bytes;
    spread |= !p.bytes.empty() && p.after != 0;
  }
  if (spread) {  // one piece for what arrives at one time
    for (ModemAnswerPiece& p : pieces) {
      if (p.bytes.empty()) continue;
      if (!a.pieces.empty() && a.pieces.back().after == p.after) {
        a.pieces.back().bytes += p.bytes;
      } else {
        a.pieces.push_back(std::move(p));
      }
    }
  }
  answers.push_back(std::move(a));
}

}  // namespace host::modem_detail
