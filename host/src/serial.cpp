/*
 * Connects the panel to a real modem over a serial line, and serves an emulated modem on a
 * pseudo-terminal. SerialPort opens the device raw at 8N1, writes all bytes, and reads what is
 * available within a timeout, using termios on POSIX and DCB and COMMTIMEOUTS on Windows.
 * SerialModemLink writes each raised command, then on each tick reads bytes into answer_ and
 * places them on the panel once IsFinalModemAnswer sees a final result for that command. Bytes
 * that arrive while no command waits are traced and dropped. ModemExchange runs one blocking
 * command, and ServeModemOnPty pumps bytes between a pty and an EmulatedModem until stopped.
 */
#include "host/serial.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/panel.h"
#include "macro/codes.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace host {
namespace {

// What the link keeps of an answer that does not end: the area shows the
// last 200 bytes anyway.
constexpr std::size_t kMaxAnswer = 4096;

#if !defined(_WIN32)
// Only the listed rates are known, and 0 marks any other rate as unsupported.
speed_t Speed(int baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return 0;
  }
}

// Sets a raw local line with the receiver on, no RTS/CTS and one stop bit. VMIN and VTIME of 0
// make read return at once with what is there. A baud of 0 keeps the current speed, as the pty
// uses.
bool MakeRaw(int fd, int baud, std::string* error) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    if (error) *error = std::string("not a terminal: ") + std::strerror(errno);
    return false;
  }
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSTOPB);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (baud != 0) {
    speed_t s = Speed(baud);
    if (s == 0) {
      if (error) *error = "unsupported baud rate " + std::to_string(baud);
      return false;
    }
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
  }
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    if (error) *error = std::string("cannot set the line: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // The descriptor is non-blocking, so a full output queue waits up to 100 ms for room and
      // retries. There is no overall limit on the retries.
      if (errno == EINTR || errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits up to timeoutMs for the first bytes, then drains without waiting until nothing more is
// ready. A timeout or error yields "".
std::string ReadAvailable(int fd, int timeoutMs) {
  std::string out;
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return out;
  char buf[512];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    pollfd again{fd, POLLIN, 0};
    if (::poll(&again, 1, 0) <= 0) break;
  }
  return out;
}
#else
// The system's words for the last error, without the line break it ends with.
std::string LastErrorText() {
  DWORD code = GetLastError();
  char text[256] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, text, sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  if (n == 0) return "error " + std::to_string(code);
  return std::string(text, n);
}

// "COM3" as the device name that also reaches COM10 and above.
std::string DevicePath(const std::string& device) {
  // For example, "COM10" becomes "\\.\COM10", and a name that already has the prefix is kept as
  // is.
  if (device.rfind("\\\\.\\", 0) == 0) return device;
  return "\\\\.\\" + device;
}

// 8N1, no flow control of any kind, DTR and RTS on (modems want DTR).
bool MakeRaw(HANDLE h, int baud, std::string* error) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(h, &dcb)) {
    if (error) *error = "not a serial line: " + LastErrorText();
    return false;
  }
  if (baud != 0) dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(h, &dcb)) {
    if (error) *error = "cannot set the line: " + LastErrorText();
    return false;
  }
  return true;
}

// A read that returns at once with what is there, or waits up to `ms` for
// the first byte when nothing is (ms 0: never waits).
bool SetReadWait(HANDLE h, int ms) {
  COMMTIMEOUTS t{};
  t.ReadIntervalTimeout = MAXDWORD;
  t.ReadTotalTimeoutMultiplier = ms > 0 ? MAXDWORD : 0;
  t.ReadTotalTimeoutConstant = ms > 0 ? static_cast<DWORD>(ms) : 0;
  return SetCommTimeouts(h, &t) != 0;
}

std::string ReadAvailable(HANDLE h, int timeoutMs) {
  std::string out;
  char buf[512];
  DWORD n = 0;
  if (!SetReadWait(h, timeoutMs) || !ReadFile(h, buf, sizeof buf, &n, nullptr) || n == 0) {
    return out;
  }
  out.append(buf, n);
  // After the first chunk, reads stop waiting and drain what is already queued.
  if (!SetReadWait(h, 0)) return out;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return out;
}
#endif

}  // namespace

// Any final result that FinalResultOf reports for the command counts, whether success or error.
bool IsFinalModemAnswer(std::string_view text, std::string_view command) {
  return FinalResultOf(text, command) != FinalResult::None;
}

SerialPort::~SerialPort() {
#if defined(_WIN32)
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
#else
  if (fd_ >= 0) ::close(fd_);
#endif
}

bool SerialPort::Open(const std::string& device, int baud, std::string* error) {
#if defined(_WIN32)
  // A share mode of 0 opens the port exclusively.
  HANDLE h = CreateFileA(DevicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = "cannot open " + device + ": " + LastErrorText();
    return false;
  }
  std::string why;
  if (!MakeRaw(h, baud, &why)) {
    CloseHandle(h);
    if (error) *error = device + ": " + why;
    return false;
  }
  handle_ = h;
  fd_ = 0;
  return true;
#else
  // O_NOCTTY keeps the line from becoming the controlling terminal. O_NONBLOCK lets the open
  // return without waiting and makes writes go through WriteAll's retry.
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (error) *error = "cannot open " + device + ": " + std::strerror(errno);
    return false;
  }
  std::string why;
  if (!MakeRaw(fd, baud, &why)) {
    ::close(fd);
    if (error) *error = device + ": " + why;
    return false;
  }
  fd_ = fd;
  return true;
#endif
}

bool SerialPort::Write(const std::string& bytes, std::string* error) {
#if defined(_WIN32)
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  // Loops because WriteFile may write fewer bytes than asked.
  while (left > 0) {
    DWORD n = 0;
    if (handle_ == nullptr ||
        !WriteFile(static_cast<HANDLE>(handle_), at, static_cast<DWORD>(left), &n, nullptr)) {
      if (error) *error = "write failed: " + LastErrorText();
      return false;
    }
    at += n;
    left -= n;
  }
  return true;
#else
  if (fd_ < 0 || !WriteAll(fd_, bytes)) {
    if (error) *error = std::string("write failed: ") + std::strerror(errno);
    return false;
  }
  return true;
#endif
}

std::string SerialPort::Read(int timeoutMs) {
#if defined(_WIN32)
  if (handle_ == nullptr) return {};
  return ReadAvailable(static_cast<HANDLE>(handle_), timeoutMs);
#else
  if (fd_ < 0) return {};
  return ReadAvailable(fd_, timeoutMs);
#endif
}

// The tick is right-aligned in 10 columns, followed by "->" for sent, "<-" for placed, or "!!" for
// dropped or failed. Each line is also passed to onTrace when set.
void SerialModemLink::Trace(std::uint32_t tick, const char* arrow, const std::string& text) {
  char stamp[24];
  std::snprintf(stamp, sizeof stamp, "%10u %s ", tick, arrow);
  std::string line = stamp + VisibleText(text);
  trace_.push_back(line);
  if (onTrace) onTrace(line);
}

bool SerialModemLink::AfterCall(Panel& panel) {
  std::string command;
  if (!TakeRaisedCommand(panel, &command)) return false;
  // What came in since the last tick belongs to no command.
  std::string stale = port_.Read(0);
  if (!stale.empty()) Trace(panel.Ticks(), "!!", "dropped, no command waits: " + stale);
  Trace(panel.Ticks(), "->", command);
  std::string error;
  // An empty command is traced but neither written nor waited on.
  if (command.empty()) return true;
  if (!port_.Write(command, &error)) Trace(panel.Ticks(), "!!", error);
  answer_.clear();
  command_ = command;
  waiting_ = true;
  return true;
}

// Places whatever has been gathered, whether or not it ends in a final result, and ends the wait.
void SerialModemLink::Place(Panel& panel) {
  PlaceModemAnswer(panel, answer_);
  Trace(panel.Ticks(), "<-", answer_);
  answer_.clear();
  waiting_ = false;
}

// The panel advances before placement, so an answer is placed at the tick after the one in which
// its bytes arrived.
void SerialModemLink::Tick(Panel& panel, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    // A tick is tickMs_ of real time, also when the line returns early (a
    // hang-up, or bytes that came at once).
    auto start = std::chrono::steady_clock::now();
    std::string bytes = port_.Read(tickMs_);
    std::this_thread::sleep_until(start + std::chrono::milliseconds(tickMs_));
    panel.Advance(1);
    if (bytes.empty()) continue;
    if (!waiting_) {
      Trace(panel.Ticks(), "!!", "dropped, no command waits: " + bytes);
      continue;
    }
    answer_ += bytes;
    // Keeps only the last 4096 bytes. For example, 4100 bytes lose their first 4.
    if (answer_.size() > kMaxAnswer) answer_.erase(0, answer_.size() - kMaxAnswer);
    if (IsFinalModemAnswer(answer_, command_)) Place(panel);
  }
}

std::string SerialModemLink::TraceText() const {
  std::string out;
  for (const std::string& l : trace_) out += l + "\n";
  return out;
}

// Reads in 50 ms steps until a final result arrives or timeoutMs is used. waited counts steps, not
// measured time, so 1000 ms allows at most 20 reads. A partial answer is returned as is, and a
// failed write gives "".
std::string ModemExchange(SerialPort& port, const std::string& command, int timeoutMs) {
  std::string error;
  if (!port.Write(command + "\r", &error)) return {};
  std::string answer;
  int waited = 0;
  while (waited < timeoutMs && !IsFinalModemAnswer(answer, command)) {
    answer += port.Read(50);
    waited += 50;
  }
  return answer;
}

// Returns 1 when the pty cannot be set up, and 0 after a stop. ready receives the path clients
// should open, and received is called once for each new inbox entry.
int ServeModemOnPty(EmulatedModem& modem, const std::function<void(const std::string&)>& ready,
                    const std::function<void(const ReceivedSms&)>& received,
                    const std::function<bool()>& stop, std::string* error) {
#if defined(_WIN32)
  (void)modem;
  (void)ready;
  (void)received;
  (void)stop;
  if (error) *error = "pseudo-terminals are not supported on this build";
  return 1;
#else
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    if (error) *error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) ::close(master);
    return 1;
  }
  std::string path = ::ptsname(master);
  // Holding the terminal's other end open keeps the line up between clients
  // and lets us put it in raw mode before anyone else opens it.
  int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  std::string why;
  if (slave < 0 || !MakeRaw(slave, 0, &why)) {
    if (error)
      *error =
          path + ": " + (slave < 0 ? std::string("cannot open: ") + std::strerror(errno) : why);
    if (slave >= 0) ::close(slave);
    ::close(master);
    return 1;
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ready(path);
  std::size_t reported = 0;
  // After the stop condition the line stays up a little longer, so that the
  // last answers reach the client before the terminal goes away.
  int lingering = -1;
  while (lingering != 0) {
    // stop() is no longer asked once lingering starts. The line then lasts 20 more rounds of up to
    // 50 ms each, about one second at most.
    if (lingering < 0 && stop()) lingering = 20;
    if (lingering > 0) --lingering;
    std::string bytes = ReadAvailable(master, 50);
    if (!bytes.empty()) modem.Receive(bytes);
    std::string out = modem.TakeOutput();
    if (!out.empty()) WriteAll(master, out);
    const auto& all = modem.inbox().All();
    // reported remembers how many inbox entries were passed on, so each SMS is reported once and
    // in order.
    for (; reported < all.size(); ++reported) received(all[reported]);
  }
  ::close(slave);
  ::close(master);
  return 0;
#endif
}

}  // namespace host
