/*
 * Drives the marks list. Populate orders the manager's marks by the saved sort setting. GetRowText
 * shows each mark's name and creation date, plus its range and bearing when the own position is
 * known. Menus are built from rows of text, callback and state, and every callback receives the
 * delegate as void*. current_ holds the mark that the row menu or selection refers to; OnEvent
 * clears it when that mark goes away and flags the list for a rebuild on any mark event.
 */
#include "viewer_lib/mark_list_delegate.h"

#include "app/time_value.h"
#include "core/ui/message_boxes.h"
#include "geodesy/default_units.h"
#include "overlays/model/mark_manager.h"
#include "overlays/model/overlay_time.h"
#include "viewer_lib/overlay_list_rows.h"
#include "viewer_lib/overlay_sync.h"

namespace {

// Menu callbacks get the delegate as void*; it must point at a CMarkListDelegate, as
// BuildListSheet is given this.
CMarkListDelegate& Self(void* delegate) { return *static_cast<CMarkListDelegate*>(delegate); }

// Hands AskYesNo the delegate and the shared delete-all operation for the manager's marks, under a
// yes/no question.
void DeleteAll(void* delegate) {
  AskYesNo(Self(delegate).owner, delegate, "Delete All Marks", "Are you sure?",
           overlay_list_rows::DeleteAll<&CMarkManager::marks, &CMarkManager::DeleteMark>, nullptr);
}

void SaveAll(void* delegate) {
  overlay_list_rows::SaveAll<&CMarkManager::marks>(Self(delegate).owner, "marks.gpx");
}

void Load(void* delegate) { LoadSavedData(Self(delegate).owner); }

using overlay_list_rows::ForAll;
using overlay_list_rows::Sort;
void Sync(void* delegate) { OverlaySync_Run(Self(delegate).owner); }

// Each row's operation receives the delegate. The paired ForAll rows call one manager method with
// true or false. "Make all syncable" passes false to SetAllMarksNotSyncable, and "Make all
// non-syncable" passes true.
const COverlayListMenuRow kListMenu[] = {
    {"Delete all marks", DeleteAll, CActionSheetMenu::kRowDestructive},
    {"Save all marks", SaveAll, CActionSheetMenu::kRowShown},
    {"Load saved data", Load, CActionSheetMenu::kRowShown},
    {"Lock all marks", ForAll<&CMarkManager::LockAllMarks, true>, CActionSheetMenu::kRowShown},
    {"Unlock all marks", ForAll<&CMarkManager::LockAllMarks, false>, CActionSheetMenu::kRowShown},
    {"Show all marks", ForAll<&CMarkManager::ShowAllMarks, true>, CActionSheetMenu::kRowShown},
    {"Hide all marks", ForAll<&CMarkManager::ShowAllMarks, false>, CActionSheetMenu::kRowShown},
    {"Make all syncable", ForAll<&CMarkManager::SetAllMarksNotSyncable, false>,
     CActionSheetMenu::kRowShown},
    {"Make all non-syncable", ForAll<&CMarkManager::SetAllMarksNotSyncable, true>,
     CActionSheetMenu::kRowShown},
    {"Sort", Sort, CActionSheetMenu::kRowShown},
    {"Cloud Sync", Sync, CActionSheetMenu::kRowShown},
};

void ViewCurrent(void* delegate) {
  if (COverlayMark* object = Self(delegate).current()) ShowInCurrentView(*object);
}

// Acts on the mark last recorded by OnSelectRow or BuildRowMenu. Nothing happens without such a
// mark or without a manager.
void DeleteCurrent(void* delegate) {
  COverlayMark* mark = Self(delegate).current();
  CMarkManager* manager = CMarkManager::Instance();
  if (mark != nullptr && manager != nullptr) manager->DeleteMark(mark);
}

}  // namespace

// With no manager the list is left unchanged, yet needs_rebuild is still cleared.
void CMarkListDelegate::Populate(std::vector<COverlayObject*>& list) {
  if (const CMarkManager* manager = CMarkManager::Instance()) {
    SortMarksForList(manager->marks, CMarkManager::Settings().sort, manager->own_position(),
                     list);
  }
  needs_rebuild = false;
}

void CMarkListDelegate::GetRowText(COverlayObject& object, COverlayListRow& row) {
  auto& mark = static_cast<COverlayMark&>(object);
  row.title = mark.name;
  row.detail = "  " + FormatShortDate(TimeTo1970(mark.created));
  const CMarkManager* manager = CMarkManager::Instance();
  // Range and bearing are added only when the own position is known (non-zero north factor). The
  // detail then reads two spaces, the date, the range and the bearing, each in the global units.
  if (manager != nullptr && manager->own_position().north_factor() != 0.0) {
    const RangeBearing rb = manager->own_position().DistanceBearingTo(mark.latitude, mark.longitude);
    row.detail += ' ';
    CDefaultUnits::Global().AppendValueText(rb.range_metres, row.detail);
    row.detail += ' ';
    CDefaultUnits::Global().AppendBearingText(static_cast<float>(rb.bearing_degrees), row.detail);
  }
  row.flag = true;
}

void CMarkListDelegate::OnSelectRow(COverlayListView*, COverlayObject* object) {
  current_ = static_cast<COverlayMark*>(object);
}

void CMarkListDelegate::ShowListMenu(QWidget*) { ShowListSheet(*BuildListMenu()); }

void CMarkListDelegate::ShowRowMenu(QWidget*, COverlayObject* object) {
  if (object != nullptr) ShowListSheet(*BuildRowMenu(static_cast<COverlayMark&>(*object)));
}

std::unique_ptr<CActionSheetMenu> CMarkListDelegate::BuildListMenu() {
  return BuildListSheet("Marks menu", kListMenu, std::size(kListMenu), this);
}

std::unique_ptr<CActionSheetMenu> CMarkListDelegate::BuildRowMenu(COverlayMark& mark) {
  // Recorded first, because the View and Delete callbacks receive only the delegate and find the
  // mark through current(). The Edit row has no operation.
  current_ = &mark;
  const COverlayListMenuRow rows[] = {
      {"Edit", nullptr, CActionSheetMenu::kRowShown},
      {"View", ViewCurrent, CActionSheetMenu::kRowShown},
      {"Delete", DeleteCurrent, CActionSheetMenu::kRowDestructive},
  };
  return BuildListSheet(mark.name, rows, std::size(rows), this);
}

void CMarkListDelegate::OnEvent(COverlayObject& object) {
  // Dropping current_ when its mark is going away keeps the row callbacks from reaching a
  // destroyed mark. Any mark event, whatever its object, flags the list for rebuilding.
  if (&object == current_ && object.change_code == COverlayObject::kGoingAway) current_ = nullptr;
  if (object.kind == COverlayObject::kMark) needs_rebuild = true;
}
