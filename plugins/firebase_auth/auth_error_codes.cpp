/*
 * Turns the numeric errors of the C++ Auth client into the string codes and FlutterError objects
 * that are sent to Dart. A dense table is indexed by the error number less its first value, so a
 * lookup is one subtraction and one array read. Numbers outside the table and entries left null
 * both end in the same fallback code. AuthFutureError joins the code with the message of a
 * completed future, which is how failed operations are reported.
 */
#include "firebase_auth/auth_error_codes.h"

#include <string>

namespace firebase_auth_windows {
namespace {

// Offset between an error number and its index in kCodes. It must change together with the first
// entry of the table, or each lookup would shift to a neighbour's code.
constexpr int kFirstCodedError = 2;
constexpr char kUnknownError[] = "unknown-error";

// AuthError values 2 to 68 in order; null where a value has no code of its own.
constexpr const char* kCodes[] = {
    "invalid-custom-token",                       // 2
    "custom-token-mismatch",                      // 3
    "invalid-credential",                         // 4
    "user-disabled",                              // 5
    "account-exists-with-different-credentials",  // 6
    "operation-not-allowed",                      // 7
    "email-already-in-use",                       // 8
    "requires-recent-login",                      // 9
    "credential-already-in-use",                  // 10
    "invalid-email",                              // 11
    "wrong-password",                             // 12
    "too-many-requests",                          // 13
    "user-not-found",                             // 14
    "provider-already-linked",                    // 15
    "no-such-provider",                           // 16
    "invalid-user-token",                         // 17
    "user-token-expired",                         // 18
    "network-request-failed",                     // 19
    "invalid-api-key",                            // 20
    "app-not-authorized",                         // 21
    "user-mismatch",                              // 22
    "weak-password",                              // 23
    "no-signed-in-user",                          // 24
    nullptr,                                      // 25 api not available
    "expired-action-code",                        // 26
    "invalid-action-code",                        // 27
    "invalid-message-payload",                    // 28
    "invalid-phone-number",                       // 29
    "missing-phone-number",                       // 30
    "invalid-recipient-email",                    // 31
    "invalid-sender",                             // 32
    "invalid-verification-code",                  // 33
    "invalid-verification-id",                    // 34
    "missing-verification-code",                  // 35
    "missing-verification-id",                    // 36
    "missing-email",                              // 37
    nullptr,                                      // 38 missing password
    "quota-exceeded",                             // 39
    nullptr,                                      // 40
    "session-expired",                            // 41
    nullptr,                                      // 42
    nullptr,                                      // 43
    nullptr,                                      // 44
    "invalid-app-credential",                     // 45
    "missing-app-credential",                     // 46
    nullptr,                                      // 47
    "invalid-continue-uri",                       // 48
    "missing-continue-uri",                       // 49
    nullptr,                                      // 50
    nullptr,                                      // 51
    nullptr,                                      // 52
    nullptr,                                      // 53
    "unauthorized-domain",                        // 54
    nullptr,                                      // 55
    nullptr,                                      // 56
    nullptr,                                      // 57
    "cancelled",                                  // 58
    nullptr,                                      // 59 invalid provider id
    nullptr,                                      // 60
    nullptr,                                      // 61
    "tenant-id-mismatch",                         // 62
    "unsupported-tenant-operation",               // 63
    nullptr,                                      // 64
    nullptr,                                      // 65
    nullptr,                                      // 66
    nullptr,                                      // 67
    "missing-client-identifier",                  // 68
};
// Catches an entry added or dropped by accident: 68 - 2 + 1 = 67. Only the count is checked, so
// two swapped entries would still compile.
static_assert(sizeof(kCodes) / sizeof(kCodes[0]) == 67, "one entry per value from 2 to 68");

}  // namespace

// Returns a string constant, which callers may keep and must not free. For example, 17 reads
// kCodes[15] and gives "invalid-user-token", while 25 finds null at kCodes[23] and gives
// "unknown-error".
const char* AuthErrorCode(int error) {
  // The bounds test must come before the subscript, since error can be any int: 0, 1 and negative
  // values fail the first half, and 69 (2 + 67) is the lowest to fail the second.
  if (error < kFirstCodedError || error >= kFirstCodedError + 67) return kUnknownError;
  const char* code = kCodes[error - kFirstCodedError];
  return code != nullptr ? code : kUnknownError;
}

// Meant for a future that completed with a non-zero error; an error of 0 would also come out as
// "unknown-error". The client's message is passed on unchanged, so it can still tell apart errors
// that share the fallback code.
pigeon::FlutterError AuthFutureError(const firebase::FutureBase& future) {
  return pigeon::FlutterError(AuthErrorCode(future.error()), future.error_message());
}

}  // namespace firebase_auth_windows
