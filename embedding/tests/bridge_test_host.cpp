// A small host for the bridge test: a main window that adopts the engine's view, and a few
// channels that show how the embedding answers the Dart side.
//   test/echo     basic messages, standard codec with the Point extension: the message back
//   test/method   "echo" (the arguments back), "error", "later" (answered from a worker thread
//                 after the number of milliseconds in the arguments, 50 without), "afterClose"
//                 (answered from a worker thread once the engine has gone, at most 30 s later),
//                 "twice", "invoke" (calls "ping" on the Dart side and answers with its reply);
//                 anything else: not implemented
//   test/events   each listen sends its arguments, then 2 from a worker thread
#include <windows.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "flutter/basic_message_channel.h"
#include "flutter/dart_project.h"
#include "flutter/event_channel.h"
#include "flutter/flutter_view_controller.h"
#include "flutter/method_channel.h"
#include "flutter/method_result_functions.h"
#include "flutter/standard_message_codec.h"
#include "flutter/standard_method_codec.h"
#include "test_serializer.h"

namespace {

using flutter::EncodableValue;

LRESULT CALLBACK MainWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Events from the platform thread only: the client wrapper's messenger sends from there alone.
class EchoStream : public flutter::StreamHandler<> {
 protected:
  std::unique_ptr<flutter::StreamHandlerError<>> OnListenInternal(
      const EncodableValue* arguments, std::unique_ptr<flutter::EventSink<>>&& events) override {
    sink_ = std::move(events);
    sink_->Success(*arguments);
    sink_->Success(EncodableValue(int32_t{2}));
    return nullptr;
  }
  std::unique_ptr<flutter::StreamHandlerError<>> OnCancelInternal(const EncodableValue*) override {
    return nullptr;
  }

 private:
  std::unique_ptr<flutter::EventSink<>> sink_;
};

}  // namespace

int main() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = MainWindowProc;
  wc.lpszClassName = L"BRIDGE_TEST_HOST";
  RegisterClassW(&wc);
  HWND main_window = CreateWindowExW(0, L"BRIDGE_TEST_HOST", L"Bridge test", WS_OVERLAPPEDWINDOW, 0,
                                     0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  std::vector<std::thread> workers;
  std::promise<void> engine_gone;
  std::shared_future<void> gone = engine_gone.get_future().share();
  {
    flutter::FlutterViewController controller(640, 480, flutter::DartProject(L"data"));
    if (controller.view() == nullptr) return 1;
    flutter::BinaryMessenger* messenger = controller.engine()->messenger();

    flutter::BasicMessageChannel<> echo(
        messenger, "test/echo",
        &flutter::StandardMessageCodec::GetInstance(&flutter_test::PointSerializer::GetInstance()));
    echo.SetMessageHandler(
        [](const EncodableValue& message, const flutter::MessageReply<EncodableValue>& reply) {
          reply(message);
        });

    const auto& method_codec = flutter::StandardMethodCodec::GetInstance();
    flutter::MethodChannel<> method(messenger, "test/method", &method_codec);
    method.SetMethodCallHandler([&](const flutter::MethodCall<>& call,
                                    std::unique_ptr<flutter::MethodResult<>> result) {
      const std::string& name = call.method_name();
      if (name == "echo") {
        result->Success(*call.arguments());
      } else if (name == "error") {
        result->Error("bad", "something failed", *call.arguments());
      } else if (name == "later") {
        const auto* delay = std::get_if<int32_t>(call.arguments());
        int milliseconds = delay ? *delay : 50;
        workers.emplace_back(
            [milliseconds, result = std::shared_ptr<flutter::MethodResult<>>(std::move(result))] {
              std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
              result->Success(EncodableValue("from a worker"));
            });
      } else if (name == "afterClose") {
        workers.emplace_back(
            [gone, result = std::shared_ptr<flutter::MethodResult<>>(std::move(result))] {
              gone.wait_for(std::chrono::seconds(30));
              result->Success(EncodableValue("from a worker"));
            });
      } else if (name == "twice") {
        result->Success(EncodableValue(1));
        result->Success(EncodableValue(2));
      } else if (name == "invoke") {
        auto shared = std::shared_ptr<flutter::MethodResult<>>(std::move(result));
        method.InvokeMethod("ping", std::make_unique<EncodableValue>(*call.arguments()),
                            std::make_unique<flutter::MethodResultFunctions<>>(
                                [shared](const EncodableValue* value) { shared->Success(*value); },
                                [shared](const std::string& code, const std::string&,
                                         const EncodableValue*) { shared->Error(code); },
                                [shared] { shared->NotImplemented(); }));
      } else {
        result->NotImplemented();
      }
    });

    flutter::EventChannel<> events(messenger, "test/events", &method_codec);
    events.SetStreamHandler(std::make_unique<EchoStream>());

    HWND view = controller.view()->GetNativeWindow();
    SetParent(view, main_window);
    MoveWindow(view, 0, 0, 640, 480, TRUE);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Workers may still answer now that the engine is gone: those replies are dropped.
  engine_gone.set_value();
  for (auto& worker : workers) worker.join();
  return 0;
}
