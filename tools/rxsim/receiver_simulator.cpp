/*
 * Turns the station's command bytes and the passing of time into the bytes a receiver would put on
 * the line. Normally step() sends what fell due by the given time, takes in the commands, then
 * sends again, so a command acts on the state the line had reached. Samples go straight to the
 * output, while prompts, text and overview lines gather in replies_ and leave between sweeps or
 * when no stream runs. Times passed in must not run backwards, as samples and overview lines are
 * counted from their start times.
 */
#include "rxsim/receiver_simulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

constexpr std::size_t kLongestCommand = 64;  // longer input is line noise, not a command
constexpr double kTunerStepMHz = 0.0625;
constexpr double kSupplyVolts = 12.08;

// Needs at least one digit and nothing but digits after the prefix, so "GS" and "GS12x" give
// nothing. Testing the limit after each digit keeps the 64-bit value from overflowing, however
// long the number is.
std::optional<std::uint32_t> NumberAfter(std::string_view command, std::string_view prefix) {
  if (!command.starts_with(prefix) || command.size() == prefix.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : command.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string Line(const char* format, double a, int b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

}  // namespace

// At least one channel, because emitSample() takes the position modulo the channel count.
ReceiverSimulator::ReceiverSimulator(SimulatorSettings settings, SimulatorRecorder* recorder)
    : settings_(settings),
      recorder_(recorder),
      model_(settings.seed, settings.scene),
      channelsPerSweep_(std::max(1, settings.channelsPerSweep)) {}

// "GS107" gives 86400 / 108 = 800 samples per second, the same as the default 4 sweeps of 200
// channels. A "T" that names another source, or one whose divider has not come, falls back to the
// configured sweep rate.
double ReceiverSimulator::sampleRate() const {
  // The station sends a divider, then selects its clock with "T"; before any
  // "T" the last divider received is in force.
  const std::uint32_t source = clockSource_.value_or(lastDividerSource_);
  if (source == 1 && gsDivider_) return 86400.0 / (static_cast<double>(*gsDivider_) + 1.0);
  if (source == 2 && gaDivider_) return 500000.0 / (static_cast<double>(*gaDivider_) + 1.0);
  return settings_.sweepsPerSecond * channelsPerSweep_;
}

std::string ReceiverSimulator::step(double now, std::string_view received) {
  std::string out;
  if (settings_.silent) {
    if (!received.empty() && recorder_) recorder_->received(received);
    return out;
  }
  if (stalled(now, received, out)) return out;
  // Held-back bytes go first, so a command split across the end of the stall is joined in order.
  // They were recorded on arrival, so only the new bytes are recorded below.
  const std::string input = std::exchange(inputDuringStall_, std::string()) + std::string(received);
  emitUntil(now, out);
  if (!received.empty() && recorder_) recorder_->received(received);
  for (const char byte : input) {
    if (byte == '\r' || byte == '\n') {
      // The empty text between '\r' and '\n' is skipped, so the pair ends one command. An
      // unfinished command stays in commandText_ for the next step.
      if (!commandText_.empty()) handleCommand(commandText_, now);
      commandText_.clear();
    } else if (commandText_.size() < kLongestCommand) {
      commandText_ += byte;
    }
  }
  emitUntil(now, out);
  return out;
}

// A stalled receiver (busy, or its firmware stuck for a while) sends
// nothing and takes in commands only when it is back; it then goes on where
// it stopped, its sweeps and overview delayed by the stall, so no sample is
// lost.
std::optional<double> ReceiverSimulator::faultOrigin() const {
  return settings_.faultsFromMeasurement ? firstStreamStart_ : std::optional<double>(0.0);
}

// With stallAfter 10 and stallSeconds 15, counted from 0, the line is quiet from 10 s to 25 s, and
// a sample due at 10.5 s goes out at 25.5 s. The stall happens once; a single late step may pass
// through both its beginning and its end.
bool ReceiverSimulator::stalled(double now, std::string_view received, std::string& out) {
  const std::optional<double> origin = faultOrigin();
  if (!settings_.stallAfter || !origin || stallOver_) return false;
  const double stallAt = *origin + *settings_.stallAfter;
  if (now < stallAt) return false;
  if (!stallBegun_) {
    stallBegun_ = true;
    emitUntil(stallAt, out);
  }
  if (now < stallAt + settings_.stallSeconds) {
    if (!received.empty() && recorder_) recorder_->received(received);
    inputDuringStall_ += received;
    return true;
  }
  stallOver_ = true;
  // Without this shift all the samples of the stall would be due at once.
  if (stream_) stream_->start += settings_.stallSeconds;
  if (overview_) overview_->start += settings_.stallSeconds;
  return false;
}

void ReceiverSimulator::emitUntil(double now, std::string& out) {
  if (settings_.resetBannerAfter && !resetAnnounced_ && now >= *settings_.resetBannerAfter) {
    // Set before the nested call, which would otherwise meet the same condition and recurse
    // without end.
    resetAnnounced_ = true;
    emitUntil(*settings_.resetBannerAfter, out);
    out += kResetBanner;
    if (recorder_) recorder_->sentText(kResetBanner);
    restart();
  }
  emitOverviewLines(now);
  while (stream_) {
    // A stop request takes effect only here, so the sweep in progress is completed and waiting
    // replies go out ahead of "&".
    if (stream_->positionInSweep == 0) {
      flushReplies(out);
      if (stream_->stopRequested) {
        const bool eot = stream_->endWithEot;
        stream_.reset();
        if (eot) {
          out += '&';
          if (recorder_) recorder_->sentText("&");
        }
        break;
      }
    }
    // At 800 samples per second, 200 are due 0.25 s after the start. Counting from the start, not
    // from the last call, keeps the pace exact however unevenly step() is called.
    const auto due = static_cast<std::uint64_t>(std::floor((now - stream_->start) * stream_->rate));
    if (stream_->samplesSent >= due) break;
    emitSample(out);
  }
  if (!stream_) flushReplies(out);
}

void ReceiverSimulator::emitOverviewLines(double now) {
  if (!overview_) return;
  const double stepSeconds = settings_.overviewSeconds / kOverviewSteps;
  while (overview_->stepsSent < kOverviewSteps &&
         overview_->start + (overview_->stepsSent + 1) * stepSeconds <= now) {
    const int index = overview_->stepsSent++;
    const double frequency =
        SignalModel::kBandLowMHz +
        index * (SignalModel::kBandHighMHz - SignalModel::kBandLowMHz) / (kOverviewSteps - 1);
    const double seconds = settings_.secondsOfDayAtStart + overview_->start + (index + 1) * stepSeconds;
    // The detector's voltage: about 0.3 … 1.5 V over the raw range.
    const int millivolts = 300 + static_cast<int>(1.2 * model_.sample(frequency, seconds));
    replies_ += Line("$CRX:%7.3f,%d\r\n", frequency, millivolts);
  }
  if (overview_->stepsSent == kOverviewSteps) overview_.reset();
}

void ReceiverSimulator::emitSample(std::string& out) {
  Stream& stream = *stream_;
  const int position = stream.positionInSweep;
  if (position == 0) {
    out += kStx;
    // Sweeps are numbered from 0, and restart() leaves the count alone, so a number stays unique
    // in the records.
    if (recorder_) recorder_->sweepStarted(sweepsStarted_, stream.channels);
    ++sweepsStarted_;
  }
  const double seconds =
      settings_.secondsOfDayAtStart + stream.start + static_cast<double>(stream.samplesSent) / stream.rate;
  std::uint16_t value = model_.sample(channelFrequencyMHz(position, stream.channels), seconds);
  if (settings_.chargePump) value /= 4;  // that tuner's receiver reports 8-bit values
  ++samplesTotal_;
  // Comes after the division, which would bring the value below 0x0400 again: 0x0523 / 4 is
  // 0x0148.
  if (settings_.overRangeEvery && samplesTotal_ % settings_.overRangeEvery == 0) value |= 0x0400;

  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", value);
  out.append(digits, 4);
  if (recorder_) recorder_->sampleSent(sweepsStarted_ - 1, position, value);
  if (settings_.garbageEvery && samplesTotal_ % settings_.garbageEvery == 0) out += kGarbageByte;

  ++stream.samplesSent;
  stream.positionInSweep = (position + 1) % stream.channels;
}

void ReceiverSimulator::flushReplies(std::string& out) {
  if (replies_.empty()) return;
  out += replies_;
  if (recorder_) recorder_->sentText(replies_);
  replies_.clear();
}

// Only queues answers; emitUntil() decides when they leave. Unknown and malformed commands get the
// prompt too.
void ReceiverSimulator::handleCommand(std::string_view command, double now) {
  constexpr std::string_view kPrompt = "]";
  if (command == "?") {
    replies_ += "$CRX:Status: Frequency program ok, " + std::to_string(channelsPerSweep_) + " channels\r\n";
    if (settings_.firmwareV18) replies_ += "$CRX:V1.8\r\n";
    if (settings_.chargePump) replies_ += "$CRX:Tuner CD1316LV ChargePump\r\n";
  } else if (command == "U2") {
    replies_ += Line("$CRX:U2(+12V)=%.2fV\r\n", kSupplyVolts, 0);
  } else if (command == "GE") {
    // The stream keeps the rate and channel count it starts with, so later dividers or an "L"
    // count from the next stream.
    if (!stream_) stream_ = Stream{now, sampleRate(), channelsPerSweep_};
    if (!firstStreamStart_) firstStreamStart_ = now;
  } else if (command == "GD" || command == "S0") {
    if (stream_) {
      stream_->stopRequested = true;
      // Keeps the "&" owed to an earlier "GD" when "S0" follows within the same sweep.
      stream_->endWithEot = stream_->endWithEot || command == "GD";
    } else if (command == "GD") {
      replies_ += '&';
    }
    if (command == "GD") return;  // "&" answers it
  } else if (command == "P2") {
    overview_ = Overview{now};
  } else if (auto n = NumberAfter(command, "GS")) {
    gsDivider_ = *n;
    lastDividerSource_ = 1;
  } else if (auto n = NumberAfter(command, "GA")) {
    gaDivider_ = *n;
    lastDividerSource_ = 2;
  } else if (auto n = NumberAfter(command, "T")) {
    clockSource_ = *n;
  } else if (auto n = NumberAfter(command, "L")) {
    channelsPerSweep_ = static_cast<int>(std::clamp<std::uint32_t>(*n, 1, kOverviewSteps));
  } else if (command.starts_with("FE")) {
    unsigned channel = 0, high = 0, low = 0, control = 0, band = 0;
    const std::string text(command);
    // "FE1,20,0" and two more numbers tune channel 1 to 20 * 256 * 0.0625 = 320 MHz, less 37.7
    // MHz, which is 282.3 MHz. The last two must be present but are not used; with fewer than five
    // the table stays as it was.
    if (std::sscanf(text.c_str(), "FE%u,%u,%u,%u,%u", &channel, &high, &low, &control, &band) == 5) {
      channelMHz_[static_cast<int>(channel)] = (high * 256.0 + low) * kTunerStepMHz - intermediateFrequencyMHz();
    }
  } else if (!(command == "S1" || command == "D0" || command == "U4" || command == "U6" || command == "M2" ||
               command == "%5" || command.starts_with("O") || command.starts_with("F0") ||
               command.starts_with("FS"))) {
    replies_ += "$CRX:Unknown command\r\n";
  }
  replies_ += kPrompt;
}

// Forgets what commands have set, but keeps the sample counts, the fault flags and the first
// stream's start, so neither the banner nor the stall comes twice.
void ReceiverSimulator::restart() {
  stream_.reset();
  overview_.reset();
  replies_.clear();
  commandText_.clear();
  channelsPerSweep_ = std::max(1, settings_.channelsPerSweep);
  gsDivider_.reset();
  gaDivider_.reset();
  clockSource_.reset();
  lastDividerSource_ = 0;
  channelMHz_.clear();
}

// Positions count from 0 and channel numbers from 1. Tuned and untuned channels may mix in one
// sweep.
double ReceiverSimulator::channelFrequencyMHz(int position, int channels) const {
  const auto tuned = channelMHz_.find(position + 1);
  if (tuned != channelMHz_.end()) return tuned->second;
  // Not programmed: spread the sweep evenly over the band.
  if (channels < 2) return SignalModel::kBandLowMHz;
  return SignalModel::kBandLowMHz +
         position * (SignalModel::kBandHighMHz - SignalModel::kBandLowMHz) / (channels - 1);
}
