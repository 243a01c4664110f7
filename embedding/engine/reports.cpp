#include "reports.h"

#include <deque>
#include <iostream>
#include <mutex>

#include "flutter_windows_stand_in.h"

namespace engine {
namespace {

// A deque keeps the texts in place as it grows, so that returned pointers stay valid.
struct Log {
  std::mutex mutex;
  std::deque<std::string> entries;  // guarded by mutex

  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(entry);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries.size();
  }
  const char* At(size_t index) {
    std::lock_guard<std::mutex> lock(mutex);
    return index < entries.size() ? entries[index].c_str() : nullptr;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    entries.clear();
  }
};

// Never destroyed: threads of the host may still report while the process ends.
Log& events() {
  static Log* log = new Log();
  return *log;
}

Log& reports() {
  static Log* log = new Log();
  return *log;
}

}  // namespace

void Record(const std::string& event) { events().Add(event); }

void Report(const std::string& what) {
  std::cerr << "Flutter engine stand-in: " << what << std::endl;
  reports().Add(what);
}

}  // namespace engine

extern "C" {

void QuillamoreEngineRecord(const char* event) {
  if (event != nullptr) engine::Record(event);
}
size_t QuillamoreEngineEventCount() { return engine::events().Count(); }
const char* QuillamoreEngineEvent(size_t index) { return engine::events().At(index); }
void QuillamoreEngineClearEvents() { engine::events().Clear(); }

size_t QuillamoreEngineReportCount() { return engine::reports().Count(); }
const char* QuillamoreEngineReport(size_t index) { return engine::reports().At(index); }
void QuillamoreEngineClearReports() { engine::reports().Clear(); }

}  // extern "C"
