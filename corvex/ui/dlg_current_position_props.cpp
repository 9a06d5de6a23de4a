/*
 * Builds and runs the properties dialog for the current-position object. The layout is registered
 * once as a template. Refresh fills every control from the vessel. OnControl writes user edits
 * back to the vessel, saves each one to the settings section and notifies the object. The filling_
 * flag is set while the code writes texts itself, so OnControl ignores the change notifications
 * those writes raise. The radius is held in nautical miles and shown in the unit picked in the
 * unit combo, converted by that combo's factor in both directions.
 */
#include "corvex/ui/dlg_current_position_props.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <bit>
#include <cmath>
#include <ctime>

#include "app/app_common.h"
#include "core/persistent_value.h"
#include "corvex/ui/dialog_controls.h"
#include "platform/os/numbers.h"
#include "platform/ui/dialog_templates.h"
#include "platform/ui/dialog_window.h"

namespace {

void BuildPositionDialog(vd::ui::DialogWindow& d) {
  auto* layout = new QVBoxLayout(&d);
  auto* grid = new QGridLayout;
  int row = 0;
  // Each call puts a caption in column 0 and the registered control in column 1 of the current
  // row, then moves on to the next row.
  auto add = [&](const char* label, int id, QWidget* control) {
    grid->addWidget(new QLabel(label), row, 0);
    grid->addWidget(d.AddControl(id, control), row++, 1);
  };
  add("Local Time:", CDlgCurrentPositionProps::kTimeText, new QLabel);
  add("Local Date:", CDlgCurrentPositionProps::kDateText, new QLabel);
  add("Position:", CDlgCurrentPositionProps::kPositionText, new QLabel);
  add("Course:", CDlgCurrentPositionProps::kCourseText, new QLabel);
  add("Speed:", CDlgCurrentPositionProps::kSpeedText, new QLabel);
  add("Position accuracy:", CDlgCurrentPositionProps::kAccuracyText, new QLabel);
  add("Altitude:", CDlgCurrentPositionProps::kAltitudeText, new QLabel);
  add("Status:", CDlgCurrentPositionProps::kStatusText, new QLabel);
  // The check box and the minutes edit share one row, with a unit caption in column 2.
  grid->addWidget(d.AddControl(CDlgCurrentPositionProps::kShowVectorCheck,
                               new QCheckBox("Show velocity vector")),
                  row, 0);
  grid->addWidget(d.AddControl(CDlgCurrentPositionProps::kVectorMinutesEdit, new QLineEdit), row,
                  1);
  grid->addWidget(new QLabel("minutes"), row++, 2);
  auto* colours = new CColorCombo;
  colours->FillStandard();
  add("Color", CDlgCurrentPositionProps::kColourCombo, colours);
  add("Range circle radius:", CDlgCurrentPositionProps::kRadiusEdit, new QLineEdit);
  // row - 1 is the row that add just used for the radius edit, so the unit combo sits beside that
  // edit in column 2.
  grid->addWidget(d.AddControl(CDlgCurrentPositionProps::kRadiusUnit, new CUnitCombo), row - 1, 2);
  layout->addLayout(grid);
  AddPropsButtons(d, layout);
}

// The local time of a fix by a strftime format; empty when it cannot be had.
std::string LocalTime(int32_t seconds_1970, const char* format) {
  const std::time_t when = seconds_1970;
  std::tm local{};
  // strftime returns 0 when its result and terminator do not fit in these 128 bytes; that case and
  // a failed localtime_r both give an empty string.
  char text[128] = "";
  if (!localtime_r(&when, &local) || std::strftime(text, sizeof text, format, &local) == 0)
    return "";
  return text;
}

void SaveSetting(const char* name, int32_t value) {
  WriteSettingInt(vd::kSettingsSection, name, value);
}

// Truncates toward zero to whole seconds: 2.5 minutes gives 150, and 0.01 minutes gives 0.
int32_t VectorSecondsSetting(double minutes) { return static_cast<int32_t>(minutes * 60.0); }

}  // namespace

// Stores the float's bit pattern as an int32, so an integer setting can hold the radius unchanged.
int32_t RangeRadiusSetting(float radius_nm) { return std::bit_cast<int32_t>(radius_nm); }

void CDlgCurrentPositionProps::RegisterTemplate() {
  if (!vd::ui::HasDialogTemplate(kTemplate))
    vd::ui::RegisterDialogTemplate(kTemplate, BuildPositionDialog);
}

CDlgCurrentPositionProps::CDlgCurrentPositionProps(CObjCurrentPosition* vessel, QWidget* parent)
    : CObjectPropsDialog(vessel, kTemplate, parent) {
  // Registration comes before CreateWindow, so the builder for kTemplate is in place when the
  // window is made.
  RegisterTemplate();
  CreateWindow();
}

bool CDlgCurrentPositionProps::OnInitDialog(QWidget* focus, intptr_t param) {
  // ShowRadius and ApplyRadius take their factor from this combo and do nothing while it gives no
  // positive factor.
  Item<CUnitCombo>(kRadiusUnit)->Fill();
  return CObjectPropsDialog::OnInitDialog(focus, param);
}

void CDlgCurrentPositionProps::Refresh() {
  // The owner may call this directly: the rounded texts must not be read back.
  const bool was = filling_;
  filling_ = true;
  const CObjCurrentPosition& v = vessel();
  ShowFix();
  ShowText(kStatusText, v.status ? v.status : "");
  ShowCheck(kShowVectorCheck, v.show_vector);
  ShowText(kVectorMinutesEdit, vd::os::FormatC("%.1f", v.vector_minutes));
  if (auto* colours = Item<CColorCombo>(kColourCombo)) colours->Select(v.colour);
  // With false, the radius text is left alone while the user has focus in the radius edit or its
  // unit combo.
  ShowRadius(false);
  filling_ = was;
}

void CDlgCurrentPositionProps::ShowFix() {
  const CObjCurrentPosition& v = vessel();
  if (v.time == 0) {
    SetItemText(kTimeText, "Time not available from GPS!");
    SetItemText(kDateText, "");
  } else {
    SetItemText(kTimeText, LocalTime(v.time, "%X"));
    SetItemText(kDateText, LocalTime(v.time, "%A, %d %B %Y"));
  }
  // The five fix fields are cleared first, so an invalid fix or a missing app leaves them blank
  // rather than stale.
  for (int id : {kPositionText, kCourseText, kSpeedText, kAccuracyText, kAltitudeText})
    SetItemText(id, "");
  CAppCommon* app = App();
  if (!v.valid || !app) return;
  std::string position;
  FormatPositionText(v.position.lat, v.position.lon, position);
  SetItemText(kPositionText, position);
  SetItemText(kCourseText, app->FormatBearing(v.course));
  SetItemText(kSpeedText, app->FormatSpeed(v.speed));
  // A zero precision or altitude is left blank. Precision is scaled by kNmPerMetre before
  // FormatDistance.
  if (v.precision != 0.0f) SetItemText(kAccuracyText, app->FormatDistance(v.precision * kNmPerMetre));
  if (v.altitude != 0.0f) SetItemText(kAltitudeText, app->FormatDepth(v.altitude));
}

void CDlgCurrentPositionProps::ShowRadius(bool even_when_focused) {
  const float factor = Item<CUnitCombo>(kRadiusUnit)->GetFactor();
  // Unless forced, a field the user is typing in is never overwritten.
  if (factor <= 0.0f || (!even_when_focused && (HasFocus(kRadiusEdit) || HasFocus(kRadiusUnit))))
    return;
  // The rounded text must not be read back as a new radius.
  const bool was = filling_;
  filling_ = true;
  // For example, 1.5 nm with a factor of 2 shows "3.0".
  SetItemText(kRadiusEdit, vd::os::FormatC("%.1f", vessel().range_radius_nm * factor));
  filling_ = was;
}

void CDlgCurrentPositionProps::OnControl(int id, int code) {
  if (filling_) return;
  CObjCurrentPosition& v = vessel();
  switch (id) {
    case kShowVectorCheck:
      v.show_vector = IsChecked(kShowVectorCheck);
      SaveSetting("cur_pos_show_vector", v.show_vector ? 1 : 0);
      v.NotifyChange(kChangeEditState);
      return;
    case kVectorMinutesEdit:
      // This acts on every text change, so partial or unparsable input is not applied until it
      // parses.
      if (code == vd::ui::kEnChange) ApplyVectorMinutes();
      return;
    case kColourCombo:
      if (const auto colour = Item<CColorCombo>(kColourCombo)->GetSelectedColour()) {
        v.colour = *colour;
        SaveSetting("cur_pos_color", static_cast<int32_t>(v.colour));
        v.NotifyChange(kChangeEditState);
      }
      return;
    case kRadiusEdit:
      if (code == vd::ui::kEnChange) ApplyRadius();
      return;
    case kRadiusUnit:
      // A unit change redraws the radius in the new unit even though the unit combo has focus.
      ShowRadius(true);
      return;
    default:
      return;
  }
}

void CDlgCurrentPositionProps::ApplyVectorMinutes() {
  const std::optional<double> minutes = ParseNumber(GetItemText(kVectorMinutesEdit));
  // Values outside 0..kMaxVectorMinutes are ignored, leaving the object and the setting unchanged.
  if (!minutes || *minutes < 0.0 || *minutes > kMaxVectorMinutes) return;
  vessel().vector_minutes = *minutes;
  SaveSetting("cur_pos_vector_secs", VectorSecondsSetting(*minutes));
  vessel().NotifyChange(kChangeDisplay);
}

void CDlgCurrentPositionProps::ApplyRadius() {
  const float factor = Item<CUnitCombo>(kRadiusUnit)->GetFactor();
  const std::optional<double> value = ParseNumber(GetItemText(kRadiusEdit));
  if (!value || *value < 0.0 || factor <= 0.0f) return;
  // The typed value divided by the factor gives nautical miles: "3.0" with a factor of 2 is 1.5
  // nm. A value too large for float becomes infinite and is rejected below.
  const float radius = static_cast<float>(*value / factor);
  if (!std::isfinite(radius)) return;
  vessel().range_radius_nm = radius;
  SaveSetting("cur_pos_radius", RangeRadiusSetting(radius));
  vessel().NotifyChange(kChangeDisplay);
}
