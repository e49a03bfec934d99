/*
 * Drives a SerialLink against a pseudo-terminal whose far end the test holds, so that opens,
 * reads, writes and hang-ups are real ones. Some tests call PollPort by hand and look at the
 * result of a pass; others call start, let the link's own thread poll and wait for the outcome
 * with WaitUntil. Received bytes go from the peer through PollPort into receiveRing, where Drain
 * takes them out; sent ones are read back at the peer.
 */
#include "receiver/serial_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sleeping_thread.h"
#include "support/pty_peer.h"

namespace {

using namespace std::chrono_literals;

// Waits for a real device or thread: returns as soon as `done` holds, false
// after `limit`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the deadline, so it runs at least once whatever the limit, and
  // one that comes true during the last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Longer than any test may run: a thread that returns from a pause or a
// wait of this length was ended by its cause.
constexpr std::chrono::hours kForever{24};

void NoPause(std::chrono::milliseconds) {}

std::string Drain(ReceiveRing& ring) {
  std::string bytes;
  while (!ring.empty()) bytes += static_cast<char>(ring.take());
  return bytes;
}

std::string Pattern(std::size_t length) {
  std::string bytes(length, '\0');
  // 13 is odd, so each run of 256 bytes holds every byte value once, control characters included.
  // The i / 256 shifts each run by one: byte 0 is 0, byte 256 is 1, so a loss of exactly 256 bytes
  // shows too.
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 13 + i / 256) % 256);
  return bytes;
}

// The link's pause is replaced by one that records its length and returns at once, and each
// traffic report is kept under a lock. The tests open the port themselves, since one of them needs
// the open to fail.
class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.ok());
    link.setTrafficLog([this](SerialLink::Traffic traffic, std::span<const std::uint8_t> bytes) {
      std::lock_guard lock(trafficMutex);
      traffic_.emplace_back(traffic, std::string(bytes.begin(), bytes.end()));
    });
  }

  // Polls by hand (the link's thread is not running) until `count` bytes
  // are pending in the ring.
  bool PollUntilPending(int count) {
    return WaitUntil([&] {
      link.PollPort();
      return link.receiveRing.pending() >= count;
    });
  }

  std::vector<std::pair<SerialLink::Traffic, std::string>> traffic() {
    std::lock_guard lock(trafficMutex);
    return traffic_;
  }

  PtyPeer peer;
  std::vector<std::chrono::milliseconds> pauses;
  SerialLink link{[this](std::chrono::milliseconds pause) { pauses.push_back(pause); }};
  std::mutex trafficMutex;
  std::vector<std::pair<SerialLink::Traffic, std::string>> traffic_;
};

TEST_F(SerialLinkTest, PeerBytesArriveInOrderAtMostOneChunkPerPoll) {
  ASSERT_TRUE(link.OpenPort(peer.devicePath()));
  const std::string sent = Pattern(3000);
  peer.write(sent);
  EXPECT_FALSE(link.receiverResponded);

  std::size_t moved = 0;
  // Stops at the first pass that moves something. The ring was empty until then, so what is
  // pending came from that single pass and can be held against its return value and the chunk
  // limit.
  ASSERT_TRUE(WaitUntil([&] {
    moved = link.PollPort();
    return !link.receiveRing.empty();
  }));
  EXPECT_LE(link.receiveRing.pending(), static_cast<int>(SerialLink::kPollChunk));
  EXPECT_EQ(moved, static_cast<std::size_t>(link.receiveRing.pending())) << "a poll tells the bytes it moved";
  EXPECT_TRUE(link.receiverResponded);

  ASSERT_TRUE(PollUntilPending(3000));
  EXPECT_EQ(Drain(link.receiveRing), sent);
}

TEST_F(SerialLinkTest, AFullRingDelaysBytesInsteadOfOverwritingThem) {
  ASSERT_TRUE(link.OpenPort(peer.devicePath()));
  const std::string sent = Pattern(5000);
  // The write needs a thread of its own: it cannot finish until the link has read a part, and the
  // link is polled by this thread.
  std::thread writer([&] { peer.write(sent); });  // more than the pty holds at once

  // The ring is full at 3999 pending bytes, which leaves 5000 - 3999 = 1001 to arrive after the
  // drain.
  ASSERT_TRUE(PollUntilPending(3999));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(link.PollPort(), 0u);  // more is waiting, but there is no room
  EXPECT_EQ(link.receiveRing.pending(), 3999);
  std::string received = Drain(link.receiveRing);

  ASSERT_TRUE(PollUntilPending(1001));
  received += Drain(link.receiveRing);
  writer.join();
  EXPECT_EQ(received, sent);
}

struct CommandCase {
  const char* what;
  std::function<void(SerialLink&)> send;
  std::string expected;
};

TEST_F(SerialLinkTest, CommandTextsArriveByteExact) {
  ASSERT_TRUE(link.OpenPort(peer.devicePath()));
  const auto parameterise = [](std::uint32_t agc, std::int32_t channels, std::int32_t sweeps, std::uint32_t clock) {
    return [=](SerialLink& l) { l.Parameterise({agc, channels, sweeps, clock}); };
  };
  // The GS and GA numbers are 86400 or 500000 divided by channels times sweeps, less one: 200 x 4
  // = 800 gives 86400 / 800 - 1 = 107 and 500000 / 800 - 1 = 624. A rate above the dividend
  // divides to 0, and 0 - 1 wraps to 4294967295 in 32 unsigned bits; 500 x 200 = 100000 does so
  // for clock 1. Clock source 0 sends neither line.
  const CommandCase cases[] = {
      {"focus code 0", [](SerialLink& l) { l.Send(FocusCommand(0)); }, "FS004294967295\r"},
      {"focus code 263", [](SerialLink& l) { l.Send(FocusCommand(263)); }, "FS0706\r"},
      {"channel download", [](SerialLink& l) { l.Send(ChannelDownloadCommand(1, 5, 43, 198, 1)); },
       "FE1,005,043,198,001\r"},
      {"200 x 4, clock 1", parameterise(100, 200, 4, 1), "D0\r?\rO100\rL200\rGS107\rT1\rF0045.0\r?\r"},
      {"200 x 4, clock 2", parameterise(100, 200, 4, 2), "D0\r?\rO100\rL200\rGA624\rT2\rF0045.0\r?\r"},
      {"no program, clock 1", parameterise(100, 1, 1, 1), "D0\r?\rO100\rL1\rGS86399\rT1\rF0045.0\r?\r"},
      {"no program, clock 2", parameterise(100, 1, 1, 2), "D0\r?\rO100\rL1\rGA499999\rT2\rF0045.0\r?\r"},
      {"rate above 86400", parameterise(100, 500, 200, 1), "D0\r?\rO100\rL500\rGS4294967295\rT1\rF0045.0\r?\r"},
      {"rate above 500000", parameterise(100, 500, 1001, 2),
       "D0\r?\rO100\rL500\rGA4294967295\rT2\rF0045.0\r?\r"},
      {"rate 0 counts as 1", parameterise(100, 0, 4, 1), "D0\r?\rO100\rL0\rGS86399\rT1\rF0045.0\r?\r"},
      {"clock source 0", parameterise(7, 200, 4, 0), "D0\r?\rO007\rL200\rT0\rF0045.0\r?\r"},
  };
  for (const CommandCase& c : cases) {
    c.send(link);
    // Surplus bytes of one case would lengthen this text or turn up at the front of the next; the
    // check after the loop catches those of the last case.
    EXPECT_EQ(peer.readAtLeast(c.expected.size()), c.expected) << c.what;
  }
  EXPECT_EQ(peer.readAvailable(), "");
}

TEST_F(SerialLinkTest, TwoSendersNeverInterleave) {
  ASSERT_TRUE(link.OpenPort(peer.devicePath()));
  // Longer than a pty accepts in one write, so a command goes out in parts.
  constexpr int kCommands = 40;
  // Both commands are 6001 bytes long, so the received stream can be cut at fixed steps without
  // knowing which sender came first.
  const std::string a = std::string(6000, 'A') + '\r';
  const std::string b = std::string(6000, 'B') + '\r';
  std::thread first([&] { for (int i = 0; i < kCommands; ++i) link.Send(a); });
  std::thread second([&] { for (int i = 0; i < kCommands; ++i) link.Send(b); });
  // Read while both threads still send: 80 commands of 6001 bytes make 480080, far more than the
  // pty holds at once.
  const std::string received = peer.readAtLeast(2 * kCommands * a.size(), 20s);
  first.join();
  second.join();

  ASSERT_EQ(received.size(), 2 * kCommands * a.size());
  for (std::size_t start = 0; start < received.size(); start += a.size()) {
    const std::string_view command(received.data() + start, a.size());
    ASSERT_TRUE(command == a || command == b) << "interleaved command at byte " << start;
  }
}

// By the time ClosePort returns it has sent S0, asked for a single pause of 50 ms, ended the
// thread and closed the port. The pause is recorded here, not slept.
TEST_F(SerialLinkTest, ClosePortStopsTheReceiverPausesAndEndsTheThread) {
  ASSERT_TRUE(link.OpenPort(peer.devicePath()));
  link.start();
  link.ClosePort();

  EXPECT_EQ(peer.readAtLeast(3), "S0\r");
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{50ms});
  EXPECT_FALSE(link.running());
  EXPECT_FALSE(link.portOpen());
  link.Send("GE\r");  // after the close nothing reaches the line
  EXPECT_EQ(peer.readAvailable(), "");
}

// Without an open port the stop cannot go out, yet ClosePort still tries it: the traffic log gets
// one entry, marked kNotSent, with the command's text.
TEST_F(SerialLinkTest, ClosePortAttemptsTheStopAlsoAfterAFailedOpen) {
  EXPECT_FALSE(link.OpenPort("/nonexistent/receiver"));
  link.start();
  link.ClosePort();

  const auto seen = traffic();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, SerialLink::Traffic::kNotSent);
  EXPECT_EQ(seen[0].second, "S0\r");
  EXPECT_FALSE(link.running());
}

TEST_F(SerialLinkTest, HangUpYieldsNoBytesAndAReplugComesBack) {
  char folder[] = "/tmp/mervane-link-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::filesystem::path device = std::filesystem::path(folder) / "receiver";
  std::optional<PtyPeer> adapter;
  adapter.emplace();
  // The link is given this name, not the pty's own path. A new pty may get another path, and
  // pointing the symlink at it brings it back under the name the link already knows.
  std::filesystem::create_symlink(adapter->devicePath(), device);

  ASSERT_TRUE(link.OpenPort(device.string()));
  link.start();
  adapter->write("abc");
  ASSERT_TRUE(WaitUntil([&] { return link.receiveRing.pending() == 3; }));

  adapter.reset();  // pulled
  ASSERT_TRUE(WaitUntil([&] { return !link.portOpen(); }));
  // The hang-up neither adds to the ring nor takes from it, and the thread runs on, as it has to
  // reopen the device later.
  EXPECT_EQ(link.receiveRing.pending(), 3);
  EXPECT_TRUE(link.running());
  EXPECT_EQ(link.lineLosses, 1u);
  EXPECT_FALSE(link.TakeLineReturn());

  adapter.emplace();  // plugged in again, under the same name
  std::filesystem::remove(device);
  std::filesystem::create_symlink(adapter->devicePath(), device);
  ASSERT_TRUE(WaitUntil([&] { return link.portOpen(); }));
  adapter->write("xyz");
  ASSERT_TRUE(WaitUntil([&] { return link.receiveRing.pending() == 6; }));
  // The value is the ring position where the new line's bytes begin: 3, although 6 bytes are
  // pending by now. Taking it clears it.
  EXPECT_EQ(link.TakeLineReturn(), std::optional<int>(3)) << "the bytes after the return begin after \"abc\"";
  EXPECT_FALSE(link.TakeLineReturn()) << "taken once";
  EXPECT_EQ(Drain(link.receiveRing), "abcxyz");

  link.ClosePort();
  EXPECT_EQ(adapter->readAtLeast(3), "S0\r");
  std::filesystem::remove_all(folder);
}

TEST(SerialLink, AVanishedDeviceIsAwayFromItsHangUpUntilItIsBack) {
  char folder[] = "/tmp/mervane-link-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::filesystem::path device = std::filesystem::path(folder) / "receiver";
  // Time stands still on this clock unless the test changes now, so the moment of the hang-up can
  // be compared exactly.
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  SerialLink link([](std::chrono::milliseconds) {}, [&now] { return now; });
  std::optional<PtyPeer> adapter;
  adapter.emplace();
  std::filesystem::create_symlink(adapter->devicePath(), device);
  ASSERT_TRUE(link.OpenPort(device.string()));
  EXPECT_FALSE(link.deviceAwaySince());

  const auto pulledAt = now;
  adapter.reset();
  std::filesystem::remove(device);  // the adapter's name goes with it
  ASSERT_TRUE(WaitUntil([&] {
    link.PollPort();
    return !link.portOpen();
  }));
  EXPECT_EQ(link.deviceAwaySince(), pulledAt);
  now += std::chrono::seconds(130);
  for (int i = 0; i < 3 * SerialLink::kReopenPolls; ++i) link.PollPort();
  EXPECT_EQ(link.deviceAwaySince(), pulledAt) << "failed reopens do not move the time it left";
  EXPECT_EQ(link.reopenError(), ENOENT);

  adapter.emplace();
  std::filesystem::create_symlink(adapter->devicePath(), device);
  // This many passes include a reopen attempt wherever the link's count stood when the device came
  // back.
  for (int i = 0; i < SerialLink::kReopenPolls; ++i) link.PollPort();
  EXPECT_TRUE(link.portOpen());
  EXPECT_FALSE(link.deviceAwaySince());
  link.ClosePort();
  std::filesystem::remove_all(folder);
}

// The count is judged against the room offered, not by itself: 0 bytes into no room is a filled
// room, 0 bytes into a whole chunk a quiet line. 700 of 700 may have left more waiting; 690 of
// 1024 did not.
TEST(SerialLink, AReadThatTookAllItHadRoomForIsFollowedAtTheCatchUpPace) {
  using Pass = SerialLink::Pass;
  struct Case {
    const char* read;
    std::size_t room;
    int count;
    Pass pass;
  };
  const Case cases[] = {
      {"a whole chunk", SerialLink::kPollChunk, 1024, Pass::kRoomFilled},
      {"all the ring had free", 700, 700, Pass::kRoomFilled},
      {"a full ring", 0, 0, Pass::kRoomFilled},
      {"part of a chunk", SerialLink::kPollChunk, 690, Pass::kLineBusy},
      {"nothing", SerialLink::kPollChunk, 0, Pass::kLineQuiet},
      {"a hang-up or a closed port", SerialLink::kPollChunk, -1, Pass::kPortClosed},
  };
  for (const Case& c : cases) EXPECT_EQ(SerialLink::PassOfRead(c.room, c.count), c.pass) << c.read;
}

TEST(SerialLink, ItsThreadMovesEveryByteOfABurstLargerThanTheRingAsTheReaderDrains) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  // No pause between reads; a quiet line waits until bytes come.
  SerialLink link(NoPause, std::chrono::steady_clock::now, {0ms, 0ms, kForever});
  ASSERT_TRUE(link.OpenPort(peer.devicePath()));
  link.start();
  // These 12017 bytes are more than three times what the ring holds, so they arrive in full only
  // if the link's thread reads on whenever this one has made room.
  const std::string sent = Pattern(3 * 4000 + 17);
  std::thread writer([&] { peer.write(sent); });

  std::string received;
  EXPECT_TRUE(WaitUntil([&] {
    received += Drain(link.receiveRing);
    return received.size() >= sent.size();
  }));
  writer.join();
  link.ClosePort();
  EXPECT_EQ(received, sent);
}

// Each of these sleeps would last a day, so a ClosePort that failed to wake the thread would hang
// the test. The cases differ in which sleep the thread reaches.
TEST(SerialLink, ClosePortEndsTheThreadWhereverItSleeps) {
  struct Case {
    const char* sleep;
    bool portOpens;
    bool ringFull;
  };
  const Case cases[] = {
      {"a wait for input on a quiet line", true, false},
      {"the pause after a read that found the ring full", true, true},
      {"the pause between passes of a closed port", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sleep);
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    SerialLink link(NoPause, std::chrono::steady_clock::now, {kForever, kForever, kForever});
    EXPECT_EQ(link.OpenPort(c.portOpens ? peer.devicePath() : "/nonexistent/receiver"), c.portOpens);
    const std::string unread(static_cast<std::size_t>(link.receiveRing.freeSpace()), 'x');
    if (c.ringFull) link.receiveRing.write(reinterpret_cast<const std::uint8_t*>(unread.data()), unread.size());
    link.start();
    // Closing before the thread sleeps would prove nothing about waking it. The name is looked up
    // anew on each try, since the thread may not carry it yet just after start.
    ASSERT_TRUE(WaitUntilAsleep([] { return ThreadNamed("serial-link"); })) << "the thread never slept";
    link.ClosePort();
    EXPECT_FALSE(link.running());
    if (c.ringFull) {
      EXPECT_EQ(Drain(link.receiveRing), unread) << "nothing unread was overwritten";
    }
  }
}

TEST(HexDump, ShowsEachByteAsTwoUpperCaseDigits) {
  const std::uint8_t bytes[] = {0x53, 0x30, 0x0D, 0x02, 0xFF};
  EXPECT_EQ(HexDump(bytes), "53 30 0D 02 FF");
  EXPECT_EQ(HexDump({}), "");
}

}  // namespace
