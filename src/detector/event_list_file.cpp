/*
 * Appends each event to the list of the UTC day on which it started, opening and closing the file
 * on every call. The writer's last heading holds for one file name only; when the name changes,
 * the writer is rebuilt from the headings already in that file.
 */
#include "detector/event_list_file.h"

#include <cstring>

#include "base/append_file.h"
#include "base/format_text.h"
#include "detector/utc_time.h"

std::string EventListFile::NameFor(const std::string& datapath, const std::string& instrument, int year, int month,
                                   int day) {
  return datapath + FormatText("%s_%04d%02d%02d_events.txt", instrument.c_str(), year, month, day);
}

EventListFile::Appended EventListFile::append(const BurstEvent& event, EventListHeading heading) {
  const UtcTime start = UtcTimeOf(event.startMs);
  AppendFile file = AppendFile::Open(NameFor(datapath_, instrument_, start.year, start.month, start.day));
  Appended appended;
  appended.fileName = file.fileName();
  if (!file.isOpen()) {
    appended.problem = appended.fileName + ": cannot be opened (" + std::strerror(file.error()) + ")";
    return appended;
  }
  if (!file.refusedReason().empty()) appended.problem = "the event list went to " + file.fileName() +
                                                        ": the name asked for " + file.refusedReason();
  // Compares the name really opened, not the one asked for, so a new day and a fresh name beside a
  // refused one both start with a new writer.
  if (file.fileName() != dayFile_) {
    // A list of this day already there goes on under its last heading.
    const EventListRead before = file.size() > 0 ? ReadEventList(file.fileName()) : EventListRead{};
    const bool continued = before.list && !before.list->headings.empty();
    writer_ = EventListWriter(continued ? std::optional(before.list->headings.back()) : std::nullopt);
    dayFile_ = file.fileName();
  }
  heading.station = instrument_;
  appended.written = file.AppendWhole(writer_.linesFor(event, std::move(heading)));
  if (!appended.written) {
    // The writer already counts the failed heading as written. Clearing the name makes the next
    // call rebuild it from the file, so a comment line that is due is not left out.
    dayFile_.clear();  // what the list holds is read again before the next row
    appended.problem = appended.fileName + ": not written (" + std::strerror(file.error()) + ")";
  }
  file.Close();
  return appended;
}
