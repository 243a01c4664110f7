#pragma once

#include <functional>
#include <string>

#include "flutter/binary_messenger.h"
#include "flutter/standard_message_codec.h"

namespace flutter {

using MessageReply = std::function<void(const EncodableValue& reply)>;
using MessageHandler =
    std::function<void(const EncodableValue& message, const MessageReply& reply)>;

// A channel of single values. A message that cannot be decoded is logged and answered empty (the
// Dart side reads null); the handler does not see it.
class BasicMessageChannel {
 public:
  BasicMessageChannel(BinaryMessenger* messenger, const std::string& name,
                      const StandardMessageCodec* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}

  void Send(const EncodableValue& message, BinaryReply reply = nullptr) const;
  void SetMessageHandler(MessageHandler handler) const;

  const std::string& name() const { return name_; }

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const StandardMessageCodec* codec_;
};

}  // namespace flutter
