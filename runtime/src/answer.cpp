#include "macro/answer.h"

#include <cstring>

#include "macro/text.h"

namespace {

constexpr char kCtrlZ = 0x1A;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Blanks around a line do not count: spaces, and bytes that cannot be text
// (control bytes other than CR and LF, tabs among them, DEL and everything
// above ASCII), which line noise leaves before or after a result code.
bool IsBlank(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c == ' ' || (c < 0x20 && !IsLineEnd(ch)) || c >= 0x7F;
}

bool Is(const char* line, std::size_t n, const char* word) {
  return n == std::strlen(word) && std::memcmp(line, word, n) == 0;
}

bool StartsWith(const char* line, std::size_t n, const char* prefix) {
  std::size_t m = std::strlen(prefix);
  return n >= m && std::memcmp(line, prefix, m) == 0;
}

bool IsRejection(const char* line, std::size_t n) {
  return Is(line, n, "ERROR") || StartsWith(line, n, "+CMS ERROR:") ||
         StartsWith(line, n, "+CME ERROR:");
}

// "+CMGS: <mr>": the message reference, digits, perhaps with ",<scts>"
// after it.
bool IsPduResult(const char* line, std::size_t n) {
  if (!StartsWith(line, n, "+CMGS:")) return false;
  std::size_t at = 6;
  while (at < n && IsBlank(line[at])) ++at;
  const std::size_t digits = at;
  while (at < n && line[at] >= '0' && line[at] <= '9') ++at;
  return at > digits && (at == n || line[at] == ',');
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A command line sent back: the modem echoes, so it has restarted since the
// set-up turned the echo off, and may have come back in text mode.
bool IsEcho(const char* line, std::size_t n) {
  return n >= 2 && Upper(line[0]) == 'A' && Upper(line[1]) == 'T';
}

}  // namespace

AnswerVerdict JudgeAnswer(std::span<const char> answer, AnswerExpect expect) {
  const char* text = answer.data();
  const std::size_t length = charlen(text, answer.size());
  std::size_t owed = 0;  // "+CMGS: <mr>" lines whose OK has not come yet
  bool echoed = false;   // a command line came back before the prompt
  std::size_t at = 0;
  while (at < length) {
    std::size_t end = at;
    while (end < length && !IsLineEnd(text[end])) ++end;
    std::size_t next = end;
    while (at < end && IsBlank(text[at])) ++at;
    while (end > at && IsBlank(text[end - 1])) --end;
    const char* line = text + at;
    const std::size_t n = end - at;
    if (n != 0 && line[0] == '>') {
      if (expect == ExpectPrompt) return echoed ? AnswerRejected : AnswerAccepted;
    } else if (IsEcho(line, n)) {
      echoed = true;
    } else if (IsRejection(line, n)) {
      return AnswerRejected;
    } else if (IsPduResult(line, n)) {
      ++owed;
    } else if (Is(line, n, "OK")) {
      if (expect == ExpectSent && owed != 0) return AnswerAccepted;
      if (expect == ExpectOk) {
        if (owed == 0) return AnswerAccepted;
        --owed;  // the OK of an earlier PDU's result
      }
    }
    at = next + 1;
  }
  return AnswerPending;
}

AnswerExpect ExpectationOf(std::span<const char> command) {
  const char* text = command.data();
  const std::size_t length = charlen(text, command.size());
  if (std::memchr(text, kCtrlZ, length) != nullptr) return ExpectSent;
  std::size_t at = 0;
  while (at < length && (text[at] == kCancelPduInput || text[at] == ' ' || text[at] == '\t')) ++at;
  const char kAnnounce[] = "AT+CMGS=";
  for (std::size_t i = 0; kAnnounce[i] != '\0'; ++i) {
    if (at + i >= length || Upper(text[at + i]) != kAnnounce[i]) return ExpectOk;
  }
  return ExpectPrompt;
}
