/*
 * Connects to the chart program's main window and carries out its API requests, each through a
 * CApiClientTransaction that holds the shared mutex and passes fields through the transaction
 * file. ApiConnect finds the window, starting the program and polling when none is there, and
 * records its class and the file path in one process-wide state guarded by a mutex.
 * ApiAbandonRequests stops that state's stop source. Every request first copies the state as a
 * Connection, so it works on one consistent snapshot without holding the state mutex while it
 * waits. Window requests go through LiveWindow, which connects again when the known window is
 * gone.
 */
#include "lumex/api_client.h"

#include <chrono>
#include <mutex>
#include <stop_token>
#include <thread>

#include "lumex/api_client_transaction.h"
#include "lumex/lumex_start_file.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/ipc_channel.h"
#include "platform/os/process.h"

namespace {

// The window classes of the chart program's editions, in the order they are looked for.
constexpr const char* kCorvexWindowClasses[] = {"CorvexMainWnd", "CorvexOSMainWnd",
                                                "CorvexOS5MainWnd"};
constexpr char kTransactionFileName[] = "VDAPI2.dat";

// Request codes go as the message's lparam; kRequestOwnStateOld is the code an older chart program
// knows for the same own-state record.
constexpr uintptr_t kRequestRenderArea = 0x8001;
constexpr uintptr_t kRequestViewPosition = 0x8003;
constexpr uintptr_t kRequestOwnState = 0x8004;
constexpr uintptr_t kRequestOwnStateOld = 31;

struct ClientState {
  std::mutex mutex;
  std::string window_class;  // "" when not connected
  std::string transaction_path;
  std::stop_source abandon;  // stopped by ApiAbandonRequests
};

ClientState& State() {
  static ClientState state;
  return state;
}

// Returns the first class in kCorvexWindowClasses whose window exists, so the earlier entry wins
// when several are up; "" when none is.
std::string FindCorvexWindow() {
  for (const char* window_class : kCorvexWindowClasses) {
    if (vd::os::IpcWindowExists(window_class)) return window_class;
  }
  return "";
}

std::string FindCorvexProgram() {
  const std::string folder = vd::os::ProgramFolder();
  for (const char* relative : {"/corvex", "/../../corvex/ui/corvex"}) {
    const std::string path = folder + relative;
    if (vd::os::FileExists(path) && !vd::os::IsDirectory(path)) return path;
  }
  return "";
}

// The connection a request uses.
struct Connection {
  std::string window_class;
  std::string transaction_path;
  std::stop_token abandon;
};

Connection CurrentConnection() {
  ClientState& state = State();
  std::lock_guard lock(state.mutex);
  // The fields are copied under the lock, and the token comes from the source current now, so a
  // source that ApiConnect replaces later does not reach this snapshot.
  return {state.window_class, state.transaction_path, state.abandon.get_token()};
}

// Every field is read; the results are 0 or the one failure code, so or-ing them keeps it.
int ReadOwnState(CApiClientTransaction& t, CApiOwnState& s) {
  return t.ReadDouble(s.lat) | t.ReadDouble(s.lon) | t.ReadFloat(s.course) |
         t.ReadFloat(s.speed) | t.ReadFloat(s.altitude) | t.ReadInt(s.time) |
         t.ReadBool(s.valid) | t.ReadFloat(s.heading) | t.ReadFloat(s.rate_of_turn);
}

}  // namespace

int ApiConnect(const CApiConnectPolling& polling) {
  std::string window_class = FindCorvexWindow();
  if (window_class.empty()) {
    // A program told to end (ApiAbandonRequests), before the connect or while it waits, starts
    // no chart program and waits no more: a viewer whose user closed it, or that was signalled,
    // must not stay alive for seconds.
    const std::stop_token abandon = CurrentConnection().abandon;
    if (abandon.stop_requested()) return kApiClientNotFound;
    if (const std::string program = FindCorvexProgram(); !program.empty()) {
      vd::os::Spawn(program, {}, false);
    }
    // Whether or not it was started here: the program may be on its way up anyway.
    for (int i = 0; i < polling.attempts && window_class.empty() && !abandon.stop_requested();
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(polling.interval_ms));
      window_class = FindCorvexWindow();
    }
    if (window_class.empty()) return kApiClientNotFound;
  }
  const std::string temp = SharedTempFolder();
  ClientState& state = State();
  std::lock_guard lock(state.mutex);
  // A stopped source cannot be reset, so a fresh one replaces it and requests made after this
  // connect are no longer abandoned; transactions already holding the old token still see it
  // stopped.
  if (state.abandon.stop_requested()) state.abandon = std::stop_source();
  state.window_class = window_class;
  // Without a temp folder the path stays empty, so later transactions cannot open the file, yet
  // the window class is still recorded.
  state.transaction_path = temp.empty() ? "" : temp + "/" + kTransactionFileName;
  return temp.empty() ? kApiClientNoTempFolder : kApiClientOk;
}

int ApiDisconnect() {
  ClientState& state = State();
  std::lock_guard lock(state.mutex);
  // Only the window is forgotten; the transaction path and the stop source stay as they are.
  state.window_class.clear();
  return kApiClientOk;
}

void ApiAbandonRequests() {
  ClientState& state = State();
  std::lock_guard lock(state.mutex);
  state.abandon.request_stop();
}

bool ApiRequestsAbandoned() { return CurrentConnection().abandon.stop_requested(); }

int ApiReconnect(const CApiConnectPolling& polling) {
  ApiDisconnect();
  return ApiConnect(polling);
}

namespace {

// The window known, connected again when it has gone; "" with the connect's result otherwise.
std::string LiveWindow(int& result) {
  result = kApiClientOk;
  const Connection c = CurrentConnection();
  // An abandoned client reports the window as gone rather than reconnecting, since reconnecting
  // could start the program.
  if (c.abandon.stop_requested()) {
    result = kApiClientWindowGone;
    return "";
  }
  std::string window_class = c.window_class;
  if (window_class.empty() || !vd::os::IpcWindowExists(window_class)) {
    // Uses the default polling; when the reconnect succeeds, the class is read back from the state
    // it just set.
    result = ApiReconnect();
    if (result != kApiClientOk) return "";
    window_class = CurrentConnection().window_class;
  }
  return window_class;
}

}  // namespace

int ApiShowMainWindow(int show_command) {
  int result = kApiClientOk;
  const std::string window_class = LiveWindow(result);
  if (window_class.empty()) return result;
  vd::os::IpcSend(window_class, vd::os::kIpcShowWindow, static_cast<uintptr_t>(show_command), 0,
                  vd::os::kIpcReplyTimeoutMs, CurrentConnection().abandon);
  return kApiClientOk;
}

int ApiSetMainWindowPlacement(int left, int top, int right, int bottom) {
  int result = kApiClientOk;
  const std::string window_class = LiveWindow(result);
  if (window_class.empty()) return result;
  const std::optional<intptr_t> placed = vd::os::IpcSendText(
      window_class, vd::os::kIpcSetPlacement, kApiShowRestore,
      vd::os::FormatPlacementText(left, top, right, bottom), vd::os::kIpcReplyTimeoutMs,
      CurrentConnection().abandon);
  // A missing reply (no window, or the time limit passed) and a zero reply both count as the
  // placement not taken.
  return placed && *placed != 0 ? kApiClientOk : kApiClientPlacementFailed;
}

bool ApiGetTempFolder(std::string& folder) {
  const std::string temp = SharedTempFolder();
  if (temp.empty()) return false;
  folder = temp;
  return true;
}

int ApiRenderChartArea(const std::string& chart_path, int32_t x0, int32_t y0, int32_t zoom_shift,
                       int32_t width, int32_t height, const std::string& output_path,
                       std::string* problem) {
  const Connection c = CurrentConnection();
  // Uses the recorded window without LiveWindow, so a gone window is not reconnected here; an
  // empty class makes Send return 4.
  CApiClientTransaction t(c.transaction_path, c.window_class, CApiClientTransaction::kLockWaitMs,
                          c.abandon);
  if (!t.locked()) return kApiClientWindowGone;
  vd::os::RemoveFile(output_path);
  t.WriteString(chart_path);
  t.WriteInt(x0);
  t.WriteInt(y0);
  t.WriteInt(zoom_shift);
  t.WriteInt(width);
  t.WriteInt(height);
  t.WriteString(output_path);
  // Field writes are not checked one by one: a failed write marks the transaction, and Send then
  // returns 8 without sending.
  const int result = t.Send(kRequestRenderArea);
  // problem is set only when the file could not be opened; a nonzero answer from the chart program
  // leaves it untouched.
  if (problem && !t.file_problem().empty()) *problem = t.file_problem();
  return result;
}

std::string ApiResultText(int result) {
  switch (result) {
    case kApiClientOk: return "";
    case kApiClientNoTempFolder: return "Corvex has not recorded its temporary folder";
    case kApiClientNotFound: return "Corvex is not running, nor could it be started";
    case kApiClientWindowGone: return "Corvex did not answer";
    case kApiClientIoError: return "Corvex could not carry the request out";
    case kApiClientUnknownRequest: return "this edition of Corvex does not know the request";
    case 12: return "Corvex has no chart window open";
    default: return "Corvex answered with error " + std::to_string(result);
  }
}

int ApiSendViewPosition(double lat, double lon, float distance_nm) {
  const Connection c = CurrentConnection();
  CApiClientTransaction t(c.transaction_path, c.window_class, 0, c.abandon);
  if (!t.locked()) return kApiClientWindowGone;
  t.WriteDouble(lat);
  t.WriteDouble(lon);
  // distance_nm goes as a double, like every float on the wire.
  t.WriteDouble(distance_nm);
  return t.Send(kRequestViewPosition);
}

int ApiGetOwnState(CApiOwnState& state) {
  const Connection c = CurrentConnection();
  CApiClientTransaction t(c.transaction_path, c.window_class, CApiClientTransaction::kLockWaitMs,
                          c.abandon);
  if (!t.locked()) return kApiClientWindowGone;
  int result = t.Send(kRequestOwnState);
  if (result == kApiClientUnknownRequest) {
    // An older chart program: the same record under the old code, still in this turn.
    CApiClientTransaction old(c.transaction_path, c.window_class,
                              CApiClientTransaction::kLockWaitMs, c.abandon);
    if (!old.locked()) return kApiClientWindowGone;
    result = old.Send(kRequestOwnStateOld);
    // ReadOwnState runs only on a 0 result; otherwise state is left as it was.
    return result == kApiClientOk ? ReadOwnState(old, state) : result;
  }
  return result == kApiClientOk ? ReadOwnState(t, state) : result;
}
