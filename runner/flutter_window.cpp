/*
 * Ties the life of a Flutter view controller to that of a native window. onCreated makes the
 * controller at the size of the client area, then passes its engine to the plug-ins and its view
 * to the window. From then until onDestroying or the destructor resets it, handleMessage shows it
 * each message before the base class.
 */
#include "flutter_window.h"

#include <flutter_windows.h>
#include <windows.h>

#include <optional>

#include "external_display/external_display_plugin.h"
#include "flutter/flutter_engine.h"
#include "flutter/flutter_view.h"
#include "plugin_registration.h"

FlutterWindow::FlutterWindow(const flutter::DartProject& project) : project_(project) {}

FlutterWindow::~FlutterWindow() { view_controller_.reset(); }

bool FlutterWindow::onCreated() {
  if (!Win32Window::onCreated()) return false;
  RECT frame = clientRect();
  view_controller_ = std::make_unique<flutter::FlutterViewController>(
      frame.right - frame.left, frame.bottom - frame.top, project_);
  // A controller that could not be made has no view; it is not kept, as the engine's interface
  // takes no messages for it.
  if (view_controller_->view() == nullptr) {
    view_controller_.reset();
    return false;
  }

  registerAllPlugins(view_controller_->engine());
  registerExternalDisplay(
      view_controller_->engine()->GetRegistrarForPlugin("ExternalDisplayPlugin"));

  adoptContent(view_controller_->view()->GetNativeWindow());
  return true;
}

void FlutterWindow::onDestroying() { view_controller_.reset(); }

LRESULT FlutterWindow::handleMessage(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam) noexcept {
  // Messages can arrive while no controller exists, before onCreated has made it or after
  // onDestroying, so both uses test the pointer.
  if (view_controller_) {
    std::optional<LRESULT> result =
        view_controller_->HandleTopLevelWindowProc(window, message, wparam, lparam);
    // An answer from the engine ends the handling here, before the font reload and the base class.
    if (result) return *result;
  }
  if (message == WM_FONTCHANGE && view_controller_) {
    view_controller_->engine()->ReloadSystemFonts();
  }
  return Win32Window::handleMessage(window, message, wparam, lparam);
}
