#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "charts/chart_reader_services.h"
#include "charts/old_quick_chart3.h"
#include "charts/tests/old_quick_chart3_fixture.h"
#include "platform/os/http_transport.h"
#include "tests/http_test_server.h"

namespace {

using Tile = std::array<uint8_t, kTilePixels>;

class OldQuickChart3FetchTest : public vd::test::ChunkChartTest {
 protected:
  void TearDown() override {
    vd::os::HttpCloseIdleConnections();
    ChunkChartTest::TearDown();
  }
  std::string Address() const {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/c/sea.qc3";
  }

  vd::test::HttpTestServer server;
};

TEST_F(OldQuickChart3FetchTest, CreatesStoreFromServerAndFetchesMissingChunks) {
  vd::test::Qc3StoreFixture store = Store();
  store.chunks[{0, 1}] = {0, 4, 0};
  store.chunks[{1, 1}] = {kQc3BlankChunk, -1, 0};
  server.Serve("/c/sea.qc3", store.Bytes());
  const auto chart = OpenOldQuickChart(WriteChart(Address()), true);
  ASSERT_NE(nullptr, chart);
  auto& reader = dynamic_cast<COldQuickChart3&>(*chart);
  EXPECT_EQ("127.0.0.1:" + std::to_string(server.port()), reader.chunk_host());
  EXPECT_EQ("/c/sea.qc3", reader.chunk_path());
  // The new store: the server's header and an empty index, nothing more.
  std::string bytes;
  ASSERT_TRUE(vd::os::ReadWholeFile(dir.File("sea.qc3"), bytes));
  EXPECT_EQ(store.Header().IndexEnd(), bytes.size());

  Tile tile;
  EXPECT_EQ(1, chart->ReadTile(20, 3, 4, tile));  // missing: the view fetches and reads again
  const auto wanted = [] { return true; };
  ASSERT_EQ(0, chart->FetchChunk(1, 0, 4, wanted));
  tile.fill(0);  // rows past the shift's stay as they are
  ASSERT_EQ(0, chart->ReadTile(20, 3, 4, tile));
  EXPECT_EQ(ExpectedTile(4, 20, 3, 4, 4), tile);
  EXPECT_EQ(1, chart->ReadTile(20, 3, 0, tile));  // finer levels are still to come
  ASSERT_EQ(0, chart->PrefetchArea(1024, 0, 1024, 2048, 0, wanted));
  ASSERT_EQ(0, chart->ReadTile(20, 3, 0, tile));
  EXPECT_EQ(ExpectedTile(4, 20, 3, 0, 0), tile);
  ASSERT_EQ(0, chart->ReadTile(20, 19, 0, tile));  // blank on the server
  EXPECT_EQ(ptrdiff_t(kTilePixels), std::count(tile.begin(), tile.end(), 1));

  // Chunks outside the store have nothing to fetch; one that no longer matters is not fetched.
  server.ClearRequests();
  EXPECT_EQ(0, chart->FetchChunk(-1, 0, 0, wanted));
  EXPECT_EQ(1, chart->FetchChunk(0, 0, 0, [] { return false; }));
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(reader.download_switch());

  // A chunk the server lacks turns downloads off: its tiles then show the missing-chunk fill.
  EXPECT_EQ(1, chart->FetchChunk(0, 0, 0, wanted));
  EXPECT_FALSE(reader.download_switch());
  ASSERT_EQ(0, chart->ReadTile(1, 1, 0, tile));
  EXPECT_EQ(ptrdiff_t(kTilePixels), std::count(tile.begin(), tile.end(), 1));
}

// No chart without its map data, and the user is told why, naming the chart, its map data
// and what the server did not send; a store the server has opens without a word.
TEST_F(OldQuickChart3FetchTest, NoStoreAndNoServerMeansNoChartAndSaysWhy) {
  std::vector<std::string> errors;
  const ChartReaderServices saved = GetChartReaderServices();
  ChartReaderServices services = saved;
  services.show_error = [&errors](const std::string& text) { errors.push_back(text); };
  SetChartReaderServices(services);
  // The server has no store file (404), and the default chunk server serves nothing.
  const std::string chart = WriteChart(Address());
  EXPECT_EQ(nullptr, OpenOldQuickChart(chart, true));
  EXPECT_FALSE(vd::os::FileExists(dir.File("sea.qc3")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "The chart \"" + chart + "\" can't be shown: its map data \"" +
                           dir.File("sea.qc3") + "\" is not on this computer, and the map server " +
                           "127.0.0.1:" + std::to_string(server.port()) +
                           " did not send /c/sea.qc3.");
  errors.clear();
  EXPECT_EQ(nullptr, OpenOldQuickChart(WriteChart(), true));
  EXPECT_FALSE(vd::os::FileExists(dir.File("sea.qc3")));
  EXPECT_EQ(errors.size(), 1u);

  errors.clear();
  server.Serve("/c/sea.qc3", Store().Bytes());
  EXPECT_NE(nullptr, OpenOldQuickChart(WriteChart(Address()), true));
  EXPECT_TRUE(errors.empty()) << errors.front();
  SetChartReaderServices(saved);
}

// The default chunk server gives map data only through its redirect file: without a usable one
// nothing else is asked of any server, and the message says so instead of blaming a server
// that was never asked for the map data.
TEST_F(OldQuickChart3FetchTest, DefaultServerWithoutARedirectSaysOnlyTheRedirectFileWasAsked) {
  vd::test::PointDefaultServersAt(server.port());
  const std::string server_name = "127.0.0.1:" + std::to_string(server.port());
  const std::string only_redirect =
      "the map server " + server_name + " gives its map data only through a redirect file, but ";
  struct Row {
    const char* what;
    std::string address;               // the chart's online address ("": none)
    std::optional<std::string> redirect;  // the redirect file the server sends
    std::string path;                  // where the map data would be on the server
    std::string told;
  };
  const Row rows[] = {
      {"no address, no redirect file", "", std::nullopt, "/mapchunks/sea.qc3",
       only_redirect + "it did not send /mapchunks/sea.qc3.redir.txt."},
      {"the default server named, no redirect file", "http://" + server_name + "/c/sea.qc3",
       std::nullopt, "/c/sea.qc3", only_redirect + "it did not send /c/sea.qc3.redir.txt."},
      {"a redirect file naming no host", "", "/not a host\r\n", "/mapchunks/sea.qc3",
       only_redirect + "/mapchunks/sea.qc3.redir.txt names no other host."},
      {"a redirect to a host that does not answer", "", "127.0.0.2\r\n", "/mapchunks/sea.qc3",
       only_redirect + "the host 127.0.0.2 that /mapchunks/sea.qc3.redir.txt names did not send "
                       "/mapchunks/sea.qc3."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> errors;
    const ChartReaderServices saved = GetChartReaderServices();
    ChartReaderServices services = saved;
    services.show_error = [&errors](const std::string& text) { errors.push_back(text); };
    SetChartReaderServices(services);
    vd::test::HttpTestServer::Reply redirect;
    if (row.redirect) {
      redirect.body = *row.redirect;
    } else {
      redirect.status = 404;
    }
    server.Set(row.path + ".redir.txt", redirect);
    // The map data is there, but the default server is never asked for it.
    server.Serve(row.path, Store().Bytes());
    server.ClearRequests();
    const std::string chart = WriteChart(row.address);
    EXPECT_EQ(nullptr, OpenOldQuickChart(chart, true));
    SetChartReaderServices(saved);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The chart \"" + chart + "\" can't be shown: its map data \"" +
                             dir.File("sea.qc3") + "\" is not on this computer, and " + row.told);
    std::vector<std::string> asked;
    for (const auto& request : server.Requests()) asked.push_back(request.path);
    EXPECT_EQ(asked, std::vector<std::string>{row.path + ".redir.txt"});
    vd::os::HttpCloseIdleConnections();
  }
}

}  // namespace
