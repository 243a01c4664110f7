// The text encodings of stored user data ("#" + base64, "$" + hexadecimal): what decodes encodes
// back to text that decodes to the same bytes; anything else is refused with empty output.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "firebase/secure/user_secure_manager.h"

using firebase::secure::UserSecureManager;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string binary;
  if (!UserSecureManager::AsciiToBinary(text, &binary)) {
    if (!binary.empty()) std::abort();
    return 0;
  }
  std::string again;
  if (!UserSecureManager::AsciiToBinary(UserSecureManager::BinaryToAscii(binary), &again) ||
      again != binary) {
    std::abort();
  }
  return 0;
}
