#pragma once
// Whether the status page could listen on a TCP port, found by binding it for
// a moment (never listening) as a listening server binds: a port that only
// lingers from an old connection counts as free. Any thread.
#include <cstdint>
#include <optional>
#include <string>

// Why `address` (numeric) : `port` cannot be bound now; empty when it can.
std::string BindRefusal(const std::string& address, std::uint16_t port);

// The first port from `first` on, of `count`, that `address` can bind now.
std::optional<std::uint16_t> FirstFreePort(const std::string& address, std::uint16_t first, unsigned count);
