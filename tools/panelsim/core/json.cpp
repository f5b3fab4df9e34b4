#include "panelsim/json.h"

#include <cstdio>

#include "host/text.h"

namespace panelsim {

std::string JsonString(std::string_view s, bool bytes) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out.push_back(ch);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04X", c);
      out += b;
    } else if (bytes && c >= 0x80) {
      host::AppendUtf8(out, c);  // an 8-bit byte as the code point of the same value
    } else {
      out.push_back(ch);
    }
  }
  return out + "\"";
}

}  // namespace panelsim
