// The auth-state and ID-token event streams of one app. While the Dart side listens, a listener
// registered with the app's Auth sends an event for every notification, built from the Auth's
// current user at that moment (UserEventOf). listen and cancel run on the platform thread;
// listener callbacks on whichever thread notifies, under the Auth's listener lock.
//
// Order that keeps a racing notification away from a gone sink: listen gives the listener its sink
// before adding it to the Auth; cancel removes it from the Auth (which waits for a notification in
// progress, as both take the listener lock) before the sink and the listener are dropped.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "firebase/auth/auth.h"
#include "flutter/encodable_value.h"
#include "flutter/event_sink.h"
#include "flutter/event_stream_handler.h"

namespace firebase_auth_windows {

// "firebase_auth_plugin/auth-state/" + app name and "firebase_auth_plugin/id-token/" + app name,
// the name taken unchanged.
std::string AuthStateChannelName(const std::string& app_name);
std::string IdTokenChannelName(const std::string& app_name);

class FlutterAuthStateListener : public firebase::auth::AuthStateListener {
 public:
  explicit FlutterAuthStateListener(std::unique_ptr<flutter::EventSink<>> events)
      : events_(std::move(events)) {}
  void OnAuthStateChanged(firebase::auth::Auth* auth) override;
  // Only once the listener is no longer registered with any Auth.
  void DropSink() { events_.reset(); }

 private:
  std::unique_ptr<flutter::EventSink<>> events_;
};

class FlutterIdTokenListener : public firebase::auth::IdTokenListener {
 public:
  explicit FlutterIdTokenListener(std::unique_ptr<flutter::EventSink<>> events)
      : events_(std::move(events)) {}
  void OnIdTokenChanged(firebase::auth::Auth* auth) override;
  void DropSink() { events_.reset(); }

 private:
  std::unique_ptr<flutter::EventSink<>> events_;
};

// Both handlers keep `auth` for their whole life; it must outlive them (Auths go only with their
// app). Destroying a handler that is listening cancels first. Never return an error.
class AuthStateStreamHandler : public flutter::StreamHandler<> {
 public:
  explicit AuthStateStreamHandler(firebase::auth::Auth* auth) : auth_(auth) {}
  ~AuthStateStreamHandler() override { OnCancelInternal(nullptr); }

 protected:
  std::unique_ptr<flutter::StreamHandlerError<>> OnListenInternal(
      const flutter::EncodableValue* arguments,
      std::unique_ptr<flutter::EventSink<>>&& events) override;
  std::unique_ptr<flutter::StreamHandlerError<>> OnCancelInternal(
      const flutter::EncodableValue* arguments) override;

 private:
  firebase::auth::Auth* auth_;
  std::unique_ptr<FlutterAuthStateListener> listener_;
};

class IdTokenStreamHandler : public flutter::StreamHandler<> {
 public:
  explicit IdTokenStreamHandler(firebase::auth::Auth* auth) : auth_(auth) {}
  ~IdTokenStreamHandler() override { OnCancelInternal(nullptr); }

 protected:
  std::unique_ptr<flutter::StreamHandlerError<>> OnListenInternal(
      const flutter::EncodableValue* arguments,
      std::unique_ptr<flutter::EventSink<>>&& events) override;
  std::unique_ptr<flutter::StreamHandlerError<>> OnCancelInternal(
      const flutter::EncodableValue* arguments) override;

 private:
  firebase::auth::Auth* auth_;
  std::unique_ptr<FlutterIdTokenListener> listener_;
};

}  // namespace firebase_auth_windows
