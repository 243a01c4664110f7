#include "flutter_window.h"

#include "external_display/external_display_plugin.h"
#include "plugin_registration.h"

FlutterWindow::FlutterWindow(const flutter::EngineProject& project) : project_(project) {}

FlutterWindow::~FlutterWindow() {
  external_display_registrar_.reset();
  view_controller_.reset();
}

bool FlutterWindow::onCreated() {
  if (!Win32Window::onCreated()) return false;
  RECT frame = clientRect();
  view_controller_ = std::make_unique<flutter::FlutterViewController>(
      frame.right - frame.left, frame.bottom - frame.top, project_);
  if (view_controller_->engine() == nullptr || view_controller_->view() == nullptr) return false;

  registerAllPlugins(view_controller_->engine());
  external_display_registrar_ = std::make_unique<flutter::PluginRegistrarWindows>(
      view_controller_->engine()->GetRegistrarForPlugin("ExternalDisplayPlugin"));
  registerExternalDisplay(external_display_registrar_.get());

  adoptContent(view_controller_->view()->GetNativeWindow());
  return true;
}

void FlutterWindow::onDestroying() { view_controller_.reset(); }

LRESULT FlutterWindow::handleMessage(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam) noexcept {
  if (view_controller_) {
    std::optional<LRESULT> result =
        view_controller_->HandleTopLevelWindowProc(window, message, wparam, lparam);
    if (result) return *result;
  }
  // A controller whose engine failed to start has no engine to tell.
  if (message == WM_FONTCHANGE && view_controller_ && view_controller_->engine() != nullptr) {
    view_controller_->engine()->ReloadSystemFonts();
  }
  return Win32Window::handleMessage(window, message, wparam, lparam);
}
