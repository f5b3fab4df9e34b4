// The data-file and register helpers of the server plug-ins, run inside a
// plug-in built like the shipped ones, with the C library calls of that
// plug-in counted and failed on demand.
#include <gtest/gtest.h>

#include <string>

#include "host/faults.h"
#include "host/panel.h"
#include "host/workdir.h"
#include "macro/codes.h"
#include "probe.h"
#include "support.h"
#include "sweep.h"

namespace {

using host::CallClass;
using testing_support::FaultAfterReplace;
using testing_support::FaultFired;
using testing_support::FaultSweep;
using testing_support::SweepRun;

// Each test loads a fresh probe plug-in and drives one helper per Run call against the fixture's
// panel.
class Helpers : public ::testing::Test {
 protected:
  void SetUp() override {
    probe = testing_support::LoadOrFail(testing_support::TestPluginPath("runtime_probe"));
    ASSERT_TRUE(probe != nullptr);
    // Without redirected C library calls, the counters and injected failures used below would not
    // see the probe's file calls.
    ASSERT_GT(probe->interposed(), 0) << "the probe's C library calls must be redirected";
  }

  // Runs one helper in the probe. `code` starts as given.
  ProbeRequest Run(ProbeRequest r) {
    host::MacroCall call;
    // Only word 0 is set. It carries the address of this local copy of the request, which the
    // probe fills in place and which is then returned by value.
    call.word[0] = reinterpret_cast<MacroWord>(&r);
    EXPECT_EQ(probe->Call(panel, call), 0);
    return r;
  }

  // A negative offset selects the four-argument load; the five-argument form gets the offset, and
  // the four-argument form stores 0.
  ProbeRequest Load(const char* path, std::string& buffer, int offset = -1) {
    ProbeRequest r{};
    r.op = offset < 0 ? ProbeLoadData : ProbeLoadDataAt;
    r.path = path;
    r.buffer = reinterpret_cast<std::uint8_t*>(buffer.data());
    r.length = static_cast<std::uint32_t>(buffer.size());
    r.offset = offset < 0 ? 0 : offset;
    return Run(r);
  }

  // The data is taken by value, so the buffer points into this copy, which stays alive until Run
  // returns.
  ProbeRequest Write(ProbeOp op, const char* path, std::string data, int offset = 0) {
    ProbeRequest r{};
    r.op = op;
    r.path = path;
    r.buffer = reinterpret_cast<std::uint8_t*>(data.data());
    r.length = static_cast<std::uint32_t>(data.size());
    r.offset = offset;
    return Run(r);
  }

  // A file that cannot be read is reported as a test failure and yields an empty string.
  static std::string Contents(const host::WorkDir& w, const std::string& name) {
    std::string s;
    EXPECT_TRUE(w.Read(name, &s)) << name;
    return s;
  }

  host::Panel panel;
  std::unique_ptr<host::Plugin> probe;
};

// The buffer starts as 0x55 so zero fill is visible. For "offset inside", 8 bytes "56789ABC" are
// read from offset 5 of a 13-byte file and the last 2 bytes are zeroed.
TEST_F(Helpers, LoadDataZeroFillsPastTheEndOfTheFile) {
  struct Case {
    const char* name;
    std::string file;
    int offset;  // -1: four-argument form
    std::string want;
  } cases[] = {
      {"short file", std::string("\x01\x02", 2), -1,
       std::string("\x01\x02", 2) + std::string(8, '\0')},
      {"exact", "0123456789", -1, "0123456789"},
      {"longer file", "0123456789ABC", -1, "0123456789"},
      {"offset inside", "0123456789ABC", 5, "56789ABC" + std::string(2, '\0')},
      {"offset at end", "0123", 4, std::string(10, '\0')},
      {"offset past end", "0123", 100, std::string(10, '\0')},
      {"empty file", "", -1, std::string(10, '\0')},
  };
  for (const Case& c : cases) {
    // Each case gets a new work folder, so it starts with only its own f.bin.
    host::WorkDir work;
    ASSERT_TRUE(work.Write("f.bin", c.file));
    std::string buffer(10, '\x55');
    ProbeRequest r = Load("f.bin", buffer, c.offset);
    EXPECT_EQ(r.result, 0) << c.name;
    EXPECT_EQ(r.code, 0) << c.name;
    EXPECT_EQ(buffer, c.want) << c.name;
  }
}

// Both load forms clear the whole buffer even though they fail, and a failed load creates no file.
TEST_F(Helpers, LoadDataOfAMissingFileZeroesAndRecords254) {
  host::WorkDir work;
  for (int offset : {-1, 3}) {
    std::string buffer(6, '\x55');
    ProbeRequest r = Load("absent.bin", buffer, offset);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.code, ErrFileMissing);
    EXPECT_EQ(buffer, std::string(6, '\0'));
  }
  EXPECT_TRUE(work.Files().empty());
}

// Two null cases are checked: a null path, and a null buffer with a non-zero length. Both record
// ErrNullArgument.
TEST_F(Helpers, LoadDataRejectsNullArguments) {
  host::WorkDir work;
  std::string buffer(4, 'x');
  ProbeRequest r = Load(nullptr, buffer);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.code, ErrNullArgument);
  ProbeRequest noBuffer{};
  noBuffer.op = ProbeLoadData;
  noBuffer.path = "f.bin";
  noBuffer.length = 4;
  r = Run(noBuffer);
  EXPECT_EQ(r.code, ErrNullArgument);
}

// The starting code 77 must survive a null out pointer while the load still reports -1.
TEST_F(Helpers, ANullOutPointerStillFailsButRecordsNothing) {
  host::WorkDir work;
  std::string buffer(4, 'x');
  ProbeRequest r{};
  r.op = ProbeLoadData;
  r.path = "absent.bin";
  r.buffer = reinterpret_cast<std::uint8_t*>(buffer.data());
  r.length = 4;
  r.code = 77;
  r.nullOut = 1;
  r = Run(r);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.code, 77);
}

// LoadData makes an existence test, an open, a seek, a read and a close.
TEST_F(Helpers, LoadDataFaultsEndInADocumentedCode) {
  // The body runs under FaultSweep for file calls. FaultFired tells whether a failure was injected
  // in this run, and the count of points found must be at least 8.
  int points = FaultSweep(CallClass::File, [&](const SweepRun& run) {
    ASSERT_TRUE(run.work->Write("f.bin", "0123456789"));
    std::string buffer(6, '\x55');
    ProbeRequest r = Load("f.bin", buffer, 2);
    // Without a fault, loading 6 bytes from offset 2 of "0123456789" gives "234567".
    if (!FaultFired(CallClass::File)) {
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(buffer, "234567");
      return;
    }
    if (r.result == 0) {
      // Only a failed close after a complete read may still succeed.
      EXPECT_EQ(buffer, "234567");
      return;
    }
    // Any other failure must end in one of the three load codes, with the buffer zeroed.
    EXPECT_TRUE(r.code == ErrFileMissing || r.code == ErrFileOpen || r.code == ErrFileSeek)
        << r.code;
    EXPECT_EQ(buffer, std::string(6, '\0')) << "a failed load leaves no partial data";
  });
  EXPECT_GE(points, 8);
}

TEST_F(Helpers, LoadDataSeekFailureIs232AndOpenFailureIs253) {
  struct Case {
    int nth;  // 1 existence test, 2 open, 3 seek
    std::uint16_t code;
  } cases[] = {{1, ErrFileMissing}, {2, ErrFileOpen}, {3, ErrFileSeek}, {4, ErrFileOpen}};
  for (const Case& c : cases) {
    host::WorkDir work;
    ASSERT_TRUE(work.Write("f.bin", "0123456789"));
    host::ResetCalls();
    // Slot 1 fails the nth file call. It is reset right after the load, so the checks and the next
    // case run without a fault.
    host::Calls().fault[1] = host::CallFault{c.nth, false};
    std::string buffer(4, 'x');
    ProbeRequest r = Load("f.bin", buffer, 1);
    host::Calls().fault[1] = host::CallFault{};
    EXPECT_EQ(r.result, -1) << c.nth;
    EXPECT_EQ(r.code, c.code) << c.nth;
    // No handle may stay open on any of these failure paths.
    EXPECT_EQ(host::Calls().stats.openFiles, 0);
  }
}

// Saving "v2" over "first version" leaves exactly "v2", so the file is replaced whole, not
// overwritten in place.
TEST_F(Helpers, SaveDataCreatesAndReplacesWholeFiles) {
  host::WorkDir work;
  EXPECT_EQ(Write(ProbeSaveData, "s.bin", "first version").result, 0);
  EXPECT_EQ(Contents(work, "s.bin"), "first version");
  EXPECT_EQ(Write(ProbeSaveData, "s.bin", "v2").result, 0);
  EXPECT_EQ(Contents(work, "s.bin"), "v2");
  EXPECT_EQ(work.Files(), std::vector<std::string>{"s.bin"}) << "no temporary file is left";
  ProbeRequest r = Write(ProbeSaveData, nullptr, "x");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.code, ErrNullArgument);
}

// A failed save reports 243 and leaves the previous file exactly as it was.
TEST_F(Helpers, SaveDataNeverReportsSuccessForLostDataNorDestroysTheOldFile) {
  int points = FaultSweep(CallClass::File, [&](const SweepRun& run) {
    ASSERT_TRUE(run.work->Write("s.bin", "previous settings"));
    ProbeRequest r = Write(ProbeSaveData, "s.bin", "new settings!");
    std::string now = Contents(*run.work, "s.bin");
    // A fault after the new file is in place must still report success, and the file must hold the
    // new contents.
    if (FaultAfterReplace(run)) {
      EXPECT_EQ(r.result, 0) << "the file is in place: the folder sync is best effort";
      EXPECT_EQ(now, "new settings!");
      return;
    }
    if (r.result == 0) {
      EXPECT_EQ(now, "new settings!");
    } else {
      EXPECT_EQ(r.code, ErrFileCreate);
      EXPECT_EQ(now, "previous settings");
      // Only in non-persistent runs must the folder hold s.bin alone after a failed save.
      if (!run.persistent) {
        EXPECT_EQ(run.work->Files(), std::vector<std::string>{"s.bin"});
      }
    }
    // Whatever path was taken, a run with an injected file failure must not end in success.
    if (FaultFired(CallClass::File) && r.result == 0) {
      ADD_FAILURE() << "a failed file call was reported as a saved file";
    }
  });
  EXPECT_GE(points, 6);
}

TEST_F(Helpers, AppendDataNeedsAnExistingFile) {
  host::WorkDir work;
  ProbeRequest r = Write(ProbeAppendData, "a.bin", "tail");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.code, ErrFileMissing);
  EXPECT_TRUE(work.Files().empty()) << "append never creates the file";
  ASSERT_TRUE(work.Write("a.bin", "head-"));
  EXPECT_EQ(Write(ProbeAppendData, "a.bin", "tail").result, 0);
  EXPECT_EQ(Contents(work, "a.bin"), "head-tail");
}

TEST_F(Helpers, AppendDataChecksItsWrite) {
  // A failed append returns -1 and leaves the file either untouched or fully appended, never half
  // written.
  int points = FaultSweep(CallClass::File, [&](const SweepRun& run) {
    ASSERT_TRUE(run.work->Write("a.bin", "head-"));
    ProbeRequest r = Write(ProbeAppendData, "a.bin", "tail");
    std::string now = Contents(*run.work, "a.bin");
    if (!FaultFired(CallClass::File)) {
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(now, "head-tail");
      return;
    }
    EXPECT_EQ(r.result, -1) << "a failed call is never success";
    EXPECT_TRUE(r.code == ErrFileMissing || r.code == ErrFileUpdateOpen) << r.code;
    EXPECT_TRUE(now == "head-" || now == "head-tail") << now;
  });
  EXPECT_GE(points, 6);
}

// The data is written at the offset and the size stays the same. "AB" at 0 gives "AB23456789",
// then "xy" at 8 gives "AB234567xy". A missing file is not created.
TEST_F(Helpers, BeforeDataOverwritesInPlaceWithoutTruncating) {
  host::WorkDir work;
  ASSERT_TRUE(work.Write("b.bin", "0123456789"));
  EXPECT_EQ(Write(ProbeBeforeData, "b.bin", "AB", 0).result, 0);
  EXPECT_EQ(Contents(work, "b.bin"), "AB23456789");
  EXPECT_EQ(Write(ProbeBeforeData, "b.bin", "xy", 8).result, 0);
  EXPECT_EQ(Contents(work, "b.bin"), "AB234567xy");
  ProbeRequest r = Write(ProbeBeforeData, "none.bin", "xy", 0);
  EXPECT_EQ(r.code, ErrFileMissing);
  EXPECT_EQ(work.Files(), std::vector<std::string>{"b.bin"});
}

// "AB" at offset 4 gives "0123AB6789". Under any fault the result is -1 and the file keeps its 10
// bytes.
TEST_F(Helpers, BeforeDataChecksSeekAndWrite) {
  int points = FaultSweep(CallClass::File, [&](const SweepRun& run) {
    ASSERT_TRUE(run.work->Write("b.bin", "0123456789"));
    ProbeRequest r = Write(ProbeBeforeData, "b.bin", "AB", 4);
    std::string now = Contents(*run.work, "b.bin");
    if (!FaultFired(CallClass::File)) {
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(now, "0123AB6789");
      return;
    }
    EXPECT_EQ(r.result, -1);
    EXPECT_TRUE(r.code == ErrFileMissing || r.code == ErrFileUpdateOpen || r.code == ErrFileSeek)
        << r.code;
    EXPECT_EQ(now.size(), 10u) << "never truncated";
  });
  EXPECT_GE(points, 6);
}

// One request is reused, so each Run keeps the earlier fields. Direction 1 writes with the mode
// given and direction 0 reads. Reading a missing file records ErrFileUpdateOpen, not
// ErrFileMissing, and a null mode records ErrNullArgument.
TEST_F(Helpers, LoadSaveDataWritesOrReadsWithTheGivenMode) {
  host::WorkDir work;
  std::string data = "abc";
  ProbeRequest r{};
  r.op = ProbeLoadSaveData;
  r.path = "m.bin";
  r.buffer = reinterpret_cast<std::uint8_t*>(data.data());
  r.length = 3;
  r.direction = 1;
  r.mode = "wb";
  EXPECT_EQ(Run(r).result, 0);
  EXPECT_EQ(Contents(work, "m.bin"), "abc");
  std::string back(3, '\0');
  r.buffer = reinterpret_cast<std::uint8_t*>(back.data());
  r.direction = 0;
  r.mode = "rb";
  EXPECT_EQ(Run(r).result, 0);
  EXPECT_EQ(back, "abc");
  r.path = "absent.bin";
  ProbeRequest failed = Run(r);
  EXPECT_EQ(failed.result, -1);
  EXPECT_EQ(failed.code, ErrFileUpdateOpen);
  r.mode = nullptr;
  EXPECT_EQ(Run(r).code, ErrNullArgument);
}

TEST_F(Helpers, LoadSaveDataReportsAFailedWrite) {
  // No minimum point count is checked here; every injected fault must give -1 with
  // ErrFileUpdateOpen.
  FaultSweep(CallClass::File, [&](const SweepRun&) {
    std::string data = "abc";
    ProbeRequest r{};
    r.op = ProbeLoadSaveData;
    r.path = "m.bin";
    r.buffer = reinterpret_cast<std::uint8_t*>(data.data());
    r.length = 3;
    r.direction = 1;
    r.mode = "wb";
    r = Run(r);
    if (FaultFired(CallClass::File)) {
      EXPECT_EQ(r.result, -1);
      EXPECT_EQ(r.code, ErrFileUpdateOpen);
    } else {
      EXPECT_EQ(r.result, 0);
    }
  });
}

// Counter 0 counts allocations, and none of the four helpers makes any. The file reads "data",
// then "datamore" after the append, then "Datamore" once "D" is written at 0.
TEST_F(Helpers, HelpersAllocateNothing) {
  host::WorkDir work;
  ASSERT_TRUE(work.Write("f.bin", "0123456789"));
  host::ResetCalls();
  std::string buffer(4, 'x');
  Load("f.bin", buffer);
  Write(ProbeSaveData, "g.bin", "data");
  Write(ProbeAppendData, "g.bin", "more");
  Write(ProbeBeforeData, "g.bin", "D", 0);
  EXPECT_EQ(host::Calls().stats.calls[0], 0);
  EXPECT_EQ(Contents(work, "g.bin"), "Datamore");
}

TEST_F(Helpers, ModemCommandGoesOutThroughTheProbe) {
  // The ticks set here come back as the probe's result. The command text must be in device words
  // from 0 and device bit 0 must be raised.
  panel.SetTicks(123456);
  ProbeRequest r{};
  r.op = ProbeModemCommand;
  r.mode = "AT+CMGF=0\r\n";
  r = Run(r);
  EXPECT_EQ(r.result, 123456);
  EXPECT_EQ(panel.GetText(DeviceLW, 0, 100), "AT+CMGF=0\r\n");
  EXPECT_EQ(panel.Bit(DeviceLB, 0), 1);
}

}  // namespace
