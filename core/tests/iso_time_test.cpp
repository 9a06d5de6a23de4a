/*
 * Checks three functions: ParseIsoTime, a lenient reader that returns seconds since 1970 UTC and 0
 * for text it can't use; ParseWholeIsoTime, a strict reader that returns nullopt unless the whole
 * text is one valid time; and FormatIsoTime, which writes whole seconds in UTC. The strict reader
 * must agree with the lenient one on every text it accepts. The formatter is compared with
 * gmtime_r and strftime over a sweep of times, and its output is read back.
 */
#include "core/iso_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

TEST(IsoTimeTest, Parse) {
  struct Case {
    const char* text;
    double seconds;
  };
  // 951827696 is 11016 days (30 years to 2000, plus 59 days) times 86400, plus 12 h, 34 min and 56
  // s. A zone east of UTC subtracts its offset (+02:00 gives -7200), and a zone west adds it
  // (-05:30 gives +19800). Malformed zones are ignored and the time is read as UTC. Month 13 of
  // 1969 becomes January 1970, giving 0.
  const Case cases[] = {
      {"1970-01-02T00:00:00Z", 86400},
      {"1970-01-01T00:00:00", 0},
      {"2000-02-29T12:34:56Z", 951827696},
      {"2038-01-19T03:14:08Z", 2147483648.0},
      {"1969-12-31T23:59:59Z", -1},
      {"2000-02-29T12:34:56+02:00", 951827696 - 7200},
      {"2000-02-29T12:34:56-05:30", 951827696 + 19800},
      {"2000-02-29T12:34:56+0530", 951827696 - 19800},
      {"2000-02-29T12:34:56-08", 951827696 + 28800},
      {"2000-02-29T12:34:56.25Z", 951827696.25},
      {"2000-02-29T12:34:56,5+01:00", 951827696.5 - 3600},
      {"2000-02-29T12:34:56.125", 951827696.125},
      // The zone must be well formed to count.
      {"2000-02-29T12:34:56+2", 951827696},
      {"2000-02-29T12:34:56+25:00", 951827696},
      {"2000-02-29T12:34:56 +02:00", 951827696},
      // Fields beyond their range carry over.
      {"1969-13-01T00:00:00Z", 0},
      {"1970-01-01T00:00:86400Z", 86400},
      {" 1970-1-2T0:0:0Z", 86400},
      // Fewer than six numbers.
      {"2000-02-29", 0},
      {"2000-02-29T12:34", 0},
      {"2000-02-29 12:34:56", 0},
      {"", 0},
      {"yesterday", 0},
      {"99999999999-01-01T00:00:00Z", 0},
  };
  for (const Case& c : cases) {
    // EXPECT_DOUBLE_EQ allows the small rounding that fractional seconds can carry.
    EXPECT_DOUBLE_EQ(ParseIsoTime(c.text), c.seconds) << c.text;
  }
}

// A time a file holds is one whole date and time, or none: a date alone, a field out of its
// range or text after the zone is not read as a time of some other day.
TEST(IsoTimeTest, WholeTimesOnly) {
  // 23:59:60 is accepted, as is 29 February in the leap year 2000.
  const char* whole[] = {
      "2020-06-01T10:00:00Z",      "2020-06-01T10:00:00",        "2020-06-01T10:00:00.123Z",
      "2020-06-01T10:00:00,5",     "2020-06-01T10:00:00+02:00",  "2020-06-01T10:00:00-0530",
      "2020-06-01T10:00:00+08",    "2000-02-29T23:59:60Z",       "1970-01-01T00:00:00Z",
  };
  for (const char* text : whole) {
    const std::optional<double> seconds = ParseWholeIsoTime(text);
    ASSERT_TRUE(seconds) << text;
    EXPECT_DOUBLE_EQ(*seconds, ParseIsoTime(text)) << text;
  }
  // Rejected texts include single-digit fields, 29 February 2021, 31 April, hour 24, minute 60,
  // second 61, a dot with no digits, text after Z, zone hour 25, an unfinished zone, and spaces
  // before the zone or the text.
  const char* not_whole[] = {
      "2020-06-01",                "10:00:00",                   "2020-06-01 10:00:00",
      "2020-06-01T10:00",          "2020-6-1T10:00:00Z",         "2020-13-01T10:00:00Z",
      "2021-02-29T10:00:00Z",      "2020-04-31T10:00:00Z",       "2020-06-01T24:00:00Z",
      "2020-06-01T10:60:00Z",      "2020-06-01T10:00:61Z",       "2020-06-01T10:00:00.Z",
      "2020-06-01T10:00:00Zjunk",  "2020-06-01T10:00:00+25:00",  "2020-06-01T10:00:00+02:",
      "2020-06-01T10:00:00 Z",     " 2020-06-01T10:00:00Z",      "",
  };
  for (const char* text : not_whole) {
    EXPECT_EQ(ParseWholeIsoTime(text), std::nullopt) << text;
  }
}

TEST(IsoTimeTest, FormatMatchesTheCLibraryAndReadsBack) {
  // Fractions round toward the earlier second: 86400.9 gives day two at 00:00:00, and -0.5 gives
  // 23:59:59 of the day before. Times outside the range clamp to year 9999 or year 0000.
  EXPECT_EQ(FormatIsoTime(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatIsoTime(86400.9), "1970-01-02T00:00:00Z");
  EXPECT_EQ(FormatIsoTime(-0.5), "1969-12-31T23:59:59Z");
  EXPECT_EQ(FormatIsoTime(1e300), "9999-12-31T23:59:59Z");
  EXPECT_EQ(FormatIsoTime(-1e300), "0000-01-01T00:00:00Z");
  // The step is 7777777 plus t % 97. In C++ the remainder takes the sign of t, so steps before
  // 1970 are slightly shorter, which varies the times of day that are hit.
  for (int64_t t = -4102444800; t < 7258118400; t += 7777777 + t % 97) {
    time_t value = static_cast<time_t>(t);
    tm utc{};
    ASSERT_NE(gmtime_r(&value, &utc), nullptr);
    char expected[32];
    strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", &utc);
    ASSERT_EQ(FormatIsoTime(static_cast<double>(t)), expected);
    // Reading the formatted text must give back exactly t.
    ASSERT_EQ(ParseIsoTime(expected), static_cast<double>(t));
  }
}

}  // namespace
