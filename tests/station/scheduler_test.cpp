// The time table in automatic operation, pass by pass with a manual clock.
// The state machine is not stepped by the passes: a test drives it into the
// state a running, stopping or halted measurement would be in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/station_fixture.h"

namespace {

// A test writes a table, puts the station into a state with measuring(), halted() or driveTo(),
// and then calls passAt() for each moment it wants the scheduler to see. The outcome is read from
// state() and from said(), which empties the memo so that the next check sees only newer messages.
class SchedulerTest : public StationFixture {
 protected:
  void SetUp() override {
    writeStationFile();
    freshStation();
  }
  // A station that has read its file and loaded FRQ00001.CFG (or no program),
  // halted and ready for Start.
  void freshStation(bool withProgram = true) {
    makeStation();
    station_->ReadStationConfig(true);
    station_->OpenHostLog();
    if (withProgram) {
      ASSERT_TRUE(LoadProgram(*station_, gui_, folder_, ProgramText(4, 1)));
    }
    // Halting comes before the memo is cleared, so a test starts in state 1 with no messages from
    // the set-up.
    halted();
    window_.memo.clear();
  }
  // May be called again between passes: the scheduler picks up a changed file at a later pass
  // without a restart.
  void table(const std::string& text) { folder_.write("scheduler.cfg", text); }

  // One scheduler pass at the given time of the fixture's day (or the next).
  void passAt(int hour, int minute, int second, int day = 13) {
    clock_.set({2026, 12, day, hour, minute, second, 0});
    // The clock has to be read before the schedule is consulted, because setting the manual clock
    // alone does not bring the new time into the station.
    station_->ReadClock();
    station_->ConsultSchedule();
  }
  // Host messages since the last call.
  std::vector<std::string> said() {
    std::vector<std::string> texts = hostMessages();
    window_.memo.clear();
    return texts;
  }
  // Drives the state machine to `target` without leaving what that logs in the memo.
  void driveTo(MeasurementState target) {
    Station& s = *station_;
    const std::size_t before = window_.memo.size();
    switch (target) {
      case MeasurementState::Enabled:
        // An enabled station is left alone. From any other state but idle it is halted first,
        // since the single step below leads to Enabled only from idle.
        if (s.measurementState() == MeasurementState::Enabled) break;
        if (s.measurementState() != MeasurementState::Idle) HaltMeasuring(s);
        s.StepMeasurement();
        break;
      case MeasurementState::Idle:
        HaltMeasuring(s);
        break;
      case MeasurementState::Measuring:
        StartMeasuring(s);
        break;
      // Steps forward until the target is reached, for example from 5 after a stop to Waiting. The
      // target must lie ahead of the current state, or the loop does not end.
      default:
        while (s.measurementState() != target) s.StepMeasurement();
        break;
    }
    // Cuts off the lines logged on the way. The smaller size is taken because a memo that became
    // shorter in the meantime would otherwise be padded with empty lines.
    window_.memo.resize(std::min(before, window_.memo.size()));
  }
  void measuring() { driveTo(MeasurementState::Measuring); }
  void halted() { driveTo(MeasurementState::Enabled); }
  // The tests compare plain numbers: 1 is enabled, 2 is after Start, 4 is measuring, 5 is after
  // Stop and 6 is waiting for the halt.
  int state() const { return static_cast<int>(station_->measurementState()); }
};

}  // namespace

TEST_F(SchedulerTest, StopsTwoSecondsEarlyThenStartsWithTheCurrentProgram) {
  // A table line holds the time, the focus code, the mode and, optionally, the program.
  table("12:00:10,02,3\n");
  measuring();
  passAt(12, 0, 7);
  EXPECT_EQ(station_->status().nextEntryLine, "Next sched.: 12:00:10");
  EXPECT_EQ(said(), (std::vector<std::string>{"$HST:File scheduler.cfg read",
                                              "$HST:scheduler.cfg holds 1 entries (times UTC)",
                                              "$HST:scheduler.cfg entry 1: 12:00:10 mode 3 focus 02 program nil"}));
  // The stop is due two seconds before the entry, 12:00:10 - 2 s = 12:00:08. One second earlier
  // the pass only read the table and announced the entry.
  passAt(12, 0, 8);
  EXPECT_EQ(state(), 5);
  driveTo(MeasurementState::Waiting);
  // The same second is passed again in state 6. A second press of Stop would take the state back
  // to 5.
  passAt(12, 0, 8);
  EXPECT_EQ(state(), 6) << "one stop per entry";

  halted();
  passAt(12, 0, 10);
  passAt(12, 0, 10);  // the same second seen again
  EXPECT_EQ(state(), 2);
  EXPECT_EQ(station_->operating().mode(), '3');
  EXPECT_EQ(station_->operating().focusCode(), 2u);
  EXPECT_EQ(station_->operating().program().name, "FRQ00001.CFG") << "\"nil\" keeps the program";
  EXPECT_TRUE(station_->isProgramLoaderIdle());
  EXPECT_EQ(said(), std::vector<std::string>{"$HST:Autostart via scheduler"});

  driveTo(MeasurementState::NewFile);
  passAt(12, 0, 11);
  EXPECT_EQ(station_->status().nextEntryLine, "Next sched.: no entries");
  EXPECT_EQ(said(), std::vector<std::string>{"$HST:No more entries in scheduler."});
}

TEST_F(SchedulerTest, AProgramIsLoadedBeforeStartIsPressed) {
  table("08:00:00,01,a,frq00005.cfg\n");
  // Makes sure the folder is not empty beforehand, so that the empty folder checked after the
  // entry fires is a real change.
  ASSERT_FALSE(station_->operating().program().folder.empty()) << "the program in force was chosen from its folder";
  passAt(8, 0, 0);
  EXPECT_EQ(station_->operating().program().name, "FRQ00005.CFG");
  EXPECT_EQ(station_->operating().program().folder, "");
  EXPECT_EQ(station_->operating().mode(), 'A') << "the mode in upper case";
  EXPECT_FALSE(station_->isProgramLoaderIdle());
  // The entry has already set mode and program name, but Start is held back until the loader is
  // idle again. The start therefore comes at 08:00:02, two seconds after the entry's time, without
  // counting as late.
  EXPECT_EQ(state(), 1) << "the program in force is the old one";

  station_->StepProgramLoader();  // takes the request and reads the (missing) program
  passAt(8, 0, 1);
  EXPECT_EQ(state(), 1) << "the load has not ended";
  while (!station_->isProgramLoaderIdle()) station_->StepProgramLoader();
  gui_.drain();
  passAt(8, 0, 2);
  EXPECT_EQ(state(), 2);
  const auto messages = said();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "$HST:Autostart via scheduler"), 1);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "$HST:Automatic frequencyfile sel."), 1);
  const auto late = [](const std::string& m) { return m.find("late") != std::string::npos; };
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(), late), 0)
      << "an entry that waits for its program is not late";
}

// Which entries act, pass by pass over a stretch of the day, one pass per second.
struct OrderCase {
  const char* name;
  const char* table;
  int fromSecond;  // of the day, first pass
  int toSecond;    // last pass; beyond 86399 continues into the next day
  std::vector<std::string> expected;  // "stop hh:mm:ss" / "start hh:mm:ss", in order
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class SchedulerOrderTest : public SchedulerTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(SchedulerOrderTest, OnlyTheNextEntryActs) {
  const OrderCase& c = GetParam();
  table(c.table);
  // The starts, with the station halted before every pass; then, on a fresh
  // station, the stops, with a measurement running before every pass (a stop
  // is pressed only then).
  const auto run = [&](const std::function<void()>& before, int recorded, const char* what) {
    std::vector<std::string> actions;
    for (int t = c.fromSecond; t <= c.toSecond; ++t) {
      // Seconds past 86399 roll over to the next day: 86395 is 23:59:55 on the 13th and 86400 is
      // 00:00:00 on the 14th.
      const int day = 13 + t / 86400;
      const int sod = t % 86400;
      // The state is restored before every pass, so an action is recorded for the second in which
      // it happens and does not carry over into the next.
      before();
      passAt(sod / 3600, sod / 60 % 60, sod % 60, day);
      char time[16];
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", sod / 3600, sod / 60 % 60, sod % 60);
      if (state() == recorded) actions.push_back(what + std::string(time));
    }
    return actions;
  };
  // Picks the expected starts or the expected stops out of the mixed list, keeping their order,
  // because each run records only one kind.
  const auto only = [&](std::string_view what) {
    std::vector<std::string> actions;
    for (const std::string& action : c.expected) {
      if (action.starts_with(what)) actions.push_back(action);
    }
    return actions;
  };
  EXPECT_EQ(run([this] { halted(); }, 2, "start "), only("start "));
  // The first run has already used up the entries and moved the station's time to the end of the
  // stretch. The stops need a station that has seen neither; the table file itself stays in place.
  freshStation();
  const auto running = [this] {
    if (state() == 5) halted();  // the stop ran its course
    measuring();
  };
  EXPECT_EQ(run(running, 5, "stop "), only("stop "));
}

// Entries are taken in file order and only the next one counts. In the first case the passes begin
// at 07:59:50, yet 08:00:00 goes by unused because 10:00:00 stands before it. In the fourth, the
// stop for 10:00:01 would be due at 09:59:59, while 10:00:00 is still next, so only the stop at
// 09:59:58 is pressed.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchedulerOrderTest,
    ::testing::Values(
        OrderCase{"OutOfOrderEntryNeverFires", "10:00:00,01,3\n08:00:00,01,3\n", 7 * 3600 + 3590, 10 * 3600 + 5,
                  {"stop 09:59:58", "start 10:00:00"}},
        OrderCase{"SameTimeOnlyTheFirst", "10:00:00,01,3\n10:00:00,02,2\n", 10 * 3600 - 5, 10 * 3600 + 5,
                  {"stop 09:59:58", "start 10:00:00"}},
        OrderCase{"StopOnTheEveningBeforeAMidnightEntry", "00:00:00,01,3\n00:00:01,01,3\n", 86400 - 5, 86400 + 3,
                  {"stop 23:59:58", "start 00:00:00", "start 00:00:01"}},
        OrderCase{"NoStopWhileAnEarlierEntryIsNext", "10:00:00,01,3\n10:00:01,01,3\n10:00:03,01,3\n",
                  10 * 3600 - 5, 10 * 3600 + 5,
                  {"stop 09:59:58", "start 10:00:00", "start 10:00:01", "start 10:00:03"}},
        OrderCase{"BeyondTheDayIsNoEntry", "24:00:00,01,3\n", 86400 - 5, 86400 + 2, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The stop two seconds ahead, at 21:59:58, is pressed for a mode 0 entry as well. At 22:00:00 the
// mode is taken over but Start is not pressed, so the halted station stays in state 1.
TEST_F(SchedulerTest, ModeZeroOnlySetsTheMode) {
  table("22:00:00,00,0\n");
  measuring();
  passAt(21, 59, 58);
  EXPECT_EQ(state(), 5);
  halted();
  passAt(22, 0, 0);
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(station_->operating().mode(), '0');
}

TEST_F(SchedulerTest, ModeEightStartsAnOverviewOnlyWhenEnabledAndNoneRuns) {
  struct Case {
    int mainState;
    bool overviewRunning;
    bool starts;
  };
  // Only state 1 with no overview running leads to a start. State 0 is not yet enabled, state 4 is
  // measuring, and a running overview is the one refusal that is checked for its own message.
  for (const Case c : {Case{1, false, true}, Case{0, false, false}, Case{1, true, false}, Case{4, false, false}}) {
    SCOPED_TRACE(testing::Message() << "state " << c.mainState << ", overview running " << c.overviewRunning);
    table("10:00:00,05,8\n");
    // Every case passes at the same 10:00:00, so automatic operation is selected anew to let the
    // entry act again.
    station_->RequestAutomatic();
    // An overview started by an earlier case would still be running and would block this one.
    if (station_->isOverviewRunning()) station_->EndOverview();
    driveTo(static_cast<MeasurementState>(c.mainState));
    if (c.overviewRunning) station_->RequestOverview();
    const unsigned focusBefore = station_->operating().focusCode();
    // Drops what the set-up of the case logged, so the counts below cover the one scheduler pass.
    said();
    passAt(10, 0, 0);
    EXPECT_EQ(station_->operating().mode(), '8');
    const auto messages = said();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "$HST:Radio monitoring"), c.starts ? 1 : 0);
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "$HST:Scheduler entry 10:00:00 not started: an overview is running"),
              c.overviewRunning ? 1 : 0);
    EXPECT_EQ(station_->operating().focusCode(), c.starts ? 5u : focusBefore) << "taken only with the start";
    EXPECT_EQ(state(), c.mainState) << "no measurement is started";
  }
}

TEST_F(SchedulerTest, AMissedStopAndStartFireLateAtTheNextPasses) {
  table("12:00:00,01,3\n");
  measuring();
  passAt(11, 59, 57);
  said();
  // The stop was due at 11:59:58 and is seen at 12:00:01, hence 3 s late. It is still carried out,
  // and the start due at 12:00:00 has to wait for the measurement to end.
  passAt(12, 0, 1);  // the GUI thread was held for four seconds
  EXPECT_EQ(state(), 5);
  EXPECT_EQ(said(), (std::vector<std::string>{"$HST:No more entries in scheduler.",
                                              "$HST:Scheduler stop before 12:00:00 fired 3 s late"}));
  driveTo(MeasurementState::Waiting);
  passAt(12, 0, 2);
  EXPECT_EQ(state(), 6) << "the start waits for the halt";
  halted();
  // Lateness is counted from the entry's time to the pass that presses Start: 12:00:03 - 12:00:00
  // = 3 s, including the wait for the halt.
  passAt(12, 0, 3);
  EXPECT_EQ(state(), 2);
  EXPECT_EQ(said(), (std::vector<std::string>{"$HST:Scheduler entry 12:00:00 fired 3 s late",
                                              "$HST:Autostart via scheduler"}));
  passAt(12, 0, 4);
  EXPECT_TRUE(said().empty()) << "once";
}

TEST_F(SchedulerTest, AnActionMissedByAMinuteIsSkippedAndSaid) {
  table("12:00:00,01,3\n13:00:00,00,0\n");
  measuring();
  passAt(11, 59, 0);
  said();
  // From 11:59:58 to 12:01:00 is 62 s for the stop, and from 12:00:00 it is 60 s for the start. A
  // full minute is already too late, so neither acts, the measurement goes on in state 4 and the
  // 13:00:00 entry becomes the next one.
  passAt(12, 1, 0);  // the clock stepped forward
  EXPECT_EQ(state(), 4);
  EXPECT_EQ(said(), (std::vector<std::string>{"$HST:Scheduler stop before 12:00:00 missed by 62 s, skipped",
                                              "$HST:Scheduler entry 12:00:00 missed by 60 s, skipped"}));
  EXPECT_EQ(station_->status().nextEntryLine, "Next sched.: 13:00:00");
}

TEST_F(SchedulerTest, AStartThatCannotHappenWithinAMinuteIsGivenUp) {
  table("12:00:00,01,3\n");
  measuring();  // its stop, before the first pass, is not seen: the measurement goes on
  // The start stays pending through these sixty passes, since the station is measuring. At
  // 12:00:59 it is 59 s old and still waiting; the pass at 12:01:00 makes it 60 s and ends the
  // wait.
  for (int s = 0; s < 60; ++s) passAt(12, 0, s);
  EXPECT_EQ(state(), 4);
  said();
  passAt(12, 1, 0);
  EXPECT_EQ(said(), std::vector<std::string>{"$HST:Scheduler entry 12:00:00 given up after 60 s"});
}

TEST_F(SchedulerTest, TimeInManualOperationIsNotMissedButTheEntryInForceIsTakenUp) {
  table("12:00:00,01,3\n18:00:00,00,0\n");
  passAt(11, 0, 0);
  // No pass happens between the two requests, so the scheduler last looked at 11:00:00. The pass
  // at 12:30:00 would otherwise find the 12:00:00 entry 1800 s late; selecting automatic operation
  // makes it the entry in force instead, and it starts without a halt to wait for.
  station_->RequestManual();
  station_->RequestAutomatic();
  said();
  passAt(12, 30, 0);
  EXPECT_EQ(said(), (std::vector<std::string>{"$HST:Scheduler entry 12:00:00 taken up",
                                              "$HST:Autostart via scheduler"}))
      << "nothing said late or missed";
  EXPECT_EQ(state(), 2);
}

// The entry in force when automatic operation is selected, at start-up or
// again after manual operation.
struct TakeUpCase {
  const char* name;
  const char* table;
  int hour, minute;  // of the first pass in automatic operation
  bool running;      // a measurement runs already
  const char* takenUp;  // "hh:mm:ss", or empty: nothing is taken up
  const char* program;  // the program asked for, or the one before
};

void PrintTo(const TakeUpCase& c, std::ostream* out) { *out << c.name; }

class SchedulerTakeUpTest : public SchedulerTest, public ::testing::WithParamInterface<TakeUpCase> {};

TEST_P(SchedulerTakeUpTest, TheEntryInForceStartsAsIfItHadJustFired) {
  const TakeUpCase& c = GetParam();
  table(c.table);
  if (c.running) measuring();
  station_->RequestAutomatic();
  said();
  // Second 30 keeps the pass away from the entry times, which all fall on full minutes, so nothing
  // can fire in the normal way.
  passAt(c.hour, c.minute, 30);
  const auto messages = said();
  const std::string takenUp = std::string("$HST:Scheduler entry ") + c.takenUp + " taken up";
  EXPECT_EQ(std::count(messages.begin(), messages.end(), takenUp), *c.takenUp ? 1 : 0);
  EXPECT_EQ(station_->operating().program().name, c.program);
  if (*c.takenUp) {
    // The start itself does not happen in this pass, because the loader has only just been given
    // the program.
    EXPECT_FALSE(station_->isProgramLoaderIdle()) << "the entry's program is loaded first";
  } else {
    EXPECT_EQ(state(), c.running ? 4 : 1) << "the station stays as it is";
  }
}

// The entry in force is the last one before the current time. At 03:00:30 none of today's has
// passed, so it is yesterday's 20:00:00. At 19:00:30 it is the mode 0 entry of 18:00:00, and the
// search does not go back to the measuring entry of 09:00:00. Mode 8 is not repeated, and a
// running measurement is not interrupted for an entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchedulerTakeUpTest,
    ::testing::Values(
        TakeUpCase{"MeasuringEntryOfToday", "09:00:00,01,3,FRQ00008.CFG\n18:00:00,00,0\n", 10, 0, false, "09:00:00",
                   "FRQ00008.CFG"},
        TakeUpCase{"YesterdaysLastEntryBeforeTodaysFirst", "06:00:00,01,0\n20:00:00,01,2,FRQ00003.CFG\n", 3, 0,
                   false, "20:00:00", "FRQ00003.CFG"},
        TakeUpCase{"IdleEntryIsNotReplayed", "09:00:00,01,3,FRQ00008.CFG\n18:00:00,00,0\n", 19, 0, false, "",
                   "FRQ00001.CFG"},
        TakeUpCase{"OverviewIsNotReplayed", "09:00:00,01,8\n", 10, 0, false, "", "FRQ00001.CFG"},
        TakeUpCase{"ARunningMeasurementGoesOn", "09:00:00,01,3,FRQ00008.CFG\n", 10, 0, true, "", "FRQ00001.CFG"},
        TakeUpCase{"NoTable", "", 10, 0, false, "", "FRQ00001.CFG"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchedulerTest, AnEntryWhoseProgramCannotBeLoadedIsNotStarted) {
  table("08:00:00,01,3,FRQ99999.CFG\n");
  // Replaces the station made in SetUp by one that never loaded a program, so after the failed
  // load there is none to start with.
  freshStation(false);
  passAt(8, 0, 0);
  while (!station_->isProgramLoaderIdle()) station_->StepProgramLoader();
  gui_.drain();
  said();
  passAt(8, 0, 1);
  const auto messages = said();
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "$HST:Scheduler entry 08:00:00 not started: no frequency program loaded"), 1);
  EXPECT_EQ(state(), 1);
  passAt(8, 0, 2);
  EXPECT_TRUE(said().empty()) << "the entry is dropped";
}

TEST_F(SchedulerTest, AMissingTableIsSaidOnceAndAnOverlongProgramOncePerAppearance) {
  passAt(12, 0, 0);
  // The table is still missing at the second pass, and the messages below must appear only once
  // for both.
  passAt(12, 0, 1);
  EXPECT_EQ(said(), (std::vector<std::string>{"$HST:File scheduler.cfg not found or no entries",
                                              "$HST:No more entries in scheduler."}));
  EXPECT_EQ(station_->status().nextEntryLine, "Next sched.: no entries");

  // Names in use such as FRQ00001.CFG have 12 characters; a longer one than 14 makes the whole
  // line be ignored, so the table has no entries.
  const std::string overlong = "13:00:00,01,3,FRQ0000000000001.CFG";
  table(overlong + "\n");
  passAt(12, 0, 2);
  passAt(12, 0, 3);
  const std::string ignored = "$HST:scheduler.cfg line 1 has a program name longer than 14 characters, ignored: ";
  EXPECT_EQ(said(), std::vector<std::string>{ignored + overlong});
  // A valid table in between makes the scheduler forget the line it complained about, so its
  // return is reported again.
  table("14:00:00,01,3\n");
  passAt(12, 0, 4);
  said();
  table(overlong + "\n");
  passAt(12, 0, 5);
  // The count is said here, where the table goes from one entry to none. It was not said above,
  // where a missing table was followed by one without valid entries.
  EXPECT_EQ(said(), (std::vector<std::string>{ignored + overlong, "$HST:scheduler.cfg holds 0 entries (times UTC)"}))
      << "said again after an edit brought it back";
  EXPECT_EQ(station_->status().nextEntryLine, "Next sched.: no entries");
}

TEST_F(SchedulerTest, AWaitingStartGivesWayToTheNextEntry) {
  table("12:00:00,01,3\n12:00:10,01,3\n");
  measuring();  // the first start waits for a halt
  // The passes run up to 12:00:08, when the stop for the second entry is due. The first start,
  // still waiting for the halt, must be given up by then, although it is far younger than the 60 s
  // limit.
  for (int s = 0; s <= 8; ++s) passAt(12, 0, s);
  const auto messages = said();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "$HST:Scheduler entry 12:00:00 given up for the next one"),
            messages.end());
  halted();
  // The station is now halted, which is what the first start was waiting for, so a start that had
  // not really been dropped would show here as state 2.
  passAt(12, 0, 9);
  EXPECT_EQ(state(), 1) << "the first entry does not start any more";
  passAt(12, 0, 10);
  EXPECT_EQ(state(), 2);
}
