/*
 * Checks how a taken file name gets a number, and how files that belong together find the first
 * number at which none of their names exists.
 */
#include "products/unique_file_name.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_folder.h"

TEST(NumberedFileName, PutsTheNumberBeforeTheExtension) {
  struct Case {
    const char* name;
    unsigned number;
    const char* expected;
  };
  // Number 1 leaves the name unchanged. The dot in my.data belongs to the folder, so the 3 goes to
  // the very end.
  for (const Case& c : {Case{"data/ABC_20240321_101500_59.fit", 1, "data/ABC_20240321_101500_59.fit"},
                        Case{"data/ABC_20240321_101500_59.fit", 2, "data/ABC_20240321_101500_59_2.fit"},
                        Case{"ovs/OVS_A_B_20240321_101500_02.prn", 12, "ovs/OVS_A_B_20240321_101500_02_12.prn"},
                        Case{"my.data/NAME", 3, "my.data/NAME_3"}, Case{"NAME", 2, "NAME_2"}}) {
    EXPECT_EQ(NumberedFileName(c.name, c.number), c.expected) << c.name << " " << c.number;
  }
}

TEST(FreeFileNumber, FilesThatBelongTogetherShareTheFirstNumberFreeForAll) {
  TempFolder folder;
  const std::string names[] = {"OVS_02.prn", "OVS_02.csv"};
  EXPECT_EQ(FreeFileNumber(names), 1u);
  folder.write("OVS_02.prn", "");
  folder.write("OVS_02_2.csv", "");
  EXPECT_EQ(FreeFileNumber(names), 3u) << "1 has its .prn taken, 2 its .csv";
}
