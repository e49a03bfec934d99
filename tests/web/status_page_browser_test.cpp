// The status page as a real browser builds it: its script has run, filled in
// the station's facts, set the pictures and drawn the spectrum.
#include <algorithm>
#include <regex>

#include "status_fixture.h"

namespace {

TEST_F(StatusServerFixture, TheBrowserShowsStateProgramPicturesAndSpectrum) {
  folder_.write(std::filesystem::path("data") / kQuicklook, "not really a picture");
  startServer();
  const std::optional<std::string> browsed = BrowserDom(port(), folder_.path() / "browser");
  if (!browsed) GTEST_SKIP() << kBrowser << " is not installed (scripts/install-deps.sh test installs it)";
  const std::string& dom = *browsed;
  ASSERT_NE(dom.find("</html>"), std::string::npos) << "the browser dumped no page: " << dom;
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<td>measuring</td>)re"))) << dom;
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<td>FRQ00001\.CFG</td>)re")));
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<title>LPD-1 - Mervane</title>)re")));
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<img id="quicklook"[^>]*src="pictures/LPD-1_20261213_120000_59\.png")re")));
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<div class="error">12:00:01 \$HST:&lt;b&gt;odd)re")))
      << "a log text is shown as text";
  const std::size_t oldest = dom.find(">12:00:00 $HST:Measurement started<");
  ASSERT_NE(oldest, std::string::npos);
  EXPECT_LT(dom.find(">12:00:01 $HST:"), oldest) << "the newest line first";
  // 200 channels drawn as 200 points of the trace.
  std::smatch trace;
  ASSERT_TRUE(std::regex_search(dom, trace, std::regex(R"re(<polyline id="trace"[^>]*points="([^"]*)")re")));
  const std::string points = trace[1];
  EXPECT_EQ(std::count(points.begin(), points.end(), ','), 200) << points;
  EXPECT_NE(dom.find("As of 2026-12-13 12:00:05 UTC"), std::string::npos);
}

// A silent receiver and a data folder that went missing: the receiver row
// gives the station's own words, and the missing folder is a warning.
TEST_F(StatusServerFixture, TheBrowserShowsASilentReceiverAndAMissingFolder) {
  snapshot_.receiverConnected = false;
  snapshot_.receiverState = "Receiver silent for 12 s";
  snapshot_.folders = {{"data", "/srv/station", 41u << 20, 1u << 30, "data/"}};
  startServer();
  const std::optional<std::string> browsed = BrowserDom(port(), folder_.path() / "browser");
  if (!browsed) GTEST_SKIP() << kBrowser << " is not installed (scripts/install-deps.sh test installs it)";
  const std::string& dom = *browsed;
  ASSERT_NE(dom.find("</html>"), std::string::npos) << "the browser dumped no page: " << dom;
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<th>Receiver</th><td>Receiver silent for 12 s</td>)re"))) << dom;
  EXPECT_NE(dom.find("<p class=\"warning\">Warning: the data folder data/ is missing; its files go to /srv/station."
                     "</p>"),
            std::string::npos)
      << dom;
}

}  // namespace
