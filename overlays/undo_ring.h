#pragma once
// The edit history of the overlay objects: undo and redo steps kept as overlay files
// "undo<N>.vdo" and "redo<N>.vdo" in the temp folder, at most 10 undo steps on disk.
//
// A step file holds the objects as they were before an edit, with their undo and redo stamps;
// an object of the document whose undo stamp is N was saved (or made) by step N, so undoing N
// swaps those objects for the file's. Step files are written to a temporary name and renamed,
// and a step is read in full before anything of the document changes: an undo or redo whose
// file is missing or damaged changes nothing. Links in step files are stored absolute.
//
// The program has one history (CUndoRing::Program()); the free functions below work on it.
// User-interface thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "app/shell_services.h"

class COstrelObject;

class CUndoRing {
 public:
  static constexpr int32_t kMaxUndoSteps = 10;

  // Steps in `folder`; an empty folder means the program's temp folder (CAppCommon's, else
  // vd::os::TempFolder()).
  explicit CUndoRing(std::string folder = "");

  // The program's history, which also stamps new objects and saves the undo step of a
  // confirmed Delete (COstrelObject::SetUndoHook).
  static CUndoRing& Program();

  void set_folder(std::string folder) { folder_ = std::move(folder); }
  std::string Folder() const;
  std::string UndoFile(int32_t step) const;
  std::string RedoFile(int32_t step) const;

  // U and R: the current undo step and the next redo step; both 0 at start.
  int32_t undo_step() const { return undo_step_; }
  int32_t redo_step() const { return redo_step_; }
  // The step new objects carry: the current one, or the next while an import's step waits
  // (CImportUndoStep).
  int32_t StepForNewObjects() const { return undo_step_ + (waiting_ > 0 ? 1 : 0); }

  // Saves a new undo step holding the objects of the list and what an edit of them changes
  // (CollectForUndo), stamps them with it, and drops the redo steps it invalidates and the
  // undo step that falls out of the ring. An object still being placed (IsBeingPlaced) is
  // stamped but not stored: the step made it, and undoing the step takes it away.
  void SaveUndoStep(const ObjectList& list);
  // The same in two halves, for an edit that may turn out to change nothing: Prepare writes
  // the step aside (holding a reference to each object collected), Commit makes it the next
  // undo step as SaveUndoStep does, Drop forgets it. A new Prepare drops the one waiting.
  void PrepareUndoStep(const ObjectList& list);
  void CommitPreparedStep();
  void DropPreparedStep();
  // Forgets step when it is the latest one (its file goes): what it recorded was taken back
  // before it was done.
  void TakeBackStep(int32_t step);
  // Forgets every undo and redo step (their files go): after a change that cannot be undone,
  // the steps before it no longer fit the document, and undoing one would bring back a part of
  // what was deleted. The numbers go on, so the stamps the objects carry never match a new step.
  void ForgetAllSteps();
  bool CanUndo() const;
  bool CanRedo() const;
  // Both work on the document's object list, with notifications off, and end with
  // RefreshAllOverlayViews.
  void Undo(ObjectList& document_list);
  void Redo(ObjectList& document_list);

 private:
  friend class CImportUndoStep;

  std::string PreparedFile() const;
  // Steps the collected objects into undo step U + 1 (written to `written`, or missing).
  void CommitStep(const ObjectList& collected, bool written);

  std::string folder_;
  ObjectList prepared_;  // one reference each
  bool prepared_written_ = false;
  int32_t undo_step_ = 0;
  int32_t redo_step_ = 0;
  int waiting_ = 0;  // import steps not yet saved
};

// The undo step of an import that only adds objects, saved only when the import is done: the
// objects made meanwhile carry the number the step will have, so undoing it removes them. An
// import that is cancelled or fails before it has objects drops it unsaved, and the undo and
// redo steps stay as they were.
class CImportUndoStep {
 public:
  explicit CImportUndoStep(CUndoRing& ring = CUndoRing::Program());
  ~CImportUndoStep();
  CImportUndoStep(const CImportUndoStep&) = delete;
  CImportUndoStep& operator=(const CImportUndoStep&) = delete;

  // Saves the step (SaveUndoEmpty); once only.
  void Save();

 private:
  CUndoRing& ring_;
  bool waiting_ = true;
};

// The undo steps of the edits a user makes field by field in a window that changes its object
// as the user types (a property window, the properties pane). The first change of a field
// saves one step holding the object as it was, with what an edit of it changes; further
// changes of the same field of the same object join that step until EndField, an edit of
// another field or object, or another step saved. An edit that changes nothing (sends no
// change notification, COstrelObject::ChangeCount) saves no step.
//
// Made with whole_object, every field edited joins the step of the object's first change (a
// window whose one OK is one step): until EndField, an edit of another object, or another step
// saved.
class CEditUndoSteps {
 public:
  explicit CEditUndoSteps(CUndoRing& ring = CUndoRing::Program(), bool whole_object = false)
      : ring_(ring), whole_object_(whole_object) {}
  // Runs change, the user's edit of the field; an edit made inside another joins it.
  void Edit(COstrelObject& object, int field, const std::function<void()>& change);
  void EndField() { step_ = -1; }

 private:
  CUndoRing& ring_;
  bool whole_object_ = false;
  uint64_t serial_ = 0;
  int field_ = 0;
  int32_t step_ = -1;  // the step the field's edits went into; -1 when none
  int depth_ = 0;
};

void SaveUndoStep(const ObjectList& list);
void SaveUndoForObject(COstrelObject& object);
// Either may be null.
void SaveUndoForPair(COstrelObject* a, COstrelObject* b);
// A step without objects (imports that only add objects save theirs through CImportUndoStep).
void SaveUndoEmpty();
// Saves an undo step for the list, then shows or hides its objects.
void SetVisibleWithUndo(bool visible, const ObjectList& list);
bool CanUndo();
bool CanRedo();
void Undo(ObjectList& document_list);
void Redo(ObjectList& document_list);
