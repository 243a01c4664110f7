// A messenger over the engine's that any thread may send through, and that may outlive the
// registrar it came from: the engine answers to whichever thread completes the client's work
// (a reply, an event), without a hop to the platform thread.
#pragma once

#include <flutter_messenger.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "flutter/binary_messenger.h"

namespace messaging {

// Holds a reference on the engine's messenger for its whole life. Every call into the engine
// takes the messenger's lock and first checks that the engine is still there; once it has gone,
// messages are dropped (and a reply that waits for the Dart side is answered empty at once).
//
// Send and the replies given to handlers: any thread. SetMessageHandler and the destructor: the
// platform thread. Two messengers over one engine must not handle the same channel: the one that
// goes removes the channel's handler from the engine, the other's too.
class ThreadSafeMessenger : public flutter::BinaryMessenger {
 public:
  explicit ThreadSafeMessenger(FlutterDesktopMessengerRef messenger);
  // Removes the handlers it installed while the engine still runs.
  ~ThreadSafeMessenger() override;

  ThreadSafeMessenger(const ThreadSafeMessenger&) = delete;
  ThreadSafeMessenger& operator=(const ThreadSafeMessenger&) = delete;

  // `reply`, when given, receives the Dart side's answer on the platform thread; when the message
  // cannot be sent (the engine has gone), an empty answer at once, on the calling thread and
  // outside the messenger's lock. It is called once, or never when the engine goes while the
  // Dart side still owes the answer.
  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            flutter::BinaryReply reply = nullptr) const override;

  // A handler's reply may be called from any thread, once; a later call is logged and ignored.
  void SetMessageHandler(const std::string& channel,
                         flutter::BinaryMessageHandler handler) override;

 private:
  // Hands a message from the engine to its channel's handler; platform thread.
  static void Forward(FlutterDesktopMessengerRef messenger, const FlutterDesktopMessage* message,
                      void* user_data);

  // The messenger's reference, released when the last holder (this or a reply) goes.
  std::shared_ptr<std::remove_pointer_t<FlutterDesktopMessengerRef>> messenger_;
  // The engine's callbacks point at these entries; map nodes do not move.
  // By channel; looked up by the engine's channel name without copying it.
  std::map<std::string, flutter::BinaryMessageHandler, std::less<>> handlers_;
};

}  // namespace messaging
