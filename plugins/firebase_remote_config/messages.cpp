/*
 * Turns binary channel messages into typed calls on FirebaseRemoteConfigHostApi and its answers
 * back into replies. The codec decodes a message to an argument list, the handler made in SetUp
 * checks the arguments for null and unpacks them, and the API method receives a callback that
 * wraps its answer as a success or an error. The settings class has a type byte of its own in the
 * codec and travels as a two-element list. Arguments of a wrong type or a missing one raise
 * exceptions here, which pass out of the handler.
 */
#include "firebase_remote_config/messages.h"

#include <any>
#include <cstddef>
#include <map>
#include <utility>
#include <variant>
#include <vector>

namespace firebase_remote_config_windows {
namespace {

using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using pigeon::ErrorOr;
using pigeon::FlutterError;

// Both names are part of each channel name, as in
// "dev.flutter.pigeon.firebase_remote_config_platform_interface.FirebaseRemoteConfigHostApi.setDefaults".
// The Dart side has to use the same text, or its calls find no handler.
constexpr char kPackage[] = "firebase_remote_config_platform_interface";
constexpr char kApi[] = "FirebaseRemoteConfigHostApi";

// Argument `index` of a call's argument list; throws for a message that is not such a list.
const EncodableValue& argument(const EncodableValue& message, size_t index) {
  // A message that is no list throws std::bad_variant_access, a list that is too short
  // std::out_of_range. The reference returned points into `message` and is valid no longer than
  // that.
  return std::get<EncodableList>(message).at(index);
}

// No error means success, which is sent as a wrapped null, so a call without a value still gets a
// proper reply.
void replyVoid(const pigeon::Reply& reply, const std::optional<FlutterError>& error) {
  reply(error ? pigeon::WrapError(*error) : pigeon::WrapSuccess(EncodableValue()));
}

// value() is read only after has_error() has ruled out an error. T must be a type that
// EncodableValue can hold, here bool or EncodableMap.
template <typename T>
void replyValue(const pigeon::Reply& reply, const ErrorOr<T>& output) {
  reply(output.has_error() ? pigeon::WrapError(output.error())
                           : pigeon::WrapSuccess(EncodableValue(output.value())));
}

}  // namespace

RemoteConfigPigeonSettings RemoteConfigPigeonSettings::FromEncodableList(
    const EncodableList& list) {
  // Must come before the elements are read, since operator[] does not check its index.
  if (list.size() != 2) {
    throw pigeon::DecodeError("RemoteConfigPigeonSettings needs 2 fields, got " +
                              std::to_string(list.size()));
  }
  return RemoteConfigPigeonSettings(std::get<int64_t>(list[0]), std::get<int64_t>(list[1]));
}

EncodableList RemoteConfigPigeonSettings::ToEncodableList() const {
  // Timeout first, interval second, both 64-bit: exactly the order and kind that FromEncodableList
  // expects.
  return {EncodableValue(fetch_timeout_), EncodableValue(minimum_fetch_interval_)};
}

const PigeonInternalCodecSerializer& PigeonInternalCodecSerializer::GetInstance() {
  // Never destroyed: replies are encoded on client worker threads that may still run while the
  // process ends.
  static auto* instance = new PigeonInternalCodecSerializer();
  return *instance;
}

void PigeonInternalCodecSerializer::WriteValue(const EncodableValue& value,
                                               flutter::ByteStreamWriter* stream) const {
  // The test has to come before the base class, which does not know this type. Because the base
  // writes list and map elements through this virtual method, settings nested in an argument list
  // are recognised as well.
  if (const auto* settings = pigeon::CustomValueOf<RemoteConfigPigeonSettings>(value)) {
    stream->WriteByte(kSettingsType);
    // The list follows the type byte as a complete value with its own type byte and length. It is
    // no custom value, so this inner call goes on to the base class.
    WriteValue(EncodableValue(settings->ToEncodableList()), stream);
    return;
  }
  flutter::StandardCodecSerializer::WriteValue(value, stream);
}

EncodableValue PigeonInternalCodecSerializer::ReadValueOfType(
    uint8_t type, flutter::ByteStreamReader* stream) const {
  if (type == kSettingsType) {
    // The type byte 129 is already consumed, so ReadValue takes the list that follows it. Anything
    // but a list there throws std::bad_variant_access.
    return CustomEncodableValue(
        RemoteConfigPigeonSettings::FromEncodableList(std::get<EncodableList>(ReadValue(stream))));
  }
  return flutter::StandardCodecSerializer::ReadValueOfType(type, stream);
}

const flutter::StandardMessageCodec& RemoteConfigMessageCodec() {
  // The codec keeps the pointer to the serializer, which must therefore live as long as the codec
  // does.
  return flutter::StandardMessageCodec::GetInstance(&PigeonInternalCodecSerializer::GetInstance());
}

// `api` is not owned: the handlers store the raw pointer, so it must stay valid until another
// SetUp on the messenger replaces or removes them.
void FirebaseRemoteConfigHostApi::SetUp(flutter::BinaryMessenger* messenger,
                                        FirebaseRemoteConfigHostApi* api) {
  const auto* codec = &RemoteConfigMessageCodec();
  auto channel = [](const char* method) { return pigeon::ChannelName(kPackage, kApi, method); };
  // Captures by reference, as it runs only during SetUp. The handlers it installs live on and
  // capture by value. With a null `api` a null handler is passed on instead, so the ones built
  // around the null pointer are never installed.
  auto set = [&](const char* method, pigeon::CallHandler handler) {
    pigeon::SetUpChannel(messenger, channel(method), codec,
                         api == nullptr ? nullptr : std::move(handler));
  };
  // A call whose only argument is the app name.
  auto byName = [api](auto call) {
    return [api, call](const EncodableValue& message, const pigeon::Reply& reply) {
      const EncodableValue& app_name = argument(message, 0);
      // Tested before std::get, so a null is reported with the argument's name and not as a type
      // mismatch.
      if (app_name.IsNull()) return reply(pigeon::NullArgumentError("app_name"));
      call(api, std::get<std::string>(app_name), reply);
    };
  };
  // A call with the app name and one map.
  auto withMap = [api](const char* name, auto call) {
    std::string argument_name = name;
    // The app name is checked first: if both arguments are null, the reply names "app_name".
    return [api, call, argument_name](const EncodableValue& message, const pigeon::Reply& reply) {
      const EncodableValue& app_name = argument(message, 0);
      if (app_name.IsNull()) return reply(pigeon::NullArgumentError("app_name"));
      const EncodableValue& map = argument(message, 1);
      if (map.IsNull()) return reply(pigeon::NullArgumentError(argument_name));
      call(api, std::get<std::string>(app_name), std::get<EncodableMap>(map), reply);
    };
  };
  auto voidReply = [](const pigeon::Reply& reply) {
    // The callback holds its own copy of `reply`, so it can be called after the handler has
    // returned, and from another thread.
    return [reply](std::optional<FlutterError> error) { replyVoid(reply, error); };
  };

  set("fetch", byName([voidReply](auto* api, const std::string& name, const pigeon::Reply& reply) {
        api->fetch(name, voidReply(reply));
      }));
  set("fetchAndActivate",
      byName([](auto* api, const std::string& name, const pigeon::Reply& reply) {
        api->fetchAndActivate(name, [reply](ErrorOr<bool> output) { replyValue(reply, output); });
      }));
  set("activate", byName([](auto* api, const std::string& name, const pigeon::Reply& reply) {
        api->activate(name, [reply](ErrorOr<bool> output) { replyValue(reply, output); });
      }));
  set("setConfigSettings",
      [api, voidReply](const EncodableValue& message, const pigeon::Reply& reply) {
        const EncodableValue& app_name = argument(message, 0);
        if (app_name.IsNull()) return reply(pigeon::NullArgumentError("app_name"));
        // The second argument is a settings object, not a map, so withMap cannot serve this call
        // and the null checks are repeated here.
        const EncodableValue& settings = argument(message, 1);
        if (settings.IsNull()) return reply(pigeon::NullArgumentError("settings"));
        api->setConfigSettings(std::get<std::string>(app_name),
                               pigeon::CustomValueAs<RemoteConfigPigeonSettings>(settings),
                               voidReply(reply));
      });
  set("setDefaults", withMap("default_parameters",
                             [voidReply](auto* api, const std::string& name,
                                         const EncodableMap& map, const pigeon::Reply& reply) {
                               api->setDefaults(name, map, voidReply(reply));
                             }));
  set("ensureInitialized",
      byName([voidReply](auto* api, const std::string& name, const pigeon::Reply& reply) {
        api->ensureInitialized(name, voidReply(reply));
      }));
  set("setCustomSignals",
      withMap("custom_signals", [voidReply](auto* api, const std::string& name,
                                            const EncodableMap& map, const pigeon::Reply& reply) {
        // The map is checked before the API sees the call: a null map gets the null-argument
        // error, whatever the implementation answers.
        api->setCustomSignals(name, map, voidReply(reply));
      }));
  set("getAll", byName([](auto* api, const std::string& name, const pigeon::Reply& reply) {
        api->getAll(name, [reply](ErrorOr<EncodableMap> output) { replyValue(reply, output); });
      }));
  set("getProperties", byName([](auto* api, const std::string& name, const pigeon::Reply& reply) {
        api->getProperties(name,
                           [reply](ErrorOr<EncodableMap> output) { replyValue(reply, output); });
      }));
}

}  // namespace firebase_remote_config_windows
