#pragma once
// Listeners to the station's finished data products: a FITS file written, an
// overview's pair of files closed, a day's light-curve files complete. Called
// on the station's thread right after the product is complete; paths are
// absolute. A listener that has more to do than note the path hands the work
// to a thread of its own.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/clock.h"

// yyyymmdd of the snapshot's calendar day.
inline std::uint32_t DayNumber(const ClockSnapshot& snapshot) {
  return std::uint32_t{snapshot.year} * 10000 + std::uint32_t{snapshot.month} * 100 + snapshot.day;
}

class ProductEvents {
 public:
  virtual ~ProductEvents() = default;
  virtual void fitsFileWritten(const std::filesystem::path&) {}
  virtual void overviewFilesClosed(const std::filesystem::path& /*prn*/, const std::filesystem::path& /*csv*/) {}
  // The day ended: its light-curve files (one per kind written) get no more rows.
  virtual void lightcurveDayComplete(const std::vector<std::filesystem::path>&) {}
  // The day ended: its event list gets no more rows.
  virtual void eventListDayComplete(const std::filesystem::path&) {}
};
