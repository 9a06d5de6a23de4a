// Every change a user makes to the overlays in the started program, with the mouse and keys on
// the sample chart's window, the explorer's panes and the property windows, undoes to exactly
// what was there before and redoes to what it made: judged by the user-data file the program
// saves and by its Export All, and by what the explorer lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corvex/command_ids.h"
#include "corvex/ui/chart_view_widget.h"
#include "corvex/ui/dlg_icons.h"
#include "corvex/ui/dlg_mark_props.h"
#include "corvex/ui/dlg_matching_overlay.h"
#include "corvex/ui/dlg_offset_mark.h"
#include "corvex/ui/dlg_projection.h"
#include "corvex/ui/dlg_route_props.h"
#include "corvex/ui/dlg_shapefile.h"
#include "corvex/ui/dlg_text_props.h"
#include "corvex/ui/dlg_track_props.h"
#include "corvex/ui/obj_explorer_form.h"
#include "corvex/ui/obj_explorer_tree.h"
#include "corvex/ui/line_style_controls.h"
#include "corvex/ui/props_windows.h"
#include "corvex/ui/tests/corvex_home.h"
#include "corvex/ui/tests/corvex_program.h"
#include "corvex/ui/tests/explorer_drop.h"
#include "corvex/ui/tests/program_chart_window.h"
#include "corvex/ui/tests/sample_chart_program.h"
#include "gps/garmin/garmin_records.h"
#include "gps/garmin/tests/fake_garmin_device.h"
#include "gps/gps_params.h"
#include "gps/tests/gps_test_support.h"
#include "overlays/category.h"
#include "overlays/obj_route.h"
#include "overlays/obj_text.h"
#include "overlays/obj_track.h"
#include "overlays/exchange/shapefile.h"
#include "overlays/exchange/tagged_text_file.h"
#include "overlays/icon_library.h"
#include "overlays/obj_current_position.h"
#include "overlays/obj_waypoint.h"
#include "overlays/outline/old_chart_outline.h"
#include "overlays/overlay_file.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/popup_menu.h"

namespace {

using vd::test::ProcessEventsUntil;

// File dialogs answered with the path set for them; deletions confirmed.
struct Answers : vd::test::ScriptedAnswers {
  Answers() {
    answers = {{"Delete all hidden", vd::ui::kIdYes},
               {"Delete all Marks", vd::ui::kIdYes},
               {"Are you sure", vd::ui::kIdOk}};
  }
  std::optional<std::string> ChooseFile(const vd::ui::FileDialogRequest&) override {
    return std::exchange(path, std::nullopt);
  }
  // A pop-up menu: the enabled item of the text set for it (as the user reads it, without
  // the '&' of its key), else dismissed.
  int TrackPopupMenu(const vd::ui::PopupMenu& menu, QWidget*, QPoint) override {
    const std::string wanted = std::exchange(menu_item, "");
    for (const vd::ui::PopupMenu::Item& item : menu.items()) {
      std::string text = item.text;
      std::erase(text, '&');
      if (text == wanted && menu.FindEnabledItem(item.id)) return item.id;
    }
    return 0;
  }
  // The colour chooser: the colour set for it, else cancelled.
  std::optional<vd::ui::ColourRef> ChooseColor(QWidget*, vd::ui::ColourRef) override {
    return std::exchange(colour, std::nullopt);
  }
  std::optional<std::string> path;
  std::string menu_item;
  std::optional<vd::ui::ColourRef> colour;
};

// What the user can tell of a list of objects: each one's kind and its tagged text lines (name,
// position or points, comment, "Name on GPS", label, visibility, lock, category), and a route's
// line, which those lines leave out, in order. A route writes its points under the short names
// it gives them in the list: routes come last, so that each mark's own lines tell the name it
// had.
std::string Describe(const ObjectList& list) {
  std::multiset<std::string> lines;
  for (const bool routes : {false, true}) {
    for (COstrelObject* object : list) {
      const auto* route = dynamic_cast<const CObjRoute*>(object);
      if ((route != nullptr) != routes) continue;
      std::string text;
      object->WriteText(text);
      if (route)
        text += vd::os::FormatC("line %06x %d %d %d\n", route->colour, route->thickness,
                                route->line_style, route->transparency);
      lines.insert(std::string(object->GetRuntimeClass().name()) + ": " + text);
    }
  }
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// An exported tagged text file as its records, each a line with the point lines after it, in
// one order: an Undo puts back what it restores at the end of the document.
std::string Records(const std::string& text) {
  std::vector<std::string> records;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    const bool point = line.starts_with("TP") || line.starts_with("RP");
    if (point && !records.empty()) {
      records.back() += line;
    } else {
      records.push_back(line);
    }
    at = end;
  }
  std::sort(records.begin(), records.end());
  std::string out;
  for (const std::string& record : records) out += record;
  return out;
}

struct State {
  std::string saved;     // the user-data file the program saves, read back
  std::string exported;  // Export All as tagged text
  friend bool operator==(const State&, const State&) = default;
};

class UndoEveryChange : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(ProcessEventsUntil([&] { return (widget = Showing()) != nullptr; }));
    vd::test::DrainEvents();
    program.frame().ShowExplorerPanes();
    vd::test::DrainEvents();
  }

  CChartViewWidget* Showing() {
    for (QWidget* child : program.frame().findChildren<QWidget*>()) {
      auto* found = dynamic_cast<CChartViewWidget*>(child);
      if (found && found->view() && found->view()->chart() && found->view()->client_size().cx > 100)
        return found;
    }
    return nullptr;
  }
  COstrelView& View() { return *widget->view(); }
  ObjectList& List() { return *program.document()->GetObjectList(); }

  // A point of the window at a fraction of its width and height, and its position.
  vd::ui::Point At(double fx, double fy) {
    const vd::ui::Size size = View().client_size();
    return {static_cast<int>(size.cx * fx), static_cast<int>(size.cy * fy)};
  }
  CLatLon LatLonAt(double fx, double fy) {
    const vd::ui::Point pixel = View().ClientToChart(At(fx, fy));
    CLatLon at;
    View().chart()->PixelToLatLon(pixel.x, pixel.y, at.lat, at.lon);
    return at;
  }
  vd::ui::Point Of(const CObjWaypoint& mark) {
    return vd::test::ClientOf(View(), mark.position.lat, mark.position.lon);
  }
  // The named object of the document (the last of that name), null when none.
  COstrelObject* Named(const std::string& name) {
    for (auto it = List().rbegin(); it != List().rend(); ++it)
      if ((*it)->name == name) return *it;
    return nullptr;
  }
  CObjWaypoint* Mark(const std::string& name) { return dynamic_cast<CObjWaypoint*>(Named(name)); }
  // The last object of a kind in the document, null when none.
  template <class T>
  T* Last() {
    for (auto it = List().rbegin(); it != List().rend(); ++it)
      if (auto* found = dynamic_cast<T*>(*it)) return found;
    return nullptr;
  }

  // ---- The user's mouse and keys ----
  void Mouse(QEvent::Type type, vd::ui::Point p, Qt::MouseButton button) {
    const QPointF at(p.x, p.y);
    QMouseEvent event(type, at, widget->mapToGlobal(at), button,
                      type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
                          ? Qt::MouseButtons(button)
                          : (type == QEvent::MouseMove ? Qt::MouseButtons(button) : Qt::NoButton),
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
  }
  void Click(vd::ui::Point p) {
    Mouse(QEvent::MouseMove, p, Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton);
    vd::test::DrainEvents();
  }
  void DoubleClick(vd::ui::Point p) {
    Click(p);
    Mouse(QEvent::MouseButtonDblClick, p, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton);
    vd::test::DrainEvents();
  }
  // Button down at the first point, through the others, up at the last.
  void Drag(const std::vector<vd::ui::Point>& path) {
    Mouse(QEvent::MouseMove, path.front(), Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, path.front(), Qt::LeftButton);
    for (size_t i = 1; i < path.size(); ++i) {
      Mouse(QEvent::MouseMove, path[i], Qt::LeftButton);
      vd::test::DrainEvents();
    }
    Mouse(QEvent::MouseButtonRelease, path.back(), Qt::LeftButton);
    vd::test::DrainEvents();
  }
  void Key(int key) {
    QTest::keyClick(widget, static_cast<Qt::Key>(key));
    vd::test::DrainEvents();
  }
  void Command(int id) {
    ASSERT_TRUE(program.frame().RouteUpdate(id).enabled) << id;
    program.frame().RouteCommand(id);
    vd::test::DrainEvents();
  }
  void Import(const std::string& file, const std::string& bytes) {
    const std::string path = home.File(file);
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes));
    answers.path = path;
    Command(kCmdImport);
  }
  void Type(QWidget* field, const std::string& text) {
    ASSERT_NE(field, nullptr);
    QTest::keyClicks(field, QString::fromStdString(text));
    vd::test::DrainEvents();
  }
  void Tick(QWidget* box) {
    ASSERT_NE(box, nullptr);
    // On its box, at the left: the rest of a wide row is not the check box's.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2));
    vd::test::DrainEvents();
  }
  // The pane, showing the mark the user clicked on.
  CViewObjExplorerDialog& Pane(const std::string& mark_name) {
    CObjWaypoint* mark = Mark(mark_name);
    EXPECT_NE(mark, nullptr) << mark_name;
    if (mark) Click(Of(*mark));
    CViewObjExplorerDialog& pane = *program.frame().explorer_form();
    EXPECT_EQ(pane.object(), Mark(mark_name));
    return pane;
  }
  // The window of the mark, opened by a double-click on it (the mark chosen where the program
  // asks which of the objects there is meant): what the user does there, then the window closed.
  void InMarkWindow(const std::string& name, const std::function<void(vd::ui::DialogWindow&)>& act) {
    CObjWaypoint* mark = Mark(name);
    ASSERT_NE(mark, nullptr) << name;
    answers.menu_item = CCategory::GetNameOr(mark->category()) + ": " + name;
    DoubleClick(Of(*mark));
    answers.menu_item.clear();
    CObjectPropsDialog* dialog = program.frame().props_windows().Find(Mark(name));
    ASSERT_NE(dialog, nullptr) << name;
    act(*dialog->dialog_window());
    CloseWindows();
  }
  // The choice the keys make in a list box: each key pressed on it in turn.
  void Choose(QWidget* combo, std::initializer_list<Qt::Key> keys) {
    ASSERT_NE(combo, nullptr);
    for (Qt::Key key : keys) QTest::keyClick(combo, key);
    vd::test::DrainEvents();
  }
  // "Waypoint/Mark Icons" from its command; act on it, then Close.
  void InIconTable(const std::function<void(vd::ui::DialogWindow&)>& act) {
    vd::test::OnceUpWhere(
        [](vd::ui::DialogWindow& d) { return d.Control(CDlgIcons::kAddButton) != nullptr; }, act,
        false);
    Command(kCmdIcons);
  }
  // Where the explorer shows the object, scrolled into view.
  QPoint InTree(COstrelObject* object) {
    CViewObjExplorerTree& tree = *program.frame().explorer_tree();
    CExplorerItem* item = tree.ItemOf(object);
    EXPECT_NE(item, nullptr);
    if (!item) return {};
    tree.scrollTo(item->index());
    return tree.visualRect(item->index()).center();
  }
  // The window of the object, opened by a double-click on it in the explorer; null when none.
  vd::ui::DialogWindow* WindowFromTree(COstrelObject* object) {
    EXPECT_NE(object, nullptr);
    if (!object) return nullptr;
    QTest::mouseDClick(program.frame().explorer_tree()->viewport(), Qt::LeftButton,
                       Qt::NoModifier, InTree(object));
    vd::test::DrainEvents();
    CObjectPropsDialog* dialog = program.frame().props_windows().Find(object);
    return dialog ? dialog->dialog_window() : nullptr;
  }
  // "Name on GPS" typed over in the mark's window, opened from the explorer (a route point
  // shares its place on the chart with its route).
  void NameOnGps(const std::string& mark, const std::string& text) {
    vd::ui::DialogWindow* window = WindowFromTree(Mark(mark));
    ASSERT_NE(window, nullptr) << mark;
    auto* field = window->ControlAs<QLineEdit>(CDlgMarkProps::kShortNameEdit);
    ASSERT_NE(field, nullptr);
    field->selectAll();
    Type(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    CloseWindows();
  }
  // Export All to a file of the type the ending names (tagged text by default), chosen in the
  // save dialog; the file's text.
  std::string ExportAll(const std::string& ending = "csv") {
    const std::string path = home.File("export-all." + ending);
    vd::os::RemoveFile(path);
    answers.path = path;
    Command(kCmdExportAll);
    std::string text;
    EXPECT_TRUE(vd::os::ReadWholeFile(path, text)) << path;
    return text;
  }
  // A click on the object in the explorer, which selects it.
  QPoint PickInTree(COstrelObject* object) {
    const QPoint at = InTree(object);
    QTest::mouseClick(program.frame().explorer_tree()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      at);
    vd::test::DrainEvents();
    return at;
  }
  // The item of the explorer's pop-up menu, opened with the right button on the object.
  void TreeMenu(COstrelObject* object, const std::string& item) {
    ASSERT_NE(object, nullptr) << item;
    CViewObjExplorerTree& tree = *program.frame().explorer_tree();
    const QPoint at = PickInTree(object);
    answers.menu_item = item;
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(tree.viewport(), &event);
    vd::test::DrainEvents();
  }
  // The item of the chart's pop-up menu, opened with the right button at a point.
  void PointMenu(vd::ui::Point p, const std::string& item) {
    answers.menu_item = item;
    Mouse(QEvent::MouseMove, p, Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, p, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, p, Qt::RightButton);
    vd::test::DrainEvents();
  }
  // An entry of a submenu of the main window's Overlay menu, as the menu lists it when it opens.
  void OverlayMenu(const QString& submenu, const QString& entry) {
    const auto find = [](QWidget* parent, const QString& title) -> QMenu* {
      for (QAction* action : parent->actions())
        if (action->menu() && action->text() == title) return action->menu();
      return nullptr;
    };
    QMenu* overlay = find(program.frame().menuBar(), "&Overlay");
    ASSERT_NE(overlay, nullptr);
    QMenu* menu = find(overlay, submenu);
    ASSERT_NE(menu, nullptr) << submenu.toStdString();
    emit menu->aboutToShow();
    for (QAction* action : menu->actions()) {
      if (action->text() == entry && action->isEnabled() && action->isVisible()) {
        action->trigger();
        vd::test::DrainEvents();
        return;
      }
    }
    ADD_FAILURE() << "no entry " << entry.toStdString() << " in " << submenu.toStdString();
  }
  // "Show/Hide Matching Overlays" from the Overlay menu, the patterns typed; its count answered.
  void Matching(const QString& submenu, const std::string& name, const std::string& category) {
    vd::test::OnceUpWhere(
        [](vd::ui::DialogWindow& d) { return d.Control(CDlgMatchingOverlay::kNameEdit) != nullptr; },
        [&](vd::ui::DialogWindow& d) {
          QTest::keyClicks(d.Control(CDlgMatchingOverlay::kNameEdit), QString::fromStdString(name));
          QTest::keyClicks(d.Control(CDlgMatchingOverlay::kCategoryEdit),
                           QString::fromStdString(category));
        });
    OverlayMenu(submenu, "&Matching...");
  }
  // A colour chosen with a button of an object's window.
  void ChooseColour(vd::ui::DialogWindow* window, int button, vd::ui::ColourRef colour) {
    ASSERT_NE(window, nullptr);
    QWidget* control = window->Control(button);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isEnabled());
    answers.colour = colour;
    QTest::mouseClick(control, Qt::LeftButton);
    vd::test::DrainEvents();
    CloseWindows();
  }
  // "Add waypoint after" in the menu of the first point of the route "ROUTE" (before: of its
  // last point), then a click where the new point goes.
  void AddWaypoint(bool after, vd::ui::Point where) {
    CObjRoute* route = Route("ROUTE");
    ASSERT_NE(route, nullptr);
    PointMenu(Of(after ? *route->points().front() : *route->points().back()),
              after ? "Add waypoint after" : "Add waypoint before");
    Click(where);
    Key(Qt::Key_Escape);
  }
  // The item of the menu of the named track, opened at `along` of its leg from the point.
  void TrackMenu(const std::string& name, size_t point, double along, const std::string& item) {
    auto* track = dynamic_cast<CObjTrack*>(Named(name));
    ASSERT_NE(track, nullptr) << name;
    ASSERT_LT(point + 1, track->points().size()) << name;
    PointMenu(Middle(track->points()[point].position, track->points()[point + 1].position, along),
              item);
  }
  // The named route; the test stops when there is none.
  CObjRoute* Route(const std::string& name) {
    auto* route = dynamic_cast<CObjRoute*>(Named(name));
    EXPECT_NE(route, nullptr) << name;
    return route;
  }
  // A click on the first leg of the route.
  void ClickRoute(const CObjRoute* route) {
    ASSERT_NE(route, nullptr);
    ASSERT_GE(route->points().size(), 2u);
    ClickLeg(route->points()[0]->position, route->points()[1]->position);
  }
  // A click on the named mark.
  void ClickOn(const std::string& name) {
    CObjWaypoint* mark = Mark(name);
    ASSERT_NE(mark, nullptr) << name;
    Click(Of(*mark));
  }
  // The middle of a leg of a route or track in the window (or another point of it: `along` of
  // the way from a to b).
  vd::ui::Point Middle(const CLatLon& a, const CLatLon& b, double along = 0.5) {
    const vd::ui::Point p = vd::test::ClientOf(View(), a.lat, a.lon);
    const vd::ui::Point q = vd::test::ClientOf(View(), b.lat, b.lon);
    return {p.x + static_cast<int>((q.x - p.x) * along), p.y + static_cast<int>((q.y - p.y) * along)};
  }
  // A click on the middle of the first leg of a route or track, which selects it.
  void ClickLeg(const CLatLon& a, const CLatLon& b) { Click(Middle(a, b)); }
  // Offset Mark on the mark clicked on, its window filled in as the user types.
  void OffsetMark(const std::string& name, bool create_new, const char* bearing) {
    CObjWaypoint* mark = Mark(name);
    ASSERT_NE(mark, nullptr) << name;
    Click(Of(*mark));
    vd::test::OnceUpWhere(
        [](vd::ui::DialogWindow& d) {
          return d.ControlAs<QLineEdit>(CDlgOffsetMark::kDistanceEdit) != nullptr;
        },
        [create_new, bearing](vd::ui::DialogWindow& d) {
          for (const auto& [id, text] : {std::pair{CDlgOffsetMark::kDistanceEdit, "2"},
                                         std::pair{CDlgOffsetMark::kBearingEdit, bearing}}) {
            auto* field = d.ControlAs<QLineEdit>(id);
            field->selectAll();
            QTest::keyClicks(field, text);
          }
          QWidget* choice = d.Control(create_new ? CDlgOffsetMark::kCreateNewRadio
                                                 : CDlgOffsetMark::kMoveRadio);
          QTest::mouseClick(choice, Qt::LeftButton, Qt::NoModifier, QPoint(8, choice->height() / 2));
        });
    Command(kCmdOffsetBy);
  }
  // The window of an object opened by a double-click at a point of it.
  vd::ui::DialogWindow* WindowAt(vd::ui::Point p, const std::string& name) {
    DoubleClick(p);
    CObjectPropsDialog* dialog = program.frame().props_windows().Find(Named(name));
    return dialog ? dialog->dialog_window() : nullptr;
  }
  void CloseWindows() {
    program.frame().props_windows().CloseAll();
    vd::test::DrainEvents();
  }
  // A new device on the USB link, holding the waypoints given, connected: its input shows the
  // own vessel. Its waypoint type sets how long a name on it may be.
  void ConnectDevice(std::vector<GarminPacket> waypoints, uint16_t waypoint_type = 108) {
    device = std::make_shared<vd::test::FakeGarminDevice>();
    device->protocol_array = vd::test::FullProtocolArray(waypoint_type, 201, 202, 301, 310, 301);
    device->waypoints = std::move(waypoints);
    program.app().garmin_usb = [held = device] {
      return std::make_unique<vd::test::PacedUsbTransport>(held, GpsReaderClock::System());
    };
    GPSParams params = program.frame().LoadGPSParams();
    params.type = GPSParams::kGarmin;
    params.port_kind = GPSParams::kUsb;
    program.frame().StartGPS(params);
    ASSERT_TRUE(ProcessEventsUntil([&] { return program.document()->PeekCurrentPosition(); }));
  }

  // ---- What the program shows of the document ----
  State Now() {
    State state;
    program.frame().RouteCommand(kCmdSaveOverlays);
    vd::test::DrainEvents();
    // Where the save went: Delete All forgets the path, and the next save finds it again.
    const std::string path = program.document()->user_data_path();
    ObjectList read;
    EXPECT_TRUE(ReadOverlayFileObjects(path, read)) << path;
    state.saved = Describe(read);
    for (COstrelObject* object : read) object->Release();
    // Export All gives the points of a route the short names it writes, which the document
    // keeps as an undo step of its own: the state is the export of a copy, read back from the
    // same save, by the writer Export All uses.
    ObjectList copy;
    EXPECT_TRUE(ReadOverlayFileObjects(path, copy)) << path;
    const std::string exported = home.File("exported.csv");
    vd::os::RemoveFile(exported);
    EXPECT_TRUE(ExportTextFile(exported, copy)) << exported;
    for (COstrelObject* object : copy) object->Release();
    std::string text;
    EXPECT_TRUE(vd::os::ReadWholeFile(exported, text)) << exported;
    state.exported = Records(text);
    return state;
  }
  // The objects the explorer lists and the categories it shows, as "category/name" and
  // "category/"; and the same from the document.
  static void Walk(QStandardItem* item, const std::string& path, std::multiset<std::string>& out) {
    for (int row = 0; row < item->rowCount(); ++row) {
      auto* child = dynamic_cast<CExplorerItem*>(item->child(row));
      if (!child) continue;
      if (child->kind == CExplorerItem::kObject) {
        out.insert(path + "/" + child->text().toStdString());
      } else {
        const std::string inner =
            path.empty() ? child->text().toStdString() : path + ":" + child->text().toStdString();
        out.insert(inner + "/");
        Walk(child, inner, out);
      }
    }
  }
  std::multiset<std::string> Listed() {
    std::multiset<std::string> out;
    Walk(program.frame().explorer_tree()->item_model()->invisibleRootItem(), "", out);
    return out;
  }
  std::multiset<std::string> Held() {
    std::multiset<std::string> out;
    std::set<std::string> categories;
    for (COstrelObject* object : List()) {
      if (!object->category()) continue;
      const std::string category = object->category()->name();
      out.insert(category + "/" + object->name);
      // "A:B" is the item B under the item A.
      for (size_t at = category.find(':'); at != std::string::npos; at = category.find(':', at + 1))
        categories.insert(category.substr(0, at) + "/");
      categories.insert(category + "/");
    }
    out.insert(categories.begin(), categories.end());
    return out;
  }

  vd::test::CorvexHome home;
  Answers answers;
  vd::ui::ScopedResponder responder{&answers};
  // GPS inputs run on a clock whose waits return at once: a demo replays without its pace.
  vd::test::Program program{{"--no-splash", vd::test::SampleChartPath()},
                            std::make_shared<vd::test::InstantClock>()};
  CChartViewWidget* widget = nullptr;
  std::shared_ptr<vd::test::FakeGarminDevice> device;  // the device on the USB link, when one is
};

std::string Text(const std::multiset<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST_F(UndoEveryChange, UndoGivesBackWhatWasThereAndRedoWhatTheCommandMade) {
  const CLatLon quay = LatLonAt(0.15, 0.85);
  const CLatLon cache = LatLonAt(0.25, 0.85);
  const CLatLon pier = LatLonAt(0.35, 0.85);
  const auto position = [](const CLatLon& p) { return vd::os::FormatC("%.6f,%.6f", p.lat, p.lon); };
  const auto attributes = [](const CLatLon& p) {
    return vd::os::FormatC("lat=\"%.6f\" lon=\"%.6f\"", p.lat, p.lon);
  };

  enum Kind {
    kStep,       // Undo gives back what was there, Redo what the command made
    kNothing,    // the command leaves nothing, and no undo step: Undo is the one from before
    kRecording,  // recorded GPS fixes are no undo step: Undo and Redo keep every point
  };
  struct Row {
    const char* command;
    std::function<void()> act;
    int steps = 1;  // undo steps the command makes (one per click of a route)
    Kind kind = kStep;
    std::function<void()> prepare = {};  // what the user does before, not part of the command
  };
  std::vector<std::string> recorded;  // the tracks a recording made, as the saved file has them
  const auto points_of = [&](const CObjTrack& track) {
    std::vector<CLatLon> points;
    for (const CTrackpoint& p : track.points()) points.push_back(p.position);
    return points;
  };
  // A track of the document with times on its points, a demo can replay.
  const auto timed_track = [&]() -> CObjTrack* {
    for (COstrelObject* object : List())
      if (auto* track = dynamic_cast<CObjTrack*>(object);
          track && track->points().size() >= 3 && track->points().front().time != 0)
        return track;
    return nullptr;
  };
  const Row rows[] = {
      {"New Mark (toolbar), a click on the chart",
       [&] {
         Command(kCmdNewMarkToolbar);
         Click(At(0.3, 0.3));
       }},
      {"New Mark, a click on the chart",
       [&] {
         Command(kCmdNewMark);
         Click(At(0.45, 0.3));
       }},
      {"Text, a click on the chart",
       [&] {
         Command(kCmdAddText);
         Click(At(0.5, 0.55));
         CloseWindows();
       }},
      {"Create New Track, drawn with the mouse",
       [&] {
         Command(kCmdDrawTrack);
         Drag({At(0.2, 0.7), At(0.25, 0.72), At(0.3, 0.7), At(0.35, 0.74)});
         Key(Qt::Key_Escape);
       }},
      {"New Route, clicks on the chart and on two marks",
       [&] {
         CObjWaypoint* first = Mark("Mark");
         ASSERT_NE(first, nullptr);
         const vd::ui::Point a = Of(*first);
         Command(kCmdNewRoute);
         Click(At(0.6, 0.15));
         Click(a);
         Click(At(0.7, 0.4));
         Key(Qt::Key_Escape);
       },
       3},
      {"a mark moved by dragging it",
       [&] {
         CObjWaypoint* mark = Mark("Mark");
         ASSERT_NE(mark, nullptr);
         const vd::ui::Point from = Of(*mark);
         Drag({from, {from.x + 10, from.y + 5}, {from.x + 30, from.y + 20}});
       }},
      {"the name typed in the Overlay Properties pane",
       [&] {
         QWidget* name = Pane("Mark").Control(CViewObjExplorerDialog::kNameEdit);
         Type(name, " North");
         QTest::keyClick(name, Qt::Key_Return);
       }},
      {"Locked ticked in the Overlay Properties pane",
       [&] { Tick(Pane("Mark North").Control(CViewObjExplorerDialog::kLockedCheck)); }},
      {"Locked cleared in the Overlay Properties pane",
       [&] { Tick(Pane("Mark North").Control(CViewObjExplorerDialog::kLockedCheck)); }},
      {"the comment typed in the mark's window",
       [&] {
         InMarkWindow("Mark", [&](vd::ui::DialogWindow& window) {
           Type(window.ControlAs<QPlainTextEdit>(CDlgMarkProps::kCommentEdit), "Safe water");
         });
       }},
      {"Name on GPS typed in the mark's window",
       [&] {
         InMarkWindow("Mark", [&](vd::ui::DialogWindow& window) {
           auto* field = window.ControlAs<QLineEdit>(CDlgMarkProps::kShortNameEdit);
           Type(field, "BUOY1");
           QTest::keyClick(field, Qt::Key_Return);
         });
       }},
      {"Show name ticked in the mark's window",
       [&] {
         InMarkWindow("Mark", [&](vd::ui::DialogWindow& window) {
           Tick(window.ControlAs<QCheckBox>(CDlgMarkProps::kShowNameCheck));
         });
       }},
      {"the radius typed in the mark's window",
       [&] {
         InMarkWindow("Mark", [&](vd::ui::DialogWindow& window) {
           auto* field = window.ControlAs<QLineEdit>(CDlgMarkProps::kRadiusEdit);
           ASSERT_NE(field, nullptr);
           field->setFocus();
           field->selectAll();
           Type(field, "0.2");
         });
       }},
      {"the circle chosen in the mark's window",
       [&] {
         InMarkWindow("Mark", [&](vd::ui::DialogWindow& window) {
           Choose(window.Control(CDlgMarkProps::kCircleModeCombo), {Qt::Key_Down});
         });
       }},
      {"the symbol chosen in the mark's window",
       [&] {
         InMarkWindow("Mark", [&](vd::ui::DialogWindow& window) {
           Choose(window.Control(CDlgMarkProps::kSymbolCombo), {Qt::Key_Down, Qt::Key_Down});
         });
       }},
      {"an icon added in the icon table and chosen in the mark's window",
       [&] {
         const std::string file = home.File("Lighthouse.png");
         QImage image(12, 12, QImage::Format_ARGB32);
         image.fill(QColor(200, 30, 30));
         ASSERT_TRUE(image.save(QString::fromStdString(file)));
         InIconTable([&](vd::ui::DialogWindow& d) {
           answers.path = file;
           QTest::mouseClick(d.Control(CDlgIcons::kAddButton), Qt::LeftButton);
         });
         // The last but one of the mark's symbols: the new icon, before "File icon".
         InMarkWindow("Mark", [&](vd::ui::DialogWindow& window) {
           Choose(window.Control(CDlgMarkProps::kSymbolCombo), {Qt::Key_End, Qt::Key_Up});
         });
         ASSERT_TRUE(Mark("Mark") && Mark("Mark")->UsesCustomIcon());
       }},
      {"Remove in the icon table on the icon a mark shows",
       [&] {
         // The icon table lists the new icon last.
         InIconTable([&](vd::ui::DialogWindow& d) {
           Choose(d.Control(CDlgIcons::kIconCombo), {Qt::Key_End});
           QTest::mouseClick(d.Control(CDlgIcons::kRemoveButton), Qt::LeftButton);
         });
         ASSERT_TRUE(Mark("Mark") && !Mark("Mark")->UsesCustomIcon());
       }},
      {"the link typed in the mark's window (a double-click then opens the link)",
       [&] {
         InMarkWindow("Mark", [&](vd::ui::DialogWindow& window) {
           Type(window.Control(CDlgMarkProps::kLinkEdit), "harbour-notes.txt");
         });
       }},
      {"Visible cleared in the Overlay Properties pane",
       [&] { Tick(Pane("Mark").Control(CViewObjExplorerDialog::kVisibleCheck)); }},
      {"the text typed in the note's window",
       [&] {
         auto* note = dynamic_cast<CObjText*>(Named("Note"));
         ASSERT_NE(note, nullptr);
         const vd::ui::Point at = vd::test::ClientOf(View(), note->position.lat, note->position.lon);
         vd::ui::DialogWindow* window = WindowAt({at.x + 6, at.y + 6}, "Note");
         ASSERT_NE(window, nullptr);
         Type(window->Control(CDlgTextProps::kTextEdit), " Anchorage");
         CloseWindows();
       }},
      {"Closed ticked in the track's window",
       [&] {
         auto* track = dynamic_cast<CObjTrack*>(Named("Track"));
         ASSERT_NE(track, nullptr);
         ASSERT_GE(track->points().size(), 2u);
         const CLatLon a = track->points()[0].position, b = track->points()[1].position;
         const vd::ui::Point p = vd::test::ClientOf(View(), a.lat, a.lon);
         const vd::ui::Point q = vd::test::ClientOf(View(), b.lat, b.lon);
         vd::ui::DialogWindow* window = WindowAt({(p.x + q.x) / 2, (p.y + q.y) / 2}, "Track");
         ASSERT_NE(window, nullptr);
         Tick(window->Control(CDlgTrackProps::kClosedCheck));
         CloseWindows();
       }},
      {"Label legs ticked in the route's window",
       [&] {
         CObjRoute* route = Last<CObjRoute>();
         ASSERT_NE(route, nullptr);
         ASSERT_GE(route->points().size(), 2u);
         const std::string name = route->name;
         const CObjWaypoint& a = *route->points()[0];
         const CObjWaypoint& b = *route->points()[1];
         const vd::ui::Point p = Of(a), q = Of(b);
         vd::ui::DialogWindow* window = WindowAt({(p.x + q.x) / 2, (p.y + q.y) / 2}, name);
         ASSERT_NE(window, nullptr);
         Tick(window->Control(CDlgRouteProps::kLabelLegsCheck));
         CloseWindows();
       }},
      {"a mark renamed by editing its label in the explorer",
       [&] {
         CViewObjExplorerTree& tree = *program.frame().explorer_tree();
         const QPoint at = InTree(Mark("Mark North"));
         QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
         QTest::keyClick(tree.viewport(), Qt::Key_F2);
         vd::test::DrainEvents();
         QLineEdit* editor = nullptr;
         for (QLineEdit* field : tree.viewport()->findChildren<QLineEdit*>())
           if (field->isVisible()) editor = field;
         ASSERT_NE(editor, nullptr);
         editor->selectAll();
         Type(editor, "Fairway");
         QTest::keyClick(editor, Qt::Key_Return);
         vd::test::DrainEvents();
       }},
      {"Import of a GPX file",
       [&] {
         Import("harbour.gpx",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"t\">\n"
                "<wpt " + attributes(quay) + "><name>Quay</name></wpt>\n"
                "<trk><name>Walk</name><trkseg><trkpt " + attributes(quay) + "/><trkpt " +
                attributes(cache) + "/></trkseg></trk>\n</gpx>\n");
       }},
      {"Import of a LOC file",
       [&] {
         Import("caches.loc",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<loc version=\"1.0\" src=\"t\">\n"
                "<waypoint><name id=\"GC1\"><![CDATA[Cache]]></name><coord " + attributes(cache) +
                "/><type>Geocache</type></waypoint>\n</loc>\n");
       }},
      {"Import of a tagged text file",
       [&] { Import("pier.csv", "WP05," + position(pier) + ",0,\"Pier\"\r\n"); }},
      {"Split Routes at an inner point of a route",
       [&] {
         ClickOn("Fairway");
         Command(kCmdSplitJoinRoute);
       }},
      {"Join Routes at the point where two routes meet",
       [&] {
         ClickOn("Fairway");
         Command(kCmdSplitJoinRoute);
       }},
      {"Reverse Route on the selected route",
       [&] {
         ClickOn("Fairway");
         Command(kCmdReverseRoute);
       }},
      {"Hide Mark Labels", [&] { Command(kCmdHideWaypointLabels); }},
      {"Offset Mark, a new mark", [&] { OffsetMark("Quay", true, "0"); }},
      {"Offset Mark, the mark moved", [&] { OffsetMark("Quay", false, "180"); }},
      {"Track to Route on the selected track",
       [&] {
         ClickLeg(quay, cache);
         ASSERT_NE(dynamic_cast<CObjTrack*>(COstrelObject::GetSelected(program.document())),
                   nullptr);
         Command(kCmdTrackToRoute);
       }},
      {"Lock on the selected mark", [&] {
         ClickOn("Pier");
         Command(kCmdLock);
       }},
      {"Lock again (unlocked)", [&] {
         ClickOn("Pier");
         Command(kCmdLock);
       }},
      {"Hide on the selected mark", [&] {
         ClickOn("Pier");
         Command(kCmdHide);
       }},
      {"Delete Hidden", [&] { Command(kCmdDeleteHidden); }},
      {"Import of a TCX file",
       [&] {
         std::string points;
         for (int i = 0; i < 3; ++i) {
           const CLatLon p = LatLonAt(0.4 + 0.05 * i, 0.6);
           points += vd::os::FormatC(
               "<Trackpoint><Time>2020-05-01T10:0%d:00Z</Time><Position><LatitudeDegrees>%.6f"
               "</LatitudeDegrees><LongitudeDegrees>%.6f</LongitudeDegrees></Position>"
               "</Trackpoint>\n", i, p.lat, p.lon);
         }
         Import("run.tcx",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TrainingCenterDatabase>"
                "<Activities><Activity Sport=\"Running\"><Id>2020-05-01T10:00:00Z</Id>"
                "<Lap StartTime=\"2020-05-01T10:00:00Z\"><Track>\n" + points +
                "</Track></Lap></Activity></Activities></TrainingCenterDatabase>\n");
       }},
      {"Import NMEA of a log",
       [&] {
         std::string log;
         for (int i = 0; i < 3; ++i) {
           const CLatLon p = LatLonAt(0.4 + 0.05 * i, 0.5);
           const double lat = std::fabs(p.lat), lon = std::fabs(p.lon);
           log += vd::os::FormatC("$GPRMC,10%02d00,A,%02d%07.4f,%c,%03d%07.4f,%c,5.0,90.0,010520,,\r\n",
                                  i, static_cast<int>(lat), (lat - static_cast<int>(lat)) * 60,
                                  p.lat < 0 ? 'S' : 'N', static_cast<int>(lon),
                                  (lon - static_cast<int>(lon)) * 60, p.lon < 0 ? 'W' : 'E');
         }
         const std::string path = home.File("log.nmea");
         ASSERT_TRUE(vd::os::SaveFileAtomically(path, log));
         answers.path = path;
         Command(kCmdImportNmea);
       }},
      {"Route to Track on the selected route",
       [&] {
         CObjRoute* route = Last<CObjRoute>();
         ASSERT_NE(route, nullptr);
         ASSERT_GE(route->points().size(), 2u);
         route->Select(true);
         Command(kCmdRouteToTrack);
       }},
      {"the Delete key on the selected mark",
       [&] {
         CObjWaypoint* mark = Mark("Quay-offset");
         ASSERT_NE(mark, nullptr);
         Click(Of(*mark));
         Key(Qt::Key_Delete);
       }},
      {"New Route, then Escape before its first point",
       [&] {
         Command(kCmdNewRoute);
         Key(Qt::Key_Escape);
       },
       0, kNothing},
      // New objects left before anything of them was drawn or placed, each way out.
      {"Create New Track, then Escape before drawing",
       [&] {
         Command(kCmdDrawTrack);
         Key(Qt::Key_Escape);
       },
       0, kNothing},
      {"Create New Track, then Enter before drawing",
       [&] {
         Command(kCmdDrawTrack);
         Key(Qt::Key_Return);
       },
       0, kNothing},
      {"Create New Track, one click, then Enter",
       [&] {
         Command(kCmdDrawTrack);
         Click(At(0.4, 0.6));
         Key(Qt::Key_Return);
       },
       0, kNothing},
      {"New Mark, then Escape before a click",
       [&] {
         Command(kCmdNewMark);
         Key(Qt::Key_Escape);
       },
       0, kNothing},
      {"New Mark, then Enter before a click",
       [&] {
         Command(kCmdNewMark);
         Key(Qt::Key_Return);
       },
       0, kNothing},
      {"Text, then Escape before a click",
       [&] {
         Command(kCmdAddText);
         Key(Qt::Key_Escape);
       },
       0, kNothing},
      {"Text, then Enter before a click",
       [&] {
         Command(kCmdAddText);
         Key(Qt::Key_Return);
       },
       0, kNothing},
      {"Create New Track, two strokes, Backspace on the last points",
       [&] {
         Command(kCmdDrawTrack);
         Drag({At(0.55, 0.75), At(0.6, 0.77), At(0.65, 0.75), At(0.7, 0.78)});
         Drag({At(0.72, 0.8), At(0.76, 0.82), At(0.8, 0.8)});
         for (int i = 0; i < 4; ++i) Key(Qt::Key_Backspace);
         Key(Qt::Key_Escape);
       },
       2},
      {"Create New Track, a stroke taken back with Backspace",
       [&] {
         Command(kCmdDrawTrack);
         Drag({At(0.55, 0.65), At(0.6, 0.67), At(0.65, 0.65)});
         auto* drawn = dynamic_cast<CObjTrack*>(COstrelObject::GetSelected(program.document()));
         ASSERT_NE(drawn, nullptr);
         const size_t points = drawn->points().size();
         ASSERT_GE(points, 2u);
         for (size_t i = 0; i < points; ++i) Key(Qt::Key_Backspace);
       },
       0, kNothing},
      // The route made by clicks, reversed: its points are numbered from the far end.
      {"Renumber Waypoints on the selected route",
       [&] {
         ClickRoute(Route("ROUTE"));
         Command(kCmdRenumberWaypoints);
       }},
      {"Lock Route on the selected route",
       [&] {
         ClickRoute(Route("ROUTE"));
         Command(kCmdRouteLock);
       }},
      {"Lock Route again (unlocked)",
       [&] {
         ClickRoute(Route("ROUTE"));
         Command(kCmdRouteLock);
       }},
      {"Insert Waypoint on the selected leg, a click on the chart",
       [&] {
         ClickRoute(Route("ROUTE"));
         Command(kCmdInsertWaypoint);
         Click(At(0.5, 0.2));
         Key(Qt::Key_Escape);
       }},
      {"Drop Waypoint on a point of the route",
       [&] {
         CObjRoute* route = Route("ROUTE");
         ASSERT_TRUE(route && route->points().size() >= 3u);
         Click(Of(*route->points()[1]));
         Command(kCmdDropWaypoint);
       }},
      {"Show Route Labels", [&] { Command(kCmdShowRouteLabels); }},
      {"Hide Route Labels", [&] { Command(kCmdHideRouteLabels); }},
      {"Show Mark Labels", [&] { Command(kCmdShowWaypointLabels); }},
      {"Hide All", [&] { Command(kCmdHideAll); }},
      {"Show All", [&] { Command(kCmdShowAll); }},
      {"Reduce Points on the selected track",
       [&] {
         CObjTrack* track = timed_track();
         ASSERT_NE(track, nullptr);
         const std::vector<CLatLon> points = points_of(*track);
         ClickLeg(points[0], points[1]);
         ASSERT_EQ(COstrelObject::GetSelected(program.document()), track);
         Command(kCmdReducePoints);
       }},
      {"Hide Track on the selected track",
       [&] {
         CObjTrack* track = Last<CObjTrack>();
         ASSERT_NE(track, nullptr);
         const std::vector<CLatLon> points = points_of(*track);
         ASSERT_GE(points.size(), 2u);
         ClickLeg(points[0], points[1]);
         ASSERT_EQ(COstrelObject::GetSelected(program.document()), track);
         Command(kCmdHideTrack);
       }},
      {"Hide in the explorer's menu", [&] { TreeMenu(Mark("Quay"), "Hide"); }},
      {"Show in the explorer's menu", [&] { TreeMenu(Mark("Quay"), "Show"); }},
      {"Lock in the explorer's menu", [&] { TreeMenu(Mark("Quay"), "Lock"); }},
      {"Unlock in the explorer's menu", [&] { TreeMenu(Mark("Quay"), "Unlock"); }},
      {"Add waypoint after, in the menu of a route point, a click on the chart",
       [&] { AddWaypoint(true, At(0.62, 0.1)); }},
      {"Add waypoint before, in the menu of a route point, a click on the chart",
       [&] { AddWaypoint(false, At(0.75, 0.2)); }},
      {"Remove velocity spike, in the menu of a track",
       [&] {
         TrackMenu("Spiky", 0, 0.5, "Remove velocity spike");
         // The fix off the way went, and only it.
         auto* track = dynamic_cast<CObjTrack*>(Named("Spiky"));
         ASSERT_NE(track, nullptr);
         EXPECT_EQ(track->points().size(), 4u);
         for (const CTrackpoint& point : track->points())
           EXPECT_NE(point.time % 3600, 120) << "the fix off the way stayed";
       },
       1, kStep,
       // A walk whose third fix is far off the way, reached in a minute.
       [&] {
         std::string points;
         const double offsets[] = {0.0, 0.02, 0.1, 0.04, 0.06};
         for (int i = 0; i < 5; ++i) {
           const CLatLon p = LatLonAt(0.3 + offsets[i], i == 2 ? 0.45 : 0.62);
           points += vd::os::FormatC("<trkpt lat=\"%.6f\" lon=\"%.6f\"><time>2020-05-02T09:0%d:00Z"
                                     "</time></trkpt>", p.lat, p.lon, i);
         }
         Import("spiky.gpx",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"t\">\n"
                "<trk><name>Spiky</name><trkseg>" + points + "</trkseg></trk>\n</gpx>\n");
       }},
      {"Remove trackpoint, in the menu of a track",
       [&] { TrackMenu("Spiky", 1, 0.0, "Remove trackpoint"); }},
      {"Split Track, in the menu of a track", [&] { TrackMenu("Spiky", 1, 0.0, "Split Track"); }},
      // Near the start of the second part, where the first part ends.
      {"Join Track, in the menu of a track", [&] { TrackMenu("Spiky", 0, 0.2, "Join Track"); }},
      {"Hide All: Matching..., a name typed", [&] { Matching("&Hide All", "Qua", ""); }},
      {"Show All: Matching..., a category typed", [&] { Matching("&Show All", "", "^Marks"); }},
      {"Hide All: a category", [&] { OverlayMenu("&Hide All", "Waypoints"); }},
      {"Show All: a category", [&] { OverlayMenu("&Show All", "Waypoints"); }},
      {"the colour chosen in the mark's window",
       [&] {
         // Off the window since it was moved: its window opened from the explorer.
         CObjWaypoint* mark = Mark("Quay");
         ASSERT_NE(mark, nullptr);
         vd::ui::DialogWindow* window = WindowFromTree(mark);
         ASSERT_NE(window, nullptr);
         ChooseColour(window, CDlgMarkProps::kColourButton, 0x00A0C000);
       }},
      {"the colour chosen in the route's window",
       [&] {
         CObjRoute* route = Route("ROUTE");
         ASSERT_TRUE(route && route->points().size() >= 2u);
         ChooseColour(WindowAt(Middle(route->points()[0]->position, route->points()[1]->position),
                               "ROUTE"),
                      CLineStyleControls::kColourButton, 0x0000C0A0);
       }},
      {"the font colour chosen in the note's window",
       [&] {
         auto* note = dynamic_cast<CObjText*>(Named("Note"));
         ASSERT_NE(note, nullptr);
         const vd::ui::Point at = vd::test::ClientOf(View(), note->position.lat, note->position.lon);
         ChooseColour(WindowAt({at.x + 6, at.y + 6}, "Note"), CDlgTextProps::kTextColourButton,
                      0x00204080);
       }},
      {"Delete route, in the menu of a route point",
       [&] {
         CObjRoute* route = Route("Channel");
         ASSERT_TRUE(route && !route->points().empty());
         PointMenu(Of(*route->points().front()), "Delete route");
         ASSERT_EQ(Named("Channel"), nullptr);
       },
       1, kStep,
       // A route of its own, in a corner nothing else uses.
       [&] {
         std::string points;
         for (const CLatLon& p : {LatLonAt(0.88, 0.5), LatLonAt(0.92, 0.6)})
           points += "<rtept " + attributes(p) + "/>";
         Import("channel.gpx",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"t\">\n"
                "<rte><name>Channel</name>" + points + "</rte>\n</gpx>\n");
       }},
      {"a mark dragged in the explorer onto another category",
       [&] {
         CViewObjExplorerTree& tree = *program.frame().explorer_tree();
         ASSERT_NE(Mark("Quay"), nullptr);
         vd::test::DropInTree(tree, tree.ItemOf(Mark("Quay")), tree.CategoryItem("Waypoints"));
         vd::test::DrainEvents();
       }},
      {"a category dragged in the explorer into another category",
       [&] {
         CViewObjExplorerTree& tree = *program.frame().explorer_tree();
         ASSERT_NE(tree.CategoryItem("Training"), nullptr);
         vd::test::DropInTree(tree, tree.CategoryItem("Training"), tree.CategoryItem("Track"));
         vd::test::DrainEvents();
       }},
      {"Delete (Edit menu) on the selected mark",
       [&] {
         ClickOn("Cache");
         Command(kCmdDelete);
       }},
      {"Import of a shapefile",
       [&] {
         const std::string path = home.File("beacons.shp");
         {
           CCurrentOwnerScope owner(program.document());
           auto* beacon = new CObjWaypoint;
           beacon->AddRef();
           beacon->name = "Beacon";
           beacon->position = LatLonAt(0.6, 0.3);
           beacon->being_placed = false;
           std::string error;
           EXPECT_TRUE(ExportShapefiles(path, ObjectList{beacon}, nullptr, &error)) << error;
           beacon->Release();
         }
         // The settings as they come, then the projection of a set without its own.
         vd::test::OnceUpWhere(
             [](vd::ui::DialogWindow& d) { return d.Control(CDlgShapefile::kFromEdit) != nullptr; },
             [](vd::ui::DialogWindow&) {});
         vd::test::OnceUpWhere(
             [](vd::ui::DialogWindow& d) {
               return d.Control(CDlgProjection::kDatumCombo) != nullptr;
             },
             [](vd::ui::DialogWindow&) {});
         answers.path = path;
         Command(kCmdImport);
         ASSERT_NE(Mark("Beacon"), nullptr);
       }},
      {"New Route, then New Route again before its first point",
       [&] {
         Command(kCmdNewRoute);
         Command(kCmdNewRoute);
       },
       0, kNothing},
      {"New Route, then a click on a mark in the explorer before its first point",
       [&] {
         Command(kCmdNewRoute);
         PickInTree(Mark("Beacon"));
         ASSERT_EQ(COstrelObject::GetSelected(program.document()), Mark("Beacon"));
       },
       0, kNothing},
      {"New Route, then New Mark and a click on the chart",
       [&] {
         Command(kCmdNewRoute);
         Command(kCmdNewMark);
         Click(At(0.85, 0.15));
       }},
      // The marks without a name on the device get one, which the document keeps.
      {"Send Marks to the GPS device",
       [&] {
         Command(kCmdExportGpsMarks);
         ASSERT_FALSE(device->waypoints.empty());
       },
       1, kStep, [&] { ConnectDevice({}); }},
      {"Send Marks to the GPS device again, every name already given",
       [&] { Command(kCmdExportGpsMarks); }, 0, kNothing},
      // Names of six letters at most on this device: a route point's longer one changes.
      {"Send to GPS on the selected route, a device of short names",
       [&] {
         ClickRoute(Route("ROUTE"));
         Command(kCmdSendToGps);
         ASSERT_FALSE(device->routes.empty());
       },
       1, kStep,
       [&] {
         NameOnGps("Fairway", "FAIRWAY");
         ConnectDevice({}, 103);
       }},
      {"Send to GPS in the explorer's menu on a mark, a device of short names",
       [&] {
         TreeMenu(Mark("Quay"), "Send to GPS");
         ASSERT_FALSE(device->waypoints.empty());
       },
       1, kStep, [&] { NameOnGps("Quay", "QUAYSIDE"); }},
      // Two points of a route given one name on the GPS, in small letters: the tagged text
      // names them apart, in capitals, and the document keeps those names.
      {"Export All of a route whose points need short names",
       [&] {
         const std::string text = ExportAll();
         const CObjRoute* route = Route("ROUTE");
         ASSERT_NE(route, nullptr);
         EXPECT_EQ(route->points()[0]->short_name, "BUOY");
         EXPECT_EQ(route->points()[1]->short_name, "BUOY1");
         EXPECT_NE(text.find("RP01,BUOY\r\nRP01,BUOY1\r\n"), std::string::npos) << text;
       },
       1, kStep,
       [&] {
         const CObjRoute* route = Route("ROUTE");
         ASSERT_NE(route, nullptr);
         ASSERT_GE(route->points().size(), 2u);
         const std::string first = route->points()[0]->name;
         const std::string second = route->points()[1]->name;
         ASSERT_NE(first, second);
         NameOnGps(first, "buoy");
         NameOnGps(second, "buoy");
       }},
      {"Export All again, every name already given", [&] { ExportAll(); }, 0, kNothing},
      // A LOC file names a mark without a cache code by a short name of letters and digits.
      {"Export All as LOC, a mark without a cache code",
       [&] {
         const std::string text = ExportAll("loc");
         const CObjWaypoint* quay = Mark("Quay");
         ASSERT_NE(quay, nullptr);
         EXPECT_EQ(quay->short_name, "QUAYSIDE");
         EXPECT_NE(text.find("<name id=\"QUAYSIDE\">Quay</name>"), std::string::npos) << text;
       },
       1, kStep, [&] { NameOnGps("Quay", "quay side"); }},
      {"Import Marks from the GPS device",
       [&] {
         Command(kCmdImportGpsMarks);
         ASSERT_NE(Mark("WRECK1"), nullptr);
       },
       1, kStep,
       // The device holding one waypoint.
       [&] {
         GarminWaypoint wreck;
         wreck.ident = "WRECK1";
         const CLatLon at = LatLonAt(0.7, 0.3);
         wreck.lat = at.lat;
         wreck.lon = at.lon;
         GarminPacket packet{kPidWaypoint, {}};
         ASSERT_TRUE(EncodeWaypoint(108, wreck, packet.data));
         ConnectDevice({packet});
       }},
      {"GPS Demo on the selected track, its fixes recorded",
       [&] {
         CObjTrack* track = timed_track();
         ASSERT_NE(track, nullptr);
         const std::vector<CLatLon> points = points_of(*track);
         PickInTree(track);
         ASSERT_EQ(COstrelObject::GetSelected(program.document()), track);
         const std::set<COstrelObject*> there(List().begin(), List().end());
         Command(kCmdGpsDemo);
         // Until the replay has come to its last fix, and a track has recorded it.
         ASSERT_TRUE(ProcessEventsUntil([&] {
           const CObjCurrentPosition* own = program.document()->PeekCurrentPosition();
           const CObjTrack* gps = program.document()->PeekGPSTrack();
           if (!own || !gps || gps->points().size() < 2) return false;
           return CLatLon(own->position.lat, own->position.lon).DistanceTo(points.back()) < 0.01;
         }));
         program.frame().StopGPS();
         vd::test::DrainEvents();
         recorded.clear();
         for (COstrelObject* object : List()) {
           auto* made = dynamic_cast<CObjTrack*>(object);
           if (!made || there.contains(made)) continue;
           std::string text;
           made->WriteText(text);
           recorded.push_back(text);
         }
         ASSERT_FALSE(recorded.empty());
       },
       1, kRecording},
      // Last: it leaves the document empty (the charts' outlines are no overlays of the user's).
      {"Delete All",
       [&] {
         Command(kCmdDeleteAll);
         for (COstrelObject* object : List())
           EXPECT_TRUE(object->IsKindOf(COldChartOutline::kClass)) << object->name;
       }},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    // What the Undo of the step before gives, which the command must not change.
    if (row.prepare) row.prepare();
    if (testing::Test::HasFatalFailure()) return;
    std::optional<State> undone_before;
    if (row.kind == kNothing) {
      Command(kCmdUndo);
      undone_before = Now();
      Command(kCmdRedo);
    }
    const State before = Now();
    const std::multiset<std::string> listed_before = Listed();
    row.act();
    if (testing::Test::HasFatalFailure()) return;
    const State after = Now();
    if (row.kind == kNothing) {
      EXPECT_EQ(after.saved, before.saved) << row.command << " left something";
      EXPECT_EQ(Text(Listed()), Text(listed_before)) << row.command << " left something listed";
    } else {
      EXPECT_NE(after.saved, before.saved) << row.command << " changed nothing";
    }
    const int steps = std::max(row.steps, 1);
    for (int i = 0; i < steps; ++i) Command(kCmdUndo);
    const State undone = Now();
    if (row.kind == kStep) {
      EXPECT_EQ(undone.saved, before.saved) << "Undo of: " << row.command;
      EXPECT_EQ(undone.exported, before.exported) << "Undo of: " << row.command;
    } else if (row.kind == kNothing) {
      EXPECT_EQ(undone.saved, undone_before->saved) << "Undo after: " << row.command;
      EXPECT_EQ(undone.exported, undone_before->exported) << "Undo after: " << row.command;
    } else {
      for (const std::string& track : recorded)
        EXPECT_NE(undone.saved.find(track), std::string::npos)
            << "Undo after " << row.command << " lost recorded points:\n" << track;
    }
    EXPECT_EQ(Text(Listed()), Text(Held())) << "the explorer after Undo of: " << row.command;
    for (int i = 0; i < steps; ++i) Command(kCmdRedo);
    const State redone = Now();
    EXPECT_EQ(redone.saved, after.saved) << "Redo of: " << row.command;
    EXPECT_EQ(redone.exported, after.exported) << "Redo of: " << row.command;
    EXPECT_EQ(Text(Listed()), Text(Held())) << "the explorer after Redo of: " << row.command;
  }
}

// Names typed in the Overlay Properties pane, whatever they hold (a leading ':', quotes,
// characters beyond ASCII, nothing at all), are what the program shows again after it was
// closed and started anew: its close saves the user data, its start reads it.
TEST_F(UndoEveryChange, NamesTypedInThePaneComeBackAfterARestart) {
  const std::vector<std::string> names = {":x", "::", "a:b", ":", "x:", ":chunk",
                                          "\"Quoted\" 'name'", "Åland Ø, 東京", ""};
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    Command(kCmdNewMark);
    Click(At(0.1 + 0.1 * static_cast<double>(i), 0.35));
    CObjWaypoint* mark = Last<CObjWaypoint>();
    ASSERT_NE(mark, nullptr);
    Click(Of(*mark));
    CViewObjExplorerDialog& pane = *program.frame().explorer_form();
    ASSERT_EQ(pane.object(), mark);
    auto* field = qobject_cast<QLineEdit*>(pane.Control(CViewObjExplorerDialog::kNameEdit));
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // Keys for the Latin-1 characters; the others come as an input method commits them.
    for (const QChar c : QString::fromStdString(names[i])) {
      if (c.unicode() < 0x100) {
        QTest::keyClicks(field, QString(c));
      } else {
        QInputMethodEvent commit;
        commit.setCommitString(QString(c));
        QCoreApplication::sendEvent(field, &commit);
      }
    }
    QTest::keyClick(field, Qt::Key_Return);
    vd::test::DrainEvents();
    EXPECT_EQ(mark->name, names[i]);
  }
  ASSERT_TRUE(program.Quit());

  vd::test::Program again{{"--no-splash"}};
  ASSERT_TRUE(again.started());
  vd::test::DrainEvents();
  std::multiset<std::string> shown;  // the marks the restarted program lists
  again.frame().ShowExplorerPanes();
  vd::test::DrainEvents();
  for (COstrelObject* object : *again.document()->GetObjectList()) {
    if (!object->IsKindOf(CObjWaypoint::kClass)) continue;
    CExplorerItem* item = again.frame().explorer_tree()->ItemOf(object);
    EXPECT_NE(item, nullptr) << object->name;
    if (item) shown.insert(item->text().toStdString());
  }
  EXPECT_EQ(shown, std::multiset<std::string>(names.begin(), names.end()));
}

// The explorer's Delete of a category asks "Are you sure (no undo)?": after Yes, the category is
// no longer listed, Undo brings back none of what went, nor any of it as it was before an
// earlier edit, and the saved file holds what the explorer shows. The nearest thing that may be undone, a deletion of one
// mark, still is.
TEST_F(UndoEveryChange, ACategoryDeletedInTheExplorerStaysDeleted) {
  answers.answers.insert(answers.answers.begin(), {"Deleting", vd::ui::kIdYes});
  for (const double x : {0.3, 0.45, 0.6}) {
    Command(kCmdNewMark);
    Click(At(x, 0.3));
  }
  std::vector<CObjWaypoint*> marks;
  for (COstrelObject* object : List())
    if (auto* mark = dynamic_cast<CObjWaypoint*>(object); mark && mark->name == "Mark")
      marks.push_back(mark);
  ASSERT_EQ(marks.size(), 3u);
  // Each a name of its own; the first moved by a drag, an undo step.
  for (size_t i = 0; i < marks.size(); ++i) marks[i]->name = "Doomed" + std::to_string(i);
  const CCategory* category = marks[0]->category();
  ASSERT_NE(category, nullptr);
  const std::string category_name = category->name();
  const vd::ui::Point from = Of(*marks[0]);
  Drag({from, {from.x + 10, from.y + 5}, {from.x + 30, from.y + 20}});
  ASSERT_TRUE(program.frame().RouteUpdate(kCmdUndo).enabled);

  // The category's item, with the right button.
  CViewObjExplorerTree& tree = *program.frame().explorer_tree();
  CExplorerItem* item = tree.ItemOf(marks[0]);
  ASSERT_NE(item, nullptr);
  auto* category_item = dynamic_cast<CExplorerItem*>(item->parent());
  ASSERT_NE(category_item, nullptr);
  tree.scrollTo(category_item->index());
  const QPoint at = tree.visualRect(category_item->index()).center();
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
  answers.menu_item = "Delete";
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, tree.viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(tree.viewport(), &event);
  vd::test::DrainEvents();
  ASSERT_EQ(Mark("Doomed0"), nullptr) << "the category's marks were not deleted";
  const State deleted = Now();
  const std::string listed = Text(Listed());
  // The explorer lists what the document holds: the emptied category is gone from it.
  EXPECT_EQ(listed, Text(Held()));
  EXPECT_EQ(Listed().count(category_name + "/"), 0u) << listed;

  // Undo: nothing to give back.
  program.frame().RouteCommand(kCmdUndo);
  vd::test::DrainEvents();
  EXPECT_FALSE(program.frame().RouteUpdate(kCmdUndo).enabled);
  for (const char* name : {"Doomed0", "Doomed1", "Doomed2"}) EXPECT_EQ(Mark(name), nullptr) << name;
  const State undone = Now();
  EXPECT_EQ(undone.saved, deleted.saved);
  EXPECT_EQ(Text(Listed()), listed);

  // What comes after is undone as ever.
  Command(kCmdNewMark);
  Click(At(0.5, 0.5));
  CObjWaypoint* kept = Mark("Mark");
  ASSERT_NE(kept, nullptr);
  Click(Of(*kept));
  Key(Qt::Key_Delete);
  ASSERT_EQ(Mark("Mark"), nullptr);
  Command(kCmdUndo);
  EXPECT_NE(Mark("Mark"), nullptr);
}

// One opening of an object's window, several fields changed, then OK: one Undo gives back
// all of them, and Redo all of them again.
TEST_F(UndoEveryChange, OneOkInAPropertyWindowIsOneUndoStep) {
  Command(kCmdNewMark);
  Click(At(0.4, 0.4));
  ASSERT_NE(Mark("Mark"), nullptr);
  const State before = Now();
  InMarkWindow("Mark", [&](vd::ui::DialogWindow& window) {
    Type(window.ControlAs<QPlainTextEdit>(CDlgMarkProps::kCommentEdit), "Safe water");
    auto* gps_name = window.ControlAs<QLineEdit>(CDlgMarkProps::kShortNameEdit);
    ASSERT_NE(gps_name, nullptr);
    gps_name->setFocus();
    gps_name->selectAll();
    Type(gps_name, "BUOY1");
    Tick(window.ControlAs<QCheckBox>(CDlgMarkProps::kShowNameCheck));
    auto* radius = window.ControlAs<QLineEdit>(CDlgMarkProps::kRadiusEdit);
    ASSERT_NE(radius, nullptr);
    radius->setFocus();
    radius->selectAll();
    Type(radius, "0.2");
    QWidget* ok = window.Control(CObjectPropsDialog::kKeepButton);
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    vd::test::DrainEvents();
  });
  const State after = Now();
  ASSERT_NE(after.saved, before.saved);
  for (const char* field : {"Safe", "BUOY1"})
    EXPECT_NE(after.exported.find(field), std::string::npos) << field << " not changed";
  Command(kCmdUndo);
  const State undone = Now();
  EXPECT_EQ(undone.saved, before.saved) << "one Undo did not give back every field";
  EXPECT_EQ(undone.exported, before.exported);
  Command(kCmdRedo);
  EXPECT_EQ(Now().saved, after.saved);
}

// A note placed on the chart opens its window with the text it started with chosen: what the
// user types next, at the window's focus, is the note's text. A note that has a text of its own
// keeps it when the user types into its window.
TEST_F(UndoEveryChange, ANewNotesTextIsWhatTheUserTypes) {
  Command(kCmdAddText);
  Click(At(0.5, 0.55));
  auto* note = dynamic_cast<CObjText*>(Named("Note"));
  ASSERT_NE(note, nullptr);
  const struct {
    const char* note;
    std::function<vd::ui::DialogWindow*()> open;
    const char* typed;
    std::function<bool(const std::string&)> text_is;
  } kRows[] = {
      {"new, its window opened by the placing click",
       [&]() -> vd::ui::DialogWindow* {
         CObjectPropsDialog* dialog = program.frame().props_windows().Find(note);
         return dialog ? dialog->dialog_window() : nullptr;
       },
       "Anchorage", [](const std::string& text) { return text == "Anchorage"; }},
      {"with a text of its own, its window opened again",
       [&] {
         CloseWindows();
         const vd::ui::Point at = vd::test::ClientOf(View(), note->position.lat, note->position.lon);
         return WindowAt({at.x + 6, at.y + 6}, "Note");
       },
       " north",
       [](const std::string& text) {
         return text.find("Anchorage") != std::string::npos &&
                text.find(" north") != std::string::npos;
       }},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.note);
    vd::ui::DialogWindow* window = row.open();
    ASSERT_NE(window, nullptr);
    QWidget* typing_into = window->focusWidget();
    EXPECT_EQ(typing_into, window->Control(CDlgTextProps::kTextEdit));
    Type(typing_into, row.typed);
    EXPECT_TRUE(row.text_is(note->text)) << note->text;
  }
  CloseWindows();
}

}  // namespace
