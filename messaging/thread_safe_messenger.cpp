#include "messaging/thread_safe_messenger.h"

#include <flutter_messenger.h>

#include <atomic>
#include <functional>
#include <iostream>
#include <string_view>
#include <utility>

namespace messaging {
namespace {

using Messenger = std::shared_ptr<std::remove_pointer_t<FlutterDesktopMessengerRef>>;

// The messenger's lock for one call into the engine, and whether the engine is still there.
class Locked {
 public:
  explicit Locked(const Messenger& messenger)
      : messenger_(FlutterDesktopMessengerLock(messenger.get())),
        available_(FlutterDesktopMessengerIsAvailable(messenger_)) {}
  ~Locked() { FlutterDesktopMessengerUnlock(messenger_); }

  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  bool available() const { return available_; }
  FlutterDesktopMessengerRef messenger() const { return messenger_; }

 private:
  FlutterDesktopMessengerRef messenger_;
  bool available_;
};

// The answer to one message from the Dart side, shared by every copy of its reply function.
class PendingAnswer {
 public:
  PendingAnswer(Messenger messenger, std::string channel,
                const FlutterDesktopMessageResponseHandle* handle)
      : messenger_(std::move(messenger)), channel_(std::move(channel)), handle_(handle) {}

  ~PendingAnswer() {
    if (!answered_) {
      std::cerr << "A message on channel " << channel_
                << " was dropped without an answer; the Dart side waits for it in vain."
                << std::endl;
    }
  }

  void Send(const uint8_t* data, size_t size) {
    if (answered_.exchange(true)) {
      std::cerr << "A message on channel " << channel_
                << " was answered more than once; the later answer is ignored." << std::endl;
      return;
    }
    Locked locked(messenger_);
    if (locked.available()) {
      FlutterDesktopMessengerSendResponse(locked.messenger(), handle_, data, size);
    }
  }

 private:
  Messenger messenger_;
  std::string channel_;
  const FlutterDesktopMessageResponseHandle* handle_;
  std::atomic<bool> answered_{false};
};

void ForwardReply(const uint8_t* data, size_t size, void* user_data) {
  std::unique_ptr<flutter::BinaryReply> reply(static_cast<flutter::BinaryReply*>(user_data));
  (*reply)(data, size);
}

}  // namespace

ThreadSafeMessenger::ThreadSafeMessenger(FlutterDesktopMessengerRef messenger)
    : messenger_(FlutterDesktopMessengerAddRef(messenger), &FlutterDesktopMessengerRelease) {}

ThreadSafeMessenger::~ThreadSafeMessenger() {
  {
    Locked locked(messenger_);
    if (locked.available()) {
      for (const auto& entry : handlers_) {
        FlutterDesktopMessengerSetCallback(locked.messenger(), entry.first.c_str(), nullptr,
                                           nullptr);
      }
    }
  }
  // The handlers (and what they own, such as stream handlers that take other locks) go outside
  // the messenger's lock.
  handlers_.clear();
}

void ThreadSafeMessenger::Send(const std::string& channel, const uint8_t* message,
                               size_t message_size, flutter::BinaryReply reply) const {
  {
    Locked locked(messenger_);
    if (!locked.available()) {
      // Dropped: the engine has gone.
    } else if (!reply) {
      FlutterDesktopMessengerSend(locked.messenger(), channel.c_str(), message, message_size);
      return;
    } else {
      auto waiting = std::make_unique<flutter::BinaryReply>(std::move(reply));
      if (FlutterDesktopMessengerSendWithReply(locked.messenger(), channel.c_str(), message,
                                               message_size, ForwardReply, waiting.get())) {
        waiting.release();  // ForwardReply takes it
        return;
      }
      reply = std::move(*waiting);
    }
  }
  // Not sent. Outside the lock: the reply may send again.
  if (reply) reply(nullptr, 0);
}

void ThreadSafeMessenger::SetMessageHandler(const std::string& channel,
                                            flutter::BinaryMessageHandler handler) {
  // The handler replaced goes once the lock is let go: what it owns (a stream handler, say) may
  // take locks under which other threads send.
  flutter::BinaryMessageHandler replaced;
  auto found = handlers_.find(channel);
  if (found != handlers_.end()) {
    replaced.swap(found->second);
    handlers_.erase(found);
  }
  Locked locked(messenger_);
  if (!locked.available()) return;
  if (!handler) {
    FlutterDesktopMessengerSetCallback(locked.messenger(), channel.c_str(), nullptr, nullptr);
    return;
  }
  handlers_.emplace(channel, std::move(handler));
  FlutterDesktopMessengerSetCallback(locked.messenger(), channel.c_str(), Forward, this);
}

void ThreadSafeMessenger::Forward(FlutterDesktopMessengerRef, const FlutterDesktopMessage* message,
                                  void* user_data) {
  auto* self = static_cast<ThreadSafeMessenger*>(user_data);
  auto found = self->handlers_.find(std::string_view(message->channel));
  if (found == self->handlers_.end()) return;
  auto answer =
      std::make_shared<PendingAnswer>(self->messenger_, message->channel, message->response_handle);
  found->second(message->message, message->message_size,
                [answer](const uint8_t* data, size_t size) { answer->Send(data, size); });
}

}  // namespace messaging
