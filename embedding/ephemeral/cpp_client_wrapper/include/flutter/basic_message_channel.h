// A channel of single values.
#ifndef FLUTTER_WRAPPER_BASIC_MESSAGE_CHANNEL_H_
#define FLUTTER_WRAPPER_BASIC_MESSAGE_CHANNEL_H_

#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "binary_messenger.h"
#include "message_codec.h"

namespace flutter {

class EncodableValue;

// Answers one message; call it once, from any thread.
template <typename T>
using MessageReply = std::function<void(const T& reply)>;

// Handles one message.
template <typename T>
using MessageHandler = std::function<void(const T& message, const MessageReply<T>& reply)>;

template <typename T = EncodableValue>
class BasicMessageChannel {
 public:
  // Neither the messenger nor the codec is owned; both must outlive the channel.
  BasicMessageChannel(BinaryMessenger* messenger, const std::string& name,
                      const MessageCodec<T>* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}

  ~BasicMessageChannel() = default;

  BasicMessageChannel(BasicMessageChannel const&) = delete;
  BasicMessageChannel& operator=(BasicMessageChannel const&) = delete;

  void Send(const T& message) {
    std::unique_ptr<std::vector<uint8_t>> bytes = codec_->EncodeMessage(message);
    messenger_->Send(name_, bytes->data(), bytes->size());
  }

  void Send(const T& message, BinaryReply reply) {
    std::unique_ptr<std::vector<uint8_t>> bytes = codec_->EncodeMessage(message);
    messenger_->Send(name_, bytes->data(), bytes->size(), std::move(reply));
  }

  // Installs the handler (null removes it). A message that cannot be decoded is logged and
  // answered empty; the handler does not see it.
  void SetMessageHandler(const MessageHandler<T>& handler) const {
    if (!handler) {
      messenger_->SetMessageHandler(name_, nullptr);
      return;
    }
    const MessageCodec<T>* codec = codec_;
    std::string channel = name_;
    messenger_->SetMessageHandler(
        name_, [handler, codec, channel](const uint8_t* bytes, size_t size, BinaryReply send) {
          std::unique_ptr<T> message = codec->DecodeMessage(bytes, size);
          if (!message) {
            std::cerr << "Unable to decode message on channel " << channel << std::endl;
            send(nullptr, 0);
            return;
          }
          handler(*message, [send, codec](const T& answer) {
            std::unique_ptr<std::vector<uint8_t>> encoded = codec->EncodeMessage(answer);
            send(encoded->data(), encoded->size());
          });
        });
  }

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const MessageCodec<T>* codec_;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_BASIC_MESSAGE_CHANNEL_H_
