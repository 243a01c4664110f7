// A StreamHandler made of two functions.
#ifndef FLUTTER_WRAPPER_EVENT_STREAM_HANDLER_FUNCTIONS_H_
#define FLUTTER_WRAPPER_EVENT_STREAM_HANDLER_FUNCTIONS_H_

#include <functional>
#include <memory>
#include <string>

#include "event_sink.h"
#include "event_stream_handler.h"

namespace flutter {

class EncodableValue;

template <typename T>
using StreamHandlerListen = std::function<std::unique_ptr<StreamHandlerError<T>>(
    const T* arguments, std::unique_ptr<EventSink<T>>&& events)>;

template <typename T>
using StreamHandlerCancel =
    std::function<std::unique_ptr<StreamHandlerError<T>>(const T* arguments)>;

template <typename T = EncodableValue>
class StreamHandlerFunctions : public StreamHandler<T> {
 public:
  // A missing function answers its call with the error "error".
  StreamHandlerFunctions(StreamHandlerListen<T> on_listen, StreamHandlerCancel<T> on_cancel)
      : on_listen_(std::move(on_listen)), on_cancel_(std::move(on_cancel)) {}

  virtual ~StreamHandlerFunctions() = default;

  StreamHandlerFunctions(StreamHandlerFunctions const&) = delete;
  StreamHandlerFunctions& operator=(StreamHandlerFunctions const&) = delete;

 protected:
  std::unique_ptr<StreamHandlerError<T>> OnListenInternal(
      const T* arguments, std::unique_ptr<EventSink<T>>&& events) override {
    if (on_listen_) return on_listen_(arguments, std::move(events));
    return std::make_unique<StreamHandlerError<T>>(ErrorCode(), NoListen(), nullptr);
  }

  std::unique_ptr<StreamHandlerError<T>> OnCancelInternal(const T* arguments) override {
    if (on_cancel_) return on_cancel_(arguments);
    return std::make_unique<StreamHandlerError<T>>(ErrorCode(), NoCancel(), nullptr);
  }

 private:
  // The error texts refer to these, which live as long as the process.
  static const std::string& ErrorCode() {
    static const auto* text = new std::string("error");
    return *text;
  }
  static const std::string& NoListen() {
    static const auto* text = new std::string("No OnListen handler set");
    return *text;
  }
  static const std::string& NoCancel() {
    static const auto* text = new std::string("No OnCancel handler set");
    return *text;
  }

  StreamHandlerListen<T> on_listen_;
  StreamHandlerCancel<T> on_cancel_;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_EVENT_STREAM_HANDLER_FUNCTIONS_H_
