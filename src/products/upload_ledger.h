#pragma once
// The products queued for the archive lately, so that a look through the
// output folders never queues a product a second time (and never sends one
// again that the archive already has).
//
// One line "<yyyymmdd> <folder handle> <name>" per product, appended to one
// file as the product is queued; the day is the one its name carries. When
// the ledger is opened, lines of days before `firstDay` are left out (and
// the file is written again without them), so it holds about two days of
// products. Read back like every station file (PlainFile): at most
// kMaxBytes. A ledger that is no plain file of one link, is larger, or
// holds lines of any other form is replaced by one of the lines it could
// read, and problem() says what was wrong with it.
//
// Thread use: one thread at a time; its owner serialises the calls.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include "products/product_files.h"

class UploadLedger {
 public:
  // About 200,000 products: far more than two days of any station.
  static constexpr std::size_t kMaxBytes = 16 * 1024 * 1024;

  UploadLedger(std::filesystem::path file, std::uint32_t firstDay);

  // Something stood at the ledger's name when it was opened: without it, the
  // station has not kept one before and cannot tell what it queued. A missing
  // file is made (empty) at once.
  bool existed() const { return existed_; }
  // What was wrong with the ledger found at the start and what became of it
  // ("is a FIFO, not a plain file: replaced"); empty when nothing was.
  const std::string& problem() const { return problem_; }
  bool contains(ProductFolder folder, const std::string& name) const;
  // Notes the product; false when its line could not be written (it is
  // noted for the rest of the run all the same). Something put at the
  // ledger's name since it was opened (a FIFO, a folder, a link) is replaced
  // by the list of every product noted.
  bool add(ProductFolder folder, const std::string& name, std::uint32_t day);
  // What add() found at the ledger's name and what became of it ("is a FIFO,
  // not a plain file: replaced"), once; empty when nothing was found.
  std::string takeReplacedWhileOpen();
  // Writes the file again with every product noted in this run and kept
  // from the start (after the folder it lies in was lost); false when it
  // could not.
  bool rewrite() const;

 private:
  void load(std::uint32_t firstDay);
  // Puts `text` in place of whatever stands at the name; false when it could not.
  bool replaceWith(const std::string& text) const;

  const std::filesystem::path file_;
  bool existed_ = false;
  std::string problem_;
  std::string replacedWhileOpen_;
  std::map<std::pair<ProductFolder, std::string>, std::uint32_t> products_;  // to the day of each
};
