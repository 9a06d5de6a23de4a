// Routes: archive records (current and older schemas), the insert-mode state machine and keys,
// joining, splitting, reversing and renumbering.
#include "overlays/obj_route.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "charts/old_quick_chart.h"
#include "core/persistent_value.h"
#include "overlays/mapped_object.h"
#include "overlays/category.h"
#include "overlays/obj_waypoint.h"
#include "overlays/overlay_archive.h"
#include "overlays/tests/overlay_test_objects.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"
#include "platform/ui/message_box.h"
#include "platform/ui/responder.h"
#include "platform/ui/window_messages.h"
#include "tests/chart_fixture.h"
#include "tests/temp_dir.h"
#include "tests/thread_cpu_time.h"
#include "platform/ui/tests/recorded_boxes.h"

namespace {

// In the join test a gap of 29 metres becomes 29 / 1852 / 60, about 2.6e-4 degrees of latitude,
// added to the second route's first mark.
constexpr double kNmPerDegreeLat = 60.0;  // near enough for placing test marks

// Each test gets its own temporary profile folder, fake application and fake document. Members are
// built in declaration order, so owner is built after doc and destroyed before it.
class RouteTest : public ::testing::Test {
 protected:
  // Settings that objects read or write, such as route_color in the schema test, land in this
  // test's folder and never reach another test.
  void SetUp() override {
    vd::SetProfileLocation(vd::kDefaultProfileKey, dir.path());
    app.temp_folder = dir.path();
    app.document = &doc;
  }
  // Routes go first: a mark's destruction can make its route delete itself, which the
  // document's plain release loop would not expect.
  void TearDown() override {
    // The routes are gathered first because Delete takes a route out of doc.objects, and deleting
    // while walking that list would disturb the walk.
    ObjectList routes;
    for (COstrelObject* object : doc.objects) {
      if (object->IsKindOf(CObjRoute::kClass)) routes.push_back(object);
    }
    for (COstrelObject* route : routes) route->Delete(false);
    // The current route is cleared through the class itself, so no later test can see a route from
    // this fixture's document.
    CObjRoute::SetCurrent(nullptr);
  }

  // The short name starts equal to the name. The text-line test gives two marks the same one on
  // purpose.
  CObjWaypoint* Mark(const std::string& name, double lat, double lon) {
    CObjWaypoint* mark = doc.AddMark(name, lat, lon);
    mark->short_name = name;
    return mark;
  }
  CObjRoute* Route(const std::string& name, const std::vector<CObjWaypoint*>& marks) {
    return doc.AddRoute(name, marks);
  }
  // A linear search, used to tell whether Delete, Join or a key removed an object from the
  // document.
  bool InDocument(const COstrelObject* object) const {
    return std::find(doc.objects.begin(), doc.objects.end(), object) != doc.objects.end();
  }
  // Counts how many of the mark's back-links point at this route, comparing through the
  // WaypointRouteLink base that routes() holds.
  static int LinksTo(const CObjWaypoint* mark, const CObjRoute* route) {
    return static_cast<int>(std::count(mark->routes().begin(), mark->routes().end(),
                                       static_cast<const WaypointRouteLink*>(route)));
  }
  // Every point has one back-link to the route per occurrence.
  static void ExpectLinksConsistent(const CObjRoute* route) {
    // For a route {a, b, a}, mark a must hold two links to it and b one.
    for (const CObjWaypoint* mark : route->points()) {
      EXPECT_EQ(LinksTo(mark, route),
                std::count(route->points().begin(), route->points().end(), mark))
          << mark->name;
    }
  }

  vd::test::TempDir dir;
  vd::test::FakeApp app;
  vd::test::FakeDoc doc;
  CCurrentOwnerScope owner{&doc};
};

// ---- Archive ----

std::string WriteObjects(const std::string& path, const std::vector<COstrelObject*>& objects) {
  // The count is written before the objects, matching the reader's ReadCount and then one
  // ReadObject per object.
  return vd::test::StoredArchive(path, [&](COverlayArchive& archive) {
    archive.WriteCount(static_cast<uint32_t>(objects.size()));
    for (COstrelObject* object : objects) archive.WriteObject(object);
  });
}

TEST_F(RouteTest, ArchiveRoundTripGivesTheSameBytesAndRelinksTheMarks) {
  CObjWaypoint* a = Mark("WP0101", 50.0, -5.0);
  CObjWaypoint* b = Mark("WP0102", 50.1, -5.0);
  CObjRoute* route = Route("Route1", {a, b, a});
  route->leg_labels = true;
  route->colour = 0x123456;
  route->thickness = 3;
  route->line_style = 2;
  route->transparency = 1;
  // The id is assigned before writing, so it is part of the bytes that the copy must reproduce.
  route->GetUniqueId();
  // Without an icon library a mark reads its colour back as 0.
  a->colour = b->colour = 0;
  const std::string first = WriteObjects(dir.File("a.vdo"), {route});

  const auto* data = reinterpret_cast<const uint8_t*>(first.data());
  COverlayArchive reader(std::span<const uint8_t>(data, first.size()));
  ASSERT_EQ(reader.ReadCount(), 1u);
  auto* copy = reader.ReadObject<CObjRoute>();
  ASSERT_NE(copy, nullptr);
  // The test's own reference keeps the copy alive through FinishLoad and the checks, until the
  // Release at the end.
  copy->AddRef();
  // The back-link and length checks below are made only after FinishLoad has run.
  reader.FinishLoad();
  EXPECT_EQ(copy->edit_state, CObjRoute::kNormal);
  ASSERT_EQ(copy->points().size(), 3u);
  // The archive holds the mark a once, and the third point reads back as the same object, not as a
  // second mark.
  EXPECT_EQ(copy->points()[0], copy->points()[2]);  // one mark, referenced twice
  EXPECT_EQ(LinksTo(copy->points()[0], copy), 2);
  // The marks lie 0.1 degree of latitude apart, about 6 nautical miles. The two legs a to b and b
  // to a make about 12.
  EXPECT_NEAR(copy->length, 12.0, 0.1);
  EXPECT_TRUE(copy->IsSameObject(*route));
  // Writing the copy to another file must give exactly the bytes written the first time.
  EXPECT_EQ(WriteObjects(dir.File("b.vdo"), {copy}), first);
  copy->Release();
}

// The older record of a route without points: base fields up to the category (schema 16 on),
// leg labels and the point count; no colour, thickness, style or transparency before 18.
std::string OldRouteRecord(uint16_t schema) {
  // The record is built byte by byte. The 16-bit and 32-bit values are appended in the host's byte
  // order.
  std::string b;
  auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
  auto i32 = [&](int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  // The list count read by ReadCount, followed by the class tag: 0xFFFF, the schema, the 16-bit
  // name length 9 and the nine characters of CObjRoute.
  u16(1);  // list count
  u16(0xFFFF);
  u16(schema);
  u16(9);
  b += "CObjRoute";
  // A one-byte length, 5, for the five characters of the name "Old 7".
  b += '\x05';
  b += "Old 7";
  i32(1000);  // created
  i32(2000);  // modified
  b += '\x00';  // locked
  b += '\x01';  // visible
  // The test expects this value to read back shifted into the top byte, as 0x14000000.
  i32(0x14);    // style without its layer byte
  if (schema >= 16) u16(0);  // no category
  b += '\x01';  // leg labels
  // This count is the record's last two bytes, which the too-many-points test overwrites.
  u16(0);       // points
  return b;
}

TEST_F(RouteTest, OlderSchemasTakeTheDisplaySettingsFromTheProfile) {
  // These two profile values are the only source of the colour and thickness checked below,
  // because neither record carries them.
  vd::OpenAppProfile().SetInt(vd::kSettingsSection, "route_color", 0x00FF00);
  vd::OpenAppProfile().SetInt(vd::kSettingsSection, "route_thickness", 2);
  // Schema 15 has no category field and 17 has one, so both sides of the schema >= 16 branch are
  // read.
  for (uint16_t schema : {15, 17}) {
    const std::string bytes = OldRouteRecord(schema);
    COverlayArchive reader(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_EQ(reader.ReadCount(), 1u);
    CObjRoute* route = reader.ReadObject<CObjRoute>();
    ASSERT_NE(route, nullptr) << schema;
    EXPECT_EQ(route->name, "Old 7");
    EXPECT_EQ(route->style, 0x14000000);
    EXPECT_TRUE(route->leg_labels);
    EXPECT_EQ(route->colour, 0x00FF00u);
    EXPECT_EQ(route->thickness, 2);
    EXPECT_EQ(route->edit_state, CObjRoute::kNormal);
    // Nothing left over shows that the reader took exactly the fields the builder wrote for that
    // schema.
    EXPECT_EQ(reader.BytesLeft(), 0u);
  }
}

TEST_F(RouteTest, ARecordWithMorePointsThanBytesIsRefused) {
  std::string bytes = OldRouteRecord(17);
  // The count's first byte becomes 16, so the reader is asked for 16 points with no bytes left
  // after it.
  bytes[bytes.size() - 2] = '\x10';  // 16 points, no bytes for them
  COverlayArchive reader(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  // The list count is read only to step past it to the route record.
  reader.ReadCount();
  EXPECT_THROW(reader.ReadObject<CObjRoute>(), COverlayArchiveException);
}

// ---- Insert mode ----

enum class Event { kClickChart, kClickFirst, kClickLast, kBackspace, kEnter, kInsertKey,
                   kDoubleClick };

// Expected state after one event. state_after is compared with edit_state as an int: the runs use
// 1 while a new route still takes points and 0 once it has ended. insert_after is -1 while there
// are no points.
struct Step {
  Event event;
  int state_after;
  size_t points_after;
  int insert_after;
  // False once the event has removed the route from the document.
  bool route_alive = true;
};

class InsertModeTest : public RouteTest {
 protected:
  // Runs the events on a new route (insert mode, no points) and checks each step.
  void Run(const std::vector<Step>& steps) {
    CObjRoute* route = doc.Add(new CObjRoute);
    route->name = "Route3";
    route->AddRef();  // the test's own, so a deleted route can still be inspected
    double lat = 50.0;
    int n = 0;
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message() << "step " << n++);
      // Each event moves the click 0.01 degree further north, about 0.6 nautical miles, so no two
      // clicks fall on the same place.
      const CLatLon click{lat += 0.01, -5.0};
      switch (step.event) {
        case Event::kClickChart:
          route->OnLButtonDown(click, nullptr);
          route->OnLButtonUp(click);
          break;
        case Event::kClickFirst:
          // Clicking an existing point of the route is modelled by handing its mark straight to
          // InsertWaypointWhileEditing.
          route->InsertWaypointWhileEditing(*route->points().front());
          break;
        case Event::kClickLast:
          route->InsertWaypointWhileEditing(*route->points().back());
          break;
        case Event::kBackspace:
          route->OnKeyDown(vd::ui::kVkBack);
          break;
        case Event::kEnter:
          route->OnKeyDown(vd::ui::kVkReturn);
          break;
        case Event::kInsertKey:
          route->OnKeyDown(vd::ui::kVkInsert);
          break;
        case Event::kDoubleClick:
          route->OnDoubleClick(click);
          break;
      }
      // Every step checks the state, the point count, the insert position, presence in the
      // document and the back-links, so a failure names the first event that went wrong.
      EXPECT_EQ(route->edit_state, step.state_after);
      EXPECT_EQ(route->points().size(), step.points_after);
      EXPECT_EQ(route->insert_after, step.insert_after);
      EXPECT_EQ(InDocument(route), step.route_alive);
      ExpectLinksConsistent(route);
    }
    // Drops the reference taken at the start, after any inspection of a deleted route.
    route->Release();
  }
};

// Backspace with nothing before the insert position removes nothing. Three clicks give points 0 to
// 2 with insert_after 2. Backspace removes the last point and steps back to 1. Enter ends insert
// mode, and Insert without a selected leg, or a double click, changes nothing.
TEST_F(InsertModeTest, BuildingCorrectingAndEndingARoute) {
  Run({
      {Event::kBackspace, 1, 0, -1},   // nothing before the insert position: nothing removed
      {Event::kClickChart, 1, 1, 0},
      {Event::kClickChart, 1, 2, 1},
      {Event::kClickChart, 1, 3, 2},
      {Event::kBackspace, 1, 2, 1},    // the last point goes
      {Event::kEnter, 0, 2, 1},
      {Event::kInsertKey, 0, 2, 1},    // no leg selected: stays normal
      {Event::kDoubleClick, 0, 2, 1},
  });
}

// Clicking the first point appends it once more, giving four points with the first equal to the
// last, and ends insert mode.
TEST_F(InsertModeTest, ClosingOnTheFirstPointEndsInsertMode) {
  Run({
      {Event::kClickChart, 1, 1, 0},
      {Event::kClickChart, 1, 2, 1},
      {Event::kClickChart, 1, 3, 2},
      {Event::kClickFirst, 0, 4, 3},   // closes the route
  });
}

// After two points insert_after is 1, and clicking that point ends insert mode with the count
// unchanged.
TEST_F(InsertModeTest, ClickingThePointBeforeTheInsertPositionEndsWithoutInserting) {
  Run({
      {Event::kClickChart, 1, 1, 0},
      {Event::kClickChart, 1, 2, 1},
      {Event::kClickLast, 0, 2, 1},
  });
}

// One click makes a route point, and Backspace removes it; with no points left the route leaves
// the document.
TEST_F(InsertModeTest, RemovingTheOnlyPointDeletesTheRouteAndItsNewMark) {
  Run({
      {Event::kClickChart, 1, 1, 0},
      {Event::kBackspace, 0, 0, -1, false},
  });
  // The route point made by the click had no other route: it went with it.
  for (COstrelObject* object : doc.objects) EXPECT_FALSE(object->IsKindOf(CObjWaypoint::kClass));
}

TEST_F(InsertModeTest, EndingBeforeTheFirstPointLeavesNoRoute) {
  Run({{Event::kEnter, 0, 0, -1, false}});
}

// With leg 0 selected, Insert opens the gap between points 0 and 1, so the click lands at index 1.
// The inserted point then has points on both sides, and insert mode ends.
TEST_F(RouteTest, ClicksMakeNamedRoutePointsAndAnInnerInsertionEndsInsertMode) {
  CObjWaypoint* a = Mark("A", 50.0, -5.0);
  CObjWaypoint* b = Mark("B", 50.2, -5.0);
  CObjRoute* route = Route("Route7", {a, b});
  route->selected_leg = 0;
  route->OnKeyDown(vd::ui::kVkInsert);
  ASSERT_EQ(route->edit_state, CObjRoute::kInsert);
  EXPECT_EQ(route->insert_after, 0);
  EXPECT_EQ(route->insert_before, 1);
  const CLatLon click{50.1, -4.9};
  route->OnLButtonDown(click, nullptr);
  route->OnLButtonUp(click);
  ASSERT_EQ(route->points().size(), 3u);
  const CObjWaypoint* inserted = route->points()[1];
  EXPECT_EQ(inserted->name, "WP0703");
  EXPECT_EQ(inserted->position, click);
  EXPECT_FALSE(inserted->being_placed);
  EXPECT_EQ(CCategory::GetNameOr(inserted->category()), "Waypoints");
  EXPECT_EQ(route->edit_state, CObjRoute::kNormal);
  ExpectLinksConsistent(route);
}

// Locking the route locks each of its marks and counts one route lock on mark a. Backspace is then
// not handled, StartInsertAfter leaves the state normal, and unlocking the route clears the mark's
// lock again.
TEST_F(RouteTest, LockedRoutesIgnoreKeysAndLockTheirMarks) {
  CObjWaypoint* a = Mark("A", 50.0, -5.0);
  CObjWaypoint* b = Mark("B", 50.2, -5.0);
  CObjRoute* route = Route("R", {a, b});
  route->SetLocked(true);
  EXPECT_TRUE(a->locked);
  EXPECT_EQ(a->route_lock_count(), 1);
  EXPECT_FALSE(route->OnKeyDown(vd::ui::kVkBack));
  route->StartInsertAfter(*a);
  EXPECT_EQ(route->edit_state, CObjRoute::kNormal);
  route->SetLocked(false);
  EXPECT_FALSE(a->locked);
}

// ---- Screen record ----

TEST_F(RouteTest, PrepareViewGivesChartPixelsAndTheInsertModeRubberBand) {
  // One arc-second per chart pixel from (50N, 5W).
  ASSERT_TRUE(vd::test::WriteChartFixture(dir.File("chart.qct"), vd::test::ChartFixture{}));
  // The fixture chart has one arc-second per pixel with its corner at 50N 5W, and y grows
  // southward.
  const std::unique_ptr<COldQuickChart> chart = OpenOldQuickChart(dir.File("chart.qct"), false);
  ASSERT_NE(chart, nullptr);
  // The centre of pixel (x, y): for example at(20, 10) is latitude 50 - 10.5/3600 and longitude -5
  // + 20.5/3600.
  auto at = [](int x, int y) { return CLatLon{50.0 - (y + 0.5) / 3600.0, -5.0 + (x + 0.5) / 3600.0}; };
  CObjWaypoint* a = Mark("A", at(20, 10).lat, at(20, 10).lon);
  CObjWaypoint* b = Mark("B", at(80, 40).lat, at(80, 40).lon);
  CObjWaypoint* c = Mark("C", at(100, 100).lat, at(100, 100).lon);
  CObjRoute* route = Route("R", {a, b, c});
  route->leg_labels = true;

  CMappedObject mapped(nullptr);
  CRubberBand band;
  route->StartInsertAfter(*a);  // selects the route
  ASSERT_TRUE(route->IsSelected());
  route->PrepareView(mapped, chart.get(), band);
  ASSERT_EQ(mapped.point_count(), 3);
  EXPECT_EQ(mapped.kind, CMappedObject::kPolyline);
  // Mark b, placed at the centre of pixel (80, 40), maps back to that pixel. With x from 20 to 100
  // and y from 10 to 100, the bounds below are (20-4, 10-4) to (100+4+100, 100+4).
  EXPECT_EQ(mapped.chart_points()[1], (vd::ui::Point{80, 40}));
  // Margins of 4 round the points, and room for the leg labels on the right.
  EXPECT_EQ(mapped.bounds, (vd::ui::Rect{16, 6, 104 + 100, 104}));
  // Inserting after a puts the rubber band between a and the next point b, the two sides of the
  // gap.
  EXPECT_TRUE(band.active);
  ASSERT_EQ(band.anchor_count(), 2);
  EXPECT_EQ(band.anchors()[0], (vd::ui::Point{20, 10}));
  EXPECT_EQ(band.anchors()[1], (vd::ui::Point{80, 40}));
  EXPECT_EQ(band.label.rfind("Click to add new waypoint: Total distance ", 0), 0u);

  // Escape ends insert mode, so the next PrepareView leaves the band inactive and labels the whole
  // route instead.
  route->OnKeyDown(vd::ui::kVkEscape);
  route->PrepareView(mapped, chart.get(), band);
  EXPECT_FALSE(band.active);
  EXPECT_EQ(band.label.rfind("Route \"R\": Total distance ", 0), 0u);

  // A point off the chart's georeference range leaves the record without points.
  c->position = {1e12, 0};
  // With c at latitude 1e12, the record is left with no points at all, not two.
  route->PrepareView(mapped, chart.get(), band);
  EXPECT_EQ(mapped.point_count(), 0);
}

// ---- Distances ----

TEST_F(RouteTest, DistanceToEndAndDistanceToWaypointMeasureFromOppositeEnds) {
  CObjWaypoint* a = Mark("A", 50.0, -5.0);
  CObjWaypoint* b = Mark("B", 50.1, -5.0);
  CObjWaypoint* c = Mark("C", 50.3, -5.0);
  CObjWaypoint* lone = Mark("L", 51.0, -5.0);
  CObjRoute* route = Route("R", {a, b, c});
  const double ab = a->position.DistanceTo(b->position);
  const double bc = b->position.DistanceTo(c->position);
  EXPECT_NEAR(route->length, ab + bc, 1e-9);
  // DistanceToEnd counts from the mark to the last point (b to c), and DistanceToWaypoint counts
  // from the first point to the mark (a to b).
  EXPECT_NEAR(route->DistanceToEnd(b), bc, 1e-9);
  EXPECT_NEAR(route->DistanceToWaypoint(b), ab, 1e-9);
  // A null mark, or a mark the route does not hold, gives the whole length.
  EXPECT_NEAR(route->DistanceToEnd(nullptr), ab + bc, 1e-9);
  EXPECT_NEAR(route->DistanceToWaypoint(lone), ab + bc, 1e-9);
  // From index 1 with an end index of -1 gives the leg b to c, the same as DistanceToEnd(b).
  EXPECT_NEAR(route->DistanceBetween(1, -1), bc, 1e-9);
}

// ---- Join, split, reverse, renumber ----

TEST_F(RouteTest, JoinMergesFacingEndsCloserThan30Metres) {
  // The gaps of 29 and 31 metres sit either side of the 30-metre limit for merging facing ends.
  struct Case {
    double gap_m;
    bool merged;
  };
  for (const Case c : {Case{29, true}, Case{31, false}}) {
    SCOPED_TRACE(c.gap_m);
    const double gap_deg = c.gap_m / 1852.0 / kNmPerDegreeLat;
    CObjWaypoint* a1 = Mark("A1", 50.0, -5.0);
    CObjWaypoint* a2 = Mark("A2", 50.1, -5.0);
    CObjWaypoint* b1 = Mark("B1", 50.1 + gap_deg, -5.0);
    CObjWaypoint* b2 = Mark("B2", 50.2, -5.0);
    CObjRoute* first = Route("First", {a1, a2});
    CObjRoute* second = Route("Second", {b1, b2});
    first->Join(second);
    EXPECT_FALSE(InDocument(second));
    // When the ends merge, b1 leaves the document and a2 moves to the midpoint of the gap.
    // Otherwise b1 stays as a point of its own.
    EXPECT_EQ(InDocument(b1), !c.merged);
    if (c.merged) {
      ASSERT_EQ(first->points().size(), 3u);
      EXPECT_NEAR(a2->position.lat, 50.1 + gap_deg / 2, 1e-12);
    } else {
      ASSERT_EQ(first->points().size(), 4u);
      EXPECT_EQ(first->points()[2], b1);
      EXPECT_EQ(LinksTo(b1, first), 1);
    }
    EXPECT_EQ(first->points().back(), b2);
    // After the join, b2 is held only by the first route, because the second route has gone.
    EXPECT_EQ(b2->routes().size(), 1u);
    ExpectLinksConsistent(first);
  }
}

// b1 is both the start and the end of the loop. Only the start merges into a2, so first becomes
// a1, a2, b2, b3, b1, and b1 stays in the document.
TEST_F(RouteTest, JoinKeepsAMergedEndThatTheOtherRouteHoldsAgain) {
  CObjWaypoint* a1 = Mark("A1", 50.0, -5.0);
  CObjWaypoint* a2 = Mark("A2", 50.1, -5.0);
  CObjWaypoint* b1 = Mark("B1", 50.1, -5.0);  // same place as A2
  CObjWaypoint* b2 = Mark("B2", 50.2, -5.0);
  CObjWaypoint* b3 = Mark("B3", 50.2, -5.1);
  CObjRoute* first = Route("First", {a1, a2});
  CObjRoute* loop = Route("Loop", {b1, b2, b3, b1});
  first->Join(loop);
  EXPECT_TRUE(InDocument(b1));
  ASSERT_EQ(first->points().size(), 5u);
  EXPECT_EQ(first->points()[4], b1);
  ExpectLinksConsistent(first);
}

// A null route, the route itself, and a route of one point each leave both routes as they were.
TEST_F(RouteTest, JoinIgnoresNullSelfAndOnePointRoutes) {
  CObjWaypoint* a = Mark("A", 50.0, -5.0);
  CObjWaypoint* b = Mark("B", 50.1, -5.0);
  CObjRoute* route = Route("R", {a, b});
  CObjRoute* single = Route("S", {Mark("C", 50.2, -5.0)});
  route->Join(nullptr);
  route->Join(route);
  route->Join(single);
  EXPECT_EQ(route->points().size(), 2u);
  EXPECT_TRUE(InDocument(single));
}

// m sits at indices 1 and 3, and the split is made at index 3. The original keeps a, m, b, m. The
// new route starts at a copy named M-split, placed where m is, and ends at c, which no longer
// links to the original.
TEST_F(RouteTest, SplitAtAMarkHeldTwiceSplitsAtItsLaterInnerOccurrence) {
  CObjWaypoint* a = Mark("A", 50.0, -5.0);
  CObjWaypoint* m = Mark("M", 50.1, -5.0);
  CObjWaypoint* b = Mark("B", 50.2, -5.0);
  CObjWaypoint* c = Mark("C", 50.3, -5.0);
  CObjRoute* route = Route("Route4", {a, m, b, m, c});
  route->SplitAt(*m, true);
  ASSERT_EQ(route->points().size(), 4u);
  EXPECT_EQ(route->points()[1], m);
  EXPECT_EQ(route->points().back(), m);
  const auto found = std::find_if(doc.objects.begin(), doc.objects.end(), [](COstrelObject* o) {
    return o->IsKindOf(CObjRoute::kClass) && o->name == "Route4-split";
  });
  ASSERT_NE(found, doc.objects.end());
  const auto* split = static_cast<const CObjRoute*>(*found);
  ASSERT_EQ(split->points().size(), 2u);
  EXPECT_EQ(split->points()[0]->name, "M-split");
  EXPECT_EQ(split->points()[0]->position, m->position);
  EXPECT_EQ(split->points()[1], c);
  EXPECT_EQ(LinksTo(c, route), 0);
  ExpectLinksConsistent(route);
  ExpectLinksConsistent(split);
}

// Leg 1 runs from b to c, and splitting there removes that leg. The new route is the document's
// last object.
TEST_F(RouteTest, SplitAtTheSelectedLegDropsThatLeg) {
  CObjWaypoint* a = Mark("A", 50.0, -5.0);
  CObjWaypoint* b = Mark("B", 50.1, -5.0);
  CObjWaypoint* c = Mark("C", 50.2, -5.0);
  CObjWaypoint* d = Mark("D", 50.3, -5.0);
  CObjRoute* route = Route("R", {a, b, c, d});
  route->selected_leg = 1;
  ASSERT_TRUE(route->CanSplitAtSelectedPoint());
  route->SplitAtSelectedPoint();
  EXPECT_EQ(route->points(), (std::vector<CObjWaypoint*>{a, b}));
  const auto* split = static_cast<const CObjRoute*>(doc.objects.back());
  EXPECT_EQ(split->points(), (std::vector<CObjWaypoint*>{c, d}));
  route->selected_leg = 0;
  // Splitting is refused when leg 0 is selected.
  EXPECT_FALSE(route->CanSplitAtSelectedPoint());
}

// Marks named WP3 and WP9x take WP, the route's number 12 and their two-digit position. Buoy keeps
// its name but still uses position 2. Mark a, visited twice, keeps the number of its first visit,
// 01.
TEST_F(RouteTest, ReverseAndRenumber) {
  CObjWaypoint* a = Mark("WP3", 50.0, -5.0);
  CObjWaypoint* b = Mark("Buoy", 50.1, -5.0);
  CObjWaypoint* c = Mark("WP9x", 50.2, -5.0);
  CObjRoute* route = Route("Route12", {a, b, c, a});
  route->RenumberWaypoints();
  EXPECT_EQ(a->name, "WP1201");
  EXPECT_EQ(b->name, "Buoy");
  EXPECT_EQ(c->name, "WP1203");  // Buoy still took number 2
  // Reversing {a, b, c, a} gives {a, c, b, a}. Once the route is locked, a second Reverse leaves
  // that order alone.
  route->Reverse();
  EXPECT_EQ(route->points(), (std::vector<CObjWaypoint*>{a, c, b, a}));
  route->SetLocked(true);
  route->Reverse();
  EXPECT_EQ(route->points()[1], c);
}

// A long route that comes back the way it went: each mark is numbered at its first visit, and
// deleting the route takes each mark, left without a route, once.
TEST_F(RouteTest, LongRouteBackTheWayItWentNumbersEachMarkOnce) {
  // All sixty marks start with the same name, WP1, so only renumbering can tell them apart.
  std::vector<CObjWaypoint*> marks;
  for (int i = 0; i < 60; ++i) marks.push_back(Mark("WP1", 50.0 + i * 0.01, -5.0));
  std::vector<CObjWaypoint*> points(marks);
  // Starting at rbegin() + 1 skips the turning mark, so the route has 60 + 59 = 119 points and the
  // turn is not doubled.
  points.insert(points.end(), marks.rbegin() + 1, marks.rend());
  CObjRoute* route = Route("Route7", points);
  route->RenumberWaypoints();
  for (int i = 0; i < 60; ++i) {
    // The marks are numbered WP0701 to WP0760, one number for each mark however often the route
    // visits it.
    EXPECT_EQ(marks[i]->name, vd::os::FormatC("WP07%02d", i + 1));
  }
  route->Delete(false);
  EXPECT_FALSE(InDocument(route));
  for (const CObjWaypoint* mark : marks) EXPECT_FALSE(InDocument(mark));
}

// Deleting a route of 200,000 points takes its own marks with it in about the work they cost,
// not their square (a generous bound on this thread's CPU time: each mark searching the whole
// document took minutes); a mark another route holds stays, with that route.
TEST_F(RouteTest, DeletingALongRouteCostsWhatItHolds) {
  constexpr int kPoints = 200000;
  std::vector<CObjWaypoint*> marks;
  marks.reserve(kPoints);
  for (int i = 0; i < kPoints; ++i) marks.push_back(Mark("P", 50.0 + i * 1e-6, -5.0));
  // The middle mark, index 100000, is also held by Other, so it must survive the long route's
  // deletion.
  CObjWaypoint* shared = marks[kPoints / 2];
  CObjWaypoint* own = Mark("Own", 49.0, -5.0);
  CObjRoute* other = Route("Other", {shared, own});
  CObjRoute* route = Route("Long", marks);
  const auto start = vd::test::ThreadCpuTime();
  EXPECT_EQ(route->Delete(false), COstrelObject::kDeleted);
  const auto took = vd::test::ThreadCpuTime() - start;
  EXPECT_LT(took, std::chrono::seconds(10)) << took.count() << " ms of this thread's work";
  // The marks shared and own, and the route other, are all that stay; the long route took its
  // 199,999 other marks.
  EXPECT_EQ(doc.objects.size(), 3u);
  for (const COstrelObject* kept : {static_cast<const COstrelObject*>(shared),
                                    static_cast<const COstrelObject*>(own),
                                    static_cast<const COstrelObject*>(other)})
    EXPECT_TRUE(InDocument(kept)) << kept->name;
  ExpectLinksConsistent(other);
}

// Deleting many chosen objects at once (a category of the explorer): 200,000 marks and a route
// of some of them go in about the work they cost (on this thread's CPU clock); the marks not
// chosen stay, and so does a route that held a chosen mark among them, without it.
TEST_F(RouteTest, DeletingManyChosenObjectsCostsWhatTheyHold) {
  constexpr int kMarks = 200000;
  ObjectList chosen;
  std::vector<CObjWaypoint*> marks;
  for (int i = 0; i < kMarks; ++i) {
    marks.push_back(Mark("P", 50.0 + i * 1e-6, -5.0));
    chosen.push_back(marks.back());
  }
  // The route is built from the iterator range, so it holds the first 1000 marks, all of which are
  // chosen too.
  chosen.push_back(Route("Chosen", {marks.begin(), marks.begin() + 1000}));
  CObjWaypoint* kept = Mark("Kept", 49.0, -5.0);
  CObjWaypoint* start_point = Mark("Start", 49.1, -5.0);
  CObjWaypoint* end_point = Mark("End", 49.2, -5.0);
  // marks[5000] is chosen, so Holding must lose it but keep its two marks that were not chosen.
  CObjRoute* holding = Route("Holding", {start_point, marks[5000], end_point});
  const auto start = vd::test::ThreadCpuTime();
  DeleteMarkedObjects(chosen);
  const auto took = vd::test::ThreadCpuTime() - start;
  EXPECT_LT(took, std::chrono::seconds(10)) << took.count() << " ms of this thread's work";
  // kept, start_point, end_point and holding are the only objects left.
  EXPECT_EQ(doc.objects.size(), 4u);
  for (const COstrelObject* stays : {static_cast<const COstrelObject*>(kept),
                                     static_cast<const COstrelObject*>(start_point),
                                     static_cast<const COstrelObject*>(end_point),
                                     static_cast<const COstrelObject*>(holding)})
    EXPECT_TRUE(InDocument(stays)) << stays->name;
  EXPECT_EQ(holding->points(), (std::vector<CObjWaypoint*>{start_point, end_point}));
  ExpectLinksConsistent(holding);
}

// Deleting b takes it out of the route. Deleting a then leaves one point, so the route deletes
// itself and takes c, which is left without a route.
TEST_F(RouteTest, DeletedMarksLeaveTheRouteAndAOnePointRouteGoes) {
  CObjWaypoint* a = Mark("A", 50.0, -5.0);
  CObjWaypoint* b = Mark("B", 50.1, -5.0);
  CObjWaypoint* c = Mark("C", 50.2, -5.0);
  CObjRoute* route = Route("R", {a, b, c});
  b->Delete(false);
  EXPECT_EQ(route->points(), (std::vector<CObjWaypoint*>{a, c}));
  a->Delete(false);
  EXPECT_FALSE(InDocument(route));
  EXPECT_FALSE(InDocument(c));  // left without a route, the last mark went too
}

// A route of two points goes without a question when the user deletes it, but as any deletion
// of the user's: refused while locked, and taken back by Undo.
TEST_F(RouteTest, AShortRouteTheUserDeletesIsNotAskedAboutButKeepsItsLockAndItsUndo) {
  // Message boxes are answered by the recorder, which keeps their texts so the test can check
  // which ones appeared.
  vd::test::RecordedBoxes boxes;
  vd::ui::ScopedResponder answering{&boxes};
  std::vector<const COstrelObject*> saved;
  // Only the middle callback is set. It records each object handed to it, which the test reads as
  // the object saved for Undo.
  vd::test::ScopedUndoHook undo_hook{
      {nullptr, [&](COstrelObject& object) { saved.push_back(&object); }, nullptr}};
  CObjRoute* route = Route("Ferry", {Mark("A", 50.0, -5.0), Mark("B", 50.1, -5.0)});
  ASSERT_NE(route->category(), nullptr);

  route->SetLocked(true);
  // A locked route refuses deletion with one box, and nothing is saved for Undo.
  EXPECT_EQ(route->Delete(true), COstrelObject::kDeleteRefused);
  EXPECT_TRUE(InDocument(route));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Object is locked"});
  EXPECT_TRUE(saved.empty());

  route->SetLocked(false);
  boxes.texts.clear();
  // Unlocked, the two-point route goes with no box, and the route alone is saved for Undo.
  EXPECT_EQ(route->Delete(true), COstrelObject::kDeleted);
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(saved, std::vector<const COstrelObject*>{route});
  EXPECT_FALSE(InDocument(route));
}

// A route's text lines refer to its marks by short name: a hidden mark's name counts too.
TEST_F(RouteTest, TextLinesNameHiddenAndShownPointsApart) {
  CObjWaypoint* hidden = Mark("WP0004", 1.0, 1.0);
  hidden->visible = false;
  CObjWaypoint* shown = Mark("WP0004", 2.0, 2.0);
  CObjRoute* route = Route("Route", {hidden, shown, hidden});
  std::string text;
  ASSERT_TRUE(route->WriteText(text));
  // Both marks began with the short name WP0004. After WriteText they must differ, so each text
  // line names its own mark.
  EXPECT_NE(hidden->short_name, shown->short_name);
  // Each route point is a line of the form RP01,<short name>, in route order: hidden, shown,
  // hidden.
  EXPECT_NE(text.find("RP01," + hidden->short_name + "\nRP01," + shown->short_name + "\nRP01," +
                      hidden->short_name + "\n"),
            std::string::npos)
      << text;
}

TEST_F(RouteTest, EnclosedAreaOfAClosedRoute) {
  CObjWaypoint* a = Mark("A", 0.0, 0.0);
  CObjWaypoint* b = Mark("B", 0.0, 0.01);
  CObjWaypoint* c = Mark("C", 0.01, 0.01);
  CObjWaypoint* d = Mark("D", 0.01, 0.0);
  // A route that does not come back to its start encloses no area.
  EXPECT_EQ(Route("Open", {a, b})->GetEnclosedArea(), 0.0);
  const double area = Route("Square", {a, b, c, d, a})->GetEnclosedArea();
  // The square is 0.01 degree on each side at the equator, about 1113.2 m east-west and 1105.7 m
  // north-south, checked to within one percent.
  EXPECT_NEAR(area, 1113.2 * 1105.7, 0.01 * area);
}

}  // namespace
