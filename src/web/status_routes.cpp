#include "web/status_routes.h"

#include <httplib.h>

#include <cctype>
#include <cstring>

#include "base/format_text.h"
#include "web/picture_file.h"
#include "web/status_json.h"
#include "web/status_page.h"

namespace {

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
  // No route asks who asks, and nothing is logged per request: the
  // addresses are left unknown rather than asked of the kernel each time.
  void get_remote_ip_and_port(std::string&, int&) const override {}
  void get_local_ip_and_port(std::string&, int&) const override {}
  socket_t socket() const override { return socket_; }

 private:
  int socket_;
  std::string_view request_;
  std::string& answer_;
};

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

}  // namespace

// The request parser, the routes and the response writer of the HTTP library,
// run on a connection the server accepted itself.
class StatusRoutes::Parser final : public httplib::Server {
 public:
  Parser(const ServedHosts& hosts, std::size_t maxPictureBytes) : hosts_(hosts), maxPictureBytes_(maxPictureBytes) {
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
      response.set_content(serving_->page(), "text/html; charset=utf-8");
    });
    Get("/status.json", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(serving_->json(), "application/json");
    });
    Get("/metrics", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(serving_->snapshot().metrics, "text/plain; version=0.0.4; charset=utf-8");
    });
    Get(R"(/pictures/([^/]+))", [this](const httplib::Request& request, httplib::Response& response) {
      servePicture(request.matches[1].str(), response);
    });
  }

  // The answer to `request`, the bytes a connection on `socket` has sent, from `published`.
  std::string answer(const PublishedStatus& published, std::string_view request, int socket) {
    std::string answer;
    BufferedExchange exchange(socket, request, answer);
    bool closed = true;
    serving_ = &published;
    process_request(exchange, true, closed, TakeAbsoluteForm);
    serving_ = nullptr;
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
    PictureFile picture = ReadListedPicture(serving_->snapshot(), name, maxPictureBytes_);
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

  const ServedHosts& hosts_;
  std::size_t maxPictureBytes_;
  const PublishedStatus* serving_ = nullptr;  // while a request is answered
};

const std::string& PublishedStatus::json() const {
  std::call_once(jsonMade_, [this] { json_ = StatusJson(snapshot_); });
  return json_;
}

const std::string& PublishedStatus::page() const {
  std::call_once(pageMade_, [this] { page_ = StatusPageAround(json()); });
  return page_;
}

StatusRoutes::StatusRoutes(ServedHosts hosts, std::size_t maxPictureBytes)
    : hosts_(std::move(hosts)), parser_(std::make_unique<Parser>(hosts_, maxPictureBytes)) {}

StatusRoutes::~StatusRoutes() = default;

std::shared_ptr<const std::string> StatusRoutes::answer(const PublishedStatus& published, std::string_view request,
                                                        int socket) {
  if (const std::optional<PlainRequest> plain = ReadPlainRequest(request); plain && hosts_.serves(plain->host)) {
    return published.plainAnswer(*plain, [&] { return parsedAnswer(published, request, socket); });
  }
  return std::make_shared<const std::string>(parsedAnswer(published, request, socket));
}

std::string StatusRoutes::parsedAnswer(const PublishedStatus& published, std::string_view request, int socket) {
  return parser_->answer(published, request, socket);
}
