/*
 * Gives a host message its severity by comparing the finished text with a table of printf-style
 * patterns. A lookup tries the text against the whole table with Matches and, among the entries
 * that fit, keeps the one with the most fixed characters as counted by FixedLength. Both rely on
 * ConversionLength to tell where a placeholder ends. The table is constant and the functions keep
 * no state, so lookups may run on several threads at once. Table and messages have to change
 * together: a reworded message no longer fits its entry and gets the level of a broader one, or
 * info.
 */
#include "log/host_message_levels.h"

#include <cctype>

namespace {

// One table entry. The pattern has to cover the whole text, with the same case and spelling; it is
// not a prefix. A message whose end varies therefore needs a closing conversion, as in
// "$HST:Frequencyfile %s".
struct LevelRule {
  // The message as the code builds it: a printf conversion ("%s", "%u",
  // "%.*s", ...) stands for any text.
  std::string_view pattern;
  LogLevel level;
};

// Short names for the table's second column; the unnamed namespace keeps them local to this
// source.
constexpr LogLevel E = LogLevel::kError;
constexpr LogLevel W = LogLevel::kWarning;
constexpr LogLevel I = LogLevel::kInfo;

// Error: data are lost or the station cannot do its work until someone acts.
// Warning: something is wrong or missing, but the station goes on (or mends
// it by itself). Info: the station's ordinary course.
constexpr LevelRule kLevels[] = {
    // Start-up and shutdown
    {"$HST:Application just created", I},
    {"$HST:SW-version %s", I},
    {"$HST:Configurationfile read", I},
    {"$HST:Priority class %u refused: %s", W},
    {"$HST:ATmega16 pre-configured", I},
    {"$HST:Frequencyfile %s", I},
    {"$HST:Mervane ready now...", I},
    {"$HST:All threads terminated", I},
    {"$HST:This application closed", I},
    // Host log, station file and folders
    {"$HST:Midnight -> memo cleared", I},
    {"$HST:EOF(logfile)", I},
    {"$HST:STX(logfile)", I},
    {"$HST:Cannot open logfile %s", E},
    {"$HST:%zu earlier lines reached standard error only", W},
    {"$HST:Logfile reopened, %s", W},
    {"$HST:%s line %zu is longer than %zu characters: the rest of the file was not read", W},
    {"$HST:mervane.cfg line %zu: %s", W},
    {"$HST:Folder %s is available, its files go there again", I},
    {"$HST:Metrics file %s cannot be written", W},
    {"$HST:Metrics file %s written again", I},
    {"$HST:Datafile path missing: %s written to the working folder", W},
    {"$HST:Light curve path missing: %s written to the working folder", W},
    {"$HST:Spectral overview path missing: %s and %s written to the working folder", W},
    // Message boxes: "<caption>: <text>", and a box nobody answered
    {"$HST:Serial port is not responding: %s", E},
    {"$HST:Mervane is not responding: %s", E},
    {"$HST:Warning!: %s", W},
    {"$HST:%s path error: %s", W},
    {"$HST:%s: %s", W},
    {"$HST:%s: no answer for %d s, box closed", W},
    // Operating mode, scheduler and automatic timers
    {"$HST:Switched to automatic", I},
    {"$HST:Switched to manual", I},
    {"$HST:File scheduler.cfg read", I},
    {"$HST:File scheduler.cfg not found or no entries", W},
    {"$HST:%.*s holds %u entries (times UTC)", I},
    {"$HST:scheduler.cfg: program name longer than %zu characters, line ignored: %s", W},
    {"$HST:No more entries in scheduler.", I},
    {"$HST:Actual focuscode %02u", I},
    {"$HST:Autostart via scheduler", I},
    {"$HST:Automatic frequencyfile sel.", I},
    {"$HST:Manual frequencyfile sel.", I},
    {"$HST:Scheduler entry %s given up for the next one", W},
    {"$HST:Scheduler entry %s given up after %lld s", W},
    {"$HST:Scheduler entry %s taken up", I},
    {"$HST:Scheduler entry %s not started: no frequency program loaded", E},
    {"$HST:Scheduler entry %s not started: an overview is running", W},
    {"$HST:%s %s missed by %lld s, skipped", W},
    {"$HST:%s %s fired %lld s late", W},
    {"$HST:Attempting Auto-Start", I},
    {"$HST:Auto start due to PON", I},
    {"$HST:Auto stop due to data loss.", W},
    {"$HST:Check RS232-connection!", E},
    // Measurement states and modes
    {"$HST:Measurement idle", I},
    {"$HST:Measurement enable", I},
    {"$HST:Measurement wait...", I},
    {"$HST:Measurement halted", I},
    {"$HST:Measurement stop", I},
    {"$HST:Param. RCU due to START", I},
    {"$HST:Parametrisation RCU", I},
    {"$HST:Enable data transfer", I},
    {"$HST:Start new FITS-file", I},
    {"$HST:Receiver calibration", I},
    {"$HST:Continuous measurement", I},
    {"$HST:Continous measurement", I},
    {"$HST:Automatic overview", I},
    {"$HST:Radio monitoring", I},
    {"$HST:Unsupported mode: (%c)", W},
    {"$HST:Spectrogram buffer limited to %llu sweeps per file", W},
    // Receiver stream and serial line
    {"$HST:Receiver connected", I},
    {"$HST:CD1316LV/IV detected", I},
    {"$HST:Found LO=25.43 MHz", I},
    {"$HST:Watchdog triggered -> Reset", W},
    {"$HST:EOT (&) detected", I},
    {"$HST:RS232 line lost (port hung up), reopening it every second", E},
    {"$HST:RS232 line back", I},
    {"$HST:Samples lost while the line was down: file closed, measurement restarts", E},
    {"$HST:Samples of the stall carry no true time: file closed, measurement restarts", W},
    {"$HST:Station stood still for %.1f s", W},
    {"$HST:Clock stepped %s by %.3f s", W},
    {"$HST:Start refused: no frequency program loaded", E},
    {"$HST:No sample for more than 2 s: the file ends at the gap", W},
    {"$HST:No data from the receiver for 10 s", W},
    {"$HST:Receiver silent: file closed, parameters sent again, measurement restarts", W},
    {"$HST:Data from the receiver again", I},
    {"$HST:Samples after the silence may be out of step: file closed, measurement restarts", W},
    {"$HST:No data from the receiver for %lld s: the station ends", E},
    {"$HST:Receiver device %s gone for %lld s (%s): the station ends", E},
    {"$HST:%u sample groups unreadable, stored as 0; grouping realigned %u times", W},
    // Frequency programs and calibration
    {"$HST:File %s read", I},
    {"$HST:No calibration file found", W},
    {"$HST:%s cut to fit%s", W},
    {"$HST:%s rejected: %s", E},
    {"$HST:Channel %d (%.4f MHz) is beyond the tuner's range and was not sent", W},
    {"$HST:Channel %d (%.*s MHz) is not a usable frequency and was not sent", W},
    {"$HST:Plot buffer erased...", I},
    {"$HST:Frequency program %s", W},
    {"$HST:Frequency program %s cannot be read: %s", E},
    {"$HST:Frequency program %s%s kept", W},
    {"$HST:No frequency program loaded, measurements stay stopped", W},
    // Data products
    {"$HST:FITS #%u %drows x %dcols %s", I},
    {"$HST:FITS #%u not written: %s", E},
    {"$HST:FITS #%u write failed: %s: %s", E},
    {"$HST:FITS file not written: the spectrogram buffer holds no file of this size", E},
    {"$HST:Error writing lightcurve %s: %s", E},
    {"$HST:Lightcurve written again to %s, %u rows lost", W},
    {"$HST:Lightcurve file %s %s: rows go to %s", W},
    {"$HST:Cannot open overview file %s", E},
    {"$HST:Start overview...", I},
    {"$HST:Wait ~45sec please!", I},
    {"$HST:End spectral overview...", I},
    {"$HST:Overview ended without its last step (no receiver message for %.0f s)", W},
    {"$HST:Overview ended by a receiver reset after %d steps", W},
    {"$HST:Data in log-directory", I},
    // Pictures
    {"$HST:Quick-look picture %s not written: %s", W},
    {"$HST:Daily picture %s not written: %s", W},
    {"$HST:Daily picture %s leaves out %s", W},
    // Archive upload
    {"$HST:Upload of %s", W},
    {"$HST:Upload outbox entry %s", W},
    {"$HST:Upload netrc file %s", W},
    {"$HST:Archive %s", W},
    {"$HST:Archive %s reachable again, %s", I},
    {"$HST:%s not queued for the archive: %s", E},
    {"$HST:%zu finished files found in the output folders and queued for the archive", I},
    // Windows, menus and tools
    {"$HST:XY plot selected", I},
    {"$HST:XY plot hidden", I},
    {"$HST:Yt plot selected", I},
    {"$HST:Yt plot hidden", I},
    {"$HST:XYZ plot selected", I},
    {"$HST:XYZ plot hidden", I},
    {"$HST:Info panel opened", I},
    {"$HST:mervane.cfg watched", I},
    {"$HST:scheduler.cfg watched", I},
    {"$HST:MervaneManual.pdf watched", I},
    {"$HST:Download SW-manual", I},
    {"$HST:Download HW-manual", I},
    {"$HST:Open Explorer", I},
    {"$HST:DevManager opened", I},
    {"$HST:TaskManager opened", I},
    {"$HST:Cannot open browser", W},
    {"$HST:Cannot open folder", W},
    {"$HST:No system monitor installed", W},
};

// Length of the printf conversion at the start of `pattern` ("%s", "%.*s",
// "%02u", "%lld", ...), 0 when it does not start with one.
std::size_t ConversionLength(std::string_view pattern) {
  // "%%" stands for a literal percent sign, so it gives 0 and Matches handles it as fixed text.
  if (pattern.size() < 2 || pattern[0] != '%' || pattern[1] == '%') return 0;
  // Steps over flags, width, precision and length modifiers up to the conversion letter. For
  // "%.*s" it passes '.' and '*', stops at 's' with i = 3 and returns 4. For "%drows" it stops at
  // once on 'd' and returns 2, so "rows" stays fixed text. A blank counts as a flag, so a percent
  // sign followed by a blank and a letter must be written "%%" in a pattern.
  std::size_t i = 1;
  while (i < pattern.size() && std::string_view("-+ #0123456789.*hlLzjt").find(pattern[i]) != std::string_view::npos) ++i;
  // The cast is needed because isalpha is undefined for negative char values, which bytes outside
  // ASCII can have. A pattern that ends before a letter comes, or has some other character there,
  // holds no conversion.
  return i < pattern.size() && std::isalpha(static_cast<unsigned char>(pattern[i])) ? i + 1 : 0;
}

// Backtracking comparison of a whole text with a pattern. Fixed characters are consumed one by
// one; at a conversion the function calls itself for the rest of the pattern, so the recursion
// goes no deeper than the number of conversions. The kind of conversion is not looked at: "%u"
// accepts letters as readily as digits.
bool Matches(std::string_view pattern, std::string_view text) {
  while (!pattern.empty()) {
    if (const std::size_t conversion = ConversionLength(pattern)) {
      const std::string_view rest = pattern.substr(conversion);
      // Tries the shortest stretch first, beginning with none, and lengthens it until the rest
      // fits. With "$HST:File %s read" and "$HST:File a read read", taking "a" leaves " read" too
      // much, so the search goes on to "a read". The bound includes text.size(), so that a closing
      // %s can take all that is left.
      for (std::size_t taken = 0; taken <= text.size(); ++taken) {
        if (Matches(rest, text.substr(taken))) return true;
      }
      // The recursive calls have already covered the remaining pattern, so there is nothing left
      // for this loop to try.
      return false;
    }
    // The index literal - 1 picks the second '%' of a pair, or the character itself when it stands
    // alone. The pattern moves on by one or two characters, the text by one.
    const std::size_t literal = pattern[0] == '%' ? 2 : 1;  // "%%" is one '%'
    if (text.empty() || text[0] != pattern[literal - 1]) return false;
    pattern.remove_prefix(literal);
    text.remove_prefix(1);
  }
  // Text left over after the pattern means no match: "$HST:Measurement stop" does not fit
  // "$HST:Measurement stopped".
  return text.empty();
}

// How much of a pattern is fixed text: the more, the more specific.
std::size_t FixedLength(std::string_view pattern) {
  // Counts the characters outside conversions. "$HST:%s: %s" has 7 of them, "$HST:Serial port is
  // not responding: %s" has 36, so a serial port message is ranked as the error it is and not as
  // the warning of the general message box entry.
  std::size_t fixed = 0;
  while (!pattern.empty()) {
    const std::size_t conversion = ConversionLength(pattern);
    if (conversion == 0) ++fixed;
    // A conversion is skipped whole, so a long one such as "%02u" adds no more weight than "%s".
    pattern.remove_prefix(conversion == 0 ? 1 : conversion);
  }
  return fixed;
}

}  // namespace

// The digits are the syslog severities that the systemd journal reads at the start of a line: 3
// error, 4 warning, 6 informational. Info leaves the switch for the common return, which also
// serves a value outside the enumeration.
std::string_view JournalPrefix(LogLevel level) {
  switch (level) {
    case LogLevel::kError: return "<3>";
    case LogLevel::kWarning: return "<4>";
    case LogLevel::kInfo: break;
  }
  return "<6>";
}

// The views returned point at string literals, so a caller may keep them for as long as it likes.
// As in JournalPrefix, the last return covers info and unknown values.
std::string_view LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kError: return "error";
    case LogLevel::kWarning: return "warning";
    case LogLevel::kInfo: break;
  }
  return "info";
}

// Goes through the whole table without stopping at the first hit, since a later entry may be more
// specific. "$HST:Archive X reachable again, Y" fits both "$HST:Archive %s" (13 fixed characters,
// warning) and the longer "reachable again" entry (31, info), and gets info. A "$HST:" text
// without an entry of its own but with a colon and a blank in it still fits "$HST:%s: %s" and
// becomes a warning.
std::optional<LogLevel> FindHostMessageLevel(std::string_view text) {
  const LevelRule* best = nullptr;
  for (const LevelRule& rule : kLevels) {
    if (!Matches(rule.pattern, text)) continue;
    // The strict comparison keeps the earlier entry when two are equally specific, so table order
    // matters for ties alone.
    if (best == nullptr || FixedLength(rule.pattern) > FixedLength(best->pattern)) best = &rule;
  }
  if (best == nullptr) return std::nullopt;
  return best->level;
}

// A text that fits no entry passes as info, so a new error message needs its own table line to be
// counted as one. FindHostMessageLevel is the call that lets a caller tell "info" from "not in the
// table".
LogLevel HostMessageLevel(std::string_view text) { return FindHostMessageLevel(text).value_or(LogLevel::kInfo); }
