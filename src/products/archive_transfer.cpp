/*
 * Delivers one file at a time to a remote folder over a single reused libcurl handle. The
 * constructor takes the scheme, the folder path and the SSH key from the settings; send() then
 * chooses the route. HTTPS needs one upload, while the other schemes run upload, size check and
 * rename in turn, and the first failure text ends the chain. These steps begin with reset(), set
 * their own options and finish in perform(), which turns libcurl's outcome into text. An empty
 * string means success throughout.
 */
#include "products/archive_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// Added to the plain name before any escaping, so the upload URL and the rename commands mean the
// same file: "a.dat" goes up as "a.dat.part".
constexpr char kTemporarySuffix[] = ".part";

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// One part of a parsed URL, empty when it is absent.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  // libcurl allocates this text, so it is copied and then released with curl_free rather than free
  // or delete.
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

// Failed allocation and rejected text both give an empty handle, so callers have one thing to
// test. With no flags set, a text without a scheme is rejected.
UrlHandle ParseUrl(const std::string& text) {
  UrlHandle url(curl_url());
  if (url && curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) url.reset();
  return url;
}

// Anything unlisted becomes Ftp, the member's default too; turning unknown schemes away is the job
// of RefuseArchiveUrl.
ArchiveScheme SchemeOf(const std::string& scheme) {
  if (scheme == "ftps") return ArchiveScheme::Ftps;
  if (scheme == "sftp") return ArchiveScheme::Sftp;
  if (scheme == "https") return ArchiveScheme::Https;
  return ArchiveScheme::Ftp;
}

// Percent-encodes the name as a single path segment, so "a b.dat" becomes "a%20b.dat". If libcurl
// returns null the name is used as it is.
std::string Escaped(CURL* curl, const std::string& name) {
  char* escaped = curl_easy_escape(curl, name.c_str(), static_cast<int>(name.size()));
  std::string result = escaped != nullptr ? escaped : name;
  curl_free(escaped);
  return result;
}

// A path in an SFTP file command, quoted so that blanks and quotes stay in it.
std::string QuotedPath(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + '"';
}

// A non-zero result makes libcurl abort the transfer. An empty function counts as "not cancelled".
int CancelProgress(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& ask = *static_cast<std::function<bool()>*>(cancelled);
  return ask && ask() ? 1 : 0;
}

// What a server says back (file facts, listings) is not wanted.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The bytes still to send of one file.
struct OutgoingBytes {
  int fd;
  std::uint64_t left;
};

// Fills libcurl's buffer, capped by what is left of the announced size, so a file that grows
// meanwhile sends no extra bytes. With 100000 bytes left and a 65536-byte buffer, full reads give
// 65536, then 34464, then 0, which tells libcurl the upload is complete.
std::size_t ReadFromFile(char* buffer, std::size_t size, std::size_t count, void* outgoing) {
  auto& file = *static_cast<OutgoingBytes*>(outgoing);
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size * count, file.left));
  if (wanted == 0) return 0;
  ssize_t got = 0;
  do {
    got = ::read(file.fd, buffer, wanted);
  } while (got < 0 && errno == EINTR);
  // A file that ends before its size (or cannot be read) ends the attempt:
  // an end of file here would pass for a complete upload over HTTPS.
  if (got <= 0) return CURL_READFUNC_ABORT;
  file.left -= static_cast<std::uint64_t>(got);
  return static_cast<std::size_t>(got);
}

}  // namespace

std::string RefuseArchiveUrl(const std::string& text) {
  const UrlHandle url = ParseUrl(text);
  if (!url) return "not a URL";
  const std::string scheme = UrlPart(url.get(), CURLUPART_SCHEME);
  if (scheme != "ftp" && scheme != "ftps" && scheme != "sftp" && scheme != "https") {
    return "the scheme must be ftp, ftps, sftp or https";
  }
  if (!UrlPart(url.get(), CURLUPART_PASSWORD).empty()) return "a password belongs in the netrc file, not in the URL";
  if (UrlPart(url.get(), CURLUPART_HOST).empty()) return "no server named";
  // A host was found above, so the text has a last character to look at. The slash matters because
  // send() appends the file name directly to this URL.
  if (text.back() != '/') return "the archive folder must end with /";
  return {};
}

ArchiveTransfer::ArchiveTransfer(ArchiveSettings settings, std::function<bool()> cancelled)
    : settings_(std::move(settings)), cancelled_(std::move(cancelled)) {
  static std::once_flag once;
  // The global setup must happen once per process before handles are made; call_once keeps this so
  // when several threads construct instances.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  curl_ = curl_easy_init();
  if (const UrlHandle url = ParseUrl(settings_.url)) {
    scheme_ = SchemeOf(UrlPart(url.get(), CURLUPART_SCHEME));
    // Decoded because SFTP commands take plain paths, not URL text: "/my%20files/" becomes "/my
    // files/". A path such as "/~/in/" is then cut to "in/", relative to the login folder.
    folderPath_ = UrlPart(url.get(), CURLUPART_PATH, CURLU_URLDECODE);
    // "/~/" names the user's home folder, where an SFTP session starts.
    if (folderPath_.rfind("/~/", 0) == 0) folderPath_.erase(0, 3);
  }
  if (const char* home = std::getenv("HOME")) sshFolder_ = std::filesystem::path(home) / ".ssh";
  // The first existing key wins. The error_code overload makes a folder that cannot be examined
  // count as having no key instead of throwing.
  for (const char* key : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
    std::error_code missing;
    if (!sshFolder_.empty() && std::filesystem::exists(sshFolder_ / key, missing)) {
      keyFile_ = sshFolder_ / key;
      break;
    }
  }
}

ArchiveTransfer::~ArchiveTransfer() { curl_easy_cleanup(static_cast<CURL*>(curl_)); }

// Clears what the previous step set, such as the upload flag or the rename commands, which would
// otherwise carry over into the next request. It must therefore run before a step sets its own
// options.
void ArchiveTransfer::reset() {
  CURL* curl = static_cast<CURL*>(curl_);
  curl_easy_reset(curl);  // keeps the open connection
  // Emptied first so that perform() can tell whether libcurl wrote a detailed message for this
  // transfer.
  error_[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_);
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp,ftps,sftp,https");
  const long answerTime = static_cast<long>(settings_.connectTimeout.count());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, answerTime);
  curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, answerTime);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings_.stallTime.count()));
  // Without a write function libcurl would print the data to standard output. Discard reports the
  // full size as handled, since a smaller number would end the transfer with an error.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Discard);
  // libcurl leaves progress calls off by default; without this line CancelProgress would not run
  // and a cancel would go unnoticed.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CancelProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cancelled_);
  if (settings_.netrcFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  } else {
    curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_REQUIRED));
    curl_easy_setopt(curl, CURLOPT_NETRC_FILE, netrcName_.c_str());
  }
  if (scheme_ == ArchiveScheme::Sftp) {
    // An SFTP server is trusted only when known_hosts names it.
    curl_easy_setopt(curl, CURLOPT_SSH_KNOWNHOSTS, (sshFolder_ / "known_hosts").c_str());
    curl_easy_setopt(curl, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY | CURLSSH_AUTH_PASSWORD));
    if (!keyFile_.empty()) {
      curl_easy_setopt(curl, CURLOPT_SSH_PRIVATE_KEYFILE, keyFile_.c_str());
      curl_easy_setopt(curl, CURLOPT_SSH_PUBLIC_KEYFILE, "");  // derived from the private key
    }
  }
}

std::string ArchiveTransfer::perform(const std::string& what) {
  CURL* curl = static_cast<CURL*>(curl_);
  const CURLcode code = curl_easy_perform(curl);
  if (code != CURLE_OK) return what + ": " + (error_[0] != '\0' ? error_ : curl_easy_strerror(code));
  // libcurl reports success for an HTTP error page too, so the status is checked here: 403 gives
  // "upload: the server answered HTTP 403".
  if (scheme_ == ArchiveScheme::Https) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return what + ": the server answered HTTP " + std::to_string(status);
  }
  return {};
}

std::string ArchiveTransfer::send(int fd, const std::string& name, std::uint64_t bytes) {
  if (curl_ == nullptr) return "libcurl could not be set up";
  // Opened again for each send, so a file corrected after a failure is picked up by the next
  // attempt. A file that cannot be opened ends the send before any network traffic. netrcName_
  // must be set here because reset() passes it to libcurl.
  if (!settings_.netrcFile.empty()) {
    netrc_ = PlainFile::OpenForReading(settings_.netrcFile, NameOf::Operator);
    if (!netrc_.isOpen()) return "the netrc file " + settings_.netrcFile + " " + netrc_.refusal();
    netrcName_ = netrc_.nameForLibrary(settings_.netrcFile);
  }
  const std::string folderUrl = settings_.url;
  if (scheme_ == ArchiveScheme::Https) return upload(fd, bytes, folderUrl + Escaped(static_cast<CURL*>(curl_), name));

  const std::string temporaryName = name + kTemporarySuffix;
  const std::string temporaryUrl = folderUrl + Escaped(static_cast<CURL*>(curl_), temporaryName);
  std::string failure = upload(fd, bytes, temporaryUrl);
  // A wrong size stops the chain before rename(), so an older copy under the final name stays
  // untouched.
  if (failure.empty()) failure = checkSize(temporaryUrl, bytes);
  if (failure.empty()) failure = rename(temporaryUrl, temporaryName, name);
  return failure;
}

std::string ArchiveTransfer::upload(int fd, std::uint64_t bytes, const std::string& remoteUrl) {
  // Lives on the stack while libcurl holds its address, which works because perform() returns
  // after the transfer has ended.
  OutgoingBytes outgoing{fd, bytes};
  reset();
  CURL* curl = static_cast<CURL*>(curl_);
  curl_easy_setopt(curl, CURLOPT_URL, remoteUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFromFile);
  curl_easy_setopt(curl, CURLOPT_READDATA, &outgoing);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes));
  // Creates missing remote folders, and tries to enter a folder again if creating it fails, as
  // when another client has just made it.
  curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
  return perform("upload");
}

std::string ArchiveTransfer::checkSize(const std::string& remoteUrl, std::uint64_t bytes) {
  reset();
  CURL* curl = static_cast<CURL*>(curl_);
  curl_easy_setopt(curl, CURLOPT_URL, remoteUrl.c_str());
  // Asks for the file's facts without fetching its contents.
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  if (std::string failure = perform("size check"); !failure.empty()) return failure;
  curl_off_t remote = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &remote);
  // A server that does not tell the size (-1) cannot be checked.
  if (remote >= 0 && static_cast<std::uint64_t>(remote) != bytes) {
    return "the server holds " + std::to_string(remote) + " of " + std::to_string(bytes) + " bytes";
  }
  return {};
}

std::string ArchiveTransfer::rename(const std::string& temporaryUrl, const std::string& temporaryName,
                                    const std::string& name) {
  // The commands run after the server has answered for the temporary file;
  // the leading '*' lets a missing older copy pass.
  Slist commands;
  const auto add = [&commands](const std::string& command) {
    // Appending returns the head of the list, which is new for the first command, so ownership is
    // handed out for the call and taken back from its result.
    commands.reset(curl_slist_append(commands.release(), command.c_str()));
  };
  // SFTP commands need the folder in front of the name. For FTP, libcurl has already changed into
  // the URL's folder, so bare names are enough. The final name is deleted first, because a server
  // may refuse to rename onto an existing file. The rename commands carry no '*', so their failure
  // fails the step.
  if (scheme_ == ArchiveScheme::Sftp) {
    add("*rm " + QuotedPath(folderPath_ + name));
    add("rename " + QuotedPath(folderPath_ + temporaryName) + " " + QuotedPath(folderPath_ + name));
  } else {
    add("*DELE " + name);
    add("RNFR " + temporaryName);
    add("RNTO " + name);
  }
  reset();
  CURL* curl = static_cast<CURL*>(curl_);
  curl_easy_setopt(curl, CURLOPT_URL, temporaryUrl.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  // libcurl keeps this pointer without copying the list, so the list must outlive perform(). The
  // reset() at the start of the next step drops the pointer.
  curl_easy_setopt(curl, CURLOPT_POSTQUOTE, commands.get());
  return perform("rename");
}
