// The Remote Config store file ("remote_config_data") as it may lie on disk after a crash, a
// foreign write or a bit flip: any bytes load as some layers, which save and load back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "internal/layered_configs.h"

using firebase::remote_config::internal::DeserializeLayeredConfigs;
using firebase::remote_config::internal::LayeredConfigs;
using firebase::remote_config::internal::SerializeLayeredConfigs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LayeredConfigs loaded = DeserializeLayeredConfigs(data, size);
  std::string saved = SerializeLayeredConfigs(loaded);
  LayeredConfigs reloaded =
      DeserializeLayeredConfigs(reinterpret_cast<const uint8_t*>(saved.data()), saved.size());
  if (!(reloaded == loaded)) std::abort();
  return 0;
}
