/*
 * Shows a route's properties: a waypoint list with each point's position and the course and
 * distance to the next point, route totals, line-style controls, and buttons to reverse the route,
 * label legs, edit estimate settings and write a route card. Refresh recomputes the route length
 * and fills totals_, and it writes to the controls only once the dialog window exists.
 * WriteRouteCard copies totals_ into the card data, so Refresh must run before it. The estimate
 * rates come from the app profile at construction and again after the settings dialog closes. The
 * list's column widths live in a static array shared by every instance: OnInitDialog applies them
 * and the destructor saves them.
 */
#include "corvex/ui/dlg_route_props.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/app_common.h"
#include "core/ui/message_boxes.h"
#include "corvex/ui/dlg_route_props_settings.h"
#include "corvex/ui/line_style_controls.h"
#include "corvex/ui/route_card_pictures.h"
#include "overlays/obj_waypoint.h"
#include "platform/os/process.h"
#include "platform/ui/dialog_templates.h"
#include "platform/ui/help_pages.h"
#include "platform/ui/dialog_window.h"

// These are starting widths only; each dialog's destructor overwrites them, so the next dialog
// opens with the widths the user last left.
std::array<int, 4> CDlgRouteProps::column_widths_ = {151, 140, 60, 60};

namespace {

// Each control is registered under its id through AddControl, so the dialog can later reach it by
// id; the statics table sets the order of the label rows.
void BuildRouteDialog(vd::ui::DialogWindow& d) {
  auto* layout = new QVBoxLayout(&d);
  auto* list = new QTreeWidget;
  list->setColumnCount(4);
  list->setHeaderLabels({"Waypoints", "Position", "Course", "Distance"});
  list->setRootIsDecorated(false);
  layout->addWidget(d.AddControl(CDlgRouteProps::kPointList, list));
  auto* grid = new QGridLayout;
  const struct {
    const char* label;
    int id;
  } statics[] = {{"Total distance:", CDlgRouteProps::kDistanceText},
                 {"Area:", CDlgRouteProps::kAreaText},
                 {"Total ascent:", CDlgRouteProps::kAscentText},
                 {"Total descent:", CDlgRouteProps::kDescentText},
                 {"Est. Time:", CDlgRouteProps::kTimeText}};
  int row = 0;
  for (const auto& s : statics) {
    grid->addWidget(new QLabel(s.label), row, 0);
    grid->addWidget(d.AddControl(s.id, new QLabel), row++, 1);
  }
  layout->addLayout(grid);
  CLineStyleControls::Add(d, layout);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(d.AddControl(CDlgRouteProps::kReverseButton, new QPushButton("Reverse")));
  buttons->addWidget(d.AddControl(CDlgRouteProps::kLabelLegsCheck, new QCheckBox("Label legs")));
  buttons->addWidget(d.AddControl(CDlgRouteProps::kSettingsButton, new QPushButton("Settings...")));
  buttons->addWidget(d.AddControl(CDlgRouteProps::kRouteCardButton, new QPushButton("Route Card")));
  layout->addLayout(buttons);
  AddPropsButtons(d, layout);
}

// Packs the route's four style fields in the form the line-style controls read.
LineStyleFields StyleOf(CObjRoute& r) {
  return {r.colour, r.thickness, r.line_style, r.transparency};
}

// Gives the stored integer setting, or fallback when the profile holds none under that name.
int SettingOr(const char* name, int fallback) {
  return vd::OpenAppProfile().GetInt(vd::kSettingsSection, name).value_or(fallback);
}

}  // namespace

// Registers the builder only once, however many dialogs are made.
void CDlgRouteProps::RegisterTemplate() {
  if (!vd::ui::HasDialogTemplate(kTemplate)) vd::ui::RegisterDialogTemplate(kTemplate, BuildRouteDialog);
}

CDlgRouteProps::CDlgRouteProps(CObjRoute* route, QWidget* parent)
    : CObjectPropsDialog(route, kTemplate, parent) {
  // The rates must be loaded and the template registered before CreateWindow builds the controls.
  ReadEstimateSettings();
  RegisterTemplate();
  CreateWindow();
}

CDlgRouteProps::~CDlgRouteProps() {
  // Widths are saved only when the list control exists.
  if (auto* list = Item<QTreeWidget>(kPointList))
    for (int i = 0; i < 4; ++i) column_widths_[i] = list->columnWidth(i);
}

bool CDlgRouteProps::OnInitDialog(QWidget* focus, intptr_t param) {
  auto* list = Item<QTreeWidget>(kPointList);
  for (int i = 0; i < 4; ++i) list->setColumnWidth(i, column_widths_[i]);
  // Edits from the list go through EditField under the list's id before OnItemChanged handles
  // them.
  QObject::connect(list, &QTreeWidget::itemChanged, list,
                   [this](QTreeWidgetItem* item, int column) {
                     EditField(kPointList, [&] { OnItemChanged(item, column); });
                   });
  QObject::connect(list, &QTreeWidget::itemDoubleClicked, list,
                   [this](QTreeWidgetItem* item, int) { OnItemDoubleClicked(item); });
  return CObjectPropsDialog::OnInitDialog(focus, param);
}

// Values are stored in thousandths: the default 3000 gives 3.0 knots, 6000 gives 6.0 seconds per
// metre of ascent, and descent adds nothing by default.
void CDlgRouteProps::ReadEstimateSettings() {
  totals_.speed_knots = SettingOr("rt_est_speed", 3000) / 1000.0;
  totals_.ascent_seconds_per_metre = SettingOr("rt_est_ascent", 6000) / 1000.0;
  totals_.descent_seconds_per_metre = SettingOr("rt_est_descent", 0) / 1000.0;
}

void CDlgRouteProps::Refresh() {
  CObjRoute& r = route();
  CAppCommon* app = App();
  r.RecomputeLength();
  totals_.distance = app ? app->FormatDistance(r.length) : std::string();
  const double area = r.GetEnclosedArea();
  // Flat time is length over speed in hours: 6 at 3 knots gives 6 × 3600 / 3 = 7200 s. A speed of
  // zero or less gives 0 instead of a division.
  double seconds = totals_.speed_knots > 0.0 ? r.length * 3600.0 / totals_.speed_knots : 0.0;
  totals_.elevation = app ? app->GetElevationFile() : nullptr;
  totals_.ascent.clear();
  totals_.descent.clear();
  // Ascent and descent are only counted when the app has an elevation file; otherwise their texts
  // stay empty and the time is flat time alone. For example, 200 m of ascent at 6 s/m adds 1200 s.
  if (totals_.elevation) {
    double ascent = 0.0, descent = 0.0;
    r.GetAscentDescent(ascent, descent);
    seconds += ascent * totals_.ascent_seconds_per_metre +
               descent * totals_.descent_seconds_per_metre;
    totals_.ascent = app->FormatDepth(ascent);
    totals_.descent = app->FormatDepth(descent);
  }
  totals_.time = CAppCommon::FormatDuration(static_cast<int64_t>(seconds));
  // These card options go into totals_ so the route card writer sees the current settings.
  totals_.thumbnails = options_.value.thumbnails != 0;
  totals_.only_labelled = options_.value.only_labelled != 0;
  totals_.thumbnail_height = options_.value.thumbnail_height;
  // The totals above are still needed without a window, because WriteRouteCard calls this before
  // writing.
  if (!dialog_window()) return;
  SetItemText(kDistanceText, totals_.distance);
  // Area is shown only when it is positive and the app can format it.
  SetItemText(kAreaText, area > 0.0 && app ? app->FormatArea(area) : std::string());
  SetItemText(kAscentText, totals_.ascent);
  SetItemText(kDescentText, totals_.descent);
  SetItemText(kTimeText, totals_.time);
  ShowCheck(kLabelLegsCheck, r.leg_labels);
  CLineStyleControls::Show(*dialog_window(), StyleOf(r));
  FillList();
}

void CDlgRouteProps::FillList() {
  auto* list = Item<QTreeWidget>(kPointList);
  CAppCommon* app = App();
  const auto& points = route().points();
  // filling_ makes OnItemChanged ignore the itemChanged signals that clearing and adding rows
  // raise.
  filling_ = true;
  list->clear();
  for (size_t i = 0; i < points.size(); ++i) {
    std::string position, course, distance;
    FormatPositionText(points[i]->position.lat, points[i]->position.lon, position);
    // The last point has no next point, so its course and distance stay blank.
    if (i + 1 < points.size() && app) {
      double nm = 0.0, bearing = 0.0;
      points[i]->position.DistanceAndBearingTo(points[i + 1]->position, nm, bearing);
      course = app->FormatBearing(bearing);
      distance = app->FormatDistance(nm);
    }
    auto* item = new QTreeWidgetItem(
        QStringList{QString::fromStdString(points[i]->name), QString::fromStdString(position),
                    QString::fromStdString(course), QString::fromStdString(distance)});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    list->addTopLevelItem(item);
  }
  // Positions are read whole: their column is never narrower than its longest text.
  const int width = list->columnWidth(1);
  list->resizeColumnToContents(1);
  list->setColumnWidth(1, std::max(width, list->columnWidth(1)));
  filling_ = false;
}

void CDlgRouteProps::OnItemChanged(QTreeWidgetItem* item, int column) {
  // Only the name column is handled, and only after the list has been filled.
  if (filling_ || column != 0) return;
  const int row = Item<QTreeWidget>(kPointList)->indexOfTopLevelItem(item);
  const auto& points = route().points();
  const std::string name = item->text(0).toStdString();
  // An out-of-range row, an empty name or an unchanged name is ignored, so none of them marks the
  // route modified.
  if (row < 0 || static_cast<size_t>(row) >= points.size() || name.empty() ||
      name == points[row]->name)
    return;
  points[row]->name = name;
  // Both the route and the waypoint are told of the change.
  route().NotifyChange(kChangeModified);
  points[row]->NotifyChange(kChangeModified);
}

void CDlgRouteProps::OnItemDoubleClicked(QTreeWidgetItem* item) {
  const int row = Item<QTreeWidget>(kPointList)->indexOfTopLevelItem(item);
  const auto& points = route().points();
  // A double-click selects the waypoint; rows outside the point list are ignored.
  if (row >= 0 && static_cast<size_t>(row) < points.size()) points[row]->Select(true);
}

void CDlgRouteProps::OnControl(int id, int /*code*/) {
  CObjRoute& r = route();
  // The line-style controls get the first chance at the id; a true result means they handled it.
  if (CLineStyleControls::OnCommand(*dialog_window(), id, r, StyleOf(r), "route")) return;
  switch (id) {
    case kReverseButton:
      // A locked route is left as it is.
      if (r.locked) return;
      r.Reverse();
      RefreshQuietly();
      return;
    case kLabelLegsCheck:
      r.leg_labels = IsChecked(kLabelLegsCheck);
      r.NotifyChange(kChangeModified);
      return;
    case kSettingsButton: {
      // The settings dialog edits options_.value in place and writes the rates to the profile, so
      // the rates are read again afterwards.
      CDlgRoutePropsSettings settings(options_.value, dialog_window());
      settings.DoModal(dialog_window());
      ReadEstimateSettings();
      RefreshQuietly();
      return;
    }
    case kRouteCardButton:
      // The written card is opened only when writing succeeded.
      if (const auto path = WriteRouteCard()) vd::ui::OpenDocument(*path);
      return;
    default:
      return;
  }
}

std::optional<std::string> CDlgRouteProps::WriteRouteCard() {
  // Brings totals_ up to date, since the card data is copied from it.
  RefreshQuietly();
  CAppCommon* app = App();
  const std::string program = app ? app->program_folder : std::string();
  std::string template_path =
      vd::OpenAppProfile().GetString(vd::kSettingsSection, "rt_template2").value_or("");
  // An empty stored path falls back to the template under the program folder.
  if (template_path.empty())
    template_path = program + "/Route_Card_Templates/Routecard_template.htm";
  std::string output, error;
  RouteCardData data = totals_;
  CObjRoute* card_route = &route();
  // The map and the profile are given as callbacks over the route pointer, so the writer makes
  // them only for the options that are set.
  if (options_.value.overview_map) {
    data.overview_map = [card_route](const std::string& path, std::string& copyright) {
      return WriteRouteOverviewMap(*card_route, path, kOverviewMapSize, copyright);
    };
  }
  if (options_.value.elevation_profile) {
    data.profile = [card_route](const std::string& path) {
      return WriteRouteProfile(*card_route, path, kProfileWidth, kProfileHeight);
    };
  }
  CRouteCardWriter writer(route(), std::move(data));
  // The temp folder is "/tmp" when there is no app. On failure the writer's error is shown as a
  // warning and no path is returned.
  if (!writer.Write(template_path, app ? app->temp_folder : std::string("/tmp"), output, error)) {
    FormatMessageBox(vd::ui::kMbIconWarning, "%s", error.c_str());
    return std::nullopt;
  }
  return output;
}
