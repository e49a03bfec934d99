#pragma once
// Which names a request may give as its Host and be answered. A web page in
// the operator's browser can reach the status server only under a name the
// page's own site controls (a name rebound to 127.0.0.1); such a name is none
// of these, so the browser never hands the page what the server answers:
// - an IP literal (an IPv4 address in dotted form, an IPv6 one in brackets),
// - "localhost",
// - the names given (this machine's host name, the station's [httpnames]),
// each with or without a port, in any case, with or without a final dot.
//
// A value, built once and then only read; any thread may ask it.
#include <string>
#include <string_view>
#include <vector>

class ServedHosts {
 public:
  explicit ServedHosts(std::vector<std::string> names);

  // The names given and this machine's host name.
  static ServedHosts WithThisMachine(std::vector<std::string> names);

  // Whether `host`, a Host header's value (or the authority of a target in
  // absolute form), is one of the served names.
  bool serves(std::string_view host) const;

 private:
  std::vector<std::string> names_;  // lower case, without a final dot
};
