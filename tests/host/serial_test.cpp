// When the host takes a real modem's answer as complete, and the serial
// link placing answers over a pseudo-terminal whose other end the test plays
// as the modem, byte by byte.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "host/panel.h"
#include "host/serial.h"
#include "macro/codes.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace {

const std::string kPdu = "0001000B919761214365F70008080031002E00200041\x1A";

TEST(SerialAnswer, FinalResultCodesAndThePrompt) {
  struct Case {
    std::string bytes;
    bool final;
    std::string command = "AT\r\n";  // what the bytes answer
  } cases[] = {
      // clang-format off
      {"AT\r\r\nOK\r\n", true},
      {"\r\nOK\r\n", true},
      {"\r\nERROR\r\n", true},
      {"\r\n+CMS ERROR: 304\r\n", true},
      {"\r\n+CME ERROR: 10\r\n", true},
      {"\r\n> ", true},
      {"\r\n+CMGS: 5\r\n", false},       // the result code is still to come
      {"\r\n+CMGS: 5\r\n\r\nOK\r\n", true, kPdu},
      {"\r\n+CMGS: 5\r\n\r\nOK\r\n", false},  // a late PDU result: AT's OK is to come
      {"\r\nOK", false},                  // the line is not ended yet
      {"\r\n+CSQ: 20,99\r\n", false},
      {"", false},
      {"\r\nNO CARRIER\r\n", true, "ATD*99#\r\n"},
      {"\r\nNO CARRIER\r\n", false},  // a call that ended: no answer to AT
      {"\r\nBUSY\r\n", false, kPdu},
      {"\r\nOKAY\r\n", false},
      // clang-format on
      // A final result code counts wherever it is among the lines.
      {"\r\nOK\r\n\r\nRING\r\n", true},
      {"\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n", true},
      {"\r\n>", true},
      // Unsolicited and start-up lines, an echo and noise are no answer.
      {"\r\nRING\r\n", false},
      {"\r\n+CPIN: NOT READY\r\n", false},
      {"\r\nUNDER-VOLTAGE WARNNING\r\n", false},
      {"\r\nRDY\r\n\r\n+CFUN: 1\r\n\r\n+CPIN: READY\r\n", false},
      {"\r\n^SYSSTART\r\n", false},
      {"AT+CMGS=22\r", false},
      {"at^sics=0,apn,OK\r", false},
      {"\r\n#~%\x7f?\xff$\r\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::IsFinalModemAnswer(c.bytes, c.command), c.final)
        << host::VisibleText(c.bytes) << " after " << host::VisibleText(c.command);
  }
}

#if !defined(_WIN32)

constexpr int kTickMs = 20;

// The link on the terminal's one end; the test writes the modem's bytes into
// the other end and reads the commands that reach it.
class SerialLink : public ::testing::Test {
 protected:
  void SetUp() override {
    modem_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(modem_, 0);
    ASSERT_EQ(::grantpt(modem_), 0);
    ASSERT_EQ(::unlockpt(modem_), 0);
    std::string error;
    ASSERT_TRUE(port_.Open(::ptsname(modem_), 0, &error)) << error;
    link_ = std::make_unique<host::SerialModemLink>(port_, kTickMs);
  }
  void TearDown() override {
    if (modem_ >= 0) ::close(modem_);
  }

  // What a sender does: the command in LW 0..99, the reply area zeroed, LB 0 raised.
  void Command(const std::string& text) {
    panel.PutText(DeviceLW, 0, text, 100);
    panel.PutText(DeviceLW, 100, "", 100);
    panel.Bit(DeviceLB, 0) = 1;
    EXPECT_TRUE(link_->AfterCall(panel));
  }

  void ModemSends(const std::string& bytes) {
    ASSERT_EQ(::write(modem_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // What reached the modem so far.
  std::string ModemGot() {
    std::string got;
    pollfd p{modem_, POLLIN, 0};
    while (::poll(&p, 1, 2 * kTickMs) > 0 && (p.revents & POLLIN)) {
      char buf[256];
      ssize_t n = ::read(modem_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  std::string Reply() const { return panel.GetText(DeviceLW, 100, 100); }

  host::Panel panel;
  std::unique_ptr<host::SerialModemLink> link_;

 private:
  int modem_ = -1;
  host::SerialPort port_;
};

TEST_F(SerialLink, PlacesAnAnswerOnlyOnceItHoldsAFinalResultCode) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;  // the modem's bytes, a few ticks apart
    std::string placed;               // "" for nothing placed at all
    std::string command = "AT\r\n";
  } cases[] = {
      {"echo, then OK", {"AT\r", "\r\nOK\r\n"}, "AT\r\r\nOK\r\n"},
      {"+CMGS, then OK", {"\r\n+CMGS: 3\r\n", "\r\nOK\r\n"}, "\r\n+CMGS: 3\r\n\r\nOK\r\n", kPdu},
      {"the prompt", {"\r\n> "}, "\r\n> "},
      {"RING, then the answer", {"\r\nRING\r\n", "\r\nERROR\r\n"}, "\r\nRING\r\n\r\nERROR\r\n"},
      {"OK and RING at once", {"\r\nOK\r\n\r\nRING\r\n"}, "\r\nOK\r\n\r\nRING\r\n"},
      {"a result code cut in two", {"\r\nO", "K", "\r\n"}, "\r\nOK\r\n"},
      {"noise that never ends in a result", {"\r\n#~%\x7f?$\r\n", "\x15\x15"}, ""},
      {"start-up lines after a restart",
       {"\r\nRDY\r\n", "\r\n+CFUN: 1\r\n\r\n+CPIN: READY\r\n"},
       ""},
      {"an echo alone", {"AT+CMGS=22\r"}, ""},
      {"a call that rings and ends while a PDU waits",
       {"\r\nRING\r\n", "\r\nNO CARRIER\r\n", "\r\n+CMGS: 1\r\n\r\nOK\r\n"},
       "\r\nRING\r\n\r\nNO CARRIER\r\n\r\n+CMGS: 1\r\n\r\nOK\r\n",
       kPdu},
      {"a call that ends a dial command",
       {"\r\nNO CARRIER\r\n"},
       "\r\nNO CARRIER\r\n",
       "ATD*99#\r\n"},
      {"a NUL of line noise before a PDU's result",
       {std::string("\xFF\x00", 2), "\r\n+CMGS: 4\r\n\r\nOK\r\n"},
       "\xFF\r\n+CMGS: 4\r\n\r\nOK\r\n",
       kPdu},
      {"a late PDU result, then AT's own OK",
       {"\r\n+CMGS: 1\r\n\r\nOK\r\n", "\r\nOK\r\n"},
       "\r\n+CMGS: 1\r\n\r\nOK\r\n\r\nOK\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Command(c.command);
    EXPECT_EQ(ModemGot(), c.command);
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      ModemSends(c.pieces[i]);
      link_->Tick(panel, 3);
      if (i + 1 < c.pieces.size()) {
        EXPECT_EQ(panel.Word(DeviceLW, 100), 0)
            << "placed before the answer was complete: " << Reply();
      }
    }
    EXPECT_EQ(Reply(), c.placed) << link_->TraceText();
    link_->Tick(panel, 5);
    EXPECT_EQ(Reply(), c.placed) << "never placed empty, never placed again";
  }
}

TEST_F(SerialLink, DropsWhatArrivesWhileNoCommandWaits) {
  ModemSends("\r\n+CREG: 0\r\n");
  link_->Tick(panel, 3);
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0) << "nothing before the first command";

  Command("AT+CSQ\r\n");
  ModemSends("AT+CSQ\r\r\n+CSQ: 20,99\r\n\r\nOK\r\n");
  link_->Tick(panel, 3);
  const std::string answer = "AT+CSQ\r\r\n+CSQ: 20,99\r\n\r\nOK\r\n";
  EXPECT_EQ(Reply(), answer);
  ModemSends("\r\nUNDER-VOLTAGE WARNNING\r\n");
  link_->Tick(panel, 3);
  EXPECT_EQ(Reply(), answer) << "a line after the answer does not overwrite it";

  // Bytes already waiting on the line when the next command goes out belong
  // to no command.
  ModemSends("\r\nRING\r\n");
  ModemGot();
  std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
  Command("AT\r\n");
  ModemSends("\r\nOK\r\n");
  link_->Tick(panel, 3);
  EXPECT_EQ(Reply(), "\r\nOK\r\n");

  const std::string trace = link_->TraceText();
  for (const char* dropped : {"+CREG: 0", "UNDER-VOLTAGE WARNNING", "RING"}) {
    EXPECT_NE(trace.find("dropped, no command waits: \\r\\n" + std::string(dropped)),
              std::string::npos)
        << dropped << "\n"
        << trace;
  }
}

TEST_F(SerialLink, AnEmptyCommandSendsNothingAndPlacesNothing) {
  Command("");
  link_->Tick(panel, 3);
  EXPECT_EQ(ModemGot(), "");
  ModemSends("\r\nOK\r\n");
  link_->Tick(panel, 3);
  EXPECT_EQ(panel.Word(DeviceLW, 100), 0) << "no command waits for it";
}

#endif

}  // namespace
