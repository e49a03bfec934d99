#pragma once
// The day's event list, a text file appended row by row:
//
//   # burst candidates of STATION on 2027-01-04 (UTC), program FRQ00001.CFG, masked channels: 12 of 200
//   start,peak,end,type,low_mhz,high_mhz,drift_mhz_s,peak_sigma
//   2027-01-04T12:03:04.250Z,2027-01-04T12:03:05.500Z,2027-01-04T12:03:11.000Z,III,45.000,420.500,-38.20,9.1
//
// The comment line comes again before a row whenever the station, the date,
// the program or the masked channels differ from the comment before; the
// column line comes once, after the first comment. Also the host line of an
// event. Plain functions and one small writer; any thread.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "detector/burst_event.h"

struct EventListHeading {
  std::string station;     // the instrument name
  int year = 0, month = 0, day = 0;  // UTC date of the events below it
  std::string program;     // the frequency program's file name
  int maskedChannels = 0;  // left out of the detection ...
  int channels = 0;        // ... of the program's channels
  friend bool operator==(const EventListHeading&, const EventListHeading&) = default;
};

extern const char kEventListColumns[];  // the column line, without its line end

std::string EventListComment(const EventListHeading& heading);  // with its line end
std::string EventListRow(const BurstEvent& event);               // with its line end
// "$HST:Burst candidate III 12:03:04-12:03:11 UTC, 45.0-420.5 MHz, drift -38.2 MHz/s, peak 9.1 sigma"
std::string BurstHostLine(const BurstEvent& event);

// What to append for each event: the row, after the comment and column
// lines when they are due. The heading's date is taken from the event's start.
class EventListWriter {
 public:
  // `last`: the heading of a list that already has lines (a restart on the
  // same day); none for an empty list.
  explicit EventListWriter(std::optional<EventListHeading> last = std::nullopt) : last_(std::move(last)) {}
  std::string linesFor(const BurstEvent& event, EventListHeading heading);

 private:
  std::optional<EventListHeading> last_;
};

struct EventList {
  std::vector<EventListHeading> headings;
  std::vector<BurstEvent> events;
};

struct EventListRead {
  std::optional<EventList> list;
  std::string error;  // names the line and what is wrong with it
};

// The largest list read: a day of candidates is far smaller.
constexpr std::size_t kMaxEventListBytes = 16 << 20;

EventListRead ParseEventList(std::string_view text);
// Reads a plain file (no link followed, no device or pipe), at most kMaxEventListBytes.
EventListRead ReadEventList(const std::filesystem::path& path);
