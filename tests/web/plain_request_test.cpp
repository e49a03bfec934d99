// Plain requests: which requests are answered with the answer kept for their
// document, and that the kept answer is, byte for byte, what the request
// parser answers to each of them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "status_fixture.h"
#include "web/plain_request.h"
#include "web/status_routes.h"

namespace {

using namespace std::string_literals;

// One row of the table below. When document is empty, ReadPlainRequest must return nothing for the
// request, and headOnly and host are then not compared.
struct PlainCase {
  std::string name;
  std::string request;
  std::optional<PlainRequest::Document> document;  // nothing: not plain
  bool headOnly = false;
  // The Host value as it stands in the request, port and brackets included: the browser's row
  // expects station.example.org:8470, not the bare name.
  std::string host;
};

// GoogleTest prints a test's parameter through this operator; without it a failure would show the
// bytes of the struct instead of the row's name.
std::ostream& operator<<(std::ostream& out, const PlainCase& c) { return out << c.name; }

// The empty braces leave document without a value, which is what marks the row as one to be
// refused.
PlainCase NotPlain(std::string name, std::string request) { return {std::move(name), std::move(request), {}, false, ""}; }

// A long head whose extra headers must not stop it from being plain. It names the host
// station.example.org, so the routes of the answer test below have to be given that name to answer
// it with 200.
const std::string kBrowser =
    "GET / HTTP/1.1\r\nHost: station.example.org:8470\r\nConnection: keep-alive\r\n"
    "sec-ch-ua: \"Chromium\";v=\"120\"\r\nsec-ch-ua-mobile: ?0\r\nsec-ch-ua-platform: \"Linux\"\r\n"
    "Upgrade-Insecure-Requests: 1\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n"
    "Accept: text/html,application/xhtml+xml,*/*;q=0.8\r\nSec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n"
    "Sec-Fetch-User: ?1\r\nSec-Fetch-Dest: document\r\nAccept-Encoding: gzip, deflate, br\r\n"
    "Accept-Language: en-GB,en;q=0.9\r\n\r\n";
const std::string kCurl = "GET /status.json HTTP/1.1\r\nHost: 127.0.0.1:8470\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n";
// Here Host is not the first header and the client asks to close the connection; the request must
// be read as plain all the same.
const std::string kPython =
    "GET /metrics HTTP/1.1\r\nAccept-Encoding: identity\r\nHost: localhost:8470\r\nUser-Agent: Python-urllib/3.11\r\n"
    "Connection: close\r\n\r\n";

class PlainRequests : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainRequests, ReadAsTheyAre) {
  const PlainCase& c = GetParam();
  const std::optional<PlainRequest> plain = ReadPlainRequest(c.request);
  // Comparing presence first, and stopping on a mismatch, is what allows both optionals to be
  // dereferenced below: past the early return, both hold a value.
  ASSERT_EQ(plain.has_value(), c.document.has_value());
  if (!plain) return;
  EXPECT_EQ(plain->document, *c.document);
  EXPECT_EQ(plain->headOnly, c.headOnly);
  EXPECT_EQ(plain->host, c.host);
}

using Doc = PlainRequest::Document;

// The plain rows cover the three documents, and Head adds a lower-case header name with no space
// before its value. Most refused rows are a short valid request with one thing changed, so a
// failing row points at one rule; TwoHosts is refused although both values agree. ControlByte
// needs its s suffix: without it the string would end at the NUL byte, and the request would be
// refused for its missing end instead. The names at the end become parts of the test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, PlainRequests,
    ::testing::Values(
        PlainCase{"Browser", kBrowser, Doc::Page, false, "station.example.org:8470"},
        PlainCase{"Curl", kCurl, Doc::Json, false, "127.0.0.1:8470"},
        PlainCase{"Python", kPython, Doc::Metrics, false, "localhost:8470"},
        PlainCase{"Head", "HEAD /status.json HTTP/1.1\r\nhost:[::1]\r\n\r\n", Doc::Json, true, "[::1]"},
        NotPlain("NoHost", "GET / HTTP/1.1\r\nAccept: */*\r\n\r\n"),
        NotPlain("TwoHosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n"),
        NotPlain("Http10", "GET / HTTP/1.0\r\nHost: a\r\n\r\n"),
        NotPlain("Query", "GET /status.json?x=1 HTTP/1.1\r\nHost: a\r\n\r\n"),
        NotPlain("Picture", "GET /pictures/a.png HTTP/1.1\r\nHost: a\r\n\r\n"),
        NotPlain("AbsoluteForm", "GET http://a/ HTTP/1.1\r\nHost: a\r\n\r\n"),
        NotPlain("LowerCaseMethod", "get / HTTP/1.1\r\nHost: a\r\n\r\n"),
        NotPlain("Post", "POST / HTTP/1.1\r\nHost: a\r\n\r\n"),
        NotPlain("Range", "GET / HTTP/1.1\r\nHost: a\r\nRange: bytes=0-9\r\n\r\n"),
        NotPlain("Expect", "GET / HTTP/1.1\r\nHost: a\r\nExpect: 100-continue\r\n\r\n"),
        NotPlain("ContentLength", "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n"),
        NotPlain("BareLineFeeds", "GET / HTTP/1.1\nHost: a\n\n"),
        NotPlain("BareLineFeedInHead", "GET / HTTP/1.1\r\nHost: a\nAccept: b\r\n\r\n"),
        NotPlain("FoldedLine", "GET / HTTP/1.1\r\nHost: a\r\nAccept: b\r\n c\r\n\r\n"),
        NotPlain("SpaceBeforeColon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n"),
        NotPlain("PercentInHost", "GET / HTTP/1.1\r\nHost: %6cocalhost\r\n\r\n"),
        NotPlain("EmptyHost", "GET / HTTP/1.1\r\nHost:\r\n\r\n"),
        NotPlain("TwoSpacesBeforeValue", "GET / HTTP/1.1\r\nHost:  a\r\n\r\n"),
        NotPlain("TrailingSpace", "GET / HTTP/1.1\r\nHost: a \r\n\r\n"),
        NotPlain("TabInValue", "GET / HTTP/1.1\r\nHost: a\r\nAccept: a\tb\r\n\r\n"),
        NotPlain("ControlByte", "GET / HTTP/1.1\r\nHost: a\r\nAccept: a\0b\r\n\r\n"s),
        NotPlain("MoreBehindTheHead", "GET / HTTP/1.1\r\nHost: a\r\n\r\nGET / HTTP/1.1\r\n"),
        NotPlain("HeadNotWhole", "GET / HTTP/1.1\r\nHost: a\r\n"),
        NotPlain("ExtraSpaceInLine", "GET  / HTTP/1.1\r\nHost: a\r\n\r\n")),
    [](const ::testing::TestParamInfo<PlainCase>& info) { return info.param.name; });

// Every answer a plain request receives was kept from another plain request
// for the same document: it must be the parser's answer to this one too.
TEST(PlainAnswers, AreWhatTheParserAnswersToEachPlainRequest) {
  TempFolder folder;
  const PublishedStatus published(RecordingSnapshot(folder.path()));
  // Only the station's name has to be given; localhost and literal addresses, which the other
  // variants use, are served without being listed.
  StatusRoutes routes(ServedHosts({"station.example.org"}), 1 << 20);
  const std::string variants[] = {
      kBrowser,
      kCurl,
      kPython,
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET /status.json HTTP/1.1\r\nHost: localhost\r\nConnection: keep-alive\r\nCache-Control: no-cache\r\n"
      "Pragma: no-cache\r\nReferer: http://localhost/\r\nDNT: 1\r\nPriority: u=1\r\n\r\n",
      "GET /metrics HTTP/1.1\r\nhOsT:STATION.example.org.\r\nACCEPT-ENCODING: br\r\n\r\n",
      "HEAD / HTTP/1.1\r\nHost: [::1]:8470\r\nAccept: */*\r\n\r\n",
      "HEAD /status.json HTTP/1.1\r\nHost: localhost\r\n\r\n",
      "HEAD /metrics HTTP/1.1\r\nHost: localhost\r\nUser-Agent: probe\r\n\r\n",
      "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:8470\r\nUser-Agent: Prometheus/2.42.0\r\n"
      "Accept: application/openmetrics-text;version=1.0.0,text/plain;version=0.0.4;q=0.5,*/*;q=0.1\r\n"
      "Accept-Encoding: gzip\r\nX-Prometheus-Scrape-Timeout-Seconds: 10\r\n\r\n",
  };
  for (int pass = 0; pass < 2; ++pass) {  // the first pass makes the kept answers, the second serves them
    for (const std::string& request : variants) {
      // Guards the point of the test: a variant that is not plain would say nothing about kept
      // answers.
      ASSERT_TRUE(ReadPlainRequest(request)) << request;
      const std::shared_ptr<const std::string> answer = routes.answer(published, request, -1);
      // Both calls get the same snapshot and request, so a difference can only come from the way
      // the answer was made.
      EXPECT_EQ(*answer, routes.parsedAnswer(published, request, -1)) << request;
      // Equality alone would also hold if both ways refused the request, so success is checked
      // separately.
      EXPECT_TRUE(answer->starts_with("HTTP/1.1 200 OK\r\n")) << *answer;
    }
  }
}

// A plain request under a name not served is the parser's to refuse.
TEST(PlainAnswers, AreNeverKeptForAForeignHost) {
  TempFolder folder;
  const PublishedStatus published(RecordingSnapshot(folder.path()));
  // No names are given, so the foreign host is refused while localhost is still served.
  StatusRoutes routes(ServedHosts({}), 1 << 20);
  const std::string foreign = "GET /status.json HTTP/1.1\r\nHost: attacker.test\r\n\r\n";
  // The request is plain in form; only its host stands in the way.
  ASSERT_TRUE(ReadPlainRequest(foreign));
  // Asked first, while these new routes have answered nothing yet.
  EXPECT_TRUE(routes.answer(published, foreign, -1)->starts_with("HTTP/1.1 421 "));
  const std::string local = "GET /status.json HTTP/1.1\r\nHost: localhost\r\n\r\n";
  // The same document for a served host, so that an answer to it may be kept before the foreign
  // request comes again.
  EXPECT_TRUE(routes.answer(published, local, -1)->starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(routes.answer(published, foreign, -1)->starts_with("HTTP/1.1 421 ")) << "not the kept answer";
}

}  // namespace
