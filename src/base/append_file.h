#pragma once
// A file the station appends to (light curves, overviews, the host log),
// opened so that nothing is ever written anywhere but a plain file.
//
// A name taken by something else — a directory, a symbolic link, a device,
// a pipe, a file with a second (hard) link — is left alone: the file goes to a fresh name beside it
// ("LC20261215_ADU_LPD-1.txt", "-2", …, the first that is absent or a plain
// file) and the caller learns why, to say it once. A symbolic link is never
// followed, not even one that appears between the check and the open.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class AppendFile {
 public:
  // Fresh names tried beside a name that is not a plain file.
  static constexpr int kAlternatives = 9;

  static AppendFile Open(const std::string& fileName);
  // The name itself or nothing: no fresh name is tried beside it.
  static AppendFile OpenOnly(const std::string& fileName);

  AppendFile() = default;
  ~AppendFile();
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool isOpen() const { return descriptor_ >= 0; }
  // The file opened; the name asked for when none could be.
  const std::string& fileName() const { return fileName_; }
  // Why the name asked for was not used ("is a directory", "is a symbolic
  // link", "has more than one link", "is not a plain file"); empty when it was.
  const std::string& refusedReason() const { return refusedReason_; }
  // errno of the last failure (open, write or close); 0 when none.
  int error() const { return error_; }
  // Bytes in the file now; -1 when that cannot be told.
  std::int64_t size() const;

  // Appends all of `text` or nothing: a write that stops part-way (a full
  // disk, a file size limit) is cut back to where the file ended before.
  bool AppendWhole(std::string_view text);
  // Hands the descriptor to a stdio stream for appending; the object lets go of it.
  std::FILE* ReleaseAsStream();
  // False when the system reports an error on closing.
  bool Close();

 private:
  static AppendFile OpenTrying(const std::string& fileName, int alternatives);

  int descriptor_ = -1;
  std::string fileName_;
  std::string refusedReason_;
  int error_ = 0;
};

// "name-<n>.ext" for "name.ext" (the extension after the last dot of the last
// path component), "name-<n>" for a name without one.
std::string AlternativeFileName(std::string_view fileName, int n);
