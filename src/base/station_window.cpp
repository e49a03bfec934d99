/*
 * Turns a control's enum value into its fixed text name through one stateless switch.
 */
#include "base/station_window.h"

// The views point at string literals, so a caller may keep one for as long as the program runs.
std::string_view objectName(Widget widget) {
  switch (widget) {
    case Widget::MainForm: return "MainForm";
    case Widget::Application: return "Application";
    case Widget::Label1: return "Label1";
    case Widget::Label2: return "Label2";
    case Widget::Label5: return "Label5";
    case Widget::Label20: return "Label20";
    case Widget::Percent: return "Percent";
    case Widget::ProgressBar1: return "ProgressBar1";
    case Widget::EEPROMButton: return "EEPROMButton";
    case Widget::StartButton: return "StartButton";
    case Widget::StopButton: return "StopButton";
    case Widget::Overview: return "Overview";
    case Widget::RadioButton1: return "RadioButton1";
    case Widget::RadioButton2: return "RadioButton2";
    // The prefix keeps the info panel's names apart from the main window's: without it Label1 and
    // InfoLabel1 would both give "Label1".
    case Widget::InfoLabel1: return "Form7.Label1";
    case Widget::InfoLabel2: return "Form7.Label2";
    case Widget::InfoLabel3: return "Form7.Label3";
    case Widget::InfoLabel4: return "Form7.Label4";
    case Widget::InfoLabel5: return "Form7.Label5";
    case Widget::InfoLabel6: return "Form7.Label6";
    case Widget::InfoLabel7: return "Form7.Label7";
    case Widget::InfoLabel8: return "Form7.Label8";
    case Widget::InfoLabel9: return "Form7.Label9";
    case Widget::InfoLabel10: return "Form7.Label10";
    case Widget::InfoLabel11: return "Form7.Label11";
    case Widget::InfoLabel12: return "Form7.Label12";
    case Widget::InfoLabel13: return "Form7.Label13";
    case Widget::InfoLabel14: return "Form7.Label14";
    case Widget::InfoLabel15: return "Form7.Label15";
  }
  // Reached only by a value with no case above. With no default label, compilers can warn when a
  // new enumerator is left out.
  return "";
}
