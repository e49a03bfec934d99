// The status server over a real socket on 127.0.0.1: what it serves, what it
// refuses, and that slow, silent or many clients never hold it or the
// station's publisher up.
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "status_fixture.h"
#include "web/status_json.h"
#include "web/status_page.h"

namespace {

namespace fs = std::filesystem;

struct RequestCase {
  std::string name;
  std::string request;
  int status;
  std::string body;  // expected exactly; "*" for any, "@json" and "@metrics" for what the snapshot holds
};

std::ostream& operator<<(std::ostream& out, const RequestCase& c) { return out << c.name; }

class StatusServerRequests : public StatusServerFixture, public ::testing::WithParamInterface<RequestCase> {
 protected:
  void SetUp() override {
    folder_.write(fs::path("data") / kQuicklook, "quick look bytes");
    folder_.write(fs::path("data") / kDaily, std::string(3000, 'd'));
    folder_.write(fs::path("data") / "LPD-1_20261213_130000_59.png", "a picture not listed");
    folder_.write("mervane.cfg", "[uploadpassword]=secret\n");
    // Listed names that must not be served: a link to a file outside, one too large, one gone.
    fs::create_symlink(folder_.path() / "mervane.cfg", folder_.path() / "data" / "LPD-1_20261213_121500_59.png");
    folder_.write(fs::path("data") / "LPD-1_20261213_123000_59.png", std::string(70000, 'x'));
    snapshot_.pictures.push_back({"LPD-1_20261213_121500_59.png", ProductFolder::Data});
    snapshot_.pictures.push_back({"LPD-1_20261213_123000_59.png", ProductFolder::Data});
    snapshot_.pictures.push_back({"LPD-1_20261213_124500_59.png", ProductFolder::Data});
    // A listed picture replaced by a hard link to the station file.
    fs::create_hard_link(folder_.path() / "mervane.cfg", folder_.path() / "data" / "LPD-1_20261213_131500_59.png");
    snapshot_.pictures.push_back({"LPD-1_20261213_131500_59.png", ProductFolder::Data});
    // A listed name that is no picture's: never served, whatever lies there.
    snapshot_.pictures.push_back({"mervane.cfg", ProductFolder::Station});
    StatusServerSettings settings;
    settings.maxPictureBytes = 65536;
    startServer(settings);
  }
};

TEST_P(StatusServerRequests, AnsweredExactly) {
  const RequestCase& c = GetParam();
  const Answer answer = Exchange(port(), c.request);
  EXPECT_TRUE(answer.closed);
  EXPECT_EQ(answer.status(), c.status) << answer.bytes.substr(0, 300);
  const std::string body = c.body == "@json" ? StatusJson(snapshot_) : c.body == "@metrics" ? snapshot_.metrics : c.body;
  if (body != "*") {
    EXPECT_EQ(answer.body(), body);
  }
  EXPECT_EQ(answer.bytes.find("secret"), std::string::npos);
}

const std::string kLongTarget = "/" + std::string(9000, 'a');

INSTANTIATE_TEST_SUITE_P(
    Table, StatusServerRequests,
    ::testing::Values(
        RequestCase{"Page", Get("/"), 200, "*"},
        RequestCase{"StatusJson", Get("/status.json"), 200, "@json"},
        RequestCase{"HeadHasNoBody", Get("/status.json", "HEAD"), 200, ""},
        RequestCase{"Metrics", Get("/metrics"), 200, "@metrics"},
        RequestCase{"QuickLook", Get(std::string("/pictures/") + kQuicklook), 200, "quick look bytes"},
        RequestCase{"DailyPictureWithAVersion", Get(std::string("/pictures/") + kDaily + "?v=1"), 200,
                    std::string(3000, 'd')},
        RequestCase{"PictureNotListed", Get("/pictures/LPD-1_20261213_130000_59.png"), 404, "404 Not Found\n"},
        RequestCase{"ListedLink", Get("/pictures/LPD-1_20261213_121500_59.png"), 403, "403 Forbidden\n"},
        RequestCase{"ListedTooLarge", Get("/pictures/LPD-1_20261213_123000_59.png"), 403, "403 Forbidden\n"},
        RequestCase{"ListedHardLink", Get("/pictures/LPD-1_20261213_131500_59.png"), 403, "403 Forbidden\n"},
        RequestCase{"ListedGone", Get("/pictures/LPD-1_20261213_124500_59.png"), 404, "404 Not Found\n"},
        RequestCase{"ListedButNoPictureName", Get("/pictures/mervane.cfg"), 404, "404 Not Found\n"},
        RequestCase{"DotDot", Get("/pictures/../mervane.cfg"), 404, "*"},
        RequestCase{"EncodedDotDot", Get("/pictures/%2e%2e"), 404, "*"},
        RequestCase{"EncodedDotDotSlash", Get("/pictures/%2e%2e%2fmervane.cfg"), 404, "*"},
        RequestCase{"EncodedSlashInName", Get("/pictures/data%2F" + std::string(kQuicklook)), 404, "*"},
        RequestCase{"UnknownPath", Get("/etc/passwd"), 404, "*"},
        RequestCase{"Post", "POST /status.json HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 405, "*"},
        RequestCase{"Delete", Get("/", "DELETE"), 405, "*"},
        RequestCase{"VeryLongUrl", Get(kLongTarget), 414, "*"},
        RequestCase{"NotHttp", "hello there\r\n\r\n", 400, "*"}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

TEST_F(StatusServerFixture, ThePageCarriesTheSnapshotAndNothingFromOutside) {
  startServer();
  const Answer page = Exchange(port(), Get("/"));
  ASSERT_EQ(page.status(), 200);
  EXPECT_NE(page.bytes.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(page.body().find("\"state\":\"measuring\""), std::string::npos);
  // A log text cannot end the script element it is embedded in.
  EXPECT_EQ(page.body().find("<b>odd"), std::string::npos);
  EXPECT_EQ(page.body().find("http://"), std::string::npos) << "the page fetches nothing from elsewhere";
  EXPECT_EQ(page.body().find("https://"), std::string::npos);
}

TEST_F(StatusServerFixture, APostIsToldWhatIsAllowed) {
  startServer();
  const Answer answer = Exchange(port(), Get("/", "PUT"));
  EXPECT_EQ(answer.status(), 405);
  EXPECT_NE(answer.bytes.find("Allow: GET, HEAD"), std::string::npos);
}

// A client that sends nothing, and one that sends its request a byte at a
// time, each hold a worker only until the server's limits end them; another
// client is served meanwhile.
TEST_F(StatusServerFixture, SilentAndDrippingClientsAreCutOffByTheirLimits) {
  StatusServerSettings settings;
  settings.workers = 2;
  settings.ioTimeout = std::chrono::milliseconds(150);
  settings.connectionDeadline = std::chrono::milliseconds(400);
  startServer(settings);

  const int silent = Connect(port());
  ASSERT_GE(silent, 0);
  const int dripping = Connect(port());
  ASSERT_GE(dripping, 0);
  // The dripping client sends faster than the read timeout, so only the deadline ends it.
  const std::string request = "GET /status.json HTTP/1.1\r\nX-Slow: " + std::string(4000, 'a') + "\r\n\r\n";
  std::size_t sent = 0;
  for (; sent < request.size(); ++sent) {
    if (::send(dripping, &request[sent], 1, MSG_NOSIGNAL) != 1) break;
    pollfd watched{dripping, POLLIN, 0};
    if (::poll(&watched, 1, 20) > 0) break;  // the pace of the drip; the server ended the connection
  }
  EXPECT_LT(sent, request.size()) << "the deadline never ended the dripping client";
  const Answer dripped = ReadToEnd(dripping);
  EXPECT_TRUE(dripped.closed);
  EXPECT_EQ(dripped.status(), 0) << "no answer to a request never completed: " << dripped.bytes;

  const Answer quiet = ReadToEnd(silent);
  EXPECT_TRUE(quiet.closed);
  EXPECT_EQ(quiet.bytes, "");
  ::close(silent);
  ::close(dripping);
  EXPECT_EQ(Exchange(port(), Get("/metrics")).status(), 200);
}

// With every worker and every waiting place held by clients that send
// nothing, publishing goes on unhindered, further clients are told 503, and
// once the holders leave the latest snapshot is served.
TEST_F(StatusServerFixture, PublishingNeverWaitsForClients) {
  StatusServerSettings settings;
  settings.workers = 2;
  settings.waiting = 3;
  settings.ioTimeout = std::chrono::seconds(60);
  settings.connectionDeadline = std::chrono::seconds(60);
  startServer(settings);
  std::vector<int> holders;
  for (int i = 0; i < 5; ++i) holders.push_back(Connect(port()));
  // Further clients, each leaving after a short wait, find the places taken at the latest once the
  // queue is full of them.
  Answer busy;
  for (int attempt = 0; attempt < 100 && busy.status() != 503; ++attempt) {
    busy = Exchange(port(), Get("/"), std::chrono::milliseconds(50));
  }
  EXPECT_EQ(busy.status(), 503);
  for (int n = 1; n <= 10000; ++n) {
    snapshot_.takenAt = n;
    server_->publish(snapshot_);
  }
  for (const int holder : holders) ::close(holder);
  Answer latest;
  for (int attempt = 0; attempt < 100 && latest.status() != 200; ++attempt) latest = Exchange(port(), Get("/status.json"));
  EXPECT_EQ(latest.body(), StatusJson(snapshot_));
}

// The documents rendered for one snapshot are served again, as they are and
// whatever the client accepts, until the next snapshot, and never after it.
TEST_F(StatusServerFixture, EachPublishedSnapshotIsServedAsRenderedUntilTheNext) {
  startServer();
  for (const double takenAt : {1.0, 2.0, 3.0}) {
    SCOPED_TRACE(takenAt);
    snapshot_.takenAt = takenAt;
    server_->publish(snapshot_);
    for (const char* encodings : {"", "Accept-Encoding: gzip, deflate, br\r\n"}) {
      for (const char* target : {"/status.json", "/"}) {
        const Answer answer =
            Exchange(port(), std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + encodings + "\r\n");
        EXPECT_EQ(answer.body(), target[1] == 0 ? StatusPage(snapshot_) : StatusJson(snapshot_)) << target << encodings;
        EXPECT_EQ(answer.bytes.find("Content-Encoding"), std::string::npos) << "compressed anew for a request";
      }
    }
  }
}

// 200 clients at once while the station publishes: each is served a
// snapshot exactly as published, or told 503, or closed unanswered.
TEST_F(StatusServerFixture, TwoHundredClientsAtOnceWhilePublishing) {
  StatusServerSettings settings;
  settings.ioTimeout = std::chrono::milliseconds(2000);
  settings.connectionDeadline = std::chrono::milliseconds(4000);
  snapshot_.takenAt = 0;
  startServer(settings);
  std::atomic<bool> clientsDone{false};
  std::atomic<int> published{0};
  std::thread publisher([&] {
    StationSnapshot s = snapshot_;
    while (!clientsDone.load()) {
      s.takenAt = published.load() + 1;
      server_->publish(s);
      published.fetch_add(1);
      std::this_thread::yield();
    }
  });
  std::vector<Answer> answers(200);
  std::vector<std::thread> clients;
  for (std::size_t i = 0; i < answers.size(); ++i) {
    clients.emplace_back([&, i] { answers[i] = Exchange(port(), Get("/status.json")); });
  }
  for (std::thread& client : clients) client.join();
  clientsDone = true;
  publisher.join();

  int served = 0;
  for (const Answer& answer : answers) {
    if (answer.status() == 200) {
      ++served;
      StationSnapshot expected = snapshot_;
      const std::string body = answer.body();
      const std::size_t taken = body.find("\"takenAt\":");
      ASSERT_NE(taken, std::string::npos);
      expected.takenAt = std::stod(body.substr(taken + 10));
      EXPECT_GE(expected.takenAt, 0);
      EXPECT_LE(expected.takenAt, published.load());
      EXPECT_EQ(body, StatusJson(expected));
    } else {
      EXPECT_TRUE(answer.status() == 503 || answer.bytes.empty()) << answer.bytes.substr(0, 200);
      EXPECT_TRUE(answer.closed);
    }
  }
  EXPECT_GT(served, 0);
  EXPECT_GT(published.load(), 0);
  EXPECT_EQ(Exchange(port(), Get("/metrics")).status(), 200) << "the server outlived the crowd";
}

TEST_F(StatusServerFixture, StoppingCutsConnectionsStillBeingServed) {
  StatusServerSettings settings;
  // Far beyond the test's own time limit: a stop that waited for them would fail the test.
  settings.ioTimeout = std::chrono::seconds(1000);
  settings.connectionDeadline = std::chrono::seconds(1000);
  startServer(settings);
  const int silent = Connect(port());
  ASSERT_GE(silent, 0);
  // Taken by a worker after the silent one (the queue is first in, first out): once it is answered, the
  // silent one is being served.
  const int served = Connect(port());
  ::send(served, Get("/metrics").data(), Get("/metrics").size(), MSG_NOSIGNAL);
  EXPECT_EQ(ReadToEnd(served).status(), 200);
  server_->stop();
  EXPECT_TRUE(ReadToEnd(silent, std::chrono::seconds(5)).closed);
  EXPECT_EQ(server_->port(), 0);
  ::close(silent);
  ::close(served);
}

TEST(StatusServerStart, OffWithoutAPortAndReportsWhyItCannotListen) {
  StatusServer off(StatusServerSettings{});
  EXPECT_EQ(off.start(), std::nullopt);
  EXPECT_EQ(off.port(), 0);

  StatusServerSettings settings;
  settings.port = 0;
  StatusServer first(settings);
  const std::optional<StatusServerReport> started = first.start();
  ASSERT_TRUE(started);
  EXPECT_EQ(started->text, "Status page at http://127.0.0.1:" + std::to_string(first.port()) + "/");

  settings.port = first.port();
  StatusServer second(settings);
  const std::optional<StatusServerReport> taken = second.start();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->level, StatusServerReport::Level::Error);
  EXPECT_EQ(taken->text, "Status page not started: cannot listen on 127.0.0.1 port " + std::to_string(first.port()) +
                             ": Address already in use");

  settings.address = "localhost";
  StatusServer named(settings);
  const std::optional<StatusServerReport> refused = named.start();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->level, StatusServerReport::Level::Error);
  EXPECT_NE(refused->text.find("'localhost' is not a numeric IP address"), std::string::npos) << refused->text;
}

}  // namespace
