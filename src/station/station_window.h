#pragma once
// The narrow interface through which the station core reaches its windows.
//
// The core never names a control: it hands over its status, appends to the
// memo, shows modal message boxes, asks for redraws and asks the application
// to quit. The windows derive every caption and enabled control from the
// status. The Qt layer implements this interface; tests implement it with a
// recorder. Every call is made on the station thread (worker threads go through
// StationQueue first), so implementations need no locking.
#include <string>

#include "log/host_log.h"
#include "station/station_status.h"

// The three live plot windows.
enum class Plot { Spectrum /*Form1*/, Spectrogram /*Form2*/, Lightcurve /*Form3*/ };

class StationWindow : public Memo {
 public:
  virtual ~StationWindow() = default;

  // The station's status changed: captions and enabled controls follow it.
  virtual void showStatus(const StationStatus& status) = 0;
  // Whether the window shows the status at all; a window that does not is
  // handed none, and the station spends nothing on making one.
  virtual bool showsStatus() const { return true; }

  // Shows a box with a single OK button and returns at once: the station
  // goes on while it is open. Answering it calls
  // StationRequests::MessageBoxAnswered(id).
  virtual void showMessage(int id, const std::string& text, const std::string& caption) = 0;
  // Whether a box is seen by anyone; where none is, the station does not
  // wait for one that gives up the receiver.
  virtual bool showsMessages() const { return true; }
  // Closes box `id` without an answer (it timed out); unknown ids are ignored.
  virtual void closeMessage(int id) = 0;

  virtual bool isMainWindowVisible() const = 0;
  virtual bool isPlotVisible(Plot plot) const = 0;
  virtual void redrawPlot(Plot plot) = 0;

  // Ends the message loop once control returns to it; the program then
  // exits with `exitStatus`.
  virtual void quit(int exitStatus) = 0;
};
