#pragma once
// The station's own data products as the archive upload knows them: the
// output folders, named by handles of the station's own ("data", ...); the
// names the writers give their files; the look through the folders for the
// finished products of the last two days; and the one way a product is
// opened for sending, which refuses anything that is not a plain file of
// the station lying in one of those folders with the size it was queued at.
//
// Plain values and free functions: any thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/station_config.h"

enum class ProductFolder : std::uint8_t { Station, Data, Lightcurve, Overview };

// "station", "data", "lightcurve", "overview": how an outbox entry names the folder.
std::string_view ProductFolderHandle(ProductFolder folder);
std::optional<ProductFolder> ParseProductFolder(std::string_view handle);

// The output folders, absolute and lexically normal. The station folder is
// one: a product goes there while its own folder is missing, and a folder
// prefix without a closing '/' puts the files there too.
struct ProductFolders {
  std::array<std::filesystem::path, 4> paths;  // by ProductFolder

  // The folders the writers use with `config`'s [datapath], [lcpath] and
  // [ovspath] prefixes, the station folder being `stationFolder`.
  static ProductFolders Of(const StationConfig& config, const std::filesystem::path& stationFolder);
  const std::filesystem::path& operator[](ProductFolder folder) const { return paths[static_cast<int>(folder)]; }
  // The folder `file` (absolute) lies directly in, compared by text after
  // removing "." and ".." lexically; nothing when it is none of them.
  std::optional<ProductFolder> folderOf(const std::filesystem::path& file) const;
};

enum class ProductKind { Fits, Quicklook, DailyPicture, Lightcurve, Overview };

struct ProductName {
  ProductKind kind;
  std::uint32_t day;  // yyyymmdd the name carries
};

// What a file name is among the station's products, by the shapes the
// writers give them: "<instrument>_<yyyymmdd>_<hhmmss>_<focus>[_<n>].fit" and
// its ".png" quick look, "<instrument>_<yyyymmdd>_daily.png",
// "LC<yyyymmdd>_SFU_<title>.txt" (or _ADU_), "OVS_<instrument>_<title>_
// <yyyymmdd>_<hhmmss>_<focus>[_<n>].prn" (or .csv). Nothing for any other name.
std::optional<ProductName> RecogniseProductName(std::string_view name);

// The day before `day` (yyyymmdd).
std::uint32_t PreviousDay(std::uint32_t day);

// The finished products in `folders` of `today` and the day before, oldest
// (by modification time) first: plain files with a product name, without
// the day's picture (drawn again with every file) and without the light-curve
// files of `today` (still written). At most kScanLimit names per folder are
// looked at.
inline constexpr std::size_t kScanLimit = 100'000;
std::vector<std::filesystem::path> FinishedProducts(const ProductFolders& folders, std::uint32_t today);

// An open file descriptor, closed with the object.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  ~FileDescriptor();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

struct OpenedProduct {
  enum class State { Open, Vanished, Changed, Refused };
  State state = State::Refused;
  FileDescriptor file;          // open for reading when state is Open
  std::uint64_t size = 0;   // found on disk (Open, Changed)
  std::string path;         // folder and name, as the host log names the file
  std::string refusal;      // why it is not sent (Refused)
};

// Opens `name` in `folder` for sending `bytes` of it. Refused: a name that is
// not a product's, anything but a plain file (a link, a FIFO, a device, a
// folder), a file that cannot be opened. The file is opened without
// following a link and without blocking, and judged by the open descriptor,
// so nothing can be swapped in between the look and the open.
OpenedProduct OpenProduct(const ProductFolders& folders, ProductFolder folder, const std::string& name,
                          std::uint64_t bytes);
