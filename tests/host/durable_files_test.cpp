// Writing several files together and durably (host/durable_files.h), and
// "panelsim settings write" on top of it: every temporary on storage before
// the first rename, the folder synced after the last; a failure at any step
// leaves the old files (or, during the renames, names which are new) and no
// temporary; the messages give the file and the system's reason.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "host/durable_files.h"
#include "host/workdir.h"

namespace {

using host::FileStepKind;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The steps a run made, as "kind path[ -> to][ @offset+size]".
std::string Show(const host::FileStep& s) {
  std::string out = std::string(host::FileStepName(s.kind)) + " " + s.path;
  if (s.kind == FileStepKind::Rename) out += " -> " + s.to;
  if (s.kind == FileStepKind::Write) {
    out += " @" + std::to_string(s.offset) + "+" + std::to_string(s.bytes.size());
  }
  return out;
}

// Fails the Nth step (once, or with `persistent` every later one too) with
// the reason a full disk gives. The clean-up's removals are spared by the
// persistent fault: they are what must still work on a full disk, and a
// removal that fails is checked on its own below.
struct StepFault {
  int nth = 0;
  bool persistent = false;
  int steps = 0;
  int failed = 0;
  std::vector<std::string> seen;

  host::FileOps Ops() {
    return host::ObservedFileOps(host::SystemFileOps(), [this](const host::FileStep& s) {
      ++steps;
      seen.push_back(Show(s));
      const bool hit =
          steps == nth || (persistent && nth > 0 && steps > nth && s.kind != FileStepKind::Remove);
      if (!hit) return std::string();
      ++failed;
      return host::SystemReason(ENOSPC);
    });
  }
};

// The data files of the folder with their bytes; temporaries included.
std::map<std::string, std::string> Snapshot(const host::WorkDir& dir) {
  std::map<std::string, std::string> out;
  for (const std::string& name : dir.Files()) {
    std::string bytes;
    EXPECT_TRUE(dir.Read(name, &bytes)) << name;
    out[name] = bytes;
  }
  return out;
}

std::vector<std::string> Temporaries(const host::WorkDir& dir) {
  std::vector<std::string> out;
  for (const std::string& name : dir.Files()) {
    if (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") out.push_back(name);
  }
  return out;
}

// A successful write of two files: each temporary written from offset 0,
// flushed and closed before the first rename; the renames in order; the
// folder synced last. A recording adaptor sees every step with its path.
TEST(DurableFiles, EveryTemporaryIsOnStorageBeforeTheFirstRenameAndTheFolderIsSyncedLast) {
  host::WorkDir work;
  ASSERT_TRUE(work.Write("a.bin", "old a"));
  StepFault record;
  host::WriteTogetherReport report;
  ASSERT_TRUE(host::WriteFilesTogether(work.path(), {{"a.bin", "new a"}, {"b.bin", "new bb"}},
                                       record.Ops(), &report))
      << report.error;
  const std::string a = work.path() + "/a.bin", b = work.path() + "/b.bin";
  EXPECT_EQ(record.seen,
            (std::vector<std::string>{
                "open " + a + ".tmp", "write " + a + ".tmp @0+5", "sync " + a + ".tmp",
                "close " + a + ".tmp", "open " + b + ".tmp", "write " + b + ".tmp @0+6",
                "sync " + b + ".tmp", "close " + b + ".tmp", "rename " + a + ".tmp -> " + a,
                "rename " + b + ".tmp -> " + b, "sync-folder " + work.path()}));
  ASSERT_EQ(report.done.size(), 2u);
  EXPECT_TRUE(report.done[0].existed) << "a.bin was there: replaced";
  EXPECT_FALSE(report.done[1].existed) << "b.bin was not: created";
  EXPECT_TRUE(report.notReplaced.empty());
  EXPECT_EQ(Snapshot(work),
            (std::map<std::string, std::string>{{"a.bin", "new a"}, {"b.bin", "new bb"}}));
}

// The settings command under a fault at every step, once and from that step
// on: the files are all new or all old, byte for byte, except after a failed
// rename, where the message names exactly which are new; no temporary stays;
// the message names the file and the reason, and the status is 1.
TEST(DurableFiles, SettingsWriteUnderAFaultAtEveryStep) {
  const std::string toml =
      "[send_settings]\nscheduleEnabled = true\nsendMode = 1\nsendInterval = 5\n"
      "replyTimeout = 60\n"
      "[recipient_list]\ncount = 1\nnumbers = [\"9161234567\"]\n"
      "[phone_book]\ninUse = 1\nentries = [\"Duty 9161234567\"]\n";
  // The files as they were: the recipients file is new to the folder.
  const std::map<std::string, std::string> old = {
      {"SMSProfile_1.bin", std::string("\0\0\1\0\2\0\3\0", 8)},
      {"panel_phone_book.bin", std::string(542, 'o')},
  };
  const std::vector<std::string> order = {"SMSProfile_1.bin", "SMSProfile_2.bin",
                                          "panel_phone_book.bin"};
  std::map<std::string, std::string> fresh;
  {
    host::WorkDir clean;
    ASSERT_TRUE(clean.Write("s.toml", toml));
    StepFault none;
    testing::internal::CaptureStdout();
    ASSERT_EQ(panelsim::WriteSettings("s.toml", clean.path(), none.Ops()), 0);
    testing::internal::GetCapturedStdout();
    fresh = Snapshot(clean);
    fresh.erase("s.toml");
    ASSERT_EQ(fresh.size(), 3u);
  }
  const std::string reason = host::SystemReason(ENOSPC);

  int points = 0;
  for (const bool persistent : {false, true}) {
    for (int n = 1; n <= 100; ++n) {
      SCOPED_TRACE("step " + std::to_string(n) + (persistent ? " on" : " once"));
      host::WorkDir work;
      ASSERT_TRUE(work.Write("s.toml", toml));
      for (const auto& [name, bytes] : old) ASSERT_TRUE(work.Write(name, bytes));
      StepFault fault;
      fault.nth = n;
      fault.persistent = persistent;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      const int status = panelsim::WriteSettings("s.toml", work.path(), fault.Ops());
      std::fflush(stdout);
      std::fflush(stderr);
      const std::string out = testing::internal::GetCapturedStdout();
      const std::string err = testing::internal::GetCapturedStderr();

      EXPECT_TRUE(Temporaries(work).empty()) << err;
      std::map<std::string, std::string> now = Snapshot(work);
      now.erase("s.toml");
      // How many files, in order, hold their new bytes; the rest must be old.
      std::size_t renewed = 0;
      while (renewed < order.size() && now.count(order[renewed]) != 0 &&
             now[order[renewed]] == fresh[order[renewed]]) {
        ++renewed;
      }
      for (std::size_t i = renewed; i < order.size(); ++i) {
        const auto was = old.find(order[i]);
        if (was == old.end()) {
          EXPECT_EQ(now.count(order[i]), 0u) << order[i] << " was not there";
        } else {
          EXPECT_EQ(now[order[i]], was->second) << order[i] << " is neither old nor new";
        }
      }

      if (fault.failed == 0) {
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(renewed, order.size());
        EXPECT_EQ(out, "replaced " + work.path() +
                           "/SMSProfile_1.bin\n"
                           "created " +
                           work.path() +
                           "/SMSProfile_2.bin\n"
                           "replaced " +
                           work.path() + "/panel_phone_book.bin\n");
        EXPECT_EQ(err, "");
        break;
      }
      ++points;
      EXPECT_EQ(status, 1);
      const std::string failedStep = fault.seen[static_cast<std::size_t>(n - 1)];
      if (failedStep.rfind("rename ", 0) == 0) {
        // Those before the failed rename are new and named; the rest as they were.
        const std::string target = failedStep.substr(failedStep.find(" -> ") + 4);
        EXPECT_EQ(work.path() + "/" + order[renewed], target);
        EXPECT_TRUE(Contains(err, "panelsim settings: cannot replace " + target + ": " + reason))
            << err;
        EXPECT_TRUE(Contains(err, renewed == 0 ? std::string("; no file replaced")
                                               : "; not replaced, as they were: " + target))
            << err;
        for (std::size_t i = 0; i < renewed; ++i) {
          EXPECT_TRUE(Contains(out, "/" + order[i] + "\n")) << out;
        }
      } else if (failedStep.rfind("sync-folder ", 0) == 0) {
        EXPECT_EQ(renewed, order.size());
        EXPECT_EQ(err, "panelsim settings: cannot sync " + work.path() + ": " + reason +
                           "; every file is replaced (" + work.path() + "/SMSProfile_1.bin, " +
                           work.path() + "/SMSProfile_2.bin, " + work.path() +
                           "/panel_phone_book.bin), but the change may not survive a power "
                           "cut\n");
      } else {
        // Before the renames: nothing replaced, the temporary and the reason named.
        EXPECT_EQ(renewed, 0u);
        std::string temp = failedStep.substr(failedStep.find(' ') + 1);
        temp = temp.substr(0, temp.find(" @"));
        EXPECT_TRUE(temp.size() > 4 && temp.substr(temp.size() - 4) == ".tmp") << failedStep;
        EXPECT_EQ(err, "panelsim settings: cannot write " + temp + ": " + reason +
                           "; no file replaced\n");
        EXPECT_EQ(out, "");
      }
      if (testing::Test::HasFailure()) return;
    }
  }
  // Three files: four steps each, three renames, one folder sync; twice.
  EXPECT_EQ(points, 2 * (3 * 4 + 3 + 1));
}

// A temporary that cannot be removed after a failure is named with the
// system's reason; one the next write finds (a power cut's leftover) is
// written over and gone afterwards.
TEST(DurableFiles, ATemporaryThatStaysIsNamedAndALeftoverIsReplaced) {
  host::WorkDir work;
  ASSERT_TRUE(work.Write("a.bin", "old"));
  int step = 0;
  const host::FileOps ops =
      host::ObservedFileOps(host::SystemFileOps(), [&](const host::FileStep& s) {
        ++step;
        if (s.kind == FileStepKind::Write && s.path.find("b.bin") != std::string::npos) {
          return host::SystemReason(EIO);
        }
        if (s.kind == FileStepKind::Remove && s.path.find("a.bin") != std::string::npos) {
          return host::SystemReason(EACCES);
        }
        return std::string();
      });
  host::WriteTogetherReport report;
  EXPECT_FALSE(host::WriteFilesTogether(".", {{"a.bin", "new"}, {"b.bin", "new"}}, ops, &report));
  EXPECT_EQ(report.error, "cannot write ./b.bin.tmp: " + host::SystemReason(EIO) +
                              "; ./a.bin.tmp could not be removed: " + host::SystemReason(EACCES));
  EXPECT_EQ(report.notReplaced, (std::vector<std::string>{"./a.bin", "./b.bin"}));
  EXPECT_EQ(work.Files(), (std::vector<std::string>{"a.bin", "a.bin.tmp"}));

  // The next write replaces the leftover and leaves none.
  ASSERT_TRUE(work.Write("a.bin.tmp", std::string(5000, 'x')));
  ASSERT_TRUE(host::WriteFilesTogether(".", {{"a.bin", "new"}}, host::SystemFileOps(), &report))
      << report.error;
  EXPECT_EQ(work.Files(), (std::vector<std::string>{"a.bin"}));
  std::string bytes;
  ASSERT_TRUE(work.Read("a.bin", &bytes));
  EXPECT_EQ(bytes, "new");
}

// The real file system's refusals reach the message as the system words them.
TEST(DurableFiles, TheSystemsReasonIsGiven) {
  host::WorkDir work;
  ASSERT_TRUE(work.Write("s.toml",
                         "[send_settings]\nscheduleEnabled = 1\nsendMode = 0\n"
                         "sendInterval = 5\nreplyTimeout = 60\n"));
  ASSERT_TRUE(work.Write("SMSProfile_1.bin", "keep"));
  // A folder in the temporary's place.
  std::filesystem::create_directory("SMSProfile_1.bin.tmp");
  testing::internal::CaptureStderr();
  EXPECT_EQ(panelsim::WriteSettings("s.toml", ".", host::SystemFileOps()), 1);
  std::string err = testing::internal::GetCapturedStderr();
  const std::string prefix = "panelsim settings: cannot write ./SMSProfile_1.bin.tmp: ";
#if defined(_WIN32)
  EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
#else
  EXPECT_EQ(err, prefix + host::SystemReason(EISDIR) + "; no file replaced\n");
#endif
  std::string kept;
  ASSERT_TRUE(work.Read("SMSProfile_1.bin", &kept));
  EXPECT_EQ(kept, "keep");

  testing::internal::CaptureStderr();
  EXPECT_EQ(panelsim::WriteSettings("s.toml", "absent", host::SystemFileOps()), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "panelsim settings: cannot write absent/SMSProfile_1.bin.tmp: " +
                     host::SystemReason(ENOENT) + "; no file replaced\n");

  testing::internal::CaptureStderr();
  EXPECT_EQ(panelsim::WriteSettings("none.toml", ".", host::SystemFileOps()), 2)
      << "an input error";
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "panelsim settings: cannot read none.toml: " + host::SystemReason(ENOENT) + "\n");
}

}  // namespace
