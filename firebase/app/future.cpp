#include <algorithm>
#include <cinttypes>
#include <limits>
#include <list>

#include "firebase/log.h"
#include "firebase/reference_counted_future_impl.h"

namespace firebase {

// FutureHandle ------------------------------------------------------------------------------

FutureHandle::FutureHandle(uint64_t id, ReferenceCountedFutureImpl* api) : id_(id), api_(api) {
  Attach();
}

FutureHandle::FutureHandle(const FutureHandle& other) : id_(other.id_), api_(other.api_) {
  Attach();
}

FutureHandle& FutureHandle::operator=(const FutureHandle& other) {
  if (this != &other) {
    // If both handles name the same record, the reference held by `other` keeps it from being
    // freed between Drop and Attach.
    Drop();
    id_ = other.id_;
    api_ = other.api_;
    Attach();
  }
  return *this;
}

FutureHandle::~FutureHandle() { Drop(); }

void FutureHandle::Attach() {
  if (api_ == nullptr) return;
  // The count keeps the record alive, and the registration lets the API's destructor reach handles
  // that outlive it.
  api_->ReferenceFuture(*this);
  api_->RegisterHandle(this);
}

void FutureHandle::Drop() {
  if (api_ == nullptr) return;
  ReferenceCountedFutureImpl* api = api_;
  api->UnregisterHandle(this);
  api->ReleaseFuture(*this);
  // A null api_ makes a second Drop do nothing, so the reference is given back once.
  api_ = nullptr;
}

// FutureBase --------------------------------------------------------------------------------

FutureBase::FutureBase(FutureApiInterface* api, const FutureHandle& handle)
    : api_(api), handle_(handle) {
  // Registration goes by this object's address, so each copy needs its own. The API's destructor
  // calls Release on the futures still registered.
  if (api_ != nullptr) api_->RegisterFutureForCleanup(this);
}

FutureBase::FutureBase(const FutureBase& other) {
  FutureApiInterface* api;
  FutureHandle handle;
  other.snapshot(&api, &handle);
  MutexLock lock(mutex_);
  api_ = api;
  handle_ = handle;
  if (api_ != nullptr) api_->RegisterFutureForCleanup(this);
}

FutureBase& FutureBase::operator=(const FutureBase& other) {
  if (this == &other) return *this;
  FutureApiInterface* api;
  FutureHandle handle;
  // Copied out before this future's own mutex is taken, so a = b on one thread and b = a on
  // another never hold one future's mutex while waiting for the other's. The local handle also
  // keeps the record alive through Release when both futures share it.
  other.snapshot(&api, &handle);
  Release();
  MutexLock lock(mutex_);
  api_ = api;
  handle_ = handle;
  if (api_ != nullptr) api_->RegisterFutureForCleanup(this);
  return *this;
}

FutureBase::~FutureBase() { Release(); }

void FutureBase::Release() {
  MutexLock lock(mutex_);
  // Already released or never valid; the destructor comes through here too after an explicit
  // Release.
  if (api_ == nullptr) return;
  api_->UnregisterFutureForCleanup(this);
  // Gives up this future's reference, which may free the record and run its delete functions.
  handle_ = FutureHandle();
  api_ = nullptr;
}

// The copied handle counts as a reference, so the record cannot be freed between leaving this
// mutex and asking the API, even if another thread releases this future meanwhile.
void FutureBase::snapshot(FutureApiInterface** api, FutureHandle* handle) const {
  MutexLock lock(mutex_);
  *api = api_;
  *handle = handle_;
}

FutureStatus FutureBase::status() const {
  FutureApiInterface* api;
  FutureHandle handle;
  snapshot(&api, &handle);
  return api ? api->GetFutureStatus(handle) : kFutureStatusInvalid;
}

int FutureBase::error() const {
  FutureApiInterface* api;
  FutureHandle handle;
  snapshot(&api, &handle);
  return api ? api->GetFutureError(handle) : -1;
}

std::string FutureBase::error_message() const {
  FutureApiInterface* api;
  FutureHandle handle;
  snapshot(&api, &handle);
  return api ? api->GetFutureErrorMessage(handle) : "Invalid Future";
}

const void* FutureBase::result_void() const {
  FutureApiInterface* api;
  FutureHandle handle;
  snapshot(&api, &handle);
  return api ? api->GetFutureResult(handle) : nullptr;
}

// A result has a single slot for callbacks set this way: a later call replaces an earlier
// callback, which is deleted without running. AddOnCompletion appends to a list instead.
CompletionCallbackHandle FutureBase::OnCompletion(
    std::function<void(const FutureBase&)> callback) const {
  FutureApiInterface* api;
  FutureHandle handle;
  snapshot(&api, &handle);
  return api ? api->AddCompletionCallbackLambda(handle, std::move(callback), true)
             : CompletionCallbackHandle();
}

CompletionCallbackHandle FutureBase::OnCompletion(CompletionCallback callback,
                                                  void* user_data) const {
  FutureApiInterface* api;
  FutureHandle handle;
  snapshot(&api, &handle);
  return api ? api->AddCompletionCallback(handle, callback, user_data, nullptr, true)
             : CompletionCallbackHandle();
}

CompletionCallbackHandle FutureBase::AddOnCompletion(
    std::function<void(const FutureBase&)> callback) const {
  FutureApiInterface* api;
  FutureHandle handle;
  snapshot(&api, &handle);
  return api ? api->AddCompletionCallbackLambda(handle, std::move(callback), false)
             : CompletionCallbackHandle();
}

void FutureBase::RemoveOnCompletion(CompletionCallbackHandle callback) const {
  FutureApiInterface* api;
  FutureHandle handle;
  snapshot(&api, &handle);
  if (api) api->RemoveCompletionCallback(handle, callback);
}

// ReferenceCountedFutureImpl ----------------------------------------------------------------

struct ReferenceCountedFutureImpl::CallbackEntry {
  CompletionCallback callback;
  void* user_data;
  void (*user_data_delete)(void*);
  // An entry with a delete function owns its user_data. The function is called once, whether the
  // callback ran, was replaced or removed, or went unrun with its record.
  ~CallbackEntry() {
    if (user_data_delete != nullptr) user_data_delete(user_data);
  }
  // Lambda entries all have runLambda as their callback, so the address of the heap copy in
  // user_data tells them apart.
  bool matches(const CompletionCallbackHandle& h) const {
    return callback == h.callback && user_data == h.user_data;
  }
};

// The proxies of a pending result, by id.
struct ReferenceCountedFutureImpl::ProxyManager {
  Mutex mutex{Mutex::kModeRecursive};
  std::vector<uint64_t> proxies;  // guarded by mutex
};

// State of one result, owned by backings_ and guarded by the API's mutex_.
struct ReferenceCountedFutureImpl::Backing {
  FutureStatus status = kFutureStatusPending;
  int error = 0;
  std::string error_message;
  // Live handles plus one for each queued callback, so a pending result with a callback waiting
  // stays even after its last future is released.
  int reference_count = 0;
  void* data = nullptr;
  void (*data_delete)(void*) = nullptr;
  void* context = nullptr;
  void (*context_delete)(void*) = nullptr;
  std::unique_ptr<CallbackEntry> single;
  std::list<std::unique_ptr<CallbackEntry>> callbacks;
  // Null until LastResult makes the first proxy of this result.
  std::shared_ptr<ProxyManager> proxies;
};

namespace {

void runLambda(const FutureBase& future, void* function) {
  (*static_cast<std::function<void(const FutureBase&)>*>(function))(future);
}

void deleteLambda(void* function) {
  delete static_cast<std::function<void(const FutureBase&)>*>(function);
}

}  // namespace

// What a proxy result keeps: its place in the primary's proxy list, and a handle on the
// primary, so the data they share lives as long as the proxy.
struct ReferenceCountedFutureImpl::ProxyContext {
  std::shared_ptr<ProxyManager> manager;
  uint64_t id;
  FutureHandle primary;

  // The members go after this body in reverse order: `primary` first, which may free the primary's
  // record, and `manager` last. The shared pointer keeps the mutex locked here valid even if that
  // record is already gone.
  ~ProxyContext() {
    MutexLock proxy_lock(manager->mutex);
    auto& ids = manager->proxies;
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  }
};

// Id 0 is never given out: a zero start becomes 1, and Alloc wraps from the largest id to 1.
ReferenceCountedFutureImpl::ReferenceCountedFutureImpl(size_t last_result_count,
                                                       uint64_t first_handle_id)
    : next_id_(first_handle_id == 0 ? 1 : first_handle_id), last_results_(last_result_count) {}

ReferenceCountedFutureImpl::~ReferenceCountedFutureImpl() {
  // Moved out so that these futures are destroyed without mutex_ held.
  std::vector<FutureBase> last_results;
  {
    MutexLock lock(mutex_);
    last_results.swap(last_results_);
  }
  last_results.clear();
  // Futures go first, since each releases the handle inside it. That leaves handle_notifier_ with
  // the handles held outside futures, such as the one in a ProxyContext.
  future_notifier_.CleanupAll();
  handle_notifier_.CleanupAll();

  MutexLock lock(mutex_);
  // A callback still queued on a pending result is one reference that keeps a record here after
  // its futures are gone. Each round starts again at begin(), because a delete function may free
  // further records.
  while (!backings_.empty()) {
    uint64_t id = backings_.begin()->first;
    LogWarning(
        "Future with handle %d still exists though its backing API 0x%X is being deleted. "
        "Please call Future::Release() before deleting the backing API.",
        static_cast<int>(id), static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    freeBacking(id);
  }
}

// Call with mutex_ held. Once it is released, the pointer stays valid only while some reference
// keeps the record.
ReferenceCountedFutureImpl::Backing* ReferenceCountedFutureImpl::find(uint64_t id) const {
  auto it = backings_.find(id);
  return it == backings_.end() ? nullptr : it->second.get();
}

FutureHandle ReferenceCountedFutureImpl::Alloc(int function_index, void* data,
                                               void (*data_delete)(void*)) {
  MutexLock lock(mutex_);
  uint64_t id = next_id_;
  next_id_ = id == std::numeric_limits<uint64_t>::max() ? 1 : id + 1;
  auto backing = std::make_unique<Backing>();
  backing->data = data;
  backing->data_delete = data_delete;
  backings_[id] = std::move(backing);
  // Made after the record is in the map, because the constructor looks the id up to count its
  // reference; before that the count is 0.
  FutureHandle handle(id, this);
  // The slot holds a reference of its own, so a function's latest result outlives the caller's
  // futures until it is replaced or reset. An index outside the range, such as the -1 used for
  // proxies, stores nothing.
  if (function_index >= 0 && static_cast<size_t>(function_index) < last_results_.size()) {
    last_results_[function_index] = FutureBase(this, handle);
  }
  return handle;
}

void ReferenceCountedFutureImpl::SetContextData(const FutureHandle& handle, void* context,
                                                void (*context_delete)(void*)) {
  // A context that could not be freed later is refused before it is stored.
  if (context_delete == nullptr && context != nullptr) {
    LogAssert("(delete_context_data_fn != nullptr) || (context_data == nullptr)");
    return;
  }
  MutexLock lock(mutex_);
  if (Backing* backing = find(handle.id())) {
    backing->context = context;
    backing->context_delete = context_delete;
  }
}

void ReferenceCountedFutureImpl::Complete(const FutureHandle& handle, int error,
                                          const char* message,
                                          const std::function<void(void*)>& populate) {
  // Locked by hand because runCallbacks does the unlocking; the early returns must release it
  // themselves.
  mutex_.Acquire();
  Backing* backing = find(handle.id());
  if (backing == nullptr) {
    mutex_.Release();
    return;
  }
  if (backing->status != kFutureStatusPending) {
    LogAssert("GetFutureStatus(handle) == kFutureStatusPending");
    mutex_.Release();
    return;
  }
  backing->error = error;
  backing->error_message = message ? message : "";
  // Runs under mutex_ and before the status changes. GetFutureResult returns null for a pending
  // result, so no caller is given the data half filled.
  if (populate && backing->data != nullptr) populate(backing->data);
  backing->status = kFutureStatusComplete;

  // Proxies complete with the same error and message; every callback runs without the mutex.
  std::vector<FutureHandle> proxies;
  if (std::shared_ptr<ProxyManager> manager = backing->proxies) {
    MutexLock proxy_lock(manager->mutex);
    // A proxy's data pointer is the primary's, so the data filled in above is already its result
    // and only the error, message and status are copied.
    for (uint64_t id : manager->proxies) {
      Backing* proxy = find(id);
      if (proxy == nullptr || proxy->status != kFutureStatusPending) continue;
      proxy->error = backing->error;
      proxy->error_message = backing->error_message;
      proxy->status = kFutureStatusComplete;
      // This handle keeps the proxy's record alive after mutex_ is released, until its callbacks
      // have run.
      proxies.emplace_back(id, this);
    }
  }
  runCallbacks(handle);
  for (const FutureHandle& proxy : proxies) {
    // The previous runCallbacks returned with mutex_ released, so it is taken again for each
    // proxy.
    mutex_.Acquire();
    runCallbacks(proxy);
  }
}

// Enter with mutex_ held; it is released on return. The single callback runs first, then the list
// in the order of registration.
void ReferenceCountedFutureImpl::runCallbacks(const FutureHandle& handle) {
  Backing* backing = find(handle.id());
  if (backing == nullptr || (!backing->single && backing->callbacks.empty())) {
    mutex_.Release();
    return;
  }
  // This future's reference keeps the count above zero while the loop gives back those of the
  // callbacks.
  FutureBase future(this, handle);
  for (;;) {
    // The queue may have changed while mutex_ was free. A callback that adds another to this
    // completed result makes a nested call, which runs everything still queued, and this loop then
    // finds nothing left.
    backing = find(handle.id());
    std::unique_ptr<CallbackEntry> entry;
    if (backing->single) {
      entry = std::move(backing->single);
    } else if (!backing->callbacks.empty()) {
      entry = std::move(backing->callbacks.front());
      backing->callbacks.pop_front();
    } else {
      break;
    }
    running_callbacks_ = true;
    mutex_.Release();
    entry->callback(future, entry->user_data);
    mutex_.Acquire();
    running_callbacks_ = false;
    // The entry's delete function runs here with mutex_ held, unlike the callback itself.
    entry.reset();
    find(handle.id())->reference_count--;  // the temporary future keeps the record
  }
  future.Release();
  mutex_.Release();
}

FutureBase ReferenceCountedFutureImpl::LastResult(int function_index) {
  MutexLock lock(mutex_);
  if (function_index < 0 || static_cast<size_t>(function_index) >= last_results_.size()) {
    return FutureBase();
  }
  FutureBase& stored = last_results_[function_index];
  FutureApiInterface* api;
  FutureHandle primary;
  stored.snapshot(&api, &primary);
  Backing* primary_backing = api ? find(primary.id()) : nullptr;
  // A completed result is returned directly, as nothing is left to wait for; an empty slot gives
  // an invalid future.
  if (primary_backing == nullptr || primary_backing->status != kFutureStatusPending) {
    return stored;
  }
  // A record of its own gives the proxy its own callback slot, so OnCompletion on it does not
  // displace a callback set on the primary. The delete function does nothing because the primary
  // owns the data, but it must exist: freeBacking asserts on data without one.
  FutureHandle proxy = Alloc(-1, primary_backing->data, [](void*) {});
  if (!primary_backing->proxies) primary_backing->proxies = std::make_shared<ProxyManager>();
  std::shared_ptr<ProxyManager> manager = primary_backing->proxies;
  {
    MutexLock proxy_lock(manager->mutex);
    // Only the id is kept on this side, while the proxy holds a handle on the primary. Handles in
    // both directions would keep the two records alive for good.
    manager->proxies.push_back(proxy.id());
  }
  SetContextData(proxy, new ProxyContext{manager, proxy.id(), primary},
                 [](void* context) { delete static_cast<ProxyContext*>(context); });
  return FutureBase(this, proxy);
}

void ReferenceCountedFutureImpl::ResetLastResult(int function_index) {
  MutexLock lock(mutex_);
  if (function_index >= 0 && static_cast<size_t>(function_index) < last_results_.size()) {
    last_results_[function_index] = FutureBase();
  }
}

bool ReferenceCountedFutureImpl::IsSafeToDelete() const {
  MutexLock lock(mutex_);
  if (running_callbacks_) return false;
  // Only records still in the map count, so a pending result whose last reference is gone does not
  // hold up deletion.
  for (const auto& entry : backings_) {
    if (entry.second->status == kFutureStatusPending) return false;
  }
  return true;
}

void ReferenceCountedFutureImpl::ReferenceFuture(const FutureHandle& handle) {
  MutexLock lock(mutex_);
  if (Backing* backing = find(handle.id())) backing->reference_count++;
}

void ReferenceCountedFutureImpl::ReleaseFuture(const FutureHandle& handle) {
  MutexLock lock(mutex_);
  Backing* backing = find(handle.id());
  if (backing == nullptr) return;
  if (backing->reference_count <= 0) {
    LogAssert("backing->reference_count > 0");
    return;
  }
  if (--backing->reference_count == 0) freeBacking(handle.id());
}

void ReferenceCountedFutureImpl::freeBacking(uint64_t id) {
  auto it = backings_.find(id);
  if (it == backings_.end()) return;
  std::unique_ptr<Backing> backing = std::move(it->second);
  // Taken out of the map before any delete function runs, so such a function cannot reach this
  // record again or free it twice. Deleting a proxy's context drops its primary handle, which can
  // lead back into this method for the primary's id.
  backings_.erase(it);
  // Remaining callbacks are freed (their delete functions called), not run.
  backing->single.reset();
  backing->callbacks.clear();
  if (backing->data != nullptr) {
    if (backing->data_delete == nullptr) {
      LogAssert("data_delete_fn != nullptr");
    } else {
      backing->data_delete(backing->data);
    }
  }
  if (backing->context != nullptr) {
    if (backing->context_delete == nullptr) {
      LogAssert("context_data_delete_fn != nullptr");
    } else {
      backing->context_delete(backing->context);
    }
  }
}

FutureStatus ReferenceCountedFutureImpl::GetFutureStatus(const FutureHandle& handle) const {
  MutexLock lock(mutex_);
  Backing* backing = find(handle.id());
  return backing ? backing->status : kFutureStatusInvalid;
}

// A pending result reports its initial 0, so 0 means success only together with a complete status;
// -1 means the record is unknown.
int ReferenceCountedFutureImpl::GetFutureError(const FutureHandle& handle) const {
  MutexLock lock(mutex_);
  Backing* backing = find(handle.id());
  return backing ? backing->error : -1;
}

std::string ReferenceCountedFutureImpl::GetFutureErrorMessage(const FutureHandle& handle) const {
  MutexLock lock(mutex_);
  Backing* backing = find(handle.id());
  return backing ? backing->error_message : "Invalid Future";
}

const void* ReferenceCountedFutureImpl::GetFutureResult(const FutureHandle& handle) const {
  MutexLock lock(mutex_);
  Backing* backing = find(handle.id());
  return backing && backing->status == kFutureStatusComplete ? backing->data : nullptr;
}

CompletionCallbackHandle ReferenceCountedFutureImpl::AddCompletionCallback(
    const FutureHandle& handle, CompletionCallback callback, void* user_data,
    void (*user_data_delete)(void*), bool single_completion) {
  return addEntry(
      handle,
      std::unique_ptr<CallbackEntry>(new CallbackEntry{callback, user_data, user_data_delete}),
      single_completion);
}

CompletionCallbackHandle ReferenceCountedFutureImpl::AddCompletionCallbackLambda(
    const FutureHandle& handle, std::function<void(const FutureBase&)> callback,
    bool single_completion) {
  auto* function = new std::function<void(const FutureBase&)>(std::move(callback));
  return addEntry(
      handle, std::unique_ptr<CallbackEntry>(new CallbackEntry{runLambda, function, deleteLambda}),
      single_completion);
}

CompletionCallbackHandle ReferenceCountedFutureImpl::addEntry(const FutureHandle& handle,
                                                              std::unique_ptr<CallbackEntry> entry,
                                                              bool single_completion) {
  // Copied first, since `entry` is moved into the record below.
  CompletionCallbackHandle result{entry->callback, entry->user_data, entry->user_data_delete};
  mutex_.Acquire();
  Backing* backing = find(handle.id());
  if (backing == nullptr) {
    mutex_.Release();
    return CompletionCallbackHandle();  // the entry's delete function runs as it goes
  }
  if (single_completion) {
    if (backing->single) {
      backing->single.reset();
      // The replaced callback gives back its reference and the new one adds its own further down:
      // with one future and one callback the count goes 2, 1, 2.
      backing->reference_count--;
    }
    backing->single = std::move(entry);
  } else {
    backing->callbacks.push_back(std::move(entry));
  }
  backing->reference_count++;
  // The result is already there, so the callback runs on this thread before the call returns. The
  // null handle says that nothing is left to remove.
  if (backing->status == kFutureStatusComplete) {
    runCallbacks(handle);
    return CompletionCallbackHandle();
  }
  mutex_.Release();
  return result;
}

void ReferenceCountedFutureImpl::RemoveCompletionCallback(const FutureHandle& handle,
                                                          CompletionCallbackHandle callback) {
  MutexLock lock(mutex_);
  Backing* backing = find(handle.id());
  if (backing == nullptr || callback.is_null()) return;
  // Only the first match is removed. A callback that has begun to run has left the queue, so it is
  // not found.
  if (backing->single && backing->single->matches(callback)) {
    backing->single.reset();
  } else {
    auto it = std::find_if(backing->callbacks.begin(), backing->callbacks.end(),
                           [&](const auto& entry) { return entry->matches(callback); });
    if (it == backing->callbacks.end()) return;
    backing->callbacks.erase(it);
  }
  if (--backing->reference_count == 0) freeBacking(handle.id());
}

void ReferenceCountedFutureImpl::RegisterFutureForCleanup(FutureBase* future) {
  future_notifier_.RegisterObject(
      future, [](void* object) { static_cast<FutureBase*>(object)->Release(); });
}

void ReferenceCountedFutureImpl::UnregisterFutureForCleanup(FutureBase* future) {
  future_notifier_.UnregisterObject(future);
}

void ReferenceCountedFutureImpl::RegisterHandle(FutureHandle* handle) {
  handle_notifier_.RegisterObject(
      handle, [](void* object) { static_cast<FutureHandle*>(object)->Detach(); });
}

void ReferenceCountedFutureImpl::UnregisterHandle(FutureHandle* handle) {
  handle_notifier_.UnregisterObject(handle);
}

}  // namespace firebase
