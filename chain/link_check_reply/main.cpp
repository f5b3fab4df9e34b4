// The chain's reply checker (macro 5): judges the modem's answer in
// LW 100..199 against the command the sender placed last (its send state).
// An acceptable answer hands back to the sequencer; none yet leaves the
// macro vector on this macro so that it is called again; none within the
// reply time-out selects the error reporter with this macro's failure bit.
#include <span>

#include "chain_record.h"
#include "macro/answer.h"
#include "macro/bytes.h"
#include "macro/codes.h"
#include "macro/modem.h"
#include "macro/registers.h"

namespace {

// 1 when the reply satisfies the request type (the send state). A reply
// counts by its final result: "OK" after the set-up commands, the prompt
// after AT+CMGS, "+CMGS: <n>" then "OK" after the PDU data (a bare OK, as a
// cancelled PDU input or a shifted answer gives, is no message reference).
// Unsolicited lines, noise or an ERROR are not acceptable, so the checker
// waits on until its time-out.
int CheckResponse(std::uint16_t request, std::span<const char> reply) {
  switch (request) {
    case SendAt:
    case SendEchoOff:
    case SendPduMode:
    case SendCharset: return JudgeAnswer(reply, ExpectOk) == AnswerAccepted ? 1 : 0;
    case SendAnnounce: return JudgeAnswer(reply, ExpectPrompt) == AnswerAccepted ? 1 : 0;
    case SendData: return JudgeAnswer(reply, ExpectSent) == AnswerAccepted ? 1 : 0;
    default: return 1;
  }
}

std::uint32_t ReadSentTick(HostVector host) {
  std::uint16_t words[2] = {0, 0};
  // A refused read leaves the zeros the buffer was filled with.
  (void)xReadLocal(host, "LW", kChainSentTickAddress, 2, words, 0);
  return GetWordPair(words, 0);
}

}  // namespace

extern "C" int macro_main(MacroWord, MacroWord, MacroWord, MacroWord, MacroWord, MacroWord,
                          MacroWord record, MacroWord, HostVector host) {
  std::uint32_t now = ReadTickCounter(host);
  std::uint32_t sent = ReadSentTick(host);
  char reply[kModemReplyBytes] = {};
  (void)xReadLocal(host, "LW", kModemReplyAddress, kModemReplyWords, reply, 0);  // as above

  const std::uint16_t request = GetRecordWord(record, CheckerSendStateWord);
  // The Esc before a message is answered by nothing or by anything: whatever
  // comes within its settling time is let through, to be cleared by the
  // sender with the next command; the Esc never fails.
  if (request == SendCancel && now >= sent && now - sent < kEscSettleTicks) return 0;
  // The first half of a long part record is accepted without an answer.
  bool accepted = (GetRecordWord(record, CheckerFlagsWord) & SecondHalfPending) != 0 ||
                  CheckResponse(request, reply) == 1;
  if (accepted) {
    PutRecordWord(record, CheckerVectorWord, SetMacroVector(SequencerMacro));
    return 0;
  }
  std::uint32_t limit = sent + GetRecordWord(record, CheckerTimeoutWord) * kTicksPerTimeoutUnit;
  if (limit > now) return 0;  // still waiting
  PutRecordWord(record, CheckerVectorWord, SetMacroVector(ErrorReporterMacro));
  PutRecordWord(record, CheckerFailureWord, FailedChecker);
  return 0;
}
