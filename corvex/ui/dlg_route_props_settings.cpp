/*
 * Edits the route-card estimate settings and card options. The speed and the ascent and descent
 * rates are stored in the app profile as thousandths; OnInitDialog turns them into the units
 * shown, and OnOK turns the typed text back, leaving a stored value unchanged when its text does
 * not parse or is out of range. The four check boxes mirror the options struct the caller passes
 * by reference, and OnOK writes them into it. The template path is stored as typed, with a default
 * under the program folder used when none is stored.
 */
#include "corvex/ui/dlg_route_props_settings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <cstdint>

#include "app/app_common.h"
#include "core/persistent_value.h"
#include "core/ui/file_dialog_folders.h"
#include "corvex/ui/object_props_dialog.h"
#include "platform/os/numbers.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog_templates.h"
#include "platform/ui/dialog_window.h"

namespace {

// The settings hold thousandths: knots for the speed, seconds per metre for the rates.
constexpr double kScale = 1000.0;
// A rate in seconds per metre is shown as minutes per 10 m.
constexpr double kSecondsPerMetrePerShown = 6.0;

// The speed unit label is filled in at init; the rate units are fixed text, since rates are always
// shown as minutes per 10 m.
void BuildSettingsDialog(vd::ui::DialogWindow& d) {
  d.setWindowTitle("Route Settings");
  auto* layout = new QVBoxLayout(&d);
  auto* grid = new QGridLayout;
  int row = 0;
  grid->addWidget(new QLabel("Speed:"), row, 0);
  grid->addWidget(d.AddControl(CDlgRoutePropsSettings::kSpeedEdit, new QLineEdit), row, 1);
  grid->addWidget(d.AddControl(CDlgRoutePropsSettings::kSpeedUnitText, new QLabel), row++, 2);
  grid->addWidget(new QLabel("Ascent:"), row, 0);
  grid->addWidget(d.AddControl(CDlgRoutePropsSettings::kAscentEdit, new QLineEdit), row, 1);
  grid->addWidget(new QLabel("Minutes per 10m"), row++, 2);
  grid->addWidget(new QLabel("Descent:"), row, 0);
  grid->addWidget(d.AddControl(CDlgRoutePropsSettings::kDescentEdit, new QLineEdit), row, 1);
  grid->addWidget(new QLabel("Minutes per 10m"), row++, 2);
  grid->addWidget(new QLabel("Route Card template:"), row, 0);
  grid->addWidget(d.AddControl(CDlgRoutePropsSettings::kTemplateEdit, new QLineEdit), row, 1);
  grid->addWidget(d.AddControl(CDlgRoutePropsSettings::kBrowseButton, new QPushButton("...")),
                  row++, 2);
  const struct {
    int id;
    const char* text;
  } checks[] = {
      {CDlgRoutePropsSettings::kOverviewCheck, "Include overview map"},
      {CDlgRoutePropsSettings::kProfileCheck, "Include elevation profile"},
      {CDlgRoutePropsSettings::kThumbnailsCheck, "Include thumbnail pictures"},
      {CDlgRoutePropsSettings::kLabelledOnlyCheck, "Only include labeled waypoints in Route Card"}};
  for (const auto& check : checks)
    grid->addWidget(d.AddControl(check.id, new QCheckBox(check.text)), row++, 0, 1, 3);
  layout->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(d.AddControl(vd::ui::kIdOk, new QPushButton("OK")));
  buttons->addWidget(d.AddControl(vd::ui::kIdCancel, new QPushButton("Cancel")));
  layout->addLayout(buttons);
}

// Gives the stored integer setting, or fallback when none is stored.
int32_t Setting(const char* name, int32_t fallback) {
  return vd::OpenAppProfile().GetInt(vd::kSettingsSection, name).value_or(fallback);
}

// Writes round(value x 1000), halves away from zero, when the text reads as a value that is
// not negative and fits.
void StoreThousandths(const char* name, const std::string& text, double to_stored) {
  const std::optional<double> shown = ParseNumber(text);
  if (!shown) return;
  // For example, ascent text "1" (minute per 10 m) gives 1 × 6 × 1000 = 6000, which is 6 s/m;
  // speed text "3.5" with a factor of 1 gives 3500.
  const double value = std::round(*shown * to_stored * kScale);
  // The test also fails for NaN, so negative, too large or non-numeric results leave the stored
  // setting as it was.
  if (!(value >= 0.0 && value <= INT32_MAX)) return;
  WriteSettingInt(vd::kSettingsSection, name, static_cast<int32_t>(value));
}

}  // namespace

// Registers the builder only once, however many dialogs are made.
void CDlgRoutePropsSettings::RegisterTemplate() {
  if (!vd::ui::HasDialogTemplate(kTemplate))
    vd::ui::RegisterDialogTemplate(kTemplate, BuildSettingsDialog);
}

CDlgRoutePropsSettings::CDlgRoutePropsSettings(CDlgRouteProps::s_RoutePropsSettings& options,
                                               QWidget* parent)
    : CDialogF1Help(kTemplate, parent), options_(options) {
  RegisterTemplate();
}

// Falls back to the same default template path that the route card writer uses.
std::string CDlgRoutePropsSettings::TemplatePath() {
  std::string path =
      vd::OpenAppProfile().GetString(vd::kSettingsSection, "rt_template2").value_or("");
  if (path.empty()) {
    const CAppCommon* app = CAppCommon::Instance();
    path = (app ? app->program_folder : std::string()) +
           "/Route_Card_Templates/Routecard_template.htm";
  }
  return path;
}

bool CDlgRoutePropsSettings::OnInitDialog(QWidget* focus, intptr_t param) {
  CDialogF1Help::OnInitDialog(focus, param);
  std::string distance_unit, speed_unit = "kts";
  if (const CAppCommon* app = CAppCommon::Instance())
    speed_factor_ = app->GetSpeedUnit(distance_unit, speed_unit);
  // A factor that is zero, negative or NaN becomes 1, so the division by it in OnOK stays finite.
  if (!(speed_factor_ > 0.0)) speed_factor_ = 1.0;
  SetItemText(kSpeedEdit,
              vd::os::FormatC("%g", Setting("rt_est_speed", 3000) / kScale * speed_factor_));
  SetItemText(kSpeedUnitText, speed_unit);
  // Stored 6000 is 6 s/m, shown as 6 / 6 = 1 minute per 10 m.
  SetItemText(kAscentEdit, vd::os::FormatC("%g", Setting("rt_est_ascent", 6000) / kScale /
                                                     kSecondsPerMetrePerShown));
  SetItemText(kDescentEdit, vd::os::FormatC("%g", Setting("rt_est_descent", 0) / kScale /
                                                      kSecondsPerMetrePerShown));
  SetItemText(kTemplateEdit, TemplatePath());
  vd::ui::DialogWindow* window = dialog_window();
  window->SetCheckState(kOverviewCheck, options_.overview_map ? 1 : 0);
  window->SetCheckState(kProfileCheck, options_.elevation_profile ? 1 : 0);
  window->SetCheckState(kThumbnailsCheck, options_.thumbnails ? 1 : 0);
  window->SetCheckState(kLabelledOnlyCheck, options_.only_labelled ? 1 : 0);
  return true;
}

void CDlgRoutePropsSettings::OnCommand(int id, QWidget* control, int code) {
  if (id != kBrowseButton) {
    CDialogF1Help::OnCommand(id, control, code);
    return;
  }
  // The file dialog starts from the current template text; cancelling leaves the text unchanged.
  if (const auto path =
          vd::GetOpenFilePathOfKindFrom(dialog_window(), vd::kRouteCardFiles, "",
                                        "All Files (*.*)|*.*||", GetItemText(kTemplateEdit)))
    SetItemText(kTemplateEdit, *path);
}

void CDlgRoutePropsSettings::OnOK() {
  // Dividing by the factor turns the shown speed back into knots before storing.
  StoreThousandths("rt_est_speed", GetItemText(kSpeedEdit), 1.0 / speed_factor_);
  StoreThousandths("rt_est_ascent", GetItemText(kAscentEdit), kSecondsPerMetrePerShown);
  StoreThousandths("rt_est_descent", GetItemText(kDescentEdit), kSecondsPerMetrePerShown);
  // An empty template text is stored as empty, and TemplatePath then falls back to the default.
  vd::OpenAppProfile().SetString(vd::kSettingsSection, "rt_template2",
                                 GetItemText(kTemplateEdit));
  vd::ui::DialogWindow* window = dialog_window();
  // Only state 1 counts as checked.
  options_.overview_map = window->CheckState(kOverviewCheck) == 1;
  options_.elevation_profile = window->CheckState(kProfileCheck) == 1;
  options_.thumbnails = window->CheckState(kThumbnailsCheck) == 1;
  options_.only_labelled = window->CheckState(kLabelledOnlyCheck) == 1;
  CDialogF1Help::OnOK();
}
