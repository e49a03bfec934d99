#pragma once
// Real archive servers on 127.0.0.1 for the upload tests and benchmarks:
// an FTP server with a password (Debian's pyftpdlib, tests/products/
// ftp_archive.py) and an SFTP server (Debian's sshd with a host key and a
// user key made for the test, the user being whoever runs the test, root
// in CI). Each serves a folder of its own and can be stopped and started
// again on the same port.
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/child_process.h"

#ifndef FTP_ARCHIVE_SCRIPT
#error "FTP_ARCHIVE_SCRIPT names the FTP server script"
#endif

// A port on 127.0.0.1 that nothing listened on a moment ago.
inline int FreeLocalPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

inline bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

inline void WriteFile(const std::filesystem::path& file, const std::string& content) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FtpArchive {
 public:
  static constexpr const char* kUser = "station";
  static constexpr const char* kPassword = "Pw-9f3e7a";

  explicit FtpArchive(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(root_);
    start();
  }

  // Starts the server (on the port it had, once it has one).
  bool start() {
    server_ = std::make_unique<ChildProcess>(
        "/usr/bin/python3",
        std::vector<std::string>{FTP_ARCHIVE_SCRIPT, root_.string(), kUser, kPassword, std::to_string(port_)});
    const std::string line = server_->readLine(std::chrono::seconds(20));
    if (line.rfind("port ", 0) != 0) return false;
    port_ = std::stoi(line.substr(5));
    return true;
  }
  void stop() {
    if (server_) server_->stop(SIGKILL);
    server_.reset();
  }

  int port() const { return port_; }
  const std::filesystem::path& root() const { return root_; }
  std::string url(const std::string& folder = "archive/") const {
    return "ftp://127.0.0.1:" + std::to_string(port_) + "/" + folder;
  }
  // A netrc file with the server's login (or another password), owner-only.
  std::string netrc(const std::filesystem::path& file, const std::string& password = kPassword) const {
    WriteFile(file, std::string("machine 127.0.0.1 login ") + kUser + " password " + password + "\n");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return file.string();
  }

 private:
  std::filesystem::path root_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> server_;
};

// sshd on a spare port serving `folder` (its absolute path in the URL). The
// test's HOME is set to a folder holding the user key and known_hosts, as a
// station user's home would, and put back afterwards. StrictModes is off:
// the test folders are not laid out as sshd wants a home to be.
class SftpArchive {
 public:
  explicit SftpArchive(std::filesystem::path base) : base_(std::move(base)) {
    const std::filesystem::path ssh = base_ / "sshd";
    const std::filesystem::path home = base_ / "home";
    std::filesystem::create_directories(ssh);
    std::filesystem::create_directories(home / ".ssh");
    std::filesystem::create_directories(base_ / "archive");
    // sshd refuses to start without its privilege-separation folder.
    std::error_code ignored;
    std::filesystem::create_directories("/run/sshd", ignored);
    if (!MakeKey(ssh / "host_key") || !MakeKey(home / ".ssh/id_ed25519")) return;
    std::filesystem::copy_file(home / ".ssh/id_ed25519.pub", ssh / "authorized_keys");
    port_ = FreeLocalPort();
    WriteFile(ssh / "sshd_config", "Port " + std::to_string(port_) +
                                       "\nListenAddress 127.0.0.1\nHostKey " + (ssh / "host_key").string() +
                                       "\nAuthorizedKeysFile " + (ssh / "authorized_keys").string() +
                                       "\nPidFile none\nStrictModes no\nPermitRootLogin prohibit-password\n"
                                       "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
                                       "Subsystem sftp internal-sftp\n");
    WriteFile(home / ".ssh/known_hosts",
              "[127.0.0.1]:" + std::to_string(port_) + " " + ReadFile(ssh / "host_key.pub"));
    if (const char* previous = std::getenv("HOME")) previousHome_ = previous;
    ::setenv("HOME", home.c_str(), 1);
    server_ = std::make_unique<ChildProcess>("/usr/sbin/sshd",
                                             std::vector<std::string>{"-D", "-e", "-f", (ssh / "sshd_config").string()});
    ready_ = server_->running() && WaitUntil([this] { return Accepts(port_); }, std::chrono::seconds(10));
  }
  ~SftpArchive() {
    server_.reset();
    if (previousHome_) ::setenv("HOME", previousHome_->c_str(), 1);
  }

  bool ready() const { return ready_; }
  std::filesystem::path folder() const { return base_ / "archive"; }
  // The station has never recorded this server's host key.
  void forgetHostKey() const { WriteFile(base_ / "home/.ssh/known_hosts", ""); }
  std::string url() const {
    const passwd* user = ::getpwuid(::getuid());
    return "sftp://" + std::string(user != nullptr ? user->pw_name : "root") + "@127.0.0.1:" + std::to_string(port_) +
           folder().string() + "/";
  }

 private:
  static bool MakeKey(const std::filesystem::path& file) {
    return std::system(("ssh-keygen -q -t ed25519 -N '' -f " + file.string() + " </dev/null >/dev/null").c_str()) ==
           0;
  }

  std::filesystem::path base_;
  int port_ = 0;
  bool ready_ = false;
  std::optional<std::string> previousHome_;
  std::unique_ptr<ChildProcess> server_;
};
