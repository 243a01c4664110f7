// The process-wide curl worker: one thread with a libcurl multi handle performs every transfer and
// makes every libcurl call. Commands reach it through a queue, so a new transfer starts at once
// and a finished one completes at once, without a polling interval of its own.
//
// Where the time of an exchange goes on loopback is the hand-over between threads, not libcurl:
// each wake-up of a sleeping thread is a context switch, and on a virtual machine the wake-up of
// an idle processor costs more than the exchange itself. So each side watches for the other for
// a short bounded while before it sleeps: the worker, once idle, watches the queue (a caller that
// starts the next exchange right away then needs no wake-up call; only a worker asleep in the
// multi handle's poll gets libcurl's wake-up call), and a caller watches its completion for about
// the length of a loopback exchange before it sleeps on it. Each side watches only while the
// recent waits were that short, so exchanges over a network, or a caller that pauses between
// them, cost no CPU for watching. Easy handles are lent to transfers from a small pool, so a
// fresh transport costs no handle set-up, and the multi handle's connection cache keeps
// connections open from one transport's exchange to the next.
#define CURL_DISABLE_DEPRECATION  // the protocol option is set as its number, 3
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "firebase/log.h"
#include "firebase/rest/transport.h"

namespace firebase {
namespace rest {
namespace {

constexpr long kHttpAndHttps = CURLPROTO_HTTP | CURLPROTO_HTTPS;  // 3
constexpr size_t kBodyStep = 64;
constexpr int kIdleWaitMs = 60000;  // the wake-up call ends any wait early
// How long the idle worker watches the queue before it sleeps: about the time a caller takes from
// one exchange's end to the next one's start, far below what a sleep and a wake-up cost.
constexpr std::chrono::microseconds kIdleSpin{50};
// How long a caller watches its completion before it sleeps: a little more than an exchange with
// a loopback server that answers at once.
constexpr std::chrono::microseconds kCompletionSpin{100};
// Easy handles kept for later transfers; more are made while more transfers run at once.
constexpr size_t kMaxIdleHandles = 8;

// Watches `done` until it holds or `limit` has passed, yielding the processor between looks (to
// the thread being waited for, should it share it); returns whether it held.
template <typename Condition>
bool SpinUntil(Condition done, std::chrono::microseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  do {
    if (done()) return true;
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  return done();
}

// Whether waits of one kind have lately been short enough to watch for: a moving average of
// their lengths that follows the latest ones (each weighs a quarter). A wait counts as at most
// four times the limit, so that after one long wait (a pause, a long download) a few short ones
// bring watching back. One thread adds waits; any thread asks.
class RecentWait {
 public:
  explicit RecentWait(std::chrono::microseconds limit)
      : limit_ns_(std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count()) {}

  void Add(std::chrono::steady_clock::duration wait) {
    int64_t sample = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    sample = std::clamp<int64_t>(sample, 0, 4 * limit_ns_);
    int64_t average = average_ns_.load(std::memory_order_relaxed);
    average_ns_.store(average + (sample - average) / 4, std::memory_order_relaxed);
  }
  bool Short() const { return average_ns_.load(std::memory_order_relaxed) <= limit_ns_; }

 private:
  const int64_t limit_ns_;
  std::atomic<int64_t> average_ns_{0};  // no wait yet: watching is tried
};

// The URL without its query and fragment: identity-service URLs carry the API key as a query
// parameter, and no log line may show it.
std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// A header name or value with a line break would be sent as several header lines.
bool breaksHeaderLine(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

// libcurl's callbacks: the data pointer is the response or request they serve.
template <typename Transfer, typename Step>
size_t withTransfer(void* userdata, Step step) {
  if (userdata == nullptr) {
    LogAssert("userdata != nullptr");
    return 0;
  }
  return step(static_cast<Transfer*>(userdata));
}

size_t headerCallback(char* buffer, size_t size, size_t count, void* userdata) {
  size_t length = size * count;
  return withTransfer<Response>(userdata, [&](Response* response) {
    return response->ProcessHeader(buffer, length) ? length : 0;
  });
}

size_t writeCallback(char* data, size_t size, size_t count, void* userdata) {
  size_t length = size * count;
  return withTransfer<Response>(userdata, [&](Response* response) {
    return response->ProcessBody(data, length) ? length : 0;
  });
}

size_t readCallback(char* buffer, size_t size, size_t count, void* userdata) {
  return withTransfer<Request>(userdata, [&](Request* request) -> size_t {
    bool abort = false;
    size_t read = request->ReadBody(buffer, size * count, &abort);
    return abort ? CURL_READFUNC_ABORT : read;
  });
}

std::mutex g_trusted_mutex;
std::string g_trusted_certificates;  // guarded by g_trusted_mutex

std::string TrustedCertificatesForTesting() {
  std::lock_guard<std::mutex> lock(g_trusted_mutex);
  return g_trusted_certificates;
}

}  // namespace

class ControllerCurl;

struct TransportCurl::Completion {
  std::mutex mutex;
  std::condition_variable done;
  // Changed under mutex, so that a sleeping waiter misses no change; read without it while the
  // waiter watches it before sleeping.
  std::atomic<int> in_flight{0};

  void Add() {
    std::lock_guard<std::mutex> lock(mutex);
    in_flight.fetch_add(1, std::memory_order_relaxed);
  }
  // The finishing transfer holds a reference too, so the notification may come after the unlock
  // even when the waiter, seeing none in flight, has gone on and dropped its own.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      in_flight.fetch_sub(1, std::memory_order_release);
    }
    done.notify_all();
  }
  bool None() const { return in_flight.load(std::memory_order_acquire) == 0; }
  // `watch`: first watch for kCompletionSpin.
  void WaitForNone(bool watch) {
    if (watch && SpinUntil([this] { return None(); }, kCompletionSpin)) return;
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [this] { return None(); });
  }
};

class CurlWorker {
 public:
  enum class Kind { kStart, kCancel, kPause, kResume, kQuit };
  struct Command {
    Kind kind;
    std::shared_ptr<TransportCurl::Completion> completion;
    Request* request = nullptr;
    Response* response = nullptr;
    ControllerCurl* controller = nullptr;
    // When the caller queued a start: the caller's wait runs from here to the completion.
    std::chrono::steady_clock::time_point queued = std::chrono::steady_clock::now();
  };

  CurlWorker() : multi_(curl_multi_init()) {
    if (multi_ == nullptr) {
      LogError("curl_multi != nullptr");
      LogAssert("curl multi handle failed to initialize");
      stopped_ = true;  // transfers fail at once
      return;
    }
    thread_ = std::thread([this] { Run(); });
  }

  // The worker thread has cleaned up the multi handle at the end of its run, so whichever thread
  // drops the last reference, no libcurl call is left for after the global clean-up.
  ~CurlWorker() { Stop(); }

  // Cancels what is still running and ends the thread; later transfers fail at once.
  void Stop() {
    if (!thread_.joinable()) return;
    Queue({Kind::kQuit, nullptr});
    thread_.join();
  }

  // Whether a caller's exchange is likely over within the completion watch.
  bool ExchangesAreQuick() const { return exchange_lengths_.Short(); }

  void Queue(const Command& command) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!stopped_) {
        commands_.push_back(command);
        command_queued_.store(true, std::memory_order_release);
        if (polling_) curl_multi_wakeup(multi_);  // else the worker sees the queue before polling
        return;
      }
    }
    // The worker has stopped: a transfer can only be cancelled.
    if (command.kind == Kind::kStart) FailUnstarted(command);
  }

 private:
  struct TransferState {
    std::chrono::steady_clock::time_point queued;
    CURL* easy;
    Request* request;
    Response* response;
    std::shared_ptr<TransportCurl::Completion> completion;
    ControllerCurl* controller;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    CURLcode first_error = CURLE_OK;
    std::string post_fields;
    bool cancelled = false;
    bool timed_out = false;
    CURLcode result = CURLE_OK;  // what libcurl reported when the transfer ended
  };

  void Run();
  void WaitForWork();
  CURL* LendHandle();
  void ReturnHandle(CURL* easy);
  void Start(const Command& command);
  static void FailUnstarted(const Command& command);
  void Complete(Response* response);
  void CancelTransfer(Response* response);
  void RefreshControllers();

  CURLM* multi_;  // cleaned up by the worker thread when it ends (then guarded by mutex_)
  std::thread thread_;
  std::mutex mutex_;
  std::deque<Command> commands_;  // guarded by mutex_
  bool stopped_ = false;          // guarded by mutex_: the thread has ended
  bool polling_ = false;          // guarded by mutex_: the worker waits in curl_multi_poll
  std::atomic<bool> command_queued_{false};  // set with each command, cleared by the worker
  // Worker thread only.
  std::map<Response*, std::unique_ptr<TransferState>> transfers_;
  std::vector<CURL*> idle_handles_;
  bool quitting_ = false;
  // Since when the worker has had nothing to do, while it has not.
  std::optional<std::chrono::steady_clock::time_point> idle_since_;
  // From idle to the next start's queueing; worker thread only.
  RecentWait idle_lengths_{kIdleSpin};
  // From a start's queueing to its completion; written by the worker thread.
  RecentWait exchange_lengths_{kCompletionSpin};
};

class ControllerCurl : public Controller {
 public:
  ControllerCurl(CurlWorker* worker, Response* response, bool download)
      : worker_(worker), response_(response), download_(download) {}

  bool Pause() override {
    worker_->Queue({CurlWorker::Kind::kPause, nullptr, nullptr, response_, this});
    paused_ = true;
    return true;
  }
  bool Resume() override {
    worker_->Queue({CurlWorker::Kind::kResume, nullptr, nullptr, response_, this});
    paused_ = false;
    return true;
  }
  bool IsPaused() override { return paused_; }
  bool Cancel() override {
    worker_->Queue({CurlWorker::Kind::kCancel, nullptr, nullptr, response_, this});
    return true;
  }
  float Progress() override {
    int64_t total = total_;
    return total > 0 ? static_cast<float>(transferred_) / static_cast<float>(total) : 0.0f;
  }
  int64_t TransferSize() override { return total_; }
  int64_t BytesTransferred() override { return transferred_; }

  // Worker thread: the byte counts only grow.
  void Refresh(CURL* easy) {
    curl_off_t total = 0, transferred = 0;
    curl_easy_getinfo(
        easy, download_ ? CURLINFO_CONTENT_LENGTH_DOWNLOAD_T : CURLINFO_CONTENT_LENGTH_UPLOAD_T,
        &total);
    curl_easy_getinfo(easy, download_ ? CURLINFO_SIZE_DOWNLOAD_T : CURLINFO_SIZE_UPLOAD_T,
                      &transferred);
    if (total > total_) total_ = total;
    if (transferred > transferred_) transferred_ = transferred;
  }

 private:
  CurlWorker* worker_;
  Response* response_;
  bool download_;
  std::atomic<bool> paused_{false};
  std::atomic<int64_t> total_{0};
  std::atomic<int64_t> transferred_{0};
};

namespace {

struct WorkerState {
  std::mutex mutex;
  int references = 0;                  // guarded by mutex
  std::shared_ptr<CurlWorker> worker;  // guarded by mutex
  std::function<std::unique_ptr<Transport>()> factory;
};

WorkerState& workerState() {
  static WorkerState* state = new WorkerState();
  return *state;
}

std::shared_ptr<CurlWorker> currentWorker() {
  std::lock_guard<std::mutex> lock(workerState().mutex);
  return workerState().worker;
}

}  // namespace

void CurlWorker::Run() {
  for (;;) {
    std::deque<Command> batch;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      command_queued_.store(false, std::memory_order_relaxed);
      batch.swap(commands_);
    }
    for (const Command& command : batch) {
      if (command.kind != Kind::kStart || !idle_since_) continue;
      idle_lengths_.Add(command.queued - *idle_since_);
      idle_since_.reset();
    }
    for (const Command& command : batch) {
      switch (command.kind) {
        case Kind::kStart:
          Start(command);
          break;
        case Kind::kCancel:
          CancelTransfer(command.response);
          break;
        case Kind::kPause:
        case Kind::kResume: {
          auto it = transfers_.find(command.response);
          if (it != transfers_.end()) {
            curl_easy_pause(it->second->easy,
                            command.kind == Kind::kPause ? CURLPAUSE_ALL : CURLPAUSE_CONT);
          }
          break;
        }
        case Kind::kQuit:
          quitting_ = true;
          while (!transfers_.empty()) CancelTransfer(transfers_.begin()->first);
          break;
      }
    }
    if (quitting_ && transfers_.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (commands_.empty()) {
        stopped_ = true;  // Queue no longer touches the multi handle
        for (CURL* easy : idle_handles_) curl_easy_cleanup(easy);
        idle_handles_.clear();
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
        return;
      }
      continue;
    }

    int running = 0;
    curl_multi_perform(multi_, &running);
    RefreshControllers();
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      TransferState* state = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &state);
      CURLcode result = message->data.result;
      curl_multi_remove_handle(multi_, message->easy_handle);
      if (state == nullptr) continue;
      state->timed_out = result == CURLE_OPERATION_TIMEDOUT;
      state->result = result;
      Complete(state->response);
    }
    WaitForWork();
  }
}

// Returns when there may be a command or socket activity to handle: at once when a command is
// queued, after the idle spin when one arrives meanwhile, else from curl_multi_poll, which a
// command's wake-up call, the transfers' sockets or libcurl's own timers end.
void CurlWorker::WaitForWork() {
  if (transfers_.empty()) {
    if (!idle_since_) idle_since_ = std::chrono::steady_clock::now();
    if (idle_lengths_.Short() &&
        SpinUntil([this] { return command_queued_.load(std::memory_order_acquire); }, kIdleSpin)) {
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!commands_.empty()) return;
    polling_ = true;
  }
  curl_multi_poll(multi_, nullptr, 0, kIdleWaitMs, nullptr);
  std::lock_guard<std::mutex> lock(mutex_);
  polling_ = false;
}

CURL* CurlWorker::LendHandle() {
  if (idle_handles_.empty()) return curl_easy_init();
  CURL* easy = idle_handles_.back();
  idle_handles_.pop_back();
  curl_easy_reset(easy);
  return easy;
}

void CurlWorker::ReturnHandle(CURL* easy) {
  if (easy == nullptr) return;
  if (idle_handles_.size() < kMaxIdleHandles) {
    idle_handles_.push_back(easy);
  } else {
    curl_easy_cleanup(easy);
  }
}

void CurlWorker::Start(const Command& command) {
  auto owned = std::make_unique<TransferState>();
  TransferState* state = owned.get();
  state->easy = quitting_ ? nullptr : LendHandle();
  state->queued = command.queued;
  state->request = command.request;
  state->response = command.response;
  state->completion = command.completion;
  state->controller = command.controller;
  transfers_[command.response] = std::move(owned);

  Request* request = command.request;
  CURL* easy = state->easy;
  if (easy == nullptr) {
    if (!quitting_) {
      LogError("curl_ != nullptr");
      LogAssert("failed to start a curl easy session");
    }
    state->cancelled = true;
    Complete(command.response);
    return;
  }
  auto set = [&](CURLoption option, auto value, const char* description) {
    CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) {
      LogError("failed to %s with error code (%d) %s", description, static_cast<int>(code),
               state->error);
      if (state->first_error == CURLE_OK) state->first_error = code;
    }
  };
  set(CURLOPT_ERRORBUFFER, state->error, "set error buffer");
  set(CURLOPT_PROTOCOLS, kHttpAndHttps, "set valid protocols");
  // libcurl sends with MSG_NOSIGNAL where SIGPIPE exists, TLS records included (its OpenSSL
  // backend writes through libcurl's own send), so it need not swap the process's SIGPIPE
  // handler around each of its calls, which took several system calls per exchange.
  set(CURLOPT_NOSIGNAL, 1L, "turn off signals");
  set(CURLOPT_SSL_VERIFYPEER, 1L, "verify peer");
  set(CURLOPT_SSL_VERIFYHOST, 2L, "verify host");
  std::string trusted = TrustedCertificatesForTesting();
  if (!trusted.empty()) set(CURLOPT_CAINFO, trusted.c_str(), "set the trusted certificates");
  set(CURLOPT_HEADERFUNCTION, headerCallback, "set http header callback");
  set(CURLOPT_HEADERDATA, command.response, "set http header callback data");
  set(CURLOPT_WRITEFUNCTION, writeCallback, "set http body write callback");
  set(CURLOPT_WRITEDATA, command.response, "set http body write callback data");
  set(CURLOPT_READFUNCTION, readCallback, "set http body read callback");
  set(CURLOPT_READDATA, request, "set http body read callback data");
  set(CURLOPT_TIMEOUT_MS, CurlTimeoutMs(request->timeout_ms()), "set http timeout milliseconds");
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1), "set http version to http1");
  if (state->first_error != CURLE_OK) {
    LogAssert("err_code_ == CURLE_OK");
    state->first_error = CURLE_OK;
  }

  if (request->verbose()) set(CURLOPT_VERBOSE, 1L, "set verbose");
  for (const auto& [name, value] : request->headers()) {
    if (breaksHeaderLine(name) || breaksHeaderLine(value)) {
      if (breaksHeaderLine(name)) {
        LogError("A header name has a line break; the transfer fails.");
      } else {
        LogError("The value of the header %s has a line break; the transfer fails.", name.c_str());
      }
      if (state->first_error == CURLE_OK) state->first_error = CURLE_BAD_FUNCTION_ARGUMENT;
      continue;
    }
    // libcurl reads "Name:" as "do not send Name"; "Name;" is its form for an empty header.
    std::string line = value.empty() ? name + ";" : name + ":" + value;
    state->headers = curl_slist_append(state->headers, line.c_str());
  }
  if (request->method() == "POST" && request->stream_body()) {
    if (request->BodySize() < 0) {
      state->headers = curl_slist_append(state->headers, "Transfer-Encoding: chunked");
    } else {
      set(CURLOPT_POSTFIELDSIZE, static_cast<long>(request->BodySize()), "set http post fields");
    }
  }
  set(CURLOPT_HTTPHEADER, state->headers, "set http header");
  set(CURLOPT_PRIVATE, state, "set private pointer");
  set(CURLOPT_URL, request->url().c_str(), "set http url");
  if (request->method() == "GET") {
    set(CURLOPT_HTTPGET, 1L, "set http method");
  } else if (request->method() == "POST") {
    set(CURLOPT_POST, 1L, "set http method");
  } else {
    set(CURLOPT_CUSTOMREQUEST, request->method().c_str(), "set http method");
  }
  // A body that is not streamed is handed over whole. A POST with an empty body sets an empty
  // body too: left unset, libcurl would read it through the read function, chunked and behind
  // "Expect: 100-continue", and wait for servers that never answer that.
  if (!request->stream_body() && (request->BodySize() > 0 || request->method() == "POST")) {
    char chunk[kBodyStep];
    bool abort = false;
    for (size_t n; (n = request->ReadBody(chunk, sizeof(chunk), &abort)) > 0 && !abort;) {
      state->post_fields.append(chunk, n);
    }
    set(CURLOPT_POSTFIELDSIZE, static_cast<long>(state->post_fields.size()),
        "set http post fields");
    set(CURLOPT_POSTFIELDS, state->post_fields.c_str(), "set http post fields");
  }

  if (state->first_error != CURLE_OK) {
    command.response->set_transport_error(state->first_error);
    state->cancelled = true;
    Complete(command.response);
    return;
  }
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    state->cancelled = true;
    Complete(command.response);
  }
}

void CurlWorker::FailUnstarted(const Command& command) {
  command.response->set_status(204);
  command.request->MarkFailed();
  command.response->MarkFailed();
  command.completion->Finish();
}

void CurlWorker::CancelTransfer(Response* response) {
  auto it = transfers_.find(response);
  if (it == transfers_.end()) return;
  curl_multi_remove_handle(multi_, it->second->easy);
  it->second->cancelled = true;
  Complete(response);
}

void CurlWorker::RefreshControllers() {
  for (auto& entry : transfers_) {
    if (entry.second->controller != nullptr) entry.second->controller->Refresh(entry.second->easy);
  }
}

void CurlWorker::Complete(Response* response) {
  auto it = transfers_.find(response);
  std::unique_ptr<TransferState> state = std::move(it->second);
  transfers_.erase(it);
  exchange_lengths_.Add(std::chrono::steady_clock::now() - state->queued);
  if (state->headers != nullptr) curl_slist_free_all(state->headers);
  ReturnHandle(state->easy);  // already out of the multi handle
  if (state->cancelled || state->timed_out) {
    state->response->set_status(state->cancelled ? 204 : 408);
    state->request->MarkFailed();
    state->response->MarkFailed();
  } else {
    if (state->response->body_too_large()) {
      LogError("The reply from %s is larger than %zu bytes; the exchange fails.",
               withoutQuery(state->request->url()).c_str(), Response::kMaxBodyBytes);
      state->response->set_status(0);
    } else if (state->result != CURLE_OK && state->response->status() != 0) {
      // A reply that broke off (a reset connection, a cut body) is no reply: its status line
      // must not let a fragment pass for a complete answer.
      LogError("The reply from %s broke off: %s", withoutQuery(state->request->url()).c_str(),
               curl_easy_strerror(state->result));
      state->response->set_status(0);
    }
    state->request->MarkCompleted();
    state->response->MarkCompleted();
  }
  state->completion->Finish();
}

TransportCurl::TransportCurl() : completion_(std::make_shared<Completion>()) {}

TransportCurl::~TransportCurl() { completion_->WaitForNone(false); }

void TransportCurl::Perform(Request& request, Response& response,
                            std::unique_ptr<Controller>* controller) {
  std::shared_ptr<CurlWorker> worker = currentWorker();  // kept while the transfer runs
  if (worker == nullptr) {
    LogError("A transfer to %s was started without the curl transport; it fails.",
             withoutQuery(request.url()).c_str());
    response.set_status(204);
    request.MarkFailed();
    response.MarkFailed();
    return;
  }
  ControllerCurl* transfer_controller = nullptr;
  if (controller != nullptr) {
    auto made =
        std::make_unique<ControllerCurl>(worker.get(), &response, request.method() == "GET");
    transfer_controller = made.get();
    *controller = std::move(made);
  }
  completion_->Add();
  worker->Queue({CurlWorker::Kind::kStart, completion_, &request, &response, transfer_controller});
  completion_->WaitForNone(worker->ExchangesAreQuick());
}

long CurlTimeoutMs(int64_t requested_ms) {
  if (requested_ms <= 0) {
    LogWarning("A transfer time-out of %lld ms is not a time-out; %d ms is used instead.",
               static_cast<long long>(requested_ms), kDefaultTimeoutMs);
    return kDefaultTimeoutMs;
  }
  return static_cast<long>(std::min<int64_t>(requested_ms, kMaxTimeoutMs));
}

void SetTrustedCertificatesForTesting(const std::string& pem_file) {
  std::lock_guard<std::mutex> lock(g_trusted_mutex);
  g_trusted_certificates = pem_file;
}

void InitTransportCurl() {
  WorkerState& state = workerState();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.references++ > 0) return;
  CURLcode code = curl_global_init(CURL_GLOBAL_ALL);
  if (code != CURLE_OK) {
    LogError("global_init_code == CURLE_OK");
    LogAssert("curl global init failed with code %d", static_cast<int>(code));
  }
  state.worker = std::make_shared<CurlWorker>();
}

void CleanupTransportCurl() {
  std::shared_ptr<CurlWorker> worker;
  {
    WorkerState& state = workerState();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.references == 0 || --state.references > 0) return;
    worker = std::move(state.worker);
  }
  worker->Stop();  // cancels what still runs and joins the worker
  worker.reset();
  curl_global_cleanup();
}

std::unique_ptr<Transport> CreateTransport() {
  std::function<std::unique_ptr<Transport>()> factory;
  {
    std::lock_guard<std::mutex> lock(workerState().mutex);
    factory = workerState().factory;
  }
  return factory ? factory() : std::make_unique<TransportCurl>();
}

void SetTransportFactory(std::function<std::unique_ptr<Transport>()> factory) {
  std::lock_guard<std::mutex> lock(workerState().mutex);
  workerState().factory = std::move(factory);
}

}  // namespace rest
}  // namespace firebase
