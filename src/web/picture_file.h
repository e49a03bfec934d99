#pragma once
// A picture of a station snapshot read for serving: only a name the snapshot
// lists as a picture it wrote, with a picture's product name, read from the
// output folder it names without following a link, and only a plain file of
// at most a given size.
//
// A pure function of its arguments and the disk: any thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "web/station_snapshot.h"

struct PictureFile {
  enum class Result { Read, NotListed, Missing, Refused };
  Result result = Result::NotListed;
  std::string bytes;  // the file (Read)
};

PictureFile ReadListedPicture(const StationSnapshot& snapshot, std::string_view name, std::size_t maxBytes);
