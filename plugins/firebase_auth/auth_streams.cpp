/*
 * Carries sign-in state and ID token changes from an Auth to Dart event channels. Listening
 * creates a listener around the event sink and registers it with the Auth, whose callbacks then
 * send the current user. Cancelling takes the listener off the Auth before destroying it. The two
 * handlers work alike and differ only in the listener type and the Auth registration they use.
 */
#include "firebase_auth/auth_streams.h"

#include "firebase_auth/conversions.h"

namespace firebase_auth_windows {
namespace {

constexpr char kEventChannelPrefix[] = "firebase_auth_plugin";

}  // namespace

// The app name keeps the channels of several apps apart: "main" gives
// "firebase_auth_plugin/auth-state/main".
std::string AuthStateChannelName(const std::string& app_name) {
  return std::string(kEventChannelPrefix) + "/auth-state/" + app_name;
}

std::string IdTokenChannelName(const std::string& app_name) {
  return std::string(kEventChannelPrefix) + "/id-token/" + app_name;
}

void FlutterAuthStateListener::OnAuthStateChanged(firebase::auth::Auth* auth) {
  flutter::EncodableValue event = UserEventOf(auth->CurrentUser());
  if (events_) events_->Success(event);
}

void FlutterIdTokenListener::OnIdTokenChanged(firebase::auth::Auth* auth) {
  flutter::EncodableValue event = UserEventOf(auth->CurrentUser());
  if (events_) events_->Success(event);
}

std::unique_ptr<flutter::StreamHandlerError<>> AuthStateStreamHandler::OnListenInternal(
    const flutter::EncodableValue*, std::unique_ptr<flutter::EventSink<>>&& events) {
  // Ends an earlier subscription first. Without this, replacing listener_ would destroy an object
  // the Auth still points to.
  OnCancelInternal(nullptr);
  listener_ = std::make_unique<FlutterAuthStateListener>(std::move(events));
  auth_->AddAuthStateListener(listener_.get());
  return nullptr;
}

std::unique_ptr<flutter::StreamHandlerError<>> AuthStateStreamHandler::OnCancelInternal(
    const flutter::EncodableValue*) {
  if (listener_) {
    // The Auth was given a raw pointer, so removal comes before the reset. With no listener
    // nothing happens, so cancelling twice is harmless.
    auth_->RemoveAuthStateListener(listener_.get());
    listener_->DropSink();
    listener_.reset();
  }
  return nullptr;
}

std::unique_ptr<flutter::StreamHandlerError<>> IdTokenStreamHandler::OnListenInternal(
    const flutter::EncodableValue*, std::unique_ptr<flutter::EventSink<>>&& events) {
  OnCancelInternal(nullptr);
  listener_ = std::make_unique<FlutterIdTokenListener>(std::move(events));
  auth_->AddIdTokenListener(listener_.get());
  return nullptr;
}

std::unique_ptr<flutter::StreamHandlerError<>> IdTokenStreamHandler::OnCancelInternal(
    const flutter::EncodableValue*) {
  if (listener_) {
    // Must name the same kind of registration as OnListenInternal, or the Auth would keep the
    // pointer past the reset below.
    auth_->RemoveIdTokenListener(listener_.get());
    listener_->DropSink();
    listener_.reset();
  }
  return nullptr;
}

}  // namespace firebase_auth_windows
