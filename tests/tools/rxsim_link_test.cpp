// The built simulator against the station's serial link, over a real
// pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "receiver/serial_link.h"
#include "support/child_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One run of mervane-rxsim with its stdout on a pipe.
class Simulator : public ChildProcess {
 public:
  explicit Simulator(const std::vector<std::string>& options) : ChildProcess(MERVANE_RXSIM, options) {}
};

// Gives each test its own temporary folder and a link that is driven either by hand through
// ReceiveUntil or by link.start(). The folder is removed after the test body has ended, when its
// local Simulator is already destroyed.
class RxsimLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/mervane-rxsim-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }

  // Polls the link by hand until the ring holds `text` (or holds `count` bytes).
  std::string ReceiveUntil(const std::function<bool(const std::string&)>& enough) {
    // The result of WaitUntil is dropped, so a timeout returns whatever has arrived. Callers must
    // check the content again before indexing into it.
    WaitUntil([&] {
      link.PollPort();
      while (!link.receiveRing.empty()) received += static_cast<char>(link.receiveRing.take());
      return enough(received);
    });
    return received;
  }

  fs::path folder;
  SerialLink link{[](std::chrono::milliseconds) {}};
  // Grows across ReceiveUntil calls and is not cleared, so offsets found after one call still hold
  // after the next.
  std::string received;
};

struct Sample {
  unsigned sweep, channel, value;
  bool operator==(const Sample&) const = default;
};

TEST_F(RxsimLinkTest, StreamedSweepsDecodeToTheRecordedSamplesAndGdEndsWithEot) {
  const fs::path device = folder / "rx";
  const fs::path samplesFile = folder / "samples.txt";
  const fs::path recordFile = folder / "record.txt";
  Simulator simulator({"--link", device, "--seed", "7", "--record", recordFile, "--record-samples", samplesFile});
  ASSERT_TRUE(simulator.running());
  const std::string ptyPath = simulator.readLine();
  ASSERT_TRUE(ptyPath.starts_with("/dev/")) << ptyPath;
  EXPECT_EQ(fs::read_symlink(device), ptyPath);

  ASSERT_TRUE(link.OpenPort(device.string()));
  // 4 channels at 86400 / 87 samples per second: about 250 sweeps a second.
  for (const char* command : {"L4\r", "GS86\r", "T1\r", "GE\r"}) link.Send(command);
  constexpr std::size_t kSweeps = 6;
  // One STX byte, then four hexadecimal digits for each of the 4 channels: 17 bytes.
  constexpr std::size_t kSweepBytes = 1 + 4 * 4;
  // Waits for 4 prompts and 6 sweeps, 4 + 6 * 17 = 106 bytes.
  ReceiveUntil([&](const std::string& bytes) { return bytes.size() >= 4 + kSweeps * kSweepBytes; });
  ASSERT_GE(received.size(), 4 + kSweeps * kSweepBytes);
  // One prompt for each of the four commands comes before the first sweep, which is why sweep
  // offsets start at 4.
  ASSERT_EQ(received.substr(0, 4), "]]]]");

  std::vector<Sample> decoded;
  for (std::size_t sweep = 0; sweep < kSweeps; ++sweep) {
    // Sweep 2, for example, starts at 4 + 2 * 17 = 38.
    const std::string group = received.substr(4 + sweep * kSweepBytes, kSweepBytes);
    ASSERT_EQ(group[0], '\x02') << "sweep " << sweep;
    for (unsigned channel = 0; channel < 4; ++channel) {
      const std::string digits = group.substr(1 + channel * 4, 4);
      // Checked first because stoul would throw on text without digits and silently stop at a
      // stray character after valid ones.
      ASSERT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << digits;
      decoded.push_back({static_cast<unsigned>(sweep), channel, static_cast<unsigned>(std::stoul(digits, nullptr, 16))});
    }
  }

  link.Send("GD\r");
  ReceiveUntil([](const std::string& bytes) { return bytes.find('&') != std::string::npos; });
  const std::size_t eot = received.find('&');
  ASSERT_NE(eot, std::string::npos);
  // Sweeps sent before GD took effect also lie ahead of the '&', so the length is checked as a
  // multiple of 17, not as six sweeps.
  EXPECT_EQ((eot - 4) % kSweepBytes, 0u) << "the stream ends after a whole sweep";

  link.ClosePort();
  EXPECT_EQ(simulator.stop(), 0);
  // symlink_status looks at the link itself; following it would also report a dangling link as
  // missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(device))) << "the link is removed at exit";

  std::ifstream samples(samplesFile);
  std::vector<Sample> recorded;
  // The recording may hold more sweeps than were decoded, so reading stops at the same count. A
  // shorter recording leaves the vectors unequal and fails the comparison.
  for (Sample s{}; recorded.size() < decoded.size() && samples >> s.sweep >> s.channel >> s.value;) recorded.push_back(s);
  EXPECT_EQ(recorded, decoded);

  std::ifstream record(recordFile);
  const std::string log((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
  // Both directions are on record, in order.
  const std::size_t start = log.find("GE\\r\n");
  const std::size_t firstSweep = log.find("TX sweep 0 (4 channels)\n");
  const std::size_t stop = log.find("RX GD\\r\n");
  const std::size_t eotLine = log.find("TX &\n");
  ASSERT_NE(start, std::string::npos);
  EXPECT_LT(start, firstSweep);
  EXPECT_LT(firstSweep, stop);
  EXPECT_LT(stop, eotLine);
  // npos is the largest size_t, so a missing '&' line would pass the comparison above and needs
  // its own check.
  EXPECT_NE(eotLine, std::string::npos);
}

TEST_F(RxsimLinkTest, AnUnpluggedSimulatorComesBackUnderItsLink) {
  const fs::path device = folder / "rx";
  Simulator simulator({"--link", device, "--unplug-after", "0.2", "--replug-after", "0.2"});
  const std::string firstPty = simulator.readLine();
  ASSERT_FALSE(firstPty.empty());
  ASSERT_TRUE(link.OpenPort(device.string()));
  // From here the link runs by itself, without the PollPort calls of the other test.
  link.start();

  const std::string secondPty = simulator.readLine();
  ASSERT_FALSE(secondPty.empty()) << "no new pseudo-terminal after the replug";
  // An open port alone could still be the first connection, so the symlink must also point to the
  // second pseudo-terminal.
  ASSERT_TRUE(WaitUntil([&] { return link.portOpen() && fs::read_symlink(device) == secondPty; }));
  link.Send("U2\r");
  ASSERT_TRUE(WaitUntil([&] { return link.receiveRing.pending() >= 22; }));
  std::string answer;
  while (!link.receiveRing.empty()) answer += static_cast<char>(link.receiveRing.take());
  EXPECT_EQ(answer, "$CRX:U2(+12V)=12.08V\r\n]");

  link.ClosePort();
  EXPECT_EQ(simulator.stop(), 0);
}

}  // namespace
