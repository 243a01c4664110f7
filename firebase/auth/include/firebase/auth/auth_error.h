// The error codes of every Auth operation, their messages, and the mapping of the identity
// service's error texts onto them. Pure functions over constant tables; callable from any thread.
#pragma once

#include <string>

namespace firebase {
namespace auth {

enum AuthError {
  kAuthErrorUnsupportedOnPlatform = -1,
  kAuthErrorNone = 0,
  kAuthErrorFailure = 1,
  kAuthErrorInvalidCustomToken = 2,
  kAuthErrorCustomTokenMismatch = 3,
  kAuthErrorInvalidCredential = 4,
  kAuthErrorUserDisabled = 5,
  kAuthErrorAccountExistsWithDifferentCredentials = 6,
  kAuthErrorOperationNotAllowed = 7,
  kAuthErrorEmailAlreadyInUse = 8,
  kAuthErrorRequiresRecentLogin = 9,
  kAuthErrorCredentialAlreadyInUse = 10,
  kAuthErrorInvalidEmail = 11,
  kAuthErrorWrongPassword = 12,
  kAuthErrorTooManyRequests = 13,
  kAuthErrorUserNotFound = 14,
  kAuthErrorProviderAlreadyLinked = 15,
  kAuthErrorNoSuchProvider = 16,
  kAuthErrorInvalidUserToken = 17,
  kAuthErrorUserTokenExpired = 18,
  kAuthErrorNetworkRequestFailed = 19,
  kAuthErrorInvalidApiKey = 20,
  kAuthErrorAppNotAuthorized = 21,
  kAuthErrorUserMismatch = 22,
  kAuthErrorWeakPassword = 23,
  kAuthErrorNoSignedInUser = 24,
  kAuthErrorApiNotAvailable = 25,
  kAuthErrorExpiredActionCode = 26,
  kAuthErrorInvalidActionCode = 27,
  kAuthErrorInvalidMessagePayload = 28,
  kAuthErrorInvalidPhoneNumber = 29,
  kAuthErrorMissingPhoneNumber = 30,
  kAuthErrorInvalidRecipientEmail = 31,
  kAuthErrorInvalidSender = 32,
  kAuthErrorInvalidVerificationCode = 33,
  kAuthErrorInvalidVerificationId = 34,
  kAuthErrorMissingVerificationCode = 35,
  kAuthErrorMissingVerificationId = 36,
  kAuthErrorMissingEmail = 37,
  kAuthErrorMissingPassword = 38,
  kAuthErrorQuotaExceeded = 39,
  kAuthErrorSessionExpired = 41,
  kAuthErrorInvalidAppCredential = 45,
  kAuthErrorMissingAppCredential = 46,
  kAuthErrorInvalidContinueUri = 48,
  kAuthErrorMissingContinueUri = 49,
  kAuthErrorUnauthorizedDomain = 54,
  kAuthErrorCancelled = 58,
  kAuthErrorInvalidProviderId = 59,
  kAuthErrorTenantIdMismatch = 62,
  kAuthErrorUnsupportedTenantOperation = 63,
  kAuthErrorMissingClientIdentifier = 68,
  kAuthErrorMissingMultiFactorSession = 69,
  kAuthErrorMissingMultiFactorInfo = 70,
  kAuthErrorInvalidMultiFactorSession = 71,
  kAuthErrorMultiFactorInfoNotFound = 72,
  kAuthErrorAdminRestrictedOperation = 73,
  kAuthErrorUnverifiedEmail = 74,
  kAuthErrorSecondFactorAlreadyEnrolled = 75,
  kAuthErrorMaximumSecondFactorCountExceeded = 76,
  kAuthErrorUnsupportedFirstFactor = 77,
  kAuthErrorEmailChangeNeedsVerification = 78,
};

// The user-facing message of a code; empty for success, for the codes only the plug-in knows,
// for kAuthErrorUnsupportedOnPlatform (whose operations pass their own) and for unknown codes.
const char* AuthErrorMessage(int error);

// The code of a failed reply from the service's error message and the reason of its first error
// detail (empty when there is none). Falls back to kAuthErrorFailure.
AuthError MapServerError(const std::string& message, const std::string& reason);

}  // namespace auth
}  // namespace firebase
