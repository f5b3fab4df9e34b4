// The register map and the data-file layouts, as the host reads them.
//
// What the host may take from the plug-ins' side
// ----------------------------------------------
// The host is a second, independent reading of what the plug-ins promise. If
// it took its addresses from the plug-ins' own headers, a wrong address there
// would move both sides together and no test could see it. So:
//
//  - Allowed: macro/codes.h, the shared vocabulary (result codes, flag bits,
//    states, the names of record words), and macro/abi.h, the calling
//    convention and device numbers the host must provide to load and call a
//    plug-in at all. These are names, not places.
//  - Not allowed in host/, fuzz/, bench/ and the tests of host behaviour: the
//    plug-ins' layout headers (macro/registers.h, macro/chain_registers.h,
//    macro/server.h) and their runtime helpers (macro/bytes.h, macro/text.h,
//    macro/answer.h and the rest). Every address, window and file offset the
//    host needs is written out once here instead.
//  - The runtime's own tests (tests/runtime/, the probe plug-in) include the
//    runtime headers: they test those helpers.
//
// Words are 16-bit; a 32-bit value ("pair") takes two words, low half first.
#pragma once

#include <cstddef>

namespace host {

// ---------------------------------------------------------------------------
// The shared register map (LW unless noted), in its own namespace so that a
// window's address never meets a file field of the same name.
namespace reg {

inline constexpr int kCommandAddress = 0;  // LW 0..99: command text for the modem
inline constexpr int kCommandWords = 100;
inline constexpr int kReplyAddress = 100;  // LW 100..199: the modem's answer
inline constexpr int kReplyWords = 100;
inline constexpr int kRequestBit = 0;  // LB 0: a command waits in LW 0..99
// LW 1007..1008 (pair): when the chain's command went out
inline constexpr int kChainSentTick = 1007;
inline constexpr int kEventMask = 5999;    // LW 5999: the server generation's event mask
inline constexpr int kTickCounter = 9034;  // LW 9034..9035 (pair): the tick counter

// The server control block, LW 6000..6013. Words 6000..6002 belong to no
// plug-in; they are carried through every read-and-write-back unchanged.
inline constexpr int kServerBlock = 6000;
// LW 6000..6007, the view of most server plug-ins
inline constexpr int kServerBlockWords = 8;
inline constexpr int kTransmitterBlockWords = 14;  // LW 6000..6013, the transmitters' view
inline constexpr int kServerFlags = 6003;          // pair
inline constexpr int kServerState = 6005;          // pair
inline constexpr int kServerError = 6007;          // the result code of the last step
inline constexpr int kServerSentTick = 6008;       // pair: when the current line went out
inline constexpr int kServerCheckTick = 6010;      // pair: the last reply check
inline constexpr int kServerLineIndex = 6012;
inline constexpr int kServerLineCount = 6013;

// The settings windows: edit copies of the three settings files, word for
// word (SMSProfile_1.bin, _2.bin, _3.bin).
inline constexpr int kSendSettingsWindow = 6100;  // LW 6100..6103
inline constexpr int kSendSettingsWords = 4;      // schedule, mode, interval, reply time-out
inline constexpr int kRecipientsWindow = 6200;    // LW 6200..6245
inline constexpr int kRecipientsWords = 46;
// LW 6200 holds the count; entry i starts at 6201 + 15 i: the number (ten
// ASCII bytes in five words), then its destination address (twenty bytes).
inline constexpr int kRecipientEntry = 6201;
inline constexpr int kRecipientEntryWords = 15;
inline constexpr int kRecipientNumberWords = 5;
inline constexpr int kRecipientAddressWords = 10;
inline constexpr int kTemplateWindow = 6300;  // LW 6300..6719
inline constexpr int kTemplateWords = 420;
// LW 6300..6319: the title; event i at 6320 + 25 i: enabled, four reserved
// words, then its text at + 5.
inline constexpr int kTemplateTitle = 6300;
inline constexpr int kTemplateEvent = 6320;
inline constexpr int kTemplateEventWords = 25;
inline constexpr int kTemplateEventText = 5;
inline constexpr int kTemplateTextUnits = 20;  // a title or event text: 20 UCS2 units
inline constexpr int kTemplateEventCount = 16;

// The phone book image, LW 6000..6270; it overlaps the control block and the
// settings windows.
inline constexpr int kPhoneBookWindow = 6000;
inline constexpr int kPhoneBookWords = 271;

// The chain generation's recipe registers (RW).
inline constexpr int kPhoneCount = 4;   // RW 4: how many numbers follow
inline constexpr int kPhoneNumber = 5;  // RW 5 + 5 i: ten ASCII digits
inline constexpr int kPhoneNumberWords = 5;
inline constexpr int kDestination = 30;  // RW 30 + 10 i: encoded address text
inline constexpr int kDestinationWords = 10;
// The composer's block: two masks, a title and sixteen entry texts; the part
// encoder's block is laid out the same ten words lower.
inline constexpr int kAlarmBlock = 90;  // RW 90..431
inline constexpr int kAlarmMaskA = 90;
inline constexpr int kAlarmMaskB = 91;
inline constexpr int kAlarmTitle = 92;  // RW 92..111
inline constexpr int kAlarmText = 112;  // RW 112 + 20 i
inline constexpr int kPartBlock = 80;   // RW 80..421
inline constexpr int kPartMaskA = 80;
inline constexpr int kPartMaskB = 81;
inline constexpr int kPartTitle = 82;       // RW 82..101
inline constexpr int kPartText = 102;       // RW 102 + 20 i
inline constexpr int kChainTextWords = 20;  // a title or entry text: 20 UCS2 units
inline constexpr int kChainEntries = 16;
inline constexpr int kChainBlockWords = 2 + kChainTextWords * (1 + kChainEntries);  // 342
inline constexpr int kStatusText = 432;  // RW 432..531: 200 bytes of ASCII
inline constexpr int kStatusTextWords = 100;
inline constexpr int kStatusTextBytes = 2 * kStatusTextWords;
inline constexpr int kMessageArea = 2000;  // RW 2000 onward
inline constexpr int kPartEncoderTextWords = 500;

// The GPRS settings window, FRW 0..432.
inline constexpr int kGprsDataWords = 433;

}  // namespace reg

// ---------------------------------------------------------------------------
// Data files in the plug-ins' working folder.

inline constexpr char kSendSettingsFile[] = "SMSProfile_1.bin";
inline constexpr char kRecipientsFile[] = "SMSProfile_2.bin";
inline constexpr char kTemplateFile[] = "SMSProfile_3.bin";
inline constexpr char kServerProfileFile[] = "SMSServerProfile.bin";
inline constexpr char kMessageFile[] = "SMSMessage.bin";
inline constexpr char kFramesFile[] = "SMSMessage.txt";
inline constexpr char kScriptFile[] = "SMSMessage.at";
inline constexpr char kPhoneBookFile[] = "panel_phone_book.bin";
inline constexpr char kConnectionProfileFile[] = "gprs_ConnectionProfileSettings.bin";
inline constexpr char kDataSettingsFile[] = "gprs_DataSettings.bin";

// Sizes and fields of the fixed-size files, in bytes.
inline constexpr std::size_t kSendSettingsBytes = 8;
inline constexpr std::size_t kRecipients = 3;
inline constexpr std::size_t kNumberBytes = 10;
inline constexpr std::size_t kAddressBytes = 20;
inline constexpr std::size_t kRecipientsBytes = 92;      // count word, then 3 x (number, address)
inline constexpr std::size_t kRecipientEntryOffset = 2;  // the entries follow the count word
inline constexpr std::size_t kRecipientEntryBytes = kNumberBytes + kAddressBytes;
inline constexpr std::size_t kTemplateEvents = 16;
inline constexpr std::size_t kTextUnits = 20;
inline constexpr std::size_t kTemplateEventOffset = 40;      // after the 20-unit title
inline constexpr std::size_t kTemplateEventBytes = 50;       // enabled, 4 reserved, 20 units
inline constexpr std::size_t kTemplateEventTextOffset = 10;  // the text inside an event
inline constexpr std::size_t kTemplateBytes = 840;
inline constexpr std::size_t kServerProfileBytes = 10;
inline constexpr std::size_t kRecordBytes = 200;  // a PDU frame or script record, and a command
inline constexpr std::size_t kPhoneBookEntries = 3;
inline constexpr std::size_t kPhoneBookEntryBytes = 180;
inline constexpr std::size_t kPhoneBookEntryOffset = 2;  // the entries follow the in-use word
inline constexpr std::size_t kPhoneBookBytes = 542;
inline constexpr std::size_t kConnectionProfileBytes = 208;
inline constexpr std::size_t kDataEntries = 16;
inline constexpr std::size_t kDataText16 = 16;
inline constexpr std::size_t kDataText30 = 30;
// gprs_DataSettings.bin: an unused word, the header word, then each field
// of the 16 entries together: word1 of every entry, word2, word3, text16, text30.
inline constexpr std::size_t kDataWord1Offset = 4;
inline constexpr std::size_t kDataWord2Offset = kDataWord1Offset + 2 * kDataEntries;
inline constexpr std::size_t kDataWord3Offset = kDataWord2Offset + 2 * kDataEntries;
inline constexpr std::size_t kDataText16Offset = kDataWord3Offset + 2 * kDataEntries;
inline constexpr std::size_t kDataText30Offset = kDataText16Offset + kDataText16 * kDataEntries;
inline constexpr std::size_t kDataSettingsBytes = 836;

// Each settings window is the file word for word.
static_assert(2 * reg::kSendSettingsWords == kSendSettingsBytes);
static_assert(2 * reg::kRecipientsWords == kRecipientsBytes);
static_assert(2 * reg::kTemplateWords == kTemplateBytes);
static_assert(1 + 3 * reg::kRecipientEntryWords == reg::kRecipientsWords);
static_assert(reg::kTemplateEvent + reg::kTemplateEventCount * reg::kTemplateEventWords ==
              reg::kTemplateWindow + reg::kTemplateWords);
static_assert(kTemplateEventOffset + kTemplateEvents * kTemplateEventBytes == kTemplateBytes);
static_assert(kRecipientEntryOffset + kRecipients * kRecipientEntryBytes == kRecipientsBytes);
static_assert(kPhoneBookEntryOffset + kPhoneBookEntries * kPhoneBookEntryBytes == kPhoneBookBytes);
static_assert(kDataText30Offset + kDataText30 * kDataEntries == kDataSettingsBytes);
static_assert(4 + kDataEntries * (6 + kDataText16 + kDataText30) == kDataSettingsBytes);

}  // namespace host
