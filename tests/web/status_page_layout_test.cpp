// The status page laid out by Debian's headless Chromium at a desktop's and
// a phone's width: the headline in its colour and words, the day's strip,
// today's files with their pictures, no sideways scrolling and pictures as
// wide as the screen; and the headline turning to trouble once the receiver
// is lost.
#include <gtest/gtest.h>

#include <algorithm>

#include "browser_page.h"
#include "status_fixture.h"

namespace {

// The facts of the laid-out page, as one JSON text.
constexpr char kLaidOut[] = R"js(JSON.stringify({
  overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
  width: document.documentElement.clientWidth,
  headline: document.getElementById("headline").textContent,
  headlineLevel: document.getElementById("headline").className,
  headlineColour: getComputedStyle(document.getElementById("headline")).backgroundColor,
  recorded: document.querySelectorAll("#strip rect.R").length,
  missed: document.querySelectorAll("#strip rect.M").length,
  stripWidth: document.getElementById("strip").getBoundingClientRect().width,
  files: [...document.querySelectorAll("#files li")].map((li) => li.textContent),
  links: [...document.querySelectorAll("#files a")].map((a) => a.getAttribute("href")),
  pictureWidth: document.getElementById("quicklook").getBoundingClientRect().width,
  firstLog: document.querySelector("#log div").textContent,
  lastProblem: document.getElementById("last-problem").textContent,
  eventsShown: !document.getElementById("events-section").hidden,
  clock: [...document.querySelectorAll("#facts tr")].map((tr) => tr.textContent).filter((t) => t.startsWith("PC clock"))[0]
}))js";

class StatusPageLayout : public StatusServerFixture, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    snapshot_.coverage = {"2026-12-13", "recording", std::string(360, 'S') + std::string(60, 'R') + "MM" +
                                                         std::string(298, 'R') + std::string(720, '.'),
                          21480, 21600, 1, 100, 85920, 86400};
    snapshot_.clock = StationSnapshot::ClockFacts{true, 0.012, 0.001};
    snapshot_.uptime = 7200;
    snapshot_.todaysFiles = {{"LPD-1_20261213_120000_59.fit", kQuicklook}, {"LPD-1_20261213_114500_59.fit", ""}};
    snapshot_.lastProblem = StationSnapshot::LogLine{StationSnapshot::LogLine::Level::Error, "12:00:01 $HST:<b>odd</b> \"text\""};
    // Roomy disks, one with a name that a narrow screen cannot show in one line.
    snapshot_.folders = {{"data", (folder_.path() / "data").string(), std::uint64_t{100} << 30, std::uint64_t{500} << 30, ""},
                         {"overview", "/srv/" + std::string(120, 'x') + "/overview", std::uint64_t{100} << 30,
                          std::uint64_t{500} << 30, ""}};
    snapshot_.log.push_back({StationSnapshot::LogLine::Level::Info, "12:00:02 $HST:" + std::string(200, 'y')});
    folder_.write(std::filesystem::path("data") / kQuicklook, "not really a picture");
    startServer();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }
};

TEST_P(StatusPageLayout, ReadAtAGlanceWithoutScrollingSideways) {
  const int width = GetParam();
  BrowserPage browser(folder_.path() / "browser");
  if (!browser.ok()) GTEST_SKIP() << BrowserPage::kBrowser << " is not installed (scripts/install-deps.sh test installs it)";
  ASSERT_TRUE(browser.open(url(), width, 844, "document.getElementById('headline').textContent"));
  const std::optional<std::string> text = browser.evaluate(kLaidOut);
  ASSERT_TRUE(text);
  const std::optional<JsonValue> page = JsonValue::Parse(*text);
  ASSERT_TRUE(page) << *text;
  const auto number = [&](const char* name) { return page->member(name)->number().value_or(-1); };
  const auto string = [&](const char* name) { return *page->member(name)->string(); };
  // A desktop's window keeps room for its scroll bar; the page is at most 60 em wide.
  EXPECT_LE(number("width"), width);
  EXPECT_GE(number("width"), width - 20);
  const double content = std::min(number("width"), 960.0) - 16;
  EXPECT_LE(number("overflow"), 0) << "the page scrolls sideways at " << width << " px";
  EXPECT_EQ(string("headline"), "All well: recording as wanted");
  EXPECT_EQ(string("headlineLevel"), "good");
  EXPECT_EQ(string("headlineColour"), "rgb(215, 240, 216)");
  EXPECT_EQ(number("recorded"), 2);  // two runs of recorded minutes around the missed ones
  EXPECT_EQ(number("missed"), 1);
  EXPECT_GE(number("stripWidth"), content * 0.95);
  const JsonValue* files = page->member("files");
  ASSERT_EQ(files->items().size(), 2u);
  EXPECT_EQ(*files->items()[0].string(), "LPD-1_20261213_120000_59.fit picture");  // newest first
  EXPECT_EQ(*files->items()[1].string(), "LPD-1_20261213_114500_59.fit");
  ASSERT_EQ(page->member("links")->items().size(), 1u);
  EXPECT_EQ(*page->member("links")->items()[0].string(), std::string("pictures/") + kQuicklook);
  EXPECT_GE(number("pictureWidth"), content * 0.95) << "a picture narrower than the page";
  EXPECT_TRUE(string("firstLog").starts_with("12:00:02 $HST:yyy")) << "the newest log line comes first";
  EXPECT_EQ(string("lastProblem"), "Last error: 12:00:01 $HST:<b>odd</b> \"text\"");
  EXPECT_FALSE(page->member("eventsShown")->boolean().value_or(true));
  EXPECT_EQ(string("clock"), "PC clocksynchronized, off by at most 12 ms");
}

INSTANTIATE_TEST_SUITE_P(Widths, StatusPageLayout, ::testing::Values(1280, 390),
                         [](const auto& info) { return std::to_string(info.param) + "px"; });

TEST_F(StatusPageLayout, TheHeadlineTurnsToTroubleWhenTheReceiverIsLost) {
  BrowserPage browser(folder_.path() / "browser");
  if (!browser.ok()) GTEST_SKIP() << BrowserPage::kBrowser << " is not installed";
  ASSERT_TRUE(browser.open(url(), 390, 844, "document.getElementById('headline').className == 'good'"));
  snapshot_.receiverConnected = false;
  server_->publish(snapshot_);
  // The page asks every 2 s.
  ASSERT_TRUE(browser.waitFor("document.getElementById('headline').className == 'trouble'", std::chrono::seconds(20)));
  EXPECT_EQ(browser.evaluate("document.getElementById('headline').textContent"), "Trouble: the receiver is lost");
  EXPECT_EQ(browser.evaluate("getComputedStyle(document.getElementById('headline')).backgroundColor"),
            "rgb(251, 211, 211)");
  // Events, once there are any, are listed.
  snapshot_.events = {{1797163205, "type III burst, 45-180 MHz"}};
  server_->publish(snapshot_);
  ASSERT_TRUE(browser.waitFor("!document.getElementById('events-section').hidden", std::chrono::seconds(20)));
  EXPECT_EQ(browser.evaluate("document.querySelector('#events li').textContent"),
            "2026-12-13 12:00:05 UTC type III burst, 45-180 MHz");
}

}  // namespace
