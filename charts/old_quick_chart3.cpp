/*
 * Reads chunk-store charts: the chart file gives the metadata, while tile pixels come from a
 * companion .qc3 store of chunks filled on demand from a map server. OpenChunkStore opens that
 * store read-only, or first builds an empty one from the server's header. ReadTile decodes one
 * chunk at a time into chunk_buffer_ and copies tiles out of it; when a level is missing and
 * downloading is on, it returns 1 so the caller runs FetchChunk and renders again. store_mutex_
 * guards the connection, host fields and store writes; buffer_mutex_ guards the buffered chunk.
 */
#include "charts/old_quick_chart3.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "charts/chart_reader_services.h"
#include "charts/tile_codec.h"
#include "core/http_connection.h"
#include "core/path_utils.h"
#include "platform/os/numbers.h"
#include "platform/os/files.h"

namespace {

constexpr int kChunkTiles = kQc3ChunkTiles;
// Index entries beyond this are taken as blank chunks.
constexpr int64_t kLargestChunkAddress = 1'000'000'000'000;
// A store created from the server's header holds its index in memory first; larger grids are
// no chart's.
constexpr uint64_t kMaxCreatedIndexBytes = uint64_t{64} << 20;
// The redirect file names a host in its first bytes.
constexpr int kRedirectBytes = 256;
// A 4-byte read of the store from a redirect's host is taken as proof that the host serves it.
constexpr int kRedirectProbeBytes = 4;
// NextChunkRun's corners lie this far inside the run.
constexpr int kRunInset = 50;

// A redirect file's host is the leading run of these characters, so a trailing newline or anything
// after the name is dropped.
bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

// Asks the fetch's still-wanted question for the connection.
bool StillWanted(void* user_data) {
  // Callback shape for the HTTP layer: user_data points at a std::function<bool()>, and an empty
  // function counts as still wanted, so a fetch without a question never aborts.
  const auto* still_wanted = static_cast<const std::function<bool()>*>(user_data);
  return !*still_wanted || (*still_wanted)();
}

}  // namespace

// An empty default-server setting falls back to kDefaultChunkServer, so SetUpDownloader and
// TellNoMapData always have a server name to compare and show.
COldQuickChart3::COldQuickChart3() {
  auto_download_.Init("qcc_auto_download", 1);
  default_server_.Init("qcc_default_server");
  if (default_server_.value.empty()) default_server_.value = kDefaultChunkServer;
}

COldQuickChart3::~COldQuickChart3() = default;

// Copies are taken under store_mutex_ because SetUpDownloader sets host_ and server_path_ under
// that lock, from whichever thread first opens or fetches.
std::string COldQuickChart3::chunk_host() const {
  std::lock_guard lock(store_mutex_);
  return host_;
}

std::string COldQuickChart3::chunk_path() const {
  std::lock_guard lock(store_mutex_);
  return server_path_;
}

// Entries below kQc3BlankChunk or above kLargestChunkAddress read as blank, so such a value never
// becomes an address to read at.
int64_t COldQuickChart3::LocalEntry(int row, int col) const {
  const int64_t entry = ReadChunkIndexEntry(store_, store_header_, row, col);
  return entry < kQc3BlankChunk || entry > kLargestChunkAddress ? kQc3BlankChunk : entry;
}

// A chunk counts as stored only when its entry is an address and the chunk header there both reads
// and validates; blank and absent entries give false.
bool COldQuickChart3::ChunkStored(int64_t entry, QC3ChunkHeader& chunk) const {
  return IsChunkAddress(entry) && ReadChunkHeader(store_, uint64_t(entry), chunk) &&
         IsValidChunkHeader(chunk);
}

bool COldQuickChart3::OpenChunkStore() {
  store_path_ = ChangeFileExtension(GetFileName(), ".qc3");
  chunk_buffer_.resize(kChunkPixels + 256);
  // The store already on disk is tried first. If it can't be opened or its header doesn't load,
  // one is made from the server's header under store_mutex_ and opened.
  bool opened = store_.Open(store_path_, CLockedFile::kRead) &&
                LoadStoreHeader(store_, store_header_) == Qc3StoreState::kLoaded;
  if (!opened) {
    std::lock_guard lock(store_mutex_);
    opened = CreateStoreFromServer(store_path_) && store_.Open(store_path_, CLockedFile::kRead) &&
             LoadStoreHeader(store_, store_header_) == Qc3StoreState::kLoaded;
  }
  // A closed store with store_open_ false makes ReadTile fill every tile with index 1 and
  // FetchChunk return 1.
  if (!opened) store_.Close();
  // Not opened unless the user gave up waiting: the chart would be refused without a word.
  if (!opened && StillWanted(&open_keep_going_)) TellNoMapData();
  store_open_ = opened;
  // Checked after each successful open; told_store_short_ keeps the message to one per reader.
  if (opened) TellStoreShortOfChart();
  return opened;
}

void COldQuickChart3::TellStoreShortOfChart() {
  // Chunks the chart needs on each axis, rounded up: a chart 40 tiles wide needs 3 chunk columns
  // if a chunk spans 16 tiles. The message is shown only when the store's grid is smaller on
  // either axis.
  const int64_t across = (int64_t{header().width} + kChunkTiles - 1) / kChunkTiles;
  const int64_t down = (int64_t{header().height} + kChunkTiles - 1) / kChunkTiles;
  if (told_store_short_ || (across <= store_header_.across && down <= store_header_.down)) return;
  told_store_short_ = true;
  const ChartReaderServices services = GetChartReaderServices();
  if (!services.show_error) return;
  // Pixels along one chunk side, used to state the store's coverage in chart pixels.
  const int64_t side = int64_t{kChunkTiles} * kTileSide;
  services.show_error(vd::os::FormatC(
      "The chart \"%s\" measures %d x %d pixels, but its map data \"%s\" covers only %lld x "
      "%lld: the rest of the chart stays empty.",
      GetFileName().c_str(), width(), height(), store_path_.c_str(),
      static_cast<long long>(store_header_.across * side),
      static_cast<long long>(store_header_.down * side)));
}

void COldQuickChart3::TellNoMapData() {
  const ChartReaderServices services = GetChartReaderServices();
  if (!services.show_error) return;
  // A store on disk that can't be read (damaged) is not called missing.
  const char* state = vd::os::FileExists(store_path_) ? "can't be read" : "is not on this computer";
  std::string asked;
  {
    std::lock_guard lock(store_mutex_);
    // An empty host_ means the default server, which SetUpDownloader clears it for. That server is
    // only asked for the redirect file, so the message says which step of the redirect failed.
    if (!host_.empty()) {
      asked = vd::os::FormatC("the map server %s did not send %s.", host_.c_str(),
                              server_path_.c_str());
    } else {
      // The default server is never asked for map data itself: only its redirect file was.
      const std::string redirect = server_path_ + ".redir.txt";
      asked = "the map server " + default_server_.value +
              " gives its map data only through a redirect file, but ";
      if (!redirect_sent_) {
        asked += "it did not send " + redirect + ".";
      } else if (redirect_host_.empty() || redirect_host_ == default_server_.value) {
        asked += redirect + " names no other host.";
      } else {
        asked += "the host " + redirect_host_ + " that " + redirect + " names did not send " +
                 server_path_ + ".";
      }
    }
  }
  services.show_error(vd::os::FormatC("The chart \"%s\" can't be shown: its map data \"%s\" %s, and ",
                                      GetFileName().c_str(), store_path_.c_str(), state) +
                      asked);
}

bool COldQuickChart3::CreateStoreFromServer(const std::string& store_path) {
  SetUpDownloader();
  QC3StoreHeader header;
  connection_->SetAbortCallback(StillWanted, &open_keep_going_);
  // Only the store header is requested, aborting when open_keep_going_ says stop. The grid must be
  // valid and the index no larger than kMaxCreatedIndexBytes, since the whole index is built in
  // memory.
  const int got = connection_->GetRange(server_path_, 0, sizeof header, &header);
  connection_->SetAbortCallback(nullptr, nullptr);
  if (got != int(sizeof header) || !header.HasValidGrid() ||
      header.IndexEnd() > kMaxCreatedIndexBytes) {
    return false;
  }
  // Header and empty index in one piece: a store is never left half-made.
  std::string bytes(header.IndexEnd(), '\0');
  std::memcpy(bytes.data(), &header, sizeof header);
  // Every index entry starts as zero bytes. The file at store_path is written atomically, so it is
  // replaced only as a whole.
  return vd::os::SaveFileAtomically(store_path, bytes);
}

void COldQuickChart3::SetUpDownloader() {
  // Runs once per reader: later calls keep the host, path and connection already chosen. Both
  // callers hold store_mutex_.
  if (!downloader_pending_) return;
  downloader_pending_ = false;
  if (host_.empty()) {
    // "scheme://host/path": the host is what lies between "://" and the first '/' after it.
    std::string address = file().Text(online_source().address);
    const size_t colon = address.find(':');
    if (colon != std::string::npos) {
      const std::string rest = address.substr(std::min(address.size(), colon + 3));
      const size_t slash = rest.find('/');
      if (slash != std::string::npos) {
        host_ = rest.substr(0, slash);
        server_path_ = rest.substr(slash);
      }
    }
  }
  if (host_.empty()) host_ = default_server_.value;
  // With no path in the chart, the store is sought as /mapchunks/ plus GetPathTitle of the chart's
  // file name plus .qc3.
  if (server_path_.empty()) server_path_ = "/mapchunks/" + GetPathTitle(GetFileName()) + ".qc3";

  // The server may send the chart's chunks to another host. Its redirect file is read into
  // memory (never written beside the chart); the named host is taken when it serves the store.
  char redirect[kRedirectBytes];
  // Up to 256 bytes of the redirect file are read from the chosen host. redirect_sent_ records
  // whether any arrived, for TellNoMapData's wording.
  const int got = DownloadRange(host_, server_path_ + ".redir.txt", 0, kRedirectBytes, redirect,
                                StillWanted, &open_keep_going_);
  redirect_sent_ = got > 0;
  if (got > 0) {
    const std::string text(redirect, size_t(got));
    // The candidate replaces host_ only when a 4-byte read of the store from it succeeds, so a
    // redirect naming a host without the store leaves the host as it was.
    const std::string candidate =
        text.substr(0, size_t(std::find_if_not(text.begin(), text.end(), IsHostCharacter) -
                               text.begin()));
    redirect_host_ = candidate;
    char probe[kRedirectProbeBytes];
    if (!candidate.empty() &&
        DownloadRange(candidate, server_path_, 0, kRedirectProbeBytes, probe, StillWanted,
                      &open_keep_going_) == kRedirectProbeBytes) {
      host_ = candidate;
    }
  }
  // Clearing host_ marks the default server, which TellNoMapData reads as "only the redirect file
  // was asked for".
  if (host_ == default_server_.value) host_.clear();
  connection_ = std::make_unique<CHttpConnection>(host_, false, 80);
}

bool COldQuickChart3::ReadChunk(int row, int col, int level, bool download_wanted, bool& exact) {
  // Decodes chunk (row, col) at `level` into chunk_buffer_. It returns false when the chunk lies
  // outside the store grid, is absent, has an unusable record, or lacks the level's words while a
  // download could bring them. Without downloading, a coarser level that is present stands in, is
  // expanded to `level`, and exact is set false.
  if (!store_header_.Contains(row, col)) return false;
  const std::span<uint8_t, kChunkPixels> buffer(chunk_buffer_.data(), kChunkPixels);
  const int64_t entry = LocalEntry(row, col);
  if (entry == kQc3AbsentChunk) return false;
  // A blank chunk fills the level's bytes with kQc3BlankColour and counts as exact, since there is
  // nothing to download.
  if (entry == kQc3BlankChunk) {
    std::memset(buffer.data(), kQc3BlankColour, ChunkLevelBytes(level));
    exact = true;
    return true;
  }
  QC3ChunkHeader chunk;
  if (!ChunkStored(entry, chunk)) return false;
  int decode = level;
  // chunk.present must reach words[level] for a level to be decodable. For example, if levels 1
  // and 2 are short and level 3 is present, level 3 is decoded, expanded to level 1 and marked
  // inexact.
  if (chunk.present < chunk.words[level]) {
    if (download_wanted) return false;
    while (decode < kQc3Levels && chunk.present < chunk.words[decode]) ++decode;
    if (decode == kQc3Levels) return false;
  }
  if (!DecodeStoredLevel(store_, uint64_t(entry), chunk, decode, workspace_, buffer)) return false;
  exact = decode == level;
  ExpandChunkLevel(buffer, decode, level);
  return true;
}

int COldQuickChart3::ReadTile(int col, int row, int shift, std::span<uint8_t, kTilePixels> buffer) {
  shift = std::clamp(shift, 0, 6);
  const int rows = kTileSide >> shift;
  // Outside the chart, or with no store open, the tile shows index 1, as pixels outside a chart
  // do.
  if (col < 0 || row < 0 || col >= header().width || row >= header().height || !store_open_) {
    std::memset(buffer.data(), 1, size_t(rows) * kTileSide);
    return 0;
  }
  // Chunks are numbered row-major over enough chunk columns to cover the chart. With 16-tile
  // chunks and across 3, tile (37, 20) lies in chunk 1 * 3 + 2 = 5, at tile (5, 4) inside it.
  const int chunk_col = col / kChunkTiles;
  const int chunk_row = row / kChunkTiles;
  const int across = (header().width + kChunkTiles - 1) / kChunkTiles;
  const int chunk = chunk_row * across + chunk_col;
  const int cx = col % kChunkTiles;
  const int ry = row % kChunkTiles;

  // One decoded chunk in chunk_buffer_ is shared by the tile reads of every thread under
  // buffer_mutex_. It is decoded again for another chunk, or for a finer shift than the one it
  // holds.
  std::lock_guard lock(buffer_mutex_);
  const bool download_wanted = auto_download_.value != 0 && download_switch_;
  // A coarser level standing in is not used while the chunk could be fetched.
  if (chunk != buffered_chunk_ || shift < buffered_shift_ ||
      (download_wanted && !buffered_exact_)) {
    if (!ReadChunk(chunk_row, chunk_col, shift, download_wanted, buffered_exact_)) {
      buffered_chunk_ = -1;
      buffered_shift_ = -1;
      // With downloading on, 1 tells the caller to fetch the chunk and render again; the tile
      // buffer is left untouched.
      if (download_wanted) return 1;
      // Without downloading, the tile shows index 1 with index 0 lines at the chunk's corners. The
      // top edge is drawn in its top-left and top-right tiles (stored row 0 is image row 0), and
      // the left edge in its top-left and bottom-left tiles.
      std::memset(buffer.data(), 1, size_t(rows) * kTileSide);
      if (ry == 0 && (cx == 0 || cx == kChunkTiles - 1)) {
        std::memset(buffer.data(), 0, kTileSide);
      }
      if (cx == 0 && (ry == 0 || ry == kChunkTiles - 1)) {
        for (int r = 0; r < rows; ++r) buffer[size_t(r) * kTileSide] = 0;
      }
      return 0;
    }
    buffered_chunk_ = chunk;
    buffered_shift_ = shift;
  }
  // Stored tile row t of the tile is stored chunk row 16 t + R10(64 ry).
  const uint8_t* first = chunk_buffer_.data() + size_t(ReverseBits10(ry * kTileSide)) * kChunkSide +
                         size_t(cx) * kTileSide;
  // The tile's consecutive stored rows lie kChunkTiles chunk rows apart in the buffer, each giving
  // 64 bytes from the tile's column cx.
  for (int r = 0; r < rows; ++r) {
    std::memcpy(buffer.data() + size_t(r) * kTileSide,
                first + size_t(r) * kChunkTiles * kChunkSide, kTileSide);
  }
  return 0;
}

int COldQuickChart3::FetchChunk(int chunk_col, int chunk_row, int shift,
                                const std::function<bool()>& still_wanted) {
  // 1 means not fetched: cancelled, or no store open. A chunk outside the store grid has nothing
  // to fetch and gives 0.
  if (still_wanted && !still_wanted()) return 1;
  if (!store_open_) return 1;
  if (!store_header_.Contains(chunk_row, chunk_col)) return 0;
  // The shift picks the store level, clamped to 0..kQc3Levels-1.
  const int level = std::clamp(shift, 0, kQc3Levels - 1);
  bool fetched;
  {
    std::lock_guard lock(store_mutex_);
    SetUpDownloader();
    // The HTTP layer takes a void* user pointer, hence the const_cast; StillWanted only calls the
    // function through it.
    connection_->SetAbortCallback(StillWanted, const_cast<std::function<bool()>*>(&still_wanted));
    // The store is writable only while a download runs.
    fetched = store_.Open(store_path_, CLockedFile::kReadWrite) &&
              DownloadChunk(chunk_row, chunk_col, level);
    // The store is reopened read-only whatever the download's outcome. If that reopen fails,
    // store_open_ goes false, and every later tile read and fetch sees no store.
    if (!store_.Open(store_path_, CLockedFile::kRead)) store_open_ = false;
    connection_->SetAbortCallback(nullptr, nullptr);
  }
  if (fetched) {
    std::lock_guard lock(buffer_mutex_);
    const int across = (header().width + kChunkTiles - 1) / kChunkTiles;
    // A buffered copy of this chunk predates the download, so it is dropped and the next ReadTile
    // decodes the new data.
    if (buffered_chunk_ == chunk_row * across + chunk_col) {
      buffered_chunk_ = -1;
      buffered_shift_ = -1;
    }
    return 0;
  }
  if (!still_wanted || still_wanted()) download_switch_ = false;
  return 1;
}

bool COldQuickChart3::DownloadChunk(int row, int col, int level) {
  QC3ChunkHeader chunk;
  // Nothing is fetched when the local entry is blank, or when the stored chunk already holds the
  // level's words. A local record that can't be used is fetched as if absent.
  int64_t entry = LocalEntry(row, col);
  if (entry == kQc3BlankChunk) return true;
  if (entry != kQc3AbsentChunk) {
    if (!ChunkStored(entry, chunk)) {
      entry = kQc3AbsentChunk;  // no usable record: fetched anew
    } else if (chunk.present >= chunk.words[level]) {
      return true;
    }
  }
  // The server's index gives where the chunk lies in the server's file. A blank chunk there is
  // only recorded as blank locally, with no pixels fetched.
  const int64_t server_entry = LookUpServerEntry(row, col);
  if (server_entry == kQc3AbsentChunk) return false;
  if (server_entry == kQc3BlankChunk) {
    return WriteChunkIndexEntry(store_, store_header_, row, col, kQc3BlankChunk);
  }
  if (uint64_t(server_entry) >= kQc3ServerAddressLimit) return false;
  const bool first_fetch = entry == kQc3AbsentChunk;
  bool write_failed = false;
  // A first request asks for at most kMaxFirstFetchWords. The hint for later first requests is
  // this level's words plus kFetchHintWords, kept only when those words are within
  // kQc3MaxChunkWords.
  const bool fetched = FetchChunkLevel(store_, *connection_, server_path_, store_header_, row, col,
                                       server_entry, entry, chunk, level,
                                       std::min(fetch_hint_words_, kMaxFirstFetchWords),
                                       write_failed);
  // A chunk's first request is sized for the levels the view asked for last.
  if (first_fetch && chunk.words[level] <= kQc3MaxChunkWords) {
    fetch_hint_words_ = chunk.words[level] + kFetchHintWords;
  }
  return fetched;
}

int64_t COldQuickChart3::LookUpServerEntry(int row, int col) {
  // Server index entries are read in pages of kIndexPageBytes, cached by page number: with
  // 4096-byte pages, an entry at offset 10000 is byte 1808 of page 2.
  const uint64_t offset = store_header_.IndexAddress(row, col);
  const int64_t page_number = int64_t(offset / kIndexPageBytes);
  const size_t in_page = size_t(offset % kIndexPageBytes);
  auto found = index_pages_.find(page_number);
  if (found == index_pages_.end()) {
    // The cache is emptied whole once it grows past kMaxCachedIndexPages, rather than losing
    // single pages.
    if (index_pages_.size() > kMaxCachedIndexPages) index_pages_.clear();
    std::vector<uint8_t> page(kIndexPageBytes, 0);
    const int got = connection_->GetRange(server_path_, page_number * kIndexPageBytes,
                                          kIndexPageBytes, page.data());
    // A failed request is asked again next time; a short page at the end of the server's
    // file still serves the entries it holds.
    if (got < int(in_page + 8)) return 0;
    found = index_pages_.emplace(page_number, std::move(page)).first;
  }
  int64_t entry;
  // The 8-byte entry is copied as it lies in the page, in the host's byte order.
  std::memcpy(&entry, found->second.data() + in_page, sizeof entry);
  return entry;
}

bool COldQuickChart3::NextChunkRun(int& cursor, std::array<GeoPoint, 4>& quad, bool& available,
                                   bool& complete) {
  // Chunks are numbered row-major over the store grid. A chunk is complete when its present words
  // equal words[0], the count for level 0.
  const int64_t across = store_header_.across;
  const int64_t count = across * store_header_.down;
  const auto is_complete = [this, across](int64_t n) {
    QC3ChunkHeader chunk;
    return ChunkStored(LocalEntry(int(n / across), int(n % across)), chunk) &&
           chunk.present == chunk.words[0];
  };
  for (int64_t n = std::max(cursor + 1, 0); store_open_ && n < count; ++n) {
    if (!is_complete(n)) continue;
    int64_t last = n;
    while ((last + 1) % across != 0 && is_complete(last + 1)) ++last;
    const double top = double(n / across) * kChunkSide;
    const double left = double(n % across) * kChunkSide;
    // The corners are inset kRunInset pixels. With across 10, a run of chunks 12..14 gives left
    // 2048 + 50 = 2098, right 4 * 1024 + 1024 - 50 = 5070, top 1074 and bottom 1998.
    const double right = double(last % across) * kChunkSide + kChunkSide - kRunInset;
    const double bottom = top + kChunkSide - kRunInset;
    const double corners[4][2] = {{left + kRunInset, top + kRunInset},
                                  {right, top + kRunInset},
                                  {right, bottom},
                                  {left + kRunInset, bottom}};
    for (int i = 0; i < 4; ++i) PixelToLatLon(corners[i][0], corners[i][1], quad[i].lat, quad[i].lon);
    available = true;
    complete = true;
    cursor = int(last);
    return true;
  }
  // Cursor -1 makes the next call start from the first chunk. A closed store yields no run.
  cursor = -1;
  return false;
}

void COldQuickChart3::GetCentrePixel(int& x, int& y) const {
  const int across = store_header_.across;
  const int down = store_header_.down;
  // x and y stay as given when no store is open. Otherwise they are the middle chunk's centre, or,
  // if that chunk has no stored address, the centre of the first chunk that has one, row by row.
  if (!store_open_ || across <= 0) return;
  int col = across / 2;
  int row = down / 2;
  if (!IsChunkAddress(LocalEntry(row, col))) {
    for (int64_t n = 0; n < int64_t(across) * down; ++n) {
      if (IsChunkAddress(LocalEntry(int(n / across), int(n % across)))) {
        row = int(n / across);
        col = int(n % across);
        break;
      }
    }
  }
  // For example, chunk column 3, row 2 gives pixel (3584, 2560).
  x = col * kChunkSide + kChunkSide / 2;
  y = row * kChunkSide + kChunkSide / 2;
}

int64_t COldQuickChart3::GetAreaDataSize(std::span<const PlanePoint> polygon) {
  if (polygon.empty() || !store_open_) return 0;
  int min_x = INT_MAX, min_y = INT_MAX, max_x = INT_MIN, max_y = INT_MIN;
  for (const PlanePoint& p : polygon) {
    min_x = std::min(min_x, TruncatePixelToInt(p.x));
    max_x = std::max(max_x, TruncatePixelToInt(p.x));
    min_y = std::min(min_y, TruncatePixelToInt(p.y));
    max_y = std::max(max_y, TruncatePixelToInt(p.y));
  }
  // Bounds are clamped to the store's grid, not the chart's. A chunk touching the polygon counts
  // only when it is stored, so blank and absent chunks add nothing.
  const int first_col = std::max(0, min_x / kChunkSide);
  const int first_row = std::max(0, min_y / kChunkSide);
  const int last_col = std::min(max_x / kChunkSide, store_header_.across - 1);
  const int last_row = std::min(max_y / kChunkSide, store_header_.down - 1);
  int64_t total = 0;
  for (int row = first_row; row <= last_row; ++row) {
    for (int col = first_col; col <= last_col; ++col) {
      QC3ChunkHeader chunk;
      if (SquareTouchesPolygon(double(col) * kChunkSide, double(row) * kChunkSide, kChunkSide,
                               polygon) &&
          ChunkStored(LocalEntry(row, col), chunk)) {
        // Words are counted at 4 bytes each: a chunk of 1000 words adds 4000 bytes.
        total += int64_t(chunk.words[0]) * 4;
      }
    }
  }
  return total;
}
