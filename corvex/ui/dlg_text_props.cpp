/*
 * Edits a text note's properties: text, position, font, colours, solid background, single or
 * multi-line, and alignment. Refresh fills the controls from the note under the filling_ flag, so
 * OnControl ignores the change notices its own writes cause. OnControl writes each user change
 * straight into the note and notifies it. Text and position edits notify directly. Buttons, checks
 * and radios go through Changed, which notifies and then calls RefreshQuietly. The alignment and
 * line-mode bits share the note's text_format word and are cleared and set as groups.
 */
#include "corvex/ui/dlg_text_props.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app_common.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog_templates.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/surface.h"

namespace {

// Masking with these bits gives the alignment; Refresh compares the result with 0, 1 and 2, in the
// order left, centre, right.
constexpr uint32_t kAlignmentBits = vd::ui::kDrawTextCenter | vd::ui::kDrawTextRight;
// Multi-line is stored as word-break, single-line as the single-line bit; exactly one of them is
// set by OnControl.
constexpr uint32_t kLineBits = vd::ui::kDrawTextWordBreak | vd::ui::kDrawTextSingleLine;

void BuildTextDialog(vd::ui::DialogWindow& d) {
  auto* layout = new QVBoxLayout(&d);
  layout->addWidget(d.AddControl(CDlgTextProps::kTextEdit, new QPlainTextEdit));
  auto* grid = new QGridLayout;
  int row = 0;
  grid->addWidget(new QLabel("Position:"), row, 0);
  grid->addWidget(d.AddControl(CDlgTextProps::kPositionEdit, new QLineEdit), row++, 1, 1, 3);
  grid->addWidget(d.AddControl(CDlgTextProps::kFontButton, new QPushButton("Font...")), row, 0);
  grid->addWidget(d.AddControl(CDlgTextProps::kTextColourButton, new QPushButton("Font color...")),
                  row, 1);
  grid->addWidget(d.AddControl(CDlgTextProps::kBackgroundButton, new QPushButton("Background...")),
                  row++, 2);
  grid->addWidget(d.AddControl(CDlgTextProps::kSolidCheck, new QCheckBox("Solid background")), row,
                  0, 1, 2);
  grid->addWidget(d.AddControl(CDlgTextProps::kMultiLineCheck, new QCheckBox("Multi-line")), row++,
                  2, 1, 2);
  // One parent for the three radios makes them exclusive among themselves only.
  auto* alignment = new QWidget;
  auto* radios = new QHBoxLayout(alignment);
  radios->setContentsMargins(0, 0, 0, 0);
  radios->addWidget(d.AddControl(CDlgTextProps::kLeftRadio, new QRadioButton("Left")));
  radios->addWidget(d.AddControl(CDlgTextProps::kCentreRadio, new QRadioButton("Center")));
  radios->addWidget(d.AddControl(CDlgTextProps::kRightRadio, new QRadioButton("Right")));
  grid->addWidget(alignment, row++, 0, 1, 4);
  layout->addLayout(grid);
  // The remaining buttons come from AddPropsButtons, shared with the other property dialogs.
  AddPropsButtons(d, layout);
}

// The record's integer flags become booleans: any nonzero value counts as set.
vd::ui::Font ToFont(const TextFontRecord& record) {
  vd::ui::Font font;
  font.face = record.face;
  font.height = record.height;
  font.weight = record.weight;
  font.italic = record.italic != 0;
  font.underline = record.underline != 0;
  font.strike_out = record.strike_out != 0;
  font.escapement = record.escapement;
  return font;
}

// Keeps the record's fields the chooser does not know (width, character set, ...).
void StoreFont(const vd::ui::Font& font, TextFontRecord& record) {
  record.face = font.face;
  record.height = font.height;
  record.weight = font.weight;
  record.italic = font.italic ? 1 : 0;
  record.underline = font.underline ? 1 : 0;
  record.strike_out = font.strike_out ? 1 : 0;
  record.escapement = font.escapement;
}

// "a\r\nb" becomes "a\nb"; texts are compared and stored in this form, so line-end style alone is
// never a change.
std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

}  // namespace

void CDlgTextProps::RegisterTemplate() {
  if (!vd::ui::HasDialogTemplate(kTemplate)) vd::ui::RegisterDialogTemplate(kTemplate, BuildTextDialog);
}

CDlgTextProps::CDlgTextProps(CObjText* note, QWidget* parent)
    : CObjectPropsDialog(note, kTemplate, parent) {
  // The template must be registered before CreateWindow builds from it.
  RegisterTemplate();
  CreateWindow();
}

bool CDlgTextProps::OnInitDialog(QWidget* focus, intptr_t param) {
  dialog_window()->setWindowTitle(QString::fromStdString(note().name));
  const bool default_focus = CObjectPropsDialog::OnInitDialog(focus, param);
  // A note that still has the text it started with: what the user types replaces it.
  auto* edit = qobject_cast<QPlainTextEdit*>(GetItem(kTextEdit));
  // Returning false tells the caller the focus has been set here; otherwise the base class's
  // choice stands.
  if (!edit || !edit->isEnabled() || note().text != CObjText::kNewNoteText) return default_focus;
  edit->setFocus();
  edit->selectAll();
  return false;
}

void CDlgTextProps::Refresh() {
  // The owner may call this directly: the formatted position must not be read back.
  const bool was = filling_;
  filling_ = true;
  const CObjText& n = note();
  ShowText(kTextEdit, WithoutCarriageReturns(n.text));
  Enable(kTextEdit, !n.locked);
  std::string position;
  FormatPositionText(n.position.lat, n.position.lon, position);
  ShowText(kPositionEdit, position);
  Enable(kPositionEdit, !n.locked);
  ShowCheck(kSolidCheck, n.fill_background);
  // The background colour only matters with a solid background, so its button follows the check.
  Enable(kBackgroundButton, n.fill_background);
  const bool multi_line = (n.text_format & vd::ui::kDrawTextWordBreak) != 0;
  ShowCheck(kMultiLineCheck, multi_line);
  const uint32_t alignment = n.text_format & kAlignmentBits;
  const int radios[] = {kLeftRadio, kCentreRadio, kRightRadio};
  for (uint32_t i = 0; i < 3; ++i) {
    // Index i stands for the alignment value i; the radios are only usable in multi-line mode,
    // where alignment applies.
    ShowCheck(radios[i], alignment == i);
    Enable(radios[i], multi_line);
  }
  filling_ = was;
}

void CDlgTextProps::OnControl(int id, int code) {
  if (filling_) return;
  CObjText& n = note();
  switch (id) {
    case kTextEdit: {
      // The text does not go through Changed, so the edit being typed in is not rewritten on each
      // keystroke.
      if (code != vd::ui::kEnChange || n.locked) return;
      const std::string text = WithoutCarriageReturns(GetItemText(kTextEdit));
      if (text == WithoutCarriageReturns(n.text)) return;
      n.text = text;
      n.NotifyChange(kChangeModified);
      return;
    }
    case kPositionEdit: {
      if (code != vd::ui::kEnChange || n.locked) return;
      double lat = 0.0, lon = 0.0;
      // Unparsable text keeps the old position, yet the note is still notified as modified.
      if (ParsePositionText(GetItemText(kPositionEdit), lat, lon)) n.position = {lat, lon};
      n.NotifyChange(kChangeModified);
      return;
    }
    case kFontButton:
      ChooseFont();
      return;
    case kTextColourButton:
    case kBackgroundButton: {
      // One reference picks the field, so both buttons share the choose-and-store path; a
      // cancelled chooser changes nothing.
      vd::ui::ColourRef& colour = id == kTextColourButton ? n.text_colour : n.background_colour;
      if (const auto chosen = vd::ui::ChooseColor(widget(), colour)) {
        colour = *chosen;
        Changed();
      }
      return;
    }
    case kSolidCheck:
      n.fill_background = IsChecked(kSolidCheck);
      Changed();
      return;
    case kMultiLineCheck:
      // Both line bits are cleared before one is set, so the two modes never coexist.
      n.text_format = (n.text_format & ~kLineBits) |
                      (IsChecked(kMultiLineCheck) ? vd::ui::kDrawTextWordBreak
                                                  : vd::ui::kDrawTextSingleLine);
      Changed();
      return;
    case kLeftRadio:
      SetAlignment(vd::ui::kDrawTextLeft);
      return;
    case kCentreRadio:
      SetAlignment(vd::ui::kDrawTextCenter);
      return;
    case kRightRadio:
      SetAlignment(vd::ui::kDrawTextRight);
      return;
    default:
      return;
  }
}

void CDlgTextProps::ChooseFont() {
  CObjText& n = note();
  const std::optional<vd::ui::Font> font = vd::ui::ChooseFont(widget(), ToFont(n.font));
  // A cancelled chooser leaves the font untouched.
  if (!font) return;
  StoreFont(*font, n.font);
  Changed();
}

void CDlgTextProps::SetAlignment(uint32_t alignment) {
  CObjText& n = note();
  // Clears the old alignment before setting the new one; setting Left clears both bits.
  n.text_format = (n.text_format & ~kAlignmentBits) | alignment;
  Changed();
}

// The notify comes first, then RefreshQuietly; this path serves buttons, checks and radios, not
// the two edits.
void CDlgTextProps::Changed() {
  note().NotifyChange(kChangeModified);
  RefreshQuietly();
}
