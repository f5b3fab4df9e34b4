// Power cuts during every plug-in call that writes a file. Each call runs
// once with its file operations recorded; then, for every point of that
// sequence and every disk a cut there may leave (host/power_cut.h), the
// working folder is rebuilt as that disk, the panel "reboots" (registers
// volatile, all zero; only the files survive) and the plug-ins that read the
// files run. Every file must hold its whole old or its whole new content, and
// every reader must end with the right result or a documented code: never a
// send to another number or with another text, never a torn hand-over file
// sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "commands.h"
#include "host/durable_files.h"
#include "host/layout.h"
#include "host/modem_link.h"
#include "host/panel.h"
#include "host/power_cut.h"
#include "host/server_pipeline.h"
#include "host/workdir.h"
#include "macro/codes.h"
#include "server_files.h"
#include "support.h"

namespace {

namespace reg = host::reg;

using host::CutDisk;
using host::Folder;
using testing_support::GetWindow;
using testing_support::LoadOrFail;
using testing_support::PluginPath;

constexpr int kFlags = reg::kServerFlags, kState = reg::kServerState, kError = reg::kServerError,
              kMask = reg::kEventMask;
const char* const kSettingsFiles[] = {"SMSProfile_1.bin", "SMSProfile_2.bin", "SMSProfile_3.bin"};
constexpr char kServerProfile[] = "SMSServerProfile.bin";
constexpr char kPhoneBook[] = "panel_phone_book.bin";

struct Recording {
  Folder before;
  std::vector<host::DiskOp> ops;
  Folder after;
};

// Runs `call` in the current folder with its file operations recorded. The
// model replaying the operations must arrive at the folder the call left.
Recording Record(const host::WorkDir& work, const std::function<void()>& call) {
  Recording r;
  r.before = host::ReadFolder(work.path());
  host::StartDiskRecording();
  call();
  r.ops = host::StopDiskRecording();
  r.after = host::ReadFolder(work.path());
  EXPECT_EQ(host::FolderAfter(r.before, r.ops), r.after) << "the recording misses an operation";
  return r;
}

bool IsTemporary(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

std::string Show(const Folder& files) {
  std::string s;
  for (const auto& [name, bytes] : files)
    s += " " + name + "(" + std::to_string(bytes.size()) + ")";
  return s;
}

// The whole old content (absent when there was none) or the whole new one,
// or a whole content the call saved on its way (`between`).
void ExpectOldOrNew(const CutDisk& disk, const std::string& name, const Recording& r,
                    const std::string* between = nullptr) {
  auto got = disk.files.find(name);
  auto old = r.before.find(name);
  auto now = r.after.find(name);
  if (got == disk.files.end()) {
    EXPECT_TRUE(old == r.before.end() || now == r.after.end()) << name << " is missing";
    return;
  }
  bool isOld = old != r.before.end() && got->second == old->second;
  bool isNew = now != r.after.end() && got->second == now->second;
  if (between != nullptr && got->second == *between) return;
  EXPECT_TRUE(isOld || isNew) << name << " is neither old nor new (" << got->second.size()
                              << " bytes)";
}

class PowerCut : public ::testing::Test {
 protected:
  // Runs `check` on every disk of every cut of the recording, each in a
  // fresh folder with a rebooted panel. Stops at the first disk that fails.
  int ForEveryDisk(const std::string& what, const Recording& r,
                   const std::function<void(const CutDisk&)>& check) {
    auto disks = host::DisksOfEveryCut(r.before, r.ops);
    std::cout << "[ power cut ] " << what << ": " << r.ops.size() << " operations, " << disks.size()
              << " disks\n";
    for (const CutDisk& disk : disks) {
      SCOPED_TRACE(disk.description + ";" + Show(disk.files));
      host::WorkDir work;
      EXPECT_TRUE(host::WriteFolder(work.path(), disk.files));
      Reboot();
      check(disk);
      if (HasFailure()) break;
    }
    return static_cast<int>(disks.size());
  }

  // Registers are volatile: the areas the server and phone-book plug-ins
  // use (LW, LB) start at zero. Only those two are cleared, as a whole
  // panel's memory per disk would take most of the test's time.
  void Reboot() {
    std::fill_n(&panel.Word(DeviceLW, 0), host::kAreaWords, std::uint16_t{0});
    std::fill_n(&panel.Bit(DeviceLB, 0), host::kAreaBits, std::uint8_t{0});
    panel.log.clear();
    panel.transmitFlag = 0;
    std::fill(panel.record.begin(), panel.record.end(), 0);
  }

  // A load request (record word 0 = 0) puts the book on the disk into
  // LW 6000..6270, or answers 254 when there is none.
  void ExpectPhoneBookLoads(host::Plugin& book, const CutDisk& disk) {
    panel.record[0] = 0;
    panel.record[1] = 0xBEEF;
    book.Call(panel);
    auto f = disk.files.find(kPhoneBook);
    if (f == disk.files.end()) {
      EXPECT_EQ(panel.record[1], ErrFileMissing);
    } else {
      EXPECT_EQ(panel.record[1], 0);
      EXPECT_EQ(GetWindow(panel, reg::kPhoneBookWindow, reg::kPhoneBookWords), f->second);
    }
  }

  std::unique_ptr<host::ServerPipeline> Pipeline(host::ServerChain chain) {
    auto p = std::make_unique<host::ServerPipeline>(MACRO_PLUGIN_DIR, chain);
    std::string error;
    EXPECT_TRUE(p->Load(&error)) << error;
    return p;
  }

  host::Panel panel;
};

// ---- settings store -------------------------------------------------------

host::ServerSettings OldSettings() {
  host::ServerSettings s;
  s.scheduleEnabled = 1;
  s.sendMode = 0;
  s.replyTimeout = 5;
  s.numbers = {"9161234567", "9261234567"};
  s.title = "Котельная";
  s.events = {{true, "Давление выше"}, {true, "Пламя погасло"}};
  return s;
}

host::ServerSettings NewSettings() {
  host::ServerSettings s;
  s.scheduleEnabled = 1;
  s.sendMode = 0;
  s.replyTimeout = 6;
  s.numbers = {"8121234567", "9031112233", "9165554433"};
  s.title = "Насосная станция 3";
  s.events = {{true, "Насос 1 остановлен"}, {false, "x"}, {true, "Уровень воды низкий"}};
  for (int i = 3; i < 16; ++i) s.events.push_back({true, "Событие " + std::to_string(i)});
  return s;
}

const std::set<std::string> kAllPhones = {"+79161234567", "+79261234567", "+78121234567",
                                          "+79031112233", "+79165554433"};

// What one send with these settings delivers, on a clean folder.
std::string TextSent(host::ServerPipeline& pipeline, host::Panel& panel,
                     const host::ServerSettings& s) {
  host::WorkDir work;
  panel.Fill(0, 0);
  EXPECT_EQ(pipeline.StoreSettings(panel, s), 0);
  host::ModemLink link;
  host::PipelineRun run = pipeline.Run(panel, link, 0x0007);
  EXPECT_EQ(run.result, TransmitComplete) << link.TraceText();
  const auto& all = link.modem.inbox().All();
  EXPECT_EQ(all.size(), s.numbers.size());
  return all.empty() ? std::string() : all[0].text;
}

TEST_F(PowerCut, SettingsStoreLeavesOldOrNewSettingsAndSendsOnlyToTheirRecipients) {
  auto pipeline = Pipeline(host::ServerChain::FlagChained);
  if (HasFailure()) return;
  const std::set<std::string> texts = {TextSent(*pipeline, panel, OldSettings()),
                                       TextSent(*pipeline, panel, NewSettings())};
  ASSERT_EQ(texts.size(), 2u);

  for (bool oldFiles : {true, false}) {
    SCOPED_TRACE(oldFiles ? "over old files" : "over no files");
    Recording r;
    {
      host::WorkDir work;
      panel.Fill(0, 0);
      if (oldFiles) {
        ASSERT_EQ(pipeline->StoreSettings(panel, OldSettings()), 0);
      }
      host::PutServerSettings(panel, NewSettings());
      panel.SetPair(DeviceLW, kState, StateStoreSettings);
      r = Record(work, [&] { pipeline->StoreSettings(panel, NewSettings()); });
      ASSERT_EQ(panel.Word(DeviceLW, kError), 0);
    }
    ForEveryDisk(oldFiles ? "srv_store_settings over old files" : "srv_store_settings, first save",
                 r,
                 [&](const CutDisk& disk) {
      for (const char* name : kSettingsFiles) ExpectOldOrNew(disk, name, r);

      // The reader: a load request puts each file into its window.
      std::uint16_t code = pipeline->LoadSettings(panel);
      const std::uint16_t missing[] = {ErrSendSettingsRead, ErrRecipientsRead, ErrTemplateRead};
      const int windows[][2] = {{reg::kSendSettingsWindow, reg::kSendSettingsWords},
                                {reg::kRecipientsWindow, reg::kRecipientsWords},
                                {reg::kTemplateWindow, reg::kTemplateWords}};
      std::uint16_t expected = 0;
      for (int i = 2; i >= 0; --i) {
        if (disk.files.count(kSettingsFiles[i]) == 0) expected = missing[i];
      }
      EXPECT_EQ(code, expected);
      for (int i = 0; i < 3; ++i) {
        auto f = disk.files.find(kSettingsFiles[i]);
        if (f == disk.files.end()) break;
        std::string window = GetWindow(panel, windows[i][0], windows[i][1]);
        EXPECT_EQ(window, f->second) << kSettingsFiles[i] << " in its window";
      }

      // The pipeline sends with what the files hold.
      host::ModemLink link;
      host::PipelineRun run = pipeline->Run(panel, link, 0x0007);
      for (const auto& sms : link.modem.inbox().All()) {
        EXPECT_TRUE(kAllPhones.count(sms.number)) << "sent to " << sms.number;
        EXPECT_TRUE(texts.count(sms.text)) << "sent " << sms.text;
      }
      EXPECT_TRUE(link.modem.inbox().Pending().empty());
      if (expected == 0) {
        EXPECT_EQ(run.result, TransmitComplete) << link.TraceText();
        EXPECT_FALSE(link.modem.inbox().All().empty());
      } else {
        EXPECT_TRUE(link.modem.inbox().All().empty());
        EXPECT_TRUE(run.result == ErrSendSettingsRead || run.result == ErrRecipientsRead ||
                    run.result == ErrTemplateRead)
            << run.result << " from " << run.stoppedAt;
      }

      // The next save replaces what a cut left, temporary files included.
      Reboot();
      EXPECT_EQ(pipeline->StoreSettings(panel, NewSettings()), 0);
      Folder now = host::ReadFolder(".");
      for (const auto& [name, bytes] : now) EXPECT_FALSE(IsTemporary(name)) << name << " left";
      for (const char* name : kSettingsFiles) EXPECT_EQ(now[name], r.after.at(name)) << name;
    });
  }
}

// ---- scheduler memory -----------------------------------------------------

struct SchedulerFile {
  const char* what;
  bool present;
};

// srv_dispatch raises a send (mode 1, events 3 after 1). The scheduler's
// memory is the last raised send. A cut that leaves the old file raises the
// send again after the reboot; one that leaves the new file has it
// remembered as raised, but the send may never have gone out (SendDue lived
// in registers the cut emptied): the counter restarted below the remembered
// send, and mode 1 raises the active events again. Never lost.
TEST_F(PowerCut, SchedulerRaisingASendIsRaisedAgainOrRememberedAfterACut) {
  auto dispatch = LoadOrFail(PluginPath("srv_dispatch"));
  ASSERT_TRUE(dispatch);
  for (SchedulerFile c :
       {SchedulerFile{"old memory", true}, SchedulerFile{"no memory yet", false}}) {
    SCOPED_TRACE(c.what);
    Recording r;
    {
      host::WorkDir work;
      ASSERT_TRUE(work.Write("SMSProfile_1.bin", testing_support::SendSettingsFile(1, 1, 0, 5)));
      if (c.present) {
        ASSERT_TRUE(work.Write(kServerProfile, testing_support::ServerProfileFile(1, 100, 100)));
      }
      panel.Fill(0, 0);
      panel.Word(DeviceLW, kMask) = 3;
      panel.SetTicks(5000);
      r = Record(work, [&] { dispatch->Call(panel); });
      ASSERT_EQ(panel.Word(DeviceLW, kError), 0);
      ASSERT_NE(panel.GetPair(DeviceLW, kFlags) & SendDue, 0u);
    }
    const std::string zeros = testing_support::ServerProfileFile(0, 0, 0);
    ForEveryDisk(std::string("srv_dispatch raising a send, ") + c.what, r,
                 [&](const CutDisk& disk) {
      auto f = disk.files.find(kServerProfile);
      bool remembered = f != disk.files.end() && f->second == r.after.at(kServerProfile);
      // A first raise saves the zero record, then the send: either is whole.
      ExpectOldOrNew(disk, kServerProfile, r, c.present ? nullptr : &zeros);
      EXPECT_EQ(disk.files.at("SMSProfile_1.bin"), r.before.at("SMSProfile_1.bin"));
      panel.Word(DeviceLW, kMask) = 3;
      dispatch->Call(panel);
      EXPECT_EQ(panel.Word(DeviceLW, kError), 0);
      bool raised = (panel.GetPair(DeviceLW, kFlags) & SendDue) != 0;
      EXPECT_TRUE(raised) << (remembered ? "a remembered send cut off by the power is lost"
                                         : "a send never raised is lost");
    });
  }
}

// srv_transmit_alt stops on a failure with the script in place and marks the
// send failed (check tick unlike send tick), so that the scheduler raises it
// again.
TEST_F(PowerCut, FailedSendMarkIsWholeAfterACut) {
  auto transmit = LoadOrFail(PluginPath("srv_transmit_alt"));
  auto dispatch = LoadOrFail(PluginPath("srv_dispatch"));
  ASSERT_TRUE(transmit && dispatch);
  Recording r;
  {
    host::WorkDir work;
    ASSERT_TRUE(work.Write("SMSProfile_1.bin", testing_support::SendSettingsFile(1, 1, 0, 5)));
    ASSERT_TRUE(work.Write(kServerProfile, testing_support::ServerProfileFile(3, 100, 100)));
    ASSERT_TRUE(work.Write("SMSMessage.at", testing_support::RecordFile({"AT\r\n"})));
    panel.Fill(0, 0);
    panel.SetPair(DeviceLW, kState, 99);  // no state of the transmitter: it stops with 228
    r = Record(work, [&] { transmit->Call(panel); });
    ASSERT_EQ(panel.Word(DeviceLW, kError), ErrBadState);
    ASSERT_EQ(r.after.at(kServerProfile), testing_support::ServerProfileFile(3, 100, ~100u));
  }
  ForEveryDisk("srv_transmit_alt marking a failed send", r, [&](const CutDisk& disk) {
    ExpectOldOrNew(disk, kServerProfile, r);
    ExpectOldOrNew(disk, "SMSMessage.at", r);
    bool marked = disk.files.at(kServerProfile) == r.after.at(kServerProfile);
    panel.Word(DeviceLW, kMask) = 3;
    dispatch->Call(panel);
    EXPECT_EQ(panel.Word(DeviceLW, kError), 0);
    // Marked: raised again. Not marked: the cut came before the mark reached
    // the storage; the restarted counter makes mode 1 raise it again anyway.
    EXPECT_NE(panel.GetPair(DeviceLW, kFlags) & SendDue, 0u)
        << (marked ? "a send marked failed" : "a send whose failure mark was cut off")
        << " is lost";
  });
}

// ---- phone book -----------------------------------------------------------

std::string PhoneBookImage(std::uint16_t inUse, std::uint16_t seed) {
  std::string b(542, '\0');
  testing_support::PutU16(b, 0, inUse);
  for (std::size_t k = 1; k < 271; ++k) {
    if ((k - 1) / 90 < inUse)
      testing_support::PutU16(b, 2 * k, static_cast<std::uint16_t>(seed + k));
  }
  return b;
}

TEST_F(PowerCut, PhoneBookSaveLeavesTheOldOrTheNewBook) {
  auto book = LoadOrFail(PluginPath("panel_phone_book"));
  ASSERT_TRUE(book);
  for (bool oldFile : {true, false}) {
    SCOPED_TRACE(oldFile ? "over an old book" : "first save");
    Recording r;
    {
      host::WorkDir work;
      if (oldFile) {
        ASSERT_TRUE(work.Write(kPhoneBook, PhoneBookImage(3, 0x1000)));
      }
      panel.Fill(0, 0);
      std::string image = PhoneBookImage(2, 0x2200);
      for (int k = 0; k < 271; ++k) {
        panel.Word(DeviceLW, reg::kServerBlock + k) =
            testing_support::GetU16At(image, 2 * static_cast<std::size_t>(k));
      }
      panel.record[0] = 1;
      r = Record(work, [&] { book->Call(panel); });
      ASSERT_EQ(panel.record[1], 0);
      ASSERT_EQ(r.after.at(kPhoneBook), image);
    }
    ForEveryDisk(oldFile ? "panel_phone_book save over a book" : "panel_phone_book first save", r,
                 [&](const CutDisk& disk) {
      ExpectOldOrNew(disk, kPhoneBook, r);
      ExpectPhoneBookLoads(*book, disk);
    });
  }
}

// ---- the pipeline's hand-over files ---------------------------------------

struct ChainCase {
  const char* name;
  host::ServerChain chain;
};

// A whole send, recorded: the scheduler's memory, the message, the frames
// and the script, written without syncs and removed by the alt plug-ins. After
// a cut anywhere in it the panel starts again from the scheduler (the
// hand-over flags and the state are gone with the registers); the next send
// must deliver the right text to each recipient exactly once, whatever torn
// hand-over file or temporary file the cut left.
TEST_F(PowerCut, HandOverFilesTornByACutAreNeverSent) {
  for (ChainCase c : {ChainCase{"flag-chained", host::ServerChain::FlagChained},
                      ChainCase{"error-word", host::ServerChain::ErrorWordOnly}}) {
    SCOPED_TRACE(c.name);
    auto pipeline = Pipeline(c.chain);
    if (HasFailure()) return;
    host::ServerSettings s = NewSettings();
    Recording r;
    std::string text;
    {
      host::WorkDir work;
      panel.Fill(0, 0);
      ASSERT_EQ(pipeline->StoreSettings(panel, s), 0);
      host::ModemLink link;
      panel.SetTicks(1000);
      r = Record(work, [&] { pipeline->Run(panel, link, 0x0005); });
      ASSERT_EQ(panel.Word(DeviceLW, kError), TransmitComplete) << link.TraceText();
      ASSERT_EQ(link.modem.inbox().All().size(), 3u);
      text = link.modem.inbox().All()[0].text;
    }
    // What each hand-over file held at some point of the run without a cut;
    // a disk showing anything else holds a torn file.
    std::map<std::string, std::set<std::string>> whole;
    for (std::size_t k = 0; k <= r.ops.size(); ++k) {
      std::vector<host::DiskOp> prefix(r.ops.begin(),
                                       r.ops.begin() + static_cast<std::ptrdiff_t>(k));
      for (const auto& [name, bytes] : host::FolderAfter(r.before, prefix))
        whole[name].insert(bytes);
    }
    int tornDisks = 0;
    ForEveryDisk(std::string("a whole send, ") + c.name, r, [&](const CutDisk& disk) {
      bool torn = false;
      for (const char* name : {"SMSMessage.bin", "SMSMessage.txt", "SMSMessage.at"}) {
        auto f = disk.files.find(name);
        torn = torn || (f != disk.files.end() && whole[name].count(f->second) == 0);
      }
      tornDisks += torn ? 1 : 0;
      for (const char* name : {kSettingsFiles[0], kSettingsFiles[1], kSettingsFiles[2]}) {
        EXPECT_EQ(disk.files.at(name), r.before.at(name)) << name;
      }
      const std::string zeros = testing_support::ServerProfileFile(0, 0, 0);
      ExpectOldOrNew(disk, kServerProfile, r, &zeros);
      host::ModemLink link;
      host::PipelineRun run = pipeline->Run(panel, link, 0x0005);
      EXPECT_TRUE(run.sendRaised);
      EXPECT_EQ(run.result, TransmitComplete) << run.stoppedAt << "\n" << link.TraceText();
      const auto& inbox = link.modem.inbox();
      EXPECT_EQ(inbox.Numbers(),
                (std::vector<std::string>{"+78121234567", "+79031112233", "+79165554433"}));
      for (const auto& sms : inbox.All()) EXPECT_EQ(sms.text, text) << sms.number;
      EXPECT_EQ(inbox.All().size(), 3u);
      EXPECT_TRUE(inbox.Pending().empty());
      EXPECT_EQ(inbox.Duplicates(), 0);
      for (const auto& [name, bytes] : host::ReadFolder(".")) {
        EXPECT_FALSE(IsTemporary(name)) << name << " outlived the next save";
      }
    });
    std::cout << "[ power cut ] " << tornDisks << " of them with a torn hand-over file\n";
    EXPECT_GT(tornDisks, 0) << "no disk held a torn hand-over file: the cuts proved nothing";
  }
}

// ---- panelsim settings write ----------------------------------------------

// The name of a step's file in the folder `dir` ("DIR/x.bin" -> "x.bin").
std::string InFolder(const std::string& dir, const std::string& path) {
  return path.rfind(dir + "/", 0) == 0 ? path.substr(dir.size() + 1) : path;
}

// The writer's file steps as the operations a power cut acts on: the
// adaptor between its file-function table and the recorder.
host::FileOps RecordingOps(const std::string& dir) {
  return host::ObservedFileOps(host::SystemFileOps(), [dir](const host::FileStep& step) {
    host::DiskOp op;
    op.path = InFolder(dir, step.path);
    switch (step.kind) {
      case host::FileStepKind::Open: op.kind = host::DiskOpKind::Open; break;
      case host::FileStepKind::Write:
        op.kind = host::DiskOpKind::Write;
        op.offset = static_cast<long>(step.offset);
        op.bytes = std::string(step.bytes);
        break;
      case host::FileStepKind::Sync: op.kind = host::DiskOpKind::SyncFile; break;
      case host::FileStepKind::Close: op.kind = host::DiskOpKind::Close; break;
      case host::FileStepKind::Rename:
        op.kind = host::DiskOpKind::Rename;
        op.to = InFolder(dir, step.to);
        break;
      case host::FileStepKind::Remove: op.kind = host::DiskOpKind::Remove; break;
      case host::FileStepKind::SyncFolder:
        op.kind = host::DiskOpKind::SyncFolder;
        op.path = ".";
        break;
    }
    host::RecordDiskOp(op);
    return std::string();
  });
}

// "panelsim settings write" replacing the send settings, the recipients and
// the phone book. Every disk of every cut holds each file whole, old or new;
// the settings store and the phone book load them as they are.
TEST_F(PowerCut, SettingsWriteLeavesEachFileOldOrNew) {
  auto pipeline = Pipeline(host::ServerChain::FlagChained);
  auto book = LoadOrFail(PluginPath("panel_phone_book"));
  if (HasFailure() || !book) return;
  const std::string oldToml =
      "[send_settings]\nscheduleEnabled = true\nsendMode = 0\nsendInterval = 1\n"
      "replyTimeout = 60\n"
      "[recipient_list]\ncount = 1\nnumbers = [\"9161234567\"]\n"
      "[phone_book]\ninUse = 1\nentries = [\"Duty 9161234567\"]\n";
  const std::string newToml =
      "[send_settings]\nscheduleEnabled = true\nsendMode = 1\nsendInterval = 5\n"
      "replyTimeout = 90\n"
      "[recipient_list]\ncount = 2\nnumbers = [\"8121234567\", \"9031112233\"]\n"
      "[phone_book]\ninUse = 2\nentries = [\"Shift 8121234567\", \"Chief 9031112233\"]\n";
  for (bool oldFiles : {true, false}) {
    SCOPED_TRACE(oldFiles ? "over old files" : "first write");
    Recording r;
    {
      host::WorkDir work;
      ASSERT_TRUE(work.Write("old.toml", oldToml));
      ASSERT_TRUE(work.Write("new.toml", newToml));
      if (oldFiles) {
        ASSERT_EQ(
            panelsim::WriteSettings(work.path() + "/old.toml", work.path(), host::SystemFileOps()),
            0);
      }
      r = Record(work, [&] {
        EXPECT_EQ(panelsim::WriteSettings(work.path() + "/new.toml", work.path(),
                                          RecordingOps(work.path())),
                  0);
      });
      ASSERT_EQ(r.after.count(kPhoneBook), 1u);
    }
    ForEveryDisk(oldFiles ? "settings write over old files" : "settings write, first", r,
                 [&](const CutDisk& disk) {
      for (const char* name : {"SMSProfile_1.bin", "SMSProfile_2.bin", kPhoneBook}) {
        ExpectOldOrNew(disk, name, r);
      }
      for (const auto& [name, bytes] : disk.files) {
        EXPECT_TRUE(r.after.count(name) || IsTemporary(name)) << name << " appeared";
      }
      // The readers take each file as it is; a missing one is the load's code.
      std::uint16_t code = pipeline->LoadSettings(panel);
      bool settings = disk.files.count("SMSProfile_1.bin") && disk.files.count("SMSProfile_2.bin");
      if (settings) {
        EXPECT_EQ(GetWindow(panel, reg::kSendSettingsWindow, reg::kSendSettingsWords),
                  disk.files.at("SMSProfile_1.bin"));
        EXPECT_EQ(GetWindow(panel, reg::kRecipientsWindow, reg::kRecipientsWords),
                  disk.files.at("SMSProfile_2.bin"));
      } else {
        EXPECT_NE(code, 0) << "a load without its files";
      }
      ExpectPhoneBookLoads(*book, disk);
    });
  }
}

}  // namespace
