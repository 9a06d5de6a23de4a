/*
 * Converts text between Windows-1252, UTF-8 and UTF-16 through one strict UTF-8 decoder and one
 * encoder. Bytes 0x80..0x9F map through a 32-entry table, every other single byte maps to the code
 * point of the same value, and the reverse direction searches that table. The two Windows-1252
 * conversions copy all-ASCII input unchanged. Malformed UTF-8 becomes '?' on its way to
 * Windows-1252 and U+FFFD on its way to UTF-16.
 */
#include "platform/os/codepage.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace vd::os {
namespace {

// Code points of the bytes 0x80..0x9F; the undefined bytes keep their own value.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

// ASCII bytes mean the same in all three encodings, so callers use this to skip decoding
// altogether.
bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Picks 1 to 4 bytes by range; U+20AC (from byte 0x80) is below 0x10000, so it gives E2, then
// 0x80|0x02 = 82, then 0x80|0x2C = AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the well-formed sequence at s[i] (no overlong forms, surrogates or values above
// U+10FFFF) and returns its length, or 0 when the lead byte does not start one.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  const uint8_t lead = byte(i);
  size_t len;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are refused as leads because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    len = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    len = 3;
    cp = lead & 0x0F;
    // Narrowing the second byte refuses overlong three-byte forms (E0 80..9F) and UTF-16
    // surrogates (ED A0..BF).
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    len = 4;
    cp = lead & 0x07;
    // F0 with 80..8F would be overlong, and F4 with 90 or above would go past U+10FFFF.
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The length check comes first so byte(i + 1) stays in range; a sequence cut off at the end
  // returns 0.
  if (s.size() - i < len || byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  // For C3 A9, cp starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9 with length 2.
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  return len;
}

// The Windows-1252 byte of the code point, none when it has none.
std::optional<char> Cp1252Byte(char32_t cp) {
  // The table also holds the undefined bytes as their own values, so 0x81 finds index 1 and
  // returns to 0x81; U+2026 sits at index 6 and gives 0x85.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  const auto* end = std::end(kHighControls);
  const auto* it = std::find(std::begin(kHighControls), end, cp);
  if (it == end) return std::nullopt;
  return static_cast<char>(0x80 + (it - kHighControls));
}

char ToCp1252(char32_t cp) { return Cp1252Byte(cp).value_or('?'); }

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
  std::string out;
  Cp1252ToUtf8(bytes, out);
  return out;
}

void Cp1252ToUtf8(std::string_view bytes, std::string& out) {
  if (IsAscii(bytes)) {
    out.assign(bytes);
    return;
  }
  out.clear();
  // Half again the size: each ASCII byte stays one byte, and the others take two or three.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    // Only 0x80..0x9F need the table; 0xA0..0xFF are already the Latin-1 code points of the same
    // value.
    AppendUtf8(out, b >= 0x80 && b <= 0x9F ? kHighControls[b - 0x80] : char32_t{b});
  }
}

std::string Utf8ToCp1252(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    if (static_cast<uint8_t>(utf8[i]) < 0x80) {
      out += utf8[i++];
      continue;
    }
    char32_t cp;
    const size_t len = DecodeUtf8(utf8, i, cp);
    // A malformed sequence costs one '?' and one byte, so decoding tries again at the very next
    // byte.
    out += len ? ToCp1252(cp) : '?';
    i += len ? len : 1;
  }
  return out;
}

bool NeedsUtf16(std::string_view utf8) {
  if (IsAscii(utf8)) return false;
  bool beyond = false;
  for (size_t i = 0; i < utf8.size();) {
    if (static_cast<uint8_t>(utf8[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const size_t len = DecodeUtf8(utf8, i, cp);
    if (len == 0) return false;  // not UTF-8: kept as single-byte text has always kept it
    // The scan goes on after a character outside Windows-1252, so a later malformed sequence still
    // gives false.
    beyond = beyond || !Cp1252Byte(cp);
    i += len;
  }
  return beyond;
}

Utf8Scan ScanUtf8(std::string_view bytes) {
  // Both offsets start at npos; once both are found the loop stops, since later bytes can lower
  // neither minimum.
  Utf8Scan scan{std::string_view::npos, std::string_view::npos};
  for (size_t i = 0; i < bytes.size();) {
    if (static_cast<uint8_t>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    const size_t len = DecodeUtf8(bytes, i, cp);
    if (len == 0) {
      scan.first_broken = std::min(scan.first_broken, i);
      if (scan.first_multibyte != std::string_view::npos) break;
      ++i;
      continue;
    }
    scan.first_multibyte = std::min(scan.first_multibyte, i);
    if (scan.first_broken != std::string_view::npos) break;
    i += len;
  }
  return scan;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = static_cast<uint8_t>(utf8[i]);
    size_t len = 1;
    if (cp >= 0x80) {
      len = DecodeUtf8(utf8, i, cp);
      if (len == 0) {
        // A malformed byte becomes one U+FFFD, and decoding resumes at the next byte.
        cp = kReplacement;
        len = 1;
      }
    }
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its top ten bits give D83D and its low ten bits give DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // Three bytes per unit is enough: a single unit needs at most three, and a pair of two units
  // needs four.
  out.reserve(utf16.size() * 3);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    // A high surrogate combines only with a low one right after it; any other surrogate becomes
    // U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace vd::os
