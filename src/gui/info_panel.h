#pragma once
// The info panel ("Form7", caption "Info Mervane"): fifteen text lines that
// summarise the station's set-up and state. It has no input of its own; the
// main window shows the station's status in its labels "Label1" … "Label15"
// (MainForm::showStatus). Placed under the main window, created hidden.
//
// Owned by the main window; GUI thread only.
#include <QWidget>
#include <string_view>

class InfoPanel : public QWidget {
  Q_OBJECT

 public:
  // `mainFrame`: the main window's outer geometry on the screen; `datapath`:
  // the FITS folder setting, whose file system the disk-space line describes.
  InfoPanel(const QRect& mainFrame, std::string_view datapath);
};
