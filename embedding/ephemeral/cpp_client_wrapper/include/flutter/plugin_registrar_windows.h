// The Windows registrar: adds the view and hooks on the top-level window's messages.
#ifndef FLUTTER_WRAPPER_PLUGIN_REGISTRAR_WINDOWS_H_
#define FLUTTER_WRAPPER_PLUGIN_REGISTRAR_WINDOWS_H_

#include <flutter_windows.h>
#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "flutter_view.h"
#include "plugin_registrar.h"

namespace flutter {

// Offered a message of the top-level window; a value when it handled the message.
using WindowProcDelegate =
    std::function<std::optional<LRESULT>(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)>;

class PluginRegistrarWindows : public PluginRegistrar {
 public:
  explicit PluginRegistrarWindows(FlutterDesktopPluginRegistrarRef core_registrar)
      : PluginRegistrar(core_registrar) {
    FlutterDesktopViewRef view = FlutterDesktopPluginRegistrarGetView(core_registrar);
    // A headless engine has no view.
    if (view != nullptr) view_ = std::make_unique<FlutterView>(view);
  }

  // The plug-ins go before the view they may use.
  virtual ~PluginRegistrarWindows() { ClearPlugins(); }

  PluginRegistrarWindows(PluginRegistrarWindows const&) = delete;
  PluginRegistrarWindows& operator=(PluginRegistrarWindows const&) = delete;

  // The engine's view, not owned by the caller; null for a headless engine.
  FlutterView* GetView() { return view_.get(); }

  // The view of that id; null when there is none.
  std::shared_ptr<FlutterView> GetViewById(FlutterViewId view_id) const {
    FlutterDesktopViewRef view = FlutterDesktopPluginRegistrarGetViewById(registrar(), view_id);
    if (view == nullptr) return nullptr;
    return std::make_shared<FlutterView>(view);
  }

  // Delegates are offered each message in registration order; the first value wins. Returns the
  // id that unregisters it.
  int RegisterTopLevelWindowProcDelegate(WindowProcDelegate delegate) {
    if (window_proc_delegates_.empty()) {
      FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
          registrar(), PluginRegistrarWindows::OnTopLevelWindowProc, this);
    }
    int delegate_id = next_window_proc_delegate_id_++;
    window_proc_delegates_.emplace(delegate_id, std::move(delegate));
    return delegate_id;
  }

  void UnregisterTopLevelWindowProcDelegate(int proc_id) {
    window_proc_delegates_.erase(proc_id);
    if (window_proc_delegates_.empty()) {
      FlutterDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
          registrar(), PluginRegistrarWindows::OnTopLevelWindowProc);
    }
  }

 private:
  static bool OnTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                                   void* registrar, LRESULT* result) {
    return static_cast<PluginRegistrarWindows*>(registrar)->DelegateWindowProc(
        hwnd, message, wparam, lparam, result);
  }

  bool DelegateWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
    for (const auto& [id, delegate] : window_proc_delegates_) {
      std::optional<LRESULT> handled = delegate(hwnd, message, wparam, lparam);
      if (handled) {
        *result = *handled;
        return true;
      }
    }
    return false;
  }

  std::unique_ptr<FlutterView> view_;
  std::map<int, WindowProcDelegate> window_proc_delegates_;
  int next_window_proc_delegate_id_ = 1;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_PLUGIN_REGISTRAR_WINDOWS_H_
