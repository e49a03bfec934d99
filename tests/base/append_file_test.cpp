// Opening a file to append to: plain files only, never through a link, a
// fresh name beside anything else at the name.
#include "base/append_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/temp_folder.h"

// The number goes before the extension, which is looked for in the last path component only: the
// dot in "a.b/name" belongs to the folder, so "-2" goes at the end.
TEST(AppendFile, AlternativeNamesKeepTheExtension) {
  EXPECT_EQ(AlternativeFileName("lc/LC20261215_ADU_LPD.txt", 1), "lc/LC20261215_ADU_LPD-1.txt");
  EXPECT_EQ(AlternativeFileName("a.b/name", 2), "a.b/name-2");
  EXPECT_EQ(AlternativeFileName("name", 3), "name-3");
}

TEST(AppendFile, APlainFileIsAppendedTo) {
  TempFolder folder;
  folder.write("day.txt", "a\n");
  AppendFile file = AppendFile::Open("day.txt");
  ASSERT_TRUE(file.isOpen());
  EXPECT_TRUE(file.refusedReason().empty());
  // The two bytes already in the file, "a" and the newline, count from the moment of opening.
  EXPECT_EQ(file.size(), 2);
  EXPECT_TRUE(file.AppendWhole("b\n"));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(folder.read("day.txt"), "a\nb\n");
}

TEST(AppendFile, WhatIsNoPlainFileIsLeftAloneAndAFreshNameTaken) {
  struct Case {
    const char* name;
    std::function<void(const TempFolder&)> occupy;  // puts something other than a file at "day.txt"
    const char* reason;
  };
  // The pipe has no reader, so a plain blocking open for writing would hang the test rather than
  // fail it.
  const Case cases[] = {
      {"directory", [](const TempFolder& f) { f.makeFolder("day.txt"); }, "is a directory"},
      {"link to a file", [](const TempFolder& f) { std::filesystem::create_symlink("target", f.path() / "day.txt"); },
       "is a symbolic link"},
      {"dangling link",
       [](const TempFolder& f) { std::filesystem::create_symlink("nowhere/x", f.path() / "day.txt"); },
       "is a symbolic link"},
      {"pipe", [](const TempFolder& f) { ASSERT_EQ(::mkfifo((f.path() / "day.txt").c_str(), 0600), 0); },
       "is not a plain file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // The link case points here; that it is still empty at the end shows that no row went through
    // the link.
    folder.write("target", "");
    c.occupy(folder);
    folder.makeFolder("day-1.txt");  // the first fresh name is taken as well
    AppendFile file = AppendFile::Open("day.txt");
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.fileName(), "day-2.txt");
    // The reason is about the name asked for, not about day-1.txt: the pipe case expects "is not a
    // plain file" although day-1.txt is a directory.
    EXPECT_EQ(file.refusedReason(), c.reason);
    EXPECT_TRUE(file.AppendWhole("row\n"));
    file.Close();
    EXPECT_EQ(folder.read("day-2.txt"), "row\n");
    EXPECT_EQ(folder.read("target"), "");
    // Opening the dangling link must not create what it points to.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "nowhere"));
  }
}

// No other name is tried when the folder itself is missing: the name stays as asked, the error is
// kept, and appending to the unopened file returns false.
TEST(AppendFile, AMissingFolderFailsWithItsReason) {
  TempFolder folder;
  AppendFile file = AppendFile::Open("missing/day.txt");
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.fileName(), "missing/day.txt");
  EXPECT_EQ(file.error(), ENOENT);
  EXPECT_FALSE(file.AppendWhole("row\n"));
}
