// Document commands of the started program that remember the user's choices: the file type
// the Import and Export dialogs show first, and the note before the first walking route.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "core/persistent_value.h"
#include "corvex/command_ids.h"
#include "corvex/ostrel_view.h"
#include "corvex/ui/dlg_print_options.h"
#include "corvex/ui/tests/program_world.h"
#include "overlays/overlay_file.h"
#include "platform/os/files.h"

namespace {

// The program's questions answered as ScriptedAnswers does; file dialogs answered in turn,
// each with a path (nullopt: Cancel) and the filter the user leaves chosen.
struct FileAnswers : vd::test::ScriptedAnswers {
  struct Answer {
    std::optional<std::string> path;
    int filter = 0;  // 0: the user did not change it
  };
  std::optional<std::string> ChooseFile(const vd::ui::FileDialogRequest& request) override {
    shown_first.push_back(request.filter_index);
    started_in.push_back(request.initial_path);
    if (queue.empty()) return std::nullopt;
    const Answer answer = queue.front();
    queue.pop_front();
    if (answer.filter && request.chosen_filter_index) *request.chosen_filter_index = answer.filter;
    return answer.path;
  }
  std::deque<Answer> queue;
  std::vector<int> shown_first;
  std::vector<std::string> started_in;  // the dialogs' initial paths
};

class DocumentCommands : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(world.Start()); }
  void TearDown() override { world.Stop(); }

  static std::optional<int> Stored(const char* key) {
    return vd::OpenAppProfile().GetInt("settings", key);
  }
  static void Store(const char* key, int value) { vd::OpenAppProfile().SetInt("settings", key, value); }
  // The filter number the command's dialog shows first, or -1 when it showed none.
  int ShownFirst(int command, FileAnswers::Answer answer = {}) {
    answers.shown_first.clear();
    answers.queue = {answer};
    world.frame().RouteCommand(command);
    return answers.shown_first.empty() ? -1 : answers.shown_first.front();
  }

  vd::test::ProgramWorld world;
  FileAnswers answers;
  vd::ui::ScopedResponder responder{&answers};
};

TEST_F(DocumentCommands, ImportAndExportShowTheFileTypeLastChosen) {
  // An overlay file to import, its type chosen in the dialog.
  const std::string imported = world.home.File("harbour marks.vdo");
  {
    ObjectList list;
    auto* mark = new CObjWaypoint;
    mark->AddRef();
    mark->name = "Pier head";
    list.push_back(mark);
    ASSERT_TRUE(SaveObjectsToOverlayFile(imported, list, true));
    mark->Release();
  }
  EXPECT_EQ(ShownFirst(kCmdImport, {imported, 2}), 1) << "no choice yet: the first type";
  EXPECT_EQ(Stored("default_file_type_index"), 2);
  const ObjectList& objects = *world.doc().GetObjectList();
  EXPECT_TRUE(std::any_of(objects.begin(), objects.end(),
                          [](COstrelObject* o) { return o->name == "Pier head"; }));

  // Export shows the same type; a name typed without an extension takes that type's.
  const std::string exported = world.home.File("all marks");
  EXPECT_EQ(ShownFirst(kCmdExportAll, {exported, 0}), 2);
  ObjectList read;
  EXPECT_TRUE(ReadOverlayFileObjects(exported + ".vdo", read)) << "written as an overlay file";
  for (COstrelObject* object : read) object->Release();

  // Cancel keeps the stored type.
  EXPECT_EQ(ShownFirst(kCmdExportVisible, {std::nullopt, 4}), 2);
  EXPECT_EQ(Stored("default_file_type_index"), 2);

  // A stored type the dialog does not have shows the first. Import has six types, Export five.
  const struct {
    int stored;
    int command;
    int shown;
  } kStored[] = {
      {6, kCmdImport, 6}, {6, kCmdExportAll, 1}, {5, kCmdExportAll, 5}, {7, kCmdImport, 1},
      {0, kCmdImport, 1}, {-3, kCmdExportAll, 1},
  };
  for (const auto& c : kStored) {
    Store("default_file_type_index", c.stored);
    EXPECT_EQ(ShownFirst(c.command), c.shown) << c.stored << " for " << c.command;
  }
}

// Each file dialog opens in the folder of the file last chosen in a dialog for the same kind of
// file, the first time in the user's documents folder. The kinds keep their folders apart, a
// cancelled dialog changes nothing, and the folders are kept in the profile for the next run.
TEST_F(DocumentCommands, FileDialogsOpenWhereTheirKindOfFileWasLastChosen) {
  const std::string documents = world.home.File("Documents");
  ASSERT_TRUE(vd::os::IsDirectory(documents));
  const struct {
    const char* kind;
    const char* profile_name;
    int command;
    const char* file;
  } kDialogs[] = {
      {"import", "import", kCmdImport, "harbour marks.vdo"},
      {"NMEA import", "import_nmea", kCmdImportNmea, "passage.nmea"},
      {"export", "export", kCmdExportAll, "all marks.gpx"},
      {"image export", "image_export", COstrelView::kCmdExportImage, "the chart.png"},
  };
  const auto folder_of = [&](const char* kind) { return world.home.File(std::string("for ") + kind); };
  for (const auto& dialog : kDialogs) ASSERT_TRUE(vd::os::MakeFolders(folder_of(dialog.kind)));
  {
    ObjectList list;
    ASSERT_TRUE(SaveObjectsToOverlayFile(folder_of("import") + "/harbour marks.vdo", list, true));
    ASSERT_TRUE(vd::os::SaveFileAtomically(folder_of("NMEA import") + "/passage.nmea",
                                           "$GPGLL,5020.000,N,00410.000,W,120000,A*2C\r\n"));
  }
  // Where the command's file dialog opened; answered with `path` (nullopt: Cancel).
  const auto opened_in = [&](int command, std::optional<std::string> path) {
    answers.started_in.clear();
    answers.queue = {{path}};
    if (command == COstrelView::kCmdExportImage) {
      vd::test::OnceUpWhere(
          [](vd::ui::DialogWindow& d) {
            return d.Control(CDlgImageExport::kOutputSizeCombo) != nullptr;
          },
          [](vd::ui::DialogWindow&) {});
    }
    world.frame().RouteCommand(command);
    vd::test::DrainEvents();
    return answers.started_in.empty() ? std::string("(no file dialog)") : answers.started_in.front();
  };
  for (const auto& dialog : kDialogs) {
    SCOPED_TRACE(dialog.kind);
    EXPECT_EQ(opened_in(dialog.command, std::nullopt), documents) << "the first time";
    EXPECT_EQ(opened_in(dialog.command, folder_of(dialog.kind) + "/" + dialog.file), documents)
        << "cancel changed nothing";
  }
  for (const auto& dialog : kDialogs) {
    SCOPED_TRACE(dialog.kind);
    EXPECT_EQ(opened_in(dialog.command, std::nullopt), folder_of(dialog.kind));
    EXPECT_EQ(vd::OpenAppProfile().GetString("file_dialog_folders", dialog.profile_name),
              folder_of(dialog.kind));
  }
  // A folder that has gone since: the documents folder again.
  ASSERT_TRUE(vd::os::RemoveFile(folder_of("export") + "/all marks.gpx"));
  ASSERT_EQ(0, ::rmdir(folder_of("export").c_str()));
  EXPECT_EQ(opened_in(kCmdExportAll, std::nullopt), documents);
}

TEST_F(DocumentCommands, FirstWalkingRouteOfAUserShowsTheTrailNoteOnce) {
  constexpr char kNote[] =
      "Note: Trail data is severely limited in some areas. If the result is not what you want, "
      "use the Undo button on the toolbar";
  const auto notes = [&] {
    return std::count(answers.asked.begin(), answers.asked.end(), std::string(kNote));
  };
  // The route as it stands (a failed optimisation brings it back through the undo history).
  const auto select_route = [&] {
    if (COstrelObject* selected = COstrelObject::GetSelected(&world.doc())) selected->Deselect();
    for (COstrelObject* object : *world.doc().GetObjectList())
      if (object->IsKindOf(CObjRoute::kClass)) return object->Select(true), true;
    return false;
  };
  ASSERT_TRUE(select_route());
  // Cycling and driving never show it.
  for (int command : {kCmdOptimizeCycling, kCmdOptimizeDriving}) {
    ASSERT_TRUE(select_route());
    ASSERT_TRUE(world.frame().RouteUpdate(command).enabled);
    world.frame().RouteCommand(command);
  }
  EXPECT_EQ(notes(), 0);
  EXPECT_EQ(Stored("OptimizeRouteHint").value_or(0), 0);
  ASSERT_TRUE(select_route());
  world.frame().RouteCommand(kCmdOptimizeWalking);
  EXPECT_EQ(notes(), 1);
  EXPECT_EQ(Stored("OptimizeRouteHint"), 1);
  ASSERT_TRUE(select_route());
  world.frame().RouteCommand(kCmdOptimizeWalking);
  EXPECT_EQ(notes(), 1) << "shown once per user";
}

// Edit/Open file opens the link of the selected mark and nothing for any other selection.
TEST_F(DocumentCommands, OpenFileOpensTheLinkOfTheSelectedMark) {
  struct RecordingShell : WaypointShell {
    bool OpenDocument(const std::string& path_or_url) override {
      opened.push_back(path_or_url);
      return true;
    }
    std::vector<std::string> opened;
  } shell;
  CObjWaypoint::SetShell(&shell);
  const std::string link = "https://www.example.invalid/tides.html";
  world.mark->link = link;
  world.route->Select(true);
  world.frame().RouteCommand(kCmdOpenFile);
  EXPECT_TRUE(shell.opened.empty()) << "a route has no link";
  world.mark->Select(true);
  world.frame().RouteCommand(kCmdOpenFile);
  EXPECT_EQ(shell.opened, std::vector<std::string>{link});
  CObjWaypoint::SetShell(nullptr);
}

}  // namespace
