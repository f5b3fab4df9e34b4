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
  SetBlockState(m.block, StateSendLine);
  return true;
}

// The first line of a script goes out behind an Esc: a modem that still
// waits for the PDU of an earlier message whose prompt came too late gives
// that PDU up instead of taking this script's commands as PDU text. In
// command mode the modem drops it. A line of 200 bytes loses its last byte.
void CancelPendingPduInput(std::uint8_t (&work)[kWorkBytes]) {
  std::memmove(work + 1, work, kWorkBytes - 1);
  work[0] = kCancelPduInput;
}

[[nodiscard]] bool SendLine(Machine& m) {
  std::uint16_t index = m.block.word[BlockLineIndex];
  if (!(index < m.block.word[BlockLineCount])) {
    SetError(TransmitComplete, m.err);
    return false;
  }
  std::uint8_t work[kWorkBytes] = {};
  // A line the host refuses to place or announce draws no reply: the reply
  // time-out stops the machine.
  (void)ClearModemReply(m.host);
  if (!ReadLine(m, index, work)) return false;
  if (index == 0) CancelPendingPduInput(work);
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

// A send that did not go through is raised again by the scheduler: with the
// remembered mask set to 0, send mode 1 sees a change while any event is
// active, and mode 0 sends again anyway. The send tick stays, so the send
// interval still holds. A missing file needs nothing: the scheduler then
// starts from a zero record.
void MarkSendFailed() {
  std::uint8_t record[kServerProfileBytes];
  std::uint16_t ignored = 0;
  if (LoadData(kServerProfileFile, record, &ignored) != 0) return;
  if (GetU16(record + ProfileLastMask) == 0) return;
  PutU16(record + ProfileLastMask, 0);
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
