// The status page's headline from the facts of a snapshot: trouble before
// warnings before all well, each with its reasons in words.
#include "web/station_headline.h"

#include <gtest/gtest.h>

#include <functional>

#include "status_fixture.h"

namespace {

// A station recording as wanted, with a synchronized clock, a roomy disk and no backlog.
StationSnapshot Recording() {
  // Starts from the shared snapshot and sets the facts that the cases below vary, so the unchanged
  // result must give the good headline.
  StationSnapshot s = RecordingSnapshot(std::filesystem::current_path());
  s.coverage.now = "recording";
  s.clock = StationSnapshot::ClockFacts{true, 0.012, 0.001};
  // 100 GiB free of 500 GiB is 20 %, clear of both disk limits tested below. The last field, empty
  // here, is the missing folder's path.
  s.folders = {{"data", "/srv/station/data", std::uint64_t{100} << 30, std::uint64_t{500} << 30, ""}};
  s.uploads = StationSnapshot::Uploads{3, 3 << 20, 620, true};
  return s;
}

TEST(StationHeadline, TroubleBeforeWarningsBeforeAllWell) {
  struct Case {
    const char* name;
    // Applied to a fresh Recording(), so a case states only what differs from a station that is
    // well.
    std::function<void(StationSnapshot&)> change;
    Headline::Level level;
    const char* text;
  };
  // The texts are compared whole, so a reason too many fails a case as surely as one too few.
  // Facts that are not known, such as a reset clock or free space, give no warning.
  const Case cases[] = {
      {"recording", [](StationSnapshot&) {}, Headline::Level::Good, "All well: recording as wanted"},
      {"stopped by the table", [](StationSnapshot& s) { s.coverage.now = "stopped"; }, Headline::Level::Good,
       "All well: stopped, as the time table or the operator wants"},
      {"overview", [](StationSnapshot& s) { s.coverage.now = "overview"; }, Headline::Level::Good,
       "All well: spectral overview running"},
      {"receiver lost", [](StationSnapshot& s) { s.receiverConnected = false; }, Headline::Level::Trouble,
       "Trouble: the receiver is lost"},
      {"stopped while wanted, clock off too",
       [](StationSnapshot& s) {
         s.coverage.now = "stopped while wanted";
         // This would be a warning by itself; the expected text leaves it out because trouble is
         // named alone.
         s.clock->synchronized = false;
       },
       Headline::Level::Trouble, "Trouble: not recording while the time table wants it"},
      {"clock", [](StationSnapshot& s) { s.clock->synchronized = false; }, Headline::Level::Warning,
       "Warning: PC clock not synchronized"},
      {"clock unknown", [](StationSnapshot& s) { s.clock.reset(); }, Headline::Level::Good,
       "All well: recording as wanted"},
      {"no data", [](StationSnapshot& s) { s.coverage.now = "recording without data"; }, Headline::Level::Warning,
       "Warning: recording, but no data come"},
      {"disk below 5 %",
       [](StationSnapshot& s) { s.folders[0].freeBytes = std::uint64_t{20} << 30; }, Headline::Level::Warning,
       "Warning: the data disk has 20.0 GiB free (4 %)"},
      {"disk below 2 GiB", [](StationSnapshot& s) {
         // 1 GiB of 10 GiB is 10 %, above the 5 % limit, so only the 2 GiB limit can raise this
         // warning. The case before is the reverse: 20 GiB of 500 GiB is 4 %, with far more than 2
         // GiB free.
         s.folders[0].totalBytes = std::uint64_t{10} << 30;
         s.folders[0].freeBytes = std::uint64_t{1} << 30;
       }, Headline::Level::Warning, "Warning: the data disk has 1.0 GiB free (10 %)"},
      {"fallback folder",
       [](StationSnapshot& s) {
         // missing names the folder that was wanted, path the one used in its place; the text must
         // give both.
         s.folders[0].missing = "/srv/station/data";
         s.folders[0].path = "/srv/station";
       },
       Headline::Level::Warning, "Warning: the data folder /srv/station/data is missing; its files go to /srv/station"},
      {"disk unknown", [](StationSnapshot& s) { s.folders[0].freeBytes.reset(); }, Headline::Level::Good,
       "All well: recording as wanted"},
      {"backlog of an hour and more",
       [](StationSnapshot& s) {
         // 9000 s / 3600 = 2.5 h. The next case, 3500 s, stays under an hour and gives no warning.
         s.uploads->oldestWaiting = 9000;
         // A second warning, to show that reasons of the same level are joined by a semicolon, the
         // clock first.
         s.clock->synchronized = false;
       },
       Headline::Level::Warning, "Warning: PC clock not synchronized; files wait for the archive for 2.5 h"},
      {"backlog under an hour", [](StationSnapshot& s) { s.uploads->oldestWaiting = 3500; }, Headline::Level::Good,
       "All well: recording as wanted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StationSnapshot s = Recording();
    c.change(s);
    const Headline headline = HeadlineOf(s);
    EXPECT_EQ(headline.level, c.level);
    EXPECT_EQ(headline.text, c.text);
    // The reasons must be empty exactly when the level is Good, so a warning or trouble without a
    // reason fails too.
    EXPECT_EQ(headline.reasons.empty(), c.level == Headline::Level::Good);
  }
}

}  // namespace
