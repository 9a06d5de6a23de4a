// The document's menu commands, files opened by type and activity links.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "corvex/command_ids.h"
#include "corvex/ostrel_doc.h"
#include "corvex/tests/ostrel_doc_test_world.h"
#include "gps/gps_params.h"
#include "overlays/category.h"
#include "overlays/obj_route.h"
#include "overlays/obj_text.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "overlays/overlay_file.h"
#include "platform/os/files.h"
#include "platform/ui/message_box.h"
#include "tests/chart_fixture.h"

namespace {

using vd::test::DocWorld;

// Gathers each object's name and sorts them, so lists can be compared whatever order the document
// keeps its objects in; repeated names stay repeated.
std::vector<std::string> SortedNames(const ObjectList& list) {
  std::vector<std::string> names;
  for (const COstrelObject* object : list) names.push_back(object->name);
  std::sort(names.begin(), names.end());
  return names;
}

// Reads an overlay file into a list of its own and returns its sorted names. Each object read is
// released afterwards, since the list is only needed for this comparison. A failed read shows up
// as a test failure rather than stopping the test.
std::vector<std::string> SavedNames(const std::string& path) {
  ObjectList saved;
  EXPECT_TRUE(ReadOverlayFileObjects(path, saved));
  std::vector<std::string> names = SortedNames(saved);
  for (COstrelObject* object : saved) object->Release();
  return names;
}

// Makes a mark through the document's own command and then places it. The name is assigned after
// Set, so the mark ends with the given name whatever Set does with its empty text arguments.
CObjWaypoint* PlacedMark(COstrelDoc& doc, const std::string& name, double lat, double lon) {
  CObjWaypoint* mark = doc.NewMark();
  mark->Set(lat, lon, "", "", 10, 1);
  mark->name = name;
  return mark;
}

// Adds a chart outline straight to the document's list, not through a menu command. The document
// is made the current owner while the outline is built. The outline takes a reference of its own
// before joining the list. Its corners make a one-degree square around 50N 5W, which holds every
// mark these tests place.
COldChartOutline* AddOutline(COstrelDoc& doc, const std::string& path) {
  CCurrentOwnerScope owner(&doc);
  auto* outline = new COldChartOutline;
  outline->name = "Outline";
  outline->chart_path = path;
  outline->scale = 0.01;
  outline->points = {{50.5, -5.5}, {50.5, -4.5}, {49.5, -4.5}, {49.5, -5.5}};
  outline->AddRef();
  doc.GetObjectList()->push_back(outline);
  return outline;
}

// Three marks, a route and a text are created. Save Overlays writes them to the user data file.
// Delete All asks first and does nothing on No. Undo and Redo then move the document between the
// full and the empty list.
TEST(OstrelDocCommands, CreatedObjectsUndoRedoAndTheSavedList) {
  DocWorld world;
  COstrelDoc& doc = world.Doc();
  // The document is started as a new one before any object is made.
  ASSERT_TRUE(doc.OnNewDocument());
  PlacedMark(doc, "Buoy", 50.0, -5.0);
  // The marks placed first, then the route through them.
  CObjWaypoint* start = PlacedMark(doc, "Start", 50.1, -5.0);
  CObjWaypoint* end = PlacedMark(doc, "End", 50.2, -5.0);
  CObjRoute* route = doc.NewRoute();
  route->LinkWaypoint(start);
  route->LinkWaypoint(end);
  // The new text is set to kNormal, not left in its state as just created.
  doc.NewText()->edit_state = CObjText::kNormal;
  const std::vector<std::string> created = SortedNames(*doc.GetObjectList());
  // Five objects: Buoy, Start, End, the route and the text.
  ASSERT_EQ(created.size(), 5u);

  // Save Overlays writes to this path, which SavedNames reads back.
  const std::string user_data = COstrelDoc::StandardUserDataPath();
  // Creating objects leaves no undo step, so the first step comes from Delete All.
  EXPECT_FALSE(doc.IsCommandEnabled(kCmdUndo));
  ASSERT_TRUE(doc.OnCommand(kCmdSaveOverlays));
  EXPECT_EQ(SavedNames(user_data), created);

  // The confirmation box is answered No, and the list must come through unchanged.
  world.responder.answer = vd::ui::kIdNo;
  ASSERT_TRUE(doc.OnCommand(kCmdDeleteAll));
  EXPECT_TRUE(world.responder.Showed("Delete all Marks, Routes, Tracks...\nAre you sure?"));
  EXPECT_EQ(SortedNames(*doc.GetObjectList()), created);

  world.responder.answer = vd::ui::kIdYes;
  ASSERT_TRUE(doc.OnCommand(kCmdDeleteAll));
  EXPECT_TRUE(doc.GetObjectList()->empty());
  ASSERT_TRUE(doc.IsCommandEnabled(kCmdUndo));
  ASSERT_TRUE(doc.OnCommand(kCmdUndo));
  EXPECT_EQ(SortedNames(*doc.GetObjectList()), created);
  // The restored objects belong to this document again, not just to the list.
  for (const COstrelObject* object : *doc.GetObjectList()) EXPECT_EQ(object->document(), &doc);

  ASSERT_TRUE(doc.IsCommandEnabled(kCmdRedo));
  ASSERT_TRUE(doc.OnCommand(kCmdRedo));
  EXPECT_TRUE(doc.GetObjectList()->empty());
  // After one Redo, nothing is left to redo.
  EXPECT_FALSE(doc.IsCommandEnabled(kCmdRedo));
  ASSERT_TRUE(doc.OnCommand(kCmdUndo));
  ASSERT_TRUE(doc.OnCommand(kCmdSaveOverlays));
  EXPECT_EQ(SavedNames(user_data), created);
}

// What undo must bring back of the document: each object's name, visibility and lock; a mark's
// label and place; a route's leg labels and points. In name order, as undo may put the objects
// it restores elsewhere in the list.
std::string UndoState(COstrelDoc& doc) {
  // Builds one line per object from the fields undo must restore. Positions go through
  // std::to_string, so a move in the sixth decimal place still shows. Lines are sorted before
  // joining, so only changes in content count, not changes in order.
  std::vector<std::string> lines;
  for (const COstrelObject* object : *doc.GetObjectList()) {
    std::string line = object->name + (object->visible ? " shown" : " hidden") +
                       (object->locked ? " locked" : "");
    if (const auto* mark = dynamic_cast<const CObjWaypoint*>(object)) {
      line += " label " + std::to_string(mark->label_mode) + " at " +
              std::to_string(mark->position.lat) + " " + std::to_string(mark->position.lon);
    }
    if (const auto* route = dynamic_cast<const CObjRoute*>(object)) {
      line += route->leg_labels ? " legs:" : " no legs:";
      for (const CObjWaypoint* point : route->points()) line += " " + point->name;
    }
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string state;
  for (const std::string& line : lines) state += line + "\n";
  return state;
}

// Each command that changes objects saves one undo step holding them as they were: Undo brings
// the document back to its state before the command, and Redo to the one after it.
TEST(OstrelDocCommands, EachChangeIsOneUndoStepTakenBeforeIt) {
  // The objects a command case may select. All but the route are made by PlacedMark in every case.
  struct Objects {
    CObjWaypoint* a;  // A, B and WP7 make the route
    CObjWaypoint* b;
    CObjWaypoint* free;  // in no route
    CObjRoute* route;
  };
  // A command case. prepare runs before the state to come back to is taken, so whatever it changes
  // (a GPS fix, say) is not part of what undo must restore.
  struct Case {
    const char* name;
    std::function<bool(COstrelDoc&, const Objects&)> command;
    std::function<void(COstrelDoc&)> prepare = {};  // before the state to come back to
  };
  // The command with the free mark selected, or the route.
  const auto on_mark = [](int id) {
    // Selects the free mark, then runs the command on that selection.
    return [id](COstrelDoc& doc, const Objects& o) {
      o.free->Select(true);
      return doc.OnCommand(id);
    };
  };
  const auto on_route = [](int id) {
    // Selects the route, then runs the command on that selection.
    return [id](COstrelDoc& doc, const Objects& o) {
      o.route->Select(true);
      return doc.OnCommand(id);
    };
  };
  // Each case must change something visible to UndoState and record exactly one step.
  const Case cases[] = {
      {"lock a mark", on_mark(kCmdLock)},
      {"lock a route", on_route(kCmdRouteLock)},
      {"hide a mark", on_mark(kCmdHide)},
      {"reverse a route", on_route(kCmdReverseRoute)},
      {"renumber a route's points", on_route(kCmdRenumberWaypoints)},
      {"drop a point from its route",
       [](COstrelDoc& doc, const Objects& o) {
         // Drop Waypoint acts on the current route, so it is set before B is selected.
         CObjRoute::SetCurrent(o.route);
         o.b->Select(true);
         return doc.OnCommand(kCmdDropWaypoint);
       }},
      {"hide all", [](COstrelDoc& doc, const Objects&) { return doc.OnCommand(kCmdHideAll); }},
      {"show all", [](COstrelDoc& doc, const Objects&) { return doc.OnCommand(kCmdShowAll); }},
      {"hide route labels",
       [](COstrelDoc& doc, const Objects&) { return doc.OnCommand(kCmdHideRouteLabels); }},
      {"show mark labels",
       [](COstrelDoc& doc, const Objects&) { return doc.OnCommand(kCmdShowWaypointLabels); }},
      {"hide mark labels",
       [](COstrelDoc& doc, const Objects&) { return doc.OnCommand(kCmdHideWaypointLabels); }},
      {"show matching names",
       [](COstrelDoc& doc, const Objects&) { return doc.ShowMatching(true, "Hid*", "*") == 1; }},
      {"move a mark",
       [](COstrelDoc& doc, const Objects& o) {
         // With false, OffsetSelectedMark moves the selected mark 1.0 at bearing 90 instead of
         // making a new one.
         o.b->Select(true);
         return doc.OffsetSelectedMark(1.0, 90.0, false);
       }},
      {"a mark at the position",
       [](COstrelDoc& doc, const Objects&) { return doc.OnCommand(kCmdMarkPosition); },
       [](COstrelDoc& doc) {
         // A valid fix, so Mark Position has a place to mark. It comes before the state is taken.
         GPS_position_info fix;
         fix.valid = 1;
         fix.position = {50.25, -4.75};
         doc.UpdateGPSPosition(fix);
       }},
      {"a mark offset from one",
       [](COstrelDoc& doc, const Objects& o) {
         // With true, a new mark is made offset from A, and A is left where it was.
         o.a->Select(true);
         return doc.OffsetSelectedMark(1.0, 90.0, true);
       }},
      {"a mark offset from a route's last point extends the route",
       [](COstrelDoc& doc, const Objects& o) {
         // The route's last point is WP7. The offset mark made from it must join the route as well
         // as the list.
         CObjRoute::SetCurrent(o.route);
         o.route->points().back()->Select(true);
         return doc.OffsetSelectedMark(1.0, 90.0, true);
       }},
  };
  // Each case gets a world of its own, so no case sees another's objects or undo steps.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocWorld world;
    COstrelDoc& doc = world.Doc();
    Objects o{PlacedMark(doc, "A", 50.0, -5.0), PlacedMark(doc, "B", 50.1, -5.0),
              PlacedMark(doc, "Free", 50.4, -5.0), nullptr};
    // Named WP7 so that Renumber Waypoints has a name to change.
    CObjWaypoint* c_mark = PlacedMark(doc, "WP7", 50.2, -5.0);  // renumbered
    // The only name matching "Hid*", so Show Matching must report exactly one object shown.
    PlacedMark(doc, "Hidden", 50.3, -5.0)->visible = false;
    // label_mode 0 gives Hide Mark Labels something to change.
    o.a->label_mode = 0;  // its name shows; the others show their symbols only
    o.route = doc.NewRoute();
    o.route->name = "Route";
    for (CObjWaypoint* mark : {o.a, o.b, c_mark}) o.route->LinkWaypoint(mark);
    o.route->EndEditing();
    o.route->leg_labels = true;
    // The current route is set through the class, not through the document. It is cleared here and
    // after each case, so it never points into a world that has been destroyed.
    CObjRoute::SetCurrent(nullptr);
    if (c.prepare) c.prepare(doc);
    // Building the world recorded no undo step, so after the command there must be exactly one.
    ASSERT_FALSE(doc.IsCommandEnabled(kCmdUndo));
    const std::string before = UndoState(doc);

    ASSERT_TRUE(c.command(doc, o));
    const std::string after = UndoState(doc);
    // Guards against a case that changes nothing, which would pass the undo comparison without
    // testing it.
    ASSERT_NE(after, before) << "the command changed nothing";
    ASSERT_TRUE(doc.OnCommand(kCmdUndo));
    EXPECT_EQ(UndoState(doc), before);
    EXPECT_FALSE(doc.IsCommandEnabled(kCmdUndo)) << "more than one step";
    ASSERT_TRUE(doc.OnCommand(kCmdRedo));
    EXPECT_EQ(UndoState(doc), after);
    CObjRoute::SetCurrent(nullptr);
  }
}

// Delete Hidden asks first, removes the hidden mark, and keeps the hidden outline; Undo brings the
// mark back.
TEST(OstrelDocCommands, DeleteHiddenLeavesChartsAndVisibleObjects) {
  DocWorld world;
  COstrelDoc& doc = world.Doc();
  PlacedMark(doc, "Shown", 50.0, -5.0);
  PlacedMark(doc, "Hidden", 50.1, -5.0)->visible = false;
  AddOutline(doc, "/c/a.qct")->visible = false;

  ASSERT_TRUE(doc.OnCommand(kCmdDeleteHidden));
  EXPECT_TRUE(
      world.responder.Showed("Delete all hidden marks, routes and tracks...\nAre you sure?"));
  EXPECT_EQ(SortedNames(*doc.GetObjectList()), (std::vector<std::string>{"Outline", "Shown"}));
  ASSERT_TRUE(doc.OnCommand(kCmdUndo));
  EXPECT_EQ(SortedNames(*doc.GetObjectList()),
            (std::vector<std::string>{"Hidden", "Outline", "Shown"}));
}

// Categories are shown and hidden by menu ranges, and Hide All and Show All cover outlines too.
// The outline switch is stored in the profile, and the two label commands set and report the
// marks' label mode.
TEST(OstrelDocCommands, ShowingAndHidingByCategoryAndLabels) {
  DocWorld world;
  COstrelDoc& doc = world.Doc();
  CObjWaypoint* fish = PlacedMark(doc, "Fish", 50.0, -5.0);
  fish->SetCategory("Fishing spots");
  CObjWaypoint* wreck = PlacedMark(doc, "Wreck", 50.1, -5.0);
  wreck->SetCategory("Wrecks");
  COldChartOutline* outline = AddOutline(doc, "/c/a.qct");

  const auto& categories = CCategory::All();
  const auto wrecks = std::find_if(categories.begin(), categories.end(),
                                   [](const CCategory* c) { return c->name() == "Wrecks"; });
  ASSERT_NE(wrecks, categories.end());
  // The category commands form ranges indexed by the category's place in CCategory::All, so the id
  // is the first of the range plus that index.
  const int index = static_cast<int>(wrecks - categories.begin());
  ASSERT_TRUE(doc.OnCommand(kCmdHideCategoryFirst + index));
  EXPECT_TRUE(fish->visible);
  EXPECT_FALSE(wreck->visible);
  ASSERT_TRUE(doc.OnCommand(kCmdShowCategoryFirst + index));
  EXPECT_TRUE(wreck->visible);

  ASSERT_TRUE(doc.OnCommand(kCmdHideAll));
  EXPECT_FALSE(fish->visible || wreck->visible || outline->visible);
  EXPECT_FALSE(doc.show_chart_outlines());
  // Hide All turns outlines off for the session only: nothing is written to the profile.
  EXPECT_FALSE(world.Profile().GetInt("settings", "show_charts").has_value());
  ASSERT_TRUE(doc.OnCommand(kCmdShowAll));
  EXPECT_TRUE(fish->visible && wreck->visible && outline->visible);

  // The map outlines' own switch is remembered.
  ASSERT_TRUE(doc.OnCommand(kCmdShowMapOutlines));
  // After Show All the outlines were on, so this command turns them off, and it writes 0 to the
  // profile.
  EXPECT_FALSE(outline->visible);
  EXPECT_FALSE(doc.IsCommandChecked(kCmdShowMapOutlines));
  EXPECT_EQ(world.Profile().GetInt("settings", "show_charts"), 0);

  EXPECT_TRUE(doc.IsCommandEnabled(kCmdHideWaypointLabels));
  EXPECT_FALSE(doc.IsCommandEnabled(kCmdShowRouteLabels));    // no route
  EXPECT_TRUE(doc.IsCommandChecked(kCmdHideWaypointLabels));  // both show symbols only
  ASSERT_TRUE(doc.OnCommand(kCmdShowWaypointLabels));
  // Show Waypoint Labels sets mode 0, the mode under which a mark's name shows.
  EXPECT_EQ(fish->label_mode, 0);
  EXPECT_TRUE(doc.IsCommandChecked(kCmdShowWaypointLabels));
  EXPECT_FALSE(doc.IsCommandChecked(kCmdHideWaypointLabels));
}

// Mark Position stays disabled until a valid fix arrives. It then makes a locked mark at the fix,
// named after the fix time as the application formats it.
TEST(OstrelDocCommands, MarkPositionNeedsAValidFix) {
  DocWorld world;
  COstrelDoc& doc = world.Doc();
  EXPECT_FALSE(doc.IsCommandEnabled(kCmdMarkPosition));
  GPS_position_info fix;
  fix.valid = 1;
  fix.position = {50.25, -4.75};
  fix.time = 1600000000;
  doc.UpdateGPSPosition(fix);
  ASSERT_TRUE(doc.IsCommandEnabled(kCmdMarkPosition));
  ASSERT_TRUE(doc.OnCommand(kCmdMarkPosition));
  auto* mark = dynamic_cast<CObjWaypoint*>(doc.GetObjectList()->back());
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->name, "Position at " + world.app.FormatDateTime(1600000000, true));
  EXPECT_TRUE(mark->locked);
  EXPECT_EQ(mark->position, CLatLon(50.25, -4.75));
}

// Cloud sync is disabled here, yet its command is still taken by the document and shows no box.
// 57607 is not the document's: both calls return false, leaving it to other handlers.
TEST(OstrelDocCommands, CommandsWithoutTheirPartsStayDisabled) {
  DocWorld world;
  COstrelDoc& doc = world.Doc();
  PlacedMark(doc, "Selected", 50.0, -5.0);
  for (int id : {kCmdWebCloudSync}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(doc.IsCommandEnabled(id));
    EXPECT_TRUE(doc.OnCommand(id));
  }
  EXPECT_TRUE(world.responder.boxes.empty());
  CCmdUI ui;
  EXPECT_FALSE(doc.OnUpdateCommand(57607, ui));  // printing: not the document's
  EXPECT_FALSE(doc.OnCommand(57607));
}

// The Split/Join entry of a selected mark: inside a route it splits the route there; at the end
// of one route and near the start of another it joins them.
TEST(OstrelDocCommands, SplitAndJoinRoutesAtAMark) {
  // Split/Join is disabled and keeps its general label until a mark is selected. Inside a route it
  // splits; at a route end next to the start of another, it joins.
  DocWorld world;
  COstrelDoc& doc = world.Doc();
  auto routes = [&] {
    std::vector<CObjRoute*> found;
    for (COstrelObject* object : *doc.GetObjectList())
      if (auto* route = dynamic_cast<CObjRoute*>(object)) found.push_back(route);
    return found;
  };
  CCmdUI ui;
  ASSERT_TRUE(doc.OnUpdateCommand(kCmdSplitJoinRoute, ui));
  EXPECT_FALSE(ui.enabled);
  EXPECT_EQ(ui.text, "Split/Join Route");

  CObjWaypoint* a = PlacedMark(doc, "A", 50.0, -5.0);
  CObjWaypoint* b = PlacedMark(doc, "B", 50.1, -5.0);
  CObjWaypoint* c = PlacedMark(doc, "C", 50.2, -5.0);
  CObjRoute* route = doc.NewRoute();
  for (CObjWaypoint* mark : {a, b, c}) route->LinkWaypoint(mark);
  route->EndEditing();
  b->Select(true);
  // Reset so the enabled flag and text from the previous update cannot carry over.
  ui = {};
  ASSERT_TRUE(doc.OnUpdateCommand(kCmdSplitJoinRoute, ui));
  EXPECT_TRUE(ui.enabled);
  EXPECT_EQ(ui.text, "Split Routes");
  ASSERT_TRUE(doc.OnCommand(kCmdSplitJoinRoute));
  // After the split, the original route keeps A and B, and a second route holds the rest.
  ASSERT_EQ(routes().size(), 2u);
  EXPECT_EQ(route->points().size(), 2u);
  EXPECT_EQ(route->points().back(), b);

  // B now ends the first route, and the second route starts at a copy of it nearby: joinable.
  b->Select(true);
  ui = {};
  ASSERT_TRUE(doc.OnUpdateCommand(kCmdSplitJoinRoute, ui));
  EXPECT_EQ(ui.text, "Join Routes");
  EXPECT_TRUE(ui.enabled);
  ASSERT_TRUE(doc.OnCommand(kCmdSplitJoinRoute));
  ASSERT_EQ(routes().size(), 1u);
  EXPECT_EQ(routes().front()->points().size(), 3u);

  // A locked mark joins nothing.
  b->locked = true;
  ui = {};
  doc.OnUpdateCommand(kCmdSplitJoinRoute, ui);
  EXPECT_FALSE(ui.enabled);
}

// Files with an unknown ending each give one error box naming the ending from the last dot, in
// lower case, and add nothing. A file with no ending gets the message without a name.
TEST(OstrelDocCommands, OverlayFilesByEnding) {
  DocWorld world;
  COstrelDoc& doc = world.Doc();
  // The message names the whole extension, however long.
  for (const auto& [name, message] :
       {std::pair{"trip.xyz", "Unknown file type: xyz"}, {"trip.JPEG", "Unknown file type: jpeg"},
        {"trip.gpx.bak", "Unknown file type: bak"}, {"trip", "Unknown file type"}}) {
    SCOPED_TRACE(name);
    world.responder.boxes.clear();
    doc.ImportOverlayFile(world.root.File(name));
    ASSERT_EQ(world.responder.boxes.size(), 1u);
    EXPECT_EQ(world.responder.boxes[0].text, message);
    EXPECT_EQ(world.responder.boxes[0].flags, vd::ui::kMbIconError);
  }
  EXPECT_TRUE(doc.GetObjectList()->empty());
  world.responder.boxes.clear();

  // An overlay file is merged: a copy of an object already there is not added twice.
  CObjWaypoint* mark = PlacedMark(doc, "Buoy", 50.0, -5.0);
  // An upper-case .VDO ending is still opened as an overlay file.
  const std::string trip = world.root.File("trip.VDO");
  ObjectList exported{mark};
  ASSERT_TRUE(SaveObjectsToOverlayFile(trip, exported, false));
  doc.OpenFileByType(trip);
  EXPECT_EQ(SortedNames(*doc.GetObjectList()), std::vector<std::string>{"Buoy"});
  // Opening the file while Buoy is present does not duplicate it. After Buoy is deleted, the same
  // file brings it back once.
  doc.GetObjectList()->front()->Delete(false);
  doc.OpenFileByType(trip);
  EXPECT_EQ(SortedNames(*doc.GetObjectList()), std::vector<std::string>{"Buoy"});
}

// Export All writes by the chosen ending and Import reads it back into the document; an NMEA log
// becomes a track; a file that does not read gives its error and adds nothing.
TEST(OstrelDocCommands, ExchangeFilesRoundTripThroughTheDocument) {
  // Round trip for each ending. The responder's file queue supplies the path each file dialog
  // returns, so one path is queued before Export All and one before Import.
  DocWorld world;
  COstrelDoc& doc = world.Doc();
  PlacedMark(doc, "Buoy", 50.0, -5.0);
  PlacedMark(doc, "Pier", 50.1, -5.1);
  const std::vector<std::string> made = SortedNames(*doc.GetObjectList());
  for (const char* ending : {"gpx", "loc", "csv"}) {
    SCOPED_TRACE(ending);
    const std::string path = world.root.File(std::string("export.") + ending);
    world.responder.files.push_back(path);
    ASSERT_TRUE(doc.OnCommand(kCmdExportAll));
    ASSERT_TRUE(vd::os::FileExists(path));
    // Iterates over a copy, since Delete takes the object out of the document's list.
    for (COstrelObject* object : ObjectList(*doc.GetObjectList())) object->Delete(false);
    ASSERT_TRUE(doc.GetObjectList()->empty());
    world.responder.files.push_back(path);
    ASSERT_TRUE(doc.OnCommand(kCmdImport));
    EXPECT_EQ(SortedNames(*doc.GetObjectList()), made);
  }
  EXPECT_TRUE(world.responder.boxes.empty());

  const std::string log = world.root.File("trip.nmea");
  // Two RMC fixes ten seconds apart, which Import NMEA turns into one track.
  ASSERT_TRUE(vd::os::SaveFileAtomically(
      log,
      "$GPRMC,120000,A,5000.000,N,00500.000,W,5.0,90.0,010624,,*31\r\n"
      "$GPRMC,120010,A,5000.000,N,00459.900,W,5.0,90.0,010624,,*34\r\n"));
  world.responder.files.push_back(log);
  ASSERT_TRUE(doc.IsCommandEnabled(kCmdImportNmea));
  ASSERT_TRUE(doc.OnCommand(kCmdImportNmea));
  const auto tracks = [&] {
    return std::count_if(doc.GetObjectList()->begin(), doc.GetObjectList()->end(),
                         [](COstrelObject* o) { return o->IsKindOf(CObjTrack::kClass); });
  };
  EXPECT_EQ(tracks(), 1);
  // Import takes an NMEA log by its ending too.
  for (COstrelObject* object : ObjectList(*doc.GetObjectList())) {
    if (object->IsKindOf(CObjTrack::kClass)) object->Delete(false);
  }
  world.responder.files.push_back(log);
  ASSERT_TRUE(doc.OnCommand(kCmdImport));
  EXPECT_EQ(tracks(), 1);
  EXPECT_TRUE(world.responder.boxes.empty());

  const std::string broken = world.root.File("broken.gpx");
  // An unclosed GPX document: its import must fail with an error box and leave the object count as
  // it was.
  ASSERT_TRUE(vd::os::SaveFileAtomically(broken, "<gpx><wpt lat=\"1\" lon=\"2\">"));
  const size_t before = doc.GetObjectList()->size();
  doc.ImportOverlayFile(broken);
  EXPECT_EQ(doc.GetObjectList()->size(), before);
  ASSERT_EQ(world.responder.boxes.size(), 1u);
  EXPECT_EQ(world.responder.boxes[0].flags, vd::ui::kMbIconError);
}

// A selected track becomes a route, and is replayed as the GPS input: the demo file in the temp
// folder becomes an NMEA port, the settings to go back to are kept, and the track is hidden.
TEST(OstrelDocCommands, TrackConversionAndGpsDemo) {
  // Twenty track points, 0.001 degrees of longitude and 10 seconds apart. The track is drawn as
  // finished and its totals are computed before it is selected.
  DocWorld world;
  COstrelDoc& doc = world.Doc();
  CObjTrack* track = doc.NewTrack();
  track->drawing_state = 0;
  for (int i = 0; i < 20; ++i) track->AddPoint(50.0, -5.0 + i * 0.001, 1'700'000'000 + 10 * i, 0, 0, 0);
  track->RecomputeTotals();
  track->Select(true);
  // Only the conversion matching the selected kind is enabled: a track can become a route, but not
  // the reverse.
  EXPECT_FALSE(doc.IsCommandEnabled(kCmdRouteToTrack));
  ASSERT_TRUE(doc.IsCommandEnabled(kCmdTrackToRoute));
  ASSERT_TRUE(doc.OnCommand(kCmdTrackToRoute));
  EXPECT_TRUE(std::any_of(doc.GetObjectList()->begin(), doc.GetObjectList()->end(),
                          [](COstrelObject* o) { return o->IsKindOf(CObjRoute::kClass); }));

  {
    // A serial GPS setting saved first, so the demo has settings to keep and return to.
    vd::os::ProfileStore profile = world.Profile();
    GPSParams serial;
    serial.type = 1;
    serial.port = "/dev/ttyUSB0";
    ASSERT_TRUE(SaveGPSParams(profile, serial));
  }
  track->visible = true;
  track->Select(true);
  // A link planted at the demo file's name is replaced, not written through.
  const std::string victim = world.root.File("victim.txt");
  ASSERT_TRUE(vd::os::SaveFileAtomically(victim, "not to be touched"));
  // A link is planted at the name the demo writes to in the temp folder. The link's target must be
  // left unchanged.
  ASSERT_EQ(::symlink(victim.c_str(), (world.root.File("temp") + "/gps_demo.txt").c_str()), 0);
  ASSERT_TRUE(doc.IsCommandEnabled(kCmdGpsDemo));
  ASSERT_TRUE(doc.OnCommand(kCmdGpsDemo));
  // The demo stops the running GPS once and starts it once on the demo file. The serial port and
  // type are kept in the saved fields, and the replayed track is hidden.
  EXPECT_EQ(world.host->gps_stops, 1);
  ASSERT_EQ(world.host->gps_started.size(), 1u);
  const GPSParams& started = world.host->gps_started[0];
  EXPECT_EQ(started.type, 1);
  EXPECT_EQ(started.port, world.root.File("temp") + "/gps_demo.txt");
  EXPECT_EQ(started.saved_port, "/dev/ttyUSB0");
  EXPECT_EQ(started.saved_type, 1);
  std::string demo;
  ASSERT_TRUE(vd::os::ReadWholeFile(started.port, demo));
  EXPECT_EQ(demo.rfind("$GPRMC,", 0), 0u);
  EXPECT_FALSE(track->visible);
  std::string kept;
  ASSERT_TRUE(vd::os::ReadWholeFile(victim, kept));
  EXPECT_EQ(kept, "not to be touched");
}

// Find Place searches the document's index; a place found with "create mark" ticked leaves a
// locked mark in "Found locations"; a place list becomes the index in the data folder.
TEST(OstrelDocCommands, FindPlaceAndPlaceLists) {
  // Find Place searches the document's index. Loading a place list builds that index in the data
  // folder. A place found from it becomes a locked mark in Found locations.
  DocWorld world;
  COstrelDoc& doc = world.Doc();
  ASSERT_TRUE(doc.IsCommandEnabled(kCmdFindPlace));
  // With no place set on the host, the search comes back empty and nothing is made.
  ASSERT_TRUE(doc.OnCommand(kCmdFindPlace));  // cancelled: nothing made
  EXPECT_TRUE(doc.GetObjectList()->empty());

  const std::string list = world.root.File("places.txt");
  // One place line: name, category, latitude and longitude.
  ASSERT_TRUE(vd::os::SaveFileAtomically(list, "Harbour,Ports,50.5,-4.25\r\n"));
  world.responder.files.push_back(list);
  ASSERT_TRUE(doc.OnCommand(kCmdLoadTxtFile));
  EXPECT_EQ(doc.search_index_path(), world.root.File("data") + "/indexdata.vdq");
  EXPECT_TRUE(vd::os::FileExists(doc.search_index_path()));

  CViewPlacement place;
  place.lat = 50.5;
  place.lon = -4.25;
  // The fake host hands this place back as the search result. The test expects the mark to take
  // the name Harbour from the index.
  world.host->found = place;
  ASSERT_TRUE(doc.OnCommand(kCmdFindPlace));
  EXPECT_EQ(world.host->searched_index, doc.search_index_path());
  ASSERT_EQ(doc.GetObjectList()->size(), 1u);
  const auto* mark = dynamic_cast<CObjWaypoint*>(doc.GetObjectList()->front());
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->name, "Harbour");
  EXPECT_TRUE(mark->locked);
  EXPECT_EQ(CCategory::GetNameOr(mark->category()), "Found locations");
  EXPECT_DOUBLE_EQ(mark->position.lat, 50.5);
}

// GPS transfers go through the frame's input with the direction and kind of their command;
// Send to GPS sends only the selection (a mark's current route); a failure shows its message.
TEST(OstrelDocCommands, GpsTransfersThroughTheFrame) {
  // Two marks form a route, and one mark stays free.
  DocWorld world;
  COstrelDoc& doc = world.Doc();
  CObjWaypoint* first = PlacedMark(doc, "A", 50.0, -5.0);
  CObjWaypoint* second = PlacedMark(doc, "B", 50.1, -5.0);
  CObjRoute* route = doc.NewRoute();
  route->LinkWaypoint(first);
  route->LinkWaypoint(second);
  route->EndEditing();
  PlacedMark(doc, "Free", 50.2, -5.0);

  using T = vd::test::FakeFrameHost::Transfer;
  ASSERT_TRUE(doc.IsCommandEnabled(kCmdImportGpsTracks));
  ASSERT_TRUE(doc.OnCommand(kCmdImportGpsTracks));
  ASSERT_TRUE(doc.OnCommand(kCmdExportGpsMarks));
  // A selected route point sends its current route, not just the mark itself.
  first->Select(true);  // a route point: its route is sent
  CObjRoute::SetCurrent(route);
  ASSERT_TRUE(doc.OnCommand(kCmdSendToGps));
  // Each transfer is recorded as direction, kind and object count. The two whole-document commands
  // pass every object; Send to GPS passes one, the route.
  EXPECT_EQ(world.host->transfers,
            (std::vector<T>{{0, 4, doc.GetObjectList()->size()},
                            {1, 2, doc.GetObjectList()->size()},
                            {1, 3, 1u}}));
  EXPECT_EQ(world.host->gps_errors, 0);
  // With the host's gps_moves zeroed, the next transfer is expected to count one error.
  world.host->gps_moves = 0;
  ASSERT_TRUE(doc.OnCommand(kCmdExportGpsRoutes));
  EXPECT_EQ(world.host->gps_errors, 1);
  world.host->gps_can_transfer = false;
  // When the host cannot transfer, GPS commands are disabled.
  EXPECT_FALSE(doc.IsCommandEnabled(kCmdImportGpsMarks));
  CObjRoute::SetCurrent(nullptr);
}

TEST(OstrelDocCommands, ActivityLinksOpenChartsWithinTheMapStore) {
  // The map store folder and the converted-chart folder come from the profile, and a chart fixture
  // is placed inside the store.
  DocWorld world;
  const std::string store = world.root.File("kvx");
  ASSERT_TRUE(vd::os::MakeFolders(store + "/sea"));
  ASSERT_TRUE(world.Profile().SetString("settings", "kvx_folder", store));
  ASSERT_TRUE(world.Profile().SetString("settings", "qct_dir", world.root.File("converted")));
  ASSERT_TRUE(vd::test::WriteChartFixture(store + "/sea/bay.qct", vd::test::ChartFixture{}));
  COstrelDoc& doc = world.Doc();

  // Refused without a download: outside the store, not a chart, not a web address.
  for (const std::string url :
       {"https://maps.example/KVX/../../etc/bay.qct", "https://maps.example/KVX/sea//bay.qct",
        "https://maps.example/KVX/C:/bay.qct", "https://maps.example/KVX/sea/bay.exe",
        "ftp://maps.example/KVX/sea/bay.qct", "https:///KVX/sea/bay.qct"}) {
    SCOPED_TRACE(url);
    world.responder.boxes.clear();
    doc.OpenFileByType("corvex://open?" + url);
    ASSERT_EQ(world.responder.boxes.size(), 1u);
    EXPECT_EQ(world.responder.boxes[0].text, "Activity Command not understood: \"" + url + "\"");
    EXPECT_TRUE(world.host->views.empty());
  }

  // A package in the store whose descriptor does not read opens nothing and says so.
  world.responder.boxes.clear();
  ASSERT_TRUE(vd::os::SaveFileAtomically(store + "/sea/pack.vdpkg", "not a package"));
  // A package inside the store that cannot be read gets its own caption and names its full path in
  // the store.
  doc.OpenFileByType("corvex://open?https://maps.example/KVX/sea/pack.vdpkg");
  ASSERT_EQ(world.responder.boxes.size(), 1u);
  EXPECT_EQ(world.responder.boxes[0].caption, "Error opening VD Package");
  EXPECT_EQ(world.responder.boxes[0].text,
            store + "/sea/pack.vdpkg\n\nThe file is not a map package.");
  EXPECT_TRUE(world.host->views.empty());

  // One outside the store is not copied into it, and the box names the user's file.
  world.responder.boxes.clear();
  const std::string outside = world.root.File("downloads/pack.vdpkg");
  ASSERT_TRUE(vd::os::MakeFolders(world.root.File("downloads")));
  ASSERT_TRUE(vd::os::SaveFileAtomically(outside, "not a package"));
  // For a package outside the store, the box names the user's own file, and no copy is made in the
  // store.
  doc.OpenFileByType(outside);
  ASSERT_EQ(world.responder.boxes.size(), 1u);
  EXPECT_EQ(world.responder.boxes[0].text, outside + "\n\nThe file is not a map package.");
  EXPECT_FALSE(vd::os::FileExists(store + "/pack.vdpkg"));
  EXPECT_TRUE(world.host->views.empty());

  // A chart already in the store opens without a download.
  world.responder.boxes.clear();
  // A chart found in the store opens a view on its full path, and the document gains an outline
  // for it.
  doc.OpenFileByType("corvex://open?https://maps.example/KVX/sea/bay.qct");
  EXPECT_TRUE(world.responder.boxes.empty());
  ASSERT_EQ(world.host->views.size(), 1u);
  EXPECT_EQ(world.host->view(0)->GetChartPath(), store + "/sea/bay.qct");
  ASSERT_NE(doc.FindChartOutline(store + "/sea/bay.qct"), nullptr);

  // An unknown activity command gets a plain OK box quoting the command name.
  doc.ExecuteActivityCommand("frobnicate", "a=1");
  ASSERT_EQ(world.responder.boxes.size(), 1u);
  EXPECT_EQ(world.responder.boxes[0].text, "Activity Command not understood: \"frobnicate\"");
  EXPECT_EQ(world.responder.boxes[0].flags, vd::ui::kMbOk);
}

TEST(OstrelDocCommands, ActivityMarksAndViews) {
  DocWorld world;
  const std::string document = world.root.File("notes.txt");
  ASSERT_TRUE(vd::os::SaveFileAtomically(document, "notes"));
  COstrelDoc& doc = world.Doc();
  AddOutline(doc, "/c/a.qct");

  // The view's scale is 1000 × 0.00004 × 2 = 0.08 in placement units.
  doc.OpenFileByType("corvex://view?lat=50.1&lon=-5.1&scale=1000");
  ASSERT_EQ(world.host->views.size(), 1u);
  EXPECT_DOUBLE_EQ(world.host->view(0)->placement.scale, 1000 * 0.00004 * 2);

  struct Case {
    std::string link;
    std::string kept;
  };
  // A link is kept if it is a percent-encoded web address (stored decoded) or an existing document
  // file. The shell and the missing file both leave the link empty.
  for (const Case& c :
       {Case{"https%3A%2F%2Fpub.example%2Fmenu", "https://pub.example/menu"},
        Case{document, document}, Case{"/bin/sh", ""}, Case{world.root.File("missing.txt"), ""}}) {
    SCOPED_TRACE(c.link);
    doc.ExecuteActivityCommand(
        "mark",
        "lat=50.25&lon=-4.75&name=Pub&color=ff8000&category=Food&icon=Anchor&link=" + c.link);
    auto* mark = dynamic_cast<CObjWaypoint*>(doc.GetObjectList()->back());
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->name, "Pub");
    EXPECT_EQ(mark->position, CLatLon(50.25, -4.75));
    // "ff8000" is read as red FF, green 80, blue 00 and stored with blue as the high byte:
    // 0x0080FF.
    EXPECT_EQ(mark->colour, 0x0080FFu);
    EXPECT_EQ(CCategory::GetNameOr(mark->category()), "Food");
    EXPECT_EQ(mark->link, c.kept);
    EXPECT_FALSE(mark->being_placed);
  }
  // The view opened earlier moves to the latest mark's latitude.
  EXPECT_EQ(world.host->view(0)->placement.lat, 50.25);

  world.responder.boxes.clear();
  // Without lat, the mark command is refused. The box quotes the command and its query joined by
  // "?", and no mark is added.
  doc.ExecuteActivityCommand("mark", "lon=-4.75&name=Nowhere");
  ASSERT_EQ(world.responder.boxes.size(), 1u);
  EXPECT_EQ(world.responder.boxes[0].text,
            "Activity Command not understood: \"mark?lon=-4.75&name=Nowhere\"");
  EXPECT_NE(doc.GetObjectList()->back()->name, "Nowhere");
}

}  // namespace
