/*
 * Copies the part of an old QuickChart covered by a pixel polygon into a new chart.
 * PolygonSquareRange turns the polygon's bounding box into a range of grid squares, clipped to the
 * grid. ExtractArea then chooses by the chart's kind. ExtractTiledArea writes a new QCT file with
 * its own header, tile index, outline, refitted georeference, text fields and tiles.
 * ExtractChunkStoreArea builds a new .qc3 store holding only the chunks the polygon touches,
 * through CopyStoreChunk, and copies the chart file beside it. Both report progress through the
 * task and return false when it asks to stop.
 */
#include "charts/chart_extract.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "charts/chart_file_task.h"
#include "charts/old_quick_chart.h"
#include "charts/qc3_store_format.h"
#include "charts/qct_writer.h"
#include "core/file_utils.h"
#include "core/locked_file.h"
#include "core/path_utils.h"
#include "geodesy/georef_fitter.h"
#include "geodesy/nad27_shift.h"

namespace {

// Starting bounds for the min/max search: a polygon with no points leaves the minimum above the
// maximum, so PolygonSquareRange returns nullopt.
constexpr int kBoxStart = 2000000000;
constexpr char kExtractingText[] = "Extracting map area...";
// Palette index filling the single blank tile that every tile outside the polygon shares.
constexpr uint8_t kBlankTileColour = 1;
// Store index entries beyond this are taken as blank chunks, as the chunk-store reader does.
constexpr int64_t kLargestChunkAddress = 1'000'000'000'000;

// Views an object's own bytes, for writing fixed structures exactly as laid out in memory.
template <class T>
std::span<const uint8_t> BytesOf(const T& value) {
  return {reinterpret_cast<const uint8_t*>(&value), sizeof value};
}

// Views the vector's elements, not the vector object itself.
template <class T>
std::span<const uint8_t> BytesOf(const std::vector<T>& values) {
  return {reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(T)};
}

// A datum named with "27" after its first character ("NAD27") gets its shift from the NAD27
// grids; "27..." keeps the source's shift.
bool NamesNad27(const std::string& datum) { return datum.find("27", 1) != std::string::npos; }

// Copies level `level` of chunk (row, col) of one store into another whose index holds 0 for it.
// Only what the source holds locally is copied: an absent chunk, or one whose record can't be
// read, stays absent (it can be fetched later); a blank one becomes blank. A strict copy fails
// when the source lacks words of the level. False when the copy failed.
bool CopyStoreChunk(CLockedFile& source, const QC3StoreHeader& source_header, CLockedFile& target,
                    const QC3StoreHeader& target_header, int row, int col, int level,
                    bool strict) {
  int64_t entry = ReadChunkIndexEntry(source, source_header, row, col);
  if (entry == kQc3AbsentChunk) return true;
  // Entries below kQc3BlankChunk and addresses above kLargestChunkAddress are both written as
  // blank.
  if (entry < kQc3BlankChunk || entry > kLargestChunkAddress) entry = kQc3BlankChunk;
  if (entry == kQc3BlankChunk) {
    return WriteChunkIndexEntry(target, target_header, row, col, kQc3BlankChunk);
  }
  QC3ChunkHeader chunk;
  // An unreadable or invalid chunk header leaves the target's entry at 0, so the chunk stays
  // absent there.
  if (!IsChunkAddress(entry) || !ReadChunkHeader(source, uint64_t(entry), chunk) ||
      !IsValidChunkHeader(chunk)) {
    return true;
  }
  // A lax copy takes only the words the chunk holds: for example words[level] 900 with present 600
  // copies 600 words and records present as 600.
  uint32_t words = chunk.words[level];
  if (chunk.present < words) {
    if (strict) return false;
    words = chunk.present;
  }
  std::vector<uint32_t> workspace;
  if (!ReadChunkWords(source, uint64_t(entry), words, workspace)) return true;
  chunk.present = words;
  // The new record is sized for chunk.words[0] words, whatever was copied; header and words are
  // written in one call, and the index entry is set only after both succeed.
  const int64_t address = target.Append(kQc3ChunkHeaderSize + 4 * chunk.words[0], 4);
  return address >= 0 &&
         target.WriteTwoAt(uint64_t(address), &chunk, sizeof chunk, workspace.data(),
                           size_t(words) * 4) &&
         WriteChunkIndexEntry(target, target_header, row, col, address);
}

}  // namespace

// Bounds come from the truncated pixel coordinates divided by `side`, then clamped to the grid;
// for example side 64, x from -10 to 130 and cols 10 give columns 0 to 2. Returns nullopt when
// nothing remains.
std::optional<SquareRange> PolygonSquareRange(std::span<const PlanePoint> polygon, int side,
                                              int cols, int rows) {
  int min_x = kBoxStart, min_y = kBoxStart, max_x = -kBoxStart, max_y = -kBoxStart;
  for (const PlanePoint& p : polygon) {
    min_x = std::min(min_x, TruncatePixelToInt(p.x));
    max_x = std::max(max_x, TruncatePixelToInt(p.x));
    min_y = std::min(min_y, TruncatePixelToInt(p.y));
    max_y = std::max(max_y, TruncatePixelToInt(p.y));
  }
  SquareRange range;
  range.first_col = std::max(0, min_x / side);
  range.first_row = std::max(0, min_y / side);
  range.last_col = std::min(max_x / side, cols - 1);
  range.last_row = std::min(max_y / side, rows - 1);
  if (range.last_col < range.first_col || range.last_row < range.first_row) return std::nullopt;
  return range;
}

bool COldQuickChart::ExtractArea(std::span<const PlanePoint> polygon, const std::string& new_path,
                                 const ChartFileTask& task) {
  // Charts backed by a chunk store extract into a new store; all others write a new tiled file.
  return ReadsChunkStore() ? ExtractChunkStoreArea(polygon, new_path, task)
                           : ExtractTiledArea(polygon, new_path, task);
}

// Header, index and extension space is reserved as zeros first; the outline, text, datum shift and
// tiles are appended after it; the reserved parts are filled in at the end, once their offsets and
// tile entries are known.
bool COldQuickChart::ExtractTiledArea(std::span<const PlanePoint> polygon,
                                      const std::string& new_path, const ChartFileTask& task) {
  QuickChartHeader source;  // as stored: the blend table unmasked
  if (!file().ReadHeader(source)) return false;
  const std::optional<SquareRange> range =
      PolygonSquareRange(polygon, kTileSide, source.width, source.height);
  if (!range) return false;
  vd::os::AtomicFileWriter out;
  if (!out.Open(new_path)) {
    task.Error("Failed to open output file");
    return false;
  }
  QctWriter writer(out.file());
  const auto text = [this](uint32_t field) {
    std::string value;
    GetHeaderString(field, value);
    return value;
  };
  const auto copy_text = [&](QuickChartHeader& header, QctTextField field) {
    header.SetTextOffset(field, QctAppendString(text(field), writer));
  };

  QuickChartHeader header;
  header.version = source.version;
  // Sizes count tiles; for example columns 3 to 7 give a width of 5.
  header.width = range->last_col - range->first_col + 1;
  header.height = range->last_row - range->first_row + 1;
  header.palette = source.palette;
  header.blend = source.blend;
  writer.AppendZeros(kQctHeaderSize);
  // One 32-bit entry per tile, in row order, each holding the tile's file offset.
  std::vector<uint32_t> index(size_t(header.width) * size_t(header.height));
  writer.AppendZeros(index.size() * sizeof(uint32_t));
  header.extension = writer.AppendZeros(kQctExtensionSize);

  // The polygon as the new chart's outline, in the chart's own datum.
  std::vector<double> outline;
  for (const PlanePoint& p : polygon) {
    double lat, lon;
    PixelToLatLon(p.x, p.y, lat, lon);
    // Stored as latitude, longitude pairs, so outline_count counts points, not doubles.
    outline.push_back(lat - datum_shift_lat());
    outline.push_back(lon - datum_shift_lon());
  }
  header.outline_count = int32_t(polygon.size());
  header.outline = writer.Append(BytesOf(outline));

  // The georeference refitted for the new pixel origin.
  const double origin_x = double(range->first_col) * kTileSide;
  const double origin_y = double(range->first_row) * kTileSide;
  header.georef = source.georef;
  if (source.HasGeoreference()) {
    double residual;
    // Fits the new forward polynomial over the new chart's whole pixel area by sampling the
    // source's inverse polynomial at the shifted pixels.
    FitPolynomialFromMapping(
        header.georef, header.width * kTileSide, header.height * kTileSide,
        [&source, origin_x, origin_y](int u, int v, double& lat, double& lon) {
          std::tie(lat, lon) =
              EvalCubicPolynomial2D(source.georef.inverse, u + origin_x, v + origin_y);
          return true;
        },
        residual);
  }

  for (QctTextField field : {kQctEdition, kQctUpdate, kQctCopyright, kQctScale, kQctDatum,
                             kQctDepthUnits, kQctHeightUnits, kQctProjection, kQctOriginalName}) {
    copy_text(header, field);
  }
  header.original_size = source.original_size;
  header.original_time = source.original_time;
  // Name and title are prefixed with "From "; every other text field is copied as it is.
  header.SetTextOffset(kQctName, QctAppendString("From " + text(kQctName), writer));
  header.SetTextOffset(kQctTitle, QctAppendString("From " + text(kQctTitle), writer));
  const QuickChartExtension& source_extension = extension();
  QuickChartExtension new_extension;
  new_extension.map_type = QctAppendString(file().Text(source_extension.map_type), writer);

  QctDatumShift shift{datum_shift_lat(), datum_shift_lon()};
  // For a NAD27 datum the source's shift is replaced by the grid shift taken at one point computed
  // from the new chart's size.
  if (NamesNad27(text(kQctDatum))) {
    const auto [lat, lon] = EvalCubicPolynomial2D(header.georef.inverse, header.width * 32.0,
                                                  header.height * 32.0);
    GetNad27Shift(lat, lon, shift.lat, shift.lon);  // 0 where no grid covers the centre
  }
  // The datum shift is written at an 8-byte boundary.
  writer.Align8();
  new_extension.datum_shift = writer.Append(BytesOf(shift));
  new_extension.reserved_text =
      QctAppendString(file().Text(source_extension.reserved_text), writer);
  new_extension.reserved1 = source_extension.reserved1;
  // reserved2 is carried over only for versions up to 3; otherwise it keeps the new extension's
  // default.
  if (source.version <= 3) new_extension.reserved2 = source_extension.reserved2;
  header.flags = source.flags;
  header.reserved = source.reserved;

  // Tiles outside the polygon all point at one blank tile; the others are copied as stored.
  std::array<uint8_t, kTilePixels> tile;
  tile.fill(kBlankTileColour);
  const uint32_t blank = writer.AppendTile(tile);
  // Progress counts rows of tiles and is reported after each row.
  const int steps = header.height;
  if (!task.Progress(kExtractingText, 0, steps)) return false;
  for (int row = range->first_row; row <= range->last_row; ++row) {
    for (int col = range->first_col; col <= range->last_col; ++col) {
      uint32_t& entry = index[size_t(row - range->first_row) * size_t(header.width) +
                              size_t(col - range->first_col)];
      if (!SquareTouchesPolygon(double(col) * kTileSide, double(row) * kTileSide, kTileSide,
                                polygon)) {
        entry = blank;
        continue;
      }
      // A stored tile whose encoded size can be found is copied byte for byte, without decoding
      // it.
      const size_t size = file().WithTile(source, col, row, [&](const QctFileView::Tile& stored) {
        const size_t whole = TileEncodedSize(stored.bytes, stored.offset);
        if (whole > 0) entry = writer.Append(stored.bytes.first(whole));
        return whole;
      });
      if (size == 0) {
        // A tile that can't be decoded whole is written as the reader shows it.
        ReadTile(col, row, 0, tile);
        entry = writer.AppendTile(tile);
      }
    }
    // Write errors are checked once per row and reported with errno's text.
    if (!writer.ok()) {
      task.Error(std::strerror(errno));
      return false;
    }
    if (!task.Progress(kExtractingText, row - range->first_row + 1, steps)) return false;
  }
  // The reserved parts are written back at offsets 0, kQctHeaderSize and header.extension; the
  // index is final only now.
  writer.WriteAt(0, header.Bytes());
  writer.WriteAt(kQctHeaderSize, BytesOf(index));
  writer.WriteAt(header.extension, new_extension.Bytes());
  if (!writer.PadToWord() || !out.Commit()) {
    task.Error(std::strerror(errno));
    return false;
  }
  return true;
}

// The .qc3 store beside the chart is copied chunk by chunk for the chunks the polygon touches,
// then the chart file itself is copied whole to new_path.
bool COldQuickChart::ExtractChunkStoreArea(std::span<const PlanePoint> polygon,
                                           const std::string& new_path,
                                           const ChartFileTask& task) {
  const std::string source_path = ChangeFileExtension(GetFileName(), ".qc3");
  const std::string store_path = ChangeFileExtension(new_path, ".qc3");
  // Two paths are the same file when they are equal or both identify as the same file; extracting
  // onto the source chart or its store is refused.
  const auto same_file = [](const std::string& a, const std::string& b) {
    const auto id = vd::os::IdentifyFile(a);
    return a == b || (id && id == vd::os::IdentifyFile(b));
  };
  if (same_file(source_path, store_path) || same_file(GetFileName(), new_path)) return false;
  CLockedFile source;
  QC3StoreHeader store_header;
  if (!source.Open(source_path, CLockedFile::kRead) ||
      LoadStoreHeader(source, store_header) != Qc3StoreState::kLoaded) {
    return false;
  }
  // Chunk counts round up, so a width of 2 * kQc3ChunkTiles + 1 tiles gives 3 chunks across.
  const int across = (header().width + kQc3ChunkTiles - 1) / kQc3ChunkTiles;
  const int down = (header().height + kQc3ChunkTiles - 1) / kQc3ChunkTiles;
  const std::optional<SquareRange> range =
      PolygonSquareRange(polygon, kChunkSide, std::min(across, store_header.across),
                         std::min(down, store_header.down));
  if (!range) return false;

  // The new store is made under a temporary name and takes its place only when complete.
  const std::string temp_path = store_path + ".tmp";
  // The new store starts as the source's header followed by a zeroed index up to IndexEnd, which
  // is the state CopyStoreChunk expects for each chunk.
  std::string empty_store(store_header.IndexEnd(), '\0');
  std::memcpy(empty_store.data(), &store_header, sizeof store_header);
  CLockedFile target;
  // Closes and deletes the unfinished store; each failure path returns through here.
  const auto fail = [&] {
    target.Close();
    vd::os::RemoveFile(temp_path);
    return false;
  };
  if (!vd::os::SaveFileAtomically(temp_path, empty_store) ||
      !target.Open(temp_path, CLockedFile::kReadWrite)) {
    return fail();
  }
  const int cols = range->last_col - range->first_col + 1;
  // Progress counts chunks, each counted before it is handled, including the ones outside the
  // polygon.
  const int steps = (range->last_row - range->first_row + 1) * cols;
  if (!task.Progress(kExtractingText, 0, steps)) return fail();
  int done = 0;
  for (int row = range->first_row; row <= range->last_row; ++row) {
    for (int col = range->first_col; col <= range->last_col; ++col) {
      if (!task.Progress(kExtractingText, ++done, steps)) return fail();
      if (SquareTouchesPolygon(double(col) * kChunkSide, double(row) * kChunkSide, kChunkSide,
                               polygon) &&
          !CopyStoreChunk(source, store_header, target, store_header, row, col, 0, false)) {
        return fail();
      }
    }
  }
  // The target is closed before the rename.
  target.Close();
  if (!vd::os::RenameFile(temp_path, store_path)) return fail();
  if (!CopyFileWithProgress(GetFileName(), new_path)) {
    // When copying the chart fails, the new store is removed too.
    vd::os::RemoveFile(store_path);
    return false;
  }
  return true;
}
