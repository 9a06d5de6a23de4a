/*
 * Joins a QDialog to the native-window message layer: child widgets are registered by id, their Qt
 * signals become command messages (id plus notification code) sent through Deliver, and text and
 * check state are read and written by id across widget kinds. Enter, Escape, close requests and F1
 * are all turned into messages rather than acting on the dialog directly. The dialog closes only
 * through End, whose result RunModal returns; RunModal runs exec inside a NestedLoop.
 */
#include "platform/ui/dialog_window.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <algorithm>

#include "platform/ui/nested_loops.h"

namespace vd::ui {

DialogWindow::DialogWindow(QWidget* parent) : QDialog(parent), NativeWindow(this) {}

DialogWindow::~DialogWindow() { DestroyedByOwner(); }

void DialogWindow::RegisterControl(int id, QWidget* control) {
  controls_[id] = control;
  // command(code) yields a slot bound to this id and that code, so each registered control reports
  // itself.
  const auto command = [this, id](int code) { return [this, id, code] { SendCommand(id, code); }; };
  if (auto* push = qobject_cast<QPushButton*>(control)) {
    // Enter is this dialog's business (keyPressEvent), not the buttons'.
    push->setAutoDefault(false);
    push->setDefault(false);
  }
  // Check boxes and push buttons are QAbstractButtons and end up here, so every button kind
  // reports kBnClicked.
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    connect(button, &QAbstractButton::clicked, this, command(kBnClicked));
  } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
    connect(line, &QLineEdit::textChanged, this, command(kEnChange));
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    connect(plain, &QPlainTextEdit::textChanged, this, command(kEnChange));
  } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
    connect(rich, &QTextEdit::textChanged, this, command(kEnChange));
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    connect(combo, &QComboBox::activated, this, command(kCbnSelChange));
  } else if (auto* list = qobject_cast<QListWidget*>(control)) {
    // A list reports both a row change and a double click, each with its own code.
    connect(list, &QListWidget::currentRowChanged, this, command(kCbnSelChange));
    connect(list, &QListWidget::itemDoubleClicked, this, command(kLbnDblClk));
  }
}

QWidget* DialogWindow::Control(int id) const {
  const auto it = controls_.find(id);
  // An id never registered gives null, which every accessor below treats as "no such control".
  return it == controls_.end() ? nullptr : it->second.data();
}

// An unknown id or a widget kind not listed gives an empty string; a combo box gives its current
// text.
std::string DialogWindow::ItemText(int id) const {
  QWidget* control = Control(id);
  QString text;
  if (auto* line = qobject_cast<QLineEdit*>(control)) {
    text = line->text();
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    text = plain->toPlainText();
  } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
    text = rich->toPlainText();
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    text = label->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    text = button->text();
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    text = combo->currentText();
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    text = group->title();
  }
  return text.toStdString();
}

bool DialogWindow::SetItemText(int id, const std::string& utf8) {
  QWidget* control = Control(id);
  const QString text = QString::fromStdString(utf8);
  if (auto* line = qobject_cast<QLineEdit*>(control)) {
    line->setText(text);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    plain->setPlainText(text);
  } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
    rich->setPlainText(text);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->isEditable()) {
    combo->setEditText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(text);
  } else {
    return false;
  }
  return true;
}

// Check boxes give 0, 1 or 2 (partly checked); other checkable buttons give 0 or 1; anything else,
// including an unknown id, gives -1.
int DialogWindow::CheckState(int id) const {
  QWidget* control = Control(id);
  if (auto* check = qobject_cast<QCheckBox*>(control)) {
    switch (check->checkState()) {
      case Qt::Unchecked: return 0;
      case Qt::Checked: return 1;
      case Qt::PartiallyChecked: return 2;
    }
  }
  auto* button = qobject_cast<QAbstractButton*>(control);
  if (!button || !button->isCheckable()) return -1;
  return button->isChecked() ? 1 : 0;
}

bool DialogWindow::SetCheckState(int id, int state) {
  QWidget* control = Control(id);
  if (auto* check = qobject_cast<QCheckBox*>(control)) {
    // Any state other than 0 or 2 counts as checked: 5 sets Qt::Checked.
    check->setCheckState(state == 0 ? Qt::Unchecked
                         : state == 2 ? Qt::PartiallyChecked
                                      : Qt::Checked);
    return true;
  }
  auto* button = qobject_cast<QAbstractButton*>(control);
  // Plain checkable buttons have no third state, so 2 is refused.
  if (!button || !button->isCheckable() || state == 2) return false;
  button->setChecked(state != 0);
  return true;
}

bool DialogWindow::EnableItem(int id, bool enable) {
  QWidget* control = Control(id);
  if (!control) return false;
  control->setEnabled(enable);
  return true;
}

// The id is stored even when it is not a push button; keyPressEvent then uses it as the Enter
// target.
bool DialogWindow::SetDefaultButton(int id) {
  QWidget* control = Control(id);
  if (!control) return false;
  if (default_button_ == id) return true;
  // The old default loses its default look first, so at most one button shows it.
  if (auto* old = ControlAs<QPushButton>(default_button_)) old->setDefault(false);
  default_button_ = id;
  if (auto* push = qobject_cast<QPushButton*>(control)) push->setDefault(true);
  return true;
}

int DialogWindow::RunModal() {
  // While the program ends, a dialog does not come up: it returns as when the application
  // quits under it.
  if (ended_ || EndingNestedLoops()) return result_;
  NestedLoop loop;
  exec();
  return result_;
}

void DialogWindow::End(int result) {
  ended_ = true;
  result_ = result;
  done(result);
}

void DialogWindow::SendCommand(int id, int code) {
  // The lParam is the control's pointer, or null for an id with no registered control.
  Deliver(kWmCommand, MakeWParam(id, code), reinterpret_cast<intptr_t>(Control(id)));
}

intptr_t DialogWindow::DefaultProc(const Message& message) {
  if (message.msg != kWmClose) return NativeWindow::DefaultProc(message);
  // A close message becomes a Cancel click, so the dialog's handler decides whether it ends.
  reject();
  return 0;
}

// Escape and Qt's close go to the handler as Cancel and OK clicks instead of closing the dialog.
void DialogWindow::reject() { SendCommand(kIdCancel, kBnClicked); }

void DialogWindow::accept() { SendCommand(kIdOk, kBnClicked); }

void DialogWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
    QDialog::keyPressEvent(event);
    return;
  }
  // Enter presses the focused registered push button, else the default button, else OK. Example:
  // focus in an edit field, no default button set, OK registered but disabled: nothing is sent.
  int id = kIdOk;
  QWidget* focus = focusWidget();
  const auto focused = std::find_if(controls_.begin(), controls_.end(), [focus](const auto& c) {
    return c.second == focus && qobject_cast<QPushButton*>(focus);
  });
  if (focused != controls_.end()) {
    id = focused->first;
  } else if (QWidget* def = Control(default_button_)) {
    if (!def->isEnabled()) return;
    id = default_button_;
  } else if (QWidget* ok = Control(kIdOk); ok && !ok->isEnabled()) {
    return;  // a greyed OK is not pressed by the key either
  }
  event->accept();
  SendCommand(id, kBnClicked);
}

bool DialogWindow::TranslateEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      // Only F1 is taken here, and it becomes a help message; other keys go on to keyPressEvent.
      if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
      Deliver(kWmHelp);
      return true;
    case QEvent::KeyRelease:
    case QEvent::Close:  // QDialog turns it into reject()
      return false;
    default:
      return NativeWindow::TranslateEvent(event);
  }
}

}  // namespace vd::ui
