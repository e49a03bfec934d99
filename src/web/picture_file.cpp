#include "web/picture_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

bool IsPictureName(const ProductFolders& folders, std::string_view name) {
  const std::optional<ProductName> product = folders.recognise(name);
  return product && (product->kind == ProductKind::Quicklook || product->kind == ProductKind::DailyPicture);
}

}  // namespace

PictureFile ReadListedPicture(const StationSnapshot& snapshot, std::string_view name, std::size_t maxBytes) {
  PictureFile picture;
  const auto listed = std::ranges::find(snapshot.pictures, name, &StationSnapshot::Picture::name);
  if (listed == snapshot.pictures.end() || !IsPictureName(snapshot.outputFolders, name)) return picture;
  // The product's own opening: no '/', no link followed, a plain file of one link judged by the open descriptor.
  // Any size is taken here (the queued size does not apply): only the state tells.
  const OpenedProduct opened = OpenProduct(snapshot.outputFolders, listed->folder, listed->name, 0);
  if (opened.state == OpenedProduct::State::Vanished) {
    picture.result = PictureFile::Result::Missing;
    return picture;
  }
  picture.result = PictureFile::Result::Refused;
  if (opened.state == OpenedProduct::State::Refused || opened.size > maxBytes) return picture;
  // No more than the size found is read, should the file grow meanwhile.
  std::string bytes(opened.size, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t count = ::read(opened.file.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return picture;
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  picture.result = PictureFile::Result::Read;
  picture.bytes = std::move(bytes);
  return picture;
}
