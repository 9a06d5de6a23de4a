// The document's menu commands.
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <set>
#include <utility>

#include "charts/geo_name_database_builder.h"
#include "app/app_common.h"
#include "core/file_utils.h"
#include "core/path_utils.h"
#include "core/persistent_value.h"
#include "core/string_utils.h"
#include "core/ui/file_dialog_folders.h"
#include "core/ui/message_boxes.h"
#include "core/ui/progress.h"
#include "corvex/command_ids.h"
#include "corvex/ostrel_doc.h"
#include "gps/gps_params.h"
#include "overlays/category.h"
#include "overlays/exchange/gpx_exchange.h"
#include "overlays/lat_lon.h"
#include "overlays/exchange/object_email_upload.h"
#include "overlays/exchange/shapefile.h"
#include "overlays/exchange/tagged_text_file.h"
#include "overlays/obj_route.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "overlays/object_list.h"
#include "overlays/overlay_file.h"
#include "overlays/road_routing.h"
#include "overlays/undo_ring.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/profile_store.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/window_messages.h"

namespace {

constexpr char kImportFilter[] =
    "GPX files (*.gpx)|*.gpx|Vardune Overlay file (*.vdo)|*.vdo|Comma-separated text file "
    "(*.csv)|*.csv|ESRI Shape files (*.shp)|*.shp|Geocaching LOC files (*.loc)|*.loc|Garmin "
    "Training Center files (*.tcx)|*.tcx||";
constexpr char kNmeaFilter[] =
    "All files (*.*)|*.*|Text files (*.txt)|*.txt|NMEA files (*.nmea)|*.nmea||";
constexpr char kExportFilter[] =
    "GPX files (*.gpx)|*.gpx|Vardune Overlay file (*.vdo)|*.vdo|Comma-separated text file "
    "(*.csv)|*.csv|ESRI Shape files (*.shp)|*.shp|Geocaching LOC files (*.loc)|*.loc||";
constexpr char kIndexFilter[] = "Text files (*.vdq)|*.vdq||";
constexpr char kGeoFilter[] = "Geographic names files (*.geo)|*.geo||";
constexpr char kTextFilter[] = "Text files (*.txt)|*.txt||";
// The filter the Import and Export dialogs show first, the one last chosen in either (from 1).
constexpr char kFileTypeIndexSetting[] = "default_file_type_index";
constexpr int kImportFilterCount = 6;
constexpr int kExportFilterCount = 5;
// Shown before the first walking optimisation of a user.
constexpr char kOptimizeRouteHintSetting[] = "OptimizeRouteHint";
constexpr char kOptimizeRouteHint[] =
    "Note: Trail data is severely limited in some areas. If the result is not what you want, use "
    "the Undo button on the toolbar";

// The stored filter number for a dialog of `count` filters: 1 unless it is one of them.
int StoredFileTypeIndex(int count) {
  // Reads the filter number shared by Import and Export, or 1 if none is stored. The range check
  // matters because the two dialogs differ in size: if Import last stored 6 (its sixth filter),
  // Export with a count of 5 falls back to 1 rather than pointing past its list.
  const int index = vd::OpenAppProfile().GetInt(vd::kSettingsSection, kFileTypeIndexSetting).value_or(1);
  return index >= 1 && index <= count ? index : 1;
}

// Called only after a dialog returns a path, so a cancelled dialog leaves the stored choice
// unchanged.
void StoreFileTypeIndex(int index) {
  vd::OpenAppProfile().SetInt(vd::kSettingsSection, kFileTypeIndexSetting, index);
}
// A label mode that shows the symbol only: the mark's name is hidden.
constexpr int32_t kNameHidden = CObjWaypoint::kLabelSymbolOnly;
// The mode Show Waypoint Labels gives back to marks whose names were hidden; marks already in any
// other label mode keep it.
constexpr int32_t kNameShown = 0;

// Commands this version cannot carry out: known here, never enabled. View Cloud Sync data
// opens the sync web page for the user's sign-in identifier, which nothing records.
constexpr int kUnavailableCommands[] = {
    kCmdWebCloudSync,
};

// The maker's web pages of the Web menu.
constexpr char kHomePage[] = "https://www.vardune.example/";
constexpr char kSupportPage[] = "https://www.vardune.example/support.htm?edition=VD&build=1278";

// A linear search of kUnavailableCommands; it is checked before anything else when commands are
// updated, so a listed id is always disabled.
bool IsUnavailable(int id) {
  return std::find(std::begin(kUnavailableCommands), std::end(kUnavailableCommands), id) !=
         std::end(kUnavailableCommands);
}

bool InRange(int id, int first, int last) { return id >= first && id <= last; }

// True as soon as one object in the list reports IsKindOf for the class; an empty list gives
// false.
bool HasObjectOf(const ObjectList& list, const OverlayClass& cls) {
  return std::any_of(list.begin(), list.end(),
                     [&](const COstrelObject* object) { return object->IsKindOf(cls); });
}

// Only an explicit Yes counts as consent; any other result of the box is treated as No.
bool AskYesNo(const char* question) {
  return FormatMessageBox(vd::ui::kMbYesNo | vd::ui::kMbIconQuestion, "%s", question) ==
         vd::ui::kIdYes;
}

}  // namespace

// ---- Routing ----

bool COstrelDoc::OnUpdateCommand(int id, CCmdUI& ui) {
  // Takes priority over every other rule, so a listed command stays disabled even if a case below
  // would enable it.
  if (IsUnavailable(id)) {
    ui.enabled = false;
    return true;
  }
  // Claimed as known, but ui is left exactly as the caller passed it in.
  if (id == kCmdUnchangedEntry) return true;
  if (InRange(id, kCmdShowCategoryFirst, kCmdShowCategoryLast) ||
      InRange(id, kCmdHideCategoryFirst, kCmdHideCategoryLast)) {
    // Every category id in either range is enabled. OnShowCategory clamps the index, so ids past
    // the real category count still act on the last category.
    ui.enabled = true;
    return true;
  }
  // Looked up once here and shared by the cases below; FromSelection also finds the route when the
  // selection is one of that route's points.
  COstrelObject* selected = Selected();
  CObjRoute* route = CObjRoute::FromSelection(this);
  switch (id) {
    case kCmdImport:
    case kCmdImportNmea:
    case kCmdExportAll:
    case kCmdExportVisible:
    case kCmdSaveOverlays:
    case kCmdSaveOverlaysAs:
    case kCmdShowAll:
    case kCmdHideAll:
    case kCmdDeleteHidden:
    case kCmdDeleteAll:
    case kCmdLoadIndexFile:
    case kCmdHide:
    case kCmdHideRoute:
    case kCmdHideTrack:
    case kCmdSaveObjectAs:
      ui.enabled = true;
      return true;
    case kCmdUndo:
      ui.enabled = CanUndo();
      return true;
    case kCmdRedo:
      ui.enabled = CanRedo();
      return true;
    case kCmdMapList:
      ui.enabled = host_ != nullptr;
      return true;
    case kCmdShowMapOutlines:
      ui.enabled = true;
      ui.checked = show_chart_outlines_;
      return true;
    case kCmdSyncViews:
      ui.enabled = true;
      ui.checked = sync_views_;
      return true;
    case kCmdShowRouteLabels:
    case kCmdHideRouteLabels:
      ui.enabled = HasObjectOf(objects_, CObjRoute::kClass);
      // Checked when every route in the document already has leg labels in the state this entry
      // would set, so only one of the Show/Hide pair is checked. With no routes at all, both are
      // checked, but they are disabled.
      ui.checked = AllRoutesHaveLabels(id == kCmdShowRouteLabels);
      return true;
    case kCmdShowWaypointLabels:
    case kCmdHideWaypointLabels:
      ui.enabled = HasObjectOf(objects_, CObjWaypoint::kClass);
      // The same check for marks: Hide is checked when every mark's label mode is kNameHidden, and
      // Show when none is.
      ui.checked = AllMarksHaveHiddenNames(id == kCmdHideWaypointLabels);
      return true;
    case kCmdMarkPosition:
      ui.enabled = position_ && position_->valid;
      return true;
    case kCmdLock:
      ui.enabled = selected != nullptr;
      ui.checked = selected && selected->locked;
      return true;
    case kCmdRouteLock:
      ui.enabled = route != nullptr;
      ui.checked = route && route->locked;
      return true;
    case kCmdOpenFile: {
      const CObjWaypoint* mark = ObjectAs<CObjWaypoint>(selected);
      // Enabled only for a selected mark that has a link to open.
      ui.enabled = mark && !mark->link.empty();
      return true;
    }
    case kCmdSplitJoinRoute: {
      const CObjWaypoint* mark = ObjectAs<CObjWaypoint>(selected);
      if (!mark) {
        ui.text = "Split/Join Route";
        ui.enabled = false;
      } else if (mark->IsInnerPointOfVisibleRoute()) {
        ui.text = "Split Routes";
        ui.enabled = !mark->locked;
      } else {
        ui.text = "Join Routes";
        CObjRoute* first = nullptr;
        CObjRoute* second = nullptr;
        // Both route pointers are outputs used only to learn whether a join is possible;
        // OnSplitJoinRoute searches again when the command runs.
        ui.enabled = !mark->locked && mark->FindJoinableRoutes(first, second);
      }
      return true;
    }
    case kCmdSplitRoute: {
      const CObjRoute* selected_route = ObjectAs<CObjRoute>(selected);
      ui.enabled =
          selected_route && !selected_route->locked && selected_route->CanSplitAtSelectedPoint();
      return true;
    }
    case kCmdDelete:
    case kCmdInsertWaypoint:
    case kCmdDropWaypoint:
    case kCmdReverseSelectedRoute:
    case kCmdRenumberWaypoints:
    case kCmdReducePoints:
    case kCmdRemoveSpike:
      // These commands act on the selected object itself, so they need a selection that is not
      // locked.
      ui.enabled = SelectedIsUnlocked();
      return true;
    case kCmdAddWaypointAfter:
    case kCmdAddWaypointBefore:
    case kCmdDeleteCurrentRoute:
    case kCmdReverseRoute:
      // These act on the route found from the selection (the route, or the route of a selected
      // point), so that route's lock decides.
      ui.enabled = CurrentRouteIsUnlocked();
      return true;
    case kCmdOptimizeWalking:
    case kCmdOptimizeCycling:
    case kCmdOptimizeDriving:
    case kCmdRouteToTrack:
      // Optimising and converting are enabled without a lock check.
      ui.enabled = ObjectAs<CObjRoute>(selected) != nullptr;
      return true;
    case kCmdTrackToRoute:
    case kCmdGpsDemo:
      ui.enabled = ObjectAs<CObjTrack>(selected) != nullptr;
      return true;
    case kCmdGotoMark:
    case kCmdGotoWaypoint:
    case kCmdFollowRoute: {
      const NavigationTarget target = NavigationTargetOf(id);
      // Uses the same target OnCommand later passes to the navigation panes, so the entry is
      // enabled exactly when there is something to navigate to.
      ui.enabled = host_ && (target.mark || target.route);
      return true;
    }
    case kCmdFindPlace:
    case kCmdLoadGeoFile:
    case kCmdLoadTxtFile:
    case kCmdSendByEmail:
    case kCmdSyncToCloud:
    case kCmdWebHomePage:
    case kCmdWebSupport:
      ui.enabled = true;
      return true;
    case kCmdSendEmail:
      ui.enabled = selected != nullptr;
      return true;
    case kCmdIcons:
    case kCmdShowMatching:
    case kCmdHideMatching:
    case kCmdOffsetBy:
      ui.enabled = host_ != nullptr;
      return true;
    case kCmdImportGpsMarks:
    case kCmdImportGpsRoutes:
    case kCmdImportGpsTracks:
    case kCmdExportGpsMarks:
    case kCmdExportGpsRoutes:
    case kCmdExportGpsTracks:
    case kCmdSendToGps: {
      const auto [direction, kind] = GpsTransferOf(id);
      // The host decides for each direction and kind pair that GpsTransferOf gives; with no host,
      // every GPS entry is disabled.
      ui.enabled = host_ && host_->CanGpsTransfer(direction, kind);
      return true;
    }
    case kCmdElevationProfile:
      ui.enabled = host_ && (ObjectAs<CObjRoute>(selected) || ObjectAs<CObjTrack>(selected));
      return true;
    case kCmdRouteProfile:
    case kCmdRouteProperties:
    case kCmdRouteCard:
      ui.enabled = host_ && CObjRoute::Current() != nullptr;
      return true;
    case kCmdProperties:
      ui.enabled = host_ != nullptr;
      return true;
    case kCmdAltitudeProfile:
    case kCmdSpeedProfile:
    case kCmdHeartRateProfile:
      ui.enabled = host_ && ObjectAs<CObjTrack>(selected) != nullptr;
      return true;
    case kCmdOtherProfile: {
      // Only a track with an extra series has that profile; the entry is named after it.
      const CObjTrack* track = ObjectAs<CObjTrack>(selected);
      ui.enabled = host_ && track && !track->other_label.empty();
      if (track && !track->other_label.empty()) ui.text = track->other_label + " Profile";
      return true;
    }
    default:
      // An unknown id returns false, which tells the caller that this document does not handle it.
      return false;
  }
}

bool COstrelDoc::IsCommandEnabled(int id) {
  CCmdUI ui;
  // A default CCmdUI is filled in by the update rules, so commands and menus are enabled under
  // exactly the same conditions.
  return OnUpdateCommand(id, ui) && ui.enabled;
}

bool COstrelDoc::IsCommandChecked(int id) {
  CCmdUI ui;
  return OnUpdateCommand(id, ui) && ui.checked;
}

bool COstrelDoc::OnCommand(int id) {
  CCmdUI ui;
  // The update rules act as the gate: an unknown id is passed on to the caller, and a known but
  // disabled id is swallowed below.
  if (!OnUpdateCommand(id, ui)) return false;
  if (!ui.enabled) return true;  // known, but nothing to do now
  if (InRange(id, kCmdShowCategoryFirst, kCmdShowCategoryLast)) {
    // The offset inside the range is the category index; for example, kCmdShowCategoryFirst + 2
    // shows the third category.
    OnShowCategory(static_cast<size_t>(id - kCmdShowCategoryFirst), true);
    return true;
  }
  if (InRange(id, kCmdHideCategoryFirst, kCmdHideCategoryLast)) {
    OnShowCategory(static_cast<size_t>(id - kCmdHideCategoryFirst), false);
    return true;
  }
  switch (id) {
    case kCmdUndo:
      OnUndo();
      break;
    case kCmdRedo:
      OnRedo();
      break;
    case kCmdImport:
      OnImport();
      break;
    case kCmdImportNmea:
      OnImportNmea();
      break;
    case kCmdExportAll:
      OnExport(false);
      break;
    case kCmdExportVisible:
      OnExport(true);
      break;
    case kCmdSaveOverlays:
      OnSaveOverlays();
      break;
    case kCmdSaveOverlaysAs:
      OnSaveOverlaysAs();
      break;
    case kCmdShowAll:
      OnShowAll(true);
      break;
    case kCmdHideAll:
      OnShowAll(false);
      break;
    case kCmdShowRouteLabels:
      OnShowRouteLabels(true);
      break;
    case kCmdHideRouteLabels:
      OnShowRouteLabels(false);
      break;
    case kCmdShowWaypointLabels:
      OnShowWaypointLabels(true);
      break;
    case kCmdHideWaypointLabels:
      OnShowWaypointLabels(false);
      break;
    case kCmdDeleteHidden:
      OnDeleteHidden();
      break;
    case kCmdDeleteAll:
      OnDeleteAll();
      break;
    case kCmdMapList:
      OnMapList();
      break;
    case kCmdShowMapOutlines:
      OnShowMapOutlines();
      break;
    case kCmdSyncViews:
      OnSyncViews();
      break;
    case kCmdLoadIndexFile:
      OnLoadIndexFile();
      break;
    case kCmdMarkPosition:
      OnMarkPosition();
      break;
    case kCmdDelete:
      OnDelete();
      break;
    case kCmdLock:
      OnLock();
      break;
    case kCmdRouteLock:
      OnRouteLock();
      break;
    case kCmdHide:
    case kCmdHideRoute:
    case kCmdHideTrack:
      OnHide();
      break;
    case kCmdOpenFile:
      OpenSelectedObjectLink(this);
      break;
    case kCmdSaveObjectAs:
      OnSaveObjectAs();
      break;
    case kCmdInsertWaypoint:
      OnInsertWaypoint();
      break;
    case kCmdAddWaypointAfter:
      OnAddWaypoint(true);
      break;
    case kCmdAddWaypointBefore:
      OnAddWaypoint(false);
      break;
    case kCmdDropWaypoint:
      OnDropWaypoint();
      break;
    case kCmdDeleteCurrentRoute:
      OnDeleteCurrentRoute();
      break;
    case kCmdSplitRoute:
      OnSplitRoute();
      break;
    case kCmdSplitJoinRoute:
      OnSplitJoinRoute();
      break;
    case kCmdReverseRoute:
    case kCmdReverseSelectedRoute:
      OnReverseRoute();
      break;
    case kCmdOptimizeWalking:
    case kCmdOptimizeCycling:
    case kCmdOptimizeDriving:
      // The selection is fetched again here; the update check only guaranteed that a route was
      // selected.
      if (CObjRoute* route = ObjectAs<CObjRoute>(Selected())) {
        // The hint is given only before a walking optimisation, and only until the profile records
        // that it was shown.
        if (id == kCmdOptimizeWalking) ShowOptimizeRouteHintOnce();
        OptimiseRouteOnline(id == kCmdOptimizeWalking   ? "walking"
                            : id == kCmdOptimizeCycling ? "bicycling"
                                                        : "driving",
                            *route);
      }
      break;
    case kCmdRouteToTrack:
      if (CObjRoute* route = ObjectAs<CObjRoute>(Selected())) route->ConvertToTrack();
      break;
    case kCmdTrackToRoute:
      if (CObjTrack* track = ObjectAs<CObjTrack>(Selected())) track->ConvertToRoute();
      break;
    case kCmdGpsDemo:
      if (CObjTrack* track = ObjectAs<CObjTrack>(Selected())) OnGpsDemo(*track);
      break;
    case kCmdFindPlace:
      OnFindPlace();
      break;
    case kCmdWebHomePage:
    case kCmdWebSupport:
      if (CAppCommon* app = CAppCommon::Instance())
        app->OpenURL(id == kCmdWebHomePage ? kHomePage : kSupportPage);
      break;
    case kCmdSendEmail:
    case kCmdSendByEmail:
      EmailObjectsAsGpx(Selected());
      break;
    case kCmdImportGpsMarks:
    case kCmdImportGpsRoutes:
    case kCmdImportGpsTracks:
    case kCmdExportGpsMarks:
    case kCmdExportGpsRoutes:
    case kCmdExportGpsTracks:
      OnGpsTransfer(id);
      break;
    case kCmdSendToGps:
      OnSendToGps();
      break;
    case kCmdSyncToCloud:
      CloudSyncUpload(Selected());
      break;
    case kCmdElevationProfile:
    case kCmdAltitudeProfile:
    case kCmdSpeedProfile:
    case kCmdHeartRateProfile:
    case kCmdOtherProfile:
      // Each profile command is passed on with its own id, so the host can tell which profile was
      // requested.
      if (host_) host_->ShowProfile(id, Selected());
      break;
    case kCmdRouteProfile:
      if (host_) host_->ShowProfile(id, CObjRoute::Current());
      break;
    case kCmdProperties:
      ShowObjectPanes();
      break;
    case kCmdIcons:
      // host_ is not null here: kCmdIcons is enabled only when there is a host, and disabled
      // commands return before this switch.
      host_->ShowIconsDialog();
      break;
    case kCmdShowMatching:
    case kCmdHideMatching: {
      std::string name, category;
      const bool show = id == kCmdShowMatching;
      // The host fills in name and category; if it returns false, nothing is shown, hidden or
      // reported.
      if (!host_->AskMatching(show, name, category)) break;
      const int matched = ShowMatching(show, name, category);
      // Reports every object that matched, including objects already in the requested state.
      FormatMessageBox(vd::ui::kMbOk | vd::ui::kMbIconInformation, "Matched %d objects", matched);
      break;
    }
    case kCmdOffsetBy: {
      // The update rule only checks for a host, so the mark selection is checked here and the user
      // is told if it is missing.
      if (!ObjectAs<CObjWaypoint>(Selected())) {
        FormatMessageBox(vd::ui::kMbOk | vd::ui::kMbIconWarning, "%s",
                         "Select the mark to offset first.");
        break;
      }
      double distance = 0.0, bearing = 0.0;
      bool create_new = false;
      if (host_->AskOffset(distance, bearing, create_new))
        OffsetSelectedMark(distance, bearing, create_new);
      break;
    }
    case kCmdRouteProperties:
      if (host_ && CObjRoute::Current()) host_->ShowProperties(CObjRoute::Current());
      break;
    case kCmdRouteCard:
      if (host_ && CObjRoute::Current()) host_->ShowRouteCard(CObjRoute::Current());
      break;
    case kCmdLoadGeoFile:
    case kCmdLoadTxtFile:
      OnLoadPlaceList(id == kCmdLoadGeoFile);
      break;
    case kCmdGotoMark:
    case kCmdGotoWaypoint:
    case kCmdFollowRoute:
      // The target is computed again, so a selection that changed since the update check is
      // followed as it is now.
      if (const NavigationTarget target = NavigationTargetOf(id); host_ && (target.mark || target.route))
        host_->ShowNavigationPanes(target.mark, target.route);
      break;
    case kCmdRenumberWaypoints:
      OnRenumberWaypoints();
      break;
    case kCmdReducePoints:
      OnReducePoints();
      break;
    case kCmdRemoveSpike:
      OnRemoveSpike();
      break;
    default:
      break;
  }
  return true;
}

// ---- Helpers ----

COstrelObject* COstrelDoc::Selected() const { return COstrelObject::GetSelected(this); }

// What the navigation panes are given for the selection: a mark is gone to, a route followed
// (its next waypoint is gone to in turn). Goto takes the selected mark, and for a selected route
// follows it; Follow route takes the route of the selection (the route, or the current route
// whose point is selected), and for a mark of no such route goes to the mark. Other objects
// give nothing to navigate to.
COstrelDoc::NavigationTarget COstrelDoc::NavigationTargetOf(int command) {
  CObjWaypoint* mark = ObjectAs<CObjWaypoint>(Selected());
  CObjRoute* route = CObjRoute::FromSelection(this);
  // Follow Route prefers the route and falls back to the mark; Goto does the reverse.
  if (command == kCmdFollowRoute) return route ? NavigationTarget{nullptr, route} : NavigationTarget{mark, nullptr};
  return mark ? NavigationTarget{mark, nullptr} : NavigationTarget{nullptr, route};
}

bool COstrelDoc::SelectedIsUnlocked() const {
  const COstrelObject* selected = Selected();
  return selected && !selected->locked;
}

bool COstrelDoc::CurrentRouteIsUnlocked() const {
  const CObjRoute* route = CObjRoute::FromSelection(this);
  return route && !route->locked;
}

bool COstrelDoc::AllRoutesHaveLabels(bool on) const {
  return std::all_of(objects_.begin(), objects_.end(), [on](COstrelObject* object) {
    const CObjRoute* route = ObjectAs<CObjRoute>(object);
    // Objects that are not routes never make the result false; an empty document gives true.
    return !route || route->leg_labels == on;
  });
}

bool COstrelDoc::AllMarksHaveHiddenNames(bool hidden) const {
  return std::all_of(objects_.begin(), objects_.end(), [hidden](COstrelObject* object) {
    const CObjWaypoint* mark = ObjectAs<CObjWaypoint>(object);
    // Compares whether the mode is hidden with the requested state, so Show is checked only when
    // no mark has its name hidden.
    return !mark || (mark->label_mode == kNameHidden) == hidden;
  });
}

void COstrelDoc::ExportObjects(const ObjectList& objects) {
  // The dialog opens on the stored filter. The filter the user picks comes back through the same
  // variable and is stored only if a path was chosen.
  int filter = StoredFileTypeIndex(kExportFilterCount);
  const std::optional<std::string> path =
      vd::GetSaveFilePathOfKind(main_window_, vd::kExportFiles, "Export", kExportFilter, "gpx", "",
                                &filter);
  if (!path) return;
  StoreFileTypeIndex(filter);
  // The writer is chosen by the chosen path's file ending, not by the filter index.
  const std::string ending = FileEnding(*path);
  std::string error;
  bool written = true;
  int reason = 0;
  // A writer may give marks short names for the file, which the document keeps: the tagged
  // text names a route's points apart, a LOC file the marks without a cache code.
  SaveRenamesAsUndoStep(objects, [&] {
    if (ending == "vdo") {
      // An overlay file is reported here by its own routine; written stays true, so the errno and
      // "Failed to" handling below does not apply to it.
      if (!SaveObjectsToOverlayFile(*path, objects, false)) ReportOverlayWriteFailure(*path);
    } else if (ending == "csv") {
      written = ExportTextFile(*path, objects, &error);
    } else if (ending == "gpx" || ending == "loc") {
      written = ExportXmlTrackFile(*path, objects, &error);
    } else if (ending == "shp") {
      written = ExportShapefiles(*path, objects,
                                 host_ ? host_->ShapefileKindChooser() : ShapeKindChooser(),
                                 &error);
    } else {
      FormatMessageBox(vd::ui::kMbIconError, "%s", "Unknown file type");
    }
    // errno is read right after the writer returns, inside the change, before the undo-step
    // bookkeeping can make other calls.
    if (!written) reason = errno;
  });
  // A file that could not be written: the user is told which and why (a writer's other
  // complaints, about objects it could not write, stand alone).
  if (!written && error.starts_with("Failed to")) {
    if (error.find(*path) == std::string::npos) error += ": " + *path;
    error += "\n" + vd::os::SaveFailureReason(*path, reason);
  }
  if (!error.empty()) FormatMessageBox(vd::ui::kMbIconError, "%s", error.c_str());
}

// ---- Files ----

void COstrelDoc::OnUndo() {
  // The same owner scope wraps each step below that can add objects to objects_: undo, redo, GPS
  // import, Find Place and Mark Position.
  CCurrentOwnerScope owner(this);
  Undo(objects_);
}

void COstrelDoc::OnRedo() {
  CCurrentOwnerScope owner(this);
  Redo(objects_);
}

void COstrelDoc::OnImport() {
  int filter = StoredFileTypeIndex(kImportFilterCount);
  const std::optional<std::string> path =
      vd::GetOpenFilePathOfKind(main_window_, vd::kImportFiles, "Import", kImportFilter, &filter);
  if (!path) return;
  StoreFileTypeIndex(filter);
  ImportOverlayFile(*path);
}

void COstrelDoc::ShowOptimizeRouteHintOnce() {
  vd::os::ProfileStore profile = vd::OpenAppProfile();
  // A missing setting reads as 0 and the hint is shown. Setting it to 1 afterwards makes every
  // later call return at this line.
  if (profile.GetInt(vd::kSettingsSection, kOptimizeRouteHintSetting).value_or(0) != 0) return;
  FormatMessageBox(vd::ui::kMbIconInformation, "%s", kOptimizeRouteHint);
  profile.SetInt(vd::kSettingsSection, kOptimizeRouteHintSetting, 1);
}

void COstrelDoc::OnGpsDemo(CObjTrack& track) {
  const CAppCommon* app = CAppCommon::Instance();
  // With no app instance, the system temporary folder is used instead, under the same file name.
  const std::string demo = (app ? app->temp_folder : vd::os::TempFolder()) + "/gps_demo.txt";
  // Written before the GPS input stops, so that a write the user cancels, or one that fails,
  // leaves the input running as it was; the file is replaced only once whole, so a replay of
  // an earlier demo goes on reading the old one meanwhile.
  bool stopped = false;
  bool written = false;
  {
    std::unique_ptr<CProgress> window;
    // The temporary folder's file: a link planted at its name is replaced, not written through.
    written = track.WriteNmeaFile(
        demo, vd::os::Links::kReplace,
        WatchForStop(ReadingProgress(window, "Writing the GPS demo file..."), stopped));
  }
  // A write that was stopped ends quietly; only a failure that was not a stop gets the error box.
  if (!written) {
    if (!stopped) {
      MessageBoxPrintf(main_window_, vd::ui::kMbIconError, "Failed to write the GPS demo file %s",
                       demo.c_str());
    }
    return;
  }
  if (host_) host_->StopGPS();
  // The replay is not recorded into the track it comes from.
  if (gps_track_ == &track) gps_track_ = nullptr;
  track.visible = false;
  track.NotifyChange(kChangeEditState);
  // The trail of the live position is cleared, so the replay does not join onto the trail drawn
  // before it.
  if (position_) position_->ClearTrail();
  vd::os::ProfileStore profile = vd::OpenAppProfile();
  GPSParams params = LoadGPSParams(profile);
  // The user's own type and port are copied aside only while nothing has been saved and the port
  // is not already the demo file. A second demo therefore never overwrites the saved settings with
  // the demo's own.
  if (params.saved_type == 0 && params.port != demo) {
    params.saved_type = params.type;
    params.saved_port = params.port;
  }
  params.port = demo;
  params.type = 1;
  if (host_) host_->StartGPS(params);
}

// Direction and kind of a GPS transfer command.
std::pair<int, int> COstrelDoc::GpsTransferOf(int command) {
  switch (command) {
    // Direction 0 is used for every import command and 1 for every export. The kinds are 2 for
    // marks, 3 for routes and 4 for tracks, the same numbers OnSendToGps picks by object class.
    case kCmdImportGpsMarks: return {0, 2};
    case kCmdImportGpsRoutes: return {0, 3};
    case kCmdImportGpsTracks: return {0, 4};
    case kCmdExportGpsMarks: return {1, 2};
    case kCmdExportGpsTracks: return {1, 4};
    // Any id not listed, including kCmdExportGpsRoutes and kCmdSendToGps, gets the export-routes
    // pair.
    default: return {1, 3};  // Export Routes, Send to GPS
  }
}

void COstrelDoc::OnGpsTransfer(int command) {
  if (!host_) return;
  const auto [direction, kind] = GpsTransferOf(command);
  if (direction == 0) {
    CCurrentOwnerScope owner(this);
    // What the device adds is one undo step of its own, saved once it is there.
    CImportUndoStep step;
    // The object count before the transfer decides whether the step is worth saving; a transfer
    // that adds nothing leaves no empty undo step.
    const size_t held = objects_.size();
    // A result of 0 counts as failure, and the host shows its own error; objects the device did
    // add before failing are still kept and saved below.
    if (host_->GpsTransfer(0, kind, objects_) == 0) host_->ShowGpsError();
    if (objects_.size() != held) step.Save();
    UpdateAllViews(nullptr, 0, nullptr);
    SaveModified();
  } else {
    // Exports send the whole document list, of just the one kind.
    SendToGps({kind}, objects_);
  }
}

void COstrelDoc::SendToGps(std::initializer_list<int> kinds, ObjectList& objects) {
  if (!host_) return;
  bool failed = false;
  // A send gives the marks it sends their names on the device ("Name on GPS").
  SaveRenamesAsUndoStep(objects, [&] {
    // The |= lets every kind be attempted even after one fails, and the error is shown once at the
    // end.
    for (int kind : kinds) failed |= host_->GpsTransfer(1, kind, objects) == 0;
  });
  if (failed) host_->ShowGpsError();
}

void COstrelDoc::SaveRenamesAsUndoStep(const ObjectList& objects,
                                       const std::function<void()>& change) {
  // The document keeps the short names change gives: the marks it renamed make one undo step
  // holding them as they were; a change that renamed none saves no step.
  struct Named {
    CObjWaypoint* mark;
    std::string name;  // before the change
  };
  std::vector<Named> named;
  std::set<const CObjWaypoint*> seen;
  const auto note = [&](CObjWaypoint* mark) {
    // A mark can appear more than once, listed alone and as a route point, or in two routes. The
    // set makes sure each one is noted, held and released exactly once.
    if (!seen.insert(mark).second) return;
    mark->AddRef();  // held while change runs
    named.push_back({mark, mark->short_name});
  };
  for (COstrelObject* object : objects) {
    if (CObjWaypoint* mark = ObjectAs<CObjWaypoint>(object)) note(mark);
    // Route points are noted as well, since a writer or a send can rename the points of a route it
    // writes.
    if (CObjRoute* route = ObjectAs<CObjRoute>(object))
      for (CObjWaypoint* point : route->points()) note(point);
  }
  change();
  std::vector<Named*> renamed;
  for (Named& one : named)
    if (one.mark->short_name != one.name) renamed.push_back(&one);
  if (!renamed.empty()) {
    // The step holds the marks as they were: their old names while it is written, then the
    // new ones again.
    ObjectList marks;
    for (Named* one : renamed) {
      // For example, a mark noted as "Harbour" that the writer renamed "HARBR": this swap puts
      // "Harbour" back for SaveUndoStep and leaves "HARBR" in one->name. The second swap then
      // restores "HARBR" on the mark.
      std::swap(one->mark->short_name, one->name);
      marks.push_back(one->mark);
    }
    SaveUndoStep(marks);
    for (Named* one : renamed) {
      std::swap(one->mark->short_name, one->name);
      // Each renamed mark is notified only after its new name is back in place.
      one->mark->NotifyChange(kChangeModified);
    }
  }
  // Balances the AddRef made in note for every mark, renamed or not.
  for (Named& one : named) one.mark->Release();
}

void COstrelDoc::OnSendToGps() {
  COstrelObject* object = Selected();
  if (!host_ || !object) return;
  int kind = -1;
  if (ObjectAs<CObjWaypoint>(object)) {
    kind = 2;
    // A selected mark that has a current route sends that whole route as a route, not the single
    // mark.
    if (CObjRoute* route = CObjRoute::Current()) {
      object = route;
      kind = 3;
    }
  } else if (ObjectAs<CObjRoute>(object)) {
    kind = 3;
  } else if (ObjectAs<CObjTrack>(object)) {
    kind = 4;
  }
  // A selection of any other class sends nothing.
  if (kind < 0) return;
  ObjectList one{object};
  SendToGps({kind}, one);
}

void COstrelDoc::OnImportNmea() {
  const std::optional<std::string> path =
      vd::GetOpenFilePathOfKind(main_window_, vd::kNmeaLogFiles, "Import NMEA", kNmeaFilter);
  if (path) ImportNmeaFile(*path);
}

void COstrelDoc::OnExport(bool visible_only) {
  ObjectList objects;
  // Export All and Export Visible differ only in the visibility flag passed to the collector.
  CollectObjectsOfClass(objects_, objects, visible_only, nullptr);
  ExportObjects(objects);
}

void COstrelDoc::OnSaveOverlays() {
  // Saves to the user-data path itself; only a failed save is reported.
  if (!SaveUserData(user_data_path_, false)) ReportOverlayWriteFailure(user_data_path_);
}

void COstrelDoc::OnSaveOverlaysAs() {
  // A copy elsewhere: later saves still go to the user-data file, which the next start loads.
  std::string path = user_data_path_;
  SaveUserData(path, true);
}

void COstrelDoc::OnLoadIndexFile() {
  const std::optional<std::string> path =
      vd::ui::GetOpenFilePath(main_window_, "Open", kIndexFilter, search_index_path_);
  if (path) search_index_path_ = *path;
}

void COstrelDoc::OnLoadPlaceList(bool tab_separated) {
  const std::optional<std::string> path = vd::GetOpenFilePathOfKind(
      main_window_, vd::kPlaceListFiles, "Open", tab_separated ? kGeoFilter : kTextFilter);
  if (!path) return;
  const CAppCommon* app = CAppCommon::Instance();
  // The search index path is switched to this fixed file before the build, and it does not depend
  // on the build's result.
  search_index_path_ = (app ? app->data_folder : vd::os::TempFolder()) + "/indexdata.vdq";
  if (tab_separated) {
    BuildGeoNameDatabaseTab(*path, search_index_path_);
  } else {
    BuildGeoNameDatabaseCsv(*path, search_index_path_);
  }
}

void COstrelDoc::OnFindPlace() {
  if (!host_) return;
  // The place names of the chart in view come first: from beside it, or once from the
  // server (then kept for offline use).
  CDocView* chart_view = GetGPSView();
  // The GPS view is preferred, but only if it shows a chart; otherwise the first view in views_
  // that has a chart path is used, if any.
  if (!chart_view || chart_view->GetChartPath().empty()) {
    chart_view = nullptr;
    for (CDocView* view : views_) {
      if (!view->GetChartPath().empty()) {
        chart_view = view;
        break;
      }
    }
  }
  CAppCommon* app = CAppCommon::Instance();
  if (chart_view && app) {
    const std::string chart = chart_view->GetChartPath();
    const std::string found = app->DownloadOfflineData(chart, GetPathTitle(chart), "vdq", false);
    // The downloaded result replaces the index path only when it is not a folder; otherwise the
    // current index stays.
    if (IsNotFolder(found)) search_index_path_ = found;
  }
  double lat = 0.0, lon = 0.0;
  // The search starts at the GPS view's centre, or at 0, 0 when there is no GPS view or it gives
  // no placement.
  if (CDocView* view = GetGPSView()) {
    CViewPlacement placement;
    if (view->GetPlacement(placement)) {
      lat = placement.lat;
      lon = placement.lon;
    }
  }
  std::string name;
  bool create_mark = false;
  // The mark below is placed at the lat and lon values as they are after FindPlace returns; a
  // cancelled search returns before any chart is opened.
  if (!host_->FindPlace(search_index_path_, lat, lon, name, create_mark)) return;
  OpenBestChartAt(lat, lon, 0.0, 1.0, 1);
  if (!create_mark) return;
  CCurrentOwnerScope owner(this);
  auto* mark = new CObjWaypoint;
  mark->AddRef();
  // The AddRef made above is the reference the document's object list now holds.
  objects_.push_back(mark);
  mark->position = {lat, lon};
  mark->being_placed = false;
  mark->name = mark->short_name = name;
  // Found places go into their own category and start locked and selected.
  mark->SetCategory("Found locations");
  mark->locked = true;
  mark->Select(true);
  mark->NotifyChange(kChangeModified);
}

// ---- Showing and hiding ----

void COstrelDoc::OnShowAll(bool show) {
  SetVisibleWithUndo(show, objects_);
  // Chart outlines follow Show All and Hide All too; unlike OnShowMapOutlines, the new state is
  // not written to the profile.
  show_chart_outlines_ = show;  // for this run only
  UpdateAllViews(nullptr, kChangeAdded, nullptr);
}

void COstrelDoc::OnShowCategory(size_t index, bool show) {
  const std::vector<CCategory*>& categories = CCategory::All();
  if (categories.empty()) return;
  ObjectList members;
  // Indices past the end are clamped. With 3 categories, index 5 acts on categories[2]. An empty
  // category list returns early, since size() - 1 would wrap around.
  CollectObjectsInCategory(objects_, members, categories[std::min(index, categories.size() - 1)]);
  SetVisibleWithUndo(show, members);
  UpdateAllViews(nullptr, kChangeAdded, nullptr);
}

void COstrelDoc::OnShowRouteLabels(bool show) {
  ObjectList routes;
  for (COstrelObject* object : objects_) {
    // The undo step is given only the routes whose leg labels will actually change, so undo
    // restores exactly those.
    if (CObjRoute* route = ObjectAs<CObjRoute>(object); route && route->leg_labels != show)
      routes.push_back(route);
  }
  if (!routes.empty()) SaveUndoStep(routes);
  for (COstrelObject* object : objects_) {
    // Every route is then set, including those already in the state; for them this changes
    // nothing.
    if (CObjRoute* route = ObjectAs<CObjRoute>(object)) route->leg_labels = show;
  }
  UpdateAllViews(nullptr, kChangeAdded, nullptr);
}

void COstrelDoc::OnShowWaypointLabels(bool show) {
  ObjectList marks;
  for (COstrelObject* object : objects_) {
    const CObjWaypoint* mark = ObjectAs<CObjWaypoint>(object);
    // For Show, only marks whose names are hidden will change; for Hide, every mark not already
    // hidden. The undo step is given just those marks.
    if (mark && (show ? mark->label_mode == kNameHidden : mark->label_mode != kNameHidden))
      marks.push_back(object);
  }
  if (!marks.empty()) SaveUndoStep(marks);
  for (COstrelObject* object : objects_) {
    CObjWaypoint* mark = ObjectAs<CObjWaypoint>(object);
    if (!mark) continue;
    if (!show) {
      // Hide sets every mark to symbol-only, whatever label mode it had, so undo is the only way
      // back to a mark's earlier mode.
      mark->label_mode = kNameHidden;
    } else if (mark->label_mode == kNameHidden) {
      mark->label_mode = kNameShown;
    }
  }
  UpdateAllViews(nullptr, kChangeAdded, nullptr);
}

void COstrelDoc::OnShowMapOutlines() {
  // Toggles outline visibility for all chart outline objects, then stores the new state in the
  // profile.
  show_chart_outlines_ = !show_chart_outlines_;
  for (COstrelObject* object : objects_) {
    if (object->IsKindOf(COldChartOutline::kClass)) object->SetVisible(show_chart_outlines_);
  }
  UpdateAllViews(nullptr, kChangeAdded, nullptr);
  vd::OpenAppProfile().SetInt(vd::kSettingsSection, kShowChartsSetting,
                              show_chart_outlines_ ? 1 : 0);
}

// ---- Deleting ----

void COstrelDoc::OnDeleteHidden() {
  if (!AskYesNo("Delete all hidden marks, routes and tracks...\nAre you sure?")) return;
  COstrelObject::SetNotificationsEnabled(false);
  ObjectList hidden;
  for (COstrelObject* object : objects_) {
    // Chart outlines are never deleted here, and neither is an object whose MayBeHidden returns
    // false.
    if (!object->visible && !object->IsKindOf(COldChartOutline::kClass) && object->MayBeHidden()) {
      hidden.push_back(object);
    }
  }
  SaveUndoStep(hidden);
  DeleteMarkedObjects(hidden);
}

void COstrelDoc::OnDeleteAll() {
  if (!AskYesNo("Delete all Marks, Routes, Tracks...\nAre you sure?")) return;
  // The undo step is given the whole list, outlines included, while only the non-outline objects
  // are deleted.
  SaveUndoStep(objects_);
  COstrelObject::SetNotificationsEnabled(false);
  ObjectList doomed;
  for (COstrelObject* object : objects_) {
    if (!object->IsKindOf(COldChartOutline::kClass)) doomed.push_back(object);
  }
  // The user-data path is cleared along with the objects, so the save path is empty afterwards.
  user_data_path_.clear();
  DeleteMarkedObjects(doomed);
}

// ---- Chart windows ----

void COstrelDoc::OnMapList() {
  std::string path;
  bool new_window = false;
  // Nothing happens without a host, if the chooser is cancelled, or if it returns an empty path.
  if (!host_ || !host_->ChooseMap(path, new_window) || path.empty()) return;
  if (new_window) {
    OpenChartInNewWindow(path);
  } else {
    OpenChartView(path, true);
  }
}

void COstrelDoc::OnSyncViews() {
  sync_views_ = !sync_views_;
  // Turning sync off only clears the flag; views already aligned stay where they are.
  if (!sync_views_ || views_.empty()) return;
  CDocView* first = views_.front();
  CViewPlacement place;
  if (!first->GetPlacement(place) || place.chart_path.empty()) return;
  if (views_.size() == 1) {
    std::string chart = place.chart_path;
    const COldChartOutline* outline = FindChartOutline(chart);
    // For a chunk-store chart, the second view gets the best outline at the first view's centre
    // and scale. If none is found, the method stops before tiling, with the flag already on.
    if (outline && outline->IsChunkStore()) {
      const COldChartOutline* best = BestOutlineAt(place.lat, place.lon, place.scale, chart);
      if (!best) return;
      chart = best->chart_path;
    }
    CViewPlacement second;
    second.chart_path = chart;
    second.window.show_cmd = kShowNormal;
    // The placement is set only around GetFreeChartView and reset right after, so no later call
    // sees it.
    pending_placement_ = second;
    GetFreeChartView();
    pending_placement_.reset();
  }
  if (host_) host_->TileFrames();
  // All views are moved to the first view's centre after the frames are tiled.
  SyncViewsTo(first, place.lat, place.lon);
}

// ---- The GPS position ----

void COstrelDoc::OnMarkPosition() {
  // Checked again here; the update rule only let the command run when the position was valid.
  if (!position_ || !position_->valid) return;
  const GeoPoint where = position_->position;
  const int32_t time = position_->time;
  CCurrentOwnerScope owner(this);
  // The mark carries the number of the step saved first: undoing it takes the mark away.
  SaveUndoEmpty();
  CObjWaypoint* mark = Insert(new CObjWaypoint, false);
  mark->position = {where.lat, where.lon};
  // A time of 0 leaves the mark without a "Position at" name.
  if (time != 0) {
    if (const CAppCommon* app = CAppCommon::Instance()) {
      mark->name = "Position at " + app->FormatDateTime(time, true);
    }
  }
  mark->being_placed = false;
  mark->SetLocked(true);
  mark->NotifyChange(kChangeModified);
}

// ---- The selected object ----

void COstrelDoc::OnDelete() {
  if (COstrelObject* selected = Selected()) selected->Delete(true);
}

void COstrelDoc::OnLock() {
  if (COstrelObject* selected = Selected()) {
    // The undo step is saved before the toggle, so undo restores the earlier lock state.
    SaveUndoForObject(*selected);
    selected->SetLocked(!selected->locked);
  }
}

void COstrelDoc::OnRouteLock() {
  if (CObjRoute* route = CObjRoute::FromSelection(this)) {
    SaveUndoForObject(*route);
    route->SetLocked(!route->locked);
  }
}

void COstrelDoc::OnHide() {
  COstrelObject* selected = Selected();
  if (!selected) return;
  // The undo step is saved first, so undo shows the object again. Hide, Hide Route and Hide Track
  // all hide the selection itself.
  SaveUndoForObject(*selected);
  selected->SetVisible(false);
  selected->NotifyChange(kChangeEditState);
}

void OpenSelectedObjectLink(COstrelDoc* document) {
  if (document == nullptr) return;
  if (CObjWaypoint* mark = ObjectAs<CObjWaypoint>(COstrelObject::GetSelected(document))) mark->OpenLink();
}

void COstrelDoc::OnSaveObjectAs() {
  COstrelObject* selected = Selected();
  if (!selected) return;
  ObjectList objects;
  // Exports what the selection gathers for undo, not only the selected object, through the same
  // writer choice as Export.
  selected->CollectForUndo(objects);
  ExportObjects(objects);
}

// ---- Routes ----

void COstrelDoc::OnInsertWaypoint() {
  if (CObjRoute* route = ObjectAs<CObjRoute>(Selected())) route->StartInsertAtSelected();
}

void COstrelDoc::OnAddWaypoint(bool after) {
  CObjWaypoint* mark = ObjectAs<CObjWaypoint>(Selected());
  if (!mark) return;
  if (after) {
    mark->InsertAfterInCurrentRoute();
  } else {
    mark->InsertBeforeInCurrentRoute();
  }
}

void COstrelDoc::OnDropWaypoint() {
  CObjRoute* route = CObjRoute::FromSelection(this);
  CObjWaypoint* mark = ObjectAs<CObjWaypoint>(Selected());
  if (route && mark) {
    // The undo step holds the route before the point is removed.
    SaveUndoForObject(*route);
    route->RemoveWaypoint(mark);
  }
}

void COstrelDoc::OnDeleteCurrentRoute() { CObjWaypoint::DeleteCurrentRoute(true); }

void COstrelDoc::OnSplitRoute() {
  if (CObjRoute* route = ObjectAs<CObjRoute>(Selected())) route->SplitAtSelectedPoint();
}

void COstrelDoc::OnSplitJoinRoute() {
  CObjWaypoint* mark = ObjectAs<CObjWaypoint>(Selected());
  if (!mark) return;
  if (mark->IsInnerPointOfVisibleRoute()) {
    mark->SplitRoutesHere();
    return;
  }
  CObjRoute* first = nullptr;
  CObjRoute* second = nullptr;
  // The pair is found again at run time, and the first route is joined with the second.
  if (mark->FindJoinableRoutes(first, second)) first->Join(second);
}

void COstrelDoc::OnReverseRoute() {
  CObjRoute* route = CObjRoute::FromSelection(this);
  // The lock is checked again, because Reverse Route and Reverse Selected Route arrive here
  // through different update rules.
  if (!route || route->locked) return;
  SaveUndoForObject(*route);
  route->Reverse();
}

void COstrelDoc::OnRenumberWaypoints() {
  CObjRoute* route = ObjectAs<CObjRoute>(Selected());
  // Renumbering applies only to a route that is itself selected, and it is saved for undo first.
  if (!route || route->locked) return;
  SaveUndoForObject(*route);
  route->RenumberWaypoints();
}

// ---- Tracks ----

void COstrelDoc::OnReducePoints() {
  CObjTrack* track = ObjectAs<CObjTrack>(Selected());
  if (!track) return;
  // The track is thinned and then notified as modified; no undo step is saved here.
  track->Thin();
  track->NotifyChange(kChangeModified);
}

void COstrelDoc::OnRemoveSpike() {
  if (CObjTrack* track = ObjectAs<CObjTrack>(Selected())) track->DeleteSpike();
}

std::string NormaliseMatchPattern(const std::string& pattern) {
  // An empty pattern becomes "*", so out is never empty when back() and front() are read below.
  std::string out = pattern.empty() ? "*" : pattern;
  if (out.back() != '$' && out.back() != '*') out += '*';
  // Each open end gets a wildcard. For example, "abc" becomes "*abc*", "^abc" becomes "^abc*",
  // "abc$" becomes "*abc$", and "" stays "*".
  if (out.front() != '^' && out.front() != '*') out.insert(out.begin(), '*');
  return out;
}

bool MatchesPattern(const std::string& text, const std::string& pattern) {
  std::string_view p = pattern;
  // The matcher takes the whole text: the anchors only say so.
  if (!p.empty() && p.front() == '^') p.remove_prefix(1);
  if (!p.empty() && p.back() == '$') p.remove_suffix(1);
  return WildcardMatchNoCase(text, p);
}

int COstrelDoc::ShowMatching(bool show, const std::string& name, const std::string& category) {
  ObjectList matched;
  for (COstrelObject* object : objects_) {
    // An object is matched only when both its name and its category name match their patterns.
    if (MatchesPattern(object->name, name) &&
        MatchesPattern(CCategory::GetNameOr(object->category()), category))
      matched.push_back(object);
  }
  // SetVisibleWithUndo is skipped when nothing matched, but the views are refreshed in either
  // case.
  if (!matched.empty()) SetVisibleWithUndo(show, matched);
  UpdateAllViews(nullptr, kChangeDisplay, nullptr);
  return static_cast<int>(matched.size());
}

bool COstrelDoc::OffsetSelectedMark(double distance_nm, double bearing_true, bool create_new) {
  CObjWaypoint* mark = ObjectAs<CObjWaypoint>(Selected());
  if (!mark) return false;
  double lat = mark->position.lat, lon = mark->position.lon;
  // The bearing is narrowed to float for the offset call; the position stays in double.
  OffsetPointByBearing(lat, lon, distance_nm, static_cast<float>(bearing_true));
  if (!create_new) {
    SaveUndoForObject(*mark);
    mark->position = {lat, lon};
    // Routes using the mark are notified as well as the mark itself, so their legs redraw at the
    // new position.
    mark->NotifyRoutes(kChangeModified);
    mark->NotifyChange(kChangeModified);
    return true;
  }
  CObjRoute* route = CObjRoute::Current();
  // The new mark extends the current route only when the source mark is that route's last point.
  // The empty check comes before back().
  const bool extends_route = route && !route->points().empty() && route->points().back() == mark;
  const std::string name =
      extends_route ? IncrementTrailingNumber(mark->name) : mark->name + "-offset";
  // The new mark carries the number of the step saved first (with the route it extends), so
  // that undoing the step takes it away.
  SaveUndoStep(extends_route ? ObjectList{route} : ObjectList{});
  CObjWaypoint* made = NewMark();
  made->Set(lat, lon, name, "", mark->symbol, mark->label_mode);
  made->name = name;
  made->colour = mark->colour;
  // The new mark takes the source mark's symbol, label mode, colour and category, so it is drawn
  // like the original.
  made->SetCategory(mark->category());
  made->NotifyChange(kChangeCategory);
  if (extends_route) {
    route->LinkWaypoint(made);
    route->EndEditing();
    route->NotifyChange(kChangeModified);
  }
  made->Select(true);
  return true;
}
