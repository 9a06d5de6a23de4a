/*
 * Reads tiled charts, whose tiles are found in the chart file through the header's tile grid by
 * file().WithTile. GetAreaDataSize adds up the encoded sizes of the tiles whose 64-pixel squares
 * touch a polygon. ReadTile decodes one tile at a zoom shift, and fills tiles outside the grid
 * with index 1.
 */
#include "charts/old_quick_chart1.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

int64_t COldQuickChart1::GetAreaDataSize(std::span<const PlanePoint> polygon) {
  if (polygon.empty()) return 0;
  int min_x = INT_MAX, min_y = INT_MAX, max_x = INT_MIN, max_y = INT_MIN;
  for (const PlanePoint& p : polygon) {
    const int x = TruncatePixelToInt(p.x);
    const int y = TruncatePixelToInt(p.y);
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    min_y = std::min(min_y, y);
    max_y = std::max(max_y, y);
  }
  // The bounding box only narrows the loop, and SquareTouchesPolygon decides each tile. Division
  // truncates toward zero, so a point up to 63 pixels left of or above the chart still brings in
  // column or row 0. A box with every corner NaN gives INT_MIN maxima, a negative last tile and an
  // empty loop.
  const int first_col = std::max(0, min_x / kTileSide);
  const int first_row = std::max(0, min_y / kTileSide);
  const int last_col = std::min(max_x / kTileSide, header().width - 1);
  const int last_row = std::min(max_y / kTileSide, header().height - 1);
  int64_t total = 0;
  for (int row = first_row; row <= last_row; ++row) {
    for (int col = first_col; col <= last_col; ++col) {
      if (!SquareTouchesPolygon(double(col) * kTileSide, double(row) * kTileSide, kTileSide,
                                polygon)) {
        continue;
      }
      total += int64_t(file().WithTile(header(), col, row, [](const QctFileView::Tile& tile) {
        return TileEncodedSize(tile.bytes, tile.offset);
      }));
    }
  }
  return total;
}

int COldQuickChart1::ReadTile(int col, int row, int shift,
                              std::span<uint8_t, kTilePixels> buffer) {
  // Stored rows filled: 64 >> shift rows of 64 bytes, e.g. shift 2 gives 16 rows. Shifts outside
  // 0..6 are clamped.
  const int rows = kTileSide >> std::clamp(shift, 0, 6);
  // (An open chart is never a reference file, whose tiles would read as index 1 too.)
  if (col < 0 || row < 0 || col >= header().width || row >= header().height) {
    std::memset(buffer.data(), 1, size_t(rows) * kTileSide);
    return 0;
  }
  // Index 0 where the bytes can't be reached.
  file().WithTile(header(), col, row, [&](const QctFileView::Tile& tile) {
    return DecodeTile(tile.bytes, buffer, rows);
  });
  return 0;
}
