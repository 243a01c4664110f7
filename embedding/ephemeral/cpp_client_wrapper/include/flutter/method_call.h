// A method name with its arguments.
#ifndef FLUTTER_WRAPPER_METHOD_CALL_H_
#define FLUTTER_WRAPPER_METHOD_CALL_H_

#include <memory>
#include <string>

namespace flutter {

class EncodableValue;

template <typename T = EncodableValue>
class MethodCall {
 public:
  // `arguments` may be null: a call made here without arguments has none. A call decoded from a
  // message always has a value (a null one when the message had none).
  MethodCall(const std::string& method_name, std::unique_ptr<T> arguments)
      : method_name_(method_name), arguments_(std::move(arguments)) {}

  virtual ~MethodCall() = default;

  MethodCall(MethodCall<T> const&) = delete;
  MethodCall& operator=(MethodCall<T> const&) = delete;

  const std::string& method_name() const { return method_name_; }
  // May be null.
  const T* arguments() const { return arguments_.get(); }

 private:
  std::string method_name_;
  std::unique_ptr<T> arguments_;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_METHOD_CALL_H_
