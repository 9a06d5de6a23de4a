// Fuzz target: requests on the inter-program socket, as any program of the user may write them:
// the server reads each whole or drops it, hands what it read to the window's thread (which
// reads a placement text as the chart program's window does) and answers with one reply or
// none. Any bytes are sent, then the client's end is shut, as a client that went away.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fuzz/fuzz_support.h"
#include "platform/os/ipc_channel.h"
#include "platform/os/message_queue.h"

namespace {

constexpr char kWindowClass[] = "FuzzMainWnd";

struct Server {
  std::atomic<bool> listening{false};
  std::atomic<bool> failed{false};
  vd::os::IpcServer* server = nullptr;
};

Server& TheServer() {
  static Server state;
  return state;
}

// The window and its server live on a thread of their own for the whole run.
void ServeForEver() {
  Server& state = TheServer();
  vd::os::IpcServer server;
  vd::os::MessageWindow window([&server](const vd::os::Message& m) -> intptr_t {
    if (m.msg == vd::os::kIpcSetPlacement) {
      const std::string* text = server.CurrentText();
      if (!text) return 0;
      return vd::os::ParsePlacementText(*text) ? 1 : 0;
    }
    if (const std::string* text = server.CurrentText()) return static_cast<intptr_t>(text->size());
    return static_cast<intptr_t>(m.wparam ^ static_cast<uintptr_t>(m.lparam));
  });
  state.server = &server;
  if (!server.Listen(kWindowClass, window)) {
    state.failed = true;
    return;
  }
  state.listening = true;
  while (true) window.WaitAndDispatch(1000);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vd::fuzz::Setup();
  const std::string runtime = vd::fuzz::Folder() + "/runtime";
  if (mkdir(runtime.c_str(), 0700) != 0) abort();
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::thread(ServeForEver).detach();
  while (!TheServer().listening) {
    if (TheServer().failed) abort();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = vd::os::IpcSocketPath(kWindowClass);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) abort();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) abort();
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server has read what it needs and closed
    sent += size_t(n);
  }
  shutdown(fd, SHUT_WR);
  // The answer is one reply of 8 bytes, or nothing.
  std::string reply;
  char buffer[64];
  ssize_t n = 0;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) reply.append(buffer, size_t(n));
  close(fd);
  if (!reply.empty() && reply.size() != 8) abort();
  return 0;
}
