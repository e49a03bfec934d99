#pragma once
// Readers of the frequency-program files "FRQ%05u.CFG" and of their
// calibration files "CAL%05u.prn".
//
// A program file sets the sweep geometry (channels per sweep, sweeps per
// second), the external oscillator, the test point and, line by line, the
// frequency and light-curve mark of every channel; each accepted channel line
// is handed to a download callback at once. A calibration file holds five
// coefficients per channel, in the reverse of the sweep order.
//
// Called on the loader thread only (and by tests); the results are the
// fields of FrequencyProgram and CalibrationTable, which the station thread reads.
// Nothing here talks to the windows or the host log: the reports say what
// the loader has to tell.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fixed_text.h"
#include "config/frequency_program.h"

// Sweeps per second above this are cut to it: the receiver's sample clock
// cannot take more than 500000 samples per second, and a bounded value keeps
// every product of the sweep geometry within 32 bits.
inline constexpr std::int32_t kMaxSweepsPerSecond = 500000;

// Where a frequency program is read from: the file name ([frqfile]) and its
// folder, a prefix (empty = working folder).
struct ProgramLocation {
  FixedText<79> name{"no file sel."};
  FixedText<120> folder;

  std::string path() const { return folder.str() + name.str(); }
  bool operator==(const ProgramLocation& other) const {
    return name.view() == other.name.view() && folder.view() == other.folder.view();
  }
};

// Upper-cases the location's name in place and takes the program number from
// a name of the form "FRQ" + one to five digits + ".CFG"; any other name
// leaves programNumber unchanged.
void ProgramNumberFromName(ProgramLocation& location, FrequencyProgram& program);

// Finds `name` in `folder` (a prefix; empty = working folder): the exact name
// first, otherwise the one name of that folder that matches ignoring case
// (several such names: none is chosen), whatever stands there (its opening
// judges the kind). Returns the path to open, or nullopt.
std::optional<std::filesystem::path> FindFileIgnoringCase(std::string_view folder, std::string_view name);

struct ProgramReadReport {
  std::string refusal;  // why a file at the name was not read ("is a FIFO, not a plain file"); empty else
  bool opened = false;     // false: missing, unreadable or rejected; the program was left as it was
  std::string path;        // folder + name, as shown in messages
  // The sweep position of the test point, when the file names one of its channels.
  std::optional<int> testpointChannel;
  std::vector<std::string> cuts;  // at most one "$HST:" text naming the file and what was cut
  std::string unreadable;  // "$HST:" text when the file is missing or cannot be opened
  std::string rejection;   // "$HST:" text when the file was found but has no usable sweep geometry
  // One "$HST:" text per channel whose frequency is no frequency (negative,
  // nan, out of range): such a channel is not downloaded.
  std::vector<std::string> refusedChannels;
  // Channels marked for a light curve beyond the ten recorded ones, and the
  // "$HST:" text saying so (empty when there are none).
  int ignoredMarks = 0;
  std::string ignoredMarksMessage;
  // Lines the reader passes over or reads otherwise than they look, and
  // channels without a line: "<path> line N: ..." texts, for the station
  // check (the loader does not log them at every load).
  std::vector<std::string> lineFindings;
};

// Reads the program at `location` (its name upper-cased in place). Calls `download(k)` for each accepted channel line
// (k 1-based) after its values are stored. A file without a sweep count or
// sweep rate above 0 is rejected before any channel is taken. A file that is
// missing, cannot be opened or is rejected changes nothing of `program`: a
// program that cannot be read is never loaded.
ProgramReadReport ReadFrequencyProgram(ProgramLocation& location, FrequencyProgram& program,
                                       const std::function<void(int)>& download);

struct CalibrationReadReport {
  bool found = false;
  std::string refusal;   // why a file at the name was not read ("is a FIFO, not a plain file"); empty else
  std::string path;      // the file read (or looked for)
  std::string fileName;  // its name without the folder
  std::vector<std::string> cuts;  // at most one "$HST:" text naming the file and what was cut
  // Data lines that do not read as "channel,c1,c2,c3,c4,c5", and a count of
  // data lines other than the program's channels: texts for the station check.
  std::vector<std::string> lineFindings;
};

// Reads "CAL%05u.prn" (programNumber from the location's name) from its folder:
// the first line is a heading, then record r takes data line r + 1, in file
// order, parsed as far as "%u,%f,%f,%f,%f,%f" matches. Records are not
// cleared first. Sets calibrationLoaded to whether the file was read.
CalibrationReadReport ReadCalibrationFile(ProgramLocation& location, FrequencyProgram& program,
                                          CalibrationTable& table);
