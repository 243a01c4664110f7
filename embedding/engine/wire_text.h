// Text helpers of the bridge protocol: JSON string literals and standard base64.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// A JSON string literal (with quotes) for UTF-8 text; control characters are escaped.
std::string JsonQuote(const std::string& text);

// Standard alphabet, with padding.
std::string Base64Encode(const uint8_t* data, size_t size);
// False for text that is no standard base64 (padding optional).
bool Base64Decode(const std::string& text, std::vector<uint8_t>* out);

}  // namespace engine
