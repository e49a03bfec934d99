#pragma once
// Puts things that are no plain files at a name, as a hostile or careless
// user could: a Unix socket, a FIFO in place of a file.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

// A Unix socket bound at `name`; its name stays once the socket is closed.
inline void MakeSocketAt(const std::filesystem::path& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << name;
  ::close(fd);
}

// A FIFO in place of whatever stood at `name`.
inline void ReplaceWithFifo(const std::filesystem::path& name) {
  std::filesystem::remove(name);
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0) << name;
}
