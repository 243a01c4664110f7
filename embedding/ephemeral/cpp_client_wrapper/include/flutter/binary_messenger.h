// Raw platform messages between the host and the Dart side.
#ifndef FLUTTER_WRAPPER_BINARY_MESSENGER_H_
#define FLUTTER_WRAPPER_BINARY_MESSENGER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace flutter {

// Answers one message; call it once. A reply given to a message handler may be called from any
// thread, also after the handler has returned; it is dropped once the engine has gone. A reply
// that is never called sends nothing.
typedef std::function<void(const uint8_t* reply, size_t reply_size)> BinaryReply;

// Handles the messages of one channel, on the platform thread.
typedef std::function<void(const uint8_t* message, size_t message_size, BinaryReply reply)>
    BinaryMessageHandler;

class BinaryMessenger {
 public:
  virtual ~BinaryMessenger() = default;

  // Sends a message to the Dart side; `reply`, when given, receives its answer on the platform
  // thread.
  virtual void Send(const std::string& channel, const uint8_t* message, size_t message_size,
                    BinaryReply reply = nullptr) const = 0;

  // Installs the handler of a channel, replacing an earlier one; null removes it.
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_BINARY_MESSENGER_H_
