// The station's construction, configuration effects and shutdown, with a
// recording window, a manual clock, sleeps that do not wait and a real
// pseudo-terminal as the receiver.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "base/format_text.h"
#include "products/fits_test_support.h"
#include "support/child_process.h"
#include "support/fits_files.h"
#include "support/pty_peer.h"
#include "support/recording_products.h"
#include "support/station_fixture.h"
#include "support/station_driver.h"

namespace {

namespace fs = std::filesystem;

// Adds to the common fixture what several tests here share: reading back the log file, the shown
// boxes as text, and a station already measuring. The tests that need none of this can build on
// StationFixture alone, as UnansweredBox does.
class StationTest : public StationFixture {
 protected:
  // The host log file: the one file of the log folder.
  fs::path logFile() const {
    // Directory order is unspecified, so returning the first entry is right only while the log
    // folder holds a single file. An empty folder gives an empty path; a missing one makes the
    // iterator throw.
    for (const auto& entry : fs::directory_iterator(folder_.path() / "log")) return entry.path();
    return {};
  }
  std::string logText() const { return folder_.read(logFile()); }
  // A station acquiring with a loaded program of 4 channels, 1 sweep per
  // second and 10-second FITS files.
  Station& acquiringStation() {
    // The extra lines go after the common settings. At 1 sweep per second, a file time of 10
    // seconds means that ten sweeps fill one FITS file, which the recording tests count on.
    writeStationFile(std::string(kStationFile) + "[fitsenable]=1\n[filetime]=10\n");
    Station& s = makeStation();
    readyWithSmallProgram(s);
    startMeasuring();
    StationDriver(s).ReadClock();
    return s;
  }
  // Joins each box as "caption: text", in the order the window recorded them, so that one
  // comparison checks wording, number and order together.
  std::vector<std::string> boxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : window_.boxes) texts.push_back(box.caption + ": " + box.text);
    return texts;
  }
};

// One kind of message box: how a station comes to show it, what the log
// says, and whether its OK ends the station.
struct BoxCase {
  // Becomes the test's name suffix, so it must keep to letters and digits, as GoogleTest requires
  // of parameter names.
  const char* name;
  // Appended to the common station file as it stands, so a setting here needs its own newline.
  // Empty when the common file is enough.
  const char* stationFileExtra;
  // A plain function pointer: the lambdas in the table must capture nothing and reach the station
  // through their argument.
  void (*open)(Station&);
  const char* caption;
  // The whole message with its "$HST:" prefix. It is searched for within standard error but must
  // equal a host message exactly.
  const char* logged;
  // Decides both the expected number of quit requests and the expected exit status: 1 and 1 if
  // true, 0 and 0 if false.
  bool endsTheStation;

  // GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
  // failure would show the struct as raw bytes.
  friend void PrintTo(const BoxCase& c, std::ostream* out) { *out << c.name; }
};

class UnansweredBox : public StationFixture, public ::testing::WithParamInterface<BoxCase> {};

// Whether the station's window shows message boxes (the desktop) or not (no screen).
class ReceiverGivenUp : public StationTest, public ::testing::WithParamInterface<bool> {};

}  // namespace

// Runs each kind of box through the same life: opened and logged, still open at 59 s, closed at 60
// s, and then either the station's end or nothing more.
TEST_P(UnansweredBox, IsLoggedFirstAndClosesItselfAfterAMinute) {
  const BoxCase& c = GetParam();
  folder_.makeFolder("log");
  writeStationFile(std::string(kStationFile) + c.stationFileExtra);
  Station& s = makeStation();
  ::testing::internal::CaptureStderr();
  // Only the opening runs under the capture, so the message must reach standard error as the box
  // opens and not when it closes.
  c.open(s);
  const std::string standardError = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(standardError.find(c.logged), std::string::npos) << standardError;
  const auto messages = hostMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), c.logged), messages.end());
  ASSERT_EQ(window_.openBoxes.size(), 1u);
  EXPECT_TRUE(StationDriver(s).isTimerRunning(TimerId::BoxClose));

  // Firing the timer does not close the box by itself: the time passed on the manual clock
  // decides, and 59 s is still too early.
  clock_.advanceMilliseconds(59'000);
  s.TimerFired(TimerId::BoxClose);
  EXPECT_EQ(window_.openBoxes.size(), 1u);
  // 59,000 + 1,000 = 60,000 ms, the first moment at which the same timer call closes the box.
  clock_.advanceMilliseconds(1'000);
  s.TimerFired(TimerId::BoxClose);
  EXPECT_TRUE(window_.openBoxes.empty());
  EXPECT_FALSE(StationDriver(s).isTimerRunning(TimerId::BoxClose));
  // Checked before the RequestClose below, which asks the window to quit as well and would spoil
  // the expected 0 of a box that leaves the station running.
  EXPECT_EQ(window_.quitRequests, c.endsTheStation ? 1 : 0);
  EXPECT_EQ(window_.lastExitStatus, c.endsTheStation ? 1 : 0);
  const auto closing = hostMessages();
  const std::string closed = std::string("$HST:") + c.caption + ": no answer for 60 s, box closed";
  EXPECT_NE(std::find(closing.begin(), closing.end(), closed), closing.end());
  // A memo line starts with its time as hh:mm:ss, eight characters. The manual clock began at
  // 12:00:00, so the closing message 60 s later carries 12:01:00.
  EXPECT_EQ(window_.memo.back().substr(0, 8), "12:01:00") << "the log's clock went on with the box open";
  s.RequestClose();
}

// Each case reaches its box by another route: a configuration read, the full construction, and the
// receiver watchdog. Only the missing folder leaves the station running afterwards.
INSTANTIATE_TEST_SUITE_P(
    Boxes, UnansweredBox,
    ::testing::Values(
        BoxCase{"MissingDataFolder", "[datapath]=gone/\n", [](Station& s) { StationDriver(s).ReadStationConfig(true); },
                "Datafile path error", "$HST:Datafile path error: Path does not exist (gone/)", false},
        BoxCase{"MissingPort", "[rxcomport]=/dev/mervane-no-such-port\n", [](Station& s) { s.Construct(); },
                "Serial port is not responding",
                "$HST:Serial port is not responding: Check COM-port/USB-adapter "
                "(/dev/mervane-no-such-port: No such file or directory)",
                true},
        BoxCase{"SilentReceiver", "",
                [](Station& s) {
                  // Six ticks pass without a box and the seventh opens it, so a shorter loop would
                  // leave this case with nothing to check.
                  for (int tick = 0; tick < 7; ++tick) s.TimerFired(TimerId::ReceiverWatchdog);
                },
                "Mervane is not responding",
                "$HST:Mervane is not responding: Check Mervane power and serial connection", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StationTest, ConstructionRunsItsStepsInOrder) {
  PtyPeer receiver;
  ASSERT_TRUE(receiver.ok());
  writeStationFile(std::string(kStationFile) + "[rxcomport]=" + receiver.devicePath() + "\n");
  Station& s = makeStation();
  s.Construct();
  // The whole list is compared, so a step that is missing, added or moved fails the test, not just
  // a changed wording.
  EXPECT_EQ(hostMessages(), (std::vector<std::string>{"$HST:Application just created",
                                                      "$HST:SW-version 1.25, Mervane",
                                                      "$HST:Configurationfile read",
                                                      "$HST:Switched to automatic",
                                                      "$HST:ATmega16 pre-configured",
                                                      "$HST:Frequencyfile no file sel.",
                                                      "$HST:Mervane ready now..."}));
  EXPECT_EQ(s.status().receiverLine, "COM-port available");
  EXPECT_EQ(s.status().windowTitle, "Mervane Radiospectrometer  UNIT");
  EXPECT_TRUE(StationDriver(station()).isTimerRunning(TimerId::Main));
  EXPECT_TRUE(StationDriver(station()).isTimerRunning(TimerId::ReceiverWatchdog));
  EXPECT_FALSE(window_.controls().start) << "automatic operation";
  // Guards the two indexed reads below. Further sleeps are allowed; only the first two, 200 ms and
  // then 500 ms, are fixed.
  ASSERT_GE(sleeps_.size(), 2u);
  EXPECT_EQ(sleeps_[0], std::chrono::milliseconds(200));
  EXPECT_EQ(sleeps_[1], std::chrono::milliseconds(500));
  EXPECT_EQ(window_.quitRequests, 0);
  EXPECT_TRUE(s.isAutomatic());
  // The pseudo-terminal is a local of this test and goes before the fixture does, so the station
  // is closed here while its device still exists.
  s.RequestClose();
}

TEST_F(StationTest, AMissingPortShowsItsBoxAndEndsTheProgramInOrderOnceAnswered) {
  writeStationFile(std::string(kStationFile) + "[rxcomport]=/dev/mervane-no-such-port\n");
  Station& s = makeStation();
  s.Construct();
  // The box gives only the advice. The device path and the system's error text are added in the
  // log, as checked further down.
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Serial port is not responding: Check COM-port/USB-adapter"}));
  EXPECT_EQ(s.status().receiverLine, "Can't open RCU-port");
  EXPECT_EQ(window_.quitRequests, 0) << "the start-up went on while the box is open";
  EXPECT_TRUE(StationDriver(station()).isTimerRunning(TimerId::Main));

  // The quit request comes from the answer, not from the failed open: the count was still 0 just
  // above and is 1 after this call.
  s.MessageBoxAnswered(window_.boxes.at(0).id);
  EXPECT_EQ(window_.quitRequests, 1);
  EXPECT_EQ(window_.lastExitStatus, 1) << "a failed start is no success";
  EXPECT_FALSE(s.status().portOpen);
  const std::string log = logText();
  EXPECT_NE(log.find("$HST:Serial port is not responding: Check COM-port/USB-adapter "
                     "(/dev/mervane-no-such-port: No such file or directory)"),
            std::string::npos);
  // The closing message has to be the very last line of the file, so nothing may be logged once
  // the station has said it is closed.
  EXPECT_TRUE(log.ends_with(",$HST:This application closed\n")) << log;
}

// The receiver line says so at once; after 120 s the station gives the
// receiver up with one line on standard error in the host log's words: the
// desktop shows it in a box that closes itself after 60 s, then ends; a
// station without a screen ends at once.
TEST_P(ReceiverGivenUp, ADeviceGoneForTwoMinutesEndsTheStationInOrderWithExitStatusOne) {
  // Held in an optional so that the device can be destroyed in the middle of the test while the
  // station still has it open.
  std::optional<PtyPeer> receiver(std::in_place);
  ASSERT_TRUE(receiver->ok());
  // Copied now because the peer is gone by the time the expected messages are put together.
  const std::string device = receiver->devicePath();
  window_.seesMessages = GetParam();
  writeStationFile(std::string(kStationFile) + "[rxcomport]=" + device + "\n");
  Station& s = makeStation();
  // The start-up, with the serial thread's passes run by hand.
  StationDriver(s).ReadStationConfig(true);
  StationDriver(s).OpenHostLog();
  ASSERT_TRUE(StationDriver(s).OpenReceiverPort());
  receiver.reset();  // the adapter is pulled and never comes back
  // A pass finds the real device gone; a second of passes later, reopening
  // it fails: its name is gone.
  ASSERT_TRUE(WaitUntil([&] {
    // Construct is not called here, so the wait itself has to make the passes; without this call
    // the loss would go unnoticed and the wait would run out.
    StationDriver(s).PollReceiverPort();
    return !s.status().portOpen;
  }));
  ASSERT_EQ(s.status().lineLosses, 1u);
  for (int pass = 0; pass < SerialLink::kReopenPolls; ++pass) StationDriver(s).PollReceiverPort();
  // Still 0 s although many passes were made: the age of the loss comes from the steady time,
  // which this test has not moved yet.
  EXPECT_EQ(s.status().receiverLine, "Receiver lost: device gone for 0 s");

  // The loss is timed by the steady time and the box further down by the manual clock, so the two
  // are advanced separately.
  steadyMilliseconds_ += 119'000;
  // Three ticks are one full round of the main timer's phases 0, 1 and 2, so whichever phase
  // checks the receiver has had its turn.
  ticks(3);
  EXPECT_EQ(s.status().receiverLine, "Receiver lost: device gone for 119 s");
  EXPECT_EQ(window_.quitRequests, 0) << "a device away for less than 120 s may still come back";
  // 119,000 + 1,000 = 120,000 ms, the limit at which the station gives up.
  steadyMilliseconds_ += 1'000;
  testing::internal::CaptureStderr();
  ticks(3);
  const std::string standardError = testing::internal::GetCapturedStderr();
  // The reason names the error of the failed reopening: the device's name no longer exists, hence
  // ENOENT.
  const std::string why = "device " + device + " gone for 120 s (" + std::strerror(ENOENT) + "): the station ends";
  const std::string gone = "$HST:Receiver given up: " + why;
  EXPECT_NE(standardError.find(gone + "\n"), std::string::npos) << standardError;
  // The first and the last match are at the same place only if the text occurs once.
  EXPECT_EQ(standardError.find(gone), standardError.rfind(gone)) << "said once";
  if (GetParam()) {
    EXPECT_EQ(s.status().receiverLine, "Receiver given up: " + why);
    ASSERT_EQ(window_.boxes.size(), 1u);
    EXPECT_EQ(window_.boxes[0].caption, "Receiver given up");
    EXPECT_EQ(window_.boxes[0].text, why);
    // The box's own 60 s start when it opens, so with a screen the station ends about three
    // minutes after the loss instead of two.
    clock_.advanceMilliseconds(59'000);
    s.TimerFired(TimerId::BoxClose);
    EXPECT_EQ(window_.quitRequests, 0) << "the box is open for 60 s";
    clock_.advanceMilliseconds(1'000);
    s.TimerFired(TimerId::BoxClose);
    EXPECT_TRUE(window_.openBoxes.empty());
  } else {
    EXPECT_TRUE(window_.boxes.empty());
  }
  EXPECT_EQ(window_.quitRequests, 1);
  EXPECT_EQ(window_.lastExitStatus, 1) << "so that the service manager starts the station again";
  const std::string log = logText();
  EXPECT_NE(log.find(gone + "\n"), std::string::npos) << log;
  // The reason has to stand in the log before the closing line, which ends it.
  EXPECT_LT(log.find(gone), log.find("$HST:This application closed"));
}

INSTANTIATE_TEST_SUITE_P(Windows, ReceiverGivenUp, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithBoxes" : "WithoutScreen";
                         });

TEST_F(StationTest, APortPathOfADeviceLinkIsOpenedWhole) {
  PtyPeer receiver;
  ASSERT_TRUE(receiver.ok());
  // The length of a USB-serial adapter's stable name in /dev/serial/by-id.
  const fs::path link = folder_.path() / "serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
  // The long path is a symbolic link to the pseudo-terminal. A path cut short anywhere would name
  // nothing, and the open would fail.
  fs::create_directories(link.parent_path());
  fs::create_symlink(receiver.devicePath(), link);
  // Makes sure the path really is long; with a short one the test would pass without showing
  // anything.
  ASSERT_GT(link.string().size(), 60u);
  writeStationFile(std::string(kStationFile) + "[rxcomport]=" + link.string() + "\n");
  Station& s = makeStation();
  s.Construct();
  EXPECT_TRUE(window_.boxes.empty());
  EXPECT_EQ(s.status().receiverLine, "COM-port available");
  EXPECT_TRUE(s.status().portOpen);
  s.RequestClose();
}

// No station file is written, so each path is still at its default and none of the folders exists.
// Each of the four gives a box of its own, in this order.
TEST_F(StationTest, MissingStationFileKeepsDefaultsAndReportsEachFolder) {
  Station& s = makeStation();
  StationDriver(s).ReadStationConfig(true);
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{"Logfile path error: Path does not exist",
                                                  "Datafile path error: Path does not exist",
                                                  "Light curve path error: Path does not exist",
                                                  "Spectral overview path error: Path does not exist"}));
  EXPECT_EQ(s.settings().titlecomment, "LPD");
  EXPECT_EQ(s.status().applicationTitle, "Mervane  LPD");
  // The live view's buffers have their full sizes although no setting came from a file.
  EXPECT_EQ(s.liveView().recentRawValues().size(), 2000u);
  EXPECT_EQ(s.liveView().testpointValues().size(), 1000u);
  EXPECT_EQ(s.liveView().recentDisplayBytes().size(), 20000u);
  EXPECT_EQ(s.liveView().recentSweepPositions().size(), 20000u);
}

TEST_F(StationTest, ARefusedPriorityIsLoggedNotFatal) {
  writeStationFile(std::string(kStationFile) + "[priority]=3\n[rxcomport]=/dev/mervane-no-such-port\n");
  // The priority call is replaced by a function that returns the error text, or an empty string
  // for success. Refusing class 3 alone also shows that the number in the file gets through to the
  // call.
  test_
      .withPriority([](unsigned priorityClass) {
        return priorityClass == 3 ? std::string("Permission denied") : std::string();
      })
      .build()
      .Construct();
  const auto messages = hostMessages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "$HST:Priority class 3 refused: Permission denied"),
            messages.end());
}

TEST_F(StationTest, TheMainCycleGoesOnWhileAFolderBoxIsOpenAndBoxesTheProblemOnce) {
  writeStationFile();
  Station& s = makeStation();
  StationDriver(s).ReadStationConfig(true);
  StationDriver(s).OpenHostLog();
  s.RequestAutomatic();  // so that the time table's phase shows in the status
  ticks(1);  // phase 0
  std::filesystem::remove(folder_.path() / "ovs");
  ticks(1);  // phase 1: the re-read finds the folder gone and opens its box
  ASSERT_EQ(window_.openBoxes.size(), 1u);
  // The line must still be empty here, or the text expected after the next tick would not prove
  // that phase 2 ran with the box open.
  ASSERT_EQ(s.status().nextEntryLine, "");
  ticks(1);
  EXPECT_EQ(s.status().nextEntryLine, "Next sched.: no entries") << "phase 2: the scheduler is still served";
  // Moving the clock by a second makes the clock line change, so the next check cannot pass on a
  // line left from an earlier phase 0.
  clock_.advanceMilliseconds(1000);
  ticks(1);
  EXPECT_EQ(s.status().clockLine, "Time: 12:00:01 UTC") << "phase 0: the receiver is still served";
  ticks(1);  // phase 1
  cycles(45);  // two more re-reads of the same missing folder
  EXPECT_EQ(window_.boxes.size(), 1u);
  // The one entry carries 12:00:00, the time of the first failed read. The clock has since moved
  // to 12:00:01, so the box count above also covers a repeat under a later time.
  EXPECT_EQ(std::count(window_.memo.begin(), window_.memo.end(),
                       "12:00:00,$HST:Spectral overview path error: Path does not exist (ovs/)"),
            1);
  // The folder comes back without any change to the station file; the periodic re-read, which
  // falls within 20 cycles, has to notice it.
  folder_.makeFolder("ovs");
  cycles(20);
  // The configured path was kept while the folder was missing, which is why files can go there
  // again without a new setting.
  EXPECT_EQ(s.settings().ovspath, "ovs/");
  EXPECT_EQ(hostMessages().back(), "$HST:Folder ovs/ is available, its files go there again");
}

// A FIFO planted at the station file while the station records: no read
// waits for it, it is said once, and the settings in force stay.
TEST_F(StationTest, AFifoAtTheStationFileIsSaidOnceAndTheSettingsStay) {
  Station& s = acquiringStation();
  // A copy taken before the reads, since the station's own settings are what might change.
  const std::string instrument = s.settings().instrument.str();
  fs::remove(folder_.path() / "mervane.cfg");
  // Opening a FIFO for reading normally blocks until a writer comes, and there is none here: a
  // station that opened it like a plain file would hang this test.
  ASSERT_EQ(::mkfifo((folder_.path() / "mervane.cfg").c_str(), 0600), 0);
  for (int read = 0; read < 3; ++read) StationDriver(s).ReadStationConfig(false);

  EXPECT_EQ(s.settings().instrument.str(), instrument);
  const std::string log = logText();
  const std::string said = "$HST:mervane.cfg is a FIFO, not a plain file: the station keeps the settings it has";
  EXPECT_NE(log.find(said), std::string::npos) << log;
  EXPECT_EQ(log.find(said), log.rfind(said)) << "said once\n" << log;
}

TEST_F(StationTest, ADataFolderRemovedMidRecordingKeepsTheRecordingAndTakesFilesAgainOnceBack) {
  Station& s = acquiringStation();
  // Records one whole file: ten sweeps at 1 sweep per second fill its 10 seconds. The clock then
  // moves on by 10 s, so the next file gets a name of its own: 12:00:00, 12:00:10, 12:00:20.
  const auto recordFile = [&] {
    StationDriver(s).ReadClock();
    std::string sweeps;
    // The literal is split because a hexadecimal escape takes every hex digit that follows it;
    // joined, the data digits would become part of the escape. The 16 digits are four samples of
    // four, one for each channel.
    for (int sweep = 0; sweep < 10; ++sweep) sweeps += "\x02" "0010002000300040";
    receive(sweeps);
    clock_.advanceMilliseconds(10'000);
  };
  const auto fitsFiles = [&](const fs::path& where) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(where)) {
      if (entry.path().extension() == ".fit") names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  };
  recordFile();
  // The first file, 12:00:00, is deleted with its folder, which is why only the later two are
  // looked for below.
  fs::remove_all(folder_.path() / "data");
  StationDriver(s).ReadStationConfig(false);
  // A second read of the same missing folder, to show that it opens no second box.
  StationDriver(s).ReadStationConfig(false);
  recordFile();  // the folder is missing: the file goes to the working folder, named in the log
  folder_.makeFolder("data");
  recordFile();  // back before the next read: this file is in its folder again
  StationDriver(s).ReadStationConfig(false);

  EXPECT_EQ(boxTexts(), std::vector<std::string>{"Datafile path error: Path does not exist"});
  EXPECT_EQ(fitsFiles(folder_.path()), std::vector<std::string>{"TESTSTATION_20261213_120010_00.fit"});
  EXPECT_EQ(fitsFiles(folder_.path() / "data"), std::vector<std::string>{"TESTSTATION_20261213_120020_00.fit"});
  const std::string log = logText();
  EXPECT_NE(log.find("$HST:Datafile path missing: TESTSTATION_20261213_120010_00.fit written to the working folder"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("$HST:Folder data/ is available, its files go there again"), std::string::npos);
  // Three full files were recorded and the buffers are empty again: the missing folder left no
  // samples behind.
  EXPECT_EQ(s.buffers().sampleIndex, 0);
  EXPECT_EQ(window_.quitRequests, 0);
}

TEST_F(StationTest, WhatTheStationFileReadDoesNotTakeIsLoggedAtStartUpAndAfterEachChange) {
  writeStationFile(std::string(kStationFile) + "[agclevel]=999\n");
  Station& s = makeStation();
  StationDriver(s).ReadStationConfig(true);
  StationDriver(s).OpenHostLog();
  const std::string finding =
      "$HST:mervane.cfg line 7: [agclevel]=999 is outside 0 to 255: the station keeps [agclevel]=100";
  const auto logged = [&] {
    const auto messages = hostMessages();
    return std::count(messages.begin(), messages.end(), finding);
  };
  EXPECT_EQ(logged(), 1);
  cycles(40);  // two periodic re-reads of the same file
  EXPECT_EQ(logged(), 1);
  EXPECT_EQ(s.settings().agclevel, 100u);
  writeStationFile(std::string(kStationFile) + "[agclevel]=999\n[height]=400\n");
  cycles(20);
  EXPECT_EQ(logged(), 2) << "the file changed, its findings are said again";
  // One more re-read, this time of an unchanged file, must not repeat the finding.
  cycles(20);
  EXPECT_EQ(logged(), 2);
  EXPECT_NE(logText().find(finding), std::string::npos);
}

TEST_F(StationTest, ClosingWhileAcquiringWritesTheHeldSamples) {
  Station& s = acquiringStation();
  RecordingProducts products;
  s.addProductListener(products);
  // One start byte followed by 32 digits: eight samples, which make two sweeps of four channels.
  // They are far from filling the 10-second file, so only the close can write them.
  StationDriver(s).ReceiveBytes("\x02" "0010002000300040" "0050006000700080");
  StationDriver(s).DecodeReceiveRing();
  ASSERT_EQ(s.buffers().sampleIndex, 8);

  s.RequestClose();
  const auto files = FitsFilesIn(folder_.path() / "data");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "TESTSTATION_20261213_120000_00.fit");
  const std::string log = logText();
  EXPECT_NE(log.find(",$HST:FITS #1 4rows x 2cols data/TESTSTATION_20261213_120000_00.fit\n"), std::string::npos) << log;
  // Listeners are told the bare file name, while the log line above has the folder as well.
  EXPECT_EQ(products.told, std::vector<std::string>{"fits TESTSTATION_20261213_120000_00.fit"});
  // The threads have to end before the station says it is closed; both lines are compared at the
  // very end of the log to fix that order.
  EXPECT_TRUE(log.ends_with(",$HST:All threads terminated\n2026-12-13,12:00:00,$HST:This application closed\n"))
      << log;
  EXPECT_EQ(window_.quitRequests, 1);
}

TEST_F(StationTest, ALoadFirstWritesTheSamplesHeldForTheLastFile) {
  Station& s = acquiringStation();
  const std::string sweep = "\x02" "0010002000300040";
  receive(sweep);
  haltMeasuring();  // stopped, no sample came to close the file
  ASSERT_TRUE(s.buffers().holdsSamples());
  ASSERT_TRUE(FitsFilesIn(folder_.path() / "data").empty());

  StationDriver(s).RequestProgramLoad();
  // A single step, so that the state between taking the request and finishing the load can be
  // checked: the old samples are written and no program counts as loaded.
  StationDriver(s).StepProgramLoader();  // takes the request
  EXPECT_EQ(FitsFilesIn(folder_.path() / "data").size(), 1u);
  EXPECT_EQ(s.buffers().sampleIndex, 0);
  EXPECT_FALSE(s.status().programLoaded);
  receive(sweep);
  EXPECT_EQ(s.buffers().sampleIndex, 0) << "no sample is placed while the program is being replaced";

  while (!s.isProgramLoaderIdle()) StationDriver(s).StepProgramLoader();
  gui_.drain();
  ASSERT_TRUE(s.status().programLoaded);
  // Still one file after this sweep: the held samples were written when the load began, and a
  // sample arriving under the new program must not set off a second write.
  receive(sweep);
  EXPECT_EQ(FitsFilesIn(folder_.path() / "data").size(), 1u)
      << "the load ended the file: no later sample of the halted measurement ends another";
}

// The download's yield and spinner are shown only while the main window is
// visible; the program choice is offered again once the load has ended.
TEST_F(StationTest, TheDownloadCaptionsFollowTheMainWindowsVisibility) {
  struct Case {
    bool mainVisible;
    const char* progressText;
  };
  for (const Case c : {Case{true, "Yield = 100%"}, Case{false, ""}}) {
    // Starts each pass with an empty window; otherwise the caption shown in the first case could
    // still be there in the second, which expects none.
    window_ = RecordingWindow{};
    window_.mainVisible = c.mainVisible;
    writeStationFile();
    Station& s = makeStation();
    StationDriver(s).ReadStationConfig(true);
    ASSERT_TRUE(LoadProgram(s, gui_, folder_, ProgramText(4, 1)));
    // The progress value reaches 100 in both cases; only the caption depends on whether the window
    // is visible.
    EXPECT_EQ(window_.shown.progress, 100);
    EXPECT_EQ(window_.shown.progressText, c.progressText) << "visible " << c.mainVisible;
    EXPECT_EQ(window_.shown.programButtonText, "Select frequencyfile");
  }
}

TEST_F(StationTest, ManualOperationEnablesWhatTheStateAllows) {
  writeStationFile();
  Station& s = makeStation();
  readyWithSmallProgram(s);  // Start is offered with a program only
  struct Case {
    MeasurementState state;
    // The cases share one station and build on each other, so their order matters: leaving one out
    // or moving it would break the path to the next state.
    std::function<void()> reach;  // from the state of the case before
    bool start, stop;
  };
  const Case cases[] = {
      {MeasurementState::Idle, [] {}, true, false},
      {MeasurementState::Enabled, [&] { StationDriver(s).StepMeasurement(); }, true, false},
      {MeasurementState::Starting, [&] { s.RequestStart(); }, false, true},
      {MeasurementState::Waiting, [&] { s.RequestStop(); StationDriver(s).StepMeasurement(); }, false, true}};
  for (const Case& c : cases) {
    c.reach();
    ASSERT_EQ(s.measurementState(), c.state);
    // Asked for again in every state, so that the controls are set from the state just reached.
    s.RequestManual();
    const int state = static_cast<int>(c.state);
    // The table has no column for the program choice because it follows Start: a program can be
    // chosen just where a measurement can be started.
    EXPECT_EQ(window_.controls().start, c.start) << state;
    EXPECT_EQ(window_.controls().programChoice, c.start) << state;
    EXPECT_EQ(window_.controls().stop, c.stop) << state;
    EXPECT_FALSE(window_.controls().nextEntry);
  }
  s.RequestAutomatic();
  // The station is still in the last case's state, where manual operation offered Stop, so it is
  // the switch to automatic that takes the button away.
  EXPECT_FALSE(window_.controls().stop);
  EXPECT_TRUE(window_.controls().nextEntry);
}

TEST_F(StationTest, PowerOnStartCountsDownToTheFullMinute) {
  writeStationFile();
  Station& s = makeStation();
  // The first tick only announces the start; the countdown begins with the ticks after it.
  s.TimerFired(TimerId::PowerOnStart);
  EXPECT_EQ(hostMessages(), std::vector<std::string>{"$HST:Auto start due to PON"});
  for (int second : {58, 59, 0}) {
    // Second 0 belongs to the next minute, so the clock runs 12:00:58, 12:00:59, 12:01:00.
    clock_.set({2026, 12, 13, 12, second == 0 ? 1 : 0, second, 0});
    StationDriver(s).ReadClock();
    s.TimerFired(TimerId::PowerOnStart);
    // The caption gives 60 minus the second, padded to three places: second 58 shows "  2" and
    // second 0 shows " 60". The progress bar gets the second itself, so it falls back to 0 at the
    // full minute.
    EXPECT_EQ(window_.shown.progressText, FormatText("Timer =%3dsec", 60 - second));
    EXPECT_EQ(window_.shown.progress, second);
  }
  EXPECT_EQ(s.measurementState(), MeasurementState::Idle) << "Start comes at the tick after second 0";
  s.TimerFired(TimerId::PowerOnStart);
  EXPECT_EQ(s.measurementState(), MeasurementState::Starting);
  EXPECT_FALSE(StationDriver(station()).isTimerRunning(TimerId::PowerOnStart));
}

TEST_F(StationTest, ASilentReceiverEndsTheProgramAtTheSeventhWatchdogTick) {
  writeStationFile();
  Station& s = makeStation();
  for (int tick = 0; tick < 6; ++tick) s.TimerFired(TimerId::ReceiverWatchdog);
  EXPECT_TRUE(window_.boxes.empty());
  s.TimerFired(TimerId::ReceiverWatchdog);
  EXPECT_EQ(boxTexts(), std::vector<std::string>{"Mervane is not responding: Check Mervane power and serial connection"});
  EXPECT_EQ(window_.memo.back(), "12:00:00,$HST:Mervane is not responding: Check Mervane power and serial connection");
  // Unlike a missing port, which leaves the main timer running behind its box, a silent receiver
  // stops it at once.
  EXPECT_FALSE(StationDriver(station()).isTimerRunning(TimerId::Main));
  EXPECT_EQ(window_.quitRequests, 0);
  s.MessageBoxAnswered(window_.boxes.at(0).id);
  EXPECT_EQ(window_.quitRequests, 1);
  EXPECT_EQ(window_.lastExitStatus, 1) << "a service manager restarts the station";
  EXPECT_EQ(hostMessages().back(), "$HST:This application closed");
}

TEST_F(StationTest, AnAnsweringReceiverStopsTheWatchdog) {
  PtyPeer receiver;
  ASSERT_TRUE(receiver.ok());
  writeStationFile(std::string(kStationFile) + "[rxcomport]=" + receiver.devicePath() + "\n");
  Station& s = makeStation();
  s.Construct();
  ASSERT_TRUE(StationDriver(station()).isTimerRunning(TimerId::ReceiverWatchdog));
  // Drops the construction's messages so that the watchdog's own lines can be compared as a
  // complete list below.
  window_.memo.clear();
  s.TimerFired(TimerId::ReceiverWatchdog);
  receiver.write("\r\n");
  // The bytes are picked up by the serial thread that Construct started, so the test has to wait
  // for the flag before the next tick.
  ASSERT_TRUE(WaitUntil([&] { return s.status().receiverResponded; })) << "the serial thread hears the receiver";
  s.TimerFired(TimerId::ReceiverWatchdog);
  EXPECT_FALSE(StationDriver(station()).isTimerRunning(TimerId::ReceiverWatchdog));
  // The second tick still writes its line, with count 1, although the receiver has already
  // answered; the timer is stopped in that same tick.
  EXPECT_EQ(window_.memo, (std::vector<std::string>{"Awaiting response from Mervane:0",
                                                    "Awaiting response from Mervane:1"}));
  s.RequestClose();
}

TEST_F(StationTest, ClosingWritesTheSamplesStillWaitingInTheReceiveRing) {
  Station& s = acquiringStation();
  std::string sweeps;
  for (int sweep = 0; sweep < 3; ++sweep) sweeps += "\x02" "0010002000300040";
  // Checks that the ring took every byte, 3 sweeps of 17 bytes = 51, so that a short file could
  // only come from the close.
  ASSERT_EQ(StationDriver(s).ReceiveBytes(sweeps), sweeps.size());
  s.RequestClose();  // no decoder pass since the bytes came in

  const std::vector<fs::path> files = FitsFilesIn(folder_.path() / "data");
  ASSERT_EQ(files.size(), 1u);
  FitsReadBack fits(files.front().string());
  // The file has one column for each sweep, so a width of 3 means none was left in the ring.
  EXPECT_EQ(fits.integer("NAXIS1"), 3) << "every sweep received before the close is in the last file";
}

TEST_F(StationTest, TheStatusTellsWhatTheStationDoes) {
  Station& s = acquiringStation();
  StationDriver(s).ReceiveBytes("\x02" "0010002000300040");
  s.TimerFired(TimerId::Main);  // phase 0: the clock line and a decoder pass
  // A copy, so the values checked next all belong to one moment; the checks after the close ask
  // the station anew.
  const StationStatus status = s.status();
  EXPECT_EQ(status.measurement, MeasurementState::Measuring);
  EXPECT_TRUE(status.acquiring);
  EXPECT_FALSE(status.automatic);
  EXPECT_TRUE(status.programLoaded);
  EXPECT_EQ(status.channelsPerSweep, 4);
  EXPECT_EQ(status.sweepsPerSecond, 1);
  EXPECT_EQ(status.column, 0);
  EXPECT_EQ(status.fitsFilesToday, 0u);
  // The sweep was handed straight to the station, so it measures although no port was opened.
  EXPECT_FALSE(status.portOpen);
  EXPECT_EQ(status.clockLine, "Time: 12:00:00 UTC");
  std::error_code error;
  // Compares the files and not the spelling, so a relative and an absolute path to the same log
  // both pass.
  EXPECT_TRUE(fs::equivalent(status.logPath, logFile(), error)) << status.logPath << " " << logFile();
  s.RequestClose();
  // Was 0 before the close: the one sweep held then was written as the day's first file.
  EXPECT_EQ(s.status().fitsFilesToday, 1u);
  // A search from the back limited to position 0 finds the text only at the very start, so this
  // checks how the line begins.
  EXPECT_EQ(s.status().lastFitsLine.rfind("Actual FITS", 0), 0u) << s.status().lastFitsLine;
}
