// The scheduler's own file "SMSServerProfile.bin" (last mask, last send
// tick, last check tick), whatever it holds, against the send settings and
// the event mask.
//
// Input: the file's bytes, then (from the end) the tick counter, the event
// mask, the send mode (0, 1 or 2), the send interval and the code found in
// LW 6007.
#include <fuzzer/FuzzedDataProvider.h>

#include "fixtures.h"

namespace {

using namespace fuzz;

constexpr int kMask = reg::kEventMask, kFlags = reg::kServerFlags, kState = reg::kServerState,
              kError = reg::kServerError;
constexpr char kPlugin[] = "srv_dispatch";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto now = in.ConsumeIntegral<std::uint32_t>();
  auto mask = in.ConsumeIntegral<std::uint16_t>();
  auto mode = in.ConsumeIntegralInRange<std::uint16_t>(0, 2);
  auto interval = in.ConsumeIntegral<std::uint16_t>();
  auto found = in.ConsumeIntegral<std::uint16_t>();
  Bytes file = in.ConsumeRemainingBytes<std::uint8_t>();
  Bytes record = Padded(file, 10);

  Harness& h = Harness::Get();
  h.Reset();
  h.WriteFile("SMSProfile_1.bin", SendSettingsFile(1, mode, interval, 3));
  h.WriteFile("SMSServerProfile.bin", file);
  ServerBlock(h, StateIdle, SchedulerArmed | 0x0100);
  h.SetWord(DeviceLW, kMask, mask);
  h.SetWord(DeviceLW, kError, found);
  h.SetPair(DeviceLW, reg::kTickCounter, now);
  h.Call(kPlugin);

  std::string after;
  Expect(h.ReadFile("SMSServerProfile.bin", &after), kPlugin, "the server profile is gone");
  if (mode > 1) {
    Expect(h.Word(DeviceLW, kError) == ErrBadState && h.Pair(DeviceLW, kState) == 0, kPlugin,
           "send mode 2 not refused with 228");
    Expect(after == AsString(file), kPlugin, "profile changed by a refused call");
    return 0;
  }
  std::uint16_t lastMask = U16(record, 0);
  std::uint32_t lastSend = U16(record, 2) | static_cast<std::uint32_t>(U16(record, 4)) << 16;
  std::uint32_t lastCheck = U16(record, 6) | static_cast<std::uint32_t>(U16(record, 8)) << 16;
  bool failed = lastCheck != lastSend;
  // The counter went back with a restart: the scheduler stores it as a
  // failed send at tick 0 (mask kept), so mode 1 does not take a send raised
  // before it as sent, and raises it whatever the mask is now, as it does a
  // failed one (check tick unlike send tick).
  bool restarted = now < lastSend;
  if (restarted) {
    lastSend = 0;
    failed = true;
  }
  bool wanted = mode == 0 ? mask != 0 : failed || mask != lastMask;
  bool raised = wanted && now >= lastSend + static_cast<std::uint32_t>(interval) * 600u;
  std::uint32_t flags = h.Pair(DeviceLW, kFlags);
  Expect(((flags & SendDue) != 0) == raised, kPlugin,
         "SendDue does not follow mode, mask and interval");
  // A raised send starts afresh; otherwise the code of a failed send stays.
  std::uint16_t want = raised ? 0 : CodeKeptBySchedule(found);
  Expect(h.Word(DeviceLW, kError) == want, kPlugin,
         "code " + std::to_string(h.Word(DeviceLW, kError)) + " after finding " +
             std::to_string(found));
  if (raised) {
    Expect(after == ServerProfileFile(mask, now, now), kPlugin, "profile is not mask, now, now");
    Expect(flags == (0x0100 | SendDue), kPlugin, "flags after a send");
  } else if (restarted) {
    Expect(after == ServerProfileFile(lastMask, 0, 0xFFFFFFFFu), kPlugin,
           "a restart is not remembered as a failed send at tick 0");
    Expect(flags == (0x0100 | SchedulerArmed), kPlugin, "flags changed without a send");
  } else {
    Expect(after == AsString(file), kPlugin, "profile changed without a send");
    Expect(flags == (0x0100 | SchedulerArmed), kPlugin, "flags changed without a send");
  }
  return 0;
}
