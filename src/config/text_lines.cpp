#include "config/text_lines.h"

#include "base/plain_file.h"

OpenedText OpenForReading(const std::filesystem::path& path) {
  PlainFile file = PlainFile::OpenForReading(path.string(), NameOf::Station);
  OpenedText opened{nullptr, file.missing(), file.refusal()};
  opened.file = FileHandle(file.ReleaseAsStream());
  return opened;
}

TextLineReader::TextLineReader(std::FILE* file, std::size_t limit, LineEnds ends, LongLines longLines)
    : file_(file), limit_(limit), ends_(ends), longLines_(longLines) {
  buffer_.reserve(limit_ + 1);
  ended_ = file_ == nullptr;
  if (!ended_) skipByteOrderMark();
}

void TextLineReader::skipByteOrderMark() {
  static constexpr unsigned char kMark[] = {0xEF, 0xBB, 0xBF};
  int taken[3];
  std::size_t n = 0;
  for (; n < 3; ++n) {
    taken[n] = std::getc(file_);
    if (taken[n] != kMark[n]) break;
  }
  if (n == 3) return;
  // Not a mark: put back what was read. A seek is needed for more than one
  // byte (ungetc guarantees one); files are opened in binary mode.
  if (taken[n] != EOF) ++n;
  if (n == 1) {
    std::ungetc(taken[0], file_);
  } else if (n > 1) {
    std::fseek(file_, -static_cast<long>(n), SEEK_CUR);
  }
}

void TextLineReader::takeLfAfterCr() {
  const int after = std::getc(file_);
  if (after != '\n' && after != EOF) std::ungetc(after, file_);
}

void TextLineReader::skipRestOfLine() {
  for (;;) {
    const int c = std::getc(file_);
    if (c == EOF || c == kCtrlZ) {
      ended_ = true;
      return;
    }
    if (c == '\n') return;
    if (c == '\r' && ends_ == LineEnds::Any) {
      takeLfAfterCr();
      return;
    }
  }
}

bool TextLineReader::next(std::string_view& line) {
  if (ended_) return false;
  buffer_.clear();
  lastCut_ = false;
  bool sawAny = false;  // distinguishes an empty last line from the end of the file
  for (;;) {
    const int c = std::getc(file_);
    if (c == EOF || c == kCtrlZ) {
      ended_ = true;
      if (!sawAny) return false;
      break;
    }
    sawAny = true;
    if (c == '\n') {
      if (!buffer_.empty() && buffer_.back() == '\r') buffer_.pop_back();
      break;
    }
    if (c == '\r' && ends_ == LineEnds::Any) {
      takeLfAfterCr();
      break;
    }
    if (buffer_.size() == limit_) {
      // One character too many, unless it is the CR of a CR LF line end.
      if (c == '\r') {
        const int after = std::getc(file_);
        if (after == '\n') break;
        if (after != EOF) std::ungetc(after, file_);
      }
      cut_ = true;
      lastCut_ = true;
      if (longLines_ == LongLines::Skip) {
        skipRestOfLine();
      } else {
        ended_ = true;
      }
      break;
    }
    buffer_.push_back(static_cast<char>(c));
  }
  ++lines_;
  const std::size_t nul = buffer_.find('\0');
  line = std::string_view(buffer_).substr(0, nul);
  return true;
}
