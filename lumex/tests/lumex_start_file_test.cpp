/*
 * Tests how the chart program's start file is read. It checks a round trip through the encoder,
 * refuses byte layouts that cannot hold the points they count, and refuses path points off the
 * globe with an error that names the point.
 */
#include "lumex/lumex_start_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "corvex/lumex_handover.h"

namespace {

TEST(LumexStartFileTest, ReadsWhatTheChartProgramWrites) {
  // The path has an empty elevation path and non-ASCII bytes. The decoded chart path comes back
  // with its backslashes turned into forward slashes and its other bytes unchanged.
  const auto bytes = EncodeLumexStartFile("C:\\Charts\\Caf\xC3\xA9.qct", "",
                                          {CLatLon(50.5, -4.25), CLatLon(-33.75, 151.125)});
  ASSERT_TRUE(bytes);
  const auto file = DecodeLumexStartFile(*bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->chart_path, "C:/Charts/Caf\xC3\xA9.qct");
  EXPECT_EQ(file->elevation_path, "");
  ASSERT_EQ(file->points.size(), 2u);
  EXPECT_EQ(file->points[0].lat, 50.5);
  EXPECT_EQ(file->points[0].lon, -4.25);
  EXPECT_EQ(file->points[1].lat, -33.75);
  EXPECT_EQ(file->points[1].lon, 151.125);
}

// Builds the decoder's layout by hand: two NUL-ended paths (12 bytes), then the point count as a
// 4-byte integer in native byte order. Each point after it is 16 bytes.
std::string Header(int32_t n) {
  std::string bytes("a.qct\0e.qed\0", 12);
  bytes.append(reinterpret_cast<const char*>(&n), 4);
  return bytes;
}

TEST(LumexStartFileTest, RefusesFilesThatDoNotHoldTheirPoints) {
  const std::string point(16, '\0');
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no points", Header(0)},
      {"negative count", Header(-1) + point},
      {"a point short", Header(2) + point},
      {"a point cut", Header(1) + point.substr(0, 15)},
      {"count cut", Header(1).substr(0, 14)},
      {"huge count", Header(0x7FFFFFFF) + point},
      {"second path unended", std::string("a.qct\0e.qed", 11)},
      {"empty", ""},
  };
  // Each case is refused, even a count of zero. A header counting one point followed by exactly
  // one 16-byte point is read, so the refusals come from the byte shapes alone.
  for (const auto& c : cases) EXPECT_FALSE(DecodeLumexStartFile(c.bytes)) << c.what;
  EXPECT_TRUE(DecodeLumexStartFile(Header(1) + point));
}

std::string Point(double lat, double lon) {
  std::string bytes(16, '\0');
  std::memcpy(bytes.data(), &lat, 8);
  std::memcpy(bytes.data() + 8, &lon, 8);
  return bytes;
}

// A path point that is no position on the globe makes no scene: the file is refused and the
// error names the point.
TEST(LumexStartFileTest, RefusesPointsOffTheGlobeAndSaysWhich) {
  const struct {
    const char* what;
    double lat;
    double lon;
    const char* error;  // null: read
  } cases[] = {
      {"NaN", std::nan(""), 1.0, "point 2 of the path (latitude nan, longitude 1) is not on the globe"},
      {"infinity", 1.0, -HUGE_VAL, "point 2 of the path (latitude 1, longitude -inf) is not on the globe"},
      {"1e308", 1e308, 1.0, "point 2 of the path (latitude 1e+308, longitude 1) is not on the globe"},
      {"longitude 181", 0.0, 181.0, "point 2 of the path (latitude 0, longitude 181) is not on the globe"},
      {"the poles and the date line", -90.0, 180.0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    // The first point is valid, so an error naming point 2 shows that points are counted from 1.
    const auto file = DecodeLumexStartFile(Header(2) + Point(50, 1) + Point(c.lat, c.lon), &error);
    EXPECT_EQ(file.has_value(), c.error == nullptr);
    EXPECT_EQ(error, c.error ? c.error : "");
  }
}

}  // namespace
