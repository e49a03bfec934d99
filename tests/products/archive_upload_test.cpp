// Delivery of queued files to real archive servers on 127.0.0.1: what
// arrives, what an outage, a restart, a stalled server and a refused login
// do to the queue and to the host log.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <future>
#include <mutex>
#include <ostream>
#include <random>
#include <vector>

#include "products/archive_uploader.h"
#include "support/archive_servers.h"
#include "support/host_lines.h"
#include "support/temp_folder.h"

namespace {

using std::chrono::milliseconds;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

const auto kNow = [] { return std::chrono::system_clock::now(); };

// The output folders of a station in `folder` that writes its FITS files to data/.
ProductFolders ProductsIn(const std::filesystem::path& folder) {
  StationConfig config;
  config.datapath = "data/";
  config.instrument = "ALPHA";
  return ProductFolders::Of(config, folder);
}

constexpr UploadPacing kQuickPacing{milliseconds(100), milliseconds(350), milliseconds(20)};

// Steps the uploader until the outbox is empty or `attempts` ran out.
void DeliverAll(ArchiveUploader& uploader, int attempts = 20) {
  for (int i = 0; i < attempts && uploader.step(); ++i) {
  }
}

std::vector<std::string> PartFiles(const std::filesystem::path& folder) {
  std::vector<std::string> parts;
  std::error_code ignored;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder, ignored)) {
    if (item.path().extension() == ".part") parts.push_back(item.path().string());
  }
  return parts;
}

class ArchiveUpload : public ::testing::Test {
 protected:
  std::filesystem::path data(const std::string& name) const { return folder_.path() / "data" / name; }
  std::filesystem::path outboxFolder() const { return folder_.path() / "upload-outbox"; }
  // The station folder with its FITS files in data/.
  ProductFolders products() const { return ProductsIn(folder_.path()); }
  ArchiveUploader::Folders folders() const {
    return [products = products()] { return products; };
  }
  // Writes a data file of `size` bytes and queues it.
  std::string queue(UploadOutbox& outbox, const std::string& name, std::size_t size) {
    const std::string content = RandomBytes(size, static_cast<unsigned>(size + name.size()));
    WriteFile(data(name), content);
    EXPECT_EQ(outbox.enqueue(products(), data(name)), "");
    return content;
  }

  TempFolder folder_;
  HostLines host_;
};

enum class Server { Ftp, Sftp };

class ArrivalTest : public ArchiveUpload, public ::testing::WithParamInterface<Server> {};

TEST_P(ArrivalTest, FilesArriveByteIdenticalUnderTheirOwnNamesAndStayUntouchedHere) {
  std::unique_ptr<FtpArchive> ftp;
  std::unique_ptr<SftpArchive> sftp;
  ArchiveSettings settings;
  std::filesystem::path remote;
  if (GetParam() == Server::Ftp) {
    ftp = std::make_unique<FtpArchive>(folder_.path() / "ftp");
    settings = {ftp->url("archive/2026/"), ftp->netrc(folder_.path() / "netrc")};
    remote = ftp->root() / "archive/2026";
  } else {
    sftp = std::make_unique<SftpArchive>(folder_.path() / "sftp");
    if (!sftp->ready()) GTEST_SKIP() << "sshd could not be started here";
    settings = {sftp->url(), ""};
    remote = sftp->folder();
  }
  UploadOutbox outbox(outboxFolder(), products(), kNow);
  ArchiveUploader uploader(outbox, settings, kQuickPacing, host_.sink(), kNow, folders());
  const std::vector<std::pair<std::string, std::size_t>> files{
      {"ALPHA_20261213_000600_01.fit", 0}, {"ALPHA_20261213_001400_01.fit", 1}, {"ALPHA_20261213_000200_01.fit", 3'000'000}};
  std::vector<std::string> contents;
  for (const auto& [name, size] : files) contents.push_back(queue(outbox, name, size));
  const auto modified = std::filesystem::last_write_time(data(files[2].first));

  DeliverAll(uploader);

  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(ReadFile(remote / files[i].first), contents[i]) << files[i].first;
    EXPECT_EQ(ReadFile(data(files[i].first)), contents[i]) << "the local file changed";
  }
  EXPECT_EQ(std::filesystem::last_write_time(data(files[2].first)), modified);
  EXPECT_TRUE(PartFiles(remote).empty());
  const UploadStats stats = uploader.stats();
  EXPECT_EQ(stats.filesWaiting, 0u);
  EXPECT_EQ(stats.bytesWaiting, 0u);
  EXPECT_EQ(stats.failures, 0u);
  EXPECT_TRUE(stats.lastSuccess.has_value());
  EXPECT_TRUE(host_.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, ArrivalTest, ::testing::Values(Server::Ftp, Server::Sftp),
                         [](const auto& info) { return info.param == Server::Ftp ? "Ftp" : "Sftp"; });

TEST_F(ArchiveUpload, AnSftpServerThatKnownHostsDoesNotNameIsRefused) {
  SftpArchive sftp(folder_.path() / "sftp");
  if (!sftp.ready()) GTEST_SKIP() << "sshd could not be started here";
  sftp.forgetHostKey();
  UploadOutbox outbox(outboxFolder(), products(), kNow);
  ArchiveUploader uploader(outbox, {sftp.url(), ""}, kQuickPacing, host_.sink(), kNow, folders());
  queue(outbox, "ALPHA_20261213_001200_01.fit", 100);
  EXPECT_EQ(uploader.step(), milliseconds(100));
  EXPECT_EQ(host_.containing("unreachable"), 1);
  EXPECT_FALSE(std::filesystem::exists(sftp.folder() / "ALPHA_20261213_001200_01.fit"));
  EXPECT_TRUE(PartFiles(sftp.folder()).empty());
}

TEST_F(ArchiveUpload, AnOutageIsLoggedOnceAndItsEndWithTheFilesThatWaited) {
  FtpArchive ftp(folder_.path() / "ftp");
  UploadOutbox outbox(outboxFolder(), products(), kNow);
  ArchiveUploader uploader(outbox, {ftp.url(), ftp.netrc(folder_.path() / "netrc")}, kQuickPacing, host_.sink(),
                           kNow, folders());
  queue(outbox, "ALPHA_20261213_000100_01.fit", 1000);
  DeliverAll(uploader);
  ASSERT_TRUE(std::filesystem::exists(ftp.root() / "archive/ALPHA_20261213_000100_01.fit"));

  ftp.stop();
  const std::string b = queue(outbox, "ALPHA_20261213_000300_01.fit", 2000);
  const std::string c = queue(outbox, "ALPHA_20261213_000400_01.fit", 3000);
  // Each failed attempt waits twice as long as the one before, up to the cap.
  std::vector<long> pauses;
  for (int i = 0; i < 4; ++i) pauses.push_back(uploader.step().value_or(milliseconds(-1)).count());
  EXPECT_EQ(pauses, (std::vector<long>{100, 200, 350, 350}));
  EXPECT_EQ(host_.containing("unreachable"), 1);
  EXPECT_FALSE(uploader.stats().archiveReachable);
  EXPECT_EQ(uploader.stats().failures, 4u);
  EXPECT_EQ(uploader.stats().filesWaiting, 2u);
  EXPECT_EQ(uploader.stats().bytesWaiting, 5000u);

  ASSERT_TRUE(ftp.start());
  DeliverAll(uploader);
  EXPECT_EQ(ReadFile(ftp.root() / "archive/ALPHA_20261213_000300_01.fit"), b);
  EXPECT_EQ(ReadFile(ftp.root() / "archive/ALPHA_20261213_000400_01.fit"), c);
  EXPECT_EQ(host_.containing("unreachable"), 1);
  EXPECT_EQ(host_.containing("reachable again, 2 files were waiting"), 1);
  EXPECT_EQ(uploader.step().value_or(milliseconds(-1)).count(), -1) << "the outbox should be empty";
  // The back-off starts afresh after a delivery.
  ftp.stop();
  queue(outbox, "ALPHA_20261213_000500_01.fit", 10);
  EXPECT_EQ(uploader.step(), milliseconds(100));
}

TEST_F(ArchiveUpload, FilesWaitingWhenTheStationStopsGoOldestFirstAfterItsRestart) {
  FtpArchive ftp(folder_.path() / "ftp");
  const std::string netrc = ftp.netrc(folder_.path() / "netrc");
  ftp.stop();
  const char* const kNames[] = {"ALPHA_20261213_000700_01.fit", "ALPHA_20261213_000800_01.fit", "ALPHA_20261213_000900_01.fit"};
  std::vector<std::string> contents;
  {
    UploadOutbox outbox(outboxFolder(), products(), kNow);
    ArchiveUploader uploader(outbox, {ftp.url(), netrc}, kQuickPacing, host_.sink(), kNow, folders());
    for (const char* name : kNames) contents.push_back(queue(outbox, name, 5000));
    uploader.step();  // fails: the server is down
  }
  // What an entry being written when the power went leaves behind.
  WriteFile(outboxFolder() / "000000000099.entry.tmp", "17");

  ASSERT_TRUE(ftp.start());
  UploadOutbox outbox(outboxFolder(), products(), kNow);
  EXPECT_TRUE(outbox.droppedEntries().empty());
  EXPECT_FALSE(std::filesystem::exists(outboxFolder() / "000000000099.entry.tmp"));
  ASSERT_EQ(outbox.summary().files, 3u);
  ArchiveUploader uploader(outbox, {ftp.url(), netrc}, kQuickPacing, host_.sink(), kNow, folders());
  ASSERT_EQ(uploader.step(), milliseconds(0));
  EXPECT_TRUE(std::filesystem::exists(ftp.root() / "archive" / kNames[0]));
  EXPECT_FALSE(std::filesystem::exists(ftp.root() / "archive" / kNames[1]));
  DeliverAll(uploader);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadFile(ftp.root() / "archive" / kNames[i]), contents[i]);
  EXPECT_TRUE(std::filesystem::is_empty(outboxFolder()));
}

TEST_F(ArchiveUpload, AServerThatAcceptsAndThenSaysNothingEndsTheAttemptAndNeverHoldsAStop) {
  // The kernel completes the connection on a listening socket nobody serves.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string url = "ftp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/archive/";

  UploadOutbox outbox(outboxFolder(), products(), kNow);
  queue(outbox, "ALPHA_20261213_001500_01.fit", 100);
  ArchiveSettings quick{url, "", std::chrono::seconds(1), std::chrono::seconds(1)};
  ArchiveUploader uploader(outbox, quick, kQuickPacing, host_.sink(), kNow, folders());
  EXPECT_EQ(uploader.step(), milliseconds(100));
  EXPECT_EQ(host_.containing("unreachable"), 1);
  EXPECT_EQ(outbox.summary().files, 1u);

  // With the station's long timeouts, stopping cuts the attempt short.
  ArchiveUploader patient(outbox, {url, ""}, kQuickPacing, host_.sink(), kNow, folders());
  patient.start();
  std::future<void> stopped = std::async(std::launch::async, [&patient] {
    std::this_thread::sleep_for(milliseconds(300));  // let the attempt begin
    patient.stop();
  });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(outbox.summary().files, 1u);
  ::close(listener);
}

TEST_F(ArchiveUpload, ARefusedLoginIsLoggedOnceLosesNothingAndNeverShowsAPassword) {
  FtpArchive ftp(folder_.path() / "ftp");
  const std::string wrong = "Wrong-Pw-51c";
  const std::filesystem::path netrc = folder_.path() / "netrc";
  UploadOutbox outbox(outboxFolder(), products(), kNow);
  ArchiveUploader uploader(outbox, {ftp.url(), ftp.netrc(netrc, wrong)}, kQuickPacing, host_.sink(), kNow, folders());
  const std::string content = queue(outbox, "ALPHA_20261213_001300_01.fit", 4000);
  for (int i = 0; i < 3; ++i) EXPECT_GT(uploader.step().value_or(milliseconds(0)).count(), 0);
  EXPECT_EQ(host_.containing("unreachable"), 1);
  EXPECT_EQ(outbox.summary().files, 1u);

  ftp.netrc(netrc);  // the operator mends the netrc file
  DeliverAll(uploader);
  EXPECT_EQ(ReadFile(ftp.root() / "archive/ALPHA_20261213_001300_01.fit"), content);
  EXPECT_EQ(host_.containing("reachable again, 1 file was waiting"), 1);
  EXPECT_EQ(host_.containing(wrong), 0);
  EXPECT_EQ(host_.containing(FtpArchive::kPassword), 0);
}

TEST_F(ArchiveUpload, AFileDeletedBeforeItCouldGoIsNamedAndDropped) {
  FtpArchive ftp(folder_.path() / "ftp");
  UploadOutbox outbox(outboxFolder(), products(), kNow);
  ArchiveUploader uploader(outbox, {ftp.url(), ftp.netrc(folder_.path() / "netrc")}, kQuickPacing, host_.sink(),
                           kNow, folders());
  queue(outbox, "ALPHA_20261213_001000_01.fit", 10);
  queue(outbox, "ALPHA_20261213_001100_01.fit", 10);
  std::filesystem::remove(data("ALPHA_20261213_001000_01.fit"));
  DeliverAll(uploader);
  EXPECT_EQ(host_.containing("ALPHA_20261213_001000_01.fit dropped: the file no longer exists"), 1);
  EXPECT_TRUE(std::filesystem::exists(ftp.root() / "archive/ALPHA_20261213_001100_01.fit"));
  EXPECT_EQ(uploader.stats().failures, 0u);
}

struct UrlCase {
  const char* name;
  const char* url;
  const char* refusal;  // part of the reason; empty: accepted

  friend void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.name; }
};

class ArchiveUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ArchiveUrlTest, AcceptsOnlyAFolderOfTheFourSchemesWithoutAPassword) {
  const std::string refusal = RefuseArchiveUrl(GetParam().url);
  if (*GetParam().refusal == '\0') {
    EXPECT_EQ(refusal, "");
  } else {
    EXPECT_NE(refusal.find(GetParam().refusal), std::string::npos) << refusal;
  }
  EXPECT_EQ(refusal.find("s3cret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveUrlTest,
    ::testing::Values(UrlCase{"Ftp", "ftp://archive.example.org/incoming/", ""},
                      UrlCase{"FtpsWithUserAndPort", "ftps://obs@archive.example.org:990/in/", ""},
                      UrlCase{"SftpHome", "sftp://obs@archive.example.org/~/incoming/", ""},
                      UrlCase{"HttpsPut", "https://archive.example.org/put/", ""},
                      UrlCase{"PlainHttp", "http://archive.example.org/in/", "scheme"},
                      UrlCase{"PasswordInTheUrl", "ftp://obs:s3cret@archive.example.org/in/", "netrc"},
                      UrlCase{"NoClosingSlash", "ftp://archive.example.org/incoming", "end with /"},
                      UrlCase{"NotAUrl", "archive", "not a URL"}),
    [](const auto& info) { return std::string(info.param.name); });

struct NetrcCase {
  const char* name;
  std::filesystem::perms mode;
  bool exists;
  const char* warning;  // part of the host message; empty: none

  friend void PrintTo(const NetrcCase& c, std::ostream* out) { *out << c.name; }
};

class NetrcTest : public ::testing::TestWithParam<NetrcCase> {};

TEST_P(NetrcTest, WarnsWhenOthersCanReadIt) {
  TempFolder folder;
  const std::filesystem::path file = folder.path() / "netrc";
  if (GetParam().exists) {
    WriteFile(file, "machine 127.0.0.1 login a password b\n");
    std::filesystem::permissions(file, GetParam().mode);
  }
  std::vector<LevelledText> lines;
  CheckNetrcFile(file.string(), [&lines](LogLevel level, std::string_view line) {
    lines.push_back({level, std::string(line)});
  });
  if (*GetParam().warning == '\0') {
    EXPECT_TRUE(lines.empty());
  } else {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find(GetParam().warning), std::string::npos) << lines[0].text;
    EXPECT_EQ(lines[0].level, LogLevel::kWarning);
  }
}

using std::filesystem::perms;
INSTANTIATE_TEST_SUITE_P(
    Cases, NetrcTest,
    ::testing::Values(NetrcCase{"OwnerOnly", perms::owner_read | perms::owner_write, true, ""},
                      NetrcCase{"GroupReadable", perms::owner_read | perms::group_read, true, "other users"},
                      NetrcCase{"WorldReadable", perms::owner_read | perms::others_read, true, "other users"},
                      NetrcCase{"Missing", perms::none, false, "not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UploadOutbox, CountsWhatWaitsAndHowLongTheOldestHasWaited) {
  TempFolder folder;
  auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
  const ProductFolders products = ProductsIn(folder.path());
  UploadOutbox outbox(folder.path() / "outbox", products, [&now] { return now; });
  const std::filesystem::path a = folder.path() / "ALPHA_20261213_001600_01.fit";
  const std::filesystem::path b = folder.path() / "ALPHA_20261213_001700_01.fit";
  WriteFile(a, std::string(100, 'a'));
  WriteFile(b, std::string(250, 'b'));
  ASSERT_EQ(outbox.enqueue(products, a), "");
  now += std::chrono::seconds(30);
  ASSERT_EQ(outbox.enqueue(products, b), "");
  EXPECT_NE(outbox.enqueue(products, folder.path() / "ALPHA_20261213_001800_01.fit"), "");
  now += std::chrono::seconds(15);

  ArchiveUploader uploader(outbox, {"ftp://127.0.0.1:1/", ""}, kQuickPacing, [](LogLevel, std::string_view) {},
                           [&now] { return now; }, [&products] { return products; });
  const UploadStats stats = uploader.stats();
  EXPECT_EQ(stats.filesWaiting, 2u);
  EXPECT_EQ(stats.bytesWaiting, 350u);
  EXPECT_EQ(stats.oldestWaitingAge, std::chrono::seconds(45));
  EXPECT_FALSE(stats.lastSuccess.has_value());

  // The queue as a restarted station finds it, an unreadable entry aside.
  WriteFile(folder.path() / "outbox/000000000007.entry", "garbage");
  UploadOutbox reopened(folder.path() / "outbox", products, [&now] { return now; });
  EXPECT_EQ(reopened.summary().files, 2u);
  EXPECT_EQ(products[reopened.oldest()->folder] / reopened.oldest()->name, a);
  EXPECT_EQ(reopened.droppedEntries().size(), 1u);
  ASSERT_EQ(reopened.enqueue(products, a), "");
  EXPECT_TRUE(std::filesystem::exists(folder.path() / "outbox/000000000008.entry"));
}

}  // namespace
