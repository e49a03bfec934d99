/*
 * Checks where a log line ends up: the dated log file, the memo of a recording window, the list of
 * recent lines, and standard error as a plain stream, a journal or a terminal. Most tests build a
 * LogBench, change its settings or clock if needed, open the log, send messages and then compare
 * the exact text at each destination. The hand-set clock makes names and time stamps predictable.
 * Environment variables and redirections of standard error belong to the whole process, so the
 * tests that use them set them before the log is made and undo them afterwards.
 */
#include "log/host_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "support/pty_peer.h"
#include "support/recording_window.h"
#include "support/temp_folder.h"

namespace {

// The log holds on to the other members, so it is declared last: it is built after them and
// destroyed before them. Log names here are relative, and the tests find the files through
// `folder`, which therefore has to exist before the log opens.
struct LogBench {
  TempFolder folder;
  ManualClock clock{LocalTime{2026, 12, 13, 0, 0, 0, 0}};
  ClockSnapshot snapshot;
  SettingsSnapshot settings;
  RecordingWindow window;
  StationQueue gui;
  HostLog log{clock, snapshot, settings, window, gui};
};

}  // namespace

TEST(HostLog, FileNameFromFolderInstrumentCommentAndTime) {
  struct Case {
    const char* logpath;
    const char* instrument;
    const char* expected;
  };
  // The folder setting is put in front as it stands, so it brings its own slash. An empty
  // instrument still leaves its separator, hence the two underscores in LOG__LPD.
  const Case cases[] = {
      {"log/", "ALPHA", "log/LOG_ALPHA_LPD_20261213_000000.txt"},
      {"", "", "LOG__LPD_20261213_000000.txt"},
  };
  for (const Case& c : cases) {
    StationConfig config;
    config.logpath = c.logpath;
    config.instrument = c.instrument;
    ClockSnapshot snapshot;
    ManualClock clock({2026, 12, 13, 0, 0, 0, 0});
    TakeClockSnapshot(clock, snapshot);
    EXPECT_EQ(HostLog::LogFileName(config, snapshot), c.expected);
  }
}

TEST(HostLog, OverlongNameIsCutToItsField) {
  StationConfig config;
  // The three strings alone come to 120 + 79 + 80 = 279 characters, more than the 240 of
  // kLineCapacity. The name fills all 240, whereas a message line gives one of them to its line
  // end.
  config.logpath = std::string(120, 'p');
  config.instrument = std::string(79, 'i');
  config.titlecomment = std::string(80, 't');
  ClockSnapshot snapshot;
  EXPECT_EQ(HostLog::LogFileName(config, snapshot).size(), HostLog::kLineCapacity);
}

TEST(HostLog, WritesFileAndMemoLinesInCallOrder) {
  LogBench b;
  b.log.OpenHostLog();
  ASSERT_TRUE(b.log.isOpen());
  b.log.HostMessage(LogLevel::kInfo, "$HST:first");
  b.log.HostMessage(LogLevel::kInfo, "$CRX:second");
  b.log.CloseHostLog();
  // The clock stands still, so both lines carry the same stamp and only their position shows the
  // call order. The file has date and time, the memo the time alone.
  EXPECT_EQ(b.folder.read("LOG__LPD_20261213_000000.txt"),
            "2026-12-13,00:00:00,$HST:first\n2026-12-13,00:00:00,$CRX:second\n");
  EXPECT_EQ(b.window.memo, (std::vector<std::string>{"00:00:00,$HST:first", "00:00:00,$CRX:second"}));
}

TEST(HostLog, KeepsTheLatestLinesWithTheirLevelsOldestFirst) {
  LogBench b;
  b.log.OpenHostLog();
  for (std::size_t i = 0; i < HostLog::kRecentLines + 2; ++i) {
    b.log.HostMessage(i % 2 == 0 ? LogLevel::kInfo : LogLevel::kWarning, "$HST:line " + std::to_string(i));
  }
  b.log.HostMessage(LogLevel::kError, "$HST:last");
  const std::vector<HostLog::RecentLine> recent = b.log.recentLines();
  ASSERT_EQ(recent.size(), HostLog::kRecentLines);
  EXPECT_EQ(recent.front().text, "00:00:00,$HST:line 3");
  EXPECT_EQ(recent.front().level, LogLevel::kWarning);
  EXPECT_EQ(recent.back().text, "00:00:00,$HST:last");
  EXPECT_EQ(recent.back().level, LogLevel::kError);
}

TEST(HostLog, LongMessageIsCutNotOverrun) {
  LogBench b;
  b.log.OpenHostLog();
  b.log.HostMessage(LogLevel::kInfo, "$HST:" + std::string(1000, 'x'));
  b.log.CloseHostLog();
  const std::string file = b.folder.read("LOG__LPD_20261213_000000.txt");
  EXPECT_EQ(file.size(), HostLog::kLineCapacity);  // 239 characters and the line end
  EXPECT_EQ(file.back(), '\n');
  // The memo line is cut on its own, not taken from the cut file line: without the 11 characters
  // of "2026-12-13," that one would be only 228 long, not 239.
  EXPECT_EQ(b.window.memo.at(0).size(), HostLog::kLineCapacity - 1);
}

TEST(HostLog, UnopenableLogIsNeverWrittenAndSaidOnce) {
  LogBench b;
  // The folder is not created on opening, so the open fails. The complaint becomes the first memo
  // line, and later messages still reach the memo.
  b.settings.change([](StationConfig& c) { c.logpath = "missing-folder/"; });
  b.log.OpenHostLog();
  EXPECT_FALSE(b.log.isOpen());
  b.log.HostMessage(LogLevel::kInfo, "$HST:still shown");
  b.log.OpenHostLog();  // midnight: no second complaint
  ASSERT_EQ(b.window.memo.size(), 2u);
  EXPECT_NE(b.window.memo[0].find("$HST:Cannot open logfile missing-folder/LOG_"), std::string::npos);
  EXPECT_EQ(b.window.memo[1], "00:00:00,$HST:still shown");
}

TEST(HostLog, MessageFromAnotherThreadArrivesThroughTheGuiThread) {
  LogBench b;
  b.log.OpenHostLog();
  std::thread worker([&] { b.log.HostMessage(LogLevel::kInfo, "$HST:from the loader"); });
  worker.join();
  // The worker has finished, yet its line is only queued: the memo changes when this thread drains
  // the queue. Messages sent from the test's own thread, as in the other tests, appear there
  // without a drain.
  EXPECT_TRUE(b.window.memo.empty());
  b.gui.drain();
  EXPECT_EQ(b.window.memo, (std::vector<std::string>{"00:00:00,$HST:from the loader"}));
}

TEST(HostLog, LinesWithoutAFileGoToStandardErrorAndIntoTheNextFileThatOpens) {
  LogBench b;
  b.settings.change([](StationConfig& c) { c.logpath = "later/"; });
  b.log.OpenHostLog();
  ASSERT_TRUE(b.log.isLost());
  ::testing::internal::CaptureStderr();
  b.log.HostMessage(LogLevel::kInfo, "$HST:while no file is open");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "2026-12-13,00:00:00,$HST:while no file is open\n");

  b.folder.makeFolder("later");
  // Moves the time in the next file's name to 000005, while the held line must keep the 00:00:00
  // at which it was sent.
  b.clock.advanceMilliseconds(5'000);
  b.log.OpenHostLog();
  b.log.HostMessage(LogLevel::kInfo, "$HST:open again");
  // Read while the log is still open, so a line has to be in the file by the time HostMessage
  // returns.
  EXPECT_EQ(b.folder.read(b.log.logPath()),
            "2026-12-13,00:00:00,$HST:while no file is open\n2026-12-13,00:00:05,$HST:open again\n");
  // On a POSIX system writing to a deleted but open file still succeeds, so the log cannot learn
  // of this loss from a failed write.
  std::filesystem::remove(b.log.logPath());
  ::testing::internal::CaptureStderr();
  b.log.HostMessage(LogLevel::kInfo, "$HST:after the file was deleted");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("$HST:after the file was deleted"), std::string::npos);
  EXPECT_TRUE(b.log.isLost());

  // The clock has not moved, so the same name is made again. The new file holds only the line sent
  // after the deletion: lines already handed to the earlier file are not repeated.
  b.log.OpenHostLog();
  b.log.CloseHostLog();
  EXPECT_EQ(b.folder.read("later/LOG__LPD_20261213_000005.txt"),
            "2026-12-13,00:00:05,$HST:after the file was deleted\n");
}

TEST(HostLog, ALinkOrAFolderAtTheLogsNameIsLeftAloneAndSaidInTheLogBesideIt) {
  LogBench b;
  b.settings.change([](StationConfig& c) { c.instrument = "ALPHA"; });
  b.folder.write("elsewhere", "");
  // The link has exactly the name the log will derive from ALPHA and the bench's clock. Its target
  // stays empty at the end, which shows that nothing was written through the link.
  std::filesystem::create_symlink("elsewhere", b.folder.path() / "LOG_ALPHA_LPD_20261213_000000.txt");
  b.log.OpenHostLog();
  EXPECT_EQ(b.log.logPath(), "LOG_ALPHA_LPD_20261213_000000-1.txt");
  b.log.HostMessage(LogLevel::kInfo, "$HST:next");
  b.log.CloseHostLog();
  EXPECT_EQ(b.folder.read("LOG_ALPHA_LPD_20261213_000000-1.txt"),
            "2026-12-13,00:00:00,$HST:Logfile LOG_ALPHA_LPD_20261213_000000.txt is a symbolic link: the log goes to "
            "LOG_ALPHA_LPD_20261213_000000-1.txt\n"
            "2026-12-13,00:00:00,$HST:next\n");
  EXPECT_EQ(b.folder.read("elsewhere"), "");
}

namespace {

// JOURNAL_STREAM naming the stream standard error is now (captured by the
// test), as the service manager sets it for a service's journal stream.
std::string StandardErrorStream() {
  struct stat status {};
  ::fstat(STDERR_FILENO, &status);
  // JOURNAL_STREAM has the form device:inode. Asking the descriptor itself gives the identity of
  // whatever standard error is redirected to at this moment, so the capture must begin before this
  // is called.
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

}  // namespace

TEST(HostLog, JournalGetsEveryLineWithItsPriorityAndTheFileKeepsItsFormat) {
  struct Case {
    const char* name;
    bool journalIsStandardError;
    const char* expectedStandardError;
  };
  // The prefixes are syslog priorities: 6 for information, 4 for a warning, 3 for an error.
  // Journal lines carry no time stamp. Outside the journal it is the call that decides, not the
  // level: the Alert reaches standard error, but the kError line sent with HostMessage does not.
  const Case cases[] = {
      {"Journal", true,
       "<6>$HST:Mervane ready now...\n<4>$HST:Datafile path error: Path does not exist (gone/)\n"
       "<3>$HST:RS232 line lost (port hung up), reopening it every second\n"},
      // The variable inherited by a program whose standard error goes elsewhere.
      {"OtherStream", false, "2026-12-13,00:00:00,$HST:Datafile path error: Path does not exist (gone/)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    ::setenv("JOURNAL_STREAM", c.journalIsStandardError ? StandardErrorStream().c_str() : "1:1", 1);
    std::string logged;
    {
      LogBench b;
      EXPECT_EQ(b.log.writesToJournal(), c.journalIsStandardError);
      b.log.OpenHostLog();
      b.log.HostMessage(LogLevel::kInfo, "$HST:Mervane ready now...");
      b.log.Alert(LogLevel::kWarning, "$HST:Datafile path error: Path does not exist (gone/)");
      b.log.HostMessage(LogLevel::kError, "$HST:RS232 line lost (port hung up), reopening it every second");
      // An Alert counts under its level like any message, and a successful open adds nothing to
      // the counts.
      EXPECT_EQ(b.log.messageCount(LogLevel::kInfo), 1u);
      EXPECT_EQ(b.log.messageCount(LogLevel::kWarning), 1u);
      EXPECT_EQ(b.log.messageCount(LogLevel::kError), 1u);
      // Copied out while the bench still exists; the comparison waits until the capture has ended
      // and the variable is unset.
      logged = b.folder.read(b.log.logPath());
    }
    ::unsetenv("JOURNAL_STREAM");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expectedStandardError);
    EXPECT_EQ(logged,
              "2026-12-13,00:00:00,$HST:Mervane ready now...\n"
              "2026-12-13,00:00:00,$HST:Datafile path error: Path does not exist (gone/)\n"
              "2026-12-13,00:00:00,$HST:RS232 line lost (port hung up), reopening it every second\n");
  }
}

// A log made to copy to a terminal writes every line to standard error, a
// real pseudo-terminal here, unless a service manager started the program;
// any other log gives it its alerts only.
TEST(HostLog, CopiesEveryLineToAnOperatorsTerminal) {
  struct Case {
    const char* name;
    bool copiesToTerminal;
    const char* notifySocket;  // nullptr: unset
    bool everyLine;
  };
  const Case cases[] = {
      {"ByHand", true, nullptr, true},
      {"UnderAServiceManager", true, "/run/systemd/notify", false},
      {"NotAskedTo", false, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtyPeer terminal;
    ASSERT_TRUE(terminal.ok());
    // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test process.
    const int slave = ::open(terminal.devicePath().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    // Kept so that standard error can be put back after the log is gone. The flushes around each
    // switch send buffered text to the stream it was written for.
    const int savedStandardError = ::dup(STDERR_FILENO);
    ::fflush(stderr);
    ::dup2(slave, STDERR_FILENO);
    if (c.notifySocket != nullptr) ::setenv("NOTIFY_SOCKET", c.notifySocket, 1);
    {
      LogBench b;
      // A second log on the same bench, since the bench's own is made without the terminal
      // argument. That one is never opened here and gets no messages.
      HostLog log{b.clock, b.snapshot, b.settings, b.window, b.gui, c.copiesToTerminal};
      EXPECT_EQ(log.writesToTerminal(), c.everyLine);
      log.OpenHostLog();
      log.HostMessage(LogLevel::kInfo, "$HST:Mervane ready now...");
      log.Alert(LogLevel::kWarning, "$HST:Datafile path error: Path does not exist (gone/)");
    }
    ::fflush(stderr);
    ::dup2(savedStandardError, STDERR_FILENO);
    ::close(savedStandardError);
    ::close(slave);
    ::unsetenv("NOTIFY_SOCKET");
    const std::string alert = "2026-12-13,00:00:00,$HST:Datafile path error: Path does not exist (gone/)\n";
    const std::string expected = c.everyLine ? "2026-12-13,00:00:00,$HST:Mervane ready now...\n" + alert : alert;
    EXPECT_EQ(terminal.readAtLeast(expected.size()), expected);
    // Nothing may follow the expected text; an alert copied once as a line and once more as an
    // alert would show up here.
    EXPECT_EQ(terminal.readAvailable(), "");
  }
}
