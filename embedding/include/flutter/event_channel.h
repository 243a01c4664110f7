// Event channels: the Dart side starts and stops a stream with the method calls "listen" and
// "cancel"; events travel as success or error envelopes, end-of-stream as an empty message.
#pragma once

#include <memory>
#include <string>

#include "flutter/binary_messenger.h"
#include "flutter/standard_method_codec.h"

namespace flutter {

// Sends the events of one stream. Usable from any thread; events after the engine has gone are
// dropped.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void Success(const EncodableValue& event) = 0;
  void Success() { Success(EncodableValue()); }
  virtual void Error(const std::string& code, const std::string& message = "",
                     const EncodableValue& details = EncodableValue()) = 0;
  virtual void EndOfStream() = 0;
};

struct StreamHandlerError {
  std::string code;
  std::string message;
  EncodableValue details;
};

class StreamHandler {
 public:
  virtual ~StreamHandler() = default;
  // Null on success; an error is sent back as the answer to "listen" or "cancel".
  virtual std::unique_ptr<StreamHandlerError> OnListen(const EncodableValue* arguments,
                                                       std::unique_ptr<EventSink> events) = 0;
  virtual std::unique_ptr<StreamHandlerError> OnCancel(const EncodableValue* arguments) = 0;
};

class EventChannel {
 public:
  EventChannel(BinaryMessenger* messenger, const std::string& name,
               const StandardMethodCodec* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}

  // Installs the stream handler (null removes it). A "listen" while a stream is active first
  // calls OnCancel with null arguments.
  void SetStreamHandler(std::unique_ptr<StreamHandler> handler);

  const std::string& name() const { return name_; }

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const StandardMethodCodec* codec_;
};

}  // namespace flutter
