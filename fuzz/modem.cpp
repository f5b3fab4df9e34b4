// The emulated modem's command parser and PDU input: any byte stream, with
// faults on demand. What it answers may not depend on how the stream is cut
// into pieces, every input is answered once, every SMS it accepts decodes,
// and nothing it sends grows without bound.
//
// Input: the fault to arm (kind, command prefix, nth), the modem's options,
// then the stream; the last bytes also pick where the stream is cut.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <iterator>

#include "fixtures.h"
#include "host/emulated_modem.h"

namespace {

using namespace fuzz;

constexpr char kWhat[] = "EmulatedModem";
constexpr std::size_t kMaxAnswer = 4096;

const char* const kPrefixes[] = {"", "AT", "AT+CMGS", "<PDU>", "ATE0", "AT+CSCS", "<TEXT>"};

struct Run {
  std::string output;
  std::vector<host::ModemAnswer> answers;
  std::uint32_t inputs = 0;
  std::size_t sent = 0;
  std::size_t textSent = 0;
};

// Builds a fresh modem for each call, so the uncut and cut runs share no state; only the way the
// stream is split into Receive calls differs between them.
Run Feed(const host::ModemFault* fault, const std::string& stream,
         const std::vector<std::size_t>& cuts, host::ModemOptions options) {
  host::EmulatedModem modem(options);
  if (fault) modem.faults.push_back(*fault);
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    // Cuts arrive sorted, and any cut not past the last one or beyond the stream is skipped. For
    // example, cuts {0, 5, 5, 900} on a 10-byte stream feed bytes 0..5, and the line below then
    // feeds 5..10.
    if (cut <= at || cut > stream.size()) continue;
    modem.Receive(std::string_view(stream).substr(at, cut - at));
    at = cut;
  }
  // The remainder always goes in, so every byte is fed even when no cut applies.
  modem.Receive(std::string_view(stream).substr(at));
  Run r;
  r.answers = modem.TakeAnswers();
  for (const host::ModemAnswer& a : r.answers) r.output += a.bytes;
  r.inputs = modem.inputs();
  r.sent = modem.sent().size();
  r.textSent = modem.textSent().size();
  // A reply split into pieces must list them in non-decreasing `after` order, and their bytes must
  // join to exactly the reply's bytes.
  for (const host::ModemAnswer& a : r.answers) {
    if (a.pieces.empty()) continue;
    std::string joined;
    std::uint32_t after = 0;
    for (const host::ModemAnswerPiece& p : a.pieces) {
      Expect(p.after >= after, kWhat, "a piece of a reply due before the piece in front of it");
      after = p.after;
      joined += p.bytes;
    }
    Expect(joined == a.bytes, kWhat, "the pieces of a reply do not make up its bytes");
  }
  // Every SMS the modem accepted must pass the host decoder.
  for (const host::SentSms& s : modem.sent()) {
    host::SmsDecodeResult d = host::DecodeSubmitPdu(s.hex);
    Expect(d.ok, kWhat, "accepted an SMS its decoder refuses: " + d.error);
  }
  const host::SmsInbox& inbox = modem.inbox();
  // Each sent PDU must turn up exactly once: as a part of a finished message, as a received part
  // of a pending one, or as a counted duplicate.
  std::size_t parts = 0;
  for (const host::ReceivedSms& sms : inbox.All()) parts += static_cast<std::size_t>(sms.parts);
  for (const host::PendingSms& p : inbox.Pending()) parts += p.received.size();
  Expect(parts + static_cast<std::size_t>(inbox.Duplicates()) == r.sent, kWhat,
         "the inbox lost or made up parts");
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  bool armed = in.ConsumeBool();
  host::ModemFault fault;
  fault.kind = static_cast<host::ModemFaultKind>(
      in.ConsumeIntegralInRange<int>(0, host::kModemFaultKinds - 1));
  fault.command = kPrefixes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPrefixes) - 1)];
  fault.nth = in.ConsumeIntegralInRange<int>(0, 3);
  fault.persistent = in.ConsumeBool();
  fault.ticks = 5;
  // Only the Unsolicited and CallState kinds consume extra input bytes, so the layout of the bytes
  // that follow shifts with the fault kind.
  if (fault.kind == host::ModemFaultKind::Unsolicited) {
    fault.answer = host::kUnsolicitedLines[in.ConsumeIntegralInRange<std::size_t>(
        0, std::size(host::kUnsolicitedLines) - 1)];
    fault.where = static_cast<host::UnsolicitedAt>(in.ConsumeIntegralInRange<int>(0, 2));
  }
  if (fault.kind == host::ModemFaultKind::CallState && in.ConsumeBool()) {
    fault.answer = host::kCallStateLines[in.ConsumeIntegralInRange<std::size_t>(
        0, std::size(host::kCallStateLines) - 1)];
  }
  host::ModemOptions options;
  // The boot banner text comes first in the modem's answers; these lines carry index 0.
  options.bootBanner =
      in.ConsumeBool() ? std::string(host::kSysStartLines) : std::string(host::kStartUpLines);
  options.escAnswersOk = in.ConsumeBool();
  options.submitTicks = 7;
  options.escOkTicks = in.ConsumeBool() ? 3 : 0;
  options.startsInTextMode = in.ConsumeBool();
  options.lfIntoPdu = in.ConsumeBool();
  std::vector<std::size_t> cuts;
  // Four cuts in 0..512 are sorted so Feed can walk them in order; cuts past the stream's end are
  // dropped there.
  for (int i = 0; i < 4; ++i) cuts.push_back(in.ConsumeIntegralInRange<std::size_t>(0, 512));
  std::sort(cuts.begin(), cuts.end());
  std::string stream = in.ConsumeRemainingBytesAsString();

  // Both runs get the same fault and options, so any difference in output or in sent counts can
  // only come from the cutting.
  Run whole = Feed(armed ? &fault : nullptr, stream, {}, options);
  Run pieces = Feed(armed ? &fault : nullptr, stream, cuts, options);
  Expect(whole.output == pieces.output && whole.sent == pieces.sent &&
             whole.textSent == pieces.textSent,
         kWhat, "answers depend on how the stream is cut");
  std::uint32_t last = 0;
  std::uint32_t numbered = 0;
  // Answers with index 0 are skipped; every other answer must carry the next index (1, 2, 3, …)
  // with no gaps or repeats. Together with the count check below, this means each input is
  // answered exactly once.
  for (const host::ModemAnswer& a : whole.answers) {
    Expect(a.bytes.size() <= kMaxAnswer, kWhat,
           "an answer of " + std::to_string(a.bytes.size()) + " bytes");
    if (a.index == 0) continue;  // start-up lines
    Expect(a.index == last + 1, kWhat, "inputs answered out of order or twice");
    last = a.index;
    ++numbered;
  }
  Expect(numbered == whole.inputs, kWhat, "an input without its answer entry");
  return 0;
}
