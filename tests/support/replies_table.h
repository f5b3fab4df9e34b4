// The table of modem replies every reader of them is held to
// (tests/data/replies.tsv, whose head describes the fields).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/modem_link.h"
#include "host/panel.h"
#include "sms_golden.h"

namespace testing_support {

struct ReplyRow {
  int line = 0;  // in the file
  std::string name;
  std::string reply;    // the bytes
  std::string command;  // the bytes
  std::string expect;   // "ok", "prompt", "sent"
  std::string verdict;  // "pending", "accepted", "rejected"
  bool placed = false;
  std::string sent;  // "-", "no" or the message reference

  // For messages: "replies.tsv:12 (OK after AT+CMGS)".
  std::string Where() const { return "replies.tsv:" + std::to_string(line) + " (" + name + ")"; }
  // The message reference panelsim finds, -1 when it calls the PDU not sent.
  int Reference() const { return sent == "-" || sent == "no" ? -1 : std::atoi(sent.c_str()); }
};

// A field's bytes: \r \n \t \\ and \xNN stand for their bytes. False for
// another escape or one cut short.
inline bool UnescapeReplyField(const std::string& field, std::string* out) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  out->clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      out->push_back(field[i]);
      continue;
    }
    if (++i == field.size()) return false;
    switch (field[i]) {
      case 'r': out->push_back('\r'); break;
      case 'n': out->push_back('\n'); break;
      case 't': out->push_back('\t'); break;
      case '\\': out->push_back('\\'); break;
      case 'x':
        if (i + 2 >= field.size() || hex(field[i + 1]) < 0 || hex(field[i + 2]) < 0) return false;
        out->push_back(static_cast<char>(hex(field[i + 1]) * 16 + hex(field[i + 2])));
        i += 2;
        break;
      default: return false;
    }
  }
  return true;
}

// Every row of the table; a row that does not read is a test failure that
// names its line.
inline std::vector<ReplyRow> ReplyTable() {
  const std::string text = ReadDataFile(std::string(MACRO_TEST_DATA_DIR) + "/replies.tsv");
  std::vector<ReplyRow> rows;
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    for (std::size_t from = 0;;) {
      const std::size_t tab = line.find('\t', from);
      fields.push_back(
          line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    const std::string where = "replies.tsv:" + std::to_string(number);
    if (fields.size() != 7) {
      ADD_FAILURE() << where << ": " << fields.size() << " fields, not 7";
      continue;
    }
    ReplyRow row;
    row.line = number;
    row.name = fields[0];
    row.expect = fields[3];
    row.verdict = fields[4];
    row.sent = fields[6];
    const bool sentOk =
        row.sent == "-" || row.sent == "no" ||
        (!row.sent.empty() && row.sent.find_first_not_of("0123456789") == std::string::npos);
    if (!UnescapeReplyField(fields[1], &row.reply) ||
        !UnescapeReplyField(fields[2], &row.command) ||
        (row.expect != "ok" && row.expect != "prompt" && row.expect != "sent") ||
        (row.verdict != "pending" && row.verdict != "accepted" && row.verdict != "rejected") ||
        (fields[5] != "yes" && fields[5] != "no") || !sentOk ||
        (row.sent == "-") != (row.expect != "sent")) {
      ADD_FAILURE() << where << ": a field that does not read: " << line;
      continue;
    }
    row.placed = fields[5] == "yes";
    rows.push_back(std::move(row));
  }
  if (rows.size() < 60) ADD_FAILURE() << "replies.tsv: only " << rows.size() << " rows";
  return rows;
}

// The 200 bytes of LW 100..199 once the host placed `reply` there, as a
// plug-in reads them.
inline std::string PlacedReplyArea(const std::string& reply) {
  host::Panel panel;
  host::PlaceModemAnswer(panel, reply);
  std::string area;
  for (int w = 0; w < 100; ++w) {
    const std::uint16_t word = panel.Word(DeviceLW, 100 + w);
    area.push_back(static_cast<char>(word & 0xFF));
    area.push_back(static_cast<char>(word >> 8));
  }
  return area;
}

}  // namespace testing_support
