// Sends the events of one stream to the Dart side.
#ifndef FLUTTER_WRAPPER_EVENT_SINK_H_
#define FLUTTER_WRAPPER_EVENT_SINK_H_

#include <string>

namespace flutter {

class EncodableValue;

template <typename T = EncodableValue>
class EventSink {
 public:
  EventSink() = default;
  virtual ~EventSink() = default;

  EventSink(EventSink const&) = delete;
  EventSink& operator=(EventSink const&) = delete;

  void Success(const T& event) { SuccessInternal(&event); }
  void Success() { SuccessInternal(nullptr); }

  void Error(const std::string& error_code, const std::string& error_message,
             const T& error_details) {
    ErrorInternal(error_code, error_message, &error_details);
  }
  void Error(const std::string& error_code, const std::string& error_message = "") {
    ErrorInternal(error_code, error_message, nullptr);
  }

  // Ends the stream; the Dart side gets no further events.
  void EndOfStream() { EndOfStreamInternal(); }

 protected:
  // `event` may be null: an event without a value.
  virtual void SuccessInternal(const T* event = nullptr) = 0;
  // `error_details` may be null.
  virtual void ErrorInternal(const std::string& error_code, const std::string& error_message,
                             const T* error_details) = 0;
  virtual void EndOfStreamInternal() = 0;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_EVENT_SINK_H_
