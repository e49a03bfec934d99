#pragma once
// The narrow interface through which the station core reaches its windows.
//
// The core never names a widget class: it enables controls, sets captions,
// shows modal message boxes, asks for redraws and asks the application to
// quit. The Qt layer implements this interface; tests implement it with a
// recorder. Every call is made on the GUI thread (worker threads go through
// GuiQueue first), so implementations need no locking.
#include <string>
#include <string_view>

// Controls and windows, named as the station's windows name them. The Qt layer
// uses the same names as object names, so `objectName(Widget)` finds them.
enum class Widget {
  // main window
  MainForm,        // its caption
  Application,     // the application title
  Label1,          // clock line
  Label2,          // date text
  Label5,          // receiver state line
  Label20,         // next scheduler entry
  Percent,
  ProgressBar1,
  EEPROMButton,
  StartButton,
  StopButton,
  Overview,
  RadioButton1,
  RadioButton2,
  // info panel (Form7)
  InfoLabel1,
  InfoLabel2,
  InfoLabel3,
  InfoLabel4,
  InfoLabel5,
  InfoLabel6,
  InfoLabel7,
  InfoLabel8,
  InfoLabel9,
  InfoLabel10,
  InfoLabel11,
  InfoLabel12,
  InfoLabel13,
  InfoLabel14,
  InfoLabel15,
};

// The three live plot windows.
enum class Plot { Spectrum /*Form1*/, Spectrogram /*Form2*/, Lightcurve /*Form3*/ };

class StationWindow {
 public:
  virtual ~StationWindow() = default;

  virtual void setEnabled(Widget widget, bool enabled) = 0;
  // Caption of a label, button or window; the value of ProgressBar1 is set
  // with setProgress instead.
  virtual void setCaption(Widget widget, const std::string& text) = 0;
  virtual void setProgress(int percent) = 0;

  virtual void appendMemo(const std::string& line) = 0;
  virtual void clearMemo() = 0;

  // Shows a box with a single OK button and returns at once: the station
  // goes on while it is open. Answering it calls
  // MainFormHandlers::MessageBoxAnswered(id).
  virtual void showMessage(int id, const std::string& text, const std::string& caption) = 0;
  // Closes box `id` without an answer (it timed out); unknown ids are ignored.
  virtual void closeMessage(int id) = 0;

  virtual bool isMainWindowVisible() const = 0;
  virtual bool isPlotVisible(Plot plot) const = 0;
  virtual void redrawPlot(Plot plot) = 0;

  // Ends the message loop once control returns to it; the program then
  // exits with `exitStatus`.
  virtual void quit(int exitStatus) = 0;
};

// The object name a widget carries in the Qt layer.
std::string_view objectName(Widget widget);
