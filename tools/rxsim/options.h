#pragma once
// The simulator's command line.
#include <optional>
#include <string>

#include "rxsim/receiver_simulator.h"

struct SimulatorOptions {
  SimulatorSettings receiver;
  std::string linkPath;              // symlink to the pty; empty = none
  std::optional<double> unplugAfter;  // s after start: hang up the line
  std::optional<double> replugAfter;  // s after the hang-up: a new pty under the same link
  std::string recordPath;            // "RX"/"TX" lines of what crossed the line
  std::string recordSamplesPath;     // "sweep channel value" for every sample sent
  std::string truthPath;             // the scene's events as they were sent
};

// Parses argv; on a bad command line returns nothing and sets `error`
// (`error` stays empty for --help).
std::optional<SimulatorOptions> ParseOptions(int argc, const char* const* argv, std::string& error);
extern const char* const kUsage;
