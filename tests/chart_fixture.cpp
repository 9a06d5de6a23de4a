/*
 * Generates chart files for tests, and the values a reader of those files should give back.
 * WriteChartFixture reserves zeroed space for the header and tile index. It then appends the
 * extension, outline, datum shift, texts and tiles, keeping each offset, and finally writes the
 * header, index and extension block back over the reserved space. FixturePixel is the one source
 * of pixels for both the written tiles and FixtureViewIndex, so an expected view index matches
 * what was encoded.
 */
#include "tests/chart_fixture.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "charts/qct_file_view.h"
#include "charts/qct_writer.h"
#include "charts/tile_codec.h"
#include "geodesy/georef_fitter.h"
#include "platform/os/files.h"

namespace vd::test {

namespace {

// Views the object's own bytes in memory order, so the file receives the struct exactly as the
// host lays it out.
template <class T>
std::span<const uint8_t> BytesOf(const T& value) {
  return std::span(reinterpret_cast<const uint8_t*>(&value), sizeof value);
}

// Views the elements, not the vector object; an empty vector gives an empty span and so appends
// nothing.
template <class T>
std::span<const uint8_t> BytesOf(const std::vector<T>& values) {
  return std::span(reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(T));
}

}  // namespace

// Coefficient 0 is the constant, 1 and 2 the two inputs. Example with north 50, west -5 and
// degrees 1/3600: pixel (3600, 0) maps to lon -4 and lat 50, and lon -4 maps back to x = (-4 + 5)
// * 3600 = 3600.
GeorefPolynomial ChartFixture::LinearGeoref(double north, double west, double degrees) {
  GeorefPolynomial g;
  g.forward.first[0] = -west / degrees;  // x = (lon - west) / degrees
  g.forward.first[2] = 1.0 / degrees;
  g.forward.second[0] = north / degrees;  // y = (north - lat) / degrees
  g.forward.second[1] = -1.0 / degrees;
  g.inverse.first[0] = north;  // lat = north - y * degrees
  g.inverse.first[2] = -degrees;
  g.inverse.second[0] = west;  // lon = west + x * degrees
  g.inverse.second[1] = degrees;
  return g;
}

// The bends are scaled by 1/s and 1/s^2, so each term's pull at the far corner grows with the
// side. At x = y = s, the three latitude bends sum to -0.09 * d * s, which is 0.09 * side pixels.
GeorefPolynomial ChartFixture::CubicGeoref(double north, double west, double degrees,
                                           int side) {
  // Terms 1, x, y, x^2, xy, y^2, x^3, x^2 y, x y^2, y^3 of the pixel (x, y).
  const double s = side;
  const double d = degrees;
  const double e = 2 * degrees;
  GeorefPolynomial g;
  g.inverse.first = {north, 0, -d, 0.06 * d / s, -0.09 * d / s, 0, 0, 0, 0, -0.06 * d / (s * s)};
  g.inverse.second = {west, e, 0, 0, 0.12 * e / s, -0.06 * e / s, 0, 0.09 * e / (s * s), 0, 0};
  GeorefPolynomial fitted;
  double residual = 0;
  const bool fit = FitPolynomialFromMapping(
      fitted, side, side,
      [&g](int x, int y, double& lat, double& lon) {
        std::tie(lat, lon) = EvalCubicPolynomial2D(g.inverse, x, y);
        return true;
      },
      residual);
  // A failed fit gives a default GeorefPolynomial rather than one whose forward direction was
  // never fitted.
  if (!fit) return {};
  // Only the fitted forward direction is taken; the inverse stays the hand-made cubic the fit
  // sampled.
  g.forward = fitted.forward;
  return g;
}

// Each entry takes four bytes, with the fourth left at 0. The green byte wraps for i >= 128, so
// entry 200 has green 144.
std::array<uint8_t, kQctPaletteSize> ChartFixture::TestPalette() {
  std::array<uint8_t, kQctPaletteSize> palette{};
  for (int i = 0; i < 256; ++i) {
    palette[4 * i] = uint8_t(i);
    palette[4 * i + 1] = uint8_t(2 * i);
    palette[4 * i + 2] = uint8_t(255 - i);
  }
  return palette;
}

// Any blend of a region yields its smallest index, for example T[5][9] = T[9][5] = 5.
std::array<uint8_t, kQctBlendTableSize> ChartFixture::TestBlendTable() {
  std::array<uint8_t, kQctBlendTableSize> blend{};
  for (int a = 0; a < kQctColours; ++a) {
    for (int b = 0; b < kQctColours; ++b) blend[a * kQctColours + b] = uint8_t(std::min(a, b));
  }
  return blend;
}

// Both operands are below kQctColours, so the result stays in range. T[8][0] = 6 while T[0][8] =
// 2.
std::array<uint8_t, kQctBlendTableSize> ChartFixture::SkewedBlendTable() {
  std::array<uint8_t, kQctBlendTableSize> blend{};
  for (int a = 0; a < kQctColours; ++a) {
    for (int b = 0; b < kQctColours; ++b) blend[a * kQctColours + b] = uint8_t((3 * a + b) / 4);
  }
  return blend;
}

// For example, pixel (9, 17) is (1 + 6 + 153) % 128 = 32.
std::vector<uint8_t> ChartFixture::TestImage(int width_px, int height_px) {
  std::vector<uint8_t> image(size_t(width_px) * size_t(height_px));
  for (int y = 0; y < height_px; ++y) {
    for (int x = 0; x < width_px; ++x) {
      image[size_t(y) * size_t(width_px) + size_t(x)] =
          uint8_t((x / 8 + 3 * (y / 8) + x * y) % kQctColours);
    }
  }
  return image;
}

// Rows of a supplied image are width * kTileSide pixels long. x and y must lie on the chart, as
// both callers ensure.
uint8_t FixturePixel(const ChartFixture& chart, int x, int y) {
  if (!chart.image.empty()) {
    return chart.image[size_t(y) * size_t(chart.width) * kTileSide + size_t(x)];
  }
  return uint8_t((x / 8 + 3 * (y / 8) + x * y) % kQctColours);
}

uint8_t FixtureViewIndex(const ChartFixture& chart, int64_t x, int64_t y, int level) {
  const auto p = [&chart](int64_t px, int64_t py) -> uint8_t {
    // The extent is computed in 64 bits so that coordinates far off the chart compare without
    // wrapping. Off-chart samples still take part in blends, as index 1.
    if (px < 0 || py < 0 || px >= int64_t(chart.width) * kTileSide ||
        py >= int64_t(chart.height) * kTileSide) {
      return 1;
    }
    return FixturePixel(chart, int(px), int(py));
  };
  if (level <= 0) return p(x, y);
  const auto t = [&chart](uint8_t a, uint8_t b) { return chart.blend[a * kQctColours + b]; };
  // At level 3, h = 4: the diagonal pair (x, y) and (x+4, y+4) is blended, then (x, y+4) with
  // (x+4, y), and finally the two results.
  const int64_t h = int64_t(1) << (level - 1);
  return t(t(p(x, y), p(x + h, y + h)), t(p(x, y + h), p(x + h, y)));
}

// Palette bytes are blue, green, red in that order. With TestPalette, index 1 gives 0xFFFE0201.
uint32_t FixtureColour(const ChartFixture& chart, uint8_t index) {
  const size_t i = size_t(index) * 4;
  return 0xFF000000u | uint32_t(chart.palette[i + 2]) << 16 | uint32_t(chart.palette[i + 1]) << 8 |
         chart.palette[i];
}

bool WriteChartFixture(const std::string& path, const ChartFixture& chart) {
  vd::os::AtomicFileWriter file;
  if (!file.Open(path)) return false;
  QctWriter out(file.file());

  QuickChartHeader header;
  header.magic = chart.magic;
  header.version = chart.version;
  header.width = chart.width;
  header.height = chart.height;
  header.flags = chart.flags;
  header.original_size = chart.original_size;
  header.original_time = chart.original_time;
  header.georef = chart.georef;
  header.palette = chart.palette;
  header.blend = chart.blend;
  // The header and index are zeros for now; WriteAt fills them at the end, once every offset they
  // hold is known.
  out.AppendZeros(kQctHeaderSize);
  // Negative sizes give an empty index, while the header still states them.
  const size_t tiles = size_t(std::max(chart.width, 0)) * size_t(std::max(chart.height, 0));
  std::vector<uint32_t> index(tiles);
  out.AppendZeros(4 * tiles);

  QuickChartExtension extension;
  // The extension flag alone is enough to get an empty extension block.
  const bool has_extension = chart.extension || !chart.map_type.empty() ||
                             !chart.disk_label.empty() || !chart.aux_text.empty() ||
                             chart.datum_shift || !chart.online_address.empty();
  if (has_extension) header.extension = out.AppendZeros(kQctExtensionSize);
  if (!chart.outline.empty()) {
    out.Align8();
    header.outline_count = int32_t(chart.outline.size());
    header.outline = out.Append(BytesOf(chart.outline));
  }
  if (chart.datum_shift) {
    out.Align8();
    extension.datum_shift = out.Append(BytesOf(*chart.datum_shift));
  }
  for (const auto& [field, text] : chart.texts) header.SetTextOffset(field, QctAppendString(text, out));
  extension.map_type = QctAppendString(chart.map_type, out);
  extension.disk_label = QctAppendString(chart.disk_label, out);
  extension.aux_text = QctAppendString(chart.aux_text, out);
  if (!chart.online_address.empty()) {
    const QctOnlineSource source{sizeof(QctOnlineSource), QctAppendString(chart.online_address, out)};
    extension.online_source = out.Append(BytesOf(source));
  }

  // A reference fixture writes no tiles, so every index entry stays 0.
  if (!chart.reference) {
    std::array<uint8_t, kTilePixels> image_rows;
    std::array<uint8_t, kTilePixels> stored;
    for (int row = 0; row < chart.height; ++row) {
      for (int col = 0; col < chart.width; ++col) {
        // Each tile is gathered top row first from the image, then ReorderTileRows arranges it in
        // stored order. Index entries run row by row, at row * width + col.
        for (int y = 0; y < kTileSide; ++y) {
          for (int x = 0; x < kTileSide; ++x) {
            image_rows[size_t(y * kTileSide + x)] =
                FixturePixel(chart, col * kTileSide + x, row * kTileSide + y);
          }
        }
        ReorderTileRows(image_rows, stored);
        index[size_t(row) * size_t(chart.width) + size_t(col)] = out.AppendTile(stored);
      }
    }
  }
  out.PadToWord();
  // A file with a tile index holds 8 bytes beyond it.
  const uint64_t required = QctFileView::RequiredTiledSize(header.width, header.height).value_or(0);
  // When no required size can be computed, value_or(0) means no padding is added.
  if (out.position() < required) out.AppendZeros(size_t(required - out.position()));

  out.WriteAt(0, header.Bytes());
  out.WriteAt(kQctHeaderSize, BytesOf(index));
  // Only when a block was reserved does header.extension hold an offset to write to.
  if (has_extension) out.WriteAt(header.extension, extension.Bytes());
  // Commit is reached only when every append and write succeeded.
  return out.ok() && file.Commit();
}

}  // namespace vd::test
