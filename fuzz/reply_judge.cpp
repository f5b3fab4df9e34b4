#include "reply_judge.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace fuzz {
namespace {

constexpr std::size_t kAreaBytes = 200;

std::string_view Trimmed(std::string_view line) {
  // Spaces and what cannot be text: control bytes (not CR or LF, which
  // split lines), DEL and bytes above ASCII.
  auto blank = [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c <= ' ' || c >= 0x7F;
  };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  return line;
}

// The trimmed lines of a text, empty ones included (they decide nothing).
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    std::size_t end = text.find_first_of("\r\n");
    lines.push_back(Trimmed(text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool IsRejection(std::string_view line) {
  return line == "ERROR" || line.starts_with("+CMS ERROR:") || line.starts_with("+CME ERROR:");
}

// "+CMGS:", blanks, digits, and nothing more than a ",<scts>".
bool IsReference(std::string_view line) {
  if (!line.starts_with("+CMGS:")) return false;
  std::string_view rest = Trimmed(line.substr(6));
  const std::size_t digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
  return digits > 0 && (digits == rest.size() || rest[digits] == ',');
}

}  // namespace

std::string_view AreaText(std::string_view area) {
  area = area.substr(0, std::min(area.size(), kAreaBytes));
  return area.substr(0, area.find('\0'));
}

Awaits AwaitsOf(std::string_view command) {
  std::string_view text = AreaText(command);
  if (text.find('\x1A') != std::string_view::npos) return Awaits::Reference;
  std::size_t from = text.find_first_not_of("\x1B \t");
  if (from == std::string_view::npos) return Awaits::Ok;
  std::string head(text.substr(from, 8));
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head == "AT+CMGS=" ? Awaits::Prompt : Awaits::Ok;
}

Verdict Judge(std::string_view answer, Awaits awaits) {
  int references = 0;  // +CMGS lines seen, each ended by the OK after it
  bool echo = false;   // an echoed command line: the set-up's ATE0 was lost
  for (std::string_view line : Lines(AreaText(answer))) {
    if (line.starts_with('>')) {
      if (awaits == Awaits::Prompt) return echo ? Verdict::Rejected : Verdict::Accepted;
      continue;
    }
    if (line.size() >= 2 && std::toupper(static_cast<unsigned char>(line[0])) == 'A' &&
        std::toupper(static_cast<unsigned char>(line[1])) == 'T') {
      echo = true;
      continue;
    }
    if (IsRejection(line)) return Verdict::Rejected;
    if (IsReference(line)) {
      ++references;
      continue;
    }
    if (line != "OK") continue;
    if (awaits == Awaits::Reference && references > 0) return Verdict::Accepted;
    if (awaits == Awaits::Ok) {
      if (references == 0) return Verdict::Accepted;
      --references;  // a late PDU result's OK
    }
  }
  return Verdict::Pending;
}

std::string Describe(Verdict v) {
  switch (v) {
    case Verdict::Pending: return "pending";
    case Verdict::Accepted: return "accepted";
    case Verdict::Rejected: return "rejected";
  }
  return "?";
}

}  // namespace fuzz
