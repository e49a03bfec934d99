/*
 * Writes burst events as lines of text and reads such text back. EventListWriter remembers the
 * last heading it gave out and puts a comment line before a row only when the heading changes.
 * ParseEventList goes through the lines in order and gives up at the first one that is malformed
 * or out of place, so a caller gets the whole list or an error, not a part. The writing and
 * parsing functions depend on the same fixed texts and field order and must change together.
 */
#include "detector/event_list.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/format_text.h"
#include "base/small_file.h"
#include "detector/utc_time.h"

// The parser compares whole lines with this text, so after a change here lists written earlier can
// no longer be read.
const char kEventListColumns[] = "start,peak,end,type,low_mhz,high_mhz,drift_mhz_s,peak_sigma";

namespace {

// Gives 24 characters for years of four digits, the exact length ParseIsoTime asks for.
std::string IsoTime(std::int64_t ms) {
  const UtcTime t = UtcTimeOf(ms);
  return FormatText("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.year, t.month, t.day, t.hour, t.minute, t.second,
                    t.millisecond);
}

std::string ClockTime(std::int64_t ms) {
  const UtcTime t = UtcTimeOf(ms);
  return FormatText("%02d:%02d:%02d", t.hour, t.minute, t.second);
}

// A value as the list writes it: -0.00 would read as a drift that is none.
double Rounded(double value, double scale) {
  // At scale 100, -0.004 rounds to negative zero, which compares equal to 0 and is replaced by
  // plain 0.0.
  const double r = std::round(value * scale) / scale;
  return r == 0 ? 0.0 : r;
}

// The number must fill the whole text: "12x", an empty text, a leading space or a value too large
// for an int all fail.
bool ParseInt(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseReal(std::string_view text, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also accepts "inf" and "nan", hence the test for a finite value.
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool ValidDate(int year, int month, int day) {
  return year >= 1970 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// "2027-01-04T12:03:04.250Z"
std::optional<std::int64_t> ParseIsoTime(std::string_view text) {
  // The length is tested first, so the indexing here and the substr calls below stay inside the
  // text.
  if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
    return std::nullopt;
  }
  int year, month, day, hour, minute, second, ms;
  if (!ParseInt(text.substr(0, 4), year) || !ParseInt(text.substr(5, 2), month) ||
      !ParseInt(text.substr(8, 2), day) || !ParseInt(text.substr(11, 2), hour) ||
      !ParseInt(text.substr(14, 2), minute) || !ParseInt(text.substr(17, 2), second) ||
      !ParseInt(text.substr(20, 3), ms)) {
    return std::nullopt;
  }
  if (!ValidDate(year, month, day) || hour > 23 || minute > 59 || second > 59 || ms < 0) return std::nullopt;
  // 12:03:04.250 gives (12 * 60 + 3) * 60 + 4 = 43384 seconds, so 43384250 ms are added to the
  // start of the day.
  return EpochMsOfDate(year, month, day) + ((hour * 60 + minute) * 60 + second) * 1000LL + ms;
}

// Empty fields are kept, so an empty line gives one empty field. Splitting stops at the ninth
// field, which is enough for ParseRow to refuse the row however long it is.
std::vector<std::string_view> Fields(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  for (std::size_t from = 0;;) {
    const std::size_t at = line.find(separator, from);
    fields.push_back(line.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos || fields.size() > 8) return fields;
    from = at + 1;
  }
}

std::optional<BurstEvent> ParseRow(std::string_view line) {
  const std::vector<std::string_view> f = Fields(line, ',');
  if (f.size() != 8) return std::nullopt;
  BurstEvent e;
  const auto start = ParseIsoTime(f[0]), peak = ParseIsoTime(f[1]), end = ParseIsoTime(f[2]);
  const auto type = BurstTypeFromName(f[3]);
  if (!start || !peak || !end || !type) return std::nullopt;
  e.startMs = *start, e.peakMs = *peak, e.endMs = *end, e.type = *type;
  if (!ParseReal(f[4], e.lowMHz) || !ParseReal(f[5], e.highMHz) || !ParseReal(f[6], e.driftMHzPerS) ||
      !ParseReal(f[7], e.peakSigma)) {
    return std::nullopt;
  }
  return e;
}

// A station's or program's name as the station writes it: visible
// characters only, no space and no comma.
bool IsWrittenName(std::string_view name) {
  // Bytes of 0x80 and above fail whether char is signed or not: they are either negative or larger
  // than 0x7f.
  return !name.empty() && std::ranges::all_of(name, [](char c) { return c > ' ' && c < 0x7f && c != ','; });
}

// Takes apart what EventListComment writes, by finding the fixed texts between the values. Names
// with spaces are refused, so " on " cannot be part of a station's name.
std::optional<EventListHeading> ParseComment(std::string_view line) {
  constexpr std::string_view kLead = "# burst candidates of ";
  if (!line.starts_with(kLead)) return std::nullopt;
  line.remove_prefix(kLead.size());
  const std::size_t on = line.find(" on ");
  const std::size_t utc = line.find(" (UTC), program ");
  const std::size_t masked = line.rfind(", masked channels: ");
  if (on == std::string_view::npos || utc == std::string_view::npos || masked == std::string_view::npos ||
      !(on < utc && utc < masked)) {
    return std::nullopt;
  }
  EventListHeading h;
  h.station = std::string(line.substr(0, on));
  const std::string_view date = line.substr(on + 4, utc - on - 4);
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' || !ParseInt(date.substr(0, 4), h.year) ||
      !ParseInt(date.substr(5, 2), h.month) || !ParseInt(date.substr(8, 2), h.day) ||
      !ValidDate(h.year, h.month, h.day)) {
    return std::nullopt;
  }
  // 16 is the length of " (UTC), program " and, below, 19 that of ", masked channels: "; they must
  // follow any change of these texts.
  h.program = std::string(line.substr(utc + 16, masked - utc - 16));
  if (!IsWrittenName(h.station) || !IsWrittenName(h.program)) return std::nullopt;
  const std::string_view counts = line.substr(masked + 19);
  const std::size_t of = counts.find(" of ");
  if (of == std::string_view::npos || !ParseInt(counts.substr(0, of), h.maskedChannels) ||
      !ParseInt(counts.substr(of + 4), h.channels) || h.maskedChannels < 0 || h.channels < h.maskedChannels) {
    return std::nullopt;
  }
  return h;
}

}  // namespace

// ParseComment looks for these very words. If they change in one place only, a list can no longer
// be read back and continued under its last heading.
std::string EventListComment(const EventListHeading& h) {
  return FormatText("# burst candidates of %s on %04d-%02d-%02d (UTC), program %s, masked channels: %d of %d\n",
                    h.station.c_str(), h.year, h.month, h.day, h.program.c_str(), h.maskedChannels, h.channels);
}

std::string EventListRow(const BurstEvent& e) {
  // The type's name is copied to a std::string because a string_view does not promise the
  // terminating zero that %s needs. The drift is rounded at scale 100 to match its two decimals.
  return FormatText("%s,%s,%s,%s,%.3f,%.3f,%.2f,%.1f\n", IsoTime(e.startMs).c_str(), IsoTime(e.peakMs).c_str(),
                    IsoTime(e.endMs).c_str(), std::string(BurstTypeName(e.type)).c_str(), e.lowMHz, e.highMHz,
                    Rounded(e.driftMHzPerS, 100), e.peakSigma);
}

std::string BurstHostLine(const BurstEvent& e) {
  return FormatText("$HST:Burst candidate %s %s-%s UTC, %.1f-%.1f MHz, drift %.1f MHz/s, peak %.1f sigma",
                    std::string(BurstTypeName(e.type)).c_str(), ClockTime(e.startMs).c_str(),
                    ClockTime(e.endMs).c_str(), e.lowMHz, e.highMHz, Rounded(e.driftMHzPerS, 10), e.peakSigma);
}

// The date is set before the comparison, so the first event of a new UTC day brings a new comment
// line even if all else is equal. The heading is remembered as soon as the lines are made; a
// caller that fails to write them must replace the writer, or the next row may lack its comment.
std::string EventListWriter::linesFor(const BurstEvent& event, EventListHeading heading) {
  const UtcTime start = UtcTimeOf(event.startMs);
  heading.year = start.year, heading.month = start.month, heading.day = start.day;
  std::string lines;
  if (!last_ || *last_ != heading) {
    lines = EventListComment(heading);
    if (!last_) lines += std::string(kEventListColumns) + "\n";
    last_ = heading;
  }
  return lines + EventListRow(event);
}

// Line numbers in errors count from 1. An empty text gives an empty list without an error, and a
// last line without a line end is still read. A blank line counts as an event row and is refused.
EventListRead ParseEventList(std::string_view text) {
  EventList list;
  bool columns = false;
  int number = 0;
  for (std::size_t from = 0; from < text.size();) {
    std::size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    from = end + 1;
    ++number;
    // Lists whose lines end in CR LF are read as well.
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto fail = [number](const char* why) { return EventListRead{std::nullopt, FormatText("line %d: %s", number, why)}; };
    if (line.starts_with('#')) {
      const auto heading = ParseComment(line);
      if (!heading) return fail("not a heading of burst candidates");
      list.headings.push_back(*heading);
    } else if (line == kEventListColumns) {
      // The column line is accepted once and only after a heading; rows need it before them, so
      // each event has at least one heading above it.
      if (columns || list.headings.empty()) return fail("column line out of place");
      columns = true;
    } else {
      if (!columns) return fail("event before the column line");
      const auto event = ParseRow(line);
      if (!event) return fail("not an event row");
      list.events.push_back(*event);
    }
  }
  return {std::move(list), {}};
}

EventListRead ReadEventList(const std::filesystem::path& path) {
  const SmallFileRead file = ReadSmallFile(path, kMaxEventListBytes);
  if (!file.text) return EventListRead{std::nullopt, path.string() + ": " + file.error};
  EventListRead read = ParseEventList(*file.text);
  if (!read.list) read.error = path.string() + ": " + read.error;
  return read;
}
