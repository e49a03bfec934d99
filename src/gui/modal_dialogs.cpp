/*
 * Builds two Qt dialogs with opposite lifetimes: the message box is left to delete itself after
 * show(), while the file dialog belongs to a unique_ptr and lasts for one exec() call.
 * chooseFrequencyFile gets its dialog from makeFrequencyFileDialog, so a changed filter or file
 * mode there reaches it too.
 */
#include "gui/modal_dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

QMessageBox* openStationMessage(QWidget* parent, const std::string& text, const std::string& caption) {
  auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                              QMessageBox::Ok, parent);
  // The returned pointer dangles once the closed box is deleted, so a caller must not keep it past
  // that.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::ApplicationModal);
  box->show();
  return box;
}

std::unique_ptr<QFileDialog> makeFrequencyFileDialog(QWidget* parent) {
  auto dialog = std::make_unique<QFileDialog>(parent, QString(), QDir::currentPath());
  dialog->setObjectName("OpenDialog1");
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setNameFilter("frequencyfile (" + kFrequencyFilePattern + ")");
  // Show the filter as "frequencyfile" without the case-blind pattern.
  dialog->setOption(QFileDialog::HideNameFilterDetails);
  return dialog;
}

std::optional<std::filesystem::path> chooseFrequencyFile(QWidget* parent) {
  const std::unique_ptr<QFileDialog> dialog = makeFrequencyFileDialog(parent);
  // The emptiness test keeps constFirst() below from running on an empty list.
  if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  // File names are bytes on this platform: convert through the local encoding.
  const QByteArray native = QFile::encodeName(dialog->selectedFiles().constFirst());
  return std::filesystem::path(native.toStdString());
}
