#include "products/unique_file_name.h"

#include <filesystem>
#include <system_error>

#include "base/format_text.h"

namespace {

// Beyond this many files of one name something else is wrong; the last
// number is handed out and creating the file then fails and is reported.
constexpr unsigned kMaxNumber = 9999;

}  // namespace

std::string NumberedFileName(std::string_view name, unsigned number) {
  if (number <= 1) return std::string(name);
  const std::size_t leaf = name.find_last_of('/');
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || (leaf != std::string_view::npos && dot < leaf)) dot = name.size();
  return FormatText("%.*s_%u%.*s", static_cast<int>(dot), name.data(), number, static_cast<int>(name.size() - dot),
                    name.data() + dot);
}

bool FileNameTaken(const std::string& name) {
  std::error_code error;
  const auto type = std::filesystem::symlink_status(name, error).type();
  return type != std::filesystem::file_type::not_found;
}

unsigned FreeFileNumber(std::span<const std::string> names) {
  for (unsigned number = 1; number < kMaxNumber; ++number) {
    bool free = true;
    for (const std::string& name : names) free = free && !FileNameTaken(NumberedFileName(name, number));
    if (free) return number;
  }
  return kMaxNumber;
}
