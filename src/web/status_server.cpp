#include "web/status_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/format_text.h"
#include "web/picture_file.h"
#include "web/status_json.h"
#include "web/status_page.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 16;
constexpr char kBusyResponse[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\nRetry-After: 2\r\n\r\n";
// After the answer, what the client still sends is read and dropped for this
// long at most, so that closing does not reset the connection before the
// client has read the answer.
constexpr std::chrono::milliseconds kLingerLimit{200};

// One client connection as the request parser reads and the response writer
// writes it: every read and write waits at most the I/O timeout and never
// past the connection's deadline, and no more than a bounded number of bytes
// is read. Used by one worker thread.
class ConnectionStream final : public httplib::Stream {
 public:
  ConnectionStream(int socket, Clock::time_point deadline, std::chrono::milliseconds ioTimeout, std::size_t maxBytes)
      : socket_(socket), deadline_(deadline), ioTimeout_(ioTimeout), bytesLeft_(maxBytes) {}

  bool is_writable() const override { return wait(POLLOUT); }
  // The parser reads a request's head a byte at a time: it is served from
  // what one receive took. What the socket holds already is taken without a
  // wait; only an empty socket is waited for, within the timeout and the deadline.
  ssize_t read(char* data, size_t size) override {
    if (taken_ == received_) {
      const ssize_t count = receive();
      if (count <= 0) return count;
    }
    const std::size_t count = std::min(size, received_ - taken_);
    std::memcpy(data, buffer_.data() + taken_, count);
    taken_ += count;
    return static_cast<ssize_t>(count);
  }
  // The writer sends an answer's head, then its body: a short write is held
  // and goes out with the next (or with flush()), one send for both.
  ssize_t write(const char* data, size_t size) override {
    if (held_.size() + size <= kHeldBytes) {
      held_.append(data, size);
      return static_cast<ssize_t>(size);
    }
    iovec parts[2] = {{held_.data(), held_.size()}, {const_cast<char*>(data), size}};
    const ssize_t count = sendWaiting(held_.empty() ? parts + 1 : parts, held_.empty() ? 1 : 2);
    if (count < 0) return -1;
    const std::size_t sent = static_cast<std::size_t>(count);
    if (sent < held_.size()) {
      held_.erase(0, sent);
      return 0;  // none of `data` yet: the writer asks again
    }
    const std::size_t ofData = sent - held_.size();
    held_.clear();
    return static_cast<ssize_t>(ofData);
  }
  // Sends what is held; false when the client does not take it all in time.
  bool flush() {
    while (!held_.empty()) {
      iovec part{held_.data(), held_.size()};
      const ssize_t count = sendWaiting(&part, 1);
      if (count <= 0) return false;
      held_.erase(0, static_cast<std::size_t>(count));
    }
    return true;
  }
  bool is_readable() const override { return taken_ < received_ || wait(POLLIN); }
  // The routes never ask who the client is.
  void get_remote_ip_and_port(std::string&, int&) const override {}
  void get_local_ip_and_port(std::string& ip, int& port) const override { Address(::getsockname, ip, port); }
  socket_t socket() const override { return socket_; }

 private:
  static constexpr std::size_t kHeldBytes = 1024;  // an answer's head

  // Sends what the socket takes now, or once it takes anything within the timeout and the deadline.
  ssize_t sendWaiting(iovec* parts, std::size_t count) {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    ssize_t sent = ::sendmsg(socket_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait(POLLOUT)) return -1;
      sent = ::sendmsg(socket_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    return sent;
  }
  // Fills the buffer with what the socket holds, at most what may still be read.
  ssize_t receive() {
    if (bytesLeft_ == 0) return -1;
    const std::size_t wanted = std::min(buffer_.size(), bytesLeft_);
    ssize_t count = ::recv(socket_, buffer_.data(), wanted, MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait(POLLIN)) return -1;
      count = ::recv(socket_, buffer_.data(), wanted, MSG_DONTWAIT);
    }
    taken_ = 0;
    received_ = count > 0 ? static_cast<std::size_t>(count) : 0;
    if (count > 0) bytesLeft_ -= received_;
    return count;
  }
  // Whether `events` came before the I/O timeout and the deadline.
  bool wait(short events) const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    const auto timeout = std::min(left, ioTimeout_);
    if (timeout.count() <= 0) return false;
    pollfd watched{socket_, events, 0};
    int ready;
    do {
      ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (watched.revents & (events | POLLHUP | POLLERR)) != 0;
  }
  template <typename Lookup>
  void Address(Lookup lookup, std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (lookup(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
      ip = text;
    }
    port = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }

  int socket_;
  Clock::time_point deadline_;
  std::chrono::milliseconds ioTimeout_;
  std::size_t bytesLeft_;
  std::array<char, 4096> buffer_;
  std::string held_;  // written, not sent yet
  std::size_t taken_ = 0, received_ = 0;  // of buffer_
};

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

// The latest snapshot: swapped by the publisher, copied by the workers.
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
  Routes(const SnapshotSlot& slot, std::size_t maxPictureBytes) : slot_(slot), maxPictureBytes_(maxPictureBytes) {
    set_payload_max_length(1024);
    set_default_headers({{"Cache-Control", "no-store"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Content-Security-Policy",
                          "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; "
                          "script-src 'unsafe-inline'; connect-src 'self'"}});
    set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
      // Answers go uncompressed: the library would compress the same document
      // anew for every request, at many times the cost of serving it (the
      // request is the parser's own, so it may be changed here).
      const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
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

  // Reads one request from `stream` and answers it.
  void serve(httplib::Stream& stream) {
    bool closed = true;
    process_request(stream, true, closed, [](httplib::Request&) {});
  }

 private:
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

// Closes a connection whose answer has been written: the sending side first,
// then what the client still sends is dropped, briefly, before the close. A
// connection with nothing left unread closes at once: its close sends the
// answer's end, never a reset.
void CloseAnswered(int socket, Clock::time_point deadline) {
  ::shutdown(socket, SHUT_WR);
  char dropped[4096];
  if (::recv(socket, dropped, sizeof dropped, MSG_DONTWAIT) <= 0) {
    ::close(socket);
    return;
  }
  const Clock::time_point end = std::min(deadline, Clock::now() + kLingerLimit);
  for (int reads = 0; reads < 64; ++reads) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd watched{socket, POLLIN, 0};
    if (left <= 0 || ::poll(&watched, 1, static_cast<int>(left)) <= 0) break;
    if (::recv(socket, dropped, sizeof dropped, MSG_DONTWAIT) <= 0) break;
  }
  ::close(socket);
}

}  // namespace

struct StatusServer::Threads {
  Threads(const StatusServerSettings& settings, int listening)
      : settings(settings), listening(listening), routes(slot, settings.maxPictureBytes) {}

  ~Threads() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(wake, &one, sizeof one);
    ready.notify_all();
    {
      // Connections being served end now, not at their deadlines: their waits return at once.
      std::lock_guard lock(mutex);
      for (const int socket : serving) ::shutdown(socket, SHUT_RDWR);
    }
    if (acceptor.joinable()) acceptor.join();
    for (std::thread& worker : workers) worker.join();
    for (const int socket : queue) ::close(socket);
    ::close(listening);
    ::close(wake);
  }

  void run() {
    acceptor = std::thread([this] { accept(); });
    for (std::size_t i = 0; i < std::max<std::size_t>(1, settings.workers); ++i) {
      workers.emplace_back([this] { work(); });
    }
  }

  void accept() {
    pollfd watched[2] = {{listening, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
      if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
      if (watched[1].revents != 0) return;
      const int socket = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (socket < 0) continue;  // gone before it was taken, or out of descriptors for now
      std::unique_lock lock(mutex);
      if (queue.size() >= settings.waiting) {
        lock.unlock();
        [[maybe_unused]] const ssize_t sent = ::send(socket, kBusyResponse, sizeof kBusyResponse - 1,
                                                     MSG_DONTWAIT | MSG_NOSIGNAL);
        CloseAnswered(socket, Clock::now());
        continue;
      }
      queue.push_back(socket);
      lock.unlock();
      ready.notify_one();
    }
  }

  void work() {
    for (;;) {
      int socket;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping) return;
        socket = queue.front();
        queue.pop_front();
        serving.push_back(socket);
      }
      // The deadline runs from here: a connection that waited has not been read yet.
      const Clock::time_point deadline = Clock::now() + settings.connectionDeadline;
      ConnectionStream stream(socket, deadline, settings.ioTimeout, settings.maxRequestBytes);
      routes.serve(stream);
      stream.flush();
      {
        std::lock_guard lock(mutex);
        std::erase(serving, socket);
      }
      CloseAnswered(socket, deadline);
    }
  }

  const StatusServerSettings settings;
  const int listening;
  const int wake = ::eventfd(0, EFD_CLOEXEC);
  SnapshotSlot slot;
  Routes routes;
  std::mutex mutex;  // guards queue, serving and stopping
  std::condition_variable ready;
  std::deque<int> queue;
  std::vector<int> serving;  // connections the workers hold
  bool stopping = false;
  std::thread acceptor;
  std::vector<std::thread> workers;
};

StatusServer::StatusServer(StatusServerSettings settings) : settings_(std::move(settings)) {}

StatusServer::~StatusServer() { stop(); }

std::optional<StatusServerReport> StatusServer::start() {
  if (!settings_.port || threads_) return std::nullopt;
  const Listener listener = Listen(settings_.address, *settings_.port);
  if (listener.socket < 0) {
    return StatusServerReport{StatusServerReport::Level::Error,
                              FormatText("Status page not started: cannot listen on %s port %u: %s",
                                         settings_.address.c_str(), unsigned{*settings_.port}, listener.error.c_str())};
  }
  threads_ = std::make_unique<Threads>(settings_, listener.socket);
  threads_->run();
  return StatusServerReport{StatusServerReport::Level::Info,
                            "Status page at " + Url(settings_.address, BoundPort(listener.socket))};
}

void StatusServer::publish(StationSnapshot snapshot) {
  if (threads_) threads_->slot.put(std::make_shared<const Published>(std::move(snapshot)));
}

std::uint16_t StatusServer::port() const { return threads_ ? BoundPort(threads_->listening) : 0; }

void StatusServer::stop() { threads_.reset(); }
