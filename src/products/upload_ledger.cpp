/*
 * Remembers which products were queued, in a map that answers every lookup, and mirrors it in a
 * text file so that the next start knows them too. Opening the ledger parses the file line by line
 * into the map, dropping old days and lines of another form. A new product goes into the map first
 * and is then appended to the file. Replacing the file as a whole goes through one helper, which
 * writes a temporary file beside it and renames that over the ledger's name.
 */
#include "products/upload_ledger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/append_file.h"
#include "base/plain_file.h"

namespace {

std::string LedgerLine(std::uint32_t day, ProductFolder folder, const std::string& name) {
  return std::to_string(day) + ' ' + std::string(ProductFolderHandle(folder)) + ' ' + name + '\n';
}

struct LedgerLineRead {
  std::uint32_t day = 0;
  ProductFolder folder = ProductFolder::Data;
  std::string name;
};

// The name comes last and takes the rest of the line, so it may hold blanks. With "20240501 abc x
// y.fit", the number ends after 8 characters, the second blank is at 4 in the rest, the handle is
// "abc" and the name "x y.fit". A day too large for 32 bits fails the line.
std::optional<LedgerLineRead> ParseLedgerLine(std::string_view line) {
  LedgerLineRead read;
  const auto [end, parsed] = std::from_chars(line.data(), line.data() + line.size(), read.day);
  const std::string_view rest(end, static_cast<std::size_t>(line.data() + line.size() - end));
  const std::size_t blank = rest.find(' ', 1);
  if (parsed != std::errc() || rest.size() < 2 || rest[0] != ' ' || blank == std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<ProductFolder> folder = ParseProductFolder(rest.substr(1, blank - 1));
  read.name = std::string(rest.substr(blank + 1));
  if (!folder || read.name.empty() || read.name.find('\0') != std::string::npos) return std::nullopt;
  read.folder = *folder;
  return read;
}

}  // namespace

UploadLedger::UploadLedger(std::filesystem::path file, std::uint32_t firstDay) : file_(std::move(file)) {
  // Must come first: it sets existed_, which decides whether an empty file is made.
  load(firstDay);
  // Made at once, empty, so that the next start knows a ledger was kept even
  // when nothing could be queued in this run.
  if (!existed_) {
    const FileDescriptor made(::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  }
}

void UploadLedger::load(std::uint32_t firstDay) {
  PlainFile file = PlainFile::OpenForReading(file_.string(), NameOf::Station);
  existed_ = !file.missing();
  if (!existed_) return;
  std::string refusal = file.refusal();
  std::optional<std::string> text;
  if (file.isOpen()) {
    text = file.ReadAll(kMaxBytes);
    if (!text) {
      refusal = file.size() > kMaxBytes ? "is larger than " + std::to_string(kMaxBytes) + " bytes"
                                        : std::string("cannot be read: ") + std::strerror(errno);
    }
  }
  std::string kept;
  bool leftOut = false;
  std::size_t foreign = 0;
  // A file that could not be read gives no lines, so `kept` stays empty and the replacement is an
  // empty ledger.
  std::string_view rest = text ? std::string_view(*text) : std::string_view();
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const std::optional<LedgerLineRead> read = ParseLedgerLine(line);
    if (!read) {
      ++foreign;
      continue;
    }
    // A line of `firstDay` itself is kept.
    if (read->day < firstDay) {
      leftOut = true;
      continue;
    }
    products_.emplace(std::pair{read->folder, read->name}, read->day);
    kept += LedgerLine(read->day, read->folder, read->name);
  }
  if (refusal.empty() && foreign > 0) refusal = "holds " + std::to_string(foreign) + " lines of no ledger's form";
  // `kept` already lacks the old days, so this replacement also does the work of the last step.
  if (!refusal.empty()) {
    problem_ = refusal + (replaceWith(kept) ? ": replaced" : ": cannot be replaced, so no product is noted in it");
    return;
  }
  // Written again without the old days; when that fails the old file stays, which costs only room.
  if (leftOut) replaceWith(kept);
}

bool UploadLedger::replaceWith(const std::string& text) const {
  std::filesystem::path temporary = file_;
  temporary += ".tmp";
  ::unlink(temporary.c_str());
  {
    AppendFile out = AppendFile::OpenOnly(temporary.string());
    // The ledger's name is untouched until the whole text is written and closed, so a full disk
    // leaves the old ledger in place.
    if (!out.isOpen() || !out.refusedReason().empty() || !out.AppendWhole(text) || !out.Close()) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  // A folder at the name cannot be renamed over: it is moved aside, whole.
  struct stat seen {};
  // lstat does not follow links: a link to a folder is not moved aside, the rename below replaces
  // the link itself.
  if (::lstat(file_.c_str(), &seen) == 0 && S_ISDIR(seen.st_mode)) {
    std::filesystem::path aside = file_;
    aside += ".refused";
    ::rename(file_.c_str(), aside.c_str());
  }
  if (::rename(temporary.c_str(), file_.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool UploadLedger::rewrite() const {
  std::string text;
  for (const auto& [product, day] : products_) text += LedgerLine(day, product.first, product.second);
  return replaceWith(text);
}

bool UploadLedger::contains(ProductFolder folder, const std::string& name) const {
  return products_.count({folder, name}) != 0;
}

bool UploadLedger::add(ProductFolder folder, const std::string& name, std::uint32_t day) {
  // Noted before the file is touched, so contains() knows the product even when writing fails, and
  // rewrite() below includes it. A product already noted keeps its first day.
  products_.emplace(std::pair{folder, name}, day);
  AppendFile file = AppendFile::OpenOnly(file_.string());
  if (file.isOpen()) return file.AppendWhole(LedgerLine(day, folder, name)) && file.Close();
  if (file.refusedReason().empty()) return false;  // the folder or the disk: nothing stands in its place
  struct stat seen {};
  // Looked at before rewrite() replaces it; if it has vanished meanwhile, the reason from opening
  // serves.
  const std::string kind = ::lstat(file_.c_str(), &seen) == 0
                               ? PlainFileRefusal(seen.st_mode, seen.st_nlink, NameOf::Station)
                               : file.refusedReason();
  const bool replaced = rewrite();
  replacedWhileOpen_ = kind + (replaced ? ": replaced" : ": cannot be replaced");
  return replaced;
}

// Taking the text empties it, so each replacement is told once; a later one overwrites a text not
// yet taken.
std::string UploadLedger::takeReplacedWhileOpen() { return std::exchange(replacedWhileOpen_, {}); }
