// What an event channel calls when the Dart side starts and stops listening.
#ifndef FLUTTER_WRAPPER_EVENT_STREAM_HANDLER_H_
#define FLUTTER_WRAPPER_EVENT_STREAM_HANDLER_H_

#include <memory>
#include <string>

#include "event_sink.h"

namespace flutter {

class EncodableValue;

// The failure of a listen or cancel, sent back as the answer's error envelope. It refers to its
// texts and details without owning them: they must outlive the error.
template <typename T = EncodableValue>
struct StreamHandlerError {
  const std::string& error_code;
  const std::string& error_message;
  const T* error_details;

  StreamHandlerError(const std::string& error_code, const std::string& error_message,
                     const T* error_details)
      : error_code(error_code), error_message(error_message), error_details(error_details) {}
};

template <typename T = EncodableValue>
class StreamHandler {
 public:
  StreamHandler() = default;
  virtual ~StreamHandler() = default;

  StreamHandler(StreamHandler const&) = delete;
  StreamHandler& operator=(StreamHandler const&) = delete;

  // The Dart side listens: `events` is the stream's sink. Null on success.
  std::unique_ptr<StreamHandlerError<T>> OnListen(const T* arguments,
                                                  std::unique_ptr<EventSink<T>>&& events) {
    return OnListenInternal(arguments, std::move(events));
  }

  // The Dart side stops listening. Null on success.
  std::unique_ptr<StreamHandlerError<T>> OnCancel(const T* arguments) {
    return OnCancelInternal(arguments);
  }

 protected:
  virtual std::unique_ptr<StreamHandlerError<T>> OnListenInternal(
      const T* arguments, std::unique_ptr<EventSink<T>>&& events) = 0;
  virtual std::unique_ptr<StreamHandlerError<T>> OnCancelInternal(const T* arguments) = 0;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_EVENT_STREAM_HANDLER_H_
