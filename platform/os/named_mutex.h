#pragma once
// A mutex shared by name between processes, as Corvex and Lumex share "Vardune-API-mutex".
// Across processes it is an flock on <folder>/<name>.lock; inside the process every NamedMutex
// of the same lock file shares one recursive mutex, so a thread may lock it again and other
// threads of this process wait like other processes do. In a folder that other logins use too,
// it excludes their programs as well: the lock file is left readable to them (flock asks no
// more), and one they left that this login cannot open is replaced once no program holds it.
#include <memory>
#include <stop_token>
#include <string>

namespace vd::os {

class NamedMutex {
 public:
  // The lock file lies in RuntimeFolder().
  explicit NamedMutex(std::string name);
  NamedMutex(std::string name, const std::string& folder);
  // Releases what the calling thread still holds through this object.
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // timeout_ms < 0 waits without limit. False on time-out, once stop is requested while it
  // waits, or when the lock file cannot be opened (a name holding '/' never can).
  bool Lock(int timeout_ms = -1, std::stop_token stop = {});
  // Why the last Lock through this object failed: EWOULDBLOCK when another program or thread
  // holds the mutex, ECANCELED when the wait was stopped, else the lock file's error (EINVAL
  // for an invalid name). 0 after a Lock that succeeded.
  int error() const { return error_; }
  // Undoes one Lock taken through this object by the calling thread; otherwise does nothing.
  void Unlock();

 private:
  struct Shared;
  static std::shared_ptr<Shared> SharedFor(const std::string& lock_path);

  std::shared_ptr<Shared> shared_;
  int held_ = 0;  // Locks taken through this object; changed only by the holding thread.
  int error_ = 0;  // Changed only by the thread that calls Lock.
};

}  // namespace vd::os
