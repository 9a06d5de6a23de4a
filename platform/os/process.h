#pragma once
// Starting other programs. Arguments reach the program exactly as given: nothing goes through a
// shell, so spaces and shell characters in them mean nothing.
#include <functional>
#include <string>
#include <vector>

namespace vd::os {

struct SpawnResult {
  bool started = false;
  int pid = -1;
  int exit_code = -1;  // Set when waited for: the exit status, or -1 when a signal ended it.
  int signal = 0;      // Set when waited for: the signal that ended it, 0 when it exited.
  std::string error;   // Why it did not start, or how it ended when not by exiting.
};

// Starts program (a path, or a name looked up in PATH) with argv[0] = program followed by args.
// With wait, returns once it has ended. Without, a child that ends is reaped in the background,
// so pid is for information only.
SpawnResult Spawn(const std::string& program, const std::vector<std::string>& args, bool wait);

// How a child that was not waited for ended: its exit status, or -1 when a signal ended it.
// Called once, on a thread of its own (not the caller's).
using ChildEnded = std::function<void(int exit_code)>;

// Where a child's standard output and error go: this program's, or nowhere (the desktop's
// helpers, whose chatter about what they tried is not for the user: the program tells of a
// failure itself).
enum class ChildOutput { kInherited, kDiscarded };

// As Spawn without waiting; `ended` hears how the child ended (not when it could not start).
SpawnResult SpawnWatched(const std::string& program, const std::vector<std::string>& args,
                         ChildEnded ended, ChildOutput output = ChildOutput::kInherited);

// Hands a file or a web address to the desktop ("xdg-open", its output discarded); true when
// that was started.
bool OpenDocument(const std::string& path_or_url);
// As above; `ended` hears how the desktop's opener ended (not 0: it found nothing to open the
// document with, or failed at it).
bool OpenDocument(const std::string& path_or_url, ChildEnded ended);

// Whether the desktop has a web browser to hand pages to: $BROWSER is set, a desktop entry in
// the applications folders of $XDG_DATA_HOME and $XDG_DATA_DIRS opens HTML pages or web
// addresses, or the system's "x-www-browser" is in PATH. Where it has none, the desktop's
// opener can only fail at a page (after trying every browser it knows of, which takes a while).
bool DesktopHasWebBrowser();

}  // namespace vd::os
