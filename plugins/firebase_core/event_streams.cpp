#include "firebase_core/event_streams.h"

#include <utility>

#include "flutter/standard_method_codec.h"

namespace firebase_core_windows {

void EventStreams::Reset(std::unique_ptr<flutter::BinaryMessenger> messenger) {
  messenger_.reset();
  channels_.clear();
  messenger_ = std::move(messenger);
}

bool EventStreams::Open(const std::string& name,
                        std::unique_ptr<flutter::StreamHandler<>> handler) {
  if (!messenger_) return false;
  auto channel = std::make_unique<flutter::EventChannel<>>(
      messenger_.get(), name, &flutter::StandardMethodCodec::GetInstance());
  // The messenger lets the earlier handler go (cancelling its stream); then its channel goes.
  channel->SetStreamHandler(std::move(handler));
  channels_[name] = std::move(channel);
  return true;
}

}  // namespace firebase_core_windows
