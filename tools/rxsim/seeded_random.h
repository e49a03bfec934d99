#pragma once
// Seeded values that are pure functions of their inputs, so the simulated
// sky is the same whenever and however often it is asked.
#include <cstdint>

// A well-mixed 64-bit value (splitmix64 finaliser).
inline std::uint64_t Mix(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15ull;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
  return value ^ (value >> 31);
}

// [0, 1)
inline double Uniform(std::uint64_t value) { return static_cast<double>(Mix(value) >> 11) * 0x1.0p-53; }

inline std::uint64_t Key(std::uint32_t seed, std::uint64_t a, std::uint64_t b) {
  return Mix(Mix(std::uint64_t{seed} ^ (a * 0x632BE59BD9B4E019ull)) ^ b);
}
