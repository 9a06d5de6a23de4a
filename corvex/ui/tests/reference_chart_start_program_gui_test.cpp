// A reference file (a chart header whose original lies elsewhere) opened as the program starts,
// named on the command line or reopened as the last chart, in a fresh home and in one used
// before: the original is copied into the reference's place under a progress window, and the
// window then shows the chart's pixels without the user zooming; the chart chooser, whose offer
// waits while start-up works, never comes up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QImage>
#include <string>
#include <vector>

#include "corvex/ostrel_view.h"
#include "corvex/ui/child_frame.h"
#include "corvex/ui/tests/corvex_home.h"
#include "corvex/ui/tests/corvex_program.h"
#include "corvex/ui/tests/program_chart_window.h"
#include "platform/os/files.h"
#include "platform/ui/dialog_window.h"
#include "tests/chart_fixture.h"

namespace {

using vd::test::CorvexHome;
using vd::test::PlainChart;
using vd::test::Program;

// The titles of the dialog windows shown while it lives.
class ShownDialogs : public QObject {
 public:
  ShownDialogs() { QCoreApplication::instance()->installEventFilter(this); }
  ~ShownDialogs() override { QCoreApplication::instance()->removeEventFilter(this); }
  std::vector<std::string> titles;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* dialog = dynamic_cast<vd::ui::DialogWindow*>(watched))
        titles.push_back(dialog->windowTitle().toStdString());
    }
    return false;
  }
};

// Puts a reference file at path whose original is the plain chart, moved into another folder.
void MakeReference(const CorvexHome& home, const std::string& path) {
  const std::string plain = vd::test::WritePlainChart(home);
  ASSERT_FALSE(plain.empty());
  vd::os::MakeFolders(home.File("disk"));
  const std::string original = home.File("disk/original.qct");
  ASSERT_TRUE(vd::os::RenameFile(plain, original));
  vd::test::ChartFixture reference;
  reference.reference = true;
  reference.texts = {{kQctOriginalName, original}};
  ASSERT_TRUE(vd::test::WriteChartFixture(path, reference));
}

// The view's pixels in the plain chart's colour.
int64_t ChartPixels(COstrelView& view) {
  const QImage pixels = vd::test::WindowPixels(view);
  int64_t chart = 0;
  for (int y = 0; y < pixels.height(); ++y)
    for (int x = 0; x < pixels.width(); ++x) chart += pixels.pixelColor(x, y) == QColor(191, 128, 64);
  return chart;
}

// The program started with args shows the reference's chart in its one chart window, drawn,
// with no chooser offered.
void ExpectChartShown(const std::vector<std::string>& args, const std::string& reference) {
  vd::test::ScriptedAnswers answers;
  vd::ui::ScopedResponder responder(&answers);
  ShownDialogs shown;
  Program program(args);
  ASSERT_TRUE(program.started());
  ASSERT_EQ(program.frame().ChartFrames().size(), 1u);
  auto* view = dynamic_cast<COstrelView*>(program.frame().ChartFrames().front()->view());
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(vd::test::ProcessEventsUntil(
      [&] { return view->client_size().cx > 100 && view->chart(); }));
  vd::test::DrainEvents();  // what start-up left queued runs, the chooser's offer among it
  EXPECT_EQ(view->GetChartPath(), reference);
  // The plain chart, 256 pixels square, is drawn.
  EXPECT_GT(ChartPixels(*view), 50 * 50) << "the chart's pixels are on the screen";
  for (const std::string& title : shown.titles) EXPECT_NE(title, "Map List");
  EXPECT_TRUE(answers.asked.empty()) << testing::PrintToString(answers.asked);
  EXPECT_TRUE(program.Quit());
}

TEST(ReferenceChartAtStart, NamedOnTheCommandLineShowsItsChart) {
  for (const bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "fresh home" : "home used before");
    CorvexHome home;
    if (fresh) home.FirstStart();
    const std::string reference = home.File("reference.qct");
    ASSERT_NO_FATAL_FAILURE(MakeReference(home, reference));
    ExpectChartShown({"--no-splash", reference}, reference);
  }
}

TEST(ReferenceChartAtStart, ReopenedAsTheLastChartShowsItsChart) {
  for (const bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "first run in a fresh home" : "home used before");
    CorvexHome home;
    if (fresh) home.FirstStart();
    // A run that ends with the chart shown: the next start reopens it. Its file then becomes a
    // reference file (the chart moved to a disk).
    const std::string chart = vd::test::WritePlainChart(home);
    {
      vd::test::ScriptedAnswers answers;
      vd::ui::ScopedResponder responder(&answers);
      Program first({"--no-splash", chart});
      ASSERT_TRUE(first.started());
      ASSERT_TRUE(first.Quit());
    }
    ASSERT_NO_FATAL_FAILURE(MakeReference(home, chart));
    ExpectChartShown({"--no-splash"}, chart);
  }
}

}  // namespace
