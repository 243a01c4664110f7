// The Remote Config plug-in's messages and host API on the Dart interface package
// "firebase_remote_config_platform_interface".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "firebase_core/pigeon_support.h"
#include "flutter/binary_messenger.h"
#include "flutter/byte_streams.h"
#include "flutter/encodable_value.h"
#include "flutter/standard_codec_serializer.h"
#include "flutter/standard_message_codec.h"

namespace firebase_remote_config_windows {

// Fetch settings as the Dart side sends them, both in seconds.
class RemoteConfigPigeonSettings {
 public:
  RemoteConfigPigeonSettings(int64_t fetch_timeout, int64_t minimum_fetch_interval)
      : fetch_timeout_(fetch_timeout), minimum_fetch_interval_(minimum_fetch_interval) {}

  int64_t fetch_timeout() const { return fetch_timeout_; }
  int64_t minimum_fetch_interval() const { return minimum_fetch_interval_; }

  // Both elements must be 64-bit integers: anything else throws std::bad_variant_access (a
  // list of another length throws pigeon::DecodeError).
  static RemoteConfigPigeonSettings FromEncodableList(const flutter::EncodableList& list);
  flutter::EncodableList ToEncodableList() const;

 private:
  int64_t fetch_timeout_;
  int64_t minimum_fetch_interval_;
};

// The standard codec extended by RemoteConfigPigeonSettings (type byte 129).
class PigeonInternalCodecSerializer : public flutter::StandardCodecSerializer {
 public:
  static constexpr uint8_t kSettingsType = 129;
  static const PigeonInternalCodecSerializer& GetInstance();
  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override;

 protected:
  flutter::EncodableValue ReadValueOfType(uint8_t type,
                                          flutter::ByteStreamReader* stream) const override;
};

const flutter::StandardMessageCodec& RemoteConfigMessageCodec();

// The nine calls; each receives its decoded arguments and answers through `result` exactly once,
// from any thread.
class FirebaseRemoteConfigHostApi {
 public:
  using VoidResult = std::function<void(std::optional<pigeon::FlutterError> reply)>;
  template <typename T>
  using Result = std::function<void(pigeon::ErrorOr<T> reply)>;

  virtual ~FirebaseRemoteConfigHostApi() = default;
  virtual void fetch(const std::string& app_name, VoidResult result) = 0;
  virtual void fetchAndActivate(const std::string& app_name, Result<bool> result) = 0;
  virtual void activate(const std::string& app_name, Result<bool> result) = 0;
  virtual void setConfigSettings(const std::string& app_name,
                                 const RemoteConfigPigeonSettings& settings, VoidResult result) = 0;
  virtual void setDefaults(const std::string& app_name,
                           const flutter::EncodableMap& default_parameters, VoidResult result) = 0;
  virtual void ensureInitialized(const std::string& app_name, VoidResult result) = 0;
  virtual void setCustomSignals(const std::string& app_name,
                                const flutter::EncodableMap& custom_signals, VoidResult result) = 0;
  virtual void getAll(const std::string& app_name, Result<flutter::EncodableMap> result) = 0;
  virtual void getProperties(const std::string& app_name, Result<flutter::EncodableMap> result) = 0;

  // Connects the nine channels to `api` (null disconnects them).
  static void SetUp(flutter::BinaryMessenger* messenger, FirebaseRemoteConfigHostApi* api);
};

}  // namespace firebase_remote_config_windows
