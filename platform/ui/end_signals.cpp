#include "platform/ui/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "platform/ui/nested_loops.h"

namespace vd::ui {
namespace {

// Written by the signal handler, read by the event loop.
int g_end_pipe[2] = {-1, -1};
// Written by the signal handler once set, read by the thread of OnEndSignalsAtOnce.
std::atomic<int> g_at_once_fd{-1};
std::atomic<bool> g_end_received{false};

// What the signal handler writes to the pipe of OnEndSignalsAtOnce; the program's end writes
// kEndWatch.
constexpr char kSignalled = 0;
constexpr char kEndWatch = 1;

void OnEndSignal(int) {
  const int saved = errno;
  g_end_received = true;
  const char byte = kSignalled;
  [[maybe_unused]] ssize_t written = write(g_end_pipe[1], &byte, 1);
  if (const int fd = g_at_once_fd.load(); fd >= 0) written = write(fd, &byte, 1);
  errno = saved;
}

// The thread of OnEndSignalsAtOnce: a byte of the signal handler's per signal wakes it; at the
// program's end it is told to end and joined.
class AtOnceWatch {
 public:
  AtOnceWatch(int read_fd, int write_fd, std::function<void()> give_up)
      : write_fd_(write_fd), thread_([read_fd, give_up = std::move(give_up)] {
          char byte;
          while (true) {
            const ssize_t got = read(read_fd, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0 || byte == kEndWatch) return;
            give_up();
          }
        }) {}
  ~AtOnceWatch() {
    const char end = kEndWatch;
    // A pipe the signals filled (nobody read it) leaves the thread to the program's end.
    if (write(write_fd_, &end, 1) == 1) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  AtOnceWatch(const AtOnceWatch&) = delete;
  AtOnceWatch& operator=(const AtOnceWatch&) = delete;

 private:
  const int write_fd_;
  std::thread thread_;
};

}  // namespace

bool CatchEndSignals() {
  if (g_end_pipe[0] < 0 && pipe2(g_end_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
  return true;
}

bool EndSignalReceived() { return g_end_received; }

void ForgetEndSignalsForTests() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
  char bytes[16];
  if (g_end_pipe[0] >= 0) {
    while (read(g_end_pipe[0], bytes, sizeof bytes) > 0) {
    }
  }
  g_end_received = false;
}

void OnEndSignals(QObject* context, std::function<void()> close) {
  if (g_end_pipe[0] < 0) return;
  auto* notifier = new QSocketNotifier(g_end_pipe[0], QSocketNotifier::Read, context);
  QObject::connect(notifier, &QSocketNotifier::activated, context,
                   [close = std::move(close)] {
                     char bytes[16];
                     while (read(g_end_pipe[0], bytes, sizeof bytes) > 0) {
                     }
                     EndNestedLoopsThen(close);
                   });
}

bool OnEndSignalsAtOnce(std::function<void()> give_up) {
  if (g_end_pipe[0] < 0 || g_at_once_fd.load() >= 0) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // The signal handler never waits for the thread.
  fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  // Lives as long as the program.
  static std::optional<AtOnceWatch> watch;
  watch.emplace(fds[0], fds[1], std::move(give_up));
  g_at_once_fd = fds[1];
  return true;
}

}  // namespace vd::ui
