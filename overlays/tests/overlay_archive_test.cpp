// The overlay archive's encodings: string and count forms, Windows-1252 text, reference numbers
// beyond the 16-bit tags, and the failures of malformed archives.
#include "overlays/overlay_archive.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "overlays/category.h"
#include "overlays/tests/archive_test_objects.h"
#include "overlays/tests/overlay_test_objects.h"
#include "platform/os/files.h"
#include "tests/temp_dir.h"

namespace {

using vd::test::ArchiveBytes;
using vd::test::ArchiveMark;
using vd::test::ArchiveRoute;
using Cause = COverlayArchiveException::Cause;

// Views the string's bytes as unsigned bytes without copying, so an archive built on the span must
// not outlive the string.
std::span<const uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// What a storing archive writes to a file.
std::string Stored(const std::function<void(COverlayArchive&)>& write) {
  // The temporary directory lasts only for this call, so callers get the stored bytes rather than
  // a path.
  vd::test::TempDir dir;
  return vd::test::StoredArchive(dir.File("stored"), write);
}

// The cause of the exception a load of bytes throws, or nothing.
std::optional<Cause> LoadFailure(const std::string& bytes,
                                 const std::function<void(COverlayArchive&)>& read) {
  // Only COverlayArchiveException is caught, so any other exception escapes and fails the test
  // instead of counting as a cause.
  COverlayArchive archive(Span(bytes));
  try {
    read(archive);
  } catch (const COverlayArchiveException& e) {
    return e.cause();
  }
  // The read finished without throwing. Cases whose bytes are exactly enough expect this.
  return std::nullopt;
}

TEST(OverlayArchive, StringsKeepTheirLengthFormAndCodePage) {
  struct Case {
    size_t length;
    std::string prefix;
  };
  // Each case pairs a length with its prefix. Up to 254 it is a single byte. Otherwise 0xFF is
  // followed by a little-endian 16-bit length, for example 255 becomes FF FF 00. Because 0xFFFE
  // marks the wide form and 0xFFFF escapes to 32 bits, 0xFFFE itself takes FF FFFF then the 32-bit
  // FE FF 00 00, while 0xFFFD still fits in 16 bits.
  const std::vector<Case> cases = {
      {0, std::string("\x00", 1)},
      {254, "\xFE"},
      {255, std::string("\xFF\xFF\x00", 3)},
      {0xFFFD, "\xFF\xFD\xFF"},
      {0xFFFE, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
      {0x10000, std::string("\xFF\xFF\xFF\x00\x00\x01\x00", 7)},
  };
  for (const Case& c : cases) {
    const std::string text(c.length, 'a');
    const std::string bytes = Stored([&](COverlayArchive& a) { a.WriteString(text); });
    // Comparing the whole stored output shows that nothing but the prefix precedes the text.
    EXPECT_EQ(bytes, c.prefix + text) << c.length;
    COverlayArchive archive(Span(bytes));
    EXPECT_EQ(archive.ReadString(), text) << c.length;
    // A zero remainder shows the reader consumed exactly the prefix and the characters.
    EXPECT_EQ(archive.BytesLeft(), 0u);
  }
  // UTF-8 in memory, Windows-1252 on disk while the code page holds every character; else the
  // wide form (0xFF 0xFFFE, the length in characters, UTF-16), which keeps them all. Bytes
  // that are no UTF-8 stay single-byte, as '?'.
  struct Text {
    std::string utf8;
    std::string stored;
    std::string read;
  };
  // This is 300 ASCII letters plus one arrow, 301 UTF-16 units (0x12D). That is past 254, so after
  // the FF FFFE marker the length itself escapes: FF then 2D 01.
  const std::string long_wide = std::string(300, 'a') + "\xE2\x86\x92";
  // "Café €" fits the code page: 6 characters, with é as 0xE9 and € as 0x80. The arrow does not
  // fit, which forces the wide form: 9 units, with é as E9 00 and the arrow as 92 21. The emoji is
  // one surrogate pair, so its length is 2. In the last case, a stray 0x80 after the arrow is no
  // UTF-8, so the string stays single-byte: the arrow and that byte each become '?', giving length
  // 2.
  const std::vector<Text> texts = {
      {"Café €", "\x06" "Caf\xE9 \x80", "Café €"},
      {"Café → :x", std::string("\xFF\xFE\xFF\x09" "C\0a\0f\0\xE9\0 \0\x92\x21 \0:\0x\0", 22),
       "Café → :x"},
      {"\xF0\x9F\x98\x80", std::string("\xFF\xFE\xFF\x02\x3D\xD8\x00\xDE", 8),
       "\xF0\x9F\x98\x80"},
      {long_wide,
       std::string("\xFF\xFE\xFF\xFF\x2D\x01", 6) +
           [] {
             std::string units;
             // Writes each 'a' as one little-endian UTF-16 unit, then the arrow's unit 0x2192
             // follows as 92 21.
             for (int i = 0; i < 300; ++i) units += std::string("a\0", 2);
             return units + "\x92\x21";
           }(),
       long_wide},
      {"\xE2\x86\x92\x80", "\x02??", "??"},
  };
  for (const Text& t : texts) {
    const std::string bytes = Stored([&](COverlayArchive& a) { a.WriteString(t.utf8); });
    EXPECT_EQ(bytes, t.stored) << t.utf8;
    COverlayArchive archive(Span(bytes));
    EXPECT_EQ(archive.ReadString(), t.read) << t.utf8;
    EXPECT_EQ(archive.BytesLeft(), 0u);
  }
  // A lone surrogate read from a file becomes U+FFFD.
  const std::string lone("\xFF\xFE\xFF\x02" "a\0\x00\xD8", 8);
  // Declares two wide units: 'a' and 0xD800, a high surrogate with nothing after it. The surrogate
  // reads as EF BF BD, the UTF-8 of U+FFFD.
  COverlayArchive archive(Span(lone));
  EXPECT_EQ(archive.ReadString(), "a\xEF\xBF\xBD");
}

TEST(OverlayArchive, CountsAndValuesAreLittleEndian) {
  const std::string bytes = Stored([](COverlayArchive& a) {
    // For counts, only 0xFFFF escapes. So 0xFFFE stays one 16-bit value, unlike a string length,
    // and 0xFFFF becomes FFFF followed by the 32-bit 0x0000FFFF.
    a.WriteCount(0xFFFE);
    a.WriteCount(0xFFFF);
    a.WriteInt32(-2);
    a.WriteBool(true);
    a.WriteDouble(1.5);
    a.WriteId(0x1122334455667788ull);
  });
  ArchiveBytes expected;
  expected.U16(0xFFFE).U16(0xFFFF).U32(0xFFFF).I32(-2).U8(1);
  // 1.5 in IEEE-754 is 0x3FF8000000000000, which is stored low byte first.
  expected.Raw(std::string("\x00\x00\x00\x00\x00\x00\xF8\x3F", 8)).Id(0x1122334455667788ull);
  EXPECT_EQ(bytes, expected.data);

  // Counts are checked against the bytes left. The padding lets 0xFFFF elements of at least a byte
  // each pass that check.
  std::string with_bytes_after = bytes + std::string(0x10000, '\0');
  COverlayArchive archive(Span(with_bytes_after));
  EXPECT_EQ(archive.ReadCount(), 0xFFFEu);
  EXPECT_EQ(archive.ReadCount(), 0xFFFFu);
  EXPECT_EQ(archive.ReadInt32(), -2);
  EXPECT_TRUE(archive.ReadBool());
  EXPECT_EQ(archive.ReadDouble(), 1.5);
  EXPECT_EQ(archive.ReadId(), 0x1122334455667788ull);
}

// Past 0x7FFE numbers, object references and class tags take the 32-bit forms.
TEST(OverlayArchive, ReferenceNumbersBeyondSixteenBits) {
  vd::test::OverlayWorld world;
  std::vector<ArchiveMark*> marks;
  for (int i = 0; i < 0x8000; ++i) {
    marks.push_back(world.doc.Add(new ArchiveMark));
    marks.back()->name = "m" + std::to_string(i);
  }
  ArchiveRoute* late_route = world.doc.Add(new ArchiveRoute);  // its class comes after them all
  ArchiveRoute* second_route = world.doc.Add(new ArchiveRoute);
  // The route's points are written as back references to marks already stored, not as new records.
  late_route->Add(marks[5]);
  late_route->Add(marks.back());

  const std::string bytes = Stored([&](COverlayArchive& a) {
    for (ArchiveMark* mark : marks) a.WriteObject(mark);
    a.WriteObject(late_route);
    a.WriteObject(second_route);
    a.WriteObject(marks.back());
  });
  // Class 1 and the marks 2..0x8001; the route class is 0x8002, the routes 0x8003 and 0x8004.
  ArchiveBytes route_start;
  route_start.NewClass("CArchiveTestRoute");
  // Searching only from the route's class tag keeps the mark records, which carry similar numbers,
  // from matching.
  const size_t at = bytes.find(route_start.data);
  ASSERT_NE(at, std::string::npos);
  ArchiveBytes back_refs;
  // marks[5] is object 7, which still fits 16 bits. The last mark, 0x8001, is past 0x7FFE, so it
  // escapes as 7FFF plus a 32-bit number.
  back_refs.U16(0x0007).U16(0x7FFF).U32(0x8001);  // marks[5] and the last mark
  EXPECT_NE(bytes.find(back_refs.data, at), std::string::npos);
  ArchiveBytes second;
  // The second route reuses class 0x8002. In the 32-bit form, a class reference carries the top
  // bit 0x80000000, as the 16-bit form carries 0x8000.
  second.U16(0x7FFF).U32(0x80008002u);
  EXPECT_NE(bytes.find(second.data, at), std::string::npos);
  ArchiveBytes last;
  last.U16(0x7FFF).U32(0x8001);
  // Storing an object again writes only its 6-byte back reference, not a second record.
  EXPECT_EQ(bytes.substr(bytes.size() - 6), last.data);

  COverlayArchive archive(Span(bytes));
  std::vector<COstrelObject*> read;
  for (int i = 0; i < 0x8000; ++i) read.push_back(archive.ReadObject<COstrelObject>());
  auto* route = archive.ReadObject<ArchiveRoute>();
  auto* route2 = archive.ReadObject<ArchiveRoute>();
  // A back reference returns the same pointer that was read before, not a copy.
  EXPECT_EQ(archive.ReadObject<COstrelObject>(), read.back());
  ASSERT_NE(route, nullptr);
  ASSERT_NE(route2, nullptr);
  EXPECT_NE(route, route2);
  ASSERT_EQ(route->points.size(), 2u);
  EXPECT_EQ(route->points[0], read[5]);
  EXPECT_EQ(route->points[1], read.back());
  // Index 0x7FFF is the last of the 0x8000 marks, so its name ends in 32767.
  EXPECT_EQ(read[0x7FFF]->name, "m32767");
  EXPECT_EQ(archive.BytesLeft(), 0u);
}

TEST(OverlayArchive, MalformedArchivesThrowTheirCause) {
  vd::test::OverlayWorld world;
  // The object read is discarded; only whether and why the read throws matters.
  const auto read_object = [](COverlayArchive& a) { a.ReadObject<COstrelObject>(); };
  const auto category = [] {
    ArchiveBytes b;
    return b.NewClass("CCategory").Str("Wrecks");
  };
  // A mark record nested n deep, each mark's partner the next one.
  const auto nested = [](int depth) {
    ArchiveBytes b;
    b.NewClass("CArchiveTestMark");
    for (int i = 0; i < depth; ++i) {
      // Each level writes one mark's base fields and empty string. Its partner is then tag 0x8001,
      // class 1 again, which opens the next mark's record inside this one. The innermost partner
      // is 0.
      b.Base("m", 1, 1, 0x01000000, ArchiveBytes().U16(0), 0).Str("");
      if (i + 1 < depth) b.U16(0x8001);
    }
    b.U16(0);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::function<void(COverlayArchive&)> read;
    std::optional<Cause> cause;
  };
  // Paired cases differ only in whether the bytes suffice. For example, one wide unit with one
  // unit present reads, but two claimed units fail with kBadCount.
  const std::vector<Case> cases = {
      {"wide string marked twice", ArchiveBytes().U8(0xFF).U16(0xFFFE).U8(0xFF).U16(0xFFFE).data,
       [](COverlayArchive& a) { a.ReadString(); }, Cause::kBadString},
      {"wide string longer than the bytes", ArchiveBytes().U8(0xFF).U16(0xFFFE).U8(2).U16(0x61).data,
       [](COverlayArchive& a) { a.ReadString(); }, Cause::kBadCount},
      {"wide string of the bytes present", ArchiveBytes().U8(0xFF).U16(0xFFFE).U8(1).U16(0x61).data,
       [](COverlayArchive& a) { a.ReadString(); }, std::nullopt},
      {"string longer than the bytes", ArchiveBytes().U8(0xFF).U16(0xFFFF).U32(0x7FFFFFFF).data,
       [](COverlayArchive& a) { a.ReadString(); }, Cause::kBadCount},
      {"huge count", ArchiveBytes().U16(0xFFFF).U32(0xFFFFFFFF).U16(0).data,
       [](COverlayArchive& a) { a.ReadCount(2); }, Cause::kBadCount},
      {"count of the bytes present", ArchiveBytes().U16(3).U16(0).U16(0).U16(0).data,
       [](COverlayArchive& a) { a.ReadCount(2); }, std::nullopt},
      {"short value", "\x01\x02", [](COverlayArchive& a) { a.ReadInt32(); }, Cause::kEndOfFile},
      {"raw bytes present", "\x01\x02\x03",
       [](COverlayArchive& a) {
         char bytes[3];
         ReadArchiveExact(a, bytes, 3);
       },
       std::nullopt},
      {"raw bytes short by one", "\x01\x02\x03",
       [](COverlayArchive& a) {
         char bytes[4];
         ReadArchiveExact(a, bytes, 4);
       },
       Cause::kEndOfFile},
      {"object number not yet read", ArchiveBytes().U16(0x0003).data, read_object,
       Cause::kBadIndex},
      {"big object number not yet read", ArchiveBytes().U16(0x7FFF).U32(0x1234).data, read_object,
       Cause::kBadIndex},
      {"class number not yet read", ArchiveBytes().U16(0x8005).data, read_object, Cause::kBadIndex},
      {"object number of a class", category().U16(1).data,
       [](COverlayArchive& a) {
         a.ReadObject<CCategory>();
         a.ReadObject<CCategory>();
       },
       Cause::kBadIndex},
      {"class number of an object", category().U16(0x8002).data,
       [](COverlayArchive& a) {
         a.ReadObject<CCategory>();
         a.ReadObject<CCategory>();
       },
       Cause::kBadIndex},
      {"unknown class", ArchiveBytes().NewClass("CNoSuchClass").data, read_object,
       Cause::kBadClass},
      {"category where an object belongs", category().data, read_object, Cause::kBadClass},
      {"abstract class", ArchiveBytes().NewClass("COstrelObject").data, read_object,
       Cause::kBadClass},
      {"class name cut short", ArchiveBytes().U16(0xFFFF).U16(26).U16(0xFFFF).Raw("CCat").data,
       read_object, Cause::kEndOfFile},
      {"records nested to the limit", nested(999).data, read_object, std::nullopt},
      {"records nested too deep", nested(100000).data, read_object, Cause::kTooDeep},
  };
  // In the category cases, number 1 is the class and number 2 is the category object. Using 1 as
  // an object, or 0x8002 as a class, gives kBadIndex.
  for (const Case& c : cases) {
    EXPECT_EQ(LoadFailure(c.bytes, c.read), c.cause) << c.what;
  }
}

// Reading from a file goes through a buffer: values and strings that straddle its refills
// read whole, and a count is checked against the bytes of the file, not of the buffer.
TEST(OverlayArchive, LoadsFromFileAcrossBufferRefills) {
  vd::test::TempDir dir;
  const std::string path = dir.File("long");
  const std::string text(100000, 'x');
  std::string bytes = Stored([&](COverlayArchive& a) {
    // The reads that follow this point run on data fetched by later refills.
    for (int i = 0; i < 30000; ++i) a.WriteInt32(i);  // 120000 bytes: past the first refill
    a.WriteString(text);
    a.WriteCount(5);
    a.WriteCount(60000);
    a.WriteDouble(2.25);
  });
  ASSERT_TRUE(vd::os::SaveFileAtomically(path, bytes));
  vd::os::File file;
  ASSERT_TRUE(file.Open(path, vd::os::File::Mode::Read));
  COverlayArchive archive(file, COverlayArchive::Mode::kLoad);
  // Before any read, the bytes left equal the whole file, not one buffer's worth.
  EXPECT_EQ(archive.BytesLeft(), bytes.size());
  for (int i = 0; i < 30000; ++i) ASSERT_EQ(archive.ReadInt32(), i);
  EXPECT_EQ(archive.ReadString(), text);
  // Five one-byte elements fit the bytes behind the count. The next count, 60000, has only the
  // 8-byte double after it.
  EXPECT_EQ(archive.ReadCount(1), 5u);
  EXPECT_THROW(archive.ReadCount(1), COverlayArchiveException) << "8 bytes left, not 60000";
}

}  // namespace
