// srv_encode_pdu and srv_encode_pdu_alt: the PDU frame file from the message
// and the recipients. Every frame file written here is also decoded by an
// independent decoder after the run (check_pdus_with_gammu.py).
#include <gtest/gtest.h>

#include "macro/codes.h"
#include "pdu_dump.h"
#include "plugin_fixture.h"
#include "server_files.h"
#include "sweep.h"

namespace {

using namespace testing_support;

// The error word is the only register the plain encoder writes; the variant writes the whole
// eight-word server block instead (see Run's change window).
constexpr int kError = reg::kServerError;

// A recipient as the tests know it: number and address go into the recipient file, and
// international is handed only to DumpFrames for the independent decoder to compare against.
struct Phone {
  const char* number;
  const char* address;
  const char* international;
};

const Phone kPhones[] = {
    {"9123456789", "0B919721436587F9", "+79123456789"},
    {"812345678", "0A918721436587", "+7812345678"},
    {"0123456789", "0B910721436587F9", "+70123456789"},
};

// The count written in the file can differ from the number of entries, so a file can claim 9
// recipients while holding 3, or claim 0.
std::string Recipients(int count, int entries = 3) {
  std::vector<Recipient> list;
  for (int i = 0; i < entries; ++i) list.push_back({kPhones[i].number, kPhones[i].address});
  return RecipientListFile(count, list);
}

std::u16string Repeat(const std::u16string& unit, int n) {
  std::u16string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// Hex of a UCS2 text, most significant byte first.
std::string Hex(const std::u16string& text) {
  // Four hex digits per UTF-16 unit, top nibble first: u"A" (0x0041) gives "0041", which is how
  // the frame text is expected to look.
  static const char* d = "0123456789ABCDEF";
  std::string h;
  for (char16_t u : text) {
    for (int shift : {12, 8, 4, 0}) h += d[(u >> shift) & 0xF];
  }
  return h;
}

// Parameterized by plugin name, so every TEST_P below runs once against srv_encode_pdu and once
// against srv_encode_pdu_alt.
class Encoder : public PluginTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    LoadPlugin(GetParam());
    if (IsSkipped()) return;
    alt = std::string(GetParam()) == "srv_encode_pdu_alt";
    Canary();
    // Each block word gets a distinct seed 0x100+i, so any word an encoder rewrites or clears
    // shows up as a change.
    for (int i = 0; i < 8; ++i)
      panel.Word(DeviceLW, reg::kServerBlock + i) = static_cast<std::uint16_t>(0x100 + i);
  }

  // One run; returns the records of SMSMessage.txt.
  std::vector<std::string> Run(const std::u16string* message, const std::string& recipients) {
    // A null message or empty recipients string leaves that input file as it is; the failure cases
    // delete them first to test missing inputs.
    if (message) {
      EXPECT_TRUE(work.Write("SMSMessage.bin", MessageFile(*message)));
    }
    if (!recipients.empty()) {
      EXPECT_TRUE(work.Write("SMSProfile_2.bin", recipients));
    }
    Remember();
    host::ResetCalls();
    EXPECT_EQ(Call(), 0);
    ExpectChangesOnlyIn(
        {alt ? Window{DeviceLW, reg::kServerBlock, 8} : Window{DeviceLW, kError, 1}});
    ExpectNothingHeld();
    std::string bytes;
    frames.clear();
    // No frame file means an empty result, and frames stays empty.
    if (!work.Read("SMSMessage.txt", &bytes)) return {};
    frames = bytes;
    if (Error() == 0) {
      // On success the file is a two-byte count word followed by whole 200-byte records: one
      // record gives 202 bytes.
      EXPECT_EQ((bytes.size() - 2) % 200, 0u);
    }
    // FrameRecords also hands back the count word in count, which tests compare with the number of
    // records.
    return FrameRecords(bytes, &count);
  }

  // Runs and leaves the result for the independent decoder.
  std::vector<std::string> RunAndDump(const std::string& name, const std::u16string& message,
                                      int recipients) {
    auto records = Run(&message, Recipients(recipients));
    std::vector<std::string> numbers;
    for (int i = 0; i < recipients; ++i) numbers.push_back(kPhones[i].international);
    DumpFrames(std::string(GetParam()) + "." + name, frames, Utf8(message), numbers);
    return records;
  }

  std::uint16_t Error() { return panel.Word(DeviceLW, kError); }
  // Set from the plugin name; the variant writes the whole block, removes the message after
  // loading it and sets FramesReady.
  bool alt = false;
  std::string frames;
  std::uint16_t count = 0;
};

// The name generator turns each parameter into the test name, so reports read
// Encoders/Encoder.X/srv_encode_pdu.
INSTANTIATE_TEST_SUITE_P(Encoders, Encoder,
                         ::testing::Values("srv_encode_pdu", "srv_encode_pdu_alt"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(Encoder, TwoCharactersToOneRecipient) {
  std::u16string ab = u"AB";
  auto records = Run(&ab, RecipientListFile(1, {{"0123456789", "0B910721436587F9"}}));
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(records.size(), 1u);
  // Read with Split's offsets: "00", first byte "01", reference "00", the 16-digit address,
  // "0008", length "04" (two units of two bytes), then "0041" "0042".
  EXPECT_EQ(records[0], "0001000B910721436587F900080400410042");
  EXPECT_EQ(frames.size(), 202u);
}

// Fields of a PDU whose address is kPhones[0]'s.
struct Fields {
  std::string first, mr, udl, udh, text;
};

// Offsets hold only for a 16-digit address: "00" at 0, first byte at 2, reference at 4, address
// 6..22, "0008" at 22, length at 26. A first byte of "41" means a 12-digit header follows before
// the text.
Fields Split(const std::string& pdu) {
  Fields f;
  EXPECT_EQ(pdu.substr(0, 2), "00");
  f.first = pdu.substr(2, 2);
  f.mr = pdu.substr(4, 2);
  EXPECT_EQ(pdu.substr(6, 16), kPhones[0].address);
  EXPECT_EQ(pdu.substr(22, 4), "0008");
  f.udl = pdu.substr(26, 2);
  std::size_t at = 28;
  if (f.first == "41") {
    f.udh = pdu.substr(at, 12);
    at += 12;
  }
  f.text = pdu.substr(at);
  return f;
}

// One part holds 39 characters. "4E" is 78 bytes (39×2); a split part's "54" is 84, those 78 plus
// the 6 header bytes. The 40th character alone makes "08" (2+6).
TEST_P(Encoder, PartsOfThirtyNineCharacters) {
  const std::u16string a39 = Repeat(u"Ж", 39);
  struct Case {
    const char* name;
    std::u16string message;
    std::vector<std::string> udl;
    std::vector<std::size_t> textChars;
  } cases[] = {
      {"39", a39, {"4E"}, {156}},
      {"40", a39 + u"x", {"54", "08"}, {156, 4}},
      {"78", a39 + a39, {"54", "54"}, {156, 156}},
      {"79", a39 + a39 + u"€", {"54", "54", "08"}, {156, 156, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto records = RunAndDump(std::string("split") + c.name, c.message, 1);
    EXPECT_EQ(Error(), 0);
    std::size_t parts = c.udl.size();
    ASSERT_EQ(records.size(), parts);
    EXPECT_EQ(count, parts);
    std::string ref;
    std::string allText;
    for (std::size_t k = 0; k < parts; ++k) {
      Fields f = Split(records[k]);
      EXPECT_EQ(f.first, parts == 1 ? "01" : "41");
      char mr[8];
      std::snprintf(mr, sizeof mr, "%02X", static_cast<unsigned>(k));
      // The reference field of part k is k itself, from 00 upward.
      EXPECT_EQ(f.mr, mr) << "the reference field counts the parts";
      EXPECT_EQ(f.udl, c.udl[k]);
      EXPECT_EQ(f.text.size(), c.textChars[k]);
      allText += f.text;
      if (parts > 1) {
        EXPECT_EQ(f.udh.substr(0, 6), "050003");
        if (k == 0) ref = f.udh.substr(6, 2);
        EXPECT_EQ(f.udh.substr(6, 2), ref) << "one reference for all parts";
        char tail[16];
        // After "050003" and the shared reference come the part total and this part's 1-based
        // number, each as two hex digits.
        std::snprintf(tail, sizeof tail, "%02X%02X", static_cast<unsigned>(parts & 0xFF),
                      static_cast<unsigned>((k + 1) & 0xFF));
        EXPECT_EQ(f.udh.substr(8), tail);
      }
    }
    // The parts joined back must give exactly the message, so no unit is lost or repeated at a
    // split.
    EXPECT_EQ(allText, Hex(c.message));
    if (!ref.empty()) {
      int r = std::stoi(ref, nullptr, 16);
      // The shared reference must lie in 1..250; 0 and anything larger fail.
      EXPECT_TRUE(r >= 1 && r <= 250) << ref;
    }
  }
}

TEST_P(Encoder, UnitsWithHighBytesEncodeMostSignificantFirst) {
  std::u16string text = u"ё€A";
  auto records = RunAndDump("highbytes", text, 1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Split(records[0]).text, "045120AC0041");
}

TEST_P(Encoder, ThreeRecipientsTimesTwoParts) {
  std::u16string message = U16("Пожар в цехе номер 3, давление 12 бар, насос остановлен");
  ASSERT_GT(message.size(), 39u);
  ASSERT_LE(message.size(), 78u);
  auto records = RunAndDump("three_by_two", message, 3);
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(count, 6);
  ASSERT_EQ(records.size(), 6u);
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(records[2 * r + k].substr(6, std::strlen(kPhones[r].address)), kPhones[r].address);
    }
    // Skip "00", first byte and reference (6), the address, "0008" plus the length (6) and
    // "050003" (6) to land on the header reference; both parts of one recipient must share it.
    std::size_t at = 6 + std::strlen(kPhones[r].address) + 6 + 6;
    EXPECT_EQ(records[2 * r].substr(at, 2), records[2 * r + 1].substr(at, 2));
  }
}

TEST_P(Encoder, NoRecipientsLeavesTheCountWordAlone) {
  std::u16string m = u"hello";
  auto records = Run(&m, Recipients(0));
  EXPECT_EQ(Error(), 0);
  EXPECT_TRUE(records.empty());
  // With no recipients the frame file holds only a zero count word and no records.
  EXPECT_EQ(frames, std::string("\0\0", 2));
}

TEST_P(Encoder, ACountAboveThreeIsTreatedAsThree) {
  auto records = RunAndDump("count_nine", u"x", 3);
  std::u16string m = u"x";
  // The count word says 9 but only 3 entries exist, and output stops at 3 recipients.
  records = Run(&m, Recipients(9));
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(records.size(), 3u);
}

TEST_P(Encoder, InputFailuresAndTheirCodes) {
  const std::u16string empty;
  const std::u16string hello = u"hello";
  // 9946 units need 256 parts of 39, one past what the tests allow; 9945 is exactly 255 parts.
  const std::u16string tooLong(9946, u'a');
  std::string noNul = RecipientListFile(1, {{"1", std::string(20, 'A')}});
  std::string seventeen =
      RecipientListFile(2, {{"1", "0B919721436587F9"}, {"2", "0B919721436587F91"}});
  struct Case {
    const char* name;
    const std::u16string* message;  // nullptr: no message file
    std::string recipients;         // "": no recipient file
    std::uint16_t code;
    // The plain encoder never removes the message, so it is expected to remain whatever failed;
    // the variant removes it only once loaded, so recipient failures leave it gone.
    bool messageKept;  // the variant consumes the message once it is loaded
  } cases[] = {
      {"message missing", nullptr, Recipients(1), ErrInputRead, true},
      {"message empty", &empty, Recipients(1), ErrOutOfMemory, true},
      {"more than 255 parts", &tooLong, Recipients(1), ErrInputRead, true},
      {"recipients missing", &hello, "", ErrRecipientsRead, false},
      {"address without NUL", &hello, noNul, ErrRecipientsRead, false},
      {"address of 17 characters", &hello, seventeen, ErrRecipientsRead, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove("SMSMessage.bin");
    std::remove("SMSProfile_2.bin");
    // Seeding an old frame file shows that a failing run leaves it as it was instead of truncating
    // it.
    ASSERT_TRUE(work.Write("SMSMessage.txt", "previous frames"));
    Run(c.message, c.recipients);
    EXPECT_EQ(Error(), c.code);
    EXPECT_EQ(frames, "previous frames") << "the frame file is not touched";
    std::string bytes;
    if (c.message != nullptr) {
      EXPECT_EQ(work.Read("SMSMessage.bin", &bytes), c.messageKept || !alt);
    }
  }
}

TEST_P(Encoder, TheLongestMessageMakes255Parts) {
  std::u16string longest(9945, u'я');
  auto records = Run(&longest, Recipients(1));
  EXPECT_EQ(Error(), 0);
  ASSERT_EQ(records.size(), 255u);
  // Offset 36 is the part total and 38 the part number inside the header, both 255 ("FF") in the
  // last record.
  EXPECT_EQ(records[254].substr(36, 4), "FFFF") << "total and part number 255";
}

// Every allocation, file operation and register access failed in turn:
// the frames, or a documented code with the previous frames intact unless
// the new count word was written.
TEST_P(Encoder, UnderFaults) {
  FaultPoints points = SweepEveryFault(GetParam(), panel, [&](const SweepRun& run) {
    // 45 characters make two parts, sent to two recipients: four records on success.
    std::u16string message = Repeat(u"Щ", 45);
    ASSERT_TRUE(run.work->Write("SMSMessage.bin", MessageFile(message)));
    ASSERT_TRUE(run.work->Write("SMSProfile_2.bin", Recipients(2)));
    ASSERT_TRUE(run.work->Write("SMSMessage.txt", "previous frames"));
    for (int i = 0; i < 8; ++i)
      panel.Word(DeviceLW, reg::kServerBlock + i) = static_cast<std::uint16_t>(0x100 + i);
    Remember();
    EXPECT_EQ(Call(), 0);
    ExpectChangesOnlyIn(
        {alt ? Window{DeviceLW, reg::kServerBlock, 8} : Window{DeviceLW, kError, 1}});
    std::uint16_t code = Error();
    std::string bytes, kept;
    ASSERT_TRUE(run.work->Read("SMSMessage.txt", &bytes));
    bool messageLeft = run.work->Read("SMSMessage.bin", &kept);
    std::uint16_t n = 0;
    // With no register changed, the block read failed (nothing done) or the result write failed
    // after the frames were already written.
    if (panel.WordsChangedSince(words).empty()) {
      // Block unreadable: nothing done. Result unwritable: the frames are there.
      ASSERT_TRUE(RegisterFault(run) && FaultFired(run));
      if (run.kind == FaultKind::RegisterRead) {
        EXPECT_EQ(bytes, "previous frames");
        EXPECT_TRUE(messageLeft);
      } else {
        EXPECT_EQ(FrameRecords(bytes, &n).size(), 4u);
      }
      return;
    }
    if (code == 0) {
      EXPECT_EQ(FrameRecords(bytes, &n).size(), 4u);
      EXPECT_EQ(n, 4);
      // The variant consumes the message; a failed removal is ignored.
      if (alt && messageLeft) {
        EXPECT_EQ(run.kind, FaultKind::File);
      }
      if (!alt) {
        EXPECT_TRUE(messageLeft);
      }
      return;
    }
    EXPECT_TRUE(FaultFired(run));
    if (alt) {
      // The flags word keeps its 0x103 seed: FramesReady is set only by a run that succeeds.
      EXPECT_EQ(panel.Word(DeviceLW, reg::kServerFlags), 0x103) << "FramesReady only after success";
    }
    switch (code) {
      case ErrInputRead:
      case ErrOutOfMemory:
        EXPECT_EQ(bytes, "previous frames") << code;
        EXPECT_TRUE(messageLeft) << "a message that was not loaded is not consumed";
        break;
      case ErrRecipientsRead:
      case ErrFileCreate: EXPECT_EQ(bytes, "previous frames") << code; break;
      case ErrOutputWrite:
        // ErrOutputWrite comes after the new count word went out, so the file starts with 4
        // whatever records followed.
        EXPECT_EQ(GetU16At(bytes, 0), 4) << "the new count word, then what was appended";
        break;
      default: ADD_FAILURE() << "undocumented code " << code;
    }
  });
  EXPECT_GT(points.alloc, 0);
  EXPECT_GT(points.file, 0);
  // Only the variant reads registers, for its control block; the plain encoder only writes the
  // error word.
  EXPECT_EQ(points.read > 0, alt);
  EXPECT_GT(points.write, 0);
}

// A separate fixture, so these tests are instantiated for the variant alone.
class AltEncoder : public Encoder {};

INSTANTIATE_TEST_SUITE_P(Alt, AltEncoder, ::testing::Values("srv_encode_pdu_alt"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(AltEncoder, ConsumesTheMessageAndSetsFramesReady) {
  std::u16string m = u"hi";
  Run(&m, Recipients(1));
  EXPECT_EQ(Error(), 0);
  EXPECT_EQ(panel.Word(DeviceLW, reg::kServerFlags), 0x103 | FramesReady);
  // Apart from the flags and error words, the block words keep their 0x100+i seeds even though the
  // variant writes the whole block.
  for (int a : {6000, 6001, 6002, 6004, 6005, 6006}) {
    EXPECT_EQ(panel.Word(DeviceLW, a), 0x100 + (a - 6000)) << a;
  }
  std::string bytes;
  EXPECT_FALSE(work.Read("SMSMessage.bin", &bytes));
  // A second run without a new message.
  Run(nullptr, "");
  EXPECT_EQ(Error(), ErrInputRead);
  // A later failure does not clear FramesReady; the flag stays until something else resets it.
  EXPECT_NE(panel.Word(DeviceLW, reg::kServerFlags) & FramesReady, 0) << "FramesReady stays set";
}

TEST_P(AltEncoder, UnreadableControlBlockTouchesNothing) {
  ASSERT_TRUE(work.Write("SMSMessage.bin", MessageFile(u"hi")));
  ASSERT_TRUE(work.Write("SMSProfile_2.bin", Recipients(1)));
  // Failing the very first register read, the block read, must stop the variant before it touches
  // any register or file.
  panel.readFault = {1, false, 0};
  Remember();
  EXPECT_EQ(Call(), 0);
  EXPECT_TRUE(panel.WordsChangedSince(words).empty());
  EXPECT_EQ(work.Files(), (std::vector<std::string>{"SMSMessage.bin", "SMSProfile_2.bin"}));
}

TEST_P(Encoder, ErrorWordOnlyEncoderWritesLw6007Alone) {
  if (alt) GTEST_SKIP() << "the variant writes the whole block";
  panel.Word(DeviceLW, kError) = 0x77;
  std::u16string m = u"hi";
  Run(&m, Recipients(1));
  EXPECT_EQ(Error(), 0);
  // Exactly one register access is logged, and it is the write of the error word.
  ASSERT_EQ(panel.log.size(), 1u);
  EXPECT_TRUE(panel.log[0].write);
  EXPECT_EQ(panel.log[0].address, kError);
}

}  // namespace
