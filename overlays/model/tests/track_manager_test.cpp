/*
 * Tests tracks and the track manager. The track tests cover sections that hold up to 64 points and
 * share a boundary point, GPX output, statistics, thinning, splitting and joining. The manager
 * tests cover recording from position fixes and the start timer, loading and damaged streams,
 * naming, nearest-track search and conversion to a route. Helpers build tracks straight north of
 * one origin, so distances are simple metres. The `Recording` fixture feeds fixes through
 * `Listener<CDataGPSPosition>::Fire`, which the manager turns into points only while recording is
 * on. The fixture also resets the shared recording setting around each test.
 */
#include "overlays/model/track_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "overlays/model/mark_manager.h"
#include "overlays/model/overlay_time.h"
#include "overlays/model/tests/model_test_support.h"
#include "tests/temp_dir.h"

namespace {

using vd::test::ChangeRecorder;
using vd::test::FixAt;
using vd::test::ReadStream;
using vd::test::WriteStream;

constexpr double kTrackLat = 50.0;
constexpr double kTrackLon = -1.0;

// A point the given metres north of (kTrackLat, kTrackLon) at a time.
CTrackPoint PointNorth(double metres, double time, int32_t elevation = 0) {
  // `FixAt` turns metres north into degrees of latitude in a plane centred on the origin. The last
  // point field is passed as 0.
  const CDataGPSPosition fix = FixAt(kTrackLat, kTrackLon, metres);
  return CTrackPoint{fix.latitude, fix.longitude, time, elevation, 0};
}

// Point i lies i × `metres_apart` north at time 1000 + i × `seconds_apart`. Points are added
// without announcing, and the manager takes ownership and returns the stored track.
COverlayTrack* TrackNorth(CTrackManager& manager, const std::string& name, int points,
                          double metres_apart, double seconds_apart) {
  auto track = std::make_unique<COverlayTrack>();
  track->name = name;
  for (int i = 0; i < points; ++i) {
    track->AddPoint(PointNorth(i * metres_apart, 1000 + i * seconds_apart), false);
  }
  return manager.AddTrack(std::move(track));
}

// The sections' counts, as text.
std::string Counts(const COverlayTrack& track) {
  std::string counts;
  for (const auto& section : track.sections) counts += std::to_string(section->count) + " ";
  return counts;
}

class Recording : public ::testing::Test {
 protected:
  // `Settings()` is shared across tests, so the flag is cleared before and after each test to keep
  // recording state from leaking.
  Recording() { CTrackManager::Settings().doRecordTrack = false; }
  ~Recording() override { CTrackManager::Settings().doRecordTrack = false; }

  void Fix(double metres_north, double time) {
    CDataGPSPosition fix = FixAt(kTrackLat, kTrackLon, metres_north, 0, time);
    Listener<CDataGPSPosition>::Fire(fix);
  }

  CTrackManager manager;
};

// The 65th point finds the first section full, so a new section starts with a copy of point 64 and
// then takes the 65th. That gives counts 64 and 2 and a `PointCount` of 66. The duration is 1064 −
// 1000 = 64 s.
TEST(OverlayTrack, SectionsShareTheirBoundaryPoint) {
  CTrackManager manager;
  COverlayTrack* track = TrackNorth(manager, "T1", 65, 10, 1);
  EXPECT_EQ(Counts(*track), "64 2 ");
  EXPECT_EQ(track->PointCount(), 66u);
  EXPECT_EQ(track->sections[1]->points[0].time, track->sections[0]->points[63].time);
  EXPECT_EQ(track->GetLastPoint()->time, 1064.0);
  EXPECT_EQ(track->GetDuration(), 64.0);
  for (const auto& section : track->sections) EXPECT_EQ(section->owner, track);

  std::string gpx;
  ASSERT_TRUE(track->WriteGPX(gpx));
  size_t points = 0;
  for (size_t at = gpx.find("<trkpt "); at != std::string::npos; at = gpx.find("<trkpt ", at + 1)) {
    ++points;
  }
  EXPECT_EQ(points, 65u) << "the shared point is written once";
  // The first point's time of 1000 s after 1970 is written as 00:16:40.
  EXPECT_NE(gpx.find("<time>1970-01-01T00:16:40Z</time></trkpt>\n"), std::string::npos);
  EXPECT_TRUE(gpx.ends_with("</trkseg>\n</trk>\n"));

  COverlayTrack empty;
  empty.modified = TimeFrom1970(500.0);
  // Starting from 500, the point at 900 raises `modified` to 900. The points at 0 and 700 leave it
  // at 900, and the point at 1200 raises it to 1200.
  const std::pair<double, double> times[] = {{900, 900}, {0, 900}, {700, 900}, {1200, 1200}};
  for (const auto& [time, modified] : times) {
    empty.AddPoint(PointNorth(0, time), false);
    EXPECT_EQ(empty.modified, TimeFrom1970(modified)) << "raised to a later point's time";
  }
  empty.Reset();
  std::string nothing;
  EXPECT_TRUE(empty.WriteGPX(nothing));
  EXPECT_TRUE(nothing.empty());
}

// The seven legs are four of 20 m, then 400 m (the spike), 20 m and 0 m. The distance 80 + 400 +
// 20 = 500 includes the spike; only its speed is kept out of the maximum. Six legs exceed
// `kMovingSpeed`, and at 10 s each they give 60 s of moving time, the spike leg included.
TEST(OverlayTrack, StatsSkipSpikesAndCountMovingTime) {
  CTrackManager manager;
  auto track = std::make_unique<COverlayTrack>();
  // 10 s legs at a steady 2 m/s, a spike of 40 m/s, 2 m/s again, then standing still.
  const double metres[] = {0, 20, 40, 60, 80, 480, 500, 500};
  for (int i = 0; i < 8; ++i) track->AddPoint(PointNorth(metres[i], 1000 + 10 * i), false);
  double moving = 0;
  double maximum = 0;
  const double distance = track->GetStats(moving, maximum);
  EXPECT_NEAR(distance, 500, 0.5);
  EXPECT_DOUBLE_EQ(moving, 60.0);
  EXPECT_NEAR(maximum, 2.0, 0.01) << "metres per second; the spike is not taken";
}

// 100 points make sections of 64 and 37. On a straight line only the ends remain: points 0, 63 and
// 99, with the shared point 63 once, repacked into one section of 3.
TEST(OverlayTrack, ThinKeepsTheShape) {
  CTrackManager manager;
  COverlayTrack* straight = TrackNorth(manager, "straight", 100, 10, 1);
  EXPECT_TRUE(straight->Thin(4.0));
  EXPECT_EQ(Counts(*straight), "3 ") << "each section keeps its ends";
  EXPECT_EQ(straight->GetFirstPoint()->time, 1000.0);
  EXPECT_EQ(straight->GetLastPoint()->time, 1099.0);

  auto zigzag = std::make_unique<COverlayTrack>();
  for (int i = 0; i < 70; ++i) {
    CTrackPoint point = PointNorth(i * 10.0, i);
    const CDataGPSPosition east = FixAt(kTrackLat, kTrackLon, 0, i % 2 == 0 ? 0 : 30);
    point.longitude = east.longitude;
    zigzag->AddPoint(point, false);
  }
  // Alternating points lie 30 m east, so no point falls within tolerance of its neighbours'
  // segment. `Thin` returns false, and the 71 stored points (70 plus the shared copy) keep counts
  // 64 and 7.
  EXPECT_FALSE(zigzag->Thin(4.0));
  EXPECT_EQ(Counts(*zigzag), "64 7 ");
}

TEST(OverlayTrack, SplitAt) {
  struct Case {
    size_t section;
    int32_t index;
    const char* kept;
    const char* split;
  };
  // The track's sections are 64 and 37. The point at the split index stays in the kept track and
  // also starts the split track: index 10 keeps 0..10 (11 points) and moves 10..63 (54). Index 63
  // moves only the second section, which already starts with that point. The last index of the
  // last section moves nothing, but a split track is still returned.
  const Case cases[] = {
      {0, 0, "", "64 37 "},
      {0, 10, "11 ", "54 37 "},
      {0, 63, "64 ", "37 "},
      {1, 36, "64 37 ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kept);
    CTrackManager manager;
    COverlayTrack* track = TrackNorth(manager, "Walk", 100, 10, 1);
    track->type = "Hike";
    COverlayTrack* split = track->SplitAt(track->sections[c.section].get(), c.index);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(manager.tracks.back().get(), split);
    EXPECT_EQ(split->name, "Walk-split");
    EXPECT_EQ(split->type, "Hike");
    EXPECT_EQ(Counts(*track), c.kept);
    EXPECT_EQ(Counts(*split), c.split);
    for (const auto& section : split->sections) EXPECT_EQ(section->owner, split);
    // An empty split track has no first point, so `created` is checked only when there is one.
    if (const auto first = split->GetFirstPoint()) {
      EXPECT_EQ(split->created, TimeFrom1970(first->time));
    }
  }
}

// `first` is created before recording starts, so the recording track is the one appended after it.
TEST_F(Recording, JoinAndResume) {
  COverlayTrack* first = TrackNorth(manager, "First", 3, 100, 60);
  manager.ToggleRecording();
  COverlayTrack* second = manager.tracks.back().get();
  ASSERT_EQ(manager.RecordingTrack(), second);
  Fix(500, 2000);
  Fix(600, 2100);
  ASSERT_EQ(second->PointCount(), 2u);

  // `Join` needs `second` to be the recording track for the resume checks below to hold.
  first->Join(*second);
  // The other's start once more, its section, and the current fix as recording resumes.
  EXPECT_EQ(first->PointCount(), 3u + 1 + 2 + 1);
  EXPECT_TRUE(second->deleted);
  // After the join, the recording moves into `first`, and `first` moves to the end of the
  // manager's list.
  EXPECT_EQ(manager.RecordingTrack(), first) << "recording goes on into the joined track";
  EXPECT_EQ(manager.tracks.back().get(), first);
  EXPECT_EQ(first->GetLastPoint()->time, 2100.0) << "the last fix is appended";
  Fix(700, 2200);
  EXPECT_EQ(first->GetLastPoint()->time, 2200.0);
}

// Each step is measured from the last point taken, because `position` and `time` advance only when
// a fix is taken. The first recorded track is named "T1", and its first fix is always taken.
TEST_F(Recording, FixesAreTakenAfterEnoughTimeAndDistance) {
  struct Step {
    double metres;
    double seconds_after;
    bool taken;
  };
  const Step steps[] = {
      {50, 15, false},  // too soon
      {25, 25, true},
      {15, 25, false},  // too close
      {30, 30, true},
  };
  manager.ToggleRecording();
  ASSERT_EQ(manager.tracks.size(), 1u);
  COverlayTrack* track = manager.tracks.back().get();
  EXPECT_EQ(track->name, "T1");
  double position = 0;
  double time = 10'000;
  Fix(position, time);
  ASSERT_EQ(track->PointCount(), 1u);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.metres);
    const size_t before = track->PointCount();
    Fix(position + step.metres, time + step.seconds_after);
    EXPECT_EQ(track->PointCount(), before + (step.taken ? 1 : 0));
    if (step.taken) {
      position += step.metres;
      time += step.seconds_after;
    }
  }
  // Only the two taken steps count: 25 + 30 = 55 m in 25 + 30 = 55 s. Both are at about 1 m/s,
  // above `kMovingSpeed`, so all 55 s count as moving.
  EXPECT_NEAR(track->total_distance, 55, 0.5);
  EXPECT_DOUBLE_EQ(track->moving_time, 55.0);
}

TEST_F(Recording, LongGapsAndTimeGoingBackStartNewTracks) {
  manager.ToggleRecording();
  Fix(0, 100'000);
  // A 7-hour gap between fixes starts a new track.
  Fix(100, 100'000 + 7 * 3600);
  ASSERT_EQ(manager.tracks.size(), 2u);
  EXPECT_EQ(manager.tracks.back()->name, "T2");
  // A fix earlier than the last one also starts a new track, and that fix becomes the new track's
  // only point.
  Fix(200, 50'000);
  ASSERT_EQ(manager.tracks.size(), 3u);
  EXPECT_EQ(manager.tracks.back()->name, "T3");
  EXPECT_EQ(manager.tracks.back()->PointCount(), 1u);
}

// A track that ends with a single point is too short to keep.
TEST_F(Recording, StoppingDropsATrackTooShortToKeep) {
  manager.ToggleRecording();
  EXPECT_TRUE(CTrackManager::Settings().doRecordTrack);
  Fix(0, 1000);
  COverlayTrack* track = manager.tracks.back().get();
  manager.ToggleRecording();
  EXPECT_FALSE(CTrackManager::Settings().doRecordTrack);
  // When recording stops, the track with one point is deleted. Later fixes add nothing to it.
  EXPECT_TRUE(track->deleted);
  Fix(100, 2000);
  EXPECT_EQ(track->PointCount(), 0u) << "no recording while off";
}

TEST_F(Recording, RaceStartBeginsANamedTrack) {
  CDataStartTimer timer;
  timer.new_track_at_start = true;
  timer.clock = 50'000;
  // The start is 300 s after the timer's clock, and `new_track_at_start` is set, so recording
  // begins with a "Start at " track.
  timer.time_of_start = 50'000 + 300;
  Listener<CDataStartTimer>::Fire(timer);
  ASSERT_TRUE(manager.IsRecording());
  ASSERT_EQ(manager.tracks.size(), 1u);
  EXPECT_TRUE(manager.tracks.back()->name.starts_with("Start at ")) << manager.tracks.back()->name;
  // A start time of 0 stops the recording that the timer began.
  timer.time_of_start = 0;
  Listener<CDataStartTimer>::Fire(timer);
  EXPECT_FALSE(manager.IsRecording());
  // A start 4000 s ahead does not begin recording.
  timer.time_of_start = 50'000 + 4000;  // too far ahead
  Listener<CDataStartTimer>::Fire(timer);
  EXPECT_FALSE(manager.IsRecording());
}

// The test writes seven tracks, deletes one and reloads the record. The first track keeps its
// styling and gets `created` from its first point's time. "Empty" and ":chunk3" are dropped on
// load. "Two points" is kept, so fewer than 3 points alone does not drop a track here.
TEST(TrackManager, LoadingKeepsUserTracksDropsEmptyOnesAndThinsDenseOnes) {
  vd::test::TempDir dir;
  const std::string path = dir.File("tracks.bin");
  {
    CTrackManager manager;
    COverlayTrack* short_track = TrackNorth(manager, "Two points", 2, 10, 1);
    short_track->description = "kept";
    short_track->pattern = 1;
    short_track->width = 4.0f;
    short_track->colour = 0xFF336699;
    TrackNorth(manager, "Empty", 0, 0, 0);
    TrackNorth(manager, ":chunk3", 10, 10, 1);
    // A sync id keeps an empty track through the load.
    TrackNorth(manager, "Synced empty", 0, 0, 0)->sync_id = 44;
    TrackNorth(manager, "Dense", 200, 1, 1);
    TrackNorth(manager, "Sparse", 200, 100, 10);
    COverlayTrack* purged = TrackNorth(manager, "Deleted", 5, 10, 1);
    // "Deleted" was never synchronised, so its deletion is purged and it is not written.
    manager.DeleteTrack(purged);
    ASSERT_TRUE(WriteStream(path, [&](CSerializableStream& s) { return s.WriteRecord(manager); }));
    EXPECT_EQ(manager.tracks.size(), 6u) << "the purged deletion record is gone before writing";
  }
  CSerializableStream::RecordResult result;
  // The recorder is created before reading, so it sees the `kAppeared` announcements made by
  // sections as they load.
  ChangeRecorder changes;
  ASSERT_TRUE(ReadStream(path, [&](CSerializableStream& s) {
    result = s.ReadRecord();
    return result.status == CSerializableStream::RecordStatus::kRecord;
  }));
  auto* manager = dynamic_cast<CTrackManager*>(result.object.get());
  ASSERT_NE(manager, nullptr);
  std::string names;
  for (const auto& track : manager->tracks) names += track->name + "|";
  EXPECT_EQ(names, "Two points|Synced empty|Dense|Sparse|");
  const COverlayTrack& kept = *manager->tracks[0];
  EXPECT_EQ(kept.description, "kept");
  EXPECT_EQ(kept.pattern, 1);
  EXPECT_EQ(kept.width, 4.0f);
  EXPECT_EQ(kept.colour, 0xFF336699u);
  EXPECT_EQ(kept.created, TimeFrom1970(1000.0)) << "created from the first point's time";
  EXPECT_EQ(kept.sections[0]->owner, &kept);
  EXPECT_TRUE(changes.Saw(kept.sections[0].get(), COverlayObject::kAppeared));
  // 200 points 1 m apart are stored as 64, 64, 64 and 11 (203 with the shared copies). Loading
  // thins them to 5 points: the ends of the 4 sections, each shared end once.
  EXPECT_EQ(Counts(*manager->tracks[2]), "5 ") << "thinned to the ends of its 4 sections";
  // 200 points 100 m apart are not thinned, so their count stays at 203.
  EXPECT_EQ(manager->tracks[3]->PointCount(), 203u) << "sparse tracks stay as they are";
}

// The test corrupts one field of a valid file at a time. The offsets follow the written order
// noted below: 5 + 4 + 5 + 6 + 16 + 4 + 4 + 5 = 49 is where the first section's point count sits.
TEST(TrackManager, DamagedSectionsAndStreams) {
  vd::test::TempDir dir;
  const std::string path = dir.File("track.bin");
  CTrackManager writer;
  TrackNorth(writer, "Ok", 70, 10, 1);
  ASSERT_TRUE(WriteStream(path, [&](CSerializableStream& s) { return writer.Serialize(s); }));
  const std::string bytes = vd::test::FileBytes(path);
  // Manager block (5), count (4), track block (5), name (4 + 2), colour (16), width (4),
  // section count (4), first section block (5): the first section's point count.
  const size_t first_count = 5 + 4 + 5 + 6 + 16 + 4 + 4 + 5;
  int32_t stored;
  std::memcpy(&stored, bytes.data() + first_count, 4);
  ASSERT_EQ(stored, 64);

  // A stored count of 65 exceeds a section's 64 points. That section is dropped, and the second
  // section, with 7 of the 71 stored points, still reads.
  std::string too_many = bytes;
  const int32_t sixty_five = 65;
  std::memcpy(too_many.data() + first_count, &sixty_five, 4);
  ASSERT_TRUE(vd::test::PutFileBytes(path, too_many));
  CTrackManager reader;
  ASSERT_TRUE(ReadStream(path, [&](CSerializableStream& s) { return reader.Serialize(s); }));
  ASSERT_EQ(reader.tracks.size(), 1u);
  EXPECT_EQ(Counts(*reader.tracks[0]), "7 ") << "the damaged section is dropped, the next read";

  // Steps back over the section block header (5) and the section count (4) to reach the section
  // count field itself.
  const size_t section_count = first_count - 5 - 4;
  std::string huge = bytes;
  // One more than `kMaxCount`: the track fails to read and is dropped, yet the manager's read
  // still succeeds.
  const uint32_t too_large = 10'000'001;
  std::memcpy(huge.data() + section_count, &too_large, 4);
  ASSERT_TRUE(vd::test::PutFileBytes(path, huge));
  CTrackManager huge_reader;
  EXPECT_TRUE(ReadStream(path, [&](CSerializableStream& s) { return huge_reader.Serialize(s); }));
  EXPECT_TRUE(huge_reader.tracks.empty()) << "the track that does not read is dropped";

  // A file cut in half makes the manager's read fail.
  ASSERT_TRUE(vd::test::PutFileBytes(path, bytes.substr(0, bytes.size() / 2)));
  CTrackManager cut_reader;
  EXPECT_FALSE(ReadStream(path, [&](CSerializableStream& s) { return cut_reader.Serialize(s); }));
}

// `NextTrackName` continues after the highest number following "T". With "T4" and "T2" present it
// gives "T5"; "Tx" does not affect the result.
TEST(TrackManager, NamesAndNearestTracks) {
  CTrackManager manager;
  EXPECT_EQ(manager.NextTrackName(), "T1");
  TrackNorth(manager, "T4", 3, 100, 1);   // 0 .. 200 m
  TrackNorth(manager, "Tx", 0, 0, 0);     // no points: passed over
  COverlayTrack* far = TrackNorth(manager, "T2", 3, 1000, 1);  // 0 .. 2000 m
  EXPECT_EQ(manager.NextTrackName(), "T5");
  const CDataGPSPosition near_far_end = FixAt(kTrackLat, kTrackLon, 1900);
  // The fix is 1900 m north. "T4" ends at 200 m (1700 m away) and "T2" at 2000 m (100 m away), and
  // "Tx" has no points.
  EXPECT_EQ(manager.FindTrackEndingNearest(near_far_end.latitude, near_far_end.longitude), far);
  // Both tracks start at the origin. The tie goes to the one first in the list.
  EXPECT_EQ(manager.FindTrackStartingNearest(kTrackLat, kTrackLon), manager.tracks[0].get());
}

TEST(TrackManager, ConvertingATrackToARoute) {
  // The mark manager exists before conversion, because the new route is expected at the end of its
  // `routes`.
  CMarkManager marks;
  CTrackManager manager;
  auto track = std::make_unique<COverlayTrack>();
  track->name = "Walk";
  // Two sections along a zigzag that thinning keeps.
  for (int i = 0; i < 66; ++i) {
    // Odd points shift 0.01 degrees east, so thinning keeps every point. 66 points are stored as
    // 64 and 3.
    CTrackPoint point = PointNorth(i * 100.0, i);
    point.longitude += i % 2 == 0 ? 0 : 0.01;
    track->AddPoint(point, false);
  }
  COverlayTrack* added = manager.AddTrack(std::move(track));
  ASSERT_EQ(Counts(*added), "64 3 ");
  COverlayRoute* route = manager.ConvertTrackToRoute(added);
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->name, "Walk-converted");
  // 67 stored points give 66 route points, because the shared boundary copy is not repeated. Each
  // route point gets the "Dot" icon and the route's colour, and has the route as its parent.
  ASSERT_EQ(route->points.size(), 66u) << "the shared point becomes one route point";
  EXPECT_EQ(route->points[1]->icon, "Dot");
  EXPECT_EQ(route->points[1]->colour, route->colour);
  EXPECT_EQ(route->points[1]->parent, route);
  EXPECT_TRUE(added->deleted);
  EXPECT_EQ(marks.routes.back().get(), route);
}

}  // namespace
