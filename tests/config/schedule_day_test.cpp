/*
 * Turns time tables given as text into the day's starts and stops, and into the entry in force at
 * a given second, and compares both with worked-out answers. Each row's text passes through
 * Table() into a ScheduleTable, which goes to DailyActions or EntryInForce. Times come from the
 * rows, not from a clock. Entry numbers are 1-based in the rows but 0-based in the results, so
 * both tests add one before comparing.
 */
#include "config/schedule_day.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/format_text.h"

namespace {

// The read report is dropped, so a line the reader rejects shows up only as an entry lacking from
// the result.
ScheduleTable Table(const char* text) {
  ScheduleTable table;
  ReadScheduleText(text, table);
  return table;
}

// "hh:mm:ss stop|start #entry [day before]" for each action.
std::vector<std::string> Described(const std::vector<ScheduleAction>& actions) {
  std::vector<std::string> lines;
  for (const ScheduleAction& a : actions) {
    // Splits the second of the day by integer division: 86398 gives 86398 / 3600 = 23, 86398 / 60
    // % 60 = 59 and 86398 % 60 = 58, so "23:59:58".
    lines.push_back(FormatText("%02lld:%02lld:%02lld %s #%u%s", static_cast<long long>(a.second / 3600),
                               static_cast<long long>(a.second / 60 % 60), static_cast<long long>(a.second % 60),
                               a.stop ? "stop" : "start", a.entry + 1, a.dayBefore ? " day before" : ""));
  }
  return lines;
}

struct ActionsCase {
  const char* name;
  const char* table;
  std::vector<std::string> actions;

  friend void PrintTo(const ActionsCase& c, std::ostream* out) { *out << c.name; }
};

class DailyActionsTest : public ::testing::TestWithParam<ActionsCase> {};

TEST_P(DailyActionsTest, StopsTwoSecondsBeforeEachEntryIncludingAcrossMidnight) {
  EXPECT_EQ(Described(DailyActions(Table(GetParam().table), 2)), GetParam().actions);
}

// With a lead of 2, an entry at second 1 stops at -1, which becomes 86399 on the day before; an
// entry at second 2 stops at 0 on the same day. A stop is left out when another entry starts at or
// after its moment but before its own start: 08:00:01 would stop at 07:59:59, before the 08:00:00
// start.
INSTANTIATE_TEST_SUITE_P(
    Cases, DailyActionsTest,
    ::testing::Values(
        ActionsCase{"Ordinary", "08:00:00,01,3\n18:00:00,00,0\n",
                    {"07:59:58 stop #1", "08:00:00 start #1", "17:59:58 stop #2", "18:00:00 start #2"}},
        ActionsCase{"MidnightEntryStopsTheEveningBefore", "00:00:00,01,3,FRQ00008.CFG\n12:00:00,00,0\n",
                    {"00:00:00 start #1", "11:59:58 stop #2", "12:00:00 start #2", "23:59:58 stop #1 day before"}},
        ActionsCase{"OneSecondAfterMidnight", "00:00:01,01,3\n",
                    {"00:00:01 start #1", "23:59:59 stop #1 day before"}},
        ActionsCase{"TwoSecondsAfterMidnightStopsAtMidnight", "00:00:02,01,3\n",
                    {"00:00:00 stop #1", "00:00:02 start #1"}},
        ActionsCase{"EveningEntryAfterTheStopTakesItsPlace", "00:00:00,01,3\n23:59:58,00,0\n",
                    {"00:00:00 start #1", "23:59:56 stop #2", "23:59:58 start #2"}},
        ActionsCase{"EveningEntryBeforeTheStopKeepsIt", "00:00:00,01,3\n23:59:57,00,0\n",
                    {"00:00:00 start #1", "23:59:55 stop #2", "23:59:57 start #2", "23:59:58 stop #1 day before"}},
        ActionsCase{"EntryCloseAfterAnotherHasNoStop", "08:00:00,01,3\n08:00:01,00,0\n",
                    {"07:59:58 stop #1", "08:00:00 start #1", "08:00:01 start #2"}},
        ActionsCase{"OutOfOrderEntryNeverActs", "10:00:00,01,3\n08:00:00,01,3\n",
                    {"09:59:58 stop #1", "10:00:00 start #1"}},
        ActionsCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct InForceCase {
  const char* name;
  const char* table;
  int hour, minute, second;
  std::optional<std::uint32_t> entry;  // 1-based

  friend void PrintTo(const InForceCase& c, std::ostream* out) { *out << c.name; }
};

class EntryInForceTest : public ::testing::TestWithParam<InForceCase> {};

TEST_P(EntryInForceTest, IsTheLastEntryAtOrBeforeNowOrYesterdaysLast) {
  const InForceCase& c = GetParam();
  const std::optional<std::uint32_t> found =
      EntryInForce(Table(c.table), std::int64_t{c.hour} * 3600 + c.minute * 60 + c.second);
  // Must end the test on a mismatch, since the comparison below dereferences c.entry whenever
  // something was found.
  ASSERT_EQ(found.has_value(), c.entry.has_value());
  if (found) {
    EXPECT_EQ(*found + 1, *c.entry);
  }
}

constexpr const char* kDay = "09:00:00,01,3,FRQ00008.CFG\n12:00:00,02,8\n18:00:00,00,0\n";

// At 03:00:00 nothing in kDay has started yet, so entry 3 still holds from yesterday. In the
// out-of-order row, 09:00:00 is past the second entry's 08:00:00, yet the answer is entry 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryInForceTest,
    ::testing::Values(InForceCase{"RestartMidMeasurement", kDay, 10, 0, 30, 1u},
                      InForceCase{"AtAnEntrysSecond", kDay, 12, 0, 0, 2u},
                      InForceCase{"OneSecondBefore", kDay, 11, 59, 59, 1u},
                      InForceCase{"BeforeTodaysFirstIsYesterdaysLast", kDay, 3, 0, 0, 3u},
                      InForceCase{"LastSecondOfTheDay", kDay, 23, 59, 59, 3u},
                      InForceCase{"OutOfOrderEntryIsNeverInForce", "10:00:00,01,3\n08:00:00,01,2\n", 9, 0, 0, 1u},
                      InForceCase{"SingleEntryAllDay", "06:00:00,01,3\n", 5, 0, 0, 1u},
                      InForceCase{"NoEntries", "", 12, 0, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
