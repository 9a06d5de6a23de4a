// The program's own folders in the user's data folder.
#include "core/standard_folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/environment.h"
#include "tests/temp_dir.h"

namespace {

// Puts HOME into a temporary folder and XDG_DATA_HOME as a case gives it, and puts both back.
class LocalDataFolders : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) saved_.push_back({name, vd::os::GetEnv(name)});
    vd::os::SetEnv("HOME", dir_.path());
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) vd::os::SetEnv(name, *value);
      else vd::os::UnsetEnv(name);
    }
  }
  vd::test::TempDir dir_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(LocalDataFolders, NamedFolderLiesInTheMakersFolderOfTheUsersDataFolder) {
  const std::string standard = dir_.path() + "/.local/share/Vardune/syncdata";
  const struct {
    std::optional<std::string> setting;
    std::string folder;
  } cases[] = {
      {std::nullopt, standard},
      {"", standard},
      // A relative setting would put the user's data wherever the program was started.
      {"relative/data", standard},
      {dir_.File("data"), dir_.File("data") + "/Vardune/syncdata"},
  };
  for (const auto& c : cases) {
    if (c.setting) vd::os::SetEnv("XDG_DATA_HOME", *c.setting);
    else vd::os::UnsetEnv("XDG_DATA_HOME");
    EXPECT_EQ(GetLocalDataFolder("syncdata"), c.folder) << c.setting.value_or("(unset)");
    EXPECT_EQ(GetLocalAppDataFolder("/syncdata"), c.folder);
  }
}

}  // namespace
