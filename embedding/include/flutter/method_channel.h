#pragma once

#include <functional>
#include <memory>
#include <string>

#include "flutter/binary_messenger.h"
#include "flutter/method_result.h"
#include "flutter/standard_method_codec.h"

namespace flutter {

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

// A channel of method calls. A message that is no method call is logged ("Unable to construct
// method call from message on channel " and the name) and answered not-implemented.
class MethodChannel {
 public:
  MethodChannel(BinaryMessenger* messenger, const std::string& name,
                const StandardMethodCodec* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}

  // Calls a method on the Dart side; `result`, when given, receives its answer on the platform
  // thread.
  void InvokeMethod(const std::string& method, std::unique_ptr<EncodableValue> arguments,
                    std::unique_ptr<MethodResult> result = nullptr) const;

  void SetMethodCallHandler(MethodCallHandler handler) const;

  const std::string& name() const { return name_; }

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const StandardMethodCodec* codec_;
};

}  // namespace flutter
