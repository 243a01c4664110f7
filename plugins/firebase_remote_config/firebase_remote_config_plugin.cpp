/*
 * Serves the Dart side's Remote Config calls by passing them to the client of the app named in
 * each call. A handler that works on a client first looks it up by app name and answers with an
 * error if there is none. Operations that end in a future hand the reply to replyWhenDone, which
 * answers at completion, while getAll and getProperties build a map and answer before they return.
 * Registration connects the call channels first, then moves the event stream to the new messenger.
 * The destructor holds the closing program back, up to a limit, until pending saves are written.
 */
#include "firebase_remote_config/firebase_remote_config_plugin.h"

#include <flutter_plugin_registrar.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "firebase/app.h"
#include "firebase/future.h"
#include "firebase/remote_config.h"
#include "firebase/remote_config/config_info.h"
#include "firebase/variant.h"
#include "firebase_core/event_streams.h"
#include "firebase_remote_config/config_update_stream.h"
#include "messaging/thread_safe_messenger.h"

namespace firebase_remote_config_windows {
namespace {

using firebase::remote_config::RemoteConfig;
using flutter::EncodableMap;
using flutter::EncodableValue;
using pigeon::FlutterError;

constexpr char kLibraryName[] = "firebase-plugin-rc";
constexpr char kLibraryVersion[] = "6.6.0";

// The config-update channel of the latest registration. Never destroyed: its stream handler may
// still be registered with clients at exit.
firebase_core_windows::EventStreams& updateStream() {
  static auto* stream = new firebase_core_windows::EventStreams();
  return *stream;
}

// Looks the client up again on each call and keeps no pointer, so an app deleted between two calls
// is simply not found. The result is null for an unknown name, and callers must test it before
// use.
RemoteConfig* remoteConfigOf(const std::string& app_name) {
  return RemoteConfig::GetInstance(firebase::App::GetInstance(app_name.c_str()));
}

// Shares the code "unknown" with client failures other than throttling, so the message alone tells
// the two apart.
FlutterError noApp(const std::string& app_name) {
  return FlutterError("unknown", "No Firebase app named " + app_name + ".");
}

// Meant for a completed future whose error is not 0: ErrorFor has no success case and would turn 0
// into "unknown".
FlutterError errorOf(const firebase::FutureBase& future) {
  return FirebaseRemoteConfigPlugin::ErrorFor(future.error(), future.error_message());
}

// Compares before it multiplies, because signed overflow is undefined behaviour and could not be
// detected afterwards.
int64_t secondsToMilliseconds(int64_t seconds) {
  // The largest factor that still fits: 9223372036854775 s gives 9223372036854775000 ms, and one
  // second more is answered with the int64 maximum. The division for the lower bound truncates
  // towards zero, so -9223372036854775 s still fits in the same way.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 1000;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min() / 1000;
  if (seconds > kMax) return std::numeric_limits<int64_t>::max();
  if (seconds < kMin) return std::numeric_limits<int64_t>::min();
  return seconds * 1000;
}

const char* sourceName(int source) {
  switch (source) {
    case firebase::remote_config::kValueSourceRemoteValue:
      return "remote";
    case firebase::remote_config::kValueSourceDefaultValue:
      return "default";
    // Takes in the static source and also any number the two cases above do not name, so the reply
    // always holds one of three strings.
    default:
      return "static";
  }
}

const char* statusName(int status) {
  switch (status) {
    case firebase::remote_config::kLastFetchStatusSuccess:
      return "success";
    case firebase::remote_config::kLastFetchStatusFailure:
      return "failure";
    // A pending status ends up here too: a fetch that has not finished is reported as
    // "noFetchYet".
    default:
      return "noFetchYet";
  }
}

// The variant holds one alternative at a time, so the order of the tests does not matter. A 32-bit
// integer is widened to the 64-bit kind, so -7 arrives as the same number whichever width the
// message used.
firebase::Variant defaultValueOf(const EncodableValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return firebase::Variant(*text);
  if (const auto* small = std::get_if<int32_t>(&value)) return firebase::Variant(int64_t{*small});
  if (const auto* large = std::get_if<int64_t>(&value)) return firebase::Variant(*large);
  if (const auto* number = std::get_if<double>(&value)) return firebase::Variant(*number);
  if (const auto* flag = std::get_if<bool>(&value)) return firebase::Variant(*flag);
  // Null, lists, maps and other kinds still produce a value, so their key exists among the
  // defaults with an empty string instead of being dropped.
  return firebase::Variant(std::string());
}

// Answers a future without value once it completes.
void replyWhenDone(const firebase::Future<void>& future,
                   FirebaseRemoteConfigHostApi::VoidResult result) {
  // The callback owns a copy of `result`, since the handler has usually returned by the time a
  // fetch completes. For a future that is already complete it runs at once, on the calling thread.
  future.OnCompletion([result](const firebase::Future<void>& done) {
    if (done.error() == 0) {
      result(std::nullopt);
    } else {
      result(errorOf(done));
    }
  });
}

void replyWhenDone(const firebase::Future<bool>& future,
                   FirebaseRemoteConfigHostApi::Result<bool> result) {
  future.OnCompletion([result](const firebase::Future<bool>& done) {
    if (done.error() == 0) {
      // A successful future without a value is answered with false instead of dereferencing null.
      result(done.result() != nullptr && *done.result());
    } else {
      result(errorOf(done));
    }
  });
}

}  // namespace

// Code and message are chosen independently: error 1 with an empty message is still "throttle",
// with the fallback text.
FlutterError FirebaseRemoteConfigPlugin::ErrorFor(int error, const std::string& message) {
  return FlutterError(error == 1 ? "throttle" : "unknown",
                      message.empty() ? "An unknown error occurred" : message);
}

void FirebaseRemoteConfigPlugin::RegisterWithRegistrar(
    flutter::PluginRegistrarWindows* registrar, std::unique_ptr<flutter::BinaryMessenger> events) {
  auto plugin = std::make_unique<FirebaseRemoteConfigPlugin>();
  // The channel handlers keep this raw pointer and do not own the plug-in. It has to be taken
  // before the next line moves ownership to the registrar.
  FirebaseRemoteConfigHostApi::SetUp(registrar->messenger(), plugin.get());
  registrar->AddPlugin(std::move(plugin));
  // The new messenger must be in place before Open, since the channel opened next has to send
  // through it.
  updateStream().Reset(std::move(events));
  updateStream().Open(ConfigUpdateChannelName(), std::make_unique<ConfigUpdateStreamHandler>());
  firebase::App::RegisterLibrary(kLibraryName, kLibraryVersion);
}

FirebaseRemoteConfigPlugin::~FirebaseRemoteConfigPlugin() {
  // Asked of the class and not of one client, because the plug-in keeps no list of the apps it has
  // served.
  if (!RemoteConfig::WaitForEveryPendingSave(save_wait_limit_ms_)) {
    std::cerr << "Firebase Remote Config plug-in: the config store was not written within "
              << save_wait_limit_ms_ << " ms; closing without waiting for it." << std::endl;
  }
}

void FirebaseRemoteConfigPlugin::fetch(const std::string& app_name, VoidResult result) {
  RemoteConfig* remote_config = remoteConfigOf(app_name);
  // Answers and leaves in one step. Going on would use a null client, and `result` may be called
  // just once.
  if (remote_config == nullptr) return result(noApp(app_name));
  replyWhenDone(remote_config->Fetch(), result);
}

void FirebaseRemoteConfigPlugin::fetchAndActivate(const std::string& app_name,
                                                  Result<bool> result) {
  RemoteConfig* remote_config = remoteConfigOf(app_name);
  if (remote_config == nullptr) return result(noApp(app_name));
  replyWhenDone(remote_config->FetchAndActivate(), result);
}

void FirebaseRemoteConfigPlugin::activate(const std::string& app_name, Result<bool> result) {
  RemoteConfig* remote_config = remoteConfigOf(app_name);
  if (remote_config == nullptr) return result(noApp(app_name));
  replyWhenDone(remote_config->Activate(), result);
}

void FirebaseRemoteConfigPlugin::setConfigSettings(const std::string& app_name,
                                                   const RemoteConfigPigeonSettings& settings,
                                                   VoidResult result) {
  RemoteConfig* remote_config = remoteConfigOf(app_name);
  if (remote_config == nullptr) return result(noApp(app_name));
  firebase::remote_config::ConfigSettings config;
  // Negative seconds are converted, not refused: -2 becomes -2000.
  config.fetch_timeout_in_milliseconds = secondsToMilliseconds(settings.fetch_timeout());
  config.minimum_fetch_interval_in_milliseconds =
      secondsToMilliseconds(settings.minimum_fetch_interval());
  replyWhenDone(remote_config->SetConfigSettings(config), result);
}

void FirebaseRemoteConfigPlugin::setDefaults(const std::string& app_name,
                                             const EncodableMap& default_parameters,
                                             VoidResult result) {
  // Keys and values are collected first and paired later, because the pairs point into the strings
  // of `keys`.
  std::vector<std::string> keys;
  std::vector<firebase::Variant> values;
  for (const auto& [key, value] : default_parameters) {
    // Throws for a key that is not a string. The exception leaves before `result` is called, so
    // the error reply made from it by the channel code remains the single answer.
    keys.push_back(std::get<std::string>(key));
    // The client takes keys as C strings, and the config store ends keys at a NUL too: such a
    // key would be cut short and replace another one.
    if (keys.back().find('\0') != std::string::npos) {
      // Thrown while the map is still being read, before the client is touched, so one bad key
      // leaves the present defaults as they were.
      throw std::invalid_argument("a default parameter key holds the character U+0000");
    }
    values.push_back(defaultValueOf(value));
  }
  RemoteConfig* remote_config = remoteConfigOf(app_name);
  if (remote_config == nullptr) return result(noApp(app_name));
  std::vector<firebase::remote_config::ConfigKeyValueVariant> pairs;
  // Safe to point into `keys` from here on only because it no longer grows: a push_back could move
  // the strings and leave c_str() dangling.
  for (size_t i = 0; i < keys.size(); ++i) pairs.push_back({keys[i].c_str(), values[i]});
  // The client takes a null array for "change nothing", and an empty vector's data() may be
  // null: an empty map is passed as a real, empty array, so that it replaces the defaults.
  static const firebase::remote_config::ConfigKeyValueVariant kNoPairs{nullptr, {}};
  // The count is still 0 for an empty map; kNoPairs merely lends its non-null address.
  replyWhenDone(remote_config->SetDefaults(pairs.empty() ? &kNoPairs : pairs.data(), pairs.size()),
                result);
}

void FirebaseRemoteConfigPlugin::ensureInitialized(const std::string& app_name, VoidResult result) {
  RemoteConfig* remote_config = remoteConfigOf(app_name);
  if (remote_config == nullptr) return result(noApp(app_name));
  // The conversion drops the value this future carries, which selects the overload that answers
  // without one.
  replyWhenDone(firebase::Future<void>(remote_config->EnsureInitialized()), result);
}

void FirebaseRemoteConfigPlugin::setCustomSignals(const std::string&, const EncodableMap&,
                                                  VoidResult result) {
  // Answered without a look at the app name, so an unknown app gets this same error.
  result(FlutterError("unimplemented", "SetCustomSignals is not supported on Windows."));
}

void FirebaseRemoteConfigPlugin::getAll(const std::string& app_name, Result<EncodableMap> result) {
  RemoteConfig* remote_config = remoteConfigOf(app_name);
  if (remote_config == nullptr) return result(noApp(app_name));
  // One read of the layers for the whole reply: an activation on the fetch thread cannot give
  // a key of one picture the value of another.
  EncodableMap values;
  for (const auto& [key, raw] : remote_config->GetAllRaw()) {
    // The value travels as raw bytes, not as a string: a default of -7 is sent as the two bytes
    // '-' and '7'.
    values[EncodableValue(key)] = EncodableValue(
        EncodableMap{{EncodableValue("value"),
                      EncodableValue(std::vector<uint8_t>(raw.data.begin(), raw.data.end()))},
                     {EncodableValue("source"), EncodableValue(sourceName(raw.source))}});
  }
  result(values);
}

void FirebaseRemoteConfigPlugin::getProperties(const std::string& app_name,
                                               Result<EncodableMap> result) {
  RemoteConfig* remote_config = remoteConfigOf(app_name);
  if (remote_config == nullptr) return result(noApp(app_name));
  firebase::remote_config::ConfigInfo info = remote_config->GetInfo();
  firebase::remote_config::ConfigSettings settings = remote_config->GetConfigSettings();
  // Whole seconds are reported, the rest is cut off: 1500 ms reads as 1. A setting that was
  // saturated therefore comes back as 9223372036854775 s, not as the number given. The int64_t
  // braces fix the integer kind in the reply.
  result(EncodableMap{
      {EncodableValue("fetchTimeout"),
       EncodableValue(int64_t{settings.fetch_timeout_in_milliseconds / 1000})},
      {EncodableValue("minimumFetchInterval"),
       EncodableValue(int64_t{settings.minimum_fetch_interval_in_milliseconds / 1000})},
      {EncodableValue("lastFetchTime"), EncodableValue(int64_t{info.fetch_time})},
      {EncodableValue("lastFetchStatus"), EncodableValue(statusName(info.last_fetch_status))},
  });
}

}  // namespace firebase_remote_config_windows

void FirebaseRemoteConfigPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  if (registrar == nullptr) {
    std::cerr << "Firebase Remote Config plug-in: no registrar, so it is not registered."
              << std::endl;
    return;
  }
  // The manager turns the C handle into the C++ registrar. Calls use that registrar's own
  // messenger, while the event stream gets a separate wrapper around the engine's messenger,
  // because updates are sent from client threads.
  firebase_remote_config_windows::FirebaseRemoteConfigPlugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()->GetRegistrar<flutter::PluginRegistrarWindows>(
          registrar),
      std::make_unique<messaging::ThreadSafeMessenger>(
          FlutterDesktopPluginRegistrarGetMessenger(registrar)));
}
