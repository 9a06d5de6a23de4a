// The undo and redo ring: create, edit and delete undone and redone, the ring of 10 steps,
// damaged step files, a save that died before its rename, and links in step files.
#include "overlays/undo_ring.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "overlays/category.h"
#include "overlays/mapped_object.h"
#include "overlays/obj_route.h"
#include "overlays/obj_text.h"
#include "overlays/obj_track.h"
#include "overlays/obj_waypoint.h"
#include "overlays/overlay_file.h"
#include "overlays/tests/archive_test_objects.h"
#include "overlays/tests/overlay_test_objects.h"
#include "overlays/transient_objects.h"
#include "platform/os/files.h"
#include "platform/ui/responder.h"
#include "platform/ui/window_messages.h"
#include "tests/temp_dir.h"

namespace {

using vd::test::ArchiveMark;

// The program's history with its steps in a fresh folder. Step numbers go on from wherever
// earlier tests of this process left them.
struct UndoFixture {
  UndoFixture() { ring.set_folder(dir.path()); }
  ~UndoFixture() { ring.set_folder(""); }

  ObjectList& doc() { return world.doc.objects; }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (COstrelObject* object : doc()) names.push_back(object->name);
    return names;
  }
  ArchiveMark* AddMark(const std::string& name) {
    auto* mark = world.doc.Add(new ArchiveMark);
    mark->name = name;
    return mark;
  }
  // Replaces a file with its first half.
  void Damage(const std::string& path) {
    std::string bytes;
    ASSERT_TRUE(vd::os::ReadWholeFile(path, bytes));
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes.substr(0, bytes.size() / 2)));
  }

  vd::test::TempDir dir;
  vd::test::OverlayWorld world;
  CUndoRing& ring = CUndoRing::Program();
};

struct AnswerOk : vd::ui::DialogResponder {
  int MessageBox(const vd::ui::MessageBoxRequest&) override { return vd::ui::kIdOk; }
};

TEST(UndoRing, CreateEditAndDeleteUndoAndRedo) {
  UndoFixture f;
  // Create: an empty step first; the new object carries its number.
  SaveUndoEmpty();
  ArchiveMark* mark = f.AddMark("Buoy");
  mark->SetUniqueId(0x42);
  EXPECT_EQ(mark->undo_stamp, f.ring.undo_step());
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(CanUndo());
    Undo(f.doc());
    EXPECT_TRUE(f.doc().empty());
    ASSERT_TRUE(CanRedo());
    Redo(f.doc());
    ASSERT_EQ(f.Names(), std::vector<std::string>{"Buoy"});
    EXPECT_EQ(f.doc().front()->id(), 0x42u);
  }
  EXPECT_FALSE(CanRedo());

  // Edit.
  SaveUndoForObject(*f.doc().front());
  f.doc().front()->name = "Buoy 2";
  for (int round = 0; round < 2; ++round) {
    Undo(f.doc());
    EXPECT_EQ(f.Names(), std::vector<std::string>{"Buoy"});
    Redo(f.doc());
    EXPECT_EQ(f.Names(), std::vector<std::string>{"Buoy 2"});
  }

  // A confirmed delete saves its own step.
  COstrelObject* doomed = f.doc().front();
  doomed->SetCategory("Marks");
  doomed->created = 1500000000;
  doomed->modified = 1500000100;
  AnswerOk ok;
  vd::ui::ScopedResponder scope(&ok);
  ASSERT_EQ(doomed->Delete(true), COstrelObject::kDeleted);
  EXPECT_TRUE(f.doc().empty());
  for (int round = 0; round < 2; ++round) {
    Undo(f.doc());
    ASSERT_EQ(f.Names(), std::vector<std::string>{"Buoy 2"});
    const COstrelObject* back = f.doc().front();
    EXPECT_EQ(back->id(), 0x42u);
    EXPECT_EQ(back->created, 1500000000);
    EXPECT_EQ(back->modified, 1500000100);
    ASSERT_NE(back->category(), nullptr);
    EXPECT_EQ(back->category()->name(), "Marks");
    if (round == 0) {
      Redo(f.doc());
      EXPECT_TRUE(f.doc().empty());
    }
  }

  // Hiding with undo.
  SetVisibleWithUndo(false, f.doc());
  EXPECT_FALSE(f.doc().front()->visible);
  Undo(f.doc());
  EXPECT_TRUE(f.doc().front()->visible);
}

TEST(UndoRing, KeepsTenStepsOnDisk) {
  UndoFixture f;
  f.AddMark("v0");
  const int32_t base = f.ring.undo_step();
  for (int i = 1; i <= 12; ++i) {
    SaveUndoForObject(*f.doc().front());
    f.doc().front()->name = "v" + std::to_string(i);
  }
  EXPECT_FALSE(vd::os::FileExists(f.ring.UndoFile(base + 1)));
  EXPECT_FALSE(vd::os::FileExists(f.ring.UndoFile(base + 2)));
  for (int step = base + 3; step <= base + 12; ++step) {
    EXPECT_TRUE(vd::os::FileExists(f.ring.UndoFile(step))) << step;
  }
  for (int k = 1; k <= 10; ++k) {
    ASSERT_TRUE(CanUndo()) << k;
    Undo(f.doc());
    ASSERT_EQ(f.Names(), std::vector<std::string>{"v" + std::to_string(12 - k)});
  }
  EXPECT_FALSE(CanUndo()) << "step 2's file left the ring";
  Undo(f.doc());
  EXPECT_EQ(f.Names(), std::vector<std::string>{"v2"});

  for (int k = 1; k <= 10; ++k) {
    ASSERT_TRUE(CanRedo()) << k;
    Redo(f.doc());
  }
  EXPECT_EQ(f.Names(), std::vector<std::string>{"v12"});
  EXPECT_FALSE(CanRedo());

  Undo(f.doc());
  EXPECT_TRUE(CanRedo());
  SaveUndoForObject(*f.doc().front());  // a new edit drops the redo steps
  EXPECT_FALSE(CanRedo());
  EXPECT_TRUE(CanUndo());
}

TEST(UndoRing, DamagedStepChangesNothing) {
  UndoFixture f;
  ArchiveMark* mark = f.AddMark("Before");
  SaveUndoForObject(*mark);
  mark->name = "After";
  const int32_t undo_step = f.ring.undo_step();
  const int32_t redo_step = f.ring.redo_step();
  const std::string undo_file = f.ring.UndoFile(undo_step);
  std::string intact;
  ASSERT_TRUE(vd::os::ReadWholeFile(undo_file, intact));

  f.Damage(undo_file);
  Undo(f.doc());
  EXPECT_EQ(f.doc(), ObjectList{mark});
  EXPECT_EQ(mark->name, "After");
  EXPECT_EQ(mark->undo_stamp, undo_step);
  EXPECT_EQ(f.ring.undo_step(), undo_step);
  EXPECT_EQ(f.ring.redo_step(), redo_step);
  EXPECT_FALSE(vd::os::FileExists(f.ring.RedoFile(undo_step)));

  ASSERT_TRUE(vd::os::SaveFileAtomically(undo_file, intact));
  Undo(f.doc());
  ASSERT_EQ(f.Names(), std::vector<std::string>{"Before"});
  COstrelObject* restored = f.doc().front();

  f.Damage(f.ring.RedoFile(undo_step));
  Redo(f.doc());
  EXPECT_EQ(f.doc(), ObjectList{restored});
  EXPECT_EQ(f.ring.undo_step(), undo_step - 1);
  EXPECT_EQ(f.ring.redo_step(), undo_step);
}

// A run that died while saving a step leaves the step's temporary file behind, and earlier runs
// leave step files of the numbers this run uses again.
TEST(UndoRing, ContinuesAfterACrashBeforeTheRename) {
  UndoFixture f;
  ArchiveMark* mark = f.AddMark("One");
  const int32_t next = f.ring.undo_step() + 1;
  const std::string step_name = "undo" + std::to_string(next) + ".vdo";
  const std::string leftover =
      f.dir.File(vd::os::AtomicFileWriter::TempPrefix(step_name) + "0badf00d.tmp");
  ASSERT_TRUE(vd::os::SaveFileAtomically(leftover, std::string("\x01\x00\xFF\xFF", 4)));

  SaveUndoForObject(*mark);
  mark->name = "Two";
  Undo(f.doc());
  EXPECT_EQ(f.Names(), std::vector<std::string>{"One"});
  Redo(f.doc());
  EXPECT_EQ(f.Names(), std::vector<std::string>{"Two"});
  // No save holds it (one in progress would hold its lock): the dead run's file is gone.
  EXPECT_FALSE(vd::os::FileExists(leftover));

  // An older run's step of the next number must not stand in for a step whose save failed.
  ArchiveMark stale;
  stale.name = "Stale";
  ASSERT_TRUE(WriteObjectsFile(f.ring.UndoFile(f.ring.undo_step() + 1), "", ObjectList{&stale}));
  ArchiveMark* failing = f.AddMark("Unsaved");
  failing->fail_when_stored = true;
  SaveUndoForObject(*failing);
  EXPECT_FALSE(CanUndo());
  Undo(f.doc());
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"Two", "Unsaved"}));
}

TEST(UndoRing, StepFilesKeepLinksAbsolute) {
  UndoFixture f;
  ArchiveMark* mark = f.AddMark("Linked");
  const std::string link = f.dir.path() + "/docs/chart.pdf";
  mark->link = link;
  SetCurrentOverlayFolderFromPath(f.dir.File("user.vdo"));
  SaveUndoForObject(*mark);
  std::string step;
  ASSERT_TRUE(vd::os::ReadWholeFile(f.ring.UndoFile(f.ring.undo_step()), step));
  EXPECT_NE(step.find(link), std::string::npos);
  mark->link = "changed";

  SetCurrentOverlayFolderFromPath("/elsewhere/other.vdo");
  Undo(f.doc());
  auto* restored = static_cast<ArchiveMark*>(f.doc().front());
  EXPECT_EQ(restored->link, link);
  EXPECT_EQ(CurrentOverlayFolder(), "/elsewhere/") << "undo leaves the overlay folder alone";
}

// Links planted at the names of the next undo and redo step files are replaced by the steps,
// never written through: what they point to stays as it was, and undo and redo still work.
TEST(UndoRing, LinksAtStepFileNamesAreNotWrittenThrough) {
  UndoFixture f;
  ArchiveMark* mark = f.AddMark("Buoy");
  const std::string victim = f.dir.File("victim.txt");
  ASSERT_TRUE(vd::os::SaveFileAtomically(victim, "not to be touched"));
  const int32_t next = f.ring.undo_step() + 1;
  for (const std::string& name : {f.ring.UndoFile(next), f.ring.RedoFile(next)})
    ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0) << name;

  SaveUndoForObject(*mark);
  mark->name = "Moved";
  Undo(f.doc());
  ASSERT_EQ(f.Names(), std::vector<std::string>{"Buoy"});
  std::string kept;
  ASSERT_TRUE(vd::os::ReadWholeFile(victim, kept));
  EXPECT_EQ(kept, "not to be touched");
  for (const std::string& name : {f.ring.UndoFile(next), f.ring.RedoFile(next)}) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) { EXPECT_FALSE(S_ISLNK(st.st_mode)) << name; }
  }
  ASSERT_TRUE(CanRedo());
  Redo(f.doc());
  EXPECT_EQ(f.Names(), std::vector<std::string>{"Moved"});
  ASSERT_TRUE(vd::os::ReadWholeFile(victim, kept));
  EXPECT_EQ(kept, "not to be touched");
}

// ---- One edit, one step ----

// What the document holds, in a form a test compares: each object's name with its points.
std::vector<std::string> Contents(const ObjectList& list) {
  std::vector<std::string> out;
  for (COstrelObject* object : list) {
    std::string line = object->name;
    if (const auto* route = dynamic_cast<const CObjRoute*>(object)) {
      line += ":";
      for (const CObjWaypoint* mark : route->points()) line += " " + mark->name;
    } else if (const auto* track = dynamic_cast<const CObjTrack*>(object)) {
      line += ":";
      for (const CTrackpoint& p : track->points()) line += " " + std::to_string(p.time);
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A route being built takes an existing free mark with one click: one Undo takes the mark out
// of the route again and keeps the route as it was before the click.
TEST(UndoRing, ClickOnAFreeMarkWhileBuildingARouteIsOneStep) {
  UndoFixture f;
  CObjWaypoint* free_mark = f.world.doc.AddMark("Buoy", 50.1, -5.0);
  free_mark->being_placed = false;
  auto* route = f.world.doc.Add(new CObjRoute);
  route->name = "Route1";
  ASSERT_EQ(route->edit_state, CObjRoute::kInsert);
  const CLatLon click{50.0, -5.0};
  route->OnLButtonDown(click, nullptr);
  route->OnLButtonUp(click);
  ASSERT_EQ(route->points().size(), 1u);
  const std::vector<std::string> before = Contents(f.doc());
  ASSERT_EQ(before, (std::vector<std::string>{"Buoy", "Route1: WP0101", "WP0101"}));

  {
    CMappedObject hit(nullptr);
    hit.SetObject(free_mark, nullptr);
    route->OnLButtonDown(free_mark->position, &hit);
    route->OnLButtonUp(free_mark->position);
  }
  ASSERT_EQ(Contents(f.doc()),
            (std::vector<std::string>{"Buoy", "Route1: WP0101 Buoy", "WP0101"}));

  Undo(f.doc());
  EXPECT_EQ(Contents(f.doc()), before);
  Redo(f.doc());
  EXPECT_EQ(Contents(f.doc()),
            (std::vector<std::string>{"Buoy", "Route1: WP0101 Buoy", "WP0101"}));
  CObjRoute::SetCurrent(nullptr);
  // The route goes first, with the point only it uses, as the document lets them go.
  const auto route_now = std::find_if(f.doc().begin(), f.doc().end(), [](COstrelObject* o) {
    return o->IsKindOf(CObjRoute::kClass);
  });
  ASSERT_NE(route_now, f.doc().end());
  (*route_now)->Delete(false);
}

// Splitting and joining tracks are each one step: one Undo gives back exactly the tracks
// before, and Redo the tracks after.
TEST(UndoRing, TrackSplitAndJoinAreOneStepEach) {
  UndoFixture f;
  auto* track = f.world.doc.Add(new CObjTrack);
  track->name = "Trip";
  for (int i = 0; i < 5; ++i) track->AddPoint(50 + 0.01 * i, -5, 1000 + i, 0, 0, 0);
  const std::vector<std::string> whole = Contents(f.doc());
  ASSERT_EQ(whole, std::vector<std::string>{"Trip: 1000 1001 1002 1003 1004"});

  track->SplitAt({50.021, -5});
  const std::vector<std::string> split = Contents(f.doc());
  ASSERT_EQ(split, (std::vector<std::string>{"Trip-split: 1000 1001 1002", "Trip: 1002 1003 1004"}));
  Undo(f.doc());
  EXPECT_EQ(Contents(f.doc()), whole);
  Redo(f.doc());
  EXPECT_EQ(Contents(f.doc()), split);

  // Join the two parts again: the later part takes the earlier one's points.
  CObjTrack* later = nullptr;
  for (COstrelObject* object : f.doc())
    if (object->name == "Trip") later = static_cast<CObjTrack*>(object);
  ASSERT_NE(later, nullptr);
  ASSERT_TRUE(later->JoinNearest({50.0, -5}, f.doc()));
  const std::vector<std::string> joined = Contents(f.doc());
  ASSERT_EQ(joined.size(), 1u);
  Undo(f.doc());
  EXPECT_EQ(Contents(f.doc()), split);
  Undo(f.doc());
  EXPECT_EQ(Contents(f.doc()), whole);
  Redo(f.doc());
  Redo(f.doc());
  EXPECT_EQ(Contents(f.doc()), joined);
}

// A new object's making is undone by the step that was saved while it was still being placed
// (before its mark was clicked into place, its note positioned, its track or route drawn):
// the step stores nothing of it, so undoing it removes the object instead of bringing back a
// placed blank one, and redo gives it back as it was made.
TEST(UndoRing, AnObjectStillBeingPlacedIsMadeByTheStepNotStoredInIt) {
  struct Case {
    const char* kind;
    std::function<COstrelObject*(vd::test::FakeDoc&)> make;  // a new object, still being placed
    std::function<void(COstrelObject&)> finish;    // what the click or stroke completes
  };
  const Case cases[] = {
      {"mark", [](vd::test::FakeDoc& d) { return d.Add(new CObjWaypoint); },
       [](COstrelObject& o) {
         auto& mark = static_cast<CObjWaypoint&>(o);
         mark.position = {50.5, -4.5};
         mark.being_placed = false;
       }},
      {"note", [](vd::test::FakeDoc& d) { return d.Add(new CObjText); },
       [](COstrelObject& o) {
         auto& note = static_cast<CObjText&>(o);
         note.position = {50.5, -4.5};
         note.edit_state = CObjText::kNormal;
       }},
      {"drawn track",
       [](vd::test::FakeDoc& d) {
         auto* track = d.Add(new CObjTrack);
         track->drawing_state = 1;
         return track;
       },
       [](COstrelObject& o) {
         auto& track = static_cast<CObjTrack&>(o);
         track.AddPoint(50.5, -4.5, 0, 0, 0, 0);
         track.AddPoint(50.6, -4.5, 0, 0, 0, 0);
         track.drawing_recorded = true;
         track.drawing_state = 0;
       }},
      {"route by clicks", [](vd::test::FakeDoc& d) { return d.Add(new CObjRoute); },
       [](COstrelObject& o) { static_cast<CObjRoute&>(o).EndEditing(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    UndoFixture f;
    f.AddMark("Kept");
    COstrelObject* made = c.make(f.world.doc);
    made->name = "New";
    ASSERT_TRUE(made->IsBeingPlaced());
    SaveUndoForObject(*made);
    EXPECT_EQ(made->undo_stamp, f.ring.undo_step());
    ObjectList stored;
    ASSERT_TRUE(ReadObjectsFile(f.ring.UndoFile(f.ring.undo_step()), "", stored));
    EXPECT_TRUE(stored.empty()) << "the step stores the object being placed";
    for (COstrelObject* object : stored) object->Release();
    c.finish(*made);
    ASSERT_FALSE(made->IsBeingPlaced());

    Undo(f.doc());
    EXPECT_EQ(Contents(f.doc()), std::vector<std::string>{"Kept"});
    Redo(f.doc());
    const std::vector<std::string> after = Contents(f.doc());
    EXPECT_EQ(after.size(), 2u);
    EXPECT_NE(std::find(after.begin(), after.end(), "Kept"), after.end());
    for (COstrelObject* object : f.doc()) EXPECT_FALSE(object->IsBeingPlaced()) << object->name;
  }
}

// A track drawn by hand whose first stroke made a step, taken back to one point or none and
// left (Escape, Enter, Backspace): its step goes with it when it is the last one. A newer step
// of another object saved meanwhile stays, and Undo takes that one back.
TEST(UndoRing, ANewTrackLeftTakesBackOnlyItsOwnStep) {
  const struct {
    const char* exit;
    std::vector<int> keys;
  } exits[] = {
      {"Backspace, then Escape", {vd::ui::kVkBack, vd::ui::kVkEscape}},
      {"Backspace, then Enter", {vd::ui::kVkBack, vd::ui::kVkReturn}},
      {"Backspace on each point", {vd::ui::kVkBack, vd::ui::kVkBack}},
  };
  for (const auto& exit : exits) {
    for (const bool newer_step : {false, true}) {
      SCOPED_TRACE(std::string(exit.exit) + (newer_step ? ", a newer step of a mark" : ""));
      UndoFixture f;
      ArchiveMark* mark = f.AddMark("Buoy");
      SaveUndoEmpty();
      const int32_t before = f.ring.undo_step();
      auto* track = f.world.doc.Add(new CObjTrack);
      track->drawing_state = 1;
      track->OnLButtonDown({50.5, -4.5}, nullptr);
      track->OnLButtonUp({50.6, -4.4});
      ASSERT_EQ(track->points().size(), 2u);
      ASSERT_EQ(f.ring.undo_step(), before + 1) << "the first stroke makes a step";
      if (newer_step) {
        SaveUndoForObject(*mark);
        mark->name = "Buoy renamed";
      }
      for (const int key : exit.keys) track->OnKeyDown(key);
      EXPECT_EQ(Contents(f.doc()), std::vector<std::string>{newer_step ? "Buoy renamed" : "Buoy"})
          << "the track is gone";
      if (!newer_step) {
        EXPECT_EQ(f.ring.undo_step(), before) << "its step went with it";
        continue;
      }
      EXPECT_EQ(f.ring.undo_step(), before + 2) << "the mark's step is the last";
      ASSERT_TRUE(CanUndo());
      Undo(f.doc());
      EXPECT_EQ(Contents(f.doc()), std::vector<std::string>{"Buoy"});
    }
  }
}

// A step brings back every name as it was, whatever it holds; a transient object is no part
// of any step, so an undo leaves it as it is.
TEST(UndoRing, StepsKeepEveryNameAndLeaveTransientObjectsAlone) {
  UndoFixture f;
  const std::vector<std::string> names = {":x", "::", "a:b", ":", "x:", ":chunk",
                                          " two  spaces ", "\"quoted\" 'single'", "Åland Ø, 東京"};
  for (const std::string& name : names) f.AddMark(name);
  ArchiveMark* transient = f.AddMark("Shown for now");
  MarkTransient(*transient);
  const int32_t made_by = transient->undo_stamp;
  SaveUndoStep(f.doc());
  EXPECT_EQ(transient->undo_stamp, made_by);
  for (COstrelObject* object : f.doc()) object->name = "renamed";
  Undo(f.doc());
  std::vector<std::string> expected = names;
  expected.push_back("renamed");
  std::vector<std::string> found = f.Names();
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected);
  EXPECT_NE(std::find(f.doc().begin(), f.doc().end(), transient), f.doc().end());
  Redo(f.doc());
  EXPECT_EQ(f.Names(), std::vector<std::string>(names.size() + 1, "renamed"));
}

// The user typing text at the end of the mark's name, as an edit of the field.
void TypeInto(CEditUndoSteps& edits, ArchiveMark& mark, int field, const std::string& text) {
  edits.Edit(mark, field, [&] {
    mark.name += text;
    mark.NotifyChange(kChangeModified);
  });
}

// Edits the user makes field by field: the changes of one field make one step until the field
// is left; another field, another object, or a step saved in between start a new one; a change
// that changes nothing saves none.
TEST(UndoRing, EachFieldEditedIsOneStep) {
  UndoFixture f;
  ArchiveMark* mark = f.AddMark("M");
  ArchiveMark* other = f.AddMark("O");
  CEditUndoSteps edits(f.ring);
  const auto type = [&](ArchiveMark& m, int field, const std::string& text) {
    TypeInto(edits, m, field, text);
  };
  const int32_t start = f.ring.undo_step();
  type(*mark, 1, "a");
  type(*mark, 1, "b");
  type(*mark, 1, "c");
  EXPECT_EQ(f.ring.undo_step(), start + 1) << "one field typed into";
  edits.Edit(*mark, 1, [] {});
  EXPECT_EQ(f.ring.undo_step(), start + 1) << "a change of nothing";
  type(*mark, 2, "-");         // another field
  type(*other, 2, "x");        // another object
  edits.EndField();
  type(*other, 2, "y");        // the field again after leaving it
  SaveUndoEmpty();
  type(*other, 2, "z");        // after a step of something else
  EXPECT_EQ(f.ring.undo_step(), start + 6);

  const std::vector<std::vector<std::string>> states{
      {"M", "O"}, {"Mabc", "O"}, {"Mabc-", "O"}, {"Mabc-", "Ox"},
      {"Mabc-", "Oxy"}, {"Mabc-", "Oxy"}, {"Mabc-", "Oxyz"}};
  for (size_t i = states.size() - 1; i > 0; --i) {
    Undo(f.doc());
    EXPECT_EQ(Contents(f.doc()), states[i - 1]) << "undo to " << i - 1;
  }
  for (size_t i = 1; i < states.size(); ++i) {
    Redo(f.doc());
    EXPECT_EQ(Contents(f.doc()), states[i]) << "redo to " << i;
  }
}

// A window whose one OK is one step: every field of the object joins the step of its first
// change, until another object, another step, or the window's end.
TEST(UndoRing, EditsOfOneWindowAreOneStep) {
  UndoFixture f;
  ArchiveMark* mark = f.AddMark("M");
  ArchiveMark* other = f.AddMark("O");
  CEditUndoSteps edits(f.ring, true);
  const auto type = [&](ArchiveMark& m, int field, const std::string& text) {
    TypeInto(edits, m, field, text);
  };
  const int32_t start = f.ring.undo_step();
  type(*mark, 1, "a");
  type(*mark, 2, "b");
  type(*mark, 3, "c");
  EXPECT_EQ(f.ring.undo_step(), start + 1) << "three fields of one object";
  type(*other, 1, "x");  // another object
  SaveUndoEmpty();
  type(*other, 2, "y");  // after a step of something else
  edits.EndField();
  type(*other, 3, "z");  // the window closed and opened again
  EXPECT_EQ(f.ring.undo_step(), start + 5);
  const std::vector<std::vector<std::string>> states{
      {"M", "O"}, {"Mabc", "O"}, {"Mabc", "Ox"}, {"Mabc", "Ox"}, {"Mabc", "Oxy"}, {"Mabc", "Oxyz"}};
  for (size_t i = states.size() - 1; i > 0; --i) {
    Undo(f.doc());
    EXPECT_EQ(Contents(f.doc()), states[i - 1]) << "undo to " << i - 1;
  }
}

// A deletion that cannot be undone forgets the steps before it, undo and redo: none of them
// would fit the document left.
TEST(UndoRing, ForgettingAllStepsLeavesNothingToUndoOrRedo) {
  UndoFixture f;
  ArchiveMark* mark = f.AddMark("M");
  for (const char* name : {"M1", "M2", "M3"}) {
    SaveUndoForObject(*mark);
    mark->name = name;
  }
  Undo(f.doc());
  ASSERT_TRUE(CanUndo());
  ASSERT_TRUE(CanRedo());
  f.ring.ForgetAllSteps();
  EXPECT_FALSE(CanUndo());
  EXPECT_FALSE(CanRedo());
  Undo(f.doc());
  EXPECT_EQ(f.Names(), std::vector<std::string>{"M2"});
  // New steps after it undo and redo as ever, and stop there.
  mark = static_cast<ArchiveMark*>(f.doc().front());
  SaveUndoForObject(*mark);
  mark->name = "M4";
  ASSERT_TRUE(CanUndo());
  Undo(f.doc());
  EXPECT_EQ(f.Names(), std::vector<std::string>{"M2"});
  EXPECT_FALSE(CanUndo());
  Redo(f.doc());
  EXPECT_EQ(f.Names(), std::vector<std::string>{"M4"});
}

// A window open across the forgetting: its next edit joins no forgotten step but saves its own,
// which undoes to the object as the forgetting left it, and no further.
TEST(UndoRing, AnEditAfterForgettingAllStepsIsAStepOfItsOwn) {
  UndoFixture f;
  ArchiveMark* mark = f.AddMark("M");
  CEditUndoSteps edits(f.ring, true);
  TypeInto(edits, *mark, 1, "a");
  ASSERT_TRUE(CanUndo());
  f.ring.ForgetAllSteps();
  TypeInto(edits, *mark, 2, "b");
  EXPECT_EQ(Contents(f.doc()), std::vector<std::string>{"Mab"});
  ASSERT_TRUE(CanUndo());
  Undo(f.doc());
  EXPECT_EQ(Contents(f.doc()), std::vector<std::string>{"Ma"});
  EXPECT_FALSE(CanUndo());
  Redo(f.doc());
  EXPECT_EQ(Contents(f.doc()), std::vector<std::string>{"Mab"});
}

}  // namespace
