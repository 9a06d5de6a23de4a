/*
 * Shows and stores the user's choice of coordinate system for incoming data, and turns that choice
 * into the projection object or into the PROJ files a map import reads. ProjectionChoice holds the
 * choice and converts it to and from a '|'-separated setting string. CDlgProjection fills its
 * controls from the stored choice, enables only the controls that belong to the checked kind, and
 * rebuilds and saves the choice on OK. ChooseDefaultMapProjection runs the dialog and then writes
 * the files, so the writing always uses the choice just accepted.
 */
#include "corvex/ui/dlg_projection.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <vector>

#include "core/path_utils.h"
#include "core/persistent_value.h"
#include "core/ui/message_boxes.h"
#include "geodesy/projection.h"
#include "platform/os/files.h"
#include "platform/os/numbers.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog_templates.h"
#include "platform/ui/message_box.h"

namespace {

// Separates the fields of the stored setting; OnOK refuses any text containing it, so Parse can
// split on every occurrence.
constexpr char kSeparator = '|';
// The datum names the combo starts with, in display order; OnInitDialog appends any other stored
// name.
const char* const kDatums[] = {"WGS84", "NAD27", "OSGB"};
// Used both to select the combo entry when OSGB is checked and as the datum ProjLine reports for
// OSGB, whatever datum the choice holds.
constexpr char kOsgbDatum[] = "OSGB";
// The fixed line ProjLine returns for OSGB, independent of the datum field.
constexpr char kOsgbProjLine[] =
    "+proj=tmerc +ellps=airy +lat_0=49N +lon_0=2W +k=0.9996012717 +x_0=400000 +y_0=-100000";

// Each control is registered with AddControl under its id, which is how the dialog methods later
// find, read and enable it; the grid puts each kind's radio in column 0 and its own input in
// column 1.
void BuildProjectionDialog(vd::ui::DialogWindow& d) {
  using D = CDlgProjection;
  d.setWindowTitle("Geographic Projection");
  auto* layout = new QVBoxLayout(&d);
  auto* datum = new QComboBox;
  for (const char* name : kDatums) datum->addItem(name);
  auto* grid = new QGridLayout;
  grid->addWidget(d.AddControl(D::kLatLonRadio, new QRadioButton("Lat/Lon")), 0, 0);
  grid->addWidget(d.AddControl(D::kUtmRadio, new QRadioButton("UTM Grid")), 1, 0);
  auto* zone = new QHBoxLayout;
  zone->addWidget(new QLabel("Zone:"));
  zone->addWidget(d.AddControl(D::kZoneEdit, new QLineEdit));
  grid->addLayout(zone, 1, 1);
  grid->addWidget(
      d.AddControl(D::kOsgbRadio, new QRadioButton("Ordnance Survey Great Britain")), 2, 0, 1, 2);
  grid->addWidget(d.AddControl(D::kPrjFileRadio, new QRadioButton("PRJ file")), 3, 0);
  auto* prj = new QHBoxLayout;
  prj->addWidget(d.AddControl(D::kPrjPathEdit, new QLineEdit), 1);
  prj->addWidget(d.AddControl(D::kBrowseButton, new QPushButton("...")));
  grid->addLayout(prj, 3, 1);
  grid->addWidget(d.AddControl(D::kProjRadio, new QRadioButton("PROJ Parameters")), 4, 0);
  grid->addWidget(d.AddControl(D::kProjTextEdit, new QLineEdit), 4, 1);
  grid->addWidget(new QLabel("Datum:"), 5, 0);
  grid->addWidget(d.AddControl(D::kDatumCombo, datum), 5, 1);
  layout->addLayout(grid);
  // OK is the default button, so Enter goes through OnOK and its checks.
  vd::ui::AddButtonRow(d, layout,
                       {{vd::ui::kIdOk, "OK"}, {vd::ui::kIdCancel, "Cancel"}, {vd::ui::kIdHelp, "Help"}},
                       vd::ui::kIdOk);
}

// As atoi: the number that starts the text, 0 when none does.
int32_t IntOf(std::string_view text) {
  // Starts at 0 so an unparsable text yields 0 without depending on ParseInt64 leaving the value
  // untouched.
  int64_t value = 0;
  if (!vd::os::ParseInt64(text, value)) return 0;
  // Clamped rather than truncated, e.g. "99999999999" gives 2147483647, and a large negative gives
  // the int32 minimum.
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Inclusive bounds, so 1 and 60 pass while 0 (the default zone) fails.
bool ValidZone(int32_t zone) {
  return zone >= ProjectionChoice::kFirstUtmZone && zone <= ProjectionChoice::kLastUtmZone;
}

// The file goes to the temporary folder: a link found there is replaced, never followed.
bool WriteTextFile(const std::string& path, const std::string& text) {
  // Commit is reached only after Open and the whole Write succeed, because the && chain stops at
  // the first failure.
  vd::os::AtomicFileWriter writer;
  return writer.Open(path, vd::os::Links::kReplace) && writer.file().Write(text.data(), text.size()) && writer.Commit();
}

}  // namespace

// E.g. datum "NAD27", empty paths, kind kUtm and zone 17 give "NAD27|||1373|17|"; the trailing '|'
// is consumed by Parse's loop without producing an extra field.
std::string ProjectionChoice::Format() const {
  return datum + kSeparator + prj_path + kSeparator + proj_text + kSeparator +
         vd::os::FormatC("%d|%d|", kind, zone);
}

ProjectionChoice ProjectionChoice::Parse(std::string_view text) {
  ProjectionChoice choice;
  std::vector<std::string_view> fields;
  // Empty fields between separators are kept (find returns 0, giving an empty piece), so positions
  // stay aligned; an empty text produces no fields and all defaults.
  while (!text.empty()) {
    const size_t end = text.find(kSeparator);
    fields.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // Fields are assigned by position, so a short string keeps defaults for the later members, and
  // extra fields are ignored.
  if (fields.size() > 0) choice.datum = fields[0];
  if (fields.size() > 1) choice.prj_path = fields[1];
  if (fields.size() > 2) choice.proj_text = fields[2];
  if (fields.size() > 3) choice.kind = IntOf(fields[3]);
  if (fields.size() > 4) choice.zone = IntOf(fields[4]);
  return choice;
}

bool ProjectionChoice::ApplyTo(CProjection& projection, std::string* error) const {
  // The datum is set whatever the kind, even when setting the system then fails.
  projection.SetDatumName(datum);
  bool applied = false;
  switch (kind) {
    case kLatLon: applied = projection.SetLatLong(); break;
    case kUtm: applied = ValidZone(zone) && projection.SetUtmZone(zone); break;
    case kOsgb: applied = projection.SetOsgbGrid(); break;
    // Returns early so an error set by LoadPrj is kept instead of being overwritten by the generic
    // message below.
    case kPrjFile:
      applied = projection.LoadPrj(prj_path, error);
      if (!applied && error && error->empty()) {
        *error = "The projection file " + ReplaceFileExtension(prj_path, ".prj") + " is not there.";
      }
      return applied;
    case kProjParameters: applied = projection.SetFromProjString(proj_text); break;
    // An unknown kind, such as a stored number no radio carries, leaves applied false and gets the
    // generic error.
    default: break;
  }
  if (!applied && error) *error = "The coordinate system chosen can't be used.";
  return applied;
}

std::optional<std::string> ProjectionChoice::ProjLine(std::string* datum_out) const {
  std::string line_datum = datum;
  std::optional<std::string> line;
  switch (kind) {
    case kLatLon:
      // Only the exact name "NAD27" switches datum; every other name, "OSGB" included, becomes
      // WGS84.
      line = vd::os::FormatC("+proj=latlong +datum=%s", datum == "NAD27" ? "NAD27" : "WGS84");
      break;
    case kUtm:
      if (ValidZone(zone))
        line = vd::os::FormatC("+proj=utm +zone=%d +ellps=%s", zone,
                               datum == "NAD27" ? "clrk66" : "GRS80");
      break;
    case kOsgb:
      line = kOsgbProjLine;
      line_datum = kOsgbDatum;
      break;
    case kProjParameters:
      line = proj_text;
      break;
    // kPrjFile lands here, so it produces no line and WriteProjectionFile returns false for it.
    default:
      break;
  }
  // datum_out is written only when a line exists, leaving the caller's string untouched on
  // failure.
  if (line && datum_out) *datum_out = line_datum;
  return line;
}

void CDlgProjection::RegisterTemplate() {
  // The check makes repeated calls from every constructor register the layout only once.
  if (!vd::ui::HasDialogTemplate(kTemplate))
    vd::ui::RegisterDialogTemplate(kTemplate, BuildProjectionDialog);
}

CDlgProjection::CDlgProjection(QWidget* parent) : CDialogF1Help(kTemplate, parent) {
  RegisterTemplate();
  const std::string stored = vd::OpenAppProfile()
                                 .GetString(vd::kSettingsSection, kDefaultProjectionSetting)
                                 .value_or("");
  // An empty or missing setting leaves choice_ at its member defaults (WGS84, Lat/Lon, zone 0).
  if (!stored.empty()) choice_ = ProjectionChoice::Parse(stored);
}

bool CDlgProjection::OnInitDialog(QWidget* focus, intptr_t param) {
  CDialogF1Help::OnInitDialog(focus, param);
  vd::ui::DialogWindow* window = dialog_window();
  auto* datum = window->ControlAs<QComboBox>(kDatumCombo);
  const QString name = QString::fromStdString(choice_.datum);
  // A stored datum not among the combo's entries is appended so it can still be selected rather
  // than lost.
  if (datum->findText(name) < 0) datum->addItem(name);
  datum->setCurrentIndex(datum->findText(name));
  SetItemText(kPrjPathEdit, choice_.prj_path);
  SetItemText(kProjTextEdit, choice_.proj_text);
  // The zone edit always shows a number; with the default choice it reads "0".
  SetItemText(kZoneEdit, std::to_string(choice_.zone));
  // A stored kind that is none of the radios opens as Lat/Lon.
  const bool known = choice_.kind >= kLatLonRadio && choice_.kind <= kProjRadio;
  // Works because each radio's id is its kind's number, so the stored kind is the id to check.
  window->SetCheckState(known ? choice_.kind : kLatLonRadio, 1);
  // Must follow the check so the enabled controls match the radio just set.
  EnableForKind();
  return true;
}

int CDlgProjection::CheckedKind() const {
  // Returns the first checked radio in id order; if none is checked, Lat/Lon.
  for (int id = kLatLonRadio; id <= kProjRadio; ++id)
    if (dialog_window()->CheckState(id) == 1) return id;
  return kLatLonRadio;
}

void CDlgProjection::EnableForKind() {
  vd::ui::DialogWindow* window = dialog_window();
  const int kind = CheckedKind();
  // OSGB fixes the datum: the combo is switched to "OSGB" and then disabled below.
  if (kind == kOsgbRadio) {
    auto* datum = window->ControlAs<QComboBox>(kDatumCombo);
    datum->setCurrentIndex(datum->findText(kOsgbDatum));
  }
  window->EnableItem(kDatumCombo, kind != kOsgbRadio);
  window->EnableItem(kZoneEdit, kind == kUtmRadio);
  window->EnableItem(kPrjPathEdit, kind == kPrjFileRadio);
  window->EnableItem(kBrowseButton, kind == kPrjFileRadio);
  window->EnableItem(kProjTextEdit, kind == kProjRadio);
}

void CDlgProjection::OnCommand(int id, QWidget* control, int code) {
  // Any radio click re-runs the enabling, since the five radios occupy the contiguous range
  // kLatLonRadio..kProjRadio.
  if (id >= kLatLonRadio && id <= kProjRadio) {
    EnableForKind();
    return;
  }
  if (id == kBrowseButton) {
    // The browser opens at the current path text; cancelling leaves the edit unchanged.
    if (std::optional<std::string> path = vd::ui::GetOpenFilePath(
            widget(), "PRJ file", "PRJ Files (*.prj)|*.prj||", GetItemText(kPrjPathEdit)))
      SetItemText(kPrjPathEdit, *path);
    return;
  }
  CDialogF1Help::OnCommand(id, control, code);
}

void CDlgProjection::OnOK() {
  ProjectionChoice choice;
  choice.datum = GetItemText(kDatumCombo);
  choice.prj_path = GetItemText(kPrjPathEdit);
  choice.proj_text = GetItemText(kProjTextEdit);
  choice.kind = CheckedKind();
  // Read for every kind but validated only for UTM, so other kinds store whatever number the edit
  // parses to.
  choice.zone = IntOf(GetItemText(kZoneEdit));
  // The setting separates its fields with '|'.
  for (const std::string* text : {&choice.datum, &choice.prj_path, &choice.proj_text}) {
    if (text->find(kSeparator) != std::string::npos) {
      FormatMessageBox(vd::ui::kMbIconWarning, "%s", "The projection may not contain '|'.");
      // Returning before the assignment leaves choice_, the setting and the dialog open as they
      // were.
      return;
    }
  }
  if (choice.kind == kUtmRadio && !ValidZone(choice.zone)) {
    FormatMessageBox(vd::ui::kMbIconWarning, "The UTM zone must be from %d to %d.",
                     ProjectionChoice::kFirstUtmZone, ProjectionChoice::kLastUtmZone);
    if (QWidget* zone = GetItem(kZoneEdit)) zone->setFocus();
    return;
  }
  // The setting is written only after both checks pass, so what is stored always re-parses into
  // the same fields.
  choice_ = choice;
  vd::OpenAppProfile().SetString(vd::kSettingsSection, kDefaultProjectionSetting,
                                 choice_.Format());
  CDialogF1Help::OnOK();
}

bool CDlgProjection::WriteProjectionFile(const std::string& path) const {
  std::string datum;
  const std::optional<std::string> line = choice_.ProjLine(&datum);
  if (!line) return false;
  // The second file goes in the first file's directory and is skipped if the first write fails;
  // the datum text has no trailing newline.
  return WriteTextFile(path, *line + "\n") &&
         WriteTextFile(GetPathDirectory(path) + "/Datum.txt", datum);
}

bool ChooseDefaultMapProjection(QWidget* parent, const std::string& temp_folder) {
  CDlgProjection dialog(parent);
  // The dialog has already saved the choice on OK; only the file writing can still fail below.
  if (dialog.DoModal() != vd::ui::kIdOk) return false;
  const std::string path = temp_folder + "/default_proj.dat";
  if (!dialog.WriteProjectionFile(path)) {
    FormatMessageBox(vd::ui::kMbIconWarning, "%s",
                     "Sorry: that projection is not supported for map import\n");
    return false;
  }
  // The path is stored only after both files were written, so the setting never names a file that
  // failed to be written.
  vd::OpenAppProfile().SetString(vd::kSettingsSection, kDefaultProjDatSetting, path);
  return true;
}
