// The program ended from outside (log-out, kill: SIGTERM) while one of its dialogs, message
// boxes or progress windows is up: the dialog ends first, then the program, saving as a normal
// close does, with exit code 0 and nothing crashed. Each case runs the program in a process of
// its own (this test program run again as the program, its loop and its signal handling as the
// program's main sets them up); the dialog is found by what it is, and the signal is sent once
// it shows. Afterwards the program, started again in the same home, reads its configuration
// document and user data back, with the mark made in the ended run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/ui/progress_template.h"
#include "corvex/command_ids.h"
#include "corvex/ostrel_doc.h"
#include "corvex/ostrel_view.h"
#include "corvex/ui/chart_view_maker.h"
#include "corvex/ui/main_frame.h"
#include "corvex/ui/ostrel_app.h"
#include "corvex/ui/tests/corvex_home.h"
#include "corvex/ui/tests/corvex_program.h"
#include "overlays/obj_waypoint.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/process.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/end_signals.h"
#include "tests/chart_fixture.h"
#include "tests/child_process.h"

namespace {

using vd::test::CorvexHome;
using vd::test::Program;

// Set in the process that plays the program: the case it runs.
constexpr char kCaseVariable[] = "VD_END_UNDER_DIALOG_CASE";
constexpr char kMarkName[] = "Made before the end";
// The program's exit code when the dialog never showed (nothing was tested).
constexpr int kNeverShown = 3;

std::string SampleFolder() { return vd::os::ProgramFolder() + "/../../sample"; }
std::string SampleChart() { return SampleFolder() + "/Sample Chart.qct"; }

// The home as scripts/run leaves it for a first start: the sample track is the GPS input.
void SampleTrackAsGpsInput(CorvexHome& home) {
  home.FirstStart();
  const vd::os::SpawnResult set_up =
      vd::os::Spawn(vd::os::ProgramFolder() + "/../tools/sample_setup",
                    {SampleFolder() + "/Sample Track.nmea", SampleFolder()}, true);
  ASSERT_TRUE(set_up.started) << set_up.error;
  ASSERT_EQ(set_up.exit_code, 0);
}

// A visible window of the program's own dialog kind titled title.
vd::ui::DialogWindow* DialogTitled(const std::string& title) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = dynamic_cast<vd::ui::DialogWindow*>(w);
    if (dialog && dialog->isVisible() && dialog->windowTitle().toStdString() == title) return dialog;
  }
  return nullptr;
}

// A visible progress window whose message starts with text.
bool ProgressWindowSaying(const std::string& text) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* dialog = dynamic_cast<vd::ui::DialogWindow*>(w);
    if (dialog && dialog->isVisible() && dialog->Control(kProgressBarControl) &&
        dialog->ItemText(kProgressMessageControl).rfind(text, 0) == 0) {
      return true;
    }
  }
  return false;
}

// A visible message box whose text holds text.
bool MessageBoxSaying(const std::string& text) {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box && box->isVisible() && box->text().toStdString().find(text) != std::string::npos)
      return true;
  }
  return false;
}

// Marks enough that reading them takes a while under the progress window.
void WriteLargeGpx(const std::string& path) {
  std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\">\n";
  char line[160];
  for (int i = 0; i < 200'000; ++i) {
    std::snprintf(line, sizeof line, "<wpt lat=\"%.6f\" lon=\"%.6f\"><name>P%d</name></wpt>\n",
                  50.0 + (i % 300) * 1e-3, -4.0 + (i / 300) * 1e-3, i);
    gpx += line;
  }
  gpx += "</gpx>\n";
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, gpx));
}

// A reference file whose original (a chart of some megabytes, so that its copy into the
// reference's place takes a while) lies in another folder.
void WriteReferenceChart(const CorvexHome& home) {
  vd::test::ChartFixture original;
  original.width = original.height = 40;
  const std::string original_path = home.File("disk/original.qct");
  vd::os::MakeFolders(home.File("disk"));
  ASSERT_TRUE(vd::test::WriteChartFixture(original_path, original));
  vd::test::ChartFixture reference;
  reference.reference = true;
  reference.texts = {{kQctOriginalName, original_path}};
  ASSERT_TRUE(vd::test::WriteChartFixture(home.File("reference.qct"), reference));
}

struct Case {
  const char* name;
  // Makes what the case needs in the home (in the test's process).
  std::function<void(CorvexHome&)> prepare;
  // The program's arguments after "--no-splash", from the home's folder.
  std::function<std::vector<std::string>(const std::string& home)> args;
  // What the user does to bring the dialog up, from the program's loop; empty: it comes up by
  // itself.
  std::function<void(COstrelApp&)> open;
  // The dialog is up.
  std::function<bool()> up;
};

std::vector<std::string> NoArgs(const std::string&) { return {}; }
std::vector<std::string> WithSample(const std::string&) { return {SampleChart()}; }
std::function<void(COstrelApp&)> Command(int id) {
  return [id](COstrelApp& app) { app.GetMainFrame()->RouteCommand(id); };
}
std::function<bool()> Titled(const char* title) {
  return [title] { return DialogTitled(title) != nullptr; };
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"NoChartsFoundBox", [](CorvexHome& home) { home.FirstStart(); }, NoArgs, {},
       [] { return MessageBoxSaying("No chart or map files found"); }},
      {"GpsDemoQuestion", SampleTrackAsGpsInput, WithSample, {},
       [] { return MessageBoxSaying("GPS Demo?"); }},
      {"MapList", {}, WithSample, Command(kCmdMapList), Titled("Map List")},
      {"MarkProperties", {}, NoArgs,
       [](COstrelApp& app) {
         for (COstrelObject* object : *app.Document()->GetObjectList())
           if (object->name == kMarkName) object->Select(true);
         app.GetMainFrame()->RouteCommand(kCmdProperties);
       },
       Titled(kMarkName)},
      {"Print", {}, WithSample, Command(COstrelView::kCmdPrintMap), Titled("Print")},
      {"ImageExport", {}, WithSample, Command(COstrelView::kCmdExportImage),
       Titled("Map Image Export")},
      {"GpsSetup", {}, NoArgs, Command(32809), Titled("GPS Setup")},
      {"FindPlace", {}, NoArgs, Command(kCmdFindPlace), Titled("Find Location")},
      {"MapShop", {}, WithSample, Command(33656), Titled("Kartovia")},
      {"ImportProgress", [](CorvexHome& home) { WriteLargeGpx(home.File("passage.gpx")); },
       [](const std::string& home) { return std::vector<std::string>{home + "/passage.gpx"}; },
       {}, [] { return ProgressWindowSaying("Importing passage.gpx"); }},
      {"ChartCopyProgress", [](CorvexHome& home) { WriteReferenceChart(home); },
       [](const std::string& home) { return std::vector<std::string>{home + "/reference.qct"}; },
       {}, [] { return ProgressWindowSaying("Copying "); }},
  };
  return cases;
}

// The program's part, in the process of its own: started as main() starts it, a mark made,
// the dialog brought up, SIGTERM sent to itself once it shows. Returns the exit code.
int RunAsTheProgram(const Case& c) {
  COstrelApp app;
  app.SetChartViewMaker(MakeChartViewWidget);
  bool signalled = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (signalled || !c.up()) return;
    signalled = true;
    std::fprintf(stderr, "the dialog is up: SIGTERM\n");
    kill(getpid(), SIGTERM);
  });
  watch.start(1);
  if (vd::ui::CatchEndSignals()) {
    vd::ui::OnEndSignals(qApp, [&app] {
      if (CMainFrame* frame = app.GetMainFrame()) frame->CloseFrame();
    });
  }
  std::vector<std::string> args = {"--no-splash"};
  for (const std::string& arg : c.args(*vd::os::GetEnv("HOME"))) args.push_back(arg);
  if (!app.InitInstance(args)) return app.exit_code() ? app.exit_code() : 4;
  CObjWaypoint* mark = app.Document()->NewMark();
  mark->Set(50.5, -4.5, kMarkName, "", 10, 1);
  mark->name = kMarkName;
  QObject::connect(qApp, &QApplication::lastWindowClosed, qApp, &QApplication::quit);
  if (c.open) QTimer::singleShot(0, [&] { c.open(app); });
  // Says what is up instead when the dialog does not come.
  QTimer::singleShot(std::chrono::seconds(150), [&] {
    if (signalled) return;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) std::fprintf(stderr, "up: \"%s\"\n", qPrintable(w->windowTitle()));
    std::fflush(nullptr);
    _exit(kNeverShown);
  });
  QApplication::exec();
  app.GetMainFrame()->CloseFrame();
  const int code = app.ExitInstance();
  if (!signalled) {
    std::fprintf(stderr, "the dialog never showed\n");
    return kNeverShown;
  }
  return code;
}

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class EndUnderDialog : public testing::TestWithParam<Case> {};

TEST_P(EndUnderDialog, EndsTheDialogThenTheProgramSavingFirst) {
  const Case& c = GetParam();
  if (vd::os::GetEnv(kCaseVariable)) {
    const int code = RunAsTheProgram(c);
    std::fflush(nullptr);
    _exit(code);
  }
  CorvexHome home;
  if (c.prepare) { ASSERT_NO_FATAL_FAILURE(c.prepare(home)); }
  const std::string log = home.File("program.log");
  vd::test::ChildProcess program;
  vd::test::ChildProcess::Options options;
  options.environment = {{kCaseVariable, c.name}, {"QT_QPA_PLATFORM", "offscreen"}};
  options.output_file = log;
  std::string error;
  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  const std::string self = std::string(test.test_suite_name()) + "." + test.name();
  ASSERT_TRUE(program.Start(vd::os::ProgramFolder() + "/corvex_ui_gui_tests",
                            {"--gtest_filter=" + self}, options, error))
      << error;
  const std::optional<int> status = program.Wait(std::chrono::minutes(5));
  std::string output;
  vd::os::ReadWholeFile(log, output);
  ASSERT_TRUE(status) << "the program did not end\n" << output;
  EXPECT_EQ(vd::test::DescribeWaitStatus(*status), "exit code 0") << output;
  EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;

  // Started again in the same home, it reads both files whole, with the mark of the ended run.
  vd::test::ScriptedAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  Program again;
  ASSERT_TRUE(again.started());
  bool kept = false;
  for (COstrelObject* object : *again.document()->GetObjectList())
    kept |= object->IsKindOf(CObjWaypoint::kClass) && object->name == kMarkName;
  EXPECT_TRUE(kept) << "the mark made before the end is kept";
  for (const std::string& asked : answers.asked) {
    EXPECT_EQ(asked.find("corrupt"), std::string::npos) << asked;
    EXPECT_EQ(asked.find("damaged"), std::string::npos) << asked;
  }
}

// The user closes the main window while an import runs under its progress window (the import
// named on the command line, or chosen in File > Import): the import stops as by Cancel, then
// the window closes and the program ends, the document going only after the import has let go
// of it (the sanitizer build checks that nothing is touched after it is freed).
TEST(CloseDuringWork, ClosingTheWindowDuringAnImportStopsItThenCloses) {
  struct ImportAnswer : vd::test::ScriptedAnswers {
    std::optional<std::string> ChooseFile(const vd::ui::FileDialogRequest&) override {
      return path;
    }
    std::string path;
  };
  for (const bool from_command_line : {true, false}) {
    SCOPED_TRACE(from_command_line ? "command line" : "File > Import");
    CorvexHome home;
    const std::string gpx = home.File("passage.gpx");
    ASSERT_NO_FATAL_FAILURE(WriteLargeGpx(gpx));
    ImportAnswer answers;
    answers.path = gpx;
    vd::ui::ScopedResponder responder(&answers);
    bool closed_under_import = false;
    QTimer user;
    std::optional<Program> program;
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (closed_under_import || !ProgressWindowSaying("Importing passage.gpx")) return;
      closed_under_import = true;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* frame = dynamic_cast<CMainFrame*>(w)) frame->close();
    });
    user.start(1);
    program.emplace(from_command_line ? std::vector<std::string>{"--no-splash", gpx}
                                      : std::vector<std::string>{"--no-splash"});
    ASSERT_TRUE(program->started());
    if (!from_command_line) program->frame().RouteCommand(kCmdImport);
    user.stop();
    ASSERT_TRUE(closed_under_import) << "the import's progress window showed";
    ASSERT_TRUE(vd::test::ProcessEventsUntil([&] { return !program->frame().isVisible(); }))
        << "the window closes once the import has stopped";
    EXPECT_EQ(program->app().Document(), nullptr) << "the document went with the window";
    EXPECT_TRUE(program->Quit());
  }
}

INSTANTIATE_TEST_SUITE_P(Walk, EndUnderDialog, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
