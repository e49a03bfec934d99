#pragma once
// Starts the documents, folders and programs the menus reach. Nothing goes
// through a shell: a program gets its arguments as a list, a file or folder
// is handed to the desktop's default application as a file address, so no
// name is ever interpreted as a command.
//
// GUI thread. The program uses SystemLauncher; tests install a recorder.
#include <QString>
#include <QStringList>
#include <QUrl>

class DesktopLauncher {
 public:
  virtual ~DesktopLauncher() = default;

  // Opens a file, folder or web address in the desktop's application for it;
  // false when none could be started.
  virtual bool openUrl(const QUrl& url) = 0;
  // Starts `program` with `arguments` and does not wait for it; false when it
  // could not be started.
  virtual bool startProgram(const QString& program, const QStringList& arguments) = 0;
  // The full path of an installed program found on the search path, or empty.
  virtual QString findProgram(const QString& name) const = 0;
};

class SystemLauncher : public DesktopLauncher {
 public:
  bool openUrl(const QUrl& url) override;
  bool startProgram(const QString& program, const QStringList& arguments) override;
  QString findProgram(const QString& name) const override;
};
