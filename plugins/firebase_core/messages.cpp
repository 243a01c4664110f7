#include "firebase_core/messages.h"

#include <any>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "flutter/byte_streams.h"

namespace firebase_core_windows {

using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using pigeon::ErrorOr;
using pigeon::FlutterError;

namespace {

constexpr char kPackage[] = "firebase_core_platform_interface";
// These bytes precede the field list on the wire. Writer and reader below share them, and the Dart
// side has to use the same numbers, so changing one on this side alone breaks decoding.
constexpr uint8_t kOptionsType = 129;
constexpr uint8_t kResponseType = 130;

EncodableValue optionalText(const std::optional<std::string>& text) {
  return text ? EncodableValue(*text) : EncodableValue();
}

const std::string& requiredText(const EncodableValue& value, const char* what) {
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) throw pigeon::DecodeError(std::string(what) + " must be a string");
  return *text;
}

std::optional<std::string> optionalTextOf(const EncodableValue& value) {
  if (value.IsNull()) return std::nullopt;
  const auto* text = std::get_if<std::string>(&value);
  if (text == nullptr) throw pigeon::DecodeError("an optional options field must be a string");
  return *text;
}

const EncodableList& listOf(const EncodableValue& value) {
  const auto* list = std::get_if<EncodableList>(&value);
  if (list == nullptr) throw pigeon::DecodeError("a plug-in type must be written as a list");
  return *list;
}

// The arguments of a call: throws for a message that is no list or is too short, with the
// texts the caught-failure replies carry.
const EncodableValue& argument(const EncodableValue& message, size_t index) {
  // Both steps are checked: std::get throws std::bad_variant_access when the message is not a
  // list, and at throws std::out_of_range for a missing element, such as index 1 of a one-element
  // list. The result refers into message.
  return std::get<EncodableList>(message).at(index);
}

void replyWithError(const pigeon::Reply& reply, const std::optional<FlutterError>& error) {
  reply(error ? pigeon::WrapError(*error) : pigeon::WrapSuccess(EncodableValue()));
}

// The two calls of FirebaseAppHostApi that take (app_name, enabled).
void setUpFlagChannel(
    flutter::BinaryMessenger* messenger, const std::string& channel, FirebaseAppHostApi* api,
    void (FirebaseAppHostApi::*method)(const std::string&, bool,
                                       std::function<void(std::optional<FlutterError>)>)) {
  if (api == nullptr) {
    pigeon::SetUpChannel(messenger, channel, &CoreMessageCodec(), nullptr);
    return;
  }
  // The handler captures api and the member pointer by value, and the callback copies reply, so an
  // implementation may answer after the handler has returned.
  pigeon::SetUpChannel(messenger, channel, &CoreMessageCodec(),
                       [api, method](const EncodableValue& message, const pigeon::Reply& reply) {
                         const EncodableValue& app_name = argument(message, 0);
                         // Each argument is fetched and tested before the next one is looked up,
                         // so the list [null] gets the null-argument reply for app_name, while a
                         // list holding just a name throws at index 1.
                         if (app_name.IsNull()) return reply(pigeon::NullArgumentError("app_name"));
                         const EncodableValue& enabled = argument(message, 1);
                         if (enabled.IsNull()) return reply(pigeon::NullArgumentError("enabled"));
                         (api->*method)(std::get<std::string>(app_name), std::get<bool>(enabled),
                                        [reply](std::optional<FlutterError> error) {
                                          replyWithError(reply, error);
                                        });
                       });
}

}  // namespace

CoreFirebaseOptions::CoreFirebaseOptions(std::string api_key, std::string app_id,
                                         std::string messaging_sender_id, std::string project_id)
    : api_key_(std::move(api_key)),
      app_id_(std::move(app_id)),
      messaging_sender_id_(std::move(messaging_sender_id)),
      project_id_(std::move(project_id)) {}

CoreFirebaseOptions CoreFirebaseOptions::FromEncodableList(const EncodableList& list) {
  if (list.size() != kFieldCount) {
    throw pigeon::DecodeError("CoreFirebaseOptions needs 14 fields, got " +
                              std::to_string(list.size()));
  }
  CoreFirebaseOptions options(requiredText(list[0], "api_key"), requiredText(list[1], "app_id"),
                              requiredText(list[2], "messaging_sender_id"),
                              requiredText(list[3], "project_id"));
  for (size_t i = 4; i < kFieldCount; ++i) options.optional_[i - 4] = optionalTextOf(list[i]);
  return options;
}

EncodableList CoreFirebaseOptions::ToEncodableList() const {
  // The four required fields come first and the ten optional slots follow in index order, which
  // gives the 14 elements FromEncodableList demands. Absent ones are written as null to hold their
  // position.
  EncodableList list = {EncodableValue(api_key_), EncodableValue(app_id_),
                        EncodableValue(messaging_sender_id_), EncodableValue(project_id_)};
  for (const auto& field : optional_) list.push_back(optionalText(field));
  return list;
}

CoreInitializeResponse CoreInitializeResponse::FromEncodableList(const EncodableList& list) {
  if (list.size() != 4) throw pigeon::DecodeError("CoreInitializeResponse needs 4 fields");
  const auto* options = pigeon::CustomValueOf<CoreFirebaseOptions>(list[1]);
  const auto* flag = std::get_if<bool>(&list[2]);
  const auto* constants = std::get_if<EncodableMap>(&list[3]);
  if (options == nullptr || (flag == nullptr && !list[2].IsNull()) || constants == nullptr) {
    throw pigeon::DecodeError("CoreInitializeResponse fields do not fit");
  }
  CoreInitializeResponse response(requiredText(list[0], "name"), *options, *constants);
  if (flag != nullptr) response.is_automatic_data_collection_enabled_ = *flag;
  return response;
}

EncodableList CoreInitializeResponse::ToEncodableList() const {
  // The order name, options, flag, constants must match the indices FromEncodableList reads.
  // Wrapping the options as a custom value makes WriteValue give them their own type byte.
  return {EncodableValue(name_), EncodableValue(CustomEncodableValue(options_)),
          is_automatic_data_collection_enabled_
              ? EncodableValue(*is_automatic_data_collection_enabled_)
              : EncodableValue(),
          EncodableValue(plugin_constants_)};
}

const PigeonInternalCodecSerializer& PigeonInternalCodecSerializer::GetInstance() {
  // Never destroyed: replies are encoded on client worker threads that may still run while the
  // process ends.
  static auto* instance = new PigeonInternalCodecSerializer();
  return *instance;
}

void PigeonInternalCodecSerializer::WriteValue(const EncodableValue& value,
                                               flutter::ByteStreamWriter* stream) const {
  if (const auto* options = pigeon::CustomValueOf<CoreFirebaseOptions>(value)) {
    stream->WriteByte(kOptionsType);
    WriteValue(EncodableValue(options->ToEncodableList()), stream);
    return;
  }
  if (const auto* response = pigeon::CustomValueOf<CoreInitializeResponse>(value)) {
    stream->WriteByte(kResponseType);
    WriteValue(EncodableValue(response->ToEncodableList()), stream);
    return;
  }
  flutter::StandardCodecSerializer::WriteValue(value, stream);
}

EncodableValue PigeonInternalCodecSerializer::ReadValueOfType(
    uint8_t type, flutter::ByteStreamReader* stream) const {
  switch (type) {
    case kOptionsType:
      return CustomEncodableValue(
          CoreFirebaseOptions::FromEncodableList(listOf(ReadValue(stream))));
    case kResponseType:
      return CustomEncodableValue(
          CoreInitializeResponse::FromEncodableList(listOf(ReadValue(stream))));
    default:
      return flutter::StandardCodecSerializer::ReadValueOfType(type, stream);
  }
}

const flutter::StandardMessageCodec& CoreMessageCodec() {
  return flutter::StandardMessageCodec::GetInstance(&PigeonInternalCodecSerializer::GetInstance());
}

void FirebaseCoreHostApi::SetUp(flutter::BinaryMessenger* messenger, FirebaseCoreHostApi* api,
                                const std::string& suffix) {
  const auto* codec = &CoreMessageCodec();
  auto channel = [&](const char* method) {
    return pigeon::ChannelName(kPackage, "FirebaseCoreHostApi", method, suffix);
  };
  if (api == nullptr) {
    for (const char* method : {"initializeApp", "initializeCore", "optionsFromResource"}) {
      pigeon::SetUpChannel(messenger, channel(method), codec, nullptr);
    }
    return;
  }
  pigeon::SetUpChannel(
      messenger, channel("initializeApp"), codec,
      [api](const EncodableValue& message, const pigeon::Reply& reply) {
        const EncodableValue& app_name = argument(message, 0);
        if (app_name.IsNull()) return reply(pigeon::NullArgumentError("app_name"));
        const std::string& name = std::get<std::string>(app_name);
        const EncodableValue& request = argument(message, 1);
        if (request.IsNull()) return reply(pigeon::NullArgumentError("initialize_app_request"));
        const auto& options = pigeon::CustomValueAs<CoreFirebaseOptions>(request);
        api->initializeApp(name, options, [reply](ErrorOr<CoreInitializeResponse> output) {
          reply(output.has_error()
                    ? pigeon::WrapError(output.error())
                    : pigeon::WrapSuccess(EncodableValue(CustomEncodableValue(output.value()))));
        });
      });
  pigeon::SetUpChannel(messenger, channel("initializeCore"), codec,
                       [api](const EncodableValue&, const pigeon::Reply& reply) {
                         api->initializeCore([reply](ErrorOr<EncodableList> output) {
                           reply(output.has_error()
                                     ? pigeon::WrapError(output.error())
                                     : pigeon::WrapSuccess(EncodableValue(output.value())));
                         });
                       });
  pigeon::SetUpChannel(
      messenger, channel("optionsFromResource"), codec,
      [api](const EncodableValue&, const pigeon::Reply& reply) {
        api->optionsFromResource([reply](ErrorOr<CoreFirebaseOptions> output) {
          reply(output.has_error()
                    ? pigeon::WrapError(output.error())
                    : pigeon::WrapSuccess(EncodableValue(CustomEncodableValue(output.value()))));
        });
      });
}

void FirebaseAppHostApi::SetUp(flutter::BinaryMessenger* messenger, FirebaseAppHostApi* api,
                               const std::string& suffix) {
  auto channel = [&](const char* method) {
    return pigeon::ChannelName(kPackage, "FirebaseAppHostApi", method, suffix);
  };
  // setUpFlagChannel handles a null api itself, so the test further down concerns just the delete
  // channel.
  setUpFlagChannel(messenger, channel("setAutomaticDataCollectionEnabled"), api,
                   &FirebaseAppHostApi::setAutomaticDataCollectionEnabled);
  setUpFlagChannel(messenger, channel("setAutomaticResourceManagementEnabled"), api,
                   &FirebaseAppHostApi::setAutomaticResourceManagementEnabled);
  if (api == nullptr) {
    pigeon::SetUpChannel(messenger, channel("delete"), &CoreMessageCodec(), nullptr);
    return;
  }
  // The channel is called delete although the C++ method is deleteApp; the channel name has to
  // match the one the Dart side sends on.
  pigeon::SetUpChannel(messenger, channel("delete"), &CoreMessageCodec(),
                       [api](const EncodableValue& message, const pigeon::Reply& reply) {
                         const EncodableValue& app_name = argument(message, 0);
                         if (app_name.IsNull()) return reply(pigeon::NullArgumentError("app_name"));
                         api->deleteApp(std::get<std::string>(app_name),
                                        [reply](std::optional<FlutterError> error) {
                                          replyWithError(reply, error);
                                        });
                       });
}

}  // namespace firebase_core_windows
