// Raw platform messages between the host and the Dart side.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace flutter {

// Sends the reply to one message. Callable from any thread; only the first call is sent, and a
// reply that was never sent is answered empty when the last copy of it goes away, so every
// message gets exactly one reply.
using BinaryReply = std::function<void(const uint8_t* reply, size_t reply_size)>;

// Handles one message on the platform thread.
using BinaryMessageHandler =
    std::function<void(const uint8_t* message, size_t message_size, BinaryReply reply)>;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Sends a message to the Dart side; `reply`, when given, runs on the platform thread with the
  // Dart side's answer (empty when nothing there handles the channel). Callable from any thread;
  // dropped once the engine has gone.
  virtual void Send(const std::string& channel, const uint8_t* message, size_t message_size,
                    BinaryReply reply = nullptr) const = 0;

  // Installs the handler of a channel, replacing any earlier one; null removes it. Platform
  // thread only.
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;

  // A messenger that reaches the same engine and may outlive this one, for senders kept past
  // their registrar (event sinks, the external display presenter): its messages are dropped once
  // the engine has gone, and it never uses this object. Handlers installed through it are removed
  // when it goes. Platform thread only; the result may then be used from any thread as above.
  virtual std::shared_ptr<BinaryMessenger> Share() const = 0;
};

}  // namespace flutter
