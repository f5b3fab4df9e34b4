// panelsim settings: TOML to files and back again without a change, the
// exact bytes the plug-ins read, and every wrong value refused with its key
// before any file is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "panelsim/settings.h"
#include "host/files.h"
#include "host/workdir.h"
#include "sms_golden.h"

namespace {

using Args = std::vector<std::string>;
using testing_support::ReadDataFile;

// Builds the path of a file under the settings folder of the test data, which sits under the
// directory the MACRO_TEST_DATA_DIR macro names.
std::string SettingsData(const std::string& name) {
  return std::string(MACRO_TEST_DATA_DIR) + "/settings/" + name;
}

// Parses TOML with the source name "test" and returns whatever was filled in. It uses EXPECT
// rather than ASSERT, so a parse failure is recorded but the test carries on. The message shows
// only the first error.
panelsim::SettingsFiles Parse(const std::string& toml) {
  panelsim::SettingsFiles files;
  std::vector<std::string> errors;
  EXPECT_TRUE(panelsim::SettingsFromToml(toml, "test", &files, &errors))
      << (errors.empty() ? "" : errors.front());
  return files;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The data files of a folder, by name.
std::vector<std::pair<std::string, std::string>> FilesOf(const host::WorkDir& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  // The pairs come in the order that Files() lists them. Comparing two folders' results therefore
  // checks the names, the bytes and the order all together.
  for (const std::string& name : dir.Files()) {
    std::string bytes;
    // A failed read is recorded but still adds the name with empty bytes, so the comparison that
    // follows also shows the failure.
    EXPECT_TRUE(dir.Read(name, &bytes));
    out.emplace_back(name, bytes);
  }
  return out;
}

// hand.toml (values in any form TOML allows) writes the files; reading them
// gives full.toml exactly; full.toml writes the same bytes and reads back
// unchanged.
TEST(PanelsimSettings, TomlToFilesToTomlChangesNothing) {
  // full.toml is the fixed form that the settings read back must match byte for byte. The test is
  // meaningless if this file is empty.
  const std::string full = ReadDataFile(SettingsData("full.toml"));
  ASSERT_FALSE(full.empty());
  std::string error;
  std::vector<std::string> written, notes;
  bool failed = true;

  host::WorkDir first;
  ASSERT_TRUE(panelsim::WriteSettingsFiles(
      first.path(), Parse(ReadDataFile(SettingsData("hand.toml"))), &written, &error))
      << error;
  // Six files: SMSProfile_1, SMSProfile_2 and SMSProfile_3, the phone book, the GPRS connection
  // profile and the GPRS data settings, each checked in the next test.
  EXPECT_EQ(written.size(), 6u);
  const std::string read =
      panelsim::SettingsToToml(panelsim::ReadSettingsFiles(".", &notes, &failed));
  EXPECT_FALSE(failed) << Joined(notes);
  // The second number, not in use, is kept as given, with the advice it draws
  // (after the folder, "./" or ".\\" as the system joins it).
  const std::string said = Joined(notes);
  // Needs more than two characters, so the substr below cannot throw and the first two characters
  // of the folder prefix can be dropped.
  ASSERT_GT(said.size(), 2u);
  // hand.toml gives two numbers with count 1. The second entry sits at offset 32 (2 bytes of count
  // plus one 30-byte entry), so the read reports it as advice, not as an error.
  EXPECT_EQ(said.substr(2),
            "SMSProfile_2.bin: warning: offset 32, entry 1 number: is given but not in use "
            "(count is 1): this phone never gets a message; a count of 2 sends to it\n")
      << said;
  // Shows that the forms hand.toml uses are turned into the single form of full.toml.
  EXPECT_EQ(read, full);

  // A second folder that is written from full.toml alone must hold the same names and bytes as the
  // one written from hand.toml.
  host::WorkDir second;
  ASSERT_TRUE(panelsim::WriteSettingsFiles(second.path(), Parse(full), &written, &error)) << error;
  EXPECT_EQ(FilesOf(second), FilesOf(first));
  // The notes and failed left from the first read are reused and not checked again. Only the TOML
  // read back is compared.
  EXPECT_EQ(panelsim::SettingsToToml(panelsim::ReadSettingsFiles(".", &notes, &failed)), full);

  // One pass through the parser turns the built-in example into the fixed form. A second pass must
  // then leave it unchanged.
  const std::string example = panelsim::SettingsToToml(Parse(panelsim::kSettingsExample));
  EXPECT_EQ(panelsim::SettingsToToml(Parse(example)), example);
}

// The bytes behind a few values, as the plug-ins read them.
TEST(PanelsimSettings, FilesHoldWhatThePluginsRead) {
  host::WorkDir work;
  std::vector<std::string> written;
  std::string error;
  // Written to "." here. The WorkDir's Read finds the files only because that folder is the
  // current one.
  ASSERT_TRUE(panelsim::WriteSettingsFiles(".", Parse(ReadDataFile(SettingsData("hand.toml"))),
                                           &written, &error));
  std::string b;
  ASSERT_TRUE(work.Read("SMSProfile_1.bin", &b));
  EXPECT_EQ(b, std::string("\1\0\0\0\x0F\0\x3C\0", 8));

  ASSERT_TRUE(work.Read("SMSProfile_2.bin", &b));
  // 92 = 2 bytes of count + 3 entries × 30 bytes (10 bytes of number, 20 of address). This matches
  // the refusal of a fourth number.
  ASSERT_EQ(b.size(), 92u);
  EXPECT_EQ(b.substr(0, 2), std::string("\1\0", 2));
  // Entry 0: the number at 2..11 and its address at 12..31. Entry 1 starts at 32.
  EXPECT_EQ(b.substr(2, 10), "9161234567");
  EXPECT_EQ(b.substr(12, 20), std::string("0B919761214365F7\0\0\0\0", 20))
      << "the address the settings store computes, for the entry in use";
  EXPECT_EQ(b.substr(32, 10), "9169876543");
  // hand.toml sets count 1, so only entry 0 gets an address. The given number of entry 1 is kept,
  // but its address area stays all zero.
  EXPECT_EQ(b.substr(42, 20), std::string(20, '\0')) << "an entry not in use gets none";

  ASSERT_TRUE(work.Read("SMSProfile_3.bin", &b));
  // 840 = a 40-byte title area + 16 events × 50 bytes. This agrees with event index 16 being
  // refused.
  ASSERT_EQ(b.size(), 840u);
  EXPECT_EQ(b.substr(0, 4), std::string("\x1A\x04\x3E\x04", 4)) << "К о, low byte first";
  // A 20-unit title fills bytes 0..39, so its last unit is at 38 and no zero follows before the
  // events at 40.
  EXPECT_EQ(b.substr(38, 2), std::string("\"\0", 2)) << "a full title has no terminator";
  // The offset of event 15, the last one: 40 + 50 × 15 = 790, whose 50 bytes end at 840.
  const std::size_t event15 = 40 + 50 * 15;
  EXPECT_EQ(b.substr(event15, 10), std::string("\2\0\1\0\0\0\0\0\xff\xff", 10));
  // After the event's first 10 bytes comes its text. Offset 34 within the text is unit index 17,
  // followed by zero units.
  EXPECT_EQ(b.substr(event15 + 10 + 34, 6), std::string("\x3A\x26\0\0\0\0", 6))
      << "U+263A, one UCS2 unit";

  ASSERT_TRUE(work.Read("panel_phone_book.bin", &b));
  // 542 = 2 bytes + 3 entries × 180 bytes. This agrees with a 181-character entry and inUse = 4
  // being refused, and it puts entry 1 at 182.
  ASSERT_EQ(b.size(), 542u);
  EXPECT_EQ(b.substr(182, 10), std::string("Petrov\0\1\xff\0", 10));

  ASSERT_TRUE(work.Read("gprs_ConnectionProfileSettings.bin", &b));
  ASSERT_EQ(b.size(), 208u);
  EXPECT_EQ(b.substr(44, 7), std::string("s3cret\0", 7));

  ASSERT_TRUE(work.Read("gprs_DataSettings.bin", &b));
  // 836 = 356 + 16 entries × 30 bytes. The entries start at 356, so entry 15 starts at 356 + 450 =
  // 806.
  ASSERT_EQ(b.size(), 836u);
  EXPECT_EQ(b.substr(0, 4), std::string("\1\2\7\0", 4));
  EXPECT_EQ(b.substr(356, 6), std::string("\1\2bin\0", 6));
  // Entry 15's 30-byte text field holds the 18-character host and port. A 31-byte hex value is
  // refused.
  EXPECT_EQ(b.substr(356 + 30 * 15, 18), "alarm.example:5000");
}

// Each wrong value is refused with the key it sits at.
TEST(PanelsimSettings, EveryMistakeNamesItsKey) {
  // One character over the 20-character title limit.
  const std::string title21(21, 'T');
  std::string cyrillic21;
  // Twenty-one two-byte UTF-8 characters. An event text is refused for them, which shows the limit
  // counts characters and not UTF-8 bytes.
  for (int i = 0; i < 21; ++i) cyrillic21 += "Ж";
  const struct {
    std::string toml;
    const char* key;
  } cases[] = {
      {"[send_settings]\nsendMode = 2", "send_settings.sendMode"},
      {"[send_settings]\nscheduleEnabled = 5", "send_settings.scheduleEnabled"},
      // every key of a section is required: a left-out one would be written as 0
      {"[send_settings]\nscheduleEnabled = 1\nsendMode = 1\nsendInterval = 5",
       "send_settings.replyTimeout"},
      {"[send_settings]\nsendMode = 1\nsendInterval = 5\nreplyTimeout = 60",
       "send_settings.scheduleEnabled"},
      {"[recipient_list]\ncount = 0\nnumbers = []", "recipient_list.count"},
      {"[recipient_list]", "recipient_list.count"},  // taken from no numbers: 0
      {"[recipient_list]\ncount = 0", "recipient_list.count"},
      {"[message_template]\n[message_template.event.0]\nenabled = true\ntext = \"A\"",
       "message_template.title"},
      {"[message_template]\ntitle = \"T\"\n[message_template.event.0]\ntext = \"A\"",
       "message_template.event.0.enabled"},
      {"[message_template]\ntitle = \"T\"\n[message_template.event.3]\nenabled = true",
       "message_template.event.3.text"},
      // what UCS2 cannot carry
      {"[message_template]\ntitle = \"Котельная \U0001F525\"", "message_template.title"},
      {"[message_template.event.1]\nenabled = 1\ntext = \"\U0001F525\"",
       "message_template.event.1.text"},
      {"[send_settings]\nsendInterval = 65536", "send_settings.sendInterval"},
      {"[send_settings]\nreplyTimeout = \"30\"", "send_settings.replyTimeout"},
      {"[send_settings]\nscheduleEnabled = -1", "send_settings.scheduleEnabled"},
      {"[send_settings]\ninterval = 5", "send_settings.interval"},
      {"[recipient_list]\ncount = 4\nnumbers = []", "recipient_list.count"},
      {"[recipient_list]\ncount = 2\nnumbers = [\"9161234567\"]", "recipient_list.count"},
      {"[recipient_list]\nnumbers = [\"12345\"]", "recipient_list.numbers[0]"},
      {"[recipient_list]\nnumbers = [\"9161234567\", \"+791612345\"]", "recipient_list.numbers[1]"},
      {"[recipient_list]\ncount = 1\nnumbers = [\"9161234567\", \"1\"]",
       "recipient_list.numbers[1]"},
      {"[recipient_list]\n"
       "numbers = [\"1111111111\", \"2222222222\", \"3333333333\", \"4444444444\"]",
       "recipient_list.numbers"},
      {"[recipient_list]\nnumbers = [9161234567]", "recipient_list.numbers[0]"},
      {"[message_template]\ntitle = \"" + title21 + "\"", "message_template.title"},
      {"[message_template.event.2]\ntext = \"" + cyrillic21 + "\"",
       "message_template.event.2.text"},
      {"[message_template.event.16]\nenabled = true", "message_template.event.16"},
      {"[message_template.event.x]\nenabled = true", "message_template.event.x"},
      {"[message_template.event.0]\ncolour = 1", "message_template.event.0.colour"},
      {"[message_template.event.0]\nreserved = [1, 2, 3, 4, 5]",
       "message_template.event.0.reserved"},
      {"[message_template.event.0]\nreserved = [1, -2]", "message_template.event.0.reserved[1]"},
      {"[phone_book]\ninUse = 4", "phone_book.inUse"},
      {"[phone_book]\nentries = [\"" + std::string(181, 'x') + "\"]", "phone_book.entries[0]"},
      {"[phone_book]\nentries = [\"a\", \"Ж\"]", "phone_book.entries[1]"},
      {"[phone_book]\nentries = [{ hex = \"4G\" }]", "phone_book.entries[0].hex"},
      {"[phone_book]\nentries = [{ text = \"a\" }]", "phone_book.entries[0].text"},
      {"[gprs_connection]\napn = \"" + std::string(101, 'a') + "\"", "gprs_connection.apn"},
      {"[gprs_connection]\nconType = \"GPRS0xx\"", "gprs_connection.conType"},
      {"[gprs_connection]\npasswd = \"ab\\rAT\"", "gprs_connection.passwd"},
      {"[gprs_connection]\npassword = \"x\"", "gprs_connection.password"},
      {"[gprs_connection]\napn = \"internet;+CFUN=0\"", "gprs_connection.apn"},
      {"[gprs_connection]\nuser = 'pa\"nel'", "gprs_connection.user"},
      {"[gprs_data]\nheader = 65536", "gprs_data.header"},
      {"[gprs_data.entry.3]\ntext16 = \"" + std::string(17, 'x') + "\"",
       "gprs_data.entry.3.text16"},
      {"[gprs_data.entry.15]\ntext30 = { hex = \"" + std::string(62, 'A') + "\" }",
       "gprs_data.entry.15.text30.hex"},
      {"[gprs_data.entry.16]\nword1 = 1", "gprs_data.entry.16"},
      {"[sms]\ncount = 1", "sms"},
      {"send_settings = 1", "send_settings"},
  };
  // Each case must fail to parse. Its first error must contain the key followed by ": " and begin
  // with "line ", so every refusal carries a place and a key, including unknown keys and sections.
  for (const auto& c : cases) {
    panelsim::SettingsFiles files;
    std::vector<std::string> errors;
    EXPECT_FALSE(panelsim::SettingsFromToml(c.toml, "test", &files, &errors)) << c.toml;
    // ASSERT ends the whole test at the first case with no error, because front() would be
    // undefined on an empty vector.
    ASSERT_FALSE(errors.empty()) << c.toml;
    EXPECT_TRUE(errors.front().find(std::string(c.key) + ": ") != std::string::npos)
        << "want " << c.key << " in: " << Joined(errors);
    EXPECT_TRUE(errors.front().rfind("line ", 0) == 0) << errors.front();
  }
}

// ';' and '"' would not reach the modem as typed: the sender cuts the value
// there. The refusal names the key and the character.
// A template whose event `i` is `event` (title "T"), as the record's check sees it.
std::vector<host::FileProblem> TemplateWithEvent(std::size_t i, const host::TemplateEvent& event) {
  // Title "T" keeps the title itself from drawing a problem. Only event i is filled in, so the
  // problems returned concern that event.
  host::MessageTemplate t{u"T", {}};
  t.events[i] = event;
  return host::CheckMessageTemplate(t);
}

// A value has one rule wherever it is given: the TOML refuses (or warns of)
// a value with the words inspect uses for the same value in a file, at its key.
TEST(PanelsimSettings, TheTomlAndTheFileKeepTheSameRuleForAValue) {
  // The TOML case below writes the same title as UTF-8. Here the fire emoji needs a surrogate pair
  // in UTF-16, which UCS2 cannot hold.
  std::u16string emoji = u"Котельная ";
  emoji += u"\U0001F525";
  const struct {
    const char* name;
    std::string toml;
    const char* key;
    std::vector<host::FileProblem> fileProblems;  // the record's check of the same value
    bool warning;                                 // advice: a warning in the TOML, not a mistake
  } cases[] = {
      {"send mode", "[send_settings]\nsendMode = 3", "send_settings.sendMode",
       host::CheckSendSettings({1, 3, 0, 60}), false},
      {"schedule flag", "[send_settings]\nscheduleEnabled = 2", "send_settings.scheduleEnabled",
       host::CheckSendSettings({2, 0, 0, 60}), false},
      {"short time-out",
       "[send_settings]\nscheduleEnabled = 1\nsendMode = 0\nsendInterval = 5\nreplyTimeout = 20",
       "send_settings.replyTimeout", host::CheckSendSettings({1, 0, 5, 20}), true},
      // likely slips: scheduling off, no time between two sends in either mode
      {"scheduling off",
       "[send_settings]\nscheduleEnabled = false\nsendMode = 1\nsendInterval = 5\n"
       "replyTimeout = 60",
       "send_settings.scheduleEnabled", host::CheckSendSettings({0, 1, 5, 60}), true},
      {"no interval, mode 0",
       "[send_settings]\nscheduleEnabled = true\nsendMode = 0\nsendInterval = 0\n"
       "replyTimeout = 60",
       "send_settings.sendInterval", host::CheckSendSettings({1, 0, 0, 60}), true},
      {"no interval, mode 1",
       "[send_settings]\nscheduleEnabled = true\nsendMode = 1\nsendInterval = 0\n"
       "replyTimeout = 60",
       "send_settings.sendInterval", host::CheckSendSettings({1, 1, 0, 60}), true},
      {"count", "[recipient_list]\ncount = 4\nnumbers = []", "recipient_list.count",
       host::CheckRecipientList({4, {}}), false},
      // no recipient: refused here as send refuses it
      {"no recipient", "[recipient_list]\ncount = 0\nnumbers = []", "recipient_list.count",
       host::CheckRecipientList({0, {}}), false},
      {"a number not in use",
       "[recipient_list]\ncount = 2\nnumbers = [\"9161234567\", \"9169876543\", \"9035551122\"]",
       "recipient_list.numbers[2]",
       host::CheckRecipientList({2,
                                 {{{"9161234567", host::EncodePhoneAddress("9161234567")},
                                   {"9169876543", host::EncodePhoneAddress("9169876543")},
                                   {"9035551122", ""}}}}),
       true},
      {"number", "[recipient_list]\nnumbers = [\"12345\"]", "recipient_list.numbers[0]",
       host::CheckRecipientList({1, {{{"12345", host::EncodePhoneAddress("12345")}}}}), false},
      {"emoji", "[message_template]\ntitle = \"Котельная \U0001F525\"", "message_template.title",
       host::CheckMessageTemplate({emoji, {}}), false},
      {"an event on without a text",
       "[message_template]\ntitle = \"T\"\n[message_template.event.2]\nenabled = true\ntext = \"\"",
       "message_template.event.2.text", TemplateWithEvent(2, {1, {}, u""}), true},
      {"an event off with a text",
       "[message_template]\ntitle = \"T\"\n[message_template.event.4]\nenabled = false\n"
       "text = \"Door\"",
       "message_template.event.4.enabled", TemplateWithEvent(4, {0, {}, u"Door"}), true},
      {"phone book", "[phone_book]\ninUse = 4", "phone_book.inUse", host::CheckPhoneBook({4, {}}),
       false},
      {"connection", "[gprs_connection]\napn = \"internet;+CFUN=0\"", "gprs_connection.apn",
       host::CheckConnectionProfile({{"", "", "", "", "internet;+CFUN=0", "", ""}}), false},
  };
  // Each case is checked twice. The TOML checks return true when the case is only a warning and
  // false when it is a mistake. The record check of the same value must then give the same weight:
  // Advice exactly for warnings. Its wording must also appear in the TOML message under the key.
  for (const auto& c : cases) {
    // A case whose record check finds nothing would compare against front() of an empty vector, so
    // such a case is treated as a fault of the table.
    ASSERT_FALSE(c.fileProblems.empty()) << c.name;
    panelsim::SettingsFiles files;
    std::vector<std::string> errors, warnings;
    EXPECT_EQ(panelsim::SettingsFromToml(c.toml, "test", &files, &errors, &warnings), c.warning)
        << c.name;
    // A warning is looked for among the warnings and a mistake among the errors. A case that lands
    // in the wrong list fails at the assert below.
    const std::vector<std::string>& said = c.warning ? warnings : errors;
    ASSERT_FALSE(said.empty()) << c.name;
    EXPECT_EQ(c.fileProblems.front().severity == host::ProblemSeverity::Advice, c.warning)
        << c.name;
    EXPECT_NE(said.front().find(std::string(c.key) + ": "), std::string::npos)
        << c.name << ": " << said.front();
    EXPECT_NE(said.front().find(c.fileProblems.front().what), std::string::npos)
        << c.name << ": " << said.front() << "\nwant: " << c.fileProblems.front().what;
  }
}

// Each character that ends the field must give exactly one error that names the key, the quoted
// character and the words "ends the field". The last check shows that other punctuation (. - _ : /
// @) is accepted.
TEST(PanelsimSettings, AConnectionValueTheSenderWouldCutIsRefused) {
  const struct {
    const char* toml;
    const char* key;
    const char* character;
  } cases[] = {
      {"[gprs_connection]\npasswd = \"se;cret\"", "gprs_connection.passwd: ", "';'"},
      {"[gprs_connection]\napn = 'int\"ernet'", "gprs_connection.apn: ", "'\"'"},
      {"[gprs_connection]\ndns1 = \"\\\"10.0.0.1\"", "gprs_connection.dns1: ", "'\"'"},
  };
  for (const auto& c : cases) {
    panelsim::SettingsFiles files;
    std::vector<std::string> errors;
    EXPECT_FALSE(panelsim::SettingsFromToml(c.toml, "test", &files, &errors)) << c.toml;
    // Exactly one error: the refused value draws no second message, and the other connection keys
    // are not required.
    ASSERT_EQ(errors.size(), 1u) << Joined(errors);
    EXPECT_NE(errors[0].find(c.key), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.character), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("ends the field"), std::string::npos) << errors[0];
  }
  panelsim::SettingsFiles files;
  std::vector<std::string> errors;
  EXPECT_TRUE(panelsim::SettingsFromToml("[gprs_connection]\napn = \"a.b-c_d:1/2@x\"", "test",
                                         &files, &errors))
      << Joined(errors);
}

// A reply time-out shorter than the network needs is valid, with a warning:
// check and write succeed, and the file holds the value given.
TEST(PanelsimSettings, AShortReplyTimeoutIsAWarningNotAMistake) {
  // Every value below 60 draws exactly one warning, and the parse still succeeds.
  for (const int timeout : {0, 30, 59}) {
    const std::string toml =
        "[send_settings]\nsendMode = 1\nreplyTimeout = " + std::to_string(timeout) +
        "\nscheduleEnabled = 1\nsendInterval = 5";
    panelsim::SettingsFiles files;
    std::vector<std::string> errors, warnings;
    EXPECT_TRUE(panelsim::SettingsFromToml(toml, "test", &files, &errors, &warnings))
        << Joined(errors);
    ASSERT_EQ(warnings.size(), 1u) << timeout;
    EXPECT_EQ(
        warnings[0].rfind("line 3: send_settings.replyTimeout: is " + std::to_string(timeout), 0),
        0u)
        << warnings[0];
    EXPECT_NE(warnings[0].find("60 or more"), std::string::npos) << warnings[0];
    ASSERT_TRUE(files.sendSettings.has_value());
    // The value given is kept, not raised to 60.
    EXPECT_EQ(files.sendSettings->replyTimeout, timeout);
  }
  // 60 is the first value without a warning, and 65535 is the largest allowed (65536 is refused
  // for sendInterval).
  for (const int timeout : {60, 65535}) {
    std::vector<std::string> errors, warnings;
    panelsim::SettingsFiles files;
    EXPECT_TRUE(
        panelsim::SettingsFromToml("[send_settings]\nscheduleEnabled = 1\nsendMode = 1\n"
                                   "sendInterval = 5\nreplyTimeout = " +
                                       std::to_string(timeout),
                                   "test", &files, &errors, &warnings));
    EXPECT_TRUE(warnings.empty()) << Joined(warnings);
  }

  host::WorkDir work;
  ASSERT_TRUE(work.Write("short.toml",
                         "[send_settings]\nreplyTimeout = 10\nscheduleEnabled = 0\n"
                         "sendMode = 0\nsendInterval = 0\n"));
  // Both commands return 0 despite the warning. Only the write creates files.
  EXPECT_EQ(panelsim::RunSettings(Args{"check", "short.toml"}), 0);
  EXPECT_EQ(panelsim::RunSettings(Args{"write", "short.toml"}), 0);
  std::string bytes;
  ASSERT_TRUE(work.Read("SMSProfile_1.bin", &bytes));
  // Only the fourth two-byte field is non-zero, holding 10 low byte first. All other keys in
  // short.toml are 0.
  EXPECT_EQ(bytes, std::string("\0\0\0\0\0\0\x0A\0", 8));
}

// The two counts that may be left out take the number of values given, and
// say so; given, they draw no warning.
TEST(PanelsimSettings, ALeftOutCountIsTakenFromTheValuesAndReported) {
  const struct {
    const char* toml;
    const char* warning;  // "" for none
    int count;
  } cases[] = {
      {"[recipient_list]\nnumbers = [\"9161234567\", \"9169876543\"]",
       "line 1: recipient_list.count: left out: taken as 2, the numbers given", 2},
      {"[recipient_list]\ncount = 2\nnumbers = [\"9161234567\", \"9169876543\"]", "", 2},
      {"[phone_book]\nentries = [\"a\"]",
       "line 1: phone_book.inUse: left out: taken as 1, the entries given", 1},
      {"[phone_book]\ninUse = 0\nentries = [\"a\"]", "", 0},
  };
  for (const auto& c : cases) {
    panelsim::SettingsFiles files;
    std::vector<std::string> errors, warnings;
    EXPECT_TRUE(panelsim::SettingsFromToml(c.toml, "test", &files, &errors, &warnings))
        << Joined(errors);
    // An empty warning must give no output at all. A non-empty one is exactly one line ending in a
    // newline, as Joined builds it.
    EXPECT_EQ(Joined(warnings), std::string(c.warning) + (*c.warning != 0 ? "\n" : "")) << c.toml;
    // Each case fills only one section. This picks whichever is present, and -1 shows that neither
    // was filled.
    const int count = files.recipients  ? files.recipients->count
                      : files.phoneBook ? files.phoneBook->inUse
                                        : -1;
    EXPECT_EQ(count, c.count) << c.toml;
  }
}

TEST(PanelsimSettings, AllMistakesAreReportedAtOnceAndThePasswordIsNotRepeated) {
  panelsim::SettingsFiles files;
  std::vector<std::string> errors;
  // sendMode 3 and count 9 are out of range, and the password holds a control character. The three
  // send-settings keys that are left out add more errors on top.
  EXPECT_FALSE(
      panelsim::SettingsFromToml("[send_settings]\nsendMode = 3\n[recipient_list]\ncount = 9\n"
                                 "[gprs_connection]\npasswd = \"top-secret\\u0007\"\n",
                                 "test", &files, &errors));
  // The three wrong values and the four keys left out.
  ASSERT_EQ(errors.size(), 7u) << Joined(errors);
  // The refused password must not appear in any message, even as the value being refused.
  EXPECT_EQ(Joined(errors).find("top-secret"), std::string::npos) << Joined(errors);

  errors.clear();
  // The section header is not closed, so parsing stops with one syntax error. It gives a column as
  // well as the line, unlike the errors about values.
  EXPECT_FALSE(panelsim::SettingsFromToml("[send_settings\nsendMode = 1", "test", &files, &errors));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("line 1, column ", 0), 0u) << errors[0];
}

TEST(PanelsimSettings, TheCommandWritesNothingWhenAValueIsWrong) {
  host::WorkDir work;
  // The send settings are valid but phone_book.inUse = 5 is not, so a single bad section must stop
  // every file from being written.
  ASSERT_TRUE(work.Write("bad.toml", "[send_settings]\nsendMode = 1\n[phone_book]\ninUse = 5\n"));
  ASSERT_TRUE(work.Write("SMSProfile_1.bin", "keep"));
  // 2 marks an input error. The check below runs the same checks and returns the same code.
  EXPECT_EQ(panelsim::RunSettings(Args{"write", "bad.toml"}), 2) << "an input error";
  EXPECT_EQ(panelsim::RunSettings(Args{"check", "bad.toml"}), 2) << "an input error";
  std::string kept;
  ASSERT_TRUE(work.Read("SMSProfile_1.bin", &kept));
  EXPECT_EQ(kept, "keep");
  // The listing holds only the two files created here, so no output or partial file was made.
  EXPECT_EQ(work.Files(), (std::vector<std::string>{"SMSProfile_1.bin", "bad.toml"}));

  ASSERT_TRUE(work.Write("good.toml", panelsim::kSettingsExample));
  EXPECT_EQ(panelsim::RunSettings(Args{"check", "good.toml"}), 0);
  EXPECT_EQ(work.Files().size(), 3u) << "check writes nothing";
  // --dir names the target folder, here the same as the current one, so the earlier "keep" is
  // replaced by the eight bytes of a real file.
  EXPECT_EQ(panelsim::RunSettings(Args{"write", "good.toml", "--dir", work.path()}), 0);
  ASSERT_TRUE(work.Read("SMSProfile_1.bin", &kept));
  EXPECT_EQ(kept.size(), 8u) << "replaced";
  // read with -o turns the files just written back into TOML. It must equal the fixed form of the
  // example.
  EXPECT_EQ(panelsim::RunSettings(Args{"read", "-o", "back.toml"}), 0);
  std::string back;
  ASSERT_TRUE(work.Read("back.toml", &back));
  EXPECT_EQ(back, panelsim::SettingsToToml(Parse(panelsim::kSettingsExample)));
  // Covers files written by both write and read.
  for (const std::string& f : work.Files()) {
    EXPECT_EQ(f.find(".tmp"), std::string::npos) << "no temporary file left: " << f;
  }

  // No arguments, a missing file name and a missing file each count as input errors. The "example"
  // command needs no file.
  EXPECT_EQ(panelsim::RunSettings(Args{}), 2);
  EXPECT_EQ(panelsim::RunSettings(Args{"write"}), 2);
  EXPECT_EQ(panelsim::RunSettings(Args{"write", "absent.toml"}), 2);
  EXPECT_EQ(panelsim::RunSettings(Args{"example"}), 0);
}

// The TOML of settings read holds the GPRS password: the file -o writes is its
// owner's alone, also where a readable file of the name was there.
TEST(PanelsimSettings, TheTomlReadIsWrittenForItsOwnerAlone) {
#if defined(_WIN32)
  // A file mode cannot be checked on Windows, so the test is skipped there.
  GTEST_SKIP() << "Windows keeps access in the folder's list, not in a mode";
#else
  namespace fs = std::filesystem;
  host::WorkDir work;
  ASSERT_TRUE(work.Write("site.toml", panelsim::kSettingsExample));
  ASSERT_EQ(panelsim::RunSettings(Args{"write", "site.toml"}), 0);
  ASSERT_TRUE(work.Write("there.toml", "old"));
  // Sets the existing file to owner read-write and group/others read. The read below must narrow
  // this, not just create new files narrowly.
  fs::permissions("there.toml", fs::perms::owner_read | fs::perms::owner_write |
                                    fs::perms::group_read | fs::perms::others_read);
  for (const char* name : {"new.toml", "there.toml"}) {
    EXPECT_EQ(panelsim::RunSettings(Args{"read", "-o", name}), 0) << name;
    // Only the owner read and write bits may remain, whether -o created the file or replaced an
    // existing one.
    EXPECT_EQ(fs::status(name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << name;
    std::string toml;
    ASSERT_TRUE(work.Read(name, &toml));
    // The example's password is written to the TOML in full, which is why the mode above matters.
    EXPECT_NE(toml.find("passwd = \"secret\""), std::string::npos) << toml;
  }
#endif
}

TEST(PanelsimSettings, ReadingNamesWhatIsWrongWithAFile) {
  host::WorkDir work;
  std::vector<std::string> notes;
  bool failed = false;
  EXPECT_EQ(panelsim::RunSettings(Args{"read"}), 2) << "no file at all: an input error";

  // Five bytes, short of the eight a full file holds. The note points at sendInterval, at offset
  // 5.
  ASSERT_TRUE(work.Write("SMSProfile_1.bin", std::string("\1\0\1\0\5", 5)));
  const panelsim::SettingsFiles files = panelsim::ReadSettingsFiles(".", &notes, &failed);
  EXPECT_TRUE(failed);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].find("SMSProfile_1.bin: error: offset 5, sendInterval") != std::string::npos)
      << notes[0];
  // Despite the error, the bytes that are present are still read. sendInterval comes out as 5 from
  // the one byte given.
  ASSERT_TRUE(files.sendSettings.has_value()) << "read as the plug-ins read it";
  EXPECT_EQ(files.sendSettings->sendInterval, 5);
  // No recipients file exists, so that section stays empty and draws no note.
  EXPECT_FALSE(files.recipients.has_value());
  EXPECT_EQ(panelsim::RunSettings(Args{"read"}), 1) << "a file with an error";

  // A folder with a file's name. It is not a regular file, so it is reported rather than read.
  std::filesystem::create_directory("SMSProfile_2.bin");
  notes.clear();
  panelsim::ReadSettingsFiles(".", &notes, &failed);
  // notes[0] is still the short send-settings file, because files are reported in the same order
  // each time.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_TRUE(notes[1].find("SMSProfile_2.bin: not a regular file") != std::string::npos)
      << notes[1];
  // A folder given as the TOML input is an input error.
  EXPECT_EQ(panelsim::RunSettings(Args{"write", "SMSProfile_2.bin"}), 2) << "a folder as the TOML";
  // A file that cannot be read lifts the result of read from 1 to 2.
  EXPECT_EQ(panelsim::RunSettings(Args{"read"}), 2) << "a file that cannot be read";
}

}  // namespace
