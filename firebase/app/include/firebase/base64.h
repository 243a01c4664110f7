// Base64 with the standard alphabet (…+/) or the URL-safe one (…-_).
#pragma once

#include <string>

namespace firebase {

// Output length before padding is removed: 4 × ceil(n / 3).
std::string Base64Encode(const std::string& input);         // standard, no padding
std::string Base64EncodeUrlSafe(const std::string& input);  // URL-safe, no padding
std::string Base64EncodeUrlSafeWithPadding(const std::string& input);
std::string Base64EncodeWithPadding(const std::string& input);  // standard, padded

// Accepts both alphabets, even mixed, with or without trailing "=". Fails (false, empty output)
// when the length modulo 4 is 1, a character is outside the alphabets, "=" stands before the
// last group, or the unused bits of the last group are not zero.
bool Base64Decode(const std::string& input, std::string* output);

}  // namespace firebase
