#pragma once
// Bitmap (".bmp") files for tests, written byte by byte: a header that states any size, so
// that a few bytes can claim a huge image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace vd::test {

// A 24-bit bitmap stating width x height pixels (a negative height: rows top-down), its
// pixels grey. `size` is the file's length; 0: as long as the stated pixels need, so that the
// whole image is in the file.
inline std::string BitmapFile(int32_t width, int32_t height, size_t size = 0) {
  constexpr size_t kHeader = 54;
  const uint64_t row = (uint64_t(width < 0 ? 0 : width) * 3 + 3) / 4 * 4;
  const uint64_t rows = height < 0 ? -int64_t(height) : height;
  if (size == 0) size = kHeader + size_t(row * rows);
  std::string bytes(size, '\x80');
  const auto put = [&](size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put(2, uint32_t(size));
  put(6, 0);
  put(10, kHeader);  // where the pixels start
  put(14, 40);       // the info header's size
  put(18, uint32_t(width));
  put(22, uint32_t(height));
  put(26, 1 | (24 << 16));  // one plane, 24 bits a pixel
  for (size_t at = 30; at < kHeader; at += 4) put(at, 0);  // no compression, default palette
  return bytes;
}

}  // namespace vd::test
