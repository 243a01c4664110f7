/*
 * Lets a method call be answered once: each public answer method first claims the result and only
 * then forwards to its internal counterpart, passing a null pointer where no value or details were
 * given.
 */
#include "flutter/method_result.h"

#include <iostream>

namespace flutter {

// The atomic exchange lets exactly one caller see false, even when two threads answer at the same
// moment.
bool MethodResult::Claim() {
  if (!answered_.exchange(true)) return true;
  std::cerr << "A method call was answered more than once; the later answer is ignored."
            << std::endl;
  return false;
}

void MethodResult::Success(const EncodableValue& result) {
  if (Claim()) SuccessInternal(&result);
}

void MethodResult::Success() {
  if (Claim()) SuccessInternal(nullptr);
}

void MethodResult::Error(const std::string& code, const std::string& message,
                         const EncodableValue& details) {
  if (Claim()) ErrorInternal(code, message, &details);
}

void MethodResult::Error(const std::string& code, const std::string& message) {
  if (Claim()) ErrorInternal(code, message, nullptr);
}

void MethodResult::NotImplemented() {
  if (Claim()) NotImplementedInternal();
}

}  // namespace flutter
