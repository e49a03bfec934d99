#pragma once
// The simulated receiver's behaviour on the serial line: it takes the
// station's command bytes and says what the receiver would answer, when.
//
// No I/O and no clock: the caller passes the time (seconds since the
// simulator started) with every step, so pacing and fault scripts are tested
// without waiting. One thread drives it.
//
// Replies to commands that arrive during a sample stream wait for the end of
// the current sweep, as the receiver answers between sweeps; so does the
// stream's end after "GD". The reset banner interrupts at once.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "rxsim/scene.h"
#include "rxsim/signal_model.h"

struct SimulatorSettings {
  std::uint32_t seed = 1;
  int channelsPerSweep = 200;           // until an "L" command
  double sweepsPerSecond = 4.0;         // while no clock divider is in force
  double overviewSeconds = 45.0;        // duration of the full-band overview
  double secondsOfDayAtStart = 43200;   // signal model time when the simulator starts
  bool silent = false;                  // never answers anything
  std::optional<double> resetBannerAfter;  // s after start: announce a receiver restart
  bool chargePump = false;              // report a charge-pump tuner (8-bit samples)
  bool firmwareV18 = false;             // report firmware V1.8 (36.13 MHz intermediate frequency)
  unsigned overRangeEvery = 0;          // every Nth sample at 0x0400 or more; 0 = never
  unsigned garbageEvery = 0;            // a stray byte after every Nth sample; 0 = never
  std::optional<double> stallAfter;     // s after start: the receiver stops talking ...
  double stallSeconds = 15.0;           // ... for this long, then goes on where it stopped
  std::shared_ptr<const Scene> scene;   // in place of the usual bursts; null: those
  // The fault times (stallAfter, and the transport's unplug) count from the
  // start of the first measurement ("GE") instead of the simulator's start,
  // so a fault comes while the station measures however slowly it started.
  bool faultsFromMeasurement = false;
};

// Told about everything that crosses the line, for the recording files.
class SimulatorRecorder {
 public:
  virtual ~SimulatorRecorder() = default;
  virtual void received(std::string_view bytes) = 0;
  virtual void sentText(std::string_view bytes) = 0;  // prompts, lines, "&"
  virtual void sweepStarted(std::uint64_t sweep, int channels) = 0;
  virtual void sampleSent(std::uint64_t sweep, int channel, std::uint16_t value) = 0;
};

class ReceiverSimulator {
 public:
  static constexpr char kStx = '\x02';
  static constexpr char kGarbageByte = 'Z';      // neither a hex digit nor a control byte
  static constexpr int kOverviewSteps = 13200;
  static constexpr const char* kResetBanner = "$CRX:Mervane receiver restarted\r\n";

  explicit ReceiverSimulator(SimulatorSettings settings, SimulatorRecorder* recorder = nullptr);

  // Advances to `now`, then takes the station's `received` bytes. Returns
  // what the receiver sends meanwhile, in order.
  std::string step(double now, std::string_view received = {});

  bool streaming() const { return stream_.has_value(); }
  bool overviewRunning() const { return overview_.has_value(); }
  // Samples per second the next "GE" would stream at.
  double sampleRate() const;
  // When the fault times count from (s since the simulator's start); nothing
  // while they count from a first measurement that has not begun.
  std::optional<double> faultOrigin() const;

 private:
  struct Stream {
    double start;       // s
    double rate;        // samples per second
    int channels;
    std::uint64_t samplesSent = 0;
    int positionInSweep = 0;
    bool stopRequested = false;
    bool endWithEot = false;
  };
  struct Overview {
    double start;  // s
    int stepsSent = 0;
  };

  bool stalled(double now, std::string_view received, std::string& out);
  void emitUntil(double now, std::string& out);
  void emitOverviewLines(double now);
  void emitSample(std::string& out);
  void flushReplies(std::string& out);
  void handleCommand(std::string_view command, double now);
  void restart();
  double channelFrequencyMHz(int position, int channels) const;
  double intermediateFrequencyMHz() const { return settings_.firmwareV18 ? 36.13 : 37.7; }

  SimulatorSettings settings_;
  SimulatorRecorder* recorder_;
  SignalModel model_;
  std::string commandText_;  // bytes of the command being received
  std::string replies_;      // waiting for the end of the current sweep
  bool resetAnnounced_ = false;
  bool stallBegun_ = false;
  bool stallOver_ = false;
  std::string inputDuringStall_;  // taken in when the stall is over
  std::optional<Stream> stream_;
  std::optional<Overview> overview_;
  std::optional<double> firstStreamStart_;  // s, of the first "GE"
  std::uint64_t sweepsStarted_ = 0;
  std::uint64_t samplesTotal_ = 0;  // counts for the fault options
  // Receiver settings from the station's commands.
  int channelsPerSweep_;
  std::optional<std::uint32_t> gsDivider_, gaDivider_, clockSource_;
  std::uint32_t lastDividerSource_ = 0;  // 1 after "GS", 2 after "GA", 0 before either
  std::map<int, double> channelMHz_;  // channel number (from 1) -> tuned frequency
};
