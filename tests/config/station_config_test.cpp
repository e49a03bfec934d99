/*
 * Checks how the station's settings file turns into a StationConfig. The tests write small files,
 * run ParseStationConfig over them and look at the fields and at the returned StationFileRead,
 * which tells whether the file opened, which line ended the reading and which values were refused.
 * The last argument separates the read at start-up from the periodic ones, which pass over certain
 * keys. A config carries its values from one read to the next, and a refused value leaves the
 * earlier one in place; the priority is the exception and starts from 0 at each read.
 */
#include "config/station_config.h"

#include "base/format_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "support/temp_folder.h"

namespace {

using namespace std::string_literals;

// One file read at start-up or periodically, and the field it should leave.
struct SettingCase {
  // Used as the test's name by the generator below, so it must be unique and made of letters and
  // digits only.
  const char* name;
  std::string file;
  // Passed on as the last argument of ParseStationConfig: true reads as at start-up, false as in a
  // periodic read, where keys such as [rxcomport] and [focuscode] are ignored.
  bool atStartup;
  // Picks one field and gives it as text, so that strings, characters, signed and unsigned numbers
  // and reals can share one table of cases and one comparison.
  std::string (*field)(const StationConfig&);
  std::string expected;

  friend void PrintTo(const SettingCase& c, std::ostream* out) { *out << c.name; }
};

std::string Rxcomport(const StationConfig& c) { return c.rxcomport.str(); }
std::string Frqfile(const StationConfig& c) { return c.frqfile.str(); }
std::string Titlecomment(const StationConfig& c) { return c.titlecomment.str(); }
std::string Instrument(const StationConfig& c) { return c.instrument.str(); }
std::string Origin(const StationConfig& c) { return c.origin.str(); }
std::string Manualserver(const StationConfig& c) { return c.manualserver.str(); }
std::string Uploadurl(const StationConfig& c) { return c.uploadurl.str(); }
std::string Uploadnetrc(const StationConfig& c) { return c.uploadnetrc.str(); }
std::string Metricsfile(const StationConfig& c) { return c.metricsfile.str(); }
std::string Logpath(const StationConfig& c) { return c.logpath.str(); }
std::string Datapath(const StationConfig& c) { return c.datapath.str(); }
std::string Longitude(const StationConfig& c) {
  // The hemisphere code is a zero character until it is set, so '-' is shown in its place and no
  // zero byte gets into the text. std::to_string writes six decimals, which makes 7.6 appear as
  // "7.600000".
  return std::string(1, c.longitudeCode ? c.longitudeCode : '-') + " " + std::to_string(c.longitude);
}
std::string Mmode(const StationConfig& c) { return std::string(1, c.mmode); }
std::string Agclevel(const StationConfig& c) { return std::to_string(c.agclevel); }
// Keeps the sign of the field, which is how the wrapped value 4294967295 shows as "-1".
std::string Chargepump(const StationConfig& c) { return std::to_string(c.chargepump); }
std::string Autostart(const StationConfig& c) { return std::to_string(c.autostart); }
std::string Filetime(const StationConfig& c) { return std::to_string(c.filetime); }
std::string Focuscode(const StationConfig& c) { return std::to_string(c.focuscode); }
std::string DetectorSens(const StationConfig& c) { return std::to_string(c.detector_sens); }
std::string Quicklook(const StationConfig& c) { return std::to_string(c.quicklook); }
std::string Rawpicture(const StationConfig& c) { return std::to_string(c.rawpicture); }

class StationConfigTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(StationConfigTest, ReadsTheSetting) {
  const SettingCase& c = GetParam();
  TempFolder folder;
  // Starts from the defaults for each case. Where a value is refused or a key is passed over, the
  // expected text is therefore the default, such as 100 for the gain level or 25.400000 for the
  // detector sensitivity.
  StationConfig config;
  folder.write("mervane.cfg", c.file);
  // Only the opening is checked here. A refused value is recognised by the field it leaves
  // unchanged, not by its finding.
  ASSERT_TRUE(ParseStationConfig("mervane.cfg", config, c.atStartup).opened);
  EXPECT_EQ(c.field(config), c.expected);
}

// The form of a USB-serial adapter's stable name, longer than a COM name's field ever was.
const std::string kByIdPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
// The key has 9 characters, so 9 + 291 makes a line of 300, long enough to end the reading.
const std::string k300 = "[comment]" + std::string(291, 'c');

// The program name is laid over the 12 characters of "no file sel.", so the 8 of "FRQ1.CFG" leave
// "sel." standing behind them, and a leading blank uses up one place and pushes out the last
// letter. A line that is too long still gives its own setting, cut to the field, but nothing after
// it is read: of 5000 characters 79 reach the instrument and the origin stays empty. The zero byte
// case needs the `s` suffix, without which the literal itself would end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, StationConfigTest,
    ::testing::Values(
        SettingCase{"Port", "[rxcomport]=COM3\n", true, Rxcomport, "COM3"},
        SettingCase{"PortOnTheFirstLineAfterAByteOrderMark", "\xEF\xBB\xBF[rxcomport]=COM3\n", true, Rxcomport,
                    "COM3"},
        SettingCase{"KeyInUpperCase", "[RXCOMPORT]=COM3\n", true, Rxcomport, ""},
        SettingCase{"BlankBeforeEquals", "[rxcomport] =COM3\n", true, Rxcomport, ""},
        SettingCase{"KeyNotAtTheLineStart", " [logpath]=/tmp/\n#[logpath]=/tmp/\n", true, Logpath, ""},
        SettingCase{"StartupOnlyKeyInAPeriodicRead", "[rxcomport]=COM3\n", false, Rxcomport, ""},
        SettingCase{"FocusCodeOnlyAtStartup", "[focuscode]=7\n", false, Focuscode, "0"},
        SettingCase{"ProgramName", "[frqfile]=FRQ00001.CFG\n", true, Frqfile, "FRQ00001.CFG"},
        SettingCase{"ProgramNameAfterABlank", "[frqfile]= FRQ00001.CFG\n", true, Frqfile, " FRQ00001.CF"},
        SettingCase{"ShortProgramNameKeepsTheTail", "[frqfile]=FRQ1.CFG\r\n", true, Frqfile, "FRQ1.CFGsel."},
        SettingCase{"EmptyProgramName", "[frqfile]=\n", true, Frqfile, "no file sel."},
        SettingCase{"TitleIsOneWord", "[titlecomment]=Sun Radio\n", true, Titlecomment, "Sun"},
        SettingCase{"ManualServerAddress", "[manualserver]=https://manuals.example.org\n", false, Manualserver,
                    "https://manuals.example.org"},
        SettingCase{"ArchiveFolder", "[uploadurl]=sftp://obs@archive.example.org/incoming/\n", true, Uploadurl,
                    "sftp://obs@archive.example.org/incoming/"},
        SettingCase{"ArchiveFolderOnlyAtStartup", "[uploadurl]=ftp://archive.example.org/\n", false, Uploadurl, ""},
        SettingCase{"ArchiveCredentialsFile", "[uploadnetrc]=/home/obs/.netrc\n", true, Uploadnetrc,
                    "/home/obs/.netrc"},
        SettingCase{"MetricsFile", "[metricsfile]=/var/lib/node-exporter/mervane.prom\n", false, Metricsfile,
                    "/var/lib/node-exporter/mervane.prom"},
        SettingCase{"EmptyMetricsFileSwitchesItOff", "[metricsfile]=m.prom\n[metricsfile]=\n", false, Metricsfile, ""},
        SettingCase{"HemisphereAndDegrees", "[longitude]=E,7.6\n", true, Longitude, "E 7.600000"},
        SettingCase{"HemisphereWithoutDegrees", "[longitude]=E;7.6\n", true, Longitude, "E 0.000000"},
        SettingCase{"ModeCharacter", "[mmode]=3\n", false, Mmode, "3"},
        SettingCase{"ModeCharacterIsNotSkipped", "[mmode]= 3\n", false, Mmode, " "},
        SettingCase{"GainLevel", "[agclevel]=120\n", false, Agclevel, "120"},
        SettingCase{"PicturesOnWhenNotSet", "[agclevel]=120\n", false, Quicklook, "1"},
        SettingCase{"PicturesOff", "[quicklook]=0\n", false, Quicklook, "0"},
        SettingCase{"PicturesForTheObserverWhenNotSet", "[quicklook]=1\n", false, Rawpicture, "0"},
        SettingCase{"RawPictures", "[rawpicture]=1\n", false, Rawpicture, "1"},
        SettingCase{"RawPictureBeyondOneIsRefused", "[rawpicture]=2\n", false, Rawpicture, "0"},
        SettingCase{"NegativeUnsignedIsNoNumber", "[agclevel]=-1\n", false, Agclevel, "100"},
        SettingCase{"LettersForANumber", "[agclevel]=high\n", false, Agclevel, "100"},
        SettingCase{"SignedSettingZero", "[chargepump]=0\n", false, Chargepump, "0"},
        SettingCase{"SignedSettingWrapsToNegative", "[chargepump]=4294967295\n", false, Chargepump, "-1"},
        SettingCase{"SignedSettingNegative", "[autostart]=-1\n", false, Autostart, "-1"},
        SettingCase{"InfiniteRealIsNoNumber", "[detector_sens]=inf\n", false, DetectorSens, "25.400000"},
        SettingCase{"WordCutToItsField", "[origin]=" + std::string(100, 'p') + "\n", true, Origin,
                    std::string(79, 'p')},
        SettingCase{"PortPathOfADeviceLink", "[rxcomport]=" + kByIdPath + "\n", true, Rxcomport, kByIdPath},
        SettingCase{"FolderCutToItsField", "[datapath]=" + std::string(200, 'd') + "\n", true, Datapath,
                    std::string(120, 'd')},
        SettingCase{"LastSettingWins", "[filetime]=60\n[filetime]=900", false, Filetime, "900"},
        SettingCase{"CtrlZEndsTheFile", "[filetime]=60\n\x1a[filetime]=900\n", false, Filetime, "60"},
        SettingCase{"LongLineEndsTheReading", "[filetime]=60\n" + k300 + "\n[filetime]=900\n", false, Filetime,
                    "60"},
        SettingCase{"HugeLineIsCutAndStillTaken", "[instrument]=" + std::string(5000, 'y') + "\n[origin]=X\n", true,
                    Instrument, std::string(79, 'y')},
        SettingCase{"NothingAfterAHugeLine", "[instrument]=" + std::string(5000, 'y') + "\n[origin]=X\n", true, Origin,
                    ""},
        SettingCase{"NulEndsTheValue", "[instrument]=AB\0CD\n"s, true, Instrument, "AB"}),
    [](const auto& info) { return std::string(info.param.name); });

// A setting that becomes part of file names takes letters, digits, '-' and
// '_' only; any other value is refused as unsafe and the setting kept.
TEST(StationConfig, FileNamePartsTakeNameCharactersOnly) {
  // The refused values cover path separators of both kinds, dots, wildcards and a letter outside
  // ASCII, given as its two UTF-8 bytes. A dot is refused even inside a word, as in "x.y".
  const struct {
    const char* value;
    bool taken;
  } cases[] = {{"BETA-2_b", true}, {"../../x", false}, {"sub/x", false}, {"..", false},
               {"x.y", false},     {"A\\B", false},   {"a*?", false},   {"\xc3\xa4", false}};
  // Both keys go through the same values, so the rule must hold for each of them and the finding
  // must name the right one.
  for (const char* key : {"instrument", "titlecomment"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(key) + "=" + c.value);
      TempFolder folder;
      // The first line gives the key a known value. If the second line is refused, ALPHA must
      // survive, which tells keeping the setting apart from falling back to its default.
      folder.write("mervane.cfg", FormatText("[%s]=ALPHA\n[%s]=%s\n", key, key, c.value));
      StationConfig config;
      const StationFileRead read = ParseStationConfig("mervane.cfg", config, true);
      const std::string kept = std::string(key) == "instrument" ? config.instrument.str() : config.titlecomment.str();
      EXPECT_EQ(kept, c.taken ? c.value : "ALPHA");
      // An assertion, not an expectation, because the lines below index the first finding and must
      // not run on an empty list.
      ASSERT_EQ(read.findings.size(), c.taken ? 0u : 1u);
      if (c.taken) continue;
      EXPECT_TRUE(read.findings[0].unsafe);
      EXPECT_EQ(read.findings[0].text, FormatText("[%s]=%s may hold letters, digits, '-' and '_' only, as it "
                                                  "becomes part of file names: the station keeps [%s]=ALPHA",
                                                  key, c.value, key));
    }
  }
}

TEST(StationConfig, MissingFileChangesNothingButThePriority) {
  StationConfig config;
  // Both values differ from what a fresh config holds, so the checks can tell a field that was
  // left alone from one that was reset: the priority must drop from 3 to 0 even though the file
  // cannot be opened, and the gain level must stay at 120.
  config.priority = 3;
  config.agclevel = 120;
  EXPECT_FALSE(ParseStationConfig("/nonexistent/mervane.cfg", config, true).opened);
  EXPECT_EQ(config.priority, 0u);
  EXPECT_EQ(config.agclevel, 120u);
  EXPECT_EQ(config.titlecomment, "LPD");
}

TEST(StationConfig, PriorityHoldsForOneReadOnly) {
  TempFolder folder;
  StationConfig config;
  folder.write("a.cfg", "[priority]=3\n");
  ASSERT_TRUE(ParseStationConfig("a.cfg", config, true).opened);
  EXPECT_EQ(config.priority, 3u);
  // The second file has no [priority] line. The value 3 from the first read must not carry over,
  // unlike the other settings, which keep theirs when a file does not name them.
  folder.write("b.cfg", "[agclevel]=90\n");
  ASSERT_TRUE(ParseStationConfig("b.cfg", config, false).opened);
  EXPECT_EQ(config.priority, 0u);
}

TEST(StationConfig, BinaryGarbageLinesAreSurvivedAndTheReadGoesOn) {
  // Lines of random bytes, some starting like keys, each short enough not to
  // end the reading; the setting after them must still be taken.
  static const char* const kKeys[] = {"[rxcomport]=", "[frqfile]=", "[longitude]=", "[mmode]=", "[datapath]=",
                                      "[agclevel]=", "[height]=", "[chargepump]="};
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(11);
  std::string file;
  for (int i = 0; i < 2000; ++i) {
    // Even lines begin with a real key and so drive random bytes into the value readers; odd lines
    // are noise from their first character.
    std::string line = (i % 2 == 0) ? kKeys[random() % std::size(kKeys)] : "";
    // At most 199 random bytes follow a key of at most 13 characters, so a line stays within 212,
    // below the 239 that another test shows to be harmless. A longer line would end the reading
    // before the last setting.
    const std::size_t length = random() % 200;
    for (std::size_t n = 0; n < length; ++n) line += static_cast<char>(random() & 0xFF);
    // A line feed inside the noise would split the line, and the Ctrl-Z replaced next would end
    // the file early. Other control characters, zero bytes included, stay in on purpose of the
    // test.
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\x1a', ' ');
    file += line + "\n";
  }
  file += "[observatory]=77\n";
  TempFolder folder;
  StationConfig config;
  folder.write("mervane.cfg", file);
  ASSERT_TRUE(ParseStationConfig("mervane.cfg", config, true).opened);
  // This setting stands on the last line, so finding 77 proves that the reading got through all
  // 2000 lines before it.
  EXPECT_EQ(config.observatory, 77u);
  // Whatever the noise put into the folder setting, it must have been cut to the field's 120
  // characters.
  EXPECT_LE(config.datapath.size(), 120u);
}

TEST(StationConfig, TheDemoStationFileGivesTheDemoSettings) {
  StationConfig config;
  const auto demo = std::filesystem::path(MERVANE_TEST_DATA).parent_path().parent_path().parent_path() / "examples";
  const StationFileRead read = ParseStationConfig(demo / "mervane.cfg", config, true);
  ASSERT_TRUE(read.opened);
  // Compares with an empty list instead of checking for emptiness, so a failure prints the
  // findings themselves.
  EXPECT_EQ(read.findings, std::vector<StationFileFinding>{}) << "every line of the example is taken as written";
  EXPECT_EQ(config.rxcomport, "/tmp/mervane-rx");
  EXPECT_EQ(config.frqfile, "FRQ00001.CFG");
  EXPECT_EQ(config.fitsenable, 1u);
  EXPECT_EQ(config.quicklook, 1u);
  EXPECT_EQ(config.filetime, 60u);
  EXPECT_EQ(config.clocksource, 1u);
  EXPECT_EQ(config.mmode, '0') << "the demo's time table sets the mode";
  // The list holds pointers, so no field is copied; all four must have the same type for the loop
  // to compile. A folder setting has to carry its closing separator.
  for (const auto* folder : {&config.logpath, &config.datapath, &config.lcpath, &config.ovspath}) {
    EXPECT_TRUE(folder->view().ends_with("/")) << folder->view();
  }
}

}  // namespace

TEST(StationConfig, NamesTheOverLongLineThatEndedTheReading) {
  TempFolder folder;
  StationConfig config;
  // A line of 239 characters is still read normally, and 0 stands for a reading that no line cut
  // short, which works because lines are counted from 1.
  folder.write("short.cfg", "[filetime]=60\n" + std::string(239, 'c') + "\n[filetime]=900\n");
  EXPECT_EQ(ParseStationConfig("short.cfg", config, false).cutLine, 0u);
  // The line of 300 characters is the third in the file, so 3 is the number to be reported.
  folder.write("long.cfg", "[filetime]=60\n[origin]=X\n" + k300 + "\n[filetime]=900\n");
  EXPECT_EQ(ParseStationConfig("long.cfg", config, false).cutLine, 3u);
}

namespace {

// The status page's two settings from one file read at start-up, and the
// one finding the file should give (empty: none).
struct StatusPageCase {
  const char* name;
  std::string file;
  // 0 means that no port is set, which is why a written 0 is refused and not taken as a port.
  std::uint16_t port;
  std::string address;
  // The full text is compared, so a change in the wording of a message must be made here as well.
  std::string finding;

  friend void PrintTo(const StatusPageCase& c, std::ostream* out) { *out << c.name; }
};

class StatusPageSettings : public ::testing::TestWithParam<StatusPageCase> {};

TEST_P(StatusPageSettings, ReadsPortAndAddressAndNamesWhatItKeeps) {
  const StatusPageCase& c = GetParam();
  TempFolder folder;
  folder.write("mervane.cfg", c.file);
  StationConfig config;
  const StationFileRead read = ParseStationConfig("mervane.cfg", config, true);
  EXPECT_EQ(config.httpport, c.port);
  EXPECT_EQ(config.httpbind.str(), c.address);
  // Gathers the texts of all findings, so that an unexpected second one fails the comparison too
  // and is shown with the first.
  std::vector<std::string> texts;
  for (const StationFileFinding& finding : read.findings) texts.push_back(finding.text);
  EXPECT_EQ(texts, c.finding.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.finding});
}

// An empty value is not an error but a return to the default: no port, or the loopback address. A
// refused value keeps what an earlier line set, and the message says which value that is, or
// "empty" for a port that was never set. 0 and 65536 are numbers outside the range, while -1 and
// "http" are no port numbers, hence the two wordings. An overlong address is refused and quoted
// whole, not cut to its field and judged by what is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusPageSettings,
    ::testing::Values(
        StatusPageCase{"NoServerWhenNotSet", "[metricsfile]=m.prom\n", 0, "127.0.0.1", ""},
        StatusPageCase{"PortOnLoopback", "[httpport]=8080\n", 8080, "127.0.0.1", ""},
        StatusPageCase{"HighestPort", "[httpport]=65535\n", 65535, "127.0.0.1", ""},
        StatusPageCase{"EveryIpv6Address", "[httpport]=8080\n[httpbind]=::\n", 8080, "::", ""},
        StatusPageCase{"LanAddress", "[httpbind]=192.168.1.20\n", 0, "192.168.1.20", ""},
        StatusPageCase{"EmptyPortSwitchesItOff", "[httpport]=8080\n[httpport]=\n", 0, "127.0.0.1", ""},
        StatusPageCase{"EmptyAddressIsLoopback", "[httpbind]=0.0.0.0\n[httpbind]=\n", 0, "127.0.0.1", ""},
        StatusPageCase{"PortZero", "[httpport]=0\n", 0, "127.0.0.1",
                       "[httpport]=0 is outside 1 to 65535: the station keeps [httpport] empty"},
        StatusPageCase{"PortPastTheRange", "[httpport]=8080\n[httpport]=65536\n", 8080, "127.0.0.1",
                       "[httpport]=65536 is outside 1 to 65535: the station keeps [httpport]=8080"},
        StatusPageCase{"NegativePort", "[httpport]=-1\n", 0, "127.0.0.1",
                       "[httpport]=-1 is not a port number from 1 to 65535: the station keeps [httpport] empty"},
        StatusPageCase{"PortInWords", "[httpport]=http\n", 0, "127.0.0.1",
                       "[httpport]=http is not a port number from 1 to 65535: the station keeps [httpport] empty"},
        StatusPageCase{"HostName", "[httpbind]=localhost\n", 0, "127.0.0.1",
                       "[httpbind]=localhost is not a numeric IPv4 or IPv6 address: the station keeps "
                       "[httpbind]=127.0.0.1"},
        StatusPageCase{"AddressWithItsPort", "[httpbind]=10.0.0.1\n[httpbind]=127.0.0.1:8080\n", 0, "10.0.0.1",
                       "[httpbind]=127.0.0.1:8080 is not a numeric IPv4 or IPv6 address: the station keeps "
                       "[httpbind]=10.0.0.1"},
        StatusPageCase{"ThreeParts", "[httpbind]=192.168.1\n", 0, "127.0.0.1",
                       "[httpbind]=192.168.1 is not a numeric IPv4 or IPv6 address: the station keeps "
                       "[httpbind]=127.0.0.1"},
        StatusPageCase{"OverLongAddress", "[httpbind]=" + std::string(60, '1') + "\n", 0, "127.0.0.1",
                       "[httpbind]=" + std::string(60, '1') +
                           " is not a numeric IPv4 or IPv6 address: the station keeps [httpbind]=127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusPageSettings, NamesAreHostNamesSeparatedByCommas) {
  struct Case {
    std::string value;
    std::vector<std::string> names;
    bool refused;
  };
  // The list is taken or refused as a whole: "a,,b" and "a," each contain an empty name, so not
  // even "a" is kept. An empty value is valid and clears the list. An IPv4 address passes because
  // it consists of digits and dots; a port, brackets or an underscore bring in characters that are
  // not allowed.
  const Case cases[] = {
      {"station.example.org", {"station.example.org"}, false},
      {"station.example.org,Spectro-1,10.0.0.1", {"station.example.org", "Spectro-1", "10.0.0.1"}, false},
      {"", {}, false},
      {"a,,b", {"earlier"}, true},
      {"a,", {"earlier"}, true},
      {"station.example.org:8080", {"earlier"}, true},
      {"[::1]", {"earlier"}, true},
      {"name_with_underscore", {"earlier"}, true},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    // The earlier name makes the two outcomes distinct: an accepted empty value leaves no names, a
    // refused value leaves "earlier".
    folder.write("mervane.cfg", "[httpnames]=earlier\n[httpnames]=" + c.value + "\n");
    StationConfig config;
    const StationFileRead read = ParseStationConfig("mervane.cfg", config, true);
    // Goes through StatusPageNames, which splits the stored setting into single names, so storing
    // and splitting are checked together.
    EXPECT_EQ(StatusPageNames(config), c.names) << c.value;
    // Must stop the test on a wrong count, since the text of the first finding is read next.
    ASSERT_EQ(read.findings.size(), c.refused ? 1u : 0u) << c.value;
    if (c.refused) {
      EXPECT_EQ(read.findings[0].text, "[httpnames]=" + c.value +
                                           " is not a list of host names (letters, digits, '-' and '.') separated by "
                                           "commas: the station keeps [httpnames]=earlier");
    }
  }
}

TEST(StatusPageSettings, AreTakenAtStartupOnly) {
  TempFolder folder;
  folder.write("mervane.cfg", "[httpport]=8080\n[httpbind]=0.0.0.0\n[httpnames]=station\n");
  StationConfig config;
  // All three values are valid, so a periodic read has to pass over them without a finding, and
  // the fields checked below must still hold their defaults.
  EXPECT_EQ(ParseStationConfig("mervane.cfg", config, false).findings, std::vector<StationFileFinding>{});
  EXPECT_EQ(config.httpport, 0);
  EXPECT_EQ(config.httpbind.str(), "127.0.0.1");
  EXPECT_TRUE(config.httpnames.empty());
}

}  // namespace
