/*
 * Carries binary messages between C++ handlers and the engine's C messenger. An incoming message
 * reaches OnMessage, which finds the handler through the user data pointer and gives it a reply
 * function backed by a PendingReply. An outgoing message that wants an answer keeps its reply
 * function on the heap until OnReply runs it. Both classes hold their own counted reference on the
 * messenger, so a reply may come late.
 */
#include "binary_messenger_impl.h"

#include <atomic>
#include <iostream>
#include <memory>

namespace flutter {
namespace {

// One incoming message's reply: the first Send goes to the engine, later ones are logged and
// dropped; when the last copy goes away unanswered the message is answered empty.
class PendingReply {
 public:
  PendingReply(FlutterDesktopMessengerRef messenger, const std::string& channel,
               const FlutterDesktopMessageResponseHandle* handle)
      : messenger_(FlutterDesktopMessengerAddRef(messenger)), channel_(channel), handle_(handle) {}

  ~PendingReply() {
    // The exchange claims the one answer a response handle may get, so this empty answer and Send
    // cannot both go out.
    if (!sent_.exchange(true)) {
      FlutterDesktopMessengerSendResponse(messenger_, handle_, nullptr, 0);
    }
    FlutterDesktopMessengerRelease(messenger_);
  }

  void Send(const uint8_t* data, size_t size) {
    if (sent_.exchange(true)) {
      std::cerr << "A reply on channel " << channel_ << " was already sent; this one is dropped."
                << std::endl;
      return;
    }
    FlutterDesktopMessengerSendResponse(messenger_, handle_, data, size);
  }

 private:
  FlutterDesktopMessengerRef messenger_;
  std::string channel_;
  const FlutterDesktopMessageResponseHandle* handle_;
  std::atomic<bool> sent_{false};
};

void OnMessage(FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
               void* user_data) {
  auto* handler = static_cast<BinaryMessageHandler*>(user_data);
  // Shared because a std::function can be copied: the message stays open while a copy of the reply
  // function exists, even after the handler has returned.
  auto pending =
      std::make_shared<PendingReply>(messenger, message->channel, message->response_handle);
  (*handler)(message->message, message->message_size,
             [pending](const uint8_t* data, size_t size) { pending->Send(data, size); });
}

void OnReply(const uint8_t* data, size_t size, void* user_data) {
  std::unique_ptr<BinaryReply> reply(static_cast<BinaryReply*>(user_data));
  (*reply)(data, size);
}

}  // namespace

BinaryMessengerImpl::BinaryMessengerImpl(FlutterDesktopMessengerRef messenger)
    : messenger_(FlutterDesktopMessengerAddRef(messenger)) {}

BinaryMessengerImpl::~BinaryMessengerImpl() {
  // The engine's callbacks hold pointers into handlers_, so they are removed before the map is
  // destroyed.
  for (const auto& entry : handlers_) {
    FlutterDesktopMessengerSetCallback(messenger_, entry.first.c_str(), nullptr, nullptr);
  }
  FlutterDesktopMessengerRelease(messenger_);
}

void BinaryMessengerImpl::Send(const std::string& channel, const uint8_t* message,
                               size_t message_size, BinaryReply reply) const {
  if (!reply) {
    FlutterDesktopMessengerSend(messenger_, channel.c_str(), message, message_size);
    return;
  }
  auto* heap_reply = new BinaryReply(std::move(reply));
  // Once sent, OnReply owns and deletes the function; a false return is taken to mean that OnReply
  // will not run.
  if (!FlutterDesktopMessengerSendWithReply(messenger_, channel.c_str(), message, message_size,
                                            OnReply, heap_reply)) {
    delete heap_reply;
  }
}

void BinaryMessengerImpl::SetMessageHandler(const std::string& channel,
                                            BinaryMessageHandler handler) {
  if (!handler) {
    // The engine lets go of the entry's address before the entry is freed.
    FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), nullptr, nullptr);
    handlers_.erase(channel);
    return;
  }
  // A second handler for the same channel is assigned into the same map node, so the address the
  // engine holds does not change.
  BinaryMessageHandler& slot = handlers_[channel];
  slot = std::move(handler);
  FlutterDesktopMessengerSetCallback(messenger_, channel.c_str(), OnMessage, &slot);
}

std::shared_ptr<BinaryMessenger> BinaryMessengerImpl::Share() const {
  return std::make_shared<BinaryMessengerImpl>(messenger_);
}

}  // namespace flutter
