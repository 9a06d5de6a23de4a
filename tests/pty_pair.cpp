/*
 * Opens a pseudo-terminal pair with raw settings and leaves the master end to the test as the
 * device. WriteToMaster loops until every byte is written, retrying on interruption.
 * ReadFromMaster polls against one deadline, so timeout_ms bounds the whole read, not each wait.
 */
#include "tests/pty_pair.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace vd::test {

PtyPair::~PtyPair() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
}

bool PtyPair::Open() {
  char name[256];
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) return false;
  slave_path_ = name;
  return true;
}

void PtyPair::CloseMaster() {
  // Setting master_ to -1 keeps the destructor from closing the descriptor a second time.
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool PtyPair::WriteToMaster(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string PtyPair::ReadFromMaster(size_t size, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string out;
  while (out.size() < size) {
    // Rounding up means a deadline less than a millisecond away still gets a poll of 1 ms rather
    // than ending early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[4096];
    // It never asks for more than is still wanted, so bytes beyond size stay in the terminal for
    // the next read.
    ssize_t n = read(master_, buf, std::min(sizeof buf, size - out.size()));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace vd::test
