#include "ascii_text.h"

#include <cstddef>

void AppendAscii(std::span<char> buffer, const char* text) {
  if (buffer.empty() || text == nullptr) return;
  std::size_t at = 0;
  while (at < buffer.size() && buffer[at] != '\0') ++at;
  if (at == buffer.size()) return;  // no terminator: the buffer is full
  for (std::size_t i = 0; text[i] != '\0' && at + 1 < buffer.size(); ++i) buffer[at++] = text[i];
  buffer[at] = '\0';
}

// Digits by repeated subtraction of the powers of ten, which are made on the
// stack: the panel build has no divide instruction, the library's division
// routine would cost more than this loop, and a table would be static data.
void FormatDecimal(std::span<char> buffer, std::uint32_t value) {
  if (buffer.empty()) return;
  std::uint32_t powers[10];  // 1 .. 1000000000
  powers[0] = 1;
  for (std::size_t i = 1; i < 10; ++i) powers[i] = powers[i - 1] * 10;
  std::size_t at = 0;
  bool leading = true;
  for (std::size_t i = 10; i-- > 0;) {
    char digit = '0';
    while (value >= powers[i]) {
      value -= powers[i];
      ++digit;
    }
    if (leading && digit == '0' && i != 0) continue;
    leading = false;
    if (at + 1 < buffer.size()) buffer[at++] = digit;
  }
  buffer[at] = '\0';
}

void FormatHexByte(std::span<char, 3> buffer, std::uint8_t value) {
  constexpr char kHex[] = "0123456789ABCDEF";
  buffer[0] = kHex[value >> 4];
  buffer[1] = kHex[value & 0xF];
  buffer[2] = '\0';
}
