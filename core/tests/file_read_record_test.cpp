// A file others change while a reader shows what it read: changes that leave every byte read
// as it was are none (times set, the same bytes copied, rewritten or renamed over it, bytes
// added past the end); a file cut short, emptied, rewritten with other bytes where it was
// read, replaced or removed is each told as what it is.
#include "core/file_read_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/files.h"
#include "tests/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFileSize = 40000;
// The pieces the reader reads: a header, an index and one tile in the middle.
constexpr uint64_t kTileAt = 20000;
constexpr size_t kTileSize = 8192;
constexpr uint64_t kUnreadAt = 35000;  // no piece covers it

std::string Bytes(char seed) {
  std::string bytes(kFileSize, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + size_t(seed)) % 251);
  return bytes;
}

// Writes `bytes` at `offset` of the file in place (the same file, a new time).
void WriteInPlace(const std::string& path, uint64_t offset, const std::string& bytes) {
  vd::os::File file;
  ASSERT_TRUE(file.Open(path, vd::os::File::Mode::ReadWrite));
  ASSERT_TRUE(file.PWrite(bytes.data(), bytes.size(), offset));
}

// The file, a reader of it that has read its pieces, and the watch of them.
class Shown {
 public:
  explicit Shown(const std::string& path) : path_(path) {
    EXPECT_TRUE(file_.Open(path, vd::os::File::Mode::Read));
    EXPECT_TRUE(watch_.Start(path, file_));
    for (const auto& [offset, size] : {std::pair<uint64_t, size_t>{0, 4096}, {4096, 400},
                                       {kTileAt, kTileSize}}) {
      Read(offset, size);
    }
  }
  void Read(uint64_t offset, size_t size) {
    std::vector<uint8_t> bytes(size);
    const int64_t got = file_.PRead(bytes.data(), size, offset);
    ASSERT_GE(got, 0);
    watch_.record()->Note(offset, std::span(bytes.data(), size_t(got)));
  }
  FileChangeReport Check() { return watch_.Check(file_); }
  ReadFileWatch& watch() { return watch_; }
  vd::os::File& file() { return file_; }

 private:
  std::string path_;
  vd::os::File file_;
  ReadFileWatch watch_;
};

class FileReadRecordTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("chart.qct");
    ASSERT_TRUE(vd::os::SaveFileAtomically(path_, Bytes('a')));
    // An hour old: any change of the file gives it another time.
    fs::last_write_time(path_, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  vd::test::TempDir dir_;
  std::string path_;
};

struct Change {
  const char* what;
  std::function<void(const std::string& path, const std::string& dir)> make;
  FileChange expected;
  const char* told;  // a piece of the sentence saying what happened
};

TEST_F(FileReadRecordTest, EachChangeOfTheFileIsJudgedByTheBytesRead) {
  const std::string same = Bytes('a');
  const Change changes[] = {
      {"touched", [](const std::string& p, const std::string&) {
         fs::last_write_time(p, fs::file_time_type::clock::now());
       }, FileChange::kNone, ""},
      {"the same bytes copied over it", [&](const std::string& p, const std::string& d) {
         ASSERT_TRUE(vd::os::SaveFileAtomically(d + "/copy", same));
         fs::copy_file(d + "/copy", p, fs::copy_options::overwrite_existing);
       }, FileChange::kNone, ""},
      {"the same bytes renamed over it", [&](const std::string& p, const std::string&) {
         ASSERT_TRUE(vd::os::SaveFileAtomically(p, same));
       }, FileChange::kNone, ""},
      {"the same bytes rewritten in place", [&](const std::string& p, const std::string&) {
         WriteInPlace(p, 0, same);
       }, FileChange::kNone, ""},
      {"truncated to its own size", [](const std::string& p, const std::string&) {
         fs::resize_file(p, kFileSize);
       }, FileChange::kNone, ""},
      {"bytes added past its end", [](const std::string& p, const std::string&) {
         fs::resize_file(p, kFileSize + 5000);
       }, FileChange::kNone, ""},
      {"a byte changed where nothing was read", [](const std::string& p, const std::string&) {
         WriteInPlace(p, kUnreadAt, "\x7f");
       }, FileChange::kNone, ""},
      {"a byte of the tile read changed", [](const std::string& p, const std::string&) {
         WriteInPlace(p, kTileAt + kTileSize - 1, "\x7f");
       }, FileChange::kReplaced, "was replaced"},
      {"other bytes of its size renamed over it", [](const std::string& p, const std::string&) {
         ASSERT_TRUE(vd::os::SaveFileAtomically(p, Bytes('b')));
       }, FileChange::kReplaced, "was replaced"},
      {"a folder in its place", [](const std::string& p, const std::string&) {
         fs::remove(p);
         fs::create_directory(p);
       }, FileChange::kReplaced, "was replaced"},
      {"cut inside the tile read", [](const std::string& p, const std::string&) {
         fs::resize_file(p, kTileAt + 100);
       }, FileChange::kCut, "holds 20100 bytes now, 40000 when it was opened"},
      {"cut past every piece read", [](const std::string& p, const std::string&) {
         fs::resize_file(p, kFileSize - 1);
       }, FileChange::kCut, "cut short"},
      {"emptied", [](const std::string& p, const std::string&) { fs::resize_file(p, 0); },
       FileChange::kEmptied, "was emptied"},
      {"removed", [](const std::string& p, const std::string&) { fs::remove(p); },
       FileChange::kRemoved, "was removed or moved away"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path_);
    SetUp();
    Shown shown(path_);
    ASSERT_EQ(shown.Check().change, FileChange::kNone) << "as it was opened";
    const vd::os::FileState opened = shown.watch().state();
    c.make(path_, dir_.path());
    const std::optional<vd::os::FileState> now = vd::os::StateOfFile(path_);
    ASSERT_NE(now, opened) << "the change is seen at the path";
    const FileChangeReport report = shown.Check();
    EXPECT_EQ(report.change, c.expected);
    const std::string told = DescribeFileChange(report, opened);
    if (c.expected == FileChange::kNone) {
      EXPECT_EQ(told, "");
      // The file as it is now is what the next change is compared with; a reader whose file
      // was renamed over reads the file the path names.
      EXPECT_EQ(shown.watch().state(), now);
      EXPECT_EQ(vd::os::StateOfOpenFile(shown.file().fd()), now);
      // What was read is still what counts: a later change where it was read is told.
      WriteInPlace(path_, kTileAt, "\x7f");
      EXPECT_EQ(shown.Check().change, FileChange::kReplaced);
    } else {
      EXPECT_NE(told.find(c.told), std::string::npos) << told;
      EXPECT_EQ(shown.watch().state(), opened) << "a change told is no new start";
      // Asked again, the same change is the same answer, without reading the file again.
      EXPECT_EQ(shown.Check().change, c.expected);
    }
  }
}

// The file put back as it was read (a disk put back, the file copied back) reads as before
// again: the next check finds no change.
TEST_F(FileReadRecordTest, AFilePutBackAsItWasReadIsNoChange) {
  Shown shown(path_);
  const std::string bytes = Bytes('a');
  fs::resize_file(path_, kFileSize / 2);
  EXPECT_EQ(shown.Check().change, FileChange::kCut);
  ASSERT_TRUE(vd::os::SaveFileAtomically(path_, bytes));
  EXPECT_EQ(shown.Check().change, FileChange::kNone);
  fs::remove(path_);
  EXPECT_EQ(shown.Check().change, FileChange::kRemoved);
  ASSERT_TRUE(vd::os::SaveFileAtomically(path_, bytes));
  EXPECT_EQ(shown.Check().change, FileChange::kNone);
}

// A descriptor that can no longer read (a removable disk pulled, a share dropped) is told as
// such with the system's reason, whatever the path still shows; once it reads again, and the
// file is as it was, there is no change.
TEST_F(FileReadRecordTest, AFileThatCanNoLongerBeReadIsToldWithTheReason) {
  // Every read from the fourth on fails: the reader's own three go through.
  vd::os::InjectFileFault({vd::os::FileCall::kRead, 4, true, EIO, "chart.qct"});
  Shown shown(path_);
  const FileChangeReport report = shown.Check();
  vd::os::ClearFileFaults();
  EXPECT_EQ(report.change, FileChange::kUnreadable);
  EXPECT_EQ(DescribeFileChange(report, shown.watch().state()),
            std::string("The file can no longer be read: ") + std::strerror(EIO) + ".");
  EXPECT_EQ(shown.Check().change, FileChange::kNone);
}

TEST(DigestBytes, EveryByteAndTheLengthCount) {
  std::vector<uint8_t> bytes(1000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  const uint64_t whole = DigestBytes(bytes);
  // Each length (the tails of every block size), and each byte changed in a long run.
  for (size_t n = 0; n < 70; ++n) {
    EXPECT_NE(DigestBytes(std::span(bytes.data(), n)), DigestBytes(std::span(bytes.data(), n + 1)))
        << n;
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] ^= 1;
    EXPECT_NE(DigestBytes(bytes), whole) << i;
    bytes[i] ^= 1;
  }
  EXPECT_EQ(DigestBytes(bytes), whole);
  const std::vector<uint8_t> zeros(64, 0);
  EXPECT_NE(DigestBytes(zeros), DigestBytes(std::span(zeros.data(), 63)));
}

}  // namespace
