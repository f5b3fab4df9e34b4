// panelsim inspect: the golden files of tests/data/inspect shown as they
// must be (good ones without a problem, the rest with their warnings and
// errors named by offset and field), the files the real plug-ins write
// decoded without a problem, and the GPRS password masked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "commands.h"
#include "panelsim/inspect.h"
#include "panelsim/settings.h"
#include "host/durable_files.h"
#include "host/files.h"
#include "host/panel.h"
#include "host/plugin.h"
#include "host/workdir.h"
#include "macro/codes.h"
#include "sms_golden.h"
#include "support.h"

namespace {

using Args = std::vector<std::string>;
using testing_support::ReadDataFile;

std::string InspectData(const std::string& relative) {
  return std::string(MACRO_TEST_DATA_DIR) + "/inspect/" + relative;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every case folder of a group: its data file shown as text (and as JSON where
// the folder holds expect.json) exactly as expected.
void CheckGroup(const std::string& group) {
  const std::vector<std::string> cases = host::ListFiles(InspectData(group));
  ASSERT_FALSE(cases.empty()) << InspectData(group);
  for (const std::string& c : cases) {
    SCOPED_TRACE(group + "/" + c);
    const std::string folder = InspectData(group + "/" + c + "/");
    std::string name;
    for (const std::string& f : host::ListFiles(folder)) {
      if (f.rfind("expect.", 0) != 0) name = f;
    }
    const host::DataFileInfo* info =
        group == "leftover" ? host::LeftoverDataFileForPath(name) : host::DataFileForPath(name);
    ASSERT_NE(info, nullptr) << name;
    const panelsim::InspectResult r =
        panelsim::InspectBytes(name, ReadDataFile(folder + name), *info, false);
    EXPECT_EQ(panelsim::InspectText(r), ReadDataFile(folder + "expect.txt"));
    const std::string json = ReadDataFile(folder + "expect.json");
    if (!json.empty()) {
      EXPECT_EQ(panelsim::InspectJson({r}), json);
    }

    EXPECT_EQ(panelsim::InspectFailed(r), group == "reject");
    EXPECT_EQ(r.leftoverOf != nullptr, group == "leftover");
    if (group != "leftover") {
      EXPECT_EQ(r.problems.empty(), group == "accept");
    }
  }
}

TEST(PanelsimInspect, GoodFilesShowNoProblem) { CheckGroup("accept"); }
TEST(PanelsimInspect, OddFilesShowTheirWarnings) { CheckGroup("warn"); }
TEST(PanelsimInspect, BrokenFilesAreRejectedWithWhereAndWhat) { CheckGroup("reject"); }
// What an interrupted save leaves: named as a leftover the plug-ins do not
// use, shown as far as it decodes, and failing nothing even when cut short.
TEST(PanelsimInspect, LeftoverTemporariesAreNamedAndShown) { CheckGroup("leftover"); }

// A folder shows each data file and each leftover in it, by name; a data file
// names the leftover beside it; neither a leftover nor other files fail it.
TEST(PanelsimInspect, AFolderShowsItsDataFilesAndNamesItsLeftovers) {
  host::WorkDir work;
  const std::string settings = ReadDataFile(InspectData("accept/send-settings/SMSProfile_1.bin"));
  ASSERT_TRUE(work.Write("SMSProfile_1.bin", settings));
  ASSERT_TRUE(work.Write("SMSProfile_1.bin.tmp", settings.substr(0, 3)));
  ASSERT_TRUE(work.Write("SMSProfile_2.bin.tmp", ""));
  ASSERT_TRUE(work.Write("notes.tmp", "x"));
  ASSERT_TRUE(work.Write("readme.txt", "x"));

  const std::vector<panelsim::InspectResult> all = panelsim::InspectFolder(".", false);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].path, "./SMSProfile_1.bin");
  EXPECT_EQ(all[0].leftovers, std::vector<std::string>{"./SMSProfile_1.bin.tmp"});
  EXPECT_EQ(all[1].path, "./SMSProfile_1.bin.tmp");
  EXPECT_EQ(all[2].path, "./SMSProfile_2.bin.tmp");
  const std::string advice = "the plug-ins do not use it; it may be deleted\n";
  EXPECT_TRUE(Contains(panelsim::InspectText(all[0]),
                       "\nnote: ./SMSProfile_1.bin.tmp beside it is a leftover of an "
                       "interrupted save: " +
                           advice))
      << panelsim::InspectText(all[0]);
  EXPECT_EQ(panelsim::InspectText(all[1]).rfind(
                "./SMSProfile_1.bin.tmp: SendSettings (send-settings), 3 bytes\n"
                "note: leftover of an interrupted save of SMSProfile_1.bin: " +
                    advice,
                0),
            0u)
      << panelsim::InspectText(all[1]);
  EXPECT_TRUE(Contains(panelsim::InspectJson(all), "\"leftovers\": [\"./SMSProfile_1.bin.tmp\"]"));
  for (const panelsim::InspectResult& r : all) EXPECT_FALSE(panelsim::InspectFailed(r)) << r.path;
  EXPECT_EQ(panelsim::RunInspect(Args{"."}), 0);

  // Named alone, the file still names its leftover.
  EXPECT_EQ(panelsim::InspectFile("SMSProfile_1.bin", "", false).leftovers,
            std::vector<std::string>{"SMSProfile_1.bin.tmp"});
  EXPECT_TRUE(Contains(panelsim::InspectFile("notes.tmp", "", false).error, "--as"));

  std::filesystem::create_directory("empty");
  const std::vector<panelsim::InspectResult> none = panelsim::InspectFolder("empty", false);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(panelsim::InspectText(none[0]), "empty: no data file of the plug-ins in this folder\n");
  EXPECT_EQ(panelsim::RunInspect(Args{"empty"}), 2) << "an input error";
}

TEST(PanelsimInspect, ThePasswordIsMaskedUnlessAskedFor) {
  const std::string bytes =
      ReadDataFile(InspectData("accept/gprs-connection/gprs_ConnectionProfileSettings.bin"));
  const host::DataFileInfo& info = host::DataFile(host::DataFileKind::ConnectionProfile);
  const panelsim::InspectResult masked = panelsim::InspectBytes("p", bytes, info, false);
  for (const std::string& shown :
       {panelsim::InspectText(masked), panelsim::InspectJson({masked})}) {
    EXPECT_FALSE(Contains(shown, "s3cret")) << shown;
    EXPECT_TRUE(Contains(shown, "\"********\"")) << shown;
  }
  const panelsim::InspectResult clear = panelsim::InspectBytes("p", bytes, info, true);
  EXPECT_TRUE(Contains(panelsim::InspectText(clear), "\"s3cret\""));
  EXPECT_TRUE(Contains(panelsim::InspectJson({clear}), "\"passwd\": \"s3cret\""));
}

TEST(PanelsimInspect, FilesAreKnownByNameOrByKind) {
  host::WorkDir work;
  const std::string bytes = ReadDataFile(InspectData("accept/send-settings/SMSProfile_1.bin"));
  ASSERT_TRUE(work.Write("copy.bin", bytes));
  ASSERT_TRUE(work.Write("SMSPROFILE_1.BIN", bytes));

  const panelsim::InspectResult unknown = panelsim::InspectFile("copy.bin", "", false);
  EXPECT_TRUE(Contains(unknown.error, "--as")) << unknown.error;
  EXPECT_TRUE(panelsim::InspectFailed(unknown));
  const panelsim::InspectResult as = panelsim::InspectFile("copy.bin", "send-settings", false);
  EXPECT_EQ(as.error, "");
  EXPECT_EQ(as.info->kind, host::DataFileKind::SendSettings);
  EXPECT_TRUE(as.problems.empty());
  EXPECT_EQ(panelsim::InspectFile("SMSPROFILE_1.BIN", "", false).error, "");
  EXPECT_TRUE(
      Contains(panelsim::InspectFile("copy.bin", "sendsettings", false).error, "unknown kind"));
  EXPECT_EQ(panelsim::RunInspect(Args{"--as", "sendsettings", "copy.bin"}), 2);
  // A path that names nothing is named with the system's reason, not by its name.
  for (const char* absent : {"nodir/", "absent.bin", "nodir/SMSProfile_2.bin"}) {
    const panelsim::InspectResult r = panelsim::InspectFile(absent, "", false);
    EXPECT_EQ(panelsim::InspectText(r),
              "cannot read " + std::string(absent) + ": " + host::SystemReason(ENOENT) + "\n");
    EXPECT_EQ(panelsim::RunInspect(Args{absent}), 2) << absent;
  }
  const panelsim::InspectResult missing = panelsim::InspectFile("SMSProfile_2.bin", "", false);
  EXPECT_EQ(missing.error, host::SystemReason(ENOENT)) << "the system's reason";
  EXPECT_EQ(panelsim::InspectText(missing),
            "cannot read SMSProfile_2.bin: " + host::SystemReason(ENOENT) + "\n");
  std::filesystem::create_directory("SMSMessage.bin");
  EXPECT_EQ(panelsim::InspectFile("SMSMessage.bin", "", false).error, "not a regular file");
  EXPECT_EQ(panelsim::RunInspect(Args{"SMSMessage.bin"}), 2) << "an input error";

  EXPECT_EQ(panelsim::RunInspect(Args{"SMSPROFILE_1.BIN"}), 0);
  EXPECT_EQ(panelsim::RunInspect(Args{"--json", "--as", "send-settings", "copy.bin"}), 0);
  EXPECT_EQ(panelsim::RunInspect(Args{"SMSPROFILE_1.BIN", "copy.bin"}), 2) << "not a data file";
  EXPECT_EQ(panelsim::RunInspect(Args{}), 2);
  EXPECT_EQ(panelsim::RunInspect(Args{"--as"}), 2);
  EXPECT_EQ(panelsim::RunInspect(Args{InspectData("reject/send-settings-mode/SMSProfile_1.bin")}),
            1);
}

// The settings written by panelsim settings, then the message, PDU and
// script files written by the real plug-ins: inspect finds nothing wrong and
// reads back the message each recipient gets.
TEST(PanelsimInspect, WhatThePluginsWriteDecodesWithoutAProblem) {
  const char* plugins[] = {"srv_compose_text", "srv_encode_pdu", "srv_build_script"};
  host::WorkDir work;
  panelsim::SettingsFiles settings;
  std::vector<std::string> errors, written;
  std::string error;
  ASSERT_TRUE(
      panelsim::SettingsFromToml(panelsim::kSettingsExample, "example", &settings, &errors));
  ASSERT_TRUE(panelsim::WriteSettingsFiles(work.path(), settings, &written, &error)) << error;

  host::Panel panel;
  panel.Word(DeviceLW, 5999) = 0x0003;  // events 0 and 1 active
  for (const char* name : plugins) {
    auto plugin = testing_support::LoadOrFail(testing_support::PluginPath(name));
    ASSERT_TRUE(plugin);
    plugin->Call(panel);
    ASSERT_EQ(panel.Word(DeviceLW, 6007), 0) << name;
  }

  const std::string message = "[Насосная 4]\n1. Авария насоса 1\n2. Low tank level\n";
  for (const std::string& name : work.Files()) {
    SCOPED_TRACE(name);
    const panelsim::InspectResult r = panelsim::InspectFile(name, "", false);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.problems.empty()) << panelsim::InspectText(r);
  }
  std::string bytes;
  ASSERT_TRUE(work.Read("SMSMessage.bin", &bytes));
  EXPECT_EQ(host::Utf16ToUtf8(host::DecodeMessageFile(bytes).value.text), message);

  ASSERT_TRUE(work.Read("SMSMessage.txt", &bytes));
  const host::PduFrameFile frames = host::DecodePduFrames(bytes).value;
  ASSERT_EQ(frames.records.size(), 4u) << "two recipients, two parts each";
  const char* numbers[] = {"+79161234567", "+79169876543"};
  for (int recipient = 0; recipient < 2; ++recipient) {
    std::string text;
    for (int part = 0; part < 2; ++part) {
      const host::SmsSubmit& s = frames.records[2 * recipient + part].pdu.sms;
      EXPECT_EQ(s.destination.number, numbers[recipient]);
      ASSERT_TRUE(s.concat.has_value());
      EXPECT_EQ(s.concat->sequence, part + 1);
      text += s.text;
    }
    EXPECT_EQ(text, message);
  }

  ASSERT_TRUE(work.Read("SMSMessage.at", &bytes));
  const host::AtScriptFile script = host::DecodeAtScript(bytes).value;
  ASSERT_EQ(script.records.size(), 15u);
  EXPECT_EQ(script.records[3].text, "AT+CMGF=0\r\n");
  EXPECT_EQ(script.records[4].text, "AT+CMGS=97\r\n");
  EXPECT_TRUE(script.records[5].isPdu);
  EXPECT_EQ(script.records[14].pdu.sms.destination.number, numbers[1]);
}

// A large file read as a message is one long text: shown cut, with what was
// left out named, and whole only when asked.
TEST(PanelsimInspect, CutsALongValueAndSaysHowMuchIsLeft) {
  std::string bytes(35 * 1024, '\0');
  // Cyrillic, 2 bytes in UTF-8
  for (std::size_t i = 0; i < bytes.size(); i += 2) bytes[i + 1] = 0x04;
  for (std::size_t i = 0; i < bytes.size(); i += 2) bytes[i] = static_cast<char>(0x10 + i % 32);
  const host::DataFileInfo& info = host::DataFile(host::DataFileKind::Message);
  const panelsim::InspectResult r = panelsim::InspectBytes("big", bytes, info, false);

  const std::string cut = panelsim::InspectText(r);
  std::size_t longest = 0;
  for (std::size_t at = 0; at < cut.size();) {
    std::size_t end = cut.find('\n', at);
    if (end == std::string::npos) end = cut.size();
    longest = std::max(longest, end - at);
    at = end + 1;
  }
  EXPECT_LT(longest, panelsim::kInspectCut + 200) << "no line much longer than the cut";
  const std::size_t note = cut.find(" more bytes; --full shows all)");
  ASSERT_NE(note, std::string::npos) << cut;
  // The count is what is left out of the shown value; the value is cut at a
  // character's start, so the text before the note is whole UTF-8.
  const std::size_t number = cut.rfind("... (", note);
  ASSERT_NE(number, std::string::npos);
  const std::string whole = panelsim::InspectText(r, 0);
  EXPECT_EQ(whole.find("more bytes"), std::string::npos);
  const std::size_t left = std::stoul(cut.substr(number + 5, note - number - 5));
  const std::size_t lineStart = cut.rfind('\n', number) + 1;
  const std::string shownPart = cut.substr(lineStart, number - lineStart);
  EXPECT_EQ(whole.find(shownPart), lineStart) << "the cut line starts as the whole one";
  const std::size_t wholeEnd = whole.find('\n', lineStart);
  // The whole line holds the shown part, the bytes left out and the same tail
  // (the closing quote is part of what was left out; the note in brackets follows).
  const std::string tail = cut.substr(note + 30, cut.find('\n', note) - note - 30);
  EXPECT_EQ(wholeEnd - lineStart, shownPart.size() + left + tail.size()) << tail;
  const auto next = static_cast<unsigned char>(whole[lineStart + shownPart.size()]);
  EXPECT_NE(next & 0xC0u, 0x80u) << "cut at a character's start, not inside one";
}

}  // namespace
