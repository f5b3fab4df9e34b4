// JSON text for panelsim's --json outputs.
#pragma once

#include <string>
#include <string_view>

namespace panelsim {

// `s` as a JSON string in double quotes: '"' and '\' escaped, CR, LF and TAB
// as \r, \n and \t, other control characters as \uXXXX. `bytes`: `s` holds
// 8-bit bytes, not UTF-8, and each byte from 0x80 is written as the
// character of the same value.
std::string JsonString(std::string_view s, bool bytes = false);

}  // namespace panelsim
