// An event channel: the Dart side starts and stops a stream with the method calls "listen" and
// "cancel"; events travel as success or error envelopes, the end of the stream as an empty
// message.
#ifndef FLUTTER_WRAPPER_EVENT_CHANNEL_H_
#define FLUTTER_WRAPPER_EVENT_CHANNEL_H_

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "binary_messenger.h"
#include "event_sink.h"
#include "event_stream_handler.h"
#include "method_codec.h"

namespace flutter {

class EncodableValue;

template <typename T = EncodableValue>
class EventChannel {
 public:
  // Neither the messenger nor the codec is owned; both must outlive the channel. The channel
  // itself must outlive its stream handler's registration: the messenger's handler refers to it.
  EventChannel(BinaryMessenger* messenger, const std::string& name, const MethodCodec<T>* codec)
      : messenger_(messenger), name_(name), codec_(codec) {}

  ~EventChannel() = default;

  EventChannel(EventChannel const&) = delete;
  EventChannel& operator=(EventChannel const&) = delete;

  // Installs the stream handler (null removes it); the messenger's handler then owns it. A
  // "listen" while a stream is active first calls OnCancel with null arguments. An unknown method
  // or an undecodable call is answered empty.
  void SetStreamHandler(std::unique_ptr<StreamHandler<T>> handler) {
    if (!handler) {
      messenger_->SetMessageHandler(name_, nullptr);
      is_listening_ = false;
      return;
    }
    // A std::function must be copyable: the handler is shared.
    std::shared_ptr<StreamHandler<T>> stream(handler.release());
    messenger_->SetMessageHandler(
        name_, [this, stream](const uint8_t* bytes, size_t size, BinaryReply reply) {
          std::unique_ptr<MethodCall<T>> call = codec_->DecodeMethodCall(bytes, size);
          if (!call) {
            std::cerr << "Unable to construct method call from message on channel " << name_
                      << std::endl;
            reply(nullptr, 0);
            return;
          }
          std::unique_ptr<std::vector<uint8_t>> answer;
          if (call->method_name() == "listen") {
            if (is_listening_) stream->OnCancel(nullptr);
            auto sink = std::make_unique<Sink>(messenger_, name_, codec_);
            std::unique_ptr<StreamHandlerError<T>> error =
                stream->OnListen(call->arguments(), std::move(sink));
            is_listening_ = error == nullptr;
            answer = Envelope(error.get());
          } else if (call->method_name() == "cancel") {
            if (!is_listening_) {
              answer = codec_->EncodeErrorEnvelope("error", "No active stream to cancel");
            } else {
              std::unique_ptr<StreamHandlerError<T>> error = stream->OnCancel(call->arguments());
              is_listening_ = false;
              answer = Envelope(error.get());
            }
          } else {
            reply(nullptr, 0);
            return;
          }
          reply(answer->data(), answer->size());
        });
  }

 private:
  // Sends the events of the stream on the channel.
  class Sink : public EventSink<T> {
   public:
    Sink(const BinaryMessenger* messenger, const std::string& channel, const MethodCodec<T>* codec)
        : messenger_(messenger), channel_(channel), codec_(codec) {}

   protected:
    void SuccessInternal(const T* event = nullptr) override {
      std::unique_ptr<std::vector<uint8_t>> bytes = codec_->EncodeSuccessEnvelope(event);
      messenger_->Send(channel_, bytes->data(), bytes->size());
    }
    void ErrorInternal(const std::string& error_code, const std::string& error_message,
                       const T* error_details) override {
      std::unique_ptr<std::vector<uint8_t>> bytes =
          codec_->EncodeErrorEnvelope(error_code, error_message, error_details);
      messenger_->Send(channel_, bytes->data(), bytes->size());
    }
    void EndOfStreamInternal() override { messenger_->Send(channel_, nullptr, 0); }

   private:
    const BinaryMessenger* messenger_;
    const std::string channel_;
    const MethodCodec<T>* codec_;
  };

  // The answer to a listen or cancel that `error` (null: none) ended.
  std::unique_ptr<std::vector<uint8_t>> Envelope(const StreamHandlerError<T>* error) const {
    if (error == nullptr) return codec_->EncodeSuccessEnvelope();
    return codec_->EncodeErrorEnvelope(error->error_code, error->error_message,
                                       error->error_details);
  }

  BinaryMessenger* messenger_;
  const std::string name_;
  const MethodCodec<T>* codec_;
  bool is_listening_ = false;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_EVENT_CHANNEL_H_
