/*
 * Converts between ISO 8601 date-time text and seconds since 1970 UTC held as a double. Both
 * parsers turn the date fields into a day count with DaysFromCivil, add the time of day and
 * subtract the zone offset; FormatIsoTime goes back through CivilFromDays. ParseWholeIsoTime
 * insists on fixed-width fields within their ranges, while ParseIsoTime reads free integers and
 * lets out-of-range values carry over.
 */
#include "core/iso_time.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "platform/os/numbers.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr double kFirstSecond = -62167219200.0;  // 0000-01-01T00:00:00Z
constexpr double kLastSecond = 253402300799.0;   // 9999-12-31T23:59:59Z

// Rounds toward negative infinity, so a remainder taken with it is never negative: FloorDiv(-7, 2)
// is -4 where plain division gives -3.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date; the month may lie outside 1..12.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // Folds the month into 1..12 by moving whole years (13 becomes January of the next year, 0
  // December of the one before), then counts years from March so the leap day ends a year:
  // 1970-01-01 reaches era 4 and day of era 135080, and 4 * 146097 + 135080 - 719468 is 0.
  year += FloorDiv(month - 1, 12);
  month = month - 1 - 12 * FloorDiv(month - 1, 12) + 1;
  year -= month <= 2;
  const int64_t era = FloorDiv(year, 400);
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

struct CivilDate {
  int64_t year, month, day;
};

CivilDate CivilFromDays(int64_t days) {
  // Undoes DaysFromCivil: day 0 yields era 4, year of era 369, month index 10 and so month 1, day
  // 1, and year 369 + 1600 + 1 = 1970, the +1 because January belongs to the March-based year
  // before.
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return {year_of_era + era * 400 + (month <= 2), month, day};
}

// A number that fits an int, as "%d" reads it.
bool ReadInt(std::string_view& text, int64_t& out) {
  size_t used = 0;
  // Values beyond the int range fail; on success the digits used are taken off the text.
  if (!vd::os::ParseInt64(text, out, 10, &used) || out < INT_MIN || out > INT_MAX) return false;
  text.remove_prefix(used);
  return true;
}

bool ReadDigits(std::string_view& text, size_t count, int64_t& out) {
  if (text.size() < count) return false;
  out = 0;
  for (size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    out = out * 10 + (text[i] - '0');
  }
  text.remove_prefix(count);
  return true;
}

// Seconds to subtract to get UTC: the zone at the start of `text`, 0 for "Z" or none.
int64_t ZoneOffsetSeconds(std::string_view text) {
  // A malformed or out-of-range offset counts as no zone. "-05:30" gives -19800, so subtracting it
  // adds five and a half hours; "+05" alone gives 18000 with minutes taken as 0.
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return 0;
  const int sign = text[0] == '-' ? -1 : 1;
  text.remove_prefix(1);
  int64_t hours = 0, minutes = 0;
  if (!ReadDigits(text, 2, hours)) return 0;
  if (!text.empty() && text[0] == ':') text.remove_prefix(1);
  if (!ReadDigits(text, 2, minutes)) minutes = 0;
  if (hours > 23 || minutes > 59) return 0;
  return sign * (hours * 3600 + minutes * 60);
}

int64_t DaysInMonth(int64_t year, int64_t month) {
  static constexpr int8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Month must be 1..12 to index the table; February has 29 days in 2000 but 28 in 1900.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// Two digits holding a number within first..last, taken off the text.
bool TakeField(std::string_view& text, int64_t first, int64_t last, int64_t& out) {
  return ReadDigits(text, 2, out) && out >= first && out <= last;
}

bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text[0] != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<double> ParseWholeIsoTime(std::string_view text) {
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The chain stops at the first failing step, so DaysInMonth only sees a month already checked to
  // be 1..12. Second 60 passes and simply carries into the next minute in the sum below.
  if (!ReadDigits(text, 4, year) || !TakeChar(text, '-') || !TakeField(text, 1, 12, month) ||
      !TakeChar(text, '-') || !TakeField(text, 1, DaysInMonth(year, month), day) ||
      !TakeChar(text, 'T') || !TakeField(text, 0, 23, hour) || !TakeChar(text, ':') ||
      !TakeField(text, 0, 59, minute) || !TakeChar(text, ':') || !TakeField(text, 0, 60, second)) {
    return std::nullopt;
  }
  double fraction = 0;
  if (!text.empty() && (text[0] == '.' || text[0] == ',')) {
    text.remove_prefix(1);
    const size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    if (digits == 0) return std::nullopt;
    // Digits are folded from the last one: ".25" gives (0 + 5) / 10 = 0.5, then (0.5 + 2) / 10 =
    // 0.25.
    for (size_t i = digits; i-- > 0;) fraction = (fraction + (text[i] - '0')) / 10;
    text.remove_prefix(digits);
  }
  int64_t zone = 0;  // seconds east of UTC
  // Only a lone "Z" means UTC; "Z" followed by anything fails the sign test. After the hours,
  // either nothing or two minute digits (colon optional) must end the text.
  if (!text.empty() && text != "Z") {
    if (text[0] != '+' && text[0] != '-') return std::nullopt;
    const int64_t sign = text[0] == '-' ? -1 : 1;
    text.remove_prefix(1);
    int64_t zone_hours = 0, zone_minutes = 0;
    if (!TakeField(text, 0, 23, zone_hours)) return std::nullopt;
    if (!text.empty()) {
      TakeChar(text, ':');
      if (!TakeField(text, 0, 59, zone_minutes) || !text.empty()) return std::nullopt;
    }
    zone = sign * (zone_hours * 3600 + zone_minutes * 60);
  }
  const int64_t seconds = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 +
                          minute * 60 + second - zone;
  return static_cast<double>(seconds) + fraction;
}

std::string FormatIsoTime(double seconds_since_1970) {
  // NaN formats as the epoch; infinities and far values are clamped to years 0 and 9999. Flooring
  // keeps negative times in the right second: -0.5 becomes -1, day -1 and second of day 86399,
  // written 1969-12-31T23:59:59Z.
  double seconds = std::isnan(seconds_since_1970) ? 0 : seconds_since_1970;
  const auto whole =
      static_cast<int64_t>(std::floor(std::clamp(seconds, kFirstSecond, kLastSecond)));
  const int64_t days = FloorDiv(whole, kSecondsPerDay);
  const int64_t second_of_day = whole - days * kSecondsPerDay;
  const CivilDate date = CivilFromDays(days);
  return vd::os::FormatC(
      "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(date.year), static_cast<int>(date.month),
      static_cast<int>(date.day), static_cast<int>(second_of_day / 3600),
      static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
}

double ParseIsoTime(std::string_view text) {
  // Separators expected before fields 1..5; a missing one, or a field ReadInt rejects, makes the
  // whole result 0.
  static constexpr char kSeparators[] = "--T::";
  int64_t field[6];  // year, month, day, hour, minute, second
  for (int i = 0; i < 6; ++i) {
    if (i > 0) {
      if (text.empty() || text[0] != kSeparators[i - 1]) return 0;
      text.remove_prefix(1);
    }
    if (!ReadInt(text, field[i])) return 0;
  }
  double fraction = 0;
  // A fraction needs a digit right after the point and is reparsed as "0.ddd". It takes the sign
  // of the seconds field, so "-5.5" seconds give -5.5; whatever text follows is read as the zone.
  if (text.size() > 1 && (text[0] == '.' || text[0] == ',') && text[1] >= '0' && text[1] <= '9') {
    size_t digits = 1;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    std::string decimal = "0." + std::string(text.substr(1, digits - 1));
    vd::os::ParseDouble(decimal, fraction);
    text.remove_prefix(digits);
  }
  const int64_t seconds = DaysFromCivil(field[0], field[1], field[2]) * kSecondsPerDay +
                          field[3] * 3600 + field[4] * 60 + field[5] - ZoneOffsetSeconds(text);
  return static_cast<double>(seconds) + (field[5] < 0 ? -fraction : fraction);
}
