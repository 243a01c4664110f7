#include "firebase_core/pigeon_support.h"

#include <any>
#include <stdexcept>

namespace pigeon {

using flutter::EncodableList;
using flutter::EncodableValue;

std::string ChannelName(const std::string& package, const std::string& api,
                        const std::string& method, const std::string& suffix) {
  std::string name = "dev.flutter.pigeon." + package + "." + api + "." + method;
  return suffix.empty() ? name : name + "." + suffix;
}

EncodableValue WrapSuccess(const EncodableValue& result) {
  return EncodableValue(EncodableList{result});
}

EncodableValue WrapError(const FlutterError& error) {
  return EncodableValue(EncodableList{EncodableValue(error.code()), EncodableValue(error.message()),
                                      error.details()});
}

EncodableValue NullArgumentError(const std::string& name) {
  return WrapError(FlutterError(name + "_arg unexpectedly null.", "Error"));
}

std::string FailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_variant_access&) {
    return "bad variant access";
  } catch (const std::bad_any_cast&) {
    return "Bad any_cast";
  } catch (const std::bad_optional_access&) {
    return "Bad optional access";
  } catch (const std::out_of_range&) {
    return "invalid vector subscript";  // what an out-of-range argument index reports
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unknown exception";
  }
}

void SetUpChannel(flutter::BinaryMessenger* messenger, const std::string& channel,
                  const flutter::StandardMessageCodec* codec, CallHandler handler) {
  if (!handler) {
    messenger->SetMessageHandler(channel, nullptr);
    return;
  }
  messenger->SetMessageHandler(
      channel, [channel, codec, handler = std::move(handler)](const uint8_t* message, size_t size,
                                                              flutter::BinaryReply binary_reply) {
        Reply reply = [codec, binary_reply](const EncodableValue& value) {
          auto bytes = codec->EncodeMessage(value);
          binary_reply(bytes->data(), bytes->size());
        };
        std::unique_ptr<EncodableValue> arguments = codec->DecodeMessage(message, size);
        if (!arguments) {
          reply(WrapError(FlutterError(
              "invalid-message", "Unable to decode the message on channel " + channel + ".")));
          return;
        }
        try {
          handler(*arguments, reply);
        } catch (...) {
          reply(WrapError(FlutterError(FailureText(std::current_exception()), "Error")));
        }
      });
}

}  // namespace pigeon
