#pragma once
// A status server on 127.0.0.1 serving a recording station's snapshot, whose
// data folder (in a fresh working folder) holds its pictures, and a plain
// client that sends bytes over a real socket and reads the answer to its end.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "support/temp_folder.h"
#include "web/status_server.h"

inline constexpr char kQuicklook[] = "LPD-1_20261213_120000_59.png";
inline constexpr char kDaily[] = "LPD-1_20261213_daily.png";

inline StationSnapshot RecordingSnapshot(const std::filesystem::path& stationFolder) {
  StationSnapshot s;
  s.takenAt = 1797163205;
  s.instrument = "LPD-1";
  s.origin = "Test_Observatory";
  s.longitude = "E,8.11";
  s.latitude = "N,47.37";
  s.height = "416";
  s.measurementState = "measuring";
  s.program = "FRQ00001.CFG";
  s.focusCode = 59;
  s.receiverConnected = true;
  s.lastSampleAge = 0.25;
  s.filesToday = 12;
  s.folders = {{"data", (stationFolder / "data").string(), 41u << 20, 1u << 30, ""}};
  s.uploads = StationSnapshot::Uploads{3, 3 << 20, 620, false};
  s.nextEntry = StationSnapshot::TimeTableEntry{"13:00:00", 60, "3", "FRQ00002.CFG"};
  s.log = {{StationSnapshot::LogLine::Level::Info, "12:00:00 $HST:Measurement started"},
           {StationSnapshot::LogLine::Level::Error, "12:00:01 $HST:<b>odd</b> \"text\""}};
  for (int channel = 0; channel < 200; ++channel) {
    s.spectrum.push_back({45.0 + channel * 4.125, 20.0 + (channel % 17) * 3});
  }
  s.spectrumUnit = "digits";
  s.spectrumTime = 1797163204.75;
  s.metrics = "# HELP mervane_sweeps_total Complete sweeps received.\n# TYPE mervane_sweeps_total counter\n"
              "mervane_sweeps_total{station=\"LPD-1\"} 1200\n";
  StationConfig config;
  config.datapath.assign("data/");
  config.instrument.assign("LPD-1");
  s.outputFolders = ProductFolders::Of(config, stationFolder);
  s.pictures = {{kQuicklook, ProductFolder::Data}, {kDaily, ProductFolder::Data}};
  return s;
}

// What came back for one request, and whether the server closed the connection.
struct Answer {
  std::string bytes;
  bool closed = false;  // the server ended the connection (or reset it)
  int status() const { return bytes.starts_with("HTTP/1.1 ") ? std::stoi(bytes.substr(9, 3)) : 0; }
  std::string body() const {
    const std::size_t end = bytes.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : bytes.substr(end + 4);
  }
};

inline int Connect(std::uint16_t port) {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

// Reads until the server closes; a server that keeps silent past `limit`
// fails the test instead of hanging it.
inline Answer ReadToEnd(int socket, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  Answer answer;
  const auto end = std::chrono::steady_clock::now() + limit;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    pollfd watched{socket, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t count = ::recv(socket, buffer, sizeof buffer, 0);
    if (count <= 0) {
      answer.closed = true;
      break;
    }
    answer.bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return answer;
}

inline Answer Exchange(std::uint16_t port, const std::string& request,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const int socket = Connect(port);
  if (socket < 0) return {"", true};
  ::send(socket, request.data(), request.size(), MSG_NOSIGNAL);
  Answer answer = ReadToEnd(socket, limit);
  ::close(socket);
  return answer;
}

// The page at `port` as Chromium's headless mode builds it (its script run,
// one refresh come back), or nothing when the browser is not installed.
inline constexpr char kBrowser[] = "/usr/bin/chromium";
inline std::optional<std::string> BrowserDom(std::uint16_t port, const std::filesystem::path& profileFolder) {
  if (!std::filesystem::exists(kBrowser)) return std::nullopt;
  const std::string command = std::string("timeout 90 ") + kBrowser +
                              " --headless --disable-gpu --no-sandbox --no-first-run --user-data-dir=" +
                              profileFolder.string() + " --virtual-time-budget=5000 --dump-dom http://127.0.0.1:" +
                              std::to_string(port) + "/ 2>/dev/null";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

inline std::string Get(const std::string& target, const std::string& method = "GET",
                       const std::string& host = "127.0.0.1") {
  return method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

class StatusServerFixture : public ::testing::Test {
 protected:
  // Starts a server with `settings` (its port: any free one) serving the recording snapshot.
  void startServer(StatusServerSettings settings = {}) {
    settings.port = 0;
    server_ = std::make_unique<StatusServer>(settings);
    const std::optional<StatusServerReport> report = server_->start();
    ASSERT_TRUE(report && report->level == StatusServerReport::Level::Info) << (report ? report->text : "");
    ASSERT_NE(server_->port(), 0);
    server_->publish(snapshot_);
  }
  std::uint16_t port() const { return server_->port(); }

  TempFolder folder_;
  StationSnapshot snapshot_ = RecordingSnapshot(std::filesystem::current_path());
  std::unique_ptr<StatusServer> server_;
};
