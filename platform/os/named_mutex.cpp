#include "platform/os/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/os/files.h"
#include "platform/os/folders.h"

namespace vd::os {

namespace {

using Clock = std::chrono::steady_clock;

bool ValidMutexName(const std::string& name) {
  return !name.empty() && name.find_first_of(std::string_view("/\0", 2)) == std::string::npos;
}

// How often a wait that may be stopped looks at its stop token.
constexpr auto kStopLookInterval = std::chrono::milliseconds(8);

// The lock file holds nothing, and flock needs no more than read access: any login that may
// use the folder can open it, whoever made it.
constexpr mode_t kLockFileMode = 0644;

// Whether a process of this machine holds a lock on the file with that inode number, as
// /proc/locks lists them ("1: FLOCK  ADVISORY  WRITE 1234 08:02:131073 0 EOF"; waiters too).
// Only the inode is compared: a file system may give stat another device number than the
// list. Unreadable, the list is taken to say yes.
bool LockedByAnyProcess(ino_t inode) {
  std::string list;
  if (!ReadWholeFile("/proc/locks", list)) return true;
  const std::string wanted = ":" + std::to_string(inode);
  for (size_t at = 0; (at = list.find(wanted, at)) != std::string::npos; at += wanted.size()) {
    const size_t end = at + wanted.size();
    const size_t start = list.find_last_of(" \n", at);
    const std::string_view device(list.data() + start + 1, at - start - 1);
    if ((end == list.size() || list[end] == ' ') && device.find(':') != std::string_view::npos &&
        device.find_first_not_of("0123456789abcdef:") == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// A lock file this login cannot open was left by another login (made private by an earlier
// build, say). Held by a running program, it stays as it is (EWOULDBLOCK); otherwise it is
// replaced by one of this login's, so that a program that has ended keeps no other out.
// Returns 0 when the path names a new file, EBUSY when a program took the old one while it was
// being replaced (it holds it still), else the error.
int ReplaceLockFileOfOthers(const std::string& path) {
  struct stat old_file;
  if (::stat(path.c_str(), &old_file) != 0) return errno == ENOENT ? 0 : errno;
  if (LockedByAnyProcess(old_file.st_ino)) return EWOULDBLOCK;
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  ::fchmod(fd, kLockFileMode);
  ::close(fd);
  if (!RenameFile(temp, path)) {
    const int error = errno;
    ::unlink(temp.c_str());
    return error;
  }
  return LockedByAnyProcess(old_file.st_ino) ? EBUSY : 0;
}

// Takes an exclusive flock on the file at path, waiting until deadline (none = no limit) or
// until stop is requested. Returns the descriptor holding it, or minus the reason it was not
// taken: EWOULDBLOCK (held by another), ECANCELED (stopped), or the file's error. A lock on a
// file that was removed or replaced meanwhile would exclude nobody, so the descriptor must
// still name the file at path.
int LockFile(const std::string& path, std::optional<Clock::time_point> deadline,
             const std::stop_token& stop) {
  const bool polled = deadline || stop.stop_possible();
  auto pause = std::chrono::milliseconds(1);
  bool replaced = false;
  while (true) {
    if (stop.stop_requested()) return -ECANCELED;
    int error = EWOULDBLOCK;
    const int fd = OpenChecked(path, O_RDONLY | O_CREAT | O_CLOEXEC, kLockFileMode);
    if (fd < 0 && errno == EACCES && !replaced) {
      error = ReplaceLockFileOfOthers(path);
      if (error == EBUSY) return -EWOULDBLOCK;
      if (error == 0) {
        replaced = true;
        continue;
      }
    } else if (fd < 0) {
      return -errno;
    } else {
      struct stat held, named;
      // One of this login's that the umask made private is opened to the others.
      if (::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() &&
          (held.st_mode & 0777) != kLockFileMode) {
        ::fchmod(fd, kLockFileMode);
      }
      int result;
      while ((result = ::flock(fd, polled ? LOCK_EX | LOCK_NB : LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (result == 0) {
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
          return fd;
        }
        ::close(fd);
        continue;
      }
      error = errno;
      ::close(fd);
    }
    if (error != EWOULDBLOCK) return -error;
    const auto now = Clock::now();
    if (deadline && now >= *deadline) return -EWOULDBLOCK;
    // flock cannot wait with a time-out: poll, backing off to a few milliseconds. A lock file
    // of another login's that a program holds is looked at again the same way.
    Clock::duration sleep = pause;
    if (deadline) sleep = std::min<Clock::duration>(sleep, *deadline - now);
    std::this_thread::sleep_for(sleep);
    pause = std::min(pause * 2, kStopLookInterval);
  }
}

}  // namespace

// What the NamedMutex objects of one lock file share in this process. The thread holding the
// mutex is its owner; a thread that finds another owner waits until there is none, then owns it
// while it takes the lock file (or fails to).
struct NamedMutex::Shared {
  explicit Shared(std::string lock_path) : path(std::move(lock_path)) {}

  const std::string path;  // Empty for an invalid name.
  std::mutex mutex;        // guards the rest
  std::condition_variable_any freed;
  std::thread::id owner;
  int depth = 0;  // the owner's Locks not yet undone
  int fd = -1;    // the lock file's descriptor, holding its flock
};

// One Shared per lock file in this process, kept while any NamedMutex uses it.
std::shared_ptr<NamedMutex::Shared> NamedMutex::SharedFor(const std::string& lock_path) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<Shared>> registry;
  std::lock_guard lock(registry_mutex);
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  auto& slot = registry[lock_path];
  auto shared = slot.lock();
  if (!shared) {
    shared = std::make_shared<Shared>(lock_path);
    slot = shared;
  }
  return shared;
}

NamedMutex::NamedMutex(std::string name) : NamedMutex(std::move(name), RuntimeFolder()) {}

NamedMutex::NamedMutex(std::string name, const std::string& folder)
    : shared_(SharedFor(ValidMutexName(name) ? folder + "/" + name + ".lock" : std::string())) {}

NamedMutex::~NamedMutex() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->owner != std::this_thread::get_id()) return;
  }
  while (held_ > 0) Unlock();
}

bool NamedMutex::Lock(int timeout_ms, std::stop_token stop) {
  Shared& s = *shared_;
  if (s.path.empty()) {
    error_ = EINVAL;
    return false;
  }
  std::optional<Clock::time_point> deadline;
  if (timeout_ms >= 0) deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock lock(s.mutex);
  if (s.owner != self) {
    // Another thread of this process holds it: wait like another process's programs do.
    const auto free = [&s] { return s.owner == std::thread::id(); };
    const bool owned = !stop.stop_requested() &&
                       (deadline ? s.freed.wait_until(lock, stop, *deadline, free)
                                 : s.freed.wait(lock, stop, free)) &&
                       !stop.stop_requested();
    if (!owned) {
      error_ = stop.stop_requested() ? ECANCELED : EWOULDBLOCK;
      return false;
    }
    s.owner = self;
    // The lock file may be waited for long: the others of this process wait for the owner.
    lock.unlock();
    const int fd = LockFile(s.path, deadline, stop);
    lock.lock();
    if (fd < 0) {
      s.owner = std::thread::id();
      s.freed.notify_all();
      error_ = -fd;
      return false;
    }
    s.fd = fd;
  }
  ++s.depth;
  ++held_;
  error_ = 0;
  return true;
}

void NamedMutex::Unlock() {
  Shared& s = *shared_;
  std::lock_guard lock(s.mutex);
  if (s.owner != std::this_thread::get_id() || held_ == 0) return;
  --held_;
  if (--s.depth == 0) {
    s.owner = std::thread::id();
    ::close(s.fd);  // Closing the only descriptor releases the flock.
    s.fd = -1;
    s.freed.notify_all();
  }
}

}  // namespace vd::os
