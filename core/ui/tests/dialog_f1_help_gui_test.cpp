/*
 * Checks that a dialog derived from CDialogF1Help opens its help page when asked through F1, the
 * Help button or the context-help system command, and that other system commands open nothing.
 * Each test registers a template with OK and Help buttons, points the help folder at a temporary
 * directory holding the page for template 9301, and replaces the document opener with one that
 * records paths. HelpedDialog makes the request inside OnInitDialog, then closes with OK so that
 * DoModal returns.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/ui/dialog_f1_help.h"
#include "platform/ui/dialog_templates.h"
#include "platform/ui/help_pages.h"
#include "tests/temp_dir.h"

namespace {

using namespace vd::ui;

// The help page written in SetUp and expected by the tests is named after this id.
constexpr int kHelpedTemplate = 9301;

// Asks for help in one of the ways a user can while open, then closes with OK.
class HelpedDialog : public CDialogF1Help {
 public:
  HelpedDialog(std::function<void(HelpedDialog&)> ask) : CDialogF1Help(kHelpedTemplate, nullptr), ask_(std::move(ask)) {}
  bool init_called = false;

  bool OnInitDialog(QWidget* focus, intptr_t param) override {
    // The base's result is kept so that each case can check it ran.
    init_called = CDialogF1Help::OnInitDialog(focus, param);
    ask_(*this);
    // Closing during init makes DoModal return kIdOk without any user input.
    OnOK();
    return true;
  }

 private:
  std::function<void(HelpedDialog&)> ask_;
};

class DialogF1HelpTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterDialogTemplate(kHelpedTemplate, [](DialogWindow& d) {
      auto* layout = new QVBoxLayout(&d);
      layout->addWidget(d.AddControl(kIdOk, new QPushButton("OK")));
      layout->addWidget(d.AddControl(kIdHelp, new QPushButton("Help")));
    });
    SetHelpFolder(dir_.path());
    std::ofstream(dir_.File("dialog_9301.html")) << "<html></html>";
    SetDocumentOpener([this](const std::string& path) {
      opened_.push_back(path);
      return true;
    });
  }
  void TearDown() override {
    // The recording opener captures this fixture, so it is removed before the fixture goes away.
    SetDocumentOpener(nullptr);
    UnregisterDialogTemplate(kHelpedTemplate);
  }

  vd::test::TempDir dir_;
  std::vector<std::string> opened_;
};

TEST_F(DialogF1HelpTest, F1TheHelpButtonAndTheHelpCommandOpenTheTopicPage) {
  const struct {
    const char* how;
    std::function<void(HelpedDialog&)> ask;
  } cases[] = {
      {"F1",
       [](HelpedDialog& d) {
         QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
         QCoreApplication::sendEvent(d.GetItem(kIdOk), &f1);
       }},
      {"help button", [](HelpedDialog& d) { qobject_cast<QPushButton*>(d.GetItem(kIdHelp))->click(); }},
      {"system command",
       [](HelpedDialog& d) { d.handle()->Send(kWmSysCommand, kScContextHelp, 0); }},
  };
  for (const auto& c : cases) {
    opened_.clear();
    HelpedDialog dialog(c.ask);
    EXPECT_EQ(dialog.DoModal(), kIdOk) << c.how;
    EXPECT_TRUE(dialog.init_called);
    // Exactly one page must open per request; a second open, or none, fails the case.
    EXPECT_EQ(opened_, std::vector<std::string>{dir_.File("dialog_9301.html")}) << c.how;
  }
}

TEST_F(DialogF1HelpTest, OtherSystemCommandsOpenNothing) {
  // This is a system command other than context help; OnOK still ends the dialog, so kIdOk is
  // expected.
  HelpedDialog dialog([](HelpedDialog& d) { d.handle()->Send(kWmSysCommand, kScClose, 0); });
  EXPECT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_TRUE(opened_.empty());
}

}  // namespace
