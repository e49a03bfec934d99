// The time table in automatic operation, pass by pass with a manual clock,
// against a measurement that a test puts into the state a running, stopping
// or halted measurement would be in; the passes' requests change it as the
// state machine's requests do, and a program load ends when the test says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "schedule/automatic_operation.h"
#include "support/idle_timers.h"
#include "support/temp_folder.h"

namespace {

// Checks when the entries of scheduler.cfg stop or start a measurement, load a program, or are
// skipped. A test writes the table, puts the fake into a state and calls passAt, which sets the
// clock, fills the snapshot that AutomaticOperation was built with and consults the schedule. The
// results come back as changed fields of the fake, as host messages and as event texts. Nothing
// moves by itself between passes: the test has to halt the measurement and end a program load, or
// a waiting start keeps waiting. Parameterized suites run the same steps over order, take-up,
// power-on and rereading.
class FakeMeasurement : public MeasurementControl {
 public:
  MeasurementState state = MeasurementState::Enabled;
  // Kept apart from state because the two do not change together: a requested start leaves this
  // true, and a measurement that is stopping or waiting after it ran still has it false.
  bool halted = true;
  // Grows by one in halt() when the measurement had left Idle and Enabled, so a halt between two
  // passes can be noticed even if the state looks the same at both.
  std::uint32_t halts = 0;
  bool overviewRunning = false;
  bool loaderIdle = true;
  bool programLoaded = true;
  char mode = '1';
  unsigned focusCode = 1;
  std::string program = "FRQ00001.CFG";

  MeasurementState measurementState() const override { return state; }
  bool isMeasurementHalted() const override { return halted; }
  std::uint32_t haltCount() const override { return halts; }
  bool isOverviewRunning() const override { return overviewRunning; }
  bool isProgramLoaderIdle() const override { return loaderIdle; }
  bool isProgramLoaded() const override { return programLoaded; }
  void RequestMode(char m) override { mode = m; }
  void RequestFocusCode(unsigned code) override { focusCode = code; }
  // The new name shows at once, at the request, while loaderIdle stays false until loadEnded(). A
  // test can therefore check what was asked for separately from whether the load is over.
  void RequestProgram(std::string_view name) override {
    program = name;
    loaderIdle = false;
  }
  // A second start request would leave the state at Starting and go unseen there; the power-on
  // test needs the number to prove that just one start was made.
  int starts = 0;  // Start requests

  void RequestStart() override {
    ++starts;
    state = MeasurementState::Starting;
  }
  // Changes only the state. The halted flag stays false after a running measurement until halt()
  // is called, which is what makes a due start wait.
  void RequestStop() override { state = MeasurementState::Stopping; }
  void RequestOverview() override { overviewRunning = true; }

  // The receiver is off again; a measurement that had started counts as halted once more.
  void halt(MeasurementState to) {
    // Must look at the old state before it is overwritten below. Halting from Starting or Waiting
    // counts, going from Idle to Enabled does not.
    if (state != MeasurementState::Idle && state != MeasurementState::Enabled) ++halts;
    halted = true;
    state = to;
  }
};

class ShownEvents : public AutomaticOperationEvents {
 public:
  std::string nextEntry;
  int countdownTicks = 0;
  void nextEntryChanged(const std::string& text) override { nextEntry = text; }
  void powerOnCountdown(int, std::string) override { ++countdownTicks; }
};

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override { freshStation(); }
  // Automatic operation on a halted measurement, ready for Start, with
  // FRQ00001.CFG in force (or no program).
  void freshStation(bool withProgram = true) {
    automatic_.reset();
    measurement_ = FakeMeasurement{};
    measurement_.programLoaded = withProgram;
    events_ = ShownEvents{};
    automatic_ = std::make_unique<AutomaticOperation>(measurement_, events_, timers_, snapshot_,
                                                      [this](LogLevel level, std::string_view text) {
                                                        messages_.emplace_back(text);
                                                        if (level != LogLevel::kInfo) warnings_.emplace_back(text);
                                                      });
    messages_.clear();
    warnings_.clear();
  }
  void table(const std::string& text) { folder_.write("scheduler.cfg", text); }

  // One scheduler pass at the given time of the fixture's day (or the next).
  void passAt(int hour, int minute, int second, int day = 13) {
    clock_.set({2026, 12, day, hour, minute, second, 0});
    TakeClockSnapshot(clock_, snapshot_);
    automatic_->ConsultSchedule();
  }
  // Host messages since the last call.
  std::vector<std::string> said() { return std::exchange(messages_, {}); }
  // Those of them at warning or error level.
  std::vector<std::string> warned() { return std::exchange(warnings_, {}); }
  void driveTo(MeasurementState target) {
    switch (target) {
      case MeasurementState::Idle:
      case MeasurementState::Enabled:
        if (measurement_.state != target) measurement_.halt(target);
        break;
      case MeasurementState::Stopping:
      case MeasurementState::Waiting:
        measurement_.state = target;
        break;
      default:
        measurement_.state = target;
        measurement_.halted = false;
        break;
    }
  }
  void measuring() { driveTo(MeasurementState::Measuring); }
  void halted() { driveTo(MeasurementState::Enabled); }
  int state() const { return static_cast<int>(measurement_.state); }
  // A program load asked for has ended; the program in force stays when the new one could not be read.
  void loadEnded() { measurement_.loaderIdle = true; }

  TempFolder folder_;
  ManualClock clock_;
  ClockSnapshot snapshot_;
  FakeMeasurement measurement_;
  ShownEvents events_;
  IdleTimers timerDriver_;
  StationTimers timers_{timerDriver_};
  std::vector<std::string> messages_;
  std::vector<std::string> warnings_;
  // Declared last and so destroyed first, before the measurement, events and snapshot it was built
  // with.
  std::unique_ptr<AutomaticOperation> automatic_;
};

}  // namespace

TEST_F(SchedulerTest, StopsTwoSecondsEarlyThenStartsWithTheCurrentProgram) {
  table("12:00:10,02,3\n");
  measuring();
  passAt(12, 0, 7);
  EXPECT_EQ(events_.nextEntry, "Next sched.: 12:00:10");
  EXPECT_EQ(said(), (std::vector<std::string>{"$HST:File scheduler.cfg read",
                                              "$HST:scheduler.cfg holds 1 entries (times UTC)",
                                              "$HST:scheduler.cfg entry 1: 12:00:10 mode 3 focus 02 program nil"}));
  // The stop is due two seconds before the entry: 12:00:10 less 2 s is 12:00:08.
  passAt(12, 0, 8);
  EXPECT_EQ(state(), 5);
  // Moving on to Waiting makes a repeated stop visible, because another request would put the
  // state back to Stopping, 5 instead of 6.
  driveTo(MeasurementState::Waiting);
  passAt(12, 0, 8);
  EXPECT_EQ(state(), 6) << "one stop per entry";

  halted();
  passAt(12, 0, 10);
  passAt(12, 0, 10);  // the same second seen again
  EXPECT_EQ(state(), 2);
  EXPECT_EQ(measurement_.mode, '3');
  EXPECT_EQ(measurement_.focusCode, 2u);
  EXPECT_EQ(measurement_.program, "FRQ00001.CFG") << "\"nil\" keeps the program";
  EXPECT_TRUE(measurement_.loaderIdle);
  // The two passes at 12:00:10 together give one message, so seeing a second twice does not start
  // twice.
  EXPECT_EQ(said(), std::vector<std::string>{"$HST:Autostart via scheduler"});

  driveTo(MeasurementState::NewFile);
  passAt(12, 0, 11);
  EXPECT_EQ(events_.nextEntry, "Next sched.: no entries");
  EXPECT_EQ(said(), std::vector<std::string>{"$HST:No more entries in scheduler."});
}

TEST_F(SchedulerTest, AProgramIsLoadedBeforeStartIsPressed) {
  // Mode and program name are written in lower case here; both are expected to reach the
  // measurement in upper case.
  table("08:00:00,01,a,frq00005.cfg\n");
  passAt(8, 0, 0);
  EXPECT_EQ(measurement_.program, "FRQ00005.CFG");
  EXPECT_EQ(measurement_.mode, 'A') << "the mode in upper case";
  EXPECT_FALSE(measurement_.loaderIdle);
  EXPECT_EQ(state(), 1) << "the program in force is the old one";

  passAt(8, 0, 1);
  EXPECT_EQ(state(), 1) << "the load has not ended";
  loadEnded();
  // The start comes two seconds after the entry's time, at the first pass that finds the loader
  // idle. The second in between must not press Start, or the old program would be measured.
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
  // May lie before the first entry's stop time, so that the passes also show that nothing acts too
  // early.
  int fromSecond;  // of the day, first pass
  int toSecond;    // last pass; beyond 86399 continues into the next day
  std::vector<std::string> expected;  // "stop hh:mm:ss" / "start hh:mm:ss", in order
};

// GoogleTest finds this overload by the parameter's type and prints the case name; without it a
// failure would show the bytes of the struct.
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
      // A second count of 86400 gives day 14 and second 0 of the day, so a range can run across
      // midnight without a special case.
      const int day = 13 + t / 86400;
      const int sod = t % 86400;
      before();
      passAt(sod / 3600, sod / 60 % 60, sod % 60, day);
      char time[16];
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", sod / 3600, sod / 60 % 60, sod % 60);
      if (state() == recorded) actions.push_back(what + std::string(time));
    }
    return actions;
  };
  // Each run sees one kind of action, so the expected list is split by its first word; the order
  // within a kind is kept.
  const auto only = [&](std::string_view what) {
    std::vector<std::string> actions;
    for (const std::string& action : c.expected) {
      if (action.starts_with(what)) actions.push_back(action);
    }
    return actions;
  };
  EXPECT_EQ(run([this] { halted(); }, 2, "start "), only("start "));
  freshStation();
  // After a stop the measurement is halted before it runs again, which counts a halt. Going
  // straight from Stopping to Measuring would look like a stop that never ended.
  const auto running = [this] {
    if (state() == 5) halted();  // the stop ran its course
    measuring();
  };
  EXPECT_EQ(run(running, 5, "stop "), only("stop "));
}

// An entry acts only while it is the next one. With entries at 10:00:00, 10:00:01 and 10:00:03,
// the stops of the later two would fall on 09:59:59 and 10:00:01, when an earlier entry is still
// next, so 09:59:58 is the only stop expected. The first case begins at 07:59:50 to pass over
// 08:00:00, which stands below a later time and is not acted on.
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

// The early stop applies to this entry too, at 21:59:58, but at its own time the state stays
// Enabled: the mode is taken and no start follows.
TEST_F(SchedulerTest, ModeZeroOnlySetsTheMode) {
  table("22:00:00,00,0\n");
  measuring();
  passAt(21, 59, 58);
  EXPECT_EQ(state(), 5);
  halted();
  passAt(22, 0, 0);
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(measurement_.mode, '0');
}

TEST_F(SchedulerTest, ModeEightStartsAnOverviewOnlyWhenEnabledAndNoneRuns) {
  struct Case {
    int mainState;
    bool overviewRunning;
    bool starts;
  };
  for (const Case c : {Case{1, false, true}, Case{0, false, false}, Case{1, true, false}, Case{4, false, false}}) {
    SCOPED_TRACE(testing::Message() << "state " << c.mainState << ", overview running " << c.overviewRunning);
    table("10:00:00,05,8\n");
    // One station serves all the cases, each at the same 10:00:00. Selecting automatic operation
    // again lets the entry act anew, although the previous case already went through that second.
    automatic_->SelectAutomatic();
    measurement_.overviewRunning = false;
    driveTo(static_cast<MeasurementState>(c.mainState));
    // Set after driveTo and anew for each case, because a started overview leaves the flag true in
    // the fake.
    measurement_.overviewRunning = c.overviewRunning;
    const unsigned focusBefore = measurement_.focusCode;
    said();
    passAt(10, 0, 0);
    // The mode is taken in all four cases, also where no overview starts.
    EXPECT_EQ(measurement_.mode, '8');
    const auto messages = said();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "$HST:Radio monitoring"), c.starts ? 1 : 0);
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "$HST:Scheduler entry 10:00:00 not started: an overview is running"),
              c.overviewRunning ? 1 : 0);
    EXPECT_EQ(measurement_.focusCode, c.starts ? 5u : focusBefore) << "taken only with the start";
    EXPECT_EQ(state(), c.mainState) << "no measurement is started";
  }
}

TEST_F(SchedulerTest, AMissedStopAndStartFireLateAtTheNextPasses) {
  table("12:00:00,01,3\n");
  measuring();
  passAt(11, 59, 57);
  said();
  // Both actions fell into the gap. The stop was due at 11:59:58, so it is 3 s late now; the
  // start, due at 12:00:00, must first wait for the halt and is itself 3 s late at 12:00:03.
  passAt(12, 0, 1);  // the station thread was held for four seconds
  EXPECT_EQ(state(), 5);
  EXPECT_EQ(said(), (std::vector<std::string>{"$HST:No more entries in scheduler.",
                                              "$HST:Scheduler stop before 12:00:00 fired 3 s late"}));
  driveTo(MeasurementState::Waiting);
  passAt(12, 0, 2);
  EXPECT_EQ(state(), 6) << "the start waits for the halt";
  halted();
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
  // Lateness is counted from each action's own time: 62 s from 11:59:58 for the stop and 60 s from
  // 12:00:00 for the start. A full 60 s is already too late, and the measurement runs on.
  passAt(12, 1, 0);  // the clock stepped forward
  EXPECT_EQ(state(), 4);
  EXPECT_EQ(said(), (std::vector<std::string>{"$HST:Scheduler stop before 12:00:00 missed by 62 s, skipped",
                                              "$HST:Scheduler entry 12:00:00 missed by 60 s, skipped"}));
  EXPECT_EQ(events_.nextEntry, "Next sched.: 13:00:00");
}

TEST_F(SchedulerTest, AStartThatCannotHappenWithinAMinuteIsGivenUp) {
  table("12:00:00,01,3\n");
  measuring();  // its stop, before the first pass, is not seen: the measurement goes on
  // The entry is seen on time and waits through 60 passes, 12:00:00 to 12:00:59. It ends as given
  // up rather than missed, since it was due and only the running measurement held it back.
  for (int s = 0; s < 60; ++s) passAt(12, 0, s);
  EXPECT_EQ(state(), 4);
  said();
  passAt(12, 1, 0);
  EXPECT_EQ(said(), std::vector<std::string>{"$HST:Scheduler entry 12:00:00 given up after 60 s"});
}

TEST_F(SchedulerTest, TimeInManualOperationIsNotMissedButTheEntryInForceIsTakenUp) {
  table("12:00:00,01,3\n18:00:00,00,0\n");
  passAt(11, 0, 0);
  automatic_->SelectManual();
  // Selecting automatic operation makes the next pass look for the entry in force. At 12:30:00
  // that is the one of 12:00:00, half an hour old, which would otherwise count as missed.
  automatic_->SelectAutomatic();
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
  // An empty string rather than a null pointer, since the test reads its first character to tell
  // the two kinds of case apart.
  const char* takenUp;  // "hh:mm:ss", or empty: nothing is taken up
  const char* program;  // the program asked for, or the one before
};

void PrintTo(const TakeUpCase& c, std::ostream* out) { *out << c.name; }

class SchedulerTakeUpTest : public SchedulerTest, public ::testing::WithParamInterface<TakeUpCase> {};

TEST_P(SchedulerTakeUpTest, TheEntryInForceStartsAsIfItHadJustFired) {
  const TakeUpCase& c = GetParam();
  table(c.table);
  if (c.running) measuring();
  automatic_->SelectAutomatic();
  said();
  passAt(c.hour, c.minute, 30);
  const auto messages = said();
  const std::string takenUp = std::string("$HST:Scheduler entry ") + c.takenUp + " taken up";
  EXPECT_EQ(std::count(messages.begin(), messages.end(), takenUp), *c.takenUp ? 1 : 0);
  EXPECT_EQ(measurement_.program, c.program);
  if (*c.takenUp) {
    // Holds because every case that is taken up names a program; an entry without one would start
    // in the same pass.
    EXPECT_FALSE(measurement_.loaderIdle) << "the entry's program is loaded first";
  } else {
    EXPECT_EQ(state(), c.running ? 4 : 1) << "the station stays as it is";
  }
}

// The entry in force is the latest one at or before the pass. At 03:00:30 today's first entry,
// 06:00:00, is still to come, so yesterday's 20:00:00 applies. Entries of mode 0 and 8 are not
// taken up, nor is any while a measurement runs.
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

// The listing of a clean table is information; a measuring entry whose
// program is missing is a warning as soon as the table is read, and again
// when an edit brings in another.
TEST_F(SchedulerTest, AMissingProgramIsAWarningWhenTheTableIsRead) {
  folder_.write("FRQ00001.CFG", "");
  table("06:00:00,01,3,frq00001.cfg\n07:00:00,01,8,FRQ00009.CFG\n08:00:00,01,0,FRQ00009.CFG\n09:00:00,01,3,nil\n");
  passAt(5, 0, 0);
  EXPECT_EQ(said().size(), 6u) << "read, the heading and four entries";
  EXPECT_EQ(warned(), std::vector<std::string>{});

  table("06:00:00,01,3,FRQ00001.CFG\n10:00:00,02,2,FRQ00009.CFG\n");
  passAt(5, 0, 1);
  EXPECT_EQ(warned(), std::vector<std::string>{"$HST:scheduler.cfg entry 2: frequency program FRQ00009.CFG not found, "
                                               "the entry would measure with the program in force"});
}

// After today's last entry the next is tomorrow's first, for the page and
// the status command; the main window's label says none is left today.
TEST_F(SchedulerTest, AfterTodaysLastEntryTheNextIsTomorrowsFirst) {
  struct Case {
    int day, hour, minute, second;
    std::uint64_t nextSecond;
    const char* label;
  };
  table("06:00:00,01,3\n18:00:00,00,0\n");
  const Case cases[] = {
      {13, 12, 0, 0, 18 * 3600, "Next sched.: 18:00:00"},
      {13, 18, 0, 1, 6 * 3600, "Next sched.: no entries"},
      {13, 23, 59, 59, 6 * 3600, "Next sched.: no entries"},
      {14, 0, 0, 0, 6 * 3600, "Next sched.: 06:00:00"},
  };
  for (const Case& c : cases) {
    passAt(c.hour, c.minute, c.second, c.day);
    ASSERT_TRUE(automatic_->nextEntry()) << c.hour << ":" << c.minute;
    EXPECT_EQ(automatic_->nextEntry()->secondOfDay(), c.nextSecond) << c.hour << ":" << c.minute;
    EXPECT_EQ(events_.nextEntry, c.label);
  }
  table("# no entries any more\n");
  passAt(0, 0, 1, 14);
  EXPECT_EQ(automatic_->nextEntry(), std::nullopt);
}

TEST_F(SchedulerTest, AnEntryWhoseProgramCannotBeLoadedIsNotStarted) {
  table("08:00:00,01,3,FRQ99999.CFG\n");
  // Without a program in force, the end of the load leaves programLoaded false, as when the file
  // could not be read. With one, the old program would remain and the start could go ahead.
  freshStation(false);
  passAt(8, 0, 0);
  loadEnded();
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
  passAt(12, 0, 1);
  EXPECT_EQ(said(), (std::vector<std::string>{"$HST:File scheduler.cfg not found or no entries",
                                              "$HST:No more entries in scheduler."}));
  EXPECT_EQ(events_.nextEntry, "Next sched.: no entries");

  const std::string overlong = "13:00:00,01,3,FRQ0000000000001.CFG";
  table(overlong + "\n");
  passAt(12, 0, 2);
  passAt(12, 0, 3);
  const std::string ignored = "$HST:scheduler.cfg line 1 has a program name longer than 14 characters, ignored: ";
  // Going from a missing table to one without usable entries does not announce the count again.
  // Further down the count is said, because there the table had held one entry before.
  EXPECT_EQ(said(), std::vector<std::string>{ignored + overlong});
  table("14:00:00,01,3\n");
  passAt(12, 0, 4);
  said();
  table(overlong + "\n");
  passAt(12, 0, 5);
  EXPECT_EQ(said(), (std::vector<std::string>{ignored + overlong, "$HST:scheduler.cfg holds 0 entries (times UTC)"}))
      << "said again after an edit brought it back";
  EXPECT_EQ(events_.nextEntry, "Next sched.: no entries");
}

TEST_F(SchedulerTest, AWaitingStartGivesWayToTheNextEntry) {
  table("12:00:00,01,3\n12:00:10,01,3\n");
  measuring();  // the first start waits for a halt
  // Runs up to 12:00:08, the stop time of the second entry. By then the first start has been given
  // up, well before its own 60 s are over.
  for (int s = 0; s <= 8; ++s) passAt(12, 0, s);
  const auto messages = said();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "$HST:Scheduler entry 12:00:00 given up for the next one"),
            messages.end());
  // With the measurement halted, a start still waiting would fire at the next pass; that it does
  // not proves the first entry was really dropped.
  halted();
  passAt(12, 0, 9);
  EXPECT_EQ(state(), 1) << "the first entry does not start any more";
  passAt(12, 0, 10);
  EXPECT_EQ(state(), 2);
}

// The first start after power-on, at the tick after the next full minute,
// unless automatic operation took up a measuring entry of the time table.
struct PowerOnCase {
  const char* name;
  bool automatic;
  const char* table;
  // If true, the start has already happened in the first pass and the power-on step must not add
  // another.
  bool tableDecides;  // the entry in force was taken up and started instead
};

void PrintTo(const PowerOnCase& c, std::ostream* out) { *out << c.name; }

class PowerOnStartTest : public SchedulerTest, public ::testing::WithParamInterface<PowerOnCase> {};

TEST_P(PowerOnStartTest, StartsAtTheFullMinuteUnlessTheTimeTableDecides) {
  const PowerOnCase& c = GetParam();
  table(c.table);
  if (c.automatic) automatic_->SelectAutomatic();
  passAt(10, 0, 30);
  EXPECT_EQ(measurement_.starts, c.tableDecides ? 1 : 0);
  const int startsBefore = measurement_.starts;
  said();
  timers_.start(TimerId::PowerOnStart);
  automatic_->PowerOnStep();
  EXPECT_EQ(said(), std::vector<std::string>{"$HST:Auto start due to PON"});
  for (int second : {58, 59, 0}) {
    passAt(10, second == 0 ? 1 : 0, second);
    automatic_->PowerOnStep();
  }
  EXPECT_EQ(events_.countdownTicks, 3);
  EXPECT_EQ(measurement_.starts, startsBefore) << "Start comes at the tick after second 0";
  EXPECT_TRUE(timers_.isRunning(TimerId::PowerOnStart));
  automatic_->PowerOnStep();
  EXPECT_EQ(measurement_.starts, 1) << "one start, from whichever decides";
  EXPECT_FALSE(timers_.isRunning(TimerId::PowerOnStart)) << "the power-on start is done";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PowerOnStartTest,
    ::testing::Values(PowerOnCase{"ManualOperation", false, "09:00:00,01,3\n", false},
                      PowerOnCase{"AutomaticWithoutATable", true, "", false},
                      PowerOnCase{"AutomaticWithAnIdleEntryInForce", true, "09:00:00,01,0\n", false},
                      PowerOnCase{"AutomaticWithAMeasuringEntryTakenUp", true, "09:00:00,01,3\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The time table is read again only when its file may have changed: a new
// modification time, size or inode, or a file gone. A file read while its
// modification time was still the current moment is read again, since an
// edit of the same size within that moment would keep the time.
namespace {

using namespace std::chrono_literals;

struct RereadCase {
  const char* name;
  bool firstSettled;  // the first version's modification time lies an hour back
  // A plain function pointer, which the lambdas of the cases convert to because they capture
  // nothing. The second argument lets an edit put the first version's time back.
  void (*edit)(const std::filesystem::path& file, std::filesystem::file_time_type firstModified);
  const char* nextEntry;  // as shown after the edit
};

void PrintTo(const RereadCase& c, std::ostream* out) { *out << c.name; }

constexpr const char* kFirstTable = "13:00:00,01,3\n";
// With equal length the size cannot give the edit away, so each case changes only the one property
// it is named after.
constexpr const char* kSecondTable = "14:00:00,01,3\n";  // as long as the first

void Rewrite(const std::filesystem::path& file, const std::string& text, std::filesystem::file_time_type modified) {
  // The stream is a temporary and is closed at the end of this statement. The time has to be set
  // after that, as writing out the text would change it again.
  std::ofstream(file, std::ios::binary) << text;  // in place: the inode stays
  std::filesystem::last_write_time(file, modified);
}

}  // namespace

class SchedulerRereadTest : public SchedulerTest, public ::testing::WithParamInterface<RereadCase> {};

TEST_P(SchedulerRereadTest, TheTableIsReadAgainOnlyWhenItsFileMayHaveChanged) {
  const RereadCase& c = GetParam();
  const std::filesystem::path file = folder_.path() / "scheduler.cfg";
  table(kFirstTable);
  // Counted from the real file clock and not the manual one, since the file system stamps files
  // with real time. An hour back, the first read is clearly later than the write.
  if (c.firstSettled) std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - 1h);
  const std::filesystem::file_time_type firstModified = std::filesystem::last_write_time(file);
  passAt(12, 0, 0);
  // Stops the test if the first table was not read, because an unchanged text after the edit would
  // then prove nothing.
  ASSERT_EQ(events_.nextEntry, "Next sched.: 13:00:00");
  c.edit(file, firstModified);
  passAt(12, 0, 1);
  EXPECT_EQ(events_.nextEntry, c.nextEntry);
}

// The first and last case make the same hidden edit, and only the age of the first version
// decides: an hour old, the table stays at 13:00:00; just written, it is read again and shows
// 14:00:00. For a new inode, the replacement is written beside the old file and renamed over it,
// which keeps its size and time.
INSTANTIATE_TEST_SUITE_P(
    Cases, SchedulerRereadTest,
    ::testing::Values(
        RereadCase{"SameSizeInodeAndTime", true,
                   [](const std::filesystem::path& file, std::filesystem::file_time_type was) {
                     Rewrite(file, kSecondTable, was);
                   },
                   "Next sched.: 13:00:00"},
        RereadCase{"NewModificationTime", true,
                   [](const std::filesystem::path& file, std::filesystem::file_time_type was) {
                     Rewrite(file, kSecondTable, was + 1s);
                   },
                   "Next sched.: 14:00:00"},
        RereadCase{"NewSize", true,
                   [](const std::filesystem::path& file, std::filesystem::file_time_type was) {
                     Rewrite(file, std::string(kSecondTable) + "\n", was);
                   },
                   "Next sched.: 14:00:00"},
        RereadCase{"NewInode", true,
                   [](const std::filesystem::path& file, std::filesystem::file_time_type was) {
                     const std::filesystem::path replacement = file.parent_path() / "scheduler.new";
                     Rewrite(replacement, kSecondTable, was);
                     std::filesystem::rename(replacement, file);
                   },
                   "Next sched.: 14:00:00"},
        RereadCase{"Removed", true,
                   [](const std::filesystem::path& file, std::filesystem::file_time_type) {
                     std::filesystem::remove(file);
                   },
                   "Next sched.: no entries"},
        RereadCase{"FirstReadInTheMomentItWasWritten", false,
                   [](const std::filesystem::path& file, std::filesystem::file_time_type was) {
                     Rewrite(file, kSecondTable, was);
                   },
                   "Next sched.: 14:00:00"}),
    [](const auto& info) { return std::string(info.param.name); });
