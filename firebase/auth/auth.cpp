#include "firebase/auth/auth.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "auth_data.h"
#include "firebase/app.h"
#include "firebase/cleanup_notifier.h"
#include "firebase/heartbeat_controller.h"
#include "firebase/log.h"
#include "firebase/rest/transport.h"
#include "persistence.h"
#include "registry_listener.h"

namespace firebase {
namespace auth {
namespace {

// The only way to find the Auth of an app.
Mutex& RegistryMutex() {
  // Recursive, so a thread that already holds it, for example through AuthRegistryLock, can still
  // call GetAuth or delete an Auth. It is never freed, so it remains usable during static
  // destruction.
  static auto* mutex = new Mutex(Mutex::kModeRecursive);
  return *mutex;
}
std::map<App*, Auth*>& Registry() {  // guarded by RegistryMutex()
  static auto* registry = new std::map<App*, Auth*>();
  return *registry;
}

// Returns false and leaves the list alone if the item is already there, which is how a duplicate
// registration is detected.
template <typename Listener>
bool AddUnique(std::vector<Listener*>* list, Listener* item) {
  if (std::find(list->begin(), list->end(), item) != list->end()) return false;
  list->push_back(item);
  return true;
}

template <typename Listener>
bool RemoveFrom(std::vector<Listener*>* list, Listener* item) {
  auto found = std::find(list->begin(), list->end(), item);
  if (found == list->end()) return false;
  list->erase(found);
  return true;
}

// Adds `listener` to the Auth's list and the Auth to the listener's own; both or neither.
template <typename Listener>
bool Register(std::vector<Listener*>* auth_list, Listener* listener, Mutex* listener_mutex,
              std::vector<Auth*>* listener_auths, Auth* auth) {
  bool listener_added = AddUnique(auth_list, listener);
  bool auth_added;
  {
    // The listener's own list needs its own mutex because one listener may be registered with
    // several Auths, each having a different listeners_mutex.
    MutexLock lock(*listener_mutex);
    auth_added = AddUnique(listener_auths, auth);
  }
  if (listener_added != auth_added) LogAssert("listener_added == auth_added");
  return listener_added && auth_added;
}

// Undoes Register on both sides. The result reports only whether the Auth's list held the
// listener, so callers can skip follow-up work for one that was not registered.
template <typename Listener>
bool Unregister(std::vector<Listener*>* auth_list, Listener* listener, Mutex* listener_mutex,
                std::vector<Auth*>* listener_auths, Auth* auth) {
  bool removed = RemoveFrom(auth_list, listener);
  MutexLock lock(*listener_mutex);
  RemoveFrom(listener_auths, auth);
  return removed;
}

// Calls each listener of a copy of the list that is still registered when its turn comes. Any
// notification ends the initial state (new auth-state listeners are called at once);
// `kind_pending` is the flag of this kind of listener, which from then on are called at once when
// added.
template <typename Listener, typename Call>
void Notify(AuthData* auth_data, std::vector<Listener*>* list, bool* kind_pending,
            const char* message, Call call) {
  MutexLock lock(auth_data->listeners_mutex);
  auth_data->initial_state_pending = false;
  *kind_pending = false;
  std::vector<Listener*> copy = *list;
  LogDebug(message, static_cast<int>(copy.size()));
  for (Listener* listener : copy) {
    if (std::find(list->begin(), list->end(), listener) != list->end()) call(listener);
  }
}

// A listener's destructor: removes it from every Auth it is registered with. An Auth already torn
// down no longer knows the listener, so each entry is also forgotten here.
template <typename Remove>
void UnregisterFromEveryAuth(Mutex* auths_mutex, std::vector<Auth*>* auths, Remove remove) {
  // The list is read afresh each round because remove() also shortens it. Taking one entry at a
  // time avoids iterating over a vector that is changing.
  for (;;) {
    Auth* auth;
    {
      MutexLock lock(*auths_mutex);
      if (auths->empty()) return;
      auth = auths->back();
    }
    // Called with auths_mutex released: remove() takes the Auth's listeners_mutex and then
    // auths_mutex, so holding the latter here would reverse the lock order and could deadlock
    // against a concurrent add or remove.
    remove(auth);
    MutexLock lock(*auths_mutex);
    RemoveFrom(auths, auth);
  }
}

}  // namespace

AuthStateListener::~AuthStateListener() {
  UnregisterFromEveryAuth(&auths_mutex_, &auths_,
                          [this](Auth* auth) { auth->RemoveAuthStateListener(this); });
}

IdTokenListener::~IdTokenListener() {
  UnregisterFromEveryAuth(&auths_mutex_, &auths_,
                          [this](Auth* auth) { auth->RemoveIdTokenListener(this); });
}

// Holds the registry for the lifetime of the object, so an Auth returned by Find cannot be torn
// down by another thread until the lock is released.
AuthRegistryLock::AuthRegistryLock() { RegistryMutex().Acquire(); }

AuthRegistryLock::~AuthRegistryLock() { RegistryMutex().Release(); }

Auth* AuthRegistryLock::Find(App* app) const {
  auto found = Registry().find(app);
  return found == Registry().end() ? nullptr : found->second;
}

// Returns the App's existing Auth or creates one. The registry mutex is held throughout, so two
// threads asking for the same App cannot both create an Auth.
Auth* Auth::GetAuth(App* app, InitResult* init_result) {
  if (app == nullptr) {
    LogAssert("app");
    return nullptr;
  }
  MutexLock lock(RegistryMutex());
  auto found = Registry().find(app);
  if (found != Registry().end()) {
    if (auto heartbeat = app->heartbeat_controller()) heartbeat->LogHeartbeat();
    if (init_result) *init_result = kInitResultSuccess;
    return found->second;
  }

  auto impl = std::make_unique<AuthImpl>();
  impl->api_key = app->options().api_key;
  impl->app_name = app->name();
  auto* auth_data = new AuthData();
  auth_data->app = app;
  auth_data->auth_impl = std::move(impl);
  Auth* auth = new Auth(auth_data);
  // The back pointer must be set before any notification, because the Notify functions pass
  // auth_data->auth to the listeners.
  auth_data->auth = auth;
  AuthImpl* impl_ptr = auth_data->auth_impl.get();

  rest::InitTransportCurl();
  RegisterAuthFunctions(app);
  impl_ptr->persistence =
      std::make_unique<UserDataPersist>(PersistenceServiceName(*app), app->name());
  // Registered before the load below, so it is already in place for any notification that follows
  // from loading the stored user.
  auth->AddAuthStateListener(impl_ptr->persistence.get());
  impl_ptr->persistence->LoadUserData(auth_data);
  impl_ptr->token_refresher.Start(auth_data);
  impl_ptr->registry_listener = std::make_unique<FunctionRegistryAuthStateListener>();
  auth->AddAuthStateListener(impl_ptr->registry_listener.get());

  if (CleanupNotifier* notifier = CleanupNotifier::FindByOwner(app)) {
    // Lets the App tear this Auth down through CleanupFromApp if the App goes first.
    notifier->RegisterObject(auth, &Auth::CleanupFromApp);
  }
  LogDebug("Creating Auth %p for App %p", static_cast<void*>(auth), static_cast<void*>(app));
  // Entered last, once setup is complete, so that a lookup does not find a half-built Auth.
  Registry()[app] = auth;
  if (init_result) *init_result = kInitResultSuccess;
  return auth;
}

// Tears down the contents but does not free the Auth, which still belongs to its holder.
// Afterwards app() returns null, the public methods return early or give empty results, and the
// later destructor finds nothing left to do.
void Auth::CleanupFromApp(void* object) {
  auto* auth = static_cast<Auth*>(object);
  App* app = auth->app();
  LogWarning("Auth object 0x%08x should be deleted before the App 0x%08x it depends upon.",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(auth)),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(app)));
  auth->DeleteInternal();
}

Auth::~Auth() { DeleteInternal(); }

App* Auth::app() const { return auth_data_ ? auth_data_->app : nullptr; }

void Auth::DeleteInternal() {
  MutexLock registry_lock(RegistryMutex());
  if (auth_data_ == nullptr) return;
  AuthData* auth_data = auth_data_;
  {
    MutexLock lock(auth_data->destructing_mutex);
    auth_data->destructing = true;
  }
  // No restore comes any more. A caller waiting for the stored user (a completion callback on the
  // worker, which the wait below waits for) goes on, and finds the user undecided.
  auth_data->initial_user.Abandon();
  // The refresh thread ends first, so that it queues no refresh after the wait below.
  auth_data->auth_impl->token_refresher.Stop();
  // Operations still running complete their futures before the state they use goes.
  while (!auth_data->future_impl.IsSafeToDelete()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (CleanupNotifier* notifier = CleanupNotifier::FindByOwner(auth_data->app)) {
    notifier->UnregisterObject(this);
  }
  Registry().erase(auth_data->app);
  LogDebug("Deleting Auth %p for App %p", static_cast<void*>(this),
           static_cast<void*>(auth_data->app));

  // Every listener goes, the system's own included, last registered first. The persistence
  // listener goes before the user record is cleared, so the stored user stays stored.
  {
    MutexLock lock(auth_data->listeners_mutex);
    while (!auth_data->listeners.empty()) RemoveAuthStateListener(auth_data->listeners.back());
    while (!auth_data->id_token_listeners.empty()) {
      RemoveIdTokenListener(auth_data->id_token_listeners.back());
    }
  }
  AuthImpl* impl = auth_data->auth_impl.get();
  impl->scheduler.CancelAllAndShutdownWorkerThread();
  impl->registry_listener.reset();
  impl->persistence.reset();
  ClearUser(auth_data);
  ClearEmulatorAddress(*auth_data->app);
  auth_data->auth_impl.reset();
  rest::CleanupTransportCurl();

  auth_data->app = nullptr;
  auth_data_ = nullptr;
  delete auth_data;
}

User Auth::CurrentUser() {
  if (auth_data_ == nullptr) return User();
  // Waits for the stored user to be taken in, not for its announcement: that is queued on the
  // worker behind the exchanges queued before it, and behind the caller itself on the worker.
  if (!auth_data_->initial_user.Wait()) {
    // Tear-down ended the wait before the stored user was loaded. Nobody is signed in then, but
    // the stored user stays stored: the answer is the one the Auth gives once torn down.
    LogWarning("Auth: deleted before its stored user was loaded; CurrentUser gives no user.");
    return User();
  }
  UserDataLock lock(auth_data_);
  return lock.user() ? auth_data_->current_user : User();
}

void Auth::SignOut() {
  if (auth_data_ == nullptr) return;
  UserData previous;
  if (!ClearUser(auth_data_, &previous)) {
    // Nobody is signed in yet, but the stored user may still be loading: its removal is queued
    // behind the load now, so that it holds even when no initial notification follows (the Auth
    // torn down first).
    bool loading;
    {
      MutexLock lock(auth_data_->listeners_mutex);
      loading = auth_data_->initial_state_pending;
    }
    if (loading) auth_data_->auth_impl->persistence->SaveCurrentUser(auth_data_);
    return;
  }
  if (!previous.uid.empty()) NotifyAuthStateListeners(auth_data_);
  if (!previous.id_token.empty()) NotifyIdTokenListeners(auth_data_);
}

// Adding a listener also reports the current state to it, unless the initial state is still
// pending; then the first notification does so. A duplicate add makes no call.
void Auth::AddAuthStateListener(AuthStateListener* listener) {
  if (auth_data_ == nullptr || listener == nullptr) return;
  MutexLock lock(auth_data_->listeners_mutex);
  if (Register(&auth_data_->listeners, listener, &listener->auths_mutex_, &listener->auths_,
               this) &&
      !auth_data_->initial_state_pending) {
    listener->OnAuthStateChanged(this);
  }
}

void Auth::RemoveAuthStateListener(AuthStateListener* listener) {
  if (auth_data_ == nullptr || listener == nullptr) return;
  MutexLock lock(auth_data_->listeners_mutex);
  Unregister(&auth_data_->listeners, listener, &listener->auths_mutex_, &listener->auths_, this);
}

void Auth::AddIdTokenListener(IdTokenListener* listener) {
  if (auth_data_ == nullptr || listener == nullptr) return;
  MutexLock lock(auth_data_->listeners_mutex);
  if (Register(&auth_data_->id_token_listeners, listener, &listener->auths_mutex_,
               &listener->auths_, this)) {
    if (!auth_data_->initial_token_pending) listener->OnIdTokenChanged(this);
    auth_data_->auth_impl->token_refresher.ChangeWanted(1);
  }
}

void Auth::RemoveIdTokenListener(IdTokenListener* listener) {
  if (auth_data_ == nullptr || listener == nullptr) return;
  MutexLock lock(auth_data_->listeners_mutex);
  if (Unregister(&auth_data_->id_token_listeners, listener, &listener->auths_mutex_,
                 &listener->auths_, this)) {
    auth_data_->auth_impl->token_refresher.ChangeWanted(-1);
  }
}

std::string Auth::LanguageCode() const {
  if (auth_data_ == nullptr) return std::string();
  UserDataLock lock(auth_data_);
  return auth_data_->auth_impl->language_code;
}

void Auth::SetLanguageCode(const char* language_code) {
  if (auth_data_ == nullptr) return;
  UserDataLock lock(auth_data_);
  // Null is stored as an empty string, because assigning a null pointer to a std::string is
  // undefined.
  auth_data_->auth_impl->language_code = language_code ? language_code : "";
}

void Auth::UseDefaultLanguage() { SetLanguageCode(""); }

void Auth::UseEmulator(const std::string& host, uint32_t port) {
  if (auth_data_ == nullptr) return;
  // The address is stored for the App as host and port joined by a colon, so "localhost" and 9099
  // give "localhost:9099". Teardown of the Auth clears it.
  SetEmulatorAddress(*auth_data_->app, host + ":" + std::to_string(port));
}

void InitialUserGate::Decide() {
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = State::kDecided;
  changed_.notify_all();
}

void InitialUserGate::Abandon() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (state_ == State::kPending) state_ = State::kAbandoned;
  changed_.notify_all();
}

bool InitialUserGate::decided() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == State::kDecided;
}

bool InitialUserGate::Wait() const {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return state_ != State::kPending; });
  return state_ == State::kDecided;
}

void NotifyAuthStateListeners(AuthData* auth_data) {
  Notify(auth_data, &auth_data->listeners, &auth_data->initial_state_pending,
         "Auth state changed. Notifying %d listeners.", [auth_data](AuthStateListener* listener) {
           listener->OnAuthStateChanged(auth_data->auth);
         });
}

void NotifyIdTokenListeners(AuthData* auth_data) {
  Notify(auth_data, &auth_data->id_token_listeners, &auth_data->initial_token_pending,
         "ID token changed. Notifying %d listeners.",
         [auth_data](IdTokenListener* listener) { listener->OnIdTokenChanged(auth_data->auth); });
}

UserData* ResetUser(AuthData* auth_data, const UserDataLock&, const UserData& user,
                    UserData* previous) {
  if (previous != nullptr) {
    *previous = auth_data->user_data ? *auth_data->user_data : UserData();
  }
  auth_data->user_data = std::make_unique<UserData>(user);
  auth_data->initial_user.Decide();
  return auth_data->user_data.get();
}

void SetUserInfos(AuthData* auth_data, const UserDataLock&,
                  std::vector<UserInfoInterfaceImpl> infos) {
  auth_data->user_infos = std::move(infos);
}

bool ClearUser(AuthData* auth_data, UserData* previous) {
  UserDataLock lock(auth_data);
  bool signed_in = auth_data->user_data != nullptr;
  if (previous != nullptr) *previous = signed_in ? *auth_data->user_data : UserData();
  auth_data->user_data.reset();
  auth_data->user_infos.clear();
  auth_data->initial_user.Decide();
  return signed_in;
}

}  // namespace auth
}  // namespace firebase
