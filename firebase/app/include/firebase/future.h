// Futures: reference-counted handles on the results of asynchronous operations, which the
// service that started an operation keeps in its ReferenceCountedFutureImpl. Any thread may read
// a future or add callbacks; callbacks run on the thread that completes the future.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "firebase/mutex.h"

namespace firebase {

enum FutureStatus {
  kFutureStatusComplete = 0,
  kFutureStatusPending = 1,
  kFutureStatusInvalid = 2,
};

class FutureApiInterface;
class ReferenceCountedFutureImpl;

// Names one result of an issuer. Copies hold a reference on the result; an issuer that goes
// away detaches its handles, which then name nothing.
class FutureHandle {
 public:
  FutureHandle() = default;
  FutureHandle(uint64_t id, ReferenceCountedFutureImpl* api);
  FutureHandle(const FutureHandle& other);
  FutureHandle& operator=(const FutureHandle& other);
  ~FutureHandle();

  uint64_t id() const { return id_; }
  ReferenceCountedFutureImpl* api() const { return api_; }
  // Forgets the issuer without releasing (the issuer is going away).
  void Detach() { api_ = nullptr; }

 private:
  void Attach();
  void Drop();

  uint64_t id_ = 0;
  ReferenceCountedFutureImpl* api_ = nullptr;
};

class FutureBase;
typedef void (*CompletionCallback)(const FutureBase& future, void* user_data);

// What AddCompletionCallback registered: null when the callback already ran.
struct CompletionCallbackHandle {
  CompletionCallback callback = nullptr;
  void* user_data = nullptr;
  void (*user_data_delete)(void*) = nullptr;
  bool is_null() const { return callback == nullptr; }
};

class FutureApiInterface {
 public:
  virtual ~FutureApiInterface() = default;
  virtual void ReferenceFuture(const FutureHandle& handle) = 0;
  virtual void ReleaseFuture(const FutureHandle& handle) = 0;
  virtual FutureStatus GetFutureStatus(const FutureHandle& handle) const = 0;
  virtual int GetFutureError(const FutureHandle& handle) const = 0;
  virtual std::string GetFutureErrorMessage(const FutureHandle& handle) const = 0;
  virtual const void* GetFutureResult(const FutureHandle& handle) const = 0;
  virtual CompletionCallbackHandle AddCompletionCallback(const FutureHandle& handle,
                                                         CompletionCallback callback,
                                                         void* user_data,
                                                         void (*user_data_delete)(void*),
                                                         bool single_completion) = 0;
  virtual void RemoveCompletionCallback(const FutureHandle& handle,
                                        CompletionCallbackHandle callback) = 0;
  virtual CompletionCallbackHandle AddCompletionCallbackLambda(
      const FutureHandle& handle, std::function<void(const FutureBase&)> callback,
      bool single_completion) = 0;
  virtual void RegisterFutureForCleanup(FutureBase* future) = 0;
  virtual void UnregisterFutureForCleanup(FutureBase* future) = 0;
};

// A future without its result type. A future whose issuer has gone is invalid.
class FutureBase {
 public:
  FutureBase() = default;
  // Takes a reference on the result named by `handle`.
  FutureBase(FutureApiInterface* api, const FutureHandle& handle);
  FutureBase(const FutureBase& other);
  FutureBase& operator=(const FutureBase& other);
  virtual ~FutureBase();

  // Drops this future's reference; the future becomes invalid.
  void Release();

  FutureStatus status() const;
  // The error code (0 for success), or -1 when invalid.
  int error() const;
  // The error message, or "Invalid Future" when invalid.
  std::string error_message() const;
  // The typed result when complete, else null.
  const void* result_void() const;

  // Runs `callback` once when the future completes, at once when it already has (the handle is
  // then null). A later OnCompletion replaces one that has not run yet.
  CompletionCallbackHandle OnCompletion(std::function<void(const FutureBase&)> callback) const;
  CompletionCallbackHandle OnCompletion(CompletionCallback callback, void* user_data) const;
  // Adds a callback besides the single one.
  CompletionCallbackHandle AddOnCompletion(std::function<void(const FutureBase&)> callback) const;
  void RemoveOnCompletion(CompletionCallbackHandle callback) const;

  // Must not race with the deletion of the issuer: deleting an issuer while other threads still
  // use its futures is a caller error.

 private:
  friend class ReferenceCountedFutureImpl;
  // Copies the issuer and handle under the future's mutex.
  void snapshot(FutureApiInterface** api, FutureHandle* handle) const;

  mutable Mutex mutex_{Mutex::kModeNonRecursive};
  FutureApiInterface* api_ = nullptr;  // guarded by mutex_
  FutureHandle handle_;                // guarded by mutex_
};

template <typename T>
class Future : public FutureBase {
 public:
  Future() = default;
  Future(FutureApiInterface* api, const FutureHandle& handle) : FutureBase(api, handle) {}
  explicit Future(const FutureBase& base) : FutureBase(base) {}

  const T* result() const { return static_cast<const T*>(result_void()); }

  void OnCompletion(std::function<void(const Future<T>&)> callback) const {
    FutureBase::OnCompletion([callback](const FutureBase& base) { callback(Future<T>(base)); });
  }
};

template <>
class Future<void> : public FutureBase {
 public:
  Future() = default;
  Future(FutureApiInterface* api, const FutureHandle& handle) : FutureBase(api, handle) {}
  explicit Future(const FutureBase& base) : FutureBase(base) {}

  void OnCompletion(std::function<void(const Future<void>&)> callback) const {
    FutureBase::OnCompletion([callback](const FutureBase& base) { callback(Future<void>(base)); });
  }
};

}  // namespace firebase
