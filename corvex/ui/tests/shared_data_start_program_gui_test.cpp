// Programs that share settings and a data folder: a lock that an ended program of another login
// left in the data folder refuses no start, one that a running program holds does (naming the
// folder); a second program refused at its start changes no byte of the settings or the data,
// so that the program that keeps running still flies over its own chart in 3D.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "charts/tests/qed_fixture.h"
#include "core/persistent_value.h"
#include "corvex/ostrel_view.h"
#include "corvex/ui/chart_view_maker.h"
#include "corvex/ui/chart_view_widget.h"
#include "corvex/ui/main_frame.h"
#include "corvex/ui/tests/corvex_home.h"
#include "corvex/ui/tests/corvex_program.h"
#include "overlays/obj_route.h"
#include "overlays/ostrel_object.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/ipc_channel.h"
#include "platform/os/profile_store.h"
#include "tests/chart_fixture.h"
#include "tests/child_process.h"
#include "tests/xvfb.h"

namespace shared_data_start_test {

using vd::test::CorvexHome;
using vd::test::ProcessEventsUntil;
using vd::test::Program;
using vd::test::ScriptedAnswers;

constexpr char kUserDataLock[] = ".corvex-user-data.lock";
constexpr char kRefused[] = "Another Corvex (under another login, say) is using the marks, routes "
                            "and tracks in ";

// ---- a lock in the data folder ----

// A lock file as another login's program leaves it in the data folder: readable by all (as this
// build leaves it), or private to that login (as earlier builds left it). Only root can give a
// file away; elsewhere the file stays this login's and the fault seam refuses its opening, as the
// system refuses it to another login. A running program holds it. A lock file that cannot be
// opened at all (the disk fails) is no running program either.
struct LockRow {
  const char* what;
  mode_t mode;
  int open_error;       // what the fault seam makes the program's opening of it fail with
  bool open_fails_always;
  bool running;
};
constexpr LockRow kLockRows[] = {
    {"ended, readable by all", 0644, 0, false, false},
    {"ended, private to another login", 0600, EACCES, false, false},
    {"running, readable by all", 0644, 0, false, true},
    {"running, private to another login", 0600, EACCES, false, true},
    {"cannot be opened", 0644, EIO, true, false},
};

TEST(SharedDataStart, OnlyALockOfARunningProgramRefusesTheStart) {
  for (const LockRow& row : kLockRows) {
    SCOPED_TRACE(row.what);
    CorvexHome home;
    ScriptedAnswers answers;
    vd::ui::ScopedResponder responder(&answers);
    const std::string lock = home.DataFolder() + "/" + kUserDataLock;
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, row.mode), 0);
    if (::geteuid() == 0) {
      ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    }
    if (row.running) {
      ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    } else {
      ::close(fd);
    }
    if (row.open_error) {
      vd::os::InjectFileFault(
          {vd::os::FileCall::kOpen, 1, row.open_fails_always, row.open_error, kUserDataLock});
    }
    {
      Program program;
      vd::os::ClearFileFaults();
      EXPECT_EQ(program.started(), !row.running);
      if (row.running) {
        EXPECT_EQ(answers.asked, std::vector<std::string>{
                                     kRefused + home.DataFolder() +
                                     "\nClose it, then start this one again."});
      } else {
        EXPECT_TRUE(answers.asked.empty()) << testing::PrintToString(answers.asked);
        EXPECT_TRUE(program.Quit());
      }
    }
    if (row.running) ::close(fd);
  }
}

// ---- a second program refused at its start ----

constexpr char kSecondProgramVariable[] = "VD_SHARED_DATA_SECOND_PROGRAM";

std::string ThisTestFilter() {
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  return std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name();
}

// Every file under the folders, with its bytes (folders and links by their kind).
std::map<std::string, std::string> FilesUnder(const std::vector<std::string>& folders) {
  std::map<std::string, std::string> files;
  for (const std::string& folder : folders) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      const std::string path = it->path().string();
      if (it->is_symlink()) {
        files[path] = "link to " + std::filesystem::read_symlink(it->path()).string();
      } else if (it->is_directory()) {
        files[path] = "folder";
      } else if (!vd::os::ReadWholeFile(path, files[path])) {
        files[path] = "unreadable";
      }
    }
  }
  return files;
}

// The viewer's saved view: small textures and video, its help page taken as shown (48 bytes,
// as the viewer keeps them).
void SaveSmallViewerParameters() {
  std::vector<uint8_t> record(48, 0);
  const auto put = [&](size_t at, const auto& value) {
    std::memcpy(record.data() + at, &value, sizeof value);
  };
  put(0, 0.7853982f);  // field of view
  put(4, 1.0f);        // light direction
  put(8, 0.0f);
  put(12, -0.5f);
  put(16, 2.0f);  // exaggeration
  put(20, uint32_t{0x00C8B4B4});  // sky
  record[24] = 1;                 // help shown
  put(28, int32_t{160});          // video width, height, frame rate
  put(32, int32_t{96});
  put(36, int32_t{15});
  put(40, int32_t{64});  // texture size
  put(44, 6.0f);         // horizon factor
  vd::os::ProfileStore("Software\\Vardune\\lumex_v2\\lumex")
      .SetBinary("settings", "viewparam4", record);
}

// A chart of one colour over flat terrain: the chart file with its elevation file beside it.
constexpr uint8_t kChartIndex = 20;  // red 235, green 40, blue 20 in the fixture's palette
std::string WriteChartOverTerrain(const CorvexHome& home) {
  vd::os::MakeFolders(home.File("charts"));
  vd::test::ChartFixture chart;
  chart.width = 4;
  chart.height = 4;
  chart.georef = vd::test::ChartFixture::LinearGeoref(50.1, -5.1, 1.0 / 3600);
  chart.image.assign(size_t(4 * 64) * (4 * 64), kChartIndex);
  const std::string path = home.File("charts/Fly.qct");
  EXPECT_TRUE(vd::test::WriteChartFixture(path, chart));
  vd::test::QedFixture terrain = vd::test::FlyAreaElevation();
  terrain.height = [](int, int) { return 40; };
  EXPECT_TRUE(vd::test::WriteQedFile(home.File("charts/Fly.qed"), terrain));
  return path;
}

COstrelView* ChartViewOf(Program& program) {
  for (QWidget* child : program.frame().findChildren<QWidget*>()) {
    auto* widget = dynamic_cast<CChartViewWidget*>(child);
    if (widget && widget->view() && widget->view()->chart()) return widget->view();
  }
  return nullptr;
}

// Pixels of the screen in the chart's colour, lit or fogged: red well above green and blue.
// The sky, and terrain without its chart, are grey or blue.
size_t ChartColouredPixels(const vd::test::RgbImage& shot) {
  return static_cast<size_t>(std::count_if(shot.pixels.begin(), shot.pixels.end(), [](uint32_t c) {
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    return r > g + 60 && r > b + 60;
  }));
}

// The second program: a runtime folder of its own (so the hand-over does not reach the first),
// the same settings and data. It prints what it was told and exits 0 when it started.
int RunAsTheSecondProgram() {
  ScriptedAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  COstrelApp app;
  app.SetChartViewMaker(MakeChartViewWidget);
  const bool started = app.InitInstance({"--no-splash"});
  for (const std::string& text : answers.asked) std::fprintf(stderr, "told: %s\n", text.c_str());
  if (started) {
    app.GetMainFrame()->CloseFrame();
    app.ExitInstance();
  }
  return started ? 0 : 1;
}

TEST(SharedDataStart, ARefusedSecondProgramChangesNothingAndTheFirstStillFliesOverItsChart) {
  if (vd::os::GetEnv(kSecondProgramVariable)) {
    const int code = RunAsTheSecondProgram();
    std::fflush(nullptr);
    _exit(code);
  }
  // How the first program was started: as usual, or with its configuration document named
  // (then the settings hold no configuration path, which the second must not write either).
  for (const bool document_named : {false, true}) {
    SCOPED_TRACE(document_named ? "first started with its document named" : "first started");
    CorvexHome home;
    ScriptedAnswers answers;
    vd::ui::ScopedResponder responder(&answers);
    const std::string chart = WriteChartOverTerrain(home);
    SaveSmallViewerParameters();
    std::vector<std::string> args = {"--no-splash", chart};
    if (document_named) args.push_back(home.ConfigDocument());
    Program first(args);
    ASSERT_TRUE(first.started());
    COstrelView* view = nullptr;
    ASSERT_TRUE(ProcessEventsUntil([&] { return (view = ChartViewOf(first)) != nullptr; }));
    vd::test::DrainEvents();
    const std::string published = first.app().temp_folder;
    EXPECT_EQ(vd::os::ProfileStore("Software\\Vardune").GetString("", "temp_folder"), published);
    if (document_named) {
      ASSERT_FALSE(vd::OpenAppProfile().GetString("settings", "default_vdn_file_6"));
    }

    const std::vector<std::string> shared = {home.File(".config"), home.File(".local"),
                                             home.File("Documents")};
    const std::map<std::string, std::string> before = FilesUnder(shared);
    ASSERT_TRUE(vd::os::MakeFolders(home.File("run2")));
    ASSERT_EQ(::chmod(home.File("run2").c_str(), 0700), 0);
    vd::test::ChildProcess second;
    vd::test::ChildProcess::Options options;
    options.environment = {{kSecondProgramVariable, "1"},
                           {"QT_QPA_PLATFORM", "offscreen"},
                           {"XDG_RUNTIME_DIR", home.File("run2")}};
    options.output_file = home.File("second.log");
    std::string error;
    ASSERT_TRUE(second.Start(vd::os::ProgramFolder() + "/corvex_ui_gui_tests", {ThisTestFilter()},
                             options, error))
        << error;
    const std::optional<int> status = second.Wait(std::chrono::minutes(2));
    std::string output;
    vd::os::ReadWholeFile(options.output_file, output);
    ASSERT_TRUE(status) << output;
    EXPECT_EQ(vd::test::DescribeWaitStatus(*status), "exit code 1") << output;
    EXPECT_NE(output.find(std::string("told: ") + kRefused + home.DataFolder()), std::string::npos)
        << output;
    const std::map<std::string, std::string> after = FilesUnder(shared);
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [path, bytes] : before) {
      const auto now = after.find(path);
      EXPECT_TRUE(now != after.end() && now->second == bytes) << path << " changed";
    }
    for (const auto& [path, bytes] : after) EXPECT_TRUE(before.count(path)) << path << " is new";
    if (document_named) continue;

    // The first program's 3D Fly-through along a route over its chart: the viewer, a program
    // of its own on a virtual display, shows the terrain with the chart on it.
    if (!vd::test::Xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    vd::test::Xvfb display;
    ASSERT_TRUE(display.Start(1024, 768, error)) << error;
    const std::map<std::string, std::optional<std::string>> viewer_environment = {
        {"DISPLAY", display.display()}, {"QT_QPA_PLATFORM", "xcb"}};
    std::map<std::string, std::optional<std::string>> saved;
    for (const auto& [name, value] : viewer_environment) {
      saved[name] = vd::os::GetEnv(name);
      vd::os::SetEnv(name, *value);
    }
    CObjRoute* route = first.document()->NewRoute();
    {
      CCurrentOwnerScope owner(first.document());
      for (const double lon : {-5.075, -5.06, -5.045}) {
        route->OnLButtonDown(CLatLon(50.06, lon), nullptr);
        route->OnLButtonUp(CLatLon(50.06, lon));
      }
      route->EndEditing();
      route->Select(true);
    }
    EXPECT_TRUE(view->OnCommand(COstrelView::kCmdRouteFlyThrough));
    for (const auto& [name, value] : saved) {
      if (value) {
        vd::os::SetEnv(name, *value);
      } else {
        vd::os::UnsetEnv(name);
      }
    }
    EXPECT_TRUE(answers.asked.empty()) << testing::PrintToString(answers.asked);
    // The chart program answers the viewer's texture requests while it waits.
    size_t coloured = 0;
    int turns = 0;
    std::optional<vd::test::RgbImage> shot;
    const bool draped = ProcessEventsUntil(
        [&] {
          if (++turns % 20 != 0) return false;
          shot = display.Screenshot(error);
          coloured = shot ? ChartColouredPixels(*shot) : 0;
          return shot && coloured > shot->pixels.size() / 20;
        },
        180000);
    EXPECT_TRUE(draped) << "chart-coloured pixels: " << coloured << "; " << error;
    EXPECT_TRUE(vd::os::FileExists(published + "/lumex.dat"));
    // Closing the chart program closes the viewer.
    EXPECT_TRUE(first.Quit());
    EXPECT_TRUE(ProcessEventsUntil([] { return !vd::os::IpcWindowExists(kViewerWindowClass); }));
  }
}

}  // namespace shared_data_start_test
