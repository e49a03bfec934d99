#include "products/upload_ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

#include "base/append_file.h"

namespace {

std::string LedgerLine(std::uint32_t day, ProductFolder folder, const std::string& name) {
  return std::to_string(day) + ' ' + std::string(ProductFolderHandle(folder)) + ' ' + name + '\n';
}

// The whole text of a plain file of at most `limit` bytes, read without
// following a link or waiting for a FIFO's writer; nothing when it is none.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& file, std::size_t limit) {
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat status {};
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) > limit) {
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  return text;
}

}  // namespace

UploadLedger::UploadLedger(std::filesystem::path file, std::uint32_t firstDay) : file_(std::move(file)) {
  load(firstDay);
  // Made at once, empty, so that the next start knows a ledger was kept even
  // when nothing could be queued in this run.
  if (!existed_) {
    const FileDescriptor made(::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  }
}

void UploadLedger::load(std::uint32_t firstDay) {
  std::error_code error;
  existed_ = std::filesystem::symlink_status(file_, error).type() != std::filesystem::file_type::not_found;
  const std::optional<std::string> text = ReadSmallFile(file_, kMaxBytes);
  if (!text) return;
  std::string kept;
  bool leftOut = false;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    std::uint32_t day = 0;
    const auto [end, parsed] = std::from_chars(line.data(), line.data() + line.size(), day);
    const std::string_view rest(end, static_cast<std::size_t>(line.data() + line.size() - end));
    const std::size_t blank = rest.find(' ', 1);
    if (parsed != std::errc() || rest.size() < 2 || rest[0] != ' ' || blank == std::string_view::npos) continue;
    const std::optional<ProductFolder> folder = ParseProductFolder(rest.substr(1, blank - 1));
    const std::string name(rest.substr(blank + 1));
    if (!folder || name.empty()) continue;
    if (day < firstDay) {
      leftOut = true;
      continue;
    }
    products_.emplace(*folder, name);
    kept += LedgerLine(day, *folder, name);
  }
  if (!leftOut) return;
  // Written again without the old days; when that fails the old file stays, which costs only room.
  std::filesystem::path temporary = file_;
  temporary += ".tmp";
  std::ofstream(temporary, std::ios::trunc) << kept;
  if (std::filesystem::file_size(temporary, error) == kept.size() && !error) {
    std::filesystem::rename(temporary, file_, error);
  }
  std::filesystem::remove(temporary, error);
}

bool UploadLedger::contains(ProductFolder folder, const std::string& name) const {
  return products_.count({folder, name}) != 0;
}

bool UploadLedger::add(ProductFolder folder, const std::string& name, std::uint32_t day) {
  products_.emplace(folder, name);
  AppendFile file = AppendFile::Open(file_.string());
  return file.isOpen() && file.refusedReason().empty() && file.AppendWhole(LedgerLine(day, folder, name)) &&
         file.Close();
}
