/*
 * Translates between the Auth client's types and the values exchanged with Dart. Outgoing, it
 * flattens users, sign-in results and variants into generated message classes or encodable lists
 * and maps; incoming, it builds credentials and federated providers from maps and records. User
 * descriptions are layered: details and payloads are both assembled from UserInfoOf and
 * ProviderDataOf, and events wrap a payload. Malformed credential input is reported by exceptions,
 * while unsupported sign-in methods give an empty Credential.
 */
#include "firebase_auth/conversions.h"

#include <iostream>
#include <optional>
#include <variant>

namespace firebase_auth_windows {
namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// A required string entry: missing or of another kind throws std::bad_variant_access.
const std::string& RequiredString(const EncodableMap& input, const char* key) {
  auto entry = input.find(EncodableValue(key));
  if (entry == input.end()) throw std::bad_variant_access();
  // The reference points into the map, so it is usable only while input is alive and unchanged.
  // std::get throws if the entry holds something other than a string.
  return std::get<std::string>(entry->second);
}

// An entry that counts as absent when missing or not a string.
std::optional<std::string> OptionalString(const EncodableMap& input, const char* key) {
  // An empty string still counts as present, so callers can get an engaged optional holding "".
  auto entry = input.find(EncodableValue(key));
  if (entry == input.end()) return std::nullopt;
  const auto* text = std::get_if<std::string>(&entry->second);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The pointer borrows from the optional, which must outlive the call that receives it. Null stands
// for an absent entry, whereas an empty string gives a non-null pointer to "".
const char* OrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// Does not throw: the empty Credential goes on to the client call, and the future of that call
// decides what Dart is told.
firebase::auth::Credential NotImplemented(const std::string& method) {
  std::cout << "Support for an auth provider with identifier '" << method << "' is not implemented."
            << std::endl;
  return firebase::auth::Credential();
}

}  // namespace

// Each description of a user reads its record under one UserRecordLock, so that a sign-out or
// sign-in on another thread never mixes two users (or a user and nobody) into one reply or event.

InternalUserInfo UserInfoOf(const firebase::auth::User& user) {
  firebase::auth::UserRecordLock record(user);
  InternalUserInfo info(user.uid(), user.is_anonymous(), user.is_email_verified());
  // The setters take addresses, so the values returned by the user are first given names here.
  std::string email = user.email(), display_name = user.display_name(),
              phone_number = user.phone_number(), photo_url = user.photo_url(),
              provider_id = user.provider_id();
  info.set_email(&email);
  info.set_display_name(&display_name);
  info.set_phone_number(&phone_number);
  info.set_photo_url(&photo_url);
  info.set_provider_id(&provider_id);
  firebase::auth::UserMetadata metadata = user.metadata();
  info.set_creation_timestamp(static_cast<int64_t>(metadata.creation_timestamp));
  info.set_last_sign_in_timestamp(static_cast<int64_t>(metadata.last_sign_in_timestamp));
  return info;
}

EncodableList ProviderDataOf(const firebase::auth::User& user) {
  firebase::auth::UserRecordLock record(user);
  EncodableList providers;
  for (const auto& entry : user.provider_data()) {
    // The last two entries of the map are constants, not read from the linked provider's data.
    providers.emplace_back(EncodableMap{
        {EncodableValue("displayName"), EncodableValue(entry.display_name())},
        {EncodableValue("email"), EncodableValue(entry.email())},
        {EncodableValue("phoneNumber"), EncodableValue(entry.phone_number())},
        {EncodableValue("photoUrl"), EncodableValue(entry.photo_url())},
        {EncodableValue("uid"), EncodableValue(entry.uid())},
        {EncodableValue("providerId"), EncodableValue(entry.provider_id())},
        {EncodableValue("isEmailVerified"), EncodableValue(true)},
        {EncodableValue("isAnonymous"), EncodableValue(false)},
    });
  }
  return providers;
}

InternalUserDetails UserDetailsOf(const firebase::auth::User& user) {
  // Held across both calls, so that the info and the provider list describe the same user. Each
  // callee takes the lock again, so it has to allow nested locking by one thread.
  firebase::auth::UserRecordLock record(user);
  return InternalUserDetails(UserInfoOf(user), ProviderDataOf(user));
}

InternalUserCredential UserCredentialOf(const firebase::auth::AuthResult& result) {
  InternalUserCredential credential;
  credential.set_user(UserDetailsOf(result.user));
  const firebase::auth::AdditionalUserInfo& additional = result.additional_user_info;
  // The flag is fixed at false for each result; nothing in the AuthResult is consulted for it.
  InternalAdditionalUserInfo info(false);
  info.set_provider_id(&additional.provider_id);
  info.set_username(&additional.user_name);
  EncodableMap profile;
  for (const auto& [key, value] : additional.profile) {
    // Keys go through the same conversion as values, because a Variant map may have keys that are
    // not strings.
    profile[ProfileValueOf(key)] = ProfileValueOf(value);
  }
  info.set_profile(&profile);
  credential.set_additional_user_info(info);
  return credential;
}

// Recurses into maps, so {"a": {"b": 1}} keeps its nesting and the 1 arrives as a 64-bit integer.
// A kind not tested here, such as a vector, becomes a null value, so its key stays in the
// enclosing map with null.
EncodableValue ProfileValueOf(const firebase::Variant& value) {
  if (value.is_int64()) return EncodableValue(value.int64_value());
  if (value.is_double()) return EncodableValue(value.double_value());
  if (value.is_bool()) return EncodableValue(value.bool_value());
  if (value.is_string()) return EncodableValue(std::string(value.string_value()));
  if (value.is_map()) {
    EncodableMap map;
    for (const auto& [key, entry] : value.map()) map[ProfileValueOf(key)] = ProfileValueOf(entry);
    return EncodableValue(map);
  }
  return EncodableValue();
}

// Picks the provider by signInMethod and demands just the entries that provider needs. A missing
// required string throws std::bad_variant_access, and a missing token read with value() throws
// std::bad_optional_access, so callers must expect both.
firebase::auth::Credential CredentialFromInput(const EncodableMap& input) {
  using namespace firebase::auth;
  const std::string& method = RequiredString(input, "signInMethod");
  if (method == kEmailPasswordProviderId) {
    return EmailAuthProvider::GetCredential(RequiredString(input, "email").c_str(),
                                            RequiredString(input, "secret").c_str());
  }
  if (method == "emailLink") {
    std::cout << "Email link authentication is not supported by this Auth client as of "
                 "September 2021."
              << std::endl;
    return Credential();
  }
  // Read as optional because the providers below differ in which token they require. These locals
  // also keep the text alive behind the c_str pointers passed on.
  std::optional<std::string> id_token = OptionalString(input, "idToken");
  std::optional<std::string> access_token = OptionalString(input, "accessToken");
  if (method == kFacebookProviderId) {
    return FacebookAuthProvider::GetCredential(access_token.value().c_str());
  }
  if (method == kGoogleProviderId) {
    // Either token may be absent here and is then passed as null, unlike the Facebook and GitHub
    // branches, which throw without an access token.
    return GoogleAuthProvider::GetCredential(OrNull(id_token), OrNull(access_token));
  }
  if (method == kTwitterProviderId) {
    // Twitter's token arrives under "idToken" and its secret under "secret"; "accessToken" is not
    // used in this branch.
    const std::string& token = id_token.value();
    return TwitterAuthProvider::GetCredential(token.c_str(),
                                              RequiredString(input, "secret").c_str());
  }
  if (method == kGitHubProviderId) {
    return GitHubAuthProvider::GetCredential(access_token.value().c_str());
  }
  if (method == "oauth") {
    const std::string& provider_id = RequiredString(input, "providerId");
    std::optional<std::string> raw_nonce = OptionalString(input, "rawNonce");
    // Without a nonce both tokens are required: an input with only "idToken" throws at
    // access_token.value(). With a nonce the ID token is still required, but the access token may
    // be null.
    if (!raw_nonce) {
      const std::string& id = id_token.value();
      return OAuthProvider::GetCredential(provider_id.c_str(), id.c_str(),
                                          access_token.value().c_str());
    }
    // The access token travels with the nonce: it signs in when the ID token is empty.
    return OAuthProvider::GetCredential(provider_id.c_str(), id_token.value().c_str(),
                                        raw_nonce->c_str(), OrNull(access_token));
  }
  return NotImplemented(method);
}

// Absent scopes or parameters leave the matching container empty. Entries of the wrong kind are
// skipped without an error: parameters {"prompt": "consent", "n": 5} yield only "prompt".
firebase::auth::FederatedOAuthProvider ProviderFrom(const InternalSignInProvider& record) {
  firebase::auth::FederatedOAuthProvider provider;
  provider.provider_id = record.provider_id();
  if (const EncodableList* scopes = record.scopes()) {
    for (const EncodableValue& scope : *scopes) {
      if (const auto* text = std::get_if<std::string>(&scope)) provider.scopes.push_back(*text);
    }
  }
  if (const EncodableMap* parameters = record.custom_parameters()) {
    for (const auto& [key, value] : *parameters) {
      const auto* key_text = std::get_if<std::string>(&key);
      const auto* value_text = std::get_if<std::string>(&value);
      if (key_text && value_text) provider.custom_parameters[*key_text] = *value_text;
    }
  }
  return provider;
}

EncodableValue UserPayloadOf(const firebase::auth::User& user) {
  // Taken before the validity test, so the user cannot be signed out between the test and the
  // reads that follow.
  firebase::auth::UserRecordLock record(user);
  if (!user.is_valid()) return EncodableValue();
  // The order is fixed by position: the user's info list first, the list of linked providers
  // second.
  return EncodableValue(EncodableList{EncodableValue(UserInfoOf(user).ToEncodableList()),
                                      EncodableValue(ProviderDataOf(user))});
}

// The "user" key is present even when nobody is signed in; its value is then null, which is how a
// listener learns of a sign-out.
EncodableValue UserEventOf(const firebase::auth::User& user) {
  return EncodableValue(EncodableMap{{EncodableValue("user"), UserPayloadOf(user)}});
}

}  // namespace firebase_auth_windows
