// The engine stand-in: the FlutterDesktop… functions the host calls. It has no Dart runtime; its
// Dart side is the bridge to the driver (QUILLAMORE_BRIDGE=HOST:PORT), or nothing. Messages from
// the Dart side are handled on the platform thread, inside its message loop.
#include <flutter_windows.h>
#include <shellscalingapi.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridge.h"
#include "desktop_control.h"
#include "task_runner.h"

struct FlutterDesktopMessageResponseHandle {
  int64_t id;  // the bridge's message id
};

// Shared by the engine and every holder of a messenger reference; `engine` is cleared when the
// engine goes, after which every call does nothing.
struct FlutterDesktopMessenger {
  std::mutex mutex;
  FlutterDesktopEngine* engine = nullptr;  // guarded by mutex
  std::atomic<int> references{1};
};

struct FlutterDesktopPluginRegistrar {
  FlutterDesktopEngine* engine;
  FlutterDesktopOnPluginRegistrarDestroyed on_destroyed = nullptr;
};

struct FlutterDesktopView {
  HWND hwnd = nullptr;
};

struct FlutterDesktopEngine {
  struct Handler {
    FlutterDesktopMessageCallback callback;
    void* user_data;
  };
  struct OutgoingReply {
    FlutterDesktopBinaryReply reply;
    void* user_data;
  };

  FlutterDesktopMessengerRef messenger = nullptr;
  std::vector<std::string> entrypoint_arguments;
  // In creation order; destroyed in that order when the engine goes.
  std::vector<std::pair<std::string, std::unique_ptr<FlutterDesktopPluginRegistrar>>> registrars;
  std::map<std::string, Handler> handlers;  // platform thread only
  FlutterDesktopView view;
  std::unique_ptr<engine::TaskRunner> tasks;
  std::unique_ptr<engine::Bridge> bridge;

  // Messages sent to the Dart side that wait for an answer.
  std::mutex replies_mutex;
  bool dart_connected = false;               // guarded by replies_mutex
  int64_t next_message_id = 1;               // guarded by replies_mutex
  std::map<int64_t, OutgoingReply> pending;  // guarded by replies_mutex
};

struct FlutterDesktopViewController {
  FlutterDesktopEngine* engine;
};

namespace {

using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);

constexpr wchar_t kViewClass[] = L"QUILLAMORE_FLUTTER_VIEW";

std::mutex event_mutex;
std::deque<std::string> events;  // a deque keeps the texts in place as it grows

void Record(const std::string& event) {
  std::lock_guard<std::mutex> lock(event_mutex);
  events.push_back(event);
}

std::string Utf8(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string converted(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, converted.data(), size, nullptr, nullptr);
  converted.resize(static_cast<size_t>(size - 1));
  return converted;
}

// Logs what an engine is started from, so that tests can check what the host handed over.
void RecordProperties(const FlutterDesktopEngineProperties& properties) {
  Record("engine-assets:" + Utf8(properties.assets_path));
  Record("engine-icu-data:" + Utf8(properties.icu_data_path));
  Record("engine-aot-library:" + Utf8(properties.aot_library_path));
  Record(std::string("engine-entrypoint:") +
         (properties.dart_entrypoint ? properties.dart_entrypoint : "(null)"));
  for (int i = 0; i < properties.dart_entrypoint_argc; ++i) {
    Record(std::string("engine-argument:") + properties.dart_entrypoint_argv[i]);
  }
  Record("engine-properties:" + std::to_string(properties.further_properties[0]) + "," +
         std::to_string(properties.further_properties[1]) + "," +
         std::to_string(properties.further_properties[2]));
}

LRESULT CALLBACK ViewWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      Record("view-size:" + std::to_string(LOWORD(lparam)) + "x" + std::to_string(HIWORD(lparam)));
      return 0;
    case WM_SETFOCUS:
      Record("view-focused");
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

HWND CreateView(int width, int height) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = ViewWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kViewClass;
  RegisterClassW(&wc);  // fails harmlessly when already registered
  // The view starts under the message-only parent until the host adopts it.
  return CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                         HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Answers every message still waiting for the Dart side with an empty reply.
void AnswerPendingEmpty(FlutterDesktopEngine* engine) {
  std::map<int64_t, FlutterDesktopEngine::OutgoingReply> pending;
  {
    std::lock_guard<std::mutex> lock(engine->replies_mutex);
    pending.swap(engine->pending);
    engine->dart_connected = false;
  }
  for (auto& entry : pending) entry.second.reply(nullptr, 0, entry.second.user_data);
}

void DispatchFromDart(FlutterDesktopEngine* engine, int64_t id, const std::string& channel,
                      const std::vector<uint8_t>& data) {
  auto it = engine->handlers.find(channel);
  if (it == engine->handlers.end()) {
    engine->bridge->SendReply(id, nullptr, 0);
    return;
  }
  FlutterDesktopMessage message = {channel.c_str(), data.data(), data.size(),
                                   new FlutterDesktopMessageResponseHandle{id}};
  it->second.callback(engine->messenger, &message, it->second.user_data);
}

void DeliverDartReply(FlutterDesktopEngine* engine, int64_t id, const std::vector<uint8_t>& data) {
  FlutterDesktopEngine::OutgoingReply reply;
  {
    std::lock_guard<std::mutex> lock(engine->replies_mutex);
    auto it = engine->pending.find(id);
    if (it == engine->pending.end()) {
      std::cerr << "Bridge: reply to unknown message id " << id << std::endl;
      return;
    }
    reply = it->second;
    engine->pending.erase(it);
  }
  reply.reply(data.data(), data.size(), reply.user_data);
}

void CloseMainWindow(FlutterDesktopEngine* engine) {
  HWND root = GetAncestor(engine->view.hwnd, GA_ROOT);
  if (root != nullptr && root != engine->view.hwnd) PostMessageW(root, WM_CLOSE, 0, 0);
}

void ConnectBridge(FlutterDesktopEngine* engine) {
  const char* address = std::getenv("QUILLAMORE_BRIDGE");
  if (address == nullptr || *address == '\0') return;
  engine::TaskRunner* tasks = engine->tasks.get();
  engine::Bridge::Handlers handlers;
  handlers.on_send = [engine, tasks](int64_t id, std::string channel, std::vector<uint8_t> data) {
    tasks->Post([=] { DispatchFromDart(engine, id, channel, data); });
  };
  handlers.on_reply = [engine, tasks](int64_t id, std::vector<uint8_t> data) {
    tasks->Post([=] { DeliverDartReply(engine, id, data); });
  };
  handlers.on_desktop = [engine, tasks](std::vector<uint8_t> request) {
    tasks->Post([=] {
      engine->bridge->SendObject(engine::HandleDesktopRequest(request, engine->view.hwnd));
    });
  };
  handlers.on_close = [engine, tasks] { tasks->Post([=] { CloseMainWindow(engine); }); };
  engine->bridge = engine::Bridge::Connect(address, std::move(handlers));
  if (engine->bridge) {
    std::lock_guard<std::mutex> lock(engine->replies_mutex);
    engine->dart_connected = true;
  }
}

// Sends a message to the Dart side from any thread.
bool SendToDart(FlutterDesktopMessengerRef messenger, const char* channel, const uint8_t* data,
                size_t size, FlutterDesktopBinaryReply reply, void* user_data) {
  if (messenger == nullptr || channel == nullptr) return false;
  std::lock_guard<std::mutex> lock(messenger->mutex);
  FlutterDesktopEngine* engine = messenger->engine;
  if (engine == nullptr || !engine->tasks) return false;
  std::optional<int64_t> id;
  {
    std::lock_guard<std::mutex> replies_lock(engine->replies_mutex);
    if (!engine->dart_connected) {
      // Nothing on the Dart side handles the channel: the answer is empty.
      if (reply != nullptr)
        engine->tasks->Post([reply, user_data] { reply(nullptr, 0, user_data); });
      return true;
    }
    if (reply != nullptr) {
      id = engine->next_message_id++;
      engine->pending[*id] = {reply, user_data};
    }
  }
  engine->bridge->SendHostMessage(id, channel, data, size);
  return true;
}

}  // namespace

extern "C" {

FlutterDesktopEngineRef FlutterDesktopEngineCreate(
    const FlutterDesktopEngineProperties* properties) {
  if (properties == nullptr || std::getenv("QUILLAMORE_ENGINE_FAIL") != nullptr) return nullptr;
  RecordProperties(*properties);
  auto* engine = new FlutterDesktopEngine();
  for (int i = 0; i < properties->dart_entrypoint_argc; ++i) {
    engine->entrypoint_arguments.push_back(properties->dart_entrypoint_argv[i]);
  }
  engine->messenger = new FlutterDesktopMessenger();
  engine->messenger->engine = engine;
  return engine;
}

bool FlutterDesktopEngineDestroy(FlutterDesktopEngineRef engine) {
  if (engine == nullptr) return false;
  if (engine->bridge) engine->bridge->Stop();
  AnswerPendingEmpty(engine);
  for (auto& entry : engine->registrars) {
    if (entry.second->on_destroyed) entry.second->on_destroyed(entry.second.get());
  }
  engine->handlers.clear();
  {
    std::lock_guard<std::mutex> lock(engine->messenger->mutex);
    engine->messenger->engine = nullptr;
  }
  FlutterDesktopMessengerRelease(engine->messenger);
  engine->tasks.reset();
  if (engine->view.hwnd != nullptr) DestroyWindow(engine->view.hwnd);
  engine->bridge.reset();
  delete engine;
  Record("engine-destroyed");
  return true;
}

FlutterDesktopPluginRegistrarRef FlutterDesktopEngineGetPluginRegistrar(
    FlutterDesktopEngineRef engine, const char* plugin_name) {
  if (engine == nullptr || plugin_name == nullptr) return nullptr;
  Record(std::string("registrar:") + plugin_name);
  for (auto& entry : engine->registrars) {
    if (entry.first == plugin_name) return entry.second.get();
  }
  engine->registrars.emplace_back(plugin_name, std::make_unique<FlutterDesktopPluginRegistrar>(
                                                   FlutterDesktopPluginRegistrar{engine, nullptr}));
  return engine->registrars.back().second.get();
}

FlutterDesktopMessengerRef FlutterDesktopEngineGetMessenger(FlutterDesktopEngineRef engine) {
  return engine ? engine->messenger : nullptr;
}

void FlutterDesktopEngineReloadSystemFonts(FlutterDesktopEngineRef engine) {
  if (engine != nullptr) Record("reload-fonts");
}

FlutterDesktopViewControllerRef FlutterDesktopViewControllerCreate(int width, int height,
                                                                   FlutterDesktopEngineRef engine) {
  if (engine == nullptr) return nullptr;
  engine->view.hwnd = CreateView(width, height);
  if (engine->view.hwnd == nullptr) {
    FlutterDesktopEngineDestroy(engine);
    return nullptr;
  }
  engine->tasks = std::make_unique<engine::TaskRunner>();
  ConnectBridge(engine);
  // Runs once the message loop turns, that is after the host has registered its plug-ins and
  // adopted the view.
  engine->tasks->Post([engine] {
    if (engine->bridge) engine->bridge->SendReady();
  });
  return new FlutterDesktopViewController{engine};
}

void FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerRef controller) {
  if (controller == nullptr) return;
  FlutterDesktopEngineDestroy(controller->engine);
  delete controller;
}

FlutterDesktopEngineRef FlutterDesktopViewControllerGetEngine(
    FlutterDesktopViewControllerRef controller) {
  return controller ? controller->engine : nullptr;
}

FlutterDesktopViewRef FlutterDesktopViewControllerGetView(
    FlutterDesktopViewControllerRef controller) {
  return controller ? &controller->engine->view : nullptr;
}

bool FlutterDesktopViewControllerHandleTopLevelWindowProc(FlutterDesktopViewControllerRef, HWND,
                                                          UINT, WPARAM, LPARAM, LRESULT*) {
  return false;  // the stand-in has no use for top-level window messages
}

HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view) { return view ? view->hwnd : nullptr; }

UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor) {
  UINT dpi_x = 96, dpi_y = 96;
  if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
    auto get_dpi = reinterpret_cast<GetDpiForMonitorFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    if (get_dpi != nullptr) get_dpi(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
    FreeLibrary(shcore);
  }
  return dpi_x;
}

void FlutterDesktopResyncOutputStreams() { Record("resync-output-streams"); }

FlutterDesktopMessengerRef FlutterDesktopPluginRegistrarGetMessenger(
    FlutterDesktopPluginRegistrarRef registrar) {
  return registrar ? registrar->engine->messenger : nullptr;
}

void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopOnPluginRegistrarDestroyed callback) {
  if (registrar != nullptr) registrar->on_destroyed = callback;
}

FlutterDesktopViewRef FlutterDesktopPluginRegistrarGetView(
    FlutterDesktopPluginRegistrarRef registrar) {
  return registrar ? &registrar->engine->view : nullptr;
}

FlutterDesktopMessengerRef FlutterDesktopMessengerAddRef(FlutterDesktopMessengerRef messenger) {
  if (messenger != nullptr) messenger->references++;
  return messenger;
}

void FlutterDesktopMessengerRelease(FlutterDesktopMessengerRef messenger) {
  if (messenger != nullptr && --messenger->references == 0) delete messenger;
}

bool FlutterDesktopMessengerIsAvailable(FlutterDesktopMessengerRef messenger) {
  if (messenger == nullptr) return false;
  std::lock_guard<std::mutex> lock(messenger->mutex);
  return messenger->engine != nullptr;
}

bool FlutterDesktopMessengerSend(FlutterDesktopMessengerRef messenger, const char* channel,
                                 const uint8_t* message, size_t message_size) {
  return SendToDart(messenger, channel, message, message_size, nullptr, nullptr);
}

bool FlutterDesktopMessengerSendWithReply(FlutterDesktopMessengerRef messenger, const char* channel,
                                          const uint8_t* message, size_t message_size,
                                          FlutterDesktopBinaryReply reply, void* user_data) {
  return SendToDart(messenger, channel, message, message_size, reply, user_data);
}

void FlutterDesktopMessengerSendResponse(FlutterDesktopMessengerRef messenger,
                                         const FlutterDesktopMessageResponseHandle* handle,
                                         const uint8_t* data, size_t data_size) {
  if (handle == nullptr) return;
  if (messenger != nullptr) {
    std::lock_guard<std::mutex> lock(messenger->mutex);
    FlutterDesktopEngine* engine = messenger->engine;
    if (engine != nullptr && engine->bridge) engine->bridge->SendReply(handle->id, data, data_size);
  }
  delete handle;
}

void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger, const char* channel,
                                        FlutterDesktopMessageCallback callback, void* user_data) {
  if (messenger == nullptr || channel == nullptr) return;
  FlutterDesktopEngine* engine;
  {
    std::lock_guard<std::mutex> lock(messenger->mutex);
    engine = messenger->engine;
  }
  if (engine == nullptr) return;
  if (callback == nullptr) {
    engine->handlers.erase(channel);
  } else {
    engine->handlers[channel] = {callback, user_data};
  }
}

void QuillamoreEngineRecord(const char* event) {
  if (event != nullptr) Record(event);
}

size_t QuillamoreEngineEventCount() {
  std::lock_guard<std::mutex> lock(event_mutex);
  return events.size();
}

const char* QuillamoreEngineEvent(size_t index) {
  std::lock_guard<std::mutex> lock(event_mutex);
  return index < events.size() ? events[index].c_str() : nullptr;
}

void QuillamoreEngineClearEvents() {
  std::lock_guard<std::mutex> lock(event_mutex);
  events.clear();
}

}  // extern "C"
