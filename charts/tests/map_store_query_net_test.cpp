/*
 * Runs CMapStoreQuery against a local HTTP test server. The fixture points the settings profile at
 * a temp folder and the store setting at that server, and Answer sets the reply before each query
 * is built. A query does its POST while it is being constructed, so a test can check the request
 * and the decoded result right after construction. The tests cover the request layout, how a reply
 * and its faults are decoded, the range check that blocks a request, sorting, how the server
 * setting is read, and the hide list.
 */
#include "charts/map_store_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/key_value_file.h"
#include "core/persistant_data.h"
#include "core/persistent_value.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/folders.h"
#include "platform/os/http_transport.h"
#include "tests/http_test_server.h"
#include "tests/temp_dir.h"

namespace {

// Every query posts to this path, and Answer and OnlyRequestBody use it to set the reply and find
// the request.
constexpr char kCgi[] = "/cgi-bin/mapstore3.cgi";

// Request and reply bytes written field by field, as the store's stream lays them out.
struct Fields {
  // Copies the value's bytes in host byte order and size. The expected bytes therefore only match
  // if the query writes and reads its fields the same way.
  template <class T>
  Fields& Raw(T value) {
    char raw[sizeof value];
    std::memcpy(raw, &value, sizeof value);
    bytes.append(raw, sizeof raw);
    return *this;
  }
  Fields& I32(int32_t v) { return Raw(v); }
  Fields& F32(float v) { return Raw(v); }
  Fields& F64(double v) { return Raw(v); }
  // Writes a 32-bit length followed by the text bytes, with no terminator.
  Fields& Str(const std::string& text) {
    I32(static_cast<int32_t>(text.size()));
    bytes += text;
    return *this;
  }
  // An item is read in this order: name, rank, category, address and id.
  Fields& Item(const std::string& name, float rank, const std::string& category = "Topo",
               const std::string& address = "maps/m.qct", int32_t id = 1) {
    return Str(name).F32(rank).Str(category).Str(address).I32(id);
  }
  std::string bytes;
};

std::vector<std::string> Names(const CMapStoreQuery& query) {
  std::vector<std::string> names;
  for (const MapStoreItem& item : query.items()) names.push_back(item.name);
  return names;
}

class MapStoreQueryTest : public ::testing::Test {
 protected:
  // Settings are sent to the temp folder, so SetString and SetInt in the tests never touch the
  // real profile.
  void SetUp() override {
    vd::SetProfileLocation("Software\\Test\\MapStore", dir.path());
    ASSERT_TRUE(Profile().SetString(vd::kSettingsSection, CMapStoreQuery::kServerSetting,
                                    server.BaseUrl()));
  }
  // Idle keep-alive connections are closed before the server goes away, and the default profile
  // location is restored for later tests.
  void TearDown() override {
    vd::os::HttpCloseIdleConnections();
    vd::SetProfileLocation(vd::kDefaultProfileKey);
  }

  static vd::os::ProfileStore Profile() { return vd::OpenAppProfile(); }
  // Replaces the reply for kCgi, so the next query built gets this status and body.
  void Answer(const std::string& body, int status = 200) {
    vd::test::HttpTestServer::Reply reply;
    reply.status = status;
    reply.body = body;
    server.Set(kCgi, reply);
  }
  // The body of the only request the server received.
  std::string OnlyRequestBody() const {
    // Fails the test unless exactly one POST to kCgi was recorded, and returns an empty body when
    // there is none.
    const std::vector<vd::test::RecordedRequest> requests = server.Requests();
    EXPECT_EQ(requests.size(), 1u);
    if (requests.empty()) return {};
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, kCgi);
    return requests[0].body;
  }

  vd::test::TempDir dir;
  vd::test::HttpTestServer server;
};

TEST_F(MapStoreQueryTest, AreaSearchEncodesPointsAndDecodesTheWholeReply) {
  // The reply is a status of 0, an identifier count of 2 followed by the ids 7 and 3, an item
  // count of 2, the two items, and a final "more" count of 5.
  Answer(Fields()
             .I32(0)
             .I32(2).I32(7).I32(3)
             .I32(2)
             .Item("C\xF4te Nord", 1.0f, "Charts|Europe", "https://h/KVX/a.vdpkg", 11)
             .Item("Solent", 2.0f, "Charts", "/KVX/s.qct", 12)
             .I32(5)
             .bytes);
  const GeoPoint points[] = {{50.5, -1.25}, {51.0, -2.0}};
  const CMapStoreQuery query(points, 2);

  // The request is 101, 5, a point count of 2, each point as latitude then longitude doubles, and
  // an empty string. The keyword search sends 102 in the first field instead.
  EXPECT_EQ(OnlyRequestBody(),
            Fields().I32(101).I32(5).I32(2).F64(50.5).F64(-1.25).F64(51.0).F64(-2.0).Str("").bytes);
  EXPECT_TRUE(query.ok());
  EXPECT_EQ(query.more(), 5);
  // The identifiers come back as a set, so their order in the reply does not matter.
  EXPECT_EQ(query.identifiers(), (std::set<int32_t>{3, 7}));
  // The one-byte name in the reply is turned into UTF-8.
  ASSERT_EQ(Names(query), (std::vector<std::string>{"C\u00f4te Nord", "Solent"}));
  const MapStoreItem& first = query.items()[0];
  EXPECT_EQ(first.category, "Charts|Europe");
  EXPECT_EQ(first.address, "https://h/KVX/a.vdpkg");
  EXPECT_EQ(first.id, 11);
  EXPECT_EQ(first.rank, 1.0f);
}

TEST_F(MapStoreQueryTest, KeywordSearchEncodesTextAndPosition) {
  // A keyword reply has no identifier list: it is a status of 0, an item count of 1, the item and
  // a "more" count of 0.
  Answer(Fields().I32(0).I32(1).Item("Baie", 0.5f).I32(0).bytes);
  const CMapStoreQuery query("Baie \u00e9t\u00e9", 48.25, -4.5);
  // The UTF-8 search text is sent in one-byte form, followed by latitude and longitude.
  EXPECT_EQ(OnlyRequestBody(),
            Fields().I32(102).I32(5).Str("Baie \xE9t\xE9").F64(48.25).F64(-4.5).bytes);
  EXPECT_TRUE(query.ok());
  EXPECT_EQ(Names(query), std::vector<std::string>{"Baie"});
  EXPECT_TRUE(query.identifiers().empty());
}

// A reply that cannot be read keeps the items read whole before the fault, and says what went
// wrong, so that the shop can tell "no maps here" from "the store could not be asked".
TEST_F(MapStoreQueryTest, FaultyRepliesKeepOnlyWholeItemsAndSayWhy) {
  const std::string one = Fields().Item("One", 1.0f).bytes;
  const std::string two = Fields().Item("Two", 2.0f).bytes;
  const std::string asked = "The map store could not be asked: ";
  const auto broken = [&](const std::string& where) {
    return asked + "its reply could not be read (it breaks off or is damaged " + where + ").";
  };
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::vector<std::string> names;
    std::string problem;
  };
  // A non-zero status or an HTTP error drops the item the body holds. In "cut inside the second
  // item", 9 bytes are the length, "Two" and 2 bytes of the rank. An id count of INT32_MAX fails
  // in the identifiers, while an item count of INT32_MAX keeps "One" and then fails in item 2. The
  // message uses the count as it was sent.
  const Case cases[] = {
      {"non-zero status", Fields().I32(3).I32(0).I32(1).bytes + one + Fields().I32(0).bytes, 200,
       {}, asked + "it refused the search (status 3)."},
      {"HTTP error", Fields().I32(0).I32(0).I32(1).bytes + one + Fields().I32(0).bytes, 500, {},
       asked + "the server answered with status 500."},
      {"empty body", "", 200, {}, broken("at its start")},
      {"cut inside the second item",
       Fields().I32(0).I32(0).I32(2).bytes + one + two.substr(0, 9), 200, {"One"},
       broken("in item 2 of 2")},
      {"no more count", Fields().I32(0).I32(0).I32(2).bytes + one + two, 200, {"One", "Two"},
       broken("after its last item")},
      {"string above the length limit",
       Fields().I32(0).I32(0).I32(2).bytes + one + Fields().I32(100001).bytes +
           std::string(100001, 'x') + Fields().F32(1).Str("").Str("").I32(1).I32(0).bytes,
       200, {"One"}, broken("in item 2 of 2")},
      {"negative string length",
       Fields().I32(0).I32(0).I32(1).I32(-1).bytes + one + Fields().I32(0).bytes, 200, {},
       broken("in item 1 of 1")},
      {"negative item count", Fields().I32(0).I32(0).I32(-1).bytes + one, 200, {},
       broken("before its items")},
      {"item count beyond the reply",
       Fields().I32(0).I32(0).I32(std::numeric_limits<int32_t>::max()).bytes + one, 200,
       {"One"}, broken("in item 2 of 2147483647")},
      {"identifier count beyond the reply",
       Fields().I32(0).I32(std::numeric_limits<int32_t>::max()).I32(1).bytes + one, 200, {},
       broken("in its identifiers")},
  };
  const GeoPoint point{10, 20};
  for (const Case& c : cases) {
    Answer(c.body, c.status);
    const CMapStoreQuery query(&point, 1);
    EXPECT_FALSE(query.ok()) << c.what;
    // On any fault more() is 0, even when some whole items are kept.
    EXPECT_EQ(query.more(), 0) << c.what;
    EXPECT_EQ(Names(query), c.names) << c.what;
    EXPECT_EQ(query.problem(), c.problem) << c.what;
  }
  // The mirror: a whole reply, with items or none, has nothing to say.
  for (const std::string& whole : {Fields().I32(0).I32(0).I32(1).bytes + one + Fields().I32(4).bytes,
                                   Fields().I32(0).I32(0).I32(0).I32(0).bytes}) {
    Answer(whole);
    const CMapStoreQuery query(&point, 1);
    EXPECT_TRUE(query.ok());
    EXPECT_EQ(query.problem(), "");
  }
}

// A store that cannot be reached, or a keyword reply that breaks off, is said with the reason.
TEST_F(MapStoreQueryTest, AStoreThatCannotBeReachedIsSaidWithTheReason) {
  const GeoPoint point{10, 20};
  // The reply lacks its final "more" count, so the item is kept but a problem is reported.
  Answer(Fields().I32(0).I32(1).Item("Cut", 1.0f).bytes);
  const CMapStoreQuery keyword("fjord", 1, 2);
  EXPECT_EQ(Names(keyword), std::vector<std::string>{"Cut"});
  EXPECT_EQ(keyword.problem(), "The map store could not be asked: its reply could not be read (it "
                               "breaks off or is damaged after its last item).");
  // Nothing listens where the setting points.
  vd::os::HttpCloseIdleConnections();
  const int port = server.port();
  server.Stop();
  ASSERT_TRUE(Profile().SetString(vd::kSettingsSection, CMapStoreQuery::kServerSetting,
                                  "http://127.0.0.1:" + std::to_string(port)));
  const CMapStoreQuery unreachable(&point, 1);
  EXPECT_FALSE(unreachable.ok());
  const std::string asked = "The map store could not be asked: ";
  ASSERT_EQ(unreachable.problem().compare(0, asked.size(), asked), 0) << unreachable.problem();
  // Some reason text must follow the fixed prefix.
  EXPECT_GT(unreachable.problem().size(), asked.size() + 2) << "a reason follows";
  // A server name the program cannot use.
  ASSERT_TRUE(Profile().SetString(vd::kSettingsSection, CMapStoreQuery::kServerSetting,
                                  "http://bad host"));
  EXPECT_EQ(CMapStoreQuery(&point, 1).problem(),
            asked + "the server name \"bad host\" is not usable.");
  // Points out of range: nothing was asked.
  const GeoPoint outside{91, 0};
  // An out-of-range point gives a "was not asked" message instead of the "could not be asked"
  // prefix.
  EXPECT_EQ(CMapStoreQuery(&outside, 1).problem(),
            "The map store was not asked: the area searched lies outside latitude -90..90, "
            "longitude -400..400.");
}

TEST_F(MapStoreQueryTest, PointsOutsideTheRangeSendNothing) {
  Answer(Fields().I32(0).I32(0).I32(1).Item("Any", 1.0f).I32(0).bytes);
  const double nan = std::nan("");
  struct Case {
    GeoPoint second;
    bool sent;
  };
  // The limits are inclusive, at ±90 and ±400, and NaN in either field is rejected. One bad point
  // among two blocks the whole request.
  const Case cases[] = {
      {{90.0, 0}, true},        {{-90.0, 400.0}, true},  {{0, -400.0}, true},
      {{90.0001, 0}, false},    {{-90.0001, 0}, false},  {{0, 400.0001}, false},
      {{0, -400.0001}, false},  {{nan, 0}, false},       {{0, nan}, false},
  };
  for (const Case& c : cases) {
    server.ClearRequests();
    const GeoPoint points[] = {{10, 10}, c.second};
    const CMapStoreQuery query(points, 2);
    EXPECT_EQ(!server.Requests().empty(), c.sent) << c.second.lat << " " << c.second.lon;
    EXPECT_EQ(query.items().empty(), !c.sent) << c.second.lat << " " << c.second.lon;
  }
  server.ClearRequests();
  // A null point array sends nothing, even with a count of 3.
  const CMapStoreQuery null_points(nullptr, 3);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(MapStoreQueryTest, SortSettingChoosesRankOrNaturalNameOrder) {
  Answer(Fields()
             .I32(0)
             .I32(5)
             .Item("Chart 10", 2.0f)
             .Item("Chart 9", 3.0f)
             .Item("odd", std::nanf(""))
             .Item("b", 1.0f)
             .Item("A", 2.0f)
             .I32(0)
             .bytes);
  struct Case {
    std::optional<int> sort_by;
    std::vector<std::string> names;
  };
  // Rank order is ascending, so b (1) comes first. A tie keeps reply order, so Chart 10 stays
  // before A, and the NaN rank goes last. Name order ignores case and compares digits by value, so
  // Chart 9 comes before Chart 10. The unset case runs first, before any SetInt, and each later
  // setting stays in place for the cases that follow.
  const Case cases[] = {
      {std::nullopt, {"b", "Chart 10", "A", "Chart 9", "odd"}},
      {1, {"b", "Chart 10", "A", "Chart 9", "odd"}},
      {0, {"A", "b", "Chart 9", "Chart 10", "odd"}},
  };
  for (const Case& c : cases) {
    if (c.sort_by) {
      ASSERT_TRUE(Profile().SetInt(vd::kSettingsSection, "sort_by", *c.sort_by));
    }
    const CMapStoreQuery query("chart", 0, 0);
    EXPECT_EQ(Names(query), c.names) << c.sort_by.value_or(-1);
  }
}

TEST_F(MapStoreQueryTest, StoreServerComesFromTheSetting) {
  struct Case {
    std::string setting;
    bool secure;
    std::string host;
  };
  const Case cases[] = {
      {"", true, "mapstore.vardune.com"},
      {"http://127.0.0.1:8080", false, "127.0.0.1:8080"},
      {"https://store.example.org/", true, "store.example.org"},
      {"store.example.org", true, "store.example.org"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Profile().SetString(vd::kSettingsSection, CMapStoreQuery::kServerSetting,
                                    c.setting));
    // secure starts as the opposite of the expected value, so the check proves that StoreServer
    // sets it.
    bool secure = !c.secure;
    std::string host;
    CMapStoreQuery::StoreServer(secure, host);
    EXPECT_EQ(secure, c.secure) << c.setting;
    EXPECT_EQ(host, c.host) << c.setting;
  }
}

TEST(MapStoreHideListTest, HidesNamesHoldingAnEntryInTheSameCase) {
  const std::vector<std::string> hide = {"", "Demo", "Test\u00e9"};
  struct Case {
    const char* name;
    bool hidden;
  };
  // The match is a case-sensitive substring test, so "demo chart" and "TestÉ" are not hidden. The
  // empty entry hides nothing, as "Plain" shows.
  const Case cases[] = {{"Demo chart", true},     {"A Demo", true},       {"demo chart", false},
                        {"DEMO", false},          {"Test\u00e9 1", true}, {"Test\u00c9", false},
                        {"Plain", false}};
  for (const Case& c : cases) EXPECT_EQ(IsHiddenStoreItem(c.name, hide), c.hidden) << c.name;
}

TEST_F(MapStoreQueryTest, ChartViewHideListFiltersTheReply) {
  const std::optional<std::string> saved_config = vd::os::GetEnv("XDG_CONFIG_HOME");
  // Pointing the config folder variable at the temp folder keeps the settings file written below
  // out of the user's real config.
  ASSERT_TRUE(vd::os::SetEnv("XDG_CONFIG_HOME", dir.path()));
  PersistantData::SetBaseName("mapstore");
  // Saves the count and the indexed entries under the chart view's keys, then reloads all
  // persisted data so the query sees the new list.
  const auto load_hide_list = [](std::vector<std::string> entries) {
    CKeyValueFile file;
    file.Set("CQuickChartView:kvx_hide:n", std::to_string(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i)
      file.Set("CQuickChartView:kvx_hide[" + std::to_string(i) + "]", entries[i]);
    ASSERT_TRUE(vd::os::MakeFolders(vd::os::ConfigFolder() + "/Vardune"));
    ASSERT_TRUE(file.Save(PersistantData::SettingsFilePath()));
    ASSERT_TRUE(PersistantData::LoadAll());
  };
  load_hide_list({"Demo", "Old"});
  Answer(Fields().I32(0).I32(4).Item("Demo A", 1).Item("demo B", 2).Item("Real", 3)
             .Item("Old C", 4).I32(0).bytes);
  const CMapStoreQuery query("chart", 0, 0);
  EXPECT_TRUE(query.ok());
  // "demo B" survives because of its case, while "Demo A" and "Old C" are filtered out of the
  // reply.
  EXPECT_EQ(Names(query), (std::vector<std::string>{"demo B", "Real"}));
  EXPECT_TRUE(IsHiddenStoreItem("Old C"));

  // Loading an empty list clears the hide list before the base name and the variable are restored.
  load_hide_list({});
  EXPECT_TRUE(MapStoreHideList().empty());
  PersistantData::SetBaseName("");
  if (saved_config) {
    vd::os::SetEnv("XDG_CONFIG_HOME", *saved_config);
  } else {
    vd::os::UnsetEnv("XDG_CONFIG_HOME");
  }
}

}  // namespace
