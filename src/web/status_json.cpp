/*
 * Renders a snapshot as JSON text by plain string building. Each Part function turns one group of
 * facts into a finished JSON value with JsonObject, JsonArray, Number, Bool and JsonString, and
 * StatusJson joins these values under the member names that the page's script reads. Absent values
 * become null, not missing members, so the script finds the same names in every document. The
 * headline is worked out here from the same snapshot, so it agrees with the facts beside it.
 */
#include "web/status_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <optional>

#include "base/format_text.h"
#include "web/station_headline.h"

namespace {

// Every number written with all the digits that tell its double apart, as
// printf's "%.17g" writes it (a page of a few hundred numbers is rendered
// anew each second while it is asked for).
std::string Number(double value) {
  // JSON has no way to write infinity or NaN, so these read as absent.
  if (!std::isfinite(value)) return "null";
  std::array<char, 32> text;
  // The longest result has a sign, 17 digits, a point and an exponent such as "e-308", 24
  // characters in all, so 32 are enough and the error code needs no look. 0.1 comes out as
  // 0.10000000000000001.
  const auto written = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 17);
  return std::string(text.data(), written.ptr);
}
// An exact match for every integer type, so counts such as std::uint64_t keep all their digits and
// do not pass through double.
template <std::integral Integer>
std::string Number(Integer value) {
  return std::to_string(value);
}
// Stands below the other two overloads because the call inside, made with a built-in type, finds
// only those declared before this template.
template <typename T>
std::string Number(const std::optional<T>& value) {
  return value ? Number(*value) : "null";
}
std::string Bool(bool value) { return value ? "true" : "false"; }
// For names where empty means none: the script tests them as true or false, and null counts as
// false.
std::string OptionalName(const std::string& name) { return name.empty() ? "null" : JsonString(name); }

// Members written one after the other, commas between them.
class JsonObject {
 public:
  // `json` must already be a finished JSON value, because it goes in unchanged; only the name is
  // quoted here. Text must therefore pass through JsonString first, or it would break the
  // document.
  JsonObject& add(std::string_view name, const std::string& json) {
    // The text starts as "{", so a length above 1 means that a member is already there and a comma
    // is due.
    if (text_.size() > 1) text_ += ',';
    text_.append(JsonString(name)).append(":").append(json);
    return *this;
  }
  // The object's text, taken out of it: the last call on it.
  std::string close() {
    text_ += '}';
    return std::move(text_);
  }

 private:
  std::string text_ = "{";
};

// `write` returns the finished JSON value of one item. No items give "[]".
template <typename Items, typename Write>
std::string JsonArray(const Items& items, Write write) {
  std::string text = "[";
  for (const auto& item : items) {
    if (text.size() > 1) text += ",";
    text += write(item);
  }
  text += ']';
  return text;
}

// The page uses these words both as the CSS class of a log line and in its "Last warning" or "Last
// error" text.
std::string_view LevelName(StationSnapshot::LogLine::Level level) {
  switch (level) {
    case StationSnapshot::LogLine::Level::Error:
      return "error";
    case StationSnapshot::LogLine::Level::Warning:
      return "warning";
    case StationSnapshot::LogLine::Level::Info:
      break;
  }
  return "info";
}

std::string StationPart(const StationSnapshot& s) {
  return JsonObject()
      .add("instrument", JsonString(s.instrument))
      .add("origin", JsonString(s.origin))
      .add("longitude", JsonString(s.longitude))
      .add("latitude", JsonString(s.latitude))
      .add("height", JsonString(s.height))
      .close();
}

std::string MeasurementPart(const StationSnapshot& s) {
  return JsonObject()
      .add("state", JsonString(s.measurementState))
      .add("program", OptionalName(s.program))
      .add("focusCode", Number(s.focusCode))
      .add("receiverConnected", Bool(s.receiverConnected))
      .add("receiver", JsonString(s.receiverState))
      .add("lastSampleAge", Number(s.lastSampleAge))
      .add("filesToday", Number(std::uint64_t{s.filesToday}))
      .close();
}

std::string UploadsPart(const std::optional<StationSnapshot::Uploads>& uploads) {
  // The page shows null as uploads "off", which differs from an object with zero files waiting.
  if (!uploads) return "null";
  return JsonObject()
      .add("files", Number(uploads->files))
      .add("bytes", Number(uploads->bytes))
      .add("oldestWaiting", Number(uploads->oldestWaiting))
      .add("archiveReachable", Bool(uploads->archiveReachable))
      .close();
}

std::string ClockPart(const std::optional<StationSnapshot::ClockFacts>& clock) {
  if (!clock) return "null";
  return JsonObject()
      .add("synchronized", Bool(clock->synchronized))
      .add("maxError", Number(clock->maxError))
      .add("estimatedError", Number(clock->estimatedError))
      .close();
}

std::string CoveragePart(const StationSnapshot::Coverage& c) {
  return JsonObject()
      .add("date", JsonString(c.date))
      .add("now", JsonString(c.now))
      .add("recorded", Number(c.recorded))
      .add("wanted", Number(c.wanted))
      .add("gaps", Number(c.gaps))
      .add("longestGap", Number(c.longestGap))
      .add("sweepsStored", Number(c.sweepsStored))
      .add("sweepsExpected", Number(c.sweepsExpected))
      .add("minutes", JsonString(c.minutes))
      .close();
}

std::string NextEntryPart(const std::optional<StationSnapshot::TimeTableEntry>& entry) {
  if (!entry) return "null";
  return JsonObject()
      .add("time", JsonString(entry->time))
      .add("focusCode", Number(entry->focusCode))
      .add("mode", JsonString(entry->mode))
      .add("program", OptionalName(entry->program))
      .close();
}

std::string LogLinePart(const StationSnapshot::LogLine& line) {
  return JsonObject().add("level", JsonString(LevelName(line.level))).add("text", JsonString(line.text)).close();
}

std::string LogPart(const std::vector<StationSnapshot::LogLine>& log) {
  const std::size_t first = log.size() > StationSnapshot::kLogLines ? log.size() - StationSnapshot::kLogLines : 0;
  const std::vector<StationSnapshot::LogLine> last(log.begin() + static_cast<std::ptrdiff_t>(first), log.end());
  return JsonArray(last, LogLinePart);
}

std::string SpectrumPart(const StationSnapshot& s) {
  return JsonObject()
      .add("unit", JsonString(s.spectrumUnit))
      .add("time", Number(s.spectrumTime))
      .add("points", JsonArray(s.spectrum,
                               [](const StationSnapshot::SpectrumPoint& point) {
                                 // A point is a bare pair, such as [45.25,120], frequency first. A
                                 // value that is not finite makes the pair hold null, and the
                                 // script leaves such points out of the curve.
                                 std::string pair = "[";
                                 pair.append(Number(point.frequency)).append(",").append(Number(point.value));
                                 return pair.append("]");
                               }))
      .close();
}

std::string PicturesPart(const StationSnapshot& s) {
  return JsonObject()
      .add("quicklook", OptionalName(NewestPicture(s, ProductKind::Quicklook)))
      .add("daily", OptionalName(NewestPicture(s, ProductKind::DailyPicture)))
      .add("names", JsonArray(s.pictures, [](const StationSnapshot::Picture& p) { return JsonString(p.name); }))
      .close();
}

std::string HeadlinePart(const Headline& headline) {
  return JsonObject()
      .add("level", JsonString(HeadlineLevelName(headline.level)))
      .add("text", JsonString(headline.text))
      .add("reasons", JsonArray(headline.reasons, [](const std::string& reason) { return JsonString(reason); }))
      .close();
}

}  // namespace

namespace {

// Whether `c` stands in a JSON string as it is.
bool WrittenAsItIs(unsigned char c) {
  // The argument is unsigned so that bytes from 0x80 on compare as large values and fail here,
  // which sends them to the UTF-8 check in JsonString.
  return c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string json;
  json.reserve(text.size() + 2);
  json += '"';
  while (!text.empty()) {
    // Takes the longest run of plain characters at once, then deals with the single character that
    // ended it. Each round that goes on removes at least one byte, so the loop ends.
    std::size_t plain = 0;
    while (plain < text.size() && WrittenAsItIs(static_cast<unsigned char>(text[plain]))) ++plain;
    json.append(text.substr(0, plain));
    text.remove_prefix(plain);
    if (text.empty()) break;
    const unsigned char c = static_cast<unsigned char>(text.front());
    if (c >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text);
      // A length of 0 counts as no valid sequence. Only one byte is then replaced and skipped, so
      // a good character right after a bad byte is still kept.
      json += length > 0 ? std::string(text.substr(0, length)) : "\\ufffd";
      text.remove_prefix(length > 0 ? length : 1);
      continue;
    }
    if (c == '"' || c == '\\') {
      json += '\\';
      json += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
      json += FormatText("\\u%04x", c);
    } else {
      json += static_cast<char>(c);
    }
    text.remove_prefix(1);
  }
  json += '"';
  return json;
}

std::string NewestPicture(const StationSnapshot& snapshot, ProductKind kind) {
  // Pictures are stored oldest first, so the search from the end meets the newest of the kind
  // first. Names that are not recognised as a product are passed over.
  for (auto picture = snapshot.pictures.rbegin(); picture != snapshot.pictures.rend(); ++picture) {
    const std::optional<ProductName> product = RecogniseProductName(picture->name);
    if (product && product->kind == kind) return picture->name;
  }
  return {};
}


// The script in the status page reads these members by name, so a renamed member must change there
// too. The calls must end with close(), which adds the closing brace and moves the text out.
std::string StatusJson(const StationSnapshot& s) {
  return JsonObject()
      .add("takenAt", Number(s.takenAt))
      .add("headline", HeadlinePart(HeadlineOf(s)))
      .add("station", StationPart(s))
      .add("measurement", MeasurementPart(s))
      .add("folders", JsonArray(s.folders,
                                [](const StationSnapshot::Folder& f) {
                                  // Sizes that are unknown become null, which the page shows as
                                  // "unknown" and not as 0 B.
                                  return JsonObject()
                                      .add("role", JsonString(f.role))
                                      .add("path", JsonString(f.path))
                                      .add("freeBytes", Number(f.freeBytes))
                                      .add("totalBytes", Number(f.totalBytes))
                                      .add("missing", OptionalName(f.missing))
                                      .close();
                                }))
      .add("uploads", UploadsPart(s.uploads))
      .add("uptime", Number(s.uptime))
      .add("coverage", CoveragePart(s.coverage))
      .add("clock", ClockPart(s.clock))
      .add("serialLatencyTimer", Number(s.serialLatencyTimer))
      .add("nextEntry", NextEntryPart(s.nextEntry))
      .add("log", LogPart(s.log))
      .add("lastProblem", s.lastProblem ? LogLinePart(*s.lastProblem) : "null")
      .add("files", JsonArray(s.todaysFiles,
                              [](const StationSnapshot::DataFile& f) {
                                return JsonObject()
                                    .add("name", JsonString(f.name))
                                    .add("picture", OptionalName(f.picture))
                                    .close();
                              }))
      .add("events", JsonArray(s.events,
                               [](const StationSnapshot::Event& e) {
                                 return JsonObject()
                                     .add("time", Number(e.time))
                                     .add("text", JsonString(e.text))
                                     .close();
                               }))
      .add("spectrum", SpectrumPart(s))
      .add("pictures", PicturesPart(s))
      .close();
}
