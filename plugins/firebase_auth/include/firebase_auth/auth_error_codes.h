// The channel error codes of the Auth client's errors.
#pragma once

#include <string>

#include "firebase/future.h"
#include "firebase_core/pigeon_support.h"

namespace firebase_auth_windows {

// The short lower-case code of an AuthError value ("wrong-password" for 12); "unknown-error" for
// every value without its own code, including 0, 1, negative values and values above 68.
const char* AuthErrorCode(int error);

// The reply of a failed client future: the code of its error, its message, null details.
pigeon::FlutterError AuthFutureError(const firebase::FutureBase& future);

}  // namespace firebase_auth_windows
