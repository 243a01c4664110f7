// The BinaryMessenger over the engine's C messenger.
#ifndef FLUTTER_WRAPPER_BINARY_MESSENGER_IMPL_H_
#define FLUTTER_WRAPPER_BINARY_MESSENGER_IMPL_H_

#include <flutter_messenger.h>

#include <map>
#include <string>

#include "include/flutter/binary_messenger.h"

namespace flutter {

// Its own calls belong to the platform thread: neither Send nor SetMessageHandler takes the
// messenger's lock. The replies it gives handlers may be called from any thread.
class BinaryMessengerImpl : public BinaryMessenger {
 public:
  explicit BinaryMessengerImpl(FlutterDesktopMessengerRef core_messenger);
  virtual ~BinaryMessengerImpl();

  BinaryMessengerImpl(BinaryMessengerImpl const&) = delete;
  BinaryMessengerImpl& operator=(BinaryMessengerImpl const&) = delete;

  // A reply whose message cannot be sent is dropped uncalled.
  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            BinaryReply reply) const override;
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

 private:
  FlutterDesktopMessengerRef messenger_;
  // The engine's callbacks point at these entries; map nodes do not move.
  std::map<std::string, BinaryMessageHandler> handlers_;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_BINARY_MESSENGER_IMPL_H_
