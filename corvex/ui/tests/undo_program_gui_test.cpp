// Every change a user makes to the overlays in the started program, with the mouse and keys on
// the sample chart's window, the explorer's panes and the property windows, undoes to exactly
// what was there before and redoes to what it made: judged by the user-data file the program
// saves and by its Export All, and by what the explorer lists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corvex/command_ids.h"
#include "corvex/ui/chart_view_widget.h"
#include "corvex/ui/dlg_mark_props.h"
#include "corvex/ui/dlg_offset_mark.h"
#include "corvex/ui/dlg_route_props.h"
#include "corvex/ui/dlg_text_props.h"
#include "corvex/ui/dlg_track_props.h"
#include "corvex/ui/obj_explorer_form.h"
#include "corvex/ui/obj_explorer_tree.h"
#include "corvex/ui/props_windows.h"
#include "corvex/ui/tests/corvex_home.h"
#include "corvex/ui/tests/corvex_program.h"
#include "corvex/ui/tests/program_chart_window.h"
#include "corvex/ui/tests/sample_chart_program.h"
#include "overlays/category.h"
#include "overlays/obj_route.h"
#include "overlays/obj_text.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "overlays/overlay_file.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"
#include "platform/ui/dialog_window.h"

namespace {

using vd::test::ProcessEventsUntil;

// File dialogs answered with the path set for them; deletions confirmed.
struct Answers : vd::test::ScriptedAnswers {
  Answers() {
    answers = {{"Delete all hidden", vd::ui::kIdYes}, {"Are you sure", vd::ui::kIdOk}};
  }
  std::optional<std::string> ChooseFile(const vd::ui::FileDialogRequest&) override {
    return std::exchange(path, std::nullopt);
  }
  std::optional<std::string> path;
};

// What the user can tell of a list of objects: each one's kind and its tagged text lines (name,
// position or points, comment, "Name on GPS", label, visibility, lock, category), in order.
std::string Describe(const ObjectList& list) {
  std::multiset<std::string> lines;
  for (COstrelObject* object : list) {
    std::string text;
    object->WriteText(text);
    lines.insert(std::string(object->GetRuntimeClass().name()) + ": " + text);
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
  // The window of the mark, opened by a double-click on it.
  vd::ui::DialogWindow* MarkWindow(const std::string& name) {
    CObjWaypoint* mark = Mark(name);
    if (!mark) return nullptr;
    DoubleClick(Of(*mark));
    CObjectPropsDialog* dialog = program.frame().props_windows().Find(Mark(name));
    return dialog ? dialog->dialog_window() : nullptr;
  }
  // A click on the named mark.
  void ClickOn(const std::string& name) {
    CObjWaypoint* mark = Mark(name);
    ASSERT_NE(mark, nullptr) << name;
    Click(Of(*mark));
  }
  // A click on the middle of the first leg of a route or track, which selects it.
  void ClickLeg(const CLatLon& a, const CLatLon& b) {
    const vd::ui::Point p = vd::test::ClientOf(View(), a.lat, a.lon);
    const vd::ui::Point q = vd::test::ClientOf(View(), b.lat, b.lon);
    Click({(p.x + q.x) / 2, (p.y + q.y) / 2});
  }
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

  // ---- What the program shows of the document ----
  State Now() {
    State state;
    const std::string path = program.document()->user_data_path();
    program.frame().RouteCommand(kCmdSaveOverlays);
    vd::test::DrainEvents();
    ObjectList read;
    EXPECT_TRUE(ReadOverlayFileObjects(path, read)) << path;
    state.saved = Describe(read);
    for (COstrelObject* object : read) object->Release();
    const std::string exported = home.File("exported.csv");
    vd::os::RemoveFile(exported);
    answers.path = exported;
    program.frame().RouteCommand(kCmdExportAll);
    vd::test::DrainEvents();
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
  vd::test::Program program{{"--no-splash", vd::test::SampleChartPath()}};
  CChartViewWidget* widget = nullptr;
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

  struct Row {
    const char* command;
    std::function<void()> act;
    int steps = 1;  // undo steps the command makes (one per click of a route)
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
         vd::ui::DialogWindow* window = MarkWindow("Mark");
         ASSERT_NE(window, nullptr);
         Type(window->ControlAs<QPlainTextEdit>(CDlgMarkProps::kCommentEdit), "Safe water");
         CloseWindows();
       }},
      {"Name on GPS typed in the mark's window",
       [&] {
         vd::ui::DialogWindow* window = MarkWindow("Mark");
         ASSERT_NE(window, nullptr);
         auto* field = window->ControlAs<QLineEdit>(CDlgMarkProps::kShortNameEdit);
         Type(field, "BUOY1");
         QTest::keyClick(field, Qt::Key_Return);
         CloseWindows();
       }},
      {"Show name ticked in the mark's window",
       [&] {
         vd::ui::DialogWindow* window = MarkWindow("Mark");
         ASSERT_NE(window, nullptr);
         Tick(window->ControlAs<QCheckBox>(CDlgMarkProps::kShowNameCheck));
         CloseWindows();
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
         CObjRoute* route = nullptr;
         for (COstrelObject* object : List())
           if (auto* r = dynamic_cast<CObjRoute*>(object)) route = r;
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
         CExplorerItem* item = tree.ItemOf(Mark("Mark North"));
         ASSERT_NE(item, nullptr);
         tree.scrollTo(item->index());
         const QPoint at = tree.visualRect(item->index()).center();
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
         CObjRoute* route = nullptr;
         for (COstrelObject* object : List())
           if (auto* r = dynamic_cast<CObjRoute*>(object)) route = r;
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
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const State before = Now();
    row.act();
    if (testing::Test::HasFatalFailure()) return;
    const State after = Now();
    EXPECT_NE(after.saved, before.saved) << row.command << " changed nothing";
    for (int i = 0; i < row.steps; ++i) Command(kCmdUndo);
    const State undone = Now();
    EXPECT_EQ(undone.saved, before.saved) << "Undo of: " << row.command;
    EXPECT_EQ(undone.exported, before.exported) << "Undo of: " << row.command;
    EXPECT_EQ(Text(Listed()), Text(Held())) << "the explorer after Undo of: " << row.command;
    for (int i = 0; i < row.steps; ++i) Command(kCmdRedo);
    const State redone = Now();
    EXPECT_EQ(redone.saved, after.saved) << "Redo of: " << row.command;
    EXPECT_EQ(redone.exported, after.exported) << "Redo of: " << row.command;
    EXPECT_EQ(Text(Listed()), Text(Held())) << "the explorer after Redo of: " << row.command;
  }
}

}  // namespace
