#include "station/station_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "base/lock_holder.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A lock is held by an open file, so a second one in this same process
// stands for a second station program.
TEST(StationFolderLock, ASecondLockIsRefusedNamingTheFolderAndItsHolderUntilTheFirstGoes) {
  TempFolder folder;
  const std::string holder = std::to_string(::getpid());
  {
    const StationFolderLock first(".");
    ASSERT_TRUE(first.held()) << first.refusal();
    EXPECT_EQ(folder.read(StationFolderLock::kFileName), holder + "\n");
    const StationFolderLock second(folder.path() / "");
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.refusal(), "station folder " + folder.path().string() + " is in use by process " + holder);
  }
  EXPECT_TRUE(StationFolderLock(folder.path()).held());
}

TEST(StationFolderLock, ALockFileThatIsALinkIsNeitherFollowedNorTaken) {
  TempFolder folder;
  folder.write("elsewhere", "kept");
  fs::create_symlink(folder.path() / "elsewhere", folder.path() / StationFolderLock::kFileName);
  const StationFolderLock lock(".");
  EXPECT_FALSE(lock.held());
  EXPECT_NE(lock.refusal().find("cannot lock the station folder " + folder.path().string()), std::string::npos)
      << lock.refusal();
  EXPECT_EQ(folder.read("elsewhere"), "kept");
}

TEST(FlockHolderIn, FindsTheHolderOfThatFileOnly) {
  // The file system's device as major:minor in hexadecimal (00:2a is minor
  // 42); a POSIX lock, another file's lock and a waiter hold no flock on inode 77.
  std::istringstream locks(
      "1: POSIX  ADVISORY  WRITE 500 00:2a:77 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 600 00:2a:78 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 700 00:2a:77 0 EOF\n"
      "3: -> FLOCK  ADVISORY  WRITE 800 00:2a:77 0 EOF\n");
  EXPECT_EQ(FlockHolderIn(locks, makedev(0x2a, 0), 77), std::nullopt);
  std::istringstream again(locks.str());
  EXPECT_EQ(FlockHolderIn(again, makedev(0, 0x2a), 77), std::optional<pid_t>(700));
}

}  // namespace
