// Modem transcripts (tests/data/modem): dialogues as real modules answer,
// played by the strict scripted modem to every reader of modem answers: the
// server pipeline in both wirings (result code in LW 6007), the chain
// (status text) and the connection-profile chain with the host's macro 13
// (accepted, or where it stopped). Each reader must end every send the way
// the transcript says, send nothing the transcript does not expect, and a
// delivered send's PDUs must decode to the message for every phone (here
// with the host's decoder; check_chain_pdus_with_gammu.py decodes them again).
//
// First the scripted modem itself: what it takes, what it refuses, how it
// places answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "panelsim/gprs.h"
#include "chain_pdu_dump.h"
#include "chain_support.h"
#include "host/chain.h"
#include "host/files.h"
#include "host/layout.h"
#include "host/scripted_modem.h"
#include "host/server_pipeline.h"
#include "host/sms.h"
#include "host/workdir.h"
#include "macro/codes.h"
#include "sms_golden.h"
#include "support.h"
#include "text.h"

namespace {

using testing_support::ReadDataFile;
using testing_support::StatusText;
using testing_support::Utf8;

// Gives each line its own trailing newline, so failure messages show one violation per line; an
// empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// ---------------------------------------------------------------------------
// The scripted modem.

const char kSmallTranscript[] =
    "server: 1\n"
    "on AT | ATE0\n"
    "  +1 \"\\r\\n\"\n"
    "  +3 \"OK\\r\\n\"\n"
    "on AT+CMGS=* #1\n"
    "  +2 \"\\r\\n> \"\n"
    "on AT+CMGS=*\n"
    "  +1 \"\\r\\nERROR\\r\\n\"\n"
    "on PDU\n"
    "  +1 echo\n"
    "  +4 \"\\r\\n+CMGS: 5\\r\\n\\r\\nOK\\r\\n\"\n"
    "on ESC\n"
    "  +1 \"\\r\\nOK\\r\\n\"\n";

// A PDU to +79161234567 with "AB" in UCS2: 17 octets after the centre field.
const char kPdu[] = "0001000B919761214365F700080400410042";

// The fixture parses the small transcript and builds a fresh modem at tick 100. Tests call SetUp
// again to start over, and each call builds a new modem.
class ScriptedModemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host::ParseModemTranscript(kSmallTranscript, &transcript, &error)) << error;
    // Replacing the pointer drops the previous modem, so its recorded PDUs, violations and rule
    // counts (#1) start again from nothing.
    modem = std::make_unique<host::ScriptedModem>(transcript);
    panel.SetTicks(100);
  }

  // Places `input` in LW 0..99 with LB 0 raised, as the transmitters do.
  void Send(const std::string& input) {
    // The whole command area is cleared first, so a short input does not keep the tail of a longer
    // earlier one.
    for (int w = 0; w < reg::kCommandWords; ++w) panel.Word(DeviceLW, reg::kCommandAddress + w) = 0;
    testing_support::PutBytes(panel, DeviceLW, reg::kCommandAddress, input);
    panel.Bit(DeviceLB, reg::kRequestBit) = 1;
    // The modem takes the placement right after the call; every input here is expected to be
    // taken, including the inputs that then count as violations.
    EXPECT_TRUE(modem->AfterCall(panel));
  }

  std::string Area() { return panel.GetText(DeviceLW, reg::kReplyAddress, reg::kReplyWords); }

  // Lets the answer come in full.
  void Drain() {
    // 20 ticks are more than the largest piece offset in kSmallTranscript (+4), so every answer is
    // complete after a drain.
    for (int i = 0; i < 20; ++i) modem->Tick(panel);
  }

  host::ModemTranscript transcript;
  host::Panel panel;
  std::unique_ptr<host::ScriptedModem> modem;
};

// "AT\r\n" matches "on AT | ATE0": piece +1 adds "\r\n" after one tick, and piece +3 adds "OK\r\n"
// only at the third tick. The leading Esc is dropped in command mode.
TEST_F(ScriptedModemTest, PiecesExtendTheAnswerAtTheirTicks) {
  Send(
      "\x1b"
      "AT\r\n");
  EXPECT_EQ(Area(), "") << "nothing before the first piece's tick";
  modem->Tick(panel);
  EXPECT_EQ(Area(), "\r\n");
  modem->Tick(panel);
  EXPECT_EQ(Area(), "\r\n");
  EXPECT_TRUE(modem->AnswerPending());
  modem->Tick(panel);
  EXPECT_EQ(Area(), "\r\nOK\r\n");
  EXPECT_FALSE(modem->AnswerPending());

  // The next answer starts afresh; #1 picks the first AT+CMGS only.
  Send("AT+CMGS=17\r");
  Drain();
  EXPECT_EQ(Area(), "\r\n> ");
  EXPECT_TRUE(modem->AwaitingPdu());
  // The first 20 hex digits carry no Ctrl-Z (0x1a), so the PDU is not finished and the PDU rule
  // does not fire.
  Send(std::string(kPdu).substr(0, 20));
  EXPECT_FALSE(modem->AnswerPending()) << "half a PDU draws no answer";
  // The Ctrl-Z ends the PDU. The PDU rule echoes it at +1 and gives the +CMGS result at +4, and
  // both land in one answer.
  Send(std::string(kPdu).substr(20) + "\x1a");
  Drain();
  EXPECT_EQ(Area(), std::string(kPdu) + "\r\n+CMGS: 5\r\n\r\nOK\r\n") << "echo, then the result";
  ASSERT_EQ(modem->pdus().size(), 1u);
  EXPECT_EQ(modem->pdus()[0].hex, kPdu);
  EXPECT_TRUE(modem->pdus()[0].sent);

  // The "#1" rule has been used once, so this second AT+CMGS falls through to the plain rule and
  // gets ERROR without a prompt.
  Send("AT+CMGS=17\r");
  Drain();
  EXPECT_EQ(Area(), "\r\nERROR\r\n");
  EXPECT_FALSE(modem->AwaitingPdu());
  EXPECT_TRUE(modem->violations().empty()) << Joined(modem->violations());
}

TEST_F(ScriptedModemTest, EscCancelsThePduInputAndACommandMayFollow) {
  Send("AT+CMGS=17\r");
  Drain();
  // Ten digits of PDU input, then an Esc that cancels it; the AT in the same placement after the
  // Esc is answered as well, so two OKs follow one another in the area.
  Send(std::string(kPdu).substr(0, 10));
  Send(
      "\x1b"
      "AT\r\n");
  Drain();
  EXPECT_EQ(Area(), "\r\nOK\r\n\r\nOK\r\n") << "the Esc's OK, then the AT's";
  EXPECT_FALSE(modem->AwaitingPdu());
  EXPECT_TRUE(modem->pdus().empty()) << "a cancelled PDU is not taken";
  EXPECT_TRUE(modem->violations().empty()) << Joined(modem->violations());

  // An Esc alone: answered OK during PDU input, dropped in command mode.
  SetUp();
  Send("AT+CMGS=17\r");
  Drain();
  // During PDU input an Esc alone matches "on ESC" and ends the input.
  Send("\x1b");
  Drain();
  EXPECT_EQ(Area(), "\r\nOK\r\n");
  EXPECT_FALSE(modem->AwaitingPdu());
  // Now in command mode, the same Esc is dropped: no answer and no violation.
  Send("\x1b");
  Drain();
  EXPECT_FALSE(modem->AnswerPending()) << "nothing to answer in command mode";
  EXPECT_TRUE(modem->violations().empty()) << Joined(modem->violations());
}

// Every input a module would not take as meant is a violation naming the
// input, and the modem answers nothing after it.
TEST_F(ScriptedModemTest, WhatTheTranscriptDoesNotExpectIsAViolation) {
  // Each case gives the inputs in order and a fragment the single violation text must contain.
  // kPdu has 36 hex digits, 18 octets; without the leading 00 centre field that leaves 17, which
  // is why "AT+CMGS=18" is refused.
  const struct {
    std::vector<std::string> inputs;  // placed one after another, the answer drained between
    const char* names;                // in the violation
  } cases[] = {
      // clang-format off
      {{"AT\n"}, "ended by CR"},
      {{"AT"}, "ends with CR"},
      {{"AT+CMGS=17\r\n"}, "takes the LF as PDU input"},
      {{" AT\r\n"}, "starts with \"AT\""},
      {{"AT\r\nATE0\r\n"}, "one command line a placement"},
      {{"AT\tX\r\n"}, "printable ASCII"},
      {{"AT+CSQ\r\n"}, "no answer to \"AT+CSQ\""},
      {{"AT+CMGS=\r"}, "octet count"},
      {{std::string(kPdu) + "\x1a"}, "starts with \"AT\""},
      {{"AT+CMGS=18\r", std::string(kPdu) + "\x1a"}, "17 octets after AT+CMGS=18"},
      {{"AT+CMGS=17\r", "0001000b919761214365f700080400410042\x1a"}, "upper-case hex"},
      {{"AT+CMGS=17\r", "AT\r\n"}, "'T' (0x54) at offset 1"},
      {{"AT+CMGS=17\r", std::string(kPdu) + "\x1a" "AT\r\n"}, "nothing follows the Ctrl-Z"},
      {{"AT+CMGS=5\r", "0001\x1a"}, "not a well-formed SMS-SUBMIT"},
      // clang-format on
  };
  // SetUp per case, so each case starts from a new modem with no violations and no rule counts.
  for (const auto& c : cases) {
    SetUp();
    for (const std::string& input : c.inputs) {
      Send(input);
      Drain();
    }
    SCOPED_TRACE(host::VisibleText(c.inputs.back()));
    ASSERT_EQ(modem->violations().size(), 1u) << modem->TraceText();
    EXPECT_NE(modem->violations()[0].find(c.names), std::string::npos) << modem->violations()[0];
    // After a violation even a well-formed AT draws no answer and adds no second violation.
    Send("AT\r\n");
    Drain();
    EXPECT_EQ(modem->violations().size(), 1u);
    EXPECT_FALSE(modem->AnswerPending()) << "no answer after a violation";
  }

  // A reader that moves on before the answer is complete.
  SetUp();
  // One tick delivers only the +1 piece of the AT answer, so the +3 OK is still due when ATE0 is
  // placed.
  Send("AT\r\n");
  modem->Tick(panel);
  Send("ATE0\r\n");
  ASSERT_EQ(modem->violations().size(), 1u);
  EXPECT_NE(modem->violations()[0].find("while the answer to \"AT\\r\\n\" was still coming"),
            std::string::npos)
      << modem->violations()[0];
}

// Each broken transcript must fail to parse. Its error must begin with the given text, and most of
// these begin with the line number the error names.
TEST(ModemTranscriptFormat, MistakesNameTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"server: 1\n", "no rule"},
      {"  +1 \"OK\"\n", "line 1: a piece before"},
      {"on AT\n  +1 \"OK\n", "line 2: a text in double quotes"},
      {"on AT\n  +x \"OK\"\n", "line 2: +ticks needs"},
      {"on AT\n  1 \"OK\"\n", "line 2: a piece starts"},
      {"on AT\n  +1 OK\n", "line 2: after +ticks"},
      {"on AT\n  +1 \"\\q\"\n", "line 2: a text in double quotes"},
      {"on AT | \n", "line 1: an empty alternative"},
      {"on CMGS\n", "line 1: \"CMGS\" is neither"},
      {"on AT #0\n", "line 1: #n needs"},
      {"on AT\nserver: 1\n", "line 2: expected"},
      {"server: 1, , 230\non AT\n", "line 1: an empty outcome"},
  };
  for (const auto& c : cases) {
    host::ModemTranscript t;
    std::string error;
    EXPECT_FALSE(host::ParseModemTranscript(c.text, &t, &error)) << c.text;
    // rfind at position 0 only matches at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << "want \"" << c.error << "\", got \"" << error << "\"";
  }
}

// ---------------------------------------------------------------------------
// The transcripts through the readers.

struct Transcript {
  // The file name without ".txt"; it names the test case.
  std::string name;
  host::ModemTranscript script;
  // Empty when the file parsed; otherwise the parser's message prefixed with the file name.
  std::string error;
};

// Makes gtest print a parameter by its name rather than its raw bytes.
void PrintTo(const Transcript& t, std::ostream* os) { *os << t.name; }

// Lists the modem data folder and parses every ".txt" file. A file that fails to parse is still
// kept, with its error, so the tests report it rather than leaving it out.
std::vector<Transcript> LoadTranscripts() {
  const std::string dir = std::string(MACRO_TEST_DATA_DIR) + "/modem/";
  std::vector<Transcript> all;
  for (const std::string& file : host::ListFiles(dir)) {
    // A name of four characters or fewer cannot hold a base name before ".txt"; "a.txt" (5) is the
    // shortest taken.
    if (file.size() < 5 || file.substr(file.size() - 4) != ".txt") continue;
    Transcript t;
    t.name = file.substr(0, file.size() - 4);
    if (!host::ParseModemTranscript(ReadDataFile(dir + file), &t.script, &t.error)) {
      t.error = file + ": " + t.error;
    }
    all.push_back(std::move(t));
  }
  return all;
}

// The outcome keys a transcript must give, one per reader of modem answers.
const char* const kReaders[] = {"server", "chain", "gprs"};

// Each transcript needs an "about" text and outcomes for all three readers. With those three
// present, an outcome count other than three means a key for some other reader.
TEST(ModemTranscripts, EveryTranscriptReadsAndSaysWhatEachReaderMustSee) {
  const std::vector<Transcript> all = LoadTranscripts();
  EXPECT_GE(all.size(), 11u);
  for (const Transcript& t : all) {
    EXPECT_EQ(t.error, "");
    EXPECT_FALSE(t.script.about.empty()) << t.name << ": say what the module does";
    for (const char* reader : kReaders) {
      EXPECT_FALSE(t.script.OutcomesOf(reader).empty()) << t.name << ": no outcome for " << reader;
    }
    EXPECT_EQ(t.script.outcomes.size(), std::size(kReaders)) << t.name << ": an unknown reader";
  }
}

// Idles until the modem has sent all it was going to, as a station does
// between two sends.
void Idle(host::Panel& panel, host::ScriptedModem& modem) {
  // The 5000-tick cap ends the loop even if an answer never finishes.
  for (int i = 0; i < 5000 && modem.AnswerPending(); ++i) modem.Tick(panel);
  modem.Tick(panel, 10);
}

// The PDUs of one delivered send, from `first` on: one SMS-SUBMIT to each
// phone in order, said sent by the modem, with `message`.
void ExpectDelivered(const host::ScriptedModem& modem, std::size_t first,
                     const std::u16string& message, const std::vector<std::string>& phones,
                     const std::string& dumpName) {
  // Takes the PDUs recorded since `first`. The count check is an ASSERT, so the indexing below
  // stays in range.
  const std::vector<host::ScriptedPdu>& pdus = modem.pdus();
  // `first` is read before the send, and the list only grows, so the unsigned subtraction does not
  // wrap.
  ASSERT_EQ(pdus.size() - first, phones.size()) << "one PDU a phone";
  std::vector<std::string> hex;
  for (std::size_t i = 0; i < phones.size(); ++i) {
    const host::ScriptedPdu& p = pdus[first + i];
    EXPECT_TRUE(p.sent) << "the modem did not say it sent PDU " << i;
    const host::SmsDecodeResult d = host::DecodeSubmitPdu(p.hex);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.sms.destination.number, phones[i]);
    EXPECT_EQ(d.sms.alphabet, host::SmsAlphabet::Ucs2);
    EXPECT_FALSE(d.sms.concat.has_value());
    EXPECT_EQ(d.sms.text, Utf8(message)) << phones[i];
    hex.push_back(p.hex);
  }
  testing_support::DumpChainPdus(dumpName, message, phones, hex);
}

// Parameterised by transcript. SetUp fails a case whose file did not parse before any reader runs.
class ModemTranscript : public ::testing::TestWithParam<Transcript> {
 protected:
  void SetUp() override { ASSERT_EQ(GetParam().error, ""); }

  std::vector<std::string> Outcomes(const char* reader) const {
    return GetParam().script.OutcomesOf(reader);
  }

  void ExpectNoViolation(const host::ScriptedModem& modem) {
    EXPECT_TRUE(modem.violations().empty()) << Joined(modem.violations()) << "trace:\n"
                                            << modem.TraceText();
  }

  void RunServer(host::ServerChain wiring, const char* label);
};

// The server pipeline, one forced send per outcome, two recipients.
void ModemTranscript::RunServer(host::ServerChain wiring, const char* label) {
  const std::u16string message = u"[Котельная №2]\n1. Давление выше\n";
  const std::vector<std::string> phones = {"+79161234567", "+79261234567"};
  host::WorkDir work;
  host::Panel panel;
  panel.SetTicks(1000);
  host::ServerPipeline pipeline(MACRO_PLUGIN_DIR, wiring);
  std::string error;
  ASSERT_TRUE(pipeline.Load(&error)) << error;
  host::ServerSettings settings;  // the recommended reply time-out
  // Numbers are stored without "+7". ExpectDelivered compares the decoded destinations with the
  // "+7" forms in `phones`.
  settings.numbers = {"9161234567", "9261234567"};
  settings.title = "Котельная №2";
  settings.events = {{true, "Давление выше"}};
  ASSERT_EQ(settings.replyTimeout, host::kRecommendedReplyTimeout);
  // Store, then load, so the pipeline sends with what the files hold.
  ASSERT_EQ(pipeline.StoreSettings(panel, settings), 0);
  ASSERT_EQ(pipeline.LoadSettings(panel), 0);

  // One modem serves every send, so its rule counts and PDU list run on across sends; `first`
  // marks where this send's PDUs begin.
  host::ScriptedModem modem(GetParam().script);
  const std::vector<std::string> outcomes = Outcomes("server");
  for (std::size_t send = 0; send < outcomes.size(); ++send) {
    SCOPED_TRACE("send " + std::to_string(send + 1));
    const std::size_t first = modem.pdus().size();
    // The result code is compared as a decimal string with the transcript's outcome, e.g.
    // "TransmitComplete" written as its number.
    const host::PipelineRun run = pipeline.Run(panel, modem, 0x0001, /*forceSend=*/true, 20000);
    EXPECT_EQ(std::to_string(run.result), outcomes[send]) << "stopped at " << run.stoppedAt << "\n"
                                                          << modem.TraceText();
    if (run.result == TransmitComplete) {
      ExpectDelivered(
          modem, first, message, phones,
          "transcript_" + GetParam().name + "_" + label + "_" + std::to_string(send + 1));
    }
    // Idling lets a late answer finish before the next send; a send placed while it was still
    // coming would be a violation.
    Idle(panel, modem);
  }
  ExpectNoViolation(modem);
}

TEST_P(ModemTranscript, ServerPipelineFlagChained) {
  RunServer(host::ServerChain::FlagChained, "flags");
}

TEST_P(ModemTranscript, ServerPipelineErrorWord) {
  RunServer(host::ServerChain::ErrorWordOnly, "word");
}

// The chain, one message per outcome, two phones.
TEST_P(ModemTranscript, Chain) {
  if (testing_support::PanelTarget()) GTEST_SKIP() << "the sequencer is a PC build only";
  const std::u16string message = u"Котельная 3\n1. Pressure high\n2. Насос 2: авария\n";
  const std::vector<std::string> phones = {"+79123456789", "+79876543210"};
  host::Panel panel;
  panel.SetTicks(1000);
  host::ScriptedModem modem(GetParam().script);
  host::ChainDispatcher chain(panel);
  std::string error;
  ASSERT_TRUE(chain.AttachChain(MACRO_PLUGIN_DIR, &error)) << error;
  chain.values.replyTimeout = host::kRecommendedReplyTimeout;
  // After each plug-in call the modem takes the placement and then advances one tick, so time
  // moves only with calls.
  chain.onCall = [&](int) {
    modem.AfterCall(panel);
    modem.Tick(panel);
  };
  panel.Word(DeviceRW, reg::kAlarmMaskA) = 0x0003;
  panel.Word(DeviceRW, reg::kAlarmMaskB) = 0x0003;
  testing_support::PutUnits(panel, reg::kAlarmTitle, u"Котельная 3");
  testing_support::PutUnits(panel, reg::kAlarmText, u"Pressure high");
  testing_support::PutUnits(panel, reg::kAlarmText + 20, u"Насос 2: авария");
  ASSERT_TRUE(testing_support::PutChainPhones(panel, {"9123456789", "9876543210"}));

  const std::vector<std::string> outcomes = Outcomes("chain");
  for (std::size_t send = 0; send < outcomes.size(); ++send) {
    SCOPED_TRACE("message " + std::to_string(send + 1));
    const std::size_t first = modem.pdus().size();
    ASSERT_TRUE(chain.StartMessage());
    // Steps until the chain returns a negative value, capped at 100000 calls so a chain that never
    // rests still ends.
    for (int calls = 0; chain.Step() >= 0 && calls < 100000; ++calls) {
    }
    const std::string& want = outcomes[send];
    const std::string prefix = "no answer to ";
    // "success" and "no answer to X" map to the panel's status texts; any other outcome maps to a
    // text the chain's status is not expected to hold, so it fails the comparison.
    const std::string status =
        want == "success" ? "SMS has been send successfully."
        : want.rfind(prefix, 0) == 0
            ? "ERROR: not response to the request " + want.substr(prefix.size()) + "!"
            : "(a chain outcome is success or no answer to 'REQUEST')";
    EXPECT_EQ(StatusText(panel), status) << modem.TraceText();
    EXPECT_TRUE(chain.AtRest());
    if (want == "success") {
      ExpectDelivered(modem, first, message, phones,
                      "transcript_" + GetParam().name + "_chain_" + std::to_string(send + 1));
    }
    Idle(panel, modem);
  }
  EXPECT_TRUE(chain.violations.empty()) << Joined(chain.violations);
  ExpectNoViolation(modem);
}

// net_send_connection with the host's macro 13, for the seven profile commands.
TEST_P(ModemTranscript, ConnectionProfile) {
  const std::vector<std::string> outcomes = Outcomes("gprs");
  ASSERT_EQ(outcomes.size(), 1u) << "one run of the seven commands";
  host::WorkDir work;
  host::ConnectionProfile profile;
  // Seven profile fields, one per command of the run.
  profile.fields = {"GPRS0", "20", "OKAY", "NOERROR", "internet.example", "10.0.0.1", "10.0.0.2"};
  ASSERT_TRUE(work.Write(host::DataFile(host::DataFileKind::ConnectionProfile).fileName,
                         host::EncodeConnectionProfile(profile)));
  host::ScriptedModem modem(GetParam().script);
  const panelsim::GprsRun run = panelsim::RunGprsProfile(MACRO_PLUGIN_DIR, work.path(), &modem);
  ASSERT_EQ(run.error, "");
  // The outcome is "stops at" the first refused step's tag. With every step accepted but fewer
  // steps than kConnectionFields, it is "stops early".
  std::string outcome = "accepted";
  for (const panelsim::GprsStep& s : run.steps) {
    if (!s.accepted) {
      outcome = std::string("stops at ") + s.tag;
      break;
    }
  }
  if (outcome == "accepted" && run.steps.size() != host::kConnectionFields) outcome = "stops early";
  EXPECT_EQ(outcome, outcomes[0]) << modem.TraceText();
  EXPECT_TRUE(run.violations.empty()) << Joined(run.violations);
  ExpectNoViolation(modem);
}

// gtest case names take only letters, digits and '_', so every other character becomes '_', e.g.
// "slow-reply" gives "slow_reply".
std::string CaseName(const ::testing::TestParamInfo<Transcript>& info) {
  std::string name = info.param.name;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
      '_');
  return name;
}

// The transcripts are read when the cases are registered, once more than in the format test above.
INSTANTIATE_TEST_SUITE_P(Transcripts, ModemTranscript, ::testing::ValuesIn(LoadTranscripts()),
                         CaseName);

}  // namespace
