/*
 * Implements the base overlay object and the program-wide state all objects share. The constructor
 * takes its creation time, document and undo step from file-scope state that the scope classes at
 * the end set. Each object's id and created time are counted in its document's tables through
 * HoldId/HoldTime, and the matching Drop calls undo that whenever they change or the object dies.
 * Deletion runs from Delete through DeleteByUser (lock, question, undo step) to DeleteNow, which
 * takes the object out of its document's list and releases it. DeleteTogether gathers what those
 * releases delete in turn, so the list is walked once per round.
 */
#include "overlays/ostrel_object.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/app_common.h"
#include "core/ui/dialog_f1_help.h"
#include "core/ui/message_boxes.h"
#include "overlays/category.h"
#include "overlays/collection_index.h"
#include "overlays/mapped_object.h"
#include "overlays/overlay_archive.h"
#include "overlays/transient_objects.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/ui/message_box.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/window_messages.h"

const OverlayClass COstrelObject::kClass("COstrelObject", kOverlaySchema, nullptr, nullptr);

namespace {

// The one selected object of the whole program; Deselect and the destructor clear it, so it never
// outlives its object.
COstrelObject* g_selected = nullptr;
bool g_notifications = true;
// Counted by NotifyChange even while g_notifications is off.
uint64_t g_change_count = 0;
// Read by every constructor; CCurrentOwnerScope saves and restores it.
COstrelDocBase* g_current_document = nullptr;
// Pre-incremented in the constructor, so the first object gets serial 1 and no serial repeats
// within a run.
uint64_t g_last_serial = 0;
// Optional because 0 is a valid cached id: empty means not yet computed or set.
std::optional<uint32_t> g_installation_id;
std::optional<int32_t> g_creation_time;  // set by CCreationTimeScope

// The program-wide tables below are never destroyed, so that objects still alive at exit may
// leave them.
OverlayUndoHook& UndoHookSlot() {
  // Holds empty functions until SetUndoHook, so every caller tests a function before calling it.
  static auto* hook = new OverlayUndoHook;
  return *hook;
}

void HoldId(COstrelDocBase* document, uint64_t id) {
  // Id 0 means no id yet and is never counted; only the low 32 bits go in, which is the half
  // GetUniqueId checks.
  if (id != 0 && document) document->ObjectIds().Add(static_cast<uint32_t>(id));
}

void DropId(COstrelDocBase* document, uint64_t id) {
  // Keeps exactly HoldId's conditions so that each Add is undone by one Remove.
  if (id != 0 && document) document->ObjectIds().Remove(static_cast<uint32_t>(id));
}

void HoldTime(COstrelDocBase* document, int32_t time) {
  // Unlike ids, a time of 0 is counted too; the cast to uint32_t keeps negative times distinct.
  if (document) document->ObjectTimes().Add(static_cast<uint32_t>(time));
}

void DropTime(COstrelDocBase* document, int32_t time) {
  if (document) document->ObjectTimes().Remove(static_cast<uint32_t>(time));
}

// The view targets of the objects that have one.
struct ViewTarget {
  CLatLon position;
  // -1 means no distance, matching view_target_distance's answer for objects without a target.
  float distance = -1.0f;
};
std::unordered_map<const COstrelObject*, ViewTarget>& ViewTargets() {
  // Keyed by object address; an entry exists exactly while the object's has_view_target_ is set,
  // which is what lets view_target use at().
  static auto* targets = new std::unordered_map<const COstrelObject*, ViewTarget>;
  return *targets;
}

// Keeps the low 32 bits of the clock; going through uint32_t makes the wrap to a negative int32_t
// well defined.
int32_t Now32() { return static_cast<int32_t>(static_cast<uint32_t>(vd::os::NowSeconds1970())); }

// A stable number for this machine that does not give its machine id away: a salted FNV-1a
// hash of /etc/machine-id, 0 when there is none.
uint32_t MachineInstallationId() {
  std::string machine_id;
  // A missing, unreadable or blank file gives 0, which InstallationId caches like any other value.
  if (!vd::os::ReadWholeFile("/etc/machine-id", machine_id)) return 0;
  // Trailing newlines and spaces are stripped so the hash does not depend on how the file ends.
  while (!machine_id.empty() && (machine_id.back() == '\n' || machine_id.back() == ' ')) {
    machine_id.pop_back();
  }
  if (machine_id.empty()) return 0;
  // The 32-bit FNV offset basis and prime; the literal prefix is hashed first, then the machine
  // id, without a terminating zero.
  uint32_t hash = 2166136261u;
  for (const char c : "vardune overlay objects " + machine_id) {
    hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  }
  return hash;
}

}  // namespace

// modified is initialized from created, which works because created is declared before it;
// HoldTime runs in the body once document_ is set.
COstrelObject::COstrelObject()
    : created(g_creation_time ? *g_creation_time : Now32()),
      modified(created),
      document_(g_current_document),
      undo_stamp(UndoHookSlot().current_step ? UndoHookSlot().current_step() : 0),
      serial_(++g_last_serial) {
  HoldTime(document_, created);
}

const OverlayClass& COstrelObject::GetRuntimeClass() const { return kClass; }

// Global references to the object (selection, view target, transient registry, the document's
// current object) are cleared first; then the category reference and the document's id and time
// counts are given back.
COstrelObject::~COstrelObject() {
  if (g_selected == this) g_selected = nullptr;
  if (has_view_target_) ViewTargets().erase(this);
  ForgetTransient(*this);
  if (document_) document_->ForgetCurrentObject(this);
  if (category_) category_->Release();
  DropId(document_, id_);
  DropTime(document_, created);
}

// Recovers the owning object from the field's offset, valid because created is the only
// CObjectTime; it then moves the document's count from the old time to the new one.
void CObjectTime::Changed(int32_t old) {
  // The field is an object's created time: the object is found from where the field lies in it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  constexpr size_t kOffset = offsetof(COstrelObject, created);
#pragma GCC diagnostic pop
  const auto* object =
      reinterpret_cast<const COstrelObject*>(reinterpret_cast<const char*>(this) - kOffset);
  DropTime(object->document_, old);
  HoldTime(object->document_, value_);
}

// Storing writes every field; loading reads the same order, with fields that later schemas added
// read only from records of those schemas.
void COstrelObject::Serialize(COverlayArchive& archive) {
  if (archive.IsStoring()) {
    archive.WriteString(name);
    archive.WriteInt32(created);
    archive.WriteInt32(modified);
    archive.WriteBool(locked);
    archive.WriteBool(visible);
    archive.WriteInt32(style);
    archive.WriteObject(category_);
    archive.WriteInt32(undo_stamp);
    archive.WriteInt32(redo_stamp);
    archive.WriteId(id_);
    return;
  }
  const uint16_t schema = archive.GetObjectSchema();
  archive.ReadString(name);
  created = archive.ReadInt32();
  modified = archive.ReadInt32();
  locked = archive.ReadBool();
  visible = archive.ReadBool();
  style = archive.ReadInt32();
  // Equal names share one category, whatever the file stored.
  if (schema >= 16) ReplaceCategory(archive.ReadSharedCategory());
  // Records before schema 24 keep the constructed stamps: the current undo step and 0.
  if (schema >= 24) {
    undo_stamp = archive.ReadInt32();
    redo_stamp = archive.ReadInt32();
  }
  // Goes through SetUniqueId so the document's id table moves from the old id to the loaded one.
  if (schema >= 26) SetUniqueId(archive.ReadId());
  // short_name is reset to the full name on every load.
  short_name = name;
  // Older files have no layer byte in the style.
  if (static_cast<uint32_t>(style) < 100) {
    // Example: style 3 becomes 0x03000000, layer 3 in the high byte; values of 100 and more, and
    // negative ones, are left alone.
    style = static_cast<int32_t>(static_cast<uint32_t>(style) << 24);
  }
}

void COstrelObject::SetVisible(bool value) { visible = value; }

// Returns false with the four outputs untouched.
bool COstrelObject::GetBounds(double&, double&, double&, double&) const { return false; }

bool COstrelObject::IsExportable() const { return true; }

bool COstrelObject::CollectForExport(ObjectList& list) {
  // A CollectionIndex attached to the list answers membership instead of the linear search; a
  // duplicate returns false and leaves the list unchanged.
  if (CollectionIndex* index = CollectionIndex::Of(list)) return index->Add(this);
  if (std::find(list.begin(), list.end(), this) != list.end()) return false;
  list.push_back(this);
  return true;
}

bool COstrelObject::CollectForUndo(ObjectList& list) {
  // The qualified call keeps the base behaviour even when a derived class overrides
  // CollectForExport.
  return COstrelObject::CollectForExport(list);
}

void COstrelObject::Select(bool notify) {
  // The previous selection's Deselect runs (virtually) before this object takes over; selecting
  // the selected object again skips it but still notifies.
  if (g_selected && g_selected != this) g_selected->Deselect();
  g_selected = this;
  if (notify) NotifyChange(kChangeSelected);
}

void COstrelObject::Deselect() {
  if (g_selected == this) g_selected = nullptr;
}

bool COstrelObject::IsSameObject(const COstrelObject& other) const {
  // Classes compare by the address of their OverlayClass; objects without ids fall back to created
  // time and name.
  if (&other.GetRuntimeClass() != &GetRuntimeClass()) return false;
  if (id_ != 0 && id_ == other.id_) return true;
  return created == other.created && name == other.name;
}

// Delete(false) skips the lock check, the question and the undo step.
int COstrelObject::Delete(bool ask) { return ask ? DeleteByUser(true) : DeleteNow(); }

int COstrelObject::DeleteByUser(bool ask_first) {
  if (locked) {
    FormatMessageBox(vd::ui::kMbIconInformation, "Object is locked");
    return kDeleteRefused;
  }
  // Only objects with a category and a non-empty name are asked about and get an undo step; others
  // are deleted straight away.
  if (category_ && !name.empty()) {
    if (ask_first) {
      const int answer = FormatMessageBox(vd::ui::kMbOkCancel | vd::ui::kMbIconQuestion,
                                          "Delete the %s: \"%s\"\nAre you sure?",
                                          CCategory::GetNameOr(category_).c_str(), name.c_str());
      // Any answer but OK, such as Cancel, is returned as it stands and the object stays.
      if (answer != vd::ui::kIdOk) return answer;
    }
    // Saved before DeleteNow, while the object is still in its list.
    if (UndoHookSlot().save_for_object) UndoHookSlot().save_for_object(*this);
  }
  return DeleteNow();
}

namespace {

// While the release of an object deleted from a document's list runs, the objects it takes
// with it (the marks only a route used) are gathered here and leave the list together
// afterwards, in one walk of it, instead of each one searching the whole list: deleting a
// route of many points costs what it holds, not its square.
struct DeletionBatch {
  // DeleteNow joins the batch only for deletions from this same list.
  ObjectList* list = nullptr;
  ObjectSet going;
};
// Non-null while DeleteTogether runs; nested calls join the batch under way.
DeletionBatch* g_deletion_batch = nullptr;

// Runs delete_all with the objects deleted from the list meanwhile gathered; then takes them
// out of the list in one walk and releases them (and so what they take along).
void DeleteTogether(ObjectList& list, const std::function<void()>& delete_all) {
  if (g_deletion_batch) {
    delete_all();  // the batch under way gathers what goes
    return;
  }
  DeletionBatch batch{&list, {}};
  g_deletion_batch = &batch;
  // Clears the batch pointer on every exit from the function, a throw included.
  struct Reset {
    ~Reset() { g_deletion_batch = nullptr; }
  } reset;
  delete_all();
  // Rounds continue until nothing more is gathered. Example: deleting a route gathers its marks in
  // round one; if releasing a mark deletes something else, that goes in round two.
  while (batch.going.size() > 0) {
    // Swapped out so deletions made by the releases below go into a fresh set, not the one being
    // read.
    const ObjectSet going = std::exchange(batch.going, ObjectSet{});
    ObjectList gone;
    for (auto it = list.begin(); it != list.end();) {
      if (going.contains(*it)) {
        gone.push_back(*it);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
    for (COstrelObject* released : gone) released->Release();  // may gather more
  }
}

// DeleteNow has already removed the object; its release runs in a batch so what it takes along
// leaves the list in one walk.
void ReleaseTakingAlong(COstrelObject& object, ObjectList& list) {
  DeleteTogether(list, [&object] { object.Release(); });
}

}  // namespace

int COstrelObject::DeleteNow() {
  // Sent before removal, while the object is still in its list and alive.
  NotifyChange(kChangeDeleted);
  ObjectList* list = document_ ? document_->GetObjectList() : nullptr;
  if (!list) return kDeleteNotInList;
  if (g_deletion_batch && g_deletion_batch->list == list) {
    // Leaves the list (and is released) once, when the batch ends.
    return g_deletion_batch->going.insert(this) ? kDeleted : kDeleteNotInList;
  }
  // From the end: the objects deleted in numbers (an import undone) were appended last.
  const auto entry = std::find(list->rbegin(), list->rend(), this);
  if (entry == list->rend()) return kDeleteNotInList;
  // std::next(entry).base() is the forward iterator of the element the reverse iterator points at.
  list->erase(std::next(entry).base());
  // Drops the list's reference: the object may be destroyed on return.
  ReleaseTakingAlong(*this, *list);
  return kDeleted;
}

void COstrelObject::SetLocked(bool value) {
  locked = value;
  NotifyChange(kChangeEditState);
}

bool COstrelObject::WriteGpx(std::string&) { return true; }

bool COstrelObject::WriteText(std::string&) { return true; }

bool COstrelObject::ReadText(std::string_view) { return true; }

void COstrelObject::PrepareView(CMappedObject&, COldQuickChart*, CRubberBand&) {}

void COstrelObject::Draw(vd::ui::Surface&, vd::ui::Graphics&, CMappedObject&, bool) {}

bool COstrelObject::HitTest(const vd::ui::Point& chart_point, CMappedObject& mapped,
                            int zoom_step) {
  return mapped.HitTest(chart_point, zoom_step);
}

bool COstrelObject::OnLButtonDown(const CLatLon&, CMappedObject*) {
  // Only an unselected object selects, so repeated clicks send no extra code 3.
  if (!IsSelected()) Select(true);
  return true;
}

bool COstrelObject::OnLButtonUp(const CLatLon&) { return false; }

bool COstrelObject::OnMouseMove(const CLatLon&) { return false; }

bool COstrelObject::OnDoubleClick(const CLatLon&) {
  if (document_) document_->ShowObjectPanes();
  // Deselecting before reselecting makes Select send code 3 again, now that the panes are shown.
  if (COstrelObject* selected = GetSelected(document_)) {
    selected->Deselect();
    selected->Select(true);
  }
  return true;
}

bool COstrelObject::OnContextMenu(COstrelViewBase* view, const vd::ui::Point& client_point) {
  // Without a menu id or a view nothing is selected and false is returned.
  if (context_menu_id == 0 || !view) return false;
  if (!IsSelected()) Select(true);
  const std::unique_ptr<vd::ui::PopupMenu> menu = view->LoadContextMenu(context_menu_id);
  if (!menu) return false;
  OnInitPopupMenu(*menu);
  // The command chosen may delete this object: nothing of it is used afterwards.
  view->TrackContextMenu(*menu, client_point);
  return true;
}

bool COstrelObject::OnKeyDown(int) { return false; }

bool COstrelObject::GetStatusText(std::string&, const CLatLon&, CMappedObject*) { return false; }

void COstrelObject::CentreInView() {}

void COstrelObject::SetViewTarget(double lat, double lon, float distance) {
  // operator[] adds or replaces the entry; the flag tells the destructor to erase it.
  ViewTargets()[this] = {{lat, lon}, distance};
  has_view_target_ = true;
  NotifyChange(kChangeViewTarget);
}

CLatLon COstrelObject::view_target() const {
  return has_view_target_ ? ViewTargets().at(this).position : CLatLon();
}

float COstrelObject::view_target_distance() const {
  return has_view_target_ ? ViewTargets().at(this).distance : -1.0f;
}

void COstrelObject::OnInitPopupMenu(vd::ui::PopupMenu&) {}

std::unique_ptr<CDialogF1Help> COstrelObject::CreatePropsDialog(QWidget*) { return nullptr; }

bool COstrelObject::MayBeHidden() const { return true; }

bool COstrelObject::IsSelectable() const { return true; }

void COstrelObject::DrawAtZoom(vd::ui::Surface& dc, vd::ui::Graphics& graphics,
                               CMappedObject& mapped, int, bool quick_draw) {
  // The base ignores the zoom shift.
  Draw(dc, graphics, mapped, quick_draw);
}

bool COstrelObject::OnKeyDownAt(int key, const CLatLon&) { return OnKeyDown(key); }

bool COstrelObject::OnContextMenuAt(const CLatLon&, COstrelViewBase* view,
                                    const vd::ui::Point& client_point) {
  return OnContextMenu(view, client_point);
}

void COstrelObject::Release() {
  // Uses <= 0, so an object never given an AddRef (count 0) is destroyed by its first Release;
  // delete goes to the arena operator.
  if (--ref_count_ <= 0) delete this;
}

void COstrelObject::NotifyChange(int code) {
  if (!document_) return;
  // The count and the modified stamp change even while notifications are off; the views hear
  // first, then the data panes.
  if (code != kChangeSelected && code != kChangeViewTarget) ++g_change_count;
  if (code == kChangeModified) modified = Now32();
  if (!g_notifications) return;
  document_->UpdateAllViews(nullptr, code, this);
  if (CAppCommon* app = CAppCommon::Instance()) app->BroadcastToDataWindows(this, code);
}

void COstrelObject::SetNotificationsEnabled(bool enabled) { g_notifications = enabled; }

uint64_t COstrelObject::ChangeCount() { return g_change_count; }

bool COstrelObject::NotificationsEnabled() { return g_notifications; }

// Example: with time T and random r in 0..0x7FFF, low is T ^ (r << 16), then raised past 0 and
// every value the document already counts. The id is kept in id_, so later calls return it
// unchanged.
uint64_t COstrelObject::GetUniqueId() {
  if (id_ != 0) return id_;
  const uint32_t time = static_cast<uint32_t>(vd::os::NowSeconds1970());
  const uint32_t random = static_cast<uint32_t>(std::rand()) & 0x7FFF;
  // Objects made in the same second (an import, a bulk export) would share the time; the next
  // free value keeps each id unique in the document.
  uint32_t low = time ^ (random << 16);
  if (document_) {
    const IdMultiset& used = document_->ObjectIds();
    while (low == 0 || used.Contains(low)) ++low;
  } else if (low == 0) {
    low = 1;
  }
  // SetUniqueId counts the new id in the document, so later calls step past it.
  SetUniqueId(static_cast<uint64_t>(InstallationId()) << 32 | low);
  return id_;
}

void COstrelObject::SetUniqueId(uint64_t id) {
  // Drops the old id before holding the new one; dropping 0 does nothing.
  DropId(document_, id_);
  id_ = id;
  HoldId(document_, id_);
}

void COstrelObject::SetInstallationId(uint32_t id) { g_installation_id = id; }

uint32_t COstrelObject::InstallationId() {
  // Computed once, lazily; a 0 result is cached like any other.
  if (!g_installation_id) g_installation_id = MachineInstallationId();
  return *g_installation_id;
}

void COstrelObject::SetCategory(const std::string& category_name) {
  // Unlike the pointer overload, no AddRef is taken here; the result goes to ReplaceCategory as it
  // comes.
  ReplaceCategory(CCategory::FindOrCreate(category_name));
}

void COstrelObject::SetCategory(CCategory* category) {
  // AddRef first, so passing the current category keeps its count above zero while the previous
  // one is released.
  if (category) category->AddRef();
  ReplaceCategory(category);
}

void COstrelObject::ReplaceCategory(CCategory* category) {
  CCategory* previous = category_;
  category_ = category;
  if (previous) previous->Release();
}

bool COstrelObject::IsSelected() const { return g_selected == this; }

COstrelObject* COstrelObject::GetSelected(const COstrelDocBase* document) {
  // A null document accepts the selection of any document.
  if (!g_selected || (document && g_selected->document_ != document)) return nullptr;
  return g_selected;
}

void COstrelObject::SetDocument(COstrelDocBase* document) {
  // Moves the id and time counts from the old document to the new one.
  DropId(document_, id_);
  DropTime(document_, created);
  document_ = document;
  HoldId(document_, id_);
  HoldTime(document_, created);
}

COstrelDocBase* COstrelObject::CurrentDocument() { return g_current_document; }

void COstrelObject::SetCurrentDocument(COstrelDocBase* document) { g_current_document = document; }

void COstrelObject::SetUndoHook(OverlayUndoHook hook) { UndoHookSlot() = std::move(hook); }

const OverlayUndoHook& COstrelObject::UndoHook() { return UndoHookSlot(); }

void COstrelObject::SaveUndoStepFor(COstrelObject& object) {
  const OverlayUndoHook& hook = UndoHook();
  if (hook.save_for_object) hook.save_for_object(object);
}

int32_t COstrelObject::ShiftByZoom(int step) const {
  // Example: tolerance 8 gives 32 at step 2 and 2 at step -2. Shifts are capped at 31, and left
  // shifts are done in 64 bits and clamped, so 8 << 31 gives INT32_MAX.
  if (step < 0) return hit_tolerance >> std::min(-step, 31);
  const int64_t shifted = static_cast<int64_t>(hit_tolerance) << std::min(step, 31);
  return static_cast<int32_t>(std::clamp<int64_t>(shifted, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

void DeleteMarkedObjects(const ObjectList& list) {
  COstrelObject::SetNotificationsEnabled(false);
  // The references keep every listed object alive while deletions release others (a route its
  // marks), so each can still be checked; the final Release may destroy them.
  for (COstrelObject* object : list) object->AddRef();
  const auto owner_of = [](const COstrelObject* object) -> ObjectList* {
    COstrelDocBase* document = object->document();
    return document ? document->GetObjectList() : nullptr;
  };
  // The objects leave the document together at the end: nothing leaves it meanwhile, so what
  // it held at the start tells what to delete, and a chosen category of many objects costs
  // what they hold, not their square.
  ObjectList* owner = list.empty() ? nullptr : owner_of(list.front());
  const ObjectSet held = owner ? ObjectSet(owner->begin(), owner->end()) : ObjectSet();
  const auto delete_each = [&] {
    for (COstrelObject* object : list) {
      const ObjectList* its = owner_of(object);
      if (its && (its == owner ? held.contains(object)
                               : std::find(its->begin(), its->end(), object) != its->end())) {
        object->Delete(false);
      }
    }
  };
  // With an empty list or no owning list, deletions run unbatched.
  if (owner) {
    DeleteTogether(*owner, delete_each);
  } else {
    delete_each();
  }
  for (COstrelObject* object : list) object->Release();
  RefreshAllOverlayViews();
}

void RefreshAllOverlayViews() {
  COstrelObject::SetNotificationsEnabled(true);
  CAppCommon* app = CAppCommon::Instance();
  if (!app) return;
  // Only the first document's views are told.
  if (COstrelDocBase* document = app->FindFirstDocument()) {
    document->UpdateAllViews(nullptr, 0, nullptr);
  }
  app->BroadcastToDataWindows(nullptr, 0);
}

CCurrentOwnerScope::CCurrentOwnerScope(COstrelDocBase* document)
    : previous_(COstrelObject::CurrentDocument()) {
  COstrelObject::SetCurrentDocument(document);
}

CCurrentOwnerScope::~CCurrentOwnerScope() { COstrelObject::SetCurrentDocument(previous_); }

// previous_ is optional so the no-scope state is restored too.
CCreationTimeScope::CCreationTimeScope(int32_t time) : previous_(g_creation_time) {
  g_creation_time = time;
}

CCreationTimeScope::~CCreationTimeScope() { g_creation_time = previous_; }
