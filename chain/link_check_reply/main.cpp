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

// 1 when the reply satisfies the request type (the send state), else 0. A
// reply counts by its final result: "OK" after the set-up commands and the
// PDU data, the prompt after AT+CMGS. Unsolicited lines, noise or an ERROR
// are not acceptable, so the checker waits on until its time-out.
int CheckResponse(std::uint16_t request, std::span<const char> reply) {
  switch (request) {
    case SendAt:
    case SendEchoOff:
    case SendPduMode:
    case SendCharset:
    case SendData: return JudgeAnswer(reply, ExpectOk) == AnswerAccepted ? 1 : 0;
    case SendAnnounce: return JudgeAnswer(reply, ExpectPrompt) == AnswerAccepted ? 1 : 0;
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

  // The first half of a long part record is accepted without an answer.
  bool accepted = (GetRecordWord(record, CheckerFlagsWord) & SecondHalfPending) != 0 ||
                  CheckResponse(GetRecordWord(record, CheckerSendStateWord), reply) == 1;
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
