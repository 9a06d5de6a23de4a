/*
 * Shows the program's questions to the user (message boxes, popup menus, file, folder, colour and
 * font pickers, print setup, print and preview) through a replaceable responder. CurrentResponder
 * returns whatever SetResponder installed, or else a process-wide DialogResponder built on the
 * toolkit's own dialogs. Each DialogResponder method prepares its dialog, gives the cancel result
 * at once while EndingNestedLoops is true, and otherwise holds a NestedLoop for as long as the
 * modal dialog runs, so that ending the program can cancel it. The base Responder print methods
 * show nothing and report success.
 */
#include "platform/ui/responder.h"

#include <QAction>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <algorithm>
#include <map>

#include "platform/ui/message_box.h"
#include "platform/ui/nested_loops.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/window_messages.h"

namespace vd::ui {
namespace {

// The installed responder, not owned here; null means the default one.
Responder* g_responder = nullptr;

// A function-local static, so the default responder is only built on first use.
Responder& DefaultResponder() {
  static DialogResponder responder;
  return responder;
}

// Ids other than these seven map to NoButton.
QMessageBox::StandardButton StandardButton(int id) {
  switch (id) {
    case kIdOk: return QMessageBox::Ok;
    case kIdCancel: return QMessageBox::Cancel;
    case kIdAbort: return QMessageBox::Abort;
    case kIdRetry: return QMessageBox::Retry;
    case kIdIgnore: return QMessageBox::Ignore;
    case kIdYes: return QMessageBox::Yes;
    case kIdNo: return QMessageBox::No;
    default: return QMessageBox::NoButton;
  }
}

// Only the icon bits of flags count; any other combination gives no icon.
QMessageBox::Icon Icon(uint32_t flags) {
  switch (flags & kMbIconMask) {
    case kMbIconError: return QMessageBox::Critical;
    case kMbIconQuestion: return QMessageBox::Question;
    case kMbIconWarning: return QMessageBox::Warning;
    case kMbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// Recursive: a submenu item gets a child menu filled the same way. A leaf action keeps the item id
// in its data, which TrackPopupMenu reads back, and is checkable only when it starts checked.
void FillMenu(QMenu& qmenu, const PopupMenu& menu) {
  for (const PopupMenu::Item& item : menu.items()) {
    const QString text = QString::fromStdString(item.text);
    if (item.separator) {
      qmenu.addSeparator();
    } else if (item.submenu) {
      FillMenu(*qmenu.addMenu(text), *item.submenu);
    } else {
      QAction* action = qmenu.addAction(text);
      action->setData(item.id);
      action->setCheckable((item.flags & PopupMenu::kChecked) != 0);
      action->setChecked((item.flags & PopupMenu::kChecked) != 0);
      action->setEnabled((item.flags & PopupMenu::kDisabled) == 0);
    }
  }
}

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

int DialogResponder::MessageBox(const MessageBoxRequest& request) {
  QMessageBox box(Icon(request.flags), FromUtf8(request.caption), FromUtf8(request.text),
                  QMessageBox::NoButton, request.owner);
  const std::vector<int> ids = MessageBoxButtons(request.flags);
  std::map<QAbstractButton*, int> by_button;
  // by_button maps each added button back to its id, so the clicked button can be turned into the
  // result.
  for (const int id : ids) by_button[box.addButton(StandardButton(id))] = id;
  // The default button index sits in the bits from 8 up: masked default bits of 1 << 8 select
  // ids[1], the second button; an index past the buttons leaves the toolkit's choice.
  const size_t default_index = (request.flags & kMbDefaultMask) >> 8;
  if (default_index < ids.size()) box.setDefaultButton(StandardButton(ids[default_index]));
  // While the program ends nothing is asked: the box counts as closed.
  if (EndingNestedLoops()) return kIdCancel;
  // Made only after the ending check, so no box opens while the program ends; with no end
  // function, ending cancels the box on top.
  NestedLoop loop;
  box.exec();
  const auto it = by_button.find(box.clickedButton());
  // A box closed without a button, as when ending cancels it, counts as Cancel.
  return it == by_button.end() ? kIdCancel : it->second;
}

int DialogResponder::TrackPopupMenu(const PopupMenu& menu, QWidget* owner, QPoint screen_pos) {
  QMenu qmenu(owner);
  FillMenu(qmenu, menu);
  if (EndingNestedLoops()) return 0;
  NestedLoop loop;
  const QAction* chosen = qmenu.exec(screen_pos);
  // Returns the chosen item's id, or 0 when the menu is dismissed.
  return chosen ? chosen->data().toInt() : 0;
}

std::optional<std::string> DialogResponder::ChooseFile(const FileDialogRequest& request) {
  const QString title = FromUtf8(request.title);
  const QString initial = FromUtf8(request.initial_path);
  const QString filter = FromUtf8(request.filter);
  // filter_index counts from 1: with "A;;B" and index 2, "B" is preselected; an index out of range
  // preselects none.
  const QStringList filters = filter.split(";;");
  QString selected = request.filter_index >= 1 && request.filter_index <= filters.size()
                         ? filters[request.filter_index - 1]
                         : QString();
  if (EndingNestedLoops()) return std::nullopt;
  NestedLoop loop;
  const QString path =
      request.save ? QFileDialog::getSaveFileName(request.owner, title, initial, filter, &selected)
                   : QFileDialog::getOpenFileName(request.owner, title, initial, filter, &selected);
  if (path.isEmpty()) return std::nullopt;
  // The filter is written back, counted from 1, only when the one the dialog reports is found in
  // the list.
  if (request.chosen_filter_index) {
    const qsizetype chosen = filters.indexOf(selected);
    if (chosen >= 0) *request.chosen_filter_index = static_cast<int>(chosen) + 1;
  }
  return path.toStdString();
}

std::optional<std::string> DialogResponder::ChooseFolder(QWidget* owner, const std::string& title,
                                                         const std::string& initial_folder) {
  if (EndingNestedLoops()) return std::nullopt;
  NestedLoop loop;
  const QString folder =
      QFileDialog::getExistingDirectory(owner, FromUtf8(title), FromUtf8(initial_folder));
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

std::optional<ColourRef> DialogResponder::ChooseColor(QWidget* owner, ColourRef initial) {
  if (EndingNestedLoops()) return std::nullopt;
  NestedLoop loop;
  const QColor color = QColorDialog::getColor(
      QColor(ColourRefRed(initial), ColourRefGreen(initial), ColourRefBlue(initial)), owner);
  if (!color.isValid()) return std::nullopt;
  return MakeColourRef(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                       static_cast<uint8_t>(color.blue()));
}

std::optional<Font> DialogResponder::ChooseFont(QWidget* owner, const Font& initial) {
  if (EndingNestedLoops()) return std::nullopt;
  NestedLoop loop;
  bool ok = false;
  const QFont font = QFontDialog::getFont(&ok, MakeQFont(initial), owner);
  if (!ok) return std::nullopt;
  Font chosen = initial;
  chosen.face = font.family().toStdString();
  // A size chosen in points becomes the character height in pixels at 96 per inch.
  const int pixels = font.pixelSize() > 0 ? font.pixelSize()
                                          : static_cast<int>(font.pointSizeF() * 96 / 72 + 0.5);
  // Stored negated, as FontHeightForPoints gives it: 12 points become 16 pixels and a height of
  // -16.
  chosen.height = -pixels;
  chosen.weight = font.weight();
  chosen.italic = font.italic();
  chosen.underline = font.underline();
  chosen.strike_out = font.strikeOut();
  return chosen;
}

// The base responder asks nothing: setup keeps the printer as it is.
bool Responder::PrintSetup(QWidget*, QPrinter&) { return true; }

bool Responder::PrintDialog(QWidget*, QPrinter& printer, int max_page) {
  printer.setPrintRange(QPrinter::AllPages);
  // All pages, at least one: a max_page of 0 gives pages 1 to 1.
  printer.setFromTo(1, std::max(max_page, 1));
  return true;
}

bool Responder::PrintPreview(QWidget*, QPrinter& printer,
                             const std::function<void(QPrinter&)>& paint) {
  // No preview is shown: the pages are painted straight onto the printer once.
  paint(printer);
  return true;
}

bool DialogResponder::PrintSetup(QWidget* owner, QPrinter& printer) {
  if (EndingNestedLoops()) return false;
  QPageSetupDialog dialog(&printer, owner);
  NestedLoop loop;
  return dialog.exec() == QDialog::Accepted;
}

bool DialogResponder::PrintDialog(QWidget* owner, QPrinter& printer, int max_page) {
  QPrintDialog dialog(&printer, owner);
  dialog.setMinMax(1, std::max(max_page, 1));
  dialog.setFromTo(1, std::max(max_page, 1));
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  if (EndingNestedLoops()) return false;
  NestedLoop loop;
  if (dialog.exec() != QDialog::Accepted) return false;
  // Unless the user picked a page range, the whole document from page 1 is printed.
  if (printer.printRange() != QPrinter::PageRange) printer.setFromTo(1, std::max(max_page, 1));
  return true;
}

bool DialogResponder::PrintPreview(QWidget* owner, QPrinter& printer,
                                   const std::function<void(QPrinter&)>& paint) {
  QPrintPreviewDialog dialog(&printer, owner);
  // paint is captured by reference; the dialog lives only inside this call, so the reference
  // outlives it.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested,
                   [&paint](QPrinter* target) { paint(*target); });
  if (EndingNestedLoops()) return false;
  NestedLoop loop;
  return dialog.exec() == QDialog::Accepted;
}

Responder& CurrentResponder() { return g_responder ? *g_responder : DefaultResponder(); }

Responder* SetResponder(Responder* responder) {
  // The previous responder is returned so a caller can put it back.
  Responder* previous = g_responder;
  g_responder = responder;
  return previous;
}

}  // namespace vd::ui
