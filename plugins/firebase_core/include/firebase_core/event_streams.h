// The event channels a Firebase plug-in opens on a messenger of its own, by channel name. Their
// events come from the clients' threads, so the messenger is one that any thread may send
// through. Platform thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "flutter/binary_messenger.h"
#include "flutter/event_channel.h"
#include "flutter/event_stream_handler.h"

namespace firebase_core_windows {

class EventStreams {
 public:
  // Takes `messenger` (may be null) for the streams opened from now on. The earlier messenger
  // goes first: it lets its handlers go (cancelling their streams) and removes them from the
  // engine when that still runs, which would otherwise take along those of `messenger` on the
  // same channels; then the channels its handlers referred to go.
  void Reset(std::unique_ptr<flutter::BinaryMessenger> messenger);

  // Opens the event channel `name` with `handler`, replacing the stream opened there before;
  // false without a messenger.
  bool Open(const std::string& name, std::unique_ptr<flutter::StreamHandler<>> handler);

 private:
  std::unique_ptr<flutter::BinaryMessenger> messenger_;
  // A channel's handler on the messenger refers to the channel object, which therefore lives as
  // long as that handler.
  std::map<std::string, std::unique_ptr<flutter::EventChannel<>>> channels_;
};

}  // namespace firebase_core_windows
