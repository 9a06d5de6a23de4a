#include "platform/os/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace vd::os {
namespace {

TEST(Codepage, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = Cp1252ToUtf8(all);
  EXPECT_EQ(Utf8ToCp1252(utf8), all);
  // The undefined bytes become the C1 controls of the same value.
  EXPECT_NE(utf8.find("\xC2\x81"), std::string::npos);
  EXPECT_NE(utf8.find("\xC2\x9D"), std::string::npos);
}

TEST(Codepage, Characters) {
  struct Case {
    const char* utf8;
    const char* cp1252;
  };
  const Case cases[] = {
      {"\xE2\x82\xAC", "\x80"},        // euro sign
      {"\xE2\x84\xA2", "\x99"},        // trade mark
      {"\xC5\x92", "\x8C"},            // OE ligature
      {"\xC5\xB8", "\x9F"},            // Y with diaeresis
      {"\xC3\xA9", "\xE9"},            // e acute
      {"\xC2\xB0", "\xB0"},            // degree sign
      {"\xC2\xA0", "\xA0"},            // no-break space
      {"N 12\xC2\xB0", "N 12\xB0"},    // mixed with ASCII
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
  }
}

TEST(Codepage, UnrepresentableAndMalformedBecomeQuestionMarks) {
  struct Case {
    std::string utf8;
    std::string cp1252;
  };
  const Case cases[] = {
      {"a\xE6\xB5\xB7z", "a?z"},            // CJK character
      {"\xF0\x9F\x98\x80", "?"},            // emoji
      {"\xC2\x80", "?"},                    // C1 control that Windows-1252 puts to other use
      {"a\x80z", "a?z"},                    // lone continuation byte
      {"\xE2\x82" "A", "??A"},              // truncated sequence: one '?' per byte
      {"\xC0\xAF", "??"},                   // overlong form of '/'
      {"\xED\xA0\x80", "???"},              // UTF-16 surrogate
      {"\xF4\x90\x80\x80", "????"},         // beyond U+10FFFF
      {"\xE2\x82", "??"},                   // sequence cut by the end of the text
      {std::string("\0\xFF", 2), std::string("\0?", 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << testing::PrintToString(c.utf8);
}

// UTF-16 for text the code page cannot hold: only well-formed UTF-8 with such a character needs
// it, and it comes back unchanged.
TEST(Codepage, Utf16KeepsWhatTheCodePageLacks) {
  struct Case {
    std::string utf8;
    bool needs;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"", false, u""},
      {":x", false, u":x"},
      {"Caf\xC3\xA9 \xE2\x82\xAC", false, u"Caf\u00E9 \u20AC"},  // all in the code page
      {"\xC2\x80", true, u"\u0080"},                               // C1 control put to other use
      {"a\xE6\xB5\xB7z", true, u"a\u6D77z"},                        // CJK character
      {"\xE2\x86\x92 Caf\xC3\xA9", true, u"\u2192 Caf\u00E9"},         // lacked, then held
      {"\xF0\x9F\x98\x80", true, u"\U0001F600"},                   // beyond 16 bits: a pair
      {"\xE6\xB5\xB7\x80", false, u"\u6D77\uFFFD"},                 // not UTF-8 throughout
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(NeedsUtf16(c.utf8), c.needs);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    if (c.needs) { EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8); }
  }
  // Surrogates that are not a pair.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xD800)}), "a\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00), u'b'}), "\xEF\xBF\xBD" "b");
}

// UTF-8 shows itself by its sequences; Windows-1252 text by accented letters that stand alone.
TEST(Codepage, ScanTellsUtf8FromTheCodePage) {
  constexpr size_t kNone = std::string_view::npos;
  struct Case {
    const char* text;
    size_t multibyte, broken;
  };
  const Case cases[] = {
      {"plain text", kNone, kNone},
      {"caf\xC3\xA9 \xC3\xA9t\xC3\xA9", 3, kNone},  // UTF-8
      {"caf\xE9 \xE9t\xE9", kNone, 3},                // the same names in the code page
      {"\xE2\x9B\xB5 \xF0\x9F\x8C\x8A", 0, kNone},  // three and four bytes
      {"a\xC3\xA9 b\xE9", 1, 5},                     // both: not UTF-8 all through
      {"b\xE9 a\xC3\xA9", 4, 1},
      {"\xC3", kNone, 0},                             // cut inside its character
      {"\xC0\xAF \xED\xA0\x80", kNone, 0},          // overlong and a surrogate
  };
  for (const Case& c : cases) {
    const Utf8Scan scan = ScanUtf8(c.text);
    EXPECT_EQ(scan.first_multibyte, c.multibyte) << c.text;
    EXPECT_EQ(scan.first_broken, c.broken) << c.text;
  }
}

}  // namespace
}  // namespace vd::os
