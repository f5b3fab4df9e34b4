// link_encode_parts: the chain's message part encoder, the UCS2 text it
// leaves in the message area, the part count and the record words it writes.
#include <gtest/gtest.h>

#include <string>

#include "chain_support.h"
#include "sweep.h"

namespace {

using testing_support::ChainPluginTest;
using testing_support::Full;
using testing_support::GetUnits;
using testing_support::PutUnits;

class PartEncoder : public ChainPluginTest {
 protected:
  void SetUp() override {
    LoadFresh("link_encode_parts");
    if (IsSkipped() || HasFatalFailure()) return;
    Canary();
    FillRecord();
  }

  // Title and texts of the given lengths, every text listed.
  void PutLengths(int title, std::initializer_list<int> texts) {
    for (int i = 0; i < 20 * 17; ++i) panel.Word(DeviceRW, reg::kPartTitle + i) = 0;
    PutUnits(panel, reg::kPartTitle, Full(u'A').substr(0, static_cast<std::size_t>(title)));
    std::uint16_t mask = 0;
    int e = 0;
    for (int n : texts) {
      PutUnits(panel, reg::kPartText + 20 * e, Full(u'a').substr(0, static_cast<std::size_t>(n)));
      mask = static_cast<std::uint16_t>(mask | (1u << e++));
    }
    panel.Word(DeviceRW, reg::kPartMaskA) = mask;
    panel.Word(DeviceRW, reg::kPartMaskB) = mask;
    Remember();
  }

  // The text in RW 2000..2499 up to the zero fill, which must run to RW 2499.
  std::u16string Text() {
    ExpectChangesOnlyIn({{DeviceRW, reg::kMessageArea, reg::kPartEncoderTextWords}});
    std::u16string all = GetUnits(panel, reg::kMessageArea, reg::kPartEncoderTextWords);
    std::size_t end = all.find(u'\0');
    EXPECT_NE(end, std::u16string::npos);
    EXPECT_EQ(all.find_first_not_of(u'\0', end), std::u16string::npos) << "zero-filled to RW 2499";
    ExpectRecordChangesOnlyIn({PartEncoderCountWord});
    return all.substr(0, end);
  }
};

TEST_F(PartEncoder, CountsSixtySevenCharacterParts) {
  struct Case {
    int title;
    std::initializer_list<int> texts;
    std::size_t length;
    std::uint16_t parts;
  } cases[] = {
      {0, {}, 2, 1},
      {20, {20, 20, 2}, 67, 1},
      {20, {20, 20, 3}, 68, 2},
      {20, {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20}, 358, 6},
  };
  for (const Case& c : cases) {
    PutLengths(c.title, c.texts);
    FillRecord();
    EXPECT_EQ(Call(), 0);
    EXPECT_EQ(Text().size(), c.length);
    EXPECT_EQ(Rec(PartEncoderCountWord), c.parts) << "L = " << c.length;
  }
}

TEST_F(PartEncoder, JoinsListedTextsWithoutNumbers) {
  PutUnits(panel, reg::kPartTitle, u"Plant");
  PutUnits(panel, reg::kPartText + 20 * 2, u"Pump");
  for (int i = 0; i < 20; ++i) panel.Word(DeviceRW, reg::kPartText + 20 * 5 + i) = 0;
  PutUnits(panel, reg::kPartText + 20 * 7, Full(u'a'));
  PutUnits(panel, reg::kPartText + 20 * 9, u"only in mask A");
  panel.Word(DeviceRW, reg::kPartMaskA) = 0x02A4;
  panel.Word(DeviceRW, reg::kPartMaskB) = 0x00A4;
  for (int i = 5; i < 20; ++i) panel.Word(DeviceRW, reg::kPartTitle + i) = 0;
  for (int i = 4; i < 20; ++i) panel.Word(DeviceRW, reg::kPartText + 40 + i) = 0;
  Remember();
  EXPECT_EQ(Call(), 0);
  EXPECT_EQ(Text(), u"Plant\n\nPump\n\n" + Full(u'a') + u"\n");
  EXPECT_EQ(Rec(PartEncoderCountWord), 1);
}

// A title ended by a zero word before its 20th: the words after the zero
// are not part of it and must not show up past the text.
TEST_F(PartEncoder, WordsAfterTheTitlesEndStayOut) {
  PutLengths(0, {});
  PutUnits(panel, reg::kPartTitle, u"AB");
  PutUnits(panel, reg::kPartTitle + 3, u"CDEFGHIJKLMNOPQ");
  Remember();
  EXPECT_EQ(Call(), 0);
  EXPECT_EQ(Text(), u"AB\n\n");
  EXPECT_EQ(Rec(PartEncoderCountWord), 1);
}

// The part encoder has no failure exit and examines no register result: under
// every register fault it writes at most its 500 words and the part count.
TEST_F(PartEncoder, UnderFaults) {
  testing_support::FaultPoints points = testing_support::SweepEveryFault(
      "link_encode_parts", panel, [&](const testing_support::SweepRun& run) {
        PutLengths(20, {20, 20, 20, 20});
        FillRecord();
        EXPECT_EQ(Call(), 0);
        ExpectChangesOnlyIn({{DeviceRW, reg::kMessageArea, reg::kPartEncoderTextWords}});
        ExpectRecordChangesOnlyIn({PartEncoderCountWord});
        if (!testing_support::FaultFired(run)) {
          EXPECT_EQ(Text().size(), 106u);
          EXPECT_EQ(Rec(PartEncoderCountWord), 2);
        } else if (run.kind != testing_support::FaultKind::RegisterWrite) {
          // What was read, however little, is counted.
          std::u16string all = GetUnits(panel, reg::kMessageArea, reg::kPartEncoderTextWords);
          std::size_t length = all.find(u'\0');
          EXPECT_EQ(Rec(PartEncoderCountWord), (length + 66) / 67);
        }
      });
  EXPECT_EQ(points.alloc + points.file, 0) << "nothing allocated, no file";
  EXPECT_EQ(points.read, 2 * 7) << "two masks, the title and four texts";
  EXPECT_EQ(points.write, 2);
}

TEST_F(PartEncoder, RewritesAllFiveHundredWordsEveryCall) {
  PutLengths(20, {20, 20, 20, 20, 20});
  EXPECT_EQ(Call(), 0);
  EXPECT_EQ(Text().size(), 127u);
  EXPECT_EQ(Rec(PartEncoderCountWord), 2);
  PutLengths(3, {});
  EXPECT_EQ(Call(), 0);
  EXPECT_EQ(Text(), u"ABC\n\n") << "nothing of the longer text survives";
  EXPECT_EQ(Rec(PartEncoderCountWord), 1);
}

}  // namespace
