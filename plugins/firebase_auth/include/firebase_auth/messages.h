// The Auth plug-in's records as they travel on its channels: each record is a custom value of the
// standard codec, written as its type byte (129 to 148) and the list of its fields. Records check
// every field against their layout when they are decoded or a field is set, so a value of the
// wrong kind never gets in: a required field that is null or of another kind, or an optional
// field of another kind, throws std::bad_variant_access; a nested record of another class throws
// std::bad_any_cast; a list shorter than the record's field count throws pigeon::DecodeError.
// Integers marked int64 accept only 64-bit integers, doubles only doubles. Plain values; any
// thread.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <typeinfo>
#include <variant>

#include "firebase_core/pigeon_support.h"
#include "flutter/byte_streams.h"
#include "flutter/encodable_value.h"
#include "flutter/standard_codec_serializer.h"
#include "flutter/standard_message_codec.h"

namespace firebase_auth_windows {

// What a field may hold.
enum class FieldKind { kString, kBool, kInt64, kDouble, kList, kMap, kRecord };

struct FieldLayout {
  FieldKind kind;
  bool optional;
  const std::type_info* record_type;  // the nested record's class, for kRecord only
};

// The fields of one record, in wire order, kept as channel values and checked against the
// record's layout.
class PigeonRecord {
 public:
  size_t field_count() const { return fields_.size(); }
  // Field `index` as a channel value (null when absent); throws std::out_of_range past the end.
  const flutter::EncodableValue& field(size_t index) const { return fields_.at(index); }
  // Replaces field `index`, checked as when decoding; throws std::out_of_range past the end.
  void set_field(size_t index, flutter::EncodableValue value);
  // The record as its list of fields: absent optional fields are null, nested records custom
  // values.
  flutter::EncodableList ToEncodableList() const { return fields_; }

 protected:
  // Checks `fields` against the layout; extra trailing elements are ignored.
  PigeonRecord(const FieldLayout* layout, size_t count, flutter::EncodableList fields);
  // A record with every field null, for constructors that then set the required ones.
  PigeonRecord(const FieldLayout* layout, size_t count);

  const std::string* StringAt(size_t index) const {
    return std::get_if<std::string>(&fields_[index]);
  }
  std::optional<bool> BoolAt(size_t index) const;
  std::optional<int64_t> Int64At(size_t index) const;
  const flutter::EncodableList* ListAt(size_t index) const {
    return std::get_if<flutter::EncodableList>(&fields_[index]);
  }
  const flutter::EncodableMap* MapAt(size_t index) const {
    return std::get_if<flutter::EncodableMap>(&fields_[index]);
  }
  template <typename Record>
  const Record* RecordAt(size_t index) const {
    return pigeon::CustomValueOf<Record>(fields_[index]);
  }
  void SetOptionalString(size_t index, const std::string* value) {
    set_field(index, value ? flutter::EncodableValue(*value) : flutter::EncodableValue());
  }

 private:
  const FieldLayout* layout_;
  flutter::EncodableList fields_;
};

// Declares a record class whose fields the host never reads by name: it is decoded, encoded and
// reached through field() and set_field() only.
#define QUILLAMORE_CODEC_ONLY_RECORD(Name)                                                   \
  class Name : public PigeonRecord {                                                         \
   public:                                                                                   \
    static Name FromEncodableList(const flutter::EncodableList& list) { return Name(list); } \
                                                                                             \
   private:                                                                                  \
    explicit Name(const flutter::EncodableList& list);                                       \
  }

// Code 129: carried as its integer value; the values are the Dart side's.
enum class ActionCodeInfoOperation : int32_t {
  kUnknown = 0,
  kPasswordReset = 1,
  kVerifyEmail = 2,
  kRecoverEmail = 3,
  kEmailSignIn = 4,
  kVerifyAndChangeEmail = 5,
  kRevertSecondFactorAddition = 6,
};

QUILLAMORE_CODEC_ONLY_RECORD(InternalMultiFactorSession);         // 130
QUILLAMORE_CODEC_ONLY_RECORD(InternalPhoneMultiFactorAssertion);  // 131
QUILLAMORE_CODEC_ONLY_RECORD(InternalMultiFactorInfo);            // 132
QUILLAMORE_CODEC_ONLY_RECORD(InternalActionCodeInfoData);         // 134
QUILLAMORE_CODEC_ONLY_RECORD(InternalActionCodeInfo);             // 135
QUILLAMORE_CODEC_ONLY_RECORD(InternalAuthCredentialInput);        // 141
QUILLAMORE_CODEC_ONLY_RECORD(InternalActionCodeSettings);         // 142
QUILLAMORE_CODEC_ONLY_RECORD(InternalFirebaseAuthSettings);       // 143
QUILLAMORE_CODEC_ONLY_RECORD(InternalVerifyPhoneNumberRequest);   // 145
QUILLAMORE_CODEC_ONLY_RECORD(InternalTotpSecret);                 // 148

// 133: the first argument of every call. [0] appName; [1], [2] optional strings, not used.
class AuthPigeonFirebaseApp : public PigeonRecord {
 public:
  explicit AuthPigeonFirebaseApp(const std::string& app_name);
  static AuthPigeonFirebaseApp FromEncodableList(const flutter::EncodableList& list);
  const std::string& app_name() const { return *StringAt(0); }

 private:
  explicit AuthPigeonFirebaseApp(const flutter::EncodableList& list);
};

// 136: [0] isNewUser; [1] providerId; [2] username; [3] never set; [4] profile.
class InternalAdditionalUserInfo : public PigeonRecord {
 public:
  explicit InternalAdditionalUserInfo(bool is_new_user);
  static InternalAdditionalUserInfo FromEncodableList(const flutter::EncodableList& list);
  bool is_new_user() const { return *BoolAt(0); }
  const std::string* provider_id() const { return StringAt(1); }
  void set_provider_id(const std::string* value) { SetOptionalString(1, value); }
  const std::string* username() const { return StringAt(2); }
  void set_username(const std::string* value) { SetOptionalString(2, value); }
  const flutter::EncodableMap* profile() const { return MapAt(4); }
  void set_profile(const flutter::EncodableMap* value);

 private:
  explicit InternalAdditionalUserInfo(const flutter::EncodableList& list);
};

// 137: [0] providerId; [1] signInMethod; [2] nativeId (int64); [3] accessToken, optional.
QUILLAMORE_CODEC_ONLY_RECORD(InternalAuthCredential);

// 138: the user's own profile; positions 8 and 9 are never set by the host.
class InternalUserInfo : public PigeonRecord {
 public:
  InternalUserInfo(const std::string& uid, bool is_anonymous, bool is_email_verified);
  static InternalUserInfo FromEncodableList(const flutter::EncodableList& list);
  const std::string& uid() const { return *StringAt(0); }
  const std::string* email() const { return StringAt(1); }
  void set_email(const std::string* value) { SetOptionalString(1, value); }
  const std::string* display_name() const { return StringAt(2); }
  void set_display_name(const std::string* value) { SetOptionalString(2, value); }
  const std::string* photo_url() const { return StringAt(3); }
  void set_photo_url(const std::string* value) { SetOptionalString(3, value); }
  const std::string* phone_number() const { return StringAt(4); }
  void set_phone_number(const std::string* value) { SetOptionalString(4, value); }
  bool is_anonymous() const { return *BoolAt(5); }
  bool is_email_verified() const { return *BoolAt(6); }
  const std::string* provider_id() const { return StringAt(7); }
  void set_provider_id(const std::string* value) { SetOptionalString(7, value); }
  std::optional<int64_t> creation_timestamp() const { return Int64At(10); }
  void set_creation_timestamp(std::optional<int64_t> value);
  std::optional<int64_t> last_sign_in_timestamp() const { return Int64At(11); }
  void set_last_sign_in_timestamp(std::optional<int64_t> value);

 private:
  explicit InternalUserInfo(const flutter::EncodableList& list);
};

// 139: [0] userInfo; [1] providerData, one map per linked provider.
class InternalUserDetails : public PigeonRecord {
 public:
  InternalUserDetails(const InternalUserInfo& user_info,
                      const flutter::EncodableList& provider_data);
  static InternalUserDetails FromEncodableList(const flutter::EncodableList& list);
  const InternalUserInfo& user_info() const { return *RecordAt<InternalUserInfo>(0); }
  const flutter::EncodableList& provider_data() const { return *ListAt(1); }

 private:
  explicit InternalUserDetails(const flutter::EncodableList& list);
};

// 140: [0] user; [1] additionalUserInfo; [2] credential (never set by the host). All optional.
class InternalUserCredential : public PigeonRecord {
 public:
  InternalUserCredential();
  static InternalUserCredential FromEncodableList(const flutter::EncodableList& list);
  const InternalUserDetails* user() const { return RecordAt<InternalUserDetails>(0); }
  void set_user(const InternalUserDetails& value);
  const InternalAdditionalUserInfo* additional_user_info() const {
    return RecordAt<InternalAdditionalUserInfo>(1);
  }
  void set_additional_user_info(const InternalAdditionalUserInfo& value);
  const InternalAuthCredential* credential() const { return RecordAt<InternalAuthCredential>(2); }

 private:
  explicit InternalUserCredential(const flutter::EncodableList& list);
};

// 144: [0] providerId; [1] scopes, optional list; [2] customParameters, optional map.
class InternalSignInProvider : public PigeonRecord {
 public:
  explicit InternalSignInProvider(const std::string& provider_id);
  static InternalSignInProvider FromEncodableList(const flutter::EncodableList& list);
  const std::string& provider_id() const { return *StringAt(0); }
  const flutter::EncodableList* scopes() const { return ListAt(1); }
  const flutter::EncodableMap* custom_parameters() const { return MapAt(2); }

 private:
  explicit InternalSignInProvider(const flutter::EncodableList& list);
};

// 146: [0] token, the only field the host sets; [1]-[3] int64; [4] string; [5] map; [6] string.
class InternalIdTokenResult : public PigeonRecord {
 public:
  InternalIdTokenResult();
  static InternalIdTokenResult FromEncodableList(const flutter::EncodableList& list);
  const std::string* token() const { return StringAt(0); }
  void set_token(const std::string* value) { SetOptionalString(0, value); }

 private:
  explicit InternalIdTokenResult(const flutter::EncodableList& list);
};

// 147: [0] displayName; [1] photoUrl; [2] displayNameChanged; [3] photoUrlChanged.
class InternalUserProfile : public PigeonRecord {
 public:
  InternalUserProfile(bool display_name_changed, bool photo_url_changed);
  static InternalUserProfile FromEncodableList(const flutter::EncodableList& list);
  const std::string* display_name() const { return StringAt(0); }
  void set_display_name(const std::string* value) { SetOptionalString(0, value); }
  const std::string* photo_url() const { return StringAt(1); }
  void set_photo_url(const std::string* value) { SetOptionalString(1, value); }
  bool display_name_changed() const { return *BoolAt(2); }
  bool photo_url_changed() const { return *BoolAt(3); }

 private:
  explicit InternalUserProfile(const flutter::EncodableList& list);
};

// The standard codec extended by the twenty records above. One shared instance.
class PigeonInternalCodecSerializer : public flutter::StandardCodecSerializer {
 public:
  static const PigeonInternalCodecSerializer& GetInstance();
  // A custom value holding one of the records is written as its code and its field list
  // (129: the operation's integer value as a 32-bit integer); anything else as the standard
  // serializer writes it.
  void WriteValue(const flutter::EncodableValue& value,
                  flutter::ByteStreamWriter* stream) const override;

 protected:
  // 129: null stays null, a 32- or 64-bit integer becomes the operation; 130 to 148: a list
  // decoded into its record (the failures of the record classes); other codes: the standard
  // reading.
  flutter::EncodableValue ReadValueOfType(uint8_t type,
                                          flutter::ByteStreamReader* stream) const override;
};

// The standard message codec over PigeonInternalCodecSerializer.
const flutter::StandardMessageCodec& AuthMessageCodec();

}  // namespace firebase_auth_windows
