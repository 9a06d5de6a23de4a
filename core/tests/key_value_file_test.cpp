/*
 * Checks CKeyValueFile, which keeps key/value entries in a sorted map. It reads them from lines of
 * &-separated pairs whose values are %-escaped, and writes them back one pair per line in key
 * order. LoadText saves the given bytes to a temporary file and loads it, so each case tests the
 * line splitting of Load together with ParseLine and DecodeValue. Value escaping is also tested on
 * its own in both directions, and so are the typed getters and setters for integers, doubles and
 * hex bytes.
 */
#include "core/key_value_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/os/files.h"
#include "tests/temp_dir.h"

namespace {

using namespace std::string_literals;
using Entries = std::map<std::string, std::string>;

// The map is copied out before TempDir removes the folder on return; a failed save or load is
// reported as a test failure.
Entries LoadText(const std::string& text) {
  vd::test::TempDir dir;
  const std::string path = dir.File("kv.ini");
  EXPECT_TRUE(vd::os::SaveFileAtomically(path, text));
  CKeyValueFile file;
  EXPECT_TRUE(file.Load(path));
  return file.entries();
}

// Letters, digits and $-_.!*'() pass through unchanged, and a space becomes '+'. Every other byte,
// including '+', '%' and NUL, becomes % plus two lowercase hex digits.
TEST(KeyValueFileTest, EncodesValuesByteByByte) {
  const struct {
    std::string value, encoded;
  } cases[] = {
      {"a=b&c", "a%3db%26c"},
      {"AZaz09$-_.!*'()", "AZaz09$-_.!*'()"},
      {"two words", "two+words"},
      {"1+1", "1%2b1"},
      {"100%", "100%25"},
      {std::string("\xff\x80\x01\n", 4), "%ff%80%01%0a"},
      {std::string("a\0b", 3), "a%00b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CKeyValueFile::EncodeValue(c.value), c.encoded) << c.value;
    EXPECT_EQ(CKeyValueFile::DecodeValue(c.encoded), c.value) << c.encoded;
  }
}

TEST(KeyValueFileTest, DecodesBrokenEscapes) {
  const struct {
    const char* text;
    const char* decoded;
  } cases[] = {
      {"%41%6a%6A", "Ajj"},  // either case
      {"%zz1", "%zz1"},      // not an escape: kept with the next two characters
      {"x%g", "x"},          // '%' among the last two characters: dropped with the rest
      {"ab%4", "ab"},       {"ab%", "ab"}, {"+%20+", "   "},
  };
  for (const auto& c : cases) EXPECT_EQ(CKeyValueFile::DecodeValue(c.text), c.decoded) << c.text;
}

TEST(KeyValueFileTest, ParsesPairsOfALine) {
  CKeyValueFile file;
  // Traced: "c" has no '=' and "=lost" has an empty key, so both are dropped. "d=" has an empty
  // value and gives no entry. "e=f=g" splits at the first '='. " k = v \t" is trimmed to k and v.
  file.ParseLine("a=1&b=x+y&c&=lost&d=&e=f=g& k = v \t");
  file.ParseLine("a=2");  // a later pair wins
  EXPECT_EQ(file.entries(), (Entries{{"a", "2"}, {"b", "x y"}, {"e", "f=g"}, {"k", "v"}}));
}

TEST(KeyValueFileTest, SkipsBlankAndCommentLines) {
  // A '#' after leading blanks still marks a comment, the CR before the LF is dropped, and the
  // space before v is trimmed.
  EXPECT_EQ(LoadText("# k=1\n   \t\n  #x=2\nk= v\r\n\n"), (Entries{{"k", "v"}}));
}

TEST(KeyValueFileTest, GarbageLinesGiveNoEntries) {
  // Only ok=1 survives. Lines with an empty key, with no '=', or made of escapes and control bytes
  // add nothing.
  EXPECT_EQ(LoadText("=novalue\n&&&\n====\nkeyonly\n%%%\n\x01\x02\n\x7f=\nok=1"),
            (Entries{{"ok", "1"}}));
}

TEST(KeyValueFileTest, AByteFFEndsNoLine) {
  // 0xFF is a character of Windows-1252 text; carriage returns before a line feed and NUL
  // bytes are dropped.
  const std::string text =
      "A=caf\xff"
      "B=1\r\nC=2\0"
      "3\n\xff\xff=\xff"s;
  // Because 0xFF doesn't end a line, A's value runs on to the CRLF. The NUL inside C's value is
  // removed, giving "23". 0xFF bytes work both as a key and as a value.
  EXPECT_EQ(LoadText(text), (Entries{{"A",
                                      "caf\xff"
                                      "B=1"},
                                     {"C", "23"},
                                     {"\xff\xff", "\xff"}}));
}

// A file an editor of another system saved reads as the same settings: a byte-order mark
// before the first key, and lines ended by CRLF or a carriage return alone.
TEST(KeyValueFileTest, LineEndsAndAByteOrderMarkOfOtherEditors) {
  // The same settings are written three ways: with LF ends, with a byte-order mark and CRLF ends,
  // and with bare CRs. The last includes an empty line ("\r\r") and has no final line end.
  const Entries settings = {{"gps:port", "/dev/ttyS0"}, {"units:depth", "2"}, {"view:name", "a b"}};
  for (const std::string& text :
       {"gps:port=%2fdev%2fttyS0\nunits:depth=2\nview:name=a+b\n"s,
        "\xEF\xBB\xBFgps:port=%2fdev%2fttyS0\r\nunits:depth=2\r\nview:name=a+b\r\n"s,
        "gps:port=%2fdev%2fttyS0\runits:depth=2\r\rview:name=a+b"s}) {
    EXPECT_EQ(LoadText(text), settings) << text;
  }
}

TEST(KeyValueFileTest, OverlongLineIsSkippedAndReadingGoesOn) {
  // A line of exactly kMaxLine characters is kept whole, while the 1 MiB line before it is skipped
  // without losing the line after it.
  const std::string longest = "k=" + std::string(CKeyValueFile::kMaxLine - 2, 'x');
  const std::string text =
      "before=1\nlost=" + std::string(1 << 20, 'y') + "\n" + longest + "\nafter=2\n";
  const Entries entries = LoadText(text);
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.at("before"), "1");
  EXPECT_EQ(entries.at("after"), "2");
  EXPECT_EQ(entries.at("k").size(), CKeyValueFile::kMaxLine - 2);
}

TEST(KeyValueFileTest, SavesInKeyOrderWithoutEmptyEntries) {
  vd::test::TempDir dir;
  CKeyValueFile file;
  // Traced against the expected text: the empty value and the empty key are not written. Keys sort
  // bytewise, so "a:x" comes before "a[1]" (':' is 0x3A, '[' is 0x5B). -1 is written as
  // 0xffffffff, and the two raw bytes become lowercase hex.
  file.Set("b", "two words");
  file.Set("a:x", "a=b&c");
  file.Set("a[1]", "y");
  file.Set("empty", "");
  file.Set("", "no key");
  file.SetInt("n", -1);
  file.SetBytes("raw", "\x01\xab", 2);
  ASSERT_TRUE(file.Save(dir.File("out.ini")));
  std::string text;
  ASSERT_TRUE(vd::os::ReadWholeFile(dir.File("out.ini"), text));
  EXPECT_EQ(text, "a:x=a%3db%26c\na[1]=y\nb=two+words\nn=0xffffffff\nraw=01ab\n");

  CKeyValueFile back;
  ASSERT_TRUE(back.Load(dir.File("out.ini")));
  EXPECT_EQ(back.GetStringOr("a:x", ""), "a=b&c");
  // 0xffffffff comes back as -1 because only its low 32 bits are kept.
  EXPECT_EQ(back.GetInt("n", 0), -1);
  EXPECT_FALSE(back.Has("empty"));
  // Save makes no folders, so a path under a missing folder fails.
  EXPECT_FALSE(file.Save(dir.File("missing/out.ini")));
}

TEST(KeyValueFileTest, MissingFileFailsToLoad) {
  vd::test::TempDir dir;
  CKeyValueFile file;
  // A failed load leaves the entries empty.
  EXPECT_FALSE(file.Load(dir.File("none.ini")));
  EXPECT_TRUE(file.entries().empty());
}

// Read as C integers: 0x means hex, a leading 0 means octal (010 is 8), and a sign is allowed.
// Only the low 32 bits are kept, so 2^32 + 1 gives 1. Text after the digits is ignored. No digits,
// or a number too large even for 64 bits, gives the default 77.
TEST(KeyValueFileTest, ReadsIntegersAsC) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"0xff", 255},  {"1", 1},           {"010", 8},
      {"-1", -1},     {"0xffffffff", -1}, {"0x80000000", INT_MIN},
      {"-0x10", -16}, {"4294967297", 1},  // low 32 bits
      {"12abc", 12},  {"abc", 77},        {"99999999999999999999", 77},
  };
  for (const auto& c : cases) {
    CKeyValueFile file;
    file.Set("k", c.text);
    EXPECT_EQ(file.GetInt("k", 77), c.value) << c.text;
  }
  EXPECT_EQ(CKeyValueFile().GetInt("k", 77), 77);
}

TEST(KeyValueFileTest, ReadsDoublesAndBytes) {
  CKeyValueFile file;
  file.Set("d", "2.5e3");
  file.Set("bad", "x1");
  file.Set("hex", "0a0B0cZZ0d");
  // "x1" can't be read as a number, so the default 7 is returned, the same as for a missing key.
  EXPECT_EQ(file.GetDouble("d", 0), 2500.0);
  EXPECT_EQ(file.GetDouble("bad", 7), 7.0);
  EXPECT_EQ(file.GetDouble("none", 7), 7.0);

  unsigned char buffer[5] = {9, 9, 9, 9, 9};
  // Pairs of either case are read until ZZ, so three bytes are stored and the last two 9s stay
  // untouched. A limit of 2 caps the count, and a missing key gives 0.
  EXPECT_EQ(file.GetBytes("hex", buffer, 5), 3);  // stops at the pair that is not hexadecimal
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "\x0a\x0b\x0c\x09\x09");
  EXPECT_EQ(file.GetBytes("hex", buffer, 2), 2);
  EXPECT_EQ(file.GetBytes("none", buffer, 5), 0);
}

}  // namespace
