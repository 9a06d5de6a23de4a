// The own-vessel window: the drawing choices reach the object and the settings a new vessel
// object reads (the range radius as a float's bit pattern), bad numbers keep the old value, the
// fix is shown only when there is one, and Cancel keeps what was set.
#include "corvex/ui/dlg_current_position_props.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <bit>
#include <memory>

#include "corvex/ui/dialog_controls.h"
#include "corvex/ui/tests/props_test_world.h"

namespace dlg_current_position_props_test {

using D = CDlgCurrentPositionProps;
// Positions of nautical miles and metres in the radius-unit combo.
constexpr int kNauticalMiles = 0;
constexpr int kMetres = 5;

class PositionPropsTest : public ::testing::Test, public vd::test::PropsWorld {
 public:
  // Clears the notices that adding the vessel caused, so Told checks see only what the dialog
  // sends.
  CObjCurrentPosition* NewVessel() {
    CObjCurrentPosition* vessel = doc.Add(new CObjCurrentPosition);
    doc.notices.clear();
    return vessel;
  }
  // A vessel made after the edits, as the next program run makes it.
  static std::unique_ptr<CObjCurrentPosition, void (*)(COstrelObject*)> Reloaded() {
    auto* vessel = new CObjCurrentPosition;
    vessel->AddRef();
    return {vessel, [](COstrelObject* o) { o->Release(); }};
  }
};

TEST_F(PositionPropsTest, DrawingChoicesReachTheObjectAndTheSettings) {
  CObjCurrentPosition* vessel = NewVessel();
  D dialog(vessel, &parent);

  Choose(dialog, D::kRadiusUnit, kNauticalMiles);
  Type(dialog, D::kRadiusEdit, "0.5");
  EXPECT_FLOAT_EQ(vessel->range_radius_nm, 0.5f);
  // 1056964608 is the bit pattern of 0.5f (0x3F000000), stored as an int.
  EXPECT_EQ(Setting("cur_pos_radius"), 1056964608);
  EXPECT_TRUE(doc.Told(kChangeDisplay, vessel));
  Choose(dialog, D::kRadiusUnit, kMetres);  // shown anew in the new unit
  // 0.5 nm * 1852 = 926 m, shown with one decimal.
  EXPECT_EQ(Text(dialog, D::kRadiusEdit), "926.0");
  // Showing a value rounded to the unit does not round the radius itself.
  Type(dialog, D::kRadiusEdit, "1234.56");
  Choose(dialog, D::kRadiusUnit, kNauticalMiles);
  // 1234.56 / 1852 ≈ 0.667 is shown as "0.7", while the object keeps the unrounded value.
  EXPECT_EQ(Text(dialog, D::kRadiusEdit), "0.7");
  EXPECT_FLOAT_EQ(vessel->range_radius_nm, static_cast<float>(1234.56 / 1852.0));
  Choose(dialog, D::kRadiusUnit, kMetres);
  Type(dialog, D::kRadiusEdit, "1852");
  EXPECT_FLOAT_EQ(vessel->range_radius_nm, 1.0f);

  doc.notices.clear();
  Type(dialog, D::kVectorMinutesEdit, "2.51");
  EXPECT_DOUBLE_EQ(vessel->vector_minutes, 2.51);
  // 2.51 minutes is 150.6 seconds, stored as 150, which is why the reloaded vessel reads 2.5.
  EXPECT_EQ(Setting("cur_pos_vector_secs"), 150);
  EXPECT_TRUE(doc.Told(kChangeDisplay, vessel));

  doc.notices.clear();
  Click(dialog, D::kShowVectorCheck);
  EXPECT_FALSE(vessel->show_vector);
  EXPECT_EQ(Setting("cur_pos_show_vector"), 0);
  EXPECT_TRUE(doc.Told(kChangeEditState, vessel));

  const vd::ui::ColourRef green = CColorCombo::kStandard[3];
  Choose(dialog, D::kColourCombo, 3);
  EXPECT_EQ(vessel->colour, green);
  EXPECT_EQ(Setting("cur_pos_color"), static_cast<int32_t>(green));

  const auto next = Reloaded();
  EXPECT_FLOAT_EQ(next->range_radius_nm, 1.0f);
  EXPECT_NEAR(next->vector_minutes, 2.5, 1e-6);
  EXPECT_FALSE(next->show_vector);
  EXPECT_EQ(next->colour, green);
}

TEST_F(PositionPropsTest, NumbersThatDoNotFitKeepTheOldValue) {
  CObjCurrentPosition* vessel = NewVessel();
  vessel->range_radius_nm = 2.0f;
  vessel->vector_minutes = 6.0;
  D dialog(vessel, &parent);
  Choose(dialog, D::kRadiusUnit, kNauticalMiles);
  // Empty, non-numeric, negative, beyond float range (1e40), inf and nan are each refused for both
  // edits.
  for (const char* text : {"", "abc", "-1", "1e40", "inf", "nan"}) {
    SCOPED_TRACE(text);
    Type(dialog, D::kRadiusEdit, text);
    Type(dialog, D::kVectorMinutesEdit, text);
    EXPECT_FLOAT_EQ(vessel->range_radius_nm, 2.0f);
    EXPECT_DOUBLE_EQ(vessel->vector_minutes, 6.0);
  }
  // Since every entry was refused, neither setting was ever stored.
  EXPECT_FALSE(Setting("cur_pos_radius"));
  EXPECT_FALSE(Setting("cur_pos_vector_secs"));
}

TEST_F(PositionPropsTest, TheFixIsShownOnlyWhenThereIsOne) {
  CObjCurrentPosition* vessel = NewVessel();
  vessel->status = "No Signal";
  {
    D dialog(vessel, &parent);
    // Without a valid fix the time line shows the notice, date and position stay empty, and the
    // status text is shown as set.
    EXPECT_EQ(Text(dialog, D::kTimeText), "Time not available from GPS!");
    EXPECT_EQ(Text(dialog, D::kDateText), "");
    EXPECT_EQ(Text(dialog, D::kPositionText), "");
    EXPECT_EQ(Text(dialog, D::kStatusText), "No Signal");
  }
  vessel->valid = 1;
  vessel->time = 1700000000;
  vessel->position = {50.5, -1.25};
  vessel->speed = 5.0f;
  // A precision of 0 leaves the accuracy line empty.
  vessel->precision = 0.0f;
  vessel->altitude = 12.0f;
  D dialog(vessel, &parent);
  EXPECT_NE(Text(dialog, D::kTimeText), "Time not available from GPS!");
  EXPECT_NE(Text(dialog, D::kDateText), "");
  std::string position;
  FormatPositionText(50.5, -1.25, position);
  EXPECT_EQ(Text(dialog, D::kPositionText), position);
  EXPECT_EQ(Text(dialog, D::kSpeedText), app.FormatSpeed(5.0));
  EXPECT_EQ(Text(dialog, D::kAltitudeText), app.FormatDepth(12.0));
  EXPECT_EQ(Text(dialog, D::kAccuracyText), "");  // no accuracy known
}

TEST_F(PositionPropsTest, CancelKeepsObjectAndSettings) {
  CObjCurrentPosition* vessel = NewVessel();
  const vd::ui::ColourRef colour = vessel->colour;
  D dialog(vessel, &parent);
  Choose(dialog, D::kRadiusUnit, kNauticalMiles);
  Type(dialog, D::kRadiusEdit, "3");
  Type(dialog, D::kVectorMinutesEdit, "30");
  Click(dialog, D::kShowVectorCheck);
  Choose(dialog, D::kColourCombo, 5);
  Click(dialog, vd::ui::kIdCancel);
  // Edits reach the object and the settings as they are made, so Cancel only closes and undoes
  // nothing.
  EXPECT_TRUE(dialog.closed());
  EXPECT_FLOAT_EQ(vessel->range_radius_nm, 3.0f);
  EXPECT_DOUBLE_EQ(vessel->vector_minutes, 30.0);
  EXPECT_NE(vessel->colour, colour);
  // New own-vessel objects take what the window stored.
  const auto next = Reloaded();
  EXPECT_FLOAT_EQ(next->range_radius_nm, 3.0f);
  EXPECT_NEAR(next->vector_minutes, 30.0, 1e-4);
  EXPECT_EQ(next->show_vector, vessel->show_vector);
  EXPECT_EQ(next->colour, vessel->colour);
}

// While the edit has focus, Refresh leaves the typed "7.25" alone.
TEST_F(PositionPropsTest, RefreshNeitherOverwritesTypingNorReadsBackItsOwnText) {
  CObjCurrentPosition* vessel = NewVessel();
  D dialog(vessel, &parent);
  Focus(dialog, D::kVectorMinutesEdit);
  ASSERT_TRUE(dialog.GetItem(D::kVectorMinutesEdit)->hasFocus());
  Type(dialog, D::kVectorMinutesEdit, "7.25");
  dialog.Refresh();
  EXPECT_EQ(Text(dialog, D::kVectorMinutesEdit), "7.25");
  // Unfocused, the rounded text is shown but not read back into the object.
  dialog.GetItem(D::kVectorMinutesEdit)->clearFocus();
  vessel->vector_minutes = 2.51;
  vessel->range_radius_nm = 0.123f;
  dialog.Refresh();
  // 2.51 is shown as "2.5", but since the edit is unfocused that text is not read back into the
  // object, and the radius is not rewritten either.
  EXPECT_EQ(Text(dialog, D::kVectorMinutesEdit), "2.5");
  EXPECT_DOUBLE_EQ(vessel->vector_minutes, 2.51);
  EXPECT_FLOAT_EQ(vessel->range_radius_nm, 0.123f);
}

}  // namespace
