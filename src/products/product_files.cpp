/*
 * Maps the station's output folders and file names to product kinds and days, lists finished
 * products and opens one for sending. RecogniseProductName is the common gate: FinishedProducts
 * uses it to filter directory entries, and OpenProduct checks a requested name with it before
 * touching the disk. Both work on folders that ProductFolders::Of derives from the configured
 * prefixes. Apart from the table of name patterns, built on first use and constant afterwards,
 * nothing is shared between calls.
 */
#include "products/product_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <utility>

namespace {

// Indexed by the value of ProductFolder, so the order must follow that enumeration;
// ParseProductFolder turns a position back into the enumerator.
constexpr std::string_view kHandles[] = {"station", "data", "lightcurve", "overview"};

// The folder a writer's prefix puts its files in: the prefix is used exactly
// as set, so "data/" is the folder data and "data" a name prefix in the
// station folder.
std::filesystem::path FolderOfPrefix(const std::filesystem::path& stationFolder, std::string_view prefix) {
  // The added "x" stands for the start of a file name. "data/" becomes "data/x" with the parent
  // data, while "data" becomes "datax" with the station folder as parent. An absolute prefix
  // replaces the station folder altogether, as operator/ does for absolute paths.
  return (stationFolder / (std::string(prefix) + "x")).lexically_normal().parent_path();
}

struct NameShape {
  std::regex pattern;  // the first group is the day, yyyymmdd
  ProductKind kind;
};

const std::vector<NameShape>& NameShapes() {
  // No '/' and no line break anywhere; instrument and title texts (empty ones too) are free otherwise.
  static const std::vector<NameShape> shapes{
      {std::regex(R"(^[^/\n\r]*_(\d{8})_\d{6}_\d+(?:_\d+)?\.fit$)"), ProductKind::Fits},
      {std::regex(R"(^[^/\n\r]*_(\d{8})_\d{6}_\d+(?:_\d+)?\.png$)"), ProductKind::Quicklook},
      {std::regex(R"(^[^/\n\r]*_(\d{8})_daily\.png$)"), ProductKind::DailyPicture},
      {std::regex(R"(^LC(\d{8})_(?:SFU|ADU)_[^/\n\r]*\.txt$)"), ProductKind::Lightcurve},
      {std::regex(R"(^OVS_[^/\n\r]*_(\d{8})_\d{6}_\d+(?:_\d+)?\.(?:prn|csv)$)"), ProductKind::Overview},
  };
  return shapes;
}

std::optional<std::chrono::year_month_day> DateOf(std::uint32_t day) {
  // Splits the decimal digits: 20240301 gives 2024, 3 and 1. A day the calendar lacks, such as
  // 20240230, gives nothing.
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(day / 10000)),
                                         std::chrono::month(day / 100 % 100), std::chrono::day(day % 100)};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string TypeOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

OpenedProduct Refused(OpenedProduct product, std::string_view why) {
  product.state = OpenedProduct::State::Refused;
  product.refusal = std::string(why);
  return product;
}

OpenedProduct Vanished(OpenedProduct product) {
  product.state = OpenedProduct::State::Vanished;
  return product;
}

}  // namespace

std::string_view ProductFolderHandle(ProductFolder folder) { return kHandles[static_cast<int>(folder)]; }

std::optional<ProductFolder> ParseProductFolder(std::string_view handle) {
  for (std::size_t i = 0; i < std::size(kHandles); ++i) {
    if (kHandles[i] == handle) return static_cast<ProductFolder>(i);
  }
  return std::nullopt;
}

ProductFolders ProductFolders::Of(const StationConfig& config, const std::filesystem::path& stationFolder) {
  const std::filesystem::path station = std::filesystem::absolute(stationFolder).lexically_normal();
  ProductFolders folders;
  // Same order as ProductFolder, because operator[] indexes the array with it. The empty prefix
  // yields the station folder itself.
  folders.paths = {FolderOfPrefix(station, ""), FolderOfPrefix(station, config.datapath.view()),
                   FolderOfPrefix(station, config.lcpath.view()), FolderOfPrefix(station, config.ovspath.view())};
  return folders;
}

std::optional<ProductFolder> ProductFolders::folderOf(const std::filesystem::path& file) const {
  if (!file.is_absolute()) return std::nullopt;
  const std::filesystem::path parent = file.lexically_normal().parent_path();
  // The specific folders first: the station folder is where a product goes only when its own is missing.
  for (const ProductFolder folder :
       {ProductFolder::Data, ProductFolder::Lightcurve, ProductFolder::Overview, ProductFolder::Station}) {
    if ((*this)[folder] == parent) return folder;
  }
  return std::nullopt;
}

std::optional<ProductName> RecogniseProductName(std::string_view name) {
  // A longer name cannot exist in a folder, and the limit also bounds the work of the regular
  // expressions.
  if (name.size() > NAME_MAX) return std::nullopt;
  const std::string text(name);
  for (const NameShape& shape : NameShapes()) {
    std::smatch match;
    // The whole name has to match, not just a part of it.
    if (!std::regex_match(text, match, shape.pattern)) continue;
    const auto day = static_cast<std::uint32_t>(std::stoul(match[1].str()));
    // Eight digits that are no calendar day end the search at once, without trying the remaining
    // shapes.
    if (!DateOf(day)) return std::nullopt;
    return ProductName{shape.kind, day};
  }
  return std::nullopt;
}

std::uint32_t PreviousDay(std::uint32_t day) {
  const std::optional<std::chrono::year_month_day> date = DateOf(day);
  // 0 is no valid date, so no recognised product can carry it and a comparison with it finds
  // nothing.
  if (!date) return 0;
  // Going through sys_days lets the calendar handle month and year ends: 20240301 gives 20240229.
  const std::chrono::year_month_day before{std::chrono::sys_days(*date) - std::chrono::days(1)};
  return static_cast<std::uint32_t>(static_cast<int>(before.year())) * 10000 +
         static_cast<unsigned>(before.month()) * 100 + static_cast<unsigned>(before.day());
}

std::vector<std::filesystem::path> FinishedProducts(const ProductFolders& folders, std::uint32_t today) {
  const std::uint32_t yesterday = PreviousDay(today);
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> found;
  std::vector<std::filesystem::path> looked;
  for (const std::filesystem::path& folder : folders.paths) {
    if (std::find(looked.begin(), looked.end(), folder) != looked.end()) continue;  // two prefixes, one folder
    looked.push_back(folder);
    std::error_code error;
    std::filesystem::directory_iterator item(folder, error);
    // Counts every entry, product or not, so a crowded folder cannot hold up the scan without
    // limit. An error while advancing ends this folder but keeps what was found so far.
    for (std::size_t seen = 0; !error && item != std::filesystem::directory_iterator() && seen < kScanLimit;
         item.increment(error), ++seen) {
      const std::optional<ProductName> product = RecogniseProductName(item->path().filename().string());
      if (!product || product->kind == ProductKind::DailyPicture) continue;
      if (product->day != today && product->day != yesterday) continue;
      if (product->kind == ProductKind::Lightcurve && product->day == today) continue;
      std::error_code unreadable;
      // is_regular_file follows links, so a link to a plain file has to be excluded separately.
      if (!item->is_regular_file(unreadable) || item->is_symlink(unreadable)) continue;
      const auto modified = item->last_write_time(unreadable);
      // A file deleted between listing and this query has no time and is left out.
      if (!unreadable) found.emplace_back(modified, item->path());
    }
  }
  // Files with equal modification times are ordered by path, which keeps the result repeatable.
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> files;
  files.reserve(found.size());
  for (auto& [modified, file] : found) files.push_back(std::move(file));
  return files;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a move onto itself would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

OpenedProduct OpenProduct(const ProductFolders& folders, ProductFolder folder, const std::string& name,
                          std::uint64_t bytes) {
  OpenedProduct product;
  // Set before the first check, so that a refusal can name the file too.
  product.path = (folders[folder] / name).string();
  if (name.find('/') != std::string::npos || !RecogniseProductName(name)) {
    return Refused(std::move(product), "is not one of the station's product names");
  }
  // The look and the open below both go through this descriptor, so they reach the same folder
  // even if its path is renamed or replaced in between.
  const FileDescriptor directory(::open(folders[folder].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) {
    // A folder that is gone, or whose path now leads to something else, counts as a vanished file
    // rather than a refusal.
    if (errno == ENOENT || errno == ENOTDIR) return Vanished(std::move(product));
    return Refused(std::move(product), std::string("lies in a folder that cannot be opened: ") + std::strerror(errno));
  }
  // A look before the open, so that nothing but a plain file is ever opened
  // (opening a device can do something by itself).
  struct stat seen {};
  if (::fstatat(directory.get(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Vanished(std::move(product));
    return Refused(std::move(product), std::string("cannot be looked at: ") + std::strerror(errno));
  }
  if (!S_ISREG(seen.st_mode)) return Refused(std::move(product), "is " + TypeOf(seen.st_mode));
  // O_NOFOLLOW makes a link fail with ELOOP, O_NONBLOCK keeps the open from waiting for a FIFO's
  // writer, and O_NOCTTY prevents a terminal from becoming the controlling one.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  FileDescriptor file(::openat(directory.get(), name.c_str(), kFlags));
  if (file.get() < 0) {
    if (errno == ENOENT) return Vanished(std::move(product));
    if (errno == ELOOP) return Refused(std::move(product), "is a symbolic link");
    return Refused(std::move(product), std::string("cannot be opened: ") + std::strerror(errno));
  }
  struct stat opened {};
  // The name may have been given to another file since the look, so type, link count and size are
  // taken from the open descriptor.
  if (::fstat(file.get(), &opened) != 0) {
    return Refused(std::move(product), std::string("cannot be looked at: ") + std::strerror(errno));
  }
  if (!S_ISREG(opened.st_mode)) return Refused(std::move(product), "is " + TypeOf(opened.st_mode));
  if (opened.st_nlink == 0) return Vanished(std::move(product));  // deleted since the look
  product.size = static_cast<std::uint64_t>(opened.st_size);
  // Queued with 5000 bytes and now 5200 long, a file is Changed, and `size` reports 5200.
  product.state = product.size == bytes ? OpenedProduct::State::Open : OpenedProduct::State::Changed;
  product.file = std::move(file);
  return product;
}
