// The emulated modem on its own: dialogues of bytes in and bytes out, SMS
// sending in PDU mode, the same stream in pieces of any size, and faults.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "host/emulated_modem.h"
#include "sms_golden.h"

namespace {

using host::EmulatedModem;
using host::ModemFault;

// Ctrl-Z ends the PDU or text typed after the prompt and submits it. Esc cancels that input, and
// in command mode it is dropped together with anything before the next AT.
constexpr char kCtrlZ = '\x1A';
constexpr char kEsc = '\x1B';
// Verbose final results are framed by CR LF on both sides. The prompt below has no line end after
// "> ", so the PDU or text is typed on the prompt's own line.
const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";
const std::string kPrompt = "\r\n> ";

// "Pump" to +79161234567 in UCS2, relative validity, 22 octets after the centre field.
const std::string kPdu = "0011000B919761214365F70008AA0800500075006D0070";

// One input chunk and the exact bytes it must draw from the modem. An empty expect means the modem
// has to stay silent for that chunk.
struct Step {
  std::string send;
  std::string expect;
};

// Feeds a dialogue and fails on the first answer that differs, byte for byte.
void Talk(EmulatedModem& modem, const std::vector<Step>& steps) {
  // Each step drains the output with TakeOutput, so it sees only what its own input drew. EXPECT
  // rather than ASSERT lets the later steps run after a mismatch.
  for (const Step& s : steps) {
    modem.Receive(s.send);
    // Both sides go through VisibleText, so a failure shows CR, LF, Ctrl-Z and other control bytes
    // readably, while the comparison stays exact.
    EXPECT_EQ(host::VisibleText(modem.TakeOutput()), host::VisibleText(s.expect))
        << "after " << host::VisibleText(s.send);
  }
}

// Information text followed by the final result. For example, Answer("+CMGF: 0") is "\r\n+CMGF:
// 0\r\n\r\nOK\r\n".
std::string Answer(const std::string& info) { return "\r\n" + info + "\r\n" + kOk; }

TEST(Modem, DialoguesOfASetUp) {
  // A named series of steps fed to one fresh modem. The name reaches failure messages through
  // SCOPED_TRACE.
  struct Dialogue {
    const char* name;
    std::vector<Step> steps;
  };
  // Every dialogue starts at the defaults with echo on, so its first ATE0 is still echoed: echo
  // goes off only for lines after it. A line ended by CR LF is echoed up to its CR. AT+CMGS=6 and
  // =165 are refused at once with 304, which lie just outside the 7 to 164 range that the
  // golden-reject loop below keeps its announcements in.
  const Dialogue dialogues[] = {
      {"echo on by default, off after ATE0, back with ATE1",
       {{"AT\r", "AT\r" + kOk},
        {"ATE0\r", "ATE0\r" + kOk},
        {"AT\r", kOk},
        {"ATE1\r", kOk},
        {"at\r", "at\r" + kOk}}},
      {"the plug-ins' set-up, lines ended by CR LF",
       {{"AT\r\n", "AT\r" + kOk},
        {"ATE0\r\n", "ATE0\r" + kOk},
        {"AT+CMGF=0\r\n", kOk},
        {"AT+CSCS=\"UCS2\"\r\n", kOk},
        {"AT+CSCS?\r\n", Answer("+CSCS: \"UCS2\"")},
        {"AT+CMGF?\r\n", Answer("+CMGF: 0")}}},
      {"any case, blank lines ignored",
       {{"ATE0\r", "ATE0\r" + kOk},
        {"\r\n\r\n", ""},
        {"  aT+cmgf=0\r", kOk},
        {"at+cscs=\"ucs2\"\r", kOk}}},
      {"text mode on and off",
       {{"ATE0\r", "ATE0\r" + kOk},
        {"AT+CMGF=1\r", kOk},
        {"AT+CMGF?\r", Answer("+CMGF: 1")},
        {"AT+CMGF=0\r", kOk},
        {"AT+CMGF?\r", Answer("+CMGF: 0")},
        {"AT+CMGF=2\r", kError},
        {"AT+CMGF=?\r", Answer("+CMGF: (0,1)")}}},
      {"anything else is an error",
       {{"ATE0\r", "ATE0\r" + kOk},
        {"AT+FOO\r", kError},
        {"HELLO\r", kError},
        {"ATX1\r", kError},
        {"AT+CMGS\r", kError},
        {"AT+CMGS=abc\r", kError},
        {"AT+CMGS=6\r", "\r\n+CMS ERROR: 304\r\n"},
        {"AT+CMGS=165\r", "\r\n+CMS ERROR: 304\r\n"},
        {"AT+CSCS=\"KOI8\"\r", kError},
        {"AT\r", kOk}}},
      {"start-up queries of an AT client",
       {{"ATE0\r", "ATE0\r" + kOk},
        {"AT+CPIN?\r", Answer("+CPIN: READY")},
        {"AT+CREG?\r", Answer("+CREG: 0,1")},
        {"AT+CREG=2\r", kOk},
        {"AT+CREG?\r", Answer("+CREG: 2,1")},
        {"AT+CSQ\r", Answer("+CSQ: 20,99")},
        {"AT+CSCA?\r", Answer("+CSCA: \"+4915550100000\",145")},
        {"AT+CGMI\r", Answer("EMULATED")},
        {"AT+CGSN\r", Answer("490154203237518")},
        {"AT+CIMI\r", Answer("001010123456789")},
        {"AT+CNMI=2,1,0,0,0\r", kOk},
        {"AT+CNMI?\r", Answer("+CNMI: 2,1,0,0,0")},
        {"AT+CMEE=1;+CREG?\r", Answer("+CREG: 2,1")},
        {"AT+CSCS=\"KOI8\"\r", "\r\n+CME ERROR: 4\r\n"},
        {"AT+CMEE=2\r", kOk},
        {"AT+CSCS=\"KOI8\"\r", "\r\n+CME ERROR: operation not supported\r\n"},
        {"AT+CMEE?\r", Answer("+CMEE: 2")}}},
      {"the service centre in the UCS2 character set",
       {{"ATE0\r", "ATE0\r" + kOk},
        {"AT+CSCS=\"UCS2\"\r", kOk},
        {"AT+CSCA?\r",
         Answer("+CSCA: \"002B0034003900310035003500350030003100300030003000300030\",145")},
        {"AT+CSCA=\"0031003200330034\",129\r", kOk},
        {"AT+CSCS=\"GSM\"\r", kOk},
        {"AT+CSCA?\r", Answer("+CSCA: \"1234\",129")},
        {"AT+CSCA=5550100,129\r", kOk},
        {"AT+CSCA?\r", Answer("+CSCA: \"5550100\",129")},
        {"AT+CSCA=\"123\r", kError}}},
      {"ATZ brings the defaults back, ATV0 numeric codes",
       {{"ATE0V0\r", "ATE0V0\r0\r"},
        {"AT+CSQ\r", "+CSQ: 20,99\r\n0\r"},
        {"AT+FOO\r", "4\r"},
        {"ATZ\r", kOk},
        {"AT\r", "AT\r" + kOk}}},
      {"the connection-profile command",
       {{"ATE0\r", "ATE0\r" + kOk},
        {"at^sics=0,apn,internet.example\r\n", kOk},
        {"AT^SICS=0,user,Max Mustermann\r\n", kOk},
        {"at^sics=\r\n", kError}}},
  };
  // A new modem per dialogue keeps echo, character set and mode from one dialogue out of the next.
  for (const Dialogue& d : dialogues) {
    SCOPED_TRACE(d.name);
    EmulatedModem modem;
    Talk(modem, d.steps);
  }
}

// The three lines arrive in one Receive call with echo on. Only the recorded settings are checked,
// not the echoed output.
TEST(Modem, RecordsConnectionSettingsAsGiven) {
  EmulatedModem modem;
  modem.Receive(
      "at^sics=0,apn,Internet.Example\r\nat^sics=0,passwd,S3cret\r\nat^sics=0,inactTo,20\r\n");
  // The recorded entries are the text after "at^sics=", kept in arrival order and with the case of
  // the values as sent, although the command itself was typed in lower case.
  EXPECT_EQ(
      modem.connectionSettings(),
      (std::vector<std::string>{"0,apn,Internet.Example", "0,passwd,S3cret", "0,inactTo,20"}));
}

// AT+CMGS counts the octets after the service-centre field. kPdu has 46 hex digits, which is 23
// octets, and its first octet 00 is an empty centre field, which leaves the 22 that are announced.
TEST(Modem, SendsAPduAnnouncedWithItsLength) {
  EmulatedModem modem;
  Talk(modem, {{"ATE0\r\n", "ATE0\r" + kOk},
               {"AT+CMGS=22\r\n", kPrompt},
               {kPdu + kCtrlZ, Answer("+CMGS: 1")},
               {"AT+CMGS=22\r\n", kPrompt},
               {kPdu + kCtrlZ, Answer("+CMGS: 2")}});
  // Each accepted submission is recorded with its message reference, counting from 1 on a fresh
  // modem, and with the hex exactly as typed.
  ASSERT_EQ(modem.sent().size(), 2u);
  EXPECT_EQ(modem.sent()[0].reference, 1);
  EXPECT_EQ(modem.sent()[0].hex, kPdu);
  // The inbox files the decoded message under its destination number. Both submissions land there,
  // and the text comes out of the UCS2 user data.
  ASSERT_EQ(modem.inbox().For("+79161234567").size(), 2u);
  EXPECT_EQ(modem.inbox().For("+79161234567")[0].text, "Pump");
  // After Ctrl-Z the modem is back in command mode whether the PDU was taken or not.
  EXPECT_FALSE(modem.AwaitingPdu());
}

// With echo on, the command line is echoed before the prompt, and every PDU character is echoed
// before the +CMGS answer. Ctrl-Z itself is not echoed.
TEST(Modem, EchoesThePduWhenEchoIsOn) {
  EmulatedModem modem;
  Talk(modem,
       {{"AT+CMGS=22\r", "AT+CMGS=22\r" + kPrompt}, {kPdu + kCtrlZ, kPdu + Answer("+CMGS: 1")}});
}

TEST(Modem, RefusesMalformedPdusWith304AndReturnsToCommands) {
  // announce is the number after AT+CMGS=. note is a piece of text that the refusal's note must
  // contain, so each case shows which check caught it.
  const struct {
    const char* name;
    std::string announce;
    std::string pdu;
    const char* note;
  } cases[] = {
      {"one octet fewer announced", "21", kPdu, "announced 21 octets, the PDU has 22"},
      {"one octet more announced", "23", kPdu, "announced 23 octets, the PDU has 22"},
      {"not hex", "22", kPdu.substr(0, 20) + "ZZ" + kPdu.substr(22), "not a hex digit"},
      {"odd count", "22", kPdu + "0", "odd number"},
      {"an SMS-DELIVER", "22", "0004" + kPdu.substr(4), "not SMS-SUBMIT"},
      {"service centre longer than the PDU", "7", "0F0011", "service-centre"},
      {"AT+CMGS counting the centre field", "30", "07919761989901F0" + kPdu.substr(2),
       "announced 30 octets, the PDU has 22"},
  };
  // The malformed cases keep kPdu's length or nudge it by one: ZZ replaces hex digits 20 and 21,
  // one digit is appended to make 47, and the first two octets become 00 04. In "0F0011" the
  // centre field claims 15 octets but only 2 follow. The last case puts an 8-octet centre field in
  // front of kPdu's 22 octets, so the 30 announced still differ from the 22 the modem counts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedModem modem;
    // ATE0 and the command arrive together. Only ATE0 is echoed, because echo is already off when
    // the AT+CMGS line is taken.
    modem.Receive("ATE0\rAT+CMGS=" + c.announce + "\r");
    ASSERT_EQ(modem.TakeOutput(), "ATE0\r" + kOk + kPrompt);
    modem.Receive(c.pdu + kCtrlZ);
    // TakeAnswers returns the structured answers: their bytes, a note saying why, and a flag for
    // answers to PDU input.
    const auto answers = modem.TakeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].bytes, "\r\n+CMS ERROR: 304\r\n");
    EXPECT_NE(answers[0].note.find(c.note), std::string::npos) << answers[0].note;
    EXPECT_TRUE(answers[0].pdu);
    // A refused PDU leaves nothing in the sent list or the inbox, and the AT that follows proves
    // the modem is reading command lines again.
    EXPECT_TRUE(modem.sent().empty());
    EXPECT_TRUE(modem.inbox().All().empty());
    Talk(modem, {{"AT\r", kOk}});
  }
}

TEST(Modem, EscCancelsThePdu) {
  EmulatedModem modem;
  // With echo off, the first 10 PDU characters draw nothing. Esc is answered with OK by default,
  // and nothing is sent.
  Talk(modem, {{"ATE0\rAT+CMGS=22\r", "ATE0\r" + kOk + kPrompt},
               {kPdu.substr(0, 10), ""},
               {std::string(1, kEsc), kOk},
               {"AT\r", kOk}});
  EXPECT_TRUE(modem.sent().empty());
}

TEST(Modem, PduTextSkipsLineBreaksAndTakesLowerCase) {
  EmulatedModem modem;
  std::string lower = kPdu;
  // std::tolower is given the byte as unsigned char, because passing a negative char value is
  // undefined behaviour.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The line break is inserted after 12 hex digits. It is skipped rather than counted, and the
  // lower-case digits are read like upper case, so the 22 octets still match.
  Talk(modem, {{"ATE0\rAT+CMGS=22\r", "ATE0\r" + kOk + kPrompt},
               {lower.substr(0, 12) + "\r\n" + lower.substr(12) + kCtrlZ, Answer("+CMGS: 1")}});
  EXPECT_EQ(modem.inbox().All().size(), 1u);
}

// Text mode: the text up to Ctrl-Z goes out as it is, to the number of
// AT+CMGS; nothing of it is an SMS-SUBMIT, so nothing reaches the inbox.
TEST(ModemTextMode, SendsTheTextAsTypedAndFilesNothingInTheInbox) {
  // One character past the 160 that text mode accepts.
  const std::string long161(161, 'x');
  const struct {
    const char* name;
    // The expected text-mode submissions, each with its reference, destination and text. An empty
    // list means nothing may be recorded.
    std::vector<Step> steps;  // after ATE0 and AT+CMGF=1
    std::vector<host::SentText> sent;
  } cases[] = {
      {"a PDU typed in text mode goes to the number 73 as text",
       {{"AT+CMGS=73\r\n", kPrompt}, {kPdu + kCtrlZ, Answer("+CMGS: 1")}},
       {{1, "73", kPdu}}},
      {"a quoted number with its type; line breaks inside the text are kept",
       {{"AT+CMGS=\"+79161234567\",145\r", kPrompt},
        {"Pump 3\r\nstopped" + std::string(1, kCtrlZ), Answer("+CMGS: 1")}},
       {{1, "+79161234567", "Pump 3\r\nstopped"}}},
      {"the number and the text in the UCS2 character set",
       {{"AT+CSCS=\"UCS2\"\r", kOk},
        {"AT+CMGS=\"00370033\"\r", kPrompt},
        {"00500075006D0070" + std::string(1, kCtrlZ), Answer("+CMGS: 1")}},
       {{1, "73", "00500075006D0070"}}},
      {"in UCS2 a number of two digits is no number",
       {{"AT+CSCS=\"UCS2\"\r", kOk}, {"AT+CMGS=22\r", "\r\n+CMS ERROR: 305\r\n"}},
       {}},
      {"a text not in the UCS2 character set",
       {{"AT+CSCS=\"UCS2\"\r", kOk},
        {"AT+CMGS=\"00370033\"\r", kPrompt},
        {"Pump" + std::string(1, kCtrlZ), "\r\n+CMS ERROR: 305\r\n"}},
       {}},
      {"more than 160 characters",
       {{"AT+CMGS=73\r", kPrompt}, {long161 + kCtrlZ, "\r\n+CMS ERROR: 305\r\n"}},
       {}},
      {"not a number, a bad type",
       {{"AT+CMGS=abc\r", "\r\n+CMS ERROR: 305\r\n"},
        {"AT+CMGS=\"73\",12\r", "\r\n+CMS ERROR: 305\r\n"},
        {"AT+CMGS\r", kError}},
       {}},
      {"Esc cancels the text",
       {{"AT+CMGS=73\r", kPrompt}, {"Pump" + std::string(1, kEsc), kOk}, {"AT\r", kOk}},
       {}},
      {"back in PDU mode the same bytes are an SMS",
       {{"AT+CMGF=0\r", kOk}, {"AT+CMGS=22\r", kPrompt}, {kPdu + kCtrlZ, Answer("+CMGS: 1")}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedModem modem;
    // One input carries both commands: the ATE0 echo and then an OK for each command.
    Talk(modem, {{"ATE0\rAT+CMGF=1\r", "ATE0\r" + kOk + kOk}});
    Talk(modem, c.steps);
    // The counts are compared first, with ASSERT, so that the indexing below stays in range.
    ASSERT_EQ(modem.textSent().size(), c.sent.size());
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      EXPECT_EQ(modem.textSent()[i].reference, c.sent[i].reference);
      EXPECT_EQ(modem.textSent()[i].destination, c.sent[i].destination);
      // The texts are compared through VisibleText so that a CR LF kept inside a text shows in a
      // failure.
      EXPECT_EQ(host::VisibleText(modem.textSent()[i].text), host::VisibleText(c.sent[i].text));
    }
    // The cases with no expected text skip this block, including the last one, where PDU mode does
    // record a sent PDU.
    if (!c.sent.empty()) {
      EXPECT_TRUE(modem.sent().empty());
      EXPECT_TRUE(modem.inbox().All().empty());
      EXPECT_TRUE(modem.inbox().Pending().empty());
    }
    // Every case ends outside the prompt, whether by Ctrl-Z, Esc or a refused command.
    EXPECT_FALSE(modem.AwaitingPdu());
  }
}

// A module whose stored profile starts it in text mode comes back in text
// mode after every restart, with echo on and its start-up lines; a sender
// that carries on with AT+CMGS=<n> and its PDU sends the hex as a text.
TEST(ModemTextMode, ARestartComesUpInTheModeOfTheStoredProfile) {
  // All four pairs of stored profile and restart cause are run.
  for (bool textProfile : {false, true}) {
    for (bool byFault : {false, true}) {
      SCOPED_TRACE(std::string(textProfile ? "text-mode profile" : "PDU-mode profile") +
                   (byFault ? ", restart fault" : ", Restart()"));
      host::ModemOptions o;
      o.startsInTextMode = textProfile;
      EmulatedModem modem(o);
      // The mode is set to PDU by hand before the restart, so a text-mode profile passes only if
      // the restart really brings text mode back.
      Talk(modem, {{"ATE0\rAT+CMGF=0\rAT+CMGF?\r", "ATE0\r" + kOk + kOk + Answer("+CMGF: 0")}});
      if (byFault) {
        // The restart fault takes the place of the AT+CSCS line. That line is not carried out, and
        // its only answer is the start-up lines.
        modem.faults.push_back(ModemFault::Restart("AT+CSCS"));
        Talk(modem, {{"AT+CSCS=\"UCS2\"\r", std::string(host::kStartUpLines)}});
      } else {
        modem.Restart();
        // Restart() on its own emits the default start-up lines.
        EXPECT_EQ(modem.TakeOutput(), std::string(host::kStartUpLines));
      }
      EXPECT_EQ(modem.settings().textMode, textProfile);
      // The restart turned echo back on, so both the command line and the typed hex are echoed.
      Talk(modem, {{"AT+CMGS=22\r", "AT+CMGS=22\r" + kPrompt},
                   {kPdu + kCtrlZ, kPdu + Answer("+CMGS: 1")}});
      // In a text-mode profile the hex goes out as text to the number 22. In a PDU-mode profile it
      // is decoded into the inbox.
      EXPECT_EQ(modem.textSent().size(), textProfile ? 1u : 0u);
      EXPECT_EQ(modem.inbox().All().size(), textProfile ? 0u : 1u);
    }
  }
  // ATZ and AT&F go back to the stored profile too.
  host::ModemOptions o;
  o.startsInTextMode = true;
  EmulatedModem modem(o);
  // ATZ is answered without echo because echo was still off when its line arrived. It restores
  // echo and text mode, so the final AT+CMGF? is echoed and reports 1.
  Talk(modem,
       {{"ATE0\rAT+CMGF?\rAT+CMGF=0\rATZ\rAT+CMGF?\r",
         "ATE0\r" + kOk + Answer("+CMGF: 1") + kOk + kOk + "AT+CMGF?\r" + Answer("+CMGF: 1")}});
}

// Module manuals warn that the prompt starts at the CR of AT+CMGS and an LF
// behind it is taken as the first character of the PDU.
TEST(ModemLineFeed, TheLfOfCrLfAfterAtCmgsIsPduInputOnlyWhereTheModuleTakesIt) {
  // The refusal expected when the LF is taken into the PDU.
  const std::string refused = "\r\n+CMS ERROR: 304\r\n";
  // lfIntoPdu chooses whether an LF right after the CR of AT+CMGS counts as input. ending is what
  // follows AT+CMGS=22, and sent is the expected number of PDU submissions.
  const struct {
    const char* name;
    bool lfIntoPdu;
    bool textMode;
    std::string ending;
    std::string pdu;
    std::string answer;
    std::size_t sent;
  } cases[] = {
      {"by default the LF is skipped", false, false, "\r\n", kPdu, Answer("+CMGS: 1"), 1},
      {"taken into the PDU: refused", true, false, "\r\n", kPdu, refused, 0},
      {"a sender that ends the line with CR alone", true, false, "\r", kPdu, Answer("+CMGS: 1"), 1},
      {"line breaks further on are skipped still", true, false, "\r",
       kPdu.substr(0, 12) + "\r\n" + kPdu.substr(12), Answer("+CMGS: 1"), 1},
      {"in text mode it starts the text", true, true, "\r\n", kPdu, Answer("+CMGS: 1"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::ModemOptions o;
    o.lfIntoPdu = c.lfIntoPdu;
    EmulatedModem modem(o);
    Talk(modem, {{"ATE0\r", "ATE0\r" + kOk}});
    if (c.textMode) Talk(modem, {{"AT+CMGF=1\r", kOk}});
    // The prompt is sent as soon as the CR arrives, so with a CR LF ending the LF reaches the
    // modem after the prompt.
    Talk(modem, {{"AT+CMGS=22" + c.ending, kPrompt}});
    modem.Receive(c.pdu + kCtrlZ);
    const auto answers = modem.TakeAnswers();
    // Exactly one answer is expected, to the PDU input. The prompt was already drained by Talk.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(host::VisibleText(answers[0].bytes), host::VisibleText(c.answer));
    EXPECT_EQ(modem.sent().size(), c.sent);
    if (c.textMode) {
      ASSERT_EQ(modem.textSent().size(), 1u);
      // In text mode the LF taken in becomes the first character of the text, in front of the hex.
      EXPECT_EQ(modem.textSent()[0].text, "\n" + kPdu);
    }
    // Each case must leave the modem reading commands again.
    Talk(modem, {{"AT\r", kOk}});
  }
}

TEST(Modem, ACommandLineAfterThePromptIsPduText) {
  EmulatedModem modem;
  // After the prompt, "AT\r\n" is taken as PDU characters and draws nothing, since echo is off.
  Talk(modem, {{"ATE0\rAT+CMGS=22\r", "ATE0\r" + kOk + kPrompt}, {"AT\r\n", ""}});
  EXPECT_TRUE(modem.AwaitingPdu());
  // Ctrl-Z then ends that input and it is refused with 304, and the next AT is a command again.
  Talk(modem, {{std::string(1, kCtrlZ), "\r\n+CMS ERROR: 304\r\n"}, {"AT\r", kOk}});
}

TEST(Modem, MessageReferencesCountOnModulo256) {
  host::ModemOptions o;
  o.firstMessageReference = 255;
  EmulatedModem modem(o);
  // The first reference is set to 255, so the second submission wraps around to 0.
  Talk(modem, {{"ATE0\r", "ATE0\r" + kOk},
               {"AT+CMGS=22\r", kPrompt},
               {kPdu + kCtrlZ, Answer("+CMGS: 255")},
               {"AT+CMGS=22\r", kPrompt},
               {kPdu + kCtrlZ, Answer("+CMGS: 0")}});
}

TEST(Modem, APduWithoutCentreNeedsTheModemsOwn) {
  host::ModemOptions o;
  o.serviceCentre = "";
  // The modem is given no service centre of its own, so a PDU with an empty centre field has
  // nowhere to go and is refused with 330.
  EmulatedModem modem(o);
  // An 8-octet centre field replaces kPdu's leading 00, so the part after it is still 22 octets
  // and the announcement does not change.
  const std::string withCentre = "07919761989901F0" + kPdu.substr(2);
  Talk(modem, {{"ATE0\r", "ATE0\r" + kOk},
               {"AT+CMGS=22\r", kPrompt},
               {kPdu + kCtrlZ, "\r\n+CMS ERROR: 330\r\n"},
               {"AT+CMGS=22\r", kPrompt},
               {withCentre + kCtrlZ, Answer("+CMGS: 1")}});
  ASSERT_EQ(modem.sent().size(), 1u);
  // The centre number recorded for the sent message is the one decoded from the PDU's own field.
  EXPECT_EQ(modem.sent()[0].pdu.serviceCentre.number, "+79168999100");
}

TEST(Modem, SendsEveryGoldenPduAndRefusesEveryMalformedOne) {
  EmulatedModem modem;
  // Echo is switched off and its output drained, so each answer below can be compared byte for
  // byte.
  modem.Receive("ATE0\r");
  modem.TakeOutput();
  const auto golden = testing_support::GoldenSubmits();
  ASSERT_FALSE(golden.empty());
  // The expected reference starts at 1, as on a fresh modem, and grows by one per accepted
  // submission.
  int mr = 1;
  for (const auto& g : golden) {
    SCOPED_TRACE(g.name);
    // Each golden entry gives its TPDU octet count as a string in expect. at() throws if the key
    // is missing.
    modem.Receive("AT+CMGS=" + g.expect.at("tpdu_octets") + "\r\n");
    ASSERT_EQ(modem.TakeOutput(), kPrompt);
    modem.Receive(g.pdu + kCtrlZ);
    EXPECT_EQ(modem.TakeOutput(), Answer("+CMGS: " + std::to_string(mr++)));
  }
  EXPECT_EQ(modem.sent().size(), golden.size());
  for (const auto& g : testing_support::GoldenRejects()) {
    SCOPED_TRACE(g.name);
    // Announce what the octets after the centre field would be, so that the
    // decoder, not the length check, has to find the fault where it can.
    const std::size_t octets = g.pdu.size() / 2;
    std::size_t centre = 0;
    // An input shorter than two hex digits leaves the centre length at 0.
    if (g.pdu.size() >= 2) centre = std::stoul(g.pdu.substr(0, 2), nullptr, 16);
    std::size_t tpdu = octets > centre + 1 ? octets - centre - 1 : 7;
    // Clamping keeps the announcement between 7 and 164, so AT+CMGS gives a prompt instead of
    // refusing the length up front.
    if (tpdu < 7) tpdu = 7;
    if (tpdu > 164) tpdu = 164;
    modem.Receive("AT+CMGS=" + std::to_string(tpdu) + "\r\n");
    ASSERT_EQ(modem.TakeOutput(), kPrompt);
    modem.Receive(g.pdu + kCtrlZ);
    EXPECT_EQ(modem.TakeOutput(), "\r\n+CMS ERROR: 304\r\n");
  }
  // The refused PDUs add nothing to the sent list.
  EXPECT_EQ(modem.sent().size(), golden.size());
}

// A whole session, fed at once, one byte at a time and in uneven pieces,
// must give the same bytes back and the same SMS.
TEST(Modem, TheSameStreamInPiecesOfAnySizeGivesTheSameAnswers) {
  // The session holds one good PDU, one announced with 21 (refused), one cancelled by Esc, a
  // settings line, ATE1, a query, an unknown command, and a last good PDU.
  const std::string session =
      std::string("AT\r\nATE0\r\nAT+CMGF=0\r\nAT+CSCS=\"UCS2\"\r\n") + "AT+CMGS=22\r\n" + kPdu +
      kCtrlZ + "AT+CMGS=21\r\n" + kPdu + kCtrlZ + "AT+CMGS=22\r\n" + kPdu.substr(0, 8) + kEsc +
      "at^sics=0,apn,x\r\nATE1\r\nAT+CSQ\r\nAT+NOPE\r\n" + "AT+CMGS=22\r\n" + kPdu + kCtrlZ;
  EmulatedModem whole;
  whole.Receive(session);
  const std::string expected = whole.TakeOutput();
  // "+CMGS: 2" on the last PDU shows that neither the refused nor the cancelled PDU used up a
  // reference.
  ASSERT_NE(expected.find("+CMGS: 2"), std::string::npos) << host::VisibleText(expected);

  // The piece sizes include ones that split CR from LF, that split hex pairs, and that split
  // Ctrl-Z or Esc from the text around them. The last piece of a run may be shorter.
  for (std::size_t piece : {1u, 2u, 3u, 7u, 64u}) {
    SCOPED_TRACE(piece);
    EmulatedModem modem;
    std::string got;
    for (std::size_t i = 0; i < session.size(); i += piece) {
      // substr on the string_view clamps at the end, so the last short piece needs no special
      // case.
      modem.Receive(std::string_view(session).substr(i, piece));
      got += modem.TakeOutput();
    }
    EXPECT_EQ(host::VisibleText(got), host::VisibleText(expected));
    EXPECT_EQ(modem.sent().size(), whole.sent().size());
    // The same recorded submissions and settings must result, whatever the piece size.
    EXPECT_EQ(modem.connectionSettings(), whole.connectionSettings());
  }
}

TEST(Modem, LongLinesAndLongPdusAreRefusedWithoutGrowingWithoutBound) {
  EmulatedModem modem;
  modem.Receive("ATE0\r");
  modem.TakeOutput();
  // A parameter of 5000 digits draws a plain ERROR.
  modem.Receive("AT+CNMI=" + std::string(5000, '1') + "\r");
  EXPECT_EQ(modem.TakeOutput(), kError);
  modem.Receive("AT+CMGS=22\r");
  modem.TakeOutput();
  // 5000 hex digits are refused with 304. The note says why: the input is longer than the PDU may
  // be.
  modem.Receive(std::string(5000, '0') + kCtrlZ);
  const auto answers = modem.TakeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].bytes, "\r\n+CMS ERROR: 304\r\n");
  EXPECT_NE(answers[0].note.find("longer than"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Faults.

TEST(ModemFaults, ErrorForAChosenCommandWithoutCarryingItOut) {
  EmulatedModem modem;
  // The command pattern is matched whatever its case. AT+CMGS then gets ERROR and no prompt, so no
  // PDU input starts.
  modem.faults.push_back(ModemFault::Error("at+cmgs"));  // any case
  Talk(modem, {{"ATE0\r", "ATE0\r" + kOk}, {"AT+CMGS=22\r", kError}, {"AT\r", kOk}});
  EXPECT_FALSE(modem.AwaitingPdu());

  EmulatedModem custom;
  // A fault on <PDU> hits the input ended by Ctrl-Z. Setting answer replaces the default ERROR
  // with the given bytes.
  ModemFault f = ModemFault::Error("<PDU>");
  f.answer = "\r\n+CMS ERROR: 500\r\n";
  custom.faults.push_back(f);
  Talk(custom, {{"ATE0\rAT+CMGS=22\r", "ATE0\r" + kOk + kPrompt},
                {kPdu + kCtrlZ, "\r\n+CMS ERROR: 500\r\n"}});
  // The faulted PDU is not carried out, so nothing is sent.
  EXPECT_TRUE(custom.sent().empty());
}

TEST(ModemFaults, SilenceForTheNthMatchOrFromThenOn) {
  EmulatedModem modem;
  // Only the second AT+CMGS is silenced. It is not carried out either, which is why the AT after
  // it is answered as a command and the third AT+CMGS gets its prompt.
  modem.faults.push_back(ModemFault::Silent("AT+CMGS", 2));
  Talk(modem, {{"ATE0\r", "ATE0\r" + kOk},
               {"AT+CMGS=22\r", kPrompt},
               {kPdu + kCtrlZ, Answer("+CMGS: 1")},
               {"AT+CMGS=22\r", ""},
               {"AT\r", kOk},
               {"AT+CMGS=22\r", kPrompt}});
  EXPECT_TRUE(modem.AwaitingPdu());
  // seen counts every match of the pattern, not only the one silenced: three AT+CMGS lines make it
  // 3.
  EXPECT_EQ(modem.faults[0].seen, 3);

  EmulatedModem fromThird;
  // An empty pattern matches every input. With persistent set, the third and every later input
  // stay silent.
  ModemFault f = ModemFault::Silent("", 3);
  f.persistent = true;
  fromThird.faults.push_back(f);
  Talk(
      fromThird,
      {{"AT\r", "AT\r" + kOk}, {"AT\r", "AT\r" + kOk}, {"AT\r", ""}, {"ATE0\r", ""}, {"AT\r", ""}});
  EXPECT_TRUE(fromThird.settings().echo) << "a silenced ATE0 is not carried out";
}

TEST(ModemFaults, SilenceAfterThePdu) {
  EmulatedModem modem;
  // The silenced PDU input still ends at Ctrl-Z: nothing is sent and the modem is back in command
  // mode.
  modem.faults.push_back(ModemFault::Silent("<PDU>"));
  Talk(modem,
       {{"ATE0\rAT+CMGS=22\r", "ATE0\r" + kOk + kPrompt}, {kPdu + kCtrlZ, ""}, {"AT\r", kOk}});
  EXPECT_TRUE(modem.sent().empty());
  EXPECT_FALSE(modem.AwaitingPdu());
}

TEST(ModemFaults, GarbageReplacesTheAnswerOfACommandCarriedOut) {
  EmulatedModem modem;
  // Garbage lets the command take effect (echo goes off) but replaces its answer with
  // kModemGarbage.
  modem.faults.push_back(ModemFault::Garbage("ATE0"));
  Talk(modem, {{"ATE0\r", std::string(host::kModemGarbage)}, {"AT\r", kOk}});
  EXPECT_FALSE(modem.settings().echo);
  const std::string g(host::kModemGarbage);
  // The garbage must hold no OK, no ERROR, no prompt character and no NUL.
  EXPECT_EQ(g.find("OK"), std::string::npos);
  EXPECT_EQ(g.find("ERROR"), std::string::npos);
  EXPECT_EQ(g.find('>'), std::string::npos);
  EXPECT_EQ(g.find('\0'), std::string::npos);
}

TEST(ModemFaults, LateAnswersCarryTheirExtraTicks) {
  EmulatedModem modem;
  modem.faults.push_back(ModemFault::Late("AT+CSCS", 30));
  // An empty pattern with 2 delays only the second input, ATE0, by 5 ticks.
  modem.faults.push_back(ModemFault::Late("", 5, 2));
  modem.Receive("AT\rATE0\rAT+CSCS=\"UCS2\"\r");
  const auto answers = modem.TakeAnswers();
  ASSERT_EQ(answers.size(), 3u);
  // The first AT is not delayed. The third input takes the 30 ticks of the AT+CSCS fault, because
  // the empty-pattern fault fires on its second match only.
  EXPECT_EQ(answers[0].delay, 0u);
  EXPECT_EQ(answers[1].delay, 5u);
  EXPECT_EQ(answers[2].delay, 30u);
  // Echo was off by then, so the bytes are just OK. index counts inputs from 1, and input is the
  // line without its CR.
  EXPECT_EQ(answers[2].bytes, kOk);
  EXPECT_EQ(answers[2].index, 3u);
  EXPECT_EQ(answers[2].input, "AT+CSCS=\"UCS2\"");
}

TEST(ModemFaults, RestartLosesSettingsAndThePduInProgress) {
  host::ModemOptions o;
  o.bootBanner = "\r\nRDY\r\n";
  EmulatedModem modem(o);
  // The restart fault on the PDU loses the PDU and emits the custom banner instead of an answer.
  modem.faults.push_back(ModemFault::Restart("<PDU>"));
  Talk(modem, {{"ATE0\rAT+CSCS=\"UCS2\"\rAT+CMGS=22\r", "ATE0\r" + kOk + kOk + kPrompt},
               {kPdu + kCtrlZ, "\r\nRDY\r\n"},
               {"AT\r", "AT\r" + kOk}});
  // The restart reset echo (the next AT is echoed) and put the character set back to GSM. Nothing
  // is sent.
  EXPECT_EQ(modem.restarts(), 1);
  EXPECT_EQ(modem.settings().charset, "GSM");
  EXPECT_TRUE(modem.sent().empty());
}

TEST(ModemFaults, RestartHalfWayThroughAPdu) {
  EmulatedModem modem;
  // 20 of the 46 hex digits are typed before the restart.
  Talk(modem, {{"ATE0\rAT+CMGS=22\r", "ATE0\r" + kOk + kPrompt}, {kPdu.substr(0, 20), ""}});
  modem.Restart();
  EXPECT_FALSE(modem.AwaitingPdu());
  // The restart ends the PDU input and emits the default start-up lines.
  EXPECT_EQ(modem.TakeOutput(), std::string(host::kStartUpLines))
      << "the start-up lines, by default";
  // The rest of the PDU now lands in command mode, in front of the next
  // command on its line; what comes before "AT" is not part of the command.
  Talk(modem, {{kPdu.substr(20) + kCtrlZ, ""}, {"AT\r", "AT\r" + kOk}, {"AT\r", "AT\r" + kOk}});
  EXPECT_TRUE(modem.sent().empty());
}

TEST(ModemFaults, AnErrorAndALateFaultOnOneInputCombine) {
  EmulatedModem modem;
  // "AT" also matches AT+CMGF=0, so the 7 late ticks apply to it together with whichever fault
  // answers.
  modem.faults.push_back(ModemFault::Late("AT", 7));
  modem.faults.push_back(ModemFault::Error("AT+CMGF"));
  modem.faults.push_back(ModemFault::Silent("AT+CMGF"));  // the first hit of another kind decides
  modem.Receive("AT+CMGF=0\r");
  const auto answers = modem.TakeAnswers();
  ASSERT_EQ(answers.size(), 1u);
  // Echo is on by default, so the answer is the echoed line followed by ERROR. The note names the
  // error fault.
  EXPECT_EQ(answers[0].bytes, "AT+CMGF=0\r" + kError);
  EXPECT_EQ(answers[0].delay, 7u);
  EXPECT_NE(answers[0].note.find("error"), std::string::npos);
}

}  // namespace

// ---------------------------------------------------------------------------
// What real modules do besides answering: start-up lines, Esc, unsolicited
// lines, replies in pieces.

namespace more {

using host::ModemAnswerPiece;
using host::UnsolicitedAt;

// The pieces of the one reply an input draws, as (bytes, ticks after) pairs.
std::vector<std::pair<std::string, std::uint32_t>> Pieces(EmulatedModem& modem,
                                                          const std::string& input) {
  // Exactly one answer is expected per input. Otherwise the trace shows the input.
  modem.Receive(input);
  auto answers = modem.TakeAnswers();
  EXPECT_EQ(answers.size(), 1u) << host::VisibleText(input);
  std::vector<std::pair<std::string, std::uint32_t>> out;
  if (answers.empty()) return out;
  // An answer with no pieces becomes a single piece at tick 0, or no piece at all when its bytes
  // are empty, so silence compares equal to an empty list.
  if (answers.back().pieces.empty()) {
    if (!answers.back().bytes.empty()) out.emplace_back(answers.back().bytes, 0);
    return out;
  }
  std::string joined;
  // after is taken as it stands. In the cases below it counts ticks from the input, not from the
  // previous piece.
  for (const ModemAnswerPiece& p : answers.back().pieces) {
    out.emplace_back(p.bytes, p.after);
    joined += p.bytes;
  }
  // The pieces must add up to the answer's bytes exactly.
  EXPECT_EQ(joined, answers.back().bytes) << "the pieces make up the bytes";
  return out;
}

using PieceList = std::vector<std::pair<std::string, std::uint32_t>>;

TEST(ModemStartUp, LinesAfterEveryRestartWithEchoBackOn) {
  const struct {
    const char* name;
    std::string banner;
  } cases[] = {
      {"the usual start-up lines, by default", std::string(host::kStartUpLines)},
      {"modules that announce ^SYSSTART", std::string(host::kSysStartLines)},
      {"a modem that says nothing", ""},
  };
  // The default banner is asserted literally, so the default case below knows the bytes it
  // compares with.
  ASSERT_EQ(host::ModemOptions{}.bootBanner, "\r\nRDY\r\n\r\n+CFUN: 1\r\n\r\n+CPIN: READY\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::ModemOptions o;
    o.bootBanner = c.banner;
    EmulatedModem modem(o);
    // Constructing the modem counts as already running and emits nothing.
    EXPECT_EQ(modem.TakeOutput(), "") << "a modem that is already running sends no start-up lines";
    Talk(modem, {{"ATE0\r", "ATE0\r" + kOk}});
    modem.Restart();
    const auto answers = modem.TakeAnswers();
    // An empty banner produces no answer at all, not an empty one. An answer that no input drew
    // has index 0.
    ASSERT_EQ(answers.size(), c.banner.empty() ? 0u : 1u);
    if (!c.banner.empty()) {
      EXPECT_EQ(answers[0].bytes, c.banner);
      EXPECT_EQ(answers[0].index, 0u);
    }
    // Echo is back on after the restart, although ATE0 turned it off before.
    Talk(modem, {{"AT\r", "AT\r" + kOk}});
    // A restart fault: the input is lost, the start-up lines come instead.
    modem.faults.push_back(ModemFault::Restart("AT+CSCS"));
    // ATE0 is sent again because the restart turned echo on. The faulted AT+CSCS draws only the
    // banner, and since it was not carried out the character set stays GSM.
    Talk(modem,
         {{"ATE0\r", "ATE0\r" + kOk}, {"AT+CSCS=\"UCS2\"\r", c.banner}, {"AT\r", "AT\r" + kOk}});
    EXPECT_EQ(modem.settings().charset, "GSM");
  }
}

TEST(ModemEsc, InCommandModeEscAndWhatComesBeforeAtAreDiscarded) {
  const struct {
    const char* name;
    std::string send;
    std::string expect;
  } cases[] = {
      {"Esc before AT",
       "\x1b"
       "AT\r\n",
       "AT\r" + kOk},
      {"Esc before a command with parameters",
       "\x1b"
       "AT+CSCS=\"UCS2\"\r\n",
       "AT+CSCS=\"UCS2\"\r" + kOk},
      // clang-format off
      {"several Esc", "\x1b\x1b\x1b" "AT\r", "AT\r" + kOk},
      {"noise before AT", "x#\x7f" "at\r", "at\r" + kOk},
      {"Esc inside a line is dropped", "A\x1bT\r", "AT\r" + kOk},
      {"an Esc alone draws nothing", "\x1b", ""},
      {"a line without AT is an error", "HELLO\r", "HELLO\r" + kError},
      {"Esc then a line without AT", "\x1b" "HELLO\r", "HELLO\r" + kError},
      // clang-format on
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedModem modem;
    Talk(modem, {{c.send, c.expect}});
    // No case switches echo off or reaches a prompt, whatever noise comes before the AT.
    EXPECT_TRUE(modem.settings().echo);
    EXPECT_FALSE(modem.AwaitingPdu());
  }
}

TEST(ModemEsc, AFaultOnACommandHitsItBehindItsEsc) {
  EmulatedModem modem;
  // The 1 limits the fault to the first match. The Esc in front is not part of the command, so
  // "AT" still matches.
  modem.faults.push_back(ModemFault::Error("AT", 1));
  Talk(modem, {{"\x1b"
                "AT\r\n",
                "AT\r" + kError}});
  // Talk's TakeOutput already drained the answer, so no answers are left to take.
  EXPECT_EQ(modem.TakeAnswers().size(), 0u);
  EXPECT_EQ(modem.faults[0].seen, 1);
}

TEST(ModemEsc, InPduInputEscCancelsThePduAndTheRestIsACommand) {
  for (bool answersOk : {true, false}) {
    SCOPED_TRACE(answersOk ? "Esc answered OK" : "Esc answered with nothing");
    host::ModemOptions o;
    // escAnswersOk chooses between an OK and silence for a cancelling Esc.
    o.escAnswersOk = answersOk;
    EmulatedModem modem(o);
    const std::string cancelled = answersOk ? kOk : "";
    Talk(modem, {{"ATE0\rAT+CMGS=22\r", "ATE0\r" + kOk + kPrompt},
                 {kPdu.substr(0, 10), ""},
                 {std::string(1, kEsc), cancelled},
                 {"AT+CMGS=22\r", kPrompt},
                 // A prompt nobody answered: the next command line with Esc in
                 // front ends the PDU input and is carried out.
                 {"\x1b"
                  "AT\r\n",
                  cancelled + kOk},
                 {"AT+CMGS=22\r", kPrompt},
                 {kPdu + kCtrlZ, Answer("+CMGS: 1")}});
    // Of the three prompts, only the last is finished with Ctrl-Z, so exactly one PDU is sent.
    EXPECT_EQ(modem.sent().size(), 1u) << "nothing sent for a cancelled PDU";
  }
}

TEST(ModemUnsolicited, LinesOnDemandFramedAsInformationText) {
  EmulatedModem modem;
  for (std::string_view line : host::kUnsolicitedLines) {
    // Each line is delivered on its own and framed as information text. index 0 marks it as drawn
    // by no input.
    modem.Unsolicited(line);
    const auto answers = modem.TakeAnswers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].bytes, "\r\n" + std::string(line) + "\r\n");
    EXPECT_EQ(answers[0].index, 0u);
    EXPECT_NE(answers[0].note.find("unsolicited"), std::string::npos);
  }
  Talk(modem, {{"ATE0V0\r", "ATE0V0\r0\r"}});
  // After ATV0 the line is followed by CR LF only.
  modem.Unsolicited("RING");
  EXPECT_EQ(modem.TakeOutput(), "RING\r\n") << "ATV0 frames it without the leading CR LF";
}

TEST(ModemUnsolicited, AFaultPutsTheLineBeforeAfterOrInsteadOfTheAnswer) {
  const std::string ring = "\r\nRING\r\n";
  const std::string cmti = "\r\n+CMTI: \"SM\",3\r\n";
  const struct {
    const char* name;
    ModemFault fault;
    std::string input;
    PieceList pieces;
  } cases[] = {
      {"before OK",
       ModemFault::Unsolicited("AT", "RING", UnsolicitedAt::BeforeResult),
       "AT\r",
       {{"AT\r" + ring + kOk, 0}}},
      {"before the prompt",
       ModemFault::Unsolicited("AT+CMGS", "RING", UnsolicitedAt::BeforeResult),
       "AT+CMGS=22\r",
       {{"AT+CMGS=22\r" + ring + kPrompt, 0}}},
      {"after OK, 4 ticks later",
       ModemFault::Unsolicited("AT", "+CMTI: \"SM\",3", UnsolicitedAt::AfterResult, 4),
       "AT\r",
       {{"AT\r" + kOk, 0}, {cmti, 4}}},
      {"instead of the answer, which comes 30 ticks later",
       ModemFault::Unsolicited("AT", "UNDER-VOLTAGE WARNNING", UnsolicitedAt::InsteadOfAnswer, 30),
       "AT\r",
       {{"\r\nUNDER-VOLTAGE WARNNING\r\n", 0}, {"AT\r" + kOk, 30}}},
      {"between +CMGS and OK",
       ModemFault::Unsolicited("<PDU>", "+CREG: 0", UnsolicitedAt::BeforeResult),
       kPdu + kCtrlZ,
       {{kPdu + "\r\n+CMGS: 1\r\n\r\n+CREG: 0\r\n" + kOk, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmulatedModem modem;
    // The modem is put into PDU input so the PDU case can follow. For command inputs, which end in
    // CR, an Esc takes it back to command lines.
    modem.Receive("AT+CMGS=22\r");  // so that a PDU can follow
    modem.TakeOutput();
    // Its OK is drained on the next line.
    if (c.input.back() == '\r') modem.Receive(std::string(1, kEsc));  // back to command lines
    modem.TakeOutput();
    // The fault is added only after the set-up, so the set-up inputs cannot match it.
    modem.faults.push_back(c.fault);
    // Echo stays on throughout, so every expected piece starts with the echoed input.
    EXPECT_EQ(Pieces(modem, c.input), c.pieces);
  }
  // A line given instead of the answer still lets the PDU be carried out.
  EmulatedModem modem;
  modem.faults.push_back(
      ModemFault::Unsolicited("<PDU>", "RING", UnsolicitedAt::InsteadOfAnswer, 9));
  modem.Receive("AT+CMGS=22\r");
  modem.Receive(kPdu + kCtrlZ);
  EXPECT_EQ(modem.sent().size(), 1u) << "the input is carried out";
}

TEST(ModemPieces, ASlowNetworkAndSplitRepliesComeInPieces) {
  const std::string cmgs = "\r\n+CMGS: 1\r\n";
  const struct {
    const char* name;
    std::uint32_t submitTicks;
    std::vector<ModemFault> faults;
    bool echo;
    std::string input;
    PieceList pieces;
  } cases[] = {
      {"slow +CMGS, echo on: the echo at once",
       600,
       {},
       true,
       kPdu + kCtrlZ,
       {{kPdu, 0}, {cmgs + kOk, 600}}},
      {"slow +CMGS, echo off", 250, {}, false, kPdu + kCtrlZ, {{cmgs + kOk, 250}}},
      {"a refusal takes the network's time too",
       50,
       {},
       false,
       std::string("00") + kCtrlZ,
       {{"\r\n+CMS ERROR: 304\r\n", 50}}},
      {"split: +CMGS and OK apart",
       0,
       {ModemFault::Split("<PDU>", 7)},
       false,
       kPdu + kCtrlZ,
       {{cmgs, 0}, {kOk, 7}}},
      {"split: the echo, +CMGS and OK apart, after a slow network",
       100,
       {ModemFault::Split("<PDU>", 3)},
       true,
       kPdu + kCtrlZ,
       {{kPdu, 0}, {cmgs, 103}, {kOk, 106}}},
      {"split: the echo of AT+CMGS and its prompt",
       0,
       {ModemFault::Split("AT+CMGS", 5)},
       true,
       "AT+CMGS=22\r",
       {{"AT+CMGS=22\r", 0}, {kPrompt, 5}}},
      {"a command answers at once whatever the network",
       600,
       {},
       false,
       "AT+CSQ\r",
       {{Answer("+CSQ: 20,99"), 0}}},
      {"an Esc answers at once", 600, {}, false, std::string(1, kEsc), {{kOk, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::ModemOptions o;
    // submitTicks delays only the result of a PDU. Echo and command answers come at once.
    o.submitTicks = c.submitTicks;
    EmulatedModem modem(o);
    // ATE0 is sent only for cases with echo off. Inputs not ending in CR need a prompt first.
    if (!c.echo) modem.Receive("ATE0\r");
    if (c.input.back() != '\r') modem.Receive("AT+CMGS=22\r");
    modem.TakeOutput();
    // The fault list is replaced after the set-up, so set-up inputs never match.
    modem.faults = c.faults;
    EXPECT_EQ(Pieces(modem, c.input), c.pieces);
  }
}

// An Esc's OK may come late, after the echo of what it cancelled.
TEST(ModemPieces, AnEscsOkLate) {
  const struct {
    const char* name;
    bool escAnswersOk;
    bool echo;
    std::string input;
    PieceList pieces;
  } cases[] = {
      {"an Esc's OK late",
       true,
       true,
       kPdu.substr(0, 10) + kEsc,
       {{kPdu.substr(0, 10), 0}, {kOk, 25}}},
      {"an Esc that answers nothing stays silent however late",
       false,
       false,
       std::string(1, kEsc),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::ModemOptions o;
    // With echo on, the 10 cancelled characters come back at once and the OK follows 25 ticks
    // later.
    o.escOkTicks = 25;
    o.escAnswersOk = c.escAnswersOk;
    // The silent case sets the same delay, and still no piece must appear.
    EmulatedModem modem(o);
    if (!c.echo) modem.Receive("ATE0\r");
    modem.Receive("AT+CMGS=22\r");
    modem.TakeOutput();
    EXPECT_EQ(Pieces(modem, c.input), c.pieces);
  }
}

// What modules do while a message waits for its result, byte for byte and
// tick for tick: the result late, a call ringing, a glitch before the result.
TEST(ModemPieces, WhileAResultIsAwaited) {
  const std::string cmgs = "\r\n+CMGS: 1\r\n";
  const std::string call = "\r\nRING\r\n\r\nRING\r\n\r\nNO CARRIER\r\n";
  // The length 2 is needed because the literal contains a NUL, which would otherwise end the
  // string.
  const std::string glitch("\xff\x00", 2);
  const struct {
    const char* name;
    std::uint32_t submitTicks;
    ModemFault fault;
    bool echo;
    std::string input;
    PieceList pieces;
  } cases[] = {
      {"late result: the echo at once, +CMGS later",
       0,
       ModemFault::LateResult("<PDU>", 40),
       true,
       kPdu + kCtrlZ,
       {{kPdu, 0}, {cmgs + kOk, 40}}},
      {"late result on top of a slow network",
       100,
       ModemFault::LateResult("<PDU>", 40),
       false,
       kPdu + kCtrlZ,
       {{cmgs + kOk, 140}}},
      {"late result of a command",
       0,
       ModemFault::LateResult("AT+CSQ", 30),
       true,
       "AT+CSQ\r",
       {{"AT+CSQ\r", 0}, {Answer("+CSQ: 20,99"), 30}}},
      {"a call rings and hangs up before +CMGS",
       0,
       ModemFault::CallState("<PDU>", 5),
       true,
       kPdu + kCtrlZ,
       {{kPdu, 0}, {call, 5}, {cmgs + kOk, 10}}},
      {"BUSY alone while a slow network takes longer",
       100,
       ModemFault::CallState("<PDU>", 5, "BUSY"),
       false,
       kPdu + kCtrlZ,
       {{"\r\nBUSY\r\n", 5}, {cmgs + kOk, 100}}},
      {"call-state lines at once come before the result",
       0,
       ModemFault::CallState("<PDU>", 0, "NO DIALTONE"),
       false,
       kPdu + kCtrlZ,
       {{"\r\nNO DIALTONE\r\n" + cmgs + kOk, 0}}},
      {"0xFF and NUL before +CMGS",
       0,
       ModemFault::Glitch("<PDU>"),
       false,
       kPdu + kCtrlZ,
       {{glitch + cmgs + kOk, 0}}},
      {"a glitch comes with the result of a slow network",
       50,
       ModemFault::Glitch("<PDU>"),
       true,
       kPdu + kCtrlZ,
       {{kPdu, 0}, {glitch + cmgs + kOk, 50}}},
      {"a glitch before OK",
       0,
       ModemFault::Glitch("AT"),
       true,
       "AT\r",
       {{"AT\r" + glitch + kOk, 0}}},
  };
  // A late result adds to the network time, for example 100 + 40 = 140 ticks. Call lines at tick 0
  // merge into the result's piece, and a glitch always travels in the same piece as the result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host::ModemOptions o;
    o.submitTicks = c.submitTicks;
    EmulatedModem modem(o);
    if (!c.echo) modem.Receive("ATE0\r");
    // Command inputs end in CR. For the others, a prompt is opened first.
    if (c.input.back() != '\r') modem.Receive("AT+CMGS=22\r");
    modem.TakeOutput();
    modem.faults.push_back(c.fault);
    EXPECT_EQ(Pieces(modem, c.input), c.pieces);
  }
}

// The lines of a call and the noise come while the input is carried out:
// the SMS goes out whatever the host makes of them, and the next command is
// taken meanwhile.
TEST(ModemPieces, AMessageUnderALateResultCallLinesOrAGlitchIsSent) {
  // Each of the three faults is tried on its own fresh modem.
  for (const ModemFault& f : {ModemFault::LateResult("<PDU>", 9), ModemFault::CallState("<PDU>", 3),
                              ModemFault::Glitch("<PDU>")}) {
    SCOPED_TRACE(host::ModemFaultName(f.kind));
    EmulatedModem modem;
    modem.faults.push_back(f);
    // The command line, the PDU and a further AT come in one chunk. All three are counted as
    // inputs, and the PDU is sent despite the fault.
    modem.Receive("AT+CMGS=22\r" + kPdu + kCtrlZ + "AT\r");
    EXPECT_EQ(modem.sent().size(), 1u);
    EXPECT_EQ(modem.inputs(), 3u);
  }
}

TEST(ModemNoise, ACommandNotCarriedOutIsAnsweredWithNoise) {
  EmulatedModem modem;
  // With 1, only the first ATE0 is drawn into noise and not carried out, so echo stays on until
  // the second ATE0.
  modem.faults.push_back(ModemFault::Noise("ATE0", 1));
  modem.faults.push_back(ModemFault::Noise("AT+CMGS", 1));
  Talk(modem, {{"ATE0\r", std::string(host::kModemGarbage)}, {"AT\r", "AT\r" + kOk}});
  EXPECT_TRUE(modem.settings().echo) << "ATE0 was not carried out";
  // The faulted AT+CMGS draws noise instead of a prompt, so no PDU input follows.
  Talk(modem, {{"ATE0\r", "ATE0\r" + kOk}, {"AT+CMGS=22\r", std::string(host::kModemGarbage)}});
  EXPECT_FALSE(modem.AwaitingPdu()) << "no prompt, no PDU input";

  EmulatedModem pdu;
  ModemFault f = ModemFault::Noise("<PDU>");
  // The custom answer replaces the default garbage for the PDU input.
  f.answer = "\r\n\xfe\xfe\r\n";
  pdu.faults.push_back(f);
  Talk(pdu, {{"ATE0\rAT+CMGS=22\r", "ATE0\r" + kOk + kPrompt},
             {kPdu + kCtrlZ, "\r\n\xfe\xfe\r\n"},
             {"AT\r", kOk}});
  EXPECT_TRUE(pdu.sent().empty()) << "the PDU was not sent";
  EXPECT_EQ(std::string(host::ModemFaultName(host::ModemFaultKind::Noise)), "noise");
}

// The traces show the modem's bytes as text, and panelsim reads its verdicts
// back from them: every byte comes back as it was.
TEST(VisibleText, ReadsBackToTheBytesItShows) {
  std::string every;
  // All 256 byte values in order, so no byte can be lost or changed by the round trip.
  for (int c = 0; c < 256; ++c) every.push_back(static_cast<char>(c));
  // The text "\x41\r\n" with real backslashes must come back as those characters, not as the bytes
  // they look like. The third string needs its length of 12 because it contains a NUL.
  const std::string cases[] = {every, "\\x41\\r\\n", std::string("\xFF\x00\r\n+CMGS: 3", 12),
                               kPdu + kCtrlZ, kEsc + std::string("AT\r\n")};
  for (const std::string& bytes : cases) {
    EXPECT_EQ(host::BytesOfVisibleText(host::VisibleText(bytes)), bytes)
        << host::VisibleText(bytes);
  }
}

}  // namespace more
