// Base64 text from outside (tokens' parts, stored data, the bridge's payloads): the client's and
// the bridge's decoders either refuse the text or give bytes that encode back to text that
// decodes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "firebase/base64.h"
#include "wire_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  std::string decoded;
  if (firebase::Base64Decode(text, &decoded)) {
    std::string again;
    for (const std::string& encoded :
         {firebase::Base64Encode(decoded), firebase::Base64EncodeUrlSafe(decoded),
          firebase::Base64EncodeWithPadding(decoded),
          firebase::Base64EncodeUrlSafeWithPadding(decoded)}) {
      if (!firebase::Base64Decode(encoded, &again) || again != decoded) std::abort();
    }
  } else if (!decoded.empty()) {
    std::abort();
  }

  std::vector<uint8_t> bytes;
  if (engine::Base64Decode(text, &bytes)) {
    std::vector<uint8_t> again;
    if (!engine::Base64Decode(engine::Base64Encode(bytes.data(), bytes.size()), &again) ||
        again != bytes) {
      std::abort();
    }
  }
  return 0;
}
