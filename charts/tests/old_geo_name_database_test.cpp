/*
 * Tests COldGeoNameDatabase, a reader for a binary place-name index made of a header, then
 * category records, then place records. Each record starts with its length and category and is
 * padded to a multiple of eight bytes. Open loads the file; NextCategory, NextPlace and FindNext
 * walk it through a GeoNameCursor that starts as nullptr and returns to nullptr at the end, and
 * Read and RawName decode the record under it. The tests build files with GeoNameIndexBytes,
 * damage chosen bytes, and check that bad input is refused or ends a walk early. They also check
 * that ExportPolygon writes a smaller index holding only the places inside an area.
 */
#include "charts/old_geo_name_database.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "charts/tests/geo_name_fixture.h"
#include "platform/os/files.h"
#include "tests/temp_dir.h"

namespace {

using vd::test::ErrorCatcher;
using vd::test::GeoNameIndexBytes;

using vd::test::ReadFile;

// Collects what FindNext yields; category -1 with empty text matches every place.
std::vector<std::string> PlaceNames(const COldGeoNameDatabase& db, int category = -1,
                                    std::string_view text = "") {
  std::vector<std::string> names;
  GeoNameCursor cursor = nullptr;
  // The cursor must start at nullptr so the first call finds the first match; each later call
  // moves on from the current record.
  for (db.FindNext(cursor, category, text); cursor != nullptr; db.FindNext(cursor, category, text))
    names.push_back(COldGeoNameDatabase::Read(cursor).name);
  return names;
}

std::vector<std::string> CategoryNames(const COldGeoNameDatabase& db) {
  std::vector<std::string> names;
  GeoNameCursor cursor = nullptr;
  for (db.NextCategory(cursor); cursor != nullptr; db.NextCategory(cursor))
    names.push_back(COldGeoNameDatabase::Read(cursor).name);
  return names;
}

class GeoNameDatabaseTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir.File(name);
    EXPECT_TRUE(vd::os::SaveFileAtomically(path, bytes));
    return path;
  }
  vd::test::TempDir dir;
};

TEST(GeoNameRecordTest, LengthIsHeadTextAndNulRoundedToEight) {
  const struct {
    size_t text;
    size_t length;
  } cases[] = {{0, 32}, {7, 32}, {8, 40}, {15, 40}, {16, 48}};
  for (const auto& c : cases) {
    // The leading byte checks that the record is appended, not written over the string's start.
    std::string out = "x";
    AppendGeoNameRecord(out, 3, 1.5, -2.5, std::string(c.text, 'a'));
    ASSERT_EQ(out.size(), 1 + c.length) << c.text;
    // The record opens with two int32 values: its total length and its category.
    int32_t head[2];
    std::memcpy(head, out.data() + 1, sizeof head);
    EXPECT_EQ(head[0], static_cast<int32_t>(c.length));
    EXPECT_EQ(head[1], 3);
    // Everything after the text, its NUL included, is zero padding.
    EXPECT_EQ(out.substr(1 + kGeoNameRecordHead + c.text),
              std::string(c.length - kGeoNameRecordHead - c.text, '\0'));
  }
}

TEST_F(GeoNameDatabaseTest, WalksCategoriesAndPlaces) {
  const std::string path =
      Write("a.vdq", GeoNameIndexBytes({"Town", "Cape"}, {{0, 48.39, -4.49, "Br\xE9st"},
                                                           {1, 50.0, -5.7, "Land's End"}}));
  COldGeoNameDatabase db;
  ASSERT_EQ(db.Open(path), 0);
  EXPECT_EQ(CategoryNames(db), (std::vector<std::string>{"Town", "Cape"}));
  GeoNameCursor cursor = nullptr;
  db.NextPlace(cursor);
  ASSERT_NE(cursor, nullptr);
  const GeoNamePlace first = COldGeoNameDatabase::Read(cursor);
  // Read returns the name converted to the form expected here, while RawName returns the stored
  // bytes unchanged.
  EXPECT_EQ(first.name, "Br\u00e9st");
  EXPECT_EQ(first.category, 0);
  EXPECT_EQ(first.lat, 48.39);
  EXPECT_EQ(first.lon, -4.49);
  EXPECT_EQ(COldGeoNameDatabase::RawName(cursor), "Br\xE9st");
  db.NextPlace(cursor);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(COldGeoNameDatabase::Read(cursor).category, 1);
  db.NextPlace(cursor);
  // After the last place, NextPlace sets the cursor back to nullptr.
  EXPECT_EQ(cursor, nullptr);

  // Without categories the places start right after the header.
  ASSERT_EQ(db.Open(Write("b.vdq", GeoNameIndexBytes({}, {{0, 1, 2, "Only"}}))), 0);
  EXPECT_TRUE(CategoryNames(db).empty());
  EXPECT_EQ(PlaceNames(db), std::vector<std::string>{"Only"});
}

TEST_F(GeoNameDatabaseTest, FindNextMatchesCategoryAndCapitalsOfThePattern) {
  const std::string path = Write(
      "find.vdq", GeoNameIndexBytes({"A", "B"}, {{0, 0, 0, "Newport"},
                                                 {1, 0, 0, "NEWPORT"},
                                                 {1, 0, 0, "Br\xE9" "beuf"},
                                                 {0, 0, 0, "BR\xC9ON"},
                                                 {0, 0, 0, "N.E. Point"},
                                                 {1, 0, 0, "2\xF7" "3"}}));
  COldGeoNameDatabase db;
  ASSERT_EQ(db.Open(path), 0);
  using Names = std::vector<std::string>;
  // Case folds one way: a capital in the pattern matches either case in the name, a small letter
  // only itself, so PORT finds Newport and NEWPORT but port finds only Newport; the accented
  // capital behaves the same, and a category past the last matches nothing.
  const struct {
    int category;
    const char* text;
    Names names;
  } cases[] = {
      {-1, "", {"Newport", "NEWPORT", "Br\u00e9beuf", "BR\u00c9ON", "N.E. Point", "2\u00f73"}},
      {1, "", {"NEWPORT", "Br\u00e9beuf", "2\u00f73"}},
      {-1, "PORT", {"Newport", "NEWPORT"}},
      {0, "PORT", {"Newport"}},
      {-1, "port", {"Newport"}},
      {-1, "BR\u00c9", {"Br\u00e9beuf", "BR\u00c9ON"}},
      {-1, "br\u00e9", {}},
      {-1, "\u00e9", {"Br\u00e9beuf"}},
      {-1, ".", {"N.E. Point"}},  // '.' + 32 is 'N': only letters fold
      {-1, "\u00d7", {}},         // nor does the multiplication sign fold to the division sign
      {2, "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlaceNames(db, c.category, c.text), c.names) << c.category << " " << c.text;
  }
}

// The index is read whole when it is opened: a file changed while it is read opens with the
// places read before the change, and the user is told; one changed afterwards, while the index
// is open and searched, changes nothing.
TEST_F(GeoNameDatabaseTest, FileChangedWhileOpenOrSearchedNeverFaults) {
  // A record here is the 24-byte head plus an 11-letter name and its NUL, 36 bytes, rounded up to
  // 40.
  constexpr int kPlaces = 100000;  // 40 bytes a record: about 4 MB, several blocks of the read
  std::vector<vd::test::GeoNameFixturePlace> places;
  for (int i = 0; i < kPlaces; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Place%06d", i);
    places.push_back({0, 1.0, 2.0, name});
  }
  const std::string bytes = GeoNameIndexBytes({"Town"}, places);
  const std::string path = dir.File("changing.vdq");
  constexpr size_t kBlock = size_t{1} << 20;
  // The one category record, Town, takes 24 + 4 + 1 rounded up to 32 bytes, so places start 32
  // bytes after the header.
  const size_t first_place = kGeoNameHeaderSize + 32;
  // Counts the whole place records inside the first read block: what survives a change made once
  // that block has been read.
  const size_t in_block = (kBlock - first_place) / 40;
  const auto cut_to = [&](off_t length) {
    // Shrinks the existing file in place, so the open file itself gets shorter.
    return [&, length] { ASSERT_EQ(0, ::truncate(path.c_str(), length)); };
  };
  // Overwrites the same file with a one-place index rather than putting a new file in its place.
  const auto replace_in_place = [&] {
    vd::os::File file;
    ASSERT_TRUE(file.Open(path, vd::os::File::Mode::CreateTruncate));
    const std::string other = GeoNameIndexBytes({"Other"}, {{0, 3.0, 4.0, "Elsewhere"}});
    ASSERT_TRUE(file.Write(other.data(), other.size()));
  };
  struct Case {
    const char* what;
    std::function<void()> change;  // none: untouched
    bool while_read;               // else after the open, before the search
    size_t places;
  };
  const Case cases[] = {
      {"untouched", {}, false, kPlaces},
      {"cut while read", cut_to(100000), true, in_block},
      {"emptied while read", cut_to(0), true, in_block},
      {"cut while searched", cut_to(100000), false, kPlaces},
      {"emptied while searched", cut_to(0), false, kPlaces},
      {"another index written over it while searched", replace_in_place, false, kPlaces},
      {"removed while searched", [&] { ASSERT_EQ(0, ::unlink(path.c_str())); }, false, kPlaces},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes));
    ErrorCatcher errors;
    bool changed = false;
    const auto change_once = [&] {
      // std::exchange lets the change run at most once, though the block hook is called for every
      // block.
      if (c.change && !std::exchange(changed, true)) c.change();
    };
    // While-read cases change the file from inside the reader's block hook; clearing the hook
    // right after Open keeps it from firing for later cases.
    if (c.while_read) vd::os::FileBytes::SetBlockHookForTests([&](uint64_t) { change_once(); });
    COldGeoNameDatabase db;
    const int opened = db.Open(path);
    vd::os::FileBytes::SetBlockHookForTests({});
    ASSERT_EQ(opened, 0);
    // The other cases change the file only after Open has returned, so the loaded places must be
    // unaffected.
    if (!c.while_read) change_once();
    EXPECT_EQ(changed, c.change != nullptr);
    const std::vector<std::string> names = PlaceNames(db);
    EXPECT_EQ(names.size(), c.places);
    // The last name must match the same position in the original list, so the places kept are its
    // leading part.
    if (!names.empty()) { EXPECT_EQ(names.back(), places[names.size() - 1].name); }
    EXPECT_EQ(CategoryNames(db), std::vector<std::string>{"Town"});
    if (c.places < size_t{kPlaces}) {
      // A short read gives exactly one message, comparing the bytes read (one block) with the
      // file's full size.
      EXPECT_EQ(errors.messages,
                std::vector<std::string>{path + ": the file changed while it was read: " +
                                         std::to_string(kBlock) + " of its " +
                                         std::to_string(bytes.size()) + " bytes were read"});
    } else {
      EXPECT_TRUE(errors.messages.empty());
    }
  }
}

TEST(FindTextNoCaseTest, ReturnsTheFirstMatchingPosition) {
  const std::string_view text = "abcABCabc";
  EXPECT_EQ(FindTextNoCase(text, "BC"), text.data() + 1);
  EXPECT_EQ(FindTextNoCase(text, "bc"), text.data() + 1);
  // The capital C matches c or C, but the small b must be exactly b, and no c in the text is
  // followed by b.
  EXPECT_EQ(FindTextNoCase(text, "Cb"), nullptr);
  // An empty pattern matches at the start; an empty text holds nothing to match.
  EXPECT_EQ(FindTextNoCase(text, ""), text.data());
  EXPECT_EQ(FindTextNoCase("", "A"), nullptr);
}

TEST_F(GeoNameDatabaseTest, RefusesFilesItCannotWalk) {
  const std::string good = GeoNameIndexBytes({"Cat"}, {{0, 1, 2, "Place"}});
  // Returns a copy of bytes with one int32 overwritten at offset, to damage a single header or
  // record field.
  const auto with_int32 = [](std::string bytes, size_t offset, int32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return bytes;
  };
  // Offsets 0, 8 and 16 hold the magic, the category count and the first category record's length.
  // A file too short for a header fails silently; every other damaged file fails with one message.
  const struct {
    const char* what;
    std::string bytes;
    bool message;
  } cases[] = {
      {"15 bytes", good.substr(0, 15), false},
      {"wrong magic", with_int32(good, 0, 0x12345678), true},
      {"negative category count", with_int32(good, 8, -1), true},
      {"category count beyond the records", with_int32(good, 8, 5), true},
      {"category record of length 0", with_int32(good, 16, 0), true},
      {"category record length not a multiple of 8", with_int32(good, 16, 36), true},
      {"category record past the end", with_int32(good, 16, 4096), true},
  };
  for (const auto& c : cases) {
    ErrorCatcher errors;
    COldGeoNameDatabase db;
    const std::string path = Write("bad.vdq", c.bytes);
    EXPECT_EQ(db.Open(path), -1) << c.what;
    EXPECT_FALSE(db.IsOpen()) << c.what;
    const std::vector<std::string> expected =
        c.message ? std::vector<std::string>{"Could not open file: \"" + path + "\""}
                  : std::vector<std::string>{};
    EXPECT_EQ(errors.messages, expected) << c.what;
  }
  ErrorCatcher errors;
  COldGeoNameDatabase db;
  // A missing file also fails silently.
  EXPECT_EQ(db.Open(dir.File("missing.vdq")), -1);
  EXPECT_TRUE(errors.messages.empty());
}

TEST_F(GeoNameDatabaseTest, DamagedPlaceRecordsEndTheWalk) {
  const std::string good = GeoNameIndexBytes({}, {{0, 1, 2, "Good"}, {0, 3, 4, "Next"}});
  // The first place, Good, takes 24 + 4 + 1 rounded up to 32 bytes, so the second record's length
  // field starts 32 bytes after the header.
  const size_t second = kGeoNameHeaderSize + 32;
  const auto with_length = [&](int32_t length) {
    std::string bytes = good;
    std::memcpy(bytes.data() + second, &length, sizeof length);
    return bytes;
  };
  // Next is 32 bytes long, so a length of 64 runs past the end; the 20 stray bytes are fewer than
  // a record head.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"length 0", with_length(0)},
      {"negative length", with_length(-32)},
      {"length past the end", with_length(64)},
      {"length not a multiple of 8", with_length(28)},
      {"a few stray bytes at the end", good.substr(0, second) + std::string(20, '\x7f')},
  };
  for (const auto& c : cases) {
    COldGeoNameDatabase db;
    ASSERT_EQ(db.Open(Write("damaged.vdq", c.bytes)), 0) << c.what;
    // Open still succeeds, and a bad record only stops the walk after the places before it.
    EXPECT_EQ(PlaceNames(db), std::vector<std::string>{"Good"}) << c.what;
  }
}

TEST_F(GeoNameDatabaseTest, ExportKeepsCategoriesAndThePlacesTheAreaWindsRound) {
  const std::string source = Write(
      "all.vdq", GeoNameIndexBytes({"Town", "Cape"}, {{0, 5, 5, "Inside"},
                                                      {1, 15, 5, "Outside"},
                                                      {1, 5, 15, "Also outside"},
                                                      {0, 9.5, 0.5, "Near corner"}}));
  COldGeoNameDatabase db;
  ASSERT_EQ(db.Open(source), 0);
  // The square wound twice: even-odd counting would leave its inside out.
  const GeoPoint twice[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}, {0, 10}, {10, 10}, {10, 0}};
  const std::string out = dir.File("part.vdq");
  ASSERT_EQ(db.ExportPolygon(out, twice, 8), 0);

  const std::string bytes = ReadFile(out);
  // The export keeps both categories even though no Cape place lies inside, and keeps the places
  // in their original order.
  EXPECT_EQ(bytes, GeoNameIndexBytes({"Town", "Cape"}, {{0, 5, 5, "Inside"},
                                                        {0, 9.5, 0.5, "Near corner"}}));
  COldGeoNameDatabase part;
  ASSERT_EQ(part.Open(out), 0);
  EXPECT_EQ(PlaceNames(part), (std::vector<std::string>{"Inside", "Near corner"}));
}

TEST_F(GeoNameDatabaseTest, ExportFailuresLeaveFilesAlone) {
  const std::string original = GeoNameIndexBytes({"Town"}, {{0, 5, 5, "Inside"}});
  const std::string source = Write("src.vdq", original);
  const GeoPoint square[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  {
    ErrorCatcher errors;
    COldGeoNameDatabase closed;
    // A database that was never opened cannot export, and says nothing.
    EXPECT_EQ(closed.ExportPolygon(dir.File("x.vdq"), square, 4), -1);
    EXPECT_TRUE(errors.messages.empty());
  }
  COldGeoNameDatabase db;
  ASSERT_EQ(db.Open(source), 0);
  // Exporting over the open source file is refused, just as a target in a missing folder is.
  for (const std::string& target : {source, dir.File("no/such/folder/x.vdq")}) {
    ErrorCatcher errors;
    EXPECT_EQ(db.ExportPolygon(target, square, 4), -1) << target;
    EXPECT_EQ(errors.messages, std::vector<std::string>{"Failed to open index output file"});
  }
  // The failed exports neither change the source file nor disturb the loaded places.
  EXPECT_EQ(ReadFile(source), original);
  EXPECT_EQ(PlaceNames(db), std::vector<std::string>{"Inside"});
}

}  // namespace
