/*
 * Lets the user add icons from image files to the shared icon library and remove them, listing the
 * library in an icon combo. FillList rebuilds the combo from CIconLibrary after making sure the
 * library is loaded. It runs when the dialog opens and again after each successful add or remove,
 * so the list follows the library. Removing an icon first gathers the waypoints in objects_ that
 * show it, so the change can be undone, before the library deletes the icon and the overlay views
 * are redrawn.
 */
#include "corvex/ui/dlg_icons.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/file_dialog_folders.h"
#include "core/ui/message_boxes.h"
#include "corvex/ui/dialog_controls.h"
#include "overlays/icon_library.h"
#include "overlays/obj_waypoint.h"
#include "overlays/ostrel_object.h"
#include "overlays/undo_ring.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog_templates.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/message_box.h"

namespace {

// Lays out the combo above a row of Add, Remove and Close buttons; the stretch pushes Close to the
// right edge.
void BuildIconsDialog(vd::ui::DialogWindow& d) {
  d.setWindowTitle("Waypoint/Mark Icons");
  auto* layout = new QVBoxLayout(&d);
  layout->addWidget(d.AddControl(CDlgIcons::kIconCombo, new CIconCombo));
  auto* row = new QHBoxLayout;
  row->addWidget(d.AddControl(CDlgIcons::kAddButton, new QPushButton("Add...")));
  row->addWidget(d.AddControl(CDlgIcons::kRemoveButton, new QPushButton("Remove")));
  row->addStretch();
  row->addWidget(d.AddControl(CDlgIcons::kCloseButton, new QPushButton("Close")));
  layout->addLayout(row);
}

}  // namespace

// Registers the layout only once; the constructor calls this every time, so later dialogs reuse
// the first registration.
void CDlgIcons::RegisterTemplate() {
  if (!vd::ui::HasDialogTemplate(kTemplate))
    vd::ui::RegisterDialogTemplate(kTemplate, BuildIconsDialog);
}

CDlgIcons::CDlgIcons(QWidget* parent, ObjectList& objects, float scale)
    : CDialogF1Help(kTemplate, parent), objects_(objects), scale_(scale) {
  RegisterTemplate();
}

bool CDlgIcons::OnInitDialog(QWidget* focus, intptr_t param) {
  CDialogF1Help::OnInitDialog(focus, param);
  FillList();
  return true;
}

void CDlgIcons::FillList() {
  auto* combo = dynamic_cast<CIconCombo*>(GetItem(kIconCombo));
  if (!combo) return;
  combo->ClearItems();
  CIconLibrary& library = CIconLibrary::Get();
  library.EnsureLoaded();
  for (int slot = 0; slot < CIconLibrary::kSlotCount; ++slot) {
    const CIconLibraryEntry* entry = library.Entry(slot);
    // Slot 0 is kept even with number 0, but later slots with number 0 and entries without an
    // image are skipped, unlike the mark symbol list, which keeps imageless entries.
    if (!entry || (slot > 0 && entry->number == 0) || !entry->image) continue;
    combo->AddItem(entry->image, entry->hot_spot_x, entry->hot_spot_y, entry->name,
                   entry->number);
  }
  if (combo->count() > 0) combo->setCurrentIndex(0);
}

void CDlgIcons::OnCommand(int id, QWidget* control, int code) {
  CIconLibrary& library = CIconLibrary::Get();
  auto* combo = dynamic_cast<CIconCombo*>(GetItem(kIconCombo));
  switch (id) {
    case kAddButton: {
      const std::optional<std::string> path =
          vd::GetOpenFilePathOfKind(dialog_window(), vd::kIconFiles, "Add Icon", kFilter);
      if (!path) return;
      std::string refusal;
      // On failure the library's own reason is shown when it gives one, else a generic message,
      // and the list is left as it was.
      if (!library.LoadIconFile(*path, std::nullopt, &refusal)) {
        FormatMessageBox(vd::ui::kMbOk | vd::ui::kMbIconWarning, "%s",
                         refusal.empty() ? "The file is not an image that can be an icon."
                                         : refusal.c_str());
        return;
      }
      FillList();
      return;
    }
    case kRemoveButton: {
      if (!combo || combo->currentIndex() < 0) return;
      // The combo key is the icon's number, not its slot.
      const int number = combo->GetKey(combo->currentIndex());
      // The marks that showed the icon fall back to the first symbol: one undo step gives them
      // their icon back (the step carries the icon with them).
      ObjectList showing;
      for (COstrelObject* object : objects_) {
        auto* mark = dynamic_cast<CObjWaypoint*>(object);
        if (mark && mark->symbol == number) showing.push_back(mark);
      }
      // No undo step is saved when no mark shows the icon or when SlotOf gives 0 or less for its
      // number.
      if (!showing.empty() && library.SlotOf(number) > 0) SaveUndoStep(showing);
      // When the library refuses the delete, the views and the list are left untouched.
      if (!library.DeleteIcon(number, objects_)) return;
      RefreshAllOverlayViews();
      FillList();
      return;
    }
    default:
      CDialogF1Help::OnCommand(id, control, code);
  }
}
