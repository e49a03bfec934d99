#include "config/text_lines.h"

FileHandle OpenForReading(const std::filesystem::path& path) { return FileHandle(std::fopen(path.c_str(), "rb")); }

TextLineReader::TextLineReader(std::FILE* file, std::size_t limit) : file_(file), limit_(limit) {
  buffer_.reserve(limit_ + 1);
  ended_ = file_ == nullptr;
}

bool TextLineReader::next(std::string_view& line) {
  if (ended_) return false;
  buffer_.clear();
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
    if (buffer_.size() == limit_) {
      // One character too many, unless it is the CR of a CR LF line end.
      if (c == '\r') {
        const int after = std::getc(file_);
        if (after == '\n') break;
        if (after != EOF) std::ungetc(after, file_);
      }
      cut_ = true;
      ended_ = true;
      break;
    }
    buffer_.push_back(static_cast<char>(c));
  }
  ++lines_;
  const std::size_t nul = buffer_.find('\0');
  line = std::string_view(buffer_).substr(0, nul);
  return true;
}
