// panelsim modem: the emulated modem served on a pseudo-terminal for any
// program to talk to, and a health check of a real modem on a serial line.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "host/modem.h"
#include "host/serial.h"

namespace panelsim {
namespace {

// Set by the signal handler and polled by the serve loop's idle callback, which then returns true
// so that ServeModemOnPty returns normally.
std::atomic<bool> stopRequested{false};

// C linkage so it can be installed with std::signal; it only stores into the atomic flag.
extern "C" void OnStopSignal(int) { stopRequested = true; }

const char kModemHelp[] =
    "usage: panelsim modem --pty [--exit-after N] [--unsolicited MS] [--quiet]\n"
    "       panelsim modem check --modem DEVICE [--baud N]\n"
    "\n"
    "--pty    serves the emulated GSM modem on a new pseudo-terminal and prints\n"
    "         its path on the first line (\"modem on /dev/pts/N\"). Every SMS the\n"
    "         modem is given is decoded and printed as it completes:\n"
    "           SMS to +79161234567 (2 parts): <text, control characters escaped>\n"
    "         --exit-after N stops after N complete SMS; otherwise it runs until\n"
    "         interrupted. --unsolicited MS makes the modem send an unsolicited\n"
    "         line every MS milliseconds (RING, +CMTI, +CREG, +CPIN: NOT READY,\n"
    "         UNDER-VOLTAGE WARNNING in turn), whatever it is doing, as modules\n"
    "         do. --quiet leaves out the traffic.\n"
    "check    asks a modem on a serial line AT, AT+CPIN?, AT+CREG?, AT+CSQ and\n"
    "         AT+CSCA? and says in plain words whether it can send SMS.\n";

// Receives the whole argument list including "--pty", which the loop skips. It returns 2 on an
// unknown word or an option given without its value, otherwise whatever ServeModemOnPty returns.
int Serve(const std::vector<std::string>& args) {
  // -1 means no limit on the number of complete SMS.
  long exitAfter = -1;
  long unsolicitedMs = 0;
  bool quiet = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--pty") continue;
    if (args[i] == "--quiet") {
      quiet = true;
    } else if (args[i] == "--exit-after" && i + 1 < args.size()) {
      // strtol yields 0 for text that is not a number, and --exit-after 0 stops at the first idle
      // callback, since count >= 0 already holds.
      exitAfter = std::strtol(args[++i].c_str(), nullptr, 10);
    } else if (args[i] == "--unsolicited" && i + 1 < args.size()) {
      unsolicitedMs = std::strtol(args[++i].c_str(), nullptr, 10);
    } else {
      std::fprintf(stderr, "panelsim modem: unexpected '%s'\n%s", args[i].c_str(), kModemHelp);
      return 2;
    }
  }
  // Installed before serving starts, so Ctrl-C or a termination request ends the loop through the
  // idle callback and the normal return path.
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  host::EmulatedModem modem;
  long count = 0;
  using Clock = std::chrono::steady_clock;
  // The first unsolicited line is due one period after start; with unsolicitedMs 0 this is never
  // looked at.
  Clock::time_point nextUnsolicited = Clock::now() + std::chrono::milliseconds(unsolicitedMs);
  std::size_t unsolicited = 0;
  std::string error;
  // The callbacks are the pty path once it exists, each decoded SMS, and an idle poll whose true
  // result stops serving; error is printed only when rc is non-zero.
  int rc = host::ServeModemOnPty(
      modem,
      [](const std::string& path) {
        std::printf("modem on %s\n", path.c_str());
        std::fflush(stdout);
      },
      [&count, quiet](const host::ReceivedSms& sms) {
        (void)quiet;
        std::printf("SMS to %s (%d part%s): %s\n", sms.number.c_str(), sms.parts,
                    sms.parts == 1 ? "" : "s", ShowControls(sms.text).c_str());
        std::fflush(stdout);
        ++count;
      },
      [&]() {
        if (!quiet) {
          // TakeAnswers hands over the exchanges gathered since the last poll, printed as "  cmd
          // <input> -> <bytes>" with "  # note" appended when a note exists.
          for (const host::ModemAnswer& a : modem.TakeAnswers()) {
            std::printf("  %s %s -> %s%s%s\n", a.pdu ? "PDU" : "cmd",
                        host::VisibleText(a.input).c_str(), host::VisibleText(a.bytes).c_str(),
                        a.note.empty() ? "" : "  # ", a.note.c_str());
          }
          std::fflush(stdout);
        }
        if (unsolicitedMs > 0 && Clock::now() >= nextUnsolicited) {
          // The ever-increasing counter modulo the table size walks kUnsolicitedLines round-robin.
          modem.Unsolicited(host::kUnsolicitedLines[unsolicited++ % std::size(host::kUnsolicitedLines)]);
          // Advancing from the scheduled time rather than from now keeps a fixed cadence; if polls
          // come late, the missed lines go out on successive polls until the schedule catches up.
          nextUnsolicited += std::chrono::milliseconds(unsolicitedMs);
        }
        // Stops on a signal, or once the SMS count reaches a non-negative --exit-after.
        return stopRequested.load() || (exitAfter >= 0 && count >= exitAfter);
      },
      &error);
  if (rc != 0) std::fprintf(stderr, "panelsim modem: %s\n", error.c_str());
  return rc;
}

// One line of the health report: what was asked, what came back, and what it means.
struct Health {
  // Starts true and turns false for good at the first bad Add; it decides both the verdict line
  // and the exit status.
  bool ok = true;
  std::vector<std::string> lines;
  void Add(bool good, const std::string& text) {
    ok = ok && good;
    lines.push_back(std::string(good ? "  ok    " : "  FAIL  ") + text);
  }
};

// Returns the text after `prefix` up to the next CR or LF, or empty if `prefix` is absent; e.g.
// "\r\n+CPIN: READY\r\n\r\nOK" with "+CPIN: " gives "READY".
std::string Value(const std::string& answer, const std::string& prefix) {
  std::size_t at = answer.find(prefix);
  if (at == std::string::npos) return {};
  std::size_t end = answer.find_first_of("\r\n", at);
  return answer.substr(at + prefix.size(), end == std::string::npos ? std::string::npos : end - at - prefix.size());
}

// Any "OK" anywhere in the answer counts.
bool HasOk(const std::string& answer) { return answer.find("OK") != std::string::npos; }

int Check(const std::vector<std::string>& args) {
  std::string device;
  int baud = 115200;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--modem" && i + 1 < args.size()) {
      device = args[++i];
    } else if (args[i] == "--baud" && i + 1 < args.size()) {
      // atoi yields 0 for a value that is not a number; the port opener gets whatever results.
      baud = std::atoi(args[++i].c_str());
    } else {
      std::fprintf(stderr, "panelsim modem check: unexpected '%s'\n%s", args[i].c_str(), kModemHelp);
      return 2;
    }
  }
  if (device.empty()) {
    std::fprintf(stderr, "panelsim modem check: give --modem DEVICE\n");
    return 2;
  }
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
  // Without an answer to AT, the other queries are pointless: only the lines gathered so far are
  // printed, with no verdict, and the result is 1.
  if (!HasOk(at)) {
    for (const auto& l : h.lines) std::printf("%s\n", l.c_str());
    return 1;
  }
  std::string pin = Value(host::ModemExchange(port, "AT+CPIN?", 2000), "+CPIN: ");
  h.Add(pin == "READY", pin.empty() ? "AT+CPIN?: no SIM status (is a SIM inserted?)"
                                    : "AT+CPIN?: SIM " + (pin == "READY" ? std::string("ready")
                                                                         : "needs " + pin));
  std::string reg = Value(host::ModemExchange(port, "AT+CREG?", 2000), "+CREG: ");
  // The status is the single character after the first comma, so "+CREG: 0,1" gives "1". Without a
  // comma the start is reg.size(), the substring is empty, and the result is "not registered".
  std::string stat = reg.substr(reg.find(',') == std::string::npos ? reg.size() : reg.find(',') + 1, 1);
  const char* regText = stat == "1"   ? "registered on the home network"
                        : stat == "5" ? "registered, roaming"
                        : stat == "2" ? "searching for a network"
                        : stat == "3" ? "registration denied"
                                      : "not registered";
  h.Add(stat == "1" || stat == "5", std::string("AT+CREG?: ") + regText);
  std::string csq = Value(host::ModemExchange(port, "AT+CSQ", 2000), "+CSQ: ");
  // A missing answer counts as 99. "+CSQ: 17,99" reads as 17, which is -113 + 2*17 = -79 dBm; 5 or
  // more passes, and below 10 it is also marked weak.
  int rssi = csq.empty() ? 99 : std::atoi(csq.c_str());
  std::string signal = rssi == 99 ? "no signal" : std::to_string(-113 + 2 * rssi) + " dBm";
  h.Add(rssi != 99 && rssi >= 5, "AT+CSQ: signal " + signal + (rssi != 99 && rssi < 10 ? " (weak)" : ""));
  std::string sca = Value(host::ModemExchange(port, "AT+CSCA?", 2000), "+CSCA: ");
  // Fails when there is no value or when it starts with an empty quoted number; otherwise the part
  // before the first comma is shown.
  h.Add(!sca.empty() && sca.rfind("\"\"", 0) != 0,
        sca.empty() ? "AT+CSCA?: no SMS centre set; SMS cannot be sent"
                    : "AT+CSCA?: SMS centre " + sca.substr(0, sca.find(',')));
  for (const auto& l : h.lines) std::printf("%s\n", l.c_str());
  std::printf("%s\n", h.ok ? "the modem is ready to send SMS" : "the modem is not ready to send SMS");
  return h.ok ? 0 : 1;
}

}  // namespace

int RunModem(const std::vector<std::string>& args) {
  // No arguments prints the help and returns 2, while an explicit --help returns 0.
  if (args.empty() || args[0] == "--help") {
    std::printf("%s", kModemHelp);
    return args.empty() ? 2 : 0;
  }
  // check gets the arguments after its own word; --pty is passed on whole, and Serve skips it.
  if (args[0] == "check") return Check(std::vector<std::string>(args.begin() + 1, args.end()));
  if (args[0] == "--pty") return Serve(args);
  std::fprintf(stderr, "panelsim modem: say --pty or check\n%s", kModemHelp);
  return 2;
}

}  // namespace panelsim
