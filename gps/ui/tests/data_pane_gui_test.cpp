// The data-pane base: the placement text and its round trip through a docking host, the
// pane's look, the bitmap file, printing, the pane list and closing through the dock.
#include "gps/ui/data_pane.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDockWidget>
#include <QImage>
#include <QMainWindow>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/persistent_value.h"
#include "gps/ui/dock_widget_host.h"
#include "overlays/tests/overlay_test_objects.h"
#include "platform/os/files.h"
#include "platform/ui/message_box.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/print_document.h"
#include "platform/ui/responder.h"
#include "platform/ui/surface.h"
#include "platform/ui/window_messages.h"
#include "tests/temp_dir.h"
#include "platform/ui/tests/event_wait.h"

namespace {

using vd::ui::Rect;

// Profile key under which BlockPane's placement text is kept in the settings section; the tests
// read and write it directly through Stored and Store.
constexpr char kKey[] = "test_pane";
// Id the dock host files the pane under, so FindDock(kPaneId) finds the dock; OtherPane takes the
// next id so the two pane classes never share one.
constexpr int kPaneId = 4711;

// Draws a 2 x 1 black block at the top-left corner and a large "M" in the text colour.
class BlockPane : public CDataPane {
 public:
  // An empty key means no placement is read or written. A nonzero menu makes LoadContextMenu
  // return a menu, while the default 0 gives none, as ContextMenuOnlyForPanesThatHaveOne checks.
  explicit BlockPane(std::string key = kKey, int menu = 0)
      : CDataPane(kPaneId, std::move(key), Placement{}, menu) {}
  // The block covers pixels (0,0) and (1,0) only: the bitmap test expects both black and (2,0)
  // white. The text is optional so that the highlight test can count black pixels beyond the
  // block's two.
  void Draw(vd::ui::Surface& dc) override {
    dc.FillRect({0, 0, 2, 1}, 0);
    if (with_text) dc.TextOut({4, 4}, "MMM");
  }
  bool with_text = false;
};

// A second pane class with no key, so that FindNextDataWnd can be shown skipping it when it
// searches for BlockPane.
class OtherPane : public CDataPane {
 public:
  OtherPane() : CDataPane(kPaneId + 1, "", Placement{}) {}
};

using vd::test::FlushDeletes;

// Gives the widget's global left and top and the exclusive right and bottom, in the same Rect form
// the placement expectations use.
Rect ScreenRect(const QWidget& w) {
  const QPoint at = w.mapToGlobal(QPoint(0, 0));
  return {at.x(), at.y(), at.x() + w.width(), at.y() + w.height()};
}

class DataPaneTest : public ::testing::Test {
 protected:
  // Points the profile at the fresh temporary directory, so every test starts with no stored
  // placement and writes nothing outside it.
  void SetUp() override { vd::SetProfileLocation(vd::kDefaultProfileKey, dir.path()); }
  // Closes any pane a test left open and runs the deferred deletions, so that no pane outlives the
  // fixture's app and temporary profile.
  void TearDown() override {
    app.CloseAllDataWindows();
    FlushDeletes();
  }
  // Gives nullopt when the key was never written, which lets a test tell "nothing stored" apart
  // from a stored text.
  std::optional<std::string> Stored(const std::string& key) const {
    return vd::OpenAppProfile().GetString(vd::kSettingsSection, key);
  }
  void Store(const std::string& key, const std::string& text) {
    vd::OpenAppProfile().SetString(vd::kSettingsSection, key, text);
  }

  vd::test::TempDir dir;
  vd::test::FakeApp app;
};

// The placement text is the outer frame as left:top:width:height. From the client rectangle
// 100,200 to 300,400 it is 100-5, 200-22, 200+10 and 200+27, which is 95:178:210:227.
TEST(PlacementText, FormatsTheOuterRectangleAndParsesWhatItWrote) {
  // Parsing accepts a trailing colon and negative left or top. It rejects fewer than four fields,
  // other separators, non-digits, a zero width and a negative height.
  EXPECT_EQ(CDataPane::FormatPlacement({100, 200, 300, 400}), "95:178:210:227");
  struct Case {
    const char* text;
    std::optional<CDataPane::Placement> expected;
  };
  const Case cases[] = {
      {"95:178:210:227", CDataPane::Placement{95, 178, 210, 227}},
      {"95:178:210:227:", CDataPane::Placement{95, 178, 210, 227}},
      {"-10:-20:30:40:", CDataPane::Placement{-10, -20, 30, 40}},
      {"1:2:3", std::nullopt},
      {"", std::nullopt},
      {"a:b:c:d", std::nullopt},
      {"1;2;3;4", std::nullopt},
      {"1:2:0:5", std::nullopt},
      {"1:2:5:-5", std::nullopt},
  };
  for (const Case& c : cases) {
    // Seeded with 7,8,9,10 to show that a rejected text leaves the placement exactly as it was. An
    // accepted text overwrites all four fields.
    CDataPane::Placement placement{7, 8, 9, 10};
    EXPECT_EQ(CDataPane::ParsePlacement(c.text, placement), c.expected.has_value()) << c.text;
    EXPECT_EQ(placement, c.expected.value_or(CDataPane::Placement{7, 8, 9, 10})) << c.text;
  }
}

// The stored text is applied when the pane is created and written back when it is destroyed. Here
// it comes back unchanged because the pane never moved.
TEST_F(DataPaneTest, PlacementRoundTripsThroughTheDockingHost) {
  QMainWindow window;
  window.show();
  CDockWidgetHost host(window);
  // The previous host is kept and put back at the end, so the global pointer never outlives this
  // stack host and its window.
  CDockingHost* previous = InstallDockingHost(&host);
  Store(kKey, "95:178:210:227");

  auto* pane = new BlockPane;
  ASSERT_TRUE(pane->CreatePane("Pane title"));
  EXPECT_TRUE(pane->attached());
  QDockWidget* dock = host.FindDock(kPaneId);
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(dock->windowTitle().toStdString(), "Pane title");
  // The inverse of the formatting above: the outer 95:178:210:227 places the pane's client area at
  // 100,200 to 300,400.
  EXPECT_EQ(ScreenRect(*pane), (Rect{100, 200, 300, 400}));
  pane->SetPaneTitle("Renamed");
  EXPECT_EQ(dock->windowTitle().toStdString(), "Renamed");

  // Destroying the pane, not closing the dock, must save the placement, remove the dock from the
  // host and drop the pane from the app's data-window list.
  pane->DestroyWindow();
  FlushDeletes();
  EXPECT_EQ(Stored(kKey), "95:178:210:227");
  EXPECT_EQ(host.FindDock(kPaneId), nullptr);
  EXPECT_TRUE(app.data_windows().empty());
  InstallDockingHost(previous);
}

TEST_F(DataPaneTest, ClosingTheDockDestroysThePaneAndSavesWhereItWas) {
  QMainWindow window;
  window.show();
  CDockWidgetHost host(window);
  CDockingHost* previous = InstallDockingHost(&host);

  QPointer<BlockPane> pane = new BlockPane;
  ASSERT_TRUE(pane->CreatePane("Pane"));
  QDockWidget* dock = host.FindDock(kPaneId);
  ASSERT_NE(dock, nullptr);
  // Moving the dock moves the pane with it, so the saved text must describe the new spot and not
  // the stored default.
  dock->move(dock->x() + 30, dock->y() + 40);
  const Rect at = ScreenRect(*pane);
  dock->close();
  // The window's layout, saved before the dock is deleted, no longer holds it.
  static std::vector<std::string> warnings;
  warnings.clear();
  // Every Qt message is caught for the span of saveState and the old handler is put back straight
  // after, so the test's output stays untouched.
  const QtMessageHandler previous_handler = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) {
        warnings.push_back(text.toStdString());
      });
  window.saveState();
  qInstallMessageHandler(previous_handler);
  EXPECT_TRUE(warnings.empty()) << testing::PrintToString(warnings);
  FlushDeletes();
  EXPECT_TRUE(pane.isNull());
  EXPECT_TRUE(app.data_windows().empty());
  // The text saved at close is the formatted outer frame of the position the pane had just before
  // the dock closed.
  EXPECT_EQ(Stored(kKey), CDataPane::FormatPlacement(at));
  InstallDockingHost(previous);
}

TEST_F(DataPaneTest, PanesGoWithTheMainWindowAndSaveTheirPlacement) {
  auto window = std::make_unique<QMainWindow>();
  window->show();
  CDockWidgetHost host(*window);
  CDockingHost* previous = InstallDockingHost(&host);
  Store(kKey, "95:178:210:227");
  auto* pane = new BlockPane;
  ASSERT_TRUE(pane->CreatePane("Pane"));
  // Cleared after creation, so the stored text can only return if the pane writes its placement
  // while the main window tears down.
  Store(kKey, "");
  window.reset();  // deletes the dock and the pane in it
  EXPECT_TRUE(app.data_windows().empty());
  EXPECT_EQ(Stored(kKey), "95:178:210:227");
  InstallDockingHost(previous);
}

// With an empty key the stored 300:300:300:300 is never read, and without an installed host the
// pane floats, unattached.
TEST_F(DataPaneTest, WithoutKeyOrHostThePaneOpensAtTheDefaultPlacementAndStoresNothing) {
  Store(kKey, "300:300:300:300");
  auto* pane = new BlockPane("");
  ASSERT_TRUE(pane->CreatePane("Pane"));
  EXPECT_FALSE(pane->attached());
  // (0, 43), 75 x 75 outside; the window inside the caption and borders.
  EXPECT_EQ(ScreenRect(*pane), (Rect{5, 65, 70, 113}));
  pane->DestroyWindow();
  FlushDeletes();
  EXPECT_EQ(Stored(kKey), "300:300:300:300");
}

TEST_F(DataPaneTest, PaintsPaleYellowAndRedTextOnlyOnceAfterHighlight) {
  auto* pane = new BlockPane;
  pane->with_text = true;
  ASSERT_TRUE(pane->CreatePane("Pane"));
  auto count = [](const QImage& image, auto predicate) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) n += predicate(QColor(image.pixel(x, y))) ? 1 : 0;
    }
    return n;
  };
  // Loose channel bounds, so that edge pixels blended with the background still count as red or
  // black.
  auto red = [](const QColor& c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
  auto black = [](const QColor& c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; };

  // The highlight lasts for one paint only: the first grab shows red text, and the grab after it
  // draws the text in black again.
  pane->SetHighlight();
  const QImage first = pane->grab().toImage();
  // The bottom-right corner is clear of the block and the text, so it shows the pale yellow
  // background.
  EXPECT_EQ(QColor(first.pixel(first.width() - 1, first.height() - 1)), QColor(255, 255, 220));
  EXPECT_GT(count(first, red), 0);
  const QImage second = pane->grab().toImage();
  EXPECT_EQ(count(second, red), 0);
  EXPECT_GT(count(second, black), 2);  // more than the block: the text
}

TEST_F(DataPaneTest, BitmapFileHasTheHeadersAndBottomUpRows) {
  auto* pane = new BlockPane;
  ASSERT_TRUE(pane->CreatePane("Pane"));
  // Small enough to check the file byte by byte: 7 wide and 3 tall.
  pane->resize(7, 3);
  const std::string path = dir.File("pane.bmp");
  ASSERT_TRUE(pane->SaveAsBitmap(path));
  std::string bytes;
  ASSERT_TRUE(vd::os::ReadWholeFile(path, bytes));
  const std::string expected_headers(
      "BM\x8A\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00"
      "\x28\x00\x00\x00\x07\x00\x00\x00\x03\x00\x00\x00\x01\x00\x20\x00"
      "\x00\x00\x00\x00\x54\x00\x00\x00\x64\x00\x00\x00\x64\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00",
      54);
  // The 54 header bytes plus 4 bytes for each of the 21 pixels make 138. A row of 7 pixels is 28
  // bytes, already a multiple of 4, so no row carries padding.
  ASSERT_EQ(bytes.size(), 7u * 3u * 4u + 54u);
  EXPECT_EQ(bytes.substr(0, 54), expected_headers);
  // Bitmap rows run bottom-up, so file row 0 is the pane's bottom row and file row 2 its top row.
  auto pixel = [&](int x, int file_row) { return bytes.substr(54 + (file_row * 7 + x) * 4, 4); };
  // Pixel bytes run blue, green, red, with the fourth byte written as zero.
  const std::string white("\xFF\xFF\xFF\x00", 4);
  const std::string black("\x00\x00\x00\x00", 4);
  // The file's last row is the pane's top row with the block.
  EXPECT_EQ(pixel(0, 2), black);
  EXPECT_EQ(pixel(1, 2), black);
  EXPECT_EQ(pixel(2, 2), white);
  EXPECT_EQ(pixel(0, 0), white);
  // Another reader agrees on the orientation.
  const QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::black));
  EXPECT_EQ(QColor(image.pixel(0, 2)), QColor(Qt::white));
}

// Answers every message box with OK at once and records its text, so a failed print neither blocks
// nor goes unseen.
struct RecordingResponder : vd::ui::DialogResponder {
  int MessageBox(const vd::ui::MessageBoxRequest& request) override {
    texts.push_back(request.text);
    return vd::ui::kIdOk;
  }
  std::vector<std::string> texts;
};

TEST_F(DataPaneTest, PrintsOnePageOrTellsWhyNot) {
  auto* pane = new BlockPane;
  ASSERT_TRUE(pane->CreatePane("Pane"));
  RecordingResponder responder;
  vd::ui::ScopedResponder scope(&responder);

  const std::string pdf = dir.File("pane.pdf");
  vd::ui::PrintDocument good(pdf, 210, 297, 72);
  EXPECT_TRUE(pane->PrintTo(good));
  EXPECT_TRUE(vd::os::FileExists(pdf));
  EXPECT_TRUE(responder.texts.empty());

  // A zero page size makes PrintTo fail and show exactly one message box, whose text the test
  // compares as it stands.
  vd::ui::PrintDocument bad(dir.File("bad.pdf"), 0, 0, 72);
  EXPECT_FALSE(pane->PrintTo(bad));
  EXPECT_EQ(responder.texts, std::vector<std::string>{"Printer wouldn't initalize"});
}

// FindNextDataWnd walks the panes in creation order, starting after the cursor or at the start
// when there is none, and returns the first pane of the class. With CDataPane every pane matches,
// so the pane after other is second.
TEST_F(DataPaneTest, FindsPanesByClassAfterACursor) {
  auto* first = new BlockPane("");
  auto* other = new OtherPane;
  auto* second = new BlockPane("");
  EXPECT_EQ(CDataPane::FindNextDataWnd<BlockPane>(), first);
  EXPECT_EQ(CDataPane::FindNextDataWnd<BlockPane>(first), second);
  EXPECT_EQ(CDataPane::FindNextDataWnd<BlockPane>(second), nullptr);
  EXPECT_EQ(CDataPane::FindNextDataWnd<OtherPane>(first), other);
  EXPECT_EQ(CDataPane::FindNextDataWnd<CDataPane>(other), second);
}

TEST_F(DataPaneTest, ContextMenuOnlyForPanesThatHaveOne) {
  // Panes are built on the stack and never created, so LoadContextMenu needs no window.
  BlockPane plain("");
  EXPECT_EQ(plain.LoadContextMenu(), nullptr);
  BlockPane with_menu("", 99);
  auto menu = with_menu.LoadContextMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->FindEnabledItem(CDataPane::kPrintCommand), nullptr);
  EXPECT_EQ(menu->FindEnabledItem(CDataPane::kPrintCommand)->text, "Print...");
}

}  // namespace
