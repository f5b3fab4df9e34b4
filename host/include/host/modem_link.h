// The link between a Panel's registers and a modem: what a plug-in raises in
// LW 0..99 goes to the modem, what the modem answers is placed in LW 100..199,
// in the virtual time of the panel's tick counter; and the host's reading of
// whether an answer is complete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/answer.h"
#include "host/emulated_modem.h"

namespace host {

class Panel;

// ---------------------------------------------------------------------------
// The link between a Panel and the modem.

enum class ModemTraceKind : std::uint8_t {
  Command,  // text taken from LW 0..99 and sent to the modem
  Answer,   // text placed in LW 100..199
  Note,     // what else happened: a refused PDU, a fault, no answer
};

struct ModemTraceEntry {
  std::uint32_t tick;  // LW 9034..9035 when it happened
  ModemTraceKind kind;
  std::string text;
};

// What the host does with a raised request: the emulated modem in virtual
// time (ModemLink), or a real modem on a serial line (host/serial.h).
// What every port does first after a plug-in call: when LB 0 or the
// transmit flag is raised, resets both and gives the text of LW 0..99 up to
// its first NUL (at most 200 bytes). False when nothing was raised.
bool TakeRaisedCommand(Panel& panel, std::string* command);

// Writes what a modem sent into LW 100..199 as text, NUL-padded, the way
// every port places an answer. NUL bytes are dropped: a reader takes the
// answer up to its first NUL, so a NUL of line noise would hide the rest. Of
// a longer text the area keeps the last 200 bytes, where the final result
// code is. Returns the text placed.
std::string PlaceModemAnswer(Panel& panel, std::string_view bytes);

class ModemPort {
 public:
  virtual ~ModemPort() = default;
  // Call after every plug-in call: moves a raised LB 0 or transmit flag's
  // command to the modem and resets the request. Returns whether there was one.
  virtual bool AfterCall(Panel& panel) = 0;
  // Lets n ticks of LW 9034..9035 pass, placing answers in LW 100..199.
  virtual void Tick(Panel& panel, std::uint32_t n = 1) = 0;
  // The traffic so far, one line per command, answer or note.
  virtual std::string TraceText() const = 0;
};

// How ModemLink writes what the modem sent into LW 100..199 (see above).
enum class AnswerPlacement : std::uint8_t { EachReply, WholeAnswer, SoFar };

class ModemLink : public ModemPort {
 public:
  explicit ModemLink(ModemOptions options = {});

  EmulatedModem modem;
  std::uint32_t answerDelay = 1;  // ticks from a command to its answer; 0 answers within AfterCall
  // Ticks the modem waits for a complete PDU after its prompt before it
  // gives the PDU up (AbandonPdu); 0 waits for ever, as 3GPP TS 27.005 has it.
  std::uint32_t pduTimeout = 0;
  AnswerPlacement placement = AnswerPlacement::EachReply;

  // Has the modem send an unsolicited line (see kUnsolicitedLines) when the
  // tick counter reaches `tick` during Tick().
  void EmitAt(std::uint32_t tick, std::string line);

  // Call after every plug-in call: moves a raised request to the modem.
  // Returns whether there was one.
  bool AfterCall(Panel& panel) override;
  // Advances the tick counter by n, placing each answer at the tick it falls due.
  void Tick(Panel& panel, std::uint32_t n = 1) override;
  // Places the answers due at the current tick (for tests that move the tick themselves).
  void Deliver(Panel& panel);
  // Whether some of what the modem sent has not arrived yet.
  bool AnswerPending() const { return !pending_.empty(); }
  // Unsolicited lines EmitAt scheduled that have not come yet.
  std::size_t LinesToCome() const { return emissions_.size(); }

  const std::vector<ModemTraceEntry>& trace() const { return trace_; }
  // Forgets the trace and gives its memory back.
  void ClearTrace() { std::vector<ModemTraceEntry>().swap(trace_); }
  // The trace one entry per line: tick, "->" command, "<-" answer or "!!" note,
  // control characters made visible.
  std::string TraceText() const override;

 private:
  struct Pending {
    std::string bytes;
    std::uint32_t sentAt;
    std::uint32_t delay;
    bool endsReply;  // the last piece of one reply of the modem
  };
  struct Emission {
    std::uint32_t tick;
    std::string line;
  };
  // Moves what the modem sent since the last take into the stream, sent at
  // `now` and due `delay` ticks (plus its own) later; whether any bytes came.
  bool TakeFromModem(std::uint32_t now, std::uint32_t delay);
  void Note(std::uint32_t tick, std::string text);
  void Place(Panel& panel, const std::string& text);

  std::vector<Pending> pending_;
  std::vector<Emission> emissions_;
  std::uint32_t pduSince_ = 0;  // tick of the command that prompted for a PDU
  std::string command_;         // the last command, which the answer arriving is for
  std::string reply_;           // EachReply: the reply arriving
  std::string collected_;       // WholeAnswer, SoFar: what arrived since the command
  bool awaiting_ = false;       // WholeAnswer: a command waits for its answer
  bool commanded_ = false;      // SoFar: a command went out, so every tick writes
  std::vector<ModemTraceEntry> trace_;
};

// A trace one entry per line: tick, "->" command, "<-" answer or "!!" note,
// control characters made visible.
std::string TraceLines(const std::vector<ModemTraceEntry>& trace);

}  // namespace host
