// The floor a station's cost is compared with: the least a program can do
// with the receiver's stream at the station's own rhythm. It opens the
// serial device raw, asks the receiver to stream ("GE"), then every 60 ms
// (the station's main cycle) copies whatever arrived into a file, until
// SIGTERM.
//
//   floor_reader DEVICE OUTPUT-FILE
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>

namespace {
volatile std::sig_atomic_t stopRequested = 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor_reader DEVICE OUTPUT-FILE\n");
    return 2;
  }
  std::signal(SIGTERM, [](int) { stopRequested = 1; });
  const int device = ::open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
  const int output = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  termios settings{};
  if (device < 0 || output < 0 || ::tcgetattr(device, &settings) != 0) return 1;
  ::cfmakeraw(&settings);
  ::tcsetattr(device, TCSANOW, &settings);
  if (::write(device, "GE\r", 3) != 3) return 1;
  char buffer[4096];
  const timespec cycle{0, 60'000'000};
  while (!stopRequested) {
    ::nanosleep(&cycle, nullptr);
    ssize_t count;
    while ((count = ::read(device, buffer, sizeof buffer)) > 0) {
      if (::write(output, buffer, static_cast<size_t>(count)) != count) return 1;
    }
  }
  return 0;
}
