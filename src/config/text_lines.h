#pragma once
// Reads the station's text files line by line, the way all of them are read:
//
//  - a line ends with LF; a CR directly before the LF is dropped, a CR
//    anywhere else stays in the line;
//  - byte 26 (Ctrl-Z) ends the file; the text before it on its line is the
//    last line;
//  - a line longer than the limit is cut to the limit, handed out, and ends
//    the reading (the rest of the file is not read);
//  - a last line without a line end is handed out; an empty file has no line;
//  - a NUL byte ends the text of its line (the rest of that line is skipped).
//
// The line is held in a buffer of at most `limit` characters, so neither
// binary garbage nor a file without line ends can make it grow. One reader
// belongs to one thread; it does not own the file.
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for reading in binary mode (line ends are the reader's job);
// null when it cannot be opened.
FileHandle OpenForReading(const std::filesystem::path& path);

class TextLineReader {
 public:
  // Line limits of the station's files (line end not counted).
  static constexpr std::size_t kStationConfigLimit = 239;
  static constexpr std::size_t kProgramFileLimit = 79;  // program and calibration files
  static constexpr std::size_t kSchedulerLimit = 119;

  TextLineReader(std::FILE* file, std::size_t limit);

  // The next line without its line end; false when the file (or the reading,
  // after a cut line) has ended. The view stays valid until the next call.
  bool next(std::string_view& line);

  // True once a line had to be cut to the limit (and the reading ended there).
  bool lineWasCut() const { return cut_; }
  // Number of lines handed out so far.
  std::size_t lineCount() const { return lines_; }

 private:
  static constexpr int kCtrlZ = 26;

  std::FILE* file_;
  std::size_t limit_;
  std::string buffer_;
  bool ended_ = false;
  bool cut_ = false;
  std::size_t lines_ = 0;
};
