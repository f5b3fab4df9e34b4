// Bounded building of the chain's ASCII texts (modem commands, status texts,
// numbers). FormatDecimal comes with macro/digits.h.
#pragma once

#include <cstdint>
#include <span>

#include "macro/digits.h"

// Appends `text` after the text already in `buffer`, keeping the buffer
// NUL-terminated: what does not fit before the last byte is dropped.
void AppendAscii(std::span<char> buffer, const char* text);

// `value` as two upper-case hexadecimal digits and a NUL (three bytes).
void FormatHexByte(std::span<char, 3> buffer, std::uint8_t value);
