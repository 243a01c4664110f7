// Asynchronous access to a user-data store (UserSecureInternal), and the text form in which
// binary data goes into it.
//
// Each operation returns a future at once and runs on one worker thread that every manager of the
// process shares (created with the first manager, shut down with the last). Operations run one at
// a time across all managers, in the order they were started, except that a new operation of one
// kind (load, save, delete, delete all) supersedes an older one of the same kind of this manager
// that has not started yet: the older one never runs and its future stays pending until the
// manager goes. Completion callbacks run on the worker thread.
//
// Load completes with error 0 and the text, or error 1 and a message when nothing could be read;
// save, delete and delete-all always complete with error 0 (their failures are logged by the
// store).
#pragma once

#include <memory>
#include <string>

#include "firebase/future.h"
#include "firebase/mutex.h"
#include "firebase/reference_counted_future_impl.h"
#include "firebase/safe_reference.h"
#include "firebase/scheduler.h"
#include "firebase/secure/user_secure_internal.h"

namespace firebase {
namespace secure {

class UserSecureManager {
 public:
  // Future function indices.
  enum Function { kLoad = 0, kSave, kDelete, kDeleteAll, kFunctionCount };

  // Owns `store` (not null). Any thread.
  explicit UserSecureManager(std::unique_ptr<UserSecureInternal> store);
  // Cancels the operations that have not started, waits for a running one, and releases the
  // shared worker. Must not run on the worker thread (from a completion callback of this
  // manager's futures): the last manager joins that thread. Futures still held stay valid
  // objects but read as invalid once the manager has gone.
  ~UserSecureManager();
  UserSecureManager(const UserSecureManager&) = delete;
  UserSecureManager& operator=(const UserSecureManager&) = delete;

  // Any thread.
  Future<std::string> LoadUserData(const std::string& app_name);
  Future<void> SaveUserData(const std::string& app_name, const std::string& data);
  Future<void> DeleteUserData(const std::string& app_name);
  Future<void> DeleteAllData();

  // Waits until every operation that any manager has started so far has run (or been superseded
  // or cancelled), so that a save asked for before the program ends reaches the store; true then,
  // and at once while no manager exists. Gives up after `limit_milliseconds` with false, leaving
  // those operations to run when they can (a store that never finishes cannot hold the caller).
  // Must not run on the worker thread; any other thread.
  static bool WaitForStartedOperations(int limit_milliseconds);

  // "#" followed by the standard base64 form of `binary`, unpadded.
  static std::string BinaryToAscii(const std::string& binary);
  // The inverse: "#" + base64 (padded or not), or "$" + hexadecimal pairs in either case (an
  // odd total length); false with `binary` empty for anything else, an empty text or a bad digit.
  static bool AsciiToBinary(const std::string& text, std::string* binary);

 private:
  // The data an operation runs with (app name, data, the future to complete). The manager holds
  // it until the operation starts or the manager goes; the scheduled run holds it weakly. So every
  // future handle is released either by the run, under the manager's safe reference, or by the
  // manager itself, and never after the future issuer has gone, whenever the shared worker gets
  // round to destroying a cancelled run.
  struct OperationData;
  struct Operation {
    RequestHandle request;
    std::shared_ptr<OperationData> data;
  };

  FutureHandle Start(Function function, const std::string& app_name, const std::string& data);
  static void Run(SafeReference<UserSecureManager> self, std::weak_ptr<OperationData> weak_data,
                  UserSecureInternal* store, Function function);
  // Drops the record of `function` when it still names `data`; true when it did.
  bool Forget(Function function, const OperationData* data);

  std::unique_ptr<UserSecureInternal> store_;
  ReferenceCountedFutureImpl futures_{kFunctionCount};
  Mutex operations_mutex_{Mutex::kModeNonRecursive};
  // The latest not yet started operation of each function; guarded by operations_mutex_.
  Operation operations_[kFunctionCount];
  SafeReference<UserSecureManager> self_{this};
};

}  // namespace secure
}  // namespace firebase
