// The BinaryMessenger over the engine library's messenger.
#pragma once

#include <flutter_windows.h>

#include <map>
#include <string>

#include "flutter/binary_messenger.h"

namespace flutter {

class BinaryMessengerImpl : public BinaryMessenger {
 public:
  // Holds a reference on `messenger` for its whole life.
  explicit BinaryMessengerImpl(FlutterDesktopMessengerRef messenger);
  // Removes the handlers it installed, so the engine never calls into a destroyed object.
  ~BinaryMessengerImpl() override;

  BinaryMessengerImpl(const BinaryMessengerImpl&) = delete;
  BinaryMessengerImpl& operator=(const BinaryMessengerImpl&) = delete;

  void Send(const std::string& channel, const uint8_t* message, size_t message_size,
            BinaryReply reply) const override;
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;
  // Another messenger over the same counted engine messenger.
  std::shared_ptr<BinaryMessenger> Share() const override;

 private:
  FlutterDesktopMessengerRef messenger_;
  // The engine's callbacks point at these entries; map nodes do not move.
  std::map<std::string, BinaryMessageHandler> handlers_;
};

}  // namespace flutter
