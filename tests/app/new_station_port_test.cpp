// The port a new station's file names: a device that a serial/by-id link
// names is written as that link, which survives a replug under another
// ttyUSB number; anything else as given.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/new_station.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The [rxcomport] line of a station made with `port` in a scratch device folder.
std::string PortLineOfNewStation(const TempFolder& folder, const std::string& port) {
  NewStationRequest request;
  request.folder = "station";
  request.port = port;
  request.instrument = "NEWSTN";
  std::ostringstream out, err;
  // The "devices" are plain files, so the closing check fails; the files are made.
  CreateStation(request, {folder.path() / "examples", folder.path() / "dev"}, "mervaned", out, err);
  const std::string settings = folder.read("station/mervane.cfg");
  const std::size_t line = settings.find("\n[rxcomport]=");
  if (line == std::string::npos) return err.str();
  return settings.substr(line + 1, settings.find('\n', line + 1) - line - 1);
}

}  // namespace

TEST(NewStationPort, ADeviceNamedByAByIdLinkIsWrittenAsTheLink) {
  struct Case {
    const char* port;  // under the scratch device folder
    const char* written;
  };
  const Case cases[] = {
      {"ttyUSB0", "serial/by-id/usb-FTDI_FT232R-if00-port0"},
      {"serial/by-id/usb-FTDI_FT232R-if00-port0", "serial/by-id/usb-FTDI_FT232R-if00-port0"},
      {"ttyUSB1", "ttyUSB1"},  // no link names it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    TempFolder folder;
    folder.write("examples/FRQ00001.CFG", "[number_of_measurements_per_sweep]=1\n[number_of_sweeps_per_second]=1\n");
    folder.write("examples/CAL00001.prn", "heading\n");
    folder.write("dev/ttyUSB0", "");
    folder.write("dev/ttyUSB1", "");
    folder.makeFolder("dev/serial/by-id");
    fs::create_symlink("../../ttyUSB0", folder.path() / "dev/serial/by-id/usb-FTDI_FT232R-if00-port0");

    EXPECT_EQ(PortLineOfNewStation(folder, (folder.path() / "dev" / c.port).string()),
              "[rxcomport]=" + (folder.path() / "dev" / c.written).string());
  }
}
