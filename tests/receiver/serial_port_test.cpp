// Why a port could not be opened, as the station names it: real opens of a
// missing device, a file that is no terminal and one the user may not open;
// and what ends a wait for input on a real pseudo-terminal.
#include "receiver/serial_port.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "support/pty_peer.h"
#include "support/temp_folder.h"

namespace {

// Longer than any test may run: a wait that returns did so for its cause,
// and one whose cause is not seen holds the test until its time-out fails it.
constexpr std::chrono::hours kForever{24};

// Waits (for a real thread, at most a few seconds) until the thread `id`
// sleeps in the kernel, as it does inside a wait for input.
bool WaitUntilAsleep(const std::atomic<pid_t>& id) {
  for (int attempt = 0; attempt < 5000; ++attempt) {
    if (id != 0) {
      std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
      const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const std::size_t nameEnd = text.rfind(')');
      if (nameEnd != std::string::npos && text.compare(nameEnd, 3, ") S") == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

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

TEST(SerialPort, ACloseFromAnotherThreadEndsAWaitOnAQuietLine) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  SerialPort port;
  ASSERT_TRUE(port.open(peer.devicePath()));
  std::atomic<pid_t> waiterId{0};
  std::thread waiter([&] {
    waiterId = ::gettid();
    port.waitForInput(kForever);
  });
  ASSERT_TRUE(WaitUntilAsleep(waiterId)) << "the wait never began";
  port.close();
  waiter.join();
  EXPECT_FALSE(port.isOpen());
}

TEST(SerialPort, AWaitOnAClosedPortReturnsAtOnce) {
  SerialPort port;
  port.waitForInput(kForever);
  std::array<std::uint8_t, 8> buffer{};
  EXPECT_LT(port.read(buffer.data(), buffer.size()), 0);
}
