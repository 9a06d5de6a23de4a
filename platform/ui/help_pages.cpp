#include "platform/ui/help_pages.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/process.h"
#include "platform/ui/message_box.h"

namespace vd::ui {
namespace {

std::optional<std::string> g_help_folder;
DocumentOpener g_opener;

bool IsPlainName(const std::string& name) {
  return !name.empty() && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
         });
}

}  // namespace

std::string HelpFolder() {
  return g_help_folder ? *g_help_folder : vd::os::ProgramFolder() + "/resources/help";
}

void SetHelpFolder(const std::string& folder) { g_help_folder = folder; }

std::string HelpPagePath(const std::string& topic) {
  std::string name = topic;
  // Topics written as page names of the older help file ("3D_Terrain_View.htm").
  for (const std::string extension : {".html", ".htm"}) {
    if (name.size() > extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
      name.resize(name.size() - extension.size());
      break;
    }
  }
  if (!IsPlainName(name)) return "";
  return HelpFolder() + "/" + name + ".html";
}

DocumentOpener SetDocumentOpener(DocumentOpener opener) {
  DocumentOpener previous = std::move(g_opener);
  g_opener = std::move(opener);
  return previous;
}

namespace {

constexpr int kOpenerWatchMs = 100;

// What the user hears when a document could not be opened.
struct Failure {
  std::string text;
  std::string caption;
};

// The desktop's openers started and not yet ended, and what the user is to hear of those that
// failed. The openers end on the process reaper's thread; the UI thread tells the user.
struct DesktopOpeners {
  std::mutex mutex;
  int running = 0;
  std::vector<Failure> failures;
  bool watching = false;  // UI thread only
};

DesktopOpeners& Openers() {
  static DesktopOpeners openers;
  return openers;
}

void Tell(const Failure& failure) {
  RunMessageBox(nullptr, failure.text, failure.caption, kMbOk | kMbIconWarning);
}

// Tells the failures as they come, while openers run.
void WatchOpeners() {
  DesktopOpeners& openers = Openers();
  if (openers.watching || !QCoreApplication::instance()) return;
  openers.watching = true;
  QTimer::singleShot(kOpenerWatchMs, QCoreApplication::instance(), [] {
    DesktopOpeners& openers = Openers();
    openers.watching = false;
    std::vector<Failure> failures;
    bool running = false;
    {
      std::lock_guard lock(openers.mutex);
      failures.swap(openers.failures);
      running = openers.running > 0;
    }
    if (running) WatchOpeners();
    for (const Failure& failure : failures) Tell(failure);
  });
}

// Hands the document to the desktop; when nothing could open it the user hears `failure`,
// at once when the opener could not start, else once it has ended.
bool OpenWithDesktop(const std::string& path_or_url, const Failure& failure) {
  if (g_opener) {
    if (g_opener(path_or_url)) return true;
    Tell(failure);
    return false;
  }
  DesktopOpeners& openers = Openers();
  {
    std::lock_guard lock(openers.mutex);
    ++openers.running;
  }
  const bool started = vd::os::OpenDocument(path_or_url, [failure](int exit_code) {
    DesktopOpeners& openers = Openers();
    std::lock_guard lock(openers.mutex);
    --openers.running;
    if (exit_code != 0) openers.failures.push_back(failure);
  });
  if (!started) {
    {
      std::lock_guard lock(openers.mutex);
      --openers.running;
    }
    Tell(failure);
    return false;
  }
  WatchOpeners();
  return true;
}

bool IsPage(const std::string& path) {
  return !path.empty() && vd::os::FileExists(path) && !vd::os::IsDirectory(path);
}

bool OpenPage(const std::string& path) {
  return OpenWithDesktop(path, {"The help could not be shown: no web browser is set up to open "
                               "it.\n\nThe help page is the file\n" + path,
                               "Help"});
}

}  // namespace

bool OpenDocument(const std::string& path_or_url) {
  return OpenWithDesktop(path_or_url, {"No program is set up to open\n" + path_or_url, "Open"});
}

bool DesktopOpenersPending() {
  DesktopOpeners& openers = Openers();
  std::lock_guard lock(openers.mutex);
  return openers.running > 0 || !openers.failures.empty() || openers.watching;
}

bool OpenHelpTopic(const std::string& topic) {
  const std::string path = HelpPagePath(topic);
  if (IsPage(path)) return OpenPage(path);
  // Without the topic's page the user still gets help: the index, and a word why.
  const std::string index = HelpPagePath(kHelpIndexTopic);
  if (!IsPage(index)) {
    RunMessageBox(nullptr,
                  "The help pages are not installed: there is no index page in \"" +
                      HelpFolder() + "\".",
                  "Help", kMbOk | kMbIconWarning);
    return false;
  }
  RunMessageBox(nullptr,
                "There is no help page for \"" + topic +
                    "\". The help index opens instead.",
                "Help", kMbOk | kMbIconInformation);
  OpenPage(index);
  return false;
}

}  // namespace vd::ui
