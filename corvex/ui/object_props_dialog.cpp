/*
 * Implements the base of the object property windows: building the window from its template,
 * refreshing controls and routing commands. Refresh-driven notifications are dropped, user
 * commands become undo-recorded edits, and closing posts the owner's handler to the event loop.
 * Free helpers parse numeric field text, write a profile integer and add the foot buttons.
 */
#include "corvex/ui/object_props_dialog.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QPushButton>
#include <QApplication>
#include <QCoreApplication>
#include <cmath>

#include "app/app_common.h"
#include "core/persistent_value.h"
#include "overlays/ostrel_object.h"
#include "platform/os/numbers.h"
#include "platform/ui/dialog_templates.h"
#include "platform/ui/dialog_window.h"

CObjectPropsDialog::CObjectPropsDialog(COstrelObject* object, int template_id, QWidget* parent)
    : CDialogF1Help(template_id, parent), object_(object), parent_(parent) {}

CObjectPropsDialog::~CObjectPropsDialog() { DestroyWindow(); }

void CObjectPropsDialog::CreateWindow() {
  // Without a parent the dialog is only constructed, and an existing handle stops a second window
  // from being built.
  if (!parent_ || handle()) return;
  vd::ui::DialogWindow* dialog = vd::ui::CreateDialogFromTemplate(template_id(), parent_);
  if (!dialog) return;
  dialog->setWindowFlag(Qt::Window);
  Attach(dialog);
  dialog->Deliver(vd::ui::kWmInitDialog, 0, 0);
  // inactive_ counts live ShowInactive guards; the attribute is cleared after show so later
  // showings activate normally.
  if (inactive_ > 0) dialog->setAttribute(Qt::WA_ShowWithoutActivating);
  dialog->show();
  dialog->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

bool CObjectPropsDialog::OnInitDialog(QWidget* focus, intptr_t param) {
  CDialogF1Help::OnInitDialog(focus, param);
  RefreshQuietly();
  return true;
}

void CObjectPropsDialog::RefreshQuietly() {
  // Restores the saved flag instead of clearing it, so a nested RefreshQuietly inside Refresh
  // keeps refreshing_ set until the outermost call ends.
  const bool was = refreshing_;
  refreshing_ = true;
  // Each window is titled with its object's name, which the user may change meanwhile.
  if (vd::ui::DialogWindow* window = dialog_window(); window && object_ && !object_->name.empty())
    window->setWindowTitle(QString::fromStdString(object_->name));
  Refresh();
  refreshing_ = was;
}

void CObjectPropsDialog::OnCommand(int id, QWidget* control, int code) {
  if (id == kKeepButton) {
    // Ends with result 1 here and 2 in OnCancel; neither undoes the edits already written to the
    // object.
    Close(1);
    return;
  }
  if (id == vd::ui::kIdOk || id == vd::ui::kIdCancel || id == vd::ui::kIdHelp) {
    CDialogF1Help::OnCommand(id, control, code);
    return;
  }
  // While refreshing_ is set, commands come from Refresh filling controls and are dropped, so they
  // are never recorded as user edits.
  if (!refreshing_) EditField(id, [&] { OnControl(id, code); });
}

void CObjectPropsDialog::EditField(int field, const std::function<void()>& change) {
  if (object_) {
    edits_.Edit(*object_, field, change);
  } else {
    // With no object the change still runs, but no undo step records it.
    change();
  }
}

void CObjectPropsDialog::OnCancel() { Close(2); }

void CObjectPropsDialog::Close(int result) {
  if (vd::ui::DialogWindow* window = dialog_window()) window->End(result);
  // Marked closed even when no window existed to end.
  closed_ = true;
  if (!closed_handler_) return;
  // The owner may delete this dialog: never inside its own handler.
  QMetaObject::invokeMethod(QCoreApplication::instance(),
                            life_.Guard([handler = closed_handler_] { handler(); }),
                            Qt::QueuedConnection);
}

bool CObjectPropsDialog::HasFocus(int id) const {
  QWidget* control = GetItem(id);
  return control && control->hasFocus();
}

void CObjectPropsDialog::ShowText(int id, const std::string& text) {
  // A focused control keeps what the user is typing, and unchanged text is not written again.
  if (HasFocus(id) || GetItemText(id) == text) return;
  SetItemText(id, text);
}

void CObjectPropsDialog::ShowCheck(int id, bool checked) {
  if (vd::ui::DialogWindow* window = dialog_window()) window->SetCheckState(id, checked ? 1 : 0);
}

bool CObjectPropsDialog::IsChecked(int id) const {
  vd::ui::DialogWindow* window = dialog_window();
  // Only check state 1 counts as checked; any other state, or a missing window, reads as false.
  return window && window->CheckState(id) == 1;
}

void CObjectPropsDialog::Enable(int id, bool enable) {
  if (vd::ui::DialogWindow* window = dialog_window()) window->EnableItem(id, enable);
}

int CObjectPropsDialog::ComboIndex(int id) const {
  auto* combo = qobject_cast<QComboBox*>(GetItem(id));
  // Gives -1 for a missing control or one that is not a combo box.
  return combo ? combo->currentIndex() : -1;
}

void CObjectPropsDialog::SelectCombo(int id, int index) {
  if (auto* combo = qobject_cast<QComboBox*>(GetItem(id))) combo->setCurrentIndex(index);
}

CAppCommon* CObjectPropsDialog::App() { return CAppCommon::Instance(); }

std::optional<int32_t> ParseDecimalInt(const std::string& text) {
  int64_t value = 0;
  // Parsing in 64 bits lets the range check catch overflow: "3000000000" parses but exceeds
  // INT32_MAX, so the result is nullopt rather than a wrapped value.
  if (!vd::os::ParseInt64(text, value, 10) || value < INT32_MIN || value > INT32_MAX)
    return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<double> ParseNumber(const std::string& text) {
  double value = 0.0;
  // Rejects infinities and NaN even when the text parses.
  if (!vd::os::ParseDouble(text, value) || !std::isfinite(value)) return std::nullopt;
  return value;
}

void WriteSettingInt(const char* section, const char* name, int32_t value) {
  vd::OpenAppProfile().SetInt(section, name, value);
}

void AddPropsButtons(vd::ui::DialogWindow& dialog, QBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  // Registered as kKeepButton rather than kIdOk, so a click reaches the Close(1) path instead of
  // the base class's OK handling.
  row->addWidget(dialog.AddControl(CObjectPropsDialog::kKeepButton, new QPushButton("OK")));
  row->addWidget(dialog.AddControl(vd::ui::kIdCancel, new QPushButton("Cancel")));
  layout->addLayout(row);
}
