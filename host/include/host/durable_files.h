// Replacing several files of a folder together and durably, for tools that
// write the plug-ins' data files (panelsim settings write).
//
// Every file is first written whole to "<name>.tmp" beside its target,
// flushed to storage and closed. Only when all of them are written are they
// renamed over their names, one after the other, and the folder is synced so
// that the renames survive a power cut. A failure before the renames replaces
// nothing and removes every temporary; a power cut at any moment leaves each
// file either old or new, at worst with a "<name>.tmp" beside it, which no
// plug-in reads (they open their files by exact name) and the next save
// replaces.
//
// The file steps go through a FileOps table so that tests can fail any step
// and record them; SystemFileOps() calls the C library and the system.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// One file step, as an observer of FileOps sees it.
enum class FileStepKind { Open, Write, Sync, Close, Rename, Remove, SyncFolder };

const char* FileStepName(FileStepKind kind);  // "open", "write", ...

struct FileStep {
  FileStepKind kind = FileStepKind::Open;
  std::string path;        // the file (Rename: the source; SyncFolder: the folder)
  std::string to;          // Rename: the target
  std::size_t offset = 0;  // Write: where the bytes go in the file
  std::string_view bytes;  // Write: the bytes
};

// The file functions the writer uses. Each returns "" on success, or the
// system's reason for the failure ("No space left on device").
struct FileOps {
  using Handle = long;
  // Creates or truncates `path` for writing.
  std::function<std::string(const std::string& path, Handle* handle)> open;
  // Writes all of `bytes` at `offset` (the writer writes in order, from 0).
  std::function<std::string(Handle handle, const std::string& path, std::size_t offset,
                            std::string_view bytes)>
      write;
  // Flushes what was written to storage (fsync; _commit on Windows).
  std::function<std::string(Handle handle, const std::string& path)> sync;
  std::function<std::string(Handle handle, const std::string& path)> close;
  // Renames `from` over `to`, replacing it (MoveFileExA with write-through on Windows).
  std::function<std::string(const std::string& from, const std::string& to)> rename;
  std::function<std::string(const std::string& path)> remove;
  // Makes the folder's entries durable (Linux: open it read-only and fsync
  // it; nothing to do on Windows, where the rename writes through).
  std::function<std::string(const std::string& folder)> syncFolder;
};

// The table that calls the real C library and file system.
const FileOps& SystemFileOps();
// The same, with the files it writes readable and writable by their owner
// alone (mode 0600 on POSIX systems), for files that hold a secret; the
// rename puts the mode on the target too.
const FileOps& PrivateSystemFileOps();

// `inner` with `observe` called before each step. An observer returning ""
// lets the step run; any other text fails the step with that reason without
// running it. For recording steps, and for failing the Nth one.
FileOps ObservedFileOps(const FileOps& inner,
                        std::function<std::string(const FileStep& step)> observe);

struct FileImage {
  std::string name;   // file name in the folder
  std::string bytes;  // its whole new content
};

struct WriteTogetherReport {
  bool ok = false;
  // The files renamed into place, with whether a file of the name was there
  // before ("replaced") or not ("created").
  struct Done {
    std::string path;
    bool existed = false;
  };
  std::vector<Done> done;
  // The files still as they were (all of them when the failure came before
  // the renames).
  std::vector<std::string> notReplaced;
  // What failed: "cannot write DIR/NAME.tmp: No space left on device",
  // "cannot replace DIR/NAME: ...", "cannot sync DIR: ...", with any
  // temporary that could not be removed named after it. Empty on success.
  std::string error;
};

// Writes every image to its name in `folder`, all or nothing, durably (see
// above). `report` says what was done and what failed.
bool WriteFilesTogether(const std::string& folder, const std::vector<FileImage>& files,
                        const FileOps& ops, WriteTogetherReport* report);

// The system's text for an errno value ("No space left on device").
std::string SystemReason(int error);

}  // namespace host
