/*
 * Keeps a list of the open boxes, each with its opening time and its OK action. Show adds an
 * entry; Answered and Expire both end it through close(), which removes it before the action runs,
 * so no action can run twice.
 */
#include "station/message_boxes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/format_text.h"

MessageBoxes::MessageBoxes(StationWindow& window, StationTimers& timers, Clock& clock, HostLog& log)
    : window_(window), timers_(timers), clock_(clock), log_(log) {}

double MessageBoxes::now() {
  const LocalTime t = clock_.now();
  return DateTimeFromCalendar(t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
}

void MessageBoxes::Show(LogLevel level, std::string_view text, std::string_view caption, std::string_view detail,
                        std::function<void()> onOk, LogLevel unansweredLevel) {
  std::string line = FormatText("$HST:%.*s: %.*s", int(caption.size()), caption.data(), int(text.size()), text.data());
  if (!detail.empty()) line += FormatText(" (%.*s)", int(detail.size()), detail.data());
  log_.Alert(level, line);
  const int id = nextId_++;
  // Recorded before the window shows the box, so the id is already known when an answer arrives.
  open_.push_back({id, std::string(caption), now(), unansweredLevel, std::move(onOk)});
  timers_.start(TimerId::BoxClose);
  window_.showMessage(id, std::string(text), std::string(caption));
}

void MessageBoxes::Answered(int id) {
  const auto box = std::find_if(open_.begin(), open_.end(), [id](const OpenBox& b) { return b.id == id; });
  if (box != open_.end()) close(box, false);
}

void MessageBoxes::Expire() {
  const double t = now();
  // Times are in days: 60 s is about 0.000694, which gives 60000 ms. Rounding keeps a tiny
  // floating-point shortfall from delaying the timeout.
  const auto openFor = [t](const OpenBox& b) { return std::llround((t - b.openedAt) * 86400000.0); };  // ms
  // A clock set back leaves a box open for another full minute at most.
  for (OpenBox& box : open_) box.openedAt = std::min(box.openedAt, t);
  // The search starts over after each close, because close() erases from the vector and the OK
  // action may add to it; either invalidates iterators.
  for (;;) {
    const auto due = std::find_if(open_.begin(), open_.end(),
                                  [&](const OpenBox& b) { return openFor(b) >= kTimeoutSeconds * 1000LL; });
    if (due == open_.end()) break;
    close(due, true);
  }
}

void MessageBoxes::close(std::vector<OpenBox>::iterator box, bool closeWindow) {
  // Moved out first, since erase destroys the element whose caption and action are still needed
  // below.
  const OpenBox closing = std::move(*box);
  open_.erase(box);
  if (open_.empty()) timers_.stop(TimerId::BoxClose);
  if (closeWindow) {
    log_.HostMessage(closing.unansweredLevel,
                     FormatText("$HST:%s: no answer for %d s, box closed", closing.caption.c_str(), kTimeoutSeconds));
    window_.closeMessage(closing.id);
  }
  // Last: what OK does may open another box or end the station.
  if (closing.onOk) closing.onOk();
}
