/*
 * Translates around AuthError in both directions: the text a server sends becomes an error code,
 * and an error code becomes a readable sentence. MapServerError tries a table of exact texts first
 * and then a few looser rules, so the table and the order of those rules together decide the
 * result. AuthErrorMessage searches the other table by code. Both tables are constant and the
 * functions keep no state, so threads may call them at the same time without a lock.
 */
#include "firebase/auth/auth_error.h"

namespace firebase {
namespace auth {
namespace {

struct ErrorMessage {
  AuthError error;
  const char* message;
};

// Searched from the top by code, so order would matter only if a code were listed twice. Codes may
// share a text, as the invalid and the expired user token do. Some rows, such as
// kAuthErrorUserMismatch and kAuthErrorNoSignedInUser, are for codes MapServerError does not
// produce. kAuthErrorNone has no row, so success reads as an empty message.
constexpr ErrorMessage kMessages[] = {
    {kAuthErrorFailure, "An internal error has occurred."},
    {kAuthErrorInvalidCustomToken,
     "The custom token format is incorrect. Please check the documentation."},
    {kAuthErrorCustomTokenMismatch, "The custom token corresponds to a different audience."},
    {kAuthErrorInvalidCredential, "The supplied auth credential is malformed or has expired."},
    {kAuthErrorUserDisabled, "The user account has been disabled by an administrator."},
    {kAuthErrorAccountExistsWithDifferentCredentials,
     "An account already exists with the same email address but different sign-in credentials. "
     "Sign in using a provider associated with this email address."},
    {kAuthErrorOperationNotAllowed,
     "This operation is not allowed. You must enable this service in the console."},
    {kAuthErrorEmailAlreadyInUse, "The email address is already in use by another account."},
    {kAuthErrorRequiresRecentLogin,
     "This operation is sensitive and requires recent authentication. Log in again before "
     "retrying this request."},
    {kAuthErrorCredentialAlreadyInUse,
     "This credential is already associated with a different user account."},
    {kAuthErrorInvalidEmail, "The email address is badly formatted."},
    {kAuthErrorWrongPassword, "The password is invalid or the user does not have a password."},
    {kAuthErrorTooManyRequests,
     "We have blocked all requests from this device due to unusual activity. Try again later."},
    {kAuthErrorUserNotFound,
     "There is no user record corresponding to this identifier. The user may have been deleted."},
    {kAuthErrorProviderAlreadyLinked, "User has already been linked to the given provider."},
    {kAuthErrorNoSuchProvider, "User was not linked to an account with the given provider."},
    {kAuthErrorInvalidUserToken,
     "The user's credential is no longer valid. The user must sign in again."},
    {kAuthErrorUserTokenExpired,
     "The user's credential is no longer valid. The user must sign in again."},
    {kAuthErrorNetworkRequestFailed,
     "A network error (such as timeout, interrupted connection or unreachable host) has "
     "occurred."},
    {kAuthErrorInvalidApiKey,
     "Your API key is invalid, please check you have copied it correctly."},
    {kAuthErrorAppNotAuthorized,
     "This app is not authorized to use Firebase Authentication. Please verify that the correct "
     "package name and SHA-1 are configured in the Firebase Console."},
    {kAuthErrorUserMismatch,
     "The supplied credentials do not correspond to the previously signed in user"},
    {kAuthErrorWeakPassword, "The given password is invalid."},
    {kAuthErrorNoSignedInUser, "Please sign in before trying to get a token."},
    {kAuthErrorApiNotAvailable, "The API that you are calling is not available on desktop."},
    {kAuthErrorExpiredActionCode, "The out of band code has expired."},
    {kAuthErrorInvalidActionCode,
     "The out of band code is invalid. This can happen if the code is malformed, expired, or has "
     "already been used."},
    {kAuthErrorInvalidMessagePayload,
     "The email template corresponding to this action contains invalid characters in its "
     "message. Please fix by going to the Auth email templates section in the Firebase Console."},
    {kAuthErrorInvalidPhoneNumber,
     "The format of the phone number provided is incorrect. Please enter the phone number in a "
     "format that can be parsed into E.164 format. E.164 phone numbers are written in the format "
     "[+][country code][subscriber number including area code]."},
    {kAuthErrorMissingPhoneNumber,
     "To send verification codes, provide a phone number for the recipient."},
    {kAuthErrorInvalidRecipientEmail,
     "The email corresponding to this action failed to send as the provided recipient email "
     "address is invalid."},
    {kAuthErrorInvalidSender,
     "The email template corresponding to this action contains an invalid sender email or name. "
     "Please fix by going to the Auth email templates section in the Firebase Console."},
    {kAuthErrorInvalidVerificationCode,
     "The sms verification code used to create the phone auth credential is invalid. Please "
     "resend the verification code sms and be sure use the verification code provided by the "
     "user."},
    {kAuthErrorInvalidVerificationId,
     "The verification ID used to create the phone auth credential is invalid."},
    {kAuthErrorMissingVerificationCode,
     "The Phone Auth Credential was created with an empty sms verification Code"},
    {kAuthErrorMissingVerificationId,
     "The Phone Auth Credential was created with an empty verification ID"},
    {kAuthErrorMissingEmail, "An email address must be provided."},
    {kAuthErrorMissingPassword, "A password must be provided."},
    {kAuthErrorQuotaExceeded, "The project's quota for this operation has been exceeded."},
    {kAuthErrorSessionExpired,
     "The sms code has expired. Please re-send the verification code to try again."},
    {kAuthErrorInvalidProviderId,
     "The requested provider ID is invalid. You must enable this provider in the console."},
    {kAuthErrorMissingClientIdentifier, "This request is missing a reCAPTCHA token."},
    {kAuthErrorMissingMultiFactorSession,
     "The request is missing proof of first factor successful sign-in."},
    {kAuthErrorMissingMultiFactorInfo, "No second factor identifier is provided."},
    {kAuthErrorInvalidMultiFactorSession,
     "The request does not contain a valid proof of first factor successful sign-in."},
    {kAuthErrorMultiFactorInfoNotFound,
     "The user does not have a second factor matching the identifier provided."},
    {kAuthErrorAdminRestrictedOperation, "This operation is restricted to administrators only."},
    {kAuthErrorUnverifiedEmail, "This operation requires a verified email."},
    {kAuthErrorSecondFactorAlreadyEnrolled,
     "The second factor is already enrolled on this account."},
    {kAuthErrorMaximumSecondFactorCountExceeded,
     "The maximum allowed number of second factors on a user has been exceeded."},
    {kAuthErrorUnsupportedFirstFactor,
     "Enrolling a second factor or signing in with a multi-factor account requires sign-in with "
     "a supported first factor."},
    {kAuthErrorEmailChangeNeedsVerification,
     "Multi-factor users must always have a verified email."},
};

// Several texts may lead to one code, as USER_NOT_FOUND and EMAIL_NOT_FOUND do, so the server's
// text cannot be recovered from the error.
struct ServerText {
  const char* text;
  AuthError error;
};

// Matched case-sensitively, first match wins. The full provider text comes before its prefix so
// that only that exact message means "no such provider".
constexpr ServerText kServerTexts[] = {
    {"INVALID_CUSTOM_TOKEN", kAuthErrorInvalidCustomToken},
    {"CREDENTIAL_MISMATCH", kAuthErrorCustomTokenMismatch},
    {"INVALID_IDP_RESPONSE", kAuthErrorInvalidCredential},
    {"USER_DISABLED", kAuthErrorUserDisabled},
    {"OPERATION_NOT_ALLOWED", kAuthErrorOperationNotAllowed},
    {"PASSWORD_LOGIN_DISABLED", kAuthErrorOperationNotAllowed},
    {"EMAIL_EXISTS", kAuthErrorEmailAlreadyInUse},
    {"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", kAuthErrorRequiresRecentLogin},
    {"FEDERATED_USER_ID_ALREADY_LINKED", kAuthErrorCredentialAlreadyInUse},
    {"INVALID_EMAIL", kAuthErrorInvalidEmail},
    {"INVALID_PASSWORD", kAuthErrorWrongPassword},
    {"USER_NOT_FOUND", kAuthErrorUserNotFound},
    {"EMAIL_NOT_FOUND", kAuthErrorUserNotFound},
    {"INVALID_PROVIDER_ID : Provider Id is not supported.", kAuthErrorNoSuchProvider},
    {"INVALID_PROVIDER_ID", kAuthErrorInvalidProviderId},
    {"INVALID_ID_TOKEN", kAuthErrorInvalidUserToken},
    {"TOKEN_EXPIRED", kAuthErrorUserTokenExpired},
    {"<<Network Error>>", kAuthErrorNetworkRequestFailed},
    {"EXPIRED_OOB_CODE", kAuthErrorExpiredActionCode},
    {"INVALID_OOB_CODE", kAuthErrorInvalidActionCode},
    {"INVALID_MESSAGE_PAYLOAD", kAuthErrorInvalidMessagePayload},
    {"INVALID_PHONE_NUMBER", kAuthErrorInvalidPhoneNumber},
    {"MISSING_PHONE_NUMBER", kAuthErrorMissingPhoneNumber},
    {"INVALID_RECIPIENT_EMAIL", kAuthErrorInvalidRecipientEmail},
    {"INVALID_SENDER", kAuthErrorInvalidSender},
    {"INVALID_CODE", kAuthErrorInvalidVerificationCode},
    {"INVALID_SESSION_INFO", kAuthErrorInvalidVerificationId},
    {"MISSING_CODE", kAuthErrorMissingVerificationCode},
    {"MISSING_SESSION_INFO", kAuthErrorMissingVerificationId},
    {"MISSING_EMAIL", kAuthErrorMissingEmail},
    {"MISSING_PASSWORD", kAuthErrorMissingPassword},
    {"QUOTA_EXCEEDED", kAuthErrorQuotaExceeded},
    {"SESSION_EXPIRED", kAuthErrorSessionExpired},
    {"INVALID_APP_CREDENTIAL", kAuthErrorAppNotAuthorized},
    {"MISSING_CLIENT_IDENTIFIER", kAuthErrorMissingClientIdentifier},
    {"MISSING_MFA_PENDING_CREDENTIAL", kAuthErrorMissingMultiFactorSession},
    {"MISSING_MFA_ENROLLMENT_ID", kAuthErrorMissingMultiFactorInfo},
    {"INVALID_MFA_PENDING_CREDENTIAL", kAuthErrorInvalidMultiFactorSession},
    {"MFA_ENROLLMENT_NOT_FOUND", kAuthErrorMultiFactorInfoNotFound},
    {"ADMIN_ONLY_OPERATION", kAuthErrorAdminRestrictedOperation},
    {"UNVERIFIED_EMAIL", kAuthErrorUnverifiedEmail},
    {"SECOND_FACTOR_EXISTS", kAuthErrorSecondFactorAlreadyEnrolled},
    {"SECOND_FACTOR_LIMIT_EXCEEDED", kAuthErrorMaximumSecondFactorCountExceeded},
    {"UNSUPPORTED_FIRST_FACTOR", kAuthErrorUnsupportedFirstFactor},
    {"EMAIL_CHANGE_NEEDS_VERIFICATION", kAuthErrorEmailChangeNeedsVerification},
};

// Writes *error only on a match and leaves it untouched otherwise, so a caller may read it only
// after true. An empty text matches no row.
bool LookUpServerText(const std::string& text, AuthError* error) {
  for (const ServerText& row : kServerTexts) {
    // Compares the whole text with the whole row: "INVALID_EMAIL" matches but "INVALID_EMAIL : x"
    // does not, which is why MapServerError searches again with the first word.
    if (text == row.text) {
      *error = row.error;
      return true;
    }
  }
  return false;
}

}  // namespace

// Takes a plain int, so a value outside the enum simply finds no row. The result points to static
// text: it is never null, must not be freed and stays valid after the call.
const char* AuthErrorMessage(int error) {
  for (const ErrorMessage& row : kMessages) {
    if (row.error == error) return row.message;
  }
  // Empty rather than null, so FailPromise can pass the result straight on for kAuthErrorNone and
  // for codes without a row.
  return "";
}

// Goes from the most exact test to the loosest, and the first that applies wins: "EMAIL_EXISTS"
// with reason "ipRefererBlocked" gives kAuthErrorEmailAlreadyInUse, because the table comes before
// the reason. With an empty message only the reason "ipRefererBlocked" still gives a specific
// code. kAuthErrorNone is never returned, so call this only for a response already known to have
// failed.
AuthError MapServerError(const std::string& message, const std::string& reason) {
  AuthError error;
  // The whole message must be tried before it is cut at a space, because two rows contain spaces
  // themselves. "<<Network Error>>" would be cut to "<<Network" and match nothing, and the long
  // provider text would be cut to "INVALID_PROVIDER_ID" and give a different code.
  if (LookUpServerText(message, &error)) return error;
  // "CODE : explanation" and "CODE explanation" name the code before the first space.
  size_t space = message.find(' ');
  // In "INVALID_PROVIDER_ID : bad value" the first space is at index 19, so characters 0 to 18 are
  // looked up and give kAuthErrorInvalidProviderId. Without a space the first word is the whole
  // message, which has already failed, so no second search is made.
  if (space != std::string::npos && LookUpServerText(message.substr(0, space), &error)) {
    return error;
  }
  // A substring search, so this code counts wherever it stands in the message. It is reached only
  // when neither the message nor its first word is in the table.
  if (message.find("TOO_MANY_ATTEMPTS_TRY_LATER") != std::string::npos) {
    return kAuthErrorTooManyRequests;
  }
  // Both parts are required: "Bad Request" with another reason goes on to the tests below.
  if (message == "Bad Request" && reason == "keyInvalid") return kAuthErrorInvalidApiKey;
  // The reason alone decides here, so it also outranks a WEAK_PASSWORD text in the message.
  if (reason == "ipRefererBlocked") return kAuthErrorAppNotAuthorized;
  // No row of kServerTexts holds this code, so "WEAK_PASSWORD" alone and "WEAK_PASSWORD : too
  // short" are both caught here.
  if (message.find("WEAK_PASSWORD") != std::string::npos) return kAuthErrorWeakPassword;
  // A server code without a row or rule ends here and shows as a general failure.
  return kAuthErrorFailure;
}

}  // namespace auth
}  // namespace firebase
