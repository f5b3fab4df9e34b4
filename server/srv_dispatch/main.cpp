// srv_dispatch: decides when a message is due. Mode 0 sends while any event
// is active, mode 1 when the set of active events has changed since the last
// send; two sends are at least one send interval apart. The last send is
// remembered in "SMSServerProfile.bin". A send that failed is raised again
// with the events as they are then, none included (the transmitter marks the
// record), and its code stays in LW 6007 until the next send is raised; after
// a restart of the panel mode 1 sends the events as they are again.
#include <cstring>
#include <span>

#include "macro/abi.h"
#include "macro/bytes.h"
#include "macro/codes.h"
#include "macro/modem.h"
#include "macro/registers.h"
#include "macro/server.h"
#include "server/settings.h"

namespace {

constexpr std::uint32_t kTicksPerIntervalUnit = 600;

// Fills the caller's record; it cannot fail.
void SetServerProfile(std::uint8_t* record, std::uint32_t mask, std::uint32_t sendTick,
                      std::uint32_t checkTick) {
  PutU16(record + ProfileLastMask, static_cast<std::uint16_t>(mask));
  PutU32(record + ProfileLastSendTick, sendTick);
  PutU32(record + ProfileLastCheckTick, checkTick);
}

[[nodiscard]] int SaveServerProfile(const std::uint8_t* record, std::uint16_t* err) {
  return SaveData(kServerProfileFile, std::span<const std::uint8_t>(record, kServerProfileBytes),
                  err);
}

// The last send as remembered; a missing file starts from a zero record.
[[nodiscard]] bool LoadServerProfile(std::uint8_t* record, std::uint16_t* err) {
  if (LoadData(kServerProfileFile, std::span<std::uint8_t>(record, kServerProfileBytes), 0, err) ==
      0) {
    return true;
  }
  if (*err != ErrFileMissing) {
    SetError(ErrServerProfileRead, err);
    return false;
  }
  *err = 0;
  SetServerProfile(record, 0, 0, 0);
  return SaveServerProfile(record, err) == 0;
}

// Codes this plug-in stops with itself: a call that gets past them has shown
// that their cause is gone.
bool IsSchedulerCode(std::uint16_t code) {
  switch (code) {
    case ErrServerProfileRead:
    case ErrBadState:
    case ErrRegisterRead:
    case ErrFileCreate:
    case ErrSendSettingsRead:
    case ErrGeneric: return true;
    default: return false;
  }
}

// Whether `code` in LW 6007 reports a failed step of the last send (a
// transmitter's 229 or 230, a composer's or encoder's code), which stays
// visible until the next send is raised.
bool IsFailedSend(std::uint16_t code) {
  return code != ResultOk && code != TransmitComplete && !IsSchedulerCode(code);
}

// Sets *raised when a send is raised in this call.
[[nodiscard]] bool Schedule(HostVector host, ServerControlBlock& block, std::uint16_t* err,
                            bool* raised) {
  std::uint8_t settings[kSendSettingsWords * 2];
  if (LoadData(kSendSettingsFile, settings, 0, err) != 0) {
    SetError(ErrSendSettingsRead, err);
    return false;
  }
  if (GetU16(settings + 2 * SettingScheduleEnabled) == 0) {
    SetBlockFlags(block, BlockFlagsOf(block) & ~std::uint32_t{SchedulerArmed});
    return true;
  }
  std::uint16_t mask = 0;
  if (LoadProfile(std::span<std::uint16_t>(&mask, 1), kEventMaskAddress, host, err) != 0) {
    return false;
  }
  std::uint8_t record[kServerProfileBytes];
  if (!LoadServerProfile(record, err)) return false;

  // Every record this plug-in writes holds the check tick equal to the send
  // tick; a record where they differ was marked by the transmitter: the send
  // it remembers did not go out.
  bool failed = GetU32(record + ProfileLastCheckTick) != GetU32(record + ProfileLastSendTick);
  std::uint32_t now = ReadTickCounter(host);
  PutU32(record + ProfileLastCheckTick, now);
  const std::uint16_t mode = GetU16(settings + 2 * SettingSendMode);
  if (mode > 1) {
    SetError(ErrBadState, err);
    return false;
  }
  std::uint32_t lastSend = GetU32(record + ProfileLastSendTick);
  // A counter below the last send has restarted with the panel: measure from
  // 0. A send raised before the restart may have been cut off with the power
  // before it went out, with no transmitter left to mark it failed. The
  // restart is remembered as a failed send at tick 0, so that it is not
  // forgotten once the new counter passes the old send tick: mode 1 then
  // sends the events as they are after the interval, the all-clear too.
  if (now < lastSend) {
    lastSend = 0;
    failed = true;
    std::uint8_t marked[kServerProfileBytes];
    SetServerProfile(marked, GetU16(record + ProfileLastMask), 0, ~std::uint32_t{0});
    if (SaveServerProfile(marked, err) != 0) return false;
  }

  // In mode 1 a failed send is raised again whatever the events are now:
  // with none active the message is the all-clear, without which the phones
  // would keep the alarm the failed send was about.
  const bool wanted = mode == 0 ? mask != 0 : failed || mask != GetU16(record + ProfileLastMask);
  std::uint32_t interval = GetU16(settings + 2 * SettingSendInterval) * kTicksPerIntervalUnit;
  if (!wanted || now < lastSend + interval) return true;

  SetServerProfile(record, mask, now, now);
  if (SaveServerProfile(record, err) != 0) return false;
  std::uint32_t flags = BlockFlagsOf(block) & ~std::uint32_t{SchedulerArmed};
  SetBlockFlags(block, flags | SendDue);
  *raised = true;
  return true;
}

}  // namespace

// A failure leaves state 0 and clears no flag.
constexpr BlockCallFrame kDispatchFrame{.viewWords = kBlockViewWords,
                                        .idleOnFailure = true,
                                        .flagsClearedOnFailure = 0};

extern "C" int macro_main(MacroWord, MacroWord, MacroWord, MacroWord, MacroWord, MacroWord,
                          MacroWord, MacroWord, HostVector host) {
  ServerControlBlock block;
  if (BeginBlockCall(host, block, kDispatchFrame) != 0) return 0;
  std::uint16_t* err = &block.word[BlockError];
  const std::uint16_t failedSend = IsFailedSend(*err) ? *err : std::uint16_t{ResultOk};
  *err = 0;
  bool raised = false;
  bool ok = Schedule(host, block, err, &raised);
  if (ok && !raised) *err = failedSend;
  EndBlockCall(host, block, kDispatchFrame, ok, *err);
  return 0;
}
