/*
 * Turns the simulator's command line into SimulatorOptions. ParseOptions walks the arguments once:
 * bare flags are set at once, while other options take the next argument as their value, with
 * numbers converted by Seconds or Count. Branches note a bad number in a shared flag that is
 * tested once after the chain. The scene is built only after the loop, when the seed is final. An
 * empty result with an empty error means help was asked for.
 */
#include "rxsim/options.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

// The defaults in this text are typed by hand and must be kept in step with the settings.
// --version is answered in main before ParseOptions runs, so it has no branch below.
const char* const kUsage =
    "Usage: mervane-rxsim [options]\n"
    "Opens a pseudo-terminal, prints its device path (again after a replug) and answers there\n"
    "as the receiver does, until SIGTERM or SIGINT.\n"
    "  --link PATH                symlink PATH to the pseudo-terminal (removed at exit)\n"
    "  --seed N                   noise and burst seed (default 1)\n"
    "  --sweeps-per-second X      sweep rate while no clock divider is set (default 4)\n"
    "  --channels N               channels per sweep until an L command (default 200)\n"
    "  --overview-seconds X       duration of the spectral overview (default 45)\n"
    "  --silent                   never answer\n"
    "  --reset-banner-after S     announce a receiver restart S seconds after start\n"
    "  --charge-pump              report a charge-pump tuner\n"
    "  --firmware-v18             report firmware V1.8\n"
    "  --over-range N             every Nth sample at 0x0400 or more\n"
    "  --garbage N                a stray byte after every Nth sample\n"
    "  --stall-after S            stop talking S seconds after start (see --stall-for)\n"
    "  --stall-for S              go on where it stopped after S seconds (default 15)\n"
    "  --unplug-after S           hang up the line S seconds after start; sweeping goes on meanwhile\n"
    "  --replug-after S           come back S seconds after the hang-up, under the same link\n"
    "  --faults-from-measurement  --stall-after and --unplug-after count from the first measurement's start\n"
    "  --record FILE              write RX/TX lines of what crossed the line\n"
    "  --record-samples FILE      write \"sweep channel value\" for every sample sent\n"
    "  --scene LIST               in place of the usual bursts, a scene: a comma-separated list of\n"
    "                             iii, ii, iv, spikes, impulses, carriers, blinking, daily, each\n"
    "                             with :SIGMA for its peak in the noise (e.g. iii:8,carriers:30)\n"
    "  --truth FILE               write each event of the scene to FILE as it begins\n"
    "  --help                     print this help and exit\n"
    "  --version                  print the version and exit\n";

namespace {

// Accepts a text only if all of it is one number: "1.5s" stops at the s and is refused, as is an
// empty text. errno is cleared first because strtod sets it on a range error but never resets it.
// The negated comparison refuses NaN along with negative values; zero is allowed.
std::optional<double> Seconds(const char* text) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(value >= 0.0)) return std::nullopt;
  return value;
}

// strtoul accepts a minus sign and wraps the value around, hence the test of the first character.
// Where unsigned long has 64 bits, the upper limit keeps 4294967296 from being narrowed to 0. Base
// 10 means "010" is ten and "0x10" is refused.
std::optional<unsigned> Count(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value > 0xFFFFFFFFul) return std::nullopt;
  return static_cast<unsigned>(value);
}

}  // namespace

std::optional<SimulatorOptions> ParseOptions(int argc, const char* const* argv, std::string& error) {
  SimulatorOptions options;
  SimulatorSettings& receiver = options.receiver;
  std::optional<SceneStrengths> scene;
  error.clear();
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    // The error is still empty here, which main takes as a request for help: usage on standard
    // output and status 0.
    if (name == "--help") return std::nullopt;
    if (name == "--silent") { receiver.silent = true; continue; }
    if (name == "--charge-pump") { receiver.chargePump = true; continue; }
    if (name == "--firmware-v18") { receiver.firmwareV18 = true; continue; }
    if (name == "--faults-from-measurement") { receiver.faultsFromMeasurement = true; continue; }

    // The name has not been looked up yet, so a last argument may be a known option lacking its
    // value or an unknown one; the message covers both.
    if (i + 1 >= argc) {
      error = std::string("missing value or unknown option: ") + argv[i];
      return std::nullopt;
    }
    // From here on argv[i - 1] is the option's name, which the messages below rely on.
    const char* value = argv[++i];
    bool ok = true;
    // A failed conversion empties the field, but the parse then ends without returning the
    // options.
    const auto seconds = [&](std::optional<double>& field) { ok = (field = Seconds(value)).has_value(); };
    // Generic so that it can fill fields of different types. The field keeps its old value when
    // the text is no count.
    const auto count = [&](auto& field) {
      const std::optional<unsigned> n = Count(value);
      ok = n.has_value();
      if (ok) field = *n;
    };
    if (name == "--link") {
      options.linkPath = value;
    } else if (name == "--record") {
      options.recordPath = value;
    } else if (name == "--record-samples") {
      options.recordSamplesPath = value;
    } else if (name == "--truth") {
      options.truthPath = value;
    } else if (name == "--scene") {
      // ParseScene is given `error` to fill, so a refusal returns directly instead of going
      // through the "bad value" message.
      scene = ParseScene(value, error);
      if (!scene) return std::nullopt;
    } else if (name == "--seed") {
      count(receiver.seed);
    } else if (name == "--channels") {
      count(receiver.channelsPerSweep);
      ok = ok && receiver.channelsPerSweep >= 1;
    } else if (name == "--sweeps-per-second" || name == "--overview-seconds") {
      std::optional<double> parsed;
      seconds(parsed);
      // Seconds lets zero through, so it is refused here. `ok` is tested first because `parsed` is
      // empty after a failed conversion.
      ok = ok && *parsed > 0.0;
      if (ok) (name == "--overview-seconds" ? receiver.overviewSeconds : receiver.sweepsPerSecond) = *parsed;
    } else if (name == "--reset-banner-after") {
      seconds(receiver.resetBannerAfter);
    } else if (name == "--over-range") {
      count(receiver.overRangeEvery);
    } else if (name == "--garbage") {
      count(receiver.garbageEvery);
    } else if (name == "--stall-after") {
      seconds(receiver.stallAfter);
    } else if (name == "--stall-for") {
      // stallSeconds is no optional, so the value passes through a local one and the default
      // survives unless the conversion succeeds.
      std::optional<double> parsed;
      seconds(parsed);
      if (ok) receiver.stallSeconds = *parsed;
    } else if (name == "--unplug-after") {
      seconds(options.unplugAfter);
    } else if (name == "--replug-after") {
      seconds(options.replugAfter);
    } else {
      error = std::string("unknown option: ") + argv[i - 1];
      return std::nullopt;
    }
    if (!ok) {
      error = std::string("bad value for ") + argv[i - 1] + ": " + value;
      return std::nullopt;
    }
  }
  // Checked after the loop so that --truth may come before --scene.
  if (!options.truthPath.empty() && !scene) {
    error = "--truth needs a --scene";
    return std::nullopt;
  }
  // Built last so that --seed counts on either side of --scene. Without a scene the setting keeps
  // its default.
  if (scene) receiver.scene = std::make_shared<const Scene>(*scene, receiver.seed);
  return options;
}
