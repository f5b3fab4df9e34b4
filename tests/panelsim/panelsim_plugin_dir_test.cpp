// Where panelsim finds the plug-ins: PANELSIM_PLUGINS first, then the folders
// relative to the executable (installed layout, build tree, beside it), the
// compiled-in build folder last; and what a failed load is told.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "panelsim/plugin_dir.h"
#include "host/plugin.h"

namespace {

namespace fs = std::filesystem;

// A folder tree with the layouts panelsim may meet:
//   installed/bin/            installed/lib/panelsim/plugins/  (a plug-in)
//   build/tools/panelsim/     build/plugins/                   (a plug-in)
//   copy/                     copy/plugins/                    (a plug-in)
//   alone/                    nothing
//   empty/                    empty/plugins/ with a text file only
//   builtin/                  (a plug-in): the compiled-in folder
class Layouts : public ::testing::Test {
 protected:
  void SetUp() override {
    // One level down, so that "../plugins" of the build-tree layout lies
    // inside the test's own folder too.
    top_ = fs::temp_directory_path() /
           ("plugin_dir_test_" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(top_);
    root_ = top_ / "tree";
    for (const char* d : {"installed/bin", "build/tools/panelsim", "alone", "empty/plugins"}) {
      fs::create_directories(root_ / d);
    }
    for (const char* d :
         {"installed/lib/panelsim/plugins", "build/plugins", "copy/plugins", "builtin"}) {
      PutFile(d, host::PluginFileName("srv_dispatch"));
    }
    PutFile("empty/plugins", "README.txt");
  }
  void TearDown() override { fs::remove_all(top_); }

  void PutFile(const std::string& dir, const std::string& name) {
    fs::create_directories(root_ / dir);
    std::ofstream(root_ / dir / name) << "not a library";
  }
  std::string At(const std::string& relative) const {
    return (root_ / relative).lexically_normal().string();
  }

  fs::path top_;
  fs::path root_;
};

TEST_F(Layouts, TakesTheFirstFolderThatHoldsPlugins) {
  struct Case {
    const char* what;
    const char* exeDir;    // relative to the root
    const char* variable;  // PANELSIM_PLUGINS, relative to the root; null: unset
    const char* builtIn;   // relative to the root
    const char* want;      // relative to the root
  };
  const Case cases[] = {
      {"installed layout", "installed/bin", nullptr, "builtin", "installed/lib/panelsim/plugins"},
      {"build tree", "build/tools/panelsim", nullptr, "builtin", "build/plugins"},
      {"copied beside the executable", "copy", nullptr, "builtin", "copy/plugins"},
      {"nothing beside it: the build folder", "alone", nullptr, "builtin", "builtin"},
      {"a plugins folder without plug-ins is passed over", "empty", nullptr, "builtin", "builtin"},
      {"the variable beats the folders beside the executable", "installed/bin", "copy/plugins",
       "builtin", "copy/plugins"},
      {"a wrong variable is used all the same, to be reported", "installed/bin", "nowhere",
       "builtin", "nowhere"},
      {"an empty variable counts as unset", "copy", "", "builtin", "copy/plugins"},
      {"nothing anywhere: the installed layout, to be reported", "alone", nullptr, "gone",
       "lib/panelsim/plugins"},
  };
  for (const Case& c : cases) {
    const std::string variable = c.variable == nullptr || *c.variable == '\0' ? "" : At(c.variable);
    const char* v = c.variable == nullptr ? nullptr : variable.c_str();
    panelsim::PluginSearch s = panelsim::FindPluginDir(At(c.exeDir), v, At(c.builtIn));
    EXPECT_EQ(fs::path(s.dir).lexically_normal(), fs::path(At(c.want)).lexically_normal())
        << c.what;
    EXPECT_EQ(s.fromVariable, c.variable != nullptr && *c.variable != '\0') << c.what;
  }
}

TEST_F(Layouts, SaysWhereItLookedAndHowToNameTheFolder) {
  panelsim::PluginSearch s = panelsim::FindPluginDir(At("empty"), nullptr, At("gone"));
  ASSERT_EQ(s.looked.size(), 4u);
  const std::string ext = host::PluginFileName("");
  EXPECT_EQ(s.looked[0], At("lib/panelsim/plugins") + ": no such folder");
  EXPECT_EQ(s.looked[1], At("../plugins") + ": no such folder");
  EXPECT_EQ(s.looked[2], At("empty/plugins") + ": no *" + ext + " files");
  EXPECT_EQ(s.looked[3], At("gone") + ": no such folder");

  std::string hint = panelsim::PluginDirHint(s, s.dir);
  for (const std::string& l : s.looked) EXPECT_NE(hint.find(l), std::string::npos) << hint;
  EXPECT_NE(hint.find("--plugins DIR"), std::string::npos) << hint;
  EXPECT_NE(hint.find("PANELSIM_PLUGINS"), std::string::npos) << hint;

  // The folder of a failed load comes from the plug-in's path: written with
  // a trailing slash or a "." it is still the folder the search chose.
  EXPECT_EQ(panelsim::PluginDirHint(s, s.dir + "/"), hint);
  EXPECT_EQ(panelsim::PluginDirHint(s, s.dir + "/./"), hint);

  // A folder given with --plugins is the only one that was looked at.
  hint = panelsim::PluginDirHint(s, At("elsewhere"));
  EXPECT_NE(hint.find(At("elsewhere") + " was given with --plugins"), std::string::npos) << hint;
  EXPECT_EQ(hint.find(At("gone")), std::string::npos) << hint;
  EXPECT_NE(hint.find("PANELSIM_PLUGINS"), std::string::npos) << hint;

  panelsim::PluginSearch v =
      panelsim::FindPluginDir(At("copy"), At("nowhere").c_str(), At("builtin"));
  ASSERT_EQ(v.looked.size(), 1u);
  EXPECT_EQ(v.looked[0], At("nowhere") + " (PANELSIM_PLUGINS): no such folder");
}

TEST(PluginDir, TheExecutableFolderIsKnown) {
  std::string dir = panelsim::ExecutableDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(fs::is_directory(host::NativePath(dir))) << dir;
}

}  // namespace
