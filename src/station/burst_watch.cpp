/*
 * Turns complete sweeps into burst events and passes each finished event on to the host log, the
 * day's list, the pictures, the counters and the list of today's events. Events come out of the
 * detector when a sweep is added, the program is set or the measurement finishes, and they all go
 * through take and record. Within a sweep the day is rolled over first, then the events are
 * recorded, then past days are handed over, so a list receives its late events before it is
 * reported complete.
 */
#include "station/burst_watch.h"

#include <algorithm>
#include <utility>

#include "base/format_text.h"
#include "detector/event_list.h"

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::string_view kHostLineStart = "$HST:Burst candidate ";

// Rounds down before 1970 too, where plain division would round towards zero: -1 ms gives day -1,
// so -86400000.
std::int64_t MidnightOf(std::int64_t ms) {
  const std::int64_t days = ms / kMsPerDay - (ms % kMsPerDay < 0 ? 1 : 0);
  return days * kMsPerDay;
}

}  // namespace

BurstWatch::BurstWatch(const SettingsSnapshot& settings, HostReport report, QuicklookWorker& pictures,
                       ListComplete listComplete)
    : settings_(settings), report_(std::move(report)), pictures_(pictures), listComplete_(std::move(listComplete)) {}

void BurstWatch::programInForce(const std::string& name, std::span<const float> frequenciesMHz, int sweepsPerSecond) {
  if (name == detector_.program() && sweepsPerSecond == sweepsPerSecond_ &&
      std::ranges::equal(frequenciesMHz, frequencies_)) {
    return;  // a load of the same program: what was learnt still holds
  }
  frequencies_.assign(frequenciesMHz.begin(), frequenciesMHz.end());
  sweepsPerSecond_ = sweepsPerSecond;
  take(detector_.setProgram(name, frequencies_, sweepsPerSecond_));
  fed_ = false;
  tellMask();
}

void BurstWatch::sweepComplete(std::span<const std::uint8_t> displayBytes, std::int64_t startMs) {
  // fed_ makes the reset happen once, on the first sweep after switching off, not on each one that
  // follows.
  if (!isOn()) {
    // Switched off: the open events are final, and what was learnt goes.
    if (fed_) take(detector_.setProgram(detector_.program(), frequencies_, sweepsPerSecond_));
    fed_ = false;
    return;
  }
  if (static_cast<int>(displayBytes.size()) != detector_.channels()) return;
  fed_ = true;
  lastSweepMs_ = startMs;
  // Must come before addSweep: an event that began at 23:59:58 and becomes final at 00:00:05 is
  // still listed and counted, but record finds it is not of the new day and keeps it out of
  // today_.
  if (const std::int64_t midnight = MidnightOf(startMs); midnight != todayMs_) {
    todayMs_ = midnight;
    today_.clear();
  }
  take(detector_.addSweep(displayBytes, startMs));
  tellMask();
  handOverPastDays();
}

void BurstWatch::finish() {
  take(detector_.finish());
  // With no event open, only the newest sweep's time decides, so the list of the day still running
  // is not handed over here.
  handOverPastDays();
}

void BurstWatch::take(const std::vector<BurstEvent>& events) {
  for (const BurstEvent& event : events) record(event);
}

void BurstWatch::record(const BurstEvent& event) {
  const std::string line = BurstHostLine(event);
  report_(LogLevel::kInfo, line);

  const EventListFile::Appended appended =
      listFile().append(event, {{}, 0, 0, 0, detector_.program(), detector_.maskedChannels(), detector_.channels()});
  if (!appended.written) {
    report_(LogLevel::kError, FormatText("$HST:Burst candidate not listed: %s", appended.problem.c_str()));
  } else {
    if (!appended.problem.empty()) report_(LogLevel::kWarning, "$HST:" + appended.problem);
    const std::filesystem::path file = std::filesystem::absolute(appended.fileName);
    // One entry per file, however many events it holds, so each list is handed over once.
    if (std::ranges::find(written_, file, &WrittenDay::file) == written_.end()) {
      written_.push_back({file, MidnightOf(event.startMs) + kMsPerDay});
    }
  }

  pictures_.eventEnded(EventBox{event.startMs, event.peakMs, event.endMs, event.lowMHz, event.highMHz,
                                std::string(BurstTypeName(event.type))});
  ++counts_.byType[static_cast<std::size_t>(event.type)];
  counts_.lastStartMs = event.startMs;
  if (MidnightOf(event.startMs) == todayMs_) {
    today_.push_back({event.startMs, line.substr(kHostLineStart.size())});
    if (today_.size() > kMostListedToday) today_.pop_front();
  }
}

void BurstWatch::tellMask() {
  counts_.maskedChannels = detector_.maskedChannels();
  counts_.channels = detector_.channels();
  std::vector<int> bad = detector_.badPositions();
  if (bad == masked_) return;
  masked_ = std::move(bad);
  pictures_.channelsMasked(masked_);
}

void BurstWatch::handOverPastDays() {
  // A day's list is complete once the sweeps are past its end and no event
  // that began on it is still open.
  const std::optional<std::int64_t> open = detector_.earliestOpenStartMs();
  // An event open since 23:59 holds back its own day and later ones, but not earlier days.
  std::erase_if(written_, [&](const WrittenDay& day) {
    if (lastSweepMs_ < day.endMs || (open && *open < day.endMs)) return false;
    if (listComplete_) listComplete_(day.file);
    return true;
  });
}

EventListFile& BurstWatch::listFile() {
  const StationConfig& s = settings_.settings();
  if (!list_ || listDatapath_ != s.datapath.view() || listInstrument_ != s.instrument.view()) {
    listDatapath_ = s.datapath.str();
    listInstrument_ = s.instrument.str();
    list_.emplace(listDatapath_, listInstrument_);
  }
  return *list_;
}
