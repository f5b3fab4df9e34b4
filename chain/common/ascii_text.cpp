/*
 * Bounded ASCII building: appending text to a NUL-terminated buffer and writing a byte as two
 * hexadecimal digits.
 */
#include "ascii_text.h"

#include <cstddef>

void AppendAscii(std::span<char> buffer, const char* text) {
  if (buffer.empty() || text == nullptr) return;
  std::size_t at = 0;
  while (at < buffer.size() && buffer[at] != '\0') ++at;
  if (at == buffer.size()) return;  // no terminator: the buffer is full
  // Copying stops one byte before the end, so the terminator written next always fits; with text
  // "AB" and a 3-byte buffer holding "X", only "A" is kept.
  for (std::size_t i = 0; text[i] != '\0' && at + 1 < buffer.size(); ++i) buffer[at++] = text[i];
  buffer[at] = '\0';
}

void FormatHexByte(std::span<char, 3> buffer, std::uint8_t value) {
  PutHexByte(buffer.data(), value);
  buffer[2] = '\0';
}
