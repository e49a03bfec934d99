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

#include "base/plain_file.h"
#include "config/station_config.h"

enum class ProductFolder : std::uint8_t { Station, Data, Lightcurve, Overview };

// "station", "data", "lightcurve", "overview": how an outbox entry names the folder.
std::string_view ProductFolderHandle(ProductFolder folder);
std::optional<ProductFolder> ParseProductFolder(std::string_view handle);

enum class ProductKind { Fits, Quicklook, DailyPicture, Lightcurve, Overview };

struct ProductName {
  ProductKind kind;
  std::uint32_t day;  // yyyymmdd the name carries
};

// Whose products the names are: [instrument] and [titlecomment].
struct ProductOwner {
  std::string instrument;
  std::string title;
};

// The output folders, absolute and lexically normal, and the station whose
// products lie there. The station folder is one: a product goes there while
// its own folder is missing, and a folder prefix without a closing '/' puts
// the files there too.
struct ProductFolders {
  std::array<std::filesystem::path, 4> paths;  // by ProductFolder
  ProductOwner owner;

  // The folders the writers use with `config`'s [datapath], [lcpath] and
  // [ovspath] prefixes, the station folder being `stationFolder`.
  static ProductFolders Of(const StationConfig& config, const std::filesystem::path& stationFolder);
  const std::filesystem::path& operator[](ProductFolder folder) const { return paths[static_cast<int>(folder)]; }
  // The folder `file` (absolute) lies directly in, compared by text after
  // removing "." and ".." lexically; nothing when it is none of them.
  std::optional<ProductFolder> folderOf(const std::filesystem::path& file) const;
  // What `name` is among this station's own products: a product name
  // (RecogniseProductName) that carries the owner's instrument (FITS files,
  // pictures, overviews) and title (light curves, overviews). Nothing for
  // another station's product or any other name.
  std::optional<ProductName> recognise(std::string_view name) const;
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
// (by modification time) first: plain files of one link with a name of the
// station's own products, without
// the day's picture (drawn again with every file) and without the light-curve
// files of `today` (still written). At most kScanLimit names per folder are
// looked at.
inline constexpr std::size_t kScanLimit = 100'000;
std::vector<std::filesystem::path> FinishedProducts(const ProductFolders& folders, std::uint32_t today);

struct OpenedProduct {
  enum class State { Open, Vanished, Changed, Refused };
  State state = State::Refused;
  FileDescriptor file;          // open for reading when state is Open
  std::uint64_t size = 0;   // found on disk (Open, Changed)
  std::string path;         // folder and name, as the host log names the file
  std::string refusal;      // why it is not sent (Refused)
};

// Opens `name` in `folder` for sending `bytes` of it. Refused: a name that is
// not one of the station's own products, anything but a plain file of one
// link (a link, a hard link, a FIFO, a device, a folder), a file that cannot
// be opened. The file is opened as every station file is (PlainFile).
OpenedProduct OpenProduct(const ProductFolders& folders, ProductFolder folder, const std::string& name,
                          std::uint64_t bytes);
