/*
 * Keeps the document's open object property windows. Show makes or raises a window, takes a
 * reference on its object and wires the dialog's closed handler through ClosedByUser to Close.
 * Close moves an entry from entries_ to closing_ and queues DeleteClosed on the event loop through
 * life_.Guard; DeleteClosed drops each dialog and then its reference. OnDocumentHint, fed by the
 * followed document, refills or closes windows. CloseAll, run from the destructor and when the
 * document is cleared, deletes open and pending windows at once without waiting for the loop.
 */
#include "corvex/ui/props_windows.h"

#include <QCoreApplication>
#include <algorithm>
#include <optional>

#include "corvex/ui/props_dialog_factory.h"
#include "overlays/ostrel_object.h"
#include "platform/ui/dialog_window.h"

// Windows go here rather than from the queued DeleteClosed, which cannot be relied on once this
// object is gone.
CPropsWindows::~CPropsWindows() {
  CloseAll();
  if (document_) document_->RemoveHintListener(this);
}

// At most one document is followed: switching moves the listener from the old document to the new
// one, and the same document returns early, so repeated Show calls never register twice.
void CPropsWindows::Follow(COstrelDoc* document) {
  if (document == document_) return;
  if (document_) document_->RemoveHintListener(this);
  document_ = document;
  if (document_) document_->AddHintListener(this);
}

CObjectPropsDialog* CPropsWindows::Find(const COstrelObject* object) const {
  for (const Entry& entry : entries_)
    if (entry.object == object) return entry.dialog.get();
  return nullptr;
}

bool CPropsWindows::Show(COstrelObject* object, bool activate,
                         std::function<void()> on_user_closed) {
  if (!object) return false;
  // A window already open for the object is refilled and raised; a given callback replaces the
  // stored one, an empty one keeps it.
  for (Entry& entry : entries_) {
    if (entry.object != object) continue;
    if (on_user_closed) entry.on_user_closed = std::move(on_user_closed);
    entry.dialog->RefreshQuietly();
    if (QWidget* window = entry.dialog->widget()) {
      window->show();
      window->raise();
      if (activate) window->activateWindow();
    }
    return true;
  }
  std::unique_ptr<CObjectPropsDialog> dialog;
  {
    // The ShowInactive object exists only across the creation call, and only when activate is
    // false.
    std::optional<CObjectPropsDialog::ShowInactive> quiet;
    if (!activate) quiet.emplace();
    dialog = CreateObjectPropsDialog(*object, parent_);
  }
  if (!dialog) return false;
  // The document is followed only once a dialog exists, so object kinds without a window don't
  // register the listener.
  Follow(dynamic_cast<COstrelDoc*>(object->document()));
  // Released by DeleteClosed or CloseAll when the entry goes.
  object->AddRef();
  // The raw pointer stays valid for the lambda because the entry's reference outlives its dialog
  // in both deletion paths.
  dialog->SetClosedHandler([this, object] { ClosedByUser(object); });
  entries_.push_back({object, std::move(dialog), std::move(on_user_closed)});
  return true;
}

// The callback is moved out and run after Close, so a callback that calls Show for the same object
// gets a fresh window.
void CPropsWindows::ClosedByUser(const COstrelObject* object) {
  std::function<void()> told;
  for (Entry& entry : entries_)
    if (entry.object == object) told = std::move(entry.on_user_closed);
  Close(object);
  if (told) told();
}

void CPropsWindows::Close(const COstrelObject* object) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& entry) { return entry.object == object; });
  if (it == entries_.end()) return;
  // Moved out before the erase, so the dialog stays alive, only hidden, until DeleteClosed.
  Entry entry = std::move(*it);
  entries_.erase(it);
  if (QWidget* window = entry.dialog->widget()) window->hide();
  // Deleted from the event loop: the window's own handler may be running below this call. A
  // window still waiting goes with the others when they all close (the document may go
  // before the loop turns again).
  closing_.push_back(std::move(entry));
  QMetaObject::invokeMethod(QCoreApplication::instance(), life_.Guard([this] { DeleteClosed(); }),
                            Qt::QueuedConnection);
}

void CPropsWindows::DeleteClosed() {
  // Taken into a local first, so a Close reached while dialogs are deleted queues into an emptied
  // closing_ instead of the list being walked.
  std::vector<Entry> closed = std::move(closing_);
  closing_.clear();
  for (Entry& entry : closed) {
    // The dialog goes before the reference, so no window outlives its object.
    entry.dialog.reset();
    entry.object->Release();
  }
}

void CPropsWindows::CloseAll() {
  // The program may be ending: no event loop turns again, so these go now.
  std::vector<Entry> entries = std::move(entries_);
  entries_.clear();
  for (Entry& entry : entries) {
    entry.dialog.reset();
    entry.object->Release();
  }
  // Windows still waiting in closing_ go now too; a DeleteClosed still queued then finds closing_
  // empty.
  DeleteClosed();
}

void CPropsWindows::OnDocumentHint(int hint, COstrelObject* object) {
  if (entries_.empty()) return;
  // No object, or a hint above kChangeDisplay, counts as a general change; kChangeDeleted closes;
  // selection and view-target hints change nothing; other hints refill only that object's window.
  if (!object || hint > kChangeDisplay) {
    // Anything may have changed: windows of objects that left the document close, the others
    // are refilled.
    ObjectList* list = document_ ? document_->GetObjectList() : nullptr;
    // Collected first because Close erases from entries_ and would break this loop; with no
    // document or list every window closes.
    std::vector<const COstrelObject*> gone;
    for (const Entry& entry : entries_) {
      if (!list || std::find(list->begin(), list->end(), entry.object) == list->end())
        gone.push_back(entry.object);
    }
    for (const COstrelObject* doomed : gone) Close(doomed);
    for (Entry& entry : entries_) entry.dialog->RefreshQuietly();
    return;
  }
  if (hint == kChangeDeleted) {
    Close(object);
    return;
  }
  if (hint == kChangeSelected || hint == kChangeViewTarget) return;
  if (CObjectPropsDialog* open = Find(object)) open->RefreshQuietly();
}
