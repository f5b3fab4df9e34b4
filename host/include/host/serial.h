// Real modems on a serial line (a terminal device on Linux, a COM port on
// Windows), and the emulated modem served on a pseudo-terminal so that any
// program can talk to it (POSIX only: on Windows ServeModemOnPty reports that
// pseudo-terminals are not supported).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/modem_link.h"

namespace host {

// A serial line in raw mode (8N1, no flow control, no echo, no line editing).
class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // `device`: a path such as /dev/ttyUSB0, or on Windows a port name such as
  // COM3. `baud` 0 keeps the line's speed.
  bool Open(const std::string& device, int baud, std::string* error);
  bool IsOpen() const { return fd_ >= 0; }
  bool Write(const std::string& bytes, std::string* error);
  // Reads what arrives within `timeoutMs` milliseconds (at least one byte when
  // any comes, everything available after that). "" on time-out.
  std::string Read(int timeoutMs);

 private:
  int fd_ = -1;             // the open line on POSIX; 0 once open on Windows
  void* handle_ = nullptr;  // the port's HANDLE on Windows
};

// Whether `text`, the bytes a modem sent since `command`, holds a final
// answer: a final result code on a line of its own (OK, ERROR, +CMS ERROR,
// +CME ERROR; NO CARRIER and the other call states only after a dial
// command), wherever it is among the lines, or the prompt of AT+CMGS
// (FinalResultOf in host/answer.h).
bool IsFinalModemAnswer(std::string_view text, std::string_view command);

// The host's side of a real modem: commands leave as the plug-ins raise
// them; what the modem sends after a command is collected and placed in
// LW 100..199 once it holds a final result code or the prompt, never before
// and never empty (an answer that does not complete is not placed); what
// arrives while no command waits for its answer (unsolicited lines, the rest
// after a final result code, start-up lines) is dropped and traced. Each tick
// is `tickMs` milliseconds of real time.
class SerialModemLink : public ModemPort {
 public:
  explicit SerialModemLink(SerialPort& port, int tickMs = 100) : port_(port), tickMs_(tickMs) {}

  bool AfterCall(Panel& panel) override;
  void Tick(Panel& panel, std::uint32_t n = 1) override;
  std::string TraceText() const override;

  // Called with each trace line as it happens (live traces).
  std::function<void(const std::string&)> onTrace;

 private:
  void Trace(std::uint32_t tick, const char* arrow, const std::string& text);
  void Place(Panel& panel);
  SerialPort& port_;
  int tickMs_;
  bool waiting_ = false;
  std::string command_;  // the last command, which the answer arriving is for
  std::string answer_;
  std::vector<std::string> trace_;
};

// Serves the emulated modem on a new pseudo-terminal. `ready` gets the path
// of the terminal to open; `received` each SMS as it completes. Runs until
// `stop` returns true (checked about every 50 ms) or the process is told to
// stop. Returns 0, or 1 with a reason when no terminal could be made.
int ServeModemOnPty(EmulatedModem& modem, const std::function<void(const std::string&)>& ready,
                    const std::function<void(const ReceivedSms&)>& received,
                    const std::function<bool()>& stop, std::string* error);

// Sends one command and collects the answer until it is final or
// `timeoutMs` passes. Used by `panelsim modem check`.
std::string ModemExchange(SerialPort& port, const std::string& command, int timeoutMs);

}  // namespace host
