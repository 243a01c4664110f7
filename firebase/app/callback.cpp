/*
 * Queues callbacks from other threads and runs them on the thread that calls PollCallbacks. A
 * reference count decides how long the shared dispatcher lives: initialization, every queued
 * callback and some calls in progress each hold one reference, and the dispatcher is dropped when
 * the count reaches zero. The module mutex guards the count and the polling thread's identity, the
 * list mutex guards the queue, and the functions here do not hold both at once.
 */
#include "firebase/callback.h"

#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "firebase/log.h"
#include "firebase/semaphore.h"

namespace firebase {

BlockingCallback::~BlockingCallback() {
  done_->Post();
  delete inner_;
}

namespace callback {
namespace {

struct Entry {
  Callback* callback;  // null once removed; guarded by the list mutex
  bool executing = false;
};

struct Dispatcher {
  std::mutex list_mutex;
  std::list<std::shared_ptr<Entry>> queue;  // guarded by list_mutex
};

struct Module {
  std::mutex mutex;
  int references = 0;                      // guarded by mutex
  std::shared_ptr<Dispatcher> dispatcher;  // guarded by mutex
  std::thread::id dispatching_thread;      // guarded by mutex
  bool dispatching_thread_known = false;   // guarded by mutex
};

Module& module() {
  // Allocated once and not deleted, so the mutex stays valid for threads still running during
  // static destruction.
  static Module* instance = new Module();
  return *instance;
}

std::shared_ptr<Dispatcher> takeReference() {
  Module& m = module();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (m.references++ == 0) m.dispatcher = std::make_shared<Dispatcher>();
  return m.dispatcher;
}

// Initialize and one AddCallback give a count of 2. Terminate(false) leaves 1, so the callback can
// still run; the next poll raises it to 2, runs the callback and releases 2, which ends the
// module.
void releaseReferences(int count) {
  std::shared_ptr<Dispatcher> detached;
  {
    Module& m = module();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (m.references == 0) {
      LogWarning("Callback module already shut down");
      return;
    }
    m.references -= count;
    if (m.references < 0) {
      LogDebug("WARNING: Callback module ref count = %d", m.references);
      m.references = 0;
    }
    if (m.references > 0) return;
    // Moved out so that the leftover callbacks are deleted without the module mutex.
    detached = std::move(m.dispatcher);
    m.dispatching_thread_known = false;
  }
  std::lock_guard<std::mutex> lock(detached->list_mutex);
  if (!detached->queue.empty()) {
    LogWarning("Callback dispatcher shut down with %d pending callbacks",
               static_cast<int>(detached->queue.size()));
    for (auto& entry : detached->queue) delete entry->callback;
    detached->queue.clear();
  }
}

bool onDispatchingThread() {
  Module& m = module();
  std::lock_guard<std::mutex> lock(m.mutex);
  return m.dispatching_thread_known && m.dispatching_thread == std::this_thread::get_id();
}

}  // namespace

void Initialize() { takeReference(); }

void Terminate(bool flush) {
  int dropped = 0;
  if (flush) {
    std::shared_ptr<Dispatcher> dispatcher;
    {
      std::lock_guard<std::mutex> lock(module().mutex);
      dispatcher = module().dispatcher;
    }
    if (dispatcher) {
      std::lock_guard<std::mutex> lock(dispatcher->list_mutex);
      for (auto& entry : dispatcher->queue) delete entry->callback;
      dropped = static_cast<int>(dispatcher->queue.size());
      dispatcher->queue.clear();
    }
  }
  // Each discarded callback gives back its own reference, and the extra one is the reference
  // Initialize took.
  releaseReferences(dropped + 1);
}

bool IsInitialized() {
  std::lock_guard<std::mutex> lock(module().mutex);
  return module().references > 0;
}

void* AddCallback(Callback* callback) {
  std::shared_ptr<Dispatcher> dispatcher;
  {
    Module& m = module();
    std::lock_guard<std::mutex> lock(m.mutex);
    // The callback is owned by this function from the start, so it is deleted even when it cannot
    // be queued.
    if (m.references == 0) {
      delete callback;
      return nullptr;
    }
    m.references++;  // one reference per queued callback
    dispatcher = m.dispatcher;
  }
  auto entry = std::make_shared<Entry>(Entry{callback});
  std::lock_guard<std::mutex> lock(dispatcher->list_mutex);
  dispatcher->queue.push_back(entry);
  return entry.get();
}

void* AddCallbackWithThreadCheck(Callback* callback) {
  if (onDispatchingThread()) {
    callback->Run();
    delete callback;
    return nullptr;
  }
  return AddCallback(callback);
}

void AddBlockingCallback(Callback* callback) {
  // Waiting on the polling thread would block the only thread that empties the queue, so the
  // callback runs at once.
  if (onDispatchingThread()) {
    callback->Run();
    delete callback;
    return;
  }
  Semaphore done;
  // The blocking wrapper posts when it is deleted: after running, or when discarded unrun.
  if (AddCallback(new BlockingCallback(callback, &done)) != nullptr) done.Wait();
}

void RemoveCallback(void* handle) {
  std::shared_ptr<Dispatcher> dispatcher = takeReference();
  {
    std::lock_guard<std::mutex> lock(dispatcher->list_mutex);
    for (auto& entry : dispatcher->queue) {
      // The handle is only compared, not dereferenced, so one whose entry has already been
      // dispatched simply matches nothing.
      if (entry.get() == handle && !entry->executing) {
        delete entry->callback;
        entry->callback = nullptr;  // dispatch still takes the entry and releases its reference
      }
    }
  }
  releaseReferences(1);
}

void PollCallbacks() {
  std::shared_ptr<Dispatcher> dispatcher = takeReference();
  {
    std::lock_guard<std::mutex> lock(module().mutex);
    module().dispatching_thread = std::this_thread::get_id();
    module().dispatching_thread_known = true;
  }
  int dispatched = 0;
  std::unique_lock<std::mutex> lock(dispatcher->list_mutex);
  while (!dispatcher->queue.empty()) {
    std::shared_ptr<Entry> entry = dispatcher->queue.front();
    dispatcher->queue.pop_front();
    entry->executing = true;
    Callback* callback = entry->callback;
    // Unlocked while the callback runs, so that it can add or remove callbacks itself. One added
    // now is run by this same poll, since the loop checks the queue again.
    lock.unlock();
    if (callback != nullptr) callback->Run();
    lock.lock();
    delete callback;
    ++dispatched;
  }
  lock.unlock();
  // One reference for each entry taken, removed ones included, plus the one taken at the top.
  releaseReferences(dispatched + 1);
}

}  // namespace callback
}  // namespace firebase
