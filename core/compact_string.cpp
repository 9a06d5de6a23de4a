/*
 * Stores and frees the heap block behind a CompactString: a 4-byte length, the bytes and a nul,
 * made with malloc and released with free, while an empty text keeps no block at all.
 */
#include "core/compact_string.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace vd {

std::size_t CompactString::Length(const char* block) noexcept {
  uint32_t length;
  std::memcpy(&length, block, kHead);
  return length;
}

void CompactString::Free(char* block) noexcept { std::free(block); }

void CompactString::Assign(std::string_view text) {
  // The length head holds only 32 bits, so a longer text is refused before anything is allocated
  // or freed.
  if (text.size() > std::numeric_limits<uint32_t>::max()) {
    throw std::length_error("text too long");
  }
  char* block = nullptr;
  if (!text.empty()) {
    // Made before the old block goes: the text may lie in it.
    block = static_cast<char*>(std::malloc(kHead + text.size() + 1));
    if (!block) throw std::bad_alloc();
    const auto length = static_cast<uint32_t>(text.size());
    std::memcpy(block, &length, kHead);
    std::memcpy(block + kHead, text.data(), text.size());
    block[kHead + text.size()] = '\0';
  }
  Free(block_);
  block_ = block;
}

}  // namespace vd
