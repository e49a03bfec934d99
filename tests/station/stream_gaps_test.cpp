// The stream over time: a pause of the samples ends the file, a line lost
// and back ends it and restarts the measurement, a quiet receiver is
// reported. The clock is a manual one; the receiver is a real
// pseudo-terminal where the line itself is pulled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "products/fits_test_support.h"
#include "support/child_process.h"
#include "support/fits_files.h"
#include "support/pty_peer.h"
#include "support/station_fixture.h"
#include "support/station_driver.h"

namespace {

namespace fs = std::filesystem;

constexpr char STX = 0x02;
constexpr int kChannels = 4;

// The raw value the receiver sends for a sweep position; its display byte
// (divisor 4) is 16 × (position + 1), so every pixel tells its channel.
std::string SampleAt(int position) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", 64 * (position + 1));
  return digits;
}

// `count` samples in sweep order from `firstPosition`, after an STX.
std::string Sweeps(int firstPosition, int count) {
  std::string bytes(1, STX);
  for (int i = 0; i < count; ++i) bytes += SampleAt((firstPosition + i) % kChannels);
  return bytes;
}

// A value the receiver never sends in these tests: display byte 255.
constexpr char kOutOfStep[] = "03FC";

struct FitsFile {
  std::string name;
  int columns = 0;
  std::string timeObs, timeEnd;
  std::vector<std::uint8_t> pixels;  // row r = position kChannels-1-r, time fastest

  int pixel(int position, int column) const {
    return pixels[static_cast<std::size_t>((kChannels - 1 - position) * columns + column)];
  }
};

// Bytes the receiver wrote that the station's end of the line `device` has
// not read yet; -1 when the line cannot be looked at.
int UnreadAtDevice(const std::string& device) {
  const int descriptor = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return -1;
  int unread = -1;
  if (::ioctl(descriptor, FIONREAD, &unread) != 0) unread = -1;
  ::close(descriptor);
  return unread;
}

class StreamGaps : public StationFixture {
 protected:
  // Acquiring a program of 4 channels at 1 sweep per second, 10-second files.
  // `stationFileExtra` is added to the station file.
  Station& measuring(const std::string& stationFileExtra = "") {
    writeStationFile(std::string(kStationFile) + "[fitsenable]=1\n[filetime]=10\n" + stationFileExtra);
    Station& s = makeStation();
    readyWithSmallProgram(s);
    startMeasuring();
    return s;
  }

  // One decoder pass at the clock's time, `ms` later.
  void passAfter(int ms, std::string_view bytes = {}) {
    clock_.advanceMilliseconds(ms);
    StationDriver(station()).ReadClock();
    StationDriver(station()).ReceiveBytes(bytes);
    StationDriver(station()).DecodeReceiveRing();
  }

  // The FITS files written so far, in the order of their names (start times).
  std::vector<FitsFile> fitsFiles() {
    std::vector<FitsFile> files;
    for (const fs::path& path : FitsFilesIn(folder_.path() / "data")) {
      const std::string name = path.string();
      FitsReadBack fits(name);
      FitsFile file{fs::path(name).filename().string(), static_cast<int>(fits.integer("NAXIS1")),
                    fits.text("TIME-OBS"), fits.text("TIME-END"), {}};
      file.pixels = fits.image(static_cast<long>(kChannels) * file.columns);
      EXPECT_EQ(fits.status(), 0) << name;
      files.push_back(file);
    }
    return files;
  }

  bool logged(std::string_view text) const {
    const auto messages = hostMessages();
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  }
};

TEST_F(StreamGaps, APauseOfTheSamplesEndsTheFileAndTheNextGoesOnAtItsSweepPosition) {
  Station& s = measuring();
  passAfter(0, Sweeps(0, 3 * kChannels + 2));  // 12:00:00: three sweeps and positions 0, 1
  passAfter(2000);
  EXPECT_TRUE(fitsFiles().empty()) << "2 s without a sample is no gap yet";
  passAfter(1);
  EXPECT_TRUE(logged("$HST:No sample for more than 2 s: the file ends at the gap"));
  passAfter(12999, Sweeps(2, 2 + kChannels));  // 12:00:15: the receiver goes on at position 2
  s.RequestStop();
  StationDriver(s).StepMeasurement();  // the stop: the next sample ends the file
  passAfter(100, Sweeps(0, 1));

  const std::vector<FitsFile> files = fitsFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "TESTSTATION_20261213_120000_00.fit");
  EXPECT_EQ(files[0].columns, 4);
  EXPECT_EQ(files[0].timeObs, "12:00:00.000");
  EXPECT_EQ(files[0].timeEnd, "12:00:04") << "the axis covers the samples held, not the pause";
  EXPECT_EQ(files[1].name, "TESTSTATION_20261213_120015_00.fit");
  EXPECT_EQ(files[1].timeObs, "12:00:15.000");
  EXPECT_EQ(files[1].columns, 3);
  for (const FitsFile& file : files) {
    for (int column = 0; column < file.columns; ++column) {
      for (int position = 0; position < kChannels; ++position) {
        const int pixel = file.pixel(position, column);
        EXPECT_TRUE(pixel == 0 || pixel == 16 * (position + 1))
            << file.name << " column " << column << " position " << position << ": " << pixel;
      }
    }
  }
  // Positions without a sample of their file are 0: the end of the first
  // file's last column and the start of the second file's first.
  EXPECT_EQ(files[0].pixel(2, 3), 0);
  EXPECT_EQ(files[0].pixel(1, 3), 32);
  EXPECT_EQ(files[1].pixel(1, 0), 0);
  EXPECT_EQ(files[1].pixel(2, 0), 48);
}

TEST_F(StreamGaps, AQuietReceiverIsReportedOnceAndItsReturnToo) {
  measuring();
  passAfter(0, Sweeps(0, 1));
  passAfter(10000);
  EXPECT_FALSE(logged("$HST:No whole sweep from the receiver for 10 s"));
  passAfter(1);
  passAfter(5000);
  const auto messages = hostMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "$HST:No whole sweep from the receiver for 10 s"), 1);
  passAfter(100, Sweeps(1, 1));
  EXPECT_FALSE(logged("$HST:Whole sweeps from the receiver again")) << "one sample is no whole sweep";
  passAfter(100, Sweeps(2, 2 * kChannels));
  EXPECT_TRUE(logged("$HST:Whole sweeps from the receiver again"));
}

// The receiver's line is pulled mid-sweep and plugged in again while the
// receiver sweeps on: the samples before the loss make their own file, the
// samples after it are out of step and never stored, and after the restart
// every column is one whole sweep again.
TEST_F(StreamGaps, ALineLostAndBackEndsTheFileAndRestartsTheMeasurementInStep) {
  const fs::path device = folder_.path() / "receiver";
  std::optional<PtyPeer> receiver;
  receiver.emplace();
  ASSERT_TRUE(receiver->ok());
  fs::create_symlink(receiver->devicePath(), device);
  Station& s = measuring("[rxcomport]=" + device.string() + "\n");
  ASSERT_TRUE(StationDriver(s).OpenReceiverPort());
  const auto pollUntil = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      StationDriver(s).PollReceiverPort();
      if (!done()) usleep(1000);
    }
    return done();
  };
  // The receiver writes `bytes`; once they have all reached the station's end
  // of the line, one pass of the serial thread takes them into the receive ring.
  const auto send = [&](const std::string& bytes) {
    receiver->write(bytes);
    ASSERT_TRUE(WaitUntil([&] { return UnreadAtDevice(device) == static_cast<int>(bytes.size()); }));
    StationDriver(s).PollReceiverPort();
    ASSERT_EQ(UnreadAtDevice(device), 0);
  };

  send(Sweeps(0, kChannels + 2));
  cycles(1);
  EXPECT_EQ(s.buffers().sampleIndex, kChannels + 2);

  receiver.reset();  // pulled
  ASSERT_TRUE(pollUntil([&] { return !s.status().portOpen; }));
  cycles(1);
  EXPECT_TRUE(logged("$HST:RS232 line lost (port hung up), reopening it every second"));

  receiver.emplace();  // back under the same name; the receiver swept on meanwhile
  fs::remove(device);
  fs::create_symlink(receiver->devicePath(), device);
  ASSERT_TRUE(pollUntil([&] { return s.status().portOpen; }));
  const std::string outOfStep = std::string(kOutOfStep) + kOutOfStep + kOutOfStep;
  send(outOfStep);
  cycles(1);
  EXPECT_TRUE(logged("$HST:RS232 line back"));
  EXPECT_TRUE(logged("$HST:Samples lost while the line was down: file closed, measurement restarts"));
  EXPECT_TRUE(StationDriver(station()).isTimerRunning(TimerId::AutoRestart));
  EXPECT_EQ(fitsFiles().size(), 1u) << "the samples before the loss are written at once";
  EXPECT_FALSE(s.buffers().holdsSamples());

  // The stop and restart after data loss, as Timer1 runs it.
  s.TimerFired(TimerId::AutoRestart);
  cycles(2);  // stopping: "GD" sent, waiting for the end of transmission
  send(outOfStep + "&");
  cycles(2);
  EXPECT_FALSE(s.isAcquiring());
  s.TimerFired(TimerId::AutoRestart);
  s.TimerFired(TimerId::AutoRestart);
  cycles(3);
  ASSERT_TRUE(s.isAcquiring());
  EXPECT_NE(receiver->readAvailable().find("GE\r"), std::string::npos) << "the receiver starts its sweeps afresh";

  send(Sweeps(0, 2 * kChannels));
  cycles(1);
  s.RequestClose();  // writes the held samples as the last file

  const std::vector<FitsFile> files = fitsFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].columns, 2);
  EXPECT_EQ(files[1].columns, 2);
  for (const FitsFile& file : files) {
    for (int column = 0; column < file.columns; ++column) {
      for (int position = 0; position < kChannels; ++position) {
        const int pixel = file.pixel(position, column);
        EXPECT_TRUE(pixel == 0 || pixel == 16 * (position + 1))
            << file.name << " column " << column << " position " << position << ": " << pixel;
      }
    }
  }
  EXPECT_EQ(files[1].pixel(3, 1), 64) << "the last sweep after the restart is whole";
}

}  // namespace
