/*
 * Reads a chart file either through its descriptor with pread or, when the descriptor is negative,
 * from bytes already in memory; file reads of the bytes handed back are noted in an optional
 * record. Tile index entries are cached in blocks behind a shared pointer under a mutex, and
 * ReadAhead keeps two runs per thread keyed by view id and generation, so ForgetReadAheads drops
 * them all at once. The header, texts, extension, datum shift, online source and outline are read
 * at offsets the header or extension gives. CountTilesPastEnd walks the index and keeps its answer
 * process-wide by file state and size; IsTiledChartWithTiles chains the checks.
 */
#include "charts/qct_file_view.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "charts/tile_codec.h"
#include "core/file_read_record.h"
#include "platform/os/codepage.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"

namespace {

// RequiredTiledSize adds these to the header and 4 bytes per index entry; a file shorter than the
// total is not taken as holding its index.
constexpr uint64_t kTiledSlack = 8;  // a tiled file holds 8 bytes beyond its index
// Texts read from a file stop here when no zero comes first.
constexpr size_t kLongestFileText = 64 << 10;
// Pieces are whole and 65536 is a whole number of them, so a text with no zero stops at exactly
// that many bytes.
constexpr size_t kTextPiece = 256;
// Index entries read from a file at a time.
constexpr size_t kIndexBlockEntries = 16 << 10;
// VisitIndex starts at this many entries and doubles per read: 64, 128, 256 and so on, up to
// kIndexBlockEntries.
constexpr size_t kFirstIndexBlockEntries = 64;

// The tiles past the end, walked once per file and state of it: opening the same chart again
// (each view, each reopening) costs no walk of its index.
class PastEndCounts {
 public:
  using FileState = vd::os::FileState;
  using Found = QctFileView::TilesPastEnd;
  // The key is the file state and size together, so a file whose state or size differs is walked
  // again.
  std::optional<Found> Find(const FileState& state, uint64_t size) {
    const std::lock_guard lock(mutex_);
    const auto it = counts_.find({state, size});
    if (it == counts_.end()) return std::nullopt;
    return it->second;
  }
  void Keep(const FileState& state, uint64_t size, const Found& found) {
    const std::lock_guard lock(mutex_);
    // At the limit every kept count is dropped at once, not just one; the map then refills as
    // charts open.
    if (counts_.size() >= kKept) counts_.clear();
    counts_[{state, size}] = found;
  }

 private:
  static constexpr size_t kKept = 256;
  std::mutex mutex_;
  std::map<std::pair<FileState, uint64_t>, Found> counts_;
};

// A function-local static, built on first use and shared by every view in the process.
PastEndCounts& KnownPastEndCounts() {
  static PastEndCounts counts;
  return counts;
}

}  // namespace

QctFileView::QctFileView(int fd, uint64_t size, std::shared_ptr<FileReadRecord> record)
    : fd_(fd),
      size_(size),
      index_(std::make_shared<IndexBlocks>()),
      record_(std::move(record)) {
  // Ids start at 1, so a Run whose view is 0 never matches a live view.
  static std::atomic<uint64_t> views{0};
  index_->id = ++views;
}

// Only the bytes actually read are noted, and only for views backed by a descriptor that have a
// record.
size_t QctFileView::Read(uint64_t offset, void* out, size_t count) const {
  const size_t done = ReadUnnoted(offset, out, count);
  if (record_ && fd_ >= 0) {
    record_->Note(offset, std::span(static_cast<const uint8_t*>(out), done));
  }
  return done;
}

// holds() compares generations, so after this each thread's runs of this view are refilled on
// their next use.
void QctFileView::ForgetReadAheads() const {
  if (index_) ++index_->generation;
}

// Serves from the run used last; failing that, swaps and tries the other; failing both, refills
// the slot now first, dropping the older run. The bytes are not noted here, which From does
// itself.
size_t QctFileView::ReadAhead(uint64_t offset, uint8_t* out, size_t count) const {
  struct Run {
    uint64_t view = 0;  // 0: none
    uint64_t generation = 0;
    uint64_t start = 0;
    std::vector<uint8_t> bytes;
  };
  // The thread's two runs, the one used last first: a row of squares reads two rows of tiles.
  thread_local std::array<Run, 2> runs;
  // Read once so both checks and a refill use the same generation.
  const uint64_t generation = index_->generation;
  const auto holds = [&](const Run& run) {
    return run.view == index_->id && run.generation == generation && offset >= run.start &&
           offset + count <= run.start + run.bytes.size();
  };
  if (!holds(runs[0])) {
    std::swap(runs[0], runs[1]);
    if (!holds(runs[0])) {
      Run& run = runs[0];
      run.view = index_->id;
      run.generation = generation;
      run.start = offset;
      // At least kReadAhead bytes so following reads come from memory; the second resize trims to
      // what the file gave near its end.
      run.bytes.resize(std::max(count, kReadAhead));
      run.bytes.resize(ReadUnnoted(offset, run.bytes.data(), run.bytes.size()));
      // A refill at the file's end can hold fewer bytes than asked; shrinking count keeps the copy
      // inside the run.
      count = std::min(count, run.bytes.size());
    }
  }
  std::memcpy(out, runs[0].bytes.data() + (offset - runs[0].start), count);
  return count;
}

size_t QctFileView::ReadUnnoted(uint64_t offset, void* out, size_t count) const {
  if (offset >= size_) return 0;
  // Reads are clamped to the size taken at open, not the file's size now.
  count = size_t(std::min<uint64_t>(count, size_ - offset));
  if (fd_ < 0) {
    std::memcpy(out, bytes_.data() + offset, count);
    return count;
  }
  size_t done = 0;
  // pread may return fewer bytes than asked, so it loops; an interrupted call is retried.
  while (done < count) {
    const ssize_t got = ::pread(fd_, static_cast<uint8_t*>(out) + done, count - done,
                                off_t(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the end of the file as it is now, or a read error
    done += size_t(got);
  }
  return done;
}

// Entries are grouped in blocks of kIndexBlockEntries: entry 40000 is block 2, position 7232.
// `next` gets the following entry only inside the same block, else 0.
uint32_t QctFileView::IndexEntry(uint64_t entry, uint64_t tiles, uint32_t* next) const {
  uint32_t value = 0;
  if (next) *next = 0;
  if (!index_) {
    Read(kQctHeaderSize + 4 * entry, &value, 4);
    return value;
  }
  const uint64_t block = entry / kIndexBlockEntries;
  const size_t at = size_t(entry % kIndexBlockEntries);
  const std::lock_guard lock(index_->mutex);
  auto& blocks = index_->blocks;
  // Sized on first use from the tile count: 100000 tiles give 7 blocks.
  if (blocks.empty()) blocks.resize(size_t((tiles + kIndexBlockEntries - 1) / kIndexBlockEntries));
  // Entries past the blocks read as 0, no tile.
  if (block >= blocks.size()) return 0;
  std::vector<uint32_t>& entries = blocks[size_t(block)];
  if (entries.empty()) {
    // Read under the lock: a thread that wants the same block waits for it rather than
    // reading it too.
    const uint64_t first = block * kIndexBlockEntries;
    // The last block may be shorter: with 100000 tiles block 6 holds 1696 entries.
    std::vector<uint32_t> read(size_t(std::min<uint64_t>(kIndexBlockEntries, tiles - first)));
    const size_t got = Read(kQctHeaderSize + 4 * first, read.data(), 4 * read.size());
    // A block the file no longer holds whole is read again next time (the file may be whole
    // again by then).
    if (got < 4 * read.size()) {
      // From a short read the entry still counts if its 4 bytes arrived, else 0; `next` stays 0.
      if (got / 4 > at) value = read[at];
      return value;
    }
    entries = std::move(read);
  }
  if (next && at + 1 < entries.size()) *next = entries[at + 1];
  return entries[at];
}

// A memory-backed view hands back a span of its own bytes with no copy; otherwise storage is grown
// as needed and filled by Read, or by ReadAhead when `ahead` is set.
std::span<const uint8_t> QctFileView::From(uint64_t offset, size_t limit,
                                           std::vector<uint8_t>& storage, bool ahead) const {
  if (offset >= size_) return {};
  const size_t wanted = size_t(std::min<uint64_t>(limit, size_ - offset));
  if (fd_ < 0) return bytes_.subspan(size_t(offset), wanted);
  if (storage.size() < wanted) storage.resize(wanted);
  if (!ahead || !index_) {
    return std::span<const uint8_t>(storage.data(), Read(offset, storage.data(), wanted));
  }
  const std::span<const uint8_t> bytes(storage.data(), ReadAhead(offset, storage.data(), wanted));
  if (record_) record_->Note(offset, bytes);
  return bytes;
}

// One buffer per thread, reused across tiles.
std::vector<uint8_t>& QctFileView::TileScratch() {
  thread_local std::vector<uint8_t> scratch;
  return scratch;
}

bool QctFileView::ReadPrefix(uint32_t& magic, uint32_t& version) const {
  uint8_t prefix[8];
  if (Read(0, prefix, sizeof prefix) != sizeof prefix) return false;
  // Magic then version, each 4 bytes copied in the machine's byte order.
  std::memcpy(&magic, prefix, 4);
  std::memcpy(&version, prefix + 4, 4);
  return true;
}

bool QctFileView::ReadHeader(QuickChartHeader& out) const {
  if (fd_ < 0) return out.FromBytes(bytes_);
  std::array<uint8_t, kQctHeaderSize> header;
  const size_t got = Read(0, header.data(), header.size());
  // A short read passes fewer than kQctHeaderSize bytes; whether that is accepted is FromBytes's
  // to decide.
  return out.FromBytes(std::span<const uint8_t>(header.data(), got));
}

std::optional<uint64_t> QctFileView::RequiredTiledSize(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return std::nullopt;
  // Below 2^31 each, so the product fits easily in 64 bits.
  return kQctHeaderSize + 4 * uint64_t(width) * uint64_t(height) + kTiledSlack;
}

bool QctFileView::HoldsTileIndex(const QuickChartHeader& header) const {
  const std::optional<uint64_t> required = RequiredTiledSize(header.width, header.height);
  return required && *required <= size_;
}

std::string QctFileView::Text(uint32_t offset) const {
  // An offset of 0 stands for no text; the bytes are taken as Windows-1252 and returned as UTF-8.
  if (offset == 0 || offset >= size_) return {};
  std::string text;
  if (fd_ < 0) {
    const std::span<const uint8_t> rest = bytes_.subspan(offset);
    text.assign(rest.begin(), std::find(rest.begin(), rest.end(), uint8_t{0}));
  } else {
    // Texts are short: read a piece at a time up to the zero.
    char piece[kTextPiece];
    for (uint64_t at = offset; text.size() < kLongestFileText;) {
      const size_t got = Read(at, piece, sizeof piece);
      const char* end = std::find(piece, piece + got, '\0');
      text.append(piece, size_t(end - piece));
      // Stops at a zero or at a short read, the end of the file.
      if (end != piece + got || got < sizeof piece) break;
      at += got;
    }
  }
  return vd::os::Cp1252ToUtf8(text);
}

std::string QctFileView::HeaderText(const QuickChartHeader& header, QctTextField field) const {
  return Text(header.TextOffset(field));
}

std::optional<QuickChartExtension> QctFileView::ReadExtension(
    const QuickChartHeader& header) const {
  QuickChartExtension extension;
  if (header.extension == 0 ||
      Read(header.extension, &extension, kQctExtensionSize) < kQctExtensionSize) {
    return std::nullopt;
  }
  return extension;
}

std::optional<QctDatumShift> QctFileView::ReadDatumShift(
    const QuickChartExtension& extension) const {
  QctDatumShift shift;
  if (extension.datum_shift == 0 ||
      Read(extension.datum_shift, &shift, sizeof shift) < sizeof shift) {
    return std::nullopt;
  }
  return shift;
}

std::optional<QctOnlineSource> QctFileView::ReadOnlineSource(
    const QuickChartExtension& extension) const {
  // The block's first 4 bytes give its own size; bytes past that size (or past the struct) are
  // zeroed, so a stated size of 16 keeps 16 bytes and the rest read as 0.
  if (extension.online_source == 0) return std::nullopt;
  uint8_t block[sizeof(QctOnlineSource)] = {};
  const size_t got = Read(extension.online_source, block, sizeof block);
  if (got < 4) return std::nullopt;
  uint32_t size;
  std::memcpy(&size, block, 4);
  const size_t kept = std::min<size_t>(size, sizeof block);
  if (got < kept) return std::nullopt;
  std::fill(block + kept, block + sizeof block, uint8_t{0});  // past the block's own size
  QctOnlineSource source;
  std::memcpy(&source, block, sizeof source);
  return source;
}

std::optional<std::vector<GeoPoint>> QctFileView::ReadOutline(
    const QuickChartHeader& header) const {
  // No outline points is an empty list, not a failure; a positive count needs every point inside
  // the file.
  if (header.outline_count <= 0) return std::vector<GeoPoint>();
  const uint64_t length = uint64_t(header.outline_count) * sizeof(GeoPoint);
  // Comparing against the room left, rather than adding offset and length, cannot overflow.
  if (header.outline == 0 || header.outline >= size_ || size_ - header.outline < length) {
    return std::nullopt;
  }
  std::vector<GeoPoint> points(size_t(header.outline_count));
  if (Read(header.outline, points.data(), length) != length) return std::nullopt;
  return points;
}

std::optional<uint32_t> QctFileView::FirstIndexEntry() const {
  uint32_t entry;
  if (Read(kQctHeaderSize, &entry, 4) != 4) return std::nullopt;
  return entry;
}

QctFileView::Tile QctFileView::TileAt(const QuickChartHeader& header, int col, int row,
                                      size_t window, bool up_to_next) const {
  Tile tile;
  Tile read = TileInto(header, col, row, window, up_to_next, tile.storage, false);
  tile.bytes = read.bytes;
  tile.offset = read.offset;
  tile.more = read.more;
  return tile;
}

QctFileView::Tile QctFileView::TileInto(const QuickChartHeader& header, int col, int row,
                                        size_t window, bool up_to_next,
                                        std::vector<uint8_t>& storage, bool ahead) const {
  if (col < 0 || row < 0 || col >= header.width || row >= header.height ||
      !HasQctTileIndexLayout(header.version) || !HoldsTileIndex(header)) {
    return {};
  }
  const uint64_t entry = uint64_t(row) * uint64_t(header.width) + uint64_t(col);
  uint32_t next = 0;
  const uint32_t offset = IndexEntry(entry, uint64_t(header.width) * uint64_t(header.height),
                                     up_to_next ? &next : nullptr);
  if (offset == 0) return {};
  // With the bytes in memory the window is unlimited; From clamps it to the rest of the buffer.
  if (fd_ < 0) window = SIZE_MAX;
  // To the end of the aligned word the next tile starts in: the stored length of a tile counts
  // to the end of the word holding its last bit.
  const uint64_t end = (uint64_t(next) + 3) & ~uint64_t{3};
  // Offset 1000 with next at 1203: end is 1204, so the window shrinks to 204 bytes when it was
  // larger.
  if (next > offset && end - offset < window) window = size_t(end - offset);
  Tile tile;
  tile.offset = offset;
  tile.bytes = From(offset, window, storage, ahead);
  // True when a file-backed read filled the window and the file goes on past it: the tile may be
  // longer than what came back.
  tile.more = fd_ >= 0 && tile.bytes.size() == window && size_ - offset > window;
  return tile;
}

template <class Visit>
void QctFileView::VisitIndex(const QuickChartHeader& header, Visit visit) const {
  const uint64_t tiles = uint64_t(header.width) * uint64_t(header.height);
  std::vector<uint32_t> block;
  // The first answer usually comes with the first entries: small reads first, larger later.
  size_t step = kFirstIndexBlockEntries;
  for (uint64_t first = 0; first < tiles; first += block.size()) {
    // Zeroed first, so bytes a short read leaves out stay 0.
    block.assign(size_t(std::min<uint64_t>(step, tiles - first)), 0u);
    step = std::min(2 * step, kIndexBlockEntries);
    // An index the file no longer holds reads as entries of 0.
    Read(kQctHeaderSize + 4 * first, block.data(), 4 * block.size());
    for (const uint32_t entry : block) {
      if (!visit(entry)) return;
    }
  }
}

// Entries at or past the end count directly. Among entries inside, the largest offset is tracked
// with how many entries share it; when TileEncodedSize gives 0 for that tile's remaining bytes,
// all of them count too and last_tile_cut is set.
QctFileView::TilesPastEnd QctFileView::CountTilesPastEnd(
    const QuickChartHeader& header) const {
  if (!HasQctTileIndexLayout(header.version) || !HoldsTileIndex(header)) return {};
  const std::optional<vd::os::FileState> state =
      fd_ < 0 ? std::nullopt : vd::os::StateOfOpenFile(fd_);
  if (state) {
    if (const std::optional<TilesPastEnd> known = KnownPastEndCounts().Find(*state, size_)) {
      return *known;
    }
  }
  TilesPastEnd past;
  // The tile stored last may start inside the file and end past it.
  uint32_t last = 0;
  int64_t at_last = 0;
  VisitIndex(header, [&](uint32_t offset) {
    if (offset == 0) return true;
    if (offset >= size_) {
      ++past.count;
    } else if (offset > last) {
      last = offset;
      at_last = 1;
    } else if (offset == last) {
      ++at_last;
    }
    return true;
  });
  // No stored tile is longer than kLargestStoredTile: with that much left it is whole.
  if (last != 0 && size_ - last < kLargestStoredTile) {
    std::vector<uint8_t> storage;
    if (TileEncodedSize(From(last, kLargestStoredTile, storage), last) == 0) {
      past.count += at_last;
      past.last_tile_cut = true;
    }
  }
  if (state) KnownPastEndCounts().Keep(*state, size_, past);
  return past;
}

bool QctFileView::ListsTileInFile(const QuickChartHeader& header) const {
  if (!HasQctTileIndexLayout(header.version) || !HoldsTileIndex(header)) return false;
  bool found = false;
  VisitIndex(header, [&](uint32_t offset) {
    found = offset != 0 && offset < size_;
    // The visitor returns false, ending the walk, at the first entry that is nonzero and inside
    // the file.
    return !found;
  });
  return found;
}

std::string NoTilesRefusal(const std::string& path) {
  return vd::os::FormatC(
      "The chart \"%s\" has no picture to show: its tile index lists no tile inside the "
      "file. The file is damaged, or was cut short while it was copied or downloaded.",
      path.c_str());
}

bool QctOpenFile::Open(const std::string& path) {
  // Reset first, so a failed open leaves an empty view; the size from the open descriptor bounds
  // every later read.
  view_ = QctFileView();
  if (!file_.Open(path, vd::os::File::Mode::Read)) return false;
  const std::optional<vd::os::FileState> state = vd::os::StateOfOpenFile(file_.fd());
  if (!state) {
    file_.Close();
    return false;
  }
  view_ = QctFileView(file_.fd(), state->size);
  return true;
}

bool IsTiledChartWithTiles(const std::string& path) {
  QctOpenFile opened;
  if (!opened.Open(path)) return false;
  const QctFileView& file = opened.view();
  uint32_t magic = 0, version = 0;
  QuickChartHeader header;
  // Cheapest checks first; && stops at the first failure, so the full index walk runs only for a
  // tiled chart whose index fits and whose first entry is set.
  return file.ReadPrefix(magic, version) && IsQctMagic(magic) &&
         ClassifyQctVersion(version) == QctVersionKind::kTiled && file.ReadHeader(header) &&
         file.HoldsTileIndex(header) && file.FirstIndexEntry().value_or(0) != 0 &&
         file.ListsTileInFile(header);
}
