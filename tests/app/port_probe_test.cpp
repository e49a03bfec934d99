// A port another program listens on is not free; one nobody holds is, and
// the probe leaves it so.
#include "app/port_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A socket listening on 127.0.0.1, on a port the kernel chose.
struct Listening {
  Listening() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(socket, 1) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
  }
  ~Listening() { ::close(socket); }
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
};

TEST(PortProbe, APortHeldIsNotFreeAndIsAgainOnceLetGo) {
  std::uint16_t port = 0;
  {
    Listening held;
    ASSERT_NE(held.port, 0);
    port = held.port;
    EXPECT_NE(BindRefusal("127.0.0.1", port), "");
    EXPECT_EQ(FirstFreePort("127.0.0.1", port, 1), std::nullopt);
  }
  EXPECT_EQ(BindRefusal("127.0.0.1", port), "");
  EXPECT_EQ(FirstFreePort("127.0.0.1", port, 1), port);
  EXPECT_EQ(FirstFreePort("127.0.0.1", port, 1), port) << "the probe let the port go";
  EXPECT_EQ(BindRefusal("localhost", port), "not a numeric address");
}

}  // namespace
