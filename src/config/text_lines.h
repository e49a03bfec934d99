#pragma once
// Reads the station's text files line by line, the way all of them are read:
//
//  - a UTF-8 byte-order mark at the start of the file is no part of the
//    first line (editors write one unasked);
//  - a line ends with LF; a CR directly before the LF is dropped, a CR
//    anywhere else stays in the line; with LineEnds::Any a lone CR ends a
//    line too (files saved with old Mac line ends);
//  - byte 26 (Ctrl-Z) ends the file; the text before it on its line is the
//    last line;
//  - a line longer than the limit is cut to the limit and handed out; it
//    ends the reading (the rest of the file is not read), or with
//    LongLines::Skip the rest of that line is passed over and reading goes on;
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

// A station file opened for reading in binary mode (line ends are the
// reader's job), as every station file is opened (PlainFile): null when it
// is missing or is no plain file of one link, `refusal` then saying why
// ("is a FIFO, not a plain file", "does not exist").
struct OpenedText {
  FileHandle file;
  bool missing = false;
  std::string refusal;
};
OpenedText OpenForReading(const std::filesystem::path& path);

class TextLineReader {
 public:
  // Line limits of the station's files (line end not counted).
  static constexpr std::size_t kStationConfigLimit = 239;
  static constexpr std::size_t kProgramFileLimit = 79;  // program and calibration files
  static constexpr std::size_t kSchedulerLimit = 119;

  enum class LineEnds { LfOrCrLf, Any };
  enum class LongLines { EndReading, Skip };

  TextLineReader(std::FILE* file, std::size_t limit, LineEnds ends = LineEnds::LfOrCrLf,
                 LongLines longLines = LongLines::EndReading);

  // The next line without its line end; false when the file (or the reading,
  // after a cut line) has ended. The view stays valid until the next call.
  bool next(std::string_view& line);

  // True once a line had to be cut to the limit.
  bool lineWasCut() const { return cut_; }
  // True when the line handed out last was cut to the limit.
  bool lastLineWasCut() const { return lastCut_; }
  // Number of lines handed out so far.
  std::size_t lineCount() const { return lines_; }

 private:
  static constexpr int kCtrlZ = 26;

  void skipByteOrderMark();
  // Reads past the rest of a cut line, up to and including its line end.
  void skipRestOfLine();
  // After a CR: takes a directly following LF as part of the same line end.
  void takeLfAfterCr();

  std::FILE* file_;
  std::size_t limit_;
  LineEnds ends_;
  LongLines longLines_;
  std::string buffer_;
  bool ended_ = false;
  bool cut_ = false;
  bool lastCut_ = false;
  std::size_t lines_ = 0;
};
