#pragma once
// The day's event list on disk: <datapath><instrument>_<YYYYMMDD>_events.txt
// (the UTC day of each event's start), appended row by row and never
// rewritten. A list that is already there (a restart on the same day) is
// continued after its last comment line, without a second column line. A
// name held by anything but a plain file is left alone: the rows go to a
// fresh name beside it (see AppendFile). Used by one thread.
#include <string>

#include "detector/event_list.h"

class EventListFile {
 public:
  EventListFile(std::string datapath, std::string instrument)
      : datapath_(std::move(datapath)), instrument_(std::move(instrument)) {}

  struct Appended {
    std::string fileName;  // the file the lines went to (or were meant for)
    bool written = false;
    std::string problem;   // why not, or why another name was taken; empty when neither
  };
  // Appends the event's lines; `heading` gives the station's program and
  // masked channels (its date and station are the event's and this list's).
  Appended append(const BurstEvent& event, EventListHeading heading);

  static std::string NameFor(const std::string& datapath, const std::string& instrument, int year, int month,
                             int day);

 private:
  std::string datapath_, instrument_;
  std::string dayFile_;  // the list being continued; empty before the first row
  EventListWriter writer_;
};
