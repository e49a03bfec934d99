#pragma once
// The products queued for the archive lately, so that a look through the
// output folders never queues a product a second time (and never sends one
// again that the archive already has).
//
// One line "<yyyymmdd> <folder handle> <name>" per product, appended to one
// file as the product is queued; the day is the one its name carries. When
// the ledger is opened, lines of days before `firstDay` are left out (and
// the file is written again without them), so it holds about two days of
// products. Read back like everything else: at most kMaxBytes, lines of any
// other form ignored.
//
// Thread use: one thread at a time; its owner serialises the calls.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "products/product_files.h"

class UploadLedger {
 public:
  // About 200,000 products: far more than two days of any station.
  static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;

  UploadLedger(std::filesystem::path file, std::uint32_t firstDay);

  // The ledger's file was there when it was opened: without it, the station
  // has not kept one before and cannot tell what it queued. A missing file
  // is made (empty) at once.
  bool existed() const { return existed_; }
  bool contains(ProductFolder folder, const std::string& name) const;
  // Notes the product; false when its line could not be written (it is
  // noted for the rest of the run all the same).
  bool add(ProductFolder folder, const std::string& name, std::uint32_t day);

 private:
  void load(std::uint32_t firstDay);

  const std::filesystem::path file_;
  bool existed_ = false;
  std::set<std::pair<ProductFolder, std::string>> products_;
};
