#include "firebase/base64.h"

#include <cstdint>

namespace firebase {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(const std::string& input, const char* alphabet, bool keep_padding) {
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
  out.reserve((input.size() + 2) / 3 * 4);
  for (size_t i = 0; i < input.size(); i += 3) {
    uint32_t group = static_cast<uint8_t>(input[i]) << 16;
    if (i + 1 < input.size()) group |= static_cast<uint8_t>(input[i + 1]) << 8;
    if (i + 2 < input.size()) group |= static_cast<uint8_t>(input[i + 2]);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    // A missing byte leaves zero bits in the group and '=' in its place. The single byte "A" (65)
    // makes the group 0x410000, whose first two sextets are both 16, so the text is "QQ==".
    out += i + 1 < input.size() ? alphabet[(group >> 6) & 63] : '=';
    out += i + 2 < input.size() ? alphabet[group & 63] : '=';
  }
  if (!keep_padding) {
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  return out;
}

int sextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

std::string Base64Encode(const std::string& input) { return encode(input, kStandard, false); }
std::string Base64EncodeUrlSafe(const std::string& input) { return encode(input, kUrlSafe, false); }
std::string Base64EncodeUrlSafeWithPadding(const std::string& input) {
  return encode(input, kUrlSafe, true);
}
std::string Base64EncodeWithPadding(const std::string& input) {
  return encode(input, kStandard, true);
}

bool Base64Decode(const std::string& input, std::string* output) {
  output->clear();
  // Trailing padding may fill the last group, and no more; "=" anywhere before it is an error.
  size_t data_length = input.find_last_not_of('=') + 1;  // 0 when all is padding
  if (input.find('=') < data_length) return false;
  if (input.size() - data_length > (4 - data_length % 4) % 4) return false;
  // One character beyond a multiple of four carries 6 bits, too few for a byte.
  if (data_length % 4 == 1) return false;
  std::string decoded;
  decoded.reserve(data_length * 3 / 4);
  uint32_t bits = 0;
  int bit_count = 0;
  for (size_t i = 0; i < data_length; ++i) {
    int sextet = sextetOf(input[i]);
    if (sextet < 0) return false;
    // Older bits may fall off the top of the 32; they were already written out, and fewer than 8
    // wait between rounds.
    bits = (bits << 6) | static_cast<uint32_t>(sextet);
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      decoded.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
    }
  }
  // The bits left over in a partial group must be zero.
  if ((bits & ((1u << bit_count) - 1)) != 0) return false;
  *output = std::move(decoded);
  return true;
}

}  // namespace firebase
