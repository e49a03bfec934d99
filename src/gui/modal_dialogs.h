#pragma once
// The two modal dialogs of the main window, as the program shows them:
// the station's message box and the frequency-file chooser. Tests replace
// both with fakes (see MainForm::setMessagePresenter / setFileChooser).
//
// GUI thread only. The message box is shown without waiting (the station
// goes on while it is open); the file chooser runs a nested event loop until
// the operator answers.
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QFileDialog;
class QMessageBox;
class QWidget;

// File name pattern of frequency programs: frq*.cfg in any mix of case, so
// that files written on a case-blind file system are offered too.
inline const QString kFrequencyFilePattern = "[fF][rR][qQ]*.[cC][fF][gG]";

// Shows a modal box with `text`, the window caption `caption`, no icon and a
// single OK button, and returns at once. The box deletes itself when closed;
// its finished() signal tells when.
QMessageBox* openStationMessage(QWidget* parent, const std::string& text, const std::string& caption);

// The "OpenDialog1" file dialog: one existing file, filter "frequencyfile",
// starting in the working directory.
std::unique_ptr<QFileDialog> makeFrequencyFileDialog(QWidget* parent);

// Runs the frequency-file dialog; the chosen file, or nothing when cancelled.
std::optional<std::filesystem::path> chooseFrequencyFile(QWidget* parent);
