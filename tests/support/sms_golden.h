// The golden SMS-SUBMIT PDUs of tests/data/sms: PDUs with the decode that
// python3-gammu gives for them, and malformed PDUs with a word their
// refusal must name (tests/data/sms/make_golden.py writes them).
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// Joins MACRO_TEST_DATA_DIR with "/sms/" and `relative`, so "submit/x.pdu" becomes
// DIR/sms/submit/x.pdu.
inline std::string SmsDataPath(const std::string& relative) {
  return std::string(MACRO_TEST_DATA_DIR) + "/sms/" + relative;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, not an
// error, because inserting a closed stream buffer writes nothing.
inline std::string ReadDataFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Takes the text up to the first LF, or all of it when there is none. A CR before the LF stays in
// the result.
inline std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Undoes the \n, \r and \\ escapes of an expected text.
inline std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A lone backslash at the very end is kept as it is. Any other escape yields the character
    // after the backslash, so "\t" gives 't' and "\\" gives one backslash.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    out.push_back(c == 'n' ? '\n' : c == 'r' ? '\r' : c);
  }
  return out;
}

struct GoldenSubmit {
  std::string name;
  std::string pdu;
  std::map<std::string, std::string> expect;  // smsc, number, reference, coding, class,
                                              // validity_minutes, concat, tpdu_octets, text
};

struct GoldenReject {
  std::string name;
  std::string pdu;
  std::string why;
};

// index.txt is read as whitespace-separated pairs of kind and name, kept in file order. A kind
// left without a name ends the reading.
inline std::vector<std::string> GoldenNames(const std::string& kind) {
  std::istringstream index(ReadDataFile(SmsDataPath("index.txt")));
  std::vector<std::string> names;
  std::string k, name;
  while (index >> k >> name) {
    if (k == kind) names.push_back(name);
  }
  return names;
}

// Each .expect line splits at its first ": " into key and unescaped value. Lines without ": " are
// skipped, and a repeated key keeps its last value.
inline std::vector<GoldenSubmit> GoldenSubmits() {
  std::vector<GoldenSubmit> out;
  for (const std::string& name : GoldenNames("submit")) {
    GoldenSubmit g;
    g.name = name;
    g.pdu = FirstLine(ReadDataFile(SmsDataPath("submit/" + name + ".pdu")));
    std::istringstream lines(ReadDataFile(SmsDataPath("submit/" + name + ".expect")));
    std::string line;
    while (std::getline(lines, line)) {
      const std::size_t colon = line.find(": ");
      if (colon == std::string::npos) continue;
      g.expect[line.substr(0, colon)] = Unescape(line.substr(colon + 2));
    }
    out.push_back(std::move(g));
  }
  return out;
}

// The result points into `all`, so it stays valid only while that vector is neither changed nor
// destroyed. It is nullptr when no entry has the name.
inline const GoldenSubmit* FindGolden(const std::vector<GoldenSubmit>& all,
                                      const std::string& name) {
  for (const GoldenSubmit& g : all) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

inline std::vector<GoldenReject> GoldenRejects() {
  std::vector<GoldenReject> out;
  for (const std::string& name : GoldenNames("reject")) {
    // The .why file gives the word the refusal must name; only its first line is used.
    out.push_back({name, FirstLine(ReadDataFile(SmsDataPath("reject/" + name + ".pdu"))),
                   FirstLine(ReadDataFile(SmsDataPath("reject/" + name + ".why")))});
  }
  return out;
}

}  // namespace testing_support
