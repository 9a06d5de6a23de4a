#include "platform/os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"

extern char** environ;

namespace vd::os {
namespace {

std::string ErrorText(int error) { return std::generic_category().message(error); }

// Waits for the children that nobody waits for, so that none stays a zombie. One thread, started
// with the first such child, polls a pidfd per child; it is stopped and joined when the program
// ends (children still running then are inherited by the system's reaper).
class Reaper {
 public:
  static Reaper& Instance() {
    static Reaper reaper;
    return reaper;
  }

  // False when the child can't be watched (out of descriptors): it then stays a zombie until
  // the program ends, and `ended` is never called.
  bool Adopt(pid_t pid, ChildEnded ended = nullptr) {
    // The syscall itself: this glibc's <sys/pidfd.h> lacks C linkage for C++.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return false;
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
      wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
      thread_ = std::thread(&Reaper::Run, this);
    }
    children_.push_back({pid, pidfd, std::move(ended)});
    Wake();
    return true;
  }

 private:
  struct Child {
    pid_t pid;
    int pidfd;
    ChildEnded ended;
  };

  Reaper() = default;

  ~Reaper() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      Wake();
    }
    thread_.join();
    for (const Child& child : children_) ::close(child.pidfd);
    ::close(wake_fd_);
  }

  void Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
  }

  void Run() {
    std::vector<pollfd> fds;
    while (true) {
      fds.assign(1, pollfd{wake_fd_, POLLIN, 0});
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
        for (const Child& child : children_) fds.push_back({child.pidfd, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;  // EINTR
      if (fds[0].revents != 0) {
        uint64_t count;
        [[maybe_unused]] auto got = ::read(wake_fd_, &count, sizeof count);
      }
      // The callers hear of their children's ends outside the lock, so that they may start
      // others from there.
      std::vector<std::pair<ChildEnded, int>> told;
      {
        std::lock_guard lock(mutex_);
        std::erase_if(children_, [&](Child& child) {
          const bool ended = std::any_of(fds.begin() + 1, fds.end(), [&](const pollfd& fd) {
            return fd.fd == child.pidfd && fd.revents != 0;
          });
          if (ended) {
            int status = 0;
            const bool reaped = ::waitpid(child.pid, &status, WNOHANG) == child.pid;
            ::close(child.pidfd);
            if (child.ended)
              told.emplace_back(std::move(child.ended),
                                reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
          }
          return ended;
        });
      }
      for (auto& [ended, exit_code] : told) ended(exit_code);
    }
  }

  std::mutex mutex_;
  std::vector<Child> children_;
  int wake_fd_ = -1;
  bool stop_ = false;
  std::thread thread_;
};

SpawnResult Start(const std::string& program, const std::vector<std::string>& args, bool wait,
                  ChildEnded ended, ChildOutput output) {
  SpawnResult result;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // The child starts with no blocked signals and default handling of every signal, whatever
  // this thread blocks or this program ignores (SIGPIPE, typically).
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  ::posix_spawnattr_setsigmask(&attributes, &signals);
  sigfillset(&signals);
  ::posix_spawnattr_setsigdefault(&attributes, &signals);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (output == ChildOutput::kDiscarded) {
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid;
  int error;
  {
    auto lock = LockEnvironment();  // posix_spawnp reads PATH and copies environ.
    error = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  }
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    result.error = "cannot start \"" + program + "\": " + ErrorText(error);
    return result;
  }
  result.started = true;
  result.pid = pid;
  if (!wait) {
    // A child that can't be watched is taken as having gone well: nothing is known against it.
    const bool watched = Reaper::Instance().Adopt(pid, ended);
    if (!watched && ended) ended(0);
    return result;
  }
  int status;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.error = "cannot wait for \"" + program + "\": " + ErrorText(errno);
      return result;
    }
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    result.error = "\"" + program + "\" ended by signal " + std::to_string(WTERMSIG(status));
  }
  return result;
}

}  // namespace

SpawnResult Spawn(const std::string& program, const std::vector<std::string>& args, bool wait) {
  return Start(program, args, wait, nullptr, ChildOutput::kInherited);
}

bool OpenDocument(const std::string& path_or_url) {
  return OpenDocument(path_or_url, nullptr);
}

bool OpenDocument(const std::string& path_or_url, ChildEnded ended) {
  return SpawnWatched("xdg-open", {path_or_url}, std::move(ended), ChildOutput::kDiscarded)
      .started;
}

SpawnResult SpawnWatched(const std::string& program, const std::vector<std::string>& args,
                         ChildEnded ended, ChildOutput output) {
  return Start(program, args, false, std::move(ended), output);
}

namespace {

constexpr char kHtmlType[] = "text/html";

// Whether a desktop entry's text names the type among its MimeType list (";"-separated) in its
// [Desktop Entry] group, and is not one hidden away (the entry's way of being deleted).
bool EntryOpens(const std::string& text, const std::string& type) {
  bool in_entry = false, opens = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('[')) {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    if (line == "Hidden=true") return false;
    if (!line.starts_with("MimeType=")) continue;
    const std::string list = ";" + line.substr(9) + ";";
    opens = list.find(";" + type + ";") != std::string::npos;
  }
  return opens;
}

// Whether a desktop entry in the folder (or a folder of entries inside it) opens the type.
bool FolderHasEntryFor(const std::string& folder, const std::string& type, int depth) {
  std::vector<DirEntry> entries;
  if (!ListFolder(folder, entries)) return false;
  for (const DirEntry& entry : entries) {
    const std::string path = folder + "/" + entry.name;
    if (entry.is_dir) {
      if (depth > 0 && FolderHasEntryFor(path, type, depth - 1)) return true;
      continue;
    }
    std::string text;
    if (entry.name.ends_with(".desktop") && ReadWholeFile(path, text) && EntryOpens(text, type))
      return true;
  }
  return false;
}

std::vector<std::string> SplitPathList(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= list.size()) {
    const size_t colon = std::min(list.find(':', start), list.size());
    if (colon > start) parts.push_back(list.substr(start, colon - start));
    start = colon + 1;
  }
  return parts;
}

}  // namespace

bool DesktopHasWebBrowser() {
  if (const std::optional<std::string> browser = GetEnv("BROWSER"); browser && !browser->empty())
    return true;
  for (const std::string& folder : SplitPathList(GetEnv("PATH").value_or(""))) {
    if (::access((folder + "/x-www-browser").c_str(), X_OK) == 0) return true;
  }
  std::vector<std::string> data_folders = {DataFolder()};
  const std::optional<std::string> data_dirs = GetEnv("XDG_DATA_DIRS");
  for (const std::string& folder : SplitPathList(
           data_dirs && !data_dirs->empty() ? *data_dirs : "/usr/local/share:/usr/share")) {
    data_folders.push_back(folder);
  }
  // Entries may lie one folder deeper ("applications/kde4/...").
  constexpr int kEntryFolderDepth = 1;
  for (const std::string& folder : data_folders) {
    if (FolderHasEntryFor(folder + "/applications", kHtmlType, kEntryFolderDepth)) return true;
  }
  return false;
}

}  // namespace vd::os
