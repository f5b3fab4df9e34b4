/*
 * Writes a set of files so that no target is ever left holding part of its new bytes: each file
 * goes first to its name with .tmp added and is written, synced and closed; then all are renamed
 * over their names in order, and the folder is synced. All file work goes through a FileOps table
 * whose functions return an empty string on success and a reason otherwise. SystemFileOps and
 * PrivateSystemFileOps bind that table to the platform calls; on POSIX the private one opens files
 * with owner-only access. ObservedFileOps wraps a table so that a callback sees each step and can
 * fail it in place of the real call. The report records which targets were replaced, which were
 * not, and why.
 */
#include "host/durable_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace host {
namespace {

#if defined(_WIN32)
// The text Windows gives for GetLastError(), without its line end.
std::string WindowsReason(DWORD code) {
  // FormatMessageA returns the number of characters written, or 0 on failure, which leads to the
  // numeric fallback below.
  char buf[256] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buf, sizeof buf, nullptr);
  std::string text(buf, n);
  // Trailing CR, LF and periods are cut so the reason reads well inside a longer sentence.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "Windows error " + std::to_string(code) : text;
}

std::string SystemOpen(const std::string& path, FileOps::Handle* handle) {
  int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return SystemReason(errno);
  *handle = fd;
  return {};
}

std::string SystemWrite(FileOps::Handle handle, const std::string&, std::size_t,
                        std::string_view bytes) {
  while (!bytes.empty()) {
    // _write takes an unsigned count, so large buffers go out in 64 KiB chunks; a short write
    // loops on the rest.
    const unsigned chunk = bytes.size() > 0x10000 ? 0x10000u : static_cast<unsigned>(bytes.size());
    int n = _write(static_cast<int>(handle), bytes.data(), chunk);
    // A write that moves no bytes is reported as ENOSPC instead of looping for ever.
    if (n <= 0) return SystemReason(n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string SystemSync(FileOps::Handle handle, const std::string&) {
  return _commit(static_cast<int>(handle)) == 0 ? std::string() : SystemReason(errno);
}

std::string SystemClose(FileOps::Handle handle, const std::string&) {
  return _close(static_cast<int>(handle)) == 0 ? std::string() : SystemReason(errno);
}

std::string SystemRename(const std::string& from, const std::string& to) {
  // MOVEFILE_REPLACE_EXISTING lets the temporary replace an existing target, which a plain rename
  // on Windows refuses.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {};
  }
  return WindowsReason(GetLastError());
}

std::string SystemRemove(const std::string& path) {
  return _unlink(path.c_str()) == 0 ? std::string() : SystemReason(errno);
}

// A rename with MOVEFILE_WRITE_THROUGH is on disk when it returns.
std::string SystemSyncFolder(const std::string&) { return {}; }

// Windows keeps who may read a file in its folder's access list, not in a mode.
std::string PrivateOpen(const std::string& path, FileOps::Handle* handle) {
  return SystemOpen(path, handle);
}
#else
std::string SystemOpen(const std::string& path, FileOps::Handle* handle) {
  // Mode 0666 is reduced by the process umask; an existing file is truncated and keeps its old
  // mode.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return SystemReason(errno);
  *handle = fd;
  return {};
}

// As SystemOpen, readable and writable by the owner alone, also when a file
// of the name (a temporary left by a cut) was there with another mode.
std::string PrivateOpen(const std::string& path, FileOps::Handle* handle) {
  // The mode given to open applies only when it creates the file and is reduced by the umask;
  // fchmod sets 0600 on an existing file as well.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return SystemReason(errno);
  if (::fchmod(fd, 0600) != 0) {
    // errno is saved first because close may change it.
    const int error = errno;
    ::close(fd);
    return SystemReason(error);
  }
  *handle = fd;
  return {};
}

std::string SystemWrite(FileOps::Handle handle, const std::string&, std::size_t,
                        std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(static_cast<int>(handle), bytes.data(), bytes.size());
    // A write interrupted by a signal is retried; a return of 0 is taken as a full device, so the
    // loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return SystemReason(n < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::string SystemSync(FileOps::Handle handle, const std::string&) {
  return ::fsync(static_cast<int>(handle)) == 0 ? std::string() : SystemReason(errno);
}

std::string SystemClose(FileOps::Handle handle, const std::string&) {
  return ::close(static_cast<int>(handle)) == 0 ? std::string() : SystemReason(errno);
}

std::string SystemRename(const std::string& from, const std::string& to) {
  // On POSIX, rename replaces an existing target in one step.
  return std::rename(from.c_str(), to.c_str()) == 0 ? std::string() : SystemReason(errno);
}

std::string SystemRemove(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? std::string() : SystemReason(errno);
}

std::string SystemSyncFolder(const std::string& folder) {
  // O_DIRECTORY makes a path that is not a folder fail at open.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return SystemReason(errno);
  const bool synced = ::fsync(fd) == 0;
  // Saved before close, so a close error cannot replace the fsync's reason.
  const int error = errno;
  ::close(fd);
  return synced ? std::string() : SystemReason(error);
}
#endif

}  // namespace

std::string SystemReason(int error) { return std::strerror(error); }

const char* FileStepName(FileStepKind kind) {
  switch (kind) {
    case FileStepKind::Open: return "open";
    case FileStepKind::Write: return "write";
    case FileStepKind::Sync: return "sync";
    case FileStepKind::Close: return "close";
    case FileStepKind::Rename: return "rename";
    case FileStepKind::Remove: return "remove";
    case FileStepKind::SyncFolder: return "sync-folder";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

const FileOps& SystemFileOps() {
  // Built once on first use and shared by every caller.
  static const FileOps ops{SystemOpen,   SystemWrite,  SystemSync,      SystemClose,
                           SystemRename, SystemRemove, SystemSyncFolder};
  return ops;
}

const FileOps& PrivateSystemFileOps() {
  static const FileOps ops{PrivateOpen,  SystemWrite,  SystemSync,      SystemClose,
                           SystemRename, SystemRemove, SystemSyncFolder};
  return ops;
}

namespace {

// Fills a FileStep; to, offset and bytes stay empty or 0 for steps that have none.
FileStep Step(FileStepKind kind, const std::string& path, const std::string& to = {},
              std::size_t offset = 0, std::string_view bytes = {}) {
  FileStep s;
  s.kind = kind;
  s.path = path;
  s.to = to;
  s.offset = offset;
  s.bytes = bytes;
  return s;
}

}  // namespace

FileOps ObservedFileOps(const FileOps& inner,
                        std::function<std::string(const FileStep& step)> observe) {
  // Each lambda holds its own copy of inner and a share of one observer, so the returned table
  // works after the caller's copies are gone.
  auto see = std::make_shared<std::function<std::string(const FileStep&)>>(std::move(observe));
  FileOps o;
  // The observer runs before the real call; a non-empty answer is returned as the failure, and the
  // real call is skipped.
  o.open = [inner, see](const std::string& path, FileOps::Handle* handle) {
    std::string why = (*see)(Step(FileStepKind::Open, path));
    return why.empty() ? inner.open(path, handle) : why;
  };
  o.write = [inner, see](FileOps::Handle handle, const std::string& path, std::size_t offset,
                         std::string_view bytes) {
    std::string why = (*see)(Step(FileStepKind::Write, path, {}, offset, bytes));
    return why.empty() ? inner.write(handle, path, offset, bytes) : why;
  };
  o.sync = [inner, see](FileOps::Handle handle, const std::string& path) {
    std::string why = (*see)(Step(FileStepKind::Sync, path));
    return why.empty() ? inner.sync(handle, path) : why;
  };
  o.close = [inner, see](FileOps::Handle handle, const std::string& path) {
    std::string why = (*see)(Step(FileStepKind::Close, path));
    // A failed close still gives the handle back, as close(2) does.
    if (!why.empty()) (void)inner.close(handle, path);
    return why.empty() ? inner.close(handle, path) : why;
  };
  o.rename = [inner, see](const std::string& from, const std::string& to) {
    std::string why = (*see)(Step(FileStepKind::Rename, from, to));
    return why.empty() ? inner.rename(from, to) : why;
  };
  o.remove = [inner, see](const std::string& path) {
    std::string why = (*see)(Step(FileStepKind::Remove, path));
    return why.empty() ? inner.remove(path) : why;
  };
  o.syncFolder = [inner, see](const std::string& folder) {
    std::string why = (*see)(Step(FileStepKind::SyncFolder, folder));
    return why.empty() ? inner.syncFolder(folder) : why;
  };
  return o;
}

// Returns true only when every file was written and renamed and the folder was synced; the report
// is reset first, so nothing from an earlier call remains in it.
bool WriteFilesTogether(const std::string& folder, const std::vector<FileImage>& files,
                        const FileOps& ops, WriteTogetherReport* report) {
  *report = WriteTogetherReport{};
  std::vector<std::string> targets, temps;
  // Joined with '/', which every system here takes, so messages read alike.
  const bool slash = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  const std::string prefix = folder.empty() ? std::string() : slash ? folder : folder + "/";
  for (const FileImage& f : files) {
    targets.push_back(prefix + f.name);
    // The temporary sits in the target's own folder, so the rename over the target stays within
    // one file system.
    temps.push_back(targets.back() + ".tmp");
  }

  // Removes the temporaries written so far; names each one that stays.
  auto removeTemps = [&](std::size_t from, std::size_t to) {
    // Each reason is appended after the main one, so report->error must already be set when this
    // runs.
    for (std::size_t i = from; i < to; ++i) {
      if (std::string why = ops.remove(temps[i]); !why.empty()) {
        report->error += "; " + temps[i] + " could not be removed: " + why;
      }
    }
  };

  // 1. Each file whole to its temporary, on storage, closed.
  for (std::size_t i = 0; i < files.size(); ++i) {
    FileOps::Handle handle = -1;
    std::string why = ops.open(temps[i], &handle);
    bool opened = why.empty();
    // Each step runs only if every step before it succeeded.
    if (why.empty()) why = ops.write(handle, temps[i], 0, files[i].bytes);
    if (why.empty()) why = ops.sync(handle, temps[i]);
    if (opened) {
      // Closed on every path; a failed close is a failed write (the data
      // may not be where it belongs).
      std::string closed = ops.close(handle, temps[i]);
      // A close error is reported only when nothing before it failed, so the first reason wins.
      if (why.empty()) why = closed;
    }
    // For example, a write failing on the third file (i = 2) removes temporaries 0, 1 and 2.
    if (!why.empty()) {
      report->error = "cannot write " + temps[i] + ": " + why;
      // Nothing has been renamed yet, so every target keeps its old content.
      report->notReplaced = targets;
      // An open that failed may still have left an empty file behind.
      removeTemps(0, opened ? i + 1 : i);
      // After a failed open, temporary i is removed only if a regular file of that name exists, so
      // a file that never appeared adds no removal error.
      if (!opened) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(temps[i], ec)) removeTemps(i, i + 1);
      }
      return false;
    }
  }

  // 2. All written: each renamed over its name, in order.
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::error_code ec;
    // Checked before the rename so that done can tell a replaced file from a new one; on a query
    // error ec holds it and existed reads false.
    const bool existed = std::filesystem::exists(targets[i], ec);
    if (std::string why = ops.rename(temps[i], targets[i]); !why.empty()) {
      // Targets before i are already replaced and stay replaced: with three files, a failed rename
      // at i = 1 leaves the first in done, the second and third in notReplaced, and removes
      // temporaries 1 and 2.
      report->notReplaced.assign(targets.begin() + static_cast<std::ptrdiff_t>(i), targets.end());
      report->error = "cannot replace " + targets[i] + ": " + why;
      removeTemps(i, files.size());
      return false;
    }
    report->done.push_back({targets[i], existed});
  }

  // 3. The renames made durable.
  if (std::string why = ops.syncFolder(folder); !why.empty()) {
    // Every rename has already happened, so done lists all targets and notReplaced stays empty;
    // only whether the renames reached storage is in doubt.
    report->error = "cannot sync " + folder + ": " + why;
    return false;
  }
  // An empty file list also reaches this point, after the folder sync.
  report->ok = true;
  return true;
}

}  // namespace host
