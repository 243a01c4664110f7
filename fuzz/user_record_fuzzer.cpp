// The persisted user record as read back from the Credential Manager: a record that decodes
// encodes to one that decodes again to the same user, field by field; anything else is refused
// with a warning.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "persistence.h"

namespace {

auto fieldsOf(const firebase::auth::UserData& user) {
  return std::tie(user.uid, user.email, user.display_name, user.photo_url, user.provider_id,
                  user.phone_number, user.is_anonymous, user.is_email_verified, user.id_token,
                  user.refresh_token, user.access_token, user.access_token_expiration_date,
                  user.has_email_password_credential, user.last_sign_in_timestamp,
                  user.creation_timestamp);
}

auto fieldsOf(const firebase::auth::UserInfoInterfaceImpl& info) {
  return std::make_tuple(info.uid(), info.email(), info.display_name(), info.photo_url(),
                         info.provider_id(), info.phone_number());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  firebase::auth::UserData user;
  std::vector<firebase::auth::UserInfoInterfaceImpl> infos;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (!firebase::auth::DecodeUserRecord(bytes, &user, &infos)) return 0;
  std::string saved = firebase::auth::EncodeUserRecord(user, infos);
  firebase::auth::UserData reloaded_user;
  std::vector<firebase::auth::UserInfoInterfaceImpl> reloaded_infos;
  if (!firebase::auth::DecodeUserRecord(saved, &reloaded_user, &reloaded_infos) ||
      fieldsOf(reloaded_user) != fieldsOf(user) || reloaded_infos.size() != infos.size()) {
    std::abort();
  }
  for (size_t i = 0; i < infos.size(); ++i) {
    if (fieldsOf(reloaded_infos[i]) != fieldsOf(infos[i])) std::abort();
  }
  return 0;
}
