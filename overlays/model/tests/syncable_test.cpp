/*
 * Tests the synchronised base record, the overlay clock, colour and icon-name conversions, and
 * screen bounds and transforms. The record tests write a `Plain` object through `WriteStream`,
 * read it back through `ReadStream` into a fresh object and compare fields or raw bytes. The clock
 * test drives `CHeartbeat::Tick` with two counters. The other tests call pure functions on case
 * tables.
 */
#include "overlays/model/syncable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/heartbeat.h"
#include "overlays/model/overlay_colour.h"
#include "overlays/model/overlay_mark.h"
#include "overlays/model/overlay_time.h"
#include "overlays/model/screen_points.h"
#include "overlays/model/screen_transform.h"
#include "overlays/model/tests/model_test_support.h"
#include "tests/temp_dir.h"

namespace {

using vd::test::ReadStream;
using vd::test::WriteStream;

// A synchronised object with nothing but the base record.
class Plain : public CSyncable {
 public:
  // Writes only the base record, so the file holds exactly the bytes the layout test counts.
  bool Serialize(CSerializableStream& stream) override { return SerializeBase(stream); }
};

// Reading corrects two inconsistencies. A creation time later than the modification time is read
// as the modification time (3000 becomes 1000). A deleted object stored as live is read as not
// live. The `keep` and `purge` flags survive the round trip unchanged.
TEST(Syncable, BaseRecordRoundTripsAndCorrectsItselfOnReading) {
  vd::test::TempDir dir;
  struct Case {
    const char* what;
    double modified, created;
    bool deleted, live;
    double read_created;
    bool read_live;
  };
  // `read_created` and `read_live` are what the reader should hold after its corrections; the
  // other fields should come back as written.
  const Case cases[] = {
      {"as written", 2000.5, 1000.25, false, true, 1000.25, true},
      {"created after modified", 1000.0, 3000.0, false, true, 1000.0, true},
      {"deleted but stored live", 2000.0, 1000.0, true, true, 1000.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plain written;
    written.sync_id = 0x1122334455667788ull;
    written.modified = c.modified;
    written.created = c.created;
    written.deleted = c.deleted;
    written.live = c.live;
    written.keep = true;
    written.purge = true;
    // Each case rewrites the same file, so no case reads another's bytes.
    const std::string path = dir.File("base.bin");
    ASSERT_TRUE(WriteStream(path, [&](CSerializableStream& s) { return written.Serialize(s); }));
    Plain read;
    ASSERT_TRUE(ReadStream(path, [&](CSerializableStream& s) { return read.Serialize(s); }));
    EXPECT_EQ(read.sync_id, written.sync_id);
    EXPECT_EQ(read.modified, c.modified);
    EXPECT_EQ(read.created, c.read_created);
    EXPECT_EQ(read.deleted, c.deleted);
    EXPECT_EQ(read.live, c.read_live);
    EXPECT_TRUE(read.keep);
    EXPECT_TRUE(read.purge);
  }
}

TEST(Syncable, BaseRecordLayoutIsFixed) {
  vd::test::TempDir dir;
  Plain written;
  written.sync_id = 0x0102030405060708ull;
  written.modified = 2.0;
  written.created = 1.0;
  const std::string path = dir.File("layout.bin");
  ASSERT_TRUE(WriteStream(path, [&](CSerializableStream& s) { return written.Serialize(s); }));
  // The 33 bytes give these offsets: sync id at 5, purge at 13, modified at 14, deleted at 22,
  // created at 23, live at 31 and keep at 32.
  const std::string bytes = vd::test::FileBytes(path);
  // Block header, sync id, purge, modified, deleted, created, live, keep.
  ASSERT_EQ(bytes.size(), 5u + 8 + 1 + 8 + 1 + 8 + 1 + 1);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xBE);
  uint64_t id;
  std::memcpy(&id, bytes.data() + 5, 8);
  EXPECT_EQ(id, written.sync_id);
  double modified;
  std::memcpy(&modified, bytes.data() + 14, 8);
  EXPECT_EQ(modified, 2.0);
  double created;
  std::memcpy(&created, bytes.data() + 23, 8);
  EXPECT_EQ(created, 1.0);
  // `live` is not set here, so the expected 1 is the value a default-constructed object writes.
  EXPECT_EQ(bytes[31], 1) << "live";
}

// `purge` is set only for sync id 0. An object that was synchronised keeps its deletion record,
// presumably so the deletion can be passed on.
TEST(Syncable, MarkDeletedPurgesOnlyWhatWasNeverSynchronised) {
  for (const uint64_t id : {uint64_t{0}, uint64_t{42}}) {
    Plain object;
    object.sync_id = id;
    object.modified = 0.0;
    object.MarkDeleted();
    EXPECT_TRUE(object.deleted);
    EXPECT_FALSE(object.live);
    EXPECT_GT(object.modified, 0.0);
    // For id 42, `purge` stays false; for id 0 it becomes true.
    EXPECT_EQ(object.purge, id == 0);
  }
}

// The id is written in upper-case hex without zero padding: 0x1A2B gives "vdid:1A2B".
TEST(Syncable, SyncIdTextAndDefaultGpx) {
  Plain object;
  object.sync_id = 0x1A2B;
  EXPECT_EQ(object.GetSyncIdText(), "vdid:1A2B");
  object.sync_id = 0xFEDCBA9876543210ull;
  EXPECT_EQ(object.GetSyncIdText(), "vdid:FEDCBA9876543210");
  std::string gpx;
  EXPECT_TRUE(object.WriteGPX(gpx));
  // A type that does not override `WriteGPX` still reports success, and writes only this comment.
  EXPECT_EQ(gpx, "<!-- Don't know how to write object -->\n");
}

// `std::time` truncates to whole seconds, so the upper bound allows one extra second.
TEST(OverlayTime, NowCountsFrom1601AndIsSharedWithinOneHeartbeat) {
  const double system_before = static_cast<double>(std::time(nullptr));
  const double now = TimeTo1970(GetNow());
  const double system_after = static_cast<double>(std::time(nullptr));
  EXPECT_GE(now, system_before);
  EXPECT_LT(now, system_after + 1);

  // Two counters with period 1 each receive the same single tick.
  struct Stamper : CHeartbeat::Counter {
    Stamper() : Counter(1) {}
    void OnEvent(CHeartbeat&) override { stamps.push_back(GetNow()); }
    void OnElapsed() override {}
    std::vector<double> stamps;
  };
  Stamper first;
  Stamper second;
  // Spin until the clock moves, so that a fresh reading would differ.
  const double before = GetNow();
  // Busy-waits until `GetNow` returns a different value, so a stamp taken fresh at each event
  // could differ from the previous reading.
  while (GetNow() == before) {
  }
  CHeartbeat::Tick();
  ASSERT_EQ(first.stamps.size(), 1u);
  ASSERT_EQ(second.stamps.size(), 1u);
  // Equal stamps show that `GetNow` returns one shared value within a heartbeat. The greater-than
  // check shows that the tick itself refreshed that value.
  EXPECT_EQ(first.stamps[0], second.stamps[0]);
  EXPECT_GT(first.stamps[0], before);
}

// The four accepted forms are `#RGB`, `#ARGB`, `#RRGGBB` and `#AARRGGBB`. The forms without alpha
// get alpha FF. Any other length, a missing '#', a non-hex digit or empty text fails.
TEST(OverlayColour, ParsesTheFourForms) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t argb;
  };
  const Case cases[] = {
      {"#F00", true, 0xFFF00000},  // one digit d gives d x 16
      {"#8F00", true, 0x80F00000},
      {"#12ab34", true, 0xFF12AB34},
      {"#80FF0000", true, 0x80FF0000},
      {"#12345", false, 0xDEADBEEF},
      {"FF0000", false, 0xDEADBEEF},
      {"#GG0000", false, 0xDEADBEEF},
      {"", false, 0xDEADBEEF},
  };
  for (const Case& c : cases) {
    // Failing input must leave the output exactly as it was, so each failure case expects the
    // preset value back.
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(COverlayColour::Parse(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.argb) << c.text;
  }
  // `Format` then `Parse` must restore all 32 bits, alpha included.
  uint32_t back = 0;
  ASSERT_TRUE(COverlayColour::Parse(COverlayColour::Format(0x12ABCDEF), back));
  EXPECT_EQ(back, 0x12ABCDEFu);
}

// The first character is upper-cased and the rest lower-cased. Spaces become underscores; other
// characters that are neither letters, digits nor underscores are dropped, as "Anchor-2!" becoming
// "Anchor2" shows.
TEST(IconName, Normalised) {
  const std::pair<const char*, const char*> cases[] = {
      {"MOB", "MOB"},         {"mob", "Mob"},
      {"red flag", "Red_flag"}, {"DOT", "Dot"},
      {"Anchor-2!", "Anchor2"}, {"fuel_station 3", "Fuel_station_3"},
      {"", ""},
      // Only the text's first character is upper-cased, also when it is dropped or no letter.
      {"(abc", "abc"},        {"-Flag", "flag"},
      {" buoy", "_buoy"},     {"2ND POST", "2nd_post"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(NormaliseIconName(in), out) << in;
}

// Components 0..1 in the order red, green, blue, alpha: times 255 and truncated one way, each
// byte over 255 the other, and every byte comes back unchanged.
TEST(OverlayColour, FloatComponents) {
  // The hex is `0xAARRGGBB`: 0.999 × 255 = 254.7 gives FE, 0.004 × 255 = 1.02 gives 01, and 0.0039
  // × 255 = 0.99 gives 00.
  const struct {
    float red, green, blue, alpha;
    uint32_t argb;
  } cases[] = {
      {1.0f, 0.0f, 0.0f, 1.0f, 0xFFFF0000u},
      {0.0f, 0.5f, 0.25f, 0.5f, 0x7F007F3Fu},  // 127.5, 63.75 truncated
      {0.999f, 0.004f, 0.0039f, 0.0f, 0x00FE0100u},
      // Outside 0..1, or not a number: the nearer end.
      {2.0f, -1.0f, std::nanf(""), 1.5f, 0xFFFF0000u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(COverlayColour::FromFloats(c.red, c.green, c.blue, c.alpha), c.argb)
        << std::hex << c.argb;
  }
  // `ToFloats` divides each byte by 255: green 0x33 = 51 gives 51/255, and alpha 0x80 gives
  // 128/255.
  float red = 0, green = 0, blue = 0, alpha = 0;
  COverlayColour::ToFloats(0x80FF3300u, red, green, blue, alpha);
  EXPECT_FLOAT_EQ(red, 1.0f);
  EXPECT_FLOAT_EQ(green, 51 / 255.0f);
  EXPECT_FLOAT_EQ(blue, 0.0f);
  EXPECT_FLOAT_EQ(alpha, 128 / 255.0f);
  // Every byte value passes through alpha and green, its complement through red, and its XOR with
  // 0x5A through blue. Truncation must therefore never lose a step on the way back.
  for (uint32_t byte = 0; byte < 256; ++byte) {
    const uint32_t argb = byte << 24 | (255 - byte) << 16 | byte << 8 | (byte ^ 0x5A);
    COverlayColour::ToFloats(argb, red, green, blue, alpha);
    EXPECT_EQ(COverlayColour::FromFloats(red, green, blue, alpha), argb) << std::hex << argb;
  }
}

// An empty `CScreenPoints` keeps its sentinel bounds, and `ComputeBounds` returns null.
TEST(ScreenGeometry, BoundsAndTransform) {
  CScreenPoints points;
  EXPECT_EQ(points.left, INT32_MAX);
  EXPECT_EQ(points.ComputeBounds(), nullptr);
  EXPECT_EQ(points.right, 0);
  points.Append({10.7f, -3.2f});
  points.Append({-4.5f, 8.9f});
  // `ComputeBounds` returns the first point and truncates toward zero: 10.7 gives 10, -4.5 gives
  // -4, -3.2 gives -3 and 8.9 gives 8.
  const ScreenPointF* first = points.ComputeBounds();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->x, 10.7f);
  EXPECT_EQ(points.left, -4);
  EXPECT_EQ(points.right, 10);
  EXPECT_EQ(points.top, -3);
  EXPECT_EQ(points.bottom, 8);
  // `Clear` drops the points and resets the bounds to their sentinels.
  points.Clear();
  EXPECT_TRUE(points.points.empty());
  EXPECT_FALSE(points.has_points);
  EXPECT_EQ(points.bottom, INT32_MAX);

  const vd::ui::Rect world{-8, 4, 16, 20};
  EXPECT_EQ((CScreenTransform{1, 10.9f, -5.5f}.Apply(world)), (vd::ui::Rect{-6, 3, 42, 35}));
  // A negative first field shifts right by 2 with no offset: -8 gives -2, and 4, 16 and 20 give 1,
  // 4 and 5.
  EXPECT_EQ((CScreenTransform{-2, 0.0f, 0.0f}.Apply(world)), (vd::ui::Rect{-2, 1, 4, 5}))
      << "arithmetic shift of negative coordinates";
}

}  // namespace
