/*
 * Opens a QED elevation file by checking its header against the file's size and reading the whole
 * tile offset table, then answers sample, height and slope lookups by reading each tile's bytes
 * the first time a lookup needs them and keeping them in a cache shared by all threads. Lookups
 * are only answered after a successful Open. Every failure in Open goes through Fail, which closes
 * the object, so a failed Open leaves nothing loaded. All file reads pass through ReadAt so the
 * watch's record notes them, and ExportPolygon reuses TileAt to copy the tiles a polygon touches
 * into a new file with a refitted georeference.
 */
#include "charts/elevation_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <tuple>
#include <vector>

#include "charts/chart_reader_services.h"
#include "platform/os/numbers.h"
#include "geodesy/georef_fitter.h"
#include "geodesy/plane_geometry.h"

namespace {

// Integer cell and fraction of a grid coordinate; false when it is far outside any grid an
// int can index (or not a number), which the caller treats as "no sample".
template <class Real>
bool SplitCoordinate(Real v, int& cell, Real& fraction) {
  // Written as a negated test so that NaN, for which every comparison is false, is refused too.
  // The lower bound of -4 lets slightly negative positions through; GetSample then reports their
  // negative cells as missing. The upper bound leaves room for the +1 and +2 offsets of the
  // callers.
  if (!(v >= Real(-4) && v < Real(INT_MAX / 2))) return false;
  // floor rather than truncation keeps the fraction in [0, 1): -0.5 gives cell -1 and fraction
  // 0.5, not cell 0 and fraction -0.5.
  cell = static_cast<int>(std::floor(v));
  fraction = v - Real(cell);
  return true;
}

// Truncation toward zero of a polygon's grid extent, held well inside the int range.
int64_t TruncClamped(double v) { return static_cast<int64_t>(std::clamp(v, -1e15, 1e15)); }

}  // namespace

CElevationFile::~CElevationFile() { Close(); }

void CElevationFile::Close() {
  file_.Close();
  watch_.Stop();
  size_ = 0;
  header_ = {};
  offsets_.clear();
  offsets_.shrink_to_fit();
  path_.clear();
  loaded_ = false;
  // Only the tile cache is guarded by tiles_mutex_; the other fields are reset without a lock.
  const std::lock_guard lock(tiles_mutex_);
  tiles_.clear();
  tile_bytes_ = 0;
}

// Only the first "%s" is replaced by the path, and the rest is shown as it stands, so callers that
// format through FormatC write "%%s" to leave a literal "%s" here. The text is built before Close
// empties path_.
bool CElevationFile::Fail(const char* format) {
  std::string text = format;
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path_);
  Close();
  ShowChartReaderError(text);
  return false;
}

bool CElevationFile::Open(const std::string& path) {
  Close();
  // No message here, and path_ stays empty because it is set only after the file opened.
  if (!file_.Open(path, vd::os::File::Mode::Read)) return false;
  path_ = path;
  const int64_t size = file_.Size();
  if (size < static_cast<int64_t>(kQedHeaderSize)) {
    // An empty file or one cut inside its header (a download that stopped) holds no heights.
    return Fail(size == 0 ? "The elevation file \"%s\" is empty: it holds no heights."
                          : vd::os::FormatC("The elevation file \"%%s\" is cut short: it ends "
                                            "inside its header (%lld of %zu bytes).",
                                            static_cast<long long>(size), kQedHeaderSize)
                                .c_str());
  }
  size_ = static_cast<uint64_t>(size);
  // The watch starts only after the size check, so it records the length that size_ holds.
  if (!watch_.Start(path, file_)) return Fail("Could not open file: \"%s\"");
  if (ReadAt(&header_, kQedHeaderSize, 0) != int64_t(kQedHeaderSize)) {
    return Fail("Could not open file: \"%s\"");  // shrunk
  }
  if (header_.magic != kQedMagic) return Fail("Not a QED file: \"%s\"");
  if (header_.version > 0) return Fail("QED file is newer version: \"%s\"");
  // The sizes must describe a grid whose offset table lies in the file and whose sample
  // coordinates (plus the two-sample margin of the slope) fit an int.
  const int64_t n = header_.tile_size;
  const int64_t rows = header_.rows;
  const int64_t columns = header_.columns;
  // The header fields are widened to int64_t first, so the products in the next tests cannot
  // overflow int32.
  if (n < 1 || rows < 0 || columns < 0) {
    return Fail(vd::os::FormatC("The elevation file \"%%s\" is damaged: its header gives tiles "
                                "of %d samples a side, %d x %d tiles.",
                                header_.tile_size, header_.columns, header_.rows)
                    .c_str());
  }
  // Keeping columns * n and rows * n at or below INT_MAX / 2 lets grid_width and grid_height
  // multiply in int without overflow and leaves room for the sample offsets of the slope.
  if (n > kQedMaxTileSize || n * columns > INT_MAX / 2 || n * rows > INT_MAX / 2) {
    return Fail(vd::os::FormatC("The elevation grid of \"%%s\" is too large to be read: tiles of "
                                "%d samples, %d x %d tiles (at most %d samples a side).",
                                header_.tile_size, header_.columns, header_.rows,
                                kQedMaxTileSize).c_str());
  }
  // Four bytes per offset: for 2 rows of 3 columns the table needs 24 bytes, so the file must hold
  // at least 368.
  if (kQedHeaderSize + 4 * rows * columns > size_) {
    return Fail("The elevation file \"%s\" is cut short: its tile table ends past the end of "
                "the file.");
  }
  try {
    // resize throws std::bad_alloc when the table cannot be allocated; that is reported rather
    // than propagated.
    offsets_.resize(static_cast<size_t>(rows * columns));
  } catch (const std::bad_alloc&) {
    return Fail("File too big: \"%s\"\nPlease close some map windows");
  }
  const size_t table_bytes = offsets_.size() * sizeof(uint32_t);
  if (ReadAt(offsets_.data(), table_bytes, kQedHeaderSize) != int64_t(table_bytes)) {
    return Fail("The elevation file \"%s\" is cut short: its tile table ends past the end of "
                "the file.");
  }
  // Set before the centre is computed because grid_width and grid_height return 0 while loaded_ is
  // false; Fail below clears it again.
  loaded_ = true;
  double centre_lat;
  // The longitude at the grid's centre, from the inverse polynomial, becomes the wrap reference
  // that LatLonToGrid uses for every later lookup.
  GridToLatLon(grid_width() / 2.0, grid_height() / 2.0, centre_lat, centre_lon_);
  if (!std::isfinite(centre_lat) || !std::isfinite(centre_lon_)) {
    return Fail("The elevation file \"%s\" places its grid nowhere: its georeference is "
                "damaged.");
  }
  // Runs only once every check has passed, so it reports on a file that did open.
  TellMissingTiles();
  return true;
}

void CElevationFile::TellMissingTiles() const {
  // The file opens with the heights it has; the user hears of the places it has none for.
  if (!tell_missing_tiles_) return;
  const auto tell = [](const std::string& text) { ShowChartReaderError(text); };
  const int64_t tiles = int64_t{header_.rows} * header_.columns;
  int64_t absent = 0;
  int64_t unreadable = 0;
  for (int row = 0; row < header_.rows; ++row) {
    for (int column = 0; column < header_.columns; ++column) {
      // An offset of 0 marks an absent tile. For a stored tile TileLength reads its first byte, so
      // this loop makes one read per stored tile.
      if (TileOffset(column, row) == 0) {
        ++absent;
      } else if (TileLength(column, row) == 0) {
        ++unreadable;
      }
    }
  }
  // Only one message is shown, chosen in this order. A file with some absent tiles and no
  // unreadable ones gets no message at all.
  if (tiles == 0) {
    tell("The elevation file \"" + path_ + "\" holds no heights: its grid has no tiles.");
  } else if (unreadable > 0) {
    tell(vd::os::FormatC("The elevation file \"%s\" is cut short or damaged: %lld of its "
                              "%lld tiles lie past its end or cannot be read, and have no heights.",
                              path_.c_str(), static_cast<long long>(unreadable),
                              static_cast<long long>(tiles)));
  } else if (absent == tiles) {
    tell("The elevation file \"" + path_ + "\" holds no heights: none of its tiles is "
              "stored.");
  }
}

int64_t CElevationFile::ReadAt(void* out, size_t count, uint64_t offset) const {
  const int64_t got = file_.PRead(out, count, offset);
  // Only reads that returned bytes are noted, and with the count actually read, which may be less
  // than asked for.
  if (got > 0 && watch_.record()) {
    watch_.record()->Note(offset, std::span(static_cast<const uint8_t*>(out), size_t(got)));
  }
  return got;
}

FileChangeReport CElevationFile::CheckFile() { return watch_.Check(file_); }

int CElevationFile::grid_width() const { return loaded_ ? header_.columns * header_.tile_size : 0; }
int CElevationFile::grid_height() const { return loaded_ ? header_.rows * header_.tile_size : 0; }

// Out-of-range tiles and a closed file give 0, the same value as an absent tile, so callers need
// only one test.
uint32_t CElevationFile::TileOffset(int tile_column, int tile_row) const {
  if (!loaded_ || tile_row < 0 || tile_column < 0 || tile_row >= header_.rows ||
      tile_column >= header_.columns) {
    return 0;
  }
  return offsets_[static_cast<size_t>(tile_row) * header_.columns + tile_column];
}

uint64_t CElevationFile::TileLength(int tile_column, int tile_row) const {
  const uint64_t offset = TileOffset(tile_column, tile_row);
  uint8_t bits = 0;
  // offset + 3 covers w and the base. Example: n = 4 and w = 5 give 3 + (5 * 16 + 7) / 8 = 13
  // bytes; w = 0 gives 3 bytes.
  if (offset == 0 || offset + 3 > size_ || ReadAt(&bits, 1, offset) != 1) return 0;
  const uint64_t n = header_.tile_size;
  const uint64_t length = 3 + (uint64_t{bits} * n * n + 7) / 8;
  if (bits > kQedMaxSampleBits || offset + length > size_) return 0;
  return length;
}

CElevationFile::TileBytes CElevationFile::TileAt(int tile_column, int tile_row) const {
  // Absent tiles return null without touching the cache.
  if (TileOffset(tile_column, tile_row) == 0) return nullptr;
  // The same row-major index as the offset table.
  const uint64_t key = static_cast<uint64_t>(tile_row) * header_.columns + tile_column;
  {
    const std::lock_guard lock(tiles_mutex_);
    // A cached null entry is returned too, so a tile found unreadable is not read again until the
    // cache is emptied.
    if (const auto it = tiles_.find(key); it != tiles_.end()) return it->second;
  }
  // Read outside the lock; two threads that want the same new tile both read it.
  TileBytes bytes;
  if (const uint64_t length = TileLength(tile_column, tile_row); length > 0) {
    // The vector is zero-filled, so the kTilePadding bytes after the tile are zero.
    auto read =
        std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(length) + kTilePadding, 0);
    // The file may have been cut since its first byte was read: then the tile has no heights.
    if (ReadAt(read->data(), length, TileOffset(tile_column, tile_row)) ==
            int64_t(length) &&
        (*read)[0] <= kQedMaxSampleBits &&
        3 + (uint64_t{(*read)[0]} * header_.tile_size * header_.tile_size + 7) / 8 == length) {
      bytes = std::move(read);
    }
  }
  const std::lock_guard lock(tiles_mutex_);
  // The cache is emptied all at once, before the new entry is added; callers still holding a
  // shared_ptr keep their tile.
  if (tile_bytes_ > kKeptTileBytes) {
    tiles_.clear();
    tile_bytes_ = 0;
  }
  // If another thread added this key while the tile was being read, emplace keeps that entry and
  // both callers get it. The bytes are counted only for a new, non-null entry.
  const auto [it, added] = tiles_.emplace(key, bytes);
  if (added && bytes) tile_bytes_ += bytes->size();
  return it->second;
}

int CElevationFile::GetSample(int x, int y, bool* ok) const {
  // The upper bounds are checked by TileOffset, which gives 0 and so a null tile.
  if (loaded_ && x >= 0 && y >= 0) {
    const int n = header_.tile_size;
    if (const TileBytes tile = TileAt(x / n, y / n)) {
      const int bits = (*tile)[0];
      int16_t base;
      // memcpy reads the base without assuming it is aligned.
      std::memcpy(&base, tile->data() + 1, sizeof base);
      // Example: n = 4, x = 9, y = 6 is tile (2, 1) with index 2 * 4 + 1 = 9; with w = 5 it starts
      // at bit 45, which is byte 5 after the 3 header bytes, shifted by 5.
      const uint64_t index = static_cast<uint64_t>(y % n) * static_cast<uint64_t>(n) + x % n;
      const uint64_t bit = index * bits;
      // The three-byte window may reach past the tile's last byte into the zero bytes
      // kept after it (the field itself always lies inside the tile).
      const uint8_t* data = tile->data() + 3 + bit / 8;
      uint32_t window = 0;
      for (size_t i = 0; i < 3; ++i) window |= uint32_t{data[i]} << (8 * i);
      // A shift of at most 7 plus at most 17 bits fits the 24-bit window. When w is 0 the mask is
      // 0 and the height is the base.
      const uint32_t field = (window >> (bit % 8)) & ((1u << (bits & 31)) - 1);
      return base + static_cast<int>(field);
    }
  }
  if (ok) *ok = false;
  return kNoElevation;
}

float CElevationFile::GetHeight(double lat, double lon) const {
  if (!loaded_) return kNoElevation;
  double x, y, fx, fy;
  int x0, y0;
  LatLonToGrid(lat, lon, x, y);
  if (!SplitCoordinate(x, x0, fx) || !SplitCoordinate(y, y0, fy)) return kNoElevation;
  // ok is only ever cleared by GetSample, so one missing sample of the four makes the height
  // missing.
  bool ok = true;
  const double s00 = GetSample(x0, y0, &ok);
  const double s01 = GetSample(x0, y0 + 1, &ok);
  const double s10 = GetSample(x0 + 1, y0, &ok);
  const double s11 = GetSample(x0 + 1, y0 + 1, &ok);
  if (!ok) return kNoElevation;
  // Example: fx = 0.25 and fy = 0 give 0.75 * s00 + 0.25 * s10.
  return static_cast<float>((s00 * (1 - fx) + s10 * fx) * (1 - fy) +
                            (s01 * (1 - fx) + s11 * fx) * fy);
}

void CElevationFile::GetSlope(double lat, double lon, int16_t* out) const {
  *out = 0;
  if (!loaded_) return;
  double xd, yd;
  LatLonToGrid(lat, lon, xd, yd);
  float fx, fy;
  int x0, y0;
  if (!SplitCoordinate(static_cast<float>(xd), x0, fx) ||
      !SplitCoordinate(static_cast<float>(yd), y0, fy)) {
    return;
  }
  bool ok = true;
  float row[2][4];
  for (int r = 0; r < 2; ++r) {
    // Columns x0 - 1 to x0 + 2 of rows y0 and y0 + 1.
    for (int c = 0; c < 4; ++c) row[r][c] = static_cast<float>(GetSample(x0 - 1 + c, y0 + r, &ok));
  }
  if (!ok) return;
  // a is the difference from column x0 - 1 to x0 + 1 (centred on x0) and b is the one centred on
  // x0 + 1, in row y0; c and d are the same in row y0 + 1. Example: heights rising 10 per sample
  // give a = b = c = d = 20 and a slope of 20.
  const float a = row[0][2] - row[0][0], b = row[0][3] - row[0][1];
  const float c = row[1][2] - row[1][0], d = row[1][3] - row[1][1];
  const float slope = (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
  // Samples of up to 17 bits can differ by more than 16 bits hold.
  *out = static_cast<int16_t>(std::clamp(std::trunc(slope), float(INT16_MIN), float(INT16_MAX)));
}

void CElevationFile::LatLonToGrid(double lat, double lon, double& x, double& y) const {
  std::tie(x, y) = header_.georef.LatLonToPixel(lat, lon, centre_lon_);
}

void CElevationFile::GridToLatLon(double x, double y, double& lat, double& lon) const {
  // Evaluates the inverse polynomial directly, with no longitude wrapping.
  std::tie(lat, lon) = EvalCubicPolynomial2D(header_.georef.inverse, x, y);
}

double CElevationFile::NauticalMilesPerCell(double x, double y) const {
  return header_.georef.ScaleAt(x, y);
}

bool CElevationFile::ExportPolygon(const std::string& out_path, const GeoPoint* points,
                                   int count) const {
  if (!loaded_ || points == nullptr || count < 1) return false;
  std::vector<PlanePoint> ring;
  ring.reserve(count + 1);
  // The polygon's extent in source grid coordinates, used to pick the tile range.
  double min_x = 1e100, max_x = -1e100, min_y = 1e100, max_y = -1e100;
  for (int i = 0; i < count; ++i) {
    PlanePoint p;
    LatLonToGrid(points[i].lat, points[i].lon, p.x, p.y);
    min_x = std::min(min_x, p.x);
    max_x = std::max(max_x, p.x);
    min_y = std::min(min_y, p.y);
    max_y = std::max(max_y, p.y);
    ring.push_back(p);
  }
  if (points[0].lat != points[count - 1].lat || points[0].lon != points[count - 1].lon) {
    ring.push_back(ring.front());
  }
  const int64_t n = header_.tile_size;
  // Negative starts are raised to tile 0.
  const int64_t first_col = std::max<int64_t>(0, TruncClamped(min_x) / n);
  const int64_t first_row = std::max<int64_t>(0, TruncClamped(min_y) / n);
  // Subtracting 1 keeps a maximum that lies exactly on a tile edge out of the next tile: with n =
  // 100 and max_x = 300, (300 - 1) / 100 = 2, so tiles 0 to 2.
  const int64_t last_col = std::min<int64_t>((TruncClamped(max_x) - 1) / n, header_.columns - 1);
  const int64_t last_row = std::min<int64_t>((TruncClamped(max_y) - 1) / n, header_.rows - 1);
  if (last_row < first_row || last_col < first_col) return false;

  const auto fail_output = [&] {
    ShowChartReaderError("Failed to open output file: " + out_path);
    return false;
  };
  // Replacing the file this object reads from would pull the data from under its own lookups.
  const std::optional<vd::os::FileIdentity> source = vd::os::IdentifyFile(path_);
  // The comparison is made only when the source's identity could be had.
  if (source && source == vd::os::IdentifyFile(out_path)) return fail_output();

  // Copies the source header; only the tile counts, the reserved field and the georeference are
  // changed.
  QedHeader out = header_;
  out.rows = static_cast<int32_t>(last_row - first_row + 1);
  out.columns = static_cast<int32_t>(last_col - first_col + 1);
  out.reserved = 0;
  // The new grid's origin is the first kept tile's corner: n = 100 and first_col = 3 make new x 0
  // the old x 300.
  const double shift_x = static_cast<double>(n * first_col);
  const double shift_y = static_cast<double>(n * first_row);
  double residual;
  FitPolynomialFromMapping(
      out.georef, static_cast<int>(n * out.columns), static_cast<int>(n * out.rows),
      [&](int x, int y, double& lat, double& lon) {
        GridToLatLon(x + shift_x, y + shift_y, lat, lon);
        return true;
      },
      residual);
  // A singular fit keeps nothing, which would leave the source's georeference in place.
  if (residual >= kSingularFitResidual) return false;

  vd::os::AtomicFileWriter writer;
  if (!writer.Open(out_path)) return fail_output();
  // Zero-filled, so tiles that are skipped stay absent. It is written now to reserve its place and
  // rewritten at the end, once the offsets are known.
  std::vector<uint32_t> table(static_cast<size_t>(out.rows) * out.columns, 0);
  const size_t table_bytes = table.size() * sizeof(uint32_t);
  vd::os::File& file = writer.file();
  if (!file.Write(&out, kQedHeaderSize) || !file.Write(table.data(), table_bytes)) return false;
  uint64_t position = kQedHeaderSize + table_bytes;
  for (int64_t row = first_row; row <= last_row; ++row) {
    for (int64_t col = first_col; col <= last_col; ++col) {
      // Only the tiles that the polygon touches are copied.
      if (!SquareTouchesPolygon(double(n * col), double(n * row), double(n), ring)) continue;
      const TileBytes tile = TileAt(static_cast<int>(col), static_cast<int>(row));
      // Absent or unreadable tiles are skipped and keep their 0 offset.
      if (!tile) continue;
      const uint64_t bytes = tile->size() - kTilePadding;  // without the zero bytes after it
      if (position > UINT32_MAX) return false;  // the offsets are 32-bit
      table[(row - first_row) * out.columns + (col - first_col)] = static_cast<uint32_t>(position);
      if (!file.Write(tile->data(), bytes)) return false;
      position += bytes;
    }
  }
  // PWrite writes the finished table over the reserved place just after the header; Commit is
  // reached only when that write succeeds.
  return file.PWrite(table.data(), table_bytes, kQedHeaderSize) && writer.Commit();
}
