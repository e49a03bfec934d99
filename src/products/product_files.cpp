/*
 * Decides which files on disk are this station's own finished products, and opens one of them for
 * sending. A name goes through two steps: its shape gives the kind and the day, then the parts
 * that depend on the kind are compared with the owner's instrument and title. Both the folder scan
 * and the opening rest on that same check, so a file the scan would pass over by name is also
 * refused when asked for directly. The folder list, the handles and the enum share one order, and
 * lookups are made by index.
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

// Indexed by the value of ProductFolder, so the order here must follow the enum; both handle
// functions rely on it.
constexpr std::string_view kHandles[] = {"station", "data", "lightcurve", "overview"};

// The folder a writer's prefix puts its files in: the prefix is used exactly
// as set, so "data/" is the folder data and "data" a name prefix in the
// station folder.
std::filesystem::path FolderOfPrefix(const std::filesystem::path& stationFolder, std::string_view prefix) {
  // The added "x" stands in for a file name, so that parent_path() strips it and not the last
  // folder. An empty prefix gives the station folder itself, and an absolute prefix replaces the
  // station folder, as path's operator/ does.
  return (stationFolder / (std::string(prefix) + "x")).lexically_normal().parent_path();
}

struct NameShape {
  std::regex pattern;  // the first group is the day, yyyymmdd
  ProductKind kind;
};

// Compiled once, at the first call, and shared from then on.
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

// The parts of a product's name that tell whose it is: the instrument before
// the rest of a FITS file's, a picture's and an overview's name, the title at
// the end of a light curve's and after the instrument in an overview's.
bool CarriesOwner(std::string_view name, ProductKind kind, const ProductOwner& owner) {
  const std::string instrument = owner.instrument + "_";
  switch (kind) {
    // With instrument "ABC" the day of "ABC_20240131_120000_59.fit" is at 4 to 11 and its '_' at
    // 12. The digit test keeps "ABC" from claiming the files of an instrument "ABC_2", whose eight
    // characters there would be "2_202401".
    case ProductKind::Fits:
    case ProductKind::Quicklook:
    case ProductKind::DailyPicture:
      // What follows the instrument starts with the day: "<instrument>_<yyyymmdd>_".
      return name.starts_with(instrument) && name.size() > instrument.size() + 9 &&
             name.substr(instrument.size(), 8).find_first_not_of("0123456789") == std::string_view::npos &&
             name[instrument.size() + 8] == '_';
    // Compared through to the end of the name, so a title that merely begins with the owner's does
    // not match.
    case ProductKind::Lightcurve:
      // "LC<yyyymmdd>_SFU_" is 15 characters.
      return name.size() > 15 && name.substr(15) == owner.title + ".txt";
    case ProductKind::Overview: {
      const std::string start = "OVS_" + instrument + owner.title + "_";
      return name.starts_with(start) && name.size() > start.size() + 8 &&
             name.substr(start.size(), 8).find_first_not_of("0123456789") == std::string_view::npos &&
             name[start.size() + 8] == '_';
    }
  }
  return false;
}

// Splits 20240131 into 2024, 1 and 31; a day that is not in the calendar, such as 20240230, gives
// nothing.
std::optional<std::chrono::year_month_day> DateOf(std::uint32_t day) {
  const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(day / 10000)),
                                         std::chrono::month(day / 100 % 100), std::chrono::day(day % 100)};
  if (!date.ok()) return std::nullopt;
  return date;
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
  folders.owner = {config.instrument.str(), config.titlecomment.str()};
  // In the order of ProductFolder, which operator[] indexes by. The station folder takes the same
  // route as the others, so a closing '/' is gone from it and folderOf can compare it with a
  // parent path.
  folders.paths = {FolderOfPrefix(station, ""), FolderOfPrefix(station, config.datapath.view()),
                   FolderOfPrefix(station, config.lcpath.view()), FolderOfPrefix(station, config.ovspath.view())};
  return folders;
}

// Links are not resolved and the file need not exist. When two prefixes lead to one folder the
// first in the list below wins: with an empty light-curve prefix, a file in the station folder
// counts as Lightcurve unless the data prefix leads there too.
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
  if (name.size() > NAME_MAX) return std::nullopt;
  const std::string text(name);
  for (const NameShape& shape : NameShapes()) {
    std::smatch match;
    if (!std::regex_match(text, match, shape.pattern)) continue;
    // The group is exactly eight digits, so the conversion can neither fail nor overflow.
    const auto day = static_cast<std::uint32_t>(std::stoul(match[1].str()));
    if (!DateOf(day)) return std::nullopt;
    return ProductName{shape.kind, day};
  }
  return std::nullopt;
}

std::optional<ProductName> ProductFolders::recognise(std::string_view name) const {
  const std::optional<ProductName> product = RecogniseProductName(name);
  if (!product || !CarriesOwner(name, product->kind, owner)) return std::nullopt;
  return product;
}

// 20240301 gives 20240229. An impossible day gives 0, which equals no recognised product's day, so
// the scan then finds nothing for yesterday.
std::uint32_t PreviousDay(std::uint32_t day) {
  const std::optional<std::chrono::year_month_day> date = DateOf(day);
  if (!date) return 0;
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
    // A folder that cannot be read ends only its own turn. The limit counts every name met, not
    // just the products.
    for (std::size_t seen = 0; !error && item != std::filesystem::directory_iterator() && seen < kScanLimit;
         item.increment(error), ++seen) {
      const std::optional<ProductName> product = folders.recognise(item->path().filename().string());
      if (!product || product->kind == ProductKind::DailyPicture) continue;
      if (product->day != today && product->day != yesterday) continue;
      if (product->kind == ProductKind::Lightcurve && product->day == today) continue;
      struct stat status {};
      // lstat describes a link itself and not its target; a file gone since it was listed is
      // passed over.
      if (::lstat(item->path().c_str(), &status) != 0) continue;
      if (!PlainFileRefusal(status.st_mode, status.st_nlink, NameOf::Station).empty()) continue;
      // Separate from `error`, so that one unreadable time does not end the folder's loop.
      std::error_code unreadable;
      const auto modified = item->last_write_time(unreadable);
      if (!unreadable) found.emplace_back(modified, item->path());
    }
  }
  // Files with equal times are ordered by path.
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> files;
  files.reserve(found.size());
  for (auto& [modified, file] : found) files.push_back(std::move(file));
  return files;
}

OpenedProduct OpenProduct(const ProductFolders& folders, ProductFolder folder, const std::string& name,
                          std::uint64_t bytes) {
  OpenedProduct product;
  // Set before any check, so that a refusal names the file too.
  product.path = (folders[folder] / name).string();
  if (name.find('/') != std::string::npos || !folders.recognise(name)) {
    return Refused(std::move(product), "is not one of the station's product names");
  }
  // The file is then opened relative to this descriptor, so renaming the folder in between cannot
  // switch it for another. O_DIRECTORY turns anything but a folder into ENOTDIR, which counts as
  // vanished.
  const FileDescriptor directory(::open(folders[folder].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Vanished(std::move(product));
    return Refused(std::move(product), std::string("lies in a folder that cannot be opened: ") + std::strerror(errno));
  }
  PlainFile file = PlainFile::OpenForReadingIn(directory.get(), name, NameOf::Station);
  if (file.missing()) return Vanished(std::move(product));
  if (!file.isOpen()) return Refused(std::move(product), file.refusal());
  product.size = file.size();
  // A file queued at 1000 bytes and found with 1200 is Changed, with size 1200; a shorter one is
  // Changed as well. The descriptor is handed over in either state.
  product.state = product.size == bytes ? OpenedProduct::State::Open : OpenedProduct::State::Changed;
  product.file = file.ReleaseDescriptor();
  return product;
}
