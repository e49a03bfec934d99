#include "log/host_message_levels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

TEST(HostMessageLevels, MessagesAsLoggedGetTheirLevel) {
  struct Case {
    const char* text;
    LogLevel level;
  };
  const Case cases[] = {
      {"$HST:Mervane ready now...", LogLevel::kInfo},
      {"$HST:FITS #3 200rows x 3600cols data/ALPHA_20261213_101500_01.fit", LogLevel::kInfo},
      {"$HST:FITS #4 write failed: data/x.fit: disk full", LogLevel::kError},
      {"$HST:Serial port is not responding: Check COM-port/USB-adapter (/dev/ttyUSB0)", LogLevel::kError},
      {"$HST:Datafile path error: Path does not exist (gone/)", LogLevel::kWarning},
      {"$HST:Datafile path error: no answer for 60 s, box closed", LogLevel::kWarning},
      {"$HST:7 sample groups unreadable, stored as 0; grouping realigned 2 times", LogLevel::kWarning},
      {"$HST:Archive ftp://a.example.org/in/ reachable again, 3 files were waiting", LogLevel::kInfo},
      {"$HST:FRQ00001.CFG rejected: no sweep count", LogLevel::kError},
      {"$HST:Scheduler entry 08:00:00 given up after 30 s", LogLevel::kWarning},
      {"$CRX:V1.8 ready", LogLevel::kInfo},
      {"$HST:a text nobody wrote into the table", LogLevel::kInfo},
  };
  for (const Case& c : cases) EXPECT_EQ(HostMessageLevel(c.text), c.level) << c.text;
  EXPECT_EQ(JournalPrefix(LogLevel::kError), "<3>");
  EXPECT_EQ(JournalPrefix(LogLevel::kWarning), "<4>");
  EXPECT_EQ(JournalPrefix(LogLevel::kInfo), "<6>");
}

// Every host message the station's code writes has its entry: a new text
// without one fails here until it is given a level.
TEST(HostMessageLevels, EveryHostMessageOfTheCodeIsInTheTable) {
  const std::regex literal(R"re("(\$HST:(?:[^"\\]|\\.)*)")re");
  int found = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(MERVANE_SOURCE_DIR)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".h") continue;
    std::ifstream in(entry.path());
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
      ++lineNumber;
      // Comments quote the messages too; only code counts.
      const std::string code = line.substr(0, line.find("//"));
      for (std::sregex_iterator m(code.begin(), code.end(), literal), end; m != end; ++m) {
        const std::string text = (*m)[1];
        // A bare prefix the code completes; the completed texts are in the table.
        if (text == "$HST:" || text == "$HST:%s") continue;
        ++found;
        EXPECT_TRUE(FindHostMessageLevel(text)) << entry.path().filename().string() << ":" << lineNumber << " "
                                                << text;
      }
    }
  }
  EXPECT_GT(found, 80);
}
