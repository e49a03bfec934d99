/*
 * Converts between milliseconds since 1970 and UTC dates with integer arithmetic alone. Days are
 * counted in eras of 400 years, 146097 days each, and in years that begin on 1 March, so a leap
 * day comes last.
 */
#include "detector/utc_time.h"

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a civil date, and back (after H. Hinnant's algorithms).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // January and February belong to the year before: 1 January 2027 is day 306, counted from 0, of
  // the year begun in March 2026.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

UtcTime UtcTimeOf(std::int64_t epochMs) {
  std::int64_t days = epochMs / kMsPerDay;
  std::int64_t rest = epochMs % kMsPerDay;
  // Division truncates towards zero, so times before 1970 need a step back: -1 ms becomes day -1
  // with 86399999 ms.
  if (rest < 0) rest += kMsPerDay, --days;
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  UtcTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  t.hour = static_cast<int>(rest / 3600000);
  t.minute = static_cast<int>(rest / 60000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.millisecond = static_cast<int>(rest % 1000);
  return t;
}

std::int64_t EpochMsOfDate(int year, int month, int day) { return DaysFromCivil(year, month, day) * kMsPerDay; }
