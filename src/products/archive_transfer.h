#pragma once
// Sends one file to the archive folder named by a URL, with libcurl.
//
// FTP, FTPS and SFTP: the file goes up under "<name>.part", its size on the
// server is compared with the local size, and only then is it renamed to its
// own name (an older copy of that name is replaced); a transfer cut short
// leaves only a ".part" file, which the next attempt overwrites. HTTPS: one
// PUT of the whole file, confirmed by the server's 2xx answer.
//
// Credentials come from a netrc file only; SFTP logs in with the user's
// key (the first of ~/.ssh/id_ed25519, id_ecdsa, id_rsa) or a netrc
// password, and trusts the server only when ~/.ssh/known_hosts names it.
// Every wait is bounded: the connection, each server answer and a transfer
// slower than kLowSpeedLimit for the stall time all end the attempt.
//
// One instance per thread: it keeps the connection open between files.
#include <chrono>
#include <cstdint>
#include <filesystem>

#include "base/plain_file.h"
#include <functional>
#include <string>

enum class ArchiveScheme { Ftp, Ftps, Sftp, Https };

// The archive as the station file names it.
struct ArchiveSettings {
  std::string url;        // the archive folder, ending with '/'
  std::string netrcFile;  // credentials; empty = none (anonymous FTP, SFTP by key alone)
  std::chrono::seconds connectTimeout{20};  // connection and each server answer
  std::chrono::seconds stallTime{60};       // a transfer this long below kLowSpeedLimit ends
};

// Why `url` cannot be an archive folder (empty when it can): a scheme other
// than ftp, ftps, sftp, https; no host; no closing '/'; a password in it.
// The text never repeats a password.
std::string RefuseArchiveUrl(const std::string& url);

class ArchiveTransfer {
 public:
  static constexpr long kLowSpeedLimit = 64;  // bytes per second

  // `cancelled` is asked about once a second during a transfer; true ends it.
  ArchiveTransfer(ArchiveSettings settings, std::function<bool()> cancelled);
  ~ArchiveTransfer();
  ArchiveTransfer(const ArchiveTransfer&) = delete;
  ArchiveTransfer& operator=(const ArchiveTransfer&) = delete;

  // Sends the first `bytes` bytes read from `fd` (a file open for reading at
  // its start) under `name`, and never more: a file that ends sooner fails
  // the attempt. Returns an empty text once the server holds the whole file
  // under its own name, else the reason.
  std::string send(int fd, const std::string& name, std::uint64_t bytes);

 private:
  std::string perform(const std::string& what);
  std::string upload(int fd, std::uint64_t bytes, const std::string& remoteUrl);
  std::string checkSize(const std::string& remoteUrl, std::uint64_t bytes);
  std::string rename(const std::string& temporaryUrl, const std::string& temporaryName, const std::string& name);
  void reset();

  ArchiveSettings settings_;
  ArchiveScheme scheme_ = ArchiveScheme::Ftp;
  std::string folderPath_;  // the URL's folder as the server's file commands name it (SFTP)
  std::filesystem::path sshFolder_;  // ~/.ssh: known hosts and the key (SFTP)
  std::filesystem::path keyFile_;    // the user's private key, empty = none found
  // The netrc file, opened for one send as a plain file so that the library
  // reads the file looked at and never blocks on a FIFO; and the name the
  // library is given for it.
  PlainFile netrc_;
  std::string netrcName_;
  std::function<bool()> cancelled_;
  void* curl_ = nullptr;    // CURL*, kept so the connection is reused
  char error_[256] = {};    // libcurl's error text of the last transfer
};
