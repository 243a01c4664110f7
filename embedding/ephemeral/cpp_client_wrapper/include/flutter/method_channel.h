// A channel of method calls.
#ifndef FLUTTER_WRAPPER_METHOD_CHANNEL_H_
#define FLUTTER_WRAPPER_METHOD_CHANNEL_H_

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "binary_messenger.h"
#include "engine_method_result.h"
#include "method_call.h"
#include "method_codec.h"
#include "method_result.h"

namespace flutter {

class EncodableValue;

// Handles one call; answer `result` exactly once, now or later, from any thread.
template <typename T>
using MethodCallHandler =
    std::function<void(const MethodCall<T>& call, std::unique_ptr<MethodResult<T>> result)>;

template <typename T = EncodableValue>
class MethodChannel {
 public:
  // Neither the messenger nor the codec is owned; both must outlive the channel.
  MethodChannel(BinaryMessenger* messenger, const std::string& name, const MethodCodec<T>* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}

  ~MethodChannel() = default;

  MethodChannel(MethodChannel const&) = delete;
  MethodChannel& operator=(MethodChannel const&) = delete;

  // Calls a method on the Dart side; `result`, when given, receives its answer on the platform
  // thread (not-implemented for an empty one).
  void InvokeMethod(const std::string& method, std::unique_ptr<T> arguments,
                    std::unique_ptr<MethodResult<T>> result = nullptr) {
    std::unique_ptr<std::vector<uint8_t>> bytes =
        codec_->EncodeMethodCall(MethodCall<T>(method, std::move(arguments)));
    if (!result) {
      messenger_->Send(name_, bytes->data(), bytes->size(), nullptr);
      return;
    }
    // The reply is a std::function, which must be copyable: it shares the result.
    std::shared_ptr<MethodResult<T>> answer(result.release());
    const MethodCodec<T>* codec = codec_;
    std::string channel = name_;
    messenger_->Send(
        name_, bytes->data(), bytes->size(),
        [answer, codec, channel](const uint8_t* reply, size_t size) {
          if (size == 0) {
            answer->NotImplemented();
          } else if (!codec->DecodeAndProcessResponseEnvelope(reply, size, answer.get())) {
            std::cerr << "Unable to read the reply to a method call on channel " << channel
                      << std::endl;
          }
        });
  }

  // Installs the handler of calls from the Dart side (null removes it). A message that holds no
  // method call is logged and answered not-implemented.
  void SetMethodCallHandler(MethodCallHandler<T> handler) const {
    if (!handler) {
      messenger_->SetMessageHandler(name_, nullptr);
      return;
    }
    const MethodCodec<T>* codec = codec_;
    std::string channel = name_;
    messenger_->SetMessageHandler(
        name_, [handler, codec, channel](const uint8_t* bytes, size_t size, BinaryReply reply) {
          auto result = std::make_unique<EngineMethodResult<T>>(std::move(reply), codec);
          std::unique_ptr<MethodCall<T>> call = codec->DecodeMethodCall(bytes, size);
          if (!call) {
            std::cerr << "Unable to construct method call from message on channel " << channel
                      << std::endl;
            result->NotImplemented();
            return;
          }
          handler(*call, std::move(result));
        });
  }

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const MethodCodec<T>* codec_;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_METHOD_CHANNEL_H_
