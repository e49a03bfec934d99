// Which Host names the status server answers under.
#include "web/served_hosts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

namespace {

// A Host header's value as received, with any port and surrounding blanks, and whether it is to be
// served.
struct HostCase {
  const char* host;
  bool served;
};

TEST(ServedHosts, AddressesLocalhostAndTheNamesGiven) {
  // The second name has capitals and a final dot, yet spectro.local must match it: case and that
  // dot do not count on either side.
  const ServedHosts hosts({"station.example.org", "Spectro.Local."});
  const HostCase cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.1:18080", true},
      {" 192.168.1.20:80 ", true},
      {"[::1]", true},
      {"[::1]:18080", true},
      {"[fe80::1%25eth0]", false},
      {"::1", false},
      {"[::1", false},
      {"[::1]x", false},
      {"127.1", false},
      {"127.0.0.1:", false},
      {"127.0.0.1:80x", false},
      {"localhost", true},
      {"LOCALHOST.:8080", true},
      {"station.example.org", true},
      {"spectro.local", true},
      {"SPECTRO.LOCAL.:80", true},
      {"attacker.test", false},
      {"localhost.attacker.test", false},
      {"station.example.org.attacker.test", false},
      {"example.org", false},
      {"", false},
      {".", false},
  };
  // The quotes make an empty host or outer blanks visible in a failure.
  for (const HostCase& c : cases) EXPECT_EQ(hosts.serves(c.host), c.served) << "'" << c.host << "'";
}

TEST(ServedHosts, ThisMachinesHostName) {
  // Zero-filled and passed one byte short, so the name ends in a NUL even if it is cut.
  char name[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  EXPECT_TRUE(ServedHosts::WithThisMachine({}).serves(std::string(name) + ":18080"));
  EXPECT_FALSE(ServedHosts({}).serves(std::string(name) + "x"));
}

}  // namespace
