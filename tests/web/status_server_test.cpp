// The status server over a real socket on 127.0.0.1: what it serves, what it
// refuses, and that slow, silent or many clients never hold it or the
// station's publisher up.
#include <sys/resource.h>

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
    settings.hostNames = {"station.example.org"};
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
        RequestCase{"Post", "POST /status.json HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhello", 405, "*"},
        RequestCase{"Delete", Get("/", "DELETE"), 405, "*"},
        RequestCase{"VeryLongUrl", Get(kLongTarget), 414, "*"},
        RequestCase{"NotHttp", "hello there\r\n\r\n", 400, "*"},
        // A page of another site, its name rebound to this machine, reads nothing.
        RequestCase{"ForeignHost", Get("/status.json", "GET", "attacker.test:18080"), 421, "421 Misdirected Request\n"},
        RequestCase{"ForeignHostUnderLocalhost", Get("/", "GET", "localhost.attacker.test"), 421, "*"},
        RequestCase{"ForeignHostPost", "POST / HTTP/1.1\r\nHost: attacker.test\r\nContent-Length: 0\r\n\r\n", 421, "*"},
        RequestCase{"LocalhostWithPort", Get("/status.json", "GET", "LocalHost:8080"), 200, "@json"},
        RequestCase{"Ipv6Literal", Get("/status.json", "GET", "[::1]:8080"), 200, "@json"},
        RequestCase{"ListedNameInAnyCaseWithItsDot", Get("/status.json", "GET", "Station.Example.ORG."), 200, "@json"},
        RequestCase{"NoHost", "GET /status.json HTTP/1.1\r\n\r\n", 400, "*"},
        RequestCase{"NoHostInHttp10", "GET /metrics HTTP/1.0\r\n\r\n", 200, "@metrics"},
        RequestCase{"TwoHosts", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: attacker.test\r\n\r\n", 400, "*"},
        RequestCase{"AbsoluteForm", Get("http://127.0.0.1:18080/status.json"), 200, "@json"},
        RequestCase{"AbsoluteFormWithQuery", Get(std::string("HTTP://localhost/pictures/") + kQuicklook + "?v=2"), 200,
                    "quick look bytes"},
        RequestCase{"AbsoluteFormWithoutPath", Get("http://127.0.0.1:18080", "HEAD"), 200, ""},
        RequestCase{"AbsoluteFormNamesTheHost", Get("http://attacker.test/status.json"), 421, "*"},
        RequestCase{"AbsoluteFormOtherScheme", Get("ftp://127.0.0.1/status.json"), 404, "*"}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return info.param.name; });

TEST_F(StatusServerFixture, ThePageCarriesTheSnapshotAndNothingFromOutside) {
  snapshot_.events = {{1797163203.25, "III 12:00:03-12:00:09 UTC, 45.0-420.5 MHz, drift -38.2 MHz/s, peak 9.1 sigma"}};
  startServer();
  const Answer page = Exchange(port(), Get("/"));
  ASSERT_EQ(page.status(), 200);
  EXPECT_NE(page.bytes.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(page.body().find("\"state\":\"measuring\""), std::string::npos);
  EXPECT_NE(page.body().find("\"events\":[{\"time\":1797163203.25,\"text\":\"III 12:00:03-12:00:09 UTC, 45.0-420.5 MHz, "
                             "drift -38.2 MHz/s, peak 9.1 sigma\"}]"),
            std::string::npos);
  EXPECT_NE(page.body().find("<ul id=\"events\"></ul>"), std::string::npos) << "the list the script fills";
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
// time, each hold their connection only until its deadline ends it.
TEST_F(StatusServerFixture, SilentAndDrippingClientsAreCutOffByTheirDeadline) {
  StatusServerSettings settings;
  settings.connectionDeadline = std::chrono::milliseconds(400);
  startServer(settings);

  const int silent = Connect(port());
  ASSERT_GE(silent, 0);
  const int dripping = Connect(port());
  ASSERT_GE(dripping, 0);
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

// With every connection place held by clients that send nothing, publishing
// goes on unhindered, further clients are told 503, and once the holders
// leave the latest snapshot is served.
TEST_F(StatusServerFixture, PublishingNeverWaitsForClients) {
  StatusServerSettings settings;
  settings.connections = 5;
  settings.connectionDeadline = std::chrono::seconds(60);
  startServer(settings);
  std::vector<int> holders;
  for (int i = 0; i < 5; ++i) holders.push_back(Connect(port()));
  // Further clients, each leaving after a short wait, find the places taken at the latest once the
  // holders are all accepted.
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

// Sixteen clients that each hold a connection with a request never finished
// leave another client answered, and hold their connections still.
TEST_F(StatusServerFixture, SixteenHeldConnectionsLeaveAClientAnswered) {
  StatusServerSettings settings;
  settings.connectionDeadline = std::chrono::seconds(1000);  // only the test ends them
  startServer(settings);
  std::vector<int> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(Connect(port()));
    ASSERT_GE(slow.back(), 0);
    ASSERT_EQ(::send(slow.back(), "GET /status.json HTTP/1.1\r\nHo", 30, MSG_NOSIGNAL), 30);
  }
  const Answer normal = Exchange(port(), Get("/status.json"));
  EXPECT_EQ(normal.status(), 200);
  EXPECT_EQ(normal.body(), StatusJson(snapshot_));
  for (const int socket : slow) {
    pollfd watched{socket, POLLIN, 0};
    EXPECT_EQ(::poll(&watched, 1, 0), 0) << "a held connection was answered or closed";
    ::close(socket);
  }
}

// Sixteen clients that drip their requests and connect again whenever their
// deadline ends them never keep a normal client from its answer.
TEST_F(StatusServerFixture, DrippingClientsThatReconnectNeverDenyThePage) {
  StatusServerSettings settings;
  settings.connectionDeadline = std::chrono::milliseconds(300);
  startServer(settings);
  std::atomic<bool> done{false};
  std::atomic<int> reconnections{0};
  std::thread drippers([&] {
    std::vector<int> sockets(16, -1);
    while (!done.load()) {
      for (int& socket : sockets) {
        if (socket < 0) {
          socket = Connect(port());
          reconnections.fetch_add(1);
          continue;
        }
        char byte = 'G';
        pollfd watched{socket, POLLIN, 0};
        if (::poll(&watched, 1, 0) > 0 || ::send(socket, &byte, 1, MSG_NOSIGNAL) != 1) {
          ::close(socket);
          socket = -1;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const int socket : sockets) ::close(socket);
  });
  // Long enough for every dripper to be cut off and come back several times.
  int answered = 0;
  while (reconnections.load() < 16 * 4) {
    const Answer normal = Exchange(port(), Get("/status.json"));
    EXPECT_EQ(normal.status(), 200) << normal.bytes.substr(0, 200);
    answered += normal.status() == 200;
  }
  done = true;
  drippers.join();
  EXPECT_GT(answered, 0);
}

// A process out of file descriptors cannot take a connection; once it has
// descriptors again, the one that waited is served.
TEST_F(StatusServerFixture, AConnectionWaitsOutALackOfDescriptors) {
  startServer();
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(client, 0);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  rlimit none = limit;
  none.rlim_cur = 1;  // every descriptor is taken already; poll() still watches one
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port());
  const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const std::string request = Get("/metrics");
  ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
  pollfd watched{client, POLLIN, 0};
  const int answeredMeanwhile = ::poll(&watched, 1, 300);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_TRUE(connected);
  EXPECT_EQ(answeredMeanwhile, 0) << "no descriptor, no connection";
  const Answer answer = ReadToEnd(client);
  EXPECT_EQ(answer.status(), 200) << answer.bytes;
  EXPECT_EQ(answer.body(), snapshot_.metrics);
  ::close(client);
}

TEST_F(StatusServerFixture, StoppingCutsConnectionsStillBeingServed) {
  StatusServerSettings settings;
  // Far beyond the test's own time limit: a stop that waited for them would fail the test.
  settings.connectionDeadline = std::chrono::seconds(1000);
  startServer(settings);
  const int silent = Connect(port());
  ASSERT_GE(silent, 0);
  // Accepted after the silent one: once it is answered, the silent one is open.
  const int served = Connect(port());
  ::send(served, Get("/metrics").data(), Get("/metrics").size(), MSG_NOSIGNAL);
  EXPECT_EQ(ReadToEnd(served).status(), 200);
  server_->stop();
  EXPECT_TRUE(ReadToEnd(silent, std::chrono::seconds(5)).closed);
  EXPECT_EQ(server_->port(), 0);
  ::close(silent);
  ::close(served);
}

// Whether the connection ended in an orderly close (the client read to its
// end) rather than in a reset, which may throw away an answer not yet read.
bool EndsInOrderlyClose(int socket) {
  char buffer[65536];
  for (;;) {
    pollfd watched{socket, POLLIN, 0};
    if (::poll(&watched, 1, 20000) <= 0) return false;
    const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
    if (count == 0) return true;
    if (count < 0) return false;
  }
}

// A client whose request is whole is closed on as soon as it is answered; one
// that sends more behind it, with it or after its answer, has that read and
// dropped first, so that neither is reset (a reset may throw away an answer
// the client has not read yet).
TEST_F(StatusServerFixture, AnswersEndInAnOrderlyCloseWhateverTheClientSendsAfter) {
  startServer();
  struct Case {
    std::string name, request, after;
    int status;
  };
  const Case cases[] = {
      {"plain", Get("/status.json"), "", 200},
      {"more behind the head than one read takes", Get("/metrics") + std::string(10000, 'x'), "", 200},
      {"body after the answer", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\n", "hello", 405},
      {"bytes after the answer", Get("/metrics"), std::string(3000, 'x'), 200},
  };
  for (const Case& c : cases) {
    const int socket = Connect(port());
    ASSERT_GE(socket, 0);
    ::send(socket, c.request.data(), c.request.size(), MSG_NOSIGNAL);
    std::string head(12, '\0');
    ASSERT_EQ(::recv(socket, head.data(), head.size(), MSG_WAITALL), 12) << c.name;
    EXPECT_EQ(head, "HTTP/1.1 " + std::to_string(c.status)) << c.name;
    if (!c.after.empty()) ::send(socket, c.after.data(), c.after.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(EndsInOrderlyClose(socket)) << c.name;
    ::close(socket);
  }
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
