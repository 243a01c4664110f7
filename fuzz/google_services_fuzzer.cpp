// The Google services file (google-services-desktop.json / google-services.json) read into app
// options.
#include <cstdint>
#include <string>

#include "firebase/app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  firebase::AppOptions options;
  options.LoadFromJsonConfig(text.c_str());
  return 0;
}
