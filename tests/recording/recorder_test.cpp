// The recorder on its own, driven with values as acquisition hands them over:
// the output folders it checks and falls back from, FITS files and the file
// that cannot be written, the overview's files, and the products its
// listeners are told of. No station is built.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "base/append_file.h"
#include "base/format_text.h"
#include "support/file_size_limit.h"
#include "support/lone_recorder.h"
#include "support/recording_products.h"
#include "support/temp_folder.h"

namespace {

// The folders are relative, so they lie in the working folder, which is the test's TempFolder.
// Instrument and title comment reappear in the expected file names.
StationConfig Config() {
  StationConfig c;
  c.logpath = "log/";
  c.datapath = "data/";
  c.lcpath = "lc/";
  c.ovspath = "ovs/";
  c.instrument = "TESTSTATION";
  c.titlecomment = "UNIT";
  c.fitsenable = 1;
  return c;
}

void MakeFolders(const TempFolder& folder) {
  for (const char* name : {"log", "data", "lc", "ovs"}) folder.makeFolder(name);
}

// A file of two sweeps of two channels, begun at the recorder's snapshot.
struct TwoSweeps {
  // Four stored samples are two channels times two columns, so both sweeps are whole and the file
  // can be written. Focus code 4 is the _04 in the expected file names.
  explicit TwoSweeps(const ClockSnapshot& start) {
    file.spectrogram = bytes;
    file.channels = 2;
    file.columns = 2;
    file.storedSamples = 4;
    file.sweepsPerSecond = 1;
    file.start = start.dateTime();
    file.channelFrequency = frequencies;
    file.focusCode = 4;
    file.program = "FRQ00001.CFG";
  }
  std::array<std::uint8_t, 4> bytes{10, 20, 30, 40};
  std::array<float, 2> frequencies{45.0f, 100.5f};
  FileSamples file;
};

// Goes through the text line and ReadOverviewStep, so a row is what a received line yields:
// Step(870.0, 300) reads "$CRX:870.000,300".
OverviewStep Step(double frequency, int millivolts) {
  char line[40];
  std::snprintf(line, sizeof line, "$CRX:%7.3f,%d", frequency, millivolts);
  return ReadOverviewStep(line);
}

// An overview of `steps`, as the overview hands its rows over.
void Overview(Recorder& r, std::initializer_list<OverviewStep> steps) {
  r.overviewStarted(4);
  for (const OverviewStep& step : steps) r.overviewStep(step);
  r.overviewEnded();
}

// The name is made of instrument, title comment, the snapshot's date and time, and the 4 given to
// overviewStarted.
constexpr const char* kPrn = "ovs/OVS_TESTSTATION_UNIT_20261213_120000_04.prn";
constexpr const char* kCsv = "ovs/OVS_TESTSTATION_UNIT_20261213_120000_04.csv";
constexpr const char* kOverviewHeader = "Frequency[MHz];Amplitude RX1[mV] at pwm=110;SW-version 1.25, Mervane\n";

StationConfig OverviewConfig() {
  StationConfig c = Config();
  c.agclevel = 110;
  return c;
}

// Counts the messages equal to the whole text; one that merely contains it does not count.
long Count(const std::vector<std::string>& messages, std::string_view text) {
  return std::count(messages.begin(), messages.end(), text);
}

}  // namespace

TEST(RecorderFolders, AMissingFolderIsBoxedOnceWorkedAroundAndTakenAgainWhenBack) {
  struct Case {
    const char* folder;
    FixedText<120> StationConfig::*setting;
    const char* caption;
    int logFolderReturns;
  };
  const Case cases[] = {
      {"log", &StationConfig::logpath, "Logfile path error", 1},
      {"data", &StationConfig::datapath, "Datafile path error", 0},
      {"lc", &StationConfig::lcpath, "Light curve path error", 0},
      {"ovs", &StationConfig::ovspath, "Spectral overview path error", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    TempFolder folder;
    MakeFolders(folder);
    std::filesystem::remove(folder.path() / c.folder);
    LoneRecorder r(Config());
    const std::string configured = std::string(c.folder) + "/";
    // The station file is read before every check, naming the folder again.
    const auto readAndCheck = [&r] {
      // The check empties the setting of a missing folder. Putting the full configuration back
      // lets the second check find the same folder missing again, which is what shows that the box
      // comes only once.
      r.settings.replace(Config());
      r.recorder.checkFolders();
    };

    readAndCheck();
    EXPECT_EQ((r.config().*c.setting).str(), "") << "its files go to the working folder";
    readAndCheck();
    EXPECT_EQ(r.boxes, std::vector<std::string>{std::string(c.caption) + ": " + configured}) << "boxed once";

    folder.makeFolder(c.folder);
    readAndCheck();
    // With the folder back, the check leaves the configured name in place and logs one message.
    // While it was missing there was a box but no message.
    EXPECT_EQ((r.config().*c.setting).str(), configured);
    EXPECT_EQ(r.messages,
              std::vector<std::string>{"$HST:Folder " + configured + " is available, its files go there again"});
    EXPECT_EQ(r.events.logFolderReturns, c.logFolderReturns);
    EXPECT_EQ(r.boxes.size(), 1u);
  }
}

TEST(RecorderFits, AFileTheBufferCannotHoldIsSaidOnceUntilAFileIsWritten) {
  TempFolder folder;
  MakeFolders(folder);
  LoneRecorder r(Config());
  RecordingProducts products;
  r.recorder.addProductListener(products);
  const TwoSweeps held(r.snapshot);
  const std::string notWritten = "$HST:FITS file not written: the spectrogram buffer holds no file of this size";

  // std::nullopt stands for a file the buffer could not hold. The second in a row is silent; the
  // written file after it rearms the message, so the third brings the count to 2.
  r.recorder.fileComplete(std::nullopt);
  r.recorder.fileComplete(std::nullopt);
  EXPECT_EQ(Count(r.messages, notWritten), 1);
  r.recorder.fileComplete(held.file);
  r.recorder.fileComplete(std::nullopt);
  EXPECT_EQ(Count(r.messages, notWritten), 2) << "said again after a file was written";

  // Only the written file gives a status, a product and a place in the day's count; the others
  // leave nothing but the messages.
  EXPECT_EQ(r.events.fitsStatuses, std::vector<int>{0});
  ASSERT_EQ(products.told.size(), 1u);
  EXPECT_EQ(products.told[0], "fits TESTSTATION_20261213_120000_04.fit");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "data/TESTSTATION_20261213_120000_04.fit"));
  EXPECT_EQ(r.recorder.fitsFilesToday(), 1u);
  r.recorder.dayRolledOver();
  EXPECT_EQ(r.recorder.fitsFilesToday(), 0u);
}

// With fitsenable at 0 a complete file and one the buffer could not hold both pass without effect,
// so the second does not log that it was not written.
TEST(RecorderFits, WithoutFitsFilesEnabledNothingIsWrittenOrSaid) {
  TempFolder folder;
  MakeFolders(folder);
  StationConfig config = Config();
  config.fitsenable = 0;
  LoneRecorder r(config);
  const TwoSweeps held(r.snapshot);
  r.recorder.fileComplete(held.file);
  r.recorder.fileComplete(std::nullopt);
  EXPECT_TRUE(r.messages.empty());
  EXPECT_TRUE(r.events.fitsStatuses.empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "data"));
}

TEST(RecorderFits, AMissingDataFolderSendsTheFileToTheWorkingFolderUntilItIsBack) {
  TempFolder folder;
  MakeFolders(folder);
  std::filesystem::remove(folder.path() / "data");
  LoneRecorder r(Config());
  r.recorder.checkFolders();
  const TwoSweeps held(r.snapshot);

  r.recorder.fileComplete(held.file);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "TESTSTATION_20261213_120000_04.fit"));
  EXPECT_EQ(Count(r.messages,
                  "$HST:Datafile path missing: TESTSTATION_20261213_120000_04.fit written to the working folder"),
            1);

  folder.makeFolder("data");  // back before the next check: the next file takes it
  // No checkFolders call comes between: fileComplete looks for the configured folder itself, takes
  // it again and logs the same message as the check does.
  r.recorder.fileComplete(held.file);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "data/TESTSTATION_20261213_120000_04.fit"));
  EXPECT_EQ(Count(r.messages, "$HST:Folder data/ is available, its files go there again"), 1);
}

// A file that holds no sweep from its first position to its last would show
// nothing: no FITS file is made of it, and that is said for each such file.
TEST(RecorderFits, AFileWithoutAWholeSweepMakesNoFitsFile) {
  TempFolder folder;
  MakeFolders(folder);
  LoneRecorder r(Config());
  TwoSweeps held(r.snapshot);
  struct Case {
    int firstStoredSample, storedSamples;
    bool written;
  };
  // With two channels, samples 0 and 1 are the first sweep, 2 and 3 the second. From 1 up to but
  // not including 3 there are two samples, but they end one sweep and begin the next, so neither
  // is whole. Up to 4 the second sweep is whole, and from 0 up to 2 the first.
  for (const Case c : {Case{0, 1, false}, Case{1, 3, false}, Case{1, 4, true}, Case{0, 2, true}}) {
    SCOPED_TRACE(::testing::Message() << c.firstStoredSample << " to " << c.storedSamples);
    r.messages.clear();
    r.events.fitsStatuses.clear();
    held.file.firstStoredSample = c.firstStoredSample;
    held.file.storedSamples = c.storedSamples;
    // Rounded up, since a sweep only begun still takes a column: 1 sample gives 1 column, 3 give
    // 2.
    held.file.columns = (c.storedSamples + 1) / 2;
    r.recorder.fileComplete(held.file);
    EXPECT_EQ(r.events.fitsStatuses.size(), c.written ? 1u : 0u);
    EXPECT_EQ(Count(r.messages, FormatText("$HST:%d samples, less than one whole sweep: no FITS file written",
                                           c.storedSamples - c.firstStoredSample)),
              c.written ? 0 : 1);
  }
}

// A folder that vanishes after the last look, just before a file closes:
// the file goes to the working folder at once, not lost to the next look.
TEST(RecorderFits, ADataFolderGoneSinceTheLastLookTakesTheFileToTheWorkingFolderAtOnce) {
  TempFolder folder;
  MakeFolders(folder);
  LoneRecorder r(Config());
  r.recorder.checkFolders();
  const TwoSweeps held(r.snapshot);
  // Removed after the look, so the setting still names data/ when the file completes and
  // fileComplete has to find out by itself.
  std::filesystem::remove(folder.path() / "data");

  r.recorder.fileComplete(held.file);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "TESTSTATION_20261213_120000_04.fit"));
  EXPECT_EQ(r.events.fitsStatuses, std::vector<int>{0});
  EXPECT_EQ(Count(r.messages,
                  "$HST:Datafile path missing: TESTSTATION_20261213_120000_04.fit written to the working folder"),
            1);
}

TEST(RecorderOverview, EveryOverviewGetsFilesOfItsOwnEvenInTheSameSecond) {
  TempFolder folder;
  MakeFolders(folder);
  LoneRecorder r(OverviewConfig());
  // Both runs fall in the same second and would share a name. The first amplitude, 1000 and then
  // 1001, tells which run a file holds: the first pair stays as it was and the second run goes to
  // the _2 pair.
  for (int run = 0; run < 2; ++run) Overview(r.recorder, {Step(100.0, 1000 + run), Step(870.0, 300)});
  const std::string first = std::string(kOverviewHeader) + "100.000;1000\n870.000;300\n";
  const std::string second = std::string(kOverviewHeader) + "100.000;1001\n870.000;300\n";
  EXPECT_EQ(folder.read(kPrn), first);
  EXPECT_EQ(folder.read(kCsv), first);
  EXPECT_EQ(folder.read("ovs/OVS_TESTSTATION_UNIT_20261213_120000_04_2.prn"), second);
  EXPECT_EQ(folder.read("ovs/OVS_TESTSTATION_UNIT_20261213_120000_04_2.csv"), second);

  r.clock.advanceMilliseconds(1000);
  // The name takes its time from the snapshot, so the clock has to be read again after it moved.
  // The new second's name is free and carries no number.
  r.readClock();
  Overview(r.recorder, {Step(870.0, 300)});
  EXPECT_EQ(folder.read("ovs/OVS_TESTSTATION_UNIT_20261213_120001_04.prn"),
            std::string(kOverviewHeader) + "870.000;300\n");
}

// Only the .prn name is taken, yet the .csv moves to _2 as well, so the two files of one overview
// can be matched by name.
TEST(RecorderOverview, WhatStandsWhereAFileWouldGoStaysAndBothFilesAreNumbered) {
  TempFolder folder;
  MakeFolders(folder);
  LoneRecorder r(OverviewConfig());
  folder.makeFolder(kPrn);  // a folder stands where the file would go
  Overview(r.recorder, {Step(100.0, 1200), Step(870.0, 300)});
  EXPECT_EQ(folder.read("ovs/OVS_TESTSTATION_UNIT_20261213_120000_04_2.prn"),
            std::string(kOverviewHeader) + "100.000;1200\n870.000;300\n");
  EXPECT_EQ(folder.read("ovs/OVS_TESTSTATION_UNIT_20261213_120000_04_2.csv"),
            std::string(kOverviewHeader) + "100.000;1200\n870.000;300\n");
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / kPrn));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / kCsv)) << "the pair keeps one number";
}

TEST(RecorderOverview, TheClosedPairIsToldToProductListeners) {
  TempFolder folder;
  MakeFolders(folder);
  LoneRecorder r(OverviewConfig());
  RecordingProducts products;
  r.recorder.addProductListener(products);
  r.recorder.overviewStarted(4);
  r.recorder.overviewStep(Step(100.0, 1200));
  // More rows are to come, so telling listeners now would hand them an unfinished pair; both files
  // are told in one entry after overviewEnded.
  EXPECT_TRUE(products.told.empty());
  r.recorder.overviewStep(Step(869.999, 300));
  r.recorder.overviewEnded();
  EXPECT_EQ(products.told, std::vector<std::string>{"overview OVS_TESTSTATION_UNIT_20261213_120000_04.prn "
                                                    "OVS_TESTSTATION_UNIT_20261213_120000_04.csv"});
  EXPECT_TRUE(products.absolute);
}

// Rows of three light-curve channels as a program marks them, with a gain of 90.
struct LightcurveRecorder {
  // Static, so that the initializer of lone can call it. The title is part of the file name, so
  // another title means another file on the same day; the gain shows as pwm=90 in the header.
  static StationConfig Configured(const char* title) {
    StationConfig c = Config();
    c.agclevel = 90;
    c.titlecomment = title;
    return c;
  }
  // The members are built in the order declared, folder before lone, and this body runs after
  // both. The recorder thus exists before its folders do, but no row is written until they are
  // there.
  LightcurveRecorder() { MakeFolders(folder); }
  // A row of the same values as every other, stamped with the snapshot's time.
  void rows(int count) {
    LightcurveRowDue row;
    row.time = lone.snapshot.decimalHours;
    row.values = {16.0f, 32.0f, 64.0f};
    row.frequencies = {45.0f, 100.5f, 300.25f};
    for (int i = 0; i < count; ++i) lone.recorder.lightcurveRowClosed(row);
  }
  TempFolder folder;
  LoneRecorder lone{Configured("UNIT")};
};

// The table has ten value columns however many channels are in use, here three and then seven at 0
// MHz. The frequencies are padded to six places, so 0.000 gets a leading blank.
constexpr const char* kLightcurveHeader =
    "Time_UT,45.000MHz,100.500MHz,300.250MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz, 0.000MHz,"
    " 0.000MHz,SW-version 1.25, Mervane,pwm=90\n";
// Every value takes nine places and a separator and the time takes eight, so a row is 8 + 10 x 10
// + 1 = 109 characters with its line end.
const std::string kNoonRow = " 12.0000,   16.000,   32.000,   64.000,    0.000,    0.000,    0.000,    0.000,"
                             "    0.000,    0.000,    0.000\n";

TEST(RecorderLightcurves, AFullDiskLosesWholeRowsOnlyAndIsLoggedOncePerOutage) {
  LightcurveRecorder r;
  const TempFolder& folder = r.folder;
  r.rows(1);
  const std::string before = folder.read("lc/LC20261213_ADU_UNIT.txt");
  {
    // Nothing else of this process writes a file meanwhile.
    const FileSizeLimit full(before.size() + kNoonRow.size() / 2);  // the next row would stop half-way
    // The limit leaves room for 109 / 2 = 54 bytes of the next row. If that part stayed in the
    // file, the row after the outage would be joined to a torn line; neither row may leave a byte
    // behind.
    r.rows(2);
    EXPECT_EQ(folder.read("lc/LC20261213_ADU_UNIT.txt"), before);
  }
  r.rows(1);
  // The limit ended with its block. The new row follows directly on the old one; the two lost rows
  // are not written later, only counted in the second message.
  EXPECT_EQ(folder.read("lc/LC20261213_ADU_UNIT.txt"), before + kNoonRow);
  EXPECT_EQ(r.lone.messages,
            (std::vector<std::string>{"$HST:Error writing lightcurve lc/LC20261213_ADU_UNIT.txt: File too large",
                                      "$HST:Lightcurve written again to lc/LC20261213_ADU_UNIT.txt, 2 rows lost"}));
}

TEST(RecorderLightcurves, ANameThatIsNoPlainFileIsSaidOnceAndTheRowsGoToAFreshFileBesideIt) {
  namespace fs = std::filesystem;
  LightcurveRecorder r;
  const TempFolder& folder = r.folder;
  folder.write("target.txt", "");
  struct Case {
    const char* title;  // the title comment, so each case has its own day's file
    const char* reason;
    std::function<void(const fs::path&)> place;
  };
  const Case cases[] = {
      {"DIR", "is a directory", [](const fs::path& at) { fs::create_directory(at); }},
      {"LINK", "is a symbolic link",
       [&folder](const fs::path& at) { fs::create_symlink(folder.path() / "target.txt", at); }},
  };
  RecordingProducts products;
  r.lone.recorder.addProductListener(products);
  std::string told = "lightcurves";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    r.lone.settings.replace(LightcurveRecorder::Configured(c.title));
    const std::string name = std::string("lc/LC20261213_ADU_") + c.title + ".txt";
    const std::string fresh = AlternativeFileName(name, 1);
    c.place(folder.path() / name);
    r.lone.messages.clear();
    r.rows(2);
    // Both rows stand under a single header, so the second went on in the file chosen for the
    // first instead of looking for another name.
    EXPECT_EQ(folder.read(fresh), std::string(kLightcurveHeader) + kNoonRow + kNoonRow);
    EXPECT_EQ(r.lone.messages, std::vector<std::string>{"$HST:Lightcurve file " + name + " " + c.reason +
                                                        ": rows go to " + fresh});
    told += " " + fs::path(fresh).filename().string();
  }
  EXPECT_EQ(folder.read("target.txt"), "") << "never written through the link";
  r.lone.clock.set({2026, 12, 14, 0, 0, 1, 0});
  r.lone.readClock();
  r.lone.recorder.dayRolledOver();
  EXPECT_EQ(products.told, std::vector<std::string>{told}) << "the files actually written";
}

TEST(RecorderLightcurves, ADaysFilesAreToldOnceItRolledOverAndTheNextDaysFilesStay) {
  TempFolder folder;
  MakeFolders(folder);
  LoneRecorder r(Config());
  RecordingProducts products;
  r.recorder.addProductListener(products);
  // Stamps the row with the snapshot as it is at the call, so the clock set before it decides
  // which day's file the row goes to.
  const auto row = [&](LightcurveKind kind) {
    LightcurveRowDue due;
    due.time = r.snapshot.decimalHours;
    due.values[0] = 16.0f;
    due.frequencies[0] = 45.0f;
    due.kind = kind;
    r.recorder.lightcurveRowClosed(due);
  };
  r.clock.set({2026, 12, 13, 23, 59, 58, 0});
  r.readClock();
  row(LightcurveKind::ADU);
  row(LightcurveKind::SFU);
  row(LightcurveKind::ADU);
  r.clock.set({2026, 12, 14, 0, 0, 1, 0});
  r.readClock();
  row(LightcurveKind::ADU);  // the new day's row before the rollover
  r.recorder.dayRolledOver();
  // The second ADU row used a file already noted, so its name is told once. The row of 00:00:01
  // began a file of the 14th, which is not finished yet and has to wait for the next rollover.
  EXPECT_EQ(products.told,
            std::vector<std::string>{"lightcurves LC20261213_ADU_UNIT.txt LC20261213_SFU_UNIT.txt"});
  r.clock.set({2026, 12, 15, 0, 0, 1, 0});
  r.readClock();
  r.recorder.dayRolledOver();
  EXPECT_EQ(products.told.back(), "lightcurves LC20261214_ADU_UNIT.txt");
  EXPECT_EQ(products.told.size(), 2u);
}
