// The answer to one method call: exactly one of success, error or not-implemented. Later answers
// are logged to standard error and ignored. Any thread may answer, also after the handler has
// returned; an answer is dropped when the engine has gone.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "flutter/encodable_value.h"

namespace flutter {

class MethodResult {
 public:
  virtual ~MethodResult() = default;

  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void Success(const EncodableValue& result);
  void Success();
  void Error(const std::string& code, const std::string& message, const EncodableValue& details);
  void Error(const std::string& code, const std::string& message = "");
  void NotImplemented();

 protected:
  MethodResult() = default;

  // Called at most once, for the first answer. A null pointer means no value.
  virtual void SuccessInternal(const EncodableValue* result) = 0;
  virtual void ErrorInternal(const std::string& code, const std::string& message,
                             const EncodableValue* details) = 0;
  virtual void NotImplementedInternal() = 0;

 private:
  // True for the first caller only.
  bool Claim();

  std::atomic<bool> answered_{false};
};

// A MethodResult made of three functions; a missing function ignores that kind of answer.
class MethodResultFunctions : public MethodResult {
 public:
  using SuccessHandler = std::function<void(const EncodableValue* result)>;
  using ErrorHandler = std::function<void(const std::string& code, const std::string& message,
                                          const EncodableValue* details)>;
  using NotImplementedHandler = std::function<void()>;

  MethodResultFunctions(SuccessHandler on_success, ErrorHandler on_error,
                        NotImplementedHandler on_not_implemented)
      : on_success_(std::move(on_success)),
        on_error_(std::move(on_error)),
        on_not_implemented_(std::move(on_not_implemented)) {}

 protected:
  void SuccessInternal(const EncodableValue* result) override {
    if (on_success_) on_success_(result);
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const EncodableValue* details) override {
    if (on_error_) on_error_(code, message, details);
  }
  void NotImplementedInternal() override {
    if (on_not_implemented_) on_not_implemented_();
  }

 private:
  SuccessHandler on_success_;
  ErrorHandler on_error_;
  NotImplementedHandler on_not_implemented_;
};

}  // namespace flutter
