#include "overlays/undo_ring.h"

#include <algorithm>

#include "app/app_common.h"
#include "overlays/collection_index.h"
#include "overlays/icon_library.h"
#include "overlays/ostrel_object.h"
#include "overlays/overlay_file.h"
#include "overlays/transient_objects.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"

namespace {

// Step files store links as they stand: a step must not depend on the folder of the last
// overlay file, which changes between saving and undoing it.
const std::string kAbsoluteLinks;

// Deletes without asking each object of the snapshot that is still in the document list (the
// deletion of one may have taken others with it). The snapshot is walked from its end: the
// objects of a step were mostly appended together, so each is then found near the list's end,
// and a step of many objects costs about as much as it holds, not its square.
void DeleteStillListed(const ObjectList& doomed, ObjectList& document_list) {
  for (COstrelObject* object : doomed) object->AddRef();
  const ObjectSet listed(document_list.begin(), document_list.end());
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    COstrelObject* object = *it;
    if (listed.contains(object) &&
        std::find(document_list.rbegin(), document_list.rend(), object) != document_list.rend()) {
      object->Delete(false);
    }
  }
  for (COstrelObject* object : doomed) object->Release();
}

// The objects of the list and what an edit of them changes, each once. Transient objects are
// no part of a step: an undo leaves them as they are.
ObjectList CollectForUndo(const ObjectList& list) {
  ObjectList collected;
  {
    const ObjectSet none;
    CollectionIndex index(collected, none);
    for (COstrelObject* object : list) {
      if (object) object->CollectForUndo(collected);
    }
  }
  collected.remove_if([](const COstrelObject* object) { return IsTransient(*object); });
  return collected;
}

// The objects of a step file; its icon table has put its icons into the library as it was read
// and is no object of the document.
bool ReadStep(const std::string& path, ObjectList& restored) {
  if (!ReadObjectsFile(path, kAbsoluteLinks, restored)) return false;
  RemoveIconObjects(restored);
  return true;
}

void BeginBulkChange() {
  if (COstrelObject* selected = COstrelObject::GetSelected(nullptr)) selected->Deselect();
  COstrelObject::SetNotificationsEnabled(false);
}

// A failed write leaves no file of that name, so that a step of an earlier run can't stand in.
// A link planted at the name is replaced, never written through. Objects still being placed
// were not there before the step: read back, they would come as placed objects that nobody
// placed (a mark at 0, 0, a track without points), so they are left out; so are transient
// objects that a step made, which a redo would bring back as kept ones. The custom icons the
// marks show travel with them: a step taken before an icon is removed brings it back.
bool WriteStep(const std::string& path, const ObjectList& objects) {
  ObjectList stored;
  for (COstrelObject* object : objects) {
    if (!object->IsBeingPlaced() && !IsTransient(*object)) stored.push_back(object);
  }
  if (WriteObjectsFileWithIcons(path, kAbsoluteLinks, stored, vd::os::Links::kReplace))
    return true;
  vd::os::RemoveFile(path);
  return false;
}

// New objects carry the current step; a confirmed Delete saves a step first.
[[maybe_unused]] const bool g_hooks_installed = [] {
  COstrelObject::SetUndoHook({[] { return CUndoRing::Program().StepForNewObjects(); },
                              [](COstrelObject& object) { SaveUndoForObject(object); },
                              [](const ObjectList& list) { SaveUndoStep(list); }});
  return true;
}();

}  // namespace

CUndoRing::CUndoRing(std::string folder) : folder_(std::move(folder)) {}

CUndoRing& CUndoRing::Program() {
  static CUndoRing ring;
  return ring;
}

std::string CUndoRing::Folder() const {
  if (!folder_.empty()) return folder_;
  if (const CAppCommon* app = CAppCommon::Instance(); app && !app->temp_folder.empty()) {
    return app->temp_folder;
  }
  return vd::os::TempFolder();
}

std::string CUndoRing::UndoFile(int32_t step) const {
  return Folder() + "/undo" + std::to_string(step) + ".vdo";
}

std::string CUndoRing::RedoFile(int32_t step) const {
  return Folder() + "/redo" + std::to_string(step) + ".vdo";
}

std::string CUndoRing::PreparedFile() const { return Folder() + "/undo-prepared.vdo"; }

void CUndoRing::SaveUndoStep(const ObjectList& list) {
  DropPreparedStep();
  const ObjectList collected = CollectForUndo(list);
  CommitStep(collected, WriteStep(UndoFile(undo_step_ + 1), collected));
}

void CUndoRing::CommitStep(const ObjectList& collected, bool written) {
  ++undo_step_;
  if (!written) vd::os::RemoveFile(UndoFile(undo_step_));
  for (COstrelObject* object : collected) object->undo_stamp = undo_step_;
  vd::os::RemoveFile(RedoFile(undo_step_));
  vd::os::RemoveFile(RedoFile(undo_step_ + 1));
  if (undo_step_ > kMaxUndoSteps) vd::os::RemoveFile(UndoFile(undo_step_ - kMaxUndoSteps));
}

void CUndoRing::PrepareUndoStep(const ObjectList& list) {
  DropPreparedStep();
  prepared_ = CollectForUndo(list);
  for (COstrelObject* object : prepared_) object->AddRef();
  prepared_written_ = WriteStep(PreparedFile(), prepared_);
}

void CUndoRing::CommitPreparedStep() {
  const bool written =
      prepared_written_ && vd::os::RenameFile(PreparedFile(), UndoFile(undo_step_ + 1));
  ObjectList collected;
  collected.swap(prepared_);
  CommitStep(collected, written);
  for (COstrelObject* object : collected) object->Release();
}

void CUndoRing::DropPreparedStep() {
  if (prepared_written_) vd::os::RemoveFile(PreparedFile());
  prepared_written_ = false;
  ObjectList dropped;
  dropped.swap(prepared_);
  for (COstrelObject* object : dropped) object->Release();
}

void CUndoRing::TakeBackStep(int32_t step) {
  if (step <= 0 || step != undo_step_) return;
  vd::os::RemoveFile(UndoFile(undo_step_));
  --undo_step_;
}

void CUndoRing::ForgetAllSteps() {
  DropPreparedStep();
  const int32_t last = std::max(undo_step_, redo_step_) + 1;
  for (int32_t step = std::max(1, undo_step_ - kMaxUndoSteps); step <= last; ++step) {
    vd::os::RemoveFile(UndoFile(step));
    vd::os::RemoveFile(RedoFile(step));
  }
  redo_step_ = 0;
  // A step to join (CEditUndoSteps) or take back is one of those forgotten: the next edit
  // starts a step of its own.
  ++undo_step_;
}

bool CUndoRing::CanUndo() const {
  return undo_step_ != 0 && vd::os::FileExists(UndoFile(undo_step_));
}

bool CUndoRing::CanRedo() const {
  return redo_step_ != 0 && redo_step_ == undo_step_ + 1 &&
         vd::os::FileExists(RedoFile(redo_step_));
}

void CUndoRing::Undo(ObjectList& document_list) {
  if (undo_step_ == 0) return;
  BeginBulkChange();
  ObjectList restored;
  if (ReadStep(UndoFile(undo_step_), restored)) {
    redo_step_ = undo_step_;
    ObjectList changed;
    {
      const ObjectSet none;
      CollectionIndex index(changed, none);
      for (COstrelObject* object : document_list) {
        if (object->undo_stamp == undo_step_) {
          object->CollectForUndo(changed);
        } else if (object->redo_stamp == redo_step_) {
          object->redo_stamp = 0;
        }
      }
    }
    WriteStep(RedoFile(redo_step_), changed);
    for (COstrelObject* object : restored) object->redo_stamp = redo_step_;
    DeleteStillListed(changed, document_list);
    document_list.splice(document_list.end(), restored);
    --undo_step_;
  }
  RefreshAllOverlayViews();
}

void CUndoRing::Redo(ObjectList& document_list) {
  if (redo_step_ == 0 || redo_step_ != undo_step_ + 1) return;
  BeginBulkChange();
  const std::string file = RedoFile(redo_step_);
  ObjectList restored;
  if (ReadStep(file, restored)) {
    ObjectList doomed;
    for (COstrelObject* object : document_list) {
      if (object->redo_stamp == redo_step_) doomed.push_back(object);
    }
    DeleteStillListed(doomed, document_list);
    document_list.splice(document_list.end(), restored);
    ++undo_step_;
    ++redo_step_;
    vd::os::RemoveFile(file);
  }
  RefreshAllOverlayViews();
}

CImportUndoStep::CImportUndoStep(CUndoRing& ring) : ring_(ring) { ++ring_.waiting_; }

CImportUndoStep::~CImportUndoStep() {
  if (waiting_) --ring_.waiting_;
}

void CImportUndoStep::Save() {
  if (!waiting_) return;
  waiting_ = false;
  --ring_.waiting_;
  ring_.SaveUndoStep(ObjectList{});
}

void CEditUndoSteps::Edit(COstrelObject& object, int field, const std::function<void()>& change) {
  if (depth_ > 0 ||
      (object.serial() == serial_ && (field == field_ || whole_object_) &&
       step_ == ring_.undo_step() && step_ > 0)) {
    ++depth_;
    change();
    --depth_;
    return;
  }
  const uint64_t serial = object.serial();
  ring_.PrepareUndoStep(ObjectList{&object});  // holds the object while the edit runs
  const uint64_t before = COstrelObject::ChangeCount();
  const int32_t step = ring_.undo_step();
  ++depth_;
  change();
  --depth_;
  // An edit that saved its own steps (a route reversed) needs none more.
  if (COstrelObject::ChangeCount() == before || ring_.undo_step() != step) {
    ring_.DropPreparedStep();
    EndField();
    return;
  }
  ring_.CommitPreparedStep();
  serial_ = serial;
  field_ = field;
  step_ = ring_.undo_step();
}

void SaveUndoStep(const ObjectList& list) { CUndoRing::Program().SaveUndoStep(list); }

void SaveUndoForObject(COstrelObject& object) { SaveUndoStep(ObjectList{&object}); }

void SaveUndoForPair(COstrelObject* a, COstrelObject* b) {
  ObjectList list;
  if (a) list.push_back(a);
  if (b) list.push_back(b);
  SaveUndoStep(list);
}

void SaveUndoEmpty() { SaveUndoStep(ObjectList{}); }

void SetVisibleWithUndo(bool visible, const ObjectList& list) {
  SaveUndoStep(list);
  for (COstrelObject* object : list) object->SetVisible(visible);
}

bool CanUndo() { return CUndoRing::Program().CanUndo(); }
bool CanRedo() { return CUndoRing::Program().CanRedo(); }
void Undo(ObjectList& document_list) { CUndoRing::Program().Undo(document_list); }
void Redo(ObjectList& document_list) { CUndoRing::Program().Redo(document_list); }
