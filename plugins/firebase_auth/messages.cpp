/*
 * Holds the pigeon records as lists of dynamically typed fields and moves them through the message
 * codec. Each record class is tied to a static layout array that gives the kind and nullability of
 * its fields, and PigeonRecord checks values against it, both when a decoded list arrives and when
 * a setter stores a value. On the way out the serializer finds a record's type in a table, writes
 * its one-byte code and then its field list. On the way in it maps the code back to the class,
 * whose constructor repeats the checks. Field order is therefore shared by layouts, setters and
 * the wire.
 */
#include "firebase_auth/messages.h"

#include <any>
#include <map>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "flutter/byte_streams.h"

namespace firebase_auth_windows {
namespace {

using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// The third member is null here because CheckField reads it only for FieldKind::kRecord.
constexpr FieldLayout kString{FieldKind::kString, false, nullptr};
constexpr FieldLayout kOptString{FieldKind::kString, true, nullptr};
constexpr FieldLayout kBool{FieldKind::kBool, false, nullptr};
constexpr FieldLayout kOptBool{FieldKind::kBool, true, nullptr};
constexpr FieldLayout kInt64{FieldKind::kInt64, false, nullptr};
constexpr FieldLayout kOptInt64{FieldKind::kInt64, true, nullptr};
constexpr FieldLayout kDouble{FieldKind::kDouble, false, nullptr};
constexpr FieldLayout kList{FieldKind::kList, false, nullptr};
constexpr FieldLayout kOptList{FieldKind::kList, true, nullptr};
constexpr FieldLayout kOptMap{FieldKind::kMap, true, nullptr};

// Keeps the address of the type_info, which lives as long as the program, so the layout arrays can
// hold it without owning anything.
template <typename Record>
constexpr FieldLayout RecordField(bool optional) {
  return FieldLayout{FieldKind::kRecord, optional, &typeid(Record)};
}

// Position in these arrays is the field's position in the encoded list. Moving an entry changes
// the message format and breaks the literal indexes that the constructors and setters below pass
// to set_field.
const FieldLayout kMultiFactorSession[] = {kString};
const FieldLayout kPhoneMultiFactorAssertion[] = {kString, kString};
const FieldLayout kMultiFactorInfo[] = {kOptString, kDouble, kOptString, kString, kOptString};
const FieldLayout kFirebaseApp[] = {kString, kOptString, kOptString};
const FieldLayout kActionCodeInfoData[] = {kOptString, kOptString};
const FieldLayout kActionCodeInfo[] = {RecordField<ActionCodeInfoOperation>(false),
                                       RecordField<InternalActionCodeInfoData>(false)};
const FieldLayout kAdditionalUserInfo[] = {kBool, kOptString, kOptString, kOptString, kOptMap};
const FieldLayout kAuthCredential[] = {kString, kString, kInt64, kOptString};
// The non-null fields are 0, 5 and 6, just the ones the three-argument constructor sets; 10 and 11
// are the optional timestamps.
const FieldLayout kUserInfo[] = {kString,    kOptString, kOptString, kOptString,
                                 kOptString, kBool,      kBool,      kOptString,
                                 kOptString, kOptString, kOptInt64,  kOptInt64};
// For a list only the container's kind is checked, so provider entries of any shape pass.
const FieldLayout kUserDetails[] = {RecordField<InternalUserInfo>(false), kList};
const FieldLayout kUserCredential[] = {RecordField<InternalUserDetails>(true),
                                       RecordField<InternalAdditionalUserInfo>(true),
                                       RecordField<InternalAuthCredential>(true)};
const FieldLayout kAuthCredentialInput[] = {kString, kString, kOptString, kOptString};
const FieldLayout kActionCodeSettings[] = {kString,    kOptString, kBool,      kOptString,
                                           kOptString, kBool,      kOptString, kOptString};
const FieldLayout kFirebaseAuthSettings[] = {kBool, kOptString, kOptString, kOptString, kOptBool};
const FieldLayout kSignInProvider[] = {kString, kOptList, kOptMap};
const FieldLayout kVerifyPhoneNumberRequest[] = {kOptString, kInt64,     kOptInt64,
                                                 kOptString, kOptString, kOptString};
const FieldLayout kIdTokenResult[] = {kOptString, kOptInt64, kOptInt64, kOptInt64,
                                      kOptString, kOptMap,   kOptString};
const FieldLayout kUserProfile[] = {kOptString, kOptString, kBool, kBool};
const FieldLayout kTotpSecret[] = {kOptInt64, kOptInt64, kOptInt64, kOptString, kString};

// Deduces the length from the array itself, so a layout and its count cannot disagree; a plain
// pointer would not compile.
template <size_t N>
constexpr size_t CountOf(const FieldLayout (&)[N]) {
  return N;
}

// Throws unless `value` fits `layout`.
void CheckField(const FieldLayout& layout, const EncodableValue& value) {
  // Null is settled before the kinds are compared, because std::get would throw on a null even
  // where the field is optional. A null in a required field throws the same exception as a value
  // of the wrong kind.
  if (value.IsNull()) {
    if (layout.optional) return;
    throw std::bad_variant_access();
  }
  switch (layout.kind) {
    case FieldKind::kString:
      (void)std::get<std::string>(value);
      return;
    case FieldKind::kBool:
      (void)std::get<bool>(value);
      return;
    case FieldKind::kInt64:
      (void)std::get<int64_t>(value);
      return;
    case FieldKind::kDouble:
      (void)std::get<double>(value);
      return;
    case FieldKind::kList:
      (void)std::get<EncodableList>(value);
      return;
    case FieldKind::kMap:
      (void)std::get<EncodableMap>(value);
      return;
    case FieldKind::kRecord:
      // Compares exact types: a different record class is refused with bad_any_cast, while a value
      // that is no custom value at all already fails in std::get with bad_variant_access.
      if (static_cast<const std::any&>(std::get<CustomEncodableValue>(value)).type() !=
          *layout.record_type) {
        throw std::bad_any_cast();
      }
      return;
  }
}

}  // namespace

// Takes the list by value and moves it in. A short list is refused, while surplus fields are cut
// off: with a count of 3, two fields throw DecodeError and five keep the first three.
PigeonRecord::PigeonRecord(const FieldLayout* layout, size_t count, EncodableList fields)
    : layout_(layout), fields_(std::move(fields)) {
  if (fields_.size() < count) {
    throw pigeon::DecodeError("a record needs " + std::to_string(count) + " fields, got " +
                              std::to_string(fields_.size()));
  }
  fields_.resize(count);
  // An exception here leaves the constructor, so no record exists with a field that contradicts
  // its layout.
  for (size_t i = 0; i < count; ++i) CheckField(layout_[i], fields_[i]);
}

// Starts with every field null and checks nothing, so a constructor using this one has to set the
// required fields itself.
PigeonRecord::PigeonRecord(const FieldLayout* layout, size_t count)
    : layout_(layout), fields_(count) {}

void PigeonRecord::set_field(size_t index, EncodableValue value) {
  EncodableValue& field = fields_.at(index);  // the index is checked before the layout is read
  // Checked before the move, so a refused value leaves the old one in place.
  CheckField(layout_[index], value);
  field = std::move(value);
}

// Gives nullopt for a null field and for one of another kind alike. The index is not checked, so
// it must be below the record's field count.
std::optional<bool> PigeonRecord::BoolAt(size_t index) const {
  const auto* value = std::get_if<bool>(&fields_[index]);
  return value ? std::optional<bool>(*value) : std::nullopt;
}

std::optional<int64_t> PigeonRecord::Int64At(size_t index) const {
  const auto* value = std::get_if<int64_t>(&fields_[index]);
  return value ? std::optional<int64_t>(*value) : std::nullopt;
}

// The base constructor takes its list by value, so the caller's list is copied and stays
// untouched.
#define QUILLAMORE_RECORD_LAYOUT(Name, layout) \
  Name::Name(const EncodableList& list) : PigeonRecord(layout, CountOf(layout), list) {}

// Each line pairs a class with its layout. A new record needs a layout, a line here and an entry
// in kRecordTypes with a code of its own.
QUILLAMORE_RECORD_LAYOUT(InternalMultiFactorSession, kMultiFactorSession)
QUILLAMORE_RECORD_LAYOUT(InternalPhoneMultiFactorAssertion, kPhoneMultiFactorAssertion)
QUILLAMORE_RECORD_LAYOUT(InternalMultiFactorInfo, kMultiFactorInfo)
QUILLAMORE_RECORD_LAYOUT(InternalActionCodeInfoData, kActionCodeInfoData)
QUILLAMORE_RECORD_LAYOUT(InternalActionCodeInfo, kActionCodeInfo)
QUILLAMORE_RECORD_LAYOUT(InternalAuthCredential, kAuthCredential)
QUILLAMORE_RECORD_LAYOUT(InternalAuthCredentialInput, kAuthCredentialInput)
QUILLAMORE_RECORD_LAYOUT(InternalActionCodeSettings, kActionCodeSettings)
QUILLAMORE_RECORD_LAYOUT(InternalFirebaseAuthSettings, kFirebaseAuthSettings)
QUILLAMORE_RECORD_LAYOUT(InternalVerifyPhoneNumberRequest, kVerifyPhoneNumberRequest)
QUILLAMORE_RECORD_LAYOUT(InternalTotpSecret, kTotpSecret)
QUILLAMORE_RECORD_LAYOUT(AuthPigeonFirebaseApp, kFirebaseApp)
QUILLAMORE_RECORD_LAYOUT(InternalAdditionalUserInfo, kAdditionalUserInfo)
QUILLAMORE_RECORD_LAYOUT(InternalUserInfo, kUserInfo)
QUILLAMORE_RECORD_LAYOUT(InternalUserDetails, kUserDetails)
QUILLAMORE_RECORD_LAYOUT(InternalUserCredential, kUserCredential)
QUILLAMORE_RECORD_LAYOUT(InternalSignInProvider, kSignInProvider)
QUILLAMORE_RECORD_LAYOUT(InternalIdTokenResult, kIdTokenResult)
QUILLAMORE_RECORD_LAYOUT(InternalUserProfile, kUserProfile)

#define QUILLAMORE_RECORD_FROM_LIST(Name) \
  Name Name::FromEncodableList(const EncodableList& list) { return Name(list); }

QUILLAMORE_RECORD_FROM_LIST(AuthPigeonFirebaseApp)
QUILLAMORE_RECORD_FROM_LIST(InternalAdditionalUserInfo)
QUILLAMORE_RECORD_FROM_LIST(InternalUserInfo)
QUILLAMORE_RECORD_FROM_LIST(InternalUserDetails)
QUILLAMORE_RECORD_FROM_LIST(InternalUserCredential)
QUILLAMORE_RECORD_FROM_LIST(InternalSignInProvider)
QUILLAMORE_RECORD_FROM_LIST(InternalIdTokenResult)
QUILLAMORE_RECORD_FROM_LIST(InternalUserProfile)

AuthPigeonFirebaseApp::AuthPigeonFirebaseApp(const std::string& app_name)
    : PigeonRecord(kFirebaseApp, CountOf(kFirebaseApp)) {
  set_field(0, EncodableValue(app_name));
}

InternalAdditionalUserInfo::InternalAdditionalUserInfo(bool is_new_user)
    : PigeonRecord(kAdditionalUserInfo, CountOf(kAdditionalUserInfo)) {
  set_field(0, EncodableValue(is_new_user));
}

// A null pointer stores a null field; otherwise the map is copied, so the caller keeps its own.
void InternalAdditionalUserInfo::set_profile(const EncodableMap* value) {
  set_field(4, value ? EncodableValue(*value) : EncodableValue());
}

InternalUserInfo::InternalUserInfo(const std::string& uid, bool is_anonymous,
                                   bool is_email_verified)
    : PigeonRecord(kUserInfo, CountOf(kUserInfo)) {
  set_field(0, EncodableValue(uid));
  set_field(5, EncodableValue(is_anonymous));
  set_field(6, EncodableValue(is_email_verified));
}

// The optional's value is an int64_t, the one integer type that the layout accepts at this index;
// nullopt clears the field.
void InternalUserInfo::set_creation_timestamp(std::optional<int64_t> value) {
  set_field(10, value ? EncodableValue(*value) : EncodableValue());
}

void InternalUserInfo::set_last_sign_in_timestamp(std::optional<int64_t> value) {
  set_field(11, value ? EncodableValue(*value) : EncodableValue());
}

InternalUserDetails::InternalUserDetails(const InternalUserInfo& user_info,
                                         const EncodableList& provider_data)
    : PigeonRecord(kUserDetails, CountOf(kUserDetails)) {
  // The wrapper puts a copy of the record into the std::any whose type CheckField compares with
  // the layout.
  set_field(0, CustomEncodableValue(user_info));
  set_field(1, EncodableValue(provider_data));
}

// Valid without any setter call, as all three fields are optional.
InternalUserCredential::InternalUserCredential()
    : PigeonRecord(kUserCredential, CountOf(kUserCredential)) {}

void InternalUserCredential::set_user(const InternalUserDetails& value) {
  set_field(0, CustomEncodableValue(value));
}

void InternalUserCredential::set_additional_user_info(const InternalAdditionalUserInfo& value) {
  set_field(1, CustomEncodableValue(value));
}

InternalSignInProvider::InternalSignInProvider(const std::string& provider_id)
    : PigeonRecord(kSignInProvider, CountOf(kSignInProvider)) {
  set_field(0, EncodableValue(provider_id));
}

InternalIdTokenResult::InternalIdTokenResult()
    : PigeonRecord(kIdTokenResult, CountOf(kIdTokenResult)) {}

InternalUserProfile::InternalUserProfile(bool display_name_changed, bool photo_url_changed)
    : PigeonRecord(kUserProfile, CountOf(kUserProfile)) {
  set_field(2, EncodableValue(display_name_changed));
  set_field(3, EncodableValue(photo_url_changed));
}

// ---- the codec ----

namespace {

// Kept apart from the table below because its payload is an integer, not a field list.
constexpr uint8_t kActionCodeInfoOperationCode = 129;

// A record class's code and how it becomes its field list.
struct RecordType {
  // The code must be unique in the table, since reading takes the first entry that matches.
  uint8_t code;
  const std::type_info* type;
  EncodableList (*to_list)(const std::any& record);
  CustomEncodableValue (*from_list)(const EncodableList& list);
};

// The lambdas capture nothing, which lets them convert to the plain function pointers of
// RecordType. The any_cast relies on the caller having compared the type first, as WriteValue
// does.
template <typename Record>
constexpr RecordType TypeOf(uint8_t code) {
  return RecordType{
      code, &typeid(Record),
      [](const std::any& record) { return std::any_cast<const Record&>(record).ToEncodableList(); },
      [](const EncodableList& list) {
        return CustomEncodableValue(Record::FromEncodableList(list));
      }};
}

// Codes 130 to 148 in the writer's order of tests.
const RecordType kRecordTypes[] = {
    TypeOf<InternalMultiFactorSession>(130), TypeOf<InternalPhoneMultiFactorAssertion>(131),
    TypeOf<InternalMultiFactorInfo>(132),    TypeOf<AuthPigeonFirebaseApp>(133),
    TypeOf<InternalActionCodeInfoData>(134), TypeOf<InternalActionCodeInfo>(135),
    TypeOf<InternalAdditionalUserInfo>(136), TypeOf<InternalAuthCredential>(137),
    TypeOf<InternalUserInfo>(138),           TypeOf<InternalUserDetails>(139),
    TypeOf<InternalUserCredential>(140),     TypeOf<InternalAuthCredentialInput>(141),
    TypeOf<InternalActionCodeSettings>(142), TypeOf<InternalFirebaseAuthSettings>(143),
    TypeOf<InternalSignInProvider>(144),     TypeOf<InternalVerifyPhoneNumberRequest>(145),
    TypeOf<InternalIdTokenResult>(146),      TypeOf<InternalUserProfile>(147),
    TypeOf<InternalTotpSecret>(148),
};

}  // namespace

const PigeonInternalCodecSerializer& PigeonInternalCodecSerializer::GetInstance() {
  // Never destroyed: replies are encoded on client worker threads that may still run while the
  // process ends.
  static auto* instance = new PigeonInternalCodecSerializer();
  return *instance;
}

// Recurses for nested records: a credential with a user is written as 140 and its list, in which
// the user appears as 139 and its list, and the user info inside that as 138.
void PigeonInternalCodecSerializer::WriteValue(const EncodableValue& value,
                                               flutter::ByteStreamWriter* stream) const {
  if (const auto* custom = std::get_if<CustomEncodableValue>(&value)) {
    const std::any& payload = *custom;
    if (const auto* operation = std::any_cast<ActionCodeInfoOperation>(&payload)) {
      stream->WriteByte(kActionCodeInfoOperationCode);
      WriteValue(EncodableValue(static_cast<int32_t>(*operation)), stream);
      return;
    }
    for (const RecordType& record : kRecordTypes) {
      // A custom type that matches no entry falls through to the standard serializer below.
      if (payload.type() != *record.type) continue;
      stream->WriteByte(record.code);
      WriteValue(EncodableValue(record.to_list(payload)), stream);
      return;
    }
  }
  flutter::StandardCodecSerializer::WriteValue(value, stream);
}

// The type byte has already been read when this runs, so the stream stands at the payload.
EncodableValue PigeonInternalCodecSerializer::ReadValueOfType(
    uint8_t type, flutter::ByteStreamReader* stream) const {
  if (type == kActionCodeInfoOperationCode) {
    EncodableValue value = ReadValue(stream);
    if (value.IsNull()) return value;
    // The standard codec yields an int32_t or an int64_t depending on how the integer was written,
    // so both are taken; another kind throws bad_variant_access.
    if (const auto* small = std::get_if<int32_t>(&value)) {
      return CustomEncodableValue(static_cast<ActionCodeInfoOperation>(*small));
    }
    return CustomEncodableValue(
        static_cast<ActionCodeInfoOperation>(static_cast<int32_t>(std::get<int64_t>(value))));
  }
  for (const RecordType& record : kRecordTypes) {
    // ReadValue comes back here for nested codes, so inner records are already built when the
    // outer one checks its fields. A payload that is not a list throws.
    if (record.code == type) return record.from_list(std::get<EncodableList>(ReadValue(stream)));
  }
  return flutter::StandardCodecSerializer::ReadValueOfType(type, stream);
}

// The serializer is never destroyed, so the pointer handed over stays valid for the codec's whole
// life.
const flutter::StandardMessageCodec& AuthMessageCodec() {
  return flutter::StandardMessageCodec::GetInstance(&PigeonInternalCodecSerializer::GetInstance());
}

}  // namespace firebase_auth_windows
