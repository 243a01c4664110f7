#include "persistence.h"

#include <flatbuffers/flatbuffers.h>

#include "auth_data.h"
#include "firebase/app.h"
#include "firebase/log.h"
#include "firebase/semaphore.h"
#include "firebase/secure/user_secure_windows_internal.h"
#include "persistent_user_data_generated.h"

namespace firebase {
namespace auth {
namespace {

constexpr char kDomain[] = "auth";

std::string Text(const flatbuffers::String* text) { return text ? text->str() : std::string(); }

// The notification that ends the initial state, on the Auth's scheduler so that listeners hear of
// the restored user on the thread that runs every other operation. The destructing mutex is not
// held while listeners run: the storage thread takes it (in RestoreUser) while it holds the
// store's locks, and the persistence listener takes those locks when it saves, so holding it here
// would close a lock cycle. Tear-down joins this worker before the state goes.
void ScheduleInitialNotification(AuthData* auth_data) {
  auth_data->auth_impl->scheduler.Schedule([auth_data] {
    {
      MutexLock lock(auth_data->destructing_mutex);
      if (auth_data->destructing) return;
    }
    NotifyAuthStateListeners(auth_data);
    NotifyIdTokenListeners(auth_data);
  });
}

void RestoreUser(AuthData* auth_data, const Future<std::string>& loaded) {
  MutexLock lock(auth_data->destructing_mutex);
  if (auth_data->destructing) return;
  if (loaded.error() != 0) {
    LogDebug("%s", loaded.error_message().c_str());
  } else if (loaded.result() != nullptr && !loaded.result()->empty()) {
    std::string bytes;
    UserData user;
    std::vector<UserInfoInterfaceImpl> infos;
    if (!secure::UserSecureManager::AsciiToBinary(*loaded.result(), &bytes)) {
      LogWarning("Auth: Error decoding persistent user data.");
    } else if (DecodeUserRecord(bytes, &user, &infos)) {
      UserDataLock user_lock(auth_data);
      ResetUser(auth_data, user_lock, user);
      SetUserInfos(auth_data, user_lock, std::move(infos));
    }
  }
  ScheduleInitialNotification(auth_data);
}

}  // namespace

std::string PersistenceServiceName(const App& app) {
  const std::string& package = app.options().package_name;
  const std::string& project = app.options().project_id;
  if (package.empty()) return project;
  if (project.empty()) return package;
  return package + "." + project;
}

std::string EncodeUserRecord(const UserData& user,
                             const std::vector<UserInfoInterfaceImpl>& infos) {
  flatbuffers::FlatBufferBuilder builder;
  std::vector<flatbuffers::Offset<fbs::UserProviderData>> providers;
  for (const UserInfoInterfaceImpl& info : infos) {
    providers.push_back(fbs::CreateUserProviderDataDirect(
        builder, info.uid().c_str(), info.email().c_str(), info.display_name().c_str(),
        info.photo_url().c_str(), info.provider_id().c_str(), info.phone_number().c_str()));
  }
  builder.Finish(fbs::CreatePersistentUserDataDirect(
      builder, user.uid.c_str(), user.email.c_str(), user.display_name.c_str(),
      user.photo_url.c_str(), user.provider_id.c_str(), user.phone_number.c_str(),
      user.is_anonymous, user.is_email_verified, user.id_token.c_str(), user.refresh_token.c_str(),
      user.access_token.c_str(), user.access_token_expiration_date,
      user.has_email_password_credential, user.last_sign_in_timestamp, user.creation_timestamp,
      &providers));
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize());
}

bool DecodeUserRecord(const std::string& bytes, UserData* user,
                      std::vector<UserInfoInterfaceImpl>* infos) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  flatbuffers::Verifier verifier(data, bytes.size(), 64, 1000000);
  if (bytes.size() <= sizeof(flatbuffers::uoffset_t) ||
      !verifier.VerifyBuffer<fbs::PersistentUserData>(nullptr)) {
    LogWarning("Auth: Error verifying persistent user data.");
    return false;
  }
  const fbs::PersistentUserData* record = flatbuffers::GetRoot<fbs::PersistentUserData>(data);
  // A record without a user, or with a negative expiry, is not one this client wrote.
  if (record == nullptr || Text(record->uid()).empty() ||
      record->access_token_expiration_date() < 0) {
    LogWarning("Auth: Error reading persistent user data.");
    return false;
  }
  user->uid = Text(record->uid());
  user->email = Text(record->email());
  user->display_name = Text(record->display_name());
  user->photo_url = Text(record->photo_url());
  user->provider_id = Text(record->provider_id());
  user->phone_number = Text(record->phone_number());
  user->is_anonymous = record->is_anonymous();
  user->is_email_verified = record->is_email_verified();
  user->id_token = Text(record->id_token());
  user->refresh_token = Text(record->refresh_token());
  user->access_token = Text(record->access_token());
  user->access_token_expiration_date = record->access_token_expiration_date();
  user->has_email_password_credential = record->has_email_password_credential();
  user->last_sign_in_timestamp = record->last_sign_in_timestamp();
  user->creation_timestamp = record->creation_timestamp();
  infos->clear();
  if (record->provider_data() != nullptr) {
    for (const fbs::UserProviderData* entry : *record->provider_data()) {
      infos->emplace_back(Text(entry->uid()), Text(entry->email()), Text(entry->display_name()),
                          Text(entry->photo_url()), Text(entry->provider_id()),
                          Text(entry->phone_number()));
    }
  }
  return true;
}

UserDataPersist::UserDataPersist(const std::string& service_name, const std::string& app_name)
    : app_name_(app_name),
      manager_(std::make_unique<secure::UserSecureManager>(
          std::make_unique<secure::UserSecureWindowsInternal>(kDomain, service_name))) {}

UserDataPersist::~UserDataPersist() {
  Future<void> last_write;
  {
    MutexLock lock(write_mutex_);
    last_write = last_write_;
  }
  auto written = std::make_shared<Semaphore>();
  last_write.AddOnCompletion([written](const FutureBase&) { written->Post(); });
  if (last_write.status() == kFutureStatusPending) written->Wait();
  manager_.reset();
}

void UserDataPersist::OnAuthStateChanged(Auth* auth) {
  if (auth->auth_data() != nullptr) SaveCurrentUser(auth->auth_data());
}

void UserDataPersist::SaveCurrentUser(AuthData* auth_data) {
  // Reading the record and queueing its write under one hold of write_mutex_ keeps the writes in
  // the order of the states they record: a save from the scheduler thread cannot overtake the
  // delete of a sign-out on another thread and bring the stored user back.
  MutexLock lock(write_mutex_);
  std::string record;
  {
    UserDataLock user_lock(auth_data);
    if (user_lock.user() != nullptr) {
      record = EncodeUserRecord(*user_lock.user(), auth_data->user_infos);
    }
  }
  last_write_ = record.empty() ? manager_->DeleteUserData(app_name_)
                               : manager_->SaveUserData(
                                     app_name_, secure::UserSecureManager::BinaryToAscii(record));
}

void UserDataPersist::LoadUserData(AuthData* auth_data) {
  manager_->LoadUserData(app_name_).OnCompletion(
      [auth_data](const Future<std::string>& loaded) { RestoreUser(auth_data, loaded); });
}

}  // namespace auth
}  // namespace firebase
