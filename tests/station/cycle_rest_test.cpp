// When the main cycle may run its three turns back to back: a station that
// rests (measurement enabled and waiting for Start, nothing loading, no
// overview, no box, no timer but the main one) at the start of a cycle, and
// the cases that keep it at one turn per tick. A window that shows no status
// is handed none.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/station_driver.h"
#include "support/station_fixture.h"

namespace {

class CycleRest : public StationFixture {
 public:
  // A station with a program in force, past its first tick and the load that
  // tick asks for, at the start of a cycle.
  Station& restingStation(const std::string& extraSettings = {}) {
    writeStationFile(std::string(kStationFile) + "[frqfile]=FRQ00001.CFG\n" + extraSettings);
    Station& s = makeStation();
    readyWithSmallProgram(s);
    ticks(1);  // the first tick asks for a load
    finishLoad();
    ticks(2);
    return s;
  }
  void finishLoad() {
    while (!station().isProgramLoaderIdle()) StationDriver(station()).StepProgramLoader();
    gui_.drain();
  }
  using StationFixture::cycles;
  using StationFixture::receive;
  using StationFixture::startMeasuring;
  using StationFixture::ticks;
  using StationFixture::window_;
  TempFolder& folder() { return folder_; }
};

struct RestCase {
  const char* name;
  const char* extraSettings;
  std::function<void(CycleRest&, Station&)> arrange;
  bool rests;

  friend void PrintTo(const RestCase& c, std::ostream* out) { *out << c.name; }
};

class RestingStation : public CycleRest, public ::testing::WithParamInterface<RestCase> {};

const RestCase kRestCases[] = {
    {"Enabled", "", [](CycleRest&, Station&) {}, true},
    {"AReceiverLineCame", "", [](CycleRest& t, Station&) { t.receive("$CRX:U2(+12V)=12.1\r"); }, true},
    {"InAutomaticOperation", "", [](CycleRest&, Station& s) { s.RequestAutomatic(); }, true},
    {"AfterWholeCycles", "", [](CycleRest& t, Station&) { t.cycles(25); }, true},
    {"MidCycle", "", [](CycleRest& t, Station&) { t.ticks(1); }, false},
    {"BeforeTheTimeTableTurn", "", [](CycleRest& t, Station&) { t.ticks(2); }, false},
    {"StartRequested", "", [](CycleRest&, Station& s) { s.RequestStart(); }, false},
    {"Measuring", "", [](CycleRest& t, Station&) { t.startMeasuring(); }, false},
    {"Stopping", "", [](CycleRest& t, Station& s) {
       t.startMeasuring();
       s.RequestStop();
     }, false},
    {"HaltedNotYetEnabled", "", [](CycleRest& t, Station& s) {
       t.startMeasuring();
       HaltMeasuring(s);
     }, false},
    {"EnabledAgainAfterAHalt", "", [](CycleRest& t, Station& s) {
       t.startMeasuring();
       HaltMeasuring(s);
       t.cycles(1);
     }, true},
    {"ALoadAskedFor", "", [](CycleRest&, Station& s) { StationDriver(s).RequestProgramLoad(); }, false},
    {"ALoadRunning", "", [](CycleRest&, Station& s) {
       StationDriver(s).RequestProgramLoad();
       StationDriver(s).StepProgramLoader();
     }, false},
    {"AnOverviewRunning", "", [](CycleRest&, Station& s) { s.RequestOverview(); }, false},
    {"ABoxOpen", "", [](CycleRest& t, Station& s) {
       std::filesystem::remove(t.folder().path() / "ovs");
       StationDriver(s).ReadStationConfig(false);
       EXPECT_EQ(t.window_.openBoxes.size(), 1u);
     }, false},
    {"ARestartAfterAReceiverReset", "", [](CycleRest& t, Station& s) {
       t.receive("$CRX:Mervane ChargePump\r\n");
       EXPECT_TRUE(StationDriver(s).isTimerRunning(TimerId::AutoRestart));
     }, false},
    {"APowerOnStartAwaited", "[autostart]=1\n",
     [](CycleRest&, Station& s) { EXPECT_TRUE(StationDriver(s).isTimerRunning(TimerId::PowerOnStart)); }, false},
    {"Closed", "", [](CycleRest&, Station& s) { s.RequestClose(); }, false},
};

}  // namespace

TEST_P(RestingStation, RunsItsNextCycleBackToBackOnlyWhenNothingWaitsOnTime) {
  Station& s = restingStation(GetParam().extraSettings);
  if (*GetParam().extraSettings == '\0') {
    ASSERT_TRUE(s.nextCycleRests()) << "at rest before the case";
  }
  GetParam().arrange(*this, s);
  EXPECT_EQ(s.nextCycleRests(), GetParam().rests);
}

INSTANTIATE_TEST_SUITE_P(Cases, RestingStation, ::testing::ValuesIn(kRestCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CycleRest, TheFirstTickIsNeverPartOfARestingCycle) {
  writeStationFile(std::string(kStationFile) + "[frqfile]=FRQ00001.CFG\n");
  Station& s = makeStation();
  readyWithSmallProgram(s);
  EXPECT_FALSE(s.nextCycleRests()) << "the first tick asks for a load";
}

TEST_F(CycleRest, ARestingStationsCycleStillRunsEachTurnOnce) {
  Station& s = restingStation("[titlecomment]=REST\n");
  ASSERT_TRUE(s.nextCycleRests());
  s.RequestAutomatic();
  // The three turns back to back, with the clock read at each: the
  // measurement turn shows the time, the time table's turn its next entry.
  folder().write("scheduler.cfg", "12:30:00,1,0,nil\n");  // an idle entry, not taken up
  ticks(1);
  EXPECT_EQ(window_.shown.clockLine, "Time: 12:00:00 UTC");
  EXPECT_FALSE(s.nextCycleRests()) << "in the middle of the cycle";
  ticks(2);
  EXPECT_EQ(window_.shown.nextEntryLine.rfind("Next sched.: 12:30:00", 0), 0u) << window_.shown.nextEntryLine;
  EXPECT_TRUE(s.nextCycleRests());

  // A measuring entry that fires in the time table's turn ends the rest there.
  folder().write("scheduler.cfg", "12:00:01,1,3,nil\n12:30:00,1,0,nil\n");
  clock_.advanceMilliseconds(800);
  ticks(3);
  EXPECT_EQ(s.measurementState(), MeasurementState::Starting);
  EXPECT_FALSE(s.nextCycleRests());
}

namespace {

// A window like the headless one: it shows no status.
class WindowWithoutStatus : public RecordingWindow {
 public:
  bool showsStatus() const override { return false; }
};

}  // namespace

TEST_F(CycleRest, AWindowThatShowsNoStatusIsHandedNone) {
  WindowWithoutStatus window;
  test_.withWindow(window);
  writeStationFile(std::string(kStationFile) + "[frqfile]=FRQ00001.CFG\n");
  Station& s = makeStation();
  test_.startUp();
  ASSERT_TRUE(test_.load(ProgramText(4, 1)));
  s.RequestAutomatic();
  s.RequestStart();
  cycles(5);
  s.RequestStop();
  cycles(5);
  EXPECT_EQ(window.statusesShown, 0);
  const std::vector<std::string> said = window.memoTexts();
  EXPECT_NE(std::find(said.begin(), said.end(), "$HST:Measurement stop"), said.end()) << "the station did run";
  EXPECT_EQ(s.status().programFile, "FRQ00001.CFG") << "the status can still be asked for";
}
