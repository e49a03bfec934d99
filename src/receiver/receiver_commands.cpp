#include "receiver/receiver_commands.h"

#include <cstdint>

#include "base/format_text.h"

namespace {

// Divider that makes the receiver's sample clock of `clockHz` tick `rate`
// times per second. A rate above the clock gives 0 - 1, which the receiver
// receives as 4294967295, as it always has.
std::uint32_t ClockDivider(std::uint32_t clockHz, std::int64_t rate) {
  return static_cast<std::uint32_t>(clockHz / rate) - 1u;
}

}  // namespace

std::string FocusCommand(std::uint32_t focuscode) {
  const std::uint32_t code = focuscode & 0xFFu;
  return FormatText("FS%02u%02u\r", code, code - 1u);
}

std::string SweepLengthCommand(std::int32_t channelsPerSweep) {
  return FormatText("L%u\r", static_cast<std::uint32_t>(channelsPerSweep));
}

std::string GainCommand(std::uint32_t agclevel) { return FormatText("O%03u\r", agclevel); }

std::string ChannelDownloadCommand(int channel, unsigned high, unsigned low, unsigned control, unsigned band) {
  return FormatText("FE%u,%03u,%03u,%03u,%03u\r", static_cast<unsigned>(channel), high, low, control, band);
}

std::vector<std::string> ParameteriseCommands(const SweepParameters& parameters) {
  constexpr std::uint32_t kInternalClockHz = 86400;  // clock source 1: the receiver's quartz divider base
  constexpr std::uint32_t kExternalClockHz = 500000;  // clock source 2: external reference divider base

  std::vector<std::string> commands;
  commands.emplace_back("D0\r");
  commands.emplace_back("?\r");
  commands.push_back(GainCommand(parameters.agclevel));
  commands.push_back(SweepLengthCommand(parameters.channelsPerSweep));
  // 64-bit so that no product of two 32-bit counts can wrap into a small rate.
  std::int64_t rate = std::int64_t{parameters.channelsPerSweep} * parameters.sweepsPerSecond;
  if (rate < 1) rate = 1;
  if (parameters.clocksource == 1) {
    commands.push_back(FormatText("GS%u\r", ClockDivider(kInternalClockHz, rate)));
  } else if (parameters.clocksource == 2) {
    commands.push_back(FormatText("GA%u\r", ClockDivider(kExternalClockHz, rate)));
  }
  commands.push_back(FormatText("T%u\r", parameters.clocksource));
  commands.push_back(FormatText("F0%05.1f\r", 45.0));
  commands.emplace_back("?\r");
  return commands;
}

void Parameterise(CommandSink& sink, const SweepParameters& parameters) {
  for (const std::string& command : ParameteriseCommands(parameters)) sink.Send(command);
}
