// srv_store_settings: the settings files and their register windows, and the
// phone numbers encoded as destination addresses on save.
#include <gtest/gtest.h>

#include "macro/codes.h"
#include "plugin_fixture.h"
#include "server_files.h"
#include "sweep.h"

namespace {

using namespace testing_support;

constexpr int kState = reg::kServerState;
constexpr int kFlags = reg::kServerFlags;
constexpr int kError = reg::kServerError;

// The register windows a store-settings call may change: the control block and one window per
// settings file. ExpectChangesOnlyIn checks each call against this list, so a write anywhere else
// fails the test.
const std::vector<Window> kStoreWindows = {
    {DeviceLW, reg::kServerBlock, reg::kServerBlockWords},
    {DeviceLW, reg::kSendSettingsWindow, reg::kSendSettingsWords},
    {DeviceLW, reg::kRecipientsWindow, reg::kRecipientsWords},
    {DeviceLW, reg::kTemplateWindow, reg::kTemplateWords}};

class StoreSettings : public PluginTest {
 protected:
  // Every watched word starts as the canary, and the first eight block words are set to
  // 0x100..0x107, so a test can tell an untouched word from a written one. A skipped load returns
  // before the panel is touched.
  void SetUp() override {
    LoadPlugin("srv_store_settings");
    if (IsSkipped()) return;
    Canary();
    for (int i = 0; i < 8; ++i)
      panel.Word(DeviceLW, reg::kServerBlock + i) = static_cast<std::uint16_t>(0x100 + i);
  }

  // Runs one call with the given request, after putting a foreign code in the error word. It then
  // checks that the call returns 0, writes only inside kStoreWindows and holds nothing afterwards.
  // Remember snapshots the words first, so WordsChangedSince(words) compares against the panel as
  // it was just before this call.
  void Request(std::uint32_t state, std::uint32_t flags = 0x0101) {
    panel.SetPair(DeviceLW, kState, state);
    panel.SetPair(DeviceLW, kFlags, flags);
    panel.Word(DeviceLW, kError) = 0x00EE;  // a code left by someone else
    Remember();
    host::ResetCalls();
    EXPECT_EQ(Call(), 0);
    ExpectChangesOnlyIn(kStoreWindows);
    ExpectNothingHeld();
  }

  std::uint16_t Error() { return panel.Word(DeviceLW, kError); }
  std::uint32_t Flags() { return panel.GetPair(DeviceLW, kFlags); }

  // Writes the three files that a load reads by exact name: send settings, a recipient list with
  // two entries, and a template with two lines.
  void WriteFiles() {
    ASSERT_TRUE(work.Write("SMSProfile_1.bin", SendSettingsFile(1, 1, 5, 30)));
    ASSERT_TRUE(
        work.Write("SMSProfile_2.bin", RecipientListFile(2, {{"9123456789", "0B917921436587F9"},
                                                             {"812345678", "0A917821436587"}})));
    ASSERT_TRUE(work.Write("SMSProfile_3.bin", TemplateFile("Alarm", {{1, "Fire"}, {0, "Door"}})));
  }

  // On a missing file this fails the test but still returns an empty string, so the comparison
  // that follows also fails.
  std::string File(const std::string& name) {
    std::string s;
    EXPECT_TRUE(work.Read(name, &s)) << name;
    return s;
  }
};

// Any state other than a load or store request only clears state and error. That includes 0x10007,
// whose low half alone matches nothing. Flags, block and windows stay, and no file is opened.
TEST_F(StoreSettings, AnyOtherStateOnlyResetsStateAndError) {
  WriteFiles();
  for (std::uint32_t state : {0u, 5u, 9u, 10u, 0x10007u}) {
    Request(state);
    EXPECT_EQ(panel.GetPair(DeviceLW, kState), 0u) << state;
    EXPECT_EQ(Error(), 0) << state;
    EXPECT_EQ(Flags(), 0x0101u) << state;
    EXPECT_EQ(panel.Word(DeviceLW, reg::kServerBlock), 0x100);
    EXPECT_EQ(panel.Word(DeviceLW, reg::kSendSettingsWindow), kCanaryWord)
        << "no settings register is touched";
    EXPECT_EQ(host::Calls().stats.fileOpens, 0);
  }
}

TEST_F(StoreSettings, LoadCopiesEveryFileIntoItsWindow) {
  WriteFiles();
  Request(StateLoadSettings, SchedulerArmed | 0x0101);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(panel.GetPair(DeviceLW, kState), 0u);
  EXPECT_EQ(Flags(), 0x0101u) << "SchedulerArmed is cleared by a load";
  EXPECT_EQ(GetWindow(panel, reg::kSendSettingsWindow, reg::kSendSettingsWords),
            File("SMSProfile_1.bin"));
  EXPECT_EQ(GetWindow(panel, reg::kRecipientsWindow, reg::kRecipientsWords),
            File("SMSProfile_2.bin"));
  EXPECT_EQ(GetWindow(panel, reg::kTemplateWindow, reg::kTemplateWords), File("SMSProfile_3.bin"));
}

// Each window is filled to its full size. A 3-byte file yields those bytes plus five zeros, an
// empty file yields 92 zeros, and a 900-byte file fills the 840-byte window, with the remaining 60
// bytes reaching no register.
TEST_F(StoreSettings, LoadOfShortFilesReadsZerosAndLongFilesAreCut) {
  ASSERT_TRUE(work.Write("SMSProfile_1.bin", std::string("\x01\x00\x01", 3)));
  ASSERT_TRUE(work.Write("SMSProfile_2.bin", ""));
  ASSERT_TRUE(work.Write("SMSProfile_3.bin", std::string(900, '\x11')));
  Request(StateLoadSettings);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(GetWindow(panel, reg::kSendSettingsWindow, reg::kSendSettingsWords),
            std::string("\x01\x00\x01\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(GetWindow(panel, reg::kRecipientsWindow, reg::kRecipientsWords), std::string(92, '\0'));
  EXPECT_EQ(GetWindow(panel, reg::kTemplateWindow, reg::kTemplateWords), std::string(840, '\x11'));
  EXPECT_EQ(panel.Word(DeviceLW, 6720), kCanaryWord);
}

// Files load in the order 1, 2, 3, and the first missing one stops the load with its own read
// code. Each case says which earlier windows must already hold file data.
TEST_F(StoreSettings, LoadStopsAtTheFirstMissingFile) {
  struct Case {
    const char* missing;
    std::uint16_t code;
    bool sendLoaded, recipientsLoaded;
  } cases[] = {
      {"SMSProfile_1.bin", ErrSendSettingsRead, false, false},
      {"SMSProfile_2.bin", ErrRecipientsRead, true, false},
      {"SMSProfile_3.bin", ErrTemplateRead, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    // Re-canarying each round keeps a window loaded in the previous case from counting as loaded
    // now.
    Canary();
    WriteFiles();
    std::remove(c.missing);
    Request(StateLoadSettings, SchedulerArmed);
    EXPECT_EQ(Error(), c.code);
    EXPECT_EQ(panel.GetPair(DeviceLW, kState), 0u);
    // A failed load still clears SchedulerArmed; requested alone, it leaves the flags at 0.
    EXPECT_EQ(Flags(), 0u) << "SchedulerArmed stays cleared";
    EXPECT_EQ(panel.Word(DeviceLW, reg::kSendSettingsWindow) != kCanaryWord, c.sendLoaded);
    EXPECT_EQ(panel.Word(DeviceLW, reg::kRecipientsWindow) != kCanaryWord, c.recipientsLoaded);
    EXPECT_EQ(panel.Word(DeviceLW, reg::kTemplateWindow), kCanaryWord);
  }
}

// Builds an empty list carrying the given count, then writes each number into entry i as a 10-byte
// field, cut or NUL-padded. Entries past numbers.size() keep what RecipientListFile(count, {}) put
// there.
void PutRecipients(host::Panel& panel, int count, const std::vector<std::string>& numbers) {
  PutWindow(panel, reg::kRecipientsWindow, RecipientListFile(count, {}));
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    std::string field = numbers[i];
    field.resize(10, '\0');
    PutWindow(panel, reg::kRecipientEntry + reg::kRecipientEntryWords * static_cast<int>(i), field);
  }
}

// In the 92-byte list file the address fields start at bytes 12, 42 and 72, 30 bytes apart, each
// NUL-padded to 20. With count 3, the empty third number still gets an address.
TEST_F(StoreSettings, SaveWritesTheWindowsWithEncodedAddresses) {
  PutWindow(panel, reg::kSendSettingsWindow, SendSettingsFile(0, 1, 5, 30));
  PutRecipients(panel, 3, {"9123456789", "812345678", ""});
  PutWindow(panel, reg::kTemplateWindow, TemplateFile("T", {{1, "x"}}));
  Request(StateStoreSettings, 0x0101);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(panel.GetPair(DeviceLW, kState), 0u);
  EXPECT_EQ(Flags(), 0x0101u) << "scheduling off leaves SchedulerArmed as it was";
  EXPECT_EQ(File("SMSProfile_1.bin"), SendSettingsFile(0, 1, 5, 30));
  EXPECT_EQ(File("SMSProfile_3.bin"), TemplateFile("T", {{1, "x"}}));
  std::string list = File("SMSProfile_2.bin");
  ASSERT_EQ(list.size(), 92u);
  // Worked example: "9123456789" is saved with a 7 in front, giving eleven digits, hence 0B. After
  // 91 the digits go in swapped pairs (97 21 43 65 87), and F fills the odd place (F9).
  EXPECT_EQ(list.substr(12, 20), std::string("0B919721436587F9") + std::string(4, '\0'));
  EXPECT_EQ(list.substr(42, 20), std::string("0A918721436587") + std::string(6, '\0'));
  EXPECT_EQ(list.substr(72, 20), std::string("0191F7") + std::string(14, '\0'));
  // The save encodes addresses into the file only; the window's first address field stays 0.
  EXPECT_EQ(panel.Word(DeviceLW, 6206), 0) << "the window keeps its old addresses";
}

// A power cut between the write of a temporary and its rename leaves
// "<name>.tmp" beside the file: a load reads each file by its exact name and
// never the temporary, and the next save writes over the temporary and
// leaves none.
TEST_F(StoreSettings, ALeftoverTemporaryIsNeverReadAndTheNextSaveReplacesIt) {
  // Each temporary holds 900 bytes of one value, which would show in any window it was read into.
  WriteFiles();
  const char* names[] = {"SMSProfile_1.bin", "SMSProfile_2.bin", "SMSProfile_3.bin"};
  for (const char* name : names) {
    ASSERT_TRUE(work.Write(std::string(name) + ".tmp", std::string(900, '\x5A')));
  }
  Request(StateLoadSettings);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(GetWindow(panel, reg::kSendSettingsWindow, reg::kSendSettingsWords),
            File("SMSProfile_1.bin"));
  EXPECT_EQ(GetWindow(panel, reg::kRecipientsWindow, reg::kRecipientsWords),
            File("SMSProfile_2.bin"));
  EXPECT_EQ(GetWindow(panel, reg::kTemplateWindow, reg::kTemplateWords), File("SMSProfile_3.bin"));

  PutWindow(panel, reg::kSendSettingsWindow, SendSettingsFile(0, 1, 7, 60));
  Request(StateStoreSettings);
  EXPECT_EQ(Error(), 0);
  // After the save only the three files remain, so the leftover temporaries were replaced and none
  // is left behind.
  EXPECT_EQ(work.Files(), (std::vector<std::string>{names[0], names[1], names[2]}));
  EXPECT_EQ(File("SMSProfile_1.bin"), SendSettingsFile(0, 1, 7, 60));
  // The template file is rewritten from the window the load just filled, not from TemplateFile.
  EXPECT_EQ(File("SMSProfile_3.bin"), GetWindow(panel, reg::kTemplateWindow, reg::kTemplateWords));
}

// Saving send settings whose first field is 1 arms the scheduler: from flags 0 the result is
// SchedulerArmed alone.
TEST_F(StoreSettings, SchedulingOnArmsTheScheduler) {
  PutWindow(panel, reg::kSendSettingsWindow, SendSettingsFile(1, 0, 1, 1));
  PutRecipients(panel, 0, {});
  Request(StateStoreSettings, 0);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(Flags(), static_cast<std::uint32_t>(SchedulerArmed));
}

// Each case saves one number and reads the address back as a C string from byte 12, stopping at
// the padding. For example, "12" cut at its NUL gives digits 7,1,2: count 03, then 91, 17, F2.
TEST_F(StoreSettings, AddressesOfTheNumberField) {
  struct Case {
    std::string field;  // the 10-byte number field as stored
    std::string address;
  } cases[] = {
      // clang-format off
      {"9123456789", "0B919721436587F9"},  // ten digits: 0B, ends in F and the last digit
      {"123456789", "0A911732547698"},     // nine: 0A and no filler
      {"1", "029117"},
      {"", "0191F7"},
      {std::string("12\0" "4567890", 10), "039117F2"},  // the number ends at its NUL
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    PutRecipients(panel, 1, {c.field});
    Request(StateStoreSettings);
    EXPECT_EQ(Error(), 0);
    std::string list = File("SMSProfile_2.bin");
    EXPECT_EQ(std::string(list.c_str() + 12), c.address);
  }
}

// The first entry is valid, so the check must cover every counted entry, not just the first. A bad
// number stops the save before file 2 is replaced or file 3 is created.
TEST_F(StoreSettings, ANumberWithANonDigitIsRejectedBeforeItReachesTheFile) {
  ASSERT_TRUE(work.Write("SMSProfile_2.bin", "previous"));
  for (std::string bad :
       {std::string("912\r\nAT+X"), std::string("+79123456"), std::string("12 34")}) {
    SCOPED_TRACE(bad);
    PutRecipients(panel, 2, {"9123456789", bad});
    Request(StateStoreSettings);
    EXPECT_EQ(Error(), ErrNoPhoneNumber);
    EXPECT_EQ(File("SMSProfile_2.bin"), "previous");
    EXPECT_FALSE(work.Read("SMSProfile_3.bin", &bad)) << "the save stops at the failure";
  }
}

// With count 0 the window is written as is, numbers not encoded. With count 9 only three entries
// are encoded, the third, "1"-style "3", becoming 029137.
TEST_F(StoreSettings, CountZeroWritesTheListUnchangedAndAboveThreeStopsAtThree) {
  PutRecipients(panel, 0, {"9123456789"});
  std::string window = GetWindow(panel, reg::kRecipientsWindow, reg::kRecipientsWords);
  Request(StateStoreSettings);
  EXPECT_EQ(File("SMSProfile_2.bin"), window);

  PutRecipients(panel, 9, {"1", "2", "3"});
  panel.Word(DeviceLW, 6246) = 0x3131;  // the word after the window: not a fourth entry
  Request(StateStoreSettings);
  EXPECT_EQ(Error(), 0);
  std::string list = File("SMSProfile_2.bin");
  ASSERT_EQ(list.size(), 92u);
  EXPECT_EQ(std::string(list.c_str() + 72), "029137");
  // The count word at byte 0 keeps 9 although only three entries were encoded.
  EXPECT_EQ(GetU16At(list, 0), 9) << "the count itself is stored as typed";
}

TEST_F(StoreSettings, SaveThenLoadBringsTheAddressesIntoTheWindow) {
  PutWindow(panel, reg::kSendSettingsWindow, SendSettingsFile(0, 0, 1, 1));
  PutRecipients(panel, 1, {"9123456789"});
  Request(StateStoreSettings);
  Request(StateLoadSettings);
  EXPECT_EQ(Error(), 0);
  // The first entry's address field, read back as ten words of text, holds the address that was
  // saved.
  EXPECT_EQ(panel.GetText(DeviceLW, 6206, 10), "0B919721436587F9");
}

// The faults fire at an access counted from now. The load fails on its second write, after one
// window, and the template window stays canaried. The save fails on its third read, the recipients
// window, and file 2 keeps its bytes.
TEST_F(StoreSettings, RegisterFailures) {
  WriteFiles();
  // A window that cannot be written on load: 241.
  panel.writeFault = {panel.writes + 2, false, 0};
  Request(StateLoadSettings);
  EXPECT_EQ(Error(), ErrRegisterWrite);
  EXPECT_EQ(panel.Word(DeviceLW, reg::kTemplateWindow), kCanaryWord);
  // A window that cannot be read on save: 242, and the file stays.
  std::string before = File("SMSProfile_2.bin");
  panel.readFault = {panel.reads + 3, false, 2};
  Request(StateStoreSettings);
  EXPECT_EQ(Error(), ErrRegisterRead);
  EXPECT_EQ(File("SMSProfile_2.bin"), before);
}

TEST_F(StoreSettings, AnUnreadableControlBlockLeavesEverythingAlone) {
  WriteFiles();
  panel.readFault = {panel.reads + 1, false, 0};
  Request(StateLoadSettings);
  // A failed read of the control block means no word changes, and the last logged access is a
  // read, so nothing was written.
  EXPECT_TRUE(panel.WordsChangedSince(words).empty());
  EXPECT_EQ(panel.log.back().write, false);
}

// Every allocation, file operation and register access failed in turn: a
// documented code, the files before the failing one new, the failing one
// and every file after it as they were, nothing held.
TEST_F(StoreSettings, SaveUnderFaults) {
  // SweepEveryFault reruns the body once per fault point, failing one allocation, file operation
  // or register access per run. The body rebuilds files and panel each time, so runs are
  // independent.
  FaultPoints points = SweepEveryFault("srv_store_settings", panel, [&](const SweepRun& run) {
    ASSERT_TRUE(run.work->Write("SMSProfile_1.bin", "old1"));
    ASSERT_TRUE(run.work->Write("SMSProfile_2.bin", "old2"));
    ASSERT_TRUE(run.work->Write("SMSProfile_3.bin", "old3"));
    PutWindow(panel, reg::kSendSettingsWindow, SendSettingsFile(1, 0, 1, 1));
    PutRecipients(panel, 2, {"9123456789", "1"});
    panel.SetPair(DeviceLW, kState, StateStoreSettings);
    panel.SetPair(DeviceLW, kFlags, 0x0101);
    panel.Word(DeviceLW, kError) = 0x00EE;
    Remember();
    EXPECT_EQ(Call(), 0);
    ExpectChangesOnlyIn(kStoreWindows);
    std::uint16_t code = Error();
    std::string f[3];
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(run.work->Read("SMSProfile_" + std::to_string(i + 1) + ".bin", &f[i]));
    }
    const char* old[3] = {"old1", "old2", "old3"};
    int kept = 0;  // files written before the first one kept
    while (kept < 3 && f[kept] != old[kept]) ++kept;
    // Files are saved in order, so once a file keeps its old bytes every later file must too.
    for (int i = kept; i < 3; ++i)
      EXPECT_EQ(f[i], old[i]) << "file " << i + 1 << " after a kept one";
    // An unchanged panel means the block could not be read back or written back. After a read
    // fault nothing was saved; after a write fault all three files were.
    if (panel.WordsChangedSince(words).empty()) {
      // Block unreadable: nothing done. Block unwritable: the files are saved,
      // the request stays for the next call.
      ASSERT_TRUE(RegisterFault(run) && FaultFired(run));
      EXPECT_EQ(kept, run.kind == FaultKind::RegisterRead ? 0 : 3);
      return;
    }
    EXPECT_EQ(panel.GetPair(DeviceLW, kState), 0u);
    if (code == 0) {
      EXPECT_EQ(kept, 3);
      // 840 bytes is the whole template window, so the last file was written in full.
      EXPECT_EQ(f[2].size(), 840u);
      EXPECT_EQ(Flags(), 0x0101u | SchedulerArmed);
      return;
    }
    EXPECT_TRUE(FaultFired(run)) << "failed without a fault: " << code;
    EXPECT_EQ(Flags(), 0x0101u) << "SchedulerArmed only after every file is saved";
    // Each code fixes how many files were saved before the failure. A register read may fail at
    // any of the four reads, so only its kind is checked.
    switch (code) {
      case ErrSendSettingsWrite: EXPECT_EQ(kept, 0); break;
      case ErrRecipientsWrite:
      case ErrOutOfMemory: EXPECT_EQ(kept, 1); break;
      case ErrTemplateWrite: EXPECT_EQ(kept, 2); break;
      case ErrRegisterRead: EXPECT_EQ(run.kind, FaultKind::RegisterRead); break;
      default: ADD_FAILURE() << "undocumented code " << code;
    }
  });
  EXPECT_GT(points.alloc, 0);
  EXPECT_GT(points.file, 0);
  // Two fault points per access: four reads (the block and three windows) and one write, the
  // block.
  EXPECT_EQ(points.read, 2 * 4) << "the block and the three windows";
  EXPECT_EQ(points.write, 2);
}

TEST_F(StoreSettings, LoadUnderFaults) {
  FaultPoints points = SweepEveryFault("srv_store_settings", panel, [&](const SweepRun& run) {
    ASSERT_TRUE(run.work->Write("SMSProfile_1.bin", SendSettingsFile(1, 0, 1, 1)));
    ASSERT_TRUE(run.work->Write("SMSProfile_2.bin", RecipientListFile(0, {})));
    ASSERT_TRUE(run.work->Write("SMSProfile_3.bin", TemplateFile("T", {})));
    panel.SetPair(DeviceLW, kState, StateLoadSettings);
    panel.SetPair(DeviceLW, kFlags, 0x0101 | SchedulerArmed);
    panel.Word(DeviceLW, kError) = 0x00EE;
    // Canarying the windows makes each loaded[] entry true only if that window now holds its file.
    for (int a = reg::kSendSettingsWindow; a < reg::kTemplateWindow + reg::kTemplateWords; ++a) {
      panel.Word(DeviceLW, a) = kCanaryWord;
    }
    Remember();
    EXPECT_EQ(Call(), 0);
    ExpectChangesOnlyIn(kStoreWindows);
    std::uint16_t code = Error();
    bool loaded[3] = {
        GetWindow(panel, reg::kSendSettingsWindow, reg::kSendSettingsWords) ==
            SendSettingsFile(1, 0, 1, 1),
        GetWindow(panel, reg::kRecipientsWindow, reg::kRecipientsWords) == RecipientListFile(0, {}),
        GetWindow(panel, reg::kTemplateWindow, reg::kTemplateWords) == TemplateFile("T", {})};
    // A state still at StateLoadSettings means the block was never written back, so the foreign
    // error code remains.
    if (panel.GetPair(DeviceLW, kState) == StateLoadSettings) {
      // The block was not written: unreadable (nothing done) or unwritable.
      ASSERT_TRUE(RegisterFault(run) && FaultFired(run));
      EXPECT_EQ(Error(), 0x00EE);
      if (run.kind == FaultKind::RegisterRead) {
        EXPECT_TRUE(panel.WordsChangedSince(words).empty());
      }
      return;
    }
    EXPECT_EQ(Flags(), 0x0101u) << "a load clears SchedulerArmed";
    if (code == 0) {
      EXPECT_TRUE(loaded[0] && loaded[1] && loaded[2]);
      return;
    }
    EXPECT_TRUE(FaultFired(run)) << code;
    // The windows are loaded in order up to the failing one.
    int first = code == ErrSendSettingsRead ? 0
                : code == ErrRecipientsRead ? 1
                : code == ErrTemplateRead   ? 2
                                            : -1;
    if (code == ErrRegisterWrite) {
      EXPECT_EQ(run.kind, FaultKind::RegisterWrite);
      return;
    }
    ASSERT_GE(first, 0) << "undocumented code " << code;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(loaded[i], i < first) << "window " << i;
  });
  // The reverse of the save: one read (the block), four writes (three windows and the block), and
  // at least six file points.
  EXPECT_GE(points.file, 6);
  EXPECT_EQ(points.read, 2);
  EXPECT_EQ(points.write, 2 * 4) << "three windows and the block";
}

}  // namespace
