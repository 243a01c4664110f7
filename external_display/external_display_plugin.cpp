/*
 * Connects the Dart side's method channel and the system's monitor changes to the presentation
 * window. Registration creates a plugin object, points the window procedures at it through a
 * global pointer, and then creates two hidden windows. Calls from Dart go to handleMethodCall,
 * which enumerates the monitors afresh where it needs them and changes the presentation state. A
 * monitor change travels from the listener window to the sentinel window and on to
 * onDisplayChange, which sends an event only when the connection state differs from the remembered
 * one.
 */
#include "external_display/external_display_plugin.h"

#include <flutter_messenger.h>
#include <flutter_plugin_registrar.h>
#include <shellscalingapi.h>
#include <windows.h>

#include <initializer_list>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "display_discovery.h"
#include "flutter/encodable_value.h"
#include "flutter/method_call.h"
#include "flutter/method_channel.h"
#include "flutter/method_result.h"
#include "flutter/standard_method_codec.h"
#include "messaging/thread_safe_messenger.h"
#include "presentation.h"

namespace {

using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);

constexpr char kChannelName[] = "com.velthorne/external_display";
constexpr wchar_t kSentinelClassName[] = L"VELTHORNE_DISPLAY_SENTINEL";
// Windows sends WM_DISPLAYCHANGE to top-level windows only, and the sentinel is message-only. A
// hidden top-level window of this class hears the change and hands it to the sentinel.
constexpr wchar_t kListenerClassName[] = L"VELTHORNE_DISPLAY_LISTENER";

using flutter::EncodableMap;
using flutter::EncodableValue;

class ExternalDisplayPlugin {
 public:
  // The presenter outlives the registrar whose messenger it is given, so it keeps one of its own
  // over the engine's: once the engine has gone its events are dropped.
  explicit ExternalDisplayPlugin(FlutterDesktopMessengerRef registrarMessenger)
      : messenger(std::make_unique<messaging::ThreadSafeMessenger>(registrarMessenger)),
        displayChannel(std::make_unique<flutter::MethodChannel<>>(
            messenger.get(), kChannelName, &flutter::StandardMethodCodec::GetInstance())) {}

  void handleMethodCall(const flutter::MethodCall<>& call,
                        std::unique_ptr<flutter::MethodResult<>> result);
  void onDisplayChange();

  // Must stay declared before the channel, which holds a raw pointer to it: members are
  // constructed in this order and destroyed in reverse.
  std::unique_ptr<messaging::ThreadSafeMessenger> messenger;
  std::unique_ptr<flutter::MethodChannel<>> displayChannel;
  HWND sentinelWindow = nullptr;
  HWND listenerWindow = nullptr;
  std::vector<MonitorRecord> monitorList;
  PresentationState presentation;
  // The connection state as last seen by registration or onDisplayChange. Method calls do not
  // update it, so a query from Dart cannot swallow an event.
  bool externalConnected = false;
};

// The instance that the window procedures reach; null while there is none.
ExternalDisplayPlugin* g_plugin = nullptr;

// The effective horizontal DPI of a monitor, 96 where Shcore.dll or its function is missing.
UINT effectiveDpi(HMONITOR monitor) {
  // The default stays in force when the library, the function or the call itself fails, and leads
  // to a scale of 96 / 96 = 1.0.
  UINT dpi_x = 96, dpi_y = 96;
  HMODULE shcore = ::LoadLibraryW(L"Shcore.dll");
  if (shcore == nullptr) return dpi_x;
  auto get_dpi = reinterpret_cast<GetDpiForMonitorFn>(
      reinterpret_cast<void*>(::GetProcAddress(shcore, "GetDpiForMonitor")));
  if (get_dpi != nullptr) get_dpi(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
  ::FreeLibrary(shcore);
  return dpi_x;
}

// The pointer leads into the map and is valid only as long as the map is. Null means that the key
// is absent; the caller still has to check the type of a value that is found.
const EncodableValue* lookUp(const EncodableMap& map, const char* key) {
  auto it = map.find(EncodableValue(key));
  return it == map.end() ? nullptr : &it->second;
}

void ExternalDisplayPlugin::handleMethodCall(const flutter::MethodCall<>& call,
                                             std::unique_ptr<flutter::MethodResult<>> result) {
  const std::string& method = call.method_name();
  if (method == "isExternalDisplayConnected") {
    result->Success(EncodableValue(findExternalMonitor(monitorList).has_value()));
  } else if (method == "showPresentationSlide") {
    // std::get_if accepts a null pointer and returns null, so missing arguments, arguments that
    // are no map and lines that are no list all end in INVALID_ARGS.
    const auto* arguments = std::get_if<EncodableMap>(call.arguments());
    const EncodableValue* lines = arguments ? lookUp(*arguments, "lines") : nullptr;
    const auto* line_list = lines ? std::get_if<flutter::EncodableList>(lines) : nullptr;
    if (line_list == nullptr) {
      result->Error("INVALID_ARGS", "Lines array required");
      return;
    }
    std::vector<std::string> texts;
    for (const EncodableValue& line : *line_list) {
      // Entries that are not strings are skipped: ["a", 5, "b"] gives two lines.
      if (const auto* text = std::get_if<std::string>(&line)) texts.push_back(*text);
    }
    // `arguments` cannot be null here, because the list was found in it.
    const EncodableValue* align = lookUp(*arguments, "textAlign");
    const EncodableValue* dark = lookUp(*arguments, "darkBackground");
    const auto* align_text = align ? std::get_if<std::string>(align) : nullptr;
    const auto* dark_flag = dark ? std::get_if<bool>(dark) : nullptr;
    // A missing or wrongly typed option falls back to centred text on a dark background. Without
    // an external monitor setSlide changes nothing, and the reply is still true.
    setSlide(presentation, monitorList, texts, align_text ? *align_text : "center",
             dark_flag ? *dark_flag : true);
    result->Success(EncodableValue(true));
  } else if (method == "showLogo") {
    if (std::optional<MonitorRecord> monitor = findExternalMonitor(monitorList)) {
      presentation.lines.clear();
      presentation.logoMode = true;
      // An existing window in the right place is kept as it is, so only the invalidation below
      // makes the logo replace a slide.
      showOnMonitor(presentation, *monitor);
      if (presentation.presentationWindow != nullptr) {
        ::InvalidateRect(presentation.presentationWindow, nullptr, TRUE);
      }
    }
    result->Success(EncodableValue(true));
  } else if (method == "dismissExternalDisplay") {
    dismissPresentation(presentation);
    result->Success(EncodableValue(true));
  } else if (method == "getExternalDisplayInfo") {
    std::optional<MonitorRecord> monitor = findExternalMonitor(monitorList);
    if (!monitor) {
      // No external display is reported as a null result, not as an error.
      result->Success();
      return;
    }
    const RECT& r = monitor->rectangle;
    // Sizes are physical pixels and are not divided by the scale. A monitor from x = 1920 to 3840
    // at 144 DPI gives a width of 1920.0 and a scale of 1.5.
    result->Success(EncodableValue(EncodableMap{
        {EncodableValue("width"), EncodableValue(static_cast<double>(r.right - r.left))},
        {EncodableValue("height"), EncodableValue(static_cast<double>(r.bottom - r.top))},
        {EncodableValue("scale"), EncodableValue(effectiveDpi(monitor->monitor) / 96.0)},
    }));
  } else {
    result->NotImplemented();
  }
}

// Only a change between none and some external monitor sends an event; going from three monitors
// to two sends nothing. Being called twice for one change is harmless, as the second call finds
// the state already updated.
void ExternalDisplayPlugin::onDisplayChange() {
  std::optional<MonitorRecord> monitor = findExternalMonitor(monitorList);
  if (monitor && !externalConnected) {
    displayChannel->InvokeMethod("onExternalDisplayConnected", nullptr);
  }
  if (!monitor && externalConnected) {
    // The window goes before the event is sent, so the Dart side hears of the loss when nothing is
    // shown any more.
    dismissPresentation(presentation);
    displayChannel->InvokeMethod("onExternalDisplayDisconnected", nullptr);
  }
  externalConnected = monitor.has_value();
}

LRESULT CALLBACK sentinelWindowProc(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept {
  if (message == WM_DISPLAYCHANGE && g_plugin != nullptr) g_plugin->onDisplayChange();
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK listenerWindowProc(HWND window, UINT message, WPARAM wparam,
                                    LPARAM lparam) noexcept {
  // The sentinel handle is checked because it is null until registration has created that window.
  // SendMessageW returns only after the sentinel has handled the change.
  if (message == WM_DISPLAYCHANGE && g_plugin != nullptr && g_plugin->sentinelWindow != nullptr) {
    ::SendMessageW(g_plugin->sentinelWindow, message, wparam, lparam);
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

// Registering the same name again fails and leaves the first class in place. It has the same
// procedure, so a later registration can use it and the result is not needed.
void registerClass(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = name;
  ::RegisterClassW(&window_class);
}

// HWND_MESSAGE as the parent gives a message-only window, null a top-level one. Without WS_VISIBLE
// neither appears on the screen.
HWND createHiddenWindow(const wchar_t* class_name, HWND parent) {
  return ::CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, parent, nullptr,
                           ::GetModuleHandleW(nullptr), nullptr);
}

// Undoes a registration that failed half-way.
void tearDown(ExternalDisplayPlugin* plugin) {
  plugin->displayChannel->SetMethodCallHandler(nullptr);
  for (HWND window : {plugin->sentinelWindow, plugin->listenerWindow}) {
    if (window != nullptr) ::DestroyWindow(window);
  }
  tearDownPresentation(plugin->presentation);
  // The pointer is cleared only if it still refers to this plugin, so that a newer registration is
  // not cut off.
  if (g_plugin == plugin) g_plugin = nullptr;
}

}  // namespace

void registerExternalDisplay(FlutterDesktopPluginRegistrarRef registrar) {
  // Presenters live until the process ends; the list keeps every one of them reachable.
  static auto* presenters = new std::vector<std::unique_ptr<ExternalDisplayPlugin>>();
  presenters->push_back(std::make_unique<ExternalDisplayPlugin>(
      FlutterDesktopPluginRegistrarGetMessenger(registrar)));
  // The raw pointer stays valid when the list grows: only the owning pointers move, not the plugin
  // they own.
  ExternalDisplayPlugin* plugin = presenters->back().get();
  // Records the state at the start before any window procedure can reach the plugin, so a monitor
  // that is already connected does not count as newly connected.
  plugin->externalConnected = findExternalMonitor(plugin->monitorList).has_value();
  g_plugin = plugin;
  setPresentationState(&plugin->presentation);
  plugin->displayChannel->SetMethodCallHandler(
      [plugin](const flutter::MethodCall<>& call, std::unique_ptr<flutter::MethodResult<>> result) {
        plugin->handleMethodCall(call, std::move(result));
      });

  registerPresentationClass();
  registerClass(kSentinelClassName, sentinelWindowProc);
  registerClass(kListenerClassName, listenerWindowProc);
  plugin->sentinelWindow = createHiddenWindow(kSentinelClassName, HWND_MESSAGE);
  if (plugin->sentinelWindow == nullptr) {
    // The object stays in the list, but no channel handler or global pointer leads to it any more.
    tearDown(plugin);
    return;
  }
  // Without the listener the presenter still works; only monitor changes go unnoticed.
  plugin->listenerWindow = createHiddenWindow(kListenerClassName, nullptr);
  if (plugin->listenerWindow == nullptr) {
    std::cerr << "External display: the display listener window could not be created; "
                 "monitor changes will not be reported."
              << std::endl;
  }
  // Comes last, so that a failed registration does not load fonts at all.
  loadPresentationFonts(plugin->presentation);
}
