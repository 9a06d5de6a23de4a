// The started program's help and folder chooser: the Help menu's entries (the chart frame's
// Help Manual among them), the help a dialog's Help button asks the program for, help contexts
// without a page, the folder chooser the dialogs share, and the commands that have no entry.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QtTest/QTest>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/ui/dialog_f1_help.h"
#include "corvex/ui/browse_for_folder.h"
#include "corvex/ui/child_frame.h"
#include "corvex/ui/dlg_magnetic_variation.h"
#include "corvex/ui/tests/program_world.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/ui/help_pages.h"

namespace {

using vd::test::ProgramWorld;

class ProgramHelp : public testing::Test {
 protected:
  void SetUp() override {
    vd::ui::SetHelpFolder(vd::os::ProgramFolder() + "/resources/help");
    ASSERT_TRUE(world.Start());
    world.home.opened_documents.clear();
  }
  void TearDown() override { world.Stop(); }

  // The menu bar's entry of a command, as the user finds it.
  QAction* MenuEntry(int id) {
    for (QAction* action : world.frame().menuBar()->findChildren<QAction*>())
      if (!action->menu() && action->data().toInt() == id) return action;
    return nullptr;
  }
  std::string LastOpened() const {
    return world.home.opened_documents.empty() ? "" : world.home.opened_documents.back();
  }
  // The program's own help window, when there is one.
  static QWidget* HelpWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == vd::ui::kHelpWindowName) return widget;
    return nullptr;
  }
  static std::string Page(const std::string& name) {
    return vd::os::ProgramFolder() + "/resources/help/" + name + ".html";
  }

  ProgramWorld world;
  vd::test::ScriptedAnswers& answers = world.answers;
};

TEST_F(ProgramHelp, HelpMenuEntriesOpenTheHelpPages) {
  const struct {
    int id;
    const char* name;
    const char* page;
  } kEntries[] = {{32878, "Topics", "index"},
                  {32879, "Index", "help_index"},
                  {32875, "Help Manual (the chart frame's)", "index"}};
  for (const auto& entry : kEntries) {
    SCOPED_TRACE(entry.name);
    QAction* action = MenuEntry(entry.id);
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(world.frame().RouteUpdate(entry.id).enabled);
    world.home.opened_documents.clear();
    action->trigger();
    EXPECT_EQ(world.home.opened_documents, std::vector<std::string>{Page(entry.page)});
  }
  // Help Manual belongs to the chart windows: the active one answers it.
  CCmdUI ui;
  EXPECT_FALSE(world.frame().OnUpdateCommand(32875, ui));
  ASSERT_NE(world.frame().ActiveChartFrame(), nullptr);
  EXPECT_TRUE(world.frame().ActiveChartFrame()->OnUpdateCommand(32875, ui = {}));
  EXPECT_TRUE(answers.asked.empty()) << answers.asked.front();
}

TEST_F(ProgramHelp, DialogHelpButtonShowsItsContextThroughTheProgram) {
  bool helped = false;
  vd::test::OnceUp([&](vd::ui::DialogWindow& dialog) {
    dialog.SendCommand(vd::ui::kIdHelp, vd::ui::kBnClicked);
    helped = LastOpened() == Page("dialog_" + std::to_string(CDlgMagneticVariation::kTemplate));
  }, false);
  world.frame().RouteCommand(32877);  // Mode/Units/Magnetic Variation...
  EXPECT_TRUE(helped) << LastOpened();
  EXPECT_TRUE(answers.asked.empty());
}

TEST_F(ProgramHelp, ContextsWithoutAPageOpenTheIndexAndSaySo) {
  const struct {
    int id;
    const char* topic;  // as the message names it
  } kContexts[] = {{99999, "dialog_99999"}, {-1, "dialog_-1"}, {0, "dialog_0"}};
  for (const auto& context : kContexts) {
    SCOPED_TRACE(context.topic);
    world.home.opened_documents.clear();
    answers.asked.clear();
    world.app.ShowHelpContext(context.id);
    EXPECT_EQ(world.home.opened_documents, std::vector<std::string>{Page("index")});
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_NE(answers.asked[0].find(std::string("\"") + context.topic + "\""), std::string::npos)
        << answers.asked[0];
  }
  // A topic that would leave the help folder is no page either.
  world.home.opened_documents.clear();
  answers.asked.clear();
  world.app.ShowHelpContext("../menus/corvex");
  EXPECT_EQ(world.home.opened_documents, std::vector<std::string>{Page("index")});
  EXPECT_EQ(answers.asked.size(), 1u);
  // A context with its page opens it and asks nothing.
  world.home.opened_documents.clear();
  answers.asked.clear();
  world.app.ShowHelpContext(CDlgMagneticVariation::kTemplate);
  EXPECT_EQ(LastOpened(), Page("dialog_157"));
  EXPECT_TRUE(answers.asked.empty());
}

// Help handed to the desktop as the program does it, through "xdg-open" in PATH. Where the
// desktop has no web browser, F1 and Help/Index show the page in the program's own help window
// while the key or the entry is handled, without starting the desktop's opener (which would
// only try every browser it knows of, and fail); where it has one but its opener fails, or
// there is no opener, the window shows once that is known; where the page opens in a browser,
// nothing else shows. The window belongs to the main window and is titled as the page; no box
// comes up.
TEST_F(ProgramHelp, HelpThatTheDesktopCannotShowOpensInTheProgramsOwnWindow) {
  const vd::ui::DocumentOpener home_opener = vd::ui::SetDocumentOpener(nullptr);
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : {"PATH", "XDG_DATA_DIRS", "BROWSER"}) saved[name] = vd::os::GetEnv(name);
  // The system's desktop entries are not this desktop's.
  ASSERT_TRUE(vd::os::MakeFolders(world.home.File("system data")));
  vd::os::SetEnv("XDG_DATA_DIRS", world.home.File("system data"));
  vd::os::UnsetEnv("BROWSER");
  const std::string entry = vd::os::DataFolder() + "/applications/browser.desktop";
  // An opener that leaves a mark for each page it is handed, and fails.
  const std::string failing = world.home.File("failing opener");
  ASSERT_TRUE(vd::os::SaveFileAtomically(
      failing, "#!/bin/sh\necho \"$1\" >> '" + failing + ".started'\necho no browser >&2\nexit 3\n"));
  ASSERT_EQ(::chmod(failing.c_str(), 0755), 0);
  const struct {
    const char* desktop;
    bool browser;        // a desktop entry for HTML pages
    const char* opener;  // what "xdg-open" is; null: there is none
    bool own_window;
    bool at_once;        // shown while the ask is handled
  } kDesktops[] = {{"no browser", false, failing.c_str(), true, true},
                   {"no browser and no opener", false, nullptr, true, true},
                   {"a browser whose opener fails", true, "/bin/false", true, false},
                   {"a browser but no opener", true, nullptr, true, true},
                   {"a browser", true, "/bin/true", false, false}};
  for (const auto& desktop : kDesktops) {
    SCOPED_TRACE(desktop.desktop);
    const std::string bin = world.home.File(std::string("bin ") + desktop.desktop);
    ASSERT_TRUE(vd::os::MakeFolders(bin));
    if (desktop.opener) {
      ASSERT_EQ(0, ::symlink(desktop.opener, (bin + "/xdg-open").c_str()));
    }
    vd::os::SetEnv("PATH", bin);
    vd::os::RemoveFile(entry);
    if (desktop.browser) {
      ASSERT_TRUE(vd::os::MakeFolders(vd::os::DataFolder() + "/applications"));
      ASSERT_TRUE(vd::os::SaveFileAtomically(entry, "[Desktop Entry]\nMimeType=text/html;\n"));
    }
    const struct {
      const char* how;
      std::function<void()> ask;
      const char* title;
    } kAsks[] = {
        {"F1", [&] { QTest::keyClick(&world.frame(), Qt::Key_F1); }, "Corvex help"},
        {"Help/Index", [&] { MenuEntry(32879)->trigger(); }, "Corvex help index"},
    };
    for (const auto& ask : kAsks) {
      SCOPED_TRACE(ask.how);
      answers.asked.clear();
      if (QWidget* shown = HelpWindow()) shown->close();
      vd::test::DrainEvents();
      QApplication::setActiveWindow(&world.frame());
      ask.ask();
      const bool shown_at_once = HelpWindow() && HelpWindow()->isVisible();
      ASSERT_TRUE(vd::test::ProcessEventsUntil([] { return !vd::ui::DesktopOpenersPending(); }));
      EXPECT_TRUE(answers.asked.empty()) << answers.asked.front();
      QWidget* window = HelpWindow();
      if (!desktop.own_window) {
        EXPECT_TRUE(window == nullptr || !window->isVisible());
        continue;
      }
      EXPECT_EQ(shown_at_once, desktop.at_once);
      ASSERT_NE(window, nullptr);
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(window->windowTitle().toStdString(), ask.title);
      EXPECT_EQ(window->parentWidget(), &world.frame()) << "the main window's";
    }
  }
  std::string started;
  vd::os::ReadWholeFile(failing + ".started", started);
  EXPECT_EQ(started, "") << "the opener was started on a desktop without a browser";
  if (QWidget* shown = HelpWindow()) shown->close();
  vd::os::RemoveFile(entry);
  for (const auto& [name, value] : saved) value ? vd::os::SetEnv(name, *value) : vd::os::UnsetEnv(name);
  vd::ui::SetDocumentOpener(home_opener);
}

TEST_F(ProgramHelp, CommandsWithoutAnEntryKeepTheirStates) {
  EXPECT_TRUE(world.frame().RouteUpdate(32948).enabled);
  EXPECT_TRUE(world.frame().RouteUpdate(32949).enabled);
  // 33328 leaves its entry as it is, whatever that is.
  for (bool enabled : {false, true}) {
    CCmdUI ui;
    ui.enabled = enabled;
    EXPECT_TRUE(world.app.OnUpdateCommand(33328, ui));
    EXPECT_EQ(ui.enabled, enabled);
    EXPECT_FALSE(ui.checked);
  }
}

// Answers the folder chooser with a fixed folder (nullopt: Cancel) and keeps where it started.
struct FolderAnswers : vd::test::ScriptedAnswers {
  std::optional<std::string> ChooseFolder(QWidget*, const std::string& title,
                                          const std::string& initial) override {
    titles.push_back(title);
    started_at = initial;
    return folder;
  }
  std::optional<std::string> folder;
  std::vector<std::string> titles;
  std::string started_at;
};

TEST(BrowseForFolder, ChosenFolderLosesItsTrailingSeparatorCancelAndEmptyKeepThePath) {
  const struct {
    std::optional<std::string> chosen;
    bool result;
    const char* folder;  // afterwards
  } kCases[] = {
      {"/maps/charts/", true, "/maps/charts"},
      {"/maps/charts\\", true, "/maps/charts"},
      {"/maps/charts//", true, "/maps/charts"},
      {"/maps/charts", true, "/maps/charts"},
      {"/", true, "/"},  // the root stays itself
      {"", false, "/start"},
      {"\\", false, "/start"},
      {std::nullopt, false, "/start"},  // Cancel
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.chosen.value_or("(cancel)"));
    FolderAnswers answers;
    answers.folder = c.chosen;
    vd::ui::ScopedResponder responder(&answers);
    std::string folder = "/start";
    EXPECT_EQ(BrowseForFolder(folder, "Pick", nullptr, 17), c.result);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(answers.started_at, "/start");
    EXPECT_EQ(answers.titles, std::vector<std::string>{"Pick"});
  }
}

}  // namespace
