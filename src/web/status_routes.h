#pragma once
// What the status server answers, from one published snapshot: "/" (the
// status page), "/status.json", "/metrics" and "/pictures/<name>". Requests
// are read by the HTTP library's request parser and answered by its response
// writer, except plain requests (see ReadPlainRequest), which are answered
// with the answer kept in the snapshot for their document; that answer is
// the parser's answer to the first plain request for it, made once.
//
// Only GET and HEAD are served (others 405), and only under a served Host
// name (others 421, see ServedHosts); a target in absolute form
// ("http://host:port/path") is served as its path, its authority taken for
// the Host. Answers go uncompressed and close their connection.
//
// The server's thread alone uses the routes; a published snapshot may be
// read by any thread.
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "web/plain_request.h"
#include "web/served_hosts.h"
#include "web/station_snapshot.h"

// One published snapshot with what is served of it, each made when first
// asked for and kept: a snapshot costs one rendering of each, however many
// clients ask.
class PublishedStatus {
 public:
  explicit PublishedStatus(StationSnapshot snapshot) : snapshot_(std::move(snapshot)) {}
  const StationSnapshot& snapshot() const { return snapshot_; }
  const std::string& json() const;
  const std::string& page() const;
  // The whole answer kept for plain requests like `request`, made by `make` when first asked for.
  template <typename Make>
  const std::shared_ptr<const std::string>& plainAnswer(const PlainRequest& request, Make make) const {
    const std::size_t index = static_cast<std::size_t>(request.document) * 2 + (request.headOnly ? 1 : 0);
    std::call_once(plainAnswersMade_[index], [&] { plainAnswers_[index] = std::make_shared<const std::string>(make()); });
    return plainAnswers_[index];
  }

 private:
  static constexpr std::size_t kPlainAnswers = 6;  // GET and HEAD of each document
  const StationSnapshot snapshot_;
  mutable std::once_flag jsonMade_, pageMade_;
  mutable std::string json_, page_;
  mutable std::array<std::once_flag, kPlainAnswers> plainAnswersMade_;
  mutable std::array<std::shared_ptr<const std::string>, kPlainAnswers> plainAnswers_;
};

class StatusRoutes {
 public:
  StatusRoutes(ServedHosts hosts, std::size_t maxPictureBytes);
  ~StatusRoutes();
  StatusRoutes(const StatusRoutes&) = delete;
  StatusRoutes& operator=(const StatusRoutes&) = delete;

  // The answer to `request`, the bytes a connection on `socket` has sent,
  // from `published`.
  std::shared_ptr<const std::string> answer(const PublishedStatus& published, std::string_view request, int socket);
  // The request parser's answer to `request`, whatever it is.
  std::string parsedAnswer(const PublishedStatus& published, std::string_view request, int socket);

 private:
  class Parser;
  const ServedHosts hosts_;
  std::unique_ptr<Parser> parser_;
};
