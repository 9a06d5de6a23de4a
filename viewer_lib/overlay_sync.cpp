/*
 * Exchanges marks, routes and tracks with a sync server. OverlaySync_Run reads the account
 * settings and calls OverlaySync_BuildRequest. That writes the objects changed since the last sync
 * to a private exchange file, posts it on a worker thread and passes the outcome to
 * OverlaySync_OnReply. OnReply checks the reply header, and OverlaySync_ApplyReply merges the
 * three returned lists into the managers. The request time taken at the start becomes the stored
 * last sync time only after the whole reply is applied. The int results are 0 for success and 1
 * for failure.
 */
#include "viewer_lib/overlay_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <unordered_map>

#include "core/persistent_value.h"
#include "core/serializable_stream.h"
#include "core/ui/message_boxes.h"
#include "core/ui/progress.h"
#include "core/url_utils.h"
#include "core/web_binary_cgi.h"
#include "overlays/model/mark_manager.h"
#include "overlays/model/overlay_time.h"
#include "overlays/model/track_manager.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "core/standard_folders.h"
#include "platform/os/folders.h"

namespace {

constexpr char kFailedCaption[] = "Sync Failed";
constexpr char kDataError[] = "Data error: try again";
// At most this many characters of the filtered account name go into the time file name.
constexpr size_t kMaxAccountNameInFile = 25;

// Set for the length of a run, so a second OverlaySync_Run meanwhile returns 1 at once.
std::atomic<bool> run_active{false};

void ShowFailure(const OverlaySyncRun& run, const char* text) {
  ShowMessageBox(run.parent, kFailedCaption, text);
}

std::string ReadSetting(const char* name) {
  return vd::OpenAppProfile().GetString(vd::kSettingsSection, name).value_or("");
}

void SyncServer(bool& secure, std::string& host) {
  std::string address = ReadSetting(kSyncServerSetting);
  if (address.empty()) address = kDefaultSyncServer;
  std::string scheme;
  std::string path;
  SplitUrl(address + "/", scheme, host, path);
  if (scheme.empty()) host = address.substr(0, address.find('/'));
  secure = scheme.empty() || scheme == "https";
}

// The folder exists and only its owner may enter it; false when it can't be made so.
bool MakePrivateFolder(const std::string& folder) {
  return vd::os::MakeFolders(folder) && ::chmod(folder.c_str(), 0700) == 0;
}

// An existing or new empty file that only its owner may read; the save that replaces it keeps
// its permissions.
bool PreparePrivateFile(const std::string& path) {
  // The mode given to O_CREAT applies only to a new file, so fchmod also sets 0600 on an existing
  // one.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  return ok;
}

// The objects changed after `since`, leaving out those deleted before their first sync and
// those the user made not syncable.
template <class T, class Skip>
std::vector<CSyncable*> ChangedSince(const std::vector<std::unique_ptr<T>>& list, double since,
                                     Skip skip) {
  std::vector<CSyncable*> changed;
  for (const auto& object : list) {
    if (!object->purge && !object->not_syncable && object->modified > since &&
        !skip(*object)) changed.push_back(object.get());
  }
  return changed;
}

// The request holds two blocks: a header (tag, version, account, access, last sync time, request
// time, sync mode), then the mark, route and track lists. Tracks that never got a sync id and are
// disposable stay local. The stream is closed even after a failed write, and the result is then
// false.
bool WriteRequest(const OverlaySyncRun& run, double last_sync) {
  std::vector<CSyncable*> marks, routes, tracks;
  const auto keep_all = [](const auto&) { return false; };
  if (CMarkManager* manager = CMarkManager::Instance()) {
    marks = ChangedSince(manager->marks, last_sync, keep_all);
    routes = ChangedSince(manager->routes, last_sync, keep_all);
  }
  if (CTrackManager* manager = CTrackManager::Instance()) {
    tracks = ChangedSince(manager->tracks, last_sync, [](const COverlayTrack& track) {
      return track.sync_id == 0 && track.IsDisposable();
    });
  }
  if (!MakePrivateFolder(OverlaySync_GetFolder()) || !PreparePrivateFile(run.path)) return false;
  CSerializableStream out;
  if (!out.OpenWrite(run.path)) return false;
  bool ok;
  {
    CSerializableStream::Block block(out);
    int32_t tag = kSyncRequestTag;
    int32_t version = kSyncVersion;
    std::string account = run.account;
    std::string access = run.access;
    double last = last_sync;
    double now = run.request_time;
    int32_t mode = CMarkManager::Settings().sync_mode;
    ok = block.ok() && out.ExchangeRaw(&tag, sizeof tag) &&
         out.ExchangeRaw(&version, sizeof version) && out.ExchangeString(account) &&
         out.ExchangeString(access) && out.ExchangeRaw(&last, sizeof last) &&
         out.ExchangeRaw(&now, sizeof now) && out.ExchangeRaw(&mode, sizeof mode);
  }
  {
    CSerializableStream::Block block(out);
    ok = ok && block.ok() && OverlaySync_WriteObjectList(out, marks, last_sync) &&
         OverlaySync_WriteObjectList(out, routes, last_sync) &&
         OverlaySync_WriteObjectList(out, tracks, last_sync);
  }
  return out.Close() && ok;
}

// Posts the exchange file on a worker thread while this thread keeps the progress window alive.
int PostExchangeFile(const OverlaySyncRun& run) {
  // The task captures host, secure and run by reference. The join before returning keeps them
  // alive for the worker. The progress window is closed before the join, and the result is 0 when
  // the post succeeded, 1 otherwise.
  bool secure = true;
  std::string host;
  SyncServer(secure, host);
  std::packaged_task<bool()> post([&] {
    CWebBinaryCGI cgi(host, kSyncCgiPath, secure);
    return cgi.PostFile(run.path);
  });
  std::future<bool> done = post.get_future();
  std::thread worker(std::move(post));
  {
    CProgress progress("Syncing overlay data...", 0, run.parent);
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      progress.SetPos64(0, 0);
    }
  }
  worker.join();
  return done.get() ? 0 : 1;
}

// The synchronised fields of `from` over `to`; whether `to` takes part in the sync stays the
// user's choice.
void AssignSynced(CSyncable& to, const CSyncable& from) {
  // Assigning through base references copies only the CSyncable part; not_syncable is saved first
  // and put back.
  const bool not_syncable = to.not_syncable;
  to = from;
  to.not_syncable = not_syncable;
}

// Copies a record read into `from` over `to`, which stays in its list (and keeps what belongs
// to this program only: being the navigation target).
void CommitRecord(COverlayMark& to, COverlayMark& from) {
  AssignSynced(to, from);
  to.latitude = from.latitude;
  to.longitude = from.longitude;
  to.link = from.link;
  to.icon = from.icon;
  to.colour = from.colour;
  to.anchor_radius = from.anchor_radius;
  to.alarm_radius = from.alarm_radius;
}

void CommitRecord(COverlayRoute& to, COverlayRoute& from) {
  to.Clear();  // the old points go: nothing may keep pointing at them
  AssignSynced(to, from);
  to.colour = from.colour;
  to.width = from.width;
  to.pattern = from.pattern;
  // The points move out of the record, and its vector is emptied so it no longer holds the
  // moved-from pointers.
  for (auto& point : from.points) to.InsertPoint(std::move(point), to.points.size());
  from.points.clear();
}

void CommitRecord(COverlayTrack& to, COverlayTrack& from) {
  to.Reset();
  AssignSynced(to, from);
  to.colour = from.colour;
  to.width = from.width;
  to.pattern = from.pattern;
  to.sections = std::move(from.sections);
  from.sections.clear();
  // The moved sections still name the record as owner until they are pointed at `to` here.
  for (const auto& section : to.sections) section->owner = &to;
}

void Announce(COverlayMark& mark) { mark.NotifyChange(COverlayObject::kAppeared); }
void Announce(COverlayRoute& route) { route.AnnounceAll(COverlayObject::kAppeared); }
void Announce(COverlayTrack& track) { track.AnnounceSections(COverlayObject::kAppeared); }

// Takes the deletion records the server has seen (or that never reached it) out of the list,
// then destroys them.
template <class T>
void RemoveSyncedDeletions(std::vector<std::unique_ptr<T>>& list, double request_time) {
  // Example: with request_time 90, a deletion record modified at 100 was made after the request
  // was written and is kept for the next sync, while one modified at 80 is removed.
  std::vector<std::unique_ptr<T>> kept;
  std::vector<std::unique_ptr<T>> removed;
  for (auto& object : list) {
    const bool gone = object->deleted && (object->purge || object->modified <= request_time);
    (gone ? removed : kept).push_back(std::move(object));
  }
  list = std::move(kept);
  removed.clear();
}

template <class T, class Add>
bool ReadObjectList(CSerializableStream& in, std::vector<std::unique_ptr<T>>& list,
                    double request_time, Add add) {
  // Reads a count from 0 to kSyncMaxListCount, then that many id and record pairs. A new id is
  // added through `add` and remembered, so a repeat later in the list updates the added object. A
  // known id gets the record committed over it, unless that object is a purge record, in which
  // case the record is dropped. A short read, zero id or bad count returns false, with the records
  // read so far already applied.
  int32_t count = 0;
  if (in.AtBlockEnd() || !in.ExchangeRaw(&count, sizeof count)) return false;
  if (count < 0 || count > kSyncMaxListCount) return false;
  // With a count of 0 the function returns before RemoveSyncedDeletions, so the list keeps its
  // deletion records.
  if (count == 0) return true;
  std::unordered_map<uint64_t, T*> by_id;
  for (const auto& object : list) {
    if (object->sync_id != 0) by_id.emplace(object->sync_id, object.get());
  }
  for (int32_t i = 0; i < count; ++i) {
    uint64_t id = 0;
    if (in.AtBlockEnd() || !in.ExchangeRaw(&id, sizeof id) || id == 0) return false;
    auto record = std::make_unique<T>();
    if (in.AtBlockEnd() || !record->SerializeForSync(in, 0, request_time)) return false;
    record->sync_id = id;
    const auto found = by_id.find(id);
    if (found == by_id.end()) {
      T* added = add(std::move(record));
      by_id.emplace(id, added);
      Announce(*added);
    } else if (!found->second->purge) {
      CommitRecord(*found->second, *record);
      Announce(*found->second);
    }
  }
  RemoveSyncedDeletions(list, request_time);
  return true;
}

}  // namespace

std::string OverlaySync_GetFolder() { return GetLocalDataFolder("syncdata"); }

std::string OverlaySync_TimeFilePath(const std::string& account) {
  std::string name;
  for (const char c : account) {
    if (name.size() == kMaxAccountNameInFile) break;
    const unsigned char byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || std::strchr("_-.+", c) != nullptr) name += c;
  }
  return OverlaySync_GetFolder() + "/time." + name;
}

double OverlaySync_ReadLastSyncTime(const std::string& account) {
  std::string bytes;
  double time = 0.0;
  // Only a file of exactly sizeof(double) bytes counts. Otherwise the time is 0, and the next
  // request sends every syncable object modified after 0.
  if (vd::os::ReadWholeFile(OverlaySync_TimeFilePath(account), bytes) &&
      bytes.size() == sizeof time) {
    std::memcpy(&time, bytes.data(), sizeof time);
  }
  return time;
}

bool OverlaySync_WriteLastSyncTime(const std::string& account, double time) {
  // The raw bytes of the double, matching what OverlaySync_ReadLastSyncTime copies back.
  char bytes[sizeof time];
  std::memcpy(bytes, &time, sizeof time);
  return MakePrivateFolder(OverlaySync_GetFolder()) &&
         vd::os::SaveFileAtomically(OverlaySync_TimeFilePath(account),
                                    std::string_view(bytes, sizeof bytes));
}

int OverlaySync_Run(QWidget* parent) {
  // exchange returns the previous value, so only the caller that turned the flag on goes ahead.
  if (run_active.exchange(true)) return 1;
  OverlaySyncRun run;
  run.parent = parent;
  run.account = ReadSetting(kSyncAccountSetting);
  run.access = ReadSetting(kSyncAccessSetting);
  const int result = OverlaySync_BuildRequest(run, 0);
  run_active = false;
  return result;
}

int OverlaySync_BuildRequest(OverlaySyncRun& run, int status) {
  // Any non-zero status fails before anything is written. request_time is taken before writing and
  // is later both the stored last sync time and the cut-off for removing deletion records. The
  // exchange file is removed whatever the outcome.
  if (status != 0) return 1;
  run.request_time = GetNow();
  run.path = OverlaySync_GetFolder() + "/file.vdsync";
  int result = 1;
  if (!WriteRequest(run, OverlaySync_ReadLastSyncTime(run.account))) {
    ShowFailure(run, kDataError);
  } else {
    result = OverlaySync_OnReply(run, PostExchangeFile(run));
  }
  vd::os::RemoveFile(run.path);
  return result;
}

bool OverlaySync_WriteObjectList(CSerializableStream& stream,
                                 const std::vector<CSyncable*>& list, double since) {
  // The count comes before the objects, and each object is its id followed by its record
  // serialized against `since`.
  int32_t count = static_cast<int32_t>(list.size());
  if (!stream.ExchangeRaw(&count, sizeof count)) return false;
  for (CSyncable* object : list) {
    uint64_t id = object->sync_id;
    if (!stream.ExchangeRaw(&id, sizeof id) || !object->SerializeForSync(stream, 0, since)) {
      return false;
    }
  }
  return !stream.Failed();
}

int OverlaySync_OnReply(OverlaySyncRun& run, int status) {
  if (status != 0) return 1;
  CSerializableStream reply;
  // The reply is read from the same path the request was written to. Its first block must begin
  // with the reply tag, followed by two int32 values that are read but not used.
  if (!reply.OpenRead(run.path)) return 1;
  int32_t tag = 0;
  int32_t unused[2] = {};
  bool ok;
  {
    CSerializableStream::Block block(reply);
    ok = block.ok() && !reply.AtBlockEnd() && reply.ExchangeRaw(&tag, sizeof tag) &&
         tag == kSyncReplyTag;
    ok = ok && reply.ExchangeRaw(unused, sizeof unused);
  }
  if (!ok) {
    ShowFailure(run, "Invalid response from server");
    return 1;
  }
  return OverlaySync_ApplyReply(run, reply);
}

int OverlaySync_ApplyReply(OverlaySyncRun& run, CSerializableStream& reply) {
  bool ok;
  {
    CSerializableStream::Block block(reply);
    // The lists are read in one block in the order marks, routes, tracks, and the first failure
    // stops the rest; lists already read stay applied. The last sync time is stored only when all
    // three succeed.
    ok = block.ok() && OverlaySync_ReadMarkList(reply, run.request_time) &&
         OverlaySync_ReadRouteList(reply, run.request_time) &&
         OverlaySync_ReadTrackList(reply, run.request_time);
  }
  reply.Close();
  vd::os::RemoveFile(run.path);
  if (!ok) {
    ShowFailure(run, kDataError);
    return 1;
  }
  OverlaySync_WriteLastSyncTime(run.account, run.request_time);
  return 0;
}

bool OverlaySync_ReadMarkList(CSerializableStream& reply, double request_time) {
  CMarkManager* manager = CMarkManager::Instance();
  // Without a manager the list fails, and with it the whole reply, before anything of that list is
  // read.
  if (manager == nullptr) return false;
  return ReadObjectList(reply, manager->marks, request_time,
                        [&](std::unique_ptr<COverlayMark> mark) {
                          return manager->AddMark(std::move(mark));
                        });
}

bool OverlaySync_ReadRouteList(CSerializableStream& reply, double request_time) {
  CMarkManager* manager = CMarkManager::Instance();
  if (manager == nullptr) return false;
  return ReadObjectList(reply, manager->routes, request_time,
                        [&](std::unique_ptr<COverlayRoute> route) {
                          return manager->AddRoute(std::move(route));
                        });
}

bool OverlaySync_ReadTrackList(CSerializableStream& reply, double request_time) {
  CTrackManager* manager = CTrackManager::Instance();
  if (manager == nullptr) return false;
  return ReadObjectList(reply, manager->tracks, request_time,
                        [&](std::unique_ptr<COverlayTrack> track) {
                          return manager->AddTrack(std::move(track));
                        });
}
