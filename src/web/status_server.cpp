#include "web/status_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/format_text.h"
#include "web/picture_file.h"
#include "web/served_hosts.h"
#include "web/status_json.h"
#include "web/status_page.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 64;
constexpr char kBusyResponse[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nRetry-After: 2\r\n\r\n";
// How long what a client sends after its answer is read and dropped at most.
constexpr std::chrono::milliseconds kLingerLimit{200};
// How long accepting rests when the process is out of file descriptors.
constexpr std::chrono::milliseconds kAcceptPause{100};

// Where the socket's own address or its peer's is asked for.
template <typename Lookup>
void SocketAddress(int socket, Lookup lookup, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (lookup(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
    ip = text;
  }
  port = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

// One request as the request parser reads it, from the bytes a connection
// has sent, and its answer as the response writer writes it, into a buffer
// the server's thread sends when the connection can take it. Never waits.
class BufferedExchange final : public httplib::Stream {
 public:
  BufferedExchange(int socket, std::string_view request, std::string& answer)
      : socket_(socket), request_(request), answer_(answer) {}

  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* data, size_t size) override {
    const std::size_t count = std::min(size, request_.size());
    std::memcpy(data, request_.data(), count);
    request_.remove_prefix(count);
    return static_cast<ssize_t>(count);
  }
  ssize_t write(const char* data, size_t size) override {
    answer_.append(data, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    SocketAddress(socket_, ::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    SocketAddress(socket_, ::getsockname, ip, port);
  }
  socket_t socket() const override { return socket_; }

 private:
  int socket_;
  std::string_view request_;
  std::string& answer_;
};

// Whether `received` holds a request's whole head (its line and headers).
bool HeadComplete(std::string_view received) {
  return received.find("\r\n\r\n") != std::string_view::npos || received.find("\n\n") != std::string_view::npos;
}

// A target in absolute form ("http://host:port/path?query") is served as its
// path, and its authority stands for the Host header.
void TakeAbsoluteForm(httplib::Request& request) {
  const std::size_t scheme = request.path.find("://");
  if (scheme == std::string::npos || request.path.starts_with('/')) return;
  std::string lowerScheme = request.path.substr(0, scheme);
  for (char& c : lowerScheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lowerScheme != "http" && lowerScheme != "https") return;
  const std::size_t authorityStart = scheme + 3;
  const std::size_t pathStart = request.path.find('/', authorityStart);
  const std::string authority = request.path.substr(authorityStart, pathStart - authorityStart);
  request.path = pathStart == std::string::npos ? "/" : request.path.substr(pathStart);
  request.headers.erase("Host");
  request.headers.emplace("Host", authority);
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 421:
      return "Misdirected Request";
    default:
      return "Error";
  }
}

// One published snapshot with its documents, each made by the first request
// that asks for it and served to every later one: a snapshot costs one
// rendering of each, however many clients ask.
class Published {
 public:
  explicit Published(StationSnapshot snapshot) : snapshot_(std::move(snapshot)) {}
  const StationSnapshot& snapshot() const { return snapshot_; }
  const std::string& json() const {
    std::call_once(jsonMade_, [this] { json_ = StatusJson(snapshot_); });
    return json_;
  }
  const std::string& page() const {
    std::call_once(pageMade_, [this] { page_ = StatusPageAround(json()); });
    return page_;
  }

 private:
  const StationSnapshot snapshot_;
  mutable std::once_flag jsonMade_, pageMade_;
  mutable std::string json_, page_;
};

// The latest snapshot: swapped by the publisher, copied by the server's thread.
class SnapshotSlot {
 public:
  void put(std::shared_ptr<const Published> published) {
    std::lock_guard lock(mutex_);
    published_.swap(published);
  }  // the old one is released here, outside the lock
  std::shared_ptr<const Published> get() const {
    std::lock_guard lock(mutex_);
    return published_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const Published> published_ = std::make_shared<const Published>(StationSnapshot{});
};

// The request parser, the routes and the response writer of the HTTP library,
// run on a connection the server accepted itself.
class Routes final : public httplib::Server {
 public:
  Routes(const SnapshotSlot& slot, ServedHosts hosts, std::size_t maxPictureBytes)
      : slot_(slot), hosts_(std::move(hosts)), maxPictureBytes_(maxPictureBytes) {
    set_payload_max_length(1024);
    set_default_headers({{"Cache-Control", "no-store"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Content-Security-Policy",
                          "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; "
                          "script-src 'unsafe-inline'; connect-src 'self'"}});
    set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
      // Answers go uncompressed: the library would compress the same document
      // anew for every request, at many times the cost of serving it (the
      // request is the parser's own, so it may be changed here).
      const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
      if (const int refusal = hostRefusal(request); refusal != 0) {
        response.status = refusal;
        return HandlerResponse::Handled;
      }
      if (request.method == "GET" || request.method == "HEAD") return HandlerResponse::Unhandled;
      response.status = 405;
      response.set_header("Allow", "GET, HEAD");
      return HandlerResponse::Handled;
    });
    set_error_handler([](const httplib::Request&, httplib::Response& response) {
      if (response.body.empty()) {
        response.set_content(FormatText("%d %s\n", response.status, ReasonPhrase(response.status)),
                             "text/plain; charset=utf-8");
      }
    });
    Get("/", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(slot_.get()->page(), "text/html; charset=utf-8");
    });
    Get("/status.json", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(slot_.get()->json(), "application/json");
    });
    Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(slot_.get()->snapshot().metrics, "text/plain; version=0.0.4; charset=utf-8");
    });
    Get(R"(/pictures/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
      servePicture(request.matches[1].str(), response);
    });
  }

  // The answer to `request`, the bytes a connection on `socket` has sent.
  std::string answer(int socket, std::string_view request) {
    std::string answer;
    BufferedExchange exchange(socket, request, answer);
    bool closed = true;
    process_request(exchange, true, closed, TakeAbsoluteForm);
    return answer;
  }

 private:
  // 0 for a request under a served name; 400 for an HTTP/1.1 request without
  // one Host header (HTTP/1.0 knows none); 421 for a name not served.
  int hostRefusal(const httplib::Request& request) const {
    const std::size_t hosts = request.get_header_value_count("Host");
    if (hosts == 0) return request.version == "HTTP/1.0" ? 0 : 400;
    if (hosts > 1) return 400;
    return hosts_.serves(request.get_header_value("Host")) ? 0 : 421;
  }

  void servePicture(const std::string& name, httplib::Response& response) const {
    PictureFile picture = ReadListedPicture(slot_.get()->snapshot(), name, maxPictureBytes_);
    switch (picture.result) {
      case PictureFile::Result::Read:
        response.set_content(std::move(picture.bytes), "image/png");
        return;
      case PictureFile::Result::Refused:
        response.status = 403;
        return;
      case PictureFile::Result::NotListed:
      case PictureFile::Result::Missing:
        response.status = 404;
        return;
    }
  }

  const SnapshotSlot& slot_;
  const ServedHosts hosts_;
  std::size_t maxPictureBytes_;
};

// A listening socket on `address`:`port`, or why there is none.
struct Listener {
  int socket = -1;
  std::string error;
};

Listener Listen(const std::string& address, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    return {-1, "'" + address + "' is not a numeric IP address"};
  }
  Listener listener;
  listener.socket = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  if (listener.socket < 0 ||
      ::setsockopt(listener.socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listener.socket, found->ai_addr, found->ai_addrlen) != 0 || ::listen(listener.socket, kListenBacklog) != 0) {
    listener.error = std::strerror(errno);
    if (listener.socket >= 0) ::close(listener.socket);
    listener.socket = -1;
  }
  ::freeaddrinfo(found);
  return listener;
}

std::uint16_t BoundPort(int socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

std::string Url(const std::string& address, std::uint16_t port) {
  const bool v6 = address.find(':') != std::string::npos;
  return FormatText("http://%s%s%s:%u/", v6 ? "[" : "", address.c_str(), v6 ? "]" : "", unsigned{port});
}

// Tells a connection beyond the limit to come back later, and closes it.
void RefuseBusy(int socket) {
  [[maybe_unused]] const ssize_t sent =
      ::send(socket, kBusyResponse, sizeof kBusyResponse - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(socket, SHUT_WR);
  ::close(socket);
}

// One open connection: what it has sent, then the answer being sent, then,
// once it is sent, what the client still sends, read and dropped for a short
// while so that closing does not reset the connection before the client has
// read the answer.
struct Connection {
  enum class Phase { Reading, Answering, Draining };
  Phase phase = Phase::Reading;
  Clock::time_point end;  // the deadline of the phase it is in
  std::string received;
  std::string answer;
  std::size_t sent = 0;
};

}  // namespace

struct StatusServer::Loop {
  Loop(const StatusServerSettings& settings, int listening)
      : settings(settings),
        listening(listening),
        routes(slot, ServedHosts::WithThisMachine(settings.hostNames), settings.maxPictureBytes) {
    watch(listening, EPOLLIN);
    watch(wake, EPOLLIN);
  }

  ~Loop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(wake, &one, sizeof one);
    if (thread.joinable()) thread.join();
    for (const auto& [socket, connection] : connections) ::close(socket);
    ::close(listening);
    ::close(wake);
    ::close(events);
  }

  void run() {
    thread = std::thread([this] { serve(); });
  }

  void serve() {
    std::array<epoll_event, 32> ready;
    for (;;) {
      const int count = ::epoll_wait(events, ready.data(), static_cast<int>(ready.size()), timeoutToNextEnd());
      if (count < 0 && errno != EINTR) return;
      for (int i = 0; i < count; ++i) {
        const int socket = ready[static_cast<std::size_t>(i)].data.fd;
        if (socket == wake) return;
        if (socket == listening) {
          acceptAll();
        } else if (const auto found = connections.find(socket); found != connections.end()) {
          advance(socket, found->second);
        }
      }
      closeOverdue();
      resumeAcceptingWhenDue();
    }
  }

  void watch(int socket, std::uint32_t what, int operation = EPOLL_CTL_ADD) const {
    epoll_event event{};
    event.events = what;
    event.data.fd = socket;
    ::epoll_ctl(events, operation, socket, &event);
  }

  void acceptAll() {
    for (;;) {
      const int socket = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (socket < 0 && (errno == EMFILE || errno == ENFILE)) return pauseAccepting();
      if (socket < 0) return;  // none left, or gone before it was taken
      if (connections.size() >= settings.connections) {
        RefuseBusy(socket);
        continue;
      }
      Connection& connection = connections[socket];
      connection.end = Clock::now() + settings.connectionDeadline;
      watch(socket, EPOLLIN);
    }
  }

  // Out of descriptors: the waiting connection stays in the backlog, and the
  // listening socket, still readable, is left out of the wait for a while
  // rather than woken for at once, again and again.
  void pauseAccepting() {
    ::epoll_ctl(events, EPOLL_CTL_DEL, listening, nullptr);
    acceptingAgainAt = Clock::now() + kAcceptPause;
  }

  void resumeAcceptingWhenDue() {
    if (!acceptingAgainAt || Clock::now() < *acceptingAgainAt) return;
    acceptingAgainAt.reset();
    watch(listening, EPOLLIN);
  }

  // Takes the connection as far as its bytes allow.
  void advance(int socket, Connection& connection) {
    switch (connection.phase) {
      case Connection::Phase::Reading:
        return read(socket, connection);
      case Connection::Phase::Answering:
        return send(socket, connection);
      case Connection::Phase::Draining:
        return drain(socket);
    }
  }

  void read(int socket, Connection& connection) {
    char bytes[4096];
    const std::size_t room = settings.maxRequestBytes - connection.received.size();
    const ssize_t count = ::recv(socket, bytes, std::min(room, sizeof bytes), 0);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count <= 0) return close(socket);  // gone before its request was whole
    connection.received.append(bytes, static_cast<std::size_t>(count));
    if (!HeadComplete(connection.received) && connection.received.size() < settings.maxRequestBytes) return;
    connection.answer = routes.answer(socket, connection.received);
    connection.received = std::string();
    connection.phase = Connection::Phase::Answering;
    watch(socket, EPOLLOUT, EPOLL_CTL_MOD);
    send(socket, connection);
  }

  void send(int socket, Connection& connection) {
    const ssize_t count = ::send(socket, connection.answer.data() + connection.sent,
                                 connection.answer.size() - connection.sent, MSG_NOSIGNAL);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count < 0) return close(socket);
    connection.sent += static_cast<std::size_t>(count);
    if (connection.sent < connection.answer.size()) return;
    connection.answer = std::string();
    ::shutdown(socket, SHUT_WR);
    connection.phase = Connection::Phase::Draining;
    connection.end = std::min(connection.end, Clock::now() + kLingerLimit);
    watch(socket, EPOLLIN, EPOLL_CTL_MOD);
  }

  void drain(int socket) {
    char dropped[4096];
    const ssize_t count = ::recv(socket, dropped, sizeof dropped, 0);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (count <= 0) close(socket);
  }

  void close(int socket) {
    connections.erase(socket);
    ::close(socket);  // leaves the epoll set with it
  }

  void closeOverdue() {
    const Clock::time_point now = Clock::now();
    std::erase_if(connections, [now](const auto& entry) {
      if (entry.second.end > now) return false;
      ::close(entry.first);
      return true;
    });
  }

  // For epoll_wait: until the nearest end of a connection's phase or of a
  // pause in accepting, or for good.
  int timeoutToNextEnd() const {
    if (connections.empty() && !acceptingAgainAt) return -1;
    Clock::time_point nearest = acceptingAgainAt.value_or(Clock::time_point::max());
    for (const auto& [socket, connection] : connections) nearest = std::min(nearest, connection.end);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
  }

  const StatusServerSettings settings;
  const int listening;
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int events = ::epoll_create1(EPOLL_CLOEXEC);
  SnapshotSlot slot;
  Routes routes;
  std::map<int, Connection> connections;  // by socket, used by the thread alone
  std::optional<Clock::time_point> acceptingAgainAt;  // the listening socket is out of the wait until then
  std::thread thread;
};

StatusServer::StatusServer(StatusServerSettings settings) : settings_(std::move(settings)) {}

StatusServer::~StatusServer() { stop(); }

std::optional<StatusServerReport> StatusServer::start() {
  if (!settings_.port || loop_) return std::nullopt;
  const Listener listener = Listen(settings_.address, *settings_.port);
  if (listener.socket < 0) {
    return StatusServerReport{StatusServerReport::Level::Error,
                              FormatText("Status page not started: cannot listen on %s port %u: %s",
                                         settings_.address.c_str(), unsigned{*settings_.port}, listener.error.c_str())};
  }
  loop_ = std::make_unique<Loop>(settings_, listener.socket);
  loop_->run();
  return StatusServerReport{StatusServerReport::Level::Info,
                            "Status page at " + Url(settings_.address, BoundPort(listener.socket))};
}

void StatusServer::publish(StationSnapshot snapshot) {
  if (loop_) loop_->slot.put(std::make_shared<const Published>(std::move(snapshot)));
}

std::uint16_t StatusServer::port() const { return loop_ ? BoundPort(loop_->listening) : 0; }

void StatusServer::stop() { loop_.reset(); }
