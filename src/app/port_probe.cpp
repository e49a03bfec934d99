/*
 * Tests a TCP port by binding a socket to it and closing that socket at once, and returns the
 * system's error text as the refusal. The port search repeats this test upwards and stops at the
 * first empty refusal. The port is not reserved: another process can take it after the test.
 */
#include "app/port_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string BindRefusal(const std::string& address, std::uint16_t port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
  } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof *v6;
  } else {
    return "not a numeric address";
  }
  const int socket = ::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return std::strerror(errno);
  const int yes = 1;  // as a listening server binds: a port that only lingers from an old connection is free
  ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  const bool bound = ::bind(socket, reinterpret_cast<const sockaddr*>(&storage), length) == 0;
  // Kept before the close, which may overwrite errno.
  const int error = errno;
  ::close(socket);
  return bound ? std::string() : std::strerror(error);
}


std::optional<std::uint16_t> FirstFreePort(const std::string& address, std::uint16_t first, unsigned count) {
  // The sum is formed in unsigned int and so does not wrap at 16 bits: from 65530 with a count of
  // 100, six ports are tried.
  for (unsigned i = 0; i < count && first + i <= 65535; ++i) {
    const auto port = static_cast<std::uint16_t>(first + i);
    if (BindRefusal(address, port).empty()) return port;
  }
  return std::nullopt;
}
