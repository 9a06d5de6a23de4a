// Printing in the started program: the print commands, the print options dialog, print-area
// mode with its boxes and tool bar, pages written through the printer (into a PDF file, checked
// with an independent reader) and the printer kept from one run to the next.
#include <gtest/gtest.h>

#include <QCheckBox>

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTimer>
#include <QtTest/QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/app_common.h"
#include "charts/chart_outline.h"
#include "corvex/map_rect_selection.h"
#include "corvex/ostrel_doc.h"
#include "corvex/ostrel_view.h"
#include "corvex/print_options.h"
#include "corvex/printer_settings.h"
#include "corvex/ui/chart_view_maker.h"
#include "corvex/ui/dlg_chart_select.h"
#include "corvex/ui/dlg_print_options.h"
#include "corvex/ui/main_frame.h"
#include "corvex/ui/ostrel_app.h"
#include "corvex/ui/tests/corvex_home.h"
#include "corvex/ui/tests/sample_chart_program.h"
#include "geodesy/utm_grid_formatter.h"
#include "overlays/make_in_document.h"
#include "overlays/obj_track.h"
#include "overlays/outline/old_chart_outline.h"
#include "platform/os/files.h"
#include "platform/os/process.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/printer.h"
#include "tests/chart_fixture.h"
#include "tests/pdf_words.h"

namespace print_test {

using D = CDlgPrintToScale;

// Answers the printer's dialogs without showing them, as the user pressing OK would.
class PrintAnswers : public vd::test::ScriptedAnswers {
 public:
  bool PrintSetup(QWidget* owner, QPrinter& printer) override {
    ++setups;
    return Responder::PrintSetup(owner, printer);
  }
  bool PrintDialog(QWidget* owner, QPrinter& printer, int max_page) override {
    asked_max_page = max_page;
    return print_ok && Responder::PrintDialog(owner, printer, max_page);
  }
  bool PrintPreview(QWidget* owner, QPrinter& printer,
                    const std::function<void(QPrinter&)>& paint) override {
    ++previews;
    return Responder::PrintPreview(owner, printer, paint);
  }
  int setups = 0, previews = 0, asked_max_page = 0;
  bool print_ok = true;
};

using vd::test::OnceUp;
using vd::test::PdfWord;
using vd::test::PdfWords;

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Longitudes in the texts, as the user reads them: degrees, minutes and E or W.
std::vector<double> LongitudesIn(const std::string& text) {
  static const std::regex longitude("(\\d+)\xC2\xB0(\\d+(?:\\.\\d+)?)'([EW])");
  std::vector<double> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), longitude);
       it != std::sregex_iterator(); ++it) {
    const double value = std::stod((*it)[1]) + std::stod((*it)[2]) / 60.0;
    found.push_back((*it)[3] == "W" ? -value : value);
  }
  return found;
}

int PdfPages(const std::string& path) {
  const std::string info = Output("pdfinfo '" + path + "' 2>/dev/null");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vd::test::ChartFixture chart;
    chart.width = chart.height = 8;  // 512 pixels, about 3 m each
    chart.georef = vd::test::ChartFixture::LinearGeoref(50.0, -5.0, 0.1 / 3600.0);
    chart.texts = {{kQctName, "Cove"}, {kQctCopyright, "Test Survey"}};
    ShapeChart(chart);
    chart_path_ = home_.File("cove.qct");
    ASSERT_TRUE(vd::test::WriteChartFixture(chart_path_, chart));
    pdf_path_ = home_.File("pages.pdf");
    QPrinter& printer = vd::ui::Printer::Current().device();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf_path_));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    Start({"--no-splash", chart_path_});
  }
  void TearDown() override { Stop(); }
  virtual void ShapeChart(vd::test::ChartFixture&) {}

  void Start(std::vector<std::string> args) {
    app_ = std::make_unique<COstrelApp>();
    app_->SetChartViewMaker(MakeChartViewWidget);
    ASSERT_TRUE(app_->InitInstance(args));
    vd::test::DrainEvents();
  }
  void Stop() {
    if (!app_) return;
    if (app_->GetMainFrame()) app_->GetMainFrame()->CloseFrame();
    app_->ExitInstance();
    app_.reset();
  }
  CMainFrame& frame() { return *app_->GetMainFrame(); }
  COstrelView* view() { return dynamic_cast<COstrelView*>(frame().ActiveChartView()); }
  bool Enabled(int id) { return frame().RouteUpdate(id).enabled; }
  QToolBar* PrintingBar() {
    for (QToolBar* bar : frame().findChildren<QToolBar*>())
      if (bar->objectName() == "Printing") return bar;
    return nullptr;
  }
  // A track across the chart from corner to corner, selected.
  CObjTrack* TrackAcross() {
    COstrelDoc* doc = app_->Document();
    auto* track = MakeInDocument<CObjTrack>(doc);
    track->name = "Walk";
    for (int i = 0; i <= 20; ++i) {
      const double f = i / 20.0;
      track->AddPoint(50.0 - f * 500 * 0.1 / 3600.0, -5.0 + f * 500 * 0.1 / 3600.0, 0, 0, 0, 0);
    }
    track->Select(false);
    return track;
  }

  // The border scales a page is printed with, one bit each.
  enum Borders { kTop = 1, kLeft = 2, kRight = 4, kBottom = 8, kAllBorders = 15 };

  // One page of the window's area with the grid and the border scales chosen, printed into
  // the PDF; the words of the page.
  std::vector<PdfWord> PrintPageWithBorders(int borders = kAllBorders) {
    OnceUp(
        [borders](vd::ui::DialogWindow& d) {
          d.ControlAs<QAbstractButton>(D::kSelectedAreaRadio)->click();
          d.SetCheckState(D::kGridCheck, 1);
          const std::pair<int, int> scales[] = {{D::kLabelTopCheck, kTop},
                                                {D::kLabelLeftCheck, kLeft},
                                                {D::kLabelRightCheck, kRight},
                                                {D::kLabelBottomCheck, kBottom}};
          for (const auto& [id, bit] : scales) d.SetCheckState(id, (borders & bit) != 0 ? 1 : 0);
          d.SetItemText(D::kCopiesEdit, "1");
        },
        true);
    frame().RouteCommand(COstrelView::kCmdPrintMap);
    if (!view()->print_area_mode()) return {};
    frame().RouteCommand(COstrelView::kCmdPrintPages);
    return PdfWords(pdf_path_);
  }

  // The window's area printed with each choice of border scales in turn, each page's labels
  // checked (ExpectBorderLabelsClear).
  void PrintWithEveryChoiceOfBorderScales();

  vd::test::CorvexHome home_;
  PrintAnswers answers_;
  vd::ui::ScopedResponder responder_{&answers_};
  std::unique_ptr<COstrelApp> app_;
  std::string chart_path_, pdf_path_;
};

TEST_F(PrintTest, PrintAreaModeFollowsTheCommandsAndTheToolBar) {
  ASSERT_NE(view(), nullptr);
  ASSERT_NE(view()->chart(), nullptr);
  EXPECT_TRUE(Enabled(COstrelView::kCmdFilePrint));
  EXPECT_TRUE(Enabled(COstrelView::kCmdPrintMap));
  EXPECT_FALSE(Enabled(COstrelView::kCmdPrintPages));
  EXPECT_FALSE(Enabled(COstrelView::kCmdCancelPrint));
  EXPECT_FALSE(Enabled(COstrelView::kCmdPrintTrack));  // nothing selected

  // Cancel in the options: nothing changes. Every check box there says what it is for.
  OnceUp([](vd::ui::DialogWindow& d) {
    for (const QCheckBox* box : d.findChildren<QCheckBox*>())
      EXPECT_FALSE(box->text().isEmpty()) << box->toolTip().toStdString();
  }, false);
  frame().RouteCommand(COstrelView::kCmdPrintMap);
  EXPECT_FALSE(view()->print_area_mode());

  OnceUp([](vd::ui::DialogWindow& d) { EXPECT_EQ(d.ItemText(D::kTitleEdit), "Cove"); }, true);
  frame().RouteCommand(COstrelView::kCmdPrintMap);
  EXPECT_TRUE(view()->print_area_mode());
  ASSERT_EQ(view()->print_boxes().size(), 1u);
  EXPECT_EQ(view()->status_text(), COstrelView::kPrintAreaStatus);
  ASSERT_NE(PrintingBar(), nullptr);
  EXPECT_TRUE(PrintingBar()->isVisibleTo(&frame()));
  EXPECT_TRUE(Enabled(COstrelView::kCmdPrintPages));
  EXPECT_TRUE(Enabled(COstrelView::kCmdPrintPreview));
  EXPECT_TRUE(Enabled(COstrelView::kCmdRemovePage));

  // Removing the only page leaves print-area mode and gives the usual tool bars back.
  frame().RouteCommand(COstrelView::kCmdRemovePage);
  EXPECT_FALSE(view()->print_area_mode());
  EXPECT_FALSE(PrintingBar()->isVisibleTo(&frame()));
  EXPECT_EQ(view()->status_text(), "");

  OnceUp([](vd::ui::DialogWindow&) {}, true);
  frame().RouteCommand(COstrelView::kCmdPrintMap);
  frame().RouteCommand(COstrelView::kCmdCancelPrint);
  EXPECT_FALSE(view()->print_area_mode());
}

// The Printing tool bar's buttons that end print-area mode at once (Cancel; Remove Page on the
// last page) sit where no button of the usual tool bars comes back: a click on one, repeated
// (or meant for it and late), lands on nothing, and so undoes no track. The buttons are
// clicked as the user clicks them.
TEST_F(PrintTest, ButtonsThatEndPrintModeSitWhereNoOtherButtonComesBack) {
  const struct {
    const char* name;
    int command;
  } kButtons[] = {{"Cancel", COstrelView::kCmdCancelPrint},
                  {"Remove Page", COstrelView::kCmdRemovePage}};
  // A button's place in the main window.
  const auto place = [&](QWidget* button) {
    return QRect(button->mapTo(&frame(), QPoint(0, 0)), button->size());
  };
  for (const auto& b : kButtons) {
    SCOPED_TRACE(b.name);
    OnceUp([](vd::ui::DialogWindow&) {}, true);
    frame().RouteCommand(COstrelView::kCmdPrintMap);
    ASSERT_TRUE(view()->print_area_mode());
    vd::test::DrainEvents();
    QWidget* button = nullptr;
    for (QAction* action : PrintingBar()->actions())
      if (action->data().toInt() == b.command) button = PrintingBar()->widgetForAction(action);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible() && button->isEnabled());
    const QRect was = place(button);
    QTest::mouseClick(button, Qt::LeftButton);
    vd::test::DrainEvents();
    ASSERT_FALSE(view()->print_area_mode());
    // Half a button around it too: a hand that aims at a button's middle.
    const QRect near = was.adjusted(-was.width() / 2, -was.height() / 2, was.width() / 2,
                                    was.height() / 2);
    for (QToolBar* bar : frame().findChildren<QToolBar*>()) {
      if (!bar->isVisible()) continue;
      for (QAction* action : bar->actions()) {
        QWidget* other = bar->widgetForAction(action);
        if (action->isSeparator() || !other || !other->isVisible()) continue;
        EXPECT_FALSE(place(other).intersects(near))
            << action->text().toStdString() << " on " << bar->objectName().toStdString()
            << " comes back at " << place(other).x() << "," << place(other).y() << ", by "
            << b.name << " at " << was.x() << "," << was.y();
      }
    }
  }
}

// Boxes along a track, two copies: pages numbered over the boxes, each copy again, with the
// chart's copyright, the chart printed on every page and its logo in the corner.
TEST_F(PrintTest, TrackPagesAreNumberedOverTheCopies) {
  QImage logo(100, 50, QImage::Format_RGB32);
  logo.fill(QColor(0, 0, 255));
  for (const char* name : {"cove.qct.vdg", "cove.vdg"})
    ASSERT_TRUE(logo.save(QString::fromStdString(home_.File(name)), "PNG"));
  TrackAcross();
  EXPECT_TRUE(Enabled(COstrelView::kCmdPrintTrack));
  OnceUp(
      [](vd::ui::DialogWindow& d) {
        EXPECT_EQ(d.ItemText(D::kTitleEdit), "Walk");
        d.ControlAs<QAbstractButton>(D::kFixedScaleRadio)->click();
        d.ControlAs<QAbstractButton>(D::kScaleOtherRadio)->click();
        d.SetItemText(D::kScaleEdit, "2000");
        d.SetItemText(D::kCopiesEdit, "2");
      },
      true);
  frame().RouteCommand(COstrelView::kCmdPrintTrack);
  ASSERT_TRUE(view()->print_area_mode());
  const CPrintOptions stored = CPrintOptions::Load();
  EXPECT_EQ(stored.scale, 2000);
  EXPECT_EQ(stored.copies, 2);
  const int boxes = int(view()->print_boxes().size());
  ASSERT_GE(boxes, 2);

  frame().RouteCommand(COstrelView::kCmdPrintPages);
  EXPECT_EQ(answers_.asked_max_page, 2 * boxes);
  EXPECT_FALSE(view()->print_area_mode());
  ASSERT_EQ(PdfPages(pdf_path_), 2 * boxes);
  const std::string text = Output("pdftotext -layout '" + pdf_path_ + "' - 2>/dev/null");
  for (int copy = 0; copy < 2; ++copy) {
    for (int page = 1; page <= boxes; ++page) {
      const std::string title = "Walk. Page " + std::to_string(page) + " of " +
                                std::to_string(boxes) + ". Copyright \xC2\xA9 Test Survey";
      size_t at = 0;
      int seen = 0;
      while ((at = text.find(title, at)) != std::string::npos) ++seen, ++at;
      EXPECT_EQ(seen, 2) << title;
    }
  }
  // The first page shows the chart: colours, not only white paper, under the title.
  ASSERT_EQ(std::system(("pdftoppm -r 30 -f 1 -l 1 -png '" + pdf_path_ + "' '" +
                         home_.File("page") + "'")
                            .c_str()),
            0);
  QImage page(QString::fromStdString(home_.File("page-1.png")));
  ASSERT_FALSE(page.isNull());
  int coloured = 0;
  for (int y = page.height() / 10; y < page.height() / 2; ++y)
    for (int x = 0; x < page.width(); ++x)
      if (QColor(page.pixel(x, y)).saturation() > 40) ++coloured;
  EXPECT_GT(coloured, page.width() * page.height() / 50);
  int logo_pixels = 0;
  for (int y = page.height() / 2; y < page.height(); ++y)
    for (int x = page.width() / 2; x < page.width(); ++x) {
      const QColor c(page.pixel(x, y));
      if (c.blue() > 200 && c.red() < 60 && c.green() < 60) ++logo_pixels;
    }
  EXPECT_GT(logo_pixels, 100);
}

// The preview paints the same pages; cancelling the print dialog writes nothing.
TEST_F(PrintTest, PreviewPaintsThePagesAndACancelledPrintWritesNothing) {
  OnceUp([](vd::ui::DialogWindow&) {}, true);
  frame().RouteCommand(COstrelView::kCmdPrintMap);
  answers_.print_ok = false;
  frame().RouteCommand(COstrelView::kCmdPrintPages);
  EXPECT_FALSE(vd::os::FileExists(pdf_path_));
  EXPECT_FALSE(view()->print_area_mode());

  OnceUp([](vd::ui::DialogWindow&) {}, true);
  frame().RouteCommand(COstrelView::kCmdFilePrint);  // lays out a page first
  ASSERT_TRUE(view()->print_area_mode());
  frame().RouteCommand(COstrelView::kCmdPrintPreview);
  EXPECT_EQ(answers_.previews, 1);
  EXPECT_EQ(PdfPages(pdf_path_), 1);
  EXPECT_FALSE(view()->print_area_mode());
}

// Border labels printed with any choice of border scales: those along the top and bottom are
// in the page's font (8/100 inch high) and those turned along the sides in theirs (10/100
// inch); none runs into another or into the title line above them.
void ExpectBorderLabelsClear(const std::vector<PdfWord>& words, int borders) {
  std::vector<PdfWord> across, turned, title;
  for (const PdfWord& word : words) {
    if (word.text.find("\xC2\xB0") == std::string::npos) {
      title.push_back(word);
    } else {
      (word.Width() > word.Height() ? across : turned).push_back(word);
    }
  }
  // Two labels at least on each edge printed.
  const int edges_across = ((borders & 1) != 0) + ((borders & 8) != 0);
  const int edges_turned = ((borders & 2) != 0) + ((borders & 4) != 0);
  EXPECT_GE(across.size(), 2u * edges_across);
  EXPECT_GE(turned.size(), 2u * edges_turned);
  ASSERT_FALSE(title.empty());
  constexpr double kPointsPerUnit = 0.72;  // one unit of the page is 1/100 inch
  for (const PdfWord& label : across)
    EXPECT_NEAR(label.Height(), 8 * kPointsPerUnit, 1.0) << label.text;
  for (const PdfWord& label : turned)
    EXPECT_NEAR(label.Width(), 10 * kPointsPerUnit, 1.2) << label.text;

  std::vector<PdfWord> labels = across;
  labels.insert(labels.end(), turned.begin(), turned.end());
  for (size_t i = 0; i < labels.size(); ++i) {
    for (size_t j = i + 1; j < labels.size(); ++j)
      EXPECT_FALSE(labels[i].Overlaps(labels[j])) << labels[i].text << " / " << labels[j].text;
    for (const PdfWord& word : title)
      EXPECT_FALSE(labels[i].Overlaps(word)) << labels[i].text << " / " << word.text;
  }
}

void PrintTest::PrintWithEveryChoiceOfBorderScales() {
  for (int borders = 1; borders <= kAllBorders; ++borders) {
    SCOPED_TRACE("border scales " + std::to_string(borders));
    ExpectBorderLabelsClear(PrintPageWithBorders(borders), borders);
    if (HasFailure()) break;
  }
}

TEST_F(PrintTest, BorderLabelsKeepTheirSizeAndClearOfEachOtherAndTheTitle) {
  ASSERT_TRUE(view()->OpenChartFile(vd::test::SampleChartPath()));
  vd::test::DrainEvents();
  PrintWithEveryChoiceOfBorderScales();
}

// Border ticks stop short of the labels: inside a label's box, on the side that faces the
// chart, the figures leave the paper white below their line, and a tick drawn after the label
// would show there (the page rendered to pixels by an independent reader).
TEST_F(PrintTest, BorderTicksDoNotRunThroughTheLabels) {
  ASSERT_TRUE(view()->OpenChartFile(vd::test::SampleChartPath()));
  vd::test::DrainEvents();
  // The bottom labels face the chart with the top of their figures: left out.
  const std::vector<PdfWord> words = PrintPageWithBorders(kTop | kLeft | kRight);
  constexpr int kDotsPerInch = 288;
  constexpr double kScale = kDotsPerInch / 72.0;  // pixels per point
  ASSERT_EQ(std::system(("pdftoppm -r " + std::to_string(kDotsPerInch) + " -f 1 -l 1 -gray " +
                         "-singlefile -png '" + pdf_path_ + "' '" + home_.File("ticks") + "'")
                            .c_str()),
            0);
  QImageReader reader(QString::fromStdString(home_.File("ticks.png")));
  const QImage page = reader.read();
  ASSERT_FALSE(page.isNull()) << reader.errorString().toStdString();
  int labels = 0;
  for (const PdfWord& word : words) {
    if (word.text.find("\xC2\xB0") == std::string::npos) continue;
    ++labels;
    // The band below the figures' line, in fractions of the box across and along the label.
    double x0 = 0.1, x1 = 0.9, y0 = 0.1, y1 = 0.9;
    if (word.Width() > word.Height()) {
      y0 = 0.84, y1 = 0.97;  // along the top, the chart below
    } else if (word.left * kScale < page.width() / 2.0) {
      x0 = 0.84, x1 = 0.97;  // turned along the left edge, the chart to the right
    } else {
      x0 = 0.03, x1 = 0.16;  // along the right edge, the chart to the left
    }
    int ink = 0;
    for (int y = int((word.top + y0 * word.Height()) * kScale);
         y < int((word.top + y1 * word.Height()) * kScale); ++y) {
      for (int x = int((word.left + x0 * word.Width()) * kScale);
           x < int((word.left + x1 * word.Width()) * kScale); ++x) {
        if (qGray(page.pixel(x, y)) < 128) ++ink;
      }
    }
    EXPECT_EQ(ink, 0) << word.text << " at " << word.left << "," << word.top;
  }
  EXPECT_GE(labels, 6);
}

// Margins that leave no room on the page: the user is told and no page is laid out.
TEST_F(PrintTest, APageWithoutRoomIsRefused) {
  OnceUp(
      [](vd::ui::DialogWindow& d) {
        d.SetItemText(D::kMarginLeftEdit, "5");
        d.SetItemText(D::kMarginRightEdit, "5");
      },
      true);
  frame().RouteCommand(COstrelView::kCmdPrintMap);
  EXPECT_FALSE(view()->print_area_mode());
  EXPECT_TRUE(view()->print_boxes().empty());
  ASSERT_FALSE(answers_.asked.empty());
  EXPECT_EQ(answers_.asked.back(),
            "The page size is too small, or the margins are too big, or no printer is installed.");
}

// The grid and border labels the user ticked are printed under every position format. Under
// one without grid coordinates (Township & Range without its data files, a projection file
// gone since it was chosen) they come in latitude and longitude, labelled as under Deg, Min,
// and nothing is asked while the page is made: the missing files are told when the format is
// chosen (or at the first read-out of a start). A projection file that is there prints its
// own grid, in figures.
TEST_F(PrintTest, TheGridTickedIsPrintedUnderEveryPositionFormat) {
  ASSERT_TRUE(view()->OpenChartFile(vd::test::SampleChartPath()));
  vd::test::DrainEvents();
  CAppCommon& app = *CAppCommon::Instance();
  const auto projection_file = [&](const std::string& path) {
    vd::OpenAppProfile().SetString(vd::kSettingsSection, "posn_format_proj", path);
    app.DropPositionFormatter();
    app.SetPositionFormat(6);
  };
  const std::string utm = home_.File("utm30.dat");
  ASSERT_TRUE(vd::os::SaveFileAtomically(utm, "+proj=utm +zone=30 +datum=WGS84"));
  const struct {
    const char* format;
    std::function<void()> choose;
    const char* told;  // when the format is chosen
    bool latitude_and_longitude;
  } formats[] = {
      {"Deg, Min", [&] { frame().RouteCommand(32939); }, nullptr, true},
      {"Township & Range without its files", [&] { frame().RouteCommand(234); },
       "Township & Range data files", true},
      // As a start finds it, told at the first read-out: the page asks nothing.
      {"Township & Range from the last run",
       [&] {
         app.posn_format.value = 7;
         app.DropPositionFormatter();
       },
       nullptr, true},
      {"a projection file gone", [&] { projection_file(home_.File("gone.dat")); }, nullptr, true},
      {"a projection file", [&] { projection_file(utm); }, nullptr, false},
  };
  // The words of the border labels: degrees and minutes, or grid figures.
  static const std::regex angle("\\d+\xC2\xB0\\d+(\\.\\d+)?'[NSEW]");
  static const std::regex figures("\\d{5,}");
  std::vector<std::string> deg_min;
  for (const auto& f : formats) {
    SCOPED_TRACE(f.format);
    answers_.asked.clear();
    f.choose();
    const std::vector<std::string> told = answers_.asked;
    if (f.told) {
      ASSERT_EQ(told.size(), 1u) << testing::PrintToString(told);
      EXPECT_NE(told[0].find(f.told), std::string::npos) << told[0];
    } else {
      EXPECT_TRUE(told.empty()) << testing::PrintToString(told);
    }
    std::vector<std::string> angles;
    int grid_figures = 0;
    for (const PdfWord& word : PrintPageWithBorders()) {
      if (std::regex_match(word.text, angle)) angles.push_back(word.text);
      if (std::regex_match(word.text, figures)) ++grid_figures;
    }
    EXPECT_EQ(answers_.asked, told) << "asked while printing";
    if (!f.latitude_and_longitude) {
      EXPECT_TRUE(angles.empty()) << testing::PrintToString(angles);
      EXPECT_GE(grid_figures, 8);
      continue;
    }
    EXPECT_EQ(grid_figures, 0);
    if (deg_min.empty()) {
      deg_min = angles;
      EXPECT_GE(deg_min.size(), 8u) << "labels on each of the four edges";
    } else {
      EXPECT_EQ(angles, deg_min);
    }
  }
}

// The options dialog refuses what is no number or out of range, and stores negative margins
// as none.
TEST_F(PrintTest, OptionsDialogChecksItsValues) {
  const struct {
    int edit;
    const char* text;
    bool accepted;
  } cases[] = {{D::kCopiesEdit, "0", false},      {D::kCopiesEdit, "1001", false},
               {D::kResolutionEdit, "x", false},  {D::kResolutionEdit, "49", false},
               {D::kMarginTopEdit, "-1", true},   {D::kMarginTopEdit, "abc", false},
               {D::kCopiesEdit, "3", true}};
  for (const auto& c : cases) {
    answers_.asked.clear();
    CPrintOptions options;
    options.margins[CPrintOptions::kMarginTop] = 50;
    std::string title = "T";
    bool ended = false;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<vd::ui::DialogWindow*>(w); d && d->isVisible()) {
          d->SetItemText(c.edit, c.text);
          d->SendCommand(vd::ui::kIdOk, vd::ui::kBnClicked);
          ended = d->ended();
          if (!ended) d->SendCommand(vd::ui::kIdCancel, vd::ui::kBnClicked);
          return;
        }
    });
    EXPECT_EQ(EditPrintOptions(&frame(), options, title), c.accepted) << c.text;
    EXPECT_EQ(ended, c.accepted) << c.text;
    EXPECT_EQ(answers_.asked.empty(), c.accepted) << c.text;
    if (c.accepted && c.edit == D::kMarginTopEdit) { EXPECT_EQ(options.margins[0], 0); }
  }
}

// The image export and relief dialogs store their records on OK only; East lighting is kept as
// a negative contrast and shown positive again.
TEST_F(PrintTest, ImageExportAndReliefDialogsStoreTheirRecords) {
  OnceUp(
      [](vd::ui::DialogWindow& d) {
        EXPECT_EQ(d.ItemText(CDlgImageExport::kOriginalSizeText), "400 by 300");
        d.ControlAs<QComboBox>(CDlgImageExport::kOutputSizeCombo)->setCurrentIndex(2);
        d.ControlAs<QAbstractButton>(CDlgImageExport::kReliefCheck)->click();
      },
      false);
  EXPECT_FALSE(ChooseImageExport(&frame(), 400, 300));
  EXPECT_EQ(CImageExportChoice::Load().shift, 0);
  OnceUp(
      [](vd::ui::DialogWindow& d) {
        auto* sizes = d.ControlAs<QComboBox>(CDlgImageExport::kOutputSizeCombo);
        ASSERT_EQ(sizes->count(), 5);
        EXPECT_EQ(sizes->itemText(4), "25 by 18");
        sizes->setCurrentIndex(2);
        d.ControlAs<QAbstractButton>(CDlgImageExport::kReliefCheck)->click();
      },
      true);
  const std::optional<CImageExportChoice> choice = ChooseImageExport(&frame(), 400, 300);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->shift, 2);
  EXPECT_TRUE(choice->relief);
  EXPECT_EQ(CImageExportChoice::Load().shift, 2);
  EXPECT_TRUE(CImageExportChoice::Load().relief);

  const struct {
    const char* brightness;
    const char* contrast;
    bool east;
    bool accepted;
    int stored_contrast;
  } cases[] = {{"70", "200", true, true, -200},
               {" 80 ", " 150 ", false, true, 150},
               {"50", "10", false, true, 10},
               {"100", "10000", true, true, -10000},
               {"90", "300", false, true, 300},
               {"49", "150", false, false, 300},
               {"80", "x", false, false, 300},
               {"nan", "150", false, false, 300},
               {"80", "nan", true, false, 300},
               {"80", "150,5", false, false, 300}};
  for (const auto& c : cases) {
    bool ended = false;
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<vd::ui::DialogWindow*>(w); d && d->isVisible()) {
          d->SetItemText(CDlgReliefShading::kBrightnessEdit, c.brightness);
          d->SetItemText(CDlgReliefShading::kContrastEdit, c.contrast);
          d->ControlAs<QAbstractButton>(c.east ? CDlgReliefShading::kEastRadio
                                               : CDlgReliefShading::kWestRadio)
              ->click();
          d->SendCommand(vd::ui::kIdOk, vd::ui::kBnClicked);
          ended = d->ended();
          if (!ended) d->SendCommand(vd::ui::kIdCancel, vd::ui::kBnClicked);
          return;
        }
    });
    CDlgReliefShading dialog(&frame());
    EXPECT_EQ(dialog.DoModal() == vd::ui::kIdOk, c.accepted) << c.brightness << c.contrast;
    EXPECT_EQ(CReliefOptions::Load().contrast, c.stored_contrast);
  }
  // Reopened: the magnitude shows, East is ticked.
  OnceUp(
      [](vd::ui::DialogWindow& d) {
        EXPECT_EQ(d.ItemText(CDlgReliefShading::kContrastEdit), "300");
        EXPECT_EQ(d.CheckState(CDlgReliefShading::kWestRadio), 1);
      },
      false);
  CDlgReliefShading(&frame()).DoModal();
}

// The printer chosen in one run is the printer of the next; a damaged saved printer leaves the
// program's own and loses nothing else.
TEST_F(PrintTest, ThePrinterIsKeptBetweenRuns) {
  QPrinter& printer = vd::ui::Printer::Current().device();
  printer.setPageSize(QPageSize(QPageSize::A5));
  printer.setPageOrientation(QPageLayout::Landscape);
  Stop();
  const std::string saved = home_.DataFolder() + "/printer settings/printersettings";
  ASSERT_TRUE(vd::os::FileExists(saved));

  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  Start({"--no-splash"});
  EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::A5);
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
  Stop();

  for (const std::string& bytes : {std::string("\x10\0\0\0abc", 7), std::string("\xff\xff\xff\x7f", 4),
                                  std::string(8, '\0')}) {
    ASSERT_TRUE(vd::os::SaveFileAtomically(saved, bytes));
    printer.setPageSize(QPageSize(QPageSize::Letter));
    Start({"--no-splash"});
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::Letter);
    Stop();
  }
}

// A chart of square ground pixels ruled every 16 pixels: red lines down, green lines across.
class FixedScalePrintTest : public PrintTest {
 protected:
  static constexpr double kLatStep = 0.1 / 3600.0;  // degrees of latitude per chart pixel
  static constexpr int kRule = 16;
  static constexpr uint8_t kBackground = 100, kDown = 0, kAcross = 127;

  void ShapeChart(vd::test::ChartFixture& chart) override {
    const double north = 50.0, west = -5.0;
    const double lon_step = kLatStep / std::cos((north - 256 * kLatStep) * M_PI / 180.0);
    GeorefPolynomial& g = chart.georef;
    g = GeorefPolynomial{};
    g.forward.first[0] = -west / lon_step;
    g.forward.first[2] = 1.0 / lon_step;
    g.forward.second[0] = north / kLatStep;
    g.forward.second[1] = -1.0 / kLatStep;
    g.inverse.first[0] = north;
    g.inverse.first[2] = -kLatStep;
    g.inverse.second[0] = west;
    g.inverse.second[1] = lon_step;
    const int size = chart.width * 64;
    chart.image.assign(size_t(size) * size, kBackground);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        uint8_t& pixel = chart.image[size_t(y) * size + x];
        if (y % kRule == 0) pixel = kAcross;
        if (x % kRule == 0) pixel = kDown;
      }
  }

  // Centres (in pixels along the strip) of the runs of pixels `is_line` picks, leaving out
  // the first and last run, which the page's edge may cut.
  static std::vector<double> LineCentres(const QImage& strip, bool across,
                                         const std::function<bool(QColor)>& is_line) {
    std::vector<double> centres;
    const int length = across ? strip.height() : strip.width();
    int start = -1;
    for (int i = 0; i <= length; ++i) {
      const bool on = i < length && is_line(QColor(across ? strip.pixel(0, i) : strip.pixel(i, 0)));
      if (on && start < 0) start = i;
      if (!on && start >= 0) {
        centres.push_back((start + i - 1) / 2.0);
        start = -1;
      }
    }
    if (centres.size() >= 2) centres = {centres.begin() + 1, centres.end() - 1};
    return centres;
  }
};

// At 1:2000 on A4, the rules on the paper are as far apart as the ground says, to within one
// 300 dpi pixel per 100 mm, across and down the page.
TEST_F(FixedScalePrintTest, TheScaleHoldsOnThePage) {
  constexpr int kScale = 2000, kDpi = 600;
  OnceUp(
      [](vd::ui::DialogWindow& d) {
        d.ControlAs<QAbstractButton>(D::kFixedScaleRadio)->click();
        d.ControlAs<QAbstractButton>(D::kScaleOtherRadio)->click();
        d.SetItemText(D::kScaleEdit, std::to_string(kScale));
        d.SetItemText(D::kCopiesEdit, "1");
      },
      true);
  frame().RouteCommand(COstrelView::kCmdPrintMap);
  ASSERT_TRUE(view()->print_area_mode());
  frame().RouteCommand(COstrelView::kCmdPrintPages);
  ASSERT_EQ(PdfPages(pdf_path_), 1);

  // One strip across the middle of the page and one down it, at 600 dpi.
  const int page_w = int(210 / 25.4 * kDpi), page_h = int(297 / 25.4 * kDpi);
  const auto strip = [&](const char* name, int x, int y, int w, int h) {
    const std::string base = home_.File(name);
    const std::string command = "pdftoppm -r " + std::to_string(kDpi) + " -singlefile -png -x " +
                                std::to_string(x) + " -y " + std::to_string(y) + " -W " +
                                std::to_string(w) + " -H " + std::to_string(h) + " '" +
                                pdf_path_ + "' '" + base + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return QImage(QString::fromStdString(base + ".png"));
  };
  const QImage row = strip("row", 0, page_h / 2 + 7, page_w, 1);
  const QImage column = strip("column", page_w / 2 + 7, 0, 1, page_h);
  ASSERT_FALSE(row.isNull());
  ASSERT_FALSE(column.isNull());

  // Paper millimetres between two rules: 16 pixels of ground at the chart's latitude step.
  const double rule_mm = kRule * kLatStep * 60 * 1852.0 * 1000.0 / kScale;
  const double dots_per_mm = kDpi / 25.4;
  const auto down = [](QColor c) { return c.green() < 120; };
  const auto across = [](QColor c) { return c.green() > 225; };
  const struct {
    const char* name;
    std::vector<double> centres;
  } cases[] = {{"across the page", LineCentres(row, false, down)},
               {"down the page", LineCentres(column, true, across)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(c.centres.size(), 4u);
    const double span_mm = (c.centres.back() - c.centres.front()) / dots_per_mm;
    const double expected_mm = (c.centres.size() - 1) * rule_mm;
    // One 300 dpi pixel per 100 mm.
    EXPECT_NEAR(span_mm, expected_mm, 25.4 / 300 * expected_mm / 100);
    for (size_t i = 1; i < c.centres.size(); ++i)
      EXPECT_NEAR((c.centres[i] - c.centres[i - 1]) / dots_per_mm, rule_mm, 0.1) << i;
  }
}

// A chart one degree wide from 179°36'E to 179°24'W, whose georeference runs on past 180 as
// the chart writer keeps it.
class DateLineTest : public PrintTest {
 protected:
  static constexpr double kNorth = -16.0, kWest = 179.6, kDegreesPerPixel = 1.0 / 512;

  void ShapeChart(vd::test::ChartFixture& chart) override {
    chart.georef = vd::test::ChartFixture::LinearGeoref(kNorth, kWest, kDegreesPerPixel);
    chart.texts = {{kQctName, "Date Line"}};
  }
  // The Map List's centre longitude of the chart ("179.9000W").
  std::string MapListLongitude() {
    std::string text;
    OnceUp(
        [&](vd::ui::DialogWindow& d) {
          auto* rows = d.findChild<QTreeWidget*>();
          for (int i = 0; rows && i < rows->topLevelItemCount(); ++i)
            if (rows->topLevelItem(i)->text(CDlgChartSelect::kName) == "Date Line")
              text = rows->topLevelItem(i)->text(CDlgChartSelect::kLong).toStdString();
        },
        false);
    CDlgChartSelect(*app_->Document(), nullptr, &frame()).DoModal();
    return text;
  }
  // The read-out with the mouse over the chart at a longitude of the chart's own reckoning.
  std::string ReadoutAt(double chart_lon) {
    const vd::ui::Point client = view()->ChartToClient(
        {int((chart_lon - kWest) / kDegreesPerPixel), int(0.5 / kDegreesPerPixel)});
    view()->OnInputMessage(
        {vd::ui::kWmMouseMove, 0, vd::ui::MakeLParam(client.x, client.y)});
    return view()->FormatCursorText();
  }
};

// Every longitude the program shows or writes of the chart reads within -180..180, on both
// sides of the meridian, and both catalogues find the chart there.
TEST_F(DateLineTest, LongitudesReadWithin180DegreesAndTheCataloguesFindTheChart) {
  ASSERT_NE(view(), nullptr);
  std::string grid_labels;
  utm_grid_formatter* grid = CAppCommon::Instance()->GetPositionFormatter();
  for (double lon : {179.8, 180.0, 180.2, 180.4}) {
    std::string label;
    grid->FormatGridValue2(lon, label);
    grid_labels += label + " ";
  }
  std::string printed;
  for (const PdfWord& word : PrintPageWithBorders()) printed += word.text + " ";
  const struct {
    const char* what;
    std::string text;
    bool east, west;  // longitudes on that side expected
  } shown[] = {{"printed border labels", printed, true, true},
               {"border labels of an exported image", grid_labels, true, true},
               {"read-out east of 180", ReadoutAt(179.8), true, false},
               {"read-out west of 180", ReadoutAt(180.3), false, true}};
  for (const auto& c : shown) {
    SCOPED_TRACE(c.what + (": " + c.text));
    const std::vector<double> longitudes = LongitudesIn(c.text);
    ASSERT_FALSE(longitudes.empty());
    bool east = false, west = false;
    for (double lon : longitudes) {
      EXPECT_GE(lon, -180.0);
      EXPECT_LE(lon, 180.0);
      east |= lon > 0;
      west |= lon < 0;
    }
    EXPECT_EQ(east, c.east);
    EXPECT_EQ(west, c.west);
  }
  // The centre, 180°06' of the chart's reckoning.
  EXPECT_EQ(MapListLongitude(), "179.9000W");

  const double lat = kNorth - 0.5;
  COldChartOutline* listed = app_->Document()->FindChartOutline(chart_path_);
  ASSERT_NE(listed, nullptr);
  CChartOutline catalogued;
  ASSERT_TRUE(catalogued.ReadHeader(chart_path_));
  const struct {
    const char* what;
    double lon;
    bool inside;
  } points[] = {{"east of 180", 179.8, true},
                {"west of 180", -179.7, true},
                {"west of 180, reckoned past it", 180.3, true},
                {"beyond the west edge", 179.5, false},
                {"beyond the east edge", -179.3, false}};
  for (const auto& p : points) {
    EXPECT_EQ(listed->ContainsPoint(lat, p.lon), p.inside) << "Map List's outline, " << p.what;
    EXPECT_EQ(catalogued.ContainsPoint(lat, p.lon), p.inside) << "newer catalogue's, " << p.what;
  }
}

// The chart across 180 printed with every choice of border scales: its labels keep clear of
// each other and of the title too.
TEST_F(DateLineTest, BorderLabelsKeepClearWithEveryChoiceOfScales) {
  ASSERT_NE(view(), nullptr);
  PrintWithEveryChoiceOfBorderScales();
}

// A chart across 180 far north, where a degree of longitude is half a degree of latitude on
// the paper and the longitude labels are long.
class NorthernDateLineTest : public PrintTest {
 protected:
  void ShapeChart(vd::test::ChartFixture& chart) override {
    chart.georef = vd::test::ChartFixture::LinearGeoref(60.7, 178.0, 1.0 / 60);
    chart.texts = {{kQctName, "Northern Date Line"}};
  }
};

TEST_F(NorthernDateLineTest, BorderLabelsKeepClearWithEveryChoiceOfScales) {
  ASSERT_NE(view(), nullptr);
  PrintWithEveryChoiceOfBorderScales();
}

}  // namespace
