/*
 * A property sheet for a single waypoint mark, built on CObjectPropsDialog. Each control writes
 * straight into the mark as it changes, followed by a change notification, rather than waiting for
 * OK; Refresh copies the mark back into the controls. ShowRadius and ApplyRadius convert between
 * the stored radius and the unit chosen in the radius unit combo, and the showing_radius_ flag
 * keeps the two from feeding each other. MakeDefault and IsDefaultSymbol keep the app's defaults
 * for plain marks apart from those for route points.
 */
#include "corvex/ui/dlg_mark_props.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "app/app_common.h"
#include "core/ui/file_dialog_folders.h"
#include "corvex/ui/dialog_controls.h"
#include "overlays/icon_library.h"
#include "platform/os/numbers.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog_templates.h"
#include "platform/ui/dialog_window.h"

namespace {

// Entry order matches circle_mode values 0 to 3, which Refresh and OnControl pass straight through
// as combo indexes.
constexpr const char* kCircleModes[] = {"Hide circle", "Show, no alarm", "Proximity alarm",
                                        "Anchor alarm"};

void BuildMarkDialog(vd::ui::DialogWindow& d) {
  auto* layout = new QVBoxLayout(&d);
  auto* grid = new QGridLayout;
  int row = 0;
  // Puts the label in column 0 and the control across columns 1 and 2, then moves to the next row.
  auto add = [&](const char* label, QWidget* control) {
    grid->addWidget(new QLabel(label), row, 0);
    grid->addWidget(control, row++, 1, 1, 2);
  };
  add("Position:", d.AddControl(CDlgMarkProps::kPositionEdit, new QLineEdit));
  add("Comment:", d.AddControl(CDlgMarkProps::kCommentEdit, new QPlainTextEdit));
  add("Name on GPS:", d.AddControl(CDlgMarkProps::kShortNameEdit, new QLineEdit));
  grid->addWidget(d.AddControl(CDlgMarkProps::kShowNameCheck, new QCheckBox("Show name")), row++,
                  1);
  add("Symbol:", d.AddControl(CDlgMarkProps::kSymbolCombo, new CIconCombo));
  grid->addWidget(d.AddControl(CDlgMarkProps::kColourButton, new QPushButton("Color...")), row, 1);
  grid->addWidget(d.AddControl(CDlgMarkProps::kColourBox, new CColorBox), row++, 2);
  grid->addWidget(new QLabel("Circle radius:"), row, 0);
  grid->addWidget(d.AddControl(CDlgMarkProps::kRadiusEdit, new QLineEdit), row, 1);
  grid->addWidget(d.AddControl(CDlgMarkProps::kRadiusUnit, new CUnitCombo), row++, 2);
  auto* modes = new QComboBox;
  for (const char* mode : kCircleModes) modes->addItem(mode);
  grid->addWidget(d.AddControl(CDlgMarkProps::kCircleModeCombo, modes), row++, 1, 1, 2);
  grid->addWidget(new QLabel("Linked file:"), row, 0);
  grid->addWidget(d.AddControl(CDlgMarkProps::kLinkEdit, new QLineEdit), row, 1);
  grid->addWidget(d.AddControl(CDlgMarkProps::kBrowseButton, new QPushButton("Browse...")), row++,
                  2);
  grid->addWidget(d.AddControl(CDlgMarkProps::kMakeDefaultCheck, new QCheckBox("Make default")),
                  row++, 1);
  layout->addLayout(grid);
  AddPropsButtons(d, layout);
}


}  // namespace

void CDlgMarkProps::RegisterTemplate() {
  if (!vd::ui::HasDialogTemplate(kTemplate)) vd::ui::RegisterDialogTemplate(kTemplate, BuildMarkDialog);
}

// The template must be registered before CreateWindow builds the window from it.
CDlgMarkProps::CDlgMarkProps(CObjWaypoint* mark, QWidget* parent)
    : CObjectPropsDialog(mark, kTemplate, parent) {
  RegisterTemplate();
  CreateWindow();
}

bool CDlgMarkProps::OnInitDialog(QWidget* focus, intptr_t param) {
  vd::ui::DialogWindow* window = dialog_window();
  window->setWindowTitle(QString::fromStdString(mark().name));
  Item<CUnitCombo>(kRadiusUnit)->Fill();
  auto* symbols = Item<CIconCombo>(kSymbolCombo);
  CIconLibrary& library = CIconLibrary::Get();
  library.EnsureLoaded();
  for (int slot = 0; slot < CIconLibrary::kSlotCount; ++slot) {
    const CIconLibraryEntry* entry = library.Entry(slot);
    // Unlike the icon manager's list, entries without an image stay here, so a mark can keep such
    // a symbol; the File icon entry is added last under kFileIconKey.
    if (!entry || (slot > 0 && entry->number == 0)) continue;
    symbols->AddItem(entry->image, entry->hot_spot_x, entry->hot_spot_y, entry->name,
                     entry->number);
  }
  symbols->AddItem(nullptr, 0, 0, "File icon", CIconCombo::kFileIconKey);
  // The short name is applied through EditField when editing finishes, not on each keystroke.
  QObject::connect(window->ControlAs<QLineEdit>(kShortNameEdit), &QLineEdit::editingFinished,
                   window, [this] { EditField(kShortNameEdit, [this] { ApplyShortName(); }); });
  return CObjectPropsDialog::OnInitDialog(focus, param);
}

void CDlgMarkProps::Refresh() {
  CObjWaypoint& m = mark();
  std::string position;
  FormatPositionText(m.position.lat, m.position.lon, position);
  ShowText(kPositionEdit, position);
  Enable(kPositionEdit, !m.locked);
  std::string comment;
  // Carriage returns are dropped for display; kCommentEdit strips them the same way before
  // comparing, so showing a comment never counts as an edit.
  for (char c : m.comment)
    if (c != '\r') comment += c;
  ShowText(kCommentEdit, comment);
  ShowText(kShortNameEdit, m.short_name);
  ShowCheck(kShowNameCheck, m.label_mode != CObjWaypoint::kLabelSymbolOnly);
  if (auto* symbols = Item<CIconCombo>(kSymbolCombo))
    symbols->SelectKey(m.symbol);
  const bool layer = m.HasColourLayer();
  Enable(kColourButton, layer);
  // Without a colour layer the colour button is disabled and the box shows kNoColourLayer instead
  // of the stored colour.
  Item<CColorBox>(kColourBox)->SetColour(layer ? m.colour : kNoColourLayer);
  // false: the radius text is left alone while the user is typing in it or in its unit combo.
  ShowRadius(false);
  // Clamped to the four entries of kCircleModes, so an out-of-range stored mode shows as the
  // nearest one.
  SelectCombo(kCircleModeCombo, std::clamp(m.circle_mode, 0, 3));
  ShowText(kLinkEdit, m.link);
  ShowCheck(kMakeDefaultCheck, IsDefaultSymbol());
}

void CDlgMarkProps::ShowRadius(bool even_when_focused) {
  const float factor = Item<CUnitCombo>(kRadiusUnit)->GetFactor();
  // Nothing is shown for a unit without a positive factor, nor, unless forced, while the edit or
  // the unit combo has focus.
  if (factor <= 0.0f || (!even_when_focused && (HasFocus(kRadiusEdit) || HasFocus(kRadiusUnit))))
    return;
  // The rounded text shown is not read back as a new radius.
  showing_radius_ = true;
  SetItemText(kRadiusEdit, vd::os::FormatC("%.1f", mark().radius * factor * kNmPerMetre));
  showing_radius_ = false;
}

void CDlgMarkProps::OnControl(int id, int code) {
  CObjWaypoint& m = mark();
  switch (id) {
    case kPositionEdit: {
      if (code != vd::ui::kEnChange || m.locked) return;
      double lat = 0.0, lon = 0.0;
      // Text that does not parse leaves the position as it was, but the routes and the mark are
      // notified either way.
      if (ParsePositionText(GetItemText(kPositionEdit), lat, lon)) m.position = {lat, lon};
      m.NotifyRoutes(kChangeModified);
      m.NotifyChange(kChangeModified);
      return;
    }
    case kCommentEdit: {
      if (code != vd::ui::kEnChange) return;
      std::string text = GetItemText(kCommentEdit);
      std::erase(text, '\r');
      // Unchanged text returns here, so the modified time is not touched.
      if (text == m.comment) return;
      m.comment = text;
      m.modified = static_cast<int32_t>(std::time(nullptr));
      m.NotifyChange(kChangeModified);
      return;
    }
    case kShowNameCheck:
      m.label_mode = IsChecked(kShowNameCheck) ? 0 : CObjWaypoint::kLabelSymbolOnly;
      m.NotifyChange(kChangeModified);
      return;
    case kSymbolCombo: {
      auto* symbols = Item<CIconCombo>(kSymbolCombo);
      const int index = symbols->currentIndex();
      if (index < 0) return;
      // RefreshQuietly afterwards brings the other controls in line with the new symbol.
      m.ChooseSymbol(symbols->GetKey(index));
      m.NotifyChange(kChangeModified);
      RefreshQuietly();
      return;
    }
    case kColourButton:
      if (const auto colour = vd::ui::ChooseColor(widget(), m.colour)) {
        m.colour = *colour;
        // Setting the same symbol again follows the colour change, as the link edit does for the
        // file symbol.
        m.SetSymbol(m.symbol);
        m.NotifyChange(kChangeModified);
        RefreshQuietly();
      }
      return;
    case kRadiusEdit:
      // Changes raised while ShowRadius writes the edit are ignored.
      if (code == vd::ui::kEnChange && !showing_radius_) ApplyRadius();
      return;
    case kRadiusUnit:
      // true: the unit combo has focus at this point, and the text must still be converted to the
      // new unit.
      ShowRadius(true);
      return;
    case kCircleModeCombo:
      if (ComboIndex(kCircleModeCombo) < 0) return;
      m.circle_mode = ComboIndex(kCircleModeCombo);
      m.NotifyChange(kChangeModified);
      return;
    case kLinkEdit:
      if (code != vd::ui::kEnChange) return;
      m.link = GetItemText(kLinkEdit);
      if (m.symbol == CObjWaypoint::kFileSymbol) m.SetSymbol(m.symbol);
      m.NotifyChange(kChangeModified);
      return;
    case kBrowseButton:
      if (const auto path = vd::GetOpenFilePathOfKindFrom(widget(), vd::kLinkedFiles, "",
                                                          "All Files (*.*)|*.*||", m.link))
        SetItemText(kLinkEdit, *path);
      return;
    case kMakeDefaultCheck:
      // Unticking does nothing; only ticking writes the defaults.
      if (IsChecked(kMakeDefaultCheck)) MakeDefault();
      return;
    default:
      return;
  }
}

void CDlgMarkProps::ApplyShortName() {
  CObjWaypoint& m = mark();
  const std::string text = GetItemText(kShortNameEdit);
  if (text == m.short_name) return;
  m.short_name = text;
  m.NotifyChange(kChangeModified);
}

void CDlgMarkProps::ApplyRadius() {
  const float factor = Item<CUnitCombo>(kRadiusUnit)->GetFactor();
  const std::optional<double> value = ParseNumber(GetItemText(kRadiusEdit));
  if (!value || factor <= 0.0f) return;
  // The typed value is in the chosen unit; dividing by the factor gives nautical miles, and 1852
  // turns those into metres. Example: 0.5 with a factor of 1 stores 926.
  mark().radius = static_cast<float>(*value * 1852.0 / factor);
  mark().NotifyChange(kChangeEditState);
}

void CDlgMarkProps::MakeDefault() {
  CObjWaypoint& m = mark();
  // A mark on any route counts as a route point and uses the route point defaults and setting
  // names.
  const bool route_point = m.HasRoutes();
  WriteSettingInt("settings", route_point ? "def_wp" : "def_mark", m.symbol);
  WriteSettingInt("settings", route_point ? "def_wp_color" : "def_mark_color",
                  static_cast<int32_t>(m.colour));
  if (CAppCommon* app = App()) {
    (route_point ? app->default_route_point_symbol : app->default_mark_symbol) = m.symbol;
    (route_point ? app->default_route_point_colour : app->default_mark_colour) =
        static_cast<int>(m.colour);
  }
}

bool CDlgMarkProps::IsDefaultSymbol() const {
  const CAppCommon* app = App();
  if (!app) return false;
  const CObjWaypoint& m = mark();
  const bool route_point = m.HasRoutes();
  const int symbol = route_point ? app->default_route_point_symbol : app->default_mark_symbol;
  const int colour = route_point ? app->default_route_point_colour : app->default_mark_colour;
  // Colour only counts when the mark has a colour layer; otherwise the symbol alone decides.
  return m.symbol == symbol && (!m.HasColourLayer() || static_cast<int>(m.colour) == colour);
}
