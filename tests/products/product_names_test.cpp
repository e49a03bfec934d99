// What a file name is among the station's products, and which of a folder's
// products are finished.
#include "products/product_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

struct NameCase {
  const char* name;
  std::optional<ProductKind> kind;  // as this station's (instrument "ALPHA", title "LPD")
};

class ProductNames : public testing::TestWithParam<NameCase> {};

TEST_P(ProductNames, AreTheStationsOwnByTheirShape) {
  ProductFolders folders;
  // The BETA names below have the same shape and date as accepted ALPHA ones, so their refusal
  // rests on this owner alone.
  folders.owner = {"ALPHA", "LPD"};
  const std::optional<ProductName> product = folders.recognise(GetParam().name);
  // Names expected to be refused are decided here. For the others the assertion stops the test on
  // a mismatch, so the kind dereferenced below is known to hold a value.
  ASSERT_EQ(product.has_value(), GetParam().kind.has_value()) << GetParam().name;
  if (product) {
    EXPECT_EQ(product->kind, *GetParam().kind);
    // One day is checked for every accepted name, so a new accepted case must carry 20270104 too,
    // or the day must move into NameCase.
    EXPECT_EQ(product->day, 20270104u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ProductNames,
    testing::Values(NameCase{"ALPHA_20270104_120002_01.fit", ProductKind::Fits},
                    NameCase{"ALPHA_20270104_120002_01.png", ProductKind::Quicklook},
                    NameCase{"ALPHA_20270104_daily.png", ProductKind::DailyPicture},
                    NameCase{"ALPHA_20270104_120304_III.png", ProductKind::EventPicture},
                    NameCase{"ALPHA_20270104_120304_II.png", ProductKind::EventPicture},
                    NameCase{"ALPHA_20270104_120304_IV.png", ProductKind::EventPicture},
                    NameCase{"ALPHA_20270104_events.txt", ProductKind::EventList},
                    NameCase{"ALPHA_20270104_120304_SINGLE.png", std::nullopt},  // no picture of its own
                    NameCase{"BETA_20270104_events.txt", std::nullopt},          // another station's
                    NameCase{"BETA_20270104_120304_III.png", std::nullopt},
                    NameCase{"ALPHA_20271304_events.txt", std::nullopt},         // no date
                    NameCase{"ALPHA_20270104_events.txt.tmp", std::nullopt}),
    [](const testing::TestParamInfo<NameCase>& info) {
      std::string name = info.param.name;
      // GoogleTest takes only letters, digits and underscores in a parameter's name and refuses
      // duplicates, so two file names must differ in more than their punctuation. The cast is
      // needed because isalnum is undefined for negative char values.
      std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
      return name;
    });

// Today's event list is still written: only yesterday's is finished; the
// event pictures of both days are.
TEST(FinishedProducts, LeaveTodaysEventListOut) {
  TempFolder folder;
  for (const char* name : {"ALPHA_20270103_events.txt", "ALPHA_20270104_events.txt", "ALPHA_20270104_120304_III.png",
                           "ALPHA_20270103_235900_IV.png"}) {
    // One byte is no valid picture or event list, so the expected result cannot depend on what the
    // files contain.
    folder.write(name, "x");
  }
  StationConfig config;
  config.instrument = "ALPHA";
  const ProductFolders folders = ProductFolders::Of(config, folder.path());
  std::vector<std::string> names;
  for (const auto& file : FinishedProducts(folders, 20270104)) names.push_back(file.filename().string());
  // Sorting frees the check from the order in which files are found. Digits sort before letters,
  // so 235900 comes ahead of events in the expected list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ALPHA_20270103_235900_IV.png", "ALPHA_20270103_events.txt",
                                             "ALPHA_20270104_120304_III.png"}));
}

}  // namespace
