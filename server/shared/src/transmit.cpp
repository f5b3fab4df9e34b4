#include "server/transmit.h"

#include <cstdio>
#include <cstring>
#include <span>

#include "macro/answer.h"
#include "macro/bytes.h"
#include "macro/codes.h"
#include "macro/modem.h"
#include "macro/platform_file.h"
#include "macro/registers.h"
#include "macro/server.h"
#include "macro/text.h"
#include "server/script.h"
#include "server/settings.h"

namespace {

constexpr std::size_t kWorkBytes = kModemCommandBytes;  // one line or one reply
static_assert(kModemReplyBytes == kModemCommandBytes);

// Every stop, completion included, leaves state 0 and takes ScriptReady back.
constexpr BlockCallFrame kTransmitFrame{.viewWords = kTransmitterViewWords,
                                        .idleOnFailure = true,
                                        .flagsClearedOnFailure = ScriptReady};

struct Machine {
  HostVector host;
  ServerControlBlock block;
  std::uint16_t* err;  // the copy's error word
};

void ReadReply(Machine& m, std::uint8_t (&work)[kWorkBytes]) {
  std::memset(work, 0, sizeof work);
  // A refused read is no reply yet; the time-out ends the wait.
  (void)xReadLocal(m.host, "LW", kModemReplyAddress, kModemReplyWords, work, 0);
}

// Line `index` of the script as stored, 200 bytes; a line past the end of
// the file reads as zeros.
[[nodiscard]] bool ReadLine(Machine& m, std::uint16_t index, std::uint8_t (&work)[kWorkBytes]) {
  long offset = 2L + static_cast<long>(kModemCommandBytes) * index;
  return LoadData(kScriptFile, work, offset, m.err) == 0;
}

// Returns false when the machine stops. A script that cannot be read leaves
// a line count of 0, not the count of the script before.
//
// A script starts with an Esc placed on its own: a modem that still waits
// for the PDU of an earlier message (its prompt came after the time-out)
// gives that PDU up, and one in command mode drops it. Whatever the modem
// answers to it (OK, nothing, the result of the cancelled or an abandoned
// send) arrives while SendLine lets the Esc settle and is cleared with the
// reply area before the first line goes out, so no answer to the Esc is
// taken for the answer to a command.
[[nodiscard]] bool StartScript(Machine& m) {
  std::uint8_t count[2];
  bool read = LoadData(kScriptFile, count, 0, m.err) == 0;
  m.block.word[BlockLineCount] = GetU16(count);
  if (!read) return false;
  if (m.block.word[BlockLineCount] == 0) {
    SetError(ErrEmptyScript, m.err);
    return false;
  }
  m.block.word[BlockLineIndex] = 0;
  const char cancel[2] = {kCancelPduInput, '\0'};
  // A refused placement loses only the Esc; the first line still goes out.
  (void)PlaceModemCommand(m.host, cancel);
  (void)RaiseTransmitRequest(m.host);
  SetWordPair(m.block.word, BlockSentTick, ReadTickCounter(m.host));
  SetBlockState(m.block, StateSendLine);
  return true;
}

// Whether the Esc placed by StartScript has had its time to be answered. A
// counter that went back (a restart) ends the wait.
[[nodiscard]] bool EscSettled(Machine& m) {
  const std::uint32_t now = ReadTickCounter(m.host);
  const std::uint32_t sent = GetWordPair(m.block.word, BlockSentTick);
  return now < sent || now - sent >= kEscSettleTicks;
}

// A command line ends at its CR, as V.250 has it: after AT+CMGS a module
// takes a following LF as the first character of the PDU. The script keeps
// its CR LF; the line goes out without the LF.
void EndLineAtCr(std::uint8_t (&work)[kWorkBytes]) {
  std::size_t n = charlen(reinterpret_cast<const char*>(work), kWorkBytes);
  if (n >= 2 && work[n - 2] == '\r' && work[n - 1] == '\n') work[n - 1] = 0;
}

[[nodiscard]] bool SendLine(Machine& m) {
  std::uint16_t index = m.block.word[BlockLineIndex];
  if (!(index < m.block.word[BlockLineCount])) {
    SetError(TransmitComplete, m.err);
    return false;
  }
  if (index == 0 && !EscSettled(m)) return true;
  std::uint8_t work[kWorkBytes] = {};
  // A line the host refuses to place or announce draws no reply: the reply
  // time-out stops the machine.
  (void)ClearModemReply(m.host);
  if (!ReadLine(m, index, work)) return false;
  EndLineAtCr(work);
  (void)xWriteLocal(m.host, "LW", kModemCommandAddress, kModemCommandWords, work, 0);
  (void)RaiseTransmitRequest(m.host);
  SetWordPair(m.block.word, BlockSentTick, ReadTickCounter(m.host));
  SetBlockState(m.block, StateAwaitReply);
  return true;
}

// Notes the time of this check and stops with 230 once the reply time-out
// has run out since the line was sent. Returns false when the machine stops.
[[nodiscard]] bool WithinTimeout(Machine& m) {
  std::uint32_t now = ReadTickCounter(m.host);
  SetWordPair(m.block.word, BlockCheckTick, now);
  std::uint8_t settings[kSendSettingsWords * 2];
  if (LoadData(kSendSettingsFile, settings, 0, m.err) != 0) {
    SetError(ErrSendSettingsRead, m.err);
    return false;
  }
  std::uint32_t timeout = GetU16(settings + 2 * SettingReplyTimeout);
  std::uint32_t deadline =
      GetWordPair(m.block.word, BlockSentTick) + timeout * kTicksPerTimeoutUnit;
  if (now >= deadline) {
    SetError(ErrReplyTimeout, m.err);
    return false;
  }
  return true;
}

[[nodiscard]] bool AwaitReply(Machine& m) {
  std::uint8_t work[kWorkBytes];
  ReadReply(m, work);
  if (work[0] != 0) {
    SetBlockState(m.block, StateCheckReply);
    return true;
  }
  return WithinTimeout(m);
}

// Judges the reply against what its line expects. A reply without a final
// result (an unsolicited line, noise, a modem's start-up lines, the first
// part of an answer) is no answer yet: the machine stays here, reading the
// reply again on every call, until a final result or the time-out.
[[nodiscard]] bool CheckReply(Machine& m) {
  std::uint8_t line[kWorkBytes];
  if (!ReadLine(m, m.block.word[BlockLineIndex], line)) return false;
  std::uint8_t work[kWorkBytes];
  ReadReply(m, work);
  const auto text = [](const std::uint8_t(&b)[kWorkBytes]) {
    return std::span<const char>(reinterpret_cast<const char*>(b), kWorkBytes);
  };
  switch (JudgeAnswer(text(work), ExpectationOf(text(line)))) {
    case AnswerAccepted:
      SetBlockState(m.block, StateSendLine);
      m.block.word[BlockLineIndex] = static_cast<std::uint16_t>(m.block.word[BlockLineIndex] + 1);
      return true;
    case AnswerRejected: SetError(ErrModemError, m.err); return false;
    default: return WithinTimeout(m);
  }
}

// A send that did not go through is raised again by the scheduler. The mark
// is a check tick that differs from the send tick, which the scheduler never
// writes: unlike a mask it cannot be mistaken for a state of the events, so
// the retry carries the events as they are then, the all-clear included. The
// remembered mask and send tick stay, so the send interval still holds. A
// missing file needs nothing: the scheduler then starts from a zero record
// and raises what is active.
void MarkSendFailed() {
  std::uint8_t record[kServerProfileBytes];
  std::uint16_t ignored = 0;
  if (LoadData(kServerProfileFile, record, &ignored) != 0) return;
  const std::uint32_t sendTick = GetU32(record + ProfileLastSendTick);
  if (GetU32(record + ProfileLastCheckTick) != sendTick) return;
  PutU32(record + ProfileLastCheckTick, ~sendTick);
  (void)SaveData(kServerProfileFile, record, &ignored);
}

[[nodiscard]] bool Step(Machine& m) {
  switch (BlockStateOf(m.block)) {
    case StateScriptReady: return StartScript(m);
    case StateSendLine: return SendLine(m);
    case StateAwaitReply: return AwaitReply(m);
    case StateCheckReply: return CheckReply(m);
    default: SetError(ErrBadState, m.err); return false;
  }
}

}  // namespace

void TransmitStep(HostVector host, TransmitVariant variant) {
  Machine m{host, {}, nullptr};
  m.err = &m.block.word[BlockError];
  bool blockRead = BeginBlockCall(host, m.block, kTransmitFrame) == 0;
  const std::uint32_t state = BlockStateOf(m.block);
  const bool inProgress = state >= StateSendLine && state <= StateCheckReply;
  if (blockRead) {
    *m.err = 0;
    if (Step(m)) {
      EndBlockCall(host, m.block, kTransmitFrame, true, *m.err);
      return;
    }
  }
  // Stop: every way of ending the machine, completion included.
  if (variant == TransmitCleanUp) {
    SetBlockFlags(m.block, BlockFlagsOf(m.block) | SchedulerArmed);
    // A failed stop with a script still in place, or in the middle of a
    // transmission, is a message that did not go out; a call without either
    // (in state 0, say) has lost nothing. With an unreadable block nothing is
    // known: the next call, still in the state the block holds, decides.
    bool unsent =
        blockRead && *m.err != TransmitComplete && (inProgress || FileExists(kScriptFile));
    (void)std::remove(kScriptFile);
    if (unsent) MarkSendFailed();
  }
  // An unread block is not written back: the next call decides.
  if (blockRead) EndBlockCall(host, m.block, kTransmitFrame, false, *m.err);
}
