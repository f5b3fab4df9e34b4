// panelsim phonebook: the command's register image reaches the file as the
// help describes it, and its exit status follows the result word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands.h"
#include "host/files.h"
#include "host/workdir.h"
#include "panelsim/settings.h"
#include "support.h"

namespace {

using Args = std::vector<std::string>;

TEST(PanelsimPhonebook, SavesTheEntriesGivenAndLoadsThemBack) {
  host::WorkDir work;
  EXPECT_EQ(panelsim::RunPhonebook(Args{"load"}), 1) << "no file yet: result 254";
  EXPECT_EQ(panelsim::RunPhonebook(Args{"save", "--dir", work.path(), "--entry", "Alice 123",
                                        "--entry", "Bob", "--in-use", "1"}),
            0);
  std::string file;
  ASSERT_TRUE(work.Read("panel_phone_book.bin", &file));
  // The expected image is 542 bytes: the in-use count in bytes 0 and 1 (here 1 in byte 0), then
  // three 180-byte entry slots starting at 2, since 2 + 3 × 180 = 542.
  std::string want(542, '\0');
  want[0] = 1;
  want.replace(2, 9, "Alice 123");  // entry 1 is not in use: zeros
  EXPECT_EQ(file, want);
  EXPECT_EQ(panelsim::RunPhonebook(Args{"load", "--dir", work.path()}), 0);

  // With no --dir given, the file still lands where work reads it, and no --in-use is given.
  EXPECT_EQ(panelsim::RunPhonebook(Args{"save", "--entry", "A", "--entry", "B"}), 0);
  ASSERT_TRUE(work.Read("panel_phone_book.bin", &file));
  EXPECT_EQ(file.substr(0, 3), std::string("\2\0A", 3)) << "in use defaults to the entries given";
  // The second slot starts at 2 + 180 = 182, so "B" sits there.
  EXPECT_EQ(file.substr(182, 1), "B");
}

TEST(PanelsimPhonebook, RejectsWrongArguments) {
  host::WorkDir work;
  // Two cases go past the image: 181 characters overflow a 180-byte slot, and four entries exceed
  // the three slots.
  const Args wrong[] = {{},
                        {"store"},
                        {"load", "--entry", "x"},
                        {"save", "--in-use", "-1"},
                        {"save", "--in-use", "70000"},
                        {"save", "--entry", std::string(181, 'x')},
                        {"save", "--entry", "1", "--entry", "2", "--entry", "3", "--entry", "4"},
                        {"save", "--dir"}};
  for (const Args& a : wrong) EXPECT_EQ(panelsim::RunPhonebook(a), 2) << a.size();
  // No refused command line may leave a file behind.
  EXPECT_TRUE(work.Files().empty());
  // A --dir that does not exist is an input error too, exit 2.
  EXPECT_EQ(panelsim::RunPhonebook(Args{"save", "--dir", work.path() + "/absent"}), 2);
}

// The phone book file holds printable ASCII: save refuses any other text as
// settings does, by the same rule (host::PrintableAsciiProblem).
TEST(PanelsimPhonebook, AnEntryKeepsTheRuleOfTheSettings) {
  host::WorkDir work;
  for (const std::string entry : {"Иванов 9161234567", "tab\there", "caf\u00E9"}) {
    EXPECT_EQ(panelsim::RunPhonebook(Args{"save", "--entry", entry}), 2) << entry;
    EXPECT_TRUE(work.Files().empty()) << entry;

    panelsim::SettingsFiles files;
    std::vector<std::string> errors;
    // The same text goes through the TOML settings path, which must fail on the entry as save did.
    EXPECT_FALSE(panelsim::SettingsFromToml(
        "[phone_book]\ninUse = 1\nentries = [\"" + entry + "\"]", "test", &files, &errors));
    ASSERT_EQ(errors.size(), 1u) << entry;
    const std::string problem = host::PrintableAsciiProblem(entry);
    // Each entry must break the rule, or the search below would test only the prefix.
    ASSERT_NE(problem, "");
    // Both paths word the fault the same way, prefixed by the entry's place in the TOML.
    EXPECT_NE(errors[0].find("phone_book.entries[0]: " + problem), std::string::npos) << errors[0];
  }
}

}  // namespace
