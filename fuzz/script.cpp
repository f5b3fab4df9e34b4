// The AT script "SMSMessage.at" (a line count and 200-byte lines), as both
// transmitters send it line by line. The host's part is played here: each
// raised line is taken and answered at once with a reply the input picks,
// and the tick counter moves on by 10 between calls (the reply time-out is
// 30 ticks). Every call is checked against the transmitter model; then the
// machine is started again without a script.
//
// Input: the file's bytes, then (from the end) one reply choice per line.
#include <fuzzer/FuzzedDataProvider.h>

#include "fixtures.h"
#include "reply_judge.h"
#include "transmitter.h"

namespace {

using namespace fuzz;

constexpr int kFlags = reg::kServerFlags, kState = reg::kServerState, kError = reg::kServerError,
              kLineIndex = reg::kServerLineIndex, kLineCount = reg::kServerLineCount;
constexpr std::size_t kLinesChecked = 12;
// A line takes three calls when accepted and at most four to a stop
// otherwise, so a script of up to kLinesChecked lines ends within these.
constexpr int kMaxCalls = 2 + 3 * static_cast<int>(kLinesChecked) + 4;

// Final results, an unsolicited line, noise, silence, and an OK before an
// error that only a line waiting for OK takes.
const std::string kReplies[] = {"\r\nOK\r\n",
                                "\r\n> ",
                                "\r\nERROR\r\n",
                                "\r\n+CMS ERROR: 304\r\n",
                                "\r\n+CMGS: 7\r\n\r\nOK\r\n",
                                "garbage \x7f",
                                "",
                                "\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n\r\n+CME ERROR: 3\r\n"};
constexpr int kChoices = static_cast<int>(std::size(kReplies));

void Transmit(Harness& h, const char* p, std::span<const std::uint8_t> file,
              const std::vector<int>& replies) {
  bool alt = std::string(p) == "srv_transmit_alt";
  h.WriteFile("SMSMessage.at", file);
  h.WriteFile("SMSServerProfile.bin", ServerProfileFile(5, 100, 100));
  ServerBlock(h, StateScriptReady, ScriptReady | 0x0100);
  std::size_t count = U16(file, 0);
  std::size_t line = 0;
  std::string reply;
  std::uint32_t now = 5000;
  for (int call = 0; call < kMaxCalls; ++call, now += 10) {
    h.SetPair(DeviceLW, reg::kTickCounter, now);
    CheckedTransmitterCall(h, p, ", call " + std::to_string(call));
    if (h.Bit(DeviceLB, 0) == 1 && h.Bytes(DeviceLW, 0, 1) == std::string("\x1B\0", 2)) {
      Expect(line == 0, p, "an Esc alone after the first line");
      h.TakeCommand();  // the Esc that starts the script: no answer
    } else if (h.Bit(DeviceLB, 0) == 1) {
      Expect(line < count, p, "a line past the count went out");
      h.TakeCommand();
      reply = kReplies[replies[line % replies.size()]];
      Bytes words(reply.begin(), reply.end());
      words.resize(200, 0);
      h.SetBytes(DeviceLW, 100, words);
      ++line;
    }
    if (h.Pair(DeviceLW, kState) == StateIdle) break;
  }
  if (h.Pair(DeviceLW, kState) != StateIdle) {
    Expect(count > kLinesChecked, p, "the machine did not stop");
    return;
  }
  // The run as a whole: every line taken, or a stop on the first line that
  // was not.
  std::uint16_t code = h.Word(DeviceLW, kError);
  if (count == 0) {
    Expect(code == ErrEmptyScript && line == 0, p, "an empty script did not stop with 231");
  } else if (code == TransmitComplete) {
    Expect(line == count, p, "completed with 1 before every line went out");
  } else {
    Expect(line >= 1 && h.Word(DeviceLW, kLineIndex) == line - 1, p,
           "lineIndex is not the last line sent");
    Bytes last = Padded(file.subspan(std::min(file.size(), 2 + 200 * (line - 1))), 200);
    Verdict v = Judge(reply, AwaitsOf(AsString(last)));
    std::uint16_t want = v == Verdict::Rejected ? ErrModemError : ErrReplyTimeout;
    Expect(v != Verdict::Accepted && code == want, p,
           "stopped with " + std::to_string(code) + " on a reply judged " + Describe(v));
  }
  std::uint32_t flags = alt ? 0x0100 | SchedulerArmed : 0x0100;
  Expect(h.Pair(DeviceLW, kFlags) == flags, p, "flags after the stop");
  Expect(h.HasFile("SMSMessage.at") == !alt, p, "script after the stop");
  std::string profile;
  Expect(h.ReadFile("SMSServerProfile.bin", &profile), p, "the server profile is gone");
  bool lost = alt && code != TransmitComplete;
  Expect(profile == ServerProfileFile(5, 100, lost ? ~100u : 100), p,
         "the failed-send mark after the stop");

  // Started again without a script: 254, and no line count of the script before.
  h.RemoveFile("SMSMessage.at");
  ServerBlock(h, StateScriptReady, ScriptReady | 0x0100);
  CheckedTransmitterCall(h, p, ", started without a script");
  Expect(h.Word(DeviceLW, kError) == ErrFileMissing && h.Word(DeviceLW, kLineCount) == 0, p,
         "a missing script did not stop with 254 and line count 0");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<int> replies;
  for (std::size_t i = 0; i < 4; ++i)
    replies.push_back(in.ConsumeIntegralInRange<int>(0, kChoices - 1));
  Bytes file = in.ConsumeRemainingBytes<std::uint8_t>();
  Harness& h = Harness::Get();
  h.Reset();
  h.WriteFile("SMSProfile_1.bin", SendSettingsFile(1, 0, 1, 3));
  Transmit(h, "srv_transmit", file, replies);
  Transmit(h, "srv_transmit_alt", file, replies);
  return 0;
}
