/*
 * Asks which single kind of object to export to a shapefile. The caller passes a bit mask of the
 * kinds present; OnInitDialog enables the radio of each present kind and checks the first present
 * one. OnOK records the kind of the checked, enabled radio, GetShapeType gives it as an int or -1,
 * and MakeShapeKindChooser wraps the whole exchange into a callable.
 */
#include "corvex/ui/dlg_shapefile_output.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/dialog_templates.h"

namespace {

struct KindRadio {
  int id;
  const char* text;
  ShapeExportKind kind;
};
// In the order of the mask's bits.
constexpr KindRadio kRadios[] = {
    {CDlgShapefileOutput::kMarksRadio, "Marks (Points)", kShapeFreeMarks},
    {CDlgShapefileOutput::kRoutesRadio, "Routes (Arcs)", kShapeOpenRoutes},
    {CDlgShapefileOutput::kTracksRadio, "Tracks (Arcs)", kShapeOpenTracks},
    {CDlgShapefileOutput::kClosedRoutesRadio, "Closed Routes (Polygon)", kShapeClosedRoutes},
    {CDlgShapefileOutput::kClosedTracksRadio, "Closed Tracks (Polygon)", kShapeClosedTracks}};

void BuildShapefileOutputDialog(vd::ui::DialogWindow& d) {
  d.setWindowTitle("Shapefile Export");
  auto* layout = new QVBoxLayout(&d);
  layout->addWidget(new QLabel("A shapefile holds one type of object. Export:"));
  for (const KindRadio& radio : kRadios)
    layout->addWidget(d.AddControl(radio.id, new QRadioButton(radio.text)));
  auto* note = new QLabel(
      "A route is exported as a polygon when its last waypoint is the same as its first; a "
      "track when its \"Closed loop\" property is set.");
  note->setWordWrap(true);
  layout->addWidget(note);
  vd::ui::AddButtonRow(d, layout,
                       {{vd::ui::kIdOk, "OK"}, {vd::ui::kIdCancel, "Cancel"}, {vd::ui::kIdHelp, "Help"}},
                       vd::ui::kIdOk);
}

}  // namespace

void CDlgShapefileOutput::RegisterTemplate() {
  if (!vd::ui::HasDialogTemplate(kTemplate))
    vd::ui::RegisterDialogTemplate(kTemplate, BuildShapefileOutputDialog);
}

CDlgShapefileOutput::CDlgShapefileOutput(int kinds_present, QWidget* parent)
    : CDialogF1Help(kTemplate, parent), kinds_present_(kinds_present) {
  RegisterTemplate();
}

bool CDlgShapefileOutput::OnInitDialog(QWidget* focus, intptr_t param) {
  CDialogF1Help::OnInitDialog(focus, param);
  vd::ui::DialogWindow* window = dialog_window();
  bool chosen = false;
  for (const KindRadio& radio : kRadios) {
    const bool present = (kinds_present_ & ShapeKindBit(radio.kind)) != 0;
    window->EnableItem(radio.id, present);
    // SetCheckState's result records that a radio has been checked, so only the first present kind
    // starts checked; with no kinds present none is.
    if (present && !chosen) chosen = window->SetCheckState(radio.id, 1);
  }
  return true;
}

void CDlgShapefileOutput::OnOK() {
  // Cleared first, so a dialog where no enabled radio is checked leaves no kind.
  kind_.reset();
  for (const KindRadio& radio : kRadios) {
    if (GetItem(radio.id)->isEnabled() && dialog_window()->CheckState(radio.id) == 1)
      kind_ = radio.kind;
  }
  CDialogF1Help::OnOK();
}

// Gives -1 when OK recorded no kind.
int CDlgShapefileOutput::GetShapeType() const { return kind_ ? static_cast<int>(*kind_) : -1; }

ShapeKindChooser MakeShapeKindChooser(QWidget* parent) {
  // Each call runs a new modal dialog and gives no kind on Cancel or when none was recorded.
  return [parent](int kinds_present) -> std::optional<ShapeExportKind> {
    CDlgShapefileOutput dialog(kinds_present, parent);
    if (dialog.DoModal() != vd::ui::kIdOk) return std::nullopt;
    const int type = dialog.GetShapeType();
    if (type < 0) return std::nullopt;
    return static_cast<ShapeExportKind>(type);
  };
}
