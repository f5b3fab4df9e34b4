// The host side of the modem: LW 0..99 and a raised LB 0 or transmit flag
// out, LW 100..199 in, on the panel's tick counter.
#include <cstdio>

#include "host/layout.h"
#include "host/modem_link.h"
#include "host/panel.h"

namespace host {
namespace {

constexpr std::size_t kAreaBytes = 2 * reg::kReplyWords;
// What WholeAnswer and SoFar keep of an answer that does not end: the area
// shows the last 200 bytes anyway.
constexpr std::size_t kMaxCollected = 4096;

// Keeps only the newest kMaxCollected bytes by cutting from the front. For example, 4000 bytes
// held plus 200 appended drops the first 104.
void Append(std::string& to, const std::string& bytes) {
  to += bytes;
  if (to.size() > kMaxCollected) to.erase(0, to.size() - kMaxCollected);
}

}  // namespace

std::string PlaceModemAnswer(Panel& panel, std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    if (c != '\0') text.push_back(c);
  }
  // Cutting from the front keeps the tail of an answer too long for the area.
  if (text.size() > kAreaBytes) text.erase(0, text.size() - kAreaBytes);
  for (int w = 0; w < reg::kReplyWords; ++w) {
    const std::size_t lo = static_cast<std::size_t>(2 * w);
    const unsigned a = lo < text.size() ? static_cast<unsigned char>(text[lo]) : 0u;
    // Packs the text two characters per word, low byte first. Words past the end of the text get
    // zeros, so a shorter answer leaves nothing of a longer one before it. It returns the text as
    // placed, after NUL bytes are removed and only the last kAreaBytes characters are kept.
    const unsigned b = lo + 1 < text.size() ? static_cast<unsigned char>(text[lo + 1]) : 0u;
    panel.Word(DeviceLW, reg::kReplyAddress + w) = static_cast<std::uint16_t>(a | b << 8);
  }
  return text;
}

ModemLink::ModemLink(ModemOptions options) : modem(std::move(options)) {}

void ModemLink::EmitAt(std::uint32_t tick, std::string line) {
  emissions_.push_back({tick, std::move(line)});
}

void ModemLink::Note(std::uint32_t tick, std::string text) {
  trace_.push_back({tick, ModemTraceKind::Note, std::move(text)});
}

void ModemLink::Place(Panel& panel, const std::string& text) {
  PlaceModemAnswer(panel, text);
  trace_.push_back({panel.Ticks(), ModemTraceKind::Answer, text});
}

// Moves every answer the modem has queued into pending_, with one entry per piece where an answer
// comes in pieces. Each entry is due the given delay plus the answer's own delay and the piece's
// offset after now. A note reaches the trace even when its answer has no bytes. Returns whether
// anything was queued.
bool ModemLink::TakeFromModem(std::uint32_t now, std::uint32_t delay) {
  const std::size_t before = pending_.size();
  for (ModemAnswer& a : modem.TakeAnswers()) {
    if (!a.note.empty()) Note(now, a.note);
    if (a.bytes.empty()) continue;
    if (a.pieces.empty()) {
      pending_.push_back({std::move(a.bytes), now, delay + a.delay, false});
      continue;
    }
    for (ModemAnswerPiece& piece : a.pieces) {
      pending_.push_back({std::move(piece.bytes), now, delay + a.delay + piece.after, false});
    }
  }
  // What one take brings is one reply (an Esc's "OK" and the answer of the
  // command behind it; a restart's start-up lines).
  if (pending_.size() == before) return false;
  // Only the last entry of this take closes the reply, so EachReply placement shows everything one
  // take brought as a single reply.
  pending_.back().endsReply = true;
  return true;
}

// Either the request bit in LB or the plug-in's transmit flag raises a command. Both are lowered
// before the command words are read, so one raise is taken once.
bool TakeRaisedCommand(Panel& panel, std::string* command) {
  std::uint8_t& request = panel.Bit(DeviceLB, reg::kRequestBit);
  if (request == 0 && panel.transmitFlag == 0) return false;
  request = 0;
  panel.transmitFlag = 0;
  *command = panel.GetText(DeviceLW, reg::kCommandAddress, reg::kCommandWords);
  return true;
}

// Returns false unless a command was raised. Otherwise it queues what the modem sent unprompted,
// logs the command, restarts WholeAnswer collection for it, feeds it to the modem, queues the
// answer after answerDelay and places whatever is already due.
bool ModemLink::AfterCall(Panel& panel) {
  std::string command;
  if (!TakeRaisedCommand(panel, &command)) return false;
  const std::uint32_t now = panel.Ticks();
  TakeFromModem(now, 0);  // what the modem sent on its own before the command
  trace_.push_back({now, ModemTraceKind::Command, command});
  // A real module may lose such a command; this one takes it, and its answer
  // queues behind the rest.
  if (AnswerPending()) Note(now, "sent while the modem is still answering");
  collected_.clear();
  command_ = command;
  awaiting_ = true;
  commanded_ = true;

  // Read before Receive: the time-out clock restarts only when the modem was not already waiting
  // for a PDU, so later parts of one PDU do not extend it.
  const bool awaiting = modem.AwaitingPdu();
  modem.Receive(command);
  if (!awaiting) pduSince_ = now;  // the input time-out runs from the prompt
  if (!TakeFromModem(now, answerDelay)) {
    Note(now, modem.AwaitingPdu() ? "no answer yet (PDU not ended)" : "no answer");
  }
  Deliver(panel);
  return true;
}

void ModemLink::Deliver(Panel& panel) {
  const std::uint32_t now = panel.Ticks();
  std::string arrived;
  std::size_t done = 0;
  // Entries leave strictly in queue order and delivery stops at the first one not yet due, so a
  // later entry with a shorter delay waits behind it. The unsigned subtraction keeps working when
  // the tick counter wraps.
  while (done < pending_.size() && now - pending_[done].sentAt >= pending_[done].delay) {
    Pending& p = pending_[done++];
    if (placement != AnswerPlacement::EachReply) {
      arrived += p.bytes;
      continue;
    }
    reply_ += p.bytes;
    if (p.endsReply) {
      Place(panel, reply_);
      reply_.clear();
    }
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));

  // WholeAnswer places collected bytes only once they hold a final result for the command, and
  // drops bytes that arrive with no command waiting. SoFar re-places everything collected on every
  // delivery.
  switch (placement) {
    case AnswerPlacement::EachReply: break;
    case AnswerPlacement::WholeAnswer:
      if (arrived.empty()) break;
      if (!awaiting_) {
        Note(now, "dropped, no command waits: " + VisibleText(arrived));
        break;
      }
      Append(collected_, arrived);
      if (FinalResultOf(collected_, command_) != FinalResult::None) {
        Place(panel, collected_);
        collected_.clear();
        awaiting_ = false;
      }
      break;
    case AnswerPlacement::SoFar:
      if (!arrived.empty()) Append(collected_, arrived);
      // Before the first command, with nothing received, the area is left as it is.
      if (!commanded_ && collected_.empty()) break;
      PlaceModemAnswer(panel, collected_);
      if (!arrived.empty()) trace_.push_back({now, ModemTraceKind::Answer, collected_});
      break;
  }
}

// Delivers what is already due, then steps the panel clock one tick at a time. At each tick it may
// abandon a PDU that waited pduTimeout ticks, hands the modem the emissions scheduled for exactly
// that tick, takes the modem's output and delivers again.
void ModemLink::Tick(Panel& panel, std::uint32_t n) {
  Deliver(panel);
  for (; n > 0; --n) {
    panel.Advance(1);
    const std::uint32_t now = panel.Ticks();
    if (pduTimeout != 0 && modem.AwaitingPdu() && now - pduSince_ >= pduTimeout) {
      modem.AbandonPdu();
      Note(now, "PDU input timed out");
    }
    for (std::size_t i = 0; i < emissions_.size();) {
      if (emissions_[i].tick != now) {
        ++i;
        continue;
      }
      modem.Unsolicited(emissions_[i].line);
      // i is not advanced after the erase because the next emission has moved into slot i.
      emissions_.erase(emissions_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    TakeFromModem(now, 0);  // start-up and unsolicited lines
    Deliver(panel);
  }
}

std::string TraceLines(const std::vector<ModemTraceEntry>& trace) {
  // Indexed by the kind's underlying value. Notes are printed as they are; other entries go
  // through VisibleText.
  static constexpr const char* kMarks[] = {"->", "<-", "!!"};
  std::string out;
  for (const ModemTraceEntry& e : trace) {
    char stamp[24];
    // The tick is right-aligned in ten columns, which holds any 32-bit count.
    std::snprintf(stamp, sizeof stamp, "%10lu ", static_cast<unsigned long>(e.tick));
    out += stamp;
    out += kMarks[static_cast<int>(e.kind)];
    out += ' ';
    out += e.kind == ModemTraceKind::Note ? e.text : VisibleText(e.text);
    out += '\n';
  }
  return out;
}

std::string ModemLink::TraceText() const { return TraceLines(trace_); }

}  // namespace host
