// The chart view's menu commands and its menus: the map context menu with the charts under the
// mouse, and the object choice menu.
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "overlays/outline/old_chart_outline.h"
#include "app/app_common.h"
#include "corvex/command_ids.h"
#include "corvex/menu_resource.h"
#include "corvex/ostrel_doc.h"
#include "corvex/ostrel_view.h"
#include "overlays/category.h"
#include "overlays/obj_route.h"
#include "overlays/obj_track.h"
#include "overlays/obj_text.h"
#include "overlays/obj_waypoint.h"
#include "platform/os/folders.h"
#include "platform/ui/popup_menu.h"

namespace {

// "Search for downloadable maps" of the area in view.
constexpr int kCmdMapShop = 33656;

// Where the map context menu takes the charts under the mouse.
constexpr size_t kMapsAtCursorPosition = 7;
// These are positions, counted from 0, of entries in the map context menu's first popup; their own
// popups receive the chart entries and the merge entries.
constexpr size_t kMergeMapPosition = 8;
// Scale ratios of a chart that can be merged into the one shown.
constexpr double kMergeRatioLow = 0.5001;
// A chart qualifies when its scale divided by the shown chart's scale lies in [0.5001, 1.9999).
// With a shown scale of 10, scales 15 and 5.002 qualify, while 20 and 5 don't.
constexpr double kMergeRatioHigh = 1.9999;

// The menu file lies under the app's program folder, or under the folder the OS reports when there
// is no app or its folder is empty.
std::string ViewMenuPath() {
  const CAppCommon* app = CAppCommon::Instance();
  const std::string folder =
      app && !app->program_folder.empty() ? app->program_folder : vd::os::ProgramFolder();
  return folder + "/resources/menus/corvex_context.menu";
}

// The entries of a view menu's first popup.
std::optional<std::vector<CMenuEntry>> LoadViewMenuEntries(int menu_id) {
  // Only the children of the resource's first popup are returned. A missing resource or one with
  // no popup gives nullopt, which callers treat as no menu.
  std::optional<CMenuResource> resource = LoadMenuResource(ViewMenuPath(), menu_id);
  if (!resource) return std::nullopt;
  for (CMenuEntry& entry : resource->entries) {
    if (entry.kind == CMenuEntry::kPopup) return std::move(entry.children);
  }
  return std::nullopt;
}

// Builds the menu in resource order, turning each popup into a submenu filled recursively.
void AppendEntries(vd::ui::PopupMenu& menu, const std::vector<CMenuEntry>& entries) {
  for (const CMenuEntry& entry : entries) {
    switch (entry.kind) {
      case CMenuEntry::kSeparator:
        menu.AppendSeparator();
        break;
      case CMenuEntry::kPopup:
        AppendEntries(menu.AppendSubmenu(entry.text), entry.children);
        break;
      case CMenuEntry::kItem:
        menu.AppendItem(entry.id, entry.text);
        break;
    }
  }
}

// Copies a menu recursively, passing each item id through update. When update claims the id, its
// enabled, checked and text values decide the item, and an empty text keeps the old one. Unclaimed
// ids keep their original flags.
template <class Update>
void CopyWithStates(const vd::ui::PopupMenu& from, vd::ui::PopupMenu& to, const Update& update) {
  for (const vd::ui::PopupMenu::Item& item : from.items()) {
    if (item.separator) {
      to.AppendSeparator();
    } else if (item.submenu) {
      CopyWithStates(*item.submenu, to.AppendSubmenu(item.text), update);
    } else if (CCmdUI ui; update(item.id, ui)) {
      const unsigned flags = (ui.checked ? vd::ui::PopupMenu::kChecked : 0u) |
                             (ui.enabled ? 0u : vd::ui::PopupMenu::kDisabled);
      to.AppendItem(item.id, ui.text.empty() ? item.text : ui.text, flags);
    } else {
      to.AppendItem(item.id, item.text, item.flags);
    }
  }
}

// Puts the items at the top of the popup at a position of the menu (nothing when the entry
// there is no popup).
void InsertAtTop(std::vector<CMenuEntry>& entries, size_t position,
                 const std::vector<CMenuEntry>& items) {
  if (position >= entries.size() || entries[position].kind != CMenuEntry::kPopup) return;
  auto& children = entries[position].children;
  // The items keep their own order and come before the popup's existing children.
  children.insert(children.begin(), items.begin(), items.end());
}

}  // namespace

// ---- Menus ----

std::unique_ptr<vd::ui::PopupMenu> COstrelView::LoadViewMenu(int menu_id) {
  // Returns nullptr when the menu resource cannot be read.
  std::optional<std::vector<CMenuEntry>> entries = LoadViewMenuEntries(menu_id);
  if (!entries) return nullptr;
  auto menu = std::make_unique<vd::ui::PopupMenu>();
  AppendEntries(*menu, *entries);
  return menu;
}

// Returns a copy of the menu whose states come from this view's update handler first, then from
// the document's when the document is a command target.
std::unique_ptr<vd::ui::PopupMenu> COstrelView::WithCommandStates(const vd::ui::PopupMenu& menu) {
  auto* document_commands = dynamic_cast<CCommandTarget*>(&document_);
  auto copy = std::make_unique<vd::ui::PopupMenu>();
  CopyWithStates(menu, *copy, [&](int id, CCmdUI& ui) {
    return OnUpdateCommand(id, ui) ||
           (document_commands && document_commands->OnUpdateCommand(id, ui));
  });
  return copy;
}

std::unique_ptr<vd::ui::PopupMenu> COstrelView::ObjectChoiceMenu(
    const std::vector<COstrelObject*>& objects) {
  auto menu = std::make_unique<vd::ui::PopupMenu>();
  // The resource's first item only stands for the objects.
  if (std::optional<std::vector<CMenuEntry>> entries = LoadViewMenuEntries(kObjectChoiceMenu);
      entries && !entries->empty()) {
    entries->erase(entries->begin());
    AppendEntries(*menu, *entries);
  }
  // At most kMaxObjectChoices objects are listed. Item i has id kCmdObjectChoiceFirst + i, so the
  // chosen id minus kCmdObjectChoiceFirst indexes objects. Each label is the category name, a
  // colon and the object's name.
  const size_t count = std::min<size_t>(objects.size(), kMaxObjectChoices);
  for (size_t i = 0; i < count; ++i) {
    menu->AppendItem(kCmdObjectChoiceFirst + static_cast<int>(i),
                     CCategory::GetNameOr(objects[i]->category()) + ": " + objects[i]->name);
  }
  return menu;
}

void COstrelView::ShowMapContextMenu(vd::ui::Point client) {
  // The charts whose outline holds the mouse, most nautical miles per pixel first.
  std::vector<COldChartOutline*> outlines = OutlinesAt(cursor_chart_);
  SortOutlinesByScale(outlines);
  // Only the first kMaxMapsAtCursor outlines in sorted order are kept.
  if (outlines.size() > size_t(kMaxMapsAtCursor)) outlines.resize(kMaxMapsAtCursor);

  // maps_at_cursor_ is rebuilt each time the menu opens. Entry i matches command offset i for both
  // the map and merge commands, which CanMergeMap reads later.
  maps_at_cursor_.clear();
  std::vector<CMenuEntry> maps;
  std::vector<CMenuEntry> merges;
  // Without an outline the own scale is 0, so every ratio is 0 and nothing is mergeable.
  const double own_scale = outline_ ? outline_->scale : 0.0;
  // Because each entry is inserted at the front, sorted outlines A, B, C appear in the menu as C,
  // B, A.
  for (size_t i = 0; i < outlines.size(); ++i) {
    const COldChartOutline& outline = *outlines[i];
    const bool current = &outline == outline_;
    const std::string& title = outline.title;
    const int offset = static_cast<int>(i);
    const double ratio = own_scale > 0 ? outline.scale / own_scale : 0.0;
    // Besides the scale ratio, a merge also excludes the shown chart, chunk stores, charts that
    // are already merges, and offsets beyond the merge id block.
    const bool mergeable = !current && offset < kMaxMergeMaps && !outline.IsChunkStore() &&
                           !outline.IsMerged() && ratio >= kMergeRatioLow &&
                           ratio < kMergeRatioHigh;
    maps_at_cursor_.push_back({outline.chart_path, title, current, mergeable});
    // Each goes on top of the ones before it.
    maps.insert(maps.begin(), {CMenuEntry::kItem, kCmdMapsAtCursorFirst + offset, title, {}});
    if (mergeable) {
      merges.insert(merges.begin(), {CMenuEntry::kItem, kCmdMergeMapFirst + offset, title, {}});
    }
  }

  std::optional<std::vector<CMenuEntry>> entries = LoadViewMenuEntries(kMapContextMenu);
  // Without the menu resource no menu appears, although maps_at_cursor_ has already been
  // refreshed.
  if (!entries) return;
  InsertAtTop(*entries, kMapsAtCursorPosition, maps);
  InsertAtTop(*entries, kMergeMapPosition, merges);
  vd::ui::PopupMenu menu;
  AppendEntries(menu, *entries);
  frame_.TrackContextMenu(menu, client);
}

// ---- Commands ----

bool COstrelView::ReadOutSetting() const {
  const auto* doc = dynamic_cast<const COstrelDoc*>(&document_);
  return doc && doc->read_out_at_cursor();
}

// Returns the object that a creation command is still making; this makes the command show as
// checked and makes a second use end it. Other ids, or no document, give nullptr.
COstrelObject* COstrelView::ObjectBeingCreated(int id) const {
  const COstrelDocBase* doc = DocBase();
  if (!doc) return nullptr;
  if (id == kCmdNewRoute) {
    CObjRoute* route = CObjRoute::Current();
    // A new route is found as the app-wide current route that is in insert mode and belongs to
    // this document, not as the current object.
    return route && route->IsInInsertMode() && route->document() == doc ? route : nullptr;
  }
  COstrelObject* current = CurrentObject();
  switch (id) {
    case kCmdNewMark:
    case kCmdNewMarkToolbar: {
      const CObjWaypoint* mark = ObjectAs<CObjWaypoint>(current);
      return mark && mark->being_placed ? current : nullptr;
    }
    case kCmdDrawTrack: {
      const CObjTrack* track = ObjectAs<CObjTrack>(current);
      return track && track->drawing_state != 0 ? current : nullptr;
    }
    case kCmdAddText: {
      const CObjText* text = ObjectAs<CObjText>(current);
      return text && text->edit_state == CObjText::kPlacing ? current : nullptr;
    }
    default:
      return nullptr;
  }
}

void COstrelView::EndObjectEditing(COstrelObject* object) {
  if (object) object->Deselect();  // an object never placed goes with it
  RefreshEditMode();
  UpdateCursorAtPointer();
}

void COstrelView::OnCreateObject(int id) {
  // The command a second time ends the object it made.
  if (COstrelObject* object = ObjectBeingCreated(id)) {
    EndObjectEditing(object);
    return;
  }
  auto* doc = dynamic_cast<COstrelDoc*>(&document_);
  if (!doc) return;
  switch (id) {
    case kCmdNewMark:
    case kCmdNewMarkToolbar:
      doc->NewMark();
      break;
    case kCmdNewRoute:
      doc->NewRoute();
      break;
    case kCmdDrawTrack:
      doc->NewTrack();
      break;
    case kCmdAddText:
      doc->NewText();
      break;
    default:
      return;
  }
  // The new object takes the next click wherever it falls.
  RefreshEditMode();
  UpdateCursorAtPointer();
}

bool COstrelView::OnUpdateCommand(int id, CCmdUI& ui) {
  // The edit mode is refreshed first so the checked states reflect the current editing.
  RefreshEditMode();
  if (id == kCmdMapShop) {
    ui.enabled = chart_ != nullptr;
    return true;
  }
  // Ids are tried in order: the map shop, object choices, navigation, chart commands, then the
  // view's own switch.
  if (CommandIdInRange(id, kCmdObjectChoiceFirst, kMaxObjectChoices)) {
    ui.enabled = true;  // the menu returns the choice; the command itself does nothing
    return true;
  }
  if (UpdateNavigationCommand(id, ui) || UpdateChartCommand(id, ui)) return true;
  switch (id) {
    case kCmdDragMap:
      ui.enabled = true;
      // Drag shows as checked while shift dragging is on or nothing is hovered.
      ui.checked = shift_drag_ || !hovered_;
      return true;
    case kCmdNewMark:
    case kCmdNewMarkToolbar:
    case kCmdNewRoute:
    case kCmdDrawTrack:
    case kCmdAddText:
      ui.enabled = HasGeoreferencedChart() && dynamic_cast<COstrelDoc*>(&document_) != nullptr;
      ui.checked = ObjectBeingCreated(id) != nullptr;
      return true;
    case kCmdZoomInAtAnchor:
    case kCmdZoomIn:
      ui.enabled = CanZoomIn();
      return true;
    case kCmdZoomOutAtAnchor:
    case kCmdZoomOut:
      ui.enabled = CanZoomOut();
      return true;
    case kCmdReadOut:
      ui.enabled = dynamic_cast<COstrelDoc*>(&document_) != nullptr;
      ui.checked = ReadOutSetting();
      return true;
    case kCmd3DWorld:
      ui.enabled = true;
      return true;
    case kCmdRouteFlyThrough:
      ui.enabled = ObjectAs<CObjRoute>(CurrentObject()) != nullptr;
      return true;
    case kCmdTrackFlyThrough:
      ui.enabled = ObjectAs<CObjTrack>(CurrentObject()) != nullptr;
      return true;
    case kCmdExportImage:
    case kCmdPrintMap:
    case kCmdFilePrint:
      ui.enabled = chart_ != nullptr;
      return true;
    case kCmdPrintRoute:
      ui.enabled = HasGeoreferencedChart() && ObjectAs<CObjRoute>(CurrentObject()) &&
                   ObjectAs<CObjRoute>(CurrentObject())->points().size() > 1;
      return true;
    case kCmdPrintTrack:
      ui.enabled = HasGeoreferencedChart() && ObjectAs<CObjTrack>(CurrentObject()) &&
                   ObjectAs<CObjTrack>(CurrentObject())->points().size() > 1;
      return true;
    case kCmdPrintPages:
    case kCmdPrintPreview:
      ui.enabled = chart_ != nullptr && print_area_mode_ && !boxes_.empty();
      return true;
    case kCmdRemovePage:
      ui.enabled = print_area_mode_ && active_box_ != nullptr;
      return true;
    case kCmdCancelPrint:
      ui.enabled = print_area_mode_;
      return true;
    default:
      return false;
  }
}

bool COstrelView::OnCommand(int id) {
  CCmdUI ui;
  // Ids this view doesn't know return false. Known but disabled commands return true without
  // acting.
  if (!OnUpdateCommand(id, ui)) return false;
  if (!ui.enabled) return true;  // known, but nothing to do now
  switch (id) {
    case kCmdMapShop: {
      double north = 0.0, south = 0.0, east = 0.0, west = 0.0;
      std::vector<GeoPoint> area;
      // The corners run clockwise from north-west. If the visible area cannot be found, an empty
      // area is passed on.
      if (GetVisibleArea(north, south, east, west))
        area = {{north, west}, {north, east}, {south, east}, {south, west}};
      ChooseMapsForArea(area, false);
      break;
    }
    case kCmdDragMap:
      EndObjectEditing(CurrentObject());
      break;
    case kCmdNewMark:
    case kCmdNewMarkToolbar:
    case kCmdNewRoute:
    case kCmdDrawTrack:
    case kCmdAddText:
      OnCreateObject(id);
      break;
    case kCmdZoomInAtAnchor:
      ZoomIn();
      break;
    case kCmdZoomOutAtAnchor:
      ZoomOut();
      break;
    case kCmdZoomIn:
      // The plain zoom commands first move the anchor to the window centre; the at-anchor commands
      // keep the anchor, such as the point RestorePlace sets.
      anchor_ = ClientCentre();
      ZoomIn();
      break;
    case kCmdZoomOut:
      anchor_ = ClientCentre();
      ZoomOut();
      break;
    case kCmdReadOut:
      if (auto* doc = dynamic_cast<COstrelDoc*>(&document_)) {
        doc->set_read_out_at_cursor(!doc->read_out_at_cursor());
        // The tip follows the new read-out setting.
        tip_active_ = doc->read_out_at_cursor();
      }
      break;
    case kCmd3DWorld:
      On3DWorld();
      break;
    case kCmdRouteFlyThrough:
      OnRouteFlyThrough();
      break;
    case kCmdTrackFlyThrough:
      OnTrackFlyThrough();
      break;
    case kCmdExportImage:
      OnExportImage();
      break;
    case kCmdPrintMap:
      OnPrintMap();
      break;
    case kCmdFilePrint:
      // Pages laid out: print them; else lay out a page over the window first.
      if (print_area_mode_ && !boxes_.empty())
        PrintPages(false);
      else
        OnPrintMap();
      break;
    case kCmdPrintRoute:
    case kCmdPrintTrack:
      OnPrintObject();
      break;
    case kCmdPrintPages:
    case kCmdPrintPreview:
      PrintPages(id == kCmdPrintPreview);
      break;
    case kCmdRemovePage:
      RemoveActivePrintBox();
      break;
    case kCmdCancelPrint:
      SetPrintAreaMode(false);
      break;
    default:
      // Else an object choice: the menu hands the choice back itself.
      if (!OnNavigationCommand(id)) OnChartCommand(id);
      break;
  }
  return true;
}
