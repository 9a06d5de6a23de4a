// The projection choice: its stored form, what it does to a CProjection, the parameter line
// and datum file of map import, and what the dialog shows, refuses and stores.
#include "corvex/ui/dlg_projection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QPushButton>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/persistent_value.h"
#include "geodesy/projection.h"
#include "platform/os/files.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/responder.h"
#include "tests/temp_dir.h"

namespace dlg_projection_test {

using D = CDlgProjection;
using K = ProjectionChoice;

// Runs the real dialog set-up, then the act while the dialog is open, then ends it with Cancel
// unless the act already ended it. DoModal therefore returns without anyone pressing a key. An OK
// that the dialog refuses leaves it open, so that case also comes back as kIdCancel.
class DrivenProjection : public CDlgProjection {
 public:
  using Act = std::function<void(DrivenProjection&)>;
  explicit DrivenProjection(Act act) : CDlgProjection(nullptr), act_(std::move(act)) {}
  bool OnInitDialog(QWidget* focus, intptr_t param) override {
    CDlgProjection::OnInitDialog(focus, param);
    act_(*this);
    // Without this the modal loop would wait for input forever whenever the act does not end the
    // dialog.
    if (!dialog_window()->ended()) EndDialog(vd::ui::kIdCancel);
    return true;
  }
  bool Enabled(int id) const { return GetItem(id)->isEnabled(); }
  // qobject_cast gives null for a control that is not a button, so Click is only for push buttons,
  // radios and check boxes.
  void Click(int id) { qobject_cast<QAbstractButton*>(GetItem(id))->click(); }

 private:
  Act act_;
};

// Every message box is answered with OK after its text is recorded. Every file chooser has its
// filter recorded and is answered with chosen, which stays empty until a test sets it.
struct Answers : vd::ui::DialogResponder {
  int MessageBox(const vd::ui::MessageBoxRequest& request) override {
    texts.push_back(request.text);
    return vd::ui::kIdOk;
  }
  std::optional<std::string> ChooseFile(const vd::ui::FileDialogRequest& request) override {
    filters.push_back(request.filter);
    return chosen;
  }
  std::vector<std::string> texts, filters;
  std::optional<std::string> chosen;
};

class ProjectionDialogTest : public ::testing::Test {
 protected:
  // Points the application profile at this test's fresh temporary folder, so each test starts with
  // no stored choice and Stored() reads "(none)" until something is written.
  void SetUp() override { vd::SetProfileLocation(vd::kDefaultProfileKey, dir_.path()); }
  void Store(const std::string& text) {
    vd::OpenAppProfile().SetString(vd::kSettingsSection, kDefaultProjectionSetting, text);
  }
  std::string Stored() const {
    return vd::OpenAppProfile()
        .GetString(vd::kSettingsSection, kDefaultProjectionSetting)
        .value_or("(none)");
  }
  std::string Read(const std::string& path) const {
    std::string text;
    return vd::os::ReadWholeFile(path, text) ? text : "(missing)";
  }

  vd::test::TempDir dir_;
  Answers answers_;
  // Declared after answers_, so it is built after, and torn down before, the object it routes
  // dialog requests to.
  vd::ui::ScopedResponder responder_{&answers_};
};

// Projects one point through both projections and requires eastings and northings to agree within
// 1e-6. If either Forward fails, the helper stops at that assertion.
void ExpectSameForward(const CProjection& a, const CProjection& b, double lat, double lon) {
  double ax = 0, ay = 0, bx = 0, by = 0;
  ASSERT_TRUE(a.Forward(lat, lon, ax, ay));
  ASSERT_TRUE(b.Forward(lat, lon, bx, by));
  EXPECT_NEAR(ax, bx, 1e-6);
  EXPECT_NEAR(ay, by, 1e-6);
}

TEST_F(ProjectionDialogTest, AStoredNad27UtmZone18OpensAppliesAndWritesAsSuch) {
  // The stored form is datum|prj path|parameters|kind|zone| with a trailing bar. Kind 1373 parses
  // to K::kUtm, as the parse cases below show, and the zone here is 18.
  Store("NAD27|||1373|18|");
  DrivenProjection dialog([](DrivenProjection& d) {
    EXPECT_EQ(d.dialog_window()->CheckState(D::kUtmRadio), 1);
    EXPECT_EQ(d.GetItemText(D::kDatumCombo), "NAD27");
    EXPECT_EQ(d.GetItemText(D::kZoneEdit), "18");
    EXPECT_TRUE(d.Enabled(D::kZoneEdit));
    EXPECT_FALSE(d.Enabled(D::kPrjPathEdit));
    d.Click(vd::ui::kIdOk);
  });
  ASSERT_EQ(dialog.DoModal(), vd::ui::kIdOk);
  EXPECT_EQ(Stored(), "NAD27|||1373|18|");

  CProjection chosen, clarke, grs80;
  // Setting an OSGB grid first shows that ApplyToProjection replaces the whole projection rather
  // than only adjusting a zone.
  chosen.SetOsgbGrid();  // replaced by the choice
  ASSERT_TRUE(dialog.ApplyToProjection(chosen));
  // clrk66 names the Clarke 1866 ellipsoid in PROJ, so NAD27 with UTM must project as zone 18 on
  // that ellipsoid.
  ASSERT_TRUE(clarke.SetFromProjString("+proj=utm +zone=18 +ellps=clrk66"));
  ASSERT_TRUE(grs80.SetUtmZone(18));
  ExpectSameForward(chosen, clarke, 40.0, -75.0);
  double x = 0, y = 0, gx = 0, gy = 0;
  chosen.Forward(40.0, -75.0, x, y);
  grs80.Forward(40.0, -75.0, gx, gy);
  EXPECT_GT(std::abs(y - gy), 1.0);  // the Clarke ellipsoid, not GRS80

  const std::string path = dir_.File("default_proj.dat");
  // Writes the parameter line with a trailing newline. In the same folder it writes Datum.txt,
  // holding the datum name with no newline.
  ASSERT_TRUE(dialog.WriteProjectionFile(path));
  EXPECT_EQ(Read(path), "+proj=utm +zone=18 +ellps=clrk66\n");
  EXPECT_EQ(Read(dir_.File("Datum.txt")), "NAD27");
}

// Each case gives ApplyTo's result, the line ProjLine returns and the datum it reports. A datum
// name it does not know yields the WGS84 line but is reported as typed. OSGB reports OSGB whatever
// datum was stored. Typed parameters are handed on as typed even when ApplyTo rejects them. Zones
// 0 and 61, a .prj file and kind 999 give no line.
TEST_F(ProjectionDialogTest, EachKindAppliesAndWritesItsLine) {
  const struct {
    ProjectionChoice choice;
    bool applies;
    std::optional<std::string> line;
    const char* datum_file;
  } cases[] = {
      {{"WGS84", "", "", K::kLatLon, 0}, true, "+proj=latlong +datum=WGS84", "WGS84"},
      {{"NAD27", "", "", K::kLatLon, 0}, true, "+proj=latlong +datum=NAD27", "NAD27"},
      {{"my NAD27 datum", "", "", K::kLatLon, 0}, true, "+proj=latlong +datum=WGS84",
       "my NAD27 datum"},
      {{"WGS84", "", "", K::kUtm, 30}, true, "+proj=utm +zone=30 +ellps=GRS80", "WGS84"},
      {{"WGS84", "", "", K::kUtm, 0}, false, std::nullopt, nullptr},
      {{"WGS84", "", "", K::kUtm, 61}, false, std::nullopt, nullptr},
      {{"WGS84", "", "", K::kOsgb, 0}, true,
       "+proj=tmerc +ellps=airy +lat_0=49N +lon_0=2W +k=0.9996012717 +x_0=400000 "
       "+y_0=-100000",
       "OSGB"},
      {{"WGS84", "", "+proj=utm +zone=31 +ellps=WGS84", K::kProjParameters, 0}, true,
       "+proj=utm +zone=31 +ellps=WGS84", "WGS84"},
      {{"WGS84", "", "+proj=nonsense", K::kProjParameters, 0}, false, "+proj=nonsense", "WGS84"},
      // Typed parameters may carry a note; a parameter without its value is not handed on.
      {{"WGS84", "", "+proj=utm +zone=31 +ellps=WGS84 # my zone", K::kProjParameters, 0}, true,
       "+proj=utm +zone=31 +ellps=WGS84 # my zone", "WGS84"},
      {{"WGS84", "", "+proj=utm +zone= +ellps=WGS84", K::kProjParameters, 0}, false,
       "+proj=utm +zone= +ellps=WGS84", "WGS84"},
      {{"WGS84", "/nowhere/a.prj", "", K::kPrjFile, 0}, false, std::nullopt, nullptr},
      {{"WGS84", "", "", 999, 0}, false, std::nullopt, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice.Format());
    CProjection projection;
    EXPECT_EQ(c.choice.ApplyTo(projection), c.applies);
    std::string datum;
    EXPECT_EQ(c.choice.ProjLine(&datum), c.line);
    // Cases without a line leave the datum unchecked.
    if (c.datum_file) {
      EXPECT_EQ(datum, c.datum_file);
    }
  }
}

// A short text keeps the defaults for its missing fields: "NAD27|" gives kind kLatLon and zone 0.
// A number field keeps only its leading digits, so "13x" reads as kind 13 and "z" as zone 0.
TEST_F(ProjectionDialogTest, TheSettingReadsBackFieldByField) {
  const struct {
    const char* text;
    ProjectionChoice expected;
  } cases[] = {
      {"OSGB|/a/b.prj|+proj=x|1374|7|", {"OSGB", "/a/b.prj", "+proj=x", K::kOsgb, 7}},
      {"NAD27|||1373|18", {"NAD27", "", "", K::kUtm, 18}},
      {"NAD27|", {"NAD27", "", "", K::kLatLon, 0}},
      {"WGS84|||13x|z|", {"WGS84", "", "", 13, 0}},
  };
  for (const auto& c : cases) {
    const ProjectionChoice got = ProjectionChoice::Parse(c.text);
    EXPECT_EQ(got.datum, c.expected.datum) << c.text;
    EXPECT_EQ(got.prj_path, c.expected.prj_path) << c.text;
    EXPECT_EQ(got.proj_text, c.expected.proj_text) << c.text;
    EXPECT_EQ(got.kind, c.expected.kind) << c.text;
    EXPECT_EQ(got.zone, c.expected.zone) << c.text;
  }
  // Uses a path containing a space, and a kind and zone unlike the defaults, so Format followed by
  // Parse must carry every field through.
  const ProjectionChoice round{"NAD27", "/x y/z.prj", "+proj=utm +zone=2", K::kPrjFile, 2};
  EXPECT_EQ(ProjectionChoice::Parse(round.Format()).Format(), round.Format());
}

// With nothing stored, the dialog opens on latitude/longitude with WGS84. Choosing OSGB forces the
// datum to OSGB and locks it, and other kinds unlock it. Only the .prj kind enables Browse, whose
// answer fills the path edit.
TEST_F(ProjectionDialogTest, OsgbForcesItsDatumAndOtherKindsEnableTheirFields) {
  DrivenProjection dialog([this](DrivenProjection& d) {
    EXPECT_EQ(d.dialog_window()->CheckState(D::kLatLonRadio), 1);  // nothing stored
    EXPECT_EQ(d.GetItemText(D::kDatumCombo), "WGS84");
    d.Click(D::kOsgbRadio);
    EXPECT_EQ(d.GetItemText(D::kDatumCombo), "OSGB");
    EXPECT_FALSE(d.Enabled(D::kDatumCombo));
    d.Click(D::kProjRadio);
    EXPECT_TRUE(d.Enabled(D::kDatumCombo));
    EXPECT_TRUE(d.Enabled(D::kProjTextEdit));
    EXPECT_FALSE(d.Enabled(D::kBrowseButton));
    d.Click(D::kPrjFileRadio);
    EXPECT_TRUE(d.Enabled(D::kBrowseButton));
    answers_.chosen = "/data/rivers.prj";
    d.Click(D::kBrowseButton);
    EXPECT_EQ(d.GetItemText(D::kPrjPathEdit), "/data/rivers.prj");
    d.Click(vd::ui::kIdOk);
  });
  ASSERT_EQ(dialog.DoModal(), vd::ui::kIdOk);
  ASSERT_EQ(answers_.filters.size(), 1u);
  EXPECT_NE(answers_.filters[0].find("*.prj"), std::string::npos);
  // The forced OSGB datum survives the later kind changes. 1375 is the .prj kind chosen by the
  // last radio, and the empty parameter field and zone 0 are written as they are.
  EXPECT_EQ(Stored(), "OSGB|/data/rivers.prj||1375|0|");
  // A .prj choice has no parameter line, so nothing is written and the call fails.
  EXPECT_FALSE(dialog.WriteProjectionFile(dir_.File("p.dat")));  // no line for a .prj
}

// On OK each bad value is refused with exactly one message, the dialog stays open so
// DrivenProjection cancels it, and the stored choice is untouched. '|' is refused because it
// separates the stored fields.
TEST_F(ProjectionDialogTest, AZoneOutOfRangeOrABarInATextIsRefused) {
  const struct {
    int field;
    const char* text;
    int radio;
    const char* message;
  } cases[] = {
      {D::kZoneEdit, "0", D::kUtmRadio, "The UTM zone must be from 1 to 60."},
      {D::kZoneEdit, "61", D::kUtmRadio, "The UTM zone must be from 1 to 60."},
      {D::kProjTextEdit, "+proj=a|b", D::kProjRadio, "The projection may not contain '|'."},
      {D::kPrjPathEdit, "/a|b.prj", D::kPrjFileRadio, "The projection may not contain '|'."},
  };
  for (const auto& c : cases) {
    answers_.texts.clear();
    // Reset for every case so the unchanged-value check always compares against the same text.
    Store("WGS84|||1372|0|");
    DrivenProjection dialog([&](DrivenProjection& d) {
      d.Click(c.radio);
      d.SetItemText(c.field, c.text);
      d.Click(vd::ui::kIdOk);
    });
    EXPECT_EQ(dialog.DoModal(), vd::ui::kIdCancel) << c.text;
    EXPECT_EQ(answers_.texts, std::vector<std::string>{c.message}) << c.text;
    EXPECT_EQ(Stored(), "WGS84|||1372|0|") << c.text;
  }
}

// Runs the whole command: its dialog, the written parameter file, and the stored path of that
// file. A stored .prj choice makes the command fail with a message.
TEST_F(ProjectionDialogTest, TheDefaultMapProjectionCommand) {
  Store("WGS84|||1372|0|");
  // The command runs the dialog itself: OK is pressed once it is up.
  const auto press_ok = [] {
    // Sends an OK click to whichever dialog window is visible when the timer fires.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<vd::ui::DialogWindow*>(w); d && d->isVisible())
        d->SendCommand(vd::ui::kIdOk, vd::ui::kBnClicked);
  };
  // Links planted at the files' names in the temporary folder are replaced, and what they
  // point to left as it was.
  const std::string victim = dir_.File("victim.txt");
  ASSERT_TRUE(vd::os::SaveFileAtomically(victim, "not to be touched"));
  // Each planted link points at victim. The command must replace the link itself, so victim keeps
  // its text.
  for (const char* name : {"default_proj.dat", "Datum.txt"})
    ASSERT_EQ(::symlink(victim.c_str(), dir_.File(name).c_str()), 0) << name;
  // A zero-delay timer fires only once an event loop runs, which here is the loop of the dialog
  // the command opens.
  QTimer::singleShot(0, press_ok);
  ASSERT_TRUE(ChooseDefaultMapProjection(nullptr, dir_.path()));
  EXPECT_EQ(Read(dir_.File("default_proj.dat")), "+proj=latlong +datum=WGS84\n");
  EXPECT_EQ(Read(victim), "not to be touched");
  EXPECT_EQ(vd::OpenAppProfile().GetString(vd::kSettingsSection, kDefaultProjDatSetting),
            dir_.File("default_proj.dat"));

  // 1375 is the .prj-file kind, which has no parameter line for map import.
  Store("WGS84|/a.prj||1375|0|");
  QTimer::singleShot(0, press_ok);
  EXPECT_FALSE(ChooseDefaultMapProjection(nullptr, dir_.path()));
  EXPECT_EQ(answers_.texts,
            std::vector<std::string>{"Sorry: that projection is not supported for map import\n"});
}

}  // namespace
