#include "platform/ui/help_pages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>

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

// What the user hears when a document could not be opened; or, with `instead`, what is done
// in its place (the help shown in the program's own window).
struct Failure {
  std::string text;
  std::string caption;
  std::function<void()> instead;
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
  if (failure.instead) {
    failure.instead();
    return;
  }
  RunMessageBox(nullptr, failure.text, failure.caption, kMbOk | kMbIconWarning);
}

// The program's own help window: the pages as the toolkit's rich text shows them, their links
// followed inside it (web addresses go to the desktop). One window, reused.
QPointer<QTextBrowser> g_help_window;

// The program's main window, which the help window belongs to (the desktop keeps a window in
// front of the one it belongs to); null before there is one.
QWidget* HelpOwner() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(widget) && widget->isVisible()) return widget;
  return nullptr;
}

void ShowPageInHelpWindow(const std::string& path) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  QWidget* owner = HelpOwner();
  if (g_help_window && owner && g_help_window->parentWidget() != owner) {
    g_help_window->setParent(owner, g_help_window->windowFlags());
  }
  if (!g_help_window) {
    g_help_window = new QTextBrowser(owner);
    g_help_window->setWindowFlag(Qt::Window);
    g_help_window->setObjectName(kHelpWindowName);
    g_help_window->setAttribute(Qt::WA_DeleteOnClose);
    // Help belongs to the program: left open, it neither keeps the program going once its main
    // window is closed nor outlives it.
    g_help_window->setAttribute(Qt::WA_QuitOnClose, false);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     g_help_window.data(), &QWidget::close);
    g_help_window->setOpenExternalLinks(true);
    g_help_window->setSearchPaths({QString::fromStdString(HelpFolder())});
    g_help_window->resize(720, 640);
    QTextBrowser* window = g_help_window;
    QObject::connect(window, &QTextBrowser::sourceChanged, window, [window] {
      const QString title = window->documentTitle();
      window->setWindowTitle(title.isEmpty() ? QStringLiteral("Help") : title);
    });
  }
  g_help_window->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
  g_help_window->show();
  g_help_window->raise();
  g_help_window->activateWindow();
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

// Starts a desktop program through start (which hands it the watcher of its end); when it
// could not start or ended with a failure the user hears `failure`, at once when it could not
// start, else once it has ended.
bool StartWatched(const std::function<bool(vd::os::ChildEnded)>& start, const Failure& failure) {
  DesktopOpeners& openers = Openers();
  {
    std::lock_guard lock(openers.mutex);
    ++openers.running;
  }
  const bool started = start([failure](int exit_code) {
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

// Hands the document to the desktop; when nothing could open it the user hears `failure`.
bool OpenWithDesktop(const std::string& path_or_url, const Failure& failure) {
  if (g_opener) {
    if (g_opener(path_or_url)) return true;
    Tell(failure);
    return false;
  }
  return StartWatched(
      [&](vd::os::ChildEnded ended) { return vd::os::OpenDocument(path_or_url, std::move(ended)); },
      failure);
}

bool IsPage(const std::string& path) {
  return !path.empty() && vd::os::FileExists(path) && !vd::os::IsDirectory(path);
}

// Where the desktop can't show the page (no browser), the program shows it itself: at once
// when the desktop has no browser at all, rather than after its opener has tried them all.
bool OpenPage(const std::string& path) {
  const auto shown = [] { return g_help_window && g_help_window->isVisible(); };
  if (!g_opener && !vd::os::DesktopHasWebBrowser()) {
    ShowPageInHelpWindow(path);
    return shown();
  }
  if (OpenWithDesktop(path, {"", "Help", [path] { ShowPageInHelpWindow(path); }})) return true;
  return shown();
}

}  // namespace

bool OpenDocument(const std::string& path_or_url) {
  return OpenWithDesktop(path_or_url, {"No program is set up to open\n" + path_or_url, "Open", {}});
}

bool RunDesktopProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& failure_text, const std::string& caption) {
  const Failure failure{failure_text, caption, {}};
  if (program.empty()) {
    Tell(failure);
    return false;
  }
  return StartWatched(
      [&](vd::os::ChildEnded ended) {
        return vd::os::SpawnWatched(program, args, std::move(ended),
                                    vd::os::ChildOutput::kDiscarded)
            .started;
      },
      failure);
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
