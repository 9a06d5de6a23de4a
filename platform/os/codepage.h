#pragma once
// Conversion between UTF-8, the text of this program, and Windows-1252, the code page of stored
// formats that keep single-byte text on disk.
#include <string>
#include <string_view>

namespace vd::os {

// Every byte has a character: the five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) become the C1 controls of the same value, so Utf8ToCp1252 gives the bytes back.
std::string Cp1252ToUtf8(std::string_view bytes);
// The same into out, reusing its room (a reader filling the fields of many objects).
void Cp1252ToUtf8(std::string_view bytes, std::string& out);

// Characters with no Windows-1252 byte become '?', and so does each byte that is not part of a
// well-formed UTF-8 sequence.
std::string Utf8ToCp1252(std::string_view utf8);

// Well-formed UTF-8 holding a character that Windows-1252 has no byte for: single-byte text
// would lose it, UTF-16 keeps it.
bool NeedsUtf16(std::string_view utf8);
// Where text of unknown encoding shows itself as UTF-8: the offset of its first character of
// more than one byte in well-formed UTF-8, and of its first byte that is part of no well-formed
// sequence (std::string_view::npos when there is none). Text with the first and without the
// second is UTF-8 all through; Windows-1252 text hardly ever is (its accented letters stand
// alone, where UTF-8 needs a lead byte followed by continuation bytes).
struct Utf8Scan {
  size_t first_multibyte;
  size_t first_broken;
};
Utf8Scan ScanUtf8(std::string_view bytes);

// UTF-8 to UTF-16 and back. A byte that is not part of a well-formed UTF-8 sequence, and a
// surrogate that is not part of a pair, become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace vd::os
