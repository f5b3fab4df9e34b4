// panelsim modem: the emulated modem served on a pseudo-terminal for any
// program to talk to, and a health check of a real modem on a serial line.
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "panelsim/plugin_dir.h"
#include "host/modem.h"
#include "host/serial.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace panelsim {
namespace {

// Set by the signal handler and read by the stop callback on every serving round, hence atomic.
std::atomic<bool> stopRequested{false};

// Given C linkage so it can be passed to std::signal as a handler.
extern "C" void OnStopSignal(int) { stopRequested = true; }

const char kServeHelp[] =
    "Every SMS the modem is given is decoded and printed as it completes:\n"
    "  SMS to +79161234567 (2 parts): <text, control characters escaped>\n"
    "and, unless --quiet, every input with the modem's answer as it goes:\n"
    "  cmd AT -> AT\\r\\r\\nOK\\r\\n\n"
    "Exit status: 0 after --exit-after or an interrupt, 1 the pseudo-terminal could not be\n"
    "made, 2 usage error.";

#if !defined(_WIN32)
// What the modem answered, one line per input, as `modem --pty` shows it.
void ShowTraffic(const std::vector<host::ModemAnswer>& answers) {
  // Each line is labelled PDU or cmd by the pdu flag, and the "  # " and note are added only when
  // the note is not empty.
  for (const host::ModemAnswer& a : answers) {
    std::printf("  %s %s -> %s%s%s\n", a.pdu ? "PDU" : "cmd", host::VisibleText(a.input).c_str(),
                host::VisibleText(a.bytes).c_str(), a.note.empty() ? "" : "  # ", a.note.c_str());
  }
  std::fflush(stdout);
}
#endif

// The emulated modem on a new pseudo-terminal until `stop` says so. Its own
// loop rather than host::ServeModemOnPty, which hands the bytes on without
// showing them: here each answer is seen, shown and then written.
int ServePty(host::EmulatedModem& modem, bool quiet, const std::function<bool()>& stop,
             const std::function<void(const host::ReceivedSms&)>& received) {
#if defined(_WIN32)
  (void)modem;
  (void)quiet;
  (void)stop;
  (void)received;
  std::fprintf(stderr, "panelsim modem: pseudo-terminals are not supported on this build\n");
  return 1;
#else
  // The master end must be opened, granted and unlocked in this order before the slave path can be
  // opened. On any failure the master is closed if it was opened.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    std::fprintf(stderr, "panelsim modem: cannot make a pseudo-terminal: %s\n",
                 std::strerror(errno));
    if (master >= 0) ::close(master);
    return 1;
  }
  // The path is copied at once into a std::string.
  const std::string path = ::ptsname(master);
  // Holding the terminal's other end open keeps the line up between clients
  // and puts it in raw mode before anyone else opens it.
  host::SerialPort slave;
  std::string error;
  // Opened with baud 0.
  if (!slave.Open(path, 0, &error)) {
    std::fprintf(stderr, "panelsim modem: %s\n", error.c_str());
    ::close(master);
    return 1;
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  std::printf("modem on %s\n", path.c_str());
  std::fflush(stdout);
  // How many inbox entries were already passed to received, so that each SMS is reported once.
  std::size_t reported = 0;
  // After the stop condition the line stays up a little longer, so that the
  // last answers reach the client before the terminal goes away.
  int lingering = -1;
  while (lingering != 0) {
    if (lingering < 0 && stop()) lingering = 20;
    if (lingering > 0) --lingering;
    pollfd p{master, POLLIN, 0};
    // The 50 ms timeout lets the stop callback, and with it the unsolicited timer, run even when
    // the client sends nothing.
    if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
      char buf[512];
      ssize_t n;
      while ((n = ::read(master, buf, sizeof buf)) > 0) {
        modem.Receive(std::string_view(buf, static_cast<std::size_t>(n)));
      }
    }
    std::vector<host::ModemAnswer> answers = modem.TakeAnswers();
    for (const host::ModemAnswer& a : answers) {
      std::size_t done = 0;
      // A short write carries on from where it stopped. On EINTR or EAGAIN it waits up to 100 ms
      // for room and tries again. Any other error drops the rest of this answer.
      while (done < a.bytes.size()) {
        ssize_t n = ::write(master, a.bytes.data() + done, a.bytes.size() - done);
        if (n < 0 && errno != EINTR && errno != EAGAIN) break;
        if (n < 0) {
          pollfd out{master, POLLOUT, 0};
          ::poll(&out, 1, 100);
          continue;
        }
        done += static_cast<std::size_t>(n);
      }
    }
    // The traffic is shown only after the answers have been written to the terminal.
    if (!quiet && !answers.empty()) ShowTraffic(answers);
    const auto& all = modem.inbox().All();
    // Only the entries added since the last round are handed on.
    for (; reported < all.size(); ++reported) received(all[reported]);
  }
  ::close(master);
  return 0;
#endif
}

// The stop callback runs once per serving round, so it also drives the unsolicited lines. count is
// raised by the SMS callback and ends the run once it reaches exitAfter.
int Serve(long exitAfter, long unsolicitedMs, bool quiet) {
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  host::EmulatedModem modem;
  long count = 0;
  using Clock = std::chrono::steady_clock;
  // The first unsolicited line is due one period after the start.
  Clock::time_point nextUnsolicited = Clock::now() + std::chrono::milliseconds(unsolicitedMs);
  std::size_t unsolicited = 0;
  return ServePty(
      modem, quiet,
      [&]() {
    if (unsolicitedMs > 0 && Clock::now() >= nextUnsolicited) {
      modem.Unsolicited(
          host::kUnsolicitedLines[unsolicited++ % std::size(host::kUnsolicitedLines)]);
      // The due time advances by whole periods from the last one rather than from now. After a
      // late round the lines catch up, one per round.
      nextUnsolicited += std::chrono::milliseconds(unsolicitedMs);
    }
    // An exitAfter of -1 never stops. An exitAfter of 0 stops at the first round, since count 0 >=
    // 0.
    return stopRequested.load() || (exitAfter >= 0 && count >= exitAfter);
      },
      [&count](const host::ReceivedSms& sms) {
    std::printf("SMS to %s (%d part%s): %s\n", sms.number.c_str(), sms.parts,
                sms.parts == 1 ? "" : "s", ShowControls(sms.text).c_str());
    std::fflush(stdout);
    ++count;
  });
}

// One line of the health report: what was asked, what came back, and what it means.
struct Health {
  // Turns false at the first failed check and stays false.
  bool ok = true;
  std::vector<std::string> lines;
  void Add(bool good, const std::string& text) {
    ok = ok && good;
    lines.push_back(std::string(good ? "  ok    " : "  FAIL  ") + text);
  }
};

// Returns the text after prefix up to the end of its line, or empty when prefix is absent. For
// "\r\n+CPIN: READY\r\n\r\nOK\r\n" and "+CPIN: " it returns "READY".
std::string Value(const std::string& answer, const std::string& prefix) {
  std::size_t at = answer.find(prefix);
  if (at == std::string::npos) return {};
  std::size_t end = answer.find_first_of("\r\n", at);
  return answer.substr(at + prefix.size(),
                       end == std::string::npos ? std::string::npos : end - at - prefix.size());
}

// Finds "OK" anywhere in the answer, not only as a final line.
bool HasOk(const std::string& answer) { return answer.find("OK") != std::string::npos; }

int Check(const std::string& device, int baud) {
  host::SerialPort port;
  std::string error;
  if (!port.Open(device, baud, &error)) {
    std::fprintf(stderr, "panelsim modem check: %s\n", error.c_str());
    return 1;
  }
  Health h;
  std::string at = host::ModemExchange(port, "AT", 2000);
  h.Add(HasOk(at), at.empty() ? "AT: no answer; check the cable, the power and the baud rate"
                              : "AT: the modem answers");
  // Without an answer to AT the remaining questions are skipped: only this line is printed, with
  // no summary line, and the status is 1.
  if (!HasOk(at)) {
    for (const auto& l : h.lines) std::printf("%s\n", l.c_str());
    return 1;
  }
  std::string pin = Value(host::ModemExchange(port, "AT+CPIN?", 2000), "+CPIN: ");
  h.Add(pin == "READY",
        pin.empty() ? "AT+CPIN?: no SIM status (is a SIM inserted?)"
                    : "AT+CPIN?: SIM " + (pin == "READY" ? std::string("ready") : "needs " + pin));
  std::string reg = Value(host::ModemExchange(port, "AT+CREG?", 2000), "+CREG: ");
  // Takes the one character after the first comma: "0,1" gives "1". With no comma, substr at
  // size() gives an empty stat, which reads as not registered.
  std::string stat =
      reg.substr(reg.find(',') == std::string::npos ? reg.size() : reg.find(',') + 1, 1);
  const char* regText = stat == "1"   ? "registered on the home network"
                        : stat == "5" ? "registered, roaming"
                        : stat == "2" ? "searching for a network"
                        : stat == "3" ? "registration denied"
                                      : "not registered";
  h.Add(stat == "1" || stat == "5", std::string("AT+CREG?: ") + regText);
  std::string csq = Value(host::ModemExchange(port, "AT+CSQ", 2000), "+CSQ: ");
  // atoi stops at the comma, so "20,99" gives 20, shown as -113 + 2 * 20 = -73 dBm. A missing
  // answer counts as 99, no signal.
  int rssi = csq.empty() ? 99 : std::atoi(csq.c_str());
  std::string signal = rssi == 99 ? "no signal" : std::to_string(-113 + 2 * rssi) + " dBm";
  // Values 5 to 9 pass but are marked weak. For example, 7 shows as -99 dBm (weak).
  h.Add(rssi != 99 && rssi >= 5,
        "AT+CSQ: signal " + signal + (rssi != 99 && rssi < 10 ? " (weak)" : ""));
  std::string sca = Value(host::ModemExchange(port, "AT+CSCA?", 2000), "+CSCA: ");
  // An empty answer fails, and so does one that begins with an empty quoted number. Only the part
  // before the first comma is shown.
  h.Add(!sca.empty() && sca.rfind("\"\"", 0) != 0,
        sca.empty() ? "AT+CSCA?: no SMS centre set; SMS cannot be sent"
                    : "AT+CSCA?: SMS centre " + sca.substr(0, sca.find(',')));
  for (const auto& l : h.lines) std::printf("%s\n", l.c_str());
  std::printf("%s\n",
              h.ok ? "the modem is ready to send SMS" : "the modem is not ready to send SMS");
  return h.ok ? 0 : 1;
}

}  // namespace

// The check subcommand takes precedence over --pty. With neither given, the command ends with
// status 2.
int RunModem(const std::vector<std::string>& args) {
  CLI::App app(
      "Serves the emulated GSM modem on a new pseudo-terminal for any program to talk to "
      "(--pty; its path is printed on the first line, \"modem on /dev/pts/N\"), or checks a real "
      "modem on a serial line (check).",
      "panelsim modem");
  bool pty = false;
  bool quiet = false;
  long exitAfter = -1;
  long unsolicitedMs = 0;
  app.add_flag("--pty", pty, "serve the emulated modem on a new pseudo-terminal");
  app.add_option("--exit-after", exitAfter,
                 "stop after N complete SMS (default: run until interrupted)")
      ->check(CLI::NonNegativeNumber);
  app.add_option(
         "--unsolicited", unsolicitedMs,
         "send an unsolicited line every MS milliseconds (RING, +CMTI, +CREG, +CPIN: NOT "
         "READY, UNDER-VOLTAGE WARNNING in turn), whatever the modem is doing, as modules do")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--quiet", quiet, "leave out the traffic: show only the SMS received");
  app.footer(kServeHelp);
  CLI::App* check = app.add_subcommand(
      "check",
      "ask a modem on a serial line AT, AT+CPIN?, AT+CREG?, AT+CSQ and AT+CSCA? and say in plain "
      "words whether it can send SMS (exit status 0 ready, 1 not ready or no answer)");
  std::string device;
  int baud = 115200;
  check->add_option("--modem", device, "the modem's serial line (/dev/ttyUSB0, COM3)")->required();
  check->add_option("--baud", baud, "its speed")->capture_default_str()->check(CLI::PositiveNumber);
  if (int status = ParseArgs(app, args); status >= 0) return status;
  if (check->parsed()) return Check(device, baud);
  if (!pty) {
    std::fprintf(stderr, "panelsim modem: say --pty or check (see panelsim modem --help)\n");
    return 2;
  }
  return Serve(exitAfter, unsolicitedMs, quiet);
}

}  // namespace panelsim
