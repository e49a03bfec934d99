/*
 * Matches a request head against one fixed form in a single pass, copying none of its text. The
 * request line picks the document and the method, then each header line is cut off the front of
 * the received view until the blank line remains. The first mismatch gives up with an empty
 * result, an incomplete head included. The returned host is a view into the caller's bytes, which
 * must outlive it.
 */
#include "web/plain_request.h"

#include <array>
#include <cctype>

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The header names a plain request may carry, in lower case: none of them
// changes what the documents' answers hold.
constexpr std::array<std::string_view, 20> kPlainNames = {
    "host",           "user-agent",       "accept",          "accept-encoding",
    "accept-language", "connection",      "cache-control",   "pragma",
    "referer",        "dnt",              "priority",        "upgrade-insecure-requests",
    "sec-fetch-site", "sec-fetch-mode",   "sec-fetch-dest",  "sec-fetch-user",
    "sec-ch-ua",      "sec-ch-ua-mobile", "sec-ch-ua-platform",
    "x-prometheus-scrape-timeout-seconds"};

// `lower` must already be in lower case, since only `text` is folded. The cast keeps bytes above
// 127 from reaching std::tolower as negative values, which is undefined.
bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) return false;
  }
  return true;
}

bool IsPlainName(std::string_view name) {
  for (const std::string_view plain : kPlainNames) {
    if (EqualsIgnoringCase(name, plain)) return true;
  }
  return false;
}

// Printable ASCII and inner spaces; no percent sign, which the parser would decode.
bool IsPlainValue(std::string_view value) {
  if (value.empty() || value.front() == ' ' || value.back() == ' ') return false;
  for (const char c : value) {
    // Bytes above 127 are refused whether char is signed (they fall below ' ') or unsigned (they
    // exceed '~').
    if (c < ' ' || c > '~' || c == '%') return false;
  }
  return true;
}

std::optional<PlainRequest> ReadRequestLine(std::string_view line) {
  PlainRequest request;
  if (line.starts_with("GET ")) {
    line.remove_prefix(4);
  } else if (line.starts_with("HEAD ")) {
    line.remove_prefix(5);
    request.headOnly = true;
  } else {
    return std::nullopt;
  }
  constexpr std::string_view kVersion = " HTTP/1.1";
  if (!line.ends_with(kVersion)) return std::nullopt;
  line.remove_suffix(kVersion.size());
  // What is left must equal a path entirely: "GET /metrics HTTP/1.1" leaves "/metrics", while
  // "/metrics?x" matches none.
  for (const auto document :
       {PlainRequest::Document::Page, PlainRequest::Document::Json, PlainRequest::Document::Metrics}) {
    if (line == PathOf(document)) {
      request.document = document;
      return request;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view PathOf(PlainRequest::Document document) {
  switch (document) {
    case PlainRequest::Document::Json:
      return "/status.json";
    case PlainRequest::Document::Metrics:
      return "/metrics";
    case PlainRequest::Document::Page:
      break;
  }
  return "/";
}

std::optional<PlainRequest> ReadPlainRequest(std::string_view received) {
  std::size_t end = received.find(kLineEnd);
  if (end == std::string_view::npos) return std::nullopt;
  std::optional<PlainRequest> request = ReadRequestLine(received.substr(0, end));
  if (!request) return std::nullopt;
  received.remove_prefix(end + kLineEnd.size());
  int hosts = 0;
  // Each pass takes one header line; the head holds fewer lines than bytes.
  while ((end = received.find(kLineEnd)) != std::string_view::npos && end > 0) {
    const std::string_view line = received.substr(0, end);
    received.remove_prefix(end + kLineEnd.size());
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    // Only one space is dropped, so a second one stays at the front and IsPlainValue refuses the
    // value.
    if (value.starts_with(' ')) value.remove_prefix(1);
    if (!IsPlainName(name) || !IsPlainValue(value)) return std::nullopt;
    if (EqualsIgnoringCase(name, "host")) {
      ++hosts;
      request->host = value;
    }
  }
  // The loop stops with `end` at 0 on the blank line, or at npos when no CRLF is left. Requiring
  // the rest to be exactly one CRLF refuses both a cut-off head and bytes after it.
  if (end != 0 || received != kLineEnd || hosts != 1) return std::nullopt;
  return request;
}
