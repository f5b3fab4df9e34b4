/*
 * Records the file operations made while recording is on, through disk_hooks called at open,
 * write, sync, close, rename and remove. It then works out which folder contents a power cut could
 * leave after any prefix of them. A Model replays the ops, tracking each file's current and last
 * synced bytes and the sectors written since, plus the synced and current names and the name
 * changes not yet synced. Each count of those name changes, applied in order, is combined with six
 * ways the unsynced data may land, and each distinct folder is kept once.
 */
#include "host/power_cut.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "host/workdir.h"

namespace host {
namespace {

// Dirty tracking and tearing work in 512-byte sectors.
constexpr std::size_t kSector = 512;

// ---- recording ------------------------------------------------------------

struct Stream {
  std::string path;
  int fd = -1;
  bool folder = false;  // opened on "." to sync the folder
  bool writes = false;  // opened for writing
  bool append = false;
};

struct Recorder {
  bool on = false;
  std::vector<DiskOp> ops;
  std::map<void*, Stream> streams;
};

Recorder& Rec() {
  // The recorder is never destroyed, so it stays usable however late a hook runs.
  static Recorder* r = new Recorder();
  return *r;
}

// A linear search, because sync hooks give only a descriptor while streams are keyed by stream
// pointer.
const Stream* StreamOfFd(int fd) {
  for (const auto& [f, s] : Rec().streams) {
    if (s.fd == fd) return &s;
  }
  return nullptr;
}

// ---- the model --------------------------------------------------------------

struct Inode {
  std::string current;
  std::string durable;          // what a cut leaves when none of the unsynced writes lands
  bool truncated = false;       // created or truncated since its last sync
  std::set<std::size_t> dirty;  // sectors written since its last sync
};

struct NameOp {
  DiskOpKind kind;  // Open (a creation), Rename or Remove
  std::string path;
  std::string to;
  int inode = -1;
};

using Names = std::map<std::string, int>;

struct Model {
  std::vector<Inode> inodes;
  Names durable;  // the folder as last synced
  Names current;
  std::vector<NameOp> pending;  // name changes since the last folder sync

  // Every file present before recording counts as fully synced, both its content and its name.
  explicit Model(const Folder& before) {
    for (const auto& [name, bytes] : before) {
      Inode n;
      n.current = n.durable = bytes;
      inodes.push_back(n);
      durable[name] = current[name] = static_cast<int>(inodes.size() - 1);
    }
  }

  // A creation is a new, empty inode marked truncated, and its name stays pending until a folder
  // sync.
  int Create(const std::string& path) {
    Inode n;
    n.truncated = true;
    inodes.push_back(n);
    int id = static_cast<int>(inodes.size() - 1);
    pending.push_back({DiskOpKind::Open, path, {}, id});
    current[path] = id;
    return id;
  }

  void Apply(const DiskOp& op) {
    switch (op.kind) {
      case DiskOpKind::Open: {
        auto it = current.find(op.path);
        if (it == current.end()) {
          // Opening a missing file for update creates nothing; truncate and append modes create
          // it.
          if (op.mode != OpenMode::Update) Create(op.path);
          return;
        }
        // The dirty set is cleared because truncated already marks the whole file as unsynced.
        if (op.mode == OpenMode::Truncate) {
          Inode& n = inodes[static_cast<std::size_t>(it->second)];
          n.current.clear();
          n.truncated = true;
          n.dirty.clear();
        }
        return;
      }
      case DiskOpKind::Write: {
        auto it = current.find(op.path);
        if (it == current.end() || op.bytes.empty()) return;
        Inode& n = inodes[static_cast<std::size_t>(it->second)];
        // A negative offset appends at the current end, and a write past the end fills the gap
        // with zeros. For example, 600 bytes at offset 400 of a 100-byte file grow it to 1000
        // bytes and dirty sectors 0 (400/512) through 1 (999/512).
        std::size_t at = op.offset < 0 ? n.current.size() : static_cast<std::size_t>(op.offset);
        if (n.current.size() < at + op.bytes.size()) n.current.resize(at + op.bytes.size(), '\0');
        n.current.replace(at, op.bytes.size(), op.bytes);
        for (std::size_t s = at / kSector; s <= (at + op.bytes.size() - 1) / kSector; ++s) {
          n.dirty.insert(s);
        }
        return;
      }
      case DiskOpKind::SyncFile: {
        auto it = current.find(op.path);
        if (it == current.end()) return;
        Inode& n = inodes[static_cast<std::size_t>(it->second)];
        n.durable = n.current;
        n.truncated = false;
        n.dirty.clear();
        return;
      }
      case DiskOpKind::SyncFolder:
        // A folder sync makes every pending name change durable at once.
        durable = current;
        pending.clear();
        return;
      case DiskOpKind::Close: return;
      case DiskOpKind::Rename: {
        auto it = current.find(op.path);
        if (it == current.end()) return;
        // The inode and its content move with the name. A rename onto an existing name replaces
        // that entry in current.
        int id = it->second;
        current.erase(it);
        current[op.to] = id;
        pending.push_back({DiskOpKind::Rename, op.path, op.to, id});
        return;
      }
      case DiskOpKind::Remove: {
        auto it = current.find(op.path);
        if (it == current.end()) return;
        pending.push_back({DiskOpKind::Remove, op.path, {}, it->second});
        current.erase(it);
        return;
      }
    }
  }

  // The names after the first j unsynced name changes: a journal replays
  // them in order, each rename whole.
  Names NamesAfter(std::size_t j) const {
    // Starts from the synced names and replays only the first j pending changes.
    Names names = durable;
    for (std::size_t i = 0; i < j && i < pending.size(); ++i) {
      const NameOp& c = pending[i];
      switch (c.kind) {
        case DiskOpKind::Open: names[c.path] = c.inode; break;
        case DiskOpKind::Rename:
          names.erase(c.path);
          names[c.to] = c.inode;
          break;
        case DiskOpKind::Remove: names.erase(c.path); break;
        default: break;
      }
    }
    return names;
  }
};

// Lost keeps the synced bytes and Written the current ones. Empty blanks files truncated or
// created since their sync. The two torn variants mix old and new sectors, and Garbage fills the
// unsynced sectors with a fixed pattern.
enum class Data { Lost, Written, Empty, TornFirstNew, TornFirstOld, Garbage };

const Data kDataVariants[] = {Data::Lost,         Data::Written,      Data::Empty,
                              Data::TornFirstNew, Data::TornFirstOld, Data::Garbage};

const char* DataText(Data d) {
  switch (d) {
    case Data::Lost: return "unsynced data lost";
    case Data::Written: return "unsynced data written";
    case Data::Empty: return "files truncated or created since their sync empty";
    case Data::TornFirstNew: return "torn: first unsynced sector written, the rest old";
    case Data::TornFirstOld: return "torn: first unsynced sector old, the rest written";
    case Data::Garbage: return "garbage in the unsynced sectors";
  }
  return "?";
}

std::string ContentOf(const Inode& n, Data d) {
  // A file with nothing unsynced reads the same in every variant.
  if (!n.truncated && n.dirty.empty()) return n.current;
  switch (d) {
    case Data::Lost: return n.durable;
    case Data::Written: return n.current;
    // Only files truncated or created since their sync become empty; the others keep their current
    // bytes.
    case Data::Empty: return n.truncated ? std::string() : n.current;
    default: break;
  }
  // The file's length as the metadata says it; each dirty sector either new
  // or what the storage held before: the old bytes, or zeros where the file
  // was truncated or did not reach.
  std::string old(n.current.size(), '\0');
  if (!n.truncated) {
    std::copy_n(n.durable.begin(), std::min(n.durable.size(), old.size()), old.begin());
  }
  std::vector<std::size_t> sectors;
  // In a truncated file every sector counts as unsynced, not only the ones written.
  if (n.truncated) {
    for (std::size_t s = 0; s * kSector < n.current.size(); ++s) sectors.push_back(s);
  } else {
    sectors.assign(n.dirty.begin(), n.dirty.end());
  }
  std::string out = n.current;
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    std::size_t from = sectors[i] * kSector;
    if (from >= out.size()) break;
    std::size_t len = std::min(kSector, out.size() - from);
    // For dirty sectors {2, 5, 7}, TornFirstNew gives 2 new with 5 and 7 old, and TornFirstOld
    // gives 2 old with 5 and 7 new.
    bool fresh = d == Data::TornFirstNew ? i == 0 : i != 0;
    if (d == Data::Garbage) {
      for (std::size_t b = 0; b < len; ++b) {
        // The pattern depends only on the byte position, so the same cut always gives the same
        // bytes.
        out[from + b] = static_cast<char>(0xA5 ^ ((from + b) * 37 & 0xFF));
      }
    } else if (!fresh) {
      out.replace(from, len, old, from, len);
    }
  }
  return out;
}

// k counts the ops applied, so the last op before the cut is ops[k-1].
std::string CutPoint(const std::vector<DiskOp>& ops, std::size_t k) {
  if (k == 0) return "cut before the first op";
  return "cut after op " + std::to_string(k) + " (" + Describe(ops[k - 1]) + ")";
}

// m is the number of pending name changes and j is how many of them were applied.
std::string NamesText(std::size_t j, std::size_t m) {
  if (m == 0) return "names synced";
  if (j == 0) return "names as synced";
  if (j == m) return "names as current";
  return "names with " + std::to_string(j) + " of " + std::to_string(m) + " unsynced changes";
}

}  // namespace

// A negative offset stands for an append.
std::string Describe(const DiskOp& op) {
  std::ostringstream out;
  switch (op.kind) {
    case DiskOpKind::Open:
      out << "open " << op.path << " ("
          << (op.mode == OpenMode::Truncate ? "truncate"
              : op.mode == OpenMode::Append ? "append"
                                            : "update")
          << ")";
      break;
    case DiskOpKind::Write:
      if (op.offset < 0) {
        out << "append " << op.path << " " << op.bytes.size() << " bytes";
      } else {
        out << "write " << op.path << " @" << op.offset << " " << op.bytes.size() << " bytes";
      }
      break;
    case DiskOpKind::SyncFile: out << "sync " << op.path; break;
    case DiskOpKind::SyncFolder: out << "sync folder"; break;
    case DiskOpKind::Close: out << "close " << op.path; break;
    case DiskOpKind::Rename: out << "rename " << op.path << " -> " << op.to; break;
    case DiskOpKind::Remove: out << "remove " << op.path; break;
  }
  return out.str();
}

// Clears earlier ops and tracked streams, so each recording starts empty.
void StartDiskRecording() {
  Recorder& r = Rec();
  r.ops.clear();
  r.streams.clear();
  r.on = true;
}

std::vector<DiskOp> StopDiskRecording() {
  Recorder& r = Rec();
  r.on = false;
  r.streams.clear();
  std::vector<DiskOp> ops;
  // The swap hands the ops over and leaves the recorder empty.
  ops.swap(r.ops);
  return ops;
}

bool DiskRecording() { return Rec().on; }

void RecordDiskOp(const DiskOp& op) {
  if (Rec().on) Rec().ops.push_back(op);
}

namespace disk_hooks {

// Only writing modes (w, a or any +) give an Open op. A stream opened on "." is tracked so that a
// sync of its descriptor counts as a folder sync. Other read-only streams are not tracked at all.
void Opened(void* stream, int fd, const char* path, const char* mode) {
  Recorder& r = Rec();
  if (!r.on || stream == nullptr || path == nullptr || mode == nullptr) return;
  Stream s;
  s.path = path;
  s.fd = fd;
  std::string m = mode;
  bool plus = m.find('+') != std::string::npos;
  if (m[0] == 'w' || m[0] == 'a' || plus) {
    s.writes = true;
    s.append = m[0] == 'a';
    DiskOp op;
    op.kind = DiskOpKind::Open;
    op.path = path;
    op.mode = m[0] == 'w' ? OpenMode::Truncate : m[0] == 'a' ? OpenMode::Append : OpenMode::Update;
    r.ops.push_back(op);
  } else if (s.path == ".") {
    s.folder = true;
  } else {
    return;  // read only: changes nothing
  }
  r.streams[stream] = s;
}

void Written(void* stream, long positionBefore, const void* data, std::size_t bytes) {
  Recorder& r = Rec();
  if (!r.on || bytes == 0) return;
  auto it = r.streams.find(stream);
  if (it == r.streams.end() || !it->second.writes) return;
  DiskOp op;
  op.kind = DiskOpKind::Write;
  op.path = it->second.path;
  // Append streams record offset -1 so the model writes at its own end of the file, whatever
  // position was reported.
  op.offset = it->second.append ? -1 : positionBefore;
  op.bytes.assign(static_cast<const char*>(data), bytes);
  r.ops.push_back(op);
}

void Synced(int fd) {
  Recorder& r = Rec();
  if (!r.on) return;
  const Stream* s = StreamOfFd(fd);
  if (s == nullptr) return;
  DiskOp op;
  op.kind = s->folder ? DiskOpKind::SyncFolder : DiskOpKind::SyncFile;
  op.path = s->folder ? "." : s->path;
  r.ops.push_back(op);
}

void Closing(void* stream) {
  Recorder& r = Rec();
  // The stream is untracked even while recording is off.
  auto it = r.streams.find(stream);
  if (it == r.streams.end()) return;
  if (r.on && it->second.writes) {
    DiskOp op;
    op.kind = DiskOpKind::Close;
    op.path = it->second.path;
    r.ops.push_back(op);
  }
  r.streams.erase(it);
}

void Renamed(const char* from, const char* to) {
  DiskOp op;
  op.kind = DiskOpKind::Rename;
  op.path = from;
  op.to = to;
  RecordDiskOp(op);
}

void Removed(const char* path) {
  DiskOp op;
  op.kind = DiskOpKind::Remove;
  op.path = path;
  RecordDiskOp(op);
}

}  // namespace disk_hooks

// Applies the first k ops, then builds a folder for each j from 0 to m pending name changes and
// each of the six data variants. With m = 2 that is up to 18 folders, fewer after duplicates are
// dropped.
std::vector<CutDisk> DisksAfterCut(const Folder& before, const std::vector<DiskOp>& ops,
                                   std::size_t k) {
  Model model(before);
  for (std::size_t i = 0; i < k && i < ops.size(); ++i) model.Apply(ops[i]);
  std::vector<CutDisk> disks;
  std::set<Folder> seen;
  std::size_t m = model.pending.size();
  for (std::size_t j = 0; j <= m; ++j) {
    Names names = model.NamesAfter(j);
    for (Data d : kDataVariants) {
      CutDisk disk;
      for (const auto& [name, id] : names) {
        disk.files[name] = ContentOf(model.inodes[static_cast<std::size_t>(id)], d);
      }
      // Deduplication compares contents only, so a repeated folder keeps the first description it
      // got.
      if (!seen.insert(disk.files).second) continue;
      disk.description = CutPoint(ops, k) + ": " + NamesText(j, m) + ", " + DataText(d);
      disks.push_back(std::move(disk));
    }
  }
  return disks;
}

// Covers every cut point from before the first op to after the last, with duplicates also dropped
// across cut points.
std::vector<CutDisk> DisksOfEveryCut(const Folder& before, const std::vector<DiskOp>& ops) {
  std::vector<CutDisk> all;
  std::set<Folder> seen;
  for (std::size_t k = 0; k <= ops.size(); ++k) {
    for (CutDisk& d : DisksAfterCut(before, ops, k)) {
      if (seen.insert(d.files).second) all.push_back(std::move(d));
    }
  }
  return all;
}

// The folder with every op fully applied, as if no cut happened.
Folder FolderAfter(const Folder& before, const std::vector<DiskOp>& ops) {
  Model model(before);
  for (const DiskOp& op : ops) model.Apply(op);
  Folder out;
  for (const auto& [name, id] : model.current) {
    out[name] = model.inodes[static_cast<std::size_t>(id)].current;
  }
  return out;
}

Folder ReadFolder(const std::string& dir) {
  Folder files;
  for (const std::string& name : ListFiles(dir)) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    // Files that cannot be opened are left out.
    if (!in) continue;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files[name] = bytes.str();
  }
  return files;
}

// Removes the files in dir that are not in files, then writes each one in full. The result
// reflects only the writes.
bool WriteFolder(const std::string& dir, const Folder& files) {
  for (const std::string& name : ListFiles(dir)) {
    if (files.count(name) == 0) std::remove((dir + "/" + name).c_str());
  }
  bool ok = true;
  for (const auto& [name, bytes] : files) {
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ok = ok && static_cast<bool>(out);
  }
  return ok;
}

}  // namespace host
