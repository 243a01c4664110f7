// The service side of futures: one backing record per result, kept while any handle, future,
// callback or proxy refers to it. A recursive mutex guards the records; completion callbacks run
// without it, on the completing thread, so they may call back into the issuer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firebase/cleanup_notifier.h"
#include "firebase/future.h"
#include "firebase/mutex.h"

namespace firebase {

class ReferenceCountedFutureImpl : public FutureApiInterface {
 public:
  // `last_result_count` slots of the last-result table, one per API function index. Handle ids
  // are issued from `first_handle_id` on (1 unless a test wants to see the counter wrap; after
  // the largest 64-bit id it restarts at 1, so 0 is never issued).
  explicit ReferenceCountedFutureImpl(size_t last_result_count, uint64_t first_handle_id = 1);
  // Detaches every outstanding future and handle; a record still alive is logged ("Future with
  // handle %d still exists though its backing API 0x%X is being deleted. …") and freed.
  ~ReferenceCountedFutureImpl() override;

  // Creates a pending result holding `data` (freed with `data_delete`, required with data) and
  // returns the handle of it. An index inside the last-result table records the new future as
  // that function's last result; -1 records nothing.
  FutureHandle Alloc(int function_index, void* data = nullptr,
                     void (*data_delete)(void*) = nullptr);
  template <typename T>
  FutureHandle AllocTyped(int function_index) {
    return Alloc(function_index, new T(), [](void* p) { delete static_cast<T*>(p); });
  }

  // Extra data kept with a result; `context_delete` is required with data.
  void SetContextData(const FutureHandle& handle, void* context, void (*context_delete)(void*));

  // Completes a pending result with an error code (0 = success) and message; `populate`, when
  // given, fills the typed result. Completing an unknown id does nothing; completing a result
  // twice is a broken invariant (assert level).
  void Complete(const FutureHandle& handle, int error, const char* message,
                const std::function<void(void* data)>& populate = nullptr);
  template <typename T>
  void CompleteWithResult(const FutureHandle& handle, int error, const char* message,
                          const T& result) {
    Complete(handle, error, message, [&result](void* data) { *static_cast<T*>(data) = result; });
  }

  // The last result of a function: a copy of it, or, while it is pending, a proxy future that
  // completes with it.
  FutureBase LastResult(int function_index);
  // Makes a function's last result an invalid future, for a call that started nothing.
  void ResetLastResult(int function_index);

  // No result is pending and no callback running.
  bool IsSafeToDelete() const;

  // FutureApiInterface.
  void ReferenceFuture(const FutureHandle& handle) override;
  void ReleaseFuture(const FutureHandle& handle) override;
  FutureStatus GetFutureStatus(const FutureHandle& handle) const override;
  int GetFutureError(const FutureHandle& handle) const override;
  std::string GetFutureErrorMessage(const FutureHandle& handle) const override;
  const void* GetFutureResult(const FutureHandle& handle) const override;
  CompletionCallbackHandle AddCompletionCallback(const FutureHandle& handle,
                                                 CompletionCallback callback, void* user_data,
                                                 void (*user_data_delete)(void*),
                                                 bool single_completion) override;
  void RemoveCompletionCallback(const FutureHandle& handle,
                                CompletionCallbackHandle callback) override;
  CompletionCallbackHandle AddCompletionCallbackLambda(
      const FutureHandle& handle, std::function<void(const FutureBase&)> callback,
      bool single_completion) override;
  void RegisterFutureForCleanup(FutureBase* future) override;
  void UnregisterFutureForCleanup(FutureBase* future) override;

  // Handles register themselves so that the issuer can detach them.
  void RegisterHandle(FutureHandle* handle);
  void UnregisterHandle(FutureHandle* handle);

 private:
  struct CallbackEntry;
  struct ProxyManager;
  struct ProxyContext;
  struct Backing;

  Backing* find(uint64_t id) const;
  CompletionCallbackHandle addEntry(const FutureHandle& handle,
                                    std::unique_ptr<CallbackEntry> entry, bool single_completion);
  // Runs and frees the record's callbacks; `mutex_` is held on entry and released on return.
  void runCallbacks(const FutureHandle& handle);
  void freeBacking(uint64_t id);

  mutable Mutex mutex_{Mutex::kModeRecursive};
  std::map<uint64_t, std::unique_ptr<Backing>> backings_;  // guarded by mutex_
  uint64_t next_id_ = 1;                                   // guarded by mutex_
  std::vector<FutureBase> last_results_;                   // guarded by mutex_
  bool running_callbacks_ = false;                         // guarded by mutex_
  CleanupNotifier future_notifier_;
  CleanupNotifier handle_notifier_;
};

}  // namespace firebase
