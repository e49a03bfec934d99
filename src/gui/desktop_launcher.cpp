/*
 * Passes addresses, detached program starts and program look-ups straight to Qt and returns Qt's
 * own results, keeping no state between calls.
 */
#include "gui/desktop_launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

bool SystemLauncher::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool SystemLauncher::startProgram(const QString& program, const QStringList& arguments) {
  return QProcess::startDetached(program, arguments);
}

QString SystemLauncher::findProgram(const QString& name) const { return QStandardPaths::findExecutable(name); }
