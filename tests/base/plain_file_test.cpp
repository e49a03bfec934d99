// Opening a file to read it by name: a plain file, or a refusal that names
// what stands there instead; nothing blocks and no link leads elsewhere.
#include "base/plain_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "support/file_kinds.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;


// An empty refusal means that the file must open. The two columns differ where links are
// concerned: a station's name must be a plain file with a single link, while an operator's path is
// followed and judged by what it leads to.
struct KindCase {
  const char* what;
  std::function<void(const TempFolder&)> place;  // puts something at "file"
  const char* asStation;                          // the refusal for a station's name
  const char* asOperator;                         // the refusal for an operator's path
};

}  // namespace

TEST(PlainFile, WhatIsNoPlainFileIsRefusedWithItsKind) {
  const KindCase cases[] = {
      {"plain file", [](const TempFolder& f) { f.write("file", "text"); }, "", ""},
      {"empty plain file", [](const TempFolder& f) { f.write("file", ""); }, "", ""},
      {"FIFO", [](const TempFolder& f) { ASSERT_EQ(::mkfifo((f.path() / "file").c_str(), 0600), 0); },
       "is a FIFO, not a plain file", "is a FIFO, not a plain file"},
      {"folder", [](const TempFolder& f) { f.makeFolder("file"); }, "is a folder, not a plain file",
       "is a folder, not a plain file"},
      {"link to /dev/zero", [](const TempFolder& f) { fs::create_symlink("/dev/zero", f.path() / "file"); },
       "is a symbolic link, not a plain file", "is a device, not a plain file"},
      {"link to a plain file",
       [](const TempFolder& f) {
         f.write("target", "text");
         fs::create_symlink("target", f.path() / "file");
       },
       "is a symbolic link, not a plain file", ""},
      {"hard link",
       [](const TempFolder& f) {
         f.write("secret", "text");
         // The file now has two names, "secret" and "file", which is the count of 2 in the
         // refusal.
         fs::create_hard_link(f.path() / "secret", f.path() / "file");
       },
       "has 2 links, not one", ""},
      {"socket", [](const TempFolder& f) { MakeSocketAt(f.path() / "file"); },
       "is a socket, not a plain file", "is a socket, not a plain file"},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    c.place(folder);
    for (const auto& [nameOf, refusal] : {std::pair{NameOf::Station, c.asStation}, {NameOf::Operator, c.asOperator}}) {
      // A relative name, found because the test folder is the current directory. The FIFO has no
      // writer, so an open that waited for one would hang the test here.
      PlainFile file = PlainFile::OpenForReading("file", nameOf);
      EXPECT_EQ(file.refusal(), refusal);
      EXPECT_EQ(file.isOpen(), std::string(refusal).empty());
      // Something does stand at the name, so a refusal for its kind must not be mistaken for an
      // absent file.
      EXPECT_FALSE(file.missing());
      if (file.isOpen()) EXPECT_EQ(file.ReadAll(100), folder.read("file"));
    }
  }
}

TEST(PlainFile, AMissingFileIsMissing) {
  TempFolder folder;
  // A name whose parent folder does not exist counts as missing just the same.
  for (const char* name : {"absent", "no-folder/absent"}) {
    PlainFile file = PlainFile::OpenForReading(name, NameOf::Station);
    EXPECT_TRUE(file.missing()) << name;
    EXPECT_EQ(file.refusal(), "does not exist") << name;
  }
}

TEST(PlainFile, ReadsAWholeFileOnlyWithinItsBound) {
  TempFolder folder;
  folder.write("file", std::string(1000, 'x'));
  EXPECT_EQ(PlainFile::OpenForReading("file", NameOf::Station).ReadAll(1000), std::string(1000, 'x'));
  // The bound is inclusive: 1000 bytes pass at 1000, and at 999 the result is empty rather than
  // the first 999 bytes. An empty file read with bound 0 gives an empty string, which is not a
  // failure.
  EXPECT_EQ(PlainFile::OpenForReading("file", NameOf::Station).ReadAll(999), std::nullopt);
  folder.write("empty", "");
  EXPECT_EQ(PlainFile::OpenForReading("empty", NameOf::Station).ReadAll(0), std::string());
}

TEST(PlainFile, TheNameForALibraryOpensTheFileLookedAt) {
  TempFolder folder;
  folder.write("file", "first");
  const PlainFile file = PlainFile::OpenForReading("file", NameOf::Station);
  ASSERT_TRUE(file.isOpen());
  // Taken while the file is open. Removing "file" takes away only its directory entry; the open
  // file keeps its bytes, so this name must still lead to "first" after "second" stands at the old
  // one.
  const std::string name = file.nameForLibrary("file");
  // Another file put at the name after the look does not change what is read.
  fs::remove(folder.path() / "file");
  folder.write("file", "second");
  EXPECT_EQ(folder.read(name), "first");
}
