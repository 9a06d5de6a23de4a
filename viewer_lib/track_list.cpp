/*
 * Builds the track list's action-sheet menu and the text shown in each track's list row. The table
 * of menu rows pairs each label with a free function that takes an opaque context, which some of
 * them cast back to the owning widget. Most of these functions act on the tracks held by the track
 * manager singleton and return early or do nothing when it is absent. BuildListMenu passes the
 * table to BuildListSheet, and GetRowText fills a row's title and detail.
 */
#include "viewer_lib/track_list.h"

#include "app/app_common.h"
#include "app/time_value.h"
#include "core/ui/message_boxes.h"
#include "geodesy/default_units.h"
#include "overlays/model/overlay_time.h"
#include "overlays/model/track_manager.h"
#include "viewer_lib/overlay_gpx_file.h"
#include "viewer_lib/overlay_share.h"
#include "viewer_lib/overlay_sync.h"

namespace {

// Menu actions receive their context as void*, and this treats it as the owning widget.
QWidget* Owner(void* context) { return static_cast<QWidget*>(context); }

void DeleteAll(void* context) {
  AskYesNo(Owner(context), context, "Delete All Tracks", "Are you sure?",
           [](void*, int) {
             CTrackManager* manager = CTrackManager::Instance();
             if (manager == nullptr) return;
             // The deleted check keeps tracks that were already deleted from being handed to
             // DeleteTrack again.
             for (size_t i = 0; i < manager->tracks.size(); ++i) {
               COverlayTrack* track = manager->tracks[i].get();
               if (!track->deleted) manager->DeleteTrack(track);
             }
           },
           nullptr);
}

void SaveAll(void* context) {
  ShareFile(Owner(context), std::make_unique<CShareItem>("tracks.gpx", [](const std::string& path) {
              GpxWriter writer;
              // A failed open makes the share callback report false; otherwise Close decides the
              // result, and a missing manager still yields a file with no tracks.
              if (!writer.Open(path)) return false;
              if (CTrackManager* manager = CTrackManager::Instance()) {
                for (const auto& track : manager->tracks) {
                  if (!track->deleted) writer.Write(*track);
                }
              }
              return writer.Close();
            }));
}

void Load(void* context) { LoadSavedData(Owner(context)); }

// One template serves both the show and hide rows; each non-deleted track is re-announced as
// appeared after its live flag changes.
template <bool Show>
void ShowAll(void*) {
  CTrackManager* manager = CTrackManager::Instance();
  if (manager == nullptr) return;
  for (const auto& track : manager->tracks) {
    if (track->deleted) continue;
    track->live = Show;
    track->AnnounceSections(COverlayObject::kAppeared);
  }
}

template <bool NotSyncable>
void SetNotSyncable(void*) {
  if (CTrackManager* manager = CTrackManager::Instance()) {
    // Unlike the other bulk actions, this also sets the flag on deleted tracks.
    for (const auto& track : manager->tracks) track->not_syncable = NotSyncable;
  }
}

void Sort(void*) { ShowListSheet(*BuildSortSheet()); }
void Sync(void* context) { OverlaySync_Run(Owner(context)); }

// Rows appear in this order, and std::size keeps the count passed to BuildListSheet in step with
// the table.
const COverlayListMenuRow kListMenu[] = {
    {"Delete all tracks", DeleteAll, CActionSheetMenu::kRowDestructive},
    {"Save all tracks", SaveAll, CActionSheetMenu::kRowShown},
    {"Load saved data", Load, CActionSheetMenu::kRowShown},
    {"Show all tracks", ShowAll<true>, CActionSheetMenu::kRowShown},
    {"Hide all tracks", ShowAll<false>, CActionSheetMenu::kRowShown},
    {"Make all tracks syncable", SetNotSyncable<false>, CActionSheetMenu::kRowShown},
    {"Make all tracks non-syncable", SetNotSyncable<true>, CActionSheetMenu::kRowShown},
    {"Sort", Sort, CActionSheetMenu::kRowShown},
    {"Cloud Sync", Sync, CActionSheetMenu::kRowShown},
};

}  // namespace

std::unique_ptr<CActionSheetMenu> CTrackList::BuildListMenu(QWidget* owner) {
  return BuildListSheet("Tracks menu", kListMenu, std::size(kListMenu), owner);
}

void CTrackList::GetRowText(COverlayTrack& track, COverlayListRow& row) {
  row.title = track.name;
  row.flag = false;
  // A track without points gets only a placeholder detail, with no date, length or duration.
  if (!track.HasPoints()) {
    row.detail = "Empty track";
    return;
  }
  // The detail reads as two spaces, then the date, length and duration separated by commas, with
  // length in the global default units.
  row.detail = "  " + FormatShortDate(TimeTo1970(track.created)) + ", ";
  CDefaultUnits::Global().AppendValueText(track.GetLength(), row.detail);
  row.detail += ", ";
  row.detail += CAppCommon::FormatDuration(static_cast<int64_t>(track.GetDuration()));
}
