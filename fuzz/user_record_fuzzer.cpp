// The persisted user record as read back from the Credential Manager: a record that decodes
// encodes to one that decodes again; anything else is refused with a warning.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "persistence.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  firebase::auth::UserData user;
  std::vector<firebase::auth::UserInfoInterfaceImpl> infos;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!firebase::auth::DecodeUserRecord(bytes, &user, &infos)) return 0;
  std::string saved = firebase::auth::EncodeUserRecord(user, infos);
  firebase::auth::UserData reloaded_user;
  std::vector<firebase::auth::UserInfoInterfaceImpl> reloaded_infos;
  if (!firebase::auth::DecodeUserRecord(saved, &reloaded_user, &reloaded_infos) ||
      reloaded_infos.size() != infos.size()) {
    std::abort();
  }
  return 0;
}
