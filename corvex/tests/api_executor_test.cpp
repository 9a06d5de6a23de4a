/*
 * Tests ExecuteApiRequest against a FakeApiHost through a request file. Each Run writes argument
 * bytes with WireWriter, opens a CVD_transaction on the file and executes one numbered request,
 * and any reply is then read back from the same file with WireReader. The checks cover the objects
 * made in host.doc, the change log, and what the host records (fixes, renders, markers, synced
 * views, navigation). They also cover the answer codes for bad handles, out-of-range values,
 * cut-short arguments and unknown requests, where the file must still hold the arguments.
 * CApiHandleTable is also tested directly, on reuse of an address.
 */
#include "corvex/api_executor.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>

#include "overlays/outline/old_chart_outline.h"
#include "corvex/tests/api_test_support.h"
#include "overlays/category.h"
#include "overlays/obj_route.h"
#include "overlays/obj_text.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "platform/os/files.h"
#include "tests/temp_dir.h"

namespace {

using vd::test::FakeApiHost;
using vd::test::WireReader;
using vd::test::WireWriter;

class ApiExecutorTest : public ::testing::Test {
 protected:
  // Points the document's change log at the fixture's vector, so Logged can see the records made
  // by requests. log is declared before host, so it exists by the time the constructor body runs.
  ApiExecutorTest() { host.doc.log = &log; }

  // Runs a request with these argument bytes; the file then holds the reply.
  int Run(int64_t code, const WireWriter& args = {}) { return RunOn(&host, code, args); }
  // The arguments are saved first because the transaction reads them from `path`. A reply
  // overwrites the same file, so a request that answers nothing leaves the argument bytes in
  // place, which several tests compare.
  int RunOn(CApiHost* on, int64_t code, const WireWriter& args) {
    EXPECT_TRUE(vd::os::SaveFileAtomically(path, args.bytes()));
    CVD_transaction t(path);
    return ExecuteApiRequest(code, t, on);
  }
  std::string FileBytes() const {
    std::string bytes;
    vd::os::ReadWholeFile(path, bytes);
    return bytes;
  }
  WireReader Reply() const { return WireReader(FileBytes()); }
  // Runs a request that answers one handle.
  ApiHandle RunForHandle(int64_t code, const WireWriter& args = {}) {
    // A request that answers a handle must answer exactly one handle with no bytes after it.
    EXPECT_EQ(Run(code, args), kApiOk);
    WireReader reply = Reply();
    const ApiHandle handle = reply.H();
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.left(), 0u);
    return handle;
  }
  ApiHandle NewMark(const std::string& name, double lat = 50.0, double lon = -4.0) {
    // Request 5 takes a name, a latitude, a longitude and an int32.
    return RunForHandle(5, WireWriter().Str(name).F64(lat).F64(lon).I32(3));
  }
  // Find looks in the document's object list, so a handle whose object has left the list gives
  // null.
  COstrelObject* ObjectOf(ApiHandle handle) { return host.handles.Find(handle, host.doc.objects); }
  bool Logged(int code, COstrelObject* object) const {
    // Only records of kind kViews with this exact code and object count.
    return std::count(log.begin(), log.end(),
                      vd::test::ChangeRecord{vd::test::ChangeRecord::kViews, code, object}) > 0;
  }

  vd::test::TempDir dir;
  std::string path = dir.File("VDAPI2.dat");
  std::vector<vd::test::ChangeRecord> log;
  FakeApiHost host;
};

TEST_F(ApiExecutorTest, CreatedMarkIsOwnedByTheDocumentAndReadsBack) {
  const ApiHandle handle = NewMark("Bu\xF8y", 50.5, -4.25);  // Windows-1252 on the wire
  ASSERT_NE(handle, ApiHandle::kNone);
  // The mark is the only object, held once by the document, and it is placed rather than still
  // being placed.
  ASSERT_EQ(host.doc.objects.size(), 1u);
  auto* mark = dynamic_cast<CObjWaypoint*>(host.doc.objects.front());
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->document(), &host.doc);
  EXPECT_EQ(COstrelObject::CurrentDocument(), nullptr);  // the owner was put back
  EXPECT_EQ(mark->ref_count(), 1);
  EXPECT_EQ(mark->name, "Buøy");
  EXPECT_FALSE(mark->being_placed);
  EXPECT_TRUE(Logged(kChangeModified, mark));

  // Request 14 answers the latitude and longitude as two doubles, and nothing else.
  ASSERT_EQ(Run(14, WireWriter().H(handle)), kApiOk);
  WireReader position = Reply();
  EXPECT_EQ(position.F64(), 50.5);
  EXPECT_EQ(position.F64(), -4.25);
  EXPECT_EQ(position.left(), 0u);

  struct Query {
    int code;
    std::string answer;
  };
  // Request 7 answers the name in its wire encoding, so the same byte comes back; request 19
  // answers the category name.
  for (const Query& q : {Query{7, "Bu\xF8y"}, Query{19, "Marks"}}) {
    ASSERT_EQ(Run(q.code, WireWriter().H(handle)), kApiOk);
    EXPECT_EQ(Reply().Str(), q.answer) << q.code;
  }

  ASSERT_EQ(Run(9, WireWriter().H(handle).Str("Quay")), kApiOk);
  EXPECT_EQ(mark->name, "Quay");
  EXPECT_EQ(mark->short_name, "Buøy");  // an empty short name keeps the old name
}

TEST_F(ApiExecutorTest, TypeCodesOfEveryClass) {
  CObjText* text = nullptr;
  COldChartOutline* outline = nullptr;
  vd::test::TestMark* other = nullptr;
  {
    // Objects made directly rather than by request need the document as the current owner while
    // they are built. Their handles come from host.handles.
    const CCurrentOwnerScope owner(&host.doc);
    text = host.doc.Add(new CObjText);
    outline = host.doc.Add(new COldChartOutline);
    other = host.doc.Add(new vd::test::TestMark);
  }
  const struct {
    ApiHandle handle;
    int32_t type;
  } cases[] = {
      {NewMark("M"), 1},
      {RunForHandle(16), 2},
      {RunForHandle(26, WireWriter().Str("T").I32(255).I32(0)), 4},
      {RunForHandle(35, WireWriter().Str("Tug")), 8},
      {host.handles.HandleOf(outline), 16},
      {host.handles.HandleOf(text), 32},
      {host.handles.HandleOf(other), -1},
  };
  // The type codes are single bits (1, 2, 4, 8, 16, 32) and -1 for an object of no known type.
  // That is why the search mask 63 = 1+2+4+8+16+32 takes every type.
  for (const auto& c : cases) {
    ASSERT_EQ(Run(6, WireWriter().H(c.handle)), kApiOk);
    EXPECT_EQ(Reply().I32(), c.type);
  }
}

TEST_F(ApiExecutorTest, RouteBuiltFromMarksAnswersItsPointsByIndex) {
  const ApiHandle route = RunForHandle(16);
  const ApiHandle a = NewMark("A");
  const ApiHandle b = NewMark("B");
  // Request 17 appends a mark to a route, and each append is logged as an edit-state change of the
  // route.
  ASSERT_EQ(Run(17, WireWriter().H(route).H(a)), kApiOk);
  ASSERT_EQ(Run(17, WireWriter().H(route).H(b)), kApiOk);
  auto* obj = dynamic_cast<CObjRoute*>(ObjectOf(route));
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->points().size(), 2u);
  EXPECT_TRUE(Logged(kChangeEditState, obj));

  const struct {
    int32_t index;
    ApiHandle expected;
  } cases[] = {{0, a}, {1, b}, {2, ApiHandle::kNone}, {-1, ApiHandle::kNone}};
  for (const auto& c : cases) {
    EXPECT_EQ(RunForHandle(18, WireWriter().H(route).I32(c.index)), c.expected) << c.index;
  }

  // Moving a point lengthens the route through it.
  const double before = obj->length;
  // Moving B one degree north lengthens the route, so the route takes its points' positions live,
  // and the move is logged against the mark.
  ASSERT_EQ(Run(13, WireWriter().H(b).F64(51.0).F64(-4.0)), kApiOk);
  EXPECT_GT(obj->length, before);
  EXPECT_TRUE(Logged(kChangeMoved, ObjectOf(b)));
}

TEST_F(ApiExecutorTest, TrackPointsAddedAndReadByRange) {
  // Request 26 takes a name, a colour and a closed flag; 0x00FF00 and 1 show up in colour and
  // closed.
  const ApiHandle track = RunForHandle(26, WireWriter().Str("Run").I32(0x00FF00).I32(1));
  auto* obj = dynamic_cast<CObjTrack*>(ObjectOf(track));
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->colour, 0x00FF00u);
  EXPECT_TRUE(obj->closed);

  WireWriter points;
  points.H(track).I32(3);
  // Each point is lat, lon, an int32 and an altitude double. Request 27 takes a count followed by
  // that many points.
  for (int i = 0; i < 3; ++i) points.F64(50 + i * 0.01).F64(-4.0).I32(1000 + i).F64(5.5 + i);
  ASSERT_EQ(Run(27, points), kApiOk);
  ASSERT_EQ(Run(28, WireWriter().H(track)), kApiOk);
  EXPECT_EQ(Reply().I32(), 3);
  EXPECT_GT(obj->total_distance, 0.0);

  const struct {
    int32_t first, count;
    int result;
  } ranges[] = {
      {0, 3, kApiOk},         {1, 2, kApiOk},         {3, 0, kApiOk},
      {1, 3, kApiBadIndex},   {-1, 1, kApiBadIndex},  {0, -1, kApiBadIndex},
      {INT_MAX, INT_MAX, kApiBadIndex},  // would wrap to a negative end in 32 bits
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(testing::Message() << r.first << "+" << r.count);
    ASSERT_EQ(Run(29, WireWriter().H(track).I32(r.first).I32(r.count)), r.result);
    if (r.result != kApiOk || r.count == 0) continue;  // no reply: the file stays as it was
    WireReader reply = Reply();
    // A reply holds `count` points, in order and in the same layout as they were sent.
    for (int i = r.first; i < r.first + r.count; ++i) {
      EXPECT_DOUBLE_EQ(reply.F64(), 50 + i * 0.01);
      EXPECT_EQ(reply.F64(), -4.0);
      EXPECT_EQ(reply.I32(), 1000 + i);
      EXPECT_EQ(reply.F64(), 5.5 + i);
    }
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(reply.left(), 0u);
  }
}

TEST_F(ApiExecutorTest, TrackPointsCutShortOrMiscountedChangeNothing) {
  const ApiHandle track = RunForHandle(26, WireWriter().Str("Run").I32(0).I32(0));
  auto* obj = dynamic_cast<CObjTrack*>(ObjectOf(track));
  ASSERT_NE(obj, nullptr);
  const auto point = [](WireWriter& w) { w.F64(50.0).F64(-4.0).I32(1).F64(0.0); };
  WireWriter two_of_three;
  two_of_three.H(track).I32(3);
  // Two points behind a count of 3 are cut-short arguments, which answer kApiIoError.
  point(two_of_three);
  point(two_of_three);
  WireWriter claims_billions;
  claims_billions.H(track).I32(INT_MAX);
  point(claims_billions);
  const struct {
    const char* what;
    WireWriter args;
    int result;
  } cases[] = {
      {"two of three points", two_of_three, kApiIoError},
      {"a count beyond the bytes", claims_billions, kApiIoError},
      {"negative count", WireWriter().H(track).I32(-1), kApiBadIndex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Run(27, c.args), c.result);
    // The track stays empty after every case, so request 27 adds no point unless the whole list
    // reads and checks out.
    EXPECT_TRUE(obj->points().empty());
  }
}

TEST_F(ApiExecutorTest, BadHandlesAnswer13) {
  const ApiHandle mark = NewMark("Gone");
  const ApiHandle route = RunForHandle(16);
  // Request 8 deletes an object; only the route is left.
  ASSERT_EQ(Run(8, WireWriter().H(mark)), kApiOk);
  EXPECT_EQ(host.doc.objects.size(), 1u);
  // A mark made now may take the deleted one's address; its handle is a new one all the same.
  const ApiHandle later = NewMark("Later");
  EXPECT_NE(later, mark);

  const struct {
    const char* what;
    int64_t code;
    WireWriter args;
  } cases[] = {
      {"deleted object", 7, WireWriter().H(mark)},
      {"handle never given", 7, WireWriter().H(static_cast<ApiHandle>(12345))},
      {"no object", 6, WireWriter().H(ApiHandle::kNone)},
      {"route where a mark is needed", 14, WireWriter().H(route)},
      {"mark where a route is needed", 17, WireWriter().H(later).H(later)},
      {"mark where a track is needed", 28, WireWriter().H(later)},
      {"mark given a line style", 33, WireWriter().H(later).I32(1).I32(1).I32(0).I32(0)},
      {"route fed as a target", 37,
       WireWriter().H(route).I32(0).F64(0).F64(0).F64(0).F64(0).F64(0).F64(0).F64(0).I32(0).Str("")},
      {"track started as navigation", 41,
       WireWriter().H(RunForHandle(26, WireWriter().Str("T").I32(0).I32(0)))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = c.args.bytes();
    // A handle of the wrong type answers the same 13 as a deleted or never-issued handle, and
    // nothing is written back.
    EXPECT_EQ(Run(c.code, c.args), kApiBadHandle);
    EXPECT_EQ(FileBytes(), before);  // no reply written
  }
  // The navigation start with a track handle reached no host call.
  EXPECT_TRUE(host.navigated.empty());
}

TEST(ApiHandleTable, HandleOfDestroyedObjectNeverReachesItsSuccessorAtTheSameAddress) {
  CApiHandleTable table;
  ObjectList list;
  // Both marks are built in the same storage, so the second has exactly the first one's address.
  alignas(vd::test::TestMark) unsigned char storage[sizeof(vd::test::TestMark)];
  auto* first = new (storage) vd::test::TestMark;
  list.push_back(first);
  const ApiHandle old_handle = table.HandleOf(first);
  EXPECT_EQ(table.HandleOf(first), old_handle);
  EXPECT_EQ(table.Find(old_handle, list), first);
  list.clear();
  // Find also checks that the object is still in the list, so a handle comes back null once its
  // object leaves the list, even while the object lives.
  EXPECT_EQ(table.Find(old_handle, list), nullptr);
  first->~TestMark();

  auto* second = new (storage) vd::test::TestMark;
  list.push_back(second);
  // The old handle stays dead even though an object at its address is back in the list.
  EXPECT_EQ(table.Find(old_handle, list), nullptr);
  const ApiHandle new_handle = table.HandleOf(second);
  EXPECT_NE(new_handle, old_handle);
  EXPECT_EQ(table.Find(new_handle, list), second);
  // HandleOf(nullptr) gives kNone and no entry.
  EXPECT_EQ(table.HandleOf(nullptr), ApiHandle::kNone);
  second->~TestMark();
}

TEST_F(ApiExecutorTest, ValuesOutOfRangeAnswer15AndChangeNothing) {
  const ApiHandle mark = NewMark("M");
  const ApiHandle route = RunForHandle(16);
  auto* obj_mark = dynamic_cast<CObjWaypoint*>(ObjectOf(mark));
  auto* obj_route = dynamic_cast<CObjRoute*>(ObjectOf(route));
  const int32_t mode_before = obj_mark->circle_mode;
  const uint8_t thickness_before = obj_route->thickness;
  const struct {
    const char* what;
    int64_t code;
    WireWriter args;
  } cases[] = {
      {"icon number no slot holds", 22, WireWriter().I32(987654)},
      {"circle mode 4", 24, WireWriter().H(mark).F64(100.0).I32(4)},
      {"thickness 4", 33, WireWriter().H(route).I32(4).I32(0).I32(0).I32(0)},
      {"line style -1", 33, WireWriter().H(route).I32(1).I32(-1).I32(0).I32(0)},
      {"transparency 5", 33, WireWriter().H(route).I32(1).I32(0).I32(0).I32(5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each refused value answers 15 (kApiBadIndex) and leaves the fields as they were, as checked
    // below.
    EXPECT_EQ(Run(c.code, c.args), kApiBadIndex);
  }
  EXPECT_EQ(obj_mark->circle_mode, mode_before);
  EXPECT_EQ(obj_route->thickness, thickness_before);

  // Request 33 takes thickness, line style, colour and transparency. Thickness 3 and style and
  // transparency 4 are taken, while thickness 4 and transparency 5 were refused above.
  ASSERT_EQ(Run(33, WireWriter().H(route).I32(3).I32(4).I32(0x123456).I32(4)), kApiOk);
  EXPECT_EQ(obj_route->thickness, 3);
  EXPECT_EQ(obj_route->line_style, 4);
  EXPECT_EQ(obj_route->colour, 0x123456u);
  EXPECT_EQ(obj_route->transparency, 4);
}

// What another program hands in as a position must be one on the globe, and what it hands in
// as a measure a number: NaN, infinity, 1e308 and a latitude beyond 90 answer 15 in every
// request that takes them, and nothing reaches the document, the views or the vessel.
TEST_F(ApiExecutorTest, PositionsOffTheGlobeAnswer15AndReachNothing) {
  const ApiHandle mark = NewMark("M", 50.0, -4.0);
  const ApiHandle track = RunForHandle(26, WireWriter().Str("T").I32(0).I32(0));
  const ApiHandle target = RunForHandle(35, WireWriter().Str("Tug"));
  auto* obj_mark = dynamic_cast<CObjWaypoint*>(ObjectOf(mark));
  auto* obj_track = dynamic_cast<CObjTrack*>(ObjectOf(track));
  auto* obj_target = dynamic_cast<CObjCurrentPosition*>(ObjectOf(target));
  const double kNaN = std::nan("");
  const double kBad[] = {kNaN, HUGE_VAL, -HUGE_VAL, 1e308, 90.5};
  for (const double bad : kBad) {
    SCOPED_TRACE(bad);
    // Measures have no range: only NaN and infinity are refused.
    const double measure = std::isnan(bad) ? bad : std::copysign(HUGE_VAL, bad);
    const struct {
      const char* what;
      int64_t code;
      WireWriter args;
    } cases[] = {
        {"new mark, latitude", 5, WireWriter().Str("N").F64(bad).F64(1.0).I32(3)},
        {"new mark, longitude", 5, WireWriter().Str("N").F64(1.0).F64(bad * 2).I32(3)},
        {"moved mark", 13, WireWriter().H(mark).F64(bad).F64(1.0)},
        {"circle radius", 24, WireWriter().H(mark).F64(measure).I32(1)},
        {"track points", 27,
         WireWriter().H(track).I32(2).F64(1.0).F64(1.0).I32(0).F64(0.0).F64(1.0).F64(bad * 2).I32(0)
             .F64(0.0)},
        {"track point altitude", 27,
         WireWriter().H(track).I32(1).F64(1.0).F64(1.0).I32(0).F64(measure)},
        {"fix", 4, WireWriter().F64(bad).F64(1.0).F64(0).F64(0).F64(0).I32(1)},
        {"fix with time", 32,
         WireWriter().F64(1.0).F64(bad * 2).F64(0).F64(0).F64(0).I32(1).I32(1).F64(0).F64(0)},
        {"fix speed", 4, WireWriter().F64(1.0).F64(1.0).F64(0).F64(measure).F64(0).I32(1)},
        {"target", 37,
         WireWriter().H(target).I32(0).F64(bad).F64(1.0).F64(0).F64(0).F64(0).F64(0).F64(0).I32(0)
             .Str("")},
        {"area", 2, WireWriter().F64(1.0).F64(bad).F64(1.0).F64(2.0)},
        {"camera", 0x8003, WireWriter().F64(bad).F64(1.0).F64(100.0)},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(Run(c.code, c.args), kApiBadIndex);
    }
  }
  // Three objects are the mark, track and target made above; neither refused request 5 added a
  // mark.
  EXPECT_EQ(host.doc.objects.size(), 3u);
  EXPECT_EQ(obj_mark->position, CLatLon(50.0, -4.0));
  EXPECT_TRUE(std::isfinite(obj_mark->radius));
  EXPECT_TRUE(obj_track->points().empty());
  EXPECT_EQ(obj_target->valid, 0);
  EXPECT_TRUE(host.fixes.empty());
  EXPECT_TRUE(host.doc.shown.empty());
  EXPECT_TRUE(host.synced.empty());
  EXPECT_TRUE(host.markers.empty());

  // The edges of the globe are positions.
  EXPECT_EQ(Run(13, WireWriter().H(mark).F64(-90.0).F64(180.0)), kApiOk);
  EXPECT_EQ(obj_mark->position, CLatLon(-90.0, 180.0));
}

// A render request whose area runs past what chart coordinates can count is refused before the
// host draws anything.
TEST_F(ApiExecutorTest, RenderRequestsBeyondTheCoordinateRangeAreRefused) {
  const auto request = [](int32_t x, int32_t y, int32_t shift) {
    // Request 0x8001 takes a chart path, x, y, zoom shift, width, height and an output path.
    return WireWriter().Str("/charts/a.qct").I32(x).I32(y).I32(shift).I32(256).I32(256).Str(
        "/tmp/MapSquare.dds");
  };
  const struct {
    int32_t x, y, shift;
  } refused[] = {{INT32_MIN, INT32_MAX, 0}, {0, INT32_MAX - 255, 0}, {INT32_MAX - 256 * 32 + 1, 0, 5},
                 {INT32_MIN, 0, 0}};
  for (const auto& r : refused) {
    EXPECT_EQ(Run(0x8001, request(r.x, r.y, r.shift)), kApiIoError) << r.x << " " << r.y;
  }
  EXPECT_TRUE(host.renders.empty());
  // The largest x and the matching y that still fit are taken, and the render reaches the host
  // once.
  EXPECT_EQ(Run(0x8001, request(INT32_MAX - 256 * 32, INT32_MIN + 256 * 32, 5)), kApiOk);
  EXPECT_EQ(host.renders.size(), 1u);
}

TEST_F(ApiExecutorTest, UnknownCodesAndMissingDocumentTouchNothing) {
  const std::string request = WireWriter().Str("x").I32(1).bytes();
  // 0x100000005 matches request 5 in its low 32 bits yet is unknown, so the code is compared as a
  // whole 64-bit value.
  for (int64_t code : {int64_t{0}, int64_t{30}, int64_t{43}, int64_t{0x8002}, int64_t{0x100000005}}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Run(code, WireWriter().Str("x").I32(1)), kApiUnknownRequest);
    EXPECT_EQ(FileBytes(), request);
  }
  for (int64_t code : {int64_t{5}, int64_t{16}, int64_t{99}}) {
    SCOPED_TRACE(code);
    // Without a host every code, even the unknown 99, answers kApiNoData, so the missing document
    // is checked before the code.
    EXPECT_EQ(RunOn(nullptr, code, WireWriter().Str("x").I32(1)), kApiNoData);
    EXPECT_EQ(FileBytes(), request);
  }
  EXPECT_TRUE(host.doc.objects.empty());
}

TEST_F(ApiExecutorTest, ArgumentsCutShortAnswer8WithoutEffect) {
  const ApiHandle mark = NewMark("M", 50.0, -4.0);
  const struct {
    const char* what;
    int64_t code;
    std::string bytes;
  } cases[] = {
      {"empty file", 7, ""},
      {"name only", 5, WireWriter().Str("New").bytes()},
      {"name longer than allowed", 35, WireWriter().I32(100000).bytes() + std::string(100000, 'x')},
      {"latitude missing", 13, WireWriter().H(mark).bytes()},
      {"longitude cut", 13, WireWriter().H(mark).F64(1.0).bytes() + "\1\2\3"},
      {"camera distance missing", 0x8003, WireWriter().F64(1.0).F64(2.0).bytes()},
      {"fix without the valid flag", 4,
       WireWriter().F64(1).F64(2).F64(3).F64(4).F64(5).bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, c.bytes));
    CVD_transaction t(path);
    EXPECT_EQ(ExecuteApiRequest(c.code, t, &host), kApiIoError);
  }
  EXPECT_EQ(host.doc.objects.size(), 1u);
  const auto* obj = dynamic_cast<CObjWaypoint*>(ObjectOf(mark));
  EXPECT_EQ(obj->position, CLatLon(50.0, -4.0));
  EXPECT_TRUE(host.synced.empty());
  EXPECT_TRUE(host.fixes.empty());

  // No transaction file at all.
  CVD_transaction absent(dir.File("absent.dat"));
  // A request file that does not exist is read as cut-short arguments too.
  EXPECT_EQ(ExecuteApiRequest(7, absent, &host), kApiIoError);
}

TEST_F(ApiExecutorTest, ImportedFixesMoveTheOwnVessel) {
  // Requests 3 and 31 have no own vessel to answer from until a fix arrives.
  EXPECT_EQ(Run(3), kApiNoData);   // no own vessel yet
  EXPECT_EQ(Run(31), kApiNoData);

  // Request 4 brings no time: its fix is a fix of now.
  const int64_t before = std::time(nullptr);
  // Request 4 takes lat, lon, course, speed, one more double and the valid flag.
  ASSERT_EQ(Run(4, WireWriter().F64(50.25).F64(-1.5).F64(90.0).F64(6.5).F64(12.0).I32(1)), kApiOk);
  const int64_t after = std::time(nullptr);
  ASSERT_EQ(host.fixes.size(), 1u);
  EXPECT_STREQ(host.fixes[0].status, "Imported position");
  EXPECT_EQ(host.fixes[0].valid, 1);
  EXPECT_EQ(host.fixes[0].course, 90.0f);
  EXPECT_GE(host.fixes[0].time, before);
  EXPECT_LE(host.fixes[0].time, after);

  ASSERT_EQ(Run(3), kApiOk);
  WireReader fix = Reply();
  EXPECT_EQ(fix.F64(), 50.25);
  EXPECT_EQ(fix.F64(), -1.5);
  EXPECT_EQ(fix.F64(), 90.0);
  EXPECT_EQ(fix.F64(), 6.5);
  EXPECT_EQ(fix.F64(), 12.0);
  EXPECT_EQ(fix.left(), 0u);

  // Request 32 adds an int32 time after the first five doubles, then the valid flag, heading and
  // water speed.
  ASSERT_EQ(Run(32, WireWriter().F64(51.0).F64(-2.0).F64(45.0).F64(7.0).F64(3.0).I32(1700000000)
                        .I32(1).F64(50.0).F64(4.5)),
            kApiOk);
  ASSERT_EQ(host.fixes.size(), 2u);
  EXPECT_EQ(host.fixes[1].time, 1700000000);
  EXPECT_EQ(host.fixes[1].heading, 50.0f);
  EXPECT_EQ(host.fixes[1].water_speed, 4.5f);

  ASSERT_NE(host.own, nullptr);
  host.own->rate_of_turn = 2.5f;
  // Both codes answer the same state. The last double is the rate of turn set directly on
  // host.own, so the answer reads the vessel object itself.
  for (int64_t code : {int64_t{31}, int64_t{0x8004}}) {
    ASSERT_EQ(Run(code), kApiOk);
    WireReader state = Reply();
    EXPECT_EQ(state.F64(), 51.0);
    EXPECT_EQ(state.F64(), -2.0);
    EXPECT_EQ(state.F64(), 45.0);
    EXPECT_EQ(state.F64(), 7.0);
    EXPECT_EQ(state.F64(), 3.0);
    EXPECT_EQ(state.I32(), 1700000000);
    EXPECT_EQ(state.I32(), 1);
    EXPECT_EQ(state.F64(), 50.0);
    EXPECT_EQ(state.F64(), 2.5);
    EXPECT_EQ(state.left(), 0u);
  }
  // Request 38 answers the own vessel's handle.
  EXPECT_EQ(RunForHandle(38), host.handles.HandleOf(host.own));

  // Request 32 without a time (0) is a fix of now as well.
  const int64_t before_untimed = std::time(nullptr);
  ASSERT_EQ(Run(32, WireWriter().F64(51.0).F64(-2.0).F64(45.0).F64(7.0).F64(3.0).I32(0).I32(1)
                        .F64(50.0).F64(4.5)),
            kApiOk);
  ASSERT_EQ(host.fixes.size(), 3u);
  EXPECT_GE(host.fixes[2].time, before_untimed);
  EXPECT_LE(host.fixes[2].time, std::time(nullptr));

  // An invalid fix leaves no position to answer with.
  ASSERT_EQ(Run(4, WireWriter().F64(0).F64(0).F64(0).F64(0).F64(0).I32(0)), kApiOk);
  EXPECT_EQ(Run(3), kApiNoData);

  // The own vessel deleted by request is gone for the host too: the next fix makes a new one.
  ASSERT_EQ(Run(8, WireWriter().H(host.handles.HandleOf(host.own))), kApiOk);
  EXPECT_EQ(host.own, nullptr);
  EXPECT_EQ(Run(3), kApiNoData);
  ASSERT_EQ(Run(4, WireWriter().F64(49.0).F64(-3.0).F64(0).F64(0).F64(0).I32(1)), kApiOk);
  ASSERT_NE(host.own, nullptr);
  ASSERT_EQ(Run(3), kApiOk);
  EXPECT_EQ(Reply().F64(), 49.0);
}

TEST_F(ApiExecutorTest, TargetFedDirectlyWithOutline) {
  const ApiHandle target = RunForHandle(35, WireWriter().Str("Tug"));
  auto* obj = dynamic_cast<CObjCurrentPosition*>(ObjectOf(target));
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->short_name, "Tug");
  EXPECT_EQ(host.own, nullptr);  // a target is not the own vessel

  // Request 36 sets the name, description and category, the category by its name.
  ASSERT_EQ(Run(36, WireWriter().H(target).Str("Tug 2").Str("towing").Str("Fleet")), kApiOk);
  EXPECT_EQ(obj->name, "Tug 2");
  EXPECT_EQ(obj->description, "towing");
  EXPECT_EQ(CCategory::GetNameOr(obj->category()), "Fleet");

  // Request 37 takes time, position, four more doubles (heading 175 and rate of turn -3 among
  // them), an int32 and a status text. The target then counts as valid and is shown as a target.
  ASSERT_EQ(Run(37, WireWriter().H(target).I32(1234).F64(50.5).F64(-4.5).F64(2.0).F64(180.0)
                        .F64(8.0).F64(175.0).F64(-3.0).I32(0x00FF00).Str("Under way")),
            kApiOk);
  EXPECT_EQ(obj->time, 1234);
  EXPECT_EQ(obj->position.lat, 50.5);
  EXPECT_EQ(obj->heading, 175.0f);
  EXPECT_EQ(obj->rate_of_turn, -3.0f);
  EXPECT_EQ(obj->valid, 1);
  EXPECT_EQ(obj->display_mode, CObjCurrentPosition::kTarget);
  EXPECT_STREQ(obj->status, "Under way");
  EXPECT_TRUE(Logged(kChangeMoved, obj));

  // Request 39 takes a point count and then x, y pairs; the second pair is (3, 10).
  ASSERT_EQ(Run(39, WireWriter().H(target).I32(2).I32(-3).I32(10).I32(3).I32(10)), kApiOk);
  ASSERT_EQ(obj->outline.size(), 2u);
  EXPECT_EQ(obj->outline[1], (vd::ui::Point{3, 10}));
  // A count of 3 with only one pair answers 8 and keeps the old outline.
  EXPECT_EQ(Run(39, WireWriter().H(target).I32(3).I32(1).I32(1)), kApiIoError);
  EXPECT_EQ(obj->outline.size(), 2u);
  // A count of 1000 with no pairs after it empties the outline and answers OK.
  ASSERT_EQ(Run(39, WireWriter().H(target).I32(1000)), kApiOk);
  EXPECT_TRUE(obj->outline.empty());
}

TEST_F(ApiExecutorTest, FindNextWalksTypedObjectsMatchingThePattern) {
  const ApiHandle buoy = NewMark("Buoy");
  const ApiHandle boat = NewMark("Boat");
  const ApiHandle route = RunForHandle(16);  // named "Route"
  {
    const CCurrentOwnerScope owner(&host.doc);
    host.doc.Add(new vd::test::TestMark)->name = "Bx";  // no type: never found
  }
  const auto find = [&](const std::string& pattern, int32_t mask, ApiHandle after) {
    // Request 12 takes a pattern, a type mask and the handle to search after, with kNone to start.
    // It answers the next match or kNone.
    return RunForHandle(12, WireWriter().Str(pattern).I32(mask).H(after));
  };
  EXPECT_EQ(find("B*", 63, ApiHandle::kNone), buoy);
  EXPECT_EQ(find("B*", 63, buoy), boat);
  EXPECT_EQ(find("B*", 63, boat), ApiHandle::kNone);
  EXPECT_EQ(find("B?at", 1, ApiHandle::kNone), boat);
  EXPECT_EQ(find("b*", 63, ApiHandle::kNone), ApiHandle::kNone);  // case matters
  EXPECT_EQ(find("*", 2, ApiHandle::kNone), route);
  // A mask of 0 selects no type, so nothing matches.
  EXPECT_EQ(find("*", 0, ApiHandle::kNone), ApiHandle::kNone);

  ASSERT_EQ(Run(8, WireWriter().H(buoy)), kApiOk);
  EXPECT_EQ(find("*", 63, buoy), ApiHandle::kNone);  // "after" gone: nothing, not a restart
}

TEST_F(ApiExecutorTest, ViewRequestsReachTheHost) {
  // Show an area: centre, scale from its corner, zoom factor 2.
  ASSERT_EQ(Run(0x8000, WireWriter().F64(50.0).F64(51.0).F64(-5.0).F64(-3.0)), kApiOk);
  ASSERT_EQ(host.doc.shown.size(), 1u);
  const auto& shown = host.doc.shown[0];
  EXPECT_EQ(shown.lat, 50.5);
  EXPECT_EQ(shown.lon, -4.0);
  // The centre is the midpoint of the area, ((50+51)/2, (-5+-3)/2) = (50.5, -4.0). The scale is
  // its distance to the corner (51, -3) times 0.0008.
  EXPECT_DOUBLE_EQ(shown.scale, CLatLon(51.0, -3.0).DistanceTo(CLatLon(50.5, -4.0)) * 0.0008);
  EXPECT_EQ(shown.factor, 2.0);
  EXPECT_EQ(shown.mode, 0);

  // GPS view corners.
  EXPECT_EQ(Run(1), kApiNoData);
  // Request 1 answers the four values in the order the host holds them.
  host.gps_view = {51.0, 50.0, -3.0, -5.0};
  ASSERT_EQ(Run(1), kApiOk);
  WireReader area = Reply();
  for (double expected : *host.gps_view) EXPECT_EQ(area.F64(), expected);

  // Camera position: the marker without a view target, else the target.
  ASSERT_EQ(Run(0x8003, WireWriter().F64(50.1).F64(-4.1).F64(2.5)), kApiOk);
  // With no view target, the camera position goes to the host's marker.
  EXPECT_EQ(host.markers, (std::vector<CLatLon>{{50.1, -4.1}}));
  auto* route = dynamic_cast<CObjRoute*>(ObjectOf(RunForHandle(16)));
  host.view_target = route;
  ASSERT_EQ(Run(0x8003, WireWriter().F64(50.2).F64(-4.2).F64(3.5)), kApiOk);
  EXPECT_EQ(route->view_target(), CLatLon(50.2, -4.2));
  EXPECT_EQ(route->view_target_distance(), 3.5f);
  EXPECT_EQ(host.markers.size(), 1u);
  // Both camera requests ask the views to sync, whichever way they went.
  EXPECT_EQ(host.synced.size(), 2u);

  // Finished starting.
  EXPECT_EQ(Run(42), kApiNotStarted);
  host.started = true;
  EXPECT_EQ(Run(42), kApiOk);
}

TEST_F(ApiExecutorTest, RenderRequestChecksItsSizesBeforeAskingTheHost) {
  const auto request = [](int32_t shift, int32_t w, int32_t h) {
    return WireWriter().Str("/charts/a.qct").I32(10).I32(20).I32(shift).I32(w).I32(h).Str(
        "/tmp/MapSquare.dds");
  };
  const struct {
    int32_t shift, w, h;
  } refused[] = {{0, 0, 256}, {0, 256, 8193}, {-3, 256, 256}, {6, 256, 256}, {0, -1, 256}};
  for (const auto& r : refused) EXPECT_EQ(Run(0x8001, request(r.shift, r.w, r.h)), kApiIoError);
  EXPECT_TRUE(host.renders.empty());

  // The host's own failure comes back as the answer, and the call is still recorded with every
  // argument.
  host.render_result = kApiIoError;
  EXPECT_EQ(Run(0x8001, request(-2, 8192, 1)), kApiIoError);
  ASSERT_EQ(host.renders.size(), 1u);
  const auto& call = host.renders[0];
  EXPECT_EQ(call.chart, "/charts/a.qct");
  EXPECT_EQ(call.output, "/tmp/MapSquare.dds");
  EXPECT_EQ(call.zoom_shift, -2);
  EXPECT_EQ(call.x, 10);
  EXPECT_EQ(call.y, 20);
  EXPECT_EQ(call.width, 8192);
  EXPECT_EQ(call.height, 1);

  // A host without a renderer has no view to render from.
  struct NoRenderer : FakeApiHost {
    int RenderChartAreaToDDS(const std::string& c, const std::string& o, int32_t s, int32_t x,
                             int32_t y, int32_t w, int32_t h) override {
      // Calls the base CApiHost implementation, which answers kApiNoData.
      return CApiHost::RenderChartAreaToDDS(c, o, s, x, y, w, h);
    }
  } bare;
  EXPECT_EQ(RunOn(&bare, 0x8001, request(0, 256, 256)), kApiNoData);
}

TEST_F(ApiExecutorTest, NavigationPaneAndCommands) {
  ASSERT_EQ(Run(40), kApiOk);
  // Without a navigation target the reply is one empty handle.
  EXPECT_EQ(FileBytes(), WireWriter().H(ApiHandle::kNone).bytes());

  const ApiHandle mark = NewMark("Goal");
  const ApiHandle route = RunForHandle(16);
  CApiNavigationTarget nav;
  nav.target = ObjectOf(mark);
  nav.route = ObjectOf(route);
  nav.lat = 50.0;
  nav.lon = -4.0;
  nav.distance_nm = 1.5f;
  nav.bearing_deg = 270.0f;
  nav.cross_track_nm = -0.25f;
  nav.closing_speed_kn = 6.0f;
  nav.name = "Goal";
  host.navigation = nav;
  ASSERT_EQ(Run(40), kApiOk);
  WireReader reply = Reply();
  EXPECT_EQ(reply.H(), mark);
  EXPECT_EQ(reply.H(), route);
  // After the target and route handles come lat, lon, distance, bearing, cross-track and closing
  // speed as doubles, then the name.
  for (double expected : {50.0, -4.0, 1.5, 270.0, -0.25, 6.0}) EXPECT_EQ(reply.F64(), expected);
  EXPECT_EQ(reply.Str(), "Goal");
  EXPECT_EQ(reply.left(), 0u);

  ASSERT_EQ(Run(41, WireWriter().H(mark)), kApiOk);
  ASSERT_EQ(Run(41, WireWriter().H(route)), kApiOk);
  EXPECT_EQ(host.navigated, (std::vector<COstrelObject*>{ObjectOf(mark), ObjectOf(route)}));

  // Without a navigation display there is nothing to start.
  struct NoNavigation : FakeApiHost {
    // Calls the base CApiHost implementation, which leaves request 41 answering kApiNoData.
    bool ShowGotoMark(CObjWaypoint& m) override { return CApiHost::ShowGotoMark(m); }
  } bare;
  ASSERT_EQ(RunOn(&bare, 5, WireWriter().Str("M").F64(0).F64(0).I32(0)), kApiOk);
  const ApiHandle bare_mark = Reply().H();
  EXPECT_EQ(RunOn(&bare, 41, WireWriter().H(bare_mark)), kApiNoData);
}

}  // namespace
