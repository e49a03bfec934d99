#pragma once
// One serial device, opened raw 8N1 at the receiver's speed.
//
// Owns the file descriptor and an event descriptor that ends a wait for
// input or a pause early. Any thread may call read, write, close, isOpen and
// interruptWait: the descriptor lives under a shared lock, so a close never
// pulls it from under a read or a write, and writes are serialised, so two
// command texts from two threads never interleave on the line. `open`,
// waitForInput and pause belong to the owner (the serial link), which calls
// each from one thread at a time.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

class SerialPort {
 public:
  // The speed code the station has always opened the receiver's port with.
  static constexpr int kSpeedCode = 9;  // 115200 bit/s
  // A command that cannot be handed to the device within this time is
  // abandoned and reported as failed, so a stuck line never blocks a caller.
  static constexpr int kWriteTimeoutMs = 1000;

  // Throws std::system_error when the event descriptor cannot be made.
  SerialPort();
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens `devicePath` non-blocking and exclusive (an advisory lock on the
  // device for as long as it is open, and the terminal's exclusive mode),
  // raw 8N1 with the receiver and CLOCAL, at the speed of `speedCode`, with
  // DTR and RTS raised (a device without modem lines, such as a
  // pseudo-terminal, is accepted).
  // Closes a port that is still open first. False when anything fails;
  // openError() then tells the system's reason.
  bool open(const std::string& devicePath, int speedCode = kSpeedCode);
  // errno of the last failed open (ENOTTY: the device is no terminal; EBUSY:
  // another process holds the port); 0 after a successful one.
  int openError() const { return openError_.load(std::memory_order_acquire); }
  bool isOpen() const;
  // Bytes that have arrived, at most `capacity`, without waiting: the count
  // (0 when nothing is there), negative on an error, a hang-up or a closed port.
  int read(std::uint8_t* buffer, std::size_t capacity);
  // Sleeps until bytes have arrived, the line hung up, `timeout` passed or
  // interruptWait was called (also before this wait began, since the last
  // wait); at once on a closed port. Whatever ended it, read tells what there is.
  void waitForInput(std::chrono::milliseconds timeout);
  // Sleeps for `period` or until interruptWait is called (also before this
  // pause began, since the last wait or pause); bytes arriving and a hang-up
  // do not end it. Open or closed port alike: it watches the event descriptor
  // only, in one system call.
  void pause(std::chrono::milliseconds period);
  // Ends the current or the next waitForInput or pause at once. close calls
  // it, so a wait never outlasts the descriptor it watches.
  void interruptWait();
  // Writes all of `bytes` or reports failure; false on a closed port.
  bool write(std::string_view bytes);
  void close();

 private:
  mutable std::shared_mutex descriptorLock_;  // shared: read/write; exclusive: open/close
  std::mutex writeLock_;                      // one command on the line at a time
  int descriptor_ = -1;
  int interrupt_ = -1;  // eventfd, for the whole life of the port
  std::atomic<int> openError_{0};
};

// What follows "Serial port is not responding: Check COM-port/USB-adapter"
// in parentheses: the port as configured, the device opened when that is
// another name, the system's reason, and for a refused permission the group
// that grants it: "/dev/ttyUSB0: Permission denied; the station's user must
// be in the group dialout".
std::string PortOpenFailureDetail(std::string_view portName, std::string_view devicePath, int error);

// "serial port /dev/ttyUSB0 is in use by process 1234", or without the
// process when it cannot be found (another user's, in another namespace).
std::string PortInUseText(const std::string& devicePath);
