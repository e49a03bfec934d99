// The main timer's three-phase cycle, the midnight rollover and the periodic
// configuration read, driven tick by tick with a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/pty_peer.h"
#include "support/station_fixture.h"
#include "support/station_driver.h"

namespace {

// Drives the station's main timer by hand: ticks() moves the manual clock on 60 ms per tick and
// lets the phases run in turn, so a test controls both the time and the phase it looks at. Phase 0
// handles the clock line and the state machine, phase 1 the configuration read and the day change,
// phase 2 the time table. Results are read from the fake window, the log folder and the receiver's
// end of a pseudo-terminal. The tests depend on where the cycle stands: ticks(2) from the start
// ends on the first phase-1 pass, and whole cycles from there end on phase 1 again.
class TimerCycle : public StationFixture {
 protected:
  // Fires no tick, so a test's first tick is phase 0 and the first periodic configuration read is
  // still to come. The log opened here, at 12:00:00, is the one ending in _120000.txt that the
  // rollover tests expect.
  void SetUp() override {
    writeStationFile();
    makeStation();
    StationDriver(station()).ReadStationConfig(true);
    StationDriver(station()).OpenHostLog();
  }
  // A measurement runs and holds two samples for its file.
  // A whole sweep of 200 channels and two samples of the next.
  void recordASweepAndTwoSamples() {
    writeStationFile(std::string(kStationFile) + "[fitsenable]=1\n[filetime]=10\n");
    ticks(3);  // the first periodic read takes the file time the program's buffer is sized by
    ASSERT_TRUE(LoadProgram(station(), gui_, folder_, ProgramText(200, 4)));
    // 10 s per file at 4 sweeps per second gives 40 columns. The check stops the test early if the
    // program was loaded before the new file time was taken.
    ASSERT_EQ(station().status().columnsPerFile, 40);
    startMeasuring();
    std::string samples = "\x02";
    // 202 samples are one sweep of 200 channels plus 2, so the file is cut in the middle of a
    // sweep when a test ends it.
    for (int i = 0; i < 202; ++i) samples += "0010";
    receive(samples);
  }
  // Directory order is unspecified, hence the sort; the names carry date and time, so for one
  // station and unit it is also the order of opening. The iterator throws if the log folder does
  // not exist, so call this only while it does.
  std::vector<std::string> logFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path() / "log")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

}  // namespace

TEST_F(TimerCycle, PhasesRunInTurnAndTheFirstTickRequestsALoad) {
  Station& s = station();
  s.RequestAutomatic();
  const std::string title = window_.shown.windowTitle;
  // Every configuration read sets the title: a changed one shows which pass read.
  folder_.write("mervane.cfg", std::string(kStationFile) + "[titlecomment]=REREAD\n");

  // One tick at a time, so each expectation can be tied to a single phase; the title must still be
  // the old one although the file has already changed.
  ticks(1);  // phase 0: clock line, state machine (idle -> enabled)
  EXPECT_FALSE(s.isProgramLoaderIdle()) << "a load is asked for";
  EXPECT_EQ(window_.shown.clockLine, "Time: 12:00:00 UTC");
  EXPECT_EQ(s.measurementState(), MeasurementState::Enabled);
  EXPECT_EQ(window_.shown.windowTitle, title);
  // Five seconds on, the clock line would read differently if phase 1 or 2 refreshed it; the check
  // after phase 2 still finds 12:00:00.
  clock_.set({2026, 12, 13, 12, 0, 5, 0});
  ticks(1);  // phase 1: first configuration re-read
  EXPECT_EQ(window_.shown.windowTitle, "Mervane Radiospectrometer  REREAD");
  EXPECT_EQ(window_.shown.nextEntryLine, "");
  ticks(1);  // phase 2: the time table, in automatic operation only
  EXPECT_EQ(window_.shown.nextEntryLine, "Next sched.: no entries");
  EXPECT_EQ(window_.shown.clockLine, "Time: 12:00:00 UTC") << "phase 0 comes round again only now";

  while (!s.isProgramLoaderIdle()) StationDriver(s).StepProgramLoader();  // the loader takes the request
  s.RequestManual();
  // An entry now exists that phase 2 would show if it read the time table, so the unchanged "no
  // entries" line proves that manual operation skips it.
  folder_.write("scheduler.cfg", "23:00:00,01,3\n");
  cycles(1);
  EXPECT_TRUE(s.isProgramLoaderIdle()) << "only the very first tick requests a load";
  EXPECT_EQ(window_.shown.nextEntryLine, "Next sched.: no entries") << "no time table in manual operation";
}

TEST_F(TimerCycle, ConfigurationIsReReadEveryTwentiethPassAndAChangedGainIsSent) {
  PtyPeer receiver;
  ASSERT_TRUE(receiver.ok());
  writeStationFile(std::string(kStationFile) + "[rxcomport]=" + receiver.devicePath() + "\n");
  StationDriver(station()).ReadStationConfig(true);
  ASSERT_TRUE(StationDriver(station()).OpenReceiverPort());
  folder_.write("mervane.cfg", std::string(kStationFile) + "[agclevel]=120\n[titlecomment]=LATER\n");

  ticks(2);  // first phase-1 pass re-reads
  EXPECT_EQ(window_.shown.windowTitle, "Mervane Radiospectrometer  LATER");
  EXPECT_EQ(window_.shown.applicationTitle, "Mervane  LATER");
  // Reading up to the gain command also takes it off the line, so the later search for an 'O' sees
  // only what was sent afterwards.
  EXPECT_TRUE(receiver.readUntil("O120\r").ends_with("O120\r"));

  folder_.write("mervane.cfg", std::string(kStationFile) + "[titlecomment]=AGAIN\n");
  // The first read was at phase-1 pass 1. These 19 cycles are passes 2 to 20, and the cycle after
  // them is pass 21, twenty passes after the first read.
  cycles(19);
  EXPECT_EQ(window_.shown.windowTitle, "Mervane Radiospectrometer  LATER") << "not before the 20th pass";
  cycles(1);
  EXPECT_EQ(window_.shown.windowTitle, "Mervane Radiospectrometer  AGAIN");
  EXPECT_EQ(receiver.readAvailable().find('O'), std::string::npos) << "an unchanged gain is not sent again";
}

TEST_F(TimerCycle, MidnightRollsTheLogOver) {
  clock_.set({2026, 12, 13, 23, 59, 59, 800});
  // Ticks fall at .860 (phase 0) and .920 (phase 1). The next three fall at .980, 00:00:00.040 and
  // 00:00:00.100, so the second phase-1 pass is the first one after midnight.
  ticks(2);  // phase 1 at 23:59:59.920 remembers the hour
  ticks(3);  // phase 1 at 00:00:00.100 sees the hour go back
  EXPECT_EQ(logFiles(), (std::vector<std::string>{"LOG_TESTSTATION_UNIT_20261213_120000.txt",
                                                  "LOG_TESTSTATION_UNIT_20261214_000000.txt"}));
  // The closing lines belong to the old file although they already bear the new date: the rollover
  // writes them before it changes files.
  EXPECT_TRUE(folder_.read("log/LOG_TESTSTATION_UNIT_20261213_120000.txt")
                  .ends_with("2026-12-14,00:00:00,$HST:Midnight -> memo cleared\n"
                             "2026-12-14,00:00:00,$HST:EOF(logfile)\n"));
  EXPECT_EQ(folder_.read("log/LOG_TESTSTATION_UNIT_20261214_000000.txt"), "2026-12-14,00:00:00,$HST:STX(logfile)\n")
      << "each line is on disk as it is logged";
  // The list is compared whole, so no host message from before midnight may remain in it.
  EXPECT_EQ(hostMessages(), (std::vector<std::string>{"$HST:Midnight -> memo cleared", "$HST:EOF(logfile)",
                                                      "$HST:STX(logfile)"}));
}

TEST_F(TimerCycle, AClockStepIsSaidWithItsSizeAndOnlyAnotherDateRollsOver) {
  clock_.set({2026, 12, 13, 12, 10, 0, 0});
  ticks(2);
  // Moves the time of day without time having passed. From 12:10:00.120 it goes to 12:05:00.120,
  // and the reported 300.000 s does not include the 60 ms of the following tick.
  clock_.stepMilliseconds(-300'000);
  ticks(3);
  EXPECT_EQ(logFiles().size(), 1u) << "a step back within the day is no midnight";
  EXPECT_NE(std::find(window_.memo.begin(), window_.memo.end(), "12:05:00,$HST:Clock stepped back by 300.000 s"),
            window_.memo.end());
  const auto cleared = std::find(window_.memo.begin(), window_.memo.end(), "12:05:00,$HST:Midnight -> memo cleared");
  EXPECT_EQ(cleared, window_.memo.end());

  // Here the hour goes back from 12 to 0 as in the step before midnight's check, but the date
  // differs too, and that makes it a rollover.
  clock_.set({2026, 12, 14, 0, 0, 30, 0});  // stepped forward into the next day
  ticks(3);
  EXPECT_EQ(logFiles().size(), 2u);
  EXPECT_NE(std::find(window_.memo.begin(), window_.memo.end(), "00:00:30,$HST:STX(logfile)"), window_.memo.end());
}

TEST_F(TimerCycle, AClockStepWhileRecordingEndsTheFileAndTheMeasurementGoesOn) {
  Station& s = station();
  recordASweepAndTwoSamples();
  // Unlike a stall, a step of the clock loses no samples: the file is closed at the first tick,
  // but acquisition runs on and no restart timer is set.
  clock_.stepMilliseconds(-30'000);
  ticks(1);
  EXPECT_FALSE(s.buffers().holdsSamples()) << "the file ended at the step";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path() / "data"),
                          std::filesystem::directory_iterator()), 1);
  EXPECT_TRUE(s.isAcquiring());
  EXPECT_FALSE(StationDriver(s).isTimerRunning(TimerId::AutoRestart));
}

TEST_F(TimerCycle, AStallIsSaidAndEndsTheFileAndTheMeasurementRestarts) {
  Station& s = station();
  recordASweepAndTwoSamples();
  ASSERT_TRUE(s.buffers().holdsSamples());
  // Time really passes here, unlike in a clock step. With the 60 ms of the next tick the gap is
  // 30.06 s, reported as 30.1 s.
  clock_.advanceMilliseconds(30'000);  // the process stood still
  ticks(1);
  EXPECT_NE(std::find(window_.memo.begin(), window_.memo.end(), "12:00:30,$HST:Station stood still for 30.1 s"),
            window_.memo.end());
  EXPECT_FALSE(s.buffers().holdsSamples()) << "the file ended at the stall";
  // Samples may be missing after a stall, so closing the file is not enough; the restart brings
  // the sweeps back into step.
  EXPECT_TRUE(StationDriver(s).isTimerRunning(TimerId::AutoRestart));
}

TEST_F(TimerCycle, ALogOpenedInTheLastSecondOfADayRollsOverAtTheFirstPass) {
  Station& s = station();
  clock_.set({2026, 12, 13, 23, 59, 59, 950});
  // Opens a second log beside the one from SetUp, named 235959. With the one after midnight that
  // makes three files.
  StationDriver(s).OpenHostLog();
  clock_.set({2026, 12, 14, 0, 0, 0, 40});  // midnight passes before the first tick
  // No earlier pass has remembered an hour to compare with, so the rollover has to come from the
  // day the log was opened on.
  ticks(2);  // the first phase-1 pass sees no hour go back, only another day
  EXPECT_EQ(logFiles(), (std::vector<std::string>{"LOG_TESTSTATION_UNIT_20261213_120000.txt",
                                                  "LOG_TESTSTATION_UNIT_20261213_235959.txt",
                                                  "LOG_TESTSTATION_UNIT_20261214_000000.txt"}));
  EXPECT_EQ(hostMessages(), (std::vector<std::string>{"$HST:Midnight -> memo cleared", "$HST:EOF(logfile)",
                                                      "$HST:STX(logfile)"}));
  // Thirty more passes, with a configuration read among them, would show a rollover that repeats
  // because the remembered day was not brought up to date.
  cycles(30);
  EXPECT_EQ(logFiles().size(), 3u) << "one rollover only";
}

TEST_F(TimerCycle, ARemovedLogFolderLosesNoLineAndTheLogReturnsToItOnceBack) {
  Station& s = station();
  // Uses up the first read, so the next comes exactly 20 cycles later and the line below is logged
  // while nothing has yet noticed the missing folder.
  ticks(2);  // the first periodic read
  // On Linux an open file can still be written after its name is removed, so a write that succeeds
  // does not prove that the line is kept.
  std::filesystem::remove_all(folder_.path() / "log");
  ::testing::internal::CaptureStderr();
  s.HostMessage(LogLevel::kInfo, "$HST:while the folder is gone");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("$HST:while the folder is gone"), std::string::npos);
  cycles(20);  // the next read: the folder is missing, the log continues in the working folder
  std::vector<std::string> inWorkingFolder;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    if (entry.path().filename().string().starts_with("LOG_")) inWorkingFolder.push_back(entry.path().filename());
  }
  ASSERT_EQ(inWorkingFolder.size(), 1u);
  const std::string fallback = folder_.read(inWorkingFolder[0]);
  // The line logged before the loss was noticed must be carried into the replacement file, not
  // just printed to stderr.
  EXPECT_NE(fallback.find("$HST:while the folder is gone"), std::string::npos) << fallback;
  EXPECT_NE(fallback.find("$HST:Logfile path error: Path does not exist (log/)"), std::string::npos) << fallback;
  EXPECT_NE(fallback.find("$HST:Logfile reopened, its file was missing"), std::string::npos) << fallback;

  folder_.makeFolder("log");
  // The return to the folder also waits for a periodic read, so a full 20 passes are needed again.
  cycles(20);
  s.HostMessage(LogLevel::kInfo, "$HST:back in the folder");
  ASSERT_EQ(logFiles().size(), 1u);
  const std::string restored = folder_.read("log/" + logFiles()[0]);
  EXPECT_NE(restored.find("$HST:Logfile reopened, its folder is back"), std::string::npos) << restored;
  EXPECT_NE(restored.find("$HST:back in the folder"), std::string::npos) << restored;
  // After the return, lines go to the restored log alone and the fallback file no longer grows.
  EXPECT_EQ(folder_.read(inWorkingFolder[0]).find("$HST:back in the folder"), std::string::npos);
  // One message box for the whole outage: neither the return nor a later read may raise another.
  EXPECT_EQ(window_.boxes.size(), 1u);
}

TEST_F(TimerCycle, StatusLinesOnEvenSeconds) {
  Station& s = station();
  ASSERT_TRUE(LoadProgram(s, gui_, folder_, ProgramText(4, 1)));
  writeStationFile(std::string(kStationFile) + "[mmode]=3\n");
  StationDriver(s).ReadStationConfig(false);
  startMeasuring();
  clock_.set({2026, 12, 13, 12, 0, 1, 0});
  // TimerFired is called directly, since ticks() would move the clock; the second stays exactly as
  // set. At 12:00:01, an odd second, phase 0 leaves the state line empty.
  s.TimerFired(TimerId::Main);  // phase 0
  EXPECT_EQ(window_.shown.stateLine, "");
  // Phases 1 and 2 are run through only to reach phase 0 again, this time at the even second
  // 12:00:02.
  s.TimerFired(TimerId::Main);
  s.TimerFired(TimerId::Main);
  clock_.set({2026, 12, 13, 12, 0, 2, 0});
  s.TimerFired(TimerId::Main);  // phase 0
  EXPECT_EQ(window_.shown.stateLine, "Statemachine mainstate = 4/6");
  EXPECT_EQ(window_.shown.modeLine, "Measurement code = 3");
}
