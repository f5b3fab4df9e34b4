// Decimal and hexadecimal digits for the ASCII texts the plug-ins build
// (modem commands, PDU fields, status texts). They do what snprintf does with
// "%u" and "%02X" into a buffer of a given size, without pulling a printf
// engine into a plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// `value` in decimal, NUL-terminated; a number longer than the buffer keeps
// its leading digits (1234 in four bytes gives "123"), as a bounded print
// does. Returns the number of digits written.
//
// Digits by repeated subtraction of the powers of ten, which are made on the
// stack: the panel build has no divide instruction, the library's division
// routine would cost more than this loop, and a table would be static data.
inline std::size_t FormatDecimal(std::span<char> buffer, std::uint32_t value) {
  if (buffer.empty()) return 0;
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
  return at;
}

// The upper-case hexadecimal digit of the low four bits of `value`.
inline char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xFu]; }

// The low byte of `value` as two upper-case hexadecimal digits at `at`, with
// no terminator.
inline void PutHexByte(char* at, unsigned value) {
  at[0] = HexDigit(value >> 4);
  at[1] = HexDigit(value);
}
