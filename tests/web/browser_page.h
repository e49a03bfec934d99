#pragma once
// A page opened in Debian's headless Chromium, driven over its DevTools pipe
// (file descriptors 3 and 4 of the browser, one JSON message each, ended by a
// NUL byte): the page is shown at a given window width, as a phone or a
// desktop shows it, and a script expression is evaluated in it, so a test can
// measure the laid-out page (how wide it is, what it says) as a user sees it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/json_value.h"
#include "web/status_json.h"

class BrowserPage {
 public:
  static constexpr char kBrowser[] = "/usr/bin/chromium";
  static constexpr std::size_t kMaxMessageBytes = 16 << 20;

  // Starts the browser with `profile` as its own folder; ok() is false when it is not installed or does not start.
  explicit BrowserPage(const std::filesystem::path& profile) {
    if (!std::filesystem::exists(kBrowser)) return;
    int toBrowser[2], fromBrowser[2];
    if (::pipe2(toBrowser, O_CLOEXEC) != 0 || ::pipe2(fromBrowser, O_CLOEXEC) != 0) return;
    const std::string profileOption = "--user-data-dir=" + profile.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Above 4 first, so that placing them at 3 and 4 never closes one another.
      const int in = ::fcntl(toBrowser[0], F_DUPFD, 10), out = ::fcntl(fromBrowser[1], F_DUPFD, 10);
      ::dup2(in, 3);
      ::dup2(out, 4);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(kBrowser, kBrowser, "--headless", "--disable-gpu", "--no-sandbox", "--no-first-run",
              "--remote-debugging-pipe", profileOption.c_str(), "about:blank", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(toBrowser[0]);
    ::close(fromBrowser[1]);
    toBrowser_ = toBrowser[1];
    fromBrowser_ = fromBrowser[0];
    const std::optional<JsonValue> target = call("Target.createTarget", R"({"url":"about:blank"})", false);
    const JsonValue* id = target ? target->member("targetId") : nullptr;
    if (id == nullptr || id->string() == nullptr) return;
    const std::optional<JsonValue> attached =
        call("Target.attachToTarget", "{\"targetId\":" + JsonString(*id->string()) + ",\"flatten\":true}", false);
    const JsonValue* session = attached ? attached->member("sessionId") : nullptr;
    if (session != nullptr && session->string() != nullptr) session_ = *session->string();
  }
  ~BrowserPage() {
    if (toBrowser_ >= 0) ::close(toBrowser_);
    if (fromBrowser_ >= 0) ::close(fromBrowser_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  BrowserPage(const BrowserPage&) = delete;
  BrowserPage& operator=(const BrowserPage&) = delete;

  bool ok() const { return !session_.empty(); }

  // Shows `url` in a window `width` px wide (a phone's below 600), and waits
  // until `ready` (an expression) is true; false when it never is.
  bool open(const std::string& url, int width, int height, const std::string& ready) {
    const bool phone = width < 600;
    call("Emulation.setDeviceMetricsOverride",
         "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) +
             ",\"deviceScaleFactor\":1,\"mobile\":" + (phone ? "true" : "false") + "}");
    if (!call("Page.navigate", "{\"url\":" + JsonString(url) + "}")) return false;
    return waitFor("document.readyState == 'complete' && (" + ready + ")", std::chrono::seconds(30));
  }

  // Whether `condition` (an expression) came true within `limit`.
  bool waitFor(const std::string& condition, std::chrono::seconds limit) {
    for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
      if (evaluate("String(!!(" + condition + "))") == "true") return true;
    }
    return false;
  }

  // The value of `expression` (which gives a string) in the page; nothing when it fails.
  std::optional<std::string> evaluate(const std::string& expression) {
    const std::optional<JsonValue> answer =
        call("Runtime.evaluate", "{\"expression\":" + JsonString(expression) + ",\"returnByValue\":true}");
    const JsonValue* result = answer ? answer->member("result") : nullptr;
    const JsonValue* value = result ? result->member("value") : nullptr;
    if (value == nullptr || value->string() == nullptr) return std::nullopt;
    return *value->string();
  }

 private:
  // Sends one command (to the page's session unless `toPage` is false) and
  // waits at most 20 s for its answer; its "result", or nothing.
  std::optional<JsonValue> call(const std::string& method, const std::string& params, bool toPage = true) {
    if (toBrowser_ < 0) return std::nullopt;
    const int id = ++lastId_;
    std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + JsonString(method) +
                          ",\"params\":" + params + (toPage ? ",\"sessionId\":" + JsonString(session_) : "") + "}";
    message.push_back('\0');
    for (std::size_t sent = 0; sent < message.size();) {
      const ssize_t count = ::write(toBrowser_, message.data() + sent, message.size() - sent);
      if (count <= 0) return std::nullopt;
      sent += static_cast<std::size_t>(count);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      for (std::size_t nul; (nul = buffer_.find('\0')) != std::string::npos;) {
        const std::optional<JsonValue> reply = JsonValue::Parse(std::string_view(buffer_).substr(0, nul));
        buffer_.erase(0, nul + 1);
        const JsonValue* replyId = reply ? reply->member("id") : nullptr;
        if (replyId == nullptr || replyId->number() != id) continue;  // an event, or an older answer
        const JsonValue* result = reply->member("result");
        return result ? std::optional<JsonValue>(*result) : std::nullopt;
      }
      pollfd watched{fromBrowser_, POLLIN, 0};
      if (::poll(&watched, 1, 200) <= 0) continue;
      char chunk[65536];
      const ssize_t count = ::read(fromBrowser_, chunk, sizeof chunk);
      if (count <= 0 || buffer_.size() + static_cast<std::size_t>(count) > kMaxMessageBytes) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
    return std::nullopt;
  }

  pid_t pid_ = -1;
  int toBrowser_ = -1, fromBrowser_ = -1;
  int lastId_ = 0;
  std::string session_;
  std::string buffer_;
};
