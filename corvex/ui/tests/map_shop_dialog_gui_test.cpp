/*
 * Runs the map store dialog modally against a local HTTP test server, whose replies are built
 * field by field with `Fields`. `SetUp` points the app profile at a temporary folder and stores
 * the server's base URL and the store folder there. Each test queues replies, then builds a
 * `ScriptedShop` whose script runs once the dialog shows. The script reads the tree and clicks
 * buttons, and must end by closing the dialog so `DoModal` returns. Message boxes go to `Boxes`
 * instead of the screen. After `DoModal`, the tests check the captured rows, result paths, files
 * on disk, profile values and request bodies.
 */
#include "corvex/ui/map_shop_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/file_utils.h"
#include "core/persistent_value.h"
#include "corvex/startup_files.h"
#include "platform/os/files.h"
#include "platform/os/http_transport.h"
#include "platform/ui/dialog_window.h"
#include "platform/ui/responder.h"
#include "platform/ui/window_messages.h"
#include "tests/http_test_server.h"
#include "tests/temp_dir.h"

namespace map_shop_dialog_test {

using vd::ui::kIdCancel;
using vd::ui::kIdOk;
using D = CDlgKartovia;

// Every store search is posted to this path, and `StoreRequestBodies` keeps only the requests made
// to it.
constexpr char kCgi[] = "/cgi-bin/mapstore3.cgi";

// Store reply fields, strings as a length and their bytes.
struct Fields {
  // Appends the four bytes of `v` in the machine's own byte order.
  Fields& I32(int32_t v) { return Raw(&v, 4); }
  // A 4-byte length, then the bytes; for example "fj" becomes a length of 2 followed by 'f' and
  // 'j', six bytes in all.
  Fields& Str(const std::string& text) {
    I32(static_cast<int32_t>(text.size()));
    bytes += text;
    return *this;
  }
  // One catalogue entry: the name, the rank as a raw 4-byte float, the category, the address, then
  // a fixed trailing field of 1.
  Fields& Item(const std::string& name, float rank, const std::string& category,
               const std::string& address) {
    Str(name);
    Raw(&rank, 4);
    return Str(category).Str(address).I32(1);
  }
  Fields& Raw(const void* data, size_t size) {
    bytes.append(static_cast<const char*>(data), size);
    return *this;
  }
  std::string bytes;
};

// Installed through `ScopedResponder` in the fixture, it records each message box text and answers
// OK, so no box waits for a user inside the modal loop.
struct Boxes : vd::ui::DialogResponder {
  int MessageBox(const vd::ui::MessageBoxRequest& request) override {
    shown.push_back(request.text);
    return kIdOk;
  }
  std::vector<std::string> shown;
};

// Runs the dialog; `script` acts on it once it shows.
class ScriptedShop : public CDlgKartovia {
 public:
  ScriptedShop(const GeoPoint* points, int count, const std::string& chart,
               std::function<void(ScriptedShop&)> script)
      : CDlgKartovia(points, count, chart, nullptr), script_(std::move(script)) {}
  bool OnInitDialog(QWidget* focus, intptr_t param) override {
    const bool result = CDlgKartovia::OnInitDialog(focus, param);
    // The zero-delay timer queues the script, so it runs from inside the modal event loop after
    // initialisation has finished, where its OK or Cancel clicks can end that loop.
    QTimer::singleShot(0, widget(), [this] { script_(*this); });
    return result;
  }
  QTreeWidget* list() const { return qobject_cast<QTreeWidget*>(GetItem(kTree)); }
  // Each visible row as its depth in dots, then its text (its lines joined by blanks).
  std::vector<std::string> VisibleRows() const {
    std::vector<std::string> rows;
    // A `std::function` lets the lambda call itself; a collapsed item is listed but its children
    // are skipped, so a closed "Packages" under "Topo" gives just ".Packages".
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
      rows.push_back(std::string(size_t(depth), '.') +
                     item->text(0).replace('\n', ' ').toStdString());
      if (!item->isExpanded()) return;
      for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < list()->topLevelItemCount(); ++i) walk(list()->topLevelItem(i), 0);
    return rows;
  }
  std::string Selected() const {
    // Empty string when no row is current.
    return list()->currentItem() ? list()->currentItem()->text(0).toStdString() : "";
  }
  void Select(const std::string& text) {
    const auto found = list()->findItems(QString::fromStdString(text),
                                         Qt::MatchExactly | Qt::MatchRecursive);
    // An ASSERT in a void helper returns only from `Select`, so when there is not exactly one
    // match the test is failed and the script goes on.
    ASSERT_EQ(found.size(), 1);
    list()->setCurrentItem(found[0]);
  }
  // Whether every line of the row's text fits beside its icon in the shown tree (none is cut).
  bool LinesFitTheView(QTreeWidgetItem* item) const {
    const QRect rect = list()->visualItemRect(item);
    // The room is the viewport width minus the row's left offset and the icon width; a line fits
    // only when its advance is strictly smaller.
    const int room = list()->viewport()->width() - rect.x() - list()->iconSize().width();
    const QStringList lines = item->text(0).split('\n');
    // The row must also be tall enough for every line; two lines in a 16-pixel font need a row of
    // at least 32 pixels.
    return rect.height() >= lines.size() * list()->fontMetrics().height() &&
           std::all_of(lines.begin(), lines.end(), [&](const QString& line) {
             return list()->fontMetrics().horizontalAdvance(line) < room;
           });
  }
  bool Enabled(int id) const { return GetItem(id)->isEnabled(); }
  // Only for ids whose control is a `QPushButton`.
  void Click(int id) { qobject_cast<QPushButton*>(GetItem(id))->click(); }

 private:
  std::function<void(ScriptedShop&)> script_;
};

class MapShopDialogTest : public ::testing::Test {
 protected:
  // The profile is redirected to the temporary folder, then it receives the server's base URL and
  // the store folder that the dialog's downloads land in.
  void SetUp() override {
    vd::SetProfileLocation("Software\\Test\\MapShop", dir.path());
    vd::os::ProfileStore profile = vd::OpenAppProfile();
    ASSERT_TRUE(profile.SetString(vd::kSettingsSection, CMapStoreQuery::kServerSetting,
                                  server.BaseUrl()));
    ASSERT_TRUE(profile.SetString(vd::kSettingsSection, "kvx_folder", store));
  }
  void TearDown() override {
    // `TearDown` runs before the members are destroyed, so idle connections are closed while the
    // server still exists, and then the default profile location is restored.
    vd::os::HttpCloseIdleConnections();
    vd::SetProfileLocation(vd::kDefaultProfileKey);
  }
  // A reply of two zero ints, the item count, the items, then the count of further matches;
  // `count` is passed apart from the items so a reply can claim more items than it holds.
  void AnswerArea(const Fields& items, int32_t count, int32_t more = 0) {
    server.Serve(kCgi, Fields().I32(0).I32(0).I32(count).bytes + items.bytes +
                           Fields().I32(more).bytes);
  }
  std::vector<std::string> StoreRequestBodies() const {
    std::vector<std::string> bodies;
    for (const auto& request : server.Requests()) {
      if (request.path == kCgi) bodies.push_back(request.body);
    }
    return bodies;
  }

  // Declaration order matters: `store` is built from `dir` and `scope` from `boxes`, so each must
  // come after what it uses.
  vd::test::TempDir dir;
  vd::test::HttpTestServer server;
  std::string store = dir.File("store");
  Boxes boxes;
  vd::ui::ScopedResponder scope{&boxes};
  const GeoPoint area[2] = {{50.5, -1.25}, {51.0, -2.0}};
};

TEST_F(MapShopDialogTest, ShowsTheAreaCatalogueAndFetchesTheChosenPackage) {
  AnswerArea(Fields()
                 .Item("Alps", 1, "Topo", "KVX/Topo/alps.vdpkg")
                 .Item("Lakes", 2, "Topo", "http://elsewhere.invalid/KVX/Topo/lakes.qct")
                 .Item("Coast", 3, "Charts", "KVX/Charts/coast.qct")
                 .Item("Old coast", 4, "Charts 2012", "KVX/Old/coast.qct"),
             4, 12);
  server.Serve("/KVX/Topo/alps.vdpkg", "descriptor bytes");
  std::vector<std::string> rows;
  std::string selected;
  bool area_enabled = false, continue_enabled = false;
  // The chart path given is where "Lakes" would lie in the store, and that row is the selection
  // when the script starts.
  ScriptedShop shop(area, 2, store + "/Topo/lakes.qct", [&](ScriptedShop& d) {
    rows = d.VisibleRows();
    selected = d.Selected();
    // True only when the area choice is enabled and the search button is disabled.
    area_enabled = d.Enabled(D::kAreaRadio) && !d.Enabled(D::kSearchButton);
    d.Select("Topo");
    // A category row is selected here, and that alone must leave Continue disabled.
    continue_enabled = d.Enabled(kIdOk);
    d.Select("Alps");
    d.Click(kIdOk);
  });
  // OK comes back only because the script clicked it with "Alps" selected, after the package was
  // fetched from the server.
  EXPECT_EQ(shop.DoModal(), kIdOk);
  // Only "Topo" opens by default (its packages folder stays shut); a year in the category sends
  // the item to the old editions.
  EXPECT_EQ(rows, (std::vector<std::string>{"Topo", ".Packages", ".Lakes", "Charts", "Old Editions",
                                            "12 more available. Search a smaller area."}));
  EXPECT_EQ(selected, "Lakes");
  EXPECT_TRUE(area_enabled);
  EXPECT_FALSE(continue_enabled);
  const std::string local = store + "/Topo/alps.vdpkg";
  EXPECT_EQ(shop.result(), std::vector<std::string>{local});
  std::string got;
  ASSERT_TRUE(vd::os::ReadWholeFile(local, got));
  EXPECT_EQ(got, "descriptor bytes");
  EXPECT_TRUE(boxes.shown.empty());

  vd::os::ProfileStore profile = vd::OpenAppProfile();
  std::vector<std::string> folders;
  // After a fetch, the store folder is among the chart folders, and each category's open state is
  // saved: "Topo" open as 1, "Charts" shut as 0.
  LoadChartDirs(profile, folders);
  EXPECT_NE(std::find(folders.begin(), folders.end(), store), folders.end());
  EXPECT_EQ(profile.GetInt(D::kMapTypesSection, "Topo"), 1);
  EXPECT_EQ(profile.GetInt(D::kMapTypesSection, "Charts"), 0);
}

TEST_F(MapShopDialogTest, MapsComeBackWithoutDownloadAndFailuresKeepTheDialogOpen) {
  AnswerArea(Fields()
                 .Item("Coast", 1, "Charts", "KVX/Charts/coast.qct")
                 .Item("Gone", 2, "Charts", "KVX/Charts/gone.vdpkg")
                 .Item("Escape", 3, "Charts", "KVX/../../etc/x.vdpkg"),
             3);
  std::vector<std::string> rows;
  size_t boxes_after_failures = 0;
  // An empty chart path, so nothing is selected at first.
  ScriptedShop shop(area, 2, "", [&](ScriptedShop& d) {
    // Without "Topo" and without saved choices every category opens.
    rows = d.VisibleRows();
    // A map is not downloaded: one not on disk yet is named, and the dialog stays.
    for (const char* failing : {"Gone", "Escape", "Coast"}) {
      d.Select(failing);
      d.Click(kIdOk);
    }
    boxes_after_failures = boxes.shown.size();
    ASSERT_TRUE(vd::os::MakeFolders(store + "/Charts"));
    ASSERT_TRUE(vd::os::SaveFileAtomically(store + "/Charts/coast.qct", "chart"));
    d.Select("Coast");
    d.Click(kIdOk);
  });
  EXPECT_EQ(shop.DoModal(), kIdOk);
  EXPECT_EQ(rows, (std::vector<std::string>{"Charts", ".Packages", ".Coast"}));
  // One box for each failed click: the download that failed, the address leading out of the store,
  // and the map not on disk; the texts of the first and third are checked below.
  EXPECT_EQ(boxes_after_failures, 3u);
  EXPECT_EQ(boxes.shown[0], "Download of \"Gone\" failed");
  ASSERT_EQ(boxes.shown.size(), 3u);
  EXPECT_EQ(boxes.shown[2], "The map \"Coast\" is not on this computer:\n" + store +
                                "/Charts/coast.qct");
  EXPECT_EQ(shop.result(), std::vector<std::string>{store + "/Charts/coast.qct"});
  // A failed download leaves no file behind.
  EXPECT_FALSE(FileExists(store + "/Charts/gone.vdpkg"));
}

TEST_F(MapShopDialogTest, WithoutAnAreaItSearchesByKeywordOfTwoCharactersOrMore) {
  // A keyword reply has no identifier field: status 0, count 1, the item, then 0 more.
  server.Serve(kCgi, Fields().I32(0).I32(1).Item("Fjords", 1, "Topo", "KVX/f.qct").I32(0).bytes);
  std::vector<std::string> hint, after_one, after_two;
  bool everywhere = false, area_enabled = true;
  size_t requests_after_one = 0;
  ScriptedShop shop(nullptr, 0, "", [&](ScriptedShop& d) {
    hint = d.VisibleRows();
    everywhere = d.dialog_window()->CheckState(D::kEverywhereRadio) == 1;
    area_enabled = d.Enabled(D::kAreaRadio);
    d.SetItemText(D::kKeywordEdit, "f");
    d.Click(D::kSearchButton);
    after_one = d.VisibleRows();
    requests_after_one = StoreRequestBodies().size();
    d.SetItemText(D::kKeywordEdit, "fj");
    d.Click(D::kSearchButton);
    after_two = d.VisibleRows();
    d.Click(kIdCancel);
  });
  EXPECT_EQ(shop.DoModal(), kIdCancel);
  const std::vector<std::string> hint_rows{"Enter a keyword to search the Kartovia..."};
  EXPECT_EQ(hint, hint_rows);
  EXPECT_EQ(after_one, hint_rows);
  EXPECT_TRUE(everywhere);
  EXPECT_FALSE(area_enabled);
  // A one-character keyword sends no request and keeps the hint.
  EXPECT_EQ(requests_after_one, 0u);
  EXPECT_EQ(after_two, (std::vector<std::string>{"Topo", ".Fjords"}));
  const std::vector<std::string> bodies = StoreRequestBodies();
  ASSERT_EQ(bodies.size(), 1u);
  double zero = 0;
  // The only request is the two-character search: two ints, the keyword as a length and bytes,
  // then two 8-byte zero doubles.
  EXPECT_EQ(bodies[0], Fields().I32(102).I32(5).Str("fj").Raw(&zero, 8).Raw(&zero, 8).bytes);
}

// A search the store could not answer says so in the shop, with the reason, above what was
// read whole; a store that has no maps for the area leaves the tree empty, without a word.
TEST_F(MapShopDialogTest, AStoreThatCouldNotBeAskedIsSaidInTheTree) {
  const std::string asked = "The map store could not be asked: ";
  const std::string coast = Fields().Item("Coast", 1, "Charts", "KVX/Charts/coast.qct").bytes;
  // The reply's fields after its status and, for an area search, its identifiers (none).
  const auto reply_of = [](const std::string& rest) {
    // For an area search an extra zero identifier count follows the status.
    return [rest](bool area) { return Fields().I32(0).bytes + (area ? Fields().I32(0).bytes : "") + rest; };
  };
  struct Row {
    const char* what;
    int status;
    std::function<std::string(bool area)> body;
    std::vector<std::string> rows;
  };
  // In "the reply breaks off", 2 items are announced and only one follows, so the message names
  // item 2 of 2 and "Coast", read whole, is still listed below it.
  const Row rows[] = {
      {"the server fails", 500, [](bool) { return std::string(); },
       {asked + "the server answered with status 500."}},
      {"the store refuses", 200, [](bool) { return Fields().I32(2).bytes; },
       {asked + "it refused the search (status 2)."}},
      {"the reply breaks off", 200, reply_of(Fields().I32(2).bytes + coast),
       {asked + "its reply could not be read (it breaks off or is damaged in item 2 of 2).",
        "Charts", ".Coast"}},
      {"no maps here", 200, reply_of(Fields().I32(0).I32(0).bytes), {}},
      {"maps here", 200, reply_of(Fields().I32(1).bytes + coast + Fields().I32(0).bytes),
       {"Charts", ".Coast"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const auto answer = [&](bool area) {
      vd::test::HttpTestServer::Reply reply;
      reply.status = row.status;
      reply.body = row.body(area);
      // Replaces whatever the server held for the store path, so each row and each search kind
      // gets its own reply.
      server.Set(kCgi, reply);
    };
    // The area reply is set before the dialog is built, because the script reads the tree as soon
    // as the dialog shows.
    answer(true);
    std::vector<std::string> shown, by_keyword;
    bool continue_enabled = false, whole_lines = true;
    ScriptedShop shop(area, 2, "", [&](ScriptedShop& d) {
      shown = d.VisibleRows();
      if (!shown.empty()) {
        whole_lines = d.LinesFitTheView(d.list()->topLevelItem(0));
        d.list()->setCurrentItem(d.list()->topLevelItem(0));
        continue_enabled = d.Enabled(kIdOk);
      }
      // A keyword search tells the same instead of the hint.
      answer(false);
      // A click on the "everywhere" radio switches to keyword search, and the keyword reply was
      // set just above.
      qobject_cast<QAbstractButton*>(d.GetItem(D::kEverywhereRadio))->click();
      d.SetItemText(D::kKeywordEdit, "coast");
      d.Click(D::kSearchButton);
      by_keyword = d.VisibleRows();
      d.Click(kIdCancel);
    });
    EXPECT_EQ(shop.DoModal(), kIdCancel);
    EXPECT_EQ(shown, row.rows);
    EXPECT_FALSE(continue_enabled) << "a problem or a folder is nothing to fetch";
    EXPECT_TRUE(whole_lines) << "the first row is shown whole";
    // With no maps, the keyword search leaves the hint in place rather than an empty tree.
    if (row.rows.empty()) {
      EXPECT_EQ(by_keyword, std::vector<std::string>{"Enter a keyword to search the Kartovia..."});
    } else {
      EXPECT_EQ(by_keyword, row.rows);
    }
    // Problems show in the tree, never in a message box.
    EXPECT_TRUE(boxes.shown.empty());
  }
  // Nowhere to ask: the reason the connection gives.
  vd::os::HttpCloseIdleConnections();
  // With the server stopped, the connection fails, and the row must begin with the common wording
  // and name the server's port.
  server.Stop();
  std::vector<std::string> shown;
  ScriptedShop shop(area, 2, "", [&](ScriptedShop& d) {
    shown = d.VisibleRows();
    d.Click(kIdCancel);
  });
  EXPECT_EQ(shop.DoModal(), kIdCancel);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].compare(0, asked.size(), asked), 0) << shown[0];
  EXPECT_NE(shown[0].find(std::to_string(server.port())), std::string::npos) << shown[0];
}

}  // namespace
