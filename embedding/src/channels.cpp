#include <iostream>

#include "flutter/basic_message_channel.h"
#include "flutter/event_channel.h"
#include "flutter/method_channel.h"

namespace flutter {
namespace {

void SendBytes(const BinaryReply& reply, const std::vector<uint8_t>& bytes) {
  reply(bytes.data(), bytes.size());
}

// Answers a method call through the binary reply of its message.
class ReplyMethodResult : public MethodResult {
 public:
  ReplyMethodResult(BinaryReply reply, const StandardMethodCodec* codec)
      : reply_(std::move(reply)), codec_(codec) {}

 protected:
  void SuccessInternal(const EncodableValue* result) override {
    SendBytes(reply_, *codec_->EncodeSuccessEnvelope(result));
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const EncodableValue* details) override {
    SendBytes(reply_, *codec_->EncodeErrorEnvelope(code, message, details));
  }
  // Zero bytes cannot be mistaken for an envelope, whose first byte is 0 or 1.
  void NotImplementedInternal() override { reply_(nullptr, 0); }

 private:
  BinaryReply reply_;
  const StandardMethodCodec* codec_;
};

// Holds a shared messenger: a sink may be kept past its registrar, and its events are then
// dropped.
class ChannelEventSink : public EventSink {
 public:
  ChannelEventSink(const BinaryMessenger& messenger, const std::string& name,
                   const StandardMethodCodec* codec)
      : messenger_(messenger.Share()), name_(name), codec_(codec) {}

  void Success(const EncodableValue& event) override {
    auto bytes = codec_->EncodeSuccessEnvelope(&event);
    messenger_->Send(name_, bytes->data(), bytes->size());
  }
  void Error(const std::string& code, const std::string& message,
             const EncodableValue& details) override {
    auto bytes = codec_->EncodeErrorEnvelope(code, message, &details);
    messenger_->Send(name_, bytes->data(), bytes->size());
  }
  // Events travel as envelopes, which are not empty, so an empty message is free to mark the end.
  void EndOfStream() override { messenger_->Send(name_, nullptr, 0); }

 private:
  std::shared_ptr<BinaryMessenger> messenger_;
  std::string name_;
  const StandardMethodCodec* codec_;
};

// The method call in a message, or null after logging and answering not-implemented.
std::unique_ptr<MethodCall> decodeCallOrDecline(const StandardMethodCodec* codec,
                                                const std::string& channel, const uint8_t* message,
                                                size_t size, const BinaryReply& reply) {
  std::unique_ptr<MethodCall> call = codec->DecodeMethodCall(message, size);
  if (!call) {
    std::cerr << "Unable to construct method call from message on channel " << channel << std::endl;
    reply(nullptr, 0);
  }
  return call;
}

}  // namespace

void BasicMessageChannel::Send(const EncodableValue& message, BinaryReply reply) const {
  auto bytes = codec_->EncodeMessage(message);
  messenger_->Send(name_, bytes->data(), bytes->size(), std::move(reply));
}

void BasicMessageChannel::SetMessageHandler(MessageHandler handler) const {
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  const StandardMessageCodec* codec = codec_;
  std::string name = name_;
  messenger_->SetMessageHandler(name_, [handler = std::move(handler), codec, name](
                                           const uint8_t* message, size_t size, BinaryReply reply) {
    std::unique_ptr<EncodableValue> value = codec->DecodeMessage(message, size);
    if (!value) {
      std::cerr << "Unable to decode message on channel " << name << std::endl;
      reply(nullptr, 0);
      return;
    }
    handler(*value, [codec, reply](const EncodableValue& answer) {
      SendBytes(reply, *codec->EncodeMessage(answer));
    });
  });
}

void MethodChannel::InvokeMethod(const std::string& method,
                                 std::unique_ptr<EncodableValue> arguments,
                                 std::unique_ptr<MethodResult> result) const {
  MethodCall call(method, std::move(arguments));
  auto bytes = codec_->EncodeMethodCall(call);
  if (!result) {
    messenger_->Send(name_, bytes->data(), bytes->size());
    return;
  }
  const StandardMethodCodec* codec = codec_;
  std::shared_ptr<MethodResult> shared_result(std::move(result));
  messenger_->Send(
      name_, bytes->data(), bytes->size(),
      [codec, shared_result](const uint8_t* reply, size_t size) {
        if (!codec->DecodeAndProcessResponseEnvelope(reply, size, shared_result.get())) {
          std::cerr << "Unable to read the reply to a method call" << std::endl;
        }
      });
}

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) const {
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  const StandardMethodCodec* codec = codec_;
  std::string name = name_;
  messenger_->SetMessageHandler(name_, [handler = std::move(handler), codec, name](
                                           const uint8_t* message, size_t size, BinaryReply reply) {
    std::unique_ptr<MethodCall> call = decodeCallOrDecline(codec, name, message, size, reply);
    if (call) handler(*call, std::make_unique<ReplyMethodResult>(std::move(reply), codec));
  });
}

void EventChannel::SetStreamHandler(std::unique_ptr<StreamHandler> handler) {
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  struct Stream {
    std::unique_ptr<StreamHandler> handler;
    bool active = false;
  };
  auto stream = std::make_shared<Stream>();
  stream->handler = std::move(handler);
  BinaryMessenger* messenger = messenger_;
  const StandardMethodCodec* codec = codec_;
  std::string name = name_;
  messenger_->SetMessageHandler(name_, [stream, messenger, codec, name](
                                           const uint8_t* message, size_t size, BinaryReply reply) {
    std::unique_ptr<MethodCall> call = decodeCallOrDecline(codec, name, message, size, reply);
    if (!call) return;
    std::unique_ptr<StreamHandlerError> error;
    if (call->method_name() == "listen") {
      if (stream->active) {
        stream->handler->OnCancel(nullptr);
        stream->active = false;
      }
      error = stream->handler->OnListen(
          call->arguments(), std::make_unique<ChannelEventSink>(*messenger, name, codec));
      stream->active = error == nullptr;
    } else if (call->method_name() == "cancel") {
      if (!stream->active) {
        SendBytes(reply, *codec->EncodeErrorEnvelope("error", "No active stream to cancel"));
        return;
      }
      stream->active = false;
      error = stream->handler->OnCancel(call->arguments());
    } else {
      reply(nullptr, 0);
      return;
    }
    SendBytes(reply, error
                         ? *codec->EncodeErrorEnvelope(error->code, error->message, &error->details)
                         : *codec->EncodeSuccessEnvelope());
  });
}

}  // namespace flutter
