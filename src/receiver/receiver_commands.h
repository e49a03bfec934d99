#pragma once
// The texts the station sends to the receiver. Every command is printable
// ASCII ending in one carriage return; integers are formatted as unsigned
// 32-bit numbers, so -1 goes out as 4294967295.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/command_sink.h"

namespace command {
inline constexpr std::string_view kQuerySupply = "U2\r";
inline constexpr std::string_view kQueryU4 = "U4\r";
inline constexpr std::string_view kQueryU6 = "U6\r";
inline constexpr std::string_view kReceiverOn = "S1\r";
inline constexpr std::string_view kReceiverOff = "S0\r";
inline constexpr std::string_view kEnableTransfer = "GE\r";
inline constexpr std::string_view kDisableTransfer = "GD\r";
// The spectral overview, in the order it is sent.
inline constexpr std::string_view kOverview[] = {"T0\r", "M2\r", "%5\r", "F0045.0\r", "L13200\r", "P2\r"};
}  // namespace command

// "FS%02u%02u\r" with the low 8 bits of the focus code c, then c - 1.
std::string FocusCommand(std::uint32_t focuscode);
// "L%u\r"
std::string SweepLengthCommand(std::int32_t channelsPerSweep);
// "O%03u\r"
std::string GainCommand(std::uint32_t agclevel);
// "FE%u,%03u,%03u,%03u,%03u\r"
std::string ChannelDownloadCommand(int channel, unsigned high, unsigned low, unsigned control, unsigned band);

// What the receiver needs to know about the sweep in force.
struct SweepParameters {
  std::uint32_t agclevel = 100;
  std::int32_t channelsPerSweep = 1;
  std::int32_t sweepsPerSecond = 1;
  std::uint32_t clocksource = 0;
};

// The parameter sequence: D0, ?, gain, sweep length, clock divider (GS for
// clock source 1, GA for 2, none otherwise), clock source, F0045.0, ?.
std::vector<std::string> ParameteriseCommands(const SweepParameters& parameters);
void Parameterise(CommandSink& sink, const SweepParameters& parameters);
