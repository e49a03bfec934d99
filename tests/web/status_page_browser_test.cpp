// The status page as a real browser builds it: its script has run, filled in
// the station's facts, set the pictures and drawn the spectrum.
#include <algorithm>
#include <cstdio>
#include <regex>

#include "status_fixture.h"

namespace {

std::string OutputOf(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

TEST_F(StatusServerFixture, TheBrowserShowsStateProgramPicturesAndSpectrum) {
  constexpr char kBrowser[] = "/usr/bin/chromium";
  if (!std::filesystem::exists(kBrowser)) {
    GTEST_SKIP() << kBrowser << " is not installed (scripts/install-deps.sh test installs it)";
  }
  folder_.write(std::filesystem::path("data") / kQuicklook, "not really a picture");
  startServer();
  // The virtual-time budget lets the script run and one refresh come back before the page is dumped.
  const std::string dom = OutputOf(std::string("timeout 90 ") + kBrowser +
                              " --headless --disable-gpu --no-sandbox --no-first-run --user-data-dir=" +
                              (folder_.path() / "browser").string() +
                              " --virtual-time-budget=5000 --dump-dom http://127.0.0.1:" + std::to_string(port()) +
                              "/ 2>/dev/null");
  ASSERT_NE(dom.find("</html>"), std::string::npos) << "the browser dumped no page: " << dom;
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<td>measuring</td>)re"))) << dom;
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<td>FRQ00001\.CFG</td>)re")));
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<title>LPD-1 - Mervane</title>)re")));
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<img id="quicklook"[^>]*src="pictures/LPD-1_20261213_120000_59\.png")re")));
  EXPECT_TRUE(std::regex_search(dom, std::regex(R"re(<div class="error">12:00:01 \$HST:&lt;b&gt;odd)re")))
      << "a log text is shown as text";
  // 200 channels drawn as 200 points of the trace.
  std::smatch trace;
  ASSERT_TRUE(std::regex_search(dom, trace, std::regex(R"re(<polyline id="trace"[^>]*points="([^"]*)")re")));
  const std::string points = trace[1];
  EXPECT_EQ(std::count(points.begin(), points.end(), ','), 200) << points;
  EXPECT_NE(dom.find("As of 2026-12-13 12:00:05 UTC"), std::string::npos);
}

}  // namespace
