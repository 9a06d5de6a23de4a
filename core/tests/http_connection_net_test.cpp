/*
 * Runs CHttpConnection against a local HttpTestServer, or a raw request recorder, over the
 * loopback address. It checks whole-file downloads, progress and abort, byte ranges, small reads,
 * HEAD, the error texts of POST, and multipart uploads. Each fixture test shares one server, one
 * temporary folder and one connection built from the server's port. A failed download is judged by
 * the bytes left on disk: the old target must be untouched and no .TMP file may remain. TearDown
 * closes idle keep-alive connections so that the server can stop.
 */
#include "core/http_connection.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/download_progress.h"
#include "platform/os/files.h"
#include "platform/os/http_transport.h"
#include "tests/http_test_server.h"
#include "tests/raw_http_recorder.h"
#include "tests/temp_dir.h"

namespace {

using vd::test::HttpTestServer;

// Byte i is (i * 7 + i / 251) mod 256. For example, i = 251 gives (1757 + 1) & 0xFF = 222. Bytes
// 256 apart differ because i / 251 changes between them, so a range read from the wrong offset
// fails the comparison.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// Returns "<missing>" for a file that can't be read, so the comparison fails visibly instead of
// matching an empty body.
std::string Contents(const std::string& path) {
  std::string bytes;
  return vd::os::ReadWholeFile(path, bytes) ? bytes : "<missing>";
}

class HttpConnectionTest : public ::testing::Test {
 protected:
  // Idle keep-alive connections would hold up the server's stop.
  void TearDown() override { vd::os::HttpCloseIdleConnections(); }

  // Loopback address plus the port the test server listens on.
  std::string Host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

  HttpTestServer server_;
  vd::test::TempDir dir_;
  // Members initialize in declaration order, so server_ exists before Host() reads its port here.
  CHttpConnection connection_{Host(), false};
};

TEST_F(HttpConnectionTest, GetToFileReplacesTheTargetOnlyWithAWholeBody) {
  // A 300000-byte body, and a /cut reply that closes after 70000 of those bytes.
  const std::string body = Pattern(300000);
  server_.Serve("/file", body);
  server_.Redirect("/moved", "/file");
  HttpTestServer::Reply cut;
  cut.body = body;
  cut.cut_after = 70000;
  server_.Set("/cut", cut);
  HttpTestServer::Reply error;
  error.status = 500;
  error.body = "<html>server error</html>";
  server_.Set("/error", error);

  struct Case {
    const char* path;
    bool ok;
  };
  const Case cases[] = {
      {"/file", true}, {"/moved", true}, {"/missing", false}, {"/error", false}, {"/cut", false}};
  // Each case starts from a target holding "old contents". Only a complete body, directly or after
  // the /moved redirect, may replace it. A missing path, a 500 page or the cut body must leave the
  // old bytes and no .TMP beside them.
  for (const Case& c : cases) {
    const std::string target = dir_.File("sub/folder/target.bin");
    ASSERT_TRUE(vd::os::MakeFolders(dir_.File("sub/folder")));
    ASSERT_TRUE(vd::os::SaveFileAtomically(target, "old contents"));
    EXPECT_EQ(connection_.GetToFile(c.path, target), c.ok) << c.path;
    EXPECT_EQ(Contents(target), c.ok ? body : "old contents") << c.path;
    EXPECT_FALSE(vd::os::FileExists(target + ".TMP")) << c.path;
  }

  // The target's missing folders are made.
  const std::string fresh = dir_.File("new/deeper/file.bin");
  // Neither new nor new/deeper exists yet, so GetToFile has to make both folders.
  EXPECT_TRUE(connection_.GetToFile("/file", fresh));
  EXPECT_EQ(Contents(fresh), body);
  // The first recorded request carries the client's fixed User-Agent text.
  EXPECT_EQ(server_.Requests().front().Header("User-Agent"), "Vardune-PC-1278");
}

TEST_F(HttpConnectionTest, ProgressCountsAndAbortStopsTheTransfer) {
  // 8 << 20 is 8388608 bytes, large enough for the abort below to land partway through the
  // transfer.
  const std::string body = Pattern(8 << 20);
  server_.Serve("/big", body);
  CDownloadProgress progress;
  connection_.SetProgress(&progress);
  const std::string target = dir_.File("big.bin");
  ASSERT_TRUE(connection_.GetToFile("/big", target));
  // After a complete download, both counters equal the body size.
  EXPECT_EQ(progress.done, static_cast<int64_t>(body.size()));
  EXPECT_EQ(progress.total, static_cast<int64_t>(body.size()));

  // Abort once the first bytes are in; the callback is not asked again after saying no.
  struct Probe {
    CDownloadProgress* progress;
    int asked_after_no = 0;
    bool said_no = false;
  } probe{&progress};
  // The probe arrives through the void pointer. The callback returns true until progress.done is
  // above zero, then false. Any call after that false answer is counted in asked_after_no, which
  // must stay 0.
  connection_.SetAbortCallback(
      [](void* data) {
        auto* p = static_cast<Probe*>(data);
        if (p->said_no) ++p->asked_after_no;
        p->said_no = p->progress->done > 0;
        return !p->said_no;
      },
      &probe);
  ASSERT_TRUE(vd::os::SaveFileAtomically(target, "old"));
  // Without this reset, done would still equal total from the first download, and the EXPECT_LT
  // below could not hold.
  progress.Reset();
  EXPECT_FALSE(connection_.GetToFile("/big", target));
  EXPECT_TRUE(probe.said_no);
  EXPECT_EQ(probe.asked_after_no, 0);
  EXPECT_GT(progress.done, 0);
  // Some bytes were counted but not all, and the target still holds its earlier bytes.
  EXPECT_LT(progress.done, progress.total);
  EXPECT_EQ(Contents(target), "old");
  EXPECT_FALSE(vd::os::FileExists(target + ".TMP"));
}

TEST_F(HttpConnectionTest, GetRangeDeliversOnlyTheAskedBytes) {
  const std::string body = Pattern(1000);
  // Going by the cases below, /ranges answers the Range header and /whole sends the full body
  // regardless.
  server_.Serve("/ranges", body, true);
  server_.Serve("/whole", body, false);
  HttpTestServer::Reply misplaced;  // 206, but for another part than asked
  misplaced.status = 206;
  misplaced.ranges = false;
  misplaced.body = body.substr(0, 50);
  misplaced.headers = {{"Content-Range", "bytes 0-49/1000"}};
  server_.Set("/misplaced", misplaced);

  struct Case {
    const char* path;
    int64_t offset;
    int32_t length;
    int result;  // bytes, from body[offset], or -1
  };
  // Traced: /ranges at 990 for 50 is clipped to the 10 bytes left of 1000, and offset 1000 fails.
  // /whole is usable only from offset 0, giving at most the asked 50 bytes, or all 1000 when 4000
  // are asked. /misplaced answers 206 for bytes 0-49 when 100-149 were asked, and it is refused.
  const Case cases[] = {
      {"/ranges", 100, 50, 50},  {"/ranges", 0, 4, 4},        {"/ranges", 990, 50, 10},
      {"/ranges", 1000, 10, -1}, {"/whole", 100, 50, -1},     {"/whole", 0, 50, 50},
      {"/whole", 0, 4000, 1000}, {"/misplaced", 100, 50, -1}, {"/missing", 0, 10, -1},
  };
  for (const Case& c : cases) {
    // Filled with 0x5A so that a failed call can be shown to have written nothing.
    std::vector<char> buffer(static_cast<size_t>(c.length), '\x5A');
    const int got = connection_.GetRange(c.path, c.offset, c.length, buffer.data());
    EXPECT_EQ(got, c.result) << c.path << " " << c.offset;
    if (got > 0) {
      EXPECT_EQ(std::string(buffer.data(), got), body.substr(c.offset, got))
          << c.path << " " << c.offset;
    } else {
      EXPECT_EQ(buffer, std::vector<char>(buffer.size(), '\x5A')) << c.path << " " << c.offset;
    }
  }
  // The first request asked for 50 bytes at 100; the Range header names the last byte inclusively,
  // 100 + 50 - 1 = 149.
  EXPECT_EQ(server_.Requests().front().Header("Range"), "bytes=100-149");

  // The free function: a connection of its own from the host text.
  char four[4];
  EXPECT_EQ(DownloadRange(Host(), "/ranges", 10, 4, four, nullptr, nullptr), 4);
  EXPECT_EQ(std::string(four, 4), body.substr(10, 4));
}

TEST_F(HttpConnectionTest, ReadIntoAndHead) {
  // The body is 29 bytes: 27 characters of URL text plus CR LF.
  server_.Serve("/redir.txt", "http://example.invalid/x.gz\r\n");
  char buffer[999];
  // ReadInto returns the number of bytes stored: all 29 fit in 999, only 4 when the room is 4, and
  // a 404 gives -1.
  EXPECT_EQ(connection_.ReadInto("/redir.txt", buffer, sizeof buffer), 29);
  EXPECT_EQ(std::string(buffer, 29), "http://example.invalid/x.gz\r\n");
  EXPECT_EQ(connection_.ReadInto("/redir.txt", buffer, 4), 4);
  EXPECT_EQ(connection_.ReadInto("/missing", buffer, sizeof buffer), -1);

  int64_t length = 0;
  // Head returns the HTTP status and sets length from the reply, here 29; a missing path yields
  // 404.
  EXPECT_EQ(connection_.Head("/redir.txt", length), 200);
  EXPECT_EQ(length, 29);
  EXPECT_EQ(connection_.Head("/missing", length), 404);
  EXPECT_EQ(server_.Requests().back().method, "HEAD");
}

// A POST that fails keeps the reason for the user, as a download does; a success clears it.
TEST_F(HttpConnectionTest, PostKeepsWhyItFailed) {
  // /busy.cgi answers 503, /large.cgi sends 64 bytes against the 16-byte limit passed to Post, and
  // /cut.cgi stops after 10 bytes.
  HttpTestServer::Reply failing;
  failing.status = 503;
  server_.Set("/busy.cgi", failing);
  server_.Serve("/large.cgi", std::string(64, 'x'));
  HttpTestServer::Reply cut;
  cut.body = std::string(64, 'x');
  cut.cut_after = 10;
  server_.Set("/cut.cgi", cut);
  server_.Serve("/ok.cgi", "fine");
  struct Row {
    const char* path;
    std::string reason;  // "" for any text the transfer gives
  };
  const Row rows[] = {
      {"/busy.cgi", "the server answered with status 503"},
      {"/large.cgi", "the reply is larger than 16 bytes"},
      {"/cut.cgi", ""},
  };
  // Each failing post is followed by a good one, to show that a success empties error() again.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::string reply;
    EXPECT_FALSE(connection_.Post(row.path, "body", "", &reply, 16));
    if (row.reason.empty()) {
      EXPECT_GT(connection_.error().size(), 5u) << connection_.error();
    } else {
      EXPECT_EQ(connection_.error(), row.reason);
    }
    std::string fine;
    EXPECT_TRUE(connection_.Post("/ok.cgi", "body", "", &fine, 16));
    EXPECT_EQ(connection_.error(), "");
  }
  // A callback that always answers false stops even a post the server would accept, with its own
  // reason.
  connection_.SetAbortCallback([](void*) { return false; }, nullptr);
  EXPECT_FALSE(connection_.Post("/ok.cgi", "body", "", nullptr));
  EXPECT_EQ(connection_.error(), "the request was stopped");
  // A host text containing a space is refused, with a message that quotes it.
  CHttpConnection unusable("bad host", false);
  EXPECT_FALSE(unusable.Post("/ok.cgi", "body", "", nullptr));
  EXPECT_EQ(unusable.error(), "the server name \"bad host\" is not usable");
}

TEST(HttpUploadTest, SendsTheServersOwnMultipartLayout) {
  vd::test::TempDir dir;
  const std::string file = dir.File("Kelp Bay.gpx");
  // The file mixes a CRLF, a bare LF and a last line without a line end, to check how lines are
  // rewritten in the body.
  ASSERT_TRUE(vd::os::SaveFileAtomically(file, "<gpx>\r\n <wpt/>\nlast line"));
  vd::test::RawHttpRecorder server;
  server.set_status(200);
  CHttpConnection connection("127.0.0.1:" + std::to_string(server.port()), false);
  // Sent once with a session text and once with an empty one.
  ASSERT_TRUE(connection.UploadFile("/cgi-bin/syncupload.cgi", "fileToUpload", file, "S-42"));
  ASSERT_TRUE(connection.UploadFile("/cgi-bin/syncupload.cgi", "fileToUpload", file, ""));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].head.rfind("POST /cgi-bin/syncupload.cgi HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(requests[0].head.find(
                "\r\nContent-Type: multipart/form-data; boundary=xxxxxx298323945293878xxxxxx\r\n"),
            std::string::npos);
  // The boundary opens the body with no leading dashes and also closes it. The bare LF becomes CR
  // LF, and the last line gains a CR LF before the closing boundary.
  EXPECT_EQ(requests[0].body,
            "xxxxxx298323945293878xxxxxx\r\n"
            "Content-Disposition: form-data; name=\"session\";\r\n"
            "S-42\r\n"
            "xxxxxx298323945293878xxxxxx\r\n"
            "Content-Disposition: form-data; name=\"fileToUpload\"; filename=\"Kelp Bay.gpx\"\r\n"
            "<gpx>\r\n"
            " <wpt/>\r\n"
            "last line\r\n"
            "xxxxxx298323945293878xxxxxx");
  // An empty session leaves out the session part entirely.
  EXPECT_EQ(requests[1].body,
            "xxxxxx298323945293878xxxxxx\r\n"
            "Content-Disposition: form-data; name=\"fileToUpload\"; filename=\"Kelp Bay.gpx\"\r\n"
            "<gpx>\r\n"
            " <wpt/>\r\n"
            "last line\r\n"
            "xxxxxx298323945293878xxxxxx");

  // A 403 reply makes UploadFile fail, and the recorder sees exactly one request, so there is no
  // second attempt.
  vd::test::RawHttpRecorder refusing;
  refusing.set_status(403);
  CHttpConnection refused("127.0.0.1:" + std::to_string(refusing.port()), false);
  EXPECT_FALSE(refused.UploadFile("/cgi-bin/syncupload.cgi", "fileToUpload", file, ""));
  EXPECT_EQ(refusing.requests().size(), 1u);
}

// Empty and absent files fail without any message. A file one byte over kMaxUploadBytes gets
// exactly one message. None of the three reaches the server.
TEST_F(HttpConnectionTest, UploadRefusesEmptyAndOversizedFilesWithoutAsking) {
  std::vector<std::string> messages;
  CHttpConnection::SetMessageHook([&](const std::string& caption, const std::string& text) {
    messages.push_back(caption + "|" + text);
  });
  const std::string empty = dir_.File("empty.gpx");
  const std::string big = dir_.File("big.gpx");
  ASSERT_TRUE(vd::os::SaveFileAtomically(empty, ""));
  ASSERT_TRUE(
      vd::os::SaveFileAtomically(big, std::string(CHttpConnection::kMaxUploadBytes + 1, 'x')));

  EXPECT_FALSE(connection_.UploadFile("/up", "f", empty, ""));
  EXPECT_FALSE(connection_.UploadFile("/up", "f", dir_.File("absent.gpx"), ""));
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(connection_.UploadFile("/up", "f", big, ""));
  EXPECT_EQ(messages, std::vector<std::string>{"Upload error|File is too big"});
  EXPECT_TRUE(server_.Requests().empty());
  // The hook is static and captures the local messages vector, so it must be cleared before that
  // vector goes out of scope.
  CHttpConnection::SetMessageHook(nullptr);
}

}  // namespace
