// Why a port could not be opened, as the station names it: real opens of a
// missing device, a file that is no terminal and one the user may not open;
// and what ends a wait for input or a pause on a real pseudo-terminal.
#include "receiver/serial_port.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "sleeping_thread.h"
#include "support/pty_peer.h"
#include "support/temp_folder.h"

namespace {

// Longer than any test may run: a wait that returns did so for its cause,
// and one whose cause is not seen holds the test until its time-out fails it.
constexpr std::chrono::hours kForever{24};

}  // namespace

TEST(SerialPort, AFailedOpenTellsTheSystemsReason) {
  TempFolder folder;
  folder.write("plain-file", "");
  folder.write("locked", "");
  ::chmod((folder.path() / "locked").c_str(), 0);
  struct Case {
    const char* device;
    int error;
    const char* detail;
  };
  const Case cases[] = {
      {"missing", ENOENT, "missing: No such file or directory"},
      {"plain-file", ENOTTY, "plain-file: Inappropriate ioctl for device"},
      {"locked", EACCES, "locked: Permission denied; the station's user must be in the group dialout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    if (c.error == EACCES && ::geteuid() == 0) continue;  // root opens it all the same
    SerialPort port;
    EXPECT_FALSE(port.open(c.device));
    EXPECT_EQ(port.openError(), c.error);
    EXPECT_EQ(PortOpenFailureDetail(c.device, c.device, port.openError()), c.detail);
  }
}

TEST(SerialPort, TheDetailNamesTheDeviceOfAPortNameAndTheGroupForARefusal) {
  EXPECT_EQ(PortOpenFailureDetail("COM3", "/dev/ttyS2", ENOENT), "COM3, /dev/ttyS2: No such file or directory");
  EXPECT_EQ(PortOpenFailureDetail("/dev/ttyUSB0", "/dev/ttyUSB0", EACCES),
            "/dev/ttyUSB0: Permission denied; the station's user must be in the group dialout");
  EXPECT_EQ(PortOpenFailureDetail("/dev/ttyUSB0", "/dev/ttyUSB0", EPERM),
            "/dev/ttyUSB0: Operation not permitted; the station's user must be in the group dialout");
}

TEST(SerialPort, AWaitForInputEndsAtItsCauseAndReadTellsWhich) {
  struct Case {
    const char* cause;
    std::function<void(std::optional<PtyPeer>&, SerialPort&)> happen;
    int readResult;  // what read returns after the wait
  };
  const Case cases[] = {
      {"bytes arrive", [](std::optional<PtyPeer>& peer, SerialPort&) { peer->write("abc"); }, 3},
      {"the line hangs up", [](std::optional<PtyPeer>& peer, SerialPort&) { peer.reset(); }, -1},
      {"an interrupt came first", [](std::optional<PtyPeer>&, SerialPort& port) { port.interruptWait(); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    std::optional<PtyPeer> peer;
    peer.emplace();
    ASSERT_TRUE(peer->ok());
    SerialPort port;
    ASSERT_TRUE(port.open(peer->devicePath()));
    c.happen(peer, port);
    port.waitForInput(kForever);
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(port.read(buffer.data(), buffer.size()), c.readResult);
  }
}

TEST(SerialPort, ACloseFromAnotherThreadEndsAWaitOrAPauseOnAQuietLine) {
  struct Case {
    const char* sleep;
    std::function<void(SerialPort&)> sleepForever;
  };
  const Case cases[] = {
      {"a wait for input", [](SerialPort& port) { port.waitForInput(kForever); }},
      {"a pause", [](SerialPort& port) { port.pause(kForever); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sleep);
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    SerialPort port;
    ASSERT_TRUE(port.open(peer.devicePath()));
    std::atomic<pid_t> sleeperId{0};
    std::thread sleeper([&] {
      sleeperId = ::gettid();
      c.sleepForever(port);
    });
    ASSERT_TRUE(WaitUntilAsleep([&] { return sleeperId.load(); })) << "the sleep never began";
    port.close();
    sleeper.join();
    EXPECT_FALSE(port.isOpen());
  }
}

TEST(SerialPort, APauseSleepsThroughInputAndEndsAtAnInterrupt) {
  struct Case {
    const char* port;
    bool open;
    bool interruptFirst;  // the interrupt is made before the pause begins
    int readResult;       // what read returns after the pause
  };
  const Case cases[] = {
      {"open, bytes arriving", true, false, 3},
      {"closed", false, false, -1},
      {"open, interrupted before the pause", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    SerialPort port;
    if (c.open) {
      ASSERT_TRUE(port.open(peer.devicePath()));
    }
    if (c.interruptFirst) port.interruptWait();
    std::atomic<pid_t> pauserId{0};
    std::atomic<bool> pauseEnded{false};
    std::thread pauser([&] {
      pauserId = ::gettid();
      port.pause(kForever);
      pauseEnded = true;
    });
    if (!c.interruptFirst) {
      ASSERT_TRUE(WaitUntilAsleep([&] { return pauserId.load(); })) << "the pause never began";
      if (c.open) {
        peer.write("abc");
        port.waitForInput(kForever);  // the bytes are at the device
        EXPECT_TRUE(WaitUntilAsleep([&] { return pauserId.load(); }));
        EXPECT_FALSE(pauseEnded) << "bytes on the line ended the pause";
      }
      port.interruptWait();
    }
    pauser.join();
    std::array<std::uint8_t, 8> buffer{};
    EXPECT_EQ(port.read(buffer.data(), buffer.size()), c.readResult);
  }
}

TEST(SerialPort, AWaitOnAClosedPortReturnsAtOnce) {
  SerialPort port;
  port.waitForInput(kForever);
  std::array<std::uint8_t, 8> buffer{};
  EXPECT_LT(port.read(buffer.data(), buffer.size()), 0);
}
