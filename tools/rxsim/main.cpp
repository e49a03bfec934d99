// mervane-rxsim: the receiver simulator. Opens a pseudo-terminal, prints its
// device path and plays the receiver there in real time until SIGTERM/SIGINT.
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "base/write_signals.h"
#include "rxsim/options.h"
#include "rxsim/pty_line.h"
#include "rxsim/receiver_simulator.h"
#include "rxsim/record_files.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

void InstallStopHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);  // no SA_RESTART: poll() returns at once
  sigaction(SIGINT, &action, nullptr);
}

std::tm UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);  // the Sun keeps UT, as the station does
  return utc;
}

void Announce(const PtyLine& line) {
  std::printf("%s\n", line.devicePath().c_str());
  std::fflush(stdout);
}

// Output the station does not read piles up here; beyond this it is lost,
// as bytes are on a real line nobody listens to.
constexpr std::size_t kMaxUnsentBytes = 1 << 20;
// The loop's tick: short against one sample at the highest rates that fit
// the line, long enough to leave the machine idle.
constexpr int kTickMs = 2;

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      std::printf("mervane-rxsim %s\n", MERVANE_VERSION);
      return 0;
    }
  }
  std::string error;
  const std::optional<SimulatorOptions> parsed = ParseOptions(argc, argv, error);
  if (!parsed) {
    if (!error.empty()) std::fprintf(stderr, "mervane-rxsim: %s\n", error.c_str());
    std::fputs(kUsage, error.empty() ? stdout : stderr);
    return error.empty() ? 0 : 2;
  }
  SimulatorOptions options = *parsed;
  const std::tm started = UtcNow();
  options.receiver.secondsOfDayAtStart = started.tm_hour * 3600.0 + started.tm_min * 60.0 + started.tm_sec;
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &started);
  TruthRecorder truth(options.truthPath, options.receiver.scene, date, options.receiver.secondsOfDayAtStart);
  if (!truth.ok()) {
    std::fprintf(stderr, "mervane-rxsim: cannot create the truth file\n");
    return 1;
  }

  FileRecorder recorder(options.recordPath, options.recordSamplesPath);
  if (!recorder.ok()) {
    std::fprintf(stderr, "mervane-rxsim: cannot create the record files\n");
    return 1;
  }
  InstallStopHandlers();
  IgnoreWriteFailureSignals();  // a full record file or a closed standard output ends no simulation
  PtyLine line;
  if (!line.open(options.linkPath, error)) {
    std::fprintf(stderr, "mervane-rxsim: %s\n", error.c_str());
    return 1;
  }
  Announce(line);

  ReceiverSimulator receiver(options.receiver, &recorder);
  const auto start = std::chrono::steady_clock::now();
  std::optional<double> hungUpAt;
  bool unplugDone = false;
  std::string unsent;
  while (!stopRequested) {
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const std::optional<double> faultOrigin = receiver.faultOrigin();
    if (options.unplugAfter && faultOrigin && !unplugDone && now >= *faultOrigin + *options.unplugAfter) {
      unplugDone = true;
      hungUpAt = now;
      line.hangUp();
      if (!unsent.empty()) recorder.dropped(unsent.size());
      unsent.clear();
    }
    if (hungUpAt && options.replugAfter && now >= *hungUpAt + *options.replugAfter) {
      hungUpAt.reset();
      if (!line.open(options.linkPath, error)) {
        std::fprintf(stderr, "mervane-rxsim: %s\n", error.c_str());
        return 1;
      }
      Announce(line);
    }

    // The receiver goes on while the line is down; what it says then is lost.
    const std::string output = receiver.step(now, line.read());
    truth.advanceTo(options.receiver.secondsOfDayAtStart + now);
    if (line.isOpen()) {
      unsent += output;
      unsent.erase(0, line.write(unsent));
      if (unsent.size() > kMaxUnsentBytes) {
        recorder.dropped(unsent.size());
        unsent.clear();
      }
    } else if (!output.empty()) {
      recorder.dropped(output.size());
    }

    pollfd wait{line.descriptor(), static_cast<short>(POLLIN | (unsent.empty() ? 0 : POLLOUT)), 0};
    ::poll(&wait, line.isOpen() ? 1 : 0, kTickMs);
  }
  // What the station sent last (typically "S0" on its way out) still goes on record.
  const double end = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  receiver.step(end, line.read());
  line.hangUp();
  return 0;
}
