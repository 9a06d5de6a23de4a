// Saves that fail (a full disk, a failed rename, a refused open, a target that is no regular
// file, a folder replaced by a file) tell the user which file and why, lose nothing the session
// made and leave the old file whole. A signal under the failure box, or a failure during a
// close that a signal started, ends the program with the session kept in the recovery file,
// which the next start offers back. A second program on the same data (another login) is
// refused. The program runs as main() runs it; where a signal or a second process is part of
// the case, in a process of its own (this test program run again as the program).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/path_utils.h"
#include "corvex/ostrel_doc.h"
#include "corvex/ui/chart_view_maker.h"
#include "corvex/ui/main_frame.h"
#include "corvex/ui/ostrel_app.h"
#include "corvex/ui/tests/corvex_home.h"
#include "corvex/ui/tests/corvex_program.h"
#include "geodesy/projection.h"
#include "overlays/exchange/shapefile.h"
#include "overlays/obj_waypoint.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/ui/end_signals.h"
#include "platform/ui/message_box.h"
#include "tests/child_process.h"
#include "tests/temp_dir.h"

namespace {

using vd::test::CorvexHome;
using vd::test::Program;

constexpr char kSessionMarkName[] = "Made this session";

struct SaveFailureAnswers : vd::test::ScriptedAnswers {
  std::optional<std::string> ChooseFile(const vd::ui::FileDialogRequest&) override {
    return file;
  }
  std::string file;
};

void AddSessionMark(COstrelDoc& doc, const std::string& name) {
  CObjWaypoint* mark = doc.NewMark();
  mark->Set(50.5, -4.5, name.c_str(), "", 10, 1);
  mark->name = name;
}

bool DocumentHasMark(COstrelDoc& doc, const std::string& name) {
  for (COstrelObject* object : *doc.GetObjectList())
    if (object->IsKindOf(CObjWaypoint::kClass) && object->name == name) return true;
  return false;
}

using vd::test::FileBytes;

// ---- every save kind, every failure ----

struct SaveKindRow {
  const char* name;
  // The file saved, in the home.
  std::function<std::string(CorvexHome&)> target;
  std::function<void(COstrelDoc&)> save;
};

std::function<std::string(CorvexHome&)> FileInHome(const char* name) {
  return [name](CorvexHome& home) { return home.File(name); };
}
void ExportAllObjects(COstrelDoc& doc) { doc.OnExport(false); }

const SaveKindRow kSaveKinds[] = {
    {"Save overlays", [](CorvexHome&) { return COstrelDoc::StandardUserDataPath(); },
     [](COstrelDoc& doc) { doc.OnSaveOverlays(); }},
    {"Save overlays as", FileInHome("copy.vdo"), [](COstrelDoc& doc) { doc.OnSaveOverlaysAs(); }},
    {"Export GPX", FileInHome("out.gpx"), ExportAllObjects},
    {"Export LOC", FileInHome("out.loc"), ExportAllObjects},
    {"Export tagged text", FileInHome("out.csv"), ExportAllObjects},
    {"Export shapefile", FileInHome("out.shp"), ExportAllObjects},
};

struct FailureRow {
  const char* name;
  std::optional<vd::os::FileFault> fault;  // on the target's name
  // Or the target made something else in the home: returns what the message gives as reason.
  std::function<std::string(const std::string& target)> replace;
  // The set a reader finds afterwards may be the new one: a shapefile commit that failed after
  // its journal is finished by the next reader.
  bool new_set_may_follow = false;
};

std::string ReplaceByFifoLink(const std::string& target) {
  const std::string fifo = target + ".fifo";
  vd::os::RemoveFile(target);
  if (::mkfifo(fifo.c_str(), 0644) != 0 || ::symlink(fifo.c_str(), target.c_str()) != 0) return "?";
  return "not a regular file";
}

std::string ReplaceByFolder(const std::string& target) {
  vd::os::RemoveFile(target);
  vd::os::MakeFolders(target);
  return "It is a folder";
}

const FailureRow kFailureRows[] = {
    {"disk full", vd::os::FileFault{vd::os::FileCall::kWrite, 1, true, ENOSPC, ""}, {}},
    {"write error", vd::os::FileFault{vd::os::FileCall::kWrite, 1, false, EIO, ""}, {}},
    {"refused open", vd::os::FileFault{vd::os::FileCall::kOpen, 1, true, EACCES, ""}, {}},
    {"failed sync", vd::os::FileFault{vd::os::FileCall::kSync, 1, true, EIO, ""}, {}},
    {"rename across devices", vd::os::FileFault{vd::os::FileCall::kRename, 1, true, EXDEV, ""}, {},
     true},
    {"link to a named pipe", std::nullopt, ReplaceByFifoLink},
    {"folder", std::nullopt, ReplaceByFolder},
};

TEST(SaveFailures, EverySaveKindNamesTheFileAndTheReasonAndKeepsTheOldFile) {
  for (const SaveKindRow& kind : kSaveKinds) {
    for (const FailureRow& failure : kFailureRows) {
      SCOPED_TRACE(std::string(kind.name) + ", " + failure.name);
      // The user-data file is not replaced by something else here (the next row needs it).
      if (failure.replace && std::string(kind.name) == "Save overlays") continue;
      CorvexHome home;
      SaveFailureAnswers answers;
      vd::ui::ScopedResponder responder(&answers);
      Program program;
      ASSERT_TRUE(program.started());
      COstrelDoc& doc = *program.document();
      const std::string target = kind.target(home);
      answers.file = target;
      AddSessionMark(doc, "Saved before");
      kind.save(doc);
      const std::string old_bytes = FileBytes(target);
      ASSERT_FALSE(old_bytes.empty());
      AddSessionMark(doc, kSessionMarkName);
      answers.asked.clear();
      std::string reason;
      if (failure.fault) {
        vd::os::FileFault fault = *failure.fault;
        fault.path_part = GetPathFileName(target);
        reason = std::strerror(fault.error);
        vd::os::InjectFileFault(fault);
      } else {
        reason = failure.replace(target);
      }
      kind.save(doc);
      vd::os::ClearFileFaults();
      // One message names the file and the reason.
      bool told = false;
      for (const std::string& text : answers.asked)
        told |= text.find(target) != std::string::npos && text.find(reason) != std::string::npos;
      EXPECT_TRUE(told) << "asked: " << ::testing::PrintToString(answers.asked);
      // Nothing the session made is lost: it is still in the document, and saves again once
      // the fault is gone.
      EXPECT_TRUE(DocumentHasMark(doc, kSessionMarkName));
      if (!failure.fault) {
        struct stat st;
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(reason == "It is a folder" ? S_ISDIR(st.st_mode) : S_ISLNK(st.st_mode))
            << "the target is still what it was";
        continue;
      }
      // The old file is whole (a shapefile set: read as the import reads it).
      if (std::string(kind.name) == "Export shapefile") {
        ObjectList read;
        ShapefileImportOptions options;
        options.name_template = "%NAME%";
        CProjection projection;
        projection.SetLatLong();
        const ExchangeRead result = ImportShapefile(target, read, options, projection);
        EXPECT_EQ(result.error, "");
        std::vector<std::string> names;
        for (COstrelObject* object : read) {
          names.push_back(object->name);
          object->Release();
        }
        const std::vector<std::string> old_set = {"Saved before"};
        const std::vector<std::string> new_set = {"Saved before", kSessionMarkName};
        EXPECT_TRUE(names == old_set || (failure.new_set_may_follow && names == new_set))
            << ::testing::PrintToString(names);
      } else {
        EXPECT_EQ(FileBytes(target), old_bytes);
      }
      answers.asked.clear();
      kind.save(doc);
      EXPECT_EQ(answers.asked, std::vector<std::string>{}) << "saves once the fault is gone";
    }
  }
}

// The overlay folder replaced by a file under the running program (a stick pulled and a file
// made in its place): Save overlays and the closing save say which file and why; No keeps the
// program open with the session's objects, and Yes ends it with them in the recovery file,
// which the next start offers back.
TEST(SaveFailures, OverlayFolderReplacedByAFileKeepsTheSession) {
  CorvexHome home;
  SaveFailureAnswers answers;
  answers.answers = {{"Quit anyway?", vd::ui::kIdNo}, {"Restore them?", vd::ui::kIdYes}};
  vd::ui::ScopedResponder responder(&answers);
  const std::string folder = home.DataFolder();
  {
    Program program;
    ASSERT_TRUE(program.started());
    AddSessionMark(*program.document(), kSessionMarkName);
    ASSERT_TRUE(vd::os::RenameFile(folder, folder + ".away"));
    ASSERT_TRUE(vd::os::SaveFileAtomically(folder, "a file where the folder was"));
    const std::string user_data = COstrelDoc::StandardUserDataPath();
    program.document()->OnSaveOverlays();
    ASSERT_FALSE(answers.asked.empty());
    EXPECT_NE(answers.asked.back().find(user_data + "\nNot a directory"), std::string::npos)
        << answers.asked.back();
    answers.asked.clear();
    EXPECT_FALSE(program.Quit()) << "No, the default, keeps the program open";
    ASSERT_FALSE(answers.asked.empty());
    EXPECT_NE(answers.asked.front().find("Not a directory"), std::string::npos);
    EXPECT_TRUE(DocumentHasMark(*program.document(), kSessionMarkName));
    answers.answers.front().second = vd::ui::kIdYes;
    EXPECT_TRUE(program.Quit());
  }
  EXPECT_EQ(FileBytes(folder), "a file where the folder was");
  ASSERT_TRUE(vd::os::FileExists(COstrelDoc::RecoveryFilePath()));
  ASSERT_TRUE(vd::os::RemoveFile(folder));
  ASSERT_TRUE(vd::os::RenameFile(folder + ".away", folder));
  answers.asked.clear();
  Program again;
  ASSERT_TRUE(again.started());
  EXPECT_TRUE(DocumentHasMark(*again.document(), kSessionMarkName));
}

// ---- signals ----

// Set in the process that plays the program: the case it runs.
constexpr char kSaveFailureCaseVariable[] = "VD_SAVE_FAILURE_CASE";
constexpr char kSecondProgramCase[] = "second";

// A visible message box whose text holds text.
bool FailureBoxSaying(const std::string& text) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible() && box->text().toStdString().find(text) != std::string::npos)
      return true;
  }
  return false;
}

struct SignalRow {
  const char* name;
  // The user closes the window and SIGTERM comes under the failure box; else SIGTERM starts
  // the close.
  bool under_box;
  // Instead of the injected full disk, a file-size limit (ulimit -f) that the session's user
  // data, and so its recovery file too, exceed: nothing can be kept, but the program ends
  // with a word, and the old user-data file stays whole.
  bool file_size_limit = false;
};

// Marks enough that their file exceeds the limit of the file-size row.
constexpr int kManyMarks = 1000;
constexpr rlim_t kFileSizeLimit = 16384;

// The program's part: started as main() starts it, a mark made, every write of the user-data
// file failing, then the close. Returns the exit code.
int RunAsFailingProgram(const SignalRow& c) {
  COstrelApp app;
  app.SetChartViewMaker(MakeChartViewWidget);
  if (vd::ui::CatchEndSignals()) {
    vd::ui::OnEndSignals(qApp, [&app] {
      if (CMainFrame* frame = app.GetMainFrame()) frame->CloseFrame();
    });
  }
  if (!app.InitInstance({"--no-splash"})) return 4;
  AddSessionMark(*app.Document(), kSessionMarkName);
  if (c.file_size_limit) {
    for (int i = 0; i < kManyMarks; ++i)
      AddSessionMark(*app.Document(), "Mark number " + std::to_string(i));
    const struct rlimit limit = {kFileSizeLimit, kFileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  } else {
    vd::os::InjectFileFault({vd::os::FileCall::kWrite, 1, true, ENOSPC,
                             GetPathFileName(COstrelDoc::StandardUserDataPath())});
  }
  QObject::connect(qApp, &QApplication::lastWindowClosed, qApp, &QApplication::quit);
  bool signalled = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (signalled || !FailureBoxSaying("Quit anyway?")) return;
    signalled = true;
    std::fprintf(stderr, "the failure box is up: SIGTERM\n");
    kill(getpid(), SIGTERM);
  });
  if (c.under_box) {
    watch.start(1);
    QTimer::singleShot(0, [&app] { app.GetMainFrame()->CloseFrame(); });
  } else {
    QTimer::singleShot(0, [] { kill(getpid(), SIGTERM); });
  }
  QApplication::exec();
  app.GetMainFrame()->CloseFrame();
  return app.ExitInstance();
}

class SignalDuringFailedSave : public testing::TestWithParam<SignalRow> {};

void PrintTo(const SignalRow& c, std::ostream* out) { *out << c.name; }

std::string ThisTestFilter() {
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  return std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name();
}

TEST_P(SignalDuringFailedSave, EndsTheProgramAndTheSessionComesBack) {
  const SignalRow& c = GetParam();
  if (vd::os::GetEnv(kSaveFailureCaseVariable)) {
    const int code = RunAsFailingProgram(c);
    std::fflush(nullptr);
    _exit(code);
  }
  CorvexHome home;
  const std::string user_data = COstrelDoc::StandardUserDataPath();
  if (c.file_size_limit) {
    vd::test::ScriptedAnswers answers;
    vd::ui::ScopedResponder responder(&answers);
    Program before;
    ASSERT_TRUE(before.started());
    AddSessionMark(*before.document(), "Saved before");
    ASSERT_TRUE(before.Quit());
  }
  const std::string old_user_data = FileBytes(user_data);
  const std::string log = home.File("program.log");
  vd::test::ChildProcess program;
  vd::test::ChildProcess::Options options;
  options.environment = {{kSaveFailureCaseVariable, c.name}, {"QT_QPA_PLATFORM", "offscreen"}};
  options.output_file = log;
  std::string error;
  ASSERT_TRUE(program.Start(vd::os::ProgramFolder() + "/corvex_ui_gui_tests", {ThisTestFilter()},
                            options, error))
      << error;
  // Generous: the program ends at once, but the machine may be busy.
  const std::optional<int> status = program.Wait(std::chrono::minutes(2));
  const std::string output = FileBytes(log);
  ASSERT_TRUE(status) << "the program did not end\n" << output;
  EXPECT_EQ(vd::test::DescribeWaitStatus(*status), "exit code 0") << output;
  if (c.under_box) { EXPECT_NE(output.find("the failure box is up"), std::string::npos) << output; }
  // It said on its way out what failed and where the session went.
  EXPECT_NE(output.find(c.file_size_limit ? "File too large" : "No space left on device"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find(COstrelDoc::RecoveryFilePath()), std::string::npos) << output;
  EXPECT_EQ(FileBytes(user_data), old_user_data) << "the old user-data file is whole";
  std::vector<vd::os::DirEntry> entries;
  ASSERT_TRUE(vd::os::ListFolder(home.DataFolder(), entries));
  for (const vd::os::DirEntry& entry : entries)
    EXPECT_FALSE(entry.name.ends_with(".tmp")) << "a temporary is left: " << entry.name;
  if (c.file_size_limit) {
    EXPECT_FALSE(vd::os::FileExists(COstrelDoc::RecoveryFilePath()));
    return;
  }

  vd::test::ScriptedAnswers answers;
  answers.answers = {{"Restore them?", vd::ui::kIdYes}};
  vd::ui::ScopedResponder responder(&answers);
  Program again;
  ASSERT_TRUE(again.started());
  EXPECT_TRUE(DocumentHasMark(*again.document(), kSessionMarkName));
  // Saved to the user-data file at this close, and not offered again.
  EXPECT_TRUE(again.Quit());
  EXPECT_FALSE(vd::os::FileExists(COstrelDoc::RecoveryFilePath()));
  answers.asked.clear();
  Program third;
  ASSERT_TRUE(third.started());
  EXPECT_TRUE(DocumentHasMark(*third.document(), kSessionMarkName));
  for (const std::string& asked : answers.asked)
    EXPECT_EQ(asked.find("Restore them?"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignalDuringFailedSave,
                         testing::Values(SignalRow{"UnderTheFailureBox", true},
                                         SignalRow{"SignalDrivenClose", false},
                                         SignalRow{"FileSizeLimit", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- two programs on one home ----

// The second program, under another login (a runtime folder of its own): it starts, or is
// refused with a message; it prints what it was told and exits with the start's result.
int RunAsTheSecondProgram() {
  vd::test::ScriptedAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  COstrelApp app;
  app.SetChartViewMaker(MakeChartViewWidget);
  const bool started = app.InitInstance({"--no-splash"});
  for (const std::string& text : answers.asked) std::fprintf(stderr, "told: %s\n", text.c_str());
  if (!started) return 1;
  AddSessionMark(*app.Document(), "Second's");
  app.GetMainFrame()->CloseFrame();
  app.ExitInstance();
  return 0;
}

TEST(SaveFailures, SecondProgramOnTheSameDataIsRefusedWhileTheFirstRuns) {
  if (vd::os::GetEnv(kSaveFailureCaseVariable)) {
    const int code = RunAsTheSecondProgram();
    std::fflush(nullptr);
    _exit(code);
  }
  CorvexHome home;
  vd::test::ScriptedAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  const auto run_second = [&](std::string& output) -> int {
    const std::string log = home.File("second.log");
    vd::os::RemoveFile(log);
    vd::os::MakeFolders(home.File("run2"));
    ::chmod(home.File("run2").c_str(), 0700);
    vd::test::ChildProcess second;
    vd::test::ChildProcess::Options options;
    options.environment = {{kSaveFailureCaseVariable, kSecondProgramCase},
                           {"QT_QPA_PLATFORM", "offscreen"},
                           {"XDG_RUNTIME_DIR", home.File("run2")}};
    options.output_file = log;
    std::string error;
    if (!second.Start(vd::os::ProgramFolder() + "/corvex_ui_gui_tests", {ThisTestFilter()}, options,
                      error)) {
      ADD_FAILURE() << error;
      return -1;
    }
    const std::optional<int> status = second.Wait(std::chrono::minutes(2));
    output = FileBytes(log);
    if (!status) return -1;
    return vd::test::DescribeWaitStatus(*status) == "exit code 0"   ? 0
           : vd::test::DescribeWaitStatus(*status) == "exit code 1" ? 1
                                                                    : -1;
  };
  {
    Program first;
    ASSERT_TRUE(first.started());
    AddSessionMark(*first.document(), "First's");
    std::string output;
    EXPECT_EQ(run_second(output), 1) << output;
    EXPECT_NE(output.find("told: Another Corvex"), std::string::npos) << output;
    EXPECT_NE(output.find(home.DataFolder()), std::string::npos) << output;
    EXPECT_TRUE(first.Quit());
  }
  // Once the first has ended, the second starts and saves its own mark beside the first's.
  std::string output;
  EXPECT_EQ(run_second(output), 0) << output;
  Program again;
  ASSERT_TRUE(again.started());
  EXPECT_TRUE(DocumentHasMark(*again.document(), "First's"));
  EXPECT_TRUE(DocumentHasMark(*again.document(), "Second's"));
}

}  // namespace
