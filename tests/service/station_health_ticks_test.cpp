// What the station's health asks of the station at each main-cycle tick:
// its facts only when the figures are due or a service manager hears the
// status line, and a status line only when one of its facts changed, as the
// manager receives it on a real datagram socket.
#include "service/station_health.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/notify_socket.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kTick = 60ms;

// Facts of an enabled station whose data folder does not exist, so that its
// status line has no disk part.
StationFacts EnabledStation() {
  StationFacts facts;
  facts.instrument = "TESTSTATION";
  facts.measurementState = 1;
  facts.program = "FRQ00001.CFG";
  facts.receiverInContact = true;
  facts.dataPrefix = "missing/";
  return facts;
}

class StationHealthTicks : public ::testing::Test {
 protected:
  // Ticks of 60 ms from `first` on, one per entry of `facts`; returns how
  // often the facts were gathered.
  int tickThrough(StationHealth& health, const std::vector<StationFacts>& facts, std::size_t first = 0) {
    int gathered = 0;
    for (std::size_t i = 0; i < facts.size(); ++i) {
      health.tick(StationHealth::TimePoint(kTick * (first + i)), [&] {
        ++gathered;
        return facts[i];
      });
    }
    return gathered;
  }

  TempFolder folder_;
  const StationHealth::Report ignoreReports_ = [](LogLevel, std::string_view) {};
};

}  // namespace

TEST_F(StationHealthTicks, WithoutAServiceManagerTheFactsAreGatheredOnlyForTheFigures) {
  // 12 s of ticks: the figures at 0 s, at the first tick from 5 s and from 10 s on.
  const std::vector<StationFacts> twelveSeconds(201, EnabledStation());
  StationHealth withoutNotifier(nullptr, ignoreReports_);
  EXPECT_EQ(tickThrough(withoutNotifier, twelveSeconds), 3);
  ServiceNotifier nobodyListens;
  ASSERT_FALSE(nobodyListens.hasManager());
  StationHealth withoutManager(&nobodyListens, ignoreReports_);
  EXPECT_EQ(tickThrough(withoutManager, twelveSeconds), 3);
}

TEST_F(StationHealthTicks, AServiceManagerHearsTheStatusLineOnlyWhenOneOfItsFactsChanged) {
  NotifySocket manager(folder_.path() / "notify");
  ASSERT_TRUE(manager.ok());
  ServiceEnvironment environment((folder_.path() / "notify").string(), nullptr);
  ServiceNotifier notifier;
  ASSERT_TRUE(notifier.hasManager());
  StationHealth health(&notifier, ignoreReports_);

  std::vector<StationFacts> facts(12, EnabledStation());
  facts[3].sweeps = 40;  // not in the line
  facts[3].logInfos = 7;
  for (std::size_t i = 5; i < facts.size(); ++i) facts[i].measurementState = 4;
  for (std::size_t i = 8; i < facts.size(); ++i) facts[i].fitsFilesToday = 1;
  facts[10].measurementState = 1;
  facts[11].measurementState = 1;
  facts[11].receiverInContact = false;
  EXPECT_EQ(tickThrough(health, facts), 12) << "the status line's facts are asked for at every tick";
  EXPECT_EQ(manager.take(), (std::vector<std::string>{
                                "STATUS=enabled FRQ00001.CFG, file 0 today, receiver connected",
                                "STATUS=recording FRQ00001.CFG, file 0 today, receiver connected",
                                "STATUS=recording FRQ00001.CFG, file 1 today, receiver connected",
                                "STATUS=enabled FRQ00001.CFG, file 1 today, receiver connected",
                                "STATUS=enabled FRQ00001.CFG, file 1 today, receiver not connected",
                            }));

  // The same facts later, over the next figures: the line is not sent again.
  EXPECT_EQ(tickThrough(health, std::vector<StationFacts>(100, facts.back()), facts.size()), 100);
  EXPECT_TRUE(manager.take().empty());
}

// The output folders' space is asked with the figures, not at every tick: a
// data folder made a second after the first figures has no space told until
// the next figures.
TEST_F(StationHealthTicks, TheFoldersSpaceIsAskedAtThePaceOfTheFigures) {
  StationFacts facts = EnabledStation();
  facts.dataPrefix = (folder_.path() / "fits" / "").string();
  StationHealth health(nullptr, ignoreReports_);
  const auto dataSpaceKnown = [&] {
    const FolderSpace& space = health.folderSpace();
    return !space.empty() && space.front().role == "data" && space.front().totalBytes.has_value();
  };
  EXPECT_TRUE(health.folderSpace().empty()) << "nothing asked before the first figures";
  tickThrough(health, {facts});
  EXPECT_EQ(health.folderSpace().size(), 4u);
  EXPECT_FALSE(dataSpaceKnown()) << "the folder is not there yet";
  folder_.makeFolder("fits");
  // The first tick at or after 5 s.
  const std::size_t ticksToFiveSeconds = (StationHealth::kFiguresPeriod + kTick - 1ms) / kTick;
  tickThrough(health, std::vector<StationFacts>(ticksToFiveSeconds - 1, facts), 1);
  EXPECT_FALSE(dataSpaceKnown()) << "not asked again before the figures are due";
  tickThrough(health, {facts}, ticksToFiveSeconds);
  EXPECT_TRUE(dataSpaceKnown());
}
