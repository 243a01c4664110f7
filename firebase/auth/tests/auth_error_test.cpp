#include "firebase/auth/auth_error.h"

#include <gtest/gtest.h>

namespace {

using namespace firebase::auth;

struct MappingCase {
  const char* message;
  const char* reason;
  AuthError expected;
};

TEST(MapServerErrorTest, EveryRule) {
  const MappingCase cases[] = {
      // Rule 1: the whole message is a known text.
      {"EMAIL_NOT_FOUND", "", kAuthErrorUserNotFound},
      {"EMAIL_EXISTS", "", kAuthErrorEmailAlreadyInUse},
      {"INVALID_APP_CREDENTIAL", "", kAuthErrorAppNotAuthorized},
      {"<<Network Error>>", "", kAuthErrorNetworkRequestFailed},
      {"PASSWORD_LOGIN_DISABLED", "", kAuthErrorOperationNotAllowed},
      {"EMAIL_CHANGE_NEEDS_VERIFICATION", "", kAuthErrorEmailChangeNeedsVerification},
      // The two provider rows: only the full text means "no such provider".
      {"INVALID_PROVIDER_ID : Provider Id is not supported.", "", kAuthErrorNoSuchProvider},
      {"INVALID_PROVIDER_ID", "", kAuthErrorInvalidProviderId},
      {"INVALID_PROVIDER_ID : something else", "", kAuthErrorInvalidProviderId},
      // Rule 2: the part before the first space.
      {"USER_DISABLED : The user account has been disabled.", "", kAuthErrorUserDisabled},
      {"INVALID_EMAIL x", "keyInvalid", kAuthErrorInvalidEmail},
      // Matching is case-sensitive and whole-word.
      {"email_not_found", "", kAuthErrorFailure},
      {"EMAIL_NOT_FOUNDX", "", kAuthErrorFailure},
      {" EMAIL_NOT_FOUND", "", kAuthErrorFailure},
      // Rule 3: too many attempts anywhere, at 27 characters or more.
      {"TOO_MANY_ATTEMPTS_TRY_LATER", "", kAuthErrorTooManyRequests},
      {"TOO_MANY_ATTEMPTS_TRY_LATER : Too many unsuccessful attempts.", "",
       kAuthErrorTooManyRequests},
      {"prefix TOO_MANY_ATTEMPTS_TRY_LATER", "", kAuthErrorTooManyRequests},
      {"TOO_MANY_ATTEMPTS_TRY_LATE", "", kAuthErrorFailure},
      // Rule 4: a bad key.
      {"Bad Request", "keyInvalid", kAuthErrorInvalidApiKey},
      {"Bad Request", "other", kAuthErrorFailure},
      {"Bad Request", "", kAuthErrorFailure},
      {"Bad request", "keyInvalid", kAuthErrorFailure},
      // Rule 5: the referer is blocked, whatever the message.
      {"anything at all", "ipRefererBlocked", kAuthErrorAppNotAuthorized},
      {"Bad Request", "ipRefererBlocked", kAuthErrorAppNotAuthorized},
      // A known text still wins over the reason.
      {"EMAIL_EXISTS", "ipRefererBlocked", kAuthErrorEmailAlreadyInUse},
      // Rule 6: a weak password anywhere, at 13 characters or more.
      {"WEAK_PASSWORD", "", kAuthErrorWeakPassword},
      {"WEAK_PASSWORD : Password should be at least 6 characters", "", kAuthErrorWeakPassword},
      {"WEAK_PASSWOR", "", kAuthErrorFailure},
      // Rule 7: everything else.
      {"", "", kAuthErrorFailure},
      {"SOMETHING_NEW", "", kAuthErrorFailure},
  };
  for (const MappingCase& c : cases) {
    EXPECT_EQ(MapServerError(c.message, c.reason), c.expected)
        << "message \"" << c.message << "\", reason \"" << c.reason << "\"";
  }
}

TEST(AuthErrorMessageTest, MessagesOfTheTable) {
  EXPECT_STREQ(AuthErrorMessage(kAuthErrorNone), "");
  EXPECT_STREQ(AuthErrorMessage(kAuthErrorFailure), "An internal error has occurred.");
  EXPECT_STREQ(AuthErrorMessage(kAuthErrorUserNotFound),
               "There is no user record corresponding to this identifier. The user may have been "
               "deleted.");
  EXPECT_STREQ(AuthErrorMessage(kAuthErrorUserMismatch),
               "The supplied credentials do not correspond to the previously signed in user");
  EXPECT_STREQ(AuthErrorMessage(kAuthErrorNoSignedInUser),
               "Please sign in before trying to get a token.");
  EXPECT_STREQ(AuthErrorMessage(kAuthErrorEmailChangeNeedsVerification),
               "Multi-factor users must always have a verified email.");
  // The two token errors share their message.
  EXPECT_STREQ(AuthErrorMessage(kAuthErrorInvalidUserToken),
               AuthErrorMessage(kAuthErrorUserTokenExpired));
  // Values that only the plug-in knows, the unsupported marker and unknown values have none.
  for (int code : {-1, 40, 45, 46, 48, 49, 54, 58, 62, 63, 79, 1000}) {
    EXPECT_STREQ(AuthErrorMessage(code), "") << code;
  }
  // Every value the client or server can produce, 1 to 39, 41, 59 and 68 to 78, has one.
  for (int code = 1; code <= 78; ++code) {
    bool has_message = (code <= 39) || code == 41 || code == 59 || code >= 68;
    EXPECT_EQ(AuthErrorMessage(code)[0] != '\0', has_message) << code;
  }
}

}  // namespace
