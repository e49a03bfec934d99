/*
 * Flattens each callback into one line of text in a shared list, a leading word telling the kind,
 * so a test can compare reports across kinds; folders are dropped.
 */
#pragma once
// A product listener that keeps the file names it was told of, in order.
#include <filesystem>
#include <string>
#include <vector>

#include "products/product_events.h"

class RecordingProducts : public ProductEvents {
 public:
  void fitsFileWritten(const std::filesystem::path& file) override { told.push_back("fits " + file.filename().string()); }
  void overviewFilesClosed(const std::filesystem::path& prn, const std::filesystem::path& csv) override {
    told.push_back("overview " + prn.filename().string() + " " + csv.filename().string());
    // Once a relative path arrives this stays false, whatever follows; the other callbacks don't
    // affect it.
    absolute = absolute && prn.is_absolute() && csv.is_absolute();
  }
  void lightcurveDayComplete(const std::vector<std::filesystem::path>& files) override {
    std::string line = "lightcurves";
    // An empty list leaves just "lightcurves".
    for (const auto& file : files) line += " " + file.filename().string();
    told.push_back(line);
  }
  std::vector<std::string> told;
  bool absolute = true;
};
