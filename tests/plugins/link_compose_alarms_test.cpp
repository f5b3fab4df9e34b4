// link_compose_alarms (also built as link_compose_events): the chain's
// composer, the UCS2 text it leaves in the message area, its length, the
// record words it writes, and its exit when storage runs out.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "chain_support.h"
#include "sweep.h"

namespace {

using testing_support::ChainPluginTest;
using testing_support::Full;
using testing_support::GetUnits;
using testing_support::PutUnits;
using testing_support::Window;

// One panel set-up for the composer: the two selection masks, a title, and texts keyed by entry
// index 0 to 15; entries missing from the map stay all zero.
struct Recipe {
  std::uint16_t maskA = 0;
  std::uint16_t maskB = 0;
  std::u16string title;
  std::map<int, std::u16string> texts;
};

// Parameterised by plugin name, so the same checks run against both builds listed at the
// instantiation below.
class Composer : public ChainPluginTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    LoadFresh(GetParam());
    if (IsSkipped() || HasFatalFailure()) return;
    Canary();
    FillRecord();
  }

  // Zeroes the whole 20-word title and all sixteen 20-word texts before writing, so nothing from
  // an earlier case leaks in. It then fills 500 message-area words with the canary so a stray
  // write shows, and Remember snapshots this state for the change checks.
  void Put(const Recipe& r) {
    panel.Word(DeviceRW, reg::kAlarmMaskA) = r.maskA;
    panel.Word(DeviceRW, reg::kAlarmMaskB) = r.maskB;
    for (int i = 0; i < 20; ++i) panel.Word(DeviceRW, reg::kAlarmTitle + i) = 0;
    PutUnits(panel, reg::kAlarmTitle, r.title);
    for (int e = 0; e < 16; ++e) {
      for (int i = 0; i < 20; ++i) panel.Word(DeviceRW, reg::kAlarmText + 20 * e + i) = 0;
    }
    for (const auto& [e, text] : r.texts) PutUnits(panel, reg::kAlarmText + 20 * e, text);
    for (int i = 0; i < 500; ++i) {
      panel.Word(DeviceRW, reg::kMessageArea + i) = testing_support::kCanaryWord;
    }
    Remember();
  }

  // The composed text, checked against RW 2000 = L and the window it may use.
  std::u16string Composed() {
    // The first word is the length L; only L + 1 words (length and text) may change, and the word
    // just past the text must still be the canary.
    int length = panel.Word(DeviceRW, reg::kMessageArea);
    ExpectChangesOnlyIn({{DeviceRW, reg::kMessageArea, length + 1}});
    EXPECT_EQ(panel.Word(DeviceRW, reg::kMessageArea + 1 + length), testing_support::kCanaryWord)
        << "nothing is written past the text";
    return GetUnits(panel, reg::kMessageArea + 1, length);
  }

  // Handing back means vector 0x80 and failure word 0, with no other record word touched.
  void ExpectHandedBack() {
    EXPECT_EQ(Rec(ComposerVectorWord), 0x80);
    EXPECT_EQ(Rec(ComposerFailureWord), 0);
    ExpectRecordChangesOnlyIn({ComposerVectorWord, ComposerFailureWord});
  }
};

// Sixteen full 20-character entries give the longest message: title 20 + line feed 1, then entries
// 1 to 9 at "n. " 3 + 20 + 1 = 24 each (216) and entries 10 to 16 at "nn. " 4 + 20 + 1 = 25 each
// (175), so 21 + 216 + 175 = 412.
TEST_P(Composer, SixteenFullEntriesGiveL412) {
  Recipe r{0xFFFF, 0xFFFF, Full(u'A'), {}};
  for (int e = 0; e < 16; ++e) r.texts[e] = Full(static_cast<char16_t>(0x0410 + e));
  Put(r);
  EXPECT_EQ(Call(), 0);
  std::u16string want = Full(u'A') + u"\n";
  for (int e = 0; e < 16; ++e) {
    std::string number = std::to_string(e + 1) + ". ";
    want += std::u16string(number.begin(), number.end()) + Full(static_cast<char16_t>(0x0410 + e)) +
            u"\n";
  }
  ASSERT_EQ(want.size(), 412u);
  EXPECT_EQ(panel.Word(DeviceRW, reg::kMessageArea), 412);
  EXPECT_EQ(Composed(), want);
  ExpectHandedBack();
  ExpectNothingHeld();
}

// An entry is listed only when its bit is set in both masks, and numbers count listed entries
// rather than entry indexes. For example, 0x0210 & 0xFFFF keeps bits 4 and 9, giving "1. Door" and
// "2. Fire", while entry 5 has a text but no bit; 0xFFC0 keeps bits 6 to 15, so entry 15 is the
// tenth.
TEST_P(Composer, ListsEntriesSelectedInBothMasksNumberedInOrder) {
  struct Case {
    const char* name;
    Recipe recipe;
    std::u16string want;
  } cases[] = {
      {"nothing selected", {0, 0, u"Plant", {{0, u"x"}}}, u"Plant\n"},
      {"masks share no bit", {0x0001, 0x0002, u"Plant", {{0, u"x"}, {1, u"y"}}}, u"Plant\n"},
      {"RW 91 bits alone list nothing", {0x0000, 0xFFFF, u"T", {{3, u"z"}}}, u"T\n"},
      {"empty title starts with the line feed",
       {0x0001, 0x0001, u"", {{0, u"Pump"}}},
       u"\n1. Pump\n"},
      {"entries 4 and 9 are numbered 1 and 2",
       {0x0210, 0xFFFF, u"Alarms", {{4, u"Door"}, {9, u"Fire"}, {5, u"Not listed"}}},
       u"Alarms\n1. Door\n2. Fire\n"},
      {"an empty selected text keeps its number",
       {0x0003, 0x0003, u"T", {{1, u"B"}}},
       u"T\n1. \n2. B\n"},
      {"a full title is taken whole", {0, 0, Full(u'a'), {}}, Full(u'a') + u"\n"},
      {"the tenth listed entry takes two digits",
       {0xFFC0, 0xFFC0, u"", {{15, u"last"}}},
       u"\n1. \n2. \n3. \n4. \n5. \n6. \n7. \n8. \n9. \n10. last\n"},
  };
  for (const Case& c : cases) {
    Put(c.recipe);
    // The previous call wrote the vector and failure words, so the record is refilled before each
    // case.
    FillRecord();
    EXPECT_EQ(Call(), 0);
    EXPECT_EQ(Composed(), c.want) << c.name;
    ExpectHandedBack();
  }
  ExpectNothingHeld();
}

// Every allocation the composer makes may fail: the failure exit selects the
// error reporter with bit 2 and leaves the message area as it was. Register
// results are not examined: a failed read reads as zeros (a mask lists
// nothing, a text is empty), a failed write leaves its words, and the
// composer still hands back to the sequencer.
TEST_P(Composer, UnderFaults) {
  // Bits 0, 4 and 8 are set in both masks, so entries 0, 4 and 8 are listed as 1, 2 and 3.
  Recipe r{0x0111, 0x0111, u"Title", {{0, u"One"}, {4, u"Two"}, {8, u"Three"}}};
  const std::u16string full = u"Title\n1. One\n2. Two\n3. Three\n";
  testing_support::FaultPoints points = testing_support::SweepEveryFault(
      GetParam(), panel, [&](const testing_support::SweepRun& run) {
        Put(r);
        FillRecord();
        EXPECT_EQ(Call(), 0);
        // Whatever fault fires, the composer may touch only the length word and the span of the
        // full message.
        ExpectChangesOnlyIn({{DeviceRW, reg::kMessageArea, static_cast<int>(full.size()) + 1}});
        bool fired = testing_support::FaultFired(run);
        // A failed allocation takes the failure exit: vector 0x40 selects the error reporter, and
        // the message area stays exactly as Put left it.
        if (run.kind == testing_support::FaultKind::Alloc && fired) {
          EXPECT_EQ(Rec(ComposerVectorWord), 0x40);
          EXPECT_EQ(Rec(ComposerFailureWord), FailedComposer);
          ExpectRecordChangesOnlyIn({ComposerVectorWord, ComposerFailureWord});
          ExpectChangesOnlyIn({});
          return;
        }
        // Register faults still hand back; the text is compared only when no fault fired, because
        // a failed read or write changes it.
        ExpectHandedBack();
        if (!fired) {
          EXPECT_EQ(Composed(), full);
        }
      });
  // Each count is twice the number of call sites: one sweep run fails the call once, the other
  // fails it from then on, so four allocation sites give 8.
  EXPECT_EQ(points.alloc, 8) << "the message buffer and three number texts, once and from then on";
  EXPECT_EQ(points.file, 0);
  EXPECT_EQ(points.read, 2 * 6) << "two masks, the title and three texts";
  EXPECT_EQ(points.write, 2 * 2) << "the length and the text";
}

// The lambda names each instantiation after its plugin.
INSTANTIATE_TEST_SUITE_P(BothNames, Composer,
                         ::testing::Values("link_compose_alarms", "link_compose_events"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
