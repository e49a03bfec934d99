// Every file the station reads by name, with something other than a plain
// file at its name: each reading says what stands there, blocks on nothing,
// and reads or writes nothing behind a link.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "config/program_files.h"
#include "config/schedule_file.h"
#include "config/station_config.h"
#include "products/archive_uploader.h"
#include "products/product_files.h"
#include "products/spectrogram_file.h"
#include "products/upload_ledger.h"
#include "products/upload_outbox.h"
#include "station/station_lock.h"
#include "support/file_kinds.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr char kSecret[] = "machine archive login station password s3cret\n";
constexpr char kProduct[] = "ALPHA_20261213_120000_01.fit";


struct Kind {
  const char* what;
  std::function<void(const fs::path&)> place;  // puts it at the path; "secret" lies in the station folder
  const char* said;                             // the words the reading uses for it
};

const Kind kKinds[] = {
    {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a FIFO, not a plain file"},
    {"folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder, not a plain file"},
    {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
     "is a symbolic link, not a plain file"},
    {"hard link", [](const fs::path& p) { fs::create_hard_link(fs::current_path() / "secret", p); },
     "has 2 links, not one"},
    {"socket", MakeSocketAt, "is a socket, not a plain file"},
};

// The output folders of station ALPHA, with its FITS files in data/.
ProductFolders Products() {
  StationConfig config;
  config.instrument = "ALPHA";
  config.datapath = "data/";
  return ProductFolders::Of(config, fs::current_path());
}

struct StationFile {
  const char* name;  // where the kind is put, in the station folder
  // Reads it as the station does and returns what the station says of it.
  std::function<std::string()> read;
};

const StationFile kFiles[] = {
    {"mervane.cfg",
     [] {
       StationConfig config;
       return ParseStationConfig("mervane.cfg", config, true).refusal;
     }},
    {"scheduler.cfg",
     [] {
       ScheduleTable table;
       return ReadScheduleFile("scheduler.cfg", table).refusal;
     }},
    {"FRQ00001.CFG",
     [] {
       ProgramLocation location;
       location.name.assign("FRQ00001.CFG");
       FrequencyProgram program;
       return ReadFrequencyProgram(location, program, [](int) {}).unreadable;
     }},
    {"CAL00001.prn",
     [] {
       ProgramLocation location;
       location.name.assign("FRQ00001.CFG");
       FrequencyProgram program;
       CalibrationTable table;
       return ReadCalibrationFile(location, program, table).refusal;
     }},
    {"upload-outbox/queued.list",
     [] { return UploadLedger("upload-outbox/queued.list", 20261212).problem(); }},
    {"upload-outbox/000000000001.entry",
     [] {
       const UploadOutbox outbox("upload-outbox", Products(), [] { return std::chrono::system_clock::now(); });
       return outbox.droppedEntries().empty() ? std::string() : outbox.droppedEntries().front().reason;
     }},
    {"data/ALPHA_20261213_120000_01.fit",
     [] { return OpenProduct(Products(), ProductFolder::Data, kProduct, 0).refusal; }},
    {"data/ALPHA_20261213_120000_01.png",
     [] { return OpenProduct(Products(), ProductFolder::Data, "ALPHA_20261213_120000_01.png", 0).refusal; }},
    {"data/ALPHA_20261213_120000_01.fit",
     [] { return ReadSpectrogramFile(fs::path("data") / kProduct).error; }},
    {"mervane.lock", [] { return StationFolderLock(fs::current_path()).refusal(); }},
};

}  // namespace

TEST(StationFileKinds, EachFileTheStationReadsSaysWhatStandsAtItsName) {
  for (const StationFile& file : kFiles) {
    for (const Kind& kind : kKinds) {
      SCOPED_TRACE(std::string(file.name) + " as a " + kind.what);
      TempFolder folder;
      folder.write("secret", kSecret);
      folder.makeFolder("data");
      folder.makeFolder("upload-outbox");
      kind.place(folder.path() / file.name);

      const std::string said = file.read();
      EXPECT_NE(said.find(kind.said), std::string::npos) << said;
      EXPECT_EQ(folder.read("secret"), kSecret) << "nothing is written through a link";
    }
  }
}

// The netrc's path is the operator's: a link to a plain file is taken, the
// kind of what the link leads to is said.
TEST(StationFileKinds, TheNetrcFileIsNamedByTheKindItLeadsTo) {
  const Kind kinds[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a FIFO, not a plain file"},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, "is a folder, not a plain file"},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       "is a device, not a plain file"},
      {"socket", MakeSocketAt, "is a socket, not a plain file"},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    TempFolder folder;
    kind.place(folder.path() / "archive.netrc");
    std::vector<std::string> said;
    CheckNetrcFile((folder.path() / "archive.netrc").string(),
                   [&said](LogLevel, std::string_view text) { said.emplace_back(text); });
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(kind.said), std::string::npos) << said[0];
  }
}
