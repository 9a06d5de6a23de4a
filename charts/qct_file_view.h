#pragma once
// Checked reading of a chart file's bytes: bytes in memory, or an open chart file read with pread
// into memory of our own. Every offset and count taken from the file is tested against the
// bytes present, so a damaged file reads as missing parts and never as a read past the end. A
// file that is cut short, emptied or rewritten while it is open never faults the reader: bytes
// it no longer holds read as missing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "charts/quick_chart_header.h"
#include "geodesy/geo_point.h"
#include "platform/os/files.h"

class FileReadRecord;

class QctFileView {
 public:
  // Stored tiles have no length of their own. A tile is read this many bytes at a time at first
  // (every run-length and packed tile, and nearly every Huffman one, fits), and up to the
  // largest a Huffman tile can be when that is not enough.
  static constexpr size_t kTileReadWindow = 8 << 10;
  static constexpr size_t kLargestStoredTile = 128 << 10;

  QctFileView() = default;
  explicit QctFileView(std::span<const uint8_t> bytes) : bytes_(bytes), size_(bytes.size()) {}
  // The file open on descriptor `fd` (which must stay open while the view is used), `size`
  // bytes long when it was opened. With a record, every read of the file is noted in it.
  QctFileView(int fd, uint64_t size, std::shared_ptr<FileReadRecord> record = nullptr);

  // The length the view was made with; the file may hold fewer bytes by now.
  uint64_t size() const { return size_; }
  // Copies up to `count` bytes from `offset` into `out`; the number copied, fewer past the end
  // (of the length the view was made with, or of the file as it is now).
  size_t Read(uint64_t offset, void* out, size_t count) const;
  // Tiles read in the order they are stored come from one read of the file: a thread reading
  // tiles reads this much at a time and keeps two such runs.
  static constexpr size_t kReadAhead = 32 << 10;
  // The threads' read-aheads of this file made so far are not used again (the file has changed,
  // or may have): tiles read from now on are read from the file as it is.
  void ForgetReadAheads() const;

  // Magic and version, the first 8 bytes; false when the file is shorter.
  bool ReadPrefix(uint32_t& magic, uint32_t& version) const;
  // The fixed header; false when the file is shorter than kQctHeaderSize.
  bool ReadHeader(QuickChartHeader& out) const;

  // A tiled-layout file must hold its header, the tile index and 8 more bytes:
  // 0x45A8 + 4 x width x height (nullopt for a negative width or height).
  static std::optional<uint64_t> RequiredTiledSize(int32_t width, int32_t height);
  // The file is at least RequiredTiledSize long.
  bool HoldsTileIndex(const QuickChartHeader& header) const;

  // The text at a file offset as UTF-8: empty for 0 or an offset at or past the end; the bytes
  // up to the first zero, or to the end of the file when no zero follows.
  std::string Text(uint32_t offset) const;
  std::string HeaderText(const QuickChartHeader& header, QctTextField field) const;

  // The extension block; nullopt when the header has none or it lies past the end.
  std::optional<QuickChartExtension> ReadExtension(const QuickChartHeader& header) const;
  // The datum shift at extension +4; nullopt when there is none or it lies past the end.
  std::optional<QctDatumShift> ReadDatumShift(const QuickChartExtension& extension) const;
  // The first min(n, 8) bytes of the online-source block (the rest zero); nullopt when the
  // extension names none or the block's bytes aren't all present.
  std::optional<QctOnlineSource> ReadOnlineSource(const QuickChartExtension& extension) const;
  // The outline points as stored (lat, lon in the chart's own datum, no shift applied). Empty
  // for a count of 0 or below; nullopt when the points pass the end of the file.
  std::optional<std::vector<GeoPoint>> ReadOutline(const QuickChartHeader& header) const;

  // The first tile index entry (0 marks a reference file); nullopt when the file is shorter.
  std::optional<uint32_t> FirstIndexEntry() const;

  // A tile's stored bytes: from its first byte to the end of the file (or of the bytes read),
  // and its file offset. Bytes read from a file are the tile's own (moving the tile keeps them).
  struct Tile {
    Tile() = default;
    Tile(Tile&&) = default;
    Tile& operator=(Tile&&) = default;
    Tile(const Tile&) = delete;
    Tile& operator=(const Tile&) = delete;

    std::span<const uint8_t> bytes;  // empty: no tile bytes can be reached
    uint64_t offset = 0;
    // The file holds more bytes after `bytes`: a tile that can't be decoded from them may
    // be read again with a larger window.
    bool more = false;
    std::vector<uint8_t> storage;
  };
  // Tile (col, row) of a tiled-layout file, at most `window` bytes of it when it is read from a
  // file. Empty when the column or row is outside the chart, the file doesn't hold the index,
  // or the entry is 0 or points at or past the end.
  // With up_to_next, no further than the aligned word where the tile of the next index entry
  // starts, when that lies after this one's start (tiles are stored in index order, as a
  // rule).
  Tile TileAt(const QuickChartHeader& header, int col, int row,
              size_t window = kTileReadWindow, bool up_to_next = false) const;
  // Reads tile (col, row) and hands it to `use`, which says whether the bytes were enough: the
  // bytes up to the next tile first, then, while not enough and the file holds more,
  // kTileReadWindow and kLargestStoredTile bytes. Returns what the last call of `use`
  // returned.
  // The bytes are read into memory the calling thread keeps for its tile reads (`use` must not
  // read tiles itself), and come from the thread's read-ahead of the file when it holds them.
  template <class Use>
  auto WithTile(const QuickChartHeader& header, int col, int row, Use use) const {
    std::vector<uint8_t>& scratch = TileScratch();
    Tile tile = TileInto(header, col, row, kTileReadWindow, true, scratch, true);
    auto result = use(tile);
    for (const size_t window : {kTileReadWindow, kLargestStoredTile}) {
      if (result || !tile.more) break;
      if (tile.bytes.size() >= window) continue;
      tile = TileInto(header, col, row, window, false, scratch, false);
      result = use(tile);
    }
    return result;
  }
  // What a tiled-layout file lacks of the tiles its index lists.
  struct TilesPastEnd {
    // The tiles whose index entry points at or past the end of the file, and the tile stored
    // last when the end of the file cuts it; 0 when the file doesn't hold the index.
    int64_t count = 0;
    // The file ends part-way through the tile stored last: it was cut short. Otherwise the
    // tiles counted are only index entries that point past the end.
    bool last_tile_cut = false;
  };
  TilesPastEnd CountTilesPastEnd(const QuickChartHeader& header) const;
  // A tiled-layout file whose index lists at least one tile that starts inside the file. False
  // for a chart of no tiles (a width or height of 0) and for an index whose entries are all 0
  // or point at or past the end: such a file has no picture to show. Stops at the first tile
  // found.
  bool ListsTileInFile(const QuickChartHeader& header) const;

 private:
  // Calls visit(entry) for the tile index entries in order while it returns true.
  template <class Visit>
  void VisitIndex(const QuickChartHeader& header, Visit visit) const;
  // TileAt, the bytes read into `storage` (which only grows), through the thread's read-ahead
  // with `ahead`.
  Tile TileInto(const QuickChartHeader& header, int col, int row, size_t window, bool up_to_next,
                std::vector<uint8_t>& storage, bool ahead) const;
  // The calling thread's memory for the tiles WithTile reads.
  static std::vector<uint8_t>& TileScratch();
  // Up to `limit` bytes from `offset` (empty at or past the end): a span into the bytes in
  // memory, or the bytes read into `storage` (which only grows); with `ahead`, through the
  // calling thread's read-ahead.
  std::span<const uint8_t> From(uint64_t offset, size_t limit, std::vector<uint8_t>& storage,
                                bool ahead = false) const;
  // Read without noting the bytes in the record.
  size_t ReadUnnoted(uint64_t offset, void* out, size_t count) const;
  // `count` bytes from `offset` out of the calling thread's read-ahead of this file, which reads
  // on (kReadAhead bytes) when it doesn't hold them; the number copied.
  size_t ReadAhead(uint64_t offset, uint8_t* out, size_t count) const;
  // Tile index entry `entry` of a file of `tiles` tiles (0 when the file no longer holds it);
  // with `next`, the entry after it too when it is at hand (else 0).
  uint32_t IndexEntry(uint64_t entry, uint64_t tiles, uint32_t* next = nullptr) const;

  // The tile index of a file read with pread, read a block at a time as tiles first need it and
  // kept (a tile then costs one read). Shared by the copies of a view, which any thread uses.
  struct IndexBlocks {
    std::mutex mutex;
    std::vector<std::vector<uint32_t>> blocks;  // by block; empty until read whole
    // Tells this view's file from every other in the threads' read-aheads.
    uint64_t id = 0;
    // Read-aheads made before the last ForgetReadAheads are not used.
    std::atomic<uint64_t> generation{0};
  };

  std::span<const uint8_t> bytes_;
  int fd_ = -1;
  uint64_t size_ = 0;
  std::shared_ptr<IndexBlocks> index_;
  std::shared_ptr<FileReadRecord> record_;
};

// A chart file open for reading, and its view.
class QctOpenFile {
 public:
  // False when the file can't be opened or is no regular file.
  bool Open(const std::string& path);
  const QctFileView& view() const { return view_; }

 private:
  vd::os::File file_;
  QctFileView view_;
};

// The readers' refusal of a tiled chart whose index lists no tile inside the file.
std::string NoTilesRefusal(const std::string& path);

// The file is a chart whose tiles lie in it (tiled layout, header and tile index whole, a tile
// inside the file), not a reference file naming an original elsewhere and not a chunk-store
// chart.
bool IsTiledChartWithTiles(const std::string& path);
