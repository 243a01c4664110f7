// The main window: brings the Flutter engine up when it is created, registers every plug-in and
// hosts the Flutter view. Platform thread only.
#pragma once

#include <windows.h>

#include <memory>

#include "flutter/dart_project.h"
#include "flutter/flutter_view_controller.h"
#include "win32_window.h"

class FlutterWindow : public Win32Window {
 public:
  explicit FlutterWindow(const flutter::DartProject& project);
  // Releases the view controller.
  ~FlutterWindow() override;

 protected:
  // Offers every message to the engine first; a font change makes it reload the system fonts.
  LRESULT handleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
  // Creates the view controller, registers the plug-ins, then adopts the view.
  bool onCreated() override;
  // Releases the view controller, and with it the engine.
  void onDestroying() override;

 private:
  flutter::DartProject project_;
  std::unique_ptr<flutter::FlutterViewController> view_controller_;
};
