// The text form of binary data in the user-data store: "#" + base64 is written and read; "$" +
// hexadecimal is only read, for texts stored in that older form.
#include "firebase/base64.h"
#include "firebase/secure/user_secure_manager.h"

namespace firebase {
namespace secure {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool hexToBinary(const std::string& digits, std::string* binary) {
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    int high = hexDigit(digits[i]);
    int low = hexDigit(digits[i + 1]);
    if (high < 0 || low < 0) return false;
    binary->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

}  // namespace

std::string UserSecureManager::BinaryToAscii(const std::string& binary) {
  return "#" + Base64Encode(binary);
}

bool UserSecureManager::AsciiToBinary(const std::string& text, std::string* binary) {
  binary->clear();
  bool ok = false;
  if (!text.empty() && text[0] == '#') {
    ok = Base64Decode(text.substr(1), binary);
  } else if (!text.empty() && text[0] == '$' && text.size() % 2 == 1) {
    ok = hexToBinary(text.substr(1), binary);
  }
  if (!ok) binary->clear();
  return ok;
}

}  // namespace secure
}  // namespace firebase
