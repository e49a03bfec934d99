#pragma once
// The station's status over HTTP: "/" (the status page), "/status.json",
// "/metrics" and "/pictures/<name>", all served from the latest snapshot the
// station has published, as StatusRoutes answers them.
//
// The server owns its listening socket and one thread ("status-server"),
// which waits on every connection at once (epoll) and reads, answers and
// closes each as its bytes come: a slow or silent client holds nothing but
// its own connection, and each connection ends at its own deadline, counted
// from its accept, whatever it sends. A client that sent its whole request
// with its connection is answered and closed before the next wait. A
// connection beyond the limit of connections open at once is answered 503
// and closed at once. One request per connection, bounded in size; a
// connection whose client may still send after its request (a body, more
// bytes) has those read and dropped for a moment before it is closed, so
// that the close does not reset it. Nothing is logged per request.
//
// The station's main cycle constructs it, calls start() once and publish()
// whenever it has new figures; publish() only swaps a shared pointer under a
// lock that the server's thread holds for a pointer copy, so no client can
// hold it up. A snapshot's page and "/status.json" are rendered at most once
// each, by the first request that asks for them after a publish(), and served
// as they are to every later request until the next one. stop() (or the
// destructor) ends the thread at once, cutting connections still open; call
// it from the same thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/station_snapshot.h"

struct StatusServerSettings {
  std::optional<std::uint16_t> port;  // nothing: no server at all; 0: any free port (see port())
  std::string address = "127.0.0.1";  // numeric IPv4 or IPv6 address to bind; "0.0.0.0" shows it to every network
  // Host names served besides IP literals, "localhost" and this machine's host name.
  std::vector<std::string> hostNames;
  std::size_t connections = 64;                         // open at once
  std::chrono::milliseconds connectionDeadline{3000};   // a whole connection, from its accept
  std::size_t maxRequestBytes = 16 * 1024;              // read from one connection
  std::size_t maxPictureBytes = 16 * 1024 * 1024;       // a larger picture is refused (403)
};

// What start() has to say, for the host log.
struct StatusServerReport {
  enum class Level { Info, Error };
  Level level = Level::Info;
  std::string text;
};

class StatusServer {
 public:
  explicit StatusServer(StatusServerSettings settings);
  ~StatusServer();
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  // Binds the address and starts the thread: "Status page at http://…/", or
  // why it could not (then nothing runs). Nothing when no port is set.
  std::optional<StatusServerReport> start();
  // The snapshot that requests from now on are served from; dropped when
  // the server is not running (before start(), or without a port).
  void publish(StationSnapshot snapshot);
  // The port bound; 0 when not running.
  std::uint16_t port() const;
  void stop();

 private:
  struct Loop;
  StatusServerSettings settings_;
  std::unique_ptr<Loop> loop_;
};
