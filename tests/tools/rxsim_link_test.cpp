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

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// One run of mervane-rxsim with its stdout on a pipe.
class Simulator {
 public:
  explicit Simulator(const std::vector<std::string>& options) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> words{MERVANE_RXSIM};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    stdout_ = out[0];
  }
  ~Simulator() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }

  // The next line the simulator prints (a device path), waiting at most `limit`.
  std::string readLine(std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t end;
    while ((end = printed_.find('\n')) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd readable{stdout_, POLLIN, 0};
      if (::poll(&readable, 1, 20) > 0) {
        char buffer[256];
        const ssize_t count = ::read(stdout_, buffer, sizeof buffer);
        if (count <= 0) break;
        printed_.append(buffer, static_cast<std::size_t>(count));
      }
    }
    if (end == std::string::npos) return {};
    std::string line = printed_.substr(0, end);
    printed_.erase(0, end + 1);
    return line;
  }

  // SIGTERM, then the exit status (-1 if it did not end within the limit).
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    const bool ended = WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string printed_;
};

class RxsimLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/mervane-rxsim-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }

  // Polls the link by hand until the ring holds `text` (or holds `count` bytes).
  std::string ReceiveUntil(const std::function<bool(const std::string&)>& enough) {
    WaitUntil([&] {
      link.PollPort();
      while (!link.receiveRing.empty()) received += static_cast<char>(link.receiveRing.take());
      return enough(received);
    });
    return received;
  }

  fs::path folder;
  SerialLink link{[](std::chrono::milliseconds) {}};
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
  constexpr std::size_t kSweepBytes = 1 + 4 * 4;
  ReceiveUntil([&](const std::string& bytes) { return bytes.size() >= 4 + kSweeps * kSweepBytes; });
  ASSERT_GE(received.size(), 4 + kSweeps * kSweepBytes);
  ASSERT_EQ(received.substr(0, 4), "]]]]");

  std::vector<Sample> decoded;
  for (std::size_t sweep = 0; sweep < kSweeps; ++sweep) {
    const std::string group = received.substr(4 + sweep * kSweepBytes, kSweepBytes);
    ASSERT_EQ(group[0], '\x02') << "sweep " << sweep;
    for (unsigned channel = 0; channel < 4; ++channel) {
      const std::string digits = group.substr(1 + channel * 4, 4);
      ASSERT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << digits;
      decoded.push_back({static_cast<unsigned>(sweep), channel, static_cast<unsigned>(std::stoul(digits, nullptr, 16))});
    }
  }

  link.Send("GD\r");
  ReceiveUntil([](const std::string& bytes) { return bytes.find('&') != std::string::npos; });
  const std::size_t eot = received.find('&');
  ASSERT_NE(eot, std::string::npos);
  EXPECT_EQ((eot - 4) % kSweepBytes, 0u) << "the stream ends after a whole sweep";

  link.ClosePort();
  EXPECT_EQ(simulator.stop(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(device))) << "the link is removed at exit";

  std::ifstream samples(samplesFile);
  std::vector<Sample> recorded;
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
  EXPECT_NE(eotLine, std::string::npos);
}

TEST_F(RxsimLinkTest, AnUnpluggedSimulatorComesBackUnderItsLink) {
  const fs::path device = folder / "rx";
  Simulator simulator({"--link", device, "--unplug-after", "0.2", "--replug-after", "0.2"});
  const std::string firstPty = simulator.readLine();
  ASSERT_FALSE(firstPty.empty());
  ASSERT_TRUE(link.OpenPort(device.string()));
  link.start();

  const std::string secondPty = simulator.readLine();
  ASSERT_FALSE(secondPty.empty()) << "no new pseudo-terminal after the replug";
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
