// The shapefile dialogs: the import settings they show, store in "shp_settings" and hand back,
// and the export's choice of object kind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/persistent_value.h"
#include "corvex/ui/dialog_controls.h"
#include "corvex/ui/dlg_shapefile.h"
#include "corvex/ui/dlg_shapefile_output.h"
#include "overlays/exchange/dbase_file.h"
#include "platform/os/files.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/responder.h"
#include "tests/temp_dir.h"

namespace dlg_shapefile_test {

using D = CDlgShapefile;

// Runs a dialog, acts on it while open, and cancels it when the act did not end it.
template <class Base>
class Driven : public Base {
 public:
  using Act = std::function<void(Driven&)>;
  // The act comes first so the base's own arguments can follow it. A null parent is appended after
  // them.
  template <class... Args>
  explicit Driven(Act act, Args&&... args) : Base(std::forward<Args>(args)..., nullptr), act_(std::move(act)) {}
  bool OnInitDialog(QWidget* focus, intptr_t param) override {
    Base::OnInitDialog(focus, param);
    act_(*this);
    // Ends an unfinished dialog with Cancel, so DoModal returns even when the act pressed nothing.
    if (!this->dialog_window()->ended()) this->EndDialog(vd::ui::kIdCancel);
    return true;
  }
  bool Enabled(int id) const { return this->GetItem(id)->isEnabled(); }
  void Click(int id) { qobject_cast<QAbstractButton*>(this->GetItem(id))->click(); }
  // The template keyword is needed because dialog_window()'s type depends on Base.
  QComboBox* Combo(int id) const { return this->dialog_window()->template ControlAs<QComboBox>(id); }

 private:
  Act act_;
};
using DrivenImport = Driven<CDlgShapefile>;
using DrivenOutput = Driven<CDlgShapefileOutput>;

// Answers every colour picker with chosen, which is empty until a test sets it.
struct Colours : vd::ui::DialogResponder {
  std::optional<vd::ui::ColourRef> ChooseColor(QWidget*, vd::ui::ColourRef) override {
    return chosen;
  }
  std::optional<vd::ui::ColourRef> chosen;
};

class ShapefileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { vd::SetProfileLocation(vd::kDefaultProfileKey, dir_.path()); }

  // A table of the given fields, each a character field, with one record of values.
  void MakeTable(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
    CDBaseFile writer;
    // Create takes the field count. Each field is 40 characters wide, then one record is written
    // in field order.
    ASSERT_TRUE(writer.Create(path, static_cast<int>(fields.size())));
    for (const auto& field : fields) ASSERT_TRUE(writer.AddCharField(field.first, 40));
    for (const auto& field : fields) ASSERT_TRUE(writer.WriteString(field.second));
    ASSERT_TRUE(writer.Close());
  }
  vd::os::ProfileStore Profile() const { return vd::OpenAppProfile(); }

  vd::test::TempDir dir_;
  Colours colours_;
  vd::ui::ScopedResponder responder_{&colours_};
};

TEST_F(ShapefileDialogTest, DefaultsFieldsAndAddButtonsThenOkStoresAndReturnsTheOptions) {
  MakeTable(dir_.File("rivers.dbf"),
            {{"NAME", "Thames and Severn Canal Link"}, {"KIND", "canal"}});
  CDBaseFile table;
  ASSERT_TRUE(table.Open(dir_.File("rivers.dbf")));
  // The base arguments are shape type 3, a count of 12 records and the open table.
  DrivenImport dialog(
      [](DrivenImport& d) {
        // Type 3 shows as PolyLine, and the range defaults to every record. Because the table has
        // a NAME field, the name template becomes %NAME%. Joining starts off, with a distance of
        // 50.
        EXPECT_EQ(d.GetItemText(D::kTypeText), "PolyLine");
        EXPECT_EQ(d.GetItemText(D::kFromEdit), "1");
        EXPECT_EQ(d.GetItemText(D::kToEdit), "12");
        EXPECT_EQ(d.GetItemText(D::kNameEdit), "%NAME%");
        EXPECT_EQ(d.GetItemText(D::kCategoryEdit), "PolyLine");
        EXPECT_EQ(d.GetItemText(D::kJoinDistanceEdit), "50");
        EXPECT_EQ(d.dialog_window()->CheckState(D::kJoinCheck), 0);
        QComboBox* fields = d.Combo(D::kFieldCombo);
        std::vector<std::string> entries;
        for (int i = 0; i < fields->count(); ++i) entries.push_back(fields->itemText(i).toStdString());
        // Each table field is offered with its first record's value cut to 20 characters, followed
        // by Filename and Index.
        EXPECT_EQ(entries, (std::vector<std::string>{"NAME (eg, Thames and Severn Ca)",
                                                     "KIND (eg, canal)", "Filename", "Index"}));
        // An Add button appends the selected field wrapped in percent signs: KIND to the category,
        // Index to the name.
        fields->setCurrentIndex(1);
        d.Click(D::kAddCategoryButton);
        fields->setCurrentIndex(3);
        d.Click(D::kAddNameButton);
        EXPECT_EQ(d.GetItemText(D::kCategoryEdit), "PolyLine%KIND%");
        EXPECT_EQ(d.GetItemText(D::kNameEdit), "%NAME%%Index%");
        d.SetItemText(D::kFromEdit, "3");
        d.SetItemText(D::kToEdit, "9");
        d.SetItemText(D::kFilterEdit, "c*l");
        d.Click(D::kJoinCheck);
        EXPECT_TRUE(d.Enabled(D::kJoinDistanceEdit));
        d.SetItemText(D::kJoinDistanceEdit, "120");
        d.Combo(D::kColourCombo)->setCurrentIndex(5);  // blue
        d.Click(vd::ui::kIdOk);
      },
      3, 12, &table);
  ASSERT_EQ(dialog.DoModal(), vd::ui::kIdOk);
  const ShapefileImportOptions& o = dialog.options();
  EXPECT_EQ(o.first_record, 3);
  EXPECT_EQ(o.last_record, 9);
  EXPECT_EQ(o.name_template, "%NAME%%Index%");
  EXPECT_EQ(o.category_template, "PolyLine%KIND%");
  EXPECT_EQ(o.filter, "c*l");
  EXPECT_TRUE(o.join);
  EXPECT_EQ(o.join_distance, 120);
  EXPECT_EQ(o.track_colour, vd::ui::MakeColourRef(0, 0, 255));

  // OK stores every setting under D::kSection. The comment template, never edited, is stored
  // empty.
  const vd::os::ProfileStore p = Profile();
  EXPECT_EQ(p.GetInt(D::kSection, "join"), 1);
  EXPECT_EQ(p.GetInt(D::kSection, "join_dist"), 120);
  EXPECT_EQ(p.GetString(D::kSection, "name"), "%NAME%%Index%");
  EXPECT_EQ(p.GetString(D::kSection, "category"), "PolyLine%KIND%");
  EXPECT_EQ(p.GetString(D::kSection, "filter"), "c*l");
  EXPECT_EQ(p.GetString(D::kSection, "comment"), "");
  EXPECT_EQ(p.GetInt(D::kSection, "color"), static_cast<int>(vd::ui::MakeColourRef(0, 0, 255)));
}

// Stored name and category templates are mended against the table, with type 1. A name template
// naming NAME becomes %Filename%_%Index% when the table has no NAME field or there is no table.
// %ID% and %KIND% are kept, while a plain or empty category becomes Point.
TEST_F(ShapefileDialogTest, StoredTemplatesAreMendedForTheFileAtHand) {
  struct Case {
    const char* what;
    bool table_has_name;
    const char* stored_name;
    const char* stored_category;
    const char* name;
    const char* category;
  };
  const Case cases[] = {
      {"no NAME field", false, "%NAME%", "%KIND%", "%Filename%_%Index%", "%KIND%"},
      {"NAME field", true, "%NAME% x", "%KIND%", "%NAME% x", "%KIND%"},
      {"template without NAME", false, "%ID%", "rivers", "%ID%", "Point"},
      {"no table at all", false, "My NAME", "", "%Filename%_%Index%", "Point"},
  };
  for (const Case& c : cases) {
    vd::os::ProfileStore p = Profile();
    p.SetString(D::kSection, "name", c.stored_name);
    p.SetString(D::kSection, "category", c.stored_category);
    CDBaseFile* table = nullptr;
    CDBaseFile opened;
    // Every case but the last gets its own table, whose first field is NAME or TITLE.
    if (std::string(c.what) != "no table at all") {
      MakeTable(dir_.File(std::string(c.what) + ".dbf"),
                {{c.table_has_name ? "NAME" : "TITLE", "a"}, {"KIND", "b"}});
      ASSERT_TRUE(opened.Open(dir_.File(std::string(c.what) + ".dbf")));
      table = &opened;
    }
    DrivenImport dialog(
        [&](DrivenImport& d) {
          EXPECT_EQ(d.GetItemText(D::kNameEdit), c.name) << c.what;
          EXPECT_EQ(d.GetItemText(D::kCategoryEdit), c.category) << c.what;
        },
        1, 4, table);
    dialog.DoModal();
  }
}

// Joining applies to types 3 and 13, the colour to those and 5, and comments and links to 1 and
// 21. Type 31 gets none of them. A stored join of 1 does not enable the join controls for other
// types.
TEST_F(ShapefileDialogTest, TheShapeTypeDecidesWhichSettingsApply) {
  const struct {
    int32_t type;
    bool join, colour, comment;
  } cases[] = {{3, true, true, false},  {13, true, true, false}, {5, false, true, false},
               {1, false, false, true}, {21, false, false, true}, {31, false, false, false}};
  for (const auto& c : cases) {
    Profile().SetInt(D::kSection, "join", 1);
    DrivenImport dialog(
        [&](DrivenImport& d) {
          SCOPED_TRACE(c.type);
          EXPECT_EQ(d.Enabled(D::kJoinCheck), c.join);
          EXPECT_EQ(d.Enabled(D::kJoinDistanceEdit), c.join);
          EXPECT_EQ(d.Enabled(D::kColourCombo), c.colour);
          EXPECT_EQ(d.Enabled(D::kColourButton), c.colour);
          for (int id : {D::kCommentEdit, D::kAddCommentButton, D::kLinkEdit, D::kAddLinkButton})
            EXPECT_EQ(d.Enabled(id), c.comment) << id;
        },
        c.type, 1, nullptr);
    dialog.DoModal();
  }
}

// Typed bounds are kept within the file. 0..50 of 10 records gives 1..10, and a last below the
// first is raised to it, so 7..3 gives 7..7. A first past the end drops to the last record, and a
// negative first becomes 1. An empty file still gives 1..1.
TEST_F(ShapefileDialogTest, TheRecordRangeStaysWithinTheFile) {
  const struct {
    const char* from;
    const char* to;
    int32_t count, first, last;
  } cases[] = {{"0", "50", 10, 1, 10}, {"7", "3", 10, 7, 7},  {"x", "", 10, 1, 1},
               {"12", "20", 10, 10, 10}, {"-4", "2", 10, 1, 2}, {"1", "1", 0, 1, 1}};
  for (const auto& c : cases) {
    DrivenImport dialog(
        [&](DrivenImport& d) {
          d.SetItemText(D::kFromEdit, c.from);
          d.SetItemText(D::kToEdit, c.to);
          d.Click(vd::ui::kIdOk);
        },
        1, c.count, nullptr);
    ASSERT_EQ(dialog.DoModal(), vd::ui::kIdOk);
    EXPECT_EQ(dialog.options().first_record, c.first) << c.from << ".." << c.to;
    EXPECT_EQ(dialog.options().last_record, c.last) << c.from << ".." << c.to;
  }
}

// The picked colour is added to the combo, which then holds 12 entries, and it is selected. The
// second dialog finds it selected again from what the first one stored.
TEST_F(ShapefileDialogTest, ACustomColourIsAddedAndKept) {
  const vd::ui::ColourRef custom = vd::ui::MakeColourRef(12, 34, 56);
  colours_.chosen = custom;
  DrivenImport first(
      [](DrivenImport& d) {
        d.Click(D::kColourButton);
        EXPECT_EQ(d.Combo(D::kColourCombo)->count(), 12);
        d.Click(vd::ui::kIdOk);
      },
      5, 1, nullptr);
  ASSERT_EQ(first.DoModal(), vd::ui::kIdOk);
  EXPECT_EQ(first.options().track_colour, custom);
  DrivenImport second(
      [&](DrivenImport& d) {
        auto* combo = static_cast<CColorCombo*>(d.Combo(D::kColourCombo));
        EXPECT_EQ(combo->GetSelectedColour(), custom);
      },
      5, 1, nullptr);
  second.DoModal();
}

// A point shapefile of n records (each 20 bytes of content) with a table beside it.
void WritePointShapefile(const std::string& path, int n) {
  // The header is 100 bytes. The file code at 0 and the file length in 16-bit words at 24 are
  // big-endian; the version at 28 and the shape type at 32 (1, point) are little-endian.
  std::string bytes(100, '\0');
  const auto put_be = [](std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  const auto put_le = [](std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  put_be(bytes, 0, 9994);
  put_le(bytes, 28, 1000);
  put_le(bytes, 32, 1);
  // Each record is an 8-byte header followed by 20 bytes of content. The header holds the record
  // number and a content length of 10 words; the content holds shape type 1 and zero coordinates.
  // For n = 3 the file is 100 + 3 × 28 = 184 bytes, stored as length 92.
  for (int r = 1; r <= n; ++r) {
    std::string record(28, '\0');
    put_be(record, 0, r);
    put_be(record, 4, 10);
    put_le(record, 8, 1);
    bytes += record;
  }
  put_be(bytes, 24, static_cast<uint32_t>(bytes.size() / 2));
  // The bytes are written through the atomic writer and appear only on Commit.
  vd::os::AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(path));
  ASSERT_TRUE(writer.file().Write(bytes.data(), bytes.size()));
  ASSERT_TRUE(writer.Commit());
}

// AskShapefileImport reads the shapefile and the table beside it before the dialog opens. So the
// three records set To to 3, the NAME field sets the name template, and the point type makes the
// category Point. A missing file returns nothing and fills error.
TEST_F(ShapefileDialogTest, AskingForAnImportReadsTheFileFirst) {
  WritePointShapefile(dir_.File("wells.shp"), 3);
  MakeTable(dir_.File("wells.dbf"), {{"NAME", "Old Well"}});
  const auto press_ok = [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<vd::ui::DialogWindow*>(w); d && d->isVisible()) {
        EXPECT_EQ(d->ItemText(D::kToEdit), "3");
        EXPECT_EQ(d->ItemText(D::kNameEdit), "%NAME%");
        d->SendCommand(vd::ui::kIdOk, vd::ui::kBnClicked);
      }
  };
  QTimer::singleShot(0, press_ok);
  std::string error;
  const std::optional<ShapefileImportOptions> options =
      AskShapefileImport(dir_.File("wells.shp"), nullptr, &error);
  ASSERT_TRUE(options.has_value()) << error;
  EXPECT_EQ(options->last_record, 3);
  EXPECT_EQ(options->category_template, "Point");

  EXPECT_FALSE(AskShapefileImport(dir_.File("missing.shp"), nullptr, &error));
  EXPECT_EQ(error, "Failed to open Shapefile: " + dir_.File("missing.shp"));
}

TEST_F(ShapefileDialogTest, TheExportOffersOnlyTheKindsPresent) {
  using O = CDlgShapefileOutput;
  // Listed in mask-bit order: bit 0 marks, 1 routes, 2 tracks, 3 closed routes, 4 closed tracks.
  const int radios[] = {O::kMarksRadio, O::kRoutesRadio, O::kTracksRadio, O::kClosedRoutesRadio,
                        O::kClosedTracksRadio};
  const struct {
    int mask;
    int pick;  // radio clicked, 0 for none
    int type;  // the dialog's answer: 0 marks, 1 open routes, 2 closed routes, 3 open
               // tracks, 4 closed tracks, -1 none
  } cases[] = {
      {ShapeKindBit(kShapeFreeMarks) | ShapeKindBit(kShapeOpenTracks), 0, 0},
      {ShapeKindBit(kShapeFreeMarks) | ShapeKindBit(kShapeOpenTracks), O::kTracksRadio, 3},
      {ShapeKindBit(kShapeOpenRoutes) | ShapeKindBit(kShapeClosedRoutes), O::kClosedRoutesRadio, 2},
      {ShapeKindBit(kShapeClosedTracks) | ShapeKindBit(kShapeOpenRoutes), O::kClosedTracksRadio, 4},
      {ShapeKindBit(kShapeClosedTracks) | ShapeKindBit(kShapeOpenRoutes), 0, 1},
      {0, 0, -1},
  };
  // Each radio is enabled only when its bit is set. With no click, the answer is marks in the
  // first case and open routes in the fifth, and an empty mask answers -1. The answer codes do not
  // follow radio order: the tracks radio answers 3, closed routes 2.
  for (const auto& c : cases) {
    DrivenOutput dialog(
        [&](DrivenOutput& d) {
          for (int bit = 0; bit < 5; ++bit)
            EXPECT_EQ(d.Enabled(radios[bit]), (c.mask >> bit & 1) != 0) << c.mask << " " << bit;
          if (c.pick) d.Click(c.pick);
          d.Click(vd::ui::kIdOk);
        },
        c.mask);
    ASSERT_EQ(dialog.DoModal(), vd::ui::kIdOk);
    EXPECT_EQ(dialog.GetShapeType(), c.type) << c.mask << " " << c.pick;
  }

  // Through the export's chooser: Cancel gives nothing.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<vd::ui::DialogWindow*>(w); d && d->isVisible())
        d->SendCommand(vd::ui::kIdCancel, vd::ui::kBnClicked);
  });
  // The chooser is a function of a mask; this one holds marks and bit 1, the routes bit. The
  // timer's Cancel makes it return nullopt.
  EXPECT_EQ(MakeShapeKindChooser(nullptr)(ShapeKindBit(kShapeFreeMarks) | 2), std::nullopt);
}

}  // namespace
