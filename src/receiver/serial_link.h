#pragma once
// The link to the receiver: the serial port, the thread that polls it into
// the receive ring, and the one way commands reach the receiver.
//
// Owns the port and the `receiveRing`. The station creates one SerialLink,
// calls start() to run the polling thread (it polls an unopened port
// harmlessly) and OpenPort() from the station thread. The thread paces its
// passes over the port (see Pass): a busy line is read once per
// kBusyLinePace, and again after kCatchUpPace when a read took all it had
// room for, so the link still moves up to kPollChunk bytes per 20 ms; while
// the line is quiet it sleeps until bytes arrive or the line hangs up (or
// kQuietWait passes), so a silent receiver costs two wake-ups per kQuietWait. Its
// pauses and waits end at once when ClosePort or the destructor ends the
// thread. Send and Parameterise may be called from the station thread and
// the loader thread at the same time; PollPort runs on the link's own thread
// (tests call it by hand on a link that was never started). ClosePort is
// called once, from the station thread, at the end.
//
// A port that hangs up while open (a USB adapter pulled, the peer of a
// pseudo-terminal gone) is closed and reopened at the same device every
// kReopenPolls polls, so a replugged adapter comes back without a restart.
// Hang-ups are counted for the station, which reports them; when the line
// comes back, the ring position where its bytes begin is kept, so the
// decoder can tell them from the bytes received before the line was lost.
// From the hang-up until a reopen succeeds the device counts as away, with
// the time it left (on an injected steady clock) and the reason the latest
// reopen failed, so the station can give up on a receiver that is gone for good.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "receiver/command_sink.h"
#include "receiver/receive_ring.h"
#include "receiver/receiver_commands.h"
#include "receiver/serial_port.h"
#include "base/worker_thread.h"

class SerialLink : public WorkerThread, public CommandSink {
 public:
  // Texts for the receiver state line after OpenPort.
  static constexpr std::string_view kOpenFailedText = "Can't open RCU-port";
  static constexpr std::string_view kOpenText = "COM-port available";

  static constexpr std::size_t kPollChunk = 1024;  // bytes per poll at most
  // Between two reads of a busy line: the main timer's tick. The decoder
  // drains the ring only once per cycle of three ticks, so reading more
  // often would only wake the thread more often.
  static constexpr std::chrono::milliseconds kBusyLinePace{60};
  // After a read that took all it had room for (a whole chunk, or all the
  // ring had free), more may be waiting: the next read comes this soon, so
  // the link moves up to kPollChunk bytes per kCatchUpPace (51,200 bytes/s).
  static constexpr std::chrono::milliseconds kCatchUpPace{20};
  // Longest wait for input on a quiet line. Bytes, a hang-up, a reopen and
  // the end of the thread all end it early; nothing needs it shorter.
  static constexpr std::chrono::milliseconds kQuietWait{5000};
  static constexpr std::chrono::milliseconds kStopPause{50};  // after "S0" before closing
  // Passes of a closed port, kBusyLinePace apart: about 1 s between reopen attempts.
  static constexpr int kReopenPolls = 17;

  // What one pass over the port found; it decides what the thread does next.
  enum class Pass {
    kPortClosed,  // not open (or hung up now): pause kBusyLinePace; such passes count towards a reopen
    kLineQuiet,   // nothing had arrived: wait for input (kQuietWait at most), then pause kBusyLinePace
    kLineBusy,    // fewer bytes than there was room for: pause kBusyLinePace
    kRoomFilled,  // all there was room for, maybe none (a full ring): more may wait; pause kCatchUpPace
  };
  // The pass of a read that had room for `room` bytes and got `count`
  // (negative: the port is closed or hung up).
  static Pass PassOfRead(std::size_t room, int count);

  // The thread's pauses and longest wait; tests stretch or shorten them.
  struct Pacing {
    std::chrono::milliseconds busyLine;  // after a kPortClosed, kLineQuiet or kLineBusy pass
    std::chrono::milliseconds catchUp;   // after a kRoomFilled pass
    std::chrono::milliseconds quietWait;
  };
  static constexpr Pacing kStationPacing{kBusyLinePace, kCatchUpPace, kQuietWait};

  // What crossed (or failed to cross) the line; for the debug log.
  enum class Traffic { kReceived, kSent, kNotSent };
  // Called from the link's thread (kReceived) and from senders' threads; must
  // be thread-safe. Set it before start().
  using TrafficLog = std::function<void(Traffic, std::span<const std::uint8_t>)>;
  using Sleep = std::function<void(std::chrono::milliseconds)>;
  using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

  // `stopPause` sleeps ClosePort's pause (tests pass one that returns at
  // once); `now` times the device's absence (tests pass a clock they move);
  // `pacing` paces the thread's passes.
  explicit SerialLink(Sleep stopPause = RealSleep, SteadyNow now = std::chrono::steady_clock::now,
                      Pacing pacing = kStationPacing);
  ~SerialLink() override;

  // Maps `portName` to `portNumber` and its device, then opens and configures
  // it. The caller shows kOpenText or kOpenFailedText.
  bool OpenPort(std::string_view portName);
  // One poll: moves what has arrived (at most kPollChunk bytes, and never
  // more than the ring can take, so nothing unread is overwritten; the rest
  // waits in the device's own buffer) into the ring. Returns the bytes moved.
  std::size_t PollPort();
  // Writes one command text; the receiver does not acknowledge, so the result
  // is not reported. Nothing is written while the port is closed.
  void Send(std::string_view command) override;
  // Sends "S0" (an attempt even when the port never opened), pauses, closes
  // the port for good, ends the polling thread (also from a pause or a wait
  // for input) and waits for it.
  void ClosePort();
  void Parameterise(const SweepParameters& parameters) { ::Parameterise(*this, parameters); }

  // The ring position at which the bytes after the earliest line return not
  // yet taken begin, or nothing when the line has not come back since the
  // last call. station thread (the decoder).
  std::optional<int> TakeLineReturn();

  void setTrafficLog(TrafficLog log) { trafficLog_ = std::move(log); }
  bool portOpen() const { return port_.isOpen(); }
  // errno of the failed OpenPort, for PortOpenFailureDetail. station thread.
  int openError() const { return port_.openError(); }
  // The device OpenPort opened (or tried to).
  std::string devicePath() const;
  // When the open port's device went away (hung up, not reopened since);
  // nothing while the line is up or after ClosePort. Any thread.
  std::optional<std::chrono::steady_clock::time_point> deviceAwaySince() const;
  // errno of the latest failed reopen while the device is away (ENOENT: its
  // name is gone); 0 before the first attempt.
  int reopenError() const { return reopenError_.load(std::memory_order_acquire); }

  ReceiveRing receiveRing;
  std::atomic<bool> receiverResponded{false};  // at least one byte arrived; never cleared here
  int portNumber = 0;                          // 0-based; kept when a name matches no port
  std::atomic<std::uint32_t> lineLosses{0};    // hang-ups of the open port; never reset

  static void RealSleep(std::chrono::milliseconds period);

 protected:
  void Execute() override;

 private:
  struct Polled {
    std::size_t moved;  // bytes into the ring
    Pass pass;
  };
  // One pass over the port, as PollPort, with what it found.
  Polled readPass();
  void reopenAfterHangUp();
  // Asks the polling thread to end, also from a pause or a wait for input, and waits for it.
  void endThread();
  void log(Traffic traffic, std::span<const std::uint8_t> bytes) const;

  SerialPort port_;
  Sleep stopPause_;
  SteadyNow now_;
  Pacing pacing_;
  TrafficLog trafficLog_;
  mutable std::mutex lifecycle_;  // OpenPort, ClosePort and the reopen after a hang-up
  std::string devicePath_;     // under lifecycle_
  bool reopenWanted_ = false;  // under lifecycle_: the open port hung up and ClosePort has not run
  int pollsSinceHangUp_ = 0;   // link thread only
  std::atomic<int> lineReturnPosition_{-1};  // see TakeLineReturn; -1 = none pending
  static constexpr std::int64_t kNotAway = INT64_MIN;
  std::atomic<std::int64_t> awaySince_{kNotAway};  // steady clock ticks; written by the link thread and ClosePort
  std::atomic<int> reopenError_{0};
};

// "53 30 0D": the bytes in hexadecimal for the debug log.
std::string HexDump(std::span<const std::uint8_t> bytes);
