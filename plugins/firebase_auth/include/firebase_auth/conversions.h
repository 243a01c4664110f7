// Conversions between the Auth client's objects and the plug-in's channel records. Any thread
// (the user accessors take the Auth's user-data lock briefly).
#pragma once

#include <map>

#include "firebase/auth/auth.h"
#include "firebase/auth/credential.h"
#include "firebase/variant.h"
#include "firebase_auth/messages.h"
#include "flutter/encodable_value.h"

namespace firebase_auth_windows {

// uid, flags, the five strings (empty when the user has none), the two metadata timestamps;
// positions 8 and 9 stay null.
InternalUserInfo UserInfoOf(const firebase::auth::User& user);
// One map of eight entries per linked provider, in the client's order.
flutter::EncodableList ProviderDataOf(const firebase::auth::User& user);
InternalUserDetails UserDetailsOf(const firebase::auth::User& user);
// The user details of the auth result's user, and its additional user information with isNewUser
// false; the credential stays absent.
InternalUserCredential UserCredentialOf(const firebase::auth::AuthResult& result);

// A profile value as a channel value: integers, doubles, bools and texts keep their kind, maps
// are converted entry by entry, everything else (null, vectors, blobs) becomes null.
flutter::EncodableValue ProfileValueOf(const firebase::Variant& value);

// The client credential an input map of the Dart side describes. A required key that is missing
// or not a string throws std::bad_variant_access; a required token that is absent throws
// std::bad_optional_access. "emailLink" and unknown sign-in methods write a line to standard
// output and give an invalid credential, which the client's operation refuses.
firebase::auth::Credential CredentialFromInput(const flutter::EncodableMap& input);

// The provider of an InternalSignInProvider: its id, the string scopes in order, the
// custom parameters whose key and value are both strings.
firebase::auth::FederatedOAuthProvider ProviderFrom(const InternalSignInProvider& record);

// The user as both auth streams and the per-app constants give it: null while nobody is signed
// in, else [the user info as a plain list of twelve values, the provider data list], read under
// one record lock so that a sign-in or sign-out on another thread cannot mix two users.
flutter::EncodableValue UserPayloadOf(const firebase::auth::User& user);
// The event of both auth streams: {"user": UserPayloadOf(user)}.
flutter::EncodableValue UserEventOf(const firebase::auth::User& user);

}  // namespace firebase_auth_windows
