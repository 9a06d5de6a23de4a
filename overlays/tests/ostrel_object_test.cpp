// Test label: threads
#include "overlays/ostrel_object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "core/ui/dialog_f1_help.h"
#include "overlays/category.h"
#include "overlays/overlay_archive.h"
#include "overlays/tests/overlay_test_objects.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/ui/popup_menu.h"
#include "tests/temp_dir.h"

namespace {

using vd::test::ChangeRecord;
using vd::test::FakeDoc;
using vd::test::OverlayWorld;
using vd::test::TestMark;
using vd::test::TestRoute;

// Every change in these tests is logged twice, first for the views and then for the pane.
constexpr auto kViews = ChangeRecord::kViews;
constexpr auto kPane = ChangeRecord::kPane;

// ---- Identity ----

TEST(OstrelObjectId, MadeOnceWithTheInstallationInTheHighHalf) {
  // Set before the id is made, as it fills the top 32 bits. It is reset at the end because it is
  // process-wide.
  COstrelObject::SetInstallationId(0x5EEDF00D);
  OverlayWorld world;
  TestMark mark;
  // No id exists until GetUniqueId first makes one. Later calls return that same id.
  EXPECT_EQ(mark.id(), 0u);
  const uint64_t id = mark.GetUniqueId();
  EXPECT_NE(id, 0u);
  EXPECT_EQ(id >> 32, 0x5EEDF00Du);
  EXPECT_EQ(mark.GetUniqueId(), id);
  COstrelObject::SetInstallationId(0);
}

TEST(OstrelObjectId, UniqueWithinADocumentWhenMadeInOneBurst) {
  // Thousands of ids in the same second: 15 random bits alone would repeat many times.
  COstrelObject::SetInstallationId(0);
  OverlayWorld world;
  std::vector<std::unique_ptr<TestMark>> marks;
  std::set<uint32_t> lows;
  for (int i = 0; i < 3000; ++i) {
    marks.push_back(std::make_unique<TestMark>());
    const uint64_t id = marks.back()->GetUniqueId();
    ASSERT_NE(id, 0u);
    lows.insert(static_cast<uint32_t>(id));
  }
  EXPECT_EQ(lows.size(), marks.size());
}

TEST(OstrelObjectId, NewIdsSkipLowHalvesHeldInTheDocumentOnly) {
  // The first value tried is the time xor the first random number shifted. With the random
  // numbers repeated, the first three values of this second and the next few are held by
  // marks of the document, the fourth was held by a mark that is gone, and the values the new
  // id should take are held by marks of another document.
  COstrelObject::SetInstallationId(0);
  OverlayWorld world;
  FakeDoc other;
  // The same seed is set again before GetUniqueId. The test relies on the id drawing its random
  // number from std::rand, masked to 15 bits, so the value read here is the one it uses.
  std::srand(20240601);
  const uint32_t random = static_cast<uint32_t>(std::rand()) & 0x7FFF;
  const auto now = static_cast<uint32_t>(vd::os::NowSeconds1970());
  std::vector<std::unique_ptr<TestMark>> marks;
  std::set<uint32_t> held;
  // Five seconds are prepared so the test still holds if the clock moves on before the id is made.
  for (uint32_t second = now; second < now + 5; ++second) {
    const uint32_t first = second ^ (random << 16);
    for (uint32_t k = 0; k < 3; ++k) {
      marks.push_back(std::make_unique<TestMark>());
      marks.back()->SetUniqueId(first + k);
      held.insert(first + k);
    }
    // gone is destroyed at the end of each loop pass, so first + 3 is free again and becomes the
    // expected value for that second.
    TestMark gone;
    gone.SetUniqueId(first + 3);
  }
  std::set<uint32_t> expected;
  for (uint32_t second = now; second < now + 5; ++second) {
    uint32_t free = second ^ (random << 16);
    while (held.contains(free)) ++free;
    expected.insert(free);
    marks.push_back(std::make_unique<TestMark>());
    // These marks hold the expected values in another document only, so the new id must still take
    // one of them.
    marks.back()->SetDocument(&other);
    marks.back()->SetUniqueId(free);
  }

  std::srand(20240601);
  TestMark mark;
  EXPECT_TRUE(expected.contains(static_cast<uint32_t>(mark.GetUniqueId())))
      << "the first value free in the document: " << mark.id();
}

// A document's table of ids is never locked: an object of it taking an id on another thread
// stops the program with a message rather than corrupting the table.
TEST(OstrelObjectIdDeathTest, TakenOnlyOnTheThreadOfTheDocument) {
  // This style runs the death test in a re-executed child, which the thread started inside it
  // needs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        OverlayWorld world;
        TestMark mark;
        std::thread([&mark] { mark.SetUniqueId(0x0000000100000005ull); }).join();
      },
      "A document's table of object ids used on a thread other than the one that made it");
  // On its own thread the same is fine, and the id is held by the document.
  OverlayWorld world;
  TestMark mark;
  // The document holds only the low 32 bits, so this id appears as 5. It is gone once the mark
  // leaves the document.
  mark.SetUniqueId(0x0000000100000005ull);
  EXPECT_TRUE(world.doc.ObjectIds().Contains(5));
  mark.SetDocument(nullptr);
  EXPECT_FALSE(world.doc.ObjectIds().Contains(5));
}

TEST(OstrelObjectId, IsSameObject) {
  OverlayWorld world;
  TestMark a;
  TestMark b;
  TestRoute route;
  a.name = b.name = route.name = "Harbour";
  a.created = b.created = route.created = 1000;
  // Without ids, sameness needs the same class, created time and name.
  EXPECT_TRUE(a.IsSameObject(b)) << "no ids: same created time and name";
  EXPECT_FALSE(a.IsSameObject(route)) << "another class is never the same object";

  b.name = "harbour";
  EXPECT_FALSE(a.IsSameObject(b)) << "names compare with case";
  b.name = "Harbour";
  b.created = 1001;
  EXPECT_FALSE(a.IsSameObject(b));

  // With equal ids the names no longer matter, but the class still does.
  a.SetUniqueId(0x1234);
  b.SetUniqueId(0x1234);
  b.name = "Elsewhere";
  EXPECT_TRUE(a.IsSameObject(b)) << "equal ids, whatever the names";
  route.SetUniqueId(0x1234);
  route.created = 1;
  EXPECT_FALSE(a.IsSameObject(route)) << "equal ids of different classes";
}

// ---- Reference counts and destruction ----

TEST(OstrelObjectRefs, LastReleaseDestroysAndClearsWhatPointsAtIt) {
  OverlayWorld world;
  bool destroyed = false;
  auto* mark = new TestMark;
  mark->destroyed = &destroyed;
  mark->SetCategory("Fishing");
  CCategory* fishing = mark->category();
  // An extra reference keeps the category alive to read once the mark is gone. The count of 2 is
  // the mark's plus this one.
  fishing->AddRef();  // keep it to look at
  ASSERT_EQ(fishing->ref_count(), 2);

  mark->AddRef();
  mark->AddRef();
  // Selected and made the document's current object, so the test can show that destruction clears
  // both.
  mark->Select(false);
  world.doc.current_object = mark;
  // A new object starts with no references. Two AddRefs and two Releases bring it to zero and
  // destroy it.
  mark->Release();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(mark->ref_count(), 1);
  mark->Release();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(COstrelObject::GetSelected(nullptr), nullptr);
  EXPECT_EQ(world.doc.current_object, nullptr);
  EXPECT_EQ(fishing->ref_count(), 1);
  fishing->Release();
}

// ---- Change notification ----

TEST(OstrelObjectNotify, ViewsThenPanesGetTheCode) {
  OverlayWorld world;
  TestMark* mark = world.doc.Add(new TestMark);
  // Preset low, so the stamp that a code 2 change gives can be seen.
  mark->modified = 5;

  mark->SetLocked(true);
  mark->Select(true);
  mark->SetViewTarget(50.5, -1.25, 3.5f);
  mark->NotifyChange(kChangeMoved);
  mark->NotifyChange(kChangeModified);
  EXPECT_TRUE(mark->locked);
  EXPECT_EQ(mark->view_target(), CLatLon(50.5, -1.25));
  EXPECT_EQ(mark->view_target_distance(), 3.5f);
  EXPECT_GT(mark->modified, 5) << "code 2 stamps the modified time";
  // Codes in call order: SetLocked gives 4, Select(true) gives 3 and SetViewTarget gives 6.
  // NotifyChange passes its own code, 5 for moved and 2 for modified.
  const std::vector<ChangeRecord> expected{
      {kViews, 4, mark}, {kPane, 4, mark}, {kViews, 3, mark}, {kPane, 3, mark},
      {kViews, 6, mark}, {kPane, 6, mark}, {kViews, 5, mark}, {kPane, 5, mark},
      {kViews, 2, mark}, {kPane, 2, mark},
  };
  EXPECT_EQ(world.log, expected);
}

TEST(OstrelObjectNotify, SilentWithoutDocumentOrWithTheSwitchOff) {
  OverlayWorld world;
  TestMark* mark = world.doc.Add(new TestMark);
  // Neither Select(false) nor SetVisible notifies.
  mark->Select(false);
  mark->SetVisible(false);
  EXPECT_TRUE(world.log.empty()) << "no notification from Select(false) or SetVisible";

  // The switch is process-wide. RefreshAllOverlayViews turns it back on and sends code 0, with no
  // object, to views and pane.
  COstrelObject::SetNotificationsEnabled(false);
  mark->modified = 5;
  mark->NotifyChange(kChangeModified);
  EXPECT_TRUE(world.log.empty());
  EXPECT_GT(mark->modified, 5) << "the time is stamped even while silent";

  RefreshAllOverlayViews();
  EXPECT_TRUE(COstrelObject::NotificationsEnabled());
  EXPECT_EQ(world.log, (std::vector<ChangeRecord>{{kViews, 0, nullptr}, {kPane, 0, nullptr}}));

  world.log.clear();
  TestMark orphan;
  // With no document, nothing is logged and not even the modified time is stamped.
  orphan.SetDocument(nullptr);
  orphan.modified = 5;
  orphan.NotifyChange(kChangeModified);
  orphan.SetLocked(true);
  EXPECT_TRUE(world.log.empty());
  EXPECT_EQ(orphan.modified, 5);
}

// ---- Selection ----

// A chosen set deleted in one go: what is still listed goes (a route's marks go with the route,
// before their own turn comes), the rest of the document stays, and the views and panes hear
// of it once, at the end.
TEST(OstrelObjectNotify, DeleteMarkedObjectsDeletesWhatIsStillListedAndRefreshesOnce) {
  OverlayWorld world;
  CObjWaypoint* start = world.doc.AddMark("Start", 50.0, -1.0);
  CObjWaypoint* end = world.doc.AddMark("End", 50.1, -1.1);
  world.doc.AddMark("Kept", 50.2, -1.2);
  CObjRoute* route = world.doc.AddRoute("Passage", {start, end});
  // An AddRef makes it one reference, which DeleteMarkedObjects leaves alone because the object is
  // not in the document.
  auto* outside = new TestMark;  // never in the document
  outside->AddRef();
  outside->SetDocument(nullptr);
  world.log.clear();

  // The route is listed twice and its marks come after it. The marks go with the route first, so
  // their later entries and the second route are found no longer listed and skipped.
  DeleteMarkedObjects(ObjectList{route, start, end, route, outside});
  EXPECT_EQ(outside->ref_count(), 1) << "left as it was";
  outside->Release();
  ASSERT_EQ(world.doc.objects.size(), 1u);
  EXPECT_EQ(world.doc.objects.front()->name, "Kept");
  EXPECT_TRUE(COstrelObject::NotificationsEnabled());
  EXPECT_EQ(world.log, (std::vector<ChangeRecord>{{kViews, 0, nullptr}, {kPane, 0, nullptr}}));
}

TEST(OstrelObjectSelection, OneSelectionForTheProgram) {
  OverlayWorld world;
  FakeDoc other_doc;
  TestMark* a = world.doc.Add(new TestMark);
  TestMark* b = world.doc.Add(new TestMark);
  TestMark* c = other_doc.Add(new TestMark);
  // c belongs to the other document, so its selection is not the world document's.
  c->SetDocument(&other_doc);

  a->Select(true);
  EXPECT_TRUE(a->IsSelected());
  b->Select(true);
  EXPECT_FALSE(a->IsSelected());
  // Selecting b deselects a, whose deselection hook runs once.
  EXPECT_EQ(a->deselections, 1) << "the previous selection is told";
  EXPECT_EQ(COstrelObject::GetSelected(&world.doc), b);
  // A null document asks for the selection in any document.
  EXPECT_EQ(COstrelObject::GetSelected(nullptr), b);
  EXPECT_EQ(COstrelObject::GetSelected(&other_doc), nullptr);

  // Deselecting an object that is not selected leaves the selection alone.
  a->Deselect();
  EXPECT_TRUE(b->IsSelected()) << "deselecting another object leaves the selection";
  c->Select(false);
  EXPECT_EQ(COstrelObject::GetSelected(&world.doc), nullptr);
  c->Deselect();
  EXPECT_EQ(COstrelObject::GetSelected(nullptr), nullptr);
}

TEST(OstrelObjectSelection, ClicksSelectAndDoubleClickShowsThePanes) {
  OverlayWorld world;
  TestMark* mark = world.doc.Add(new TestMark);
  // The first click selects. The second finds the mark already selected and logs nothing more.
  EXPECT_TRUE(mark->OnLButtonDown({1, 2}, nullptr));
  EXPECT_TRUE(mark->IsSelected());
  EXPECT_TRUE(mark->OnLButtonDown({1, 2}, nullptr));
  EXPECT_EQ(world.log, (std::vector<ChangeRecord>{{kViews, 3, mark}, {kPane, 3, mark}}))
      << "a click on the selection selects nothing again";

  world.log.clear();
  // The panes are shown once. The mark counts one deselection yet stays selected and logs code 3
  // again, so it is selected afresh.
  EXPECT_TRUE(mark->OnDoubleClick({1, 2}));
  EXPECT_EQ(world.doc.panes_shown, 1);
  EXPECT_EQ(mark->deselections, 1);
  EXPECT_TRUE(mark->IsSelected());
  EXPECT_EQ(world.log, (std::vector<ChangeRecord>{{kViews, 3, mark}, {kPane, 3, mark}}));

  EXPECT_FALSE(mark->OnLButtonUp({}));
  EXPECT_FALSE(mark->OnMouseMove({}));
  EXPECT_FALSE(mark->OnKeyDown(46));
  EXPECT_FALSE(mark->OnContextMenu(nullptr, {})) << "no context menu";
  mark->Deselect();
}

// ---- Context menu ----

class MenuView : public COstrelViewBase {
 public:
  // Only menu 136 exists in this fake view. Any other id gives null, as if the resources lacked
  // it. The id asked for is recorded.
  std::unique_ptr<vd::ui::PopupMenu> LoadContextMenu(int menu_id) override {
    loaded = menu_id;
    if (menu_id != 136) return nullptr;
    auto menu = std::make_unique<vd::ui::PopupMenu>();
    menu->AppendItem(100, "Properties");
    return menu;
  }
  // The item texts and the point are recorded instead of showing a menu.
  void TrackContextMenu(const vd::ui::PopupMenu& menu, const vd::ui::Point& point) override {
    for (const auto& item : menu.items()) tracked.push_back(item.text);
    at = point;
  }
  int loaded = 0;
  std::vector<std::string> tracked;
  vd::ui::Point at;
};

class MenuMark : public TestMark {
 public:
  // The added item shows that the object adjusts the loaded menu before it is tracked.
  void OnInitPopupMenu(vd::ui::PopupMenu& menu) override { menu.AppendItem(101, "Lock"); }
};

TEST(OstrelObjectMenu, SelectsThenTracksTheAdjustedMenu) {
  OverlayWorld world;
  MenuView view;
  MenuMark* mark = world.doc.Add(new MenuMark);
  // With no menu id nothing is loaded and the call returns false.
  EXPECT_FALSE(mark->OnContextMenu(&view, {5, 6}));
  EXPECT_EQ(view.loaded, 0) << "no menu id: nothing loaded";

  mark->context_menu_id = 136;
  // The call selects the mark, then tracks the menu at the client point {5, 6}. The loaded item
  // comes first, followed by the one the mark adds.
  EXPECT_TRUE(mark->OnContextMenuAt({50, 1}, &view, {5, 6}));
  EXPECT_TRUE(mark->IsSelected());
  EXPECT_EQ(view.tracked, (std::vector<std::string>{"Properties", "Lock"}));
  EXPECT_EQ(view.at, (vd::ui::Point{5, 6}));
  EXPECT_EQ(world.log, (std::vector<ChangeRecord>{{kViews, 3, mark}, {kPane, 3, mark}}));

  mark->context_menu_id = 999;  // a menu the resources lack
  EXPECT_FALSE(mark->OnContextMenu(&view, {5, 6}));
  mark->Deselect();
}

// ---- Delete without asking (the questions are in the GUI tests) ----

TEST(OstrelObjectDelete, LeavesTheDocumentListAndIsReleased) {
  // Delete(false) goes ahead despite the lock. The mark leaves the document's list, its last
  // reference is released so it is destroyed, and code 1 is logged.
  OverlayWorld world;
  bool destroyed = false;
  TestMark* mark = world.doc.Add(new TestMark);
  mark->destroyed = &destroyed;
  mark->locked = true;  // locks only guard interactive deletes
  EXPECT_EQ(mark->Delete(false), COstrelObject::kDeleted);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(world.doc.objects.empty());
  EXPECT_EQ(world.log, (std::vector<ChangeRecord>{{kViews, 1, mark}, {kPane, 1, mark}}));
}

// A stack object not in the list is neither removed nor released, but the code 1 change is still
// sent.
TEST(OstrelObjectDelete, AnObjectOutsideTheListStaysAlive) {
  OverlayWorld world;
  TestMark mark;
  EXPECT_EQ(mark.Delete(false), COstrelObject::kDeleteNotInList);
  EXPECT_EQ(world.log.size(), 2u) << "code 1 has gone out all the same";
}

// ---- Odds and ends of the base ----

TEST(OstrelObjectBase, CreationTimeScopeDatesNewObjects) {
  OverlayWorld world;
  {
    // Scopes nest: the innermost scope dates new objects, and the outer one's time returns when
    // the inner ends. Created and modified get the same value.
    const CCreationTimeScope outer(1000);
    TestMark a;
    {
      const CCreationTimeScope inner(2000);
      TestMark b;
      EXPECT_EQ(b.created, 2000);
      EXPECT_EQ(b.modified, 2000);
    }
    TestMark c;
    EXPECT_EQ(a.created, 1000);
    EXPECT_EQ(c.created, 1000) << "the outer scope's time again";
  }
  // Read before the object is made, so the comparison holds even if the clock ticks.
  const auto before = static_cast<int32_t>(vd::os::NowSeconds1970());
  TestMark now;
  EXPECT_GE(now.created, before) << "the clock once no scope lives";
  EXPECT_EQ(now.modified, now.created);
}

TEST(OstrelObjectBase, DefaultsAndPlainSlots) {
  OverlayWorld world;
  int undo_step = 7;
  // The hook's first function supplies the undo stamp when the object is made. The hook is dropped
  // right after, and the stamp stays 7.
  auto undo_hook = std::make_optional<vd::test::ScopedUndoHook>(
      OverlayUndoHook{[&] { return undo_step; }, nullptr, nullptr});
  TestMark mark;
  undo_hook.reset();
  EXPECT_EQ(mark.document(), &world.doc);
  EXPECT_EQ(mark.undo_stamp, 7);
  EXPECT_EQ(mark.redo_stamp, 0);
  EXPECT_TRUE(mark.visible);
  EXPECT_EQ(mark.created, mark.modified);
  EXPECT_EQ(mark.hit_tolerance, 8);

  TestMark later;
  // Serial numbers rise with each object made.
  EXPECT_GT(later.serial(), mark.serial());

  // Worked values: 8 shifted left by a positive zoom, 3 giving 64, and right by a negative one, 2
  // giving 2 and 5 giving 0.
  EXPECT_EQ(mark.ShiftByZoom(0), 8);
  EXPECT_EQ(mark.ShiftByZoom(3), 64);
  EXPECT_EQ(mark.ShiftByZoom(-2), 2);
  EXPECT_EQ(mark.ShiftByZoom(-5), 0);

  ObjectList list;
  // The object is added once, and a second request returns false. The base's undo collection adds
  // nothing, so the list still holds one object.
  EXPECT_TRUE(mark.CollectForExport(list));
  EXPECT_FALSE(mark.CollectForExport(list));
  EXPECT_FALSE(mark.CollectForUndo(list));
  EXPECT_EQ(list.size(), 1u);

  std::string out;
  // The base writers succeed and write nothing.
  EXPECT_TRUE(mark.WriteGpx(out));
  EXPECT_TRUE(mark.WriteText(out));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(mark.CreatePropsDialog(nullptr), nullptr);
  double a, b, c, d;
  COstrelObject& base = later;
  // The qualified call reaches the base GetBounds, which reports no extent whatever TestMark
  // overrides.
  EXPECT_FALSE(base.COstrelObject::GetBounds(a, b, c, d));
}

// Names match without case, and each object holds one reference on its category. Moving b to Buoys
// releases its hold on Wrecks. Passing a category pointer shares that category.
TEST(OstrelObjectBase, SetCategoryShares) {
  OverlayWorld world;
  TestMark a;
  TestMark b;
  a.SetCategory("Wrecks");
  b.SetCategory("WRECKS");
  ASSERT_NE(a.category(), nullptr);
  EXPECT_EQ(a.category(), b.category());
  EXPECT_EQ(a.category()->ref_count(), 2);
  CCategory* wrecks = a.category();
  b.SetCategory("Buoys");
  EXPECT_EQ(wrecks->ref_count(), 1);
  a.SetCategory(b.category());
  EXPECT_EQ(b.category()->ref_count(), 2);
  EXPECT_TRUE(world.log.empty()) << "the caller announces category changes";
}

// ---- Archive record ----

TEST(OstrelObjectArchive, BaseRecordRoundTrip) {
  vd::test::TempDir dir;
  const std::string path = dir.path() + "/objects.vdo";
  OverlayWorld world;
  // FindOrCreate returns a reference that the test releases at the end. The category exists before
  // the read, so the read object can be shown to join it.
  CCategory* existing = CCategory::FindOrCreate("Anchorages");
  {
    TestMark mark;
    mark.name = "Cove";
    mark.created = 1700000000;
    mark.modified = 1700000100;
    mark.locked = true;
    mark.visible = false;
    mark.style = 0x3c000002;
    mark.undo_stamp = 3;
    mark.redo_stamp = 4;
    mark.SetUniqueId(0x0102030405060708ull);
    mark.SetCategory("ANCHORAGES");
    vd::os::File file;
    ASSERT_TRUE(file.Open(path, vd::os::File::Mode::CreateTruncate));
    COverlayArchive archive(file, COverlayArchive::Mode::kStore);
    archive.WriteObject(&mark);
    archive.Flush();
  }
  std::string bytes;
  ASSERT_TRUE(vd::os::ReadWholeFile(path, bytes));
  // The object is read back from the bytes in memory rather than from the file.
  COverlayArchive archive(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  // Given the class expected, it returns a new object of that class.
  auto* read = static_cast<TestMark*>(archive.ReadObject(TestMark::kClass));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(&read->GetRuntimeClass(), &TestMark::kClass);
  EXPECT_EQ(read->name, "Cove");
  // The short name was never set, yet it reads back as the name.
  EXPECT_EQ(read->short_name, "Cove");
  EXPECT_EQ(read->created, 1700000000);
  EXPECT_EQ(read->modified, 1700000100);
  EXPECT_TRUE(read->locked);
  EXPECT_FALSE(read->visible);
  EXPECT_EQ(read->style, 0x3c000002);
  EXPECT_EQ(read->undo_stamp, 3);
  EXPECT_EQ(read->redo_stamp, 4);
  EXPECT_EQ(read->id(), 0x0102030405060708ull);
  // Found by name without case, so the stored "ANCHORAGES" joins the existing category rather than
  // making another.
  EXPECT_EQ(read->category(), existing) << "the stored category joins the one of that name";
  existing->Release();
}

}  // namespace
