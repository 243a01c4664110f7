// The engine stand-in: the engine library's C interface. It has no Dart runtime; its Dart side is
// the bridge to the driver (QUILLAMORE_BRIDGE=HOST:PORT), a test's receiver, or nothing. Messages
// from the Dart side are handled on the platform thread, inside its message loop.
//
// It is no kinder than the real engine: what the real one does not allow (a messenger call from
// another thread outside the messenger's lock, a call on a messenger whose engine has gone, an
// answer given twice) is reported (reports.h) and refused rather than carried out.
#include <flutter_windows.h>
#include <shellscalingapi.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bridge.h"
#include "desktop_control.h"
#include "flutter_windows_stand_in.h"
#include "reports.h"
#include "task_runner.h"

// A message from the Dart side waiting for its answer: the bridge's message id, or a test's
// reply function.
struct _FlutterPlatformMessageResponseHandle {
  std::string channel;
  int64_t bridge_id = 0;
  QuillamoreDartReply test_reply = nullptr;
  void* test_user_data = nullptr;
};

// Shared by the engine and every holder of a reference; `engine` is cleared, under `lock`, when
// the engine goes.
struct FlutterDesktopMessenger {
  std::mutex lock;  // FlutterDesktopMessengerLock / Unlock
  std::atomic<std::thread::id> lock_owner{};
  std::atomic<FlutterDesktopEngine*> engine{nullptr};
  std::thread::id platform_thread;
  // Starts at one for the engine's own reference, which FlutterDesktopEngineDestroy releases.
  // Other holders can therefore keep the struct alive after the engine has gone.
  std::atomic<int> references{1};
};

struct FlutterDesktopPluginRegistrar {
  FlutterDesktopEngine* engine;
  FlutterDesktopOnPluginRegistrarDestroyed on_destroyed = nullptr;
};

struct FlutterDesktopTextureRegistrar {
  FlutterDesktopEngine* engine;
};

// Lives inside the engine, so a view reference handed to the host or a plug-in is valid only as
// long as the engine.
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
  FlutterDesktopTextureRegistrar textures{this};
  // In creation order; destroyed in that order when the engine goes.
  std::vector<std::pair<std::string, std::unique_ptr<FlutterDesktopPluginRegistrar>>> registrars;
  std::map<std::string, Handler> handlers;  // platform thread only
  std::vector<std::pair<FlutterDesktopWindowProcCallback, void*>> window_proc_delegates;
  FlutterDesktopView view;
  std::unique_ptr<engine::TaskRunner> tasks;  // made when the engine runs
  // Null when no bridge address is set or the connection fails.
  std::unique_ptr<engine::Bridge> bridge;

  // The Dart side's end: messages to it that wait for an answer, and messages from it that wait
  // for the host's. Workers reach these under the messenger's lock, and the bridge's reader and
  // the platform thread without it, hence a mutex of their own.
  std::mutex replies_mutex;
  bool bridge_connected = false;                   // guarded by replies_mutex
  QuillamoreDartReceiver test_receiver = nullptr;  // guarded by replies_mutex
  void* test_receiver_data = nullptr;              // guarded by replies_mutex
  int64_t next_message_id = 1;                     // guarded by replies_mutex
  std::map<int64_t, OutgoingReply> pending;        // guarded by replies_mutex
  // The handles issued and not answered yet, so that an answer to another is seen; guarded
  // likewise.
  std::unordered_map<const FlutterDesktopMessageResponseHandle*,
                     std::unique_ptr<FlutterDesktopMessageResponseHandle>>
      handles;

  // Callbacks waiting for the next frame, which comes once the engine runs; platform thread.
  std::vector<std::pair<VoidCallback, void*>> next_frame_callbacks;
};

struct FlutterDesktopViewController {
  FlutterDesktopEngine* engine;
};

namespace {

using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);

constexpr wchar_t kViewClass[] = L"QUILLAMORE_FLUTTER_VIEW";

using engine::Record;
using engine::Report;

bool OnPlatformThread(const FlutterDesktopMessenger* messenger) {
  return std::this_thread::get_id() == messenger->platform_thread;
}

// Whether `function` may use the messenger on this thread now; reports the misuse otherwise.
// IsAvailable alone may be asked once the engine has gone.
bool MayUse(FlutterDesktopMessengerRef messenger, const char* function, bool needs_engine = true) {
  if (messenger == nullptr) {
    Report(std::string(function) + " was given a null messenger");
    return false;
  }
  if (!OnPlatformThread(messenger) && messenger->lock_owner.load() != std::this_thread::get_id()) {
    Report(std::string(function) +
           " was called from a thread other than the platform thread outside "
           "FlutterDesktopMessengerLock");
    return false;
  }
  if (needs_engine && messenger->engine.load() == nullptr) {
    Report(std::string(function) +
           " was called on a messenger whose engine has gone (FlutterDesktopMessengerIsAvailable "
           "says so)");
    return false;
  }
  return true;
}

// Passing -1 as the length makes the reported size include the terminator, which is cut off at the
// end: "abc" reports 4 and is resized to 3. A null text becomes the visible marker "(null)",
// distinct from an empty string.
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
  Record("engine-properties:" + std::to_string(properties.gpu_preference) + "," +
         std::to_string(properties.ui_thread_policy) + "," +
         std::to_string(properties.accessibility_mode));
}

bool IsRelative(const std::wstring& path) {
  bool drive = path.size() >= 2 && path[1] == L':';
  bool rooted = !path.empty() && (path[0] == L'\\' || path[0] == L'/');
  return !drive && !rooted;
}

// A path as the engine reads it: a relative one is taken relative to the executable's folder.
std::wstring ResolvedPath(const std::wstring& path) {
  if (!IsRelative(path)) return path;
  wchar_t executable[4096];
  DWORD length = GetModuleFileNameW(nullptr, executable, 4096);
  std::wstring folder(executable, length);
  size_t slash = folder.find_last_of(L"\\/");
  folder.resize(slash == std::wstring::npos ? 0 : slash + 1);
  return folder + path;
}

LRESULT CALLBACK ViewWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      // The low word is the client width and the high word the height: 0x02580320 is logged as
      // 800x600.
      Record("view-size:" + std::to_string(LOWORD(lparam)) + "x" + std::to_string(HIWORD(lparam)));
      return 0;
    case WM_SETFOCUS:
      Record("view-focused");
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Returns null when the window cannot be created; FlutterDesktopViewControllerCreate then destroys
// the engine.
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

// A message from the Dart side, on the platform thread. Nothing handling the channel: the answer
// is empty at once, as the real engine answers.
void DispatchFromDart(FlutterDesktopEngine* engine,
                      std::unique_ptr<FlutterDesktopMessageResponseHandle> owned,
                      const uint8_t* data, size_t size) {
  FlutterDesktopMessageResponseHandle* handle = owned.get();
  {
    std::lock_guard<std::mutex> lock(engine->replies_mutex);
    engine->handles.emplace(handle, std::move(owned));
  }
  auto it = engine->handlers.find(handle->channel);
  if (it == engine->handlers.end()) {
    FlutterDesktopMessengerSendResponse(engine->messenger, handle, nullptr, 0);
    return;
  }
  FlutterDesktopMessage message = {sizeof(FlutterDesktopMessage), handle->channel.c_str(), data,
                                   size, handle};
  it->second.callback(engine->messenger, &message, it->second.user_data);
}

// The Dart side's reply to the message `id` the host sent; false when no such message waits.
bool DeliverDartReply(FlutterDesktopEngine* engine, int64_t id, const uint8_t* data, size_t size) {
  FlutterDesktopEngine::OutgoingReply reply;
  {
    std::lock_guard<std::mutex> lock(engine->replies_mutex);
    auto it = engine->pending.find(id);
    if (it == engine->pending.end()) return false;
    reply = it->second;
    engine->pending.erase(it);
  }
  reply.reply(data, size, reply.user_data);
  return true;
}

void CloseMainWindow(FlutterDesktopEngine* engine) {
  HWND root = GetAncestor(engine->view.hwnd, GA_ROOT);
  // WM_CLOSE is posted, not sent, so this task returns before the window reacts; closing may tear
  // down the engine and the runner that is executing the task. Nothing is posted when the view has
  // no ancestor other than itself.
  if (root != nullptr && root != engine->view.hwnd) PostMessageW(root, WM_CLOSE, 0, 0);
}

void ConnectBridge(FlutterDesktopEngine* engine) {
  const char* address = std::getenv("QUILLAMORE_BRIDGE");
  if (address == nullptr || *address == '\0') return;
  engine::TaskRunner* tasks = engine->tasks.get();
  engine::Bridge::Handlers handlers;
  handlers.on_send = [engine, tasks](int64_t id, std::string channel, std::vector<uint8_t> data) {
    tasks->Post([=] {
      auto handle = std::make_unique<FlutterDesktopMessageResponseHandle>();
      handle->channel = channel;
      handle->bridge_id = id;
      DispatchFromDart(engine, std::move(handle), data.data(), data.size());
    });
  };
  handlers.on_reply = [engine, tasks](int64_t id, std::vector<uint8_t> data) {
    tasks->Post([=] {
      if (!DeliverDartReply(engine, id, data.data(), data.size())) {
        std::cerr << "Bridge: reply to unknown message id " << id << std::endl;
      }
    });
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
    engine->bridge_connected = true;
  }
}

// A message to the Dart side; the messenger's use has been checked.
bool SendToDart(FlutterDesktopEngine* engine, const char* channel, const uint8_t* data, size_t size,
                FlutterDesktopBinaryReply reply, void* user_data) {
  if (channel == nullptr || !engine->tasks) return false;  // an engine that does not run
  int64_t id = 0;
  QuillamoreDartReceiver receiver;
  void* receiver_data;
  bool bridge_connected;
  {
    std::lock_guard<std::mutex> lock(engine->replies_mutex);
    receiver = engine->test_receiver;
    receiver_data = engine->test_receiver_data;
    bridge_connected = engine->bridge_connected;
    if (reply != nullptr && (receiver != nullptr || bridge_connected)) {
      id = engine->next_message_id++;
      engine->pending[id] = {reply, user_data};
    }
  }
  if (receiver != nullptr) {
    receiver(channel, data, size, id, receiver_data);
  } else if (bridge_connected) {
    engine->bridge->SendHostMessage(id ? std::optional<int64_t>(id) : std::nullopt, channel, data,
                                    size);
  } else if (reply != nullptr) {
    // Nothing on the Dart side handles the channel: the answer is empty.
    engine->tasks->Post([reply, user_data] { reply(nullptr, 0, user_data); });
  }
  return true;
}

// Runs `callback` after the next frame: the stand-in draws nothing, so that is as soon as the
// message loop turns.
void PostFrameCallback(FlutterDesktopEngine* engine, VoidCallback callback, void* user_data) {
  engine->tasks->Post([callback, user_data] { callback(user_data); });
}

// Starts the engine's platform-thread work and its Dart side, once.
void StartEngine(FlutterDesktopEngine* engine) {
  if (engine->tasks) return;
  engine->tasks = std::make_unique<engine::TaskRunner>();
  ConnectBridge(engine);
  // Runs once the message loop turns, that is after the host has registered its plug-ins and
  // adopted the view.
  engine->tasks->Post([engine] {
    if (engine->bridge) engine->bridge->SendReady();
  });
  for (const auto& [callback, user_data] : engine->next_frame_callbacks) {
    PostFrameCallback(engine, callback, user_data);
  }
  engine->next_frame_callbacks.clear();
}

}  // namespace

extern "C" {

FlutterDesktopEngineRef FlutterDesktopEngineCreate(
    const FlutterDesktopEngineProperties* properties) {
  if (properties == nullptr || std::getenv("QUILLAMORE_ENGINE_FAIL") != nullptr) return nullptr;
  RecordProperties(*properties);
  std::wstring assets = ResolvedPath(properties->assets_path ? properties->assets_path : L"");
  DWORD attributes = GetFileAttributesW(assets.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    std::cerr << "The engine's assets folder " << Utf8(assets.c_str())
              << " does not exist; the engine does not start." << std::endl;
    return nullptr;
  }
  auto* engine = new FlutterDesktopEngine();
  engine->messenger = new FlutterDesktopMessenger();
  engine->messenger->platform_thread = std::this_thread::get_id();
  engine->messenger->engine = engine;
  return engine;
}

bool FlutterDesktopEngineDestroy(FlutterDesktopEngineRef engine) {
  if (engine == nullptr) return false;
  FlutterDesktopMessengerRef messenger = engine->messenger;
  if (messenger->lock_owner.load() == std::this_thread::get_id()) {
    Report("FlutterDesktopEngineDestroy was called while this thread holds the messenger's lock");
    return false;
  }
  if (engine->bridge) engine->bridge->Stop();
  {
    // From here on every holder of the messenger finds it unavailable.
    std::lock_guard<std::mutex> lock(messenger->lock);
    messenger->engine = nullptr;
  }
  for (auto& entry : engine->registrars) {
    if (entry.second->on_destroyed) entry.second->on_destroyed(entry.second.get());
  }
  engine->handlers.clear();
  engine->tasks.reset();
  if (engine->view.hwnd != nullptr) DestroyWindow(engine->view.hwnd);
  engine->bridge.reset();
  FlutterDesktopMessengerRelease(messenger);
  delete engine;
  Record("engine-destroyed");
  return true;
}

// The stand-in has no Dart program whose entry point could be chosen.
bool FlutterDesktopEngineRun(FlutterDesktopEngineRef engine, const char*) {
  if (engine == nullptr) return false;
  StartEngine(engine);
  return true;
}

uint64_t FlutterDesktopEngineProcessMessages(FlutterDesktopEngineRef engine) {
  if (engine != nullptr && engine->tasks) engine->tasks->RunQueued();
  return UINT64_MAX;
}

void FlutterDesktopEngineReloadSystemFonts(FlutterDesktopEngineRef engine) {
  if (engine != nullptr) Record("reload-fonts");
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

FlutterDesktopTextureRegistrarRef FlutterDesktopEngineGetTextureRegistrar(
    FlutterDesktopEngineRef engine) {
  return engine ? &engine->textures : nullptr;
}

void FlutterDesktopEngineSetNextFrameCallback(FlutterDesktopEngineRef engine, VoidCallback callback,
                                              void* user_data) {
  if (engine == nullptr || callback == nullptr) return;
  if (engine->tasks) {
    PostFrameCallback(engine, callback, user_data);
  } else {
    engine->next_frame_callbacks.emplace_back(callback, user_data);
  }
}

bool FlutterDesktopEngineIsPlatformThread(FlutterDesktopEngineRef engine) {
  return engine != nullptr && OnPlatformThread(engine->messenger);
}

void FlutterDesktopEnginePostPlatformThreadTask(FlutterDesktopEngineRef engine,
                                                VoidCallback callback, VoidCallback on_cancel,
                                                void* user_data) {
  if (engine == nullptr || callback == nullptr) return;
  if (!engine->tasks) {
    if (on_cancel != nullptr) on_cancel(user_data);
    return;
  }
  engine->tasks->Post([callback, user_data] { callback(user_data); },
                      [on_cancel, user_data] {
                        if (on_cancel != nullptr) on_cancel(user_data);
                      });
}

bool FlutterDesktopEngineGetGraphicsAdapter(FlutterDesktopEngineRef, IDXGIAdapter** adapter) {
  if (adapter != nullptr) *adapter = nullptr;
  return false;  // the stand-in renders with no adapter
}

bool FlutterDesktopEngineProcessExternalWindowMessage(FlutterDesktopEngineRef, HWND, UINT, WPARAM,
                                                      LPARAM, LRESULT*) {
  return false;  // the stand-in shows no view in windows of others
}

FlutterDesktopViewControllerRef FlutterDesktopViewControllerCreate(int width, int height,
                                                                   FlutterDesktopEngineRef engine) {
  if (engine == nullptr) return nullptr;
  engine->view.hwnd = CreateView(width, height);
  if (engine->view.hwnd == nullptr) {
    FlutterDesktopEngineDestroy(engine);
    return nullptr;
  }
  StartEngine(engine);
  return new FlutterDesktopViewController{engine};
}

// Also destroys the engine, which invalidates the engine, view and registrar references obtained
// from it.
void FlutterDesktopViewControllerDestroy(FlutterDesktopViewControllerRef controller) {
  if (controller == nullptr) return;
  FlutterDesktopEngineDestroy(controller->engine);
  delete controller;
}

FlutterDesktopViewId FlutterDesktopViewControllerGetViewId(FlutterDesktopViewControllerRef) {
  return 0;  // the one view of the stand-in
}

FlutterDesktopEngineRef FlutterDesktopViewControllerGetEngine(
    FlutterDesktopViewControllerRef controller) {
  return controller ? controller->engine : nullptr;
}

FlutterDesktopViewRef FlutterDesktopViewControllerGetView(
    FlutterDesktopViewControllerRef controller) {
  return controller ? &controller->engine->view : nullptr;
}

void FlutterDesktopViewControllerForceRedraw(FlutterDesktopViewControllerRef controller) {
  if (controller != nullptr) InvalidateRect(controller->engine->view.hwnd, nullptr, FALSE);
}

bool FlutterDesktopViewControllerHandleTopLevelWindowProc(
    FlutterDesktopViewControllerRef controller, HWND hwnd, UINT message, WPARAM wparam,
    LPARAM lparam, LRESULT* result) {
  if (controller == nullptr) return false;
  // A delegate may unregister itself while it runs: the list is walked on a copy.
  auto delegates = controller->engine->window_proc_delegates;
  for (const auto& [delegate, user_data] : delegates) {
    if (delegate(hwnd, message, wparam, lparam, user_data, result)) return true;
  }
  return false;  // the engine itself has no use for top-level window messages
}

HWND FlutterDesktopViewGetHWND(FlutterDesktopViewRef view) { return view ? view->hwnd : nullptr; }

IDXGIAdapter* FlutterDesktopViewGetGraphicsAdapter(FlutterDesktopViewRef) { return nullptr; }

UINT FlutterDesktopGetDpiForMonitor(HMONITOR monitor) {
  // These values remain if the library or function cannot be found, so the fallback is 96, or 100%
  // scaling; 144 would mean 150%.
  UINT dpi_x = 96, dpi_y = 96;
  if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
    auto get_dpi = reinterpret_cast<GetDpiForMonitorFn>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    if (get_dpi != nullptr) get_dpi(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y);
    FreeLibrary(shcore);
  }
  return dpi_x;
}

UINT FlutterDesktopGetDpiForHWND(HWND hwnd) {
  return FlutterDesktopGetDpiForMonitor(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
}

void FlutterDesktopResyncOutputStreams() { Record("resync-output-streams"); }

FlutterDesktopMessengerRef FlutterDesktopPluginRegistrarGetMessenger(
    FlutterDesktopPluginRegistrarRef registrar) {
  return registrar ? registrar->engine->messenger : nullptr;
}

FlutterDesktopTextureRegistrarRef FlutterDesktopRegistrarGetTextureRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  return registrar ? &registrar->engine->textures : nullptr;
}

void FlutterDesktopPluginRegistrarSetDestructionHandler(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopOnPluginRegistrarDestroyed callback) {
  if (registrar != nullptr) registrar->on_destroyed = callback;
}

FlutterDesktopViewRef FlutterDesktopPluginRegistrarGetView(
    FlutterDesktopPluginRegistrarRef registrar) {
  // A headless engine has no view.
  if (registrar == nullptr || registrar->engine->view.hwnd == nullptr) return nullptr;
  return &registrar->engine->view;
}

FlutterDesktopViewRef FlutterDesktopPluginRegistrarGetViewById(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopViewId view_id) {
  return view_id == 0 ? FlutterDesktopPluginRegistrarGetView(registrar) : nullptr;
}

void FlutterDesktopPluginRegistrarRegisterTopLevelWindowProcDelegate(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopWindowProcCallback delegate,
    void* user_data) {
  if (registrar == nullptr || delegate == nullptr) return;
  registrar->engine->window_proc_delegates.emplace_back(delegate, user_data);
}

void FlutterDesktopPluginRegistrarUnregisterTopLevelWindowProcDelegate(
    FlutterDesktopPluginRegistrarRef registrar, FlutterDesktopWindowProcCallback delegate) {
  if (registrar == nullptr) return;
  auto& delegates = registrar->engine->window_proc_delegates;
  for (auto it = delegates.begin(); it != delegates.end(); ++it) {
    if (it->first == delegate) {
      delegates.erase(it);
      return;
    }
  }
}

bool FlutterDesktopPluginRegistrarGetGraphicsAdapter(FlutterDesktopPluginRegistrarRef,
                                                     IDXGIAdapter** adapter) {
  if (adapter != nullptr) *adapter = nullptr;
  return false;
}

int64_t FlutterDesktopTextureRegistrarRegisterExternalTexture(FlutterDesktopTextureRegistrarRef,
                                                              const FlutterDesktopTextureInfo*) {
  return -1;  // the stand-in draws no textures
}

void FlutterDesktopTextureRegistrarUnregisterExternalTexture(
    FlutterDesktopTextureRegistrarRef textures, int64_t, void (*callback)(void* user_data),
    void* user_data) {
  if (callback == nullptr) return;
  // No texture was ever drawn: it is let go at once, on the platform thread as always.
  if (textures != nullptr && textures->engine->tasks) {
    textures->engine->tasks->Post([callback, user_data] { callback(user_data); });
  } else {
    callback(user_data);
  }
}

bool FlutterDesktopTextureRegistrarMarkExternalTextureFrameAvailable(
    FlutterDesktopTextureRegistrarRef, int64_t) {
  return false;  // no texture exists
}

FlutterDesktopMessengerRef FlutterDesktopMessengerAddRef(FlutterDesktopMessengerRef messenger) {
  if (messenger != nullptr) messenger->references++;
  return messenger;
}

void FlutterDesktopMessengerRelease(FlutterDesktopMessengerRef messenger) {
  // The decrement is atomic, so when several threads release at once exactly one sees zero and
  // deletes the messenger.
  if (messenger != nullptr && --messenger->references == 0) delete messenger;
}

FlutterDesktopMessengerRef FlutterDesktopMessengerLock(FlutterDesktopMessengerRef messenger) {
  if (messenger == nullptr) return nullptr;
  if (messenger->lock_owner.load() == std::this_thread::get_id()) {
    Report("FlutterDesktopMessengerLock was called by the thread that holds the lock already");
    return messenger;
  }
  messenger->lock.lock();
  messenger->lock_owner = std::this_thread::get_id();
  return messenger;
}

void FlutterDesktopMessengerUnlock(FlutterDesktopMessengerRef messenger) {
  if (messenger == nullptr) return;
  if (messenger->lock_owner.load() != std::this_thread::get_id()) {
    Report("FlutterDesktopMessengerUnlock was called by a thread that does not hold the lock");
    return;
  }
  messenger->lock_owner = std::thread::id();
  messenger->lock.unlock();
}

bool FlutterDesktopMessengerIsAvailable(FlutterDesktopMessengerRef messenger) {
  if (!MayUse(messenger, "FlutterDesktopMessengerIsAvailable", /*needs_engine=*/false)) {
    return false;
  }
  return messenger->engine.load() != nullptr;
}

bool FlutterDesktopMessengerSend(FlutterDesktopMessengerRef messenger, const char* channel,
                                 const uint8_t* message, const size_t message_size) {
  if (!MayUse(messenger, "FlutterDesktopMessengerSend")) return false;
  return SendToDart(messenger->engine, channel, message, message_size, nullptr, nullptr);
}

bool FlutterDesktopMessengerSendWithReply(FlutterDesktopMessengerRef messenger, const char* channel,
                                          const uint8_t* message, const size_t message_size,
                                          const FlutterDesktopBinaryReply reply, void* user_data) {
  if (!MayUse(messenger, "FlutterDesktopMessengerSendWithReply")) return false;
  return SendToDart(messenger->engine, channel, message, message_size, reply, user_data);
}

void FlutterDesktopMessengerSendResponse(FlutterDesktopMessengerRef messenger,
                                         const FlutterDesktopMessageResponseHandle* handle,
                                         const uint8_t* data, size_t data_size) {
  if (!MayUse(messenger, "FlutterDesktopMessengerSendResponse")) return;
  FlutterDesktopEngine* engine = messenger->engine;
  std::unique_ptr<FlutterDesktopMessageResponseHandle> answered;
  {
    std::lock_guard<std::mutex> lock(engine->replies_mutex);
    auto found = engine->handles.find(handle);
    if (found == engine->handles.end()) {
      Report(
          "FlutterDesktopMessengerSendResponse was given a response handle that was answered "
          "already or that this engine never issued");
      return;
    }
    answered = std::move(found->second);
    engine->handles.erase(found);
  }
  if (answered->test_reply != nullptr) {
    answered->test_reply(data, data_size, answered->test_user_data);
  } else if (engine->bridge) {
    engine->bridge->SendReply(answered->bridge_id, data, data_size);
  }
}

void FlutterDesktopMessengerSetCallback(FlutterDesktopMessengerRef messenger, const char* channel,
                                        FlutterDesktopMessageCallback callback, void* user_data) {
  if (!MayUse(messenger, "FlutterDesktopMessengerSetCallback") || channel == nullptr) return;
  if (!OnPlatformThread(messenger)) {
    Report(
        "FlutterDesktopMessengerSetCallback was called from a thread other than the platform "
        "thread, whose message dispatch it changes");
    return;
  }
  FlutterDesktopEngine* engine = messenger->engine;
  if (callback == nullptr) {
    engine->handlers.erase(channel);
  } else {
    engine->handlers[channel] = {callback, user_data};
  }
}

bool QuillamoreEngineSendFromDart(FlutterDesktopEngineRef engine, const char* channel,
                                  const uint8_t* data, size_t size, QuillamoreDartReply reply,
                                  void* user_data) {
  if (engine == nullptr || channel == nullptr || !engine->tasks) return false;
  auto handle = std::make_unique<FlutterDesktopMessageResponseHandle>();
  handle->channel = channel;
  handle->test_reply = reply;
  handle->test_user_data = user_data;
  DispatchFromDart(engine, std::move(handle), data, size);
  return true;
}

void QuillamoreEngineSetDartReceiver(FlutterDesktopEngineRef engine,
                                     QuillamoreDartReceiver receiver, void* user_data) {
  if (engine == nullptr) return;
  std::lock_guard<std::mutex> lock(engine->replies_mutex);
  engine->test_receiver = receiver;
  engine->test_receiver_data = user_data;
}

bool QuillamoreEngineHasHandler(FlutterDesktopEngineRef engine, const char* channel) {
  return engine != nullptr && channel != nullptr && engine->handlers.count(channel) > 0;
}

bool QuillamoreEngineReplyFromDart(FlutterDesktopEngineRef engine, int64_t reply_token,
                                   const uint8_t* data, size_t size) {
  return engine != nullptr && DeliverDartReply(engine, reply_token, data, size);
}

}  // extern "C"
