#pragma once
// What the receiver simulator is given and what it says it sent, for the
// end-to-end recordings: a frequency program of evenly spaced channels, and
// the display byte of every sample in its --record-samples file.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A frequency program of `channels` channels from 45 MHz up, 55 MHz apart.
inline std::string EvenlySpacedProgram(int channels, int sweepsPerSecond) {
  std::string text = "[number_of_measurements_per_sweep]=" + std::to_string(channels) +
                     "\n[number_of_sweeps_per_second]=" + std::to_string(sweepsPerSecond) + "\n";
  for (int k = 1; k <= channels; ++k) {
    char line[40];
    std::snprintf(line, sizeof line, "[%04d]=%.3f,0\n", k, 45.0 + 55.0 * (k - 1));
    text += line;
  }
  return text;
}

// The display byte of every sample the simulator sent, in the order sent.
inline std::vector<std::uint8_t> SentDisplayBytes(const std::filesystem::path& record) {
  std::vector<std::uint8_t> bytes;
  std::ifstream in(record);
  unsigned long long sweep;
  unsigned channel, value;
  while (in >> sweep >> channel >> value) bytes.push_back(static_cast<std::uint8_t>(value / 4 % 256));
  return bytes;
}
