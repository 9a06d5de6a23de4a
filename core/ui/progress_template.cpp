/*
 * Builds and registers the progress dialog layout shared by the progress dialogs, and reaches its
 * controls by id: a wrapped message label, a bar without text, an estimate label and a
 * right-aligned Cancel button. ShowProgressMessage sets the message and grows the window when the
 * new text needs more height.
 */
#include "core/ui/progress_template.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/dialog_base.h"
#include "platform/ui/dialog_templates.h"
#include "platform/ui/dialog_window.h"

namespace {

void BuildProgressDialog(vd::ui::DialogWindow& dialog) {
  auto* layout = new QVBoxLayout(&dialog);
  auto* message = dialog.AddControl(kProgressMessageControl, new QLabel);
  message->setWordWrap(true);
  message->setMinimumWidth(320);
  layout->addWidget(message);
  auto* bar = dialog.AddControl(kProgressBarControl, new QProgressBar);
  // This range is only a starting value; CProgress sets its own range after the window is made.
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setTextVisible(false);
  layout->addWidget(bar);
  layout->addWidget(dialog.AddControl(kProgressEstimateControl, new QLabel));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(dialog.AddControl(vd::ui::kIdCancel, new QPushButton("Cancel")));
  layout->addLayout(buttons);
}

}  // namespace

void RegisterProgressTemplate() {
  // The guard lets every dialog call this without registering the template twice.
  if (!vd::ui::HasDialogTemplate(kProgressTemplate))
    vd::ui::RegisterDialogTemplate(kProgressTemplate, BuildProgressDialog);
}

void ShowProgressMessage(DialogBase& dialog, const std::string& text) {
  dialog.SetItemText(kProgressMessageControl, text);
  vd::ui::DialogWindow* window = dialog.dialog_window();
  auto* label = window ? window->ControlAs<QLabel>(kProgressMessageControl) : nullptr;
  if (!label) return;
  // This is the height the text needs at the label's current width, with wrapping included.
  const int needed = label->heightForWidth(label->contentsRect().width());
  const int missing = needed - label->contentsRect().height();
  // The window is never shrunk, only grown.
  if (missing <= 0) return;
  // The label may take the height only once the window's least height allows it.
  label->setMinimumHeight(needed + label->height() - label->contentsRect().height());
  window->resize(window->width(), window->height() + missing);
}

QProgressBar* ProgressBarOf(const DialogBase& dialog) {
  vd::ui::DialogWindow* window = dialog.dialog_window();
  return window ? window->ControlAs<QProgressBar>(kProgressBarControl) : nullptr;
}
