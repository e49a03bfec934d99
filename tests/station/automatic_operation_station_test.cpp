// The station's side of automatic operation: a time-table entry's program
// goes through the station's operating state and loader before its Start
// reaches the state machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/station_driver.h"
#include "support/station_fixture.h"

namespace {

class AutomaticOperationStationTest : public StationFixture {
 protected:
  // A station that has read its file and loaded FRQ00001.CFG, halted and ready for Start.
  void SetUp() override {
    writeStationFile();
    makeStation();
    StationDriver(station()).ReadStationConfig(true);
    StationDriver(station()).OpenHostLog();
    ASSERT_TRUE(LoadProgram(station(), gui_, folder_, ProgramText(4, 1)));
    if (station().measurementState() != MeasurementState::Enabled) StationDriver(station()).StepMeasurement();
    window_.memo.clear();
  }
  void table(const std::string& text) { folder_.write("scheduler.cfg", text); }
  void passAt(int hour, int minute, int second) {
    clock_.set({2026, 12, 13, hour, minute, second, 0});
    StationDriver(station()).ReadClock();
    StationDriver(station()).ConsultSchedule();
  }
  int state() const { return static_cast<int>(station().measurementState()); }
};

}  // namespace

TEST_F(AutomaticOperationStationTest, AProgramIsLoadedBeforeStartIsPressed) {
  table("08:00:00,01,a,frq00005.cfg\n");
  ASSERT_FALSE(station().operating().program().folder.empty()) << "the program in force was chosen from its folder";
  passAt(8, 0, 0);
  EXPECT_EQ(station().operating().program().name, "FRQ00005.CFG");
  EXPECT_EQ(station().operating().program().folder, "");
  EXPECT_EQ(station().operating().mode(), 'A') << "the mode in upper case";
  EXPECT_FALSE(station().isProgramLoaderIdle());
  EXPECT_EQ(state(), 1) << "the program in force is the old one";

  StationDriver(station()).StepProgramLoader();  // takes the request and reads the (missing) program
  passAt(8, 0, 1);
  EXPECT_EQ(state(), 1) << "the load has not ended";
  while (!station().isProgramLoaderIdle()) StationDriver(station()).StepProgramLoader();
  gui_.drain();
  passAt(8, 0, 2);
  EXPECT_EQ(state(), 2);
  const std::vector<std::string> messages = hostMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "$HST:Autostart via scheduler"), 1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "$HST:Automatic frequencyfile sel."), 1);
  EXPECT_EQ(station().status().nextEntryLine, "Next sched.: no entries");
}
