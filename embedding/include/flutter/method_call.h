#pragma once

#include <memory>
#include <string>

#include "flutter/encodable_value.h"

namespace flutter {

// A method name and its arguments (null when the call has none).
class MethodCall {
 public:
  MethodCall(const std::string& method_name, std::unique_ptr<EncodableValue> arguments)
      : method_name_(method_name),
        arguments_(arguments ? std::move(arguments) : std::make_unique<EncodableValue>()) {}

  const std::string& method_name() const { return method_name_; }
  const EncodableValue* arguments() const { return arguments_.get(); }

 private:
  std::string method_name_;
  std::unique_ptr<EncodableValue> arguments_;
};

}  // namespace flutter
