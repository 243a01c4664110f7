#include "persistence.h"

#include <flatbuffers/flatbuffers.h>

#include "auth_data.h"
#include "firebase/app.h"
#include "firebase/log.h"
#include "firebase/secure/user_secure_windows_internal.h"
#include "firebase/semaphore.h"
#include "persistent_user_data_generated.h"

namespace firebase {
namespace auth {
namespace {

constexpr char kDomain[] = "auth";

std::string Text(const flatbuffers::String* text) { return text ? text->str() : std::string(); }

// The notification that announces the initial user, on the Auth's scheduler so that listeners
// hear of the restored user on the thread that runs every other operation, in order with them. The
// destructing mutex is not held while listeners run: the storage thread takes it (in RestoreUser)
// while it holds the store's locks, and the persistence listener takes those locks when it saves,
// so holding it here would close a lock cycle. Tear-down joins this worker before the state goes.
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
      // A sign-in or sign-out made while the load ran is newer than the stored user and stays;
      // the initial notification below then stores it, or removes the stored user.
      if (!auth_data->initial_user.decided()) {
        ResetUser(auth_data, user_lock, user);
        SetUserInfos(auth_data, user_lock, std::move(infos));
      }
    }
  }
  {
    // The initial user is known now; callers waiting for it need not wait for its announcement.
    UserDataLock user_lock(auth_data);
    auth_data->initial_user.Decide();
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
  // Texts are stored with their length, so that one holding a NUL character (which a profile
  // from the service may) comes back whole rather than cut short.
  auto text = [&builder](const std::string& value) { return builder.CreateString(value); };
  std::vector<flatbuffers::Offset<fbs::UserProviderData>> providers;
  for (const UserInfoInterfaceImpl& info : infos) {
    providers.push_back(fbs::CreateUserProviderData(
        builder, text(info.uid()), text(info.email()), text(info.display_name()),
        text(info.photo_url()), text(info.provider_id()), text(info.phone_number())));
  }
  auto provider_data = builder.CreateVector(providers);
  auto uid = text(user.uid);
  auto email = text(user.email);
  auto display_name = text(user.display_name);
  auto photo_url = text(user.photo_url);
  auto provider_id = text(user.provider_id);
  auto phone_number = text(user.phone_number);
  auto id_token = text(user.id_token);
  auto refresh_token = text(user.refresh_token);
  auto access_token = text(user.access_token);
  builder.Finish(fbs::CreatePersistentUserData(
      builder, uid, email, display_name, photo_url, provider_id, phone_number, user.is_anonymous,
      user.is_email_verified, id_token, refresh_token, access_token,
      user.access_token_expiration_date, user.has_email_password_credential,
      user.last_sign_in_timestamp, user.creation_timestamp, provider_data));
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
