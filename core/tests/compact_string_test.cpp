/*
 * Checks that CompactString, one pointer wide, holds any text exactly and stays correct through
 * copying, moving and every kind of assignment.
 */
#include "core/compact_string.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using vd::CompactString;

TEST(CompactString, HoldsAnyTextInOnePointer) {
  static_assert(sizeof(CompactString) == sizeof(void*));
  // The texts run from empty through an embedded nul (length 10 given, so the nul stays) to 100000
  // bytes.
  for (const std::string& text :
       {std::string(), std::string("a"), std::string("Anchorage, good holding"),
        std::string("nul\0inside", 10), std::string(100000, 'x')}) {
    const CompactString held(text);
    EXPECT_EQ(held.size(), text.size());
    EXPECT_EQ(held.empty(), text.empty());
    EXPECT_EQ(std::string(held), text);
    EXPECT_EQ(held.c_str()[held.size()], '\0');  // a C string for callers that want one
    EXPECT_TRUE(held == text);
  }
}

TEST(CompactString, CopiesMovesAndTakesItsOwnText) {
  CompactString a("harbour");
  CompactString b = a;
  a = "quay";
  EXPECT_EQ(b.view(), "harbour");
  EXPECT_EQ(a.view(), "quay");

  CompactString moved = std::move(b);
  EXPECT_EQ(moved.view(), "harbour");

  // The text assigned may lie in the block it replaces.
  moved = moved.view().substr(3);
  // "harbour" from offset 3 is "bour".
  EXPECT_EQ(moved.view(), "bour");
  // Self-assignment must leave the text as it was.
  moved = moved;
  EXPECT_EQ(moved.view(), "bour");

  moved = "";
  EXPECT_TRUE(moved.empty());
  EXPECT_STREQ(moved.c_str(), "");
  a.clear();
  // A cleared string joins as empty text.
  EXPECT_EQ(a + "x", "x");
  EXPECT_EQ(std::string("link\n") + CompactString("text"), "link\ntext");
}

}  // namespace
