// The core plug-in's messages and host APIs on the Dart interface package
// "firebase_core_platform_interface".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "firebase_core/pigeon_support.h"
#include "flutter/binary_messenger.h"
#include "flutter/byte_streams.h"
#include "flutter/encodable_value.h"
#include "flutter/standard_codec_serializer.h"
#include "flutter/standard_message_codec.h"

namespace firebase_core_windows {

// The options of an app as the Dart side sends them: 14 fields in wire order, the first four
// required strings, the others optional strings. Fields 4, 7 and 9 to 13 are carried but unused.
class CoreFirebaseOptions {
 public:
  static constexpr size_t kFieldCount = 14;

  CoreFirebaseOptions() = default;
  CoreFirebaseOptions(std::string api_key, std::string app_id, std::string messaging_sender_id,
                      std::string project_id);

  const std::string& api_key() const { return api_key_; }
  const std::string& app_id() const { return app_id_; }
  const std::string& messaging_sender_id() const { return messaging_sender_id_; }
  const std::string& project_id() const { return project_id_; }
  const std::optional<std::string>& database_url() const { return optional_[kDatabaseUrl]; }
  const std::optional<std::string>& storage_bucket() const { return optional_[kStorageBucket]; }
  const std::optional<std::string>& ga_tracking_id() const { return optional_[kGaTrackingId]; }
  void set_database_url(std::optional<std::string> value) { optional_[kDatabaseUrl] = value; }
  void set_storage_bucket(std::optional<std::string> value) { optional_[kStorageBucket] = value; }
  void set_ga_tracking_id(std::optional<std::string> value) { optional_[kGaTrackingId] = value; }

  // Throws pigeon::DecodeError for a list that does not fit: not 14 elements, a required field
  // that is no string, an optional one that is neither null nor a string.
  static CoreFirebaseOptions FromEncodableList(const flutter::EncodableList& list);
  flutter::EncodableList ToEncodableList() const;

 private:
  // Indices into optional_, by wire position minus 4.
  static constexpr size_t kDatabaseUrl = 1;
  static constexpr size_t kStorageBucket = 2;
  static constexpr size_t kGaTrackingId = 4;

  std::string api_key_;
  std::string app_id_;
  std::string messaging_sender_id_;
  std::string project_id_;
  std::array<std::optional<std::string>, kFieldCount - 4> optional_;
};

// An app described to the Dart side.
class CoreInitializeResponse {
 public:
  CoreInitializeResponse(std::string name, CoreFirebaseOptions options,
                         flutter::EncodableMap plugin_constants)
      : name_(std::move(name)),
        options_(std::move(options)),
        plugin_constants_(std::move(plugin_constants)) {}

  const std::string& name() const { return name_; }
  const CoreFirebaseOptions& options() const { return options_; }
  const std::optional<bool>& is_automatic_data_collection_enabled() const {
    return is_automatic_data_collection_enabled_;
  }
  const flutter::EncodableMap& plugin_constants() const { return plugin_constants_; }

  // Throws pigeon::DecodeError for a list that does not fit.
  static CoreInitializeResponse FromEncodableList(const flutter::EncodableList& list);
  flutter::EncodableList ToEncodableList() const;

 private:
  std::string name_;
  CoreFirebaseOptions options_;
  std::optional<bool> is_automatic_data_collection_enabled_;
  flutter::EncodableMap plugin_constants_;
};

// The standard codec extended by CoreFirebaseOptions (129) and CoreInitializeResponse (130).
class PigeonInternalCodecSerializer : public flutter::StandardCodecSerializer {
 public:
  static const PigeonInternalCodecSerializer& GetInstance();
  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override;

 protected:
  flutter::EncodableValue ReadValueOfType(uint8_t type,
                                          flutter::ByteStreamReader* stream) const override;
};

const flutter::StandardMessageCodec& CoreMessageCodec();

class FirebaseCoreHostApi {
 public:
  virtual ~FirebaseCoreHostApi() = default;
  virtual void initializeApp(
      const std::string& app_name, const CoreFirebaseOptions& initialize_app_request,
      std::function<void(pigeon::ErrorOr<CoreInitializeResponse> reply)> result) = 0;
  virtual void initializeCore(
      std::function<void(pigeon::ErrorOr<flutter::EncodableList> reply)> result) = 0;
  virtual void optionsFromResource(
      std::function<void(pigeon::ErrorOr<CoreFirebaseOptions> reply)> result) = 0;

  // Connects the three channels to `api` (null disconnects them).
  static void SetUp(flutter::BinaryMessenger* messenger, FirebaseCoreHostApi* api,
                    const std::string& suffix = "");
};

class FirebaseAppHostApi {
 public:
  virtual ~FirebaseAppHostApi() = default;
  virtual void setAutomaticDataCollectionEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<pigeon::FlutterError> reply)> result) = 0;
  virtual void setAutomaticResourceManagementEnabled(
      const std::string& app_name, bool enabled,
      std::function<void(std::optional<pigeon::FlutterError> reply)> result) = 0;
  virtual void deleteApp(const std::string& app_name,
                         std::function<void(std::optional<pigeon::FlutterError> reply)> result) = 0;

  static void SetUp(flutter::BinaryMessenger* messenger, FirebaseAppHostApi* api,
                    const std::string& suffix = "");
};

}  // namespace firebase_core_windows
