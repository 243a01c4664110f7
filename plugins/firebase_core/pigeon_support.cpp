/*
 * Connects calls arriving on named channels to C++ handlers and shapes their answers. SetUpChannel
 * decodes the bytes of a message, passes the value to the handler together with a Reply, and turns
 * whatever the handler throws into an error through FailureText and WrapError. A success is a list
 * of one element and an error a list of three, so the length tells them apart. Copies of a Reply
 * share one OneReply, whose flag lets just the first answer through to the engine.
 */
#include "firebase_core/pigeon_support.h"

#include <any>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace pigeon {

using flutter::EncodableList;
using flutter::EncodableValue;

std::string ChannelName(const std::string& package, const std::string& api,
                        const std::string& method, const std::string& suffix) {
  // An empty suffix adds no trailing dot: "p", "Api", "m" give "dev.flutter.pigeon.p.Api.m", and
  // the suffix "second" appends ".second".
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

// Rethrows the exception to learn its type. The specific types must stay ahead of std::exception,
// their common base, or its handler would take them and return library-dependent texts. The
// pointer must not be null.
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

namespace {

// The reply of one message, shared by every copy of its Reply: the engine's reply may be called
// only once, and a handler that replied may still throw, or hand copies to several callbacks.
class OneReply {
 public:
  OneReply(const flutter::MessageCodec<EncodableValue>* codec, std::string channel,
           flutter::BinaryReply reply)
      : codec_(codec), channel_(std::move(channel)), reply_(std::move(reply)) {}

  // A call never answered leaves the Dart side waiting for ever: said, so that tests see it.
  ~OneReply() {
    // Runs when the last copy of the Reply is gone, not when the handler returns, so a handler may
    // keep a copy and answer later.
    if (!sent_) {
      std::cerr << "A call on channel " << channel_
                << " was dropped without an answer; the Dart side waits for it in vain."
                << std::endl;
    }
  }

  void Send(const EncodableValue& value) {
    // Setting and testing the flag is one atomic step, so of two threads answering together just
    // one gets past it.
    if (sent_.exchange(true)) {
      std::cerr << "A call on channel " << channel_
                << " was answered more than once; the later answer is ignored." << std::endl;
      return;
    }
    std::unique_ptr<std::vector<uint8_t>> bytes = codec_->EncodeMessage(value);
    reply_(bytes->data(), bytes->size());
  }

 private:
  // Not owned: the codec must live as long as the channel's handler or a kept Reply can use it.
  const flutter::MessageCodec<EncodableValue>* codec_;
  std::string channel_;
  flutter::BinaryReply reply_;
  std::atomic<bool> sent_{false};
};

// The decoded message, or null when the bytes do not decode.
std::unique_ptr<EncodableValue> Decode(const flutter::MessageCodec<EncodableValue>* codec,
                                       const uint8_t* message, size_t size) {
  try {
    return codec->DecodeMessage(message, size);
  } catch (const std::exception& failure) {
    std::cerr << "Unable to decode a message: " << failure.what() << std::endl;
    return nullptr;
  }
}

}  // namespace

void SetUpChannel(flutter::BinaryMessenger* messenger, const std::string& channel,
                  const flutter::MessageCodec<EncodableValue>* codec, CallHandler handler) {
  // An empty handler unregisters the channel.
  if (!handler) {
    messenger->SetMessageHandler(channel, nullptr);
    return;
  }
  messenger->SetMessageHandler(
      channel, [channel, codec, handler = std::move(handler)](const uint8_t* message, size_t size,
                                                              flutter::BinaryReply binary_reply) {
        auto one = std::make_shared<OneReply>(codec, channel, std::move(binary_reply));
        Reply reply = [one](const EncodableValue& value) { one->Send(value); };
        std::unique_ptr<EncodableValue> arguments = Decode(codec, message, size);
        if (!arguments) {
          reply(WrapError(FlutterError(
              "invalid-message", "Unable to decode the message on channel " + channel + ".")));
          return;
        }
        try {
          handler(*arguments, reply);
        } catch (...) {
          // If the handler had already replied before throwing, OneReply drops this error and
          // reports it on stderr.
          reply(WrapError(FlutterError(FailureText(std::current_exception()), "Error")));
        }
      });
}

}  // namespace pigeon
