/*
 * Decides whether a Host value is served by reducing it to a bare address or name. Names are
 * brought to one form, lower case without a final dot, both when stored and when asked, so an
 * exact search suffices. Address literals are recognised by parsing and need no entry in the list.
 */
#include "web/served_hosts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

std::string_view WithoutFinalDot(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  return name;
}

bool IsPort(std::string_view text) {
  // At least one digit is needed, so "localhost:" with nothing after the colon is refused.
  return !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsAddress(int family, std::string_view text) {
  if (text.size() >= INET6_ADDRSTRLEN) return false;
  // inet_pton needs a terminated string, which a view does not promise; the in6_addr is large
  // enough for either family's result.
  const std::string address(text);
  in6_addr bytes{};
  return ::inet_pton(family, address.c_str(), &bytes) == 1;
}

}  // namespace

ServedHosts::ServedHosts(std::vector<std::string> names) {
  names_.push_back("localhost");
  for (const std::string& name : names) {
    if (!WithoutFinalDot(name).empty()) names_.push_back(Lower(WithoutFinalDot(name)));
  }
}

ServedHosts ServedHosts::WithThisMachine(std::vector<std::string> names) {
  char hostName[HOST_NAME_MAX + 1] = {};
  // The last byte is kept out of the call and stays zero, so even a truncated name is terminated.
  if (::gethostname(hostName, sizeof hostName - 1) == 0) names.emplace_back(hostName);
  return ServedHosts(std::move(names));
}

bool ServedHosts::serves(std::string_view host) const {
  while (!host.empty() && (host.front() == ' ' || host.front() == '\t')) host.remove_prefix(1);
  while (!host.empty() && (host.back() == ' ' || host.back() == '\t')) host.remove_suffix(1);
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = host.substr(close + 1);
    // For "[::1]:8080", `close` is 4, `rest` is ":8080" and the address tested is "::1".
    return (rest.empty() || (rest.front() == ':' && IsPort(rest.substr(1)))) &&
           IsAddress(AF_INET6, host.substr(1, close - 1));
  }
  const std::size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    // An IPv6 address without brackets ends here: "::1" splits at its first colon and ":1" is no
    // port.
    if (!IsPort(host.substr(colon + 1))) return false;
    host = host.substr(0, colon);
  }
  if (IsAddress(AF_INET, host)) return true;
  const std::string name = Lower(WithoutFinalDot(host));
  return !name.empty() && std::find(names_.begin(), names_.end(), name) != names_.end();
}
