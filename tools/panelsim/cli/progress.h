// A progress line for long runs, on standard error and only when that is a
// terminal: a script or a log that reads the output gets nothing extra.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace panelsim {

inline bool StderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

// Rewrites one line, "soak: 1200 of 5000 messages (24%)", at most twice a
// second; Done() clears it before the results are printed.
class ProgressLine {
 public:
  explicit ProgressLine(std::string what) : what_(std::move(what)), shown_(StderrIsTerminal()) {}
  ~ProgressLine() { Done(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Update(long done, long total) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    if (written_ && now - last_ < std::chrono::milliseconds(500)) return;
    last_ = now;
    written_ = true;
    const int n = std::fprintf(stderr, "\r%s: %ld of %ld (%ld%%)", what_.c_str(), done, total,
                               total > 0 ? done * 100 / total : 0L);
    if (n > width_) width_ = n;
    std::fflush(stderr);
  }

  void Done() {
    if (!written_) return;
    std::fprintf(stderr, "\r%*s\r", width_, "");
    std::fflush(stderr);
    written_ = false;
  }

 private:
  std::string what_;
  bool shown_;
  bool written_ = false;
  int width_ = 0;  // the longest line written, to blank it out
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace panelsim
