// The note window: each control writes the note at once with the change notice, a locked note
// keeps its text and position, the layout bits are set without disturbing the others, and
// Cancel closes and the edits stay.
#include "corvex/ui/dlg_text_props.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPlainTextEdit>

#include "corvex/ui/dlg_current_position_props.h"
#include "corvex/ui/props_dialog_factory.h"
#include "corvex/ui/tests/props_test_world.h"
#include "platform/ui/responder.h"
#include "platform/ui/surface.h"

namespace dlg_text_props_test {

using D = CDlgTextProps;

// Answers the colour and font choosers.
struct Chooser : vd::ui::DialogResponder {
  // Records the colour the dialog offers and answers with `colour`; while `colour` is empty the
  // chooser behaves as if cancelled, which the cancel checks in the chooser test rely on.
  std::optional<vd::ui::ColourRef> ChooseColor(QWidget*, vd::ui::ColourRef initial) override {
    offered_colour = initial;
    return colour;
  }
  // Records the font the dialog offers and answers with `font`, which stays empty, meaning
  // cancelled, until a test sets it.
  std::optional<vd::ui::Font> ChooseFont(QWidget*, const vd::ui::Font& initial) override {
    offered_font = initial;
    return font;
  }
  std::optional<vd::ui::ColourRef> colour;
  std::optional<vd::ui::Font> font;
  // Lets a test check that the dialog offers the note's current colour, which differs between the
  // text and background buttons.
  vd::ui::ColourRef offered_colour = 0;
  vd::ui::Font offered_font;
};

// `doc`, `parent`, `Type`, `Click` and `Text` used below are not defined here, so they come from
// PropsWorld.
class TextPropsTest : public ::testing::Test, public vd::test::PropsWorld {
 public:
  // The text uses "\r\n" so the first test can check that the edit shows it with "\n" only.
  // Clearing the notices last means a later `Told` check sees only what the dialog sent.
  CObjText* NewNote() {
    CObjText* note = doc.Add(new CObjText);
    note->position = {50.0, -1.0};
    note->text = "first\r\nsecond";
    note->edit_state = CObjText::kNormal;
    doc.notices.clear();
    return note;
  }
  static bool Enabled(D& dialog, int id) { return dialog.GetItem(id)->isEnabled(); }
  // Sets the text on the QPlainTextEdit itself, so the dialog reacts as it would to typing.
  static void SetText(D& dialog, const std::string& text) {
    qobject_cast<QPlainTextEdit*>(dialog.GetItem(D::kTextEdit))
        ->setPlainText(QString::fromStdString(text));
  }

  Chooser chooser;
  // Installs `chooser` for the fixture's lifetime. It is declared after `chooser`, so it is
  // destroyed first and never points at a destroyed chooser.
  vd::ui::ScopedResponder scope{&chooser};
};

TEST_F(TextPropsTest, TextAndPositionAreWrittenAtOnceUnlessLocked) {
  CObjText* note = NewNote();
  {
    // The inner block destroys this dialog before the locked one is built on the same note.
    D dialog(note, &parent);
    // The note's "first\r\nsecond" is shown with plain "\n" line breaks.
    EXPECT_EQ(Text(dialog, D::kTextEdit), "first\nsecond");
    SetText(dialog, "new\nlines");
    EXPECT_EQ(note->text, "new\nlines");
    EXPECT_TRUE(doc.Told(kChangeModified, note));

    Type(dialog, D::kPositionEdit, "51.5, -2.25");
    EXPECT_DOUBLE_EQ(note->position.lat, 51.5);
    EXPECT_DOUBLE_EQ(note->position.lon, -2.25);
    // No position in the text: the note stays, the views are still told.
    doc.notices.clear();
    Type(dialog, D::kPositionEdit, "nowhere");
    EXPECT_DOUBLE_EQ(note->position.lat, 51.5);
    EXPECT_TRUE(doc.Told(kChangeModified, note));
    // A refresh from outside shows the position rounded, without taking the rounding in.
    note->position = {50.123456789, -1.987654321};
    dialog.Refresh();
    EXPECT_DOUBLE_EQ(note->position.lat, 50.123456789);
    EXPECT_DOUBLE_EQ(note->position.lon, -1.987654321);
  }
  // `locked` is set before the dialog is built, so both edits start disabled.
  note->locked = true;
  D dialog(note, &parent);
  EXPECT_FALSE(Enabled(dialog, D::kTextEdit));
  EXPECT_FALSE(Enabled(dialog, D::kPositionEdit));
  doc.notices.clear();
  // Text is pushed into the disabled controls anyway. The note must keep the text from the first
  // block and the refreshed position, and send no notice.
  SetText(dialog, "changed anyway");
  Type(dialog, D::kPositionEdit, "10, 20");
  EXPECT_EQ(note->text, "new\nlines");
  EXPECT_DOUBLE_EQ(note->position.lat, 50.123456789);
  EXPECT_TRUE(doc.notices.empty());
}

TEST_F(TextPropsTest, LayoutChecksAndRadiosSetTheirBitsOnly) {
  CObjText* note = NewNote();
  // The note starts with word-break and no-clip and no alignment bit; every step below must keep
  // these two bits.
  note->text_format = vd::ui::kDrawTextWordBreak | vd::ui::kDrawTextNoClip;
  note->fill_background = true;
  D dialog(note, &parent);
  EXPECT_TRUE(Enabled(dialog, D::kBackgroundButton));
  EXPECT_TRUE(Enabled(dialog, D::kRightRadio));

  // Unticking the solid check clears `fill_background` and disables the background colour button
  // that goes with it.
  Click(dialog, D::kSolidCheck);
  EXPECT_FALSE(note->fill_background);
  EXPECT_FALSE(Enabled(dialog, D::kBackgroundButton));
  EXPECT_TRUE(doc.Told(kChangeModified, note));

  const struct {
    int radio;
    uint32_t bits;
  } alignments[] = {{D::kRightRadio, vd::ui::kDrawTextRight},
                    {D::kCentreRadio, vd::ui::kDrawTextCenter},
                    {D::kLeftRadio, vd::ui::kDrawTextLeft}};
  // Right, then centre, then left. Each click replaces the previous alignment bit rather than
  // adding to it, so the expected value always holds one alignment.
  for (const auto& a : alignments) {
    Click(dialog, a.radio);
    EXPECT_EQ(note->text_format,
              vd::ui::kDrawTextWordBreak | vd::ui::kDrawTextNoClip | a.bits);
  }

  Click(dialog, D::kCentreRadio);
  // Single line swaps word-break for single-line while keeping no-clip and centre, and disables
  // the left radio.
  Click(dialog, D::kMultiLineCheck);  // to a single line
  EXPECT_EQ(note->text_format,
            vd::ui::kDrawTextSingleLine | vd::ui::kDrawTextNoClip | vd::ui::kDrawTextCenter);
  EXPECT_FALSE(Enabled(dialog, D::kLeftRadio));
  // Ticking it again brings word-break back, with centre kept and the left radio enabled again.
  Click(dialog, D::kMultiLineCheck);
  EXPECT_EQ(note->text_format,
            vd::ui::kDrawTextWordBreak | vd::ui::kDrawTextNoClip | vd::ui::kDrawTextCenter);
  EXPECT_TRUE(Enabled(dialog, D::kLeftRadio));
}

TEST_F(TextPropsTest, ChoosersEditFontAndColoursAndCancelLeavesThem) {
  CObjText* note = NewNote();
  // Width and char_set are set so the test can show that a chosen font leaves them as they were.
  note->font.width = 7;
  note->font.char_set = 2;
  note->text_colour = 0x000010;
  note->background_colour = 0x000020;
  D dialog(note, &parent);

  // A cancelled chooser changes nothing.
  doc.notices.clear();
  // Both choosers are unset here, so both answer as cancelled.
  Click(dialog, D::kTextColourButton);
  Click(dialog, D::kFontButton);
  EXPECT_EQ(note->text_colour, 0x000010u);
  EXPECT_TRUE(doc.notices.empty());

  chooser.colour = 0x112233;
  Click(dialog, D::kTextColourButton);
  EXPECT_EQ(chooser.offered_colour, 0x000010u);
  EXPECT_EQ(note->text_colour, 0x112233u);
  chooser.colour = 0x445566;
  Click(dialog, D::kBackgroundButton);
  EXPECT_EQ(chooser.offered_colour, 0x000020u);
  EXPECT_EQ(note->background_colour, 0x445566u);
  EXPECT_EQ(note->text_colour, 0x112233u);

  chooser.font = vd::ui::Font{"Courier New", -20, 700, true, false, true, 0};
  Click(dialog, D::kFontButton);
  // The chooser is offered the note's current font; for a new note the test expects the face
  // "Arial".
  EXPECT_EQ(chooser.offered_font.face, "Arial");
  EXPECT_EQ(note->font.face, "Courier New");
  EXPECT_EQ(note->font.height, -20);
  EXPECT_EQ(note->font.weight, 700);
  EXPECT_EQ(note->font.italic, 1);
  EXPECT_EQ(note->font.strike_out, 1);
  // What the chooser does not know stays.
  EXPECT_EQ(note->font.width, 7);
  EXPECT_EQ(note->font.char_set, 2);
  EXPECT_TRUE(doc.Told(kChangeModified, note));
}

TEST_F(TextPropsTest, CancelAndOkBothCloseKeepingTheEdits) {
  for (const bool cancel : {true, false}) {
    CObjText* note = NewNote();
    D dialog(note, &parent);
    SetText(dialog, "edited");
    Type(dialog, D::kPositionEdit, "10, 20");
    // Every edit here is written at once, so it must still be there after either button closes the
    // window.
    chooser.colour = 0x0000FF;
    Click(dialog, D::kTextColourButton);
    Click(dialog, cancel ? vd::ui::kIdCancel : D::kKeepButton);
    EXPECT_TRUE(dialog.closed());
    EXPECT_EQ(note->text, "edited");
    EXPECT_DOUBLE_EQ(note->position.lat, 10.0);
    EXPECT_EQ(note->text_colour, 0x0000FFu);
    // Puts the chooser back to answering as cancelled at the end of each round.
    chooser.colour.reset();
  }
}

TEST_F(TextPropsTest, NotesAndTheOwnVesselGetTheirWindows) {
  CObjText* note = NewNote();
  CObjCurrentPosition* vessel = doc.Add(new CObjCurrentPosition);
  // The factory picks the window by object type: a note gets the text window and the vessel gets
  // the current position window.
  EXPECT_TRUE(dynamic_cast<CDlgTextProps*>(CreateObjectPropsDialog(*note, &parent).get()));
  EXPECT_TRUE(dynamic_cast<CDlgCurrentPositionProps*>(
      CreateObjectPropsDialog(*vessel, &parent).get()));
}

}  // namespace
