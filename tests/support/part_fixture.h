#pragma once
// The measurement parts on their own: a state machine that sends into a
// recording sink, and a stream decoder over its own receive ring, program and
// buffers, each reporting to a recorder of its events. No station, no port.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/measurement_state_machine.h"
#include "acquisition/stream_decoder.h"
#include "support/recording_sink.h"
#include "support/recording_window.h"

// Records what the state machine reports, by name, in order.
class RecordingMeasurementEvents : public MeasurementEvents {
 public:
  bool programLoaded() const override { return loaded; }
  bool programLoadPending() const override { return loadPending; }
  void fileStarted() override { events.push_back("file started"); }
  void measurementHalted() override { events.push_back("halted"); }

  bool loaded = true;
  bool loadPending = true;  // without a program, a start waits for one
  std::vector<std::string> events;
};

// Records what the decoder reports, by name, in order; a complete file is
// acknowledged as the station does, so the next sample starts a new one.
class RecordingDecoderEvents : public DecoderEvents {
 public:
  RecordingDecoderEvents(MeasurementBuffers& buffers, MeasurementStateMachine& measurement)
      : buffers_(buffers), measurement_(measurement) {}

  bool programLoaded() const override { return loaded; }
  void promptReceived() override { events.push_back("prompt"); }
  void lineReceived(std::string_view line) override { events.push_back("line " + std::string(line)); }
  void overviewLine(std::string_view, const OverviewStep& step) override {
    events.push_back("overview " + std::to_string(step.amplitude));
  }
  void receiverReset() override { events.push_back("reset"); }
  void receiverFact(ReceiverFact fact) override { events.push_back("fact " + std::to_string(int(fact))); }
  void sweepsComplete() override { events.push_back("sweeps"); }
  void fileProgress() override {}
  void sweepStored() override { ++sweepsStored; }
  void lightcurveRowDue() override {
    events.push_back("lightcurve row");
    if (onLightcurveRow) onLightcurveRow();
  }
  void fileComplete() override {
    events.push_back("file");
    buffers_.StartFile();
    measurement_.FileWritten();
  }
  void endOfTransmission() override { events.push_back("eot"); }
  void restartNeeded() override { events.push_back("restart"); }
  void receiverSilent() override { events.push_back("silent"); }
  void loadMeasured(float) override {}

  int sweepsStored = 0;  // told apart from `events`, which name the rarer reports
  int count(std::string_view name) const {
    int n = 0;
    for (const std::string& event : events) n += event == name;
    return n;
  }

  bool loaded = true;
  std::vector<std::string> events;
  std::function<void()> onLightcurveRow;

 private:
  MeasurementBuffers& buffers_;
  MeasurementStateMachine& measurement_;
};

// A state machine and a decoder sharing one program, settings and buffers.
struct MeasurementParts {
  MeasurementParts() { live.Allocate(); }

  // One state-machine pass.
  void step() { measurement.Step(); }
  // Start, until samples are stored.
  void startMeasuring() {
    measurement.RequestStart();
    while (!measurement.isAcquiring()) step();
  }
  // Hands `bytes` to the decoder: as much as the ring takes, then a pass, until all are through.
  void receive(std::string_view bytes) {
    do {
      bytes.remove_prefix(ring.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
      decoder.DecodeReceiveRing(0.0, LinkFacts{});
    } while (!bytes.empty());
  }
  // Host messages logged so far, without their time.
  std::vector<std::string> logged() const { return window.memoTexts(); }

  SettingsSnapshot settings;
  OperatingState operating;
  FrequencyProgram program;
  MeasurementBuffers buffers;
  LiveView live;
  ReceiveRing ring;
  RecordingWindow window;
  StationQueue gui;
  ManualClock clock;
  ClockSnapshot snapshot;
  HostLog log{clock, snapshot, settings, window, gui};
  RecordingSink receiver;
  RecordingMeasurementEvents measurementEvents;
  MeasurementStateMachine measurement{receiver, log, operating, program, measurementEvents};
  RecordingDecoderEvents decoderEvents{buffers, measurement};
  StreamDecoder decoder{ring, program, buffers, live, measurement, settings, operating, log, decoderEvents};
};
