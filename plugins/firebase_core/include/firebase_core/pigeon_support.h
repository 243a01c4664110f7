// The message-channel conventions of the Firebase plug-ins: one basic-message channel per
// host-API method, named "dev.flutter.pigeon.<package>.<Api>.<method>"; requests are argument
// lists; a success reply is [result], a failure [code, message, details]. Every call is answered
// exactly once, from any thread.
#pragma once

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "flutter/binary_messenger.h"
#include "flutter/encodable_value.h"
#include "flutter/message_codec.h"

namespace pigeon {

// Thrown while reading a plug-in's own type whose fields do not fit it; the channel answers the
// message as undecodable.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The payload of a custom value when it holds a T; null for any other value.
template <typename T>
const T* CustomValueOf(const flutter::EncodableValue& value) {
  const auto* custom = std::get_if<flutter::CustomEncodableValue>(&value);
  if (custom == nullptr) return nullptr;
  const std::any& payload = *custom;
  return std::any_cast<T>(&payload);
}

// The payload of a custom value that must hold a T: throws std::bad_variant_access for another
// kind of value and std::bad_any_cast for another custom type.
template <typename T>
const T& CustomValueAs(const flutter::EncodableValue& value) {
  const std::any& payload = std::get<flutter::CustomEncodableValue>(value);
  return std::any_cast<const T&>(payload);
}

// An error that a host API reports: its own code, message and details.
class FlutterError {
 public:
  explicit FlutterError(std::string code, std::string message = "",
                        flutter::EncodableValue details = flutter::EncodableValue())
      : code_(std::move(code)), message_(std::move(message)), details_(std::move(details)) {}
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }
  const flutter::EncodableValue& details() const { return details_; }

 private:
  std::string code_;
  std::string message_;
  flutter::EncodableValue details_;
};

// A value or the error that took its place.
template <typename T>
class ErrorOr {
 public:
  ErrorOr(const T& value) : value_(value) {}             // NOLINT: implicit like a result
  ErrorOr(T&& value) : value_(std::move(value)) {}       // NOLINT
  ErrorOr(const FlutterError& error) : value_(error) {}  // NOLINT
  bool has_error() const { return std::holds_alternative<FlutterError>(value_); }
  const T& value() const { return std::get<T>(value_); }
  const FlutterError& error() const { return std::get<FlutterError>(value_); }

 private:
  std::variant<T, FlutterError> value_;
};

// "dev.flutter.pigeon." + package + "." + api + "." + method, then "." + suffix when given.
std::string ChannelName(const std::string& package, const std::string& api,
                        const std::string& method, const std::string& suffix = "");

flutter::EncodableValue WrapSuccess(const flutter::EncodableValue& result);
flutter::EncodableValue WrapError(const FlutterError& error);

// The text of a failure caught while unpacking arguments or calling an implementation, as the
// Dart side knows it whatever the C++ library says: "bad variant access", "Bad any_cast",
// "Bad optional access", "invalid vector subscript", else the exception's own text.
std::string FailureText(const std::exception_ptr& failure);

// Sends one reply; only the first call of any copy is sent, a later one is logged. Usable from
// any thread.
using Reply = std::function<void(const flutter::EncodableValue& reply)>;

// Handles one call: `arguments` is the decoded message (normally the argument list). A thrown
// exception is answered as [FailureText, "Error", null]. A message that does not decode (for
// example a plug-in type whose fields do not fit it) is answered with
// ["invalid-message", "Unable to decode the message on channel <name>.", null]; the handler
// does not see it.
using CallHandler =
    std::function<void(const flutter::EncodableValue& arguments, const Reply& reply)>;

// Installs `handler` (null removes it) on the channel. The codec may decode a malformed message
// to null or, as the standard codec does, to default values; an exception its serializer throws
// is caught.
void SetUpChannel(flutter::BinaryMessenger* messenger, const std::string& channel,
                  const flutter::MessageCodec<flutter::EncodableValue>* codec, CallHandler handler);

// The error reply of a required argument that is null: [name + "_arg unexpectedly null.",
// "Error", null].
flutter::EncodableValue NullArgumentError(const std::string& name);

}  // namespace pigeon
