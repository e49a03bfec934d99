/*
 * Reports to an output stream what the station in a folder is doing, and returns a status that
 * sums it up. ShowStationStatus probes whether a station runs there, reads its station file to
 * learn where it shows its figures, asks the status page first and turns to the metrics file when
 * the page gives nothing usable. Either source is converted into the same StatusFacts, whose
 * optional fields and "known" flags mark what that source does not tell. Text from outside is made
 * printable while the facts are filled in, so PrintFacts and Verdict can write it as it stands.
 * PrintFacts writes the figures, then Verdict the closing sentence and the status.
 */
#include "app/status_command.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <ctime>
#include <vector>

#include "base/format_text.h"
#include "base/plain_file.h"
#include "base/json_value.h"
#include "config/station_config.h"
#include "service/clock_state.h"
#include "service/day_coverage.h"
#include "service/metrics_reader.h"
#include "service/service_notifier.h"
#include "station/station_lock.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxShownText = 200;  // characters of one name from outside
// Caps the folders taken from the status page, whose answer may list more; the rest are dropped
// without a note.
constexpr std::size_t kMaxShownFolders = 16;
// How far figures may seem to lie ahead of this machine's clock when they are
// fresh: `now` is counted in whole seconds.
constexpr double kClockSlackSeconds = 2;

// What is known of a running station, from either source.
struct StatusFacts {
  std::string source;               // where the figures come from, for the heading
  std::optional<double> takenAt;    // Unix s: when the station took them
  std::string station;              // the instrument
  std::string state;                // in words: "recording", "idle", ...
  // Set from the metrics file alone; when present, the state line shows the number beside the
  // word.
  std::optional<int> stateNumber;   // the metrics' measurement state
  std::string program;              // empty: none or unknown
  // Keeps "no program" apart from "not told": with false the program line is left out, with true
  // an empty program prints as "none". The metrics file leaves it false.
  bool programKnown = false;
  bool receiverConnected = false;
  std::string receiverState;        // the receiver line's words; empty: not told
  std::optional<double> lastSampleTime;  // Unix s
  // Told by the status page alone; the metrics file counts since the station's start instead, in
  // filesSinceStart. The two are kept apart because they cover different spans.
  std::optional<std::uint64_t> filesToday;
  struct FilesSinceStart {
    std::uint64_t written = 0, failed = 0;
    std::optional<double> lastTime;  // Unix s
  };
  std::optional<FilesSinceStart> filesSinceStart;
  struct Folder {
    std::string role, path;
    std::optional<std::uint64_t> freeBytes, totalBytes;
    std::string missing;  // the configured folder this one stands in for; empty: none
  };
  std::vector<Folder> folders;
  struct Uploads {
    std::optional<std::uint64_t> files, bytes;
    std::optional<double> oldestWaiting;  // s
    std::optional<bool> archiveReachable;
  };
  std::optional<Uploads> uploads;
  std::string nextEntry;  // as shown; empty: none
  // As with programKnown, false drops the line and true with an empty nextEntry prints "none".
  bool nextEntryKnown = false;
  struct Clock {
    bool synchronized = false;
    std::optional<double> maxError;  // s
  };
  std::optional<Clock> clock;
  struct Day {
    double recorded = 0, wanted = 0;  // s
    std::uint64_t gaps = 0;
    double longestGap = 0;  // s
  };
  std::optional<Day> today;
  std::optional<double> serialLatencyTimer;  // s
};

// The length of the well-formed UTF-8 sequence at the start of `text` that
// is no control character (C1 controls included), or 0.
std::size_t PrintableSequence(std::string_view text) {
  // Reads the first byte unasked, so `text` must not be empty; Printable's loop condition sees to
  // that.
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return lead >= 0x20 && lead < 0x7F ? 1 : 0;
  const std::size_t length = Utf8SequenceLength(text);
  // U+0080 to U+009F are encoded as C2 80 to C2 9F. They are well-formed UTF-8, but some terminals
  // obey them as controls (C2 9B opens a control sequence), so they count as unprintable.
  const bool c1Control = lead == 0xC2 && length == 2 && static_cast<unsigned char>(text[1]) < 0xA0;
  return c1Control ? 0 : length;
}

// A text from outside as it may go to a terminal: no control character or
// broken UTF-8 (each shown as '?'), at most kMaxShownText characters.
std::string Printable(std::string_view text) {
  std::string shown;
  for (std::size_t characters = 0; !text.empty(); ++characters) {
    // Tested after the loop has found more text, so a name of exactly 200 characters is shown
    // whole, while one of 201 is cut to 200 and gets the dots.
    if (characters == kMaxShownText) return shown + "...";
    const std::size_t length = PrintableSequence(text);
    shown += length > 0 ? text.substr(0, length) : "?";
    // A refused sequence gives up just one byte, so scanning resumes at the very next byte and
    // good text behind a broken one is kept.
    text.remove_prefix(length > 0 ? length : 1);
  }
  return shown;
}

// The range test comes before the cast because converting a double that is not finite or too large
// for time_t is undefined. The limit of 1e11 s is about the year 5138, so the text fits its
// buffer.
std::string UtcTime(double unixSeconds) {
  if (!std::isfinite(unixSeconds) || std::fabs(unixSeconds) > 1e11) return "an impossible time";
  // Rounds down, not towards zero, so times before 1970 fall in the right second: -0.5 becomes
  // 23:59:59 on 1969-12-31, not midnight.
  const std::time_t seconds = static_cast<std::time_t>(std::floor(unixSeconds));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// Changes unit at two of the next larger one, so the rounded figure stays meaningful: 119 gives
// "119 s", 120 gives "2 min", 5400 gives "90 min" and 172800 gives "2 days". Expects a value that
// is not negative; callers turn the sign themselves.
std::string Duration(double seconds) {
  if (seconds < 120) return FormatText("%.0f s", seconds);
  if (seconds < 7200) return FormatText("%.0f min", seconds / 60);
  if (seconds < 172800) return FormatText("%.0f h", seconds / 3600);
  return FormatText("%.0f days", seconds / 86400);
}

// Whether `unixSeconds` lies so far from `now` that no clock reads it.
bool IsImpossibleTime(double unixSeconds, double now) {
  const double age = now - unixSeconds;
  // The difference is tested, so an infinite or NaN time is caught as well, since it makes the age
  // infinite or NaN.
  return !std::isfinite(age) || std::fabs(age) > 1e11;
}

// "2026-06-01 12:00:04 UTC (3 s ago)"; "(just now)" within the second, which
// may seem to lie ahead of a `now` counted in whole seconds.
std::string When(double unixSeconds, double now) {
  const double age = now - unixSeconds;
  if (IsImpossibleTime(unixSeconds, now)) return UtcTime(unixSeconds);
  // With `now` at 100, a time of 101.4 has age -1.4 and reads "just now", 97 reads "3 s ago" and
  // 103 reads "in 3 s".
  if (age > -kClockSlackSeconds && age < 1) return UtcTime(unixSeconds) + " (just now)";
  return UtcTime(unixSeconds) + " (" + (age >= 0 ? Duration(age) + " ago" : "in " + Duration(-age)) + ")";
}

// Divides by 1024 until the value is below it or the units run out: 1536 gives "1.5 KiB". Below
// 1024 the exact count is printed without decimals.
std::string Bytes(std::uint64_t bytes) {
  const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) value /= 1024, ++unit;
  return unit == 0 ? FormatText("%llu bytes", static_cast<unsigned long long>(bytes))
                   : FormatText("%.1f %s", value, units[unit]);
}

// ---- /status.json ----

std::optional<std::string> Text(const JsonValue* value) {
  // A missing member and one that is no string are treated alike, so callers can pass the result
  // of member() straight in. Strings of the status document become printable here.
  if (value == nullptr || value->string() == nullptr) return std::nullopt;
  return Printable(*value->string());
}

std::optional<double> Number(const JsonValue* value) {
  return value != nullptr ? value->number() : std::nullopt;
}

std::optional<std::uint64_t> Count(const JsonValue* value) {
  const std::optional<double> number = Number(value);
  if (!number || *number < 0 || *number > 9007199254740992.0) return std::nullopt;
  return static_cast<std::uint64_t>(*number);
}

// The part of the document after "nextEntry".
std::string NextEntryText(const JsonValue& entry) {
  // A missing time shows as "?", while the other parts are left out when absent.
  std::string text = Text(entry.member("time")).value_or("?") + " UTC";
  if (const auto focus = Count(entry.member("focusCode"))) text += FormatText(", focus code %llu", (unsigned long long)*focus);
  if (const auto mode = Text(entry.member("mode"))) text += ", mode " + *mode;
  if (const auto program = Text(entry.member("program"))) text += ", " + *program;
  return text;
}

std::optional<StatusFacts> FactsFromStatusJson(std::string_view document) {
  const std::optional<JsonValue> root = JsonValue::Parse(document);
  const JsonValue* measurement = root ? root->member("measurement") : nullptr;
  const std::optional<std::string> state = Text(measurement ? measurement->member("state") : nullptr);
  // A measurement state in words is the one thing a document must have to count as a station
  // status. Past this line `root` and `measurement` are known to be set, which is why they are
  // used below without a test.
  if (!state) return std::nullopt;
  StatusFacts facts;
  facts.state = *state;
  facts.takenAt = Number(root->member("takenAt"));
  if (const JsonValue* station = root->member("station")) facts.station = Text(station->member("instrument")).value_or("");
  facts.programKnown = true;
  facts.program = Text(measurement->member("program")).value_or("");
  // A missing or non-boolean member counts as not connected, so an incomplete answer cannot lead
  // Verdict to say that the station records.
  facts.receiverConnected = measurement->member("receiverConnected") &&
                            measurement->member("receiverConnected")->boolean().value_or(false);
  facts.receiverState = Text(measurement->member("receiver")).value_or("");
  const std::optional<double> age = Number(measurement->member("lastSampleAge"));
  // The page gives an age as of takenAt, so it is turned into a point in time: taken at 1000 with
  // age 3 gives 997. When then measures from `now`, and old figures do not make the last sample
  // look fresh. Without takenAt the time stays unknown.
  if (age && facts.takenAt) facts.lastSampleTime = *facts.takenAt - *age;
  facts.filesToday = Count(measurement->member("filesToday"));
  if (const JsonValue* folders = root->member("folders")) {
    for (const JsonValue& folder : folders->items()) {
      if (facts.folders.size() == kMaxShownFolders) break;
      facts.folders.push_back({Text(folder.member("role")).value_or("?"), Text(folder.member("path")).value_or("?"),
                               Count(folder.member("freeBytes")), Count(folder.member("totalBytes")),
                               Text(folder.member("missing")).value_or("")});
    }
  }
  // A JSON null here leaves `uploads` unset, like a missing member, and the line is not printed.
  if (const JsonValue* uploads = root->member("uploads"); uploads && !uploads->isNull()) {
    const JsonValue* reachable = uploads->member("archiveReachable");
    facts.uploads = StatusFacts::Uploads{Count(uploads->member("files")), Count(uploads->member("bytes")),
                                         Number(uploads->member("oldestWaiting")),
                                         reachable ? reachable->boolean() : std::nullopt};
  }
  if (const JsonValue* clock = root->member("clock"); clock && !clock->isNull()) {
    const JsonValue* synchronized = clock->member("synchronized");
    facts.clock = StatusFacts::Clock{synchronized && synchronized->boolean().value_or(false),
                                     Number(clock->member("maxError"))};
  }
  facts.serialLatencyTimer = Number(root->member("serialLatencyTimer"));
  if (const JsonValue* coverage = root->member("coverage"); coverage && !coverage->isNull()) {
    const std::optional<double> recorded = Number(coverage->member("recorded"));
    const std::optional<double> wanted = Number(coverage->member("wanted"));
    // With nothing recorded and nothing wanted there is no coverage to speak of, so the "today"
    // line is left out. FactsFromMetrics applies the same rule.
    if (recorded && wanted && (*recorded > 0 || *wanted > 0)) {
      facts.today = StatusFacts::Day{*recorded, *wanted, Count(coverage->member("gaps")).value_or(0),
                                     Number(coverage->member("longestGap")).value_or(0)};
    }
  }
  facts.nextEntryKnown = true;
  if (const JsonValue* entry = root->member("nextEntry"); entry && !entry->isNull()) {
    facts.nextEntry = NextEntryText(*entry);
  }
  return facts;
}

struct Fetched {
  std::string body;
  std::string error;  // empty: the body came
};

// Write callback for libcurl: returning fewer bytes than were handed over makes it stop with
// CURLE_WRITE_ERROR, which FetchStatusDocument turns into a message about length. The test comes
// before the append, so the body stays within kMaxStatusBytes, and one of exactly that size is
// accepted.
std::size_t KeepBounded(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  if (body->size() + size * count > kMaxStatusBytes) return 0;  // ends the transfer
  body->append(data, size * count);
  return size * count;
}

// GET `url` over plain HTTP from a station's own status page: no proxy, no
// redirect, no compression, at most kMaxStatusBytes within kStatusTimeout.
Fetched FetchStatusDocument(const std::string& url) {
  static std::once_flag once;
  // libcurl's global set-up is to be done once per process before any handle is made, and
  // call_once keeps that true if two threads arrive together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return {{}, "libcurl could not start"};
  Fetched fetched;
  // libcurl writes into this buffer during the transfer, so it must live as long as the handle;
  // both end in this function.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  // "*" matches every host, so proxy settings from the environment are ignored.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Makes an HTTP status of 400 or above an error; otherwise the body of an error page would be
  // handed on as the document.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(kStatusTimeout.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepBounded);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
  const CURLcode code = curl_easy_perform(curl);
  // The body may hold part of an answer after any failure, so callers must look at `error` before
  // using it.
  if (code == CURLE_WRITE_ERROR) {
    fetched.error = FormatText("the answer is longer than %zu bytes", kMaxStatusBytes);
  } else if (code != CURLE_OK) {
    fetched.error = error[0] != '\0' ? error : curl_easy_strerror(code);
  }
  curl_easy_cleanup(curl);
  return fetched;
}

// ---- the metrics file ----

StatusFacts FactsFromMetrics(const StationMetrics& m) {
  StatusFacts facts;
  facts.station = Printable(m.station);
  facts.stateNumber = m.measurementState;
  // Verdict compares this word with "recording", as it does the status page's own word, so both
  // sources must use the same one for a recording station.
  facts.state = MeasurementActivity(m.measurementState, false);
  facts.receiverConnected = m.receiverConnected;
  facts.lastSampleTime = m.lastSampleTime;
  facts.filesSinceStart = StatusFacts::FilesSinceStart{m.fitsFiles, m.fitsFailures, m.lastFitsTime};
  for (const StationMetrics::Folder& folder : m.folders) {
    // The metrics' folder name takes the place of the path that the status page gives.
    facts.folders.push_back(
        {Printable(folder.role), Printable(folder.name), folder.freeBytes, folder.totalBytes, Printable(folder.missing)});
  }
  if (m.clockSynchronized) facts.clock = StatusFacts::Clock{*m.clockSynchronized, m.clockMaxErrorSeconds};
  facts.serialLatencyTimer = m.serialLatencyTimerSeconds;
  if (m.wantedSecondsToday > 0 || m.recordedSecondsToday > 0) {
    facts.today =
        StatusFacts::Day{m.recordedSecondsToday, m.wantedSecondsToday, m.gapsToday, m.longestGapSecondsToday};
  }
  // A waiting time alone does not bring up the uploads line; at least one of the queue's size or
  // the archive's state must be there.
  if (m.uploadQueueFiles || m.uploadQueueBytes || m.archiveReachable) {
    facts.uploads = StatusFacts::Uploads{m.uploadQueueFiles, m.uploadQueueBytes, m.uploadOldestWaitingSeconds,
                                         m.archiveReachable};
  }
  return facts;
}

// The metrics file's figures, stamped with the time it was written; or why not.
std::optional<StatusFacts> FactsFromMetricsFile(const fs::path& file, std::string& error) {
  // The metrics file may lie anywhere the operator names, so a link is followed.
  PlainFile opened = PlainFile::OpenForReading(file.string(), NameOf::Operator);
  if (!opened.isOpen()) {
    error = opened.refusal();
    return std::nullopt;
  }
  // Time and content are both taken through this descriptor, so they belong to the same file even
  // if another is put under its name meanwhile.
  const int descriptor = opened.descriptor();
  struct stat info {};
  std::string text;
  if (::fstat(descriptor, &info) != 0) {
    error = std::strerror(errno);
  } else {
    // One byte more than allowed is asked for: if that byte arrives the file is too long, and a
    // file of exactly kMaxMetricsBytes still passes. This holds without relying on the size from
    // fstat, which may change while the file is read.
    text.resize(kMaxMetricsBytes + 1);
    std::size_t got = 0;
    // One read may return less than asked, so it goes on until the buffer is full or read returns
    // 0 at the end of the file. A read interrupted by a signal is simply repeated.
    for (ssize_t count; got < text.size() && (count = ::read(descriptor, text.data() + got, text.size() - got)) != 0;) {
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        error = std::strerror(errno);
        break;
      }
      got += static_cast<std::size_t>(count);
    }
    text.resize(got);
    if (got > kMaxMetricsBytes) error = FormatText("longer than %zu bytes", kMaxMetricsBytes);
  }
  // `error` doubles as the failure mark, so the caller must pass it in empty; a leftover text
  // would make a good file count as unreadable.
  if (!error.empty()) return std::nullopt;
  const std::optional<StationMetrics> metrics = ReadMetrics(text);
  if (!metrics) {
    error = "holds no measurement state";
    return std::nullopt;
  }
  StatusFacts facts = FactsFromMetrics(*metrics);
  // The file's modification time stands in for takenAt, so a station that no longer rewrites its
  // metrics shows up as stale in Verdict.
  facts.takenAt = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
  return facts;
}

// ---- printing ----

void Line(std::ostream& out, std::string_view label, const std::string& text) {
  // Pads the label to 13 columns so that the texts line up: "state" gets 8 spaces. A label of 13
  // or more still gets one.
  out << "  " << label << std::string(label.size() < 13 ? 13 - label.size() : 1, ' ') << text << '\n';
}

std::string FolderText(const StatusFacts::Folder& f) {
  std::string text = f.freeBytes ? Bytes(*f.freeBytes) + " free" : "free space unknown";
  // The share needs both figures, and a total of 0 is passed over to avoid dividing by it. With 50
  // GiB free of 200 GiB the text reads "50.0 GiB free of 200.0 GiB (25 %)".
  if (f.freeBytes && f.totalBytes && *f.totalBytes > 0) {
    text += FormatText(" of %s (%.0f %%)", Bytes(*f.totalBytes).c_str(),
                       100.0 * static_cast<double>(*f.freeBytes) / static_cast<double>(*f.totalBytes));
  }
  return f.role + ": " + text + ", " + f.path;
}

std::string UploadsText(const StatusFacts::Uploads& u) {
  // An unknown number of files shows as "?", so that it is not taken for an empty queue.
  std::string text = u.files ? FormatText("%llu files", static_cast<unsigned long long>(*u.files)) : "? files";
  if (u.bytes) text += " (" + Bytes(*u.bytes) + ")";
  text += " waiting";
  if (u.oldestWaiting && *u.oldestWaiting > 0 && std::isfinite(*u.oldestWaiting)) {
    text += ", the oldest for " + Duration(*u.oldestWaiting);
  }
  if (u.archiveReachable) text += *u.archiveReachable ? ", archive reachable" : ", archive NOT reachable";
  return text;
}

// "recorded 11 h 58 min of 12 h wanted, 3 gaps, longest 1 min 40 s"
std::string TodayText(const StatusFacts::Day& day) {
  const auto milliseconds = [](double seconds) {
    // Figures from outside are brought into 0 to 1e7 s before the conversion, as a double outside
    // the integer's range must not be cast; one that is not finite counts as 0.
    return std::isfinite(seconds) ? static_cast<std::int64_t>(std::clamp(seconds, 0.0, 1e7) * 1000) : 0;
  };
  std::string text = "recorded " + CoverageDurationText(milliseconds(day.recorded)) + " of " +
                     CoverageDurationText(milliseconds(day.wanted)) + " wanted";
  if (day.gaps == 0) return text + ", no gaps";
  const auto gaps = static_cast<unsigned long long>(day.gaps);
  return text + FormatText(", %llu gap%s, longest ", gaps, gaps == 1 ? "" : "s") +
         CoverageDurationText(milliseconds(day.longestGap));
}

std::string ClockText(const StatusFacts::Clock& clock) {
  // A bound that is missing, negative or not finite is not shown, and the text then tells just
  // whether the clock is synchronized.
  const bool bounded = clock.maxError && std::isfinite(*clock.maxError) && *clock.maxError >= 0;
  if (!clock.synchronized) {
    return bounded ? "NOT synchronized: time stamps may be off by up to " + ClockErrorText(*clock.maxError)
                   : "NOT synchronized";
  }
  return bounded ? "synchronized, off by at most " + ClockErrorText(*clock.maxError) : "synchronized";
}

std::string MissingFolderText(const StatusFacts::Folder& f) {
  return "the " + f.role + " folder " + f.missing + " is missing; its files go to " + f.path;
}

void PrintFacts(const StatusFacts& f, double now, std::ostream& out) {
  out << "Figures from the " << f.source;
  if (f.takenAt) out << ", taken " << When(*f.takenAt, now);
  out << ":\n";
  if (!f.station.empty()) Line(out, "station", f.station);
  Line(out, "state", f.stateNumber ? FormatText("%s (measurement state %d)", f.state.c_str(), *f.stateNumber) : f.state);
  if (f.programKnown) Line(out, "program", f.program.empty() ? "none" : f.program);
  // Its own words say what happened to a receiver that is not connected.
  std::string receiver = f.receiverConnected ? "connected" : "NOT connected";
  if (!f.receiverConnected && !f.receiverState.empty()) receiver += " (" + f.receiverState + ")";
  Line(out, "receiver", receiver);
  Line(out, "last sample", f.lastSampleTime ? When(*f.lastSampleTime, now) : "none yet");
  if (f.filesToday) Line(out, "files today", std::to_string(*f.filesToday));
  if (const auto& files = f.filesSinceStart) {
    std::string text = FormatText("%llu FITS files since the start", static_cast<unsigned long long>(files->written));
    if (files->lastTime) text += ", the last " + When(*files->lastTime, now);
    if (files->failed > 0) text += FormatText(", %llu NOT written", static_cast<unsigned long long>(files->failed));
    Line(out, "files", text);
  }
  for (const StatusFacts::Folder& folder : f.folders) Line(out, "disk", FolderText(folder));
  // A second pass, so that the warnings stand together below the complete list of disks.
  for (const StatusFacts::Folder& folder : f.folders) {
    if (!folder.missing.empty()) Line(out, "WARNING", MissingFolderText(folder));
  }
  if (f.uploads) Line(out, "uploads", UploadsText(*f.uploads));
  if (f.clock) Line(out, "PC clock", ClockText(*f.clock));
  if (f.today) Line(out, "today", TodayText(*f.today));
  if (f.serialLatencyTimer && std::isfinite(*f.serialLatencyTimer) && *f.serialLatencyTimer >= 0) {
    // The figure is kept in seconds and shown in milliseconds: 0.016 prints as 16 ms.
    Line(out, "serial port", FormatText("its USB adapter holds bytes up to %.0f ms (latency_timer)",
                                        *f.serialLatencyTimer * 1000));
  }
  if (f.nextEntryKnown) Line(out, "next entry", f.nextEntry.empty() ? "none" : f.nextEntry);
}

// The last line, and the exit status.
int Verdict(const StatusFacts& f, double now, std::ostream& out) {
  // Collects everything that speaks against a recording station, so the last line names all of it,
  // not just the first thing found.
  std::vector<std::string> reasons;
  if (f.state != "recording") reasons.push_back("it is " + f.state);
  if (!f.receiverConnected) reasons.push_back("its receiver is not connected");
  // Comes before the age tests, so that Duration is not given an absurd or non-finite figure.
  // Figures without takenAt skip all three tests and are not held to be old.
  if (f.takenAt && IsImpossibleTime(*f.takenAt, now)) {
    reasons.push_back("its figures carry an impossible time");
  } else if (f.takenAt && now - *f.takenAt > kStaleFiguresSeconds) {
    reasons.push_back("its figures are " + Duration(now - *f.takenAt) + " old, the station may hang");
  } else if (f.takenAt && *f.takenAt - now > kStaleFiguresSeconds) {
    reasons.push_back("its figures are dated " + Duration(*f.takenAt - now) +
                      " ahead of this machine's clock, so they cannot be trusted");
  }
  std::vector<std::string> warnings;
  for (const StatusFacts::Folder& folder : f.folders) {
    if (!folder.missing.empty()) warnings.push_back(MissingFolderText(folder));
  }
  const auto list = [&out](const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) out << (i > 0 ? "; " : "") << texts[i];
  };
  if (reasons.empty() && warnings.empty()) {
    out << "The station records.\n";
    return kStatusRecording;
  }
  if (reasons.empty()) {
    out << "The station records, with a warning: ";
  } else {
    out << "The station does not record: ";
    // Once the station is held not to record, missing folders join the same sentence as further
    // reasons.
    reasons.insert(reasons.end(), warnings.begin(), warnings.end());
    warnings.clear();
  }
  list(reasons.empty() ? warnings : reasons);
  out << ".\n";
  // Reached with warnings alone too: a missing folder changes the returned status even though the
  // sentence says that the station records.
  return kStatusNotRecording;
}

// Names in the station file are relative to the station folder, not to the directory this command
// was started in; an absolute name is kept as it is.
fs::path InFolder(const fs::path& folder, std::string_view name) {
  const fs::path path(name);
  return path.is_absolute() ? path : folder / path;
}

}  // namespace

std::string StatusPageUrl(std::string_view bindAddress, std::uint16_t port, std::string_view path) {
  std::string host(bindAddress);
  if (host == "0.0.0.0") host = "127.0.0.1";
  if (host == "::" || host == "::0") host = "::1";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return "http://" + host + ":" + std::to_string(port) + std::string(path);
}

bool IsLoopbackAddress(std::string_view address) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string text(address);
  in_addr v4{};
  if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

int ShowStationStatus(const fs::path& stationFolder, double now, std::ostream& out) {
  std::error_code error;
  fs::path folder = fs::absolute(stationFolder, error).lexically_normal();
  if (error) folder = stationFolder;
  // A trailing slash survives normalizing and leaves an empty file name; "/data/st/" becomes
  // "/data/st" here. The first test leaves the root directory alone.
  if (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();
  const StationFolderProbe probe = ProbeStationFolder(folder);
  if (probe.state == StationFolderProbe::State::Free) {
    out << "No station runs in " << folder.string() << ".\n";
    return kStatusNoStation;
  }
  // Not being able to tell is kept apart from finding no station, in the text and in the returned
  // status.
  if (probe.state == StationFolderProbe::State::Unknown) {
    out << "Cannot tell whether a station runs in " << folder.string() << ": " << probe.reason << "\n";
    return kStatusNotRecording;
  }
  out << "A station runs in " << folder.string();
  if (probe.holder) out << " (process " << *probe.holder << ")";
  out << ".\n";

  StationConfig config;
  // An unreadable station file is reported but does not end the command; what `config` holds then
  // decides where to look for figures.
  if (const StationFileRead read = ParseStationConfig(folder / "mervane.cfg", config, true); !read.opened) {
    out << "Its station file " << (folder / "mervane.cfg").string() << ' '
        << (read.refusal.empty() ? std::string("cannot be read") : read.refusal) << ".\n";
  }
  std::optional<StatusFacts> facts;
  if (config.httpport != 0) {
    const std::string url = StatusPageUrl(config.httpbind.view(), config.httpport, "/status.json");
    const Fetched fetched = FetchStatusDocument(url);
    if (!fetched.error.empty()) {
      // The message may come from libcurl or carry text from the other side, so it is made
      // printable like other outside text.
      out << "The status page " << url << " does not answer: " << Printable(fetched.error) << "\n";
    } else if (!(facts = FactsFromStatusJson(fetched.body))) {
      out << "The status page " << url << " gives no station status.\n";
    } else {
      facts->source = "status page " + url;
    }
  }
  // Tried when the page is switched off (port 0), does not answer or gives no status, so a station
  // whose page hangs can still be judged by its file.
  if (!facts && !config.metricsfile.empty()) {
    const fs::path file = InFolder(folder, config.metricsfile.view());
    std::string why;
    if ((facts = FactsFromMetricsFile(file, why))) {
      facts->source = "metrics file " + file.string();
    } else {
      out << "The metrics file " << file.string() << " cannot be read: " << why << "\n";
    }
  }
  // A station does run at this point, but nothing tells what it does, so the status is
  // kStatusNotRecording and not kStatusNoStation.
  if (!facts) {
    if (config.httpport == 0 && config.metricsfile.empty()) {
      out << "It shows its figures nowhere: its station file names no status page ([httpport]) and no metrics file "
             "([metricsfile]).\n";
    }
    out << "The station's state is unknown.\n";
    return kStatusNotRecording;
  }
  PrintFacts(*facts, now, out);
  return Verdict(*facts, now, out);
}
