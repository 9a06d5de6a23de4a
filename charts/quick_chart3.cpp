/*
 * Serves the pixels of a chunk-store chart and finds the chart's chunk server. GetTile maps a tile
 * to its chunk. LookUp gets that chunk's node from a most-recently-used cache through FindOrTake,
 * decoding it from the store under the node's write lock when the node is new, reused or asked for
 * a finer level than it holds. The tile's rows are copied under whichever lock LookUp hands back.
 * ResolveChunkServer runs Resolve once per open chart under source_mutex_, and the download
 * methods hand the resolved host to downloaders over the store. Close empties the cache, drops the
 * store and forgets the server before the base class closes.
 */
#include "charts/quick_chart3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "charts/polygon_downloader.h"
#include "charts/qc3_tile_store.h"
#include "charts/route_downloader.h"
#include "core/http_connection.h"
#include "core/path_utils.h"
#include "core/url_utils.h"

namespace {

// A requested level that no shift below 999 satisfies, so a new or reused node is decoded on its
// first lookup.
constexpr int kNoLevelYet = 999;
// Key of a flushed or released node: a holder that locks it afterwards sees a key other than its
// own and looks again in LookUp.
constexpr int64_t kNoKey = -1;
// NextChunkRun's corners lie this far inside the run.
constexpr double kRunInset = 50;
// Turns DownloadRoute's distance in metres into nautical miles before dividing by the chart's
// scale.
constexpr double kMetresPerNauticalMile = 1852;
// The redirect file names a host in its first bytes.
constexpr int32_t kRedirectBytes = 199;
// Appended to the chart's chunk path on the maker's server to name the redirect file read by
// ReadRedirect.
constexpr char kRedirectSuffix[] = ".slredir.txt";
// Resolve rejects a host or path holding any of these, since both are sent without escaping.
constexpr std::string_view kUnsafeAddressCharacters = " \t\n`<>{}()#%;,[]:?\\*@^|!$&~";

// A host may carry a port as ":digits"; the rest of it is the host name.
std::string_view HostName(std::string_view host) {
  // Only the first colon is considered. For example, "tiles:8080" gives "tiles", while
  // "tiles:80x", "tiles:" and a port of six digits keep the whole text, so those fail
  // IsRedirectHostName on the colon.
  const size_t colon = host.find(':');
  if (colon == std::string_view::npos) return host;
  const std::string_view port = host.substr(colon + 1);
  const bool numeric =
      !port.empty() && port.size() <= 5 &&
      std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
  return numeric ? host.substr(0, colon) : host;
}

// Host and path go into the request unescaped: any character that would need escaping makes
// them unusable.
bool IsSafeAddressPart(std::string_view text) {
  return text.find_first_of(kUnsafeAddressCharacters) == std::string_view::npos;
}

// Letters, digits, dots and hyphens only; an empty name is refused.
bool IsRedirectHostName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
  });
}

// The maker's chunk server of the setting: "scheme://host" (a bare host is reached over HTTPS).
void MakerServer(const std::string& address, bool& secure, std::string& host) {
  // A setting with no scheme is taken whole as the host.
  if (address.find("://") == std::string::npos) {
    host = address;
    secure = true;
    return;
  }
  std::string scheme;
  std::string path;
  // Only the scheme and host are used; the path SplitUrl gives is dropped.
  SplitUrl(address + "/", scheme, host, path);
  // Any scheme other than "https", "http" included, means a plain connection.
  secure = scheme == "https";
}

}  // namespace

// Trace: " tiles:8080\r\n\0rest" is cut at the zero byte to " tiles:8080\r\n" and trimmed to
// "tiles:8080". HostName gives "tiles", which passes, so "tiles:8080" is returned with its port.
// Text that is empty or all blanks gives "".
std::string RedirectHost(std::string_view bytes) {
  std::string_view text = bytes.substr(0, bytes.find('\0'));
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  // The last non-blank character exists once a first one was found, so the length here is at least
  // 1.
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  return IsRedirectHostName(HostName(text)) ? std::string(text) : std::string();
}

// One cached chunk. requested is the finest shift asked of it so far. decoded is the shift the
// store actually gave, which DecodeChunk may set coarser when finer levels are missing. pixels is
// allocated once and reused when the node passes to another chunk.
struct CQuickChart3::CacheNode {
  std::shared_mutex lock;
  // Changed under the cache mutex and the write lock: read under either.
  int64_t key = kNoKey;
  // Under the lock.
  int requested = kNoLevelYet;
  int decoded = kNoLevelYet;
  std::unique_ptr<uint8_t[]> pixels = std::make_unique<uint8_t[]>(kChunkPixels);
};

// An empty setting falls back to the default server, so MakerServer always has an address to
// split.
CQuickChart3::CQuickChart3() {
  chunk_server_.Init(kChunkServerSetting);
  if (chunk_server_.value.empty()) chunk_server_.value = kDefaultChunkServer;
}

CQuickChart3::~CQuickChart3() { Close(); }

// The cache is emptied before the store is dropped. The source fields are cleared, so the next
// open chart resolves its own server.
void CQuickChart3::Close() {
  FlushChunkCache();
  store_.reset();
  {
    std::lock_guard lock(source_mutex_);
    source_resolved_ = false;
    source_secure_ = false;
    source_host_.clear();
    source_path_.clear();
  }
  CQuickChart::Close();
}

bool CQuickChart3::OpenChunkStore() {
  if (!IsOpened()) return false;
  store_ = std::make_unique<CQC3TileStore>(CQC3TileStore::StorePathFor(path()));
  // A store that fails to open is dropped, so store_ stays null and GetTile answers 1.
  if (!store_->IsOpen()) {
    store_.reset();
    return false;
  }
  return true;
}

bool CQuickChart3::HasChunkStore() const {
  // A read-only store counts as none, so the download methods refuse it.
  return store_ && store_->mode() == CQC3TileStore::OpenMode::kReadWrite;
}

// A linear search over at most kCacheNodes nodes; a hit is spliced to the front without copying.
std::shared_ptr<CQuickChart3::CacheNode> CQuickChart3::FindOrTake(int64_t key) {
  std::lock_guard lock(cache_mutex_);
  auto found = std::find_if(cache_.begin(), cache_.end(),
                            [key](const auto& node) { return node->key == key; });
  if (found != cache_.end()) {
    cache_.splice(cache_.begin(), cache_, found);
    return cache_.front();
  }
  // Until the cache holds kCacheNodes nodes, a miss adds a fresh node rather than reusing one.
  if (cache_.size() < kCacheNodes) {
    auto node = std::make_shared<CacheNode>();
    node->key = key;
    cache_.push_front(std::move(node));
    return cache_.front();
  }
  // When full, the least recently used node at the back is given to the new key. Its write lock
  // waits for current readers. Resetting both levels to kNoLevelYet forces a decode, and anyone
  // still holding the node sees the key change.
  std::shared_ptr<CacheNode> node = cache_.back();
  {
    std::unique_lock write(node->lock);
    node->key = key;
    node->requested = kNoLevelYet;
    node->decoded = kNoLevelYet;
  }
  cache_.splice(cache_.begin(), cache_, std::prev(cache_.end()));
  return node;
}

CQuickChart3::LockedNode CQuickChart3::LookUp(int chunk_row, int chunk_col, int shift,
                                              QuickChartTileContext& context) {
  const int64_t key = ChunkKey(chunk_row, chunk_col);
  // Loops only when the node changes hands between FindOrTake and taking its write lock.
  for (;;) {
    std::shared_ptr<CacheNode> node = FindOrTake(key);
    {
      // Fast path: the node already holds this chunk at the asked shift or finer, and the read
      // lock is handed to the caller.
      std::shared_lock read(node->lock);
      if (node->key == key && shift >= node->requested)
        return {std::move(node), std::move(read), {}};
    }
    // The read lock is released before this one is taken, so another thread may have reused the
    // node or already decoded it finely enough; both are checked again below.
    std::unique_lock write(node->lock);
    // Given to another chunk, or flushed, between the lookup and the lock: look again.
    if (node->key != key) continue;
    // Only a request finer than any so far triggers a decode. For example, with requested 2 and
    // shift 0, the node decodes at 0. If the store lacks level 0, DecodeChunk may leave decoded at
    // 3.
    if (shift < node->requested) {
      node->requested = shift;
      node->decoded = shift;
      const std::span<uint8_t, kChunkPixels> pixels(node->pixels.get(), kChunkPixels);
      if (!store_->DecodeChunk(chunk_row, chunk_col, shift, pixels, context.workspace,
                               node->decoded)) {
        // A failed decode shows colour 0. requested stays set, so the chunk is not decoded again
        // until it is flushed, released or reused.
        std::memset(pixels.data(), 0, kChunkPixels);
      }
    }
    // The write lock is kept and handed over, so the caller copies pixels no other thread can
    // change.
    return {std::move(node), {}, std::move(write)};
  }
}

int CQuickChart3::GetTile(int col, int row, int shift, std::span<uint8_t, kTilePixels> buffer,
                          QuickChartTileContext& context) {
  if (!store_) return 1;
  shift = std::clamp(shift, 0, kMaxShift);
  // Fewer rows at coarser shifts: shift 1 copies 32 of a 64-pixel tile's rows.
  const int rows = kTileSide >> shift;
  if (col < 0 || row < 0 || col >= width_in_tiles() || row >= height_in_tiles()) {
    // Tiles off the chart come out as colour 1 and never touch the cache.
    std::memset(buffer.data(), 1, size_t(rows) * kTileSide);
    return 0;
  }
  // Tile row 37, for example, lies in chunk row 2 as its sixth tile row.
  const int chunk_row = row / kQc3ChunkTiles;
  const int chunk_col = col / kQc3ChunkTiles;
  int decoded;
  {
    const LockedNode locked = LookUp(chunk_row, chunk_col, shift, context);
    decoded = locked.node->decoded;
    // Stored row t of the tile is stored chunk row 16 t + R10(64 (row mod 16)).
    const uint8_t* first = locked.node->pixels.get() +
                           size_t(ReverseBits10((row % kQc3ChunkTiles) * kTileSide)) * kChunkSide +
                           size_t(col % kQc3ChunkTiles) * kTileSide;
    // Stored rows for one tile lie kQc3ChunkTiles chunk rows apart, so each copied row steps that
    // far from the previous one.
    for (int r = 0; r < rows; ++r) {
      std::memcpy(buffer.data() + size_t(r) * kTileSide,
                  first + size_t(r) * kQc3ChunkTiles * kChunkSide, kTileSide);
    }
  }
  // Told after the node is unlocked, so that the callback may release the chunk. A node decoded
  // for a finer request serves a coarser one without a gap.
  if (decoded > shift) {
    // A node decoded at 3 for a request at 0 records a gap of 3; the context keeps the largest gap
    // seen.
    context.largest_gap = std::max(context.largest_gap, decoded - shift);
    if (context.callback) {
      context.callback(context.user, *store_, chunk_row, chunk_col, decoded, shift);
    }
  }
  return 0;
}

// Every node's write lock is taken in turn, so this waits for current readers. Marking each node
// kNoKey makes a thread between FindOrTake and its lock look again. Nodes still held elsewhere
// live on through their shared pointers.
void CQuickChart3::FlushChunkCache() {
  std::lock_guard lock(cache_mutex_);
  for (const auto& node : cache_) {
    std::unique_lock write(node->lock);
    node->key = kNoKey;
  }
  cache_.clear();
}

void CQuickChart3::ReleaseChunk(int64_t key) {
  std::lock_guard lock(cache_mutex_);
  // The key is compared before locking, which the node's rule allows under the cache mutex. A
  // matched node stays in the list marked kNoKey until FindOrTake reuses it from the back.
  for (const auto& node : cache_) {
    if (node->key != key) continue;
    std::unique_lock write(node->lock);
    node->key = kNoKey;
  }
}

bool CQuickChart3::IsChunkComplete(int64_t number) {
  const int across = ChunksAcross();
  // Chunk numbers run row by row: with 3 chunks across, number 4 is chunk row 1, column 1.
  return store_->IsChunkComplete(int(number / across), int(number % across));
}

bool CQuickChart3::NextChunkRun(int64_t& cursor, std::array<GeoPoint, 4>& quad, bool& available,
                                bool& downloaded) {
  const int64_t across = ChunksAcross();
  const int64_t count = across * ChunksDown();
  // A cursor of -1, or any negative value, starts the scan at chunk 0. Without a store, the scan
  // ends at once.
  for (int64_t n = std::max<int64_t>(cursor + 1, 0); store_ && n < count; ++n) {
    if (!IsChunkComplete(n)) continue;
    // A run extends along one chunk row only, stopping at the row's end or at the first incomplete
    // chunk.
    int64_t last = n;
    while ((last + 1) % across != 0 && IsChunkComplete(last + 1)) ++last;
    // Chunk positions become pixel positions by multiplying by kChunkSide.
    const double top = double(n / across) * kChunkSide;
    const double left = double(n % across) * kChunkSide;
    // For a run of chunks 1 and 2 in row 0, left is kChunkSide and right is 3 kChunkSide minus the
    // inset.
    const double right = double(last % across) * kChunkSide + kChunkSide - kRunInset;
    const double bottom = top + kChunkSide - kRunInset;
    quad = {PixelToLatLon(left + kRunInset, top + kRunInset), PixelToLatLon(right, top + kRunInset),
            PixelToLatLon(right, bottom), PixelToLatLon(left + kRunInset, bottom)};
    available = true;
    downloaded = true;
    // The next call resumes after the run's last chunk.
    cursor = last;
    return true;
  }
  // Exhausted: the cursor is reset so a fresh scan can start from -1.
  cursor = -1;
  return false;
}

bool CQuickChart3::ProbeChunkServer(bool secure, const std::string& host, const std::string& path) {
  CHttpConnection connection(host, secure);
  if (lookup_abort_) connection.SetAbortCallback(lookup_abort_, lookup_abort_user_);
  uint32_t magic = 0;
  // Fails unless all four bytes arrived and match the store format's magic.
  return connection.GetRange(path, 0, sizeof magic, &magic) == int(sizeof magic) &&
         magic == kQc3Magic;
}

std::string CQuickChart3::ReadRedirect(const std::string& path) {
  bool secure = true;
  std::string host;
  // The redirect file always comes from the maker's server in the setting, not from the chart's
  // own host.
  MakerServer(chunk_server_.value, secure, host);
  CHttpConnection connection(host, secure);
  if (lookup_abort_) connection.SetAbortCallback(lookup_abort_, lookup_abort_user_);
  char bytes[kRedirectBytes];
  const int got = connection.GetRange(path + kRedirectSuffix, 0, kRedirectBytes, bytes);
  // A failed or empty read gives no host.
  if (got < 1) return {};
  return RedirectHost(std::string_view(bytes, size_t(got)));
}

void CQuickChart3::ResolveChunkServer(bool& secure, std::string& host, std::string& path) {
  std::lock_guard lock(source_mutex_);
  // The flag is set before Resolve, so a failed or aborted lookup is not retried while the chart
  // stays open. Other callers wait on the mutex for the result.
  if (!source_resolved_) {
    source_resolved_ = true;
    Resolve();
    // The store fetches from the same path.
    if (store_ && !source_host_.empty()) store_->SetServerPath(source_path_);
  }
  secure = source_secure_;
  host = source_host_;
  path = source_path_;
}

void CQuickChart3::Resolve() {
  std::string scheme;
  std::string host;
  std::string path;
  // The chart's online address may name a scheme, host and path, any of them empty.
  SplitUrl(ReadText(online_source().address), scheme, host, path);
  bool secure = scheme == "https";
  const bool default_host = host.empty();
  // With no host in the chart, the maker server is used, and the redirect step below is always
  // taken.
  if (default_host) MakerServer(chunk_server_.value, secure, host);
  // The default path is "/mapchunks/" plus the chart file's title and ".qc3".
  if (path.empty()) path = "/mapchunks/" + GetPathTitle(this->path()) + ".qc3";
  const auto give_up = [this] {
    source_secure_ = false;
    source_host_.clear();
    source_path_.clear();
  };
  // The host is checked without its port, since the port's colon is itself a rejected character.
  if (!IsSafeAddressPart(HostName(host)) || !IsSafeAddressPart(path)) return give_up();
  // A chart's own host that does not answer with the magic falls back to the redirect as well.
  if (default_host || !ProbeChunkServer(secure, host, path)) {
    // The maker's redirect file names the host that serves the chart, over plain HTTP.
    host = ReadRedirect(path);
    secure = false;
    if (host.empty() || !ProbeChunkServer(secure, host, path)) return give_up();
  }
  source_secure_ = secure;
  source_host_ = host;
  source_path_ = path;
}

int64_t CQuickChart3::GetChunkFileSize() {
  bool secure = false;
  std::string host;
  std::string path;
  ResolveChunkServer(secure, host, path);
  if (host.empty()) return 0;
  CHttpConnection connection(host, secure);
  if (lookup_abort_) connection.SetAbortCallback(lookup_abort_, lookup_abort_user_);
  int64_t length = -1;
  const int status = connection.Head(path, length);
  // Only a 2xx status passes the length on, and the length may itself stay -1 when the server gave
  // none.
  return status >= 200 && status < 300 ? length : -1;
}

bool CQuickChart3::DownloadPolygon(std::span<const PlanePoint> polygon, ChunkDownloadCounts& counts,
                                   ChunkDownloadAbort abort, void* user) {
  // Downloads need a writable store and a resolved host; either missing returns false before any
  // transfer.
  if (!HasChunkStore()) return false;
  bool secure = false;
  std::string host;
  std::string path;
  ResolveChunkServer(secure, host, path);
  if (host.empty()) return false;
  CPolygonDownloader downloader(*store_, header(), secure, host, counts, abort, user, polygon);
  return downloader.Download();
}

bool CQuickChart3::DownloadRoute(std::span<const PlanePoint> route, double distance_m,
                                 ChunkDownloadCounts& counts, ChunkDownloadAbort abort,
                                 void* user) {
  if (!HasChunkStore()) return false;
  bool secure = false;
  std::string host;
  std::string path;
  ResolveChunkServer(secure, host, path);
  if (host.empty()) return false;
  const double scale = ScaleAt(width() / 2.0, height() / 2.0);  // nautical miles per pixel
  // Refuses zero, negative, infinite and NaN scales, and negative or NaN distances.
  if (!(scale > 0) || !std::isfinite(scale) || !(distance_m >= 0)) return false;
  // For example, 1852 m at 0.01 nautical miles per pixel gives a radius of 100 pixels.
  const double radius_px = distance_m / kMetresPerNauticalMile / scale;
  CRouteDownloader downloader(*store_, header(), secure, host, counts, abort, user, route,
                              radius_px);
  return downloader.Download();
}

bool CQuickChart3::DownloadWholeChart(ChunkDownloadCounts& counts, ChunkDownloadAbort abort,
                                      void* user) {
  // Online charts are refused before any outline or server work.
  if (header().flags & kQctFlagOnline) return false;
  std::vector<GeoPoint> outline;
  GetOutline(outline);
  std::vector<PlanePoint> pixels;
  // The outline is converted to chart pixels, the space DownloadPolygon works in.
  for (const GeoPoint& p : outline) pixels.push_back(LatLonToPixel(p.lat, p.lon));
  return DownloadPolygon(pixels, counts, abort, user);
}
