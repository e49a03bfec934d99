#pragma once
// The one QApplication of a widget test program, created on first use.
// Widget tests run without a display (the offscreen platform).
#include <QApplication>

inline QApplication& testApplication() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "mervane_widget_test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}
