// The host's one set of UTF-8 / UTF-16 conversions.
//
// One decoder reads UTF-8 for all of them and takes the strict reading: an
// overlong form, an encoded surrogate, a value past U+10FFFF, a sequence cut
// short and a stray continuation byte are all malformed. What becomes of
// malformed input is chosen per function and never silent: it is refused
// (Utf8ToUtf16) or marked with U+FFFD (the others).
#pragma once

#include <string>
#include <string_view>

namespace host {

// Appends code point `c` as UTF-8 (U+FFFD for values that are not scalar values).
void AppendUtf8(std::string& out, char32_t c);

// UTF-16 units as UTF-8; a surrogate that is not part of a pair becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

// UTF-8 as UTF-16 units (a character past U+FFFF as a surrogate pair); false,
// with `units` untouched, for text that is not valid UTF-8.
bool Utf8ToUtf16(std::string_view utf8, std::u16string* units);

// UTF-8 as UCS2 units, one per character, as the panel's text registers hold
// them: a character outside the Basic Multilingual Plane and each malformed
// sequence become one U+FFFD.
std::u16string Utf8ToUcs2(std::string_view utf8);

}  // namespace host
