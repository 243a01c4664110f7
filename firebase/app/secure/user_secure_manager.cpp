#include "firebase/secure/user_secure_manager.h"

#include <memory>

#include "firebase/callback.h"
#include "firebase/log.h"
#include "firebase/semaphore.h"

namespace firebase {
namespace secure {
namespace {

// The worker shared by every manager of the process.
struct SharedScheduler {
  Mutex mutex{Mutex::kModeNonRecursive};
  Scheduler* scheduler = nullptr;  // guarded by mutex
  int users = 0;                   // guarded by mutex
};

SharedScheduler& shared() {
  static SharedScheduler* instance = new SharedScheduler();  // used until the process ends
  return *instance;
}

void acquireScheduler() {
  MutexLock lock(shared().mutex);
  if (shared().users++ == 0) shared().scheduler = new Scheduler();
}

void releaseScheduler() {
  MutexLock lock(shared().mutex);
  if (--shared().users > 0) return;
  shared().scheduler->CancelAllAndShutdownWorkerThread();
  delete shared().scheduler;
  shared().scheduler = nullptr;
}

RequestHandle schedule(Callback* callback) {
  MutexLock lock(shared().mutex);
  return shared().scheduler->Schedule(callback);
}

}  // namespace

bool UserSecureManager::WaitForStartedOperations(int limit_milliseconds) {
  // Shared with the marker, which may run after a wait that gave up.
  auto done = std::make_shared<Semaphore>();
  {
    MutexLock lock(shared().mutex);
    if (shared().users == 0) return true;
    // Counted as a user meanwhile, so that the worker outlives the wait even when the last
    // manager goes; the worker runs in order, so the marker runs after everything started before.
    ++shared().users;
    shared().scheduler->Schedule([done] { done->Post(); });
  }
  bool finished = done->TimedWait(limit_milliseconds);
  // After giving up this never joins a worker stuck in an operation: that operation's manager
  // still counts as a user, since a manager waits for its running operation before it releases.
  releaseScheduler();
  return finished;
}

struct UserSecureManager::OperationData {
  std::string app_name;
  std::string data;
  ReferenceCountedFutureImpl* futures;
  FutureHandle handle;
};

UserSecureManager::UserSecureManager(std::unique_ptr<UserSecureInternal> store)
    : store_(std::move(store)) {
  acquireScheduler();
}

UserSecureManager::~UserSecureManager() {
  RequestHandle pending[kFunctionCount];
  {
    MutexLock lock(operations_mutex_);
    for (int i = 0; i < kFunctionCount; ++i) pending[i] = operations_[i].request;
  }
  // Outside the lock: a run in progress takes it to forget itself, and Cancel waits for that run.
  for (RequestHandle& request : pending) {
    if (request) request->Cancel();
  }
  self_.ClearReference();  // waits for a running operation; none starts after this
  {
    MutexLock lock(operations_mutex_);
    for (Operation& operation : operations_) operation = Operation();
  }
  releaseScheduler();
}

Future<std::string> UserSecureManager::LoadUserData(const std::string& app_name) {
  return Future<std::string>(&futures_, Start(kLoad, app_name, std::string()));
}

Future<void> UserSecureManager::SaveUserData(const std::string& app_name, const std::string& data) {
  return Future<void>(&futures_, Start(kSave, app_name, data));
}

Future<void> UserSecureManager::DeleteUserData(const std::string& app_name) {
  return Future<void>(&futures_, Start(kDelete, app_name, std::string()));
}

Future<void> UserSecureManager::DeleteAllData() {
  return Future<void>(&futures_, Start(kDeleteAll, std::string(), std::string()));
}

FutureHandle UserSecureManager::Start(Function function, const std::string& app_name,
                                      const std::string& data) {
  FutureHandle handle =
      function == kLoad ? futures_.AllocTyped<std::string>(kLoad) : futures_.Alloc(function);
  auto operation = std::make_shared<OperationData>();
  operation->app_name = app_name;
  operation->data = data;
  operation->futures = &futures_;
  operation->handle = handle;
  auto* run = new CallbackVariadic<SafeReference<UserSecureManager>, std::weak_ptr<OperationData>,
                                   UserSecureInternal*, Function>(
      &UserSecureManager::Run, self_, operation, store_.get(), function);

  Operation superseded;
  {
    MutexLock lock(operations_mutex_);
    superseded = std::move(operations_[function]);
    operations_[function].data = operation;
    operations_[function].request = schedule(run);
  }
  // The older operation of this kind, if it has not started, never will: its data is gone and its
  // request cancelled. Its future stays pending.
  if (superseded.request) superseded.request->Cancel();
  return handle;
}

bool UserSecureManager::Forget(Function function, const OperationData* data) {
  MutexLock lock(operations_mutex_);
  if (operations_[function].data.get() != data) return false;
  operations_[function] = Operation();
  return true;
}

void UserSecureManager::Run(SafeReference<UserSecureManager> self,
                            std::weak_ptr<OperationData> weak_data, UserSecureInternal* store,
                            Function function) {
  if (store == nullptr) {
    LogAssert("internal");
    return;
  }
  SafeReferenceLock<UserSecureManager> lock(self);
  UserSecureManager* manager = lock.GetReference();
  if (manager == nullptr) return;
  // Released before the lock: the future handle goes while the issuer still exists.
  std::shared_ptr<OperationData> operation = weak_data.lock();
  if (!operation || !manager->Forget(function, operation.get())) return;

  ReferenceCountedFutureImpl* futures = operation->futures;
  switch (function) {
    case kLoad: {
      std::string text = store->LoadUserData(operation->app_name);
      if (!text.empty()) {
        futures->CompleteWithResult(operation->handle, 0, "", text);
      } else {
        std::string message =
            "Failed to read user data for app (" + operation->app_name +
            ").  This could happen if the current user doesn't have access to the keystore, the "
            "keystore has been corrupted or the app intentionally deleted the stored data.";
        futures->Complete(operation->handle, 1, message.c_str());
      }
      return;
    }
    case kSave:
      store->SaveUserData(operation->app_name, operation->data);
      break;
    case kDelete:
      store->DeleteUserData(operation->app_name);
      break;
    case kDeleteAll:
      store->DeleteAllData();
      break;
    case kFunctionCount:
      return;
  }
  futures->Complete(operation->handle, 0, "");
}

}  // namespace secure
}  // namespace firebase
