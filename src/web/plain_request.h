#pragma once
// A request for one of the status documents in its plainest form, which the
// status server answers with the bytes it made once for the snapshot instead
// of handing the request to the request parser:
//   "GET" or "HEAD", the document's path exactly, "HTTP/1.1", CRLF;
//   header lines "Name: value" (or "Name:value"), each ending in CRLF, of the
//   names browsers, monitors and scripts commonly send, exactly one of them
//   Host, no value empty, none with a percent sign, a tab, a control byte or
//   space at either end;
//   the blank line, and nothing after it.
// Anything else (another name, a second Host, a query, a bare LF, a folded
// line, a body announced, more bytes behind the head, ...) is not plain: it
// goes to the request parser, and the answer to a plain request must equal
// the parser's answer to it.
//
// A pure function: any thread.
#include <optional>
#include <string_view>

struct PlainRequest {
  enum class Document { Page, Json, Metrics };  // "/", "/status.json", "/metrics"
  Document document = Document::Page;
  bool headOnly = false;  // HEAD: the answer's head alone
  std::string_view host;  // the Host header's value, within the bytes read
};

// The path a document is asked for under: "/", "/status.json", "/metrics".
std::string_view PathOf(PlainRequest::Document document);

// `received`, the bytes a connection has sent, as a plain request; nothing
// when it is not one.
std::optional<PlainRequest> ReadPlainRequest(std::string_view received);
