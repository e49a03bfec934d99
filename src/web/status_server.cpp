#include "web/status_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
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
#include "web/served_hosts.h"
#include "web/status_routes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 64;
constexpr char kBusyResponse[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nRetry-After: 2\r\n\r\n";
// How long what a client sends after its answer is read and dropped at most.
constexpr std::chrono::milliseconds kLingerLimit{200};
// How long accepting rests when the process is out of file descriptors.
constexpr std::chrono::milliseconds kAcceptPause{100};

// Where the head of the request in `received` (its line and headers) ends,
// after its blank line; npos while it is not whole.
std::size_t HeadEnd(std::string_view received) {
  const std::size_t crlf = received.find("\r\n\r\n");
  const std::size_t lf = received.find("\n\n");
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::string_view::npos;
  return crlf < lf ? crlf + 4 : lf + 2;
}

bool ContainsIgnoringCase(std::string_view text, std::string_view lowerPart) {
  return std::search(text.begin(), text.end(), lowerPart.begin(), lowerPart.end(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }) != text.end();
}

// Whether `received` is one whole request head and nothing more, and that
// head announces no body: the client has nothing left to send, so closing the
// connection once it is answered cannot reset it under the answer.
bool NothingMoreToCome(std::string_view received) {
  return HeadEnd(received) == received.size() && !ContainsIgnoringCase(received, "\ncontent-length:") &&
         !ContainsIgnoringCase(received, "\ntransfer-encoding:");
}

// The latest snapshot: swapped by the publisher, copied by the server's thread.
class SnapshotSlot {
 public:
  void put(std::shared_ptr<const PublishedStatus> published) {
    std::lock_guard lock(mutex_);
    published_.swap(published);
  }  // the old one is released here, outside the lock
  std::shared_ptr<const PublishedStatus> get() const {
    std::lock_guard lock(mutex_);
    return published_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const PublishedStatus> published_ = std::make_shared<const PublishedStatus>(StationSnapshot{});
};

// A listening socket on `address`:`port`, or why there is none.
struct Listener {
  int socket = -1;
  std::string error;
};

// Returns either an open socket, which the caller then owns, or -1 with the reason in `error`.
Listener Listen(const std::string& address, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Numeric forms only, so no name lookup can delay the start.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || found == nullptr) {
    return {-1, "'" + address + "' is not a numeric IP address"};
  }
  Listener listener;
  // Non-blocking, because a connection can vanish between poll and accept4, and the acceptor would
  // then hang in accept4, deaf to the wake descriptor.
  listener.socket = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  // The chain stops at the first failure, so errno belongs to that step. SO_REUSEADDR has to
  // precede bind; it allows a restart while old connections on the port are still in TIME_WAIT.
  if (listener.socket < 0 ||
      ::setsockopt(listener.socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listener.socket, found->ai_addr, found->ai_addrlen) != 0 || ::listen(listener.socket, kListenBacklog) != 0) {
    // Read before close, which may change errno.
    listener.error = std::strerror(errno);
    if (listener.socket >= 0) ::close(listener.socket);
    listener.socket = -1;
  }
  ::freeaddrinfo(found);
  return listener;
}

// Asks the kernel, because with a configured port of 0 only the kernel knows which port was
// chosen.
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
// read the answer (needless when the client has nothing more to send).
struct Connection {
  enum class Phase { Reading, Answering, Draining };
  Phase phase = Phase::Reading;
  Clock::time_point end;  // the deadline of the phase it is in
  std::string received;
  std::shared_ptr<const std::string> answer;  // may be the one kept for plain requests, shared
  std::size_t sent = 0;
  bool lingers = true;  // its answer sent, the client may still send: drained before closing
  std::uint32_t watchedFor = 0;  // what the wait waits on its socket for; 0: not in the wait
};

// What a step of a connection came to.
enum class Progress {
  Waits,   // for its socket to be readable or writable again
  Moved,   // on to its next phase, to be taken at once
  Closes,  // done, or gone
};

std::uint32_t EventsOf(Connection::Phase phase) {
  return phase == Connection::Phase::Answering ? EPOLLOUT : EPOLLIN;
}

}  // namespace

struct StatusServer::Loop {
  Loop(const StatusServerSettings& settings, int listening)
      : settings(settings),
        listening(listening),
        routes(ServedHosts::WithThisMachine(settings.hostNames), settings.maxPictureBytes) {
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
    thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "status-server");
      serve();
    });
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
          acceptOne();
        } else if (const auto found = connections.find(socket); found != connections.end()) {
          advanceWaiting(socket, found->second);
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

  // Takes one waiting connection, at most (the wait tells again of more),
  // and serves it as far as it can without waiting: a client that sent its
  // request with its connection is answered and closed before the next wait.
  void acceptOne() {
    const int socket = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (socket < 0 && (errno == EMFILE || errno == ENFILE)) return pauseAccepting();
    if (socket < 0) return;  // none left, or gone before it was taken
    if (connections.size() >= settings.connections) return RefuseBusy(socket);
    Connection connection;
    connection.end = Clock::now() + settings.connectionDeadline;
    if (advance(socket, connection) == Progress::Closes) {
      ::close(socket);
      return;
    }
    follow(socket, connections.emplace(socket, std::move(connection)).first->second);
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

  // Takes the connection as far as its bytes allow: Waits or Closes.
  Progress advance(int socket, Connection& connection) {
    for (;;) {
      Progress progress = Progress::Closes;
      switch (connection.phase) {
        case Connection::Phase::Reading:
          progress = read(socket, connection);
          break;
        case Connection::Phase::Answering:
          progress = send(socket, connection);
          break;
        case Connection::Phase::Draining:
          progress = drain(socket);
          break;
      }
      if (progress != Progress::Moved) return progress;
    }
  }

  // A connection the wait told of: taken on, and then waited for or closed.
  void advanceWaiting(int socket, Connection& connection) {
    if (advance(socket, connection) == Progress::Closes) return close(socket);
    follow(socket, connection);
  }

  // Has the wait watch the connection's socket for what its phase waits on.
  void follow(int socket, Connection& connection) const {
    const std::uint32_t wanted = EventsOf(connection.phase);
    if (connection.watchedFor == wanted) return;
    watch(socket, wanted, connection.watchedFor == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD);
    connection.watchedFor = wanted;
  }

  Progress read(int socket, Connection& connection) {
    char bytes[4096];
    const std::size_t room = settings.maxRequestBytes - connection.received.size();
    const ssize_t count = ::recv(socket, bytes, std::min(room, sizeof bytes), 0);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return Progress::Waits;
    if (count <= 0) return Progress::Closes;  // gone before its request was whole
    connection.received.append(bytes, static_cast<std::size_t>(count));
    if (HeadEnd(connection.received) == std::string::npos && connection.received.size() < settings.maxRequestBytes) {
      return Progress::Waits;
    }
    connection.answer = routes.answer(*slot.get(), connection.received, socket);
    connection.lingers = !NothingMoreToCome(connection.received);
    connection.received = std::string();
    connection.phase = Connection::Phase::Answering;
    return Progress::Moved;
  }

  Progress send(int socket, Connection& connection) {
    const std::string& answer = *connection.answer;
    // An answer the connection closes behind is held back for the close, so
    // that its last bytes and the end of the connection leave together.
    const int more = connection.lingers ? 0 : MSG_MORE;
    const ssize_t count =
        ::send(socket, answer.data() + connection.sent, answer.size() - connection.sent, MSG_NOSIGNAL | more);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return Progress::Waits;
    if (count < 0) return Progress::Closes;
    connection.sent += static_cast<std::size_t>(count);
    if (connection.sent < answer.size()) return Progress::Waits;
    if (!connection.lingers) return Progress::Closes;
    connection.answer.reset();
    ::shutdown(socket, SHUT_WR);
    connection.phase = Connection::Phase::Draining;
    connection.end = std::min(connection.end, Clock::now() + kLingerLimit);
    return Progress::Moved;
  }

  Progress drain(int socket) {
    char dropped[4096];
    const ssize_t count = ::recv(socket, dropped, sizeof dropped, 0);
    if (count > 0 || (count < 0 && (errno == EAGAIN || errno == EINTR))) return Progress::Waits;
    return Progress::Closes;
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
  StatusRoutes routes;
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
  if (loop_) loop_->slot.put(std::make_shared<const PublishedStatus>(std::move(snapshot)));
}

std::uint16_t StatusServer::port() const { return loop_ ? BoundPort(loop_->listening) : 0; }

void StatusServer::stop() { loop_.reset(); }
