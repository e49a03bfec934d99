#include "config/schedule_day.h"

#include <algorithm>

namespace {

// Indexes of the entries that act, in file order, which is their time order.
std::vector<std::uint32_t> ActingEntries(const ScheduleTable& table) {
  std::vector<std::uint32_t> acting;
  std::int64_t latest = -1;
  for (std::uint32_t i = 0; i < table.scheduleCount; ++i) {
    const auto time = static_cast<std::int64_t>(table.entries[i].secondOfDay());
    if (time > latest && time < kSecondsPerDay) acting.push_back(i);
    latest = std::max(latest, time);
  }
  return acting;
}

}  // namespace

std::vector<ScheduleAction> DailyActions(const ScheduleTable& table, std::int64_t lead) {
  std::vector<ScheduleAction> actions;
  std::optional<std::int64_t> previous;  // time of the acting entry before
  for (const std::uint32_t i : ActingEntries(table)) {
    const auto time = static_cast<std::int64_t>(table.entries[i].secondOfDay());
    if (!previous || time - lead > *previous) actions.push_back({time - lead, true, false, i});
    actions.push_back({time, false, false, i});
    previous = time;
  }
  // The first entry's stop when it falls before midnight: on the evening
  // before, after every entry of the day, or not at all.
  for (ScheduleAction& action : actions) {
    if (action.second >= 0) continue;
    action.second += kSecondsPerDay;
    action.dayBefore = true;
  }
  std::erase_if(actions, [&](const ScheduleAction& a) { return a.dayBefore && a.second <= *previous; });
  std::stable_sort(actions.begin(), actions.end(),
                   [](const ScheduleAction& a, const ScheduleAction& b) { return a.second < b.second; });
  return actions;
}

std::optional<std::uint32_t> EntryInForce(const ScheduleTable& table, std::int64_t secondOfDay) {
  const std::vector<std::uint32_t> acting = ActingEntries(table);
  if (acting.empty()) return std::nullopt;
  std::optional<std::uint32_t> inForce;
  for (const std::uint32_t i : acting) {
    if (static_cast<std::int64_t>(table.entries[i].secondOfDay()) <= secondOfDay) inForce = i;
  }
  return inForce ? inForce : acting.back();
}
