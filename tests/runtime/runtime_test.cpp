// The runtime linked into the 15-word plug-ins, called directly against the
// substitute host's panel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/panel.h"
#include "macro/bytes.h"
#include "macro/draw.h"
#include "macro/modem.h"
#include "macro/registers.h"
#include "macro/server.h"

namespace {

// For n from 0 to 15 the result is the single bit 1 << n, so 13 gives 8192; any n of 16 or more,
// up to 65535, gives 0.
TEST(SetMacroVector, SingleBitOrZero) {
  struct Case {
    std::uint16_t n;
    std::uint16_t want;
  } cases[] = {{0, 1},  {1, 2},  {7, 128}, {13, 8192}, {15, 32768},
               {16, 0}, {31, 0}, {32, 0},  {255, 0},   {65535, 0}};
  for (const Case& c : cases) EXPECT_EQ(SetMacroVector(c.n), c.want) << "n=" << c.n;
}

// Only the space character is cut: tabs at either end stay, spaces inside a name as in " a  b "
// are kept, and a string of spaces only becomes empty.
TEST(Trim1, CutsSpacesAtBothEndsOnly) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      // clang-format off
      {"LW", "LW"},       {"  LW", "LW"},       {"LW  ", "LW"},     {" LW ", "LW"},
      {"L W", "L W"},     {"L W  ", "L W"},     {"", ""},           {"    ", ""},
      {"\tLW", "\tLW"},   {"LW\t", "LW\t"},     {" a  b ", "a  b"},
      // clang-format on
  };
  for (const Case& c : cases) EXPECT_STREQ(trim1(c.in), c.want) << "'" << c.in << "'";
}

// The result is capped at 4095 characters; 5000 characters give 4095, and so do 4095 characters
// followed by five spaces.
TEST(Trim1, KeepsAtMost4095Characters) {
  std::string longName(5000, 'x');
  const char* t = trim1(longName.c_str());
  EXPECT_EQ(std::strlen(t), 4095u);
  std::string trailing = std::string(4095, 'y') + "     ";
  EXPECT_EQ(std::strlen(trim1(trailing.c_str())), 4095u);
}

// Each test gets a fresh panel, and Vector() hands the runtime the panel's extended vector, which
// carries the SQL slots used further down.
class RuntimeOnPanel : public ::testing::Test {
 protected:
  host::Panel panel;
  HostVector Vector() { return panel.ExtendedVector(); }
};

// One device-name case: the device code and kind the host must receive, and whether the access is
// a write.
struct NameCase {
  const char* name;
  bool write;
  int code;  // 0: no host call
  int kind;
};

// Names are trimmed of spaces and matched case by case, each to its own code from 255 for LW down
// to 239 for FRBI. The W devices go as kind 2, and the B devices and LW.B as kind 0. LW.B is
// accepted only for reading and LW.b only for writing, and an unknown name such as FRBI2 or XW
// gets 0.
TEST_F(RuntimeOnPanel, DeviceNamesReachTheHostAsCodeAndKind) {
  const NameCase cases[] = {
      {"LW", false, 255, 2},    {" LW ", false, 255, 2},  {"LW", true, 255, 2},
      {"lw", false, 0, 0},      {"L W", false, 0, 0},     {"", false, 0, 0},
      {"LB", true, 254, 0},     {"RW", false, 253, 2},    {"RB", false, 252, 0},
      {"RWI", false, 251, 2},   {"RBI", false, 250, 0},   {"LW.B", false, 249, 0},
      {"LW.B", true, 0, 0},     {"LW.b", true, 249, 0},   {"LW.b", false, 0, 0},
      {"ERW0", false, 248, 2},  {"ERW1", false, 247, 2},  {"ERW2", false, 246, 2},
      {"ERWI0", false, 245, 2}, {"ERWI1", false, 244, 2}, {"ERWI2", false, 243, 2},
      {"FRW", true, 242, 2},    {"FRB", false, 241, 0},   {"FRWI", false, 240, 2},
      {"FRBI", false, 239, 0},  {"FRBI2", false, 0, 0},   {"XW", true, 0, 0},
  };
  for (const NameCase& c : cases) {
    panel.log.clear();
    // 0xBEEF marks the buffer, so a refused read can be seen to leave it unwritten.
    std::uint16_t buffer[1] = {0xBEEF};
    // Every call uses address 7 and count 1, and the log entry must carry both through unchanged.
    int r = c.write ? xWriteLocal(Vector(), c.name, 7, 1, buffer, 0)
                    : xReadLocal(Vector(), c.name, 7, 1, buffer, 0);
    SCOPED_TRACE(std::string(c.name) + (c.write ? " write" : " read"));
    if (c.code == 0) {
      EXPECT_EQ(r, 0);
      EXPECT_TRUE(panel.log.empty());
      EXPECT_EQ(buffer[0], 0xBEEF) << "a refused read leaves the buffer alone";
      continue;
    }
    ASSERT_EQ(panel.log.size(), 1u);
    EXPECT_EQ(panel.log[0].device, c.code);
    EXPECT_EQ(panel.log[0].kind, c.kind);
    EXPECT_EQ(panel.log[0].address, 7);
    EXPECT_EQ(panel.log[0].count, 1);
    EXPECT_EQ(panel.log[0].write, c.write);
  }
}

// The runtime returns whatever the host returns: 2 from the faulted read, 0 from the faulted
// write, and 1 once the read fault is cleared.
TEST_F(RuntimeOnPanel, HostResultIsPassedOnUnchanged) {
  panel.readFault = {1, true, 2};
  std::uint16_t w = 0;
  EXPECT_EQ(xReadLocal(Vector(), "LW", 0, 1, &w, 0), 2);
  panel.writeFault = {1, true, 0};
  EXPECT_EQ(xWriteLocal(Vector(), "LW", 0, 1, &w, 0), 0);
  panel.readFault = {};
  EXPECT_EQ(xReadLocal(Vector(), "LW", 0, 1, &w, 0), 1);
}

// A 32-bit value is stored low word first: ticks 0x12345678 put 0x5678 at LW 9034 and 0x1234 at LW
// 9035. Reading the two words as four bytes and passing them through GetU32 gives the same value
// back.
TEST_F(RuntimeOnPanel, WordsAreLittleEndianLowWordFirst) {
  panel.SetTicks(0x12345678u);
  EXPECT_EQ(panel.Word(DeviceLW, 9034), 0x5678);
  EXPECT_EQ(panel.Word(DeviceLW, 9035), 0x1234);
  EXPECT_EQ(ReadTickCounter(Vector()), 0x12345678u);
  std::uint8_t bytes[4];
  ASSERT_EQ(xReadLocal(Vector(), "LW", 9034, 2, bytes, 0), 1);
  EXPECT_EQ(GetU32(bytes), 0x12345678u);
}

TEST_F(RuntimeOnPanel, ModemCommandIsZeroFilledAndCutAt200Bytes) {
  // 0xA5A5 in every word marks the words the calls below must leave alone.
  panel.Fill(0xA5A5, 0);
  // The command area is LW 0 to 99, which is 200 bytes. "AT\r\n" fills words 0 and 1, words 2 to
  // 99 are zeroed, and LW 100 keeps its mark.
  EXPECT_EQ(PlaceModemCommand(Vector(), "AT\r\n"), 1);
  EXPECT_EQ(panel.GetText(DeviceLW, 0, 100), "AT\r\n");
  for (int i = 2; i < 100; ++i) ASSERT_EQ(panel.Word(DeviceLW, i), 0) << i;
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0xA5A5) << "the reply area is not the command's";

  // 250 characters are cut to the 200 bytes that fit, and still nothing is written past LW 99.
  std::string full(250, 'Z');
  EXPECT_EQ(PlaceModemCommand(Vector(), full.c_str()), 1);
  EXPECT_EQ(panel.GetText(DeviceLW, 0, 100), std::string(200, 'Z'));
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0xA5A5);

  // The reply area is LW 100 to 199. Clearing it zeroes those hundred words and stops before LW
  // 200.
  EXPECT_EQ(ClearModemReply(Vector()), 1);
  for (int i = 100; i < 200; ++i) ASSERT_EQ(panel.Word(DeviceLW, i), 0) << i;
  EXPECT_EQ(panel.Word(DeviceLW, 200), 0xA5A5);

  // The transmit request is a single bit write to LB 0, and it is the last access in the log.
  EXPECT_EQ(RaiseTransmitRequest(Vector()), 1);
  EXPECT_EQ(panel.Bit(DeviceLB, 0), 1);
  const auto& last = panel.log.back();
  EXPECT_EQ(last.device, DeviceLB);
  EXPECT_EQ(last.kind, KindBit);
  EXPECT_EQ(last.count, 1);

  // The sent tick goes to LW 1007 and 1008 low word first, so 0x00020003 leaves 3 and 2.
  EXPECT_EQ(NoteChainSentTick(Vector(), 0x00020003u), 1);
  EXPECT_EQ(panel.Word(DeviceLW, 1007), 3);
  EXPECT_EQ(panel.Word(DeviceLW, 1008), 2);

  std::uint8_t flag = 0;
  // The flag is a byte at the address carried in the MacroWord. The call sets it to 1, and an
  // address of 0 is skipped.
  RaiseTransmitFlag(reinterpret_cast<MacroWord>(&flag));
  EXPECT_EQ(flag, 1);
  RaiseTransmitFlag(0);  // no flag record: nothing to do
}

// Colours, pens and brushes.

TEST(Colors, DepthConversion) {
  // At depth 16 a colour becomes RGB565. For 0xFF8040 the top 5, 6 and 5 bits of red, green and
  // blue give 31, 32 and 8. At depth 8 it becomes a gray: the square root of the mean of the
  // squared channels, rounded down and repeated in all three bytes. Depths 24, 32 and 0 leave it
  // unchanged.
  struct Case {
    int depth;
    std::uint32_t in;
    std::uint32_t want;
  } cases[] = {
      {16, 0xFF8040u, (31u << 11) | (32u << 5) | 8u},
      {16, 0xFFFFFFu, 0xFFFFu},
      {8, 0xFFFFFFu, 0xFFFFFFu},
      {8, 0x000000u, 0u},
      {8, 0xFF0000u, 0x939393u},  // sqrt(255*255/3) = 147.2
      {8, 0x102030u, 0x222222u},  // sqrt((256+1024+2304)/3) = 34.5
      {24, 0x123456u, 0x123456u},
      {32, 0xFF00FFu, 0xFF00FFu},
      {0, 0xABCDEFu, 0xABCDEFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertColor(c.depth, c.in), c.want) << "depth " << c.depth << " colour " << c.in;
  }
  // Full white stays full white, because the root of the mean of three 255 squares is exactly 255.
  EXPECT_EQ(RGBGray(255, 255, 255), 0xFFFFFFu);
}

// Packs a pen the way the runtime reads it: width in the high 16 bits and style in the low 16, so
// style -2 goes in as 0xFFFE.
PenParam Pen(int style, int width, std::uint32_t color = 0) {
  return PenParam{static_cast<std::int32_t>((static_cast<std::uint32_t>(width) << 16) |
                                            (static_cast<std::uint32_t>(style) & 0xFFFFu)),
                  color};
}

// Style is held to 0..5 and width to 1..8. The style half is read as signed, since -2 and -32768
// become 0 rather than 5. The colour is never touched.
TEST(Pens, StyleAndWidthAreClamped) {
  struct Case {
    int style, width, wantStyle, wantWidth;
  } cases[] = {{9, 0, 5, 1}, {-2, 12, 0, 8},     {3, 4, 3, 4},        {5, 8, 5, 8},
               {0, 1, 0, 1}, {-32768, -5, 0, 1}, {32767, 32767, 5, 8}};
  for (const auto& c : cases) {
    PenParam p = Pen(c.style, c.width, 0x123456);
    CheckPenParam(24, &p);
    EXPECT_EQ(p.styleWidth, Pen(c.wantStyle, c.wantWidth).styleWidth)
        << "style " << c.style << " width " << c.width;
    EXPECT_EQ(p.color, 0x123456u);
  }
}

// In these cases a style with bit 0x100 set lands in 256..276 and one without it in 0..27. So
// 0x1FF gives 276, 0x200 gives 27, and -1, which has the bit set, gives 256.
TEST(Brushes, StyleIsClampedToItsRange) {
  struct Case {
    std::int32_t style, want;
  } cases[] = {{300, 276}, {30, 27},         {-1, 256},    {0, 0},     {27, 27},
               {256, 256}, {0x100 | 5, 261}, {0x1FF, 276}, {0x200, 27}};
  for (const auto& c : cases) {
    BrushParam b{c.style, 0, 0};
    CheckBrushParam(24, &b);
    EXPECT_EQ(b.style, c.want) << "style " << c.style;
  }
}

// Both brush colours go through the same depth conversion as pens, so at depth 16 0xFF8040 and
// white end as RGB565 values.
TEST(Brushes, BothColoursFollowTheDepth) {
  BrushParam b{0, 0xFF8040u, 0xFFFFFFu};
  CheckBrushParam(16, &b);
  EXPECT_EQ(b.color1, (31u << 11) | (32u << 5) | 8u);
  EXPECT_EQ(b.color2, 0xFFFFu);
}

// drawResult 42 shows each wrapper returns the host's value. Pen and brush are clamped and
// converted before the call, so style 9 width 0 arrives as style 5 width 1, and brush style 300 as
// 276.
TEST_F(RuntimeOnPanel, DrawingWrappersClampAndPassOn) {
  panel.colorDepth = 16;
  panel.drawResult = 42;
  PenParam pen = Pen(9, 0, 0xFF8040u);
  BrushParam brush{300, 0xFFFFFFu, 0};
  const std::int32_t wantPen = Pen(5, 1).styleWidth;
  const long long wantColor = (31 << 11) | (32 << 5) | 8;

  EXPECT_EQ(DrawLinex(Vector(), 1, 2, 3, 4, pen), 42);
  EXPECT_EQ(DrawRectx(Vector(), 1, 2, 3, 4, pen, brush), 42);
  EXPECT_EQ(DrawRndRectx(Vector(), 1, 2, 3, 4, 5, pen, brush), 42);
  // A point count of -3 reaches the host as 1, as does the count of 0 in the last call.
  EXPECT_EQ(DrawPolygx(Vector(), 77, -3, pen, brush), 42);
  EXPECT_EQ(DrawEclipsx(Vector(), 1, 2, 3, 4, pen, brush), 42);
  // The arc angles are mirrored and swapped: start 30 and end 90 reach the host as 360 - 90 = 270
  // and 360 - 30 = 330, as the expected slot 9 and 10 arguments show.
  EXPECT_EQ(DrawArcx(Vector(), 1, 2, 3, 4, 30, 90, pen), 42);
  EXPECT_EQ(DrawPiex(Vector(), 1, 2, 3, 4, 30, 90, pen, brush), 42);
  EXPECT_EQ(DrawPolygx(Vector(), 77, 0, pen, brush), 42);

  using V = std::vector<long long>;
  // The converted brush: style 276, white as 0xFFFF at depth 16, and black as 0.
  const V b{276, 0xFFFF, 0};
  auto cat = [](V a, const V& more) {
    a.insert(a.end(), more.begin(), more.end());
    return a;
  };
  const V p{wantPen, wantColor};
  const std::vector<std::pair<int, V>> want = {
      {4, cat({1, 2, 3, 4}, p)},
      {5, cat(cat({1, 2, 3, 4}, p), b)},
      {6, cat(cat({1, 2, 3, 4, 5}, p), b)},
      {7, cat(cat({77, 1}, p), b)},
      {8, cat(cat({1, 2, 3, 4}, p), b)},
      {9, cat({1, 2, 3, 4, 270, 330}, p)},
      {10, cat(cat({1, 2, 3, 4, 270, 330}, p), b)},
      {7, cat(cat({77, 1}, p), b)},
  };
  // Every wrapper asks for the colour depth first, then calls its own slot.
  ASSERT_EQ(panel.drawCalls.size(), want.size() * 2);
  // The even entries are the colour-depth queries on slot 11; each is followed by the wrapper's
  // own slot with its arguments.
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(panel.drawCalls[2 * i].slot, 11);
    EXPECT_EQ(panel.drawCalls[2 * i + 1].slot, want[i].first) << i;
    EXPECT_EQ(panel.drawCalls[2 * i + 1].args, want[i].second) << "slot " << want[i].first;
  }
}

// Without FeatureSql every SQL wrapper makes no host call, and the two that return a value return
// 0. With the bit set, slots 12, 13 and 14 get their arguments unchanged and the host's 9 comes
// back.
TEST_F(RuntimeOnPanel, SqlWrappersNeedTheFeatureBit) {
  panel.features = 0x3;  // every bit but FeatureSql
  panel.sqlResult = 9;
  EXPECT_EQ(SqlExex(Vector(), 1, 2), 0);
  EXPECT_EQ(SqlSelectx(Vector(), 1, 2, 3, 4, 5), 0);
  SqlFreex(Vector(), 1);
  EXPECT_TRUE(panel.drawCalls.empty());

  panel.features = FeatureSql;
  EXPECT_EQ(SqlExex(Vector(), 1, 2), 9);
  EXPECT_EQ(SqlSelectx(Vector(), 1, 2, 3, 4, 5), 9);
  SqlFreex(Vector(), 6);
  ASSERT_EQ(panel.drawCalls.size(), 3u);
  EXPECT_EQ(panel.drawCalls[0].slot, 12);
  EXPECT_EQ(panel.drawCalls[0].args, (std::vector<long long>{1, 2}));
  EXPECT_EQ(panel.drawCalls[1].slot, 13);
  EXPECT_EQ(panel.drawCalls[1].args, (std::vector<long long>{1, 2, 3, 4, 5}));
  EXPECT_EQ(panel.drawCalls[2].slot, 14);
  EXPECT_EQ(panel.drawCalls[2].args, (std::vector<long long>{6}));
}

// Register helpers of the server plug-ins.

TEST(SetErrorTest, StoresLow16BitsOrRefusesNull) {
  // Only the low 16 bits are stored, so 0x12345 becomes 0x2345, and the call returns 0. A null
  // code pointer gets -1.
  std::uint16_t code = 7;
  EXPECT_EQ(SetError(0x1F2, &code), 0);
  EXPECT_EQ(code, 0x1F2);
  EXPECT_EQ(SetError(0x12345, &code), 0);
  EXPECT_EQ(code, 0x2345);
  EXPECT_EQ(SetError(255, nullptr), -1);
}

// The span's size sets the word count, so four words from LW 6100 fill buf. A host result other
// than 1, here 0 or 2, fails with -1 and ErrRegisterRead. An empty span fails with
// ErrNullArgument.
TEST_F(RuntimeOnPanel, LoadProfileReadsWordsOrRecords242) {
  for (int i = 0; i < 4; ++i) panel.Word(DeviceLW, 6100 + i) = static_cast<std::uint16_t>(i + 1);
  std::uint16_t buf[4] = {9, 9, 9, 9};
  std::uint16_t code = 0;
  EXPECT_EQ(LoadProfile(buf, 6100, Vector(), &code), 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(buf[3], 4);

  for (int hostResult : {0, 2}) {
    panel.readFault = {1, true, hostResult};
    std::uint16_t again[4] = {9, 9, 9, 9};
    code = 0;
    EXPECT_EQ(LoadProfile(again, 6100, Vector(), &code), -1);
    EXPECT_EQ(code, ErrRegisterRead);
    EXPECT_EQ(again[0], 0) << "zeros when the host wrote nothing";
  }
  panel.readFault = {};
  code = 0;
  EXPECT_EQ(LoadProfile(std::span<std::uint16_t>(), 6100, Vector(), &code), -1);
  EXPECT_EQ(code, ErrNullArgument);
}

// The two words go to LW 6007 and 6008. A write fault set for the next write makes the second call
// return -1 with ErrRegisterWrite.
TEST_F(RuntimeOnPanel, SaveProfileWritesWordsOrRecords241) {
  std::uint16_t buf[2] = {0x1234, 0x5678};
  std::uint16_t code = 0;
  EXPECT_EQ(SaveProfile(buf, 6007, Vector(), &code), 0);
  EXPECT_EQ(panel.Word(DeviceLW, 6008), 0x5678);
  panel.writeFault = {panel.writes + 1, false, 0};
  EXPECT_EQ(SaveProfile(buf, 6007, Vector(), &code), -1);
  EXPECT_EQ(code, ErrRegisterWrite);
}

// The frame of a block-reading call: read the view, work, write it back.
class BlockCall : public RuntimeOnPanel {
 protected:
  // Each run starts with the panel marked 0xC3C3 and LW 6000 to 6013 holding 100 to 113, so every
  // view word can be told by its address. before is the reference for what a call changed.
  void SetUp() override {
    panel.Fill(0xC3C3, 0);
    for (int i = 0; i < 14; ++i)
      panel.Word(DeviceLW, 6000 + i) = static_cast<std::uint16_t>(100 + i);
    before = panel.SnapshotWords();
  }
  std::vector<std::uint16_t> before;
};

// The frames under test: the short view that keeps state and flags on
// failure, and the long view that idles and takes ScriptReady back.
constexpr BlockCallFrame kShortKeep{.viewWords = kBlockViewWords,
                                    .idleOnFailure = false,
                                    .flagsClearedOnFailure = 0};
constexpr BlockCallFrame kShortIdle{.viewWords = kBlockViewWords,
                                    .idleOnFailure = true,
                                    .flagsClearedOnFailure = 0};
constexpr BlockCallFrame kLongIdle{.viewWords = kTransmitterViewWords,
                                   .idleOnFailure = true,
                                   .flagsClearedOnFailure = ScriptReady};

// A failed view read returns -1, puts ErrControlBlockRead in the block's error word and writes
// nothing to the panel.
TEST_F(BlockCall, ReadFailureLeavesEveryWordAlone) {
  panel.readFault = {1, false, 0};
  ServerControlBlock block{};
  EXPECT_EQ(BeginBlockCall(Vector(), block, kLongIdle), -1);
  EXPECT_EQ(block.word[BlockError], ErrControlBlockRead);
  EXPECT_EQ(panel.SnapshotWords(), before);
}

// The flags are a 32-bit pair at LW 6003 and 6004, low word first, so 103 and 104 read as (104 <<
// 16) | 103. On success the error word LW 6007 becomes 0, the changed flags are written back, and
// the other view words keep the values that were read.
TEST_F(BlockCall, SuccessWritesTheViewBackWithFlagsAndCode) {
  ServerControlBlock block{};
  ASSERT_EQ(BeginBlockCall(Vector(), block, kShortIdle), 0);
  EXPECT_EQ(BlockFlagsOf(block), (104u << 16) | 103u);
  SetBlockFlags(block, BlockFlagsOf(block) | MessageReady);
  EndBlockCall(Vector(), block, kShortIdle, true, 0);
  EXPECT_EQ(panel.Word(DeviceLW, 6003), 103 | MessageReady);
  EXPECT_EQ(panel.Word(DeviceLW, 6007), 0);
  EXPECT_EQ(panel.Word(DeviceLW, 6008), 108) << "an 8-word view ends at LW 6007";
  for (int a : {6000, 6001, 6002, 6004, 6005, 6006}) {
    EXPECT_EQ(panel.Word(DeviceLW, a), a - 6000 + 100) << a;
  }
}

// With code 0 the failure writes ErrGeneric. kLongIdle also sets the state pair at LW 6005 to
// StateIdle and clears ScriptReady, leaving SchedulerArmed in the flags.
TEST_F(BlockCall, FailureWithoutCodeEndsAs255AndResetsState) {
  ServerControlBlock block{};
  ASSERT_EQ(BeginBlockCall(Vector(), block, kLongIdle), 0);
  SetBlockFlags(block, ScriptReady | SchedulerArmed);
  EndBlockCall(Vector(), block, kLongIdle, false, 0);
  EXPECT_EQ(panel.Word(DeviceLW, 6007), ErrGeneric);
  EXPECT_EQ(panel.GetPair(DeviceLW, 6005), StateIdle);
  EXPECT_EQ(panel.GetPair(DeviceLW, 6003), SchedulerArmed);
  EXPECT_EQ(panel.Word(DeviceLW, 6012), 112);
}

// A non-zero code is written as given. Because kShortKeep does not idle, the state pair keeps the
// 105 and 106 that were read.
TEST_F(BlockCall, FailureKeepsARecordedCode) {
  ServerControlBlock block{};
  ASSERT_EQ(BeginBlockCall(Vector(), block, kShortKeep), 0);
  EndBlockCall(Vector(), block, kShortKeep, false, ErrTemplateRead);
  EXPECT_EQ(panel.Word(DeviceLW, 6007), ErrTemplateRead);
  EXPECT_EQ(panel.GetPair(DeviceLW, 6005), (106u << 16) | 105u) << "state kept";
}

// EndErrorWordCall writes one word, LW 6007, per call: 0 on success, ErrGeneric on a failure
// without a code, and otherwise the code. After the first call exactly one word differs from
// before.
TEST_F(BlockCall, ErrorWordOnlyCallTouchesLw6007Alone) {
  EndErrorWordCall(Vector(), true, 0);
  auto after = panel.SnapshotWords();
  std::size_t changed = 0;
  for (std::size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
  EXPECT_EQ(changed, 1u);
  EXPECT_EQ(panel.Word(DeviceLW, 6007), 0);
  EndErrorWordCall(Vector(), false, 0);
  EXPECT_EQ(panel.Word(DeviceLW, 6007), ErrGeneric);
  EndErrorWordCall(Vector(), false, ErrNoEvents);
  EXPECT_EQ(panel.Word(DeviceLW, 6007), ErrNoEvents);
  ASSERT_EQ(panel.log.size(), 3u);
  for (const auto& a : panel.log) {
    EXPECT_TRUE(a.write);
    EXPECT_EQ(a.address, 6007);
    EXPECT_EQ(a.count, 1);
  }
}

}  // namespace
