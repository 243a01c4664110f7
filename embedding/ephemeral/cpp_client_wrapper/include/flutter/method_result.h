// The answer to one method call: success, error or not-implemented. The base itself does not
// refuse a second answer: the result given to a method call handler does.
#ifndef FLUTTER_WRAPPER_METHOD_RESULT_H_
#define FLUTTER_WRAPPER_METHOD_RESULT_H_

#include <string>

namespace flutter {

class EncodableValue;

template <typename T = EncodableValue>
class MethodResult {
 public:
  MethodResult() = default;
  virtual ~MethodResult() = default;

  MethodResult(MethodResult const&) = delete;
  MethodResult& operator=(MethodResult const&) = delete;

  void Success(const T& result) { SuccessInternal(&result); }
  void Success() { SuccessInternal(nullptr); }

  void Error(const std::string& error_code, const std::string& error_message,
             const T& error_details) {
    ErrorInternal(error_code, error_message, &error_details);
  }
  void Error(const std::string& error_code, const std::string& error_message = "") {
    ErrorInternal(error_code, error_message, nullptr);
  }

  void NotImplemented() { NotImplementedInternal(); }

 protected:
  // `result` may be null: success without a value.
  virtual void SuccessInternal(const T* result) = 0;
  // `error_details` may be null.
  virtual void ErrorInternal(const std::string& error_code, const std::string& error_message,
                             const T* error_details) = 0;
  virtual void NotImplementedInternal() = 0;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_METHOD_RESULT_H_
