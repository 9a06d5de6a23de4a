// The object property windows in the started program: double-click on the chart and the
// Properties command open the window of every kind of object, windows are modeless and one per
// object, they follow what happens to their object elsewhere, and the route window's
// "Settings..." opens the route settings. Route cards from the shipped templates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QXmlStreamReader>
#include <QPointer>
#include <QTreeWidget>
#include <QTimer>
#include <QWidget>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>

#include "corvex/command_ids.h"
#include "corvex/ui/dialog_controls.h"
#include "corvex/ui/dlg_icons.h"
#include "corvex/ui/dlg_current_position_props.h"
#include "corvex/ui/dlg_mark_props.h"
#include "corvex/ui/dlg_route_props.h"
#include "corvex/ui/dlg_route_props_settings.h"
#include "corvex/ui/dlg_text_props.h"
#include "corvex/ui/dlg_track_props.h"
#include "corvex/ui/props_windows.h"
#include "corvex/ui/tests/corvex_home.h"
#include "corvex/ui/tests/program_world.h"
#include "core/persistent_value.h"
#include "overlays/icon_library.h"
#include "platform/os/files.h"
#include "platform/ui/image.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/responder.h"

namespace {

// Each test starts the whole program world in SetUp and stops it in TearDown; a failed start ends
// the test before its body runs.
class ObjectWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(world.Start()); }
  void TearDown() override { world.Stop(); }

  // Registry of open property windows: Find gives an object's window or null, and size counts the
  // open windows.
  CPropsWindows& windows() { return world.frame().props_windows(); }

  vd::test::ProgramWorld world;
};

// True only for a non-null dialog whose dynamic type is T or derives from it; as a plain function
// pointer it lets each row of a case table carry the window kind it expects.
template <class T>
bool WindowIs(CObjectPropsDialog* dialog) {
  return dialog && dynamic_cast<T*>(dialog) != nullptr;
}

TEST_F(ObjectWindowsTest, DoubleClickOpensTheWindowOfEveryKindModelessOnePerObject) {
  struct Case {
    COstrelObject* object;
    bool (*right_kind)(CObjectPropsDialog*);
  } cases[] = {{world.mark, WindowIs<CDlgMarkProps>},
               {world.route, WindowIs<CDlgRouteProps>},
               {world.track, WindowIs<CDlgTrackProps>},
               {world.note, WindowIs<CDlgTextProps>},
               {world.vessel, WindowIs<CDlgCurrentPositionProps>}};
  // No window is closed inside the loop, so after the k-th object exactly k windows must be open.
  size_t open = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object->name);
    world.DoubleClick(world.PointOf(c.object));
    vd::test::DrainEvents();
    CObjectPropsDialog* dialog = windows().Find(c.object);
    // Asserted, not expected, so the widget() calls below never run on a null dialog.
    ASSERT_TRUE(c.right_kind(dialog));
    EXPECT_TRUE(dialog->widget()->isVisible());
    // Titled with its object's name, whatever the kind.
    EXPECT_EQ(dialog->widget()->windowTitle().toStdString(), c.object->name);
    EXPECT_FALSE(dialog->widget()->isModal());
    // No widget being application-modal means the open window does not block input to the rest of
    // the program.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(windows().size(), ++open) << "the other windows stay open";
    // Asked again, the same window comes up.
    world.DoubleClick(world.PointOf(c.object));
    EXPECT_EQ(windows().Find(c.object), dialog);
    EXPECT_EQ(windows().size(), open);
  }
}

// The route window's positions are read whole, in the window as it opens and maximised.
TEST_F(ObjectWindowsTest, RouteWindowShowsEveryPositionWhole) {
  world.DoubleClick(world.PointOf(world.route));
  vd::test::DrainEvents();
  CObjectPropsDialog* dialog = windows().Find(world.route);
  ASSERT_TRUE(WindowIs<CDlgRouteProps>(dialog));
  // The check below would pass with no rows, so at least one row is required first.
  auto* list = dialog->dialog_window()->ControlAs<QTreeWidget>(CDlgRouteProps::kPointList);
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->topLevelItemCount(), 0);
  for (const bool maximised : {false, true}) {
    SCOPED_TRACE(maximised ? "maximised" : "as it opens");
    if (maximised) dialog->widget()->showMaximized();
    // Draining events after showMaximized lets the resize and relayout happen before the column is
    // measured.
    vd::test::DrainEvents();
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      // Column 1 holds a point's position; its pixel advance in the list's font must fit within
      // the column's width.
      const QString text = list->topLevelItem(row)->text(1);
      EXPECT_GE(list->columnWidth(1), list->fontMetrics().horizontalAdvance(text))
          << text.toStdString();
    }
  }
}

TEST_F(ObjectWindowsTest, PropertiesIsAlwaysEnabledAndOpensTheSelectedObjectsWindow) {
  // Enabled even with nothing selected; running it then opens no window.
  EXPECT_TRUE(world.frame().RouteUpdate(kCmdProperties).enabled);  // nothing selected
  EXPECT_TRUE(world.frame().RouteCommand(kCmdProperties));
  EXPECT_EQ(windows().size(), 0u);
  for (COstrelObject* object : {static_cast<COstrelObject*>(world.note),
                                static_cast<COstrelObject*>(world.vessel),
                                static_cast<COstrelObject*>(world.track)}) {
    // Objects are selected in turn without closing earlier windows; each run of Properties must
    // leave a window for the newly selected object.
    object->Select(true);
    ASSERT_TRUE(world.frame().RouteUpdate(kCmdProperties).enabled);
    EXPECT_TRUE(world.frame().RouteCommand(kCmdProperties));
    EXPECT_NE(windows().Find(object), nullptr) << object->name;
  }
}

TEST_F(ObjectWindowsTest, WindowsFollowTheirObjectAndCloseWhenItIsDeleted) {
  world.mark->Select(true);
  world.frame().RouteCommand(kCmdProperties);
  CObjectPropsDialog* dialog = windows().Find(world.mark);
  ASSERT_NE(dialog, nullptr);
  // A QPointer turns null when the widget is destroyed, so the test can wait for that without
  // touching the dialog after the delete.
  QPointer<QWidget> window = dialog->widget();
  const std::string before = dialog->GetItemText(CDlgMarkProps::kPositionEdit);

  // Moved elsewhere (on the chart, by another window): the window shows the new position.
  world.mark->position.lat += 0.01;
  world.mark->NotifyChange(kChangeModified);
  // Read without draining events, so the change notification must refresh the field at once.
  EXPECT_NE(dialog->GetItemText(CDlgMarkProps::kPositionEdit), before);

  world.mark->Delete(false);
  // The registry drops the window as soon as the object is deleted; the widget itself may go
  // later, so events are processed until the QPointer is null.
  EXPECT_EQ(windows().Find(world.mark), nullptr);
  ASSERT_TRUE(vd::test::ProcessEventsUntil([&] { return window.isNull(); }));
}

TEST_F(ObjectWindowsTest, RouteWindowSettingsOpensTheRouteSettings) {
  ASSERT_TRUE(world.frame().ShowProperties(world.route));
  CObjectPropsDialog* dialog = windows().Find(world.route);
  ASSERT_NE(dialog, nullptr);
  std::string seen;
  // Queued before the click: if the Settings button runs a modal dialog, that dialog's event loop
  // fires this timer, which records the title and closes it so the command returns. If nothing
  // modal opens, seen stays empty and the check fails.
  QTimer::singleShot(0, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      seen = modal->windowTitle().toStdString();
      modal->close();
    }
  });
  dialog->dialog_window()->SendCommand(CDlgRouteProps::kSettingsButton, vd::ui::kBnClicked);
  EXPECT_EQ(seen, "Route Settings");
  EXPECT_NE(windows().Find(world.route), nullptr) << "the route window stays";
}

// The icon table's Add..., the mark window's linked-file Browse and the route settings' file
// open in the folder of the file last chosen for them, never in the program's working folder:
// the first time in the documents folder, or at the file the field names (the route card
// template the program ships).
TEST_F(ObjectWindowsTest, FileDialogsOfTheWindowsOpenWhereTheirFileWasLastChosen) {
  // Scripted file chooser: it records each request's starting path and answers with path once,
  // since std::exchange clears it, so a later request is cancelled.
  struct Files : vd::test::ScriptedAnswers {
    std::optional<std::string> ChooseFile(const vd::ui::FileDialogRequest& request) override {
      started_in.push_back(request.initial_path);
      return std::exchange(path, std::nullopt);
    }
    std::optional<std::string> path;
    std::vector<std::string> started_in;
  } files;
  // Installs the scripted answers for the rest of the test.
  vd::ui::ScopedResponder scope{&files};
  const std::string documents = world.home.File("Documents");
  ASSERT_TRUE(vd::os::IsDirectory(documents));
  // Builds a callback that clicks the given button in whatever dialog window it receives.
  const auto click_in = [](int button) {
    return [button](vd::ui::DialogWindow& d) { d.SendCommand(button, vd::ui::kBnClicked); };
  };
  const struct {
    const char* dialog;
    std::function<void()> open;
    // Only the route settings row sets this; its first request must start at an existing absolute
    // file, not at the documents folder.
    bool names_a_file = false;  // the field names a file the dialog opens at
  } kDialogs[] = {
      {"icon table, Add...",
       [&] {
         // Arms a handler that clicks Add when a dialog window with that button comes up; the icon
         // table command then opens that dialog.
         vd::test::OnceUpWhere(
             [](vd::ui::DialogWindow& d) { return d.Control(CDlgIcons::kAddButton) != nullptr; },
             click_in(CDlgIcons::kAddButton), false);
         world.frame().RouteCommand(kCmdIcons);
       }},
      {"mark window, Browse...",
       [&] {
         ASSERT_TRUE(world.frame().ShowProperties(world.mark));
         CObjectPropsDialog* dialog = windows().Find(world.mark);
         ASSERT_NE(dialog, nullptr);
         dialog->dialog_window()->SendCommand(CDlgMarkProps::kBrowseButton, vd::ui::kBnClicked);
         // Closing every window means the next open builds a fresh window, so any remembered
         // folder cannot come from a live one.
         windows().CloseAll();
       }},
      {"route settings, file",
       [&] {
         ASSERT_TRUE(world.frame().ShowProperties(world.route));
         CObjectPropsDialog* dialog = windows().Find(world.route);
         ASSERT_NE(dialog, nullptr);
         // The settings dialog is modal and opens from the route window, so its Browse click must
         // be armed before Settings is pressed.
         vd::test::OnceUpWhere(
             [](vd::ui::DialogWindow& d) {
               return d.Control(CDlgRoutePropsSettings::kBrowseButton) != nullptr;
             },
             click_in(CDlgRoutePropsSettings::kBrowseButton));
         dialog->dialog_window()->SendCommand(CDlgRouteProps::kSettingsButton, vd::ui::kBnClicked);
         windows().CloseAll();
       },
       true},
  };
  for (const auto& dialog : kDialogs) {
    SCOPED_TRACE(dialog.dialog);
    // Each row gets its own folder, so a row cannot pass by inheriting the folder chosen for
    // another.
    const std::string folder = world.home.File(std::string("for ") + dialog.dialog);
    ASSERT_TRUE(vd::os::MakeFolders(folder));
    ASSERT_TRUE(vd::os::SaveFileAtomically(folder + "/chosen.txt", "x"));
    // The first open chooses chosen.txt, and the second is cancelled once path is reset; the
    // second request must then start inside the folder of that choice.
    files.started_in.clear();
    files.path = folder + "/chosen.txt";
    dialog.open();
    vd::test::DrainEvents();
    files.path.reset();
    dialog.open();
    vd::test::DrainEvents();
    ASSERT_EQ(files.started_in.size(), 2u);
    if (dialog.names_a_file) {
      EXPECT_TRUE(vd::os::IsRegularFile(files.started_in[0])) << files.started_in[0];
      // A leading '/' requires an absolute path.
      EXPECT_EQ(files.started_in[0].front(), '/') << files.started_in[0];
    } else {
      EXPECT_EQ(files.started_in[0], documents) << "the first time";
    }
    // rfind with start position 0 matches only at the front, so this is a prefix test: the second
    // dialog started in the chosen folder or below it.
    EXPECT_EQ(files.started_in[1].rfind(folder, 0), 0u) << files.started_in[1];
  }
}

// A symbol chosen in the mark's window shows on the chart with its hot spot on the mark: an icon
// the user loaded, a 5 x 3 block of one colour whose hot spot file says "1,2" (its bottom row,
// second column).
TEST_F(ObjectWindowsTest, SymbolChosenInTheMarksWindowShowsOnTheChartOnItsHotSpot) {
  constexpr QRgb kFlag = 0xFF00C000;
  constexpr int32_t kNumber = 424242;
  const std::string icon = world.home.File("flagpole.png");
  // Hot spot "1,2" puts image column 1, row 2 on the mark. The image then covers dx from 0-1=-1 to
  // 4-1=3 and dy from 0-2=-2 to 2-2=0, which are the ranges checked below.
  ASSERT_TRUE(vd::ui::Image(5, 3, kFlag).SavePng(icon));
  ASSERT_TRUE(vd::os::SaveFileAtomically(world.home.File("flagpole_xy.txt"), "1,2"));
  // Loads the icon under the key kNumber; the combo box is then searched for that same key.
  ASSERT_TRUE(CIconLibrary::Get().LoadIconFile(icon, kNumber));

  ASSERT_TRUE(world.frame().ShowProperties(world.mark));
  CObjectPropsDialog* dialog = windows().Find(world.mark);
  ASSERT_NE(dialog, nullptr);
  auto* symbols =
      dynamic_cast<CIconCombo*>(dialog->dialog_window()->Control(CDlgMarkProps::kSymbolCombo));
  ASSERT_NE(symbols, nullptr);
  const int index = symbols->SelectKey(kNumber);
  ASSERT_GE(index, 0) << "the loaded icon is offered";
  // Emitting activated runs the handler a user's pick would run; only after it must the mark's
  // symbol change.
  emit symbols->activated(index);  // as the user's pick
  ASSERT_EQ(world.mark->symbol, kNumber);

  const QImage screen = world.ViewImage();
  const vd::ui::Point at = world.PointOf(world.mark);
  for (int dy = -2; dy <= 0; ++dy) {
    for (int dx = -1; dx <= 3; ++dx) {
      EXPECT_EQ(screen.pixel(at.x + dx, at.y + dy), kFlag) << dx << "," << dy;
    }
  }
  // One pixel past the block on three sides: left of column -1, above row -2 and below row 0.
  for (const auto& [dx, dy] : {std::pair{-2, 0}, std::pair{0, -3}, std::pair{0, 1}}) {
    EXPECT_NE(screen.pixel(at.x + dx, at.y + dy), kFlag) << dx << "," << dy;
  }
}

}  // namespace

namespace {

class RouteCardTest : public ObjectWindowsTest {
 protected:
  // Route Card on the route, as the menu command runs it; the card's path and text.
  std::string WriteCard(const std::string& template_path) {
    // An empty path leaves the profile setting alone, so the default template is used.
    if (!template_path.empty())
      vd::OpenAppProfile().SetString(vd::kSettingsSection, "rt_template2", template_path);
    world.route->Select(true);
    // Cleared so that exactly one newly opened document identifies the card. Otherwise the result
    // is empty and path keeps its earlier value.
    world.home.opened_documents.clear();
    EXPECT_TRUE(world.frame().RouteUpdate(kCmdRouteCard).enabled);
    world.frame().RouteCommand(kCmdRouteCard);
    if (world.home.opened_documents.size() != 1) return {};
    path = world.home.opened_documents[0];
    std::string text;
    vd::os::ReadWholeFile(path, text);
    return text;
  }
  std::string Beside(const std::string& name) const {
    // Directory of the card, trailing slash included, plus name: "/a/card.htm" and "routemap.bmp"
    // give "/a/routemap.bmp". With no '/', npos+1 wraps to 0 and name is returned alone.
    return path.substr(0, path.rfind('/') + 1) + name;
  }
  // Pixels of the route's colour (0x00BBGGRR) in the picture.
  static int RouteColoured(const QImage& image, uint32_t colour) {
    // The low byte is red: 0x00FF0000 becomes blue 255. A pixel counts when every channel is
    // within 39 of the wanted value.
    const QColor want(colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - want.red()) < 40 && std::abs(c.green() - want.green()) < 40 &&
            std::abs(c.blue() - want.blue()) < 40)
          ++n;
      }
    return n;
  }

  std::string path;
};

TEST_F(RouteCardTest, ShippedTemplatesGiveTheRowsAndTwoPicturesBesideTheCard) {
  const std::string shipped = vd::os::ProgramFolder() + "/Route_Card_Templates/";
  // The empty name runs the default template, which writes a .htm card; the shipped XML template
  // writes a .xml card.
  for (const std::string& name : {std::string(), shipped + "Routecard_template.xml"}) {
    SCOPED_TRACE(name.empty() ? "the default template" : name);
    const std::string card = WriteCard(name);
    ASSERT_FALSE(card.empty()) << "no card was opened";
    EXPECT_EQ(path.substr(path.size() - 4), name.empty() ? ".htm" : ".xml");
    for (const char* row : {"Passage", "Start", "End"})
      EXPECT_NE(card.find(row), std::string::npos) << row;
    EXPECT_NE(card.find("routemap.bmp"), std::string::npos);
    EXPECT_NE(card.find("routeprofile.bmp"), std::string::npos);

    QImageReader map(QString::fromStdString(Beside("routemap.bmp")));
    // The map picture must be readable as BMP, not only named so.
    EXPECT_EQ(map.format().toStdString(), "bmp");
    const QImage overview = map.read();
    ASSERT_FALSE(overview.isNull()) << map.errorString().toStdString();
    // More than 20 pixels near the route's colour show that its line was drawn on the map.
    EXPECT_GT(RouteColoured(overview, world.route->colour), 20) << "the route's line is drawn";
    QImageReader profile(QString::fromStdString(Beside("routeprofile.bmp")));
    const QImage drawn = profile.read();
    ASSERT_FALSE(drawn.isNull()) << profile.errorString().toStdString();
    EXPECT_EQ(drawn.size(), QSize(CDlgRouteProps::kProfileWidth, CDlgRouteProps::kProfileHeight));
    if (!name.empty()) {
      // Only the XML template's card is parsed; it must read to the end without an error.
      QXmlStreamReader xml(QByteArray::fromStdString(card));
      while (!xml.atEnd()) xml.readNext();
      EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    }
  }
}

TEST_F(RouteCardTest, UnknownAndUnterminatedPlaceholdersAreWrittenAsTheyStand) {
  const std::string bad = world.home.File("bad.htm");
  std::ofstream(bad) << "%N %q %Z [%^<%n>] %$%$ 50%";
  // %N gives "Passage"; the unknown %q and %Z stay as written. The block between %^ and the first
  // %$, "<%n>] ", repeats once per point ("<Start>] <End>] "). The second %$ writes nothing, and
  // the lone trailing % stays.
  EXPECT_EQ(WriteCard(bad), "Passage %q %Z [<Start>] <End>]  50%");
  // A block that is never closed is written once.
  std::ofstream(bad, std::ios::trunc) << "%^(%n)";
  EXPECT_EQ(WriteCard(bad), "(Start)");
  // A template that can't be read: the user is told, nothing is opened.
  world.answers.asked.clear();
  EXPECT_EQ(WriteCard(world.home.File("missing.htm")), "");
  ASSERT_EQ(world.answers.asked.size(), 1u);
  EXPECT_EQ(world.answers.asked[0], "Failed to open route card template (see Settings...)");
}

}  // namespace
