// The latency timer of a USB-serial adapter, read from a scratch sysfs tree
// as from the real one: only a plain file holding a small whole number counts.
#include "receiver/latency_timer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Relative to the scratch folder. Its first part must match the sys folder handed to
// ReadLatencyTimer, and ttyUSB0 the port's file name.
constexpr char kAttribute[] = "sys/class/tty/ttyUSB0/device/latency_timer";

TEST(LatencyTimer, OnlyASmallWholeNumberInAPlainFileIsTaken) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no attribute at all
    std::optional<int> expected;
  };
  // The long case would still be 16 as a number, so its refusal is about length, not value. The
  // pair 255 and 256 marks the upper bound from both sides.
  const Case cases[] = {
      {"default", "16\n", 16},
      {"set by the udev rule", "1\n", 1},
      {"no line end", "2", 2},
      {"largest", "255\n", 255},
      {"beyond a byte", "256\n", std::nullopt},
      {"not a number", "fast\n", std::nullopt},
      {"negative", "-1\n", std::nullopt},
      {"long", "0000000000016\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"no attribute (not a USB adapter)", nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh folder; otherwise the one without an attribute would find the file
    // left by the case before it.
    TempFolder folder;
    folder.write("dev/ttyUSB0", "");
    if (c.content != nullptr) folder.write(kAttribute, c.content);
    EXPECT_EQ(ReadLatencyTimer(folder.path() / "dev/ttyUSB0", folder.path() / "sys"), c.expected);
  }
}

TEST(LatencyTimer, APortNamedByALinkIsLookedUpByItsTty) {
  TempFolder folder;
  folder.write("dev/ttyUSB0", "");
  folder.write(kAttribute, "16\n");
  folder.makeFolder("dev/serial/by-id");
  // The target is relative to the link's own folder, so it leads to dev/ttyUSB0. No attribute
  // exists under the link's name, so 16 can only be found by following it.
  fs::create_symlink("../../ttyUSB0", folder.path() / "dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
  EXPECT_EQ(ReadLatencyTimer(folder.path() / "dev/serial/by-id/usb-FTDI_FT232R-if00-port0", folder.path() / "sys"), 16);
}

TEST(LatencyTimer, ALinkOrAFolderInPlaceOfTheAttributeIsRefused) {
  for (const bool link : {true, false}) {
    SCOPED_TRACE(link ? "link" : "folder");
    TempFolder folder;
    folder.write("dev/ttyUSB0", "");
    // This content is accepted from a plain file, so in the link case the refusal must come from
    // the link itself.
    folder.write("elsewhere", "1\n");
    // The parent folder has to exist first, since create_symlink does not make missing folders.
    folder.makeFolder("sys/class/tty/ttyUSB0/device");
    if (link) {
      fs::create_symlink(folder.path() / "elsewhere", folder.path() / kAttribute);
    } else {
      folder.makeFolder(kAttribute);
    }
    EXPECT_EQ(ReadLatencyTimer(folder.path() / "dev/ttyUSB0", folder.path() / "sys"), std::nullopt);
  }
}

}  // namespace
