/*
 * Follows a frequency program file from disk to tuner commands, receiver set-up and handover to
 * the station, and checks what is left in force when the file cannot be used. Most tests write a
 * program into a temporary folder, request a load and run the loader's steps by hand: one takes
 * the request, one reads and downloads, one finishes. The station queue is drained in between, on
 * the same thread, so that posted work has run before the checks. Pauses are recorded instead of
 * slept, which makes pacing a plain list to compare. Two tests run the real loader thread, and the
 * last one downloads over a pseudo-terminal.
 */
#include "acquisition/program_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "receiver/receiver_commands.h"
#include "receiver/serial_link.h"
#include "station/message_boxes.h"
#include "support/idle_timers.h"
#include "support/pty_peer.h"
#include "support/recording_sink.h"
#include "support/recording_window.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// Builds the text of a program file whose channel count is the length of the list, with channel
// keys counted from 1: {45, 46} gives the lines [0001]=45.0000,0 and [0002]=46.0000,0 below the
// two geometry lines.
std::string ProgramText(const std::vector<double>& frequencies, int sweepsPerSecond = 4) {
  std::string text = "[number_of_measurements_per_sweep]=" + std::to_string(frequencies.size()) +
                     "\n[number_of_sweeps_per_second]=" + std::to_string(sweepsPerSecond) + "\n";
  for (std::size_t i = 0; i < frequencies.size(); ++i) {
    // Large enough for the longest value used here: 1e40 prints as 46 characters, which with the
    // key, the trailing ",0" and the line end makes 56.
    char line[64];
    std::snprintf(line, sizeof line, "[%04zu]=%.4f,0\n", i + 1, frequencies[i]);
    text += line;
  }
  return text;
}

// Records what the loader tells the station, as the station would take it:
// whether a program is in force after each event, the last program handed
// over, and what the download showed.
struct LoaderEventLog : ProgramHandover, ProgramLoaderEvents {
  // One progress report. The default comparison lets a test check the whole series at once, and
  // the button text is copied because the string_view it came in need not outlive the call.
  struct Progress {
    int percent;
    std::string yieldText;
    std::string buttonText;
    bool operator==(const Progress&) const = default;
  };

  void loadStarting() override {
    ++loadsStarted;
    // The hook runs before inForce is cleared, so a test can look at the moment when the request
    // has been taken but the old program still counts as in force.
    if (onLoadStarting) onLoadStarting();
    inForce = false;
    inForceLog.push_back(inForce);
  }
  void programLoaded(const LoadedProgram& loaded) override {
    program = loaded.program;
    calibration = loaded.calibration;
    columnsPerFile = loaded.columnsPerFile;
    spectrogramBytes = loaded.spectrogramBytes;
    ++handedOver;
    inForce = true;
    inForceLog.push_back(inForce);
  }
  // Puts the earlier program back in force without touching the recorded copy, so `program` goes
  // on showing the last one that was really handed over.
  void programKept() override {
    inForce = true;
    inForceLog.push_back(inForce);
  }
  void downloadProgress(int percent, const std::string& yieldText, std::string_view buttonText) override {
    progress.push_back({percent, yieldText, std::string(buttonText)});
  }
  void calibrationShown(const std::string& line) override { calibrationLine = line; }
  void loadFinished() override { ++finished; }
  void powerOnStartDue() override { ++powerOnStarts; }

  bool inForce = false;          // as the station would hold it
  std::vector<bool> inForceLog;  // after every event that changes it
  FrequencyProgram program;      // the last one handed over
  CalibrationTable calibration;
  std::int32_t columnsPerFile = 0;
  std::size_t spectrogramBytes = 0;
  int loadsStarted = 0;
  int handedOver = 0;
  int finished = 0;
  int powerOnStarts = 0;
  std::vector<Progress> progress;
  std::string calibrationLine;
  std::function<void()> onLoadStarting;
};

// Holds a loader with recorders for everything it talks to: commands, window, events and pauses.
// The program is FRQ00001.CFG in the temporary folder, but the file does not exist until a test
// writes it, so a load without WriteProgram is a load that fails.
class ProgramLoaderTest : public ::testing::Test {
 protected:
  ProgramLoaderTest() {
    ProgramLocation first;
    first.name = "FRQ00001.CFG";
    // The closing slash is needed because folder and name are joined by plain concatenation, also
    // in the messages the tests expect.
    first.folder = folder.path().string() + "/";
    operating.setProgram(first);
    settings.change([](StationConfig& c) { c.filetime = 60; });
  }

  void chooseProgramName(std::string_view name) {
    ProgramLocation location = operating.program();
    location.name = name;
    operating.setProgram(location);
  }

  void WriteProgram(const std::vector<double>& frequencies, int sweepsPerSecond = 4) {
    folder.write("FRQ00001.CFG", ProgramText(frequencies, sweepsPerSecond));
  }

  // One whole load: the request, then the idle, loading and finishing steps,
  // each followed by the station thread's turn.
  void RunLoad() {
    loader.RequestProgramLoad();
    for (int step = 0; step < 3; ++step) {
      loader.LoaderStep();
      gui.drain();
    }
  }

  // Keeps the order of sending. The prefix "FE" picks out the channel downloads from the set-up
  // commands.
  std::vector<std::string> Sent(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string& command : sink.commands) {
      if (command.starts_with(prefix)) found.push_back(command);
    }
    return found;
  }

  std::vector<std::string> HostMessages() const { return window.memoTexts(); }

  TempFolder folder;
  SettingsSnapshot settings;
  OperatingState operating;
  RecordingSink sink;
  RecordingWindow window;
  StationQueue gui;
  ManualClock clock;
  ClockSnapshot snapshot;
  HostLog host{clock, snapshot, settings, window, gui};
  IdleTimers timerDriver;
  StationTimers timers{timerDriver};
  MessageBoxes boxes{window, timers, clock, host};
  std::vector<std::chrono::milliseconds> pauses;
  // Runs inside each pause, after it was recorded. A test can use it to let the receiver's answer
  // arrive while the loader is waiting.
  std::function<void()> onPause;
  LoaderEventLog events;
  // Declared last, so it is built after the parts it refers to and destroyed before them. The
  // event log is passed twice because it plays both roles, program handover and loader events.
  ProgramLoader loader{settings, operating, sink, host, gui, events, events,
                       [this](LogLevel level, std::string_view text, std::string_view caption) {
                         boxes.Show(level, text, caption);
                       },
                       [this](std::chrono::milliseconds pause) {
                         pauses.push_back(pause);
                         if (onPause) onPause();
                       }};
};

// One channel and the exact command expected for it. The edge cases lie 0.0625 MHz apart, the
// smallest step that changes the tuner word by one.
struct DownloadCase {
  const char* name;
  double frequency;              // MHz, of the only channel
  float intermediateFrequency;   // MHz
  bool chargePumpTuner;
  // Matters in these cases only together with a charge pump tuner: there 0 and -1 turn the fourth
  // field from 198 into 134, while without such a tuner 0 still gives 198.
  int chargepump;
  const char* command;

  // GoogleTest finds this by argument lookup and names the case in a failure instead of dumping
  // its bytes.
  friend void PrintTo(const DownloadCase& c, std::ostream* out) { *out << c.name; }
};

class ChannelDownloadTest : public ProgramLoaderTest, public ::testing::WithParamInterface<DownloadCase> {};

// The second and third fields are the high and low byte of channel plus intermediate frequency in
// sixteenths of a MHz. For 45 MHz and 37.7 MHz that is 82.7 * 16 = 1323.2, sent as 1323 = 5 * 256
// + 43, hence 005,043. The last field is the band: 001 up to 171 MHz, 002 up to 450 MHz, 004
// above.
TEST_P(ChannelDownloadTest, SendsTheTunerWordsOfTheChannel) {
  const DownloadCase& c = GetParam();
  WriteProgram({c.frequency});
  loader.SetIntermediateFrequency(c.intermediateFrequency);
  loader.SetChargePumpTuner(c.chargePumpTuner);
  settings.change([&](StationConfig& s) { s.chargepump = c.chargepump; });
  RunLoad();
  EXPECT_EQ(Sent("FE"), std::vector<std::string>{c.command});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChannelDownloadTest,
    ::testing::Values(DownloadCase{"At45MHz", 45.0, 37.7f, false, 1, "FE1,005,043,198,001\r"},
                      DownloadCase{"AfterTheNewerFirmware", 45.0, 36.13f, false, 1, "FE1,005,018,198,001\r"},
                      DownloadCase{"At869MHz", 869.0, 37.7f, false, 1, "FE1,056,171,198,004\r"},
                      DownloadCase{"Band1UpperEdge", 171.0, 37.7f, false, 1, "FE1,013,011,198,001\r"},
                      DownloadCase{"Band2LowerEdge", 171.0625, 37.7f, false, 1, "FE1,013,012,198,002\r"},
                      DownloadCase{"Band2UpperEdge", 450.0, 37.7f, false, 1, "FE1,030,123,198,002\r"},
                      DownloadCase{"Band3LowerEdge", 450.0625, 37.7f, false, 1, "FE1,030,124,198,004\r"},
                      DownloadCase{"ChargePumpLowCurrent", 45.0, 37.7f, true, 0, "FE1,005,043,134,001\r"},
                      DownloadCase{"ChargePumpNegative", 45.0, 37.7f, true, -1, "FE1,005,043,134,001\r"},
                      DownloadCase{"ChargePumpSetting1", 45.0, 37.7f, true, 1, "FE1,005,043,198,001\r"},
                      DownloadCase{"NoChargePumpTuner", 45.0, 37.7f, false, 0, "FE1,005,043,198,001\r"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the download shows; the station shows the yield and the spinner
// only while its main window is visible (station_test).
TEST_F(ProgramLoaderTest, ProgressTurnsTheSpinnerAndShowsTheYieldEveryFourthPercent) {
  WriteProgram({45, 46, 47, 48});
  RunLoad();
  // Four channels make steps of 25 percent. Of 25, 50, 75 and 100 only 100 is divisible by four,
  // so the yield text is empty until the last report, while the spinner turns on every one.
  EXPECT_EQ(events.progress, (std::vector<LoaderEventLog::Progress>{{25, "", "Loading \\ "},
                                                                    {50, "", "Loading | "},
                                                                    {75, "", "Loading / "},
                                                                    {100, "Yield = 100%", "Loading - "}}));
  EXPECT_EQ(events.finished, 1) << "the program choice is offered again";
}

// The pauses expected for a download of two channels: one per channel if the receiver answers, two
// per channel if it stays silent.
struct PacingCase {
  const char* name;
  bool acknowledged;
  std::vector<std::chrono::milliseconds> pauses;

  friend void PrintTo(const PacingCase& c, std::ostream* out) { *out << c.name; }
};

class PacingTest : public ProgramLoaderTest, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(PacingTest, EachChannelWaitsLongerWithoutAnAcknowledgement) {
  if (GetParam().acknowledged) {
    sink.onSend = [this](const std::string& command) {
      // The answer comes from within the send itself, so it is already there when the channel's
      // first pause ends and the second one is left out.
      if (command.starts_with("FE")) loader.ReceiverAcknowledged();  // the receiver's "]"
    };
  }
  WriteProgram({45, 46});
  RunLoad();
  EXPECT_EQ(pauses, GetParam().pauses);
  // Every acknowledgement was taken by its channel: none shortens the next load.
  sink.onSend = nullptr;
  pauses.clear();
  RunLoad();
  // Nobody answers in this load, so both channels need two pauses. An acknowledgement left over
  // from the first load would cut the list to three.
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(4, ProgramLoader::kChannelPause));
}

INSTANTIATE_TEST_SUITE_P(Cases, PacingTest,
                         ::testing::Values(PacingCase{"Acknowledged", true, {6ms, 6ms}},
                                           PacingCase{"Silent", false, {6ms, 6ms, 6ms, 6ms}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramLoaderTest, FinishingStepSetsUpTheReceiverAndHandsTheProgramOver) {
  WriteProgram({45, 46, 47, 48});
  folder.write("CAL00001.prn", "heading\n4,1,40,25,1,200\n");
  loader.ArmAutostart(1);
  settings.change([](StationConfig& c) { c.clocksource = 1; });
  // Set by hand so that the first step has something to withdraw; otherwise the check after it
  // would pass without the loader doing anything.
  events.inForce = true;  // from an earlier load

  loader.RequestProgramLoad();
  // No drain follows before the check: the loader withdraws the program within the step itself,
  // not through the station queue.
  loader.LoaderStep();
  EXPECT_FALSE(events.inForce);
  EXPECT_EQ(loader.step(), ProgramLoader::Step::Loading);
  loader.LoaderStep();
  gui.drain();
  loader.LoaderStep();
  gui.drain();

  EXPECT_EQ(HostMessages(),
            (std::vector<std::string>{"$HST:File " + operating.program().folder.str() + "FRQ00001.CFG read",
                                      "$HST:File " + operating.program().folder.str() + "CAL00001.prn read",
                                      "$HST:Plot buffer erased...", "$HST:Parametrisation RCU"}));
  std::vector<std::string> expected = {"FE1,005,043,198,001\r", "FE2,005,059,198,001\r", "FE3,005,075,198,001\r",
                                       "FE4,005,091,198,001\r"};
  // The wording of the set-up commands is taken from the same helper the loader's side offers, so
  // what is checked here is their parameters and their place after all channel downloads.
  for (const std::string& command : ParameteriseCommands(SweepParameters{100, 4, 4, 1})) expected.push_back(command);
  EXPECT_EQ(sink.commands, expected);

  // 4 sweeps per second over a file time of 60 s make 240 columns, and with one byte for each of
  // the 4 channels the buffer needs 960 bytes.
  EXPECT_EQ(events.columnsPerFile, 4 * 60);
  EXPECT_EQ(events.spectrogramBytes, 4u * 4u * 60u);
  EXPECT_TRUE(std::all_of(events.program.tunerFrequency.begin(), events.program.tunerFrequency.end(),
                          [](float f) { return f == 0.0f; }));
  EXPECT_FLOAT_EQ(events.program.channelFrequency[3], 48.0f);
  EXPECT_TRUE(events.calibration.calibrationLoaded);
  EXPECT_TRUE(events.inForce);
  EXPECT_EQ(loader.loadsFinished(), 1u);
  EXPECT_EQ(loader.step(), ProgramLoader::Step::Idle);
  EXPECT_EQ(events.handedOver, 1);
  EXPECT_EQ(events.powerOnStarts, 1);
  // The armed power-on start is used up by the load that triggers it, so a later load does not
  // start a measurement again.
  EXPECT_EQ(loader.armedAutostart(), 0);
  EXPECT_EQ(events.calibrationLine, "Filename calibration file: CAL00001.prn");
  ASSERT_FALSE(events.inForceLog.empty());
  EXPECT_FALSE(events.inForceLog.front()) << "no program while it loads";
  EXPECT_TRUE(events.inForceLog.back());
  EXPECT_EQ(events.finished, 1) << "the program choice is offered again";
}

// A program file that cannot be used, and the message that says why. Whether a good program was
// loaded earlier decides what must remain afterwards: that program, or none at all.
struct UnreadableCase {
  const char* name;
  bool programBefore;   // a program was loaded before
  const char* file;  // what FRQ99999.CFG holds; null = no such file
  // The host message that names the fault, before and after the file's path.
  const char* head;
  const char* tail;

  friend void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }
};

class UnreadableProgramTest : public ProgramLoaderTest, public ::testing::WithParamInterface<UnreadableCase> {};

// A program that cannot be read never becomes a one-channel program: the
// receiver is told nothing and the program in force stays, with its name.
TEST_P(UnreadableProgramTest, IsNeverLoaded) {
  const UnreadableCase& c = GetParam();
  const std::string prefix = operating.program().folder.str();
  WriteProgram({45, 46, 47, 48});
  loader.ArmAutostart(1);
  if (c.programBefore) {
    RunLoad();
    // The good load has just used up the armed start, so it is armed again to show that the
    // failing load leaves it alone.
    loader.ArmAutostart(1);
  }
  const std::vector<std::string> before = HostMessages();
  sink.commands.clear();
  if (c.file != nullptr) folder.write("FRQ99999.CFG", c.file);
  chooseProgramName("FRQ99999.CFG");
  RunLoad();

  std::vector<std::string> said = HostMessages();
  // Drops what the earlier load logged, so the comparison covers the messages of the failing load
  // alone and also catches extra ones.
  said.erase(said.begin(), said.begin() + static_cast<std::ptrdiff_t>(before.size()));
  const std::string outcome = c.programBefore ? "$HST:Frequency program " + prefix + "FRQ00001.CFG kept"
                                              : "$HST:No frequency program loaded, measurements stay stopped";
  EXPECT_EQ(said, (std::vector<std::string>{c.head + prefix + "FRQ99999.CFG" + c.tail, outcome,
                                            "$HST:Warning!: Frequencyfile not available"}));
  EXPECT_TRUE(sink.commands.empty()) << "nothing reaches the receiver";
  EXPECT_EQ(events.inForce, c.programBefore);
  EXPECT_EQ(loader.step(), ProgramLoader::Step::Idle);
  ASSERT_FALSE(events.inForceLog.empty());
  EXPECT_EQ(events.inForceLog.back(), c.programBefore) << "the window hears whether Start may be offered";
  // The 4 is left from the earlier load. Without one, the log's program is still the default with
  // 0 channels, which shows that nothing was handed over.
  EXPECT_EQ(events.program.channelsPerSweep, c.programBefore ? 4 : 0);
  // The operating state goes back to the name of the program in force. With nothing to go back to,
  // the name that failed stays chosen.
  EXPECT_EQ(operating.program().name, c.programBefore ? "FRQ00001.CFG" : "FRQ99999.CFG");
  EXPECT_EQ(loader.armedAutostart(), 1) << "the power-on start waits for a program that loads";
  // The one start counted here belongs to the good load at the beginning, not to the failing one.
  EXPECT_EQ(events.powerOnStarts, c.programBefore ? 1 : 0);
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, "Frequencyfile not available");
  EXPECT_EQ(window.boxes[0].caption, "Warning!");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableProgramTest,
    ::testing::Values(
        UnreadableCase{"MissingAtStartUp", false, nullptr, "$HST:Frequency program ", " cannot be read: no such file"},
        UnreadableCase{"MissingLater", true, nullptr, "$HST:Frequency program ", " cannot be read: no such file"},
        UnreadableCase{"WithoutSweepGeometry", true, "[number_of_sweeps_per_second]=4\n", "$HST:",
                       " rejected: no [number_of_measurements_per_sweep]= line"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both further requests are made while the first load is sending its commands. They must not be
// lost, because the chosen file may have changed since it was read, but a single reload serves
// them both.
TEST_F(ProgramLoaderTest, RequestsDuringALoadMergeIntoOneMoreLoad) {
  WriteProgram({45, 46, 47, 48});
  int requestsLeft = 2;
  sink.onSend = [&](const std::string&) {
    if (requestsLeft > 0) {
      --requestsLeft;
      loader.RequestProgramLoad();
    }
  };
  RunLoad();
  // Far more steps than the second load needs, so a third load would show up in the counts below:
  // D0 is sent once per load and FE four times.
  for (int step = 0; step < 20; ++step) loader.LoaderStep();

  EXPECT_EQ(requestsLeft, 0);
  EXPECT_EQ(std::count(sink.commands.begin(), sink.commands.end(), "D0\r"), 2);
  EXPECT_EQ(Sent("FE").size(), 8u);
  EXPECT_TRUE(events.inForce);
  EXPECT_FALSE(loader.isRequestPending());
}

TEST_F(ProgramLoaderTest, ATakenRequestShowsTheLoaderBusyUntilTheLoadHasEnded) {
  WriteProgram({45, 46});
  events.inForce = true;  // from an earlier load
  // Whoever waits for a load sees a request, a busy loader or a program not
  // in force at every moment until the load has ended, held samples being
  // written included.
  const auto waiting = [this] { return !loader.isIdle() || !events.inForce; };
  bool waitingWhileSettling = false;
  // The program still counts as in force when this hook runs, so waiting() can be true here only
  // because the loader already reports itself busy.
  events.onLoadStarting = [&] { waitingWhileSettling = waiting(); };
  loader.RequestProgramLoad();
  int steps = 0;
  // The limit of 10 ends the loop if the load never completes; the check on the number of steps
  // then fails instead of the test hanging.
  for (; waiting() && steps < 10; ++steps) loader.LoaderStep();
  EXPECT_TRUE(waitingWhileSettling);
  EXPECT_EQ(steps, 3) << "take, read and download, finish";
  EXPECT_EQ(Sent("FE").size(), 2u);
}

TEST_F(ProgramLoaderTest, ChannelBeyondTheTunerRangeIsSkippedAndNamed) {
  WriteProgram({45, 5000, 46});
  RunLoad();
  // The skipped channel leaves a gap in the numbering: 46 MHz is still sent as channel 3, so later
  // channels keep their place in the sweep.
  EXPECT_EQ(Sent("FE"), (std::vector<std::string>{"FE1,005,043,198,001\r", "FE3,005,059,198,001\r"}));
  const std::vector<std::string> messages = HostMessages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.starts_with("$HST:Channel 2 "); }));
}

// Three kinds of bad value pass through the file as text: a negative one, one that is no number,
// and 1e40, which is beyond the largest float of about 3.4e38. The message must still show the
// value as the file gave it, so channel 4 has to begin with its digits.
TEST_F(ProgramLoaderTest, ChannelWithoutAUsableFrequencyIsSkippedAndNamed) {
  WriteProgram({45, -45, std::nan(""), 1e40, 46});
  RunLoad();
  EXPECT_EQ(Sent("FE"), (std::vector<std::string>{"FE1,005,043,198,001\r", "FE5,005,059,198,001\r"}));
  const std::vector<std::string> messages = HostMessages();
  for (const char* head : {"$HST:Channel 2 (-45.0000 MHz)", "$HST:Channel 3 (nan MHz)", "$HST:Channel 4 (1000"}) {
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [&](const std::string& m) {
                              return m.starts_with(head) && m.ends_with(" is not a usable frequency and was not sent");
                            }))
        << head;
  }
}

TEST_F(ProgramLoaderTest, CutsAndRejectionsAreLogged) {
  std::vector<double> frequencies(510, 100.0);
  folder.write("FRQ00001.CFG", ProgramText(frequencies));
  RunLoad();
  // Of the 510 channels in the file 501 are kept. The program is shortened and loaded, not
  // rejected, and the message about the cut is the only sign of it.
  EXPECT_EQ(Sent("FE").size(), 501u);
  folder.write("FRQ00001.CFG", "[number_of_sweeps_per_second]=4\n");
  RunLoad();
  // The one box belongs to the second, rejected file; cutting a program is logged without opening
  // a box.
  EXPECT_EQ(window.boxes.size(), 1u);

  const std::vector<std::string> messages = HostMessages();
  const auto mentions = [&](std::string_view part) {
    return std::count_if(messages.begin(), messages.end(),
                         [&](const std::string& m) { return m.find(part) != std::string::npos; });
  };
  EXPECT_EQ(mentions("cut to fit"), 1);
  EXPECT_EQ(mentions("rejected"), 1);
}

TEST_F(ProgramLoaderTest, SpectrogramBufferIsBoundedForAbsurdFileTimes) {
  WriteProgram({45});
  // 4,000,000,000 s at 4 sweeps per second would be 16,000,000,000 columns, too many for the
  // 32-bit column count as well as for the buffer. With one channel a column is one byte, so both
  // limits come out as the same number.
  settings.change([](StationConfig& c) { c.filetime = 4000000000u; });
  RunLoad();
  EXPECT_EQ(events.spectrogramBytes, ProgramLoader::kMaxSpectrogramBytes);
  EXPECT_EQ(static_cast<std::size_t>(events.columnsPerFile), ProgramLoader::kMaxSpectrogramBytes);
  const std::vector<std::string> messages = HostMessages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.starts_with("$HST:Spectrogram buffer limited"); }));
}

// The request is dropped before any step has taken it, and the test point goes back to channel 1,
// whatever was chosen before.
TEST_F(ProgramLoaderTest, InitLoaderClearsTheRequestAndTheTestPoint) {
  operating.setTestpointChannel(9);
  loader.RequestProgramLoad();
  loader.InitLoader();
  EXPECT_FALSE(loader.isRequestPending());
  EXPECT_EQ(operating.testpointChannel(), 1);
}

struct SelectionCase {
  const char* chosen;
  const char* frqfile;
  const char* frqFolder;

  friend void PrintTo(const SelectionCase& c, std::ostream* out) { *out << c.chosen; }
};

class ProgramSelectionTest : public ProgramLoaderTest, public ::testing::WithParamInterface<SelectionCase> {};

// The path is split after its last slash: the name is put in upper case, while the folder keeps
// its case and its slash. The paths need not exist, because choosing a file only records it and
// requests a load; reading comes with the loader's steps.
TEST_P(ProgramSelectionTest, ChosenFileBecomesTheProgramAndIsLoaded) {
  loader.SelectProgramFile(GetParam().chosen);
  EXPECT_EQ(operating.program().name, GetParam().frqfile);
  EXPECT_EQ(operating.program().folder, GetParam().frqFolder);
  EXPECT_EQ(HostMessages(), std::vector<std::string>{"$HST:Manual frequencyfile sel."});
  EXPECT_TRUE(loader.isRequestPending());
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramSelectionTest,
                         ::testing::Values(SelectionCase{"/data/Programs/frq00123.cfg", "FRQ00123.CFG", "/data/Programs/"},
                                           SelectionCase{"frq1.cfg", "FRQ1.CFG", ""},
                                           SelectionCase{"/FRQ00001.CFG", "FRQ00001.CFG", "/"}));

TEST_F(ProgramLoaderTest, LowerCaseSelectionLoadsTheFileOnDisk) {
  folder.write("frq00003.cfg", ProgramText({45, 46}));
  loader.SelectProgramFile(folder.path() / "frq00003.cfg");
  // The chosen name is now held as FRQ00003.CFG while the file on disk is in lower case, so on a
  // case-sensitive file system the load succeeds only if the loader matches names regardless of
  // case. The program number 3 comes from the digits in the name.
  RunLoad();
  EXPECT_EQ(Sent("FE").size(), 2u);
  EXPECT_EQ(events.program.programNumber, 3u);
  EXPECT_TRUE(window.boxes.empty());
}

// A real loader thread waiting on its message box must not hold up a stop.
TEST_F(ProgramLoaderTest, AnUnansweredBoxDoesNotHoldTheLoaderThread) {
  loader.start();
  // No program file was written, so this load fails and opens the warning box that stays
  // unanswered.
  loader.RequestProgramLoad();
  // The GUI thread serves the loader but nobody answers the box.
  const auto done = [this] { return loader.isIdle() && window.boxes.size() == 1; };
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    gui.drain();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(done()) << "the load waited for the box";
  // Called while the box is still open: the stop has to return without an answer, and the box
  // remains open afterwards.
  loader.StopLoader();
  gui.drain();
  EXPECT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.openBoxes.size(), 1u);
}

// An idle loader thread sleeps until it is asked for a load: the request
// itself wakes it, so the second load below is taken at once, with no poll.
TEST_F(ProgramLoaderTest, ARequestWakesTheIdleLoaderThread) {
  WriteProgram({45, 46});
  loader.start();
  // Drains the queue until the given number of loads has finished, for at most 5 s. It returns the
  // number reached, so a loader that sleeps on makes the check fail instead of blocking the test.
  const auto loadsTaken = [this](int loads) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (events.finished < loads && std::chrono::steady_clock::now() < deadline) {
      gui.drain();
      std::this_thread::sleep_for(1ms);
    }
    return events.finished;
  };
  loader.RequestProgramLoad();
  ASSERT_EQ(loadsTaken(1), 1);
  // The second request is meant for a sleeping thread. Were the loader still busy, it could pick
  // the request up in passing and the wake-up would not be tested.
  ASSERT_TRUE(loader.isIdle());
  loader.RequestProgramLoad();
  EXPECT_EQ(loadsTaken(2), 2) << "the idle loader did not take the request";
  loader.StopLoader();
  EXPECT_EQ(events.loadsStarted, 2);
  EXPECT_EQ(Sent("FE").size(), 4u);
}

// Against a real pseudo-terminal whose far end answers every command with
// the receiver's acknowledgement "]". The waits here are for that device, and
// each is bounded.
TEST_F(ProgramLoaderTest, TwoHundredChannelsReachAnAcknowledgingReceiverInOrder) {
  PtyPeer peer;
  ASSERT_TRUE(peer.ok());
  SerialLink link([](std::chrono::milliseconds) {});
  ASSERT_TRUE(link.OpenPort(peer.devicePath()));
  // From here on the sink passes commands on to the link as well as recording them, so what was
  // sent can be compared with what arrived.
  sink.link = &link;

  std::mutex receivedMutex;
  std::string received;
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    while (!stop) {
      // The read gives up after 20 ms, so the thread sees the stop flag even when nothing more
      // arrives.
      const std::string bytes = peer.readAtLeast(1, 20ms);
      for (const char c : bytes) {
        if (c == '\r') peer.write("]");
      }
      // The test thread looks at the received text while this thread is still adding to it, so
      // both sides take the lock.
      std::lock_guard lock(receivedMutex);
      received += bytes;
    }
  });
  // In the station the stream decoder tells the loader when "]" arrives; here
  // the pause after each command waits for it.
  onPause = [&] {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    bool acknowledged = false;
    while (!acknowledged && std::chrono::steady_clock::now() < deadline) {
      link.PollPort();
      while (!link.receiveRing.empty()) {
        if (link.receiveRing.take() == ']') acknowledged = true;
      }
      if (!acknowledged) std::this_thread::sleep_for(1ms);
    }
    // Told before the pause returns, so the loader finds the acknowledgement at the end of the
    // first pause and goes on to the next channel without a second.
    if (acknowledged) loader.ReceiverAcknowledged();
  };

  std::vector<double> frequencies;
  // 200 evenly spaced channels from 45 MHz to 45 + 825 = 870 MHz, which takes the download through
  // all three tuner bands.
  for (int k = 0; k < 200; ++k) frequencies.push_back(45.0 + k * 825.0 / 199.0);
  WriteProgram(frequencies);
  RunLoad();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  for (;;) {
    {
      std::lock_guard lock(receivedMutex);
      // The bytes waited for are the end of the receiver set-up, which follows the channels, so
      // once they are here every channel command has arrived too. The lock is held only for this
      // look, not during the sleep, or the receiving thread could not add to the text.
      if (received.ends_with("F0045.0\r?\r") || std::chrono::steady_clock::now() > deadline) break;
    }
    std::this_thread::sleep_for(1ms);
  }
  stop = true;
  // After the join no other thread touches the received text, which is why it is read without the
  // lock below.
  receiver.join();
  link.ClosePort();

  std::vector<std::string> arrived;
  // Cuts the text after each carriage return and keeps that character, so the pieces compare equal
  // to the commands as sent. An unfinished command at the end would be left out.
  for (std::size_t start = 0, end; (end = received.find('\r', start)) != std::string::npos; start = end + 1) {
    if (received.compare(start, 2, "FE") == 0) arrived.push_back(received.substr(start, end + 1 - start));
  }
  ASSERT_EQ(arrived.size(), 200u);
  EXPECT_EQ(arrived, Sent("FE"));
  for (std::size_t i = 0; i < arrived.size(); ++i) {
    EXPECT_TRUE(arrived[i].starts_with("FE" + std::to_string(i + 1) + ",")) << arrived[i];
  }
  // Every channel was acknowledged in time: one 6 ms pause each, no second one.
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(200, ProgramLoader::kChannelPause));
}

}  // namespace
