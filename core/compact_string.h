#pragma once
// A text held in one pointer: null while empty, else a block of the heap with the text's length
// and bytes (and a nul after them). For texts that most objects leave empty and that a million
// objects carry, such as a mark's comment and link: a std::string takes 32 bytes even when
// empty, this takes 8.
//
// It reads as a std::string_view and converts to a std::string; what edits a text in place
// works on a std::string and assigns it back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace vd {

class CompactString {
 public:
  CompactString() noexcept = default;
  CompactString(std::string_view text) { Assign(text); }  // NOLINT: converts as a string does
  CompactString(const std::string& text) : CompactString(std::string_view(text)) {}  // NOLINT
  CompactString(const char* text) : CompactString(std::string_view(text)) {}  // NOLINT
  CompactString(const CompactString& other) : CompactString(other.view()) {}
  CompactString(CompactString&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  ~CompactString() { Free(block_); }

  CompactString& operator=(const CompactString& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }
  CompactString& operator=(CompactString&& other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  CompactString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  CompactString& operator=(const std::string& text) { return *this = std::string_view(text); }
  CompactString& operator=(const char* text) { return *this = std::string_view(text); }

  bool empty() const noexcept { return block_ == nullptr; }
  std::size_t size() const noexcept { return block_ ? Length(block_) : 0; }
  // Nul-ended; "" while empty.
  const char* data() const noexcept { return block_ ? block_ + kHead : ""; }
  const char* c_str() const noexcept { return data(); }
  const char* begin() const noexcept { return data(); }
  const char* end() const noexcept { return data() + size(); }
  std::string_view view() const noexcept { return {data(), size()}; }
  std::string str() const { return std::string(view()); }
  bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
  // As std::string's: npos when not found.
  std::size_t find(std::string_view part, std::size_t from = 0) const noexcept {
    return view().find(part, from);
  }
  void clear() noexcept {
    Free(block_);
    block_ = nullptr;
  }

  operator std::string_view() const noexcept { return view(); }  // NOLINT
  operator std::string() const { return str(); }                  // NOLINT

  friend bool operator==(const CompactString& a, std::string_view b) noexcept {
    return a.view() == b;
  }
  friend std::string operator+(std::string a, const CompactString& b) {
    a.append(b.view());
    return a;
  }
  friend std::string operator+(const CompactString& a, std::string_view b) {
    std::string joined(a.view());
    joined.append(b);
    return joined;
  }

 private:
  // The block: the length in 4 bytes, then the bytes and a nul.
  static constexpr std::size_t kHead = sizeof(uint32_t);
  static std::size_t Length(const char* block) noexcept;
  static void Free(char* block) noexcept;
  void Assign(std::string_view text);

  char* block_ = nullptr;
};

}  // namespace vd
