// The config-update event stream: while the Dart side listens for an app, that app's Remote
// Config client has an update listener registered whose updates go to the stream as lists of
// changed keys (failures as "firebase_remote_config" error events). Platform thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firebase/remote_config.h"
#include "flutter/encodable_value.h"
#include "flutter/event_sink.h"
#include "flutter/event_stream_handler.h"

namespace firebase_remote_config_windows {

// "plugins.flutter.io/firebase_remote_config_updated".
std::string ConfigUpdateChannelName();

class ConfigUpdateStreamHandler : public flutter::StreamHandler<> {
 public:
  ConfigUpdateStreamHandler() = default;
  // Removes every listener still registered.
  ~ConfigUpdateStreamHandler() override;

  // What a client listener reports: the changed keys (error 0) or a listening failure.
  void OnUpdate(const firebase::remote_config::ConfigUpdate& update, int error);

  // The app names with a registration, in order.
  std::vector<std::string> ListeningApps() const;

 protected:
  // Registers for the app named by the arguments ("[DEFAULT]", or the "appName" string of a map),
  // replacing (and first removing) a registration the app already had. The sink replaces the
  // previous one. An app that does not exist is answered with the error
  // "firebase_remote_config" / "No Firebase app named <name>.".
  std::unique_ptr<flutter::StreamHandlerError<>> OnListenInternal(
      const flutter::EncodableValue* arguments,
      std::unique_ptr<flutter::EventSink<>>&& events) override;
  // Removes the app's registration; nothing for an app not listened to.
  std::unique_ptr<flutter::StreamHandlerError<>> OnCancelInternal(
      const flutter::EncodableValue* arguments) override;

 private:
  std::unique_ptr<flutter::EventSink<>> events_;
  // The texts of the latest listen error, which the error refers to.
  std::string error_message_;
  std::map<std::string, firebase::remote_config::ConfigUpdateListenerRegistration> registrations_;
};

}  // namespace firebase_remote_config_windows
