#include "receiver/serial_link.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <thread>

#include "receiver/port_names.h"

SerialLink::SerialLink(Sleep stopPause, SteadyNow now, Pacing pacing)
    : stopPause_(std::move(stopPause)), now_(std::move(now)), pacing_(pacing) {}

SerialLink::~SerialLink() { endThread(); }

void SerialLink::endThread() {
  terminate();
  port_.interruptWait();  // a pause or a wait for input that began before the terminate
  waitFor();
}

void SerialLink::RealSleep(std::chrono::milliseconds period) { std::this_thread::sleep_for(period); }

bool SerialLink::OpenPort(std::string_view portName) {
  std::lock_guard lock(lifecycle_);
  portNumber = PortNumberFromName(portName, portNumber);
  devicePath_ = PortDevicePath(portName, portNumber);
  reopenWanted_ = false;
  awaySince_.store(kNotAway, std::memory_order_release);
  return port_.open(devicePath_);
}

std::string SerialLink::devicePath() const {
  std::lock_guard lock(lifecycle_);
  return devicePath_;
}

std::optional<std::chrono::steady_clock::time_point> SerialLink::deviceAwaySince() const {
  const std::int64_t since = awaySince_.load(std::memory_order_acquire);
  if (since == kNotAway) return std::nullopt;
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(since));
}

SerialLink::Pass SerialLink::PassOfRead(std::size_t room, int count) {
  if (count < 0) return Pass::kPortClosed;
  if (static_cast<std::size_t>(count) == room) return Pass::kRoomFilled;
  if (count == 0) return Pass::kLineQuiet;
  return Pass::kLineBusy;
}

std::size_t SerialLink::PollPort() { return readPass().moved; }

SerialLink::Polled SerialLink::readPass() {
  if (!port_.isOpen()) {
    reopenAfterHangUp();
    return {0, Pass::kPortClosed};
  }
  const std::size_t room = std::min(kPollChunk, receiveRing.freeSpace());
  if (room == 0) return {0, Pass::kRoomFilled};  // the decoder is behind; the bytes wait at the device
  std::array<std::uint8_t, kPollChunk> buffer;
  const int count = port_.read(buffer.data(), room);
  if (count < 0) {
    std::lock_guard lock(lifecycle_);
    if (port_.isOpen()) {  // not closed by ClosePort meanwhile: the device hung up
      reopenWanted_ = true;
      pollsSinceHangUp_ = 0;
      reopenError_.store(0, std::memory_order_release);
      awaySince_.store(now_().time_since_epoch().count(), std::memory_order_release);
      lineLosses.fetch_add(1, std::memory_order_release);
      // Closed last: whoever sees the port closed sees the loss counted.
      port_.close();
    }
    return {0, PassOfRead(room, count)};
  }
  if (count == 0) return {0, PassOfRead(room, count)};
  const std::span<const std::uint8_t> received(buffer.data(), static_cast<std::size_t>(count));
  receiveRing.write(received.data(), received.size());
  receiverResponded.store(true, std::memory_order_release);
  log(Traffic::kReceived, received);
  return {received.size(), PassOfRead(room, count)};
}

void SerialLink::reopenAfterHangUp() {
  if (++pollsSinceHangUp_ < kReopenPolls) return;
  pollsSinceHangUp_ = 0;
  std::lock_guard lock(lifecycle_);
  if (!reopenWanted_) return;
  if (!port_.open(devicePath_)) {
    reopenError_.store(port_.openError(), std::memory_order_release);
    return;
  }
  reopenWanted_ = false;
  awaySince_.store(kNotAway, std::memory_order_release);
  // Nothing was stored while the line was down, so the bytes of the line
  // that came back begin at the ring's write position. An earlier return not
  // yet taken keeps its position: everything after it is suspect already.
  int none = -1;
  lineReturnPosition_.compare_exchange_strong(none, receiveRing.writeIndex(), std::memory_order_acq_rel);
}

std::optional<int> SerialLink::TakeLineReturn() {
  const int position = lineReturnPosition_.exchange(-1, std::memory_order_acq_rel);
  if (position < 0) return std::nullopt;
  return position;
}

void SerialLink::Execute() {
  pthread_setname_np(pthread_self(), "serial-link");
  // A busy line is read in chunks, one per pace, and not byte by byte as its
  // bytes come in: only a pass that found nothing waits for input, and the
  // pause after that wait lets the bytes that ended it gather first. A closed
  // port does not wait for input, so its passes towards a reopen keep their
  // pace. endThread terminates before it interrupts: a terminate whose
  // interrupt a wait took is seen before the pause, and a later one ends it.
  while (!terminated()) {
    const Pass pass = readPass().pass;
    if (pass == Pass::kLineQuiet) port_.waitForInput(pacing_.quietWait);
    if (terminated()) break;
    port_.pause(pass == Pass::kRoomFilled ? pacing_.catchUp : pacing_.busyLine);
  }
}

void SerialLink::Send(std::string_view command) {
  const bool sent = port_.write(command);
  log(sent ? Traffic::kSent : Traffic::kNotSent,
      std::span(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()));
}

void SerialLink::ClosePort() {
  Send(command::kReceiverOff);
  stopPause_(kStopPause);
  {
    std::lock_guard lock(lifecycle_);
    reopenWanted_ = false;
    awaySince_.store(kNotAway, std::memory_order_release);
    port_.close();
  }
  endThread();
}

void SerialLink::log(Traffic traffic, std::span<const std::uint8_t> bytes) const {
  if (trafficLog_) trafficLog_(traffic, bytes);
}

std::string HexDump(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (const std::uint8_t byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}
