/*
 * Edits a track's recording settings and shows figures computed from its points. Refresh fills the
 * edits from the track and from class-wide settings; ShowFigures fills the read-only labels.
 * OnControl writes each change into the track and also saves it as a setting for later tracks. The
 * line-style controls are handled first by CLineStyleControls. The machine width lives only in
 * this dialog and the profile; ShowFigures uses it for the swept area.
 */
#include "corvex/ui/dlg_track_props.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>
#include <deque>

#include "app/app_common.h"
#include "corvex/ui/line_style_controls.h"
#include "platform/os/numbers.h"
#include "platform/ui/dialog_templates.h"
#include "platform/ui/dialog_window.h"

namespace {

// Seconds per entry of the unit combo, in its order: Seconds, Minutes, Hours.
constexpr int kUnitSeconds[] = {1, 60, 3600};

void BuildTrackDialog(vd::ui::DialogWindow& d) {
  auto* layout = new QVBoxLayout(&d);
  auto* grid = new QGridLayout;
  int row = 0;
  // Label in column 0, control in column 1, then the next row; the two combos are placed
  // afterwards at row - 1, beside the edit just added.
  auto add = [&](const char* label, int id, QWidget* control) {
    grid->addWidget(new QLabel(label), row, 0);
    grid->addWidget(d.AddControl(id, control), row++, 1);
  };
  grid->addWidget(d.AddControl(CDlgTrackProps::kActiveCheck, new QCheckBox("Active")), row++, 0);
  add("Min update interval:", CDlgTrackProps::kIntervalEdit, new QLineEdit);
  auto* units = new QComboBox;
  units->addItems({"Seconds", "Minutes", "Hours"});
  grid->addWidget(d.AddControl(CDlgTrackProps::kIntervalUnit, units), row - 1, 2);
  add("Min update distance (m):", CDlgTrackProps::kDistanceEdit, new QLineEdit);
  add("Track partition interval (min):", CDlgTrackProps::kPartitionEdit, new QLineEdit);
  add("Tick interval (min)", CDlgTrackProps::kTickEdit, new QLineEdit);
  add("Max Points:", CDlgTrackProps::kMaxPointsEdit, new QLineEdit);
  auto* modes = new QComboBox;
  modes->addItems({"Decimate", "Wrap"});
  grid->addWidget(d.AddControl(CDlgTrackProps::kMaxModeCombo, modes), row - 1, 2);
  add("Machine width (m):", CDlgTrackProps::kMachineWidthEdit, new QLineEdit);
  grid->addWidget(
      d.AddControl(CDlgTrackProps::kClosedCheck, new QCheckBox("Track is a closed loop")), row++, 0,
      1, 2);
  grid->addWidget(d.AddControl(CDlgTrackProps::kReduceButton, new QPushButton("Reduce")), row++, 0);
  const struct {
    const char* label;
    int id;
  } statics[] = {{"Points:", CDlgTrackProps::kPointsText},
                 {"Total distance:", CDlgTrackProps::kDistanceText},
                 {"Last position:", CDlgTrackProps::kLastPositionText},
                 {"Time of latest position:", CDlgTrackProps::kLastTimeText},
                 {"Elapsed time:", CDlgTrackProps::kElapsedText},
                 {"Average speed:", CDlgTrackProps::kAverageSpeedText},
                 {"Max speed:", CDlgTrackProps::kMaxSpeedText},
                 {"Enclosed:", CDlgTrackProps::kEnclosedText},
                 {"Swept:", CDlgTrackProps::kSweptText}};
  // Empty labels, filled in by ShowFigures.
  for (const auto& s : statics) add(s.label, s.id, new QLabel);
  layout->addLayout(grid);
  CLineStyleControls::Add(d, layout);
  AddPropsButtons(d, layout);
}

LineStyleFields StyleOf(CObjTrack& t) {
  return {t.colour, t.thickness, t.line_style, t.transparency};
}

CTrackDocument* TrackDocumentOf(const CObjTrack& track) {
  // Null when the track's document is not a track document; the Active check is then disabled and
  // does nothing.
  return dynamic_cast<CTrackDocument*>(track.document());
}

}  // namespace

void CDlgTrackProps::RegisterTemplate() {
  if (!vd::ui::HasDialogTemplate(kTemplate)) vd::ui::RegisterDialogTemplate(kTemplate, BuildTrackDialog);
}

CDlgTrackProps::CDlgTrackProps(CObjTrack* track, QWidget* parent)
    : CObjectPropsDialog(track, kTemplate, parent) {
  // A missing setting reads as empty, which ShowFigures treats as no width, leaving the swept area
  // blank.
  machine_width_ = vd::OpenAppProfile()
                       .GetString(vd::kSettingsSection, "track_machine_width")
                       .value_or("");
  RegisterTemplate();
  CreateWindow();
}

void CDlgTrackProps::Refresh() {
  CObjTrack& t = track();
  ShowCheck(kActiveCheck, t.IsGPSTrack());
  Enable(kActiveCheck, TrackDocumentOf(t) != nullptr);
  // Skipped while the user is in the interval edit or unit combo, so their entry is not
  // overwritten mid-edit.
  if (!HasFocus(kIntervalEdit) && !HasFocus(kIntervalUnit)) {
    // The largest unit that divides evenly: 7200 shows as 2 hours, 120 as 2 minutes, 90 as 90
    // seconds; 0 shows as 0 hours.
    const int unit = t.update_interval % 3600 == 0 ? 2 : t.update_interval % 60 == 0 ? 1 : 0;
    SelectCombo(kIntervalUnit, unit);
    ShowText(kIntervalEdit, std::to_string(t.update_interval / kUnitSeconds[unit]));
  }
  ShowText(kDistanceEdit, std::to_string(t.update_distance));
  // Stored in seconds and shown in whole minutes, truncated: 150 s shows as 2.
  ShowText(kPartitionEdit, std::to_string(t.partition_time / 60));
  ShowText(kTickEdit, std::to_string(t.tick_interval / 60));
  // The point limit and its mode are class-wide, not per track.
  ShowText(kMaxPointsEdit, std::to_string(CObjTrack::PointLimit()));
  SelectCombo(kMaxModeCombo, CObjTrack::LimitMode());
  ShowText(kMachineWidthEdit, machine_width_);
  ShowCheck(kClosedCheck, t.closed);
  if (dialog_window()) CLineStyleControls::Show(*dialog_window(), StyleOf(t));
  ShowFigures();
}

void CDlgTrackProps::ShowFigures() {
  CObjTrack& t = track();
  CAppCommon* app = App();
  for (int id : {kLastPositionText, kLastTimeText, kElapsedText, kAverageSpeedText,
                 kMaxSpeedText, kEnclosedText, kSweptText})
    SetItemText(id, "");
  SetItemText(kPointsText, std::to_string(t.points().size()));
  SetItemText(kDistanceText, app ? app->FormatDistance(t.total_distance) : std::string());
  if (t.points().empty() || !app) return;
  const CTrackpoint& last = t.points().back();
  std::string position;
  FormatPositionText(last.position.lat, last.position.lon, position);
  SetItemText(kLastPositionText, position);
  const time_t when = last.time;
  char text[128] = "";
  // If localtime_r fails the text stays empty.
  if (std::tm local{}; localtime_r(&when, &local)) std::strftime(text, sizeof text, "%c", &local);
  SetItemText(kLastTimeText, text);
  // Widened before subtracting, so the difference cannot overflow.
  const int64_t elapsed = int64_t{last.time} - t.points().front().time;
  SetItemText(kElapsedText, CAppCommon::FormatDuration(elapsed));
  // Distance per hour; only when time has passed, avoiding a divide by zero. 12 over 7200 s gives
  // 6.
  if (elapsed > 0) SetItemText(kAverageSpeedText, app->FormatSpeed(3600.0 / elapsed * t.total_distance));
  SetItemText(kMaxSpeedText, app->FormatSpeed(t.max_speed));
  if (t.closed) SetItemText(kEnclosedText, app->FormatArea(t.GetEnclosedArea()));
  if (const auto width = ParseNumber(machine_width_))
    SetItemText(kSweptText, app->FormatArea(t.total_distance * *width * 1852.0));
}

void CDlgTrackProps::ApplyInterval() {
  const auto value = ParseDecimalInt(GetItemText(kIntervalEdit));
  const int unit = ComboIndex(kIntervalUnit);
  // Both an integer value and a chosen unit are needed; otherwise the track keeps its interval.
  if (!value || unit < 0) return;
  // 5 with Minutes gives 300 seconds.
  track().update_interval = *value * kUnitSeconds[unit];
  WriteSettingInt("settings", "track_update_interval", track().update_interval);
}

void CDlgTrackProps::OnControl(int id, int code) {
  CObjTrack& t = track();
  // Line-style controls come first; when they take the id, only a GPS track's colour is also saved
  // as the default.
  if (CLineStyleControls::OnCommand(*dialog_window(), id, t, StyleOf(t), "track")) {
    if (id == CLineStyleControls::kColourButton && t.IsGPSTrack())
      WriteSettingInt("settings", "track_color", static_cast<int32_t>(t.colour));
    return;
  }
  // The numeric edits act only on change notices; the interval and max-points cases act on any
  // code from their edit or combo.
  const bool edit = code == vd::ui::kEnChange;
  auto number = [&](int control) { return ParseDecimalInt(GetItemText(control)); };
  switch (id) {
    case kActiveCheck:
      if (CTrackDocument* document = TrackDocumentOf(t)) {
        if (IsChecked(kActiveCheck))
          document->SetGPSTrack(&t);
        else if (t.IsGPSTrack())
          document->SetGPSTrack(nullptr);
      }
      return;
    case kIntervalEdit:
    case kIntervalUnit:
      ApplyInterval();
      return;
    case kDistanceEdit:
      if (const auto v = number(id); edit && v) {
        t.update_distance = *v;
        WriteSettingInt("settings", "track_update_distance", *v);
      }
      return;
    case kPartitionEdit:
      if (const auto v = number(id); edit && v) {
        // Typed in minutes, kept in seconds: 10 gives 600.
        t.partition_time = *v * 60;
        WriteSettingInt("settings", "track_partition_time", t.partition_time);
      }
      return;
    case kTickEdit:
      if (const auto v = number(id); edit && v) {
        t.tick_interval = *v * 60;
        WriteSettingInt("settings", "tick_interval", t.tick_interval);
        // The tick change is notified as an edit-state change, so it is announced, unlike distance
        // and partition.
        t.NotifyChange(kChangeEditState);
      }
      return;
    case kMaxPointsEdit:
    case kMaxModeCombo:
      // Both values must be valid; they are only saved as settings, and the track itself is not
      // changed here.
      if (const auto v = number(kMaxPointsEdit); v && ComboIndex(kMaxModeCombo) >= 0) {
        WriteSettingInt("Settings", "tk_max", *v);
        WriteSettingInt("Settings", "tk_mode", ComboIndex(kMaxModeCombo));
      }
      return;
    case kMachineWidthEdit:
      if (!edit) return;
      // Kept as typed, and refreshed so the swept area follows at once.
      machine_width_ = GetItemText(kMachineWidthEdit);
      RefreshQuietly();
      vd::OpenAppProfile().SetString(vd::kSettingsSection, "track_machine_width", machine_width_);
      return;
    case kClosedCheck:
      t.closed = IsChecked(kClosedCheck);
      t.NotifyChange(kChangeModified);
      return;
    case kReduceButton:
      t.Thin();
      // Thinning changes the points, so totals are recomputed before the figures are shown again.
      t.RecomputeTotals();
      t.NotifyChange(kChangeEditState);
      RefreshQuietly();
      return;
    default:
      return;
  }
}
