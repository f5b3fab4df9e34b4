// Modem replies in LW 100..199, any 200 bytes, as the chain's reply checker
// judges them for each request type and as both transmitters see and check
// them for a command line, an AT+CMGS or a PDU line, before and after the
// reply time-out. A reply is the text up to its first NUL or all 200 bytes,
// and counts by its final result (reply_judge.h).
//
// Input: the 200 reply bytes, then (from the end) the request type, the
// script line answered, the ticks since it went out and whether the
// scheduler's SMSServerProfile.bin exists.
#include <fuzzer/FuzzedDataProvider.h>

#include "fixtures.h"
#include "reply_judge.h"
#include "transmitter.h"

namespace {

using namespace fuzz;

constexpr int kLineIndex = reg::kServerLineIndex, kLineCount = reg::kServerLineCount,
              kSentTick = reg::kServerSentTick;
constexpr std::uint32_t kSent = 1000;  // the reply time-out of 3 runs out at 1030

// The lines a reply may answer: a command, AT+CMGS, a PDU, AT+CMGS in lower case.
const std::vector<std::string> kLines = {
    "AT\r\n", "AT+CMGS=17\r\n", "0001000B910721436587F900080400410042\x1A", "at+cmgs=9\r\n"};

// Whether the chain's checker takes `reply` for request type `request`: OK
// after the set-up commands, the prompt after AT+CMGS, the reference and OK
// after the PDU data, anything for a type outside the table (the Esc, state
// 3, only after its settling time).
bool Satisfies(std::uint16_t request, const std::string& reply) {
  switch (request) {
    case SendAt:
    case SendEchoOff:
    case SendPduMode:
    case SendCharset: return Judge(reply, Awaits::Ok) == Verdict::Accepted;
    case SendData: return Judge(reply, Awaits::Reference) == Verdict::Accepted;
    case SendAnnounce: return Judge(reply, Awaits::Prompt) == Verdict::Accepted;
    default: return true;
  }
}

void Checker(Harness& h, std::uint16_t request, const std::string& area) {
  const char* p = "link_check_reply";
  h.SetPair(DeviceLW, reg::kTickCounter, 1000);
  h.SetPair(DeviceLW, 1007, 1000);
  h.SetRecord(0, 0x20);
  h.SetRecord(1, 0);
  h.SetRecord(2, request);
  h.SetRecord(3, 1);
  h.SetRecord(4, 0);  // time-out 0: a reply that does not satisfy fails at once
  h.Call(p);
  if (request == SendCancel) {  // sent at this tick: the Esc still settles
    Expect(h.Record(0) == 0x20 && h.Record(1) == 0, p, "the Esc is judged before it settled");
    return;
  }
  bool accepted = Satisfies(request, area);
  Expect(h.Record(0) == (accepted ? 0x80 : 0x40), p,
         "request " + std::to_string(request) + " judged wrongly");
  Expect(h.Record(1) == (accepted ? 0 : 0x20), p, "failure mask");
}

void Transmitter(Harness& h, const char* p, const Bytes& area, std::size_t line,
                 std::uint8_t elapsed, bool profile) {
  std::string reply = AsString(area);
  Verdict verdict = Judge(reply, AwaitsOf(kLines[line]));
  std::string context = ", reply " + Describe(verdict) + " for line " + std::to_string(line) +
                        ", " + std::to_string(elapsed) + " ticks after it went out";
  auto prepare = [&](std::uint32_t state) {
    h.WriteFile("SMSMessage.at", RecordFile(kLines));
    if (profile) {
      h.WriteFile("SMSServerProfile.bin", ServerProfileFile(5, 900, 900));
    } else {
      h.RemoveFile("SMSServerProfile.bin");
    }
    ServerBlock(h, state, ScriptReady);
    h.SetPair(DeviceLW, kSentTick, kSent);
    h.SetWord(DeviceLW, kLineIndex, static_cast<std::uint16_t>(line));
    h.SetWord(DeviceLW, kLineCount, static_cast<std::uint16_t>(kLines.size()));
    h.SetPair(DeviceLW, reg::kTickCounter, kSent + elapsed);
    h.SetBytes(DeviceLW, 100, area);
  };
  // Waiting: any first byte but NUL is a reply, judged on the next call.
  prepare(StateAwaitReply);
  TransmitterWorld waited = CheckedTransmitterCall(h, p, context);
  std::uint32_t seen = area[0] != 0 ? StateCheckReply : elapsed < 30 ? StateAwaitReply : StateIdle;
  Expect(BlockPair(waited.block, reg::kServerState) == seen, p, "reply seen wrongly" + context);
  // Checking: accepted moves on, rejected stops with 229, anything else
  // waits until the time-out.
  prepare(StateCheckReply);
  TransmitterWorld checked = CheckedTransmitterCall(h, p, context);
  std::uint16_t code = checked.block[7];
  std::uint32_t state = BlockPair(checked.block, reg::kServerState);
  switch (verdict) {
    case Verdict::Accepted:
      Expect(code == 0 && state == StateSendLine && checked.block[12] == line + 1, p,
             "not accepted" + context);
      break;
    case Verdict::Rejected:
      Expect(code == ErrModemError && state == StateIdle, p, "not refused with 229" + context);
      break;
    case Verdict::Pending:
      if (elapsed < 30) {
        Expect(code == 0 && state == StateCheckReply, p, "stopped before the time-out" + context);
      } else {
        Expect(code == ErrReplyTimeout && state == StateIdle, p,
               "no 230 at the time-out" + context);
      }
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto request = in.ConsumeIntegral<std::uint16_t>();
  auto line = in.ConsumeIntegralInRange<std::size_t>(0, kLines.size() - 1);
  auto elapsed = in.ConsumeIntegral<std::uint8_t>();
  bool profile = in.ConsumeBool();
  Bytes bytes = Padded(in.ConsumeRemainingBytes<std::uint8_t>(), 200);
  std::string area = AsString(bytes);

  Harness& h = Harness::Get();
  h.Reset();
  h.WriteFile("SMSProfile_1.bin", SendSettingsFile(1, 0, 1, 3));
  h.SetBytes(DeviceLW, 100, bytes);
  Checker(h, request, area);
  Checker(h, static_cast<std::uint16_t>(1u << (request % 7)), area);
  Transmitter(h, "srv_transmit", bytes, line, elapsed, profile);
  Transmitter(h, "srv_transmit_alt", bytes, line, elapsed, profile);
  return 0;
}
