/*
 * Checks that ParseDateYmd turns several date layouts into a YYYYMMDD-style number, and that the
 * day and seconds clocks fall between two system-clock readings.
 */
#include "core/time_utils.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(TimeUtilsTest, ParsesEditionDates) {
  // "1/2/x9" gives 102 (month 1 times 100 plus day 2) because the unreadable year adds nothing,
  // while overflowing digits give 0.
  const std::pair<const char*, int> cases[] = {
      {"12/25/2009", 20091225},
      {"1/2/2010", 20100102},
      {"01/02/2010 extra", 20100102},
      {"20091225", 20091225},
      {"2009-12-25", 20091225},
      {"ed. 7", 7},
      {"1/2/x9", 102},
      {"", 0},
      {"99999999999", 0},  // too large
      {"1/2/99999999999", 0},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseDateYmd(text), expected) << text;
}

TEST(TimeUtilsTest, ClocksAgreeWithTheSystemClock) {
  // Read between two readings of the system clock, however long the machine takes between them.
  const int64_t before = static_cast<int64_t>(std::time(nullptr));
  const int64_t day = GetDayNumber();
  const double seconds = GetSystemTimeSeconds();
  const int64_t after = static_cast<int64_t>(std::time(nullptr));
  // A system time of 1,000,000,000 gives day 11574.
  EXPECT_GE(day, before / 86400);
  EXPECT_LE(day, after / 86400);
  EXPECT_GE(seconds, static_cast<double>(before) + 11644473600.0);
  // Adding 1 to after leaves room for the fraction of its last whole second.
  EXPECT_LT(seconds, static_cast<double>(after + 1) + 11644473600.0);
}

}  // namespace
