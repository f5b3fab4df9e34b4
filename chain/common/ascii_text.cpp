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

// Digits by repeated subtraction of the powers of ten: the panel build has
// no divide instruction, and the library's division routine would cost more
// than this loop.
void FormatDecimal(std::span<char> buffer, std::uint32_t value) {
  if (buffer.empty()) return;
  constexpr std::uint32_t kPowers[] = {1000000000u, 100000000u, 10000000u, 1000000u, 100000u,
                                       10000u,      1000u,      100u,      10u,      1u};
  std::size_t at = 0;
  bool leading = true;
  for (std::uint32_t power : kPowers) {
    char digit = '0';
    while (value >= power) {
      value -= power;
      ++digit;
    }
    if (leading && digit == '0' && power != 1) continue;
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
