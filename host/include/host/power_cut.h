// Power cuts in the middle of a plug-in call.
//
// While recording is on, the loader's file wrappers (faults.cpp) note every
// operation of a plug-in that changes the working folder or forces it onto
// the storage: an open for writing, each write with its file offset, a sync
// of a file, a sync of the folder, a close, a rename and a removal. Host code
// that writes the same files (panelsim) can feed its own operations with
// RecordDiskOp.
//
// DisksAfterCut then builds, for a cut after the first k operations, the
// disks the storage may show after the reboot. The model is the one a
// crash-test file layer uses: what was synced survives; a write not yet
// synced may be lost, applied, torn at 512-byte sectors (some of its sectors
// new, the rest old, or zeros in a file truncated or created since its last
// sync) or replaced by garbage; a name change (creation, rename, removal)
// not yet followed by a sync of the folder may be undone, the later ones
// before the earlier ones, each rename as a whole. Writes inside one file
// are not reordered beyond sectors, and a sync is taken to do what it says.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace host {

enum class DiskOpKind {
  Open,        // path opened for writing: truncate (w), append (a) or update (r+)
  Write,       // bytes at offset (offset -1: at the end, an append)
  SyncFile,    // fsync/_commit of the file open on path
  SyncFolder,  // fsync of the working folder (a stream opened on ".")
  Close,
  Rename,  // path -> to, replacing an existing `to`
  Remove,
};

enum class OpenMode { Truncate, Append, Update };

struct DiskOp {
  DiskOpKind kind = DiskOpKind::Write;
  std::string path;
  std::string to;                      // Rename only
  OpenMode mode = OpenMode::Truncate;  // Open only
  long offset = 0;                     // Write only; -1 = at the end of the file
  std::string bytes;                   // Write only
};

// One line for messages: "write SMSProfile_2.bin.tmp @0 92 bytes".
std::string Describe(const DiskOp& op);

// Recording. Start clears what an earlier recording kept.
void StartDiskRecording();
std::vector<DiskOp> StopDiskRecording();
bool DiskRecording();
// Adds one operation while recording is on (does nothing otherwise).
void RecordDiskOp(const DiskOp& op);

// The hooks of the loader's wrappers: they keep which stream is open on
// which path, so that writes, syncs and closes can name their file. Host
// code whose file functions go through a table of its own calls the same
// hooks after each successful call (Written with the position before the
// write), or builds the DiskOp itself for RecordDiskOp.
namespace disk_hooks {
void Opened(void* stream, int fd, const char* path, const char* mode);
void Written(void* stream, long positionBefore, const void* data, std::size_t bytes);
void Synced(int fd);
void Closing(void* stream);
void Renamed(const char* from, const char* to);
void Removed(const char* path);
}  // namespace disk_hooks

// A folder's files, name -> content.
using Folder = std::map<std::string, std::string>;

struct CutDisk {
  Folder files;
  std::string description;  // "cut after op 5 (rename ...): names as synced, unsynced data lost"
};

// Disks a power cut after the first k operations (0 <= k <= ops.size()) may
// leave, given the folder before the first operation (taken as synced).
// Disks with the same files are listed once.
std::vector<CutDisk> DisksAfterCut(const Folder& before, const std::vector<DiskOp>& ops,
                                   std::size_t k);

// Every distinct disk over every cut point 0..ops.size(), each with the
// description of the first cut that leaves it.
std::vector<CutDisk> DisksOfEveryCut(const Folder& before, const std::vector<DiskOp>& ops);

// The folder after all operations, as if no cut had come.
Folder FolderAfter(const Folder& before, const std::vector<DiskOp>& ops);

// Reads the current directory's plain files; writes a folder into it
// (removing what else it holds).
Folder ReadFolder(const std::string& dir);
bool WriteFolder(const std::string& dir, const Folder& files);

}  // namespace host
