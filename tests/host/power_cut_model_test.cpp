// The power-cut model on its own: for known sequences of file operations,
// the disks a cut may leave. The durable replace (write a temporary file,
// sync it, rename it over the name, sync the folder) must leave the whole old
// or the whole new file under the name at every cut; the same replace
// without the syncs, and a file truncated and rewritten in place, must show
// an empty or torn file on some disk, or the simulation would prove nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/panel.h"
#include "host/power_cut.h"
#include "host/workdir.h"
#include "probe.h"
#include "support.h"

namespace {

using host::DiskOp;
using host::DiskOpKind;
using host::Folder;
using host::OpenMode;

DiskOp Open(const std::string& path, OpenMode mode = OpenMode::Truncate) {
  DiskOp op;
  op.kind = DiskOpKind::Open;
  op.path = path;
  op.mode = mode;
  return op;
}
DiskOp Write(const std::string& path, long offset, const std::string& bytes) {
  DiskOp op;
  op.kind = DiskOpKind::Write;
  op.path = path;
  op.offset = offset;
  op.bytes = bytes;
  return op;
}
DiskOp Simple(DiskOpKind kind, const std::string& path, const std::string& to = {}) {
  DiskOp op;
  op.kind = kind;
  op.path = path;
  op.to = to;
  return op;
}

// A 1100-byte content: three sectors, each byte telling where it is.
std::string Content(char tag, std::size_t size = 1100) {
  std::string s(size, tag);
  for (std::size_t i = 0; i < size; i += 97) s[i] = static_cast<char>('0' + i % 10);
  return s;
}

std::vector<DiskOp> Replace(const std::string& name, const std::string& bytes, bool durable) {
  std::string temp = name + ".tmp";
  std::vector<DiskOp> ops = {Open(temp), Write(temp, 0, bytes)};
  if (durable) ops.push_back(Simple(DiskOpKind::SyncFile, temp));
  ops.push_back(Simple(DiskOpKind::Close, temp));
  ops.push_back(Simple(DiskOpKind::Rename, temp, name));
  if (durable) ops.push_back(Simple(DiskOpKind::SyncFolder, "."));
  return ops;
}

// What the name holds on each disk of every cut; "<absent>" when missing.
std::set<std::string> ContentsOf(const std::string& name, const std::vector<host::CutDisk>& disks) {
  std::set<std::string> seen;
  for (const auto& d : disks) {
    auto it = d.files.find(name);
    seen.insert(it == d.files.end() ? std::string("<absent>") : it->second);
  }
  return seen;
}

struct ReplaceCase {
  const char* what;
  bool oldPresent;
  bool durable;
  bool onlyOldOrNew;  // every disk shows the whole old or the whole new file
};

TEST(PowerCutModel, ReplaceThroughATemporaryFile) {
  const std::string oldBytes = Content('o', 700), newBytes = Content('n', 1100);
  const ReplaceCase cases[] = {
      {"synced replace of an old file", true, true, true},
      {"synced replace, no old file", false, true, true},
      {"unsynced replace of an old file", true, false, false},
      {"unsynced replace, no old file", false, false, false},
  };
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    Folder before;
    if (c.oldPresent) before["A"] = oldBytes;
    auto ops = Replace("A", newBytes, c.durable);
    EXPECT_EQ(host::FolderAfter(before, ops), (Folder{{"A", newBytes}}));
    auto disks = host::DisksOfEveryCut(before, ops);
    std::set<std::string> got = ContentsOf("A", disks);
    std::string old = c.oldPresent ? oldBytes : "<absent>";
    EXPECT_TRUE(got.count(old)) << "a cut before the rename leaves the old file";
    EXPECT_TRUE(got.count(newBytes)) << "a cut after the end leaves the new file";
    if (c.onlyOldOrNew) {
      EXPECT_EQ(got, (std::set<std::string>{old, newBytes}));
    } else {
      EXPECT_TRUE(got.count("")) << "the renamed file's data may not have reached the storage";
      bool torn = false;
      for (const std::string& s : got)
        torn = torn || (s.size() == newBytes.size() && s != newBytes);
      EXPECT_TRUE(torn) << "some disk holds a torn new file";
    }
  }
}

// A file truncated and written in place, without a sync: the old way of
// saving. A cut between the open and the end may leave it empty.
TEST(PowerCutModel, InPlaceRewriteShowsAnEmptyFile) {
  Folder before{{"A", Content('o')}};
  std::vector<DiskOp> ops = {Open("A"), Write("A", 0, Content('n')),
                             Simple(DiskOpKind::Close, "A")};
  std::set<std::string> got = ContentsOf("A", host::DisksAfterCut(before, ops, 1));
  EXPECT_TRUE(got.count(""));
  EXPECT_TRUE(got.count(Content('o')));
}

// Known disks of a small sequence, exactly: a three-byte file rewritten in
// place, cut after the write.
TEST(PowerCutModel, KnownDisksOfARewrite) {
  Folder before{{"A", "old"}};
  std::vector<DiskOp> ops = {Open("A"), Write("A", 0, "new")};
  auto disks = host::DisksAfterCut(before, ops, 2);
  std::set<std::string> got = ContentsOf("A", disks);
  std::string garbage;
  for (std::size_t i = 0; i < 3; ++i) garbage.push_back(static_cast<char>(0xA5 ^ (i * 37 & 0xFF)));
  EXPECT_EQ(got, (std::set<std::string>{"old", "new", "", std::string(3, '\0'), garbage}));
  for (const auto& d : disks) {
    EXPECT_EQ(d.description.rfind("cut after op 2 (write A @0 3 bytes): ", 0), 0u) << d.description;
  }
}

struct SequenceCase {
  const char* what;
  Folder before;
  std::vector<DiskOp> ops;
  std::size_t cut;
  std::set<Folder> expected;
};

TEST(PowerCutModel, KnownDisksOfNameChanges) {
  const SequenceCase cases[] = {
      {"unsynced removal: there or not",
       {{"A", "a"}},
       {Simple(DiskOpKind::Remove, "A")},
       1,
       {{{"A", "a"}}, {}}},
      {"synced removal: gone",
       {{"A", "a"}},
       {Simple(DiskOpKind::Remove, "A"), Simple(DiskOpKind::SyncFolder, ".")},
       2,
       {{}}},
      {"rename is whole: never both names or neither",
       {{"T", "new"}, {"A", "old"}},
       {Simple(DiskOpKind::Rename, "T", "A")},
       1,
       {{{"T", "new"}, {"A", "old"}}, {{"A", "new"}}}},
      {"two renames undone later first",
       {{"T", "t"}, {"U", "u"}},
       {Simple(DiskOpKind::Rename, "T", "A"), Simple(DiskOpKind::Rename, "U", "B")},
       2,
       {{{"T", "t"}, {"U", "u"}}, {{"A", "t"}, {"U", "u"}}, {{"A", "t"}, {"B", "u"}}}},
      {"synced file, unsynced name: the data is whole wherever the name is",
       {},
       {Open("A"), Write("A", 0, "abc"), Simple(DiskOpKind::SyncFile, "A")},
       3,
       {{}, {{"A", "abc"}}}},
      {"append without sync: old, grown or torn",
       {{"A", "ab"}},
       {Open("A", OpenMode::Append), Write("A", -1, "cd")},
       2,
       {{{"A", "ab"}},
        {{"A", "abcd"}},
        {{"A", std::string("ab\0\0", 4)}},
        {{"A", std::string("\xA5\x80\xEF\xCA", 4)}}}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<Folder> got;
    for (const auto& d : host::DisksAfterCut(c.before, c.ops, c.cut)) got.insert(d.files);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(PowerCutModel, DescriptionsNameTheCutAndTheOperation) {
  auto ops = Replace("SMSProfile_2.bin", "x", true);
  auto disks = host::DisksAfterCut({{"SMSProfile_2.bin", "y"}}, ops, 5);
  ASSERT_FALSE(disks.empty());
  EXPECT_EQ(disks[0].description,
            "cut after op 5 (rename SMSProfile_2.bin.tmp -> SMSProfile_2.bin): names as synced, "
            "unsynced data lost");
}

// The recorder, fed by the loader's wrappers of a plug-in built like the
// shipped ones (the runtime probe): the same operations on every target,
// the Windows move written through counting as a rename and a folder sync.
TEST(PowerCutRecorder, SeesEveryOperationOfTheFileHelpers) {
  auto probe = testing_support::LoadOrFail(testing_support::TestPluginPath("runtime_probe"));
  ASSERT_TRUE(probe != nullptr);
  host::Panel panel;
  host::WorkDir work;
  ASSERT_TRUE(work.Write("s.bin", "old"));
  struct Case {
    ProbeOp op;
    std::string data;
    int offset;
    std::vector<std::string> expected;
  } cases[] = {
      {ProbeSaveData,
       "abc",
       0,
       {"open s.bin.tmp (truncate)", "write s.bin.tmp @0 3 bytes", "sync s.bin.tmp",
        "close s.bin.tmp", "rename s.bin.tmp -> s.bin", "sync folder"}},
      {ProbeAppendData, "de", 0, {"open s.bin (append)", "append s.bin 2 bytes", "close s.bin"}},
      {ProbeBeforeData, "X", 1, {"open s.bin (update)", "write s.bin @1 1 bytes", "close s.bin"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.expected[0]);
    ProbeRequest r{};
    r.op = c.op;
    r.path = "s.bin";
    r.buffer = reinterpret_cast<std::uint8_t*>(c.data.data());
    r.length = static_cast<std::uint32_t>(c.data.size());
    r.offset = c.offset;
    host::MacroCall call;
    call.word[0] = reinterpret_cast<MacroWord>(&r);
    Folder before = host::ReadFolder(work.path());
    host::StartDiskRecording();
    EXPECT_EQ(probe->Call(panel, call), 0);
    auto ops = host::StopDiskRecording();
    EXPECT_EQ(r.result, 0);
    std::vector<std::string> got;
    for (const DiskOp& op : ops) got.push_back(host::Describe(op));
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(host::FolderAfter(before, ops), host::ReadFolder(work.path()));
  }
  std::string now;
  ASSERT_TRUE(work.Read("s.bin", &now));
  EXPECT_EQ(now, "aXcde");
}

}  // namespace
