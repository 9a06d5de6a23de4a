#include "platform/ui/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QObject>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <utility>

#include "platform/ui/nested_loops.h"

namespace vd::ui {
namespace {

// Written by the signal handler, read by the event loop.
int g_end_pipe[2] = {-1, -1};

void OnEndSignal(int) {
  const int saved = errno;
  const char byte = 0;
  [[maybe_unused]] const ssize_t written = write(g_end_pipe[1], &byte, 1);
  errno = saved;
}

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

}  // namespace vd::ui
