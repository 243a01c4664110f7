// The process-wide curl worker: one thread with a libcurl multi handle performs every transfer.
// Commands reach it through a queue and libcurl's wake-up call, so a new transfer starts at once
// and a finished one completes at once, without a polling interval of its own.
#define CURL_DISABLE_DEPRECATION  // the protocol option is set as its number, 3
#include <curl/curl.h>

#include <climits>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "firebase/log.h"
#include "firebase/rest/transport.h"

namespace firebase {
namespace rest {
namespace {

constexpr long kHttpAndHttps = CURLPROTO_HTTP | CURLPROTO_HTTPS;  // 3
constexpr size_t kBodyStep = 64;
constexpr int kIdleWaitMs = 60000;  // the wake-up call ends any wait early

// The URL without its query and fragment: identity-service URLs carry the API key as a query
// parameter, and no log line may show it.
std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// A header name or value with a line break would be sent as several header lines.
bool breaksHeaderLine(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

std::mutex& easyHandleMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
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

}  // namespace

class ControllerCurl;

class CurlWorker {
 public:
  enum class Kind { kStart, kCancel, kPause, kResume, kQuit };
  struct Command {
    Kind kind;
    TransportCurl* transport = nullptr;
    Request* request = nullptr;
    Response* response = nullptr;
    ControllerCurl* controller = nullptr;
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
    Queue({Kind::kQuit});
    thread_.join();
  }

  void Queue(const Command& command) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!stopped_) {
        commands_.push_back(command);
        curl_multi_wakeup(multi_);
        return;
      }
    }
    // The worker has stopped: a transfer can only be cancelled.
    if (command.kind == Kind::kStart) FailUnstarted(command);
  }

 private:
  struct TransferState {
    CURL* easy;
    Request* request;
    Response* response;
    TransportCurl* transport;
    ControllerCurl* controller;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
    CURLcode first_error = CURLE_OK;
    std::string post_fields;
    bool cancelled = false;
    bool timed_out = false;
  };

  void Run();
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
  // Worker thread only.
  std::map<Response*, std::unique_ptr<TransferState>> transfers_;
  bool quitting_ = false;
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
    curl_easy_getinfo(easy, download_ ? CURLINFO_CONTENT_LENGTH_DOWNLOAD_T
                                      : CURLINFO_CONTENT_LENGTH_UPLOAD_T, &total);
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
      batch.swap(commands_);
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
      Complete(state->response);
    }

    bool commands_waiting;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_waiting = !commands_.empty();
    }
    if (!commands_waiting) curl_multi_poll(multi_, nullptr, 0, kIdleWaitMs, nullptr);
  }
}

void CurlWorker::Start(const Command& command) {
  auto owned = std::make_unique<TransferState>();
  TransferState* state = owned.get();
  state->easy = static_cast<CURL*>(command.transport->easy_);
  state->request = command.request;
  state->response = command.response;
  state->transport = command.transport;
  state->controller = command.controller;
  transfers_[command.response] = std::move(owned);

  Request* request = command.request;
  CURL* easy = state->easy;
  if (quitting_ || easy == nullptr) {
    if (easy == nullptr) LogError("curl_ != nullptr");
    state->cancelled = true;
    Complete(command.response);
    return;
  }
  curl_easy_reset(easy);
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
  set(CURLOPT_SSL_VERIFYPEER, 1L, "verify peer");
  set(CURLOPT_SSL_VERIFYHOST, 2L, "verify host");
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
    set(CURLOPT_POSTFIELDSIZE, static_cast<long>(state->post_fields.size()), "set http post fields");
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
  {
    MutexLock lock(command.transport->mutex_);
    command.transport->in_flight_--;
  }
  command.transport->completed_.Post();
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
  if (state->headers != nullptr) curl_slist_free_all(state->headers);
  if (state->cancelled || state->timed_out) {
    state->response->set_status(state->cancelled ? 204 : 408);
    state->request->MarkFailed();
    state->response->MarkFailed();
  } else {
    state->request->MarkCompleted();
    state->response->MarkCompleted();
  }
  TransportCurl* transport = state->transport;
  {
    MutexLock lock(transport->mutex_);
    transport->in_flight_--;
  }
  transport->completed_.Post();
}

TransportCurl::TransportCurl() {
  std::lock_guard<std::mutex> lock(easyHandleMutex());
  easy_ = curl_easy_init();
  if (easy_ == nullptr) {
    LogError("curl_ != nullptr");
    LogAssert("failed to start a curl easy session");
  }
}

TransportCurl::~TransportCurl() {
  for (;;) {
    {
      MutexLock lock(mutex_);
      if (in_flight_ == 0) break;
    }
    completed_.Wait();
  }
  std::lock_guard<std::mutex> lock(easyHandleMutex());
  if (easy_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(easy_));
}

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
  {
    MutexLock lock(mutex_);
    in_flight_++;
  }
  worker->Queue({CurlWorker::Kind::kStart, this, &request, &response, transfer_controller});
  for (;;) {
    completed_.Wait();
    MutexLock lock(mutex_);
    if (in_flight_ == 0) break;
  }
}

long CurlTimeoutMs(int64_t requested_ms) {
  if (requested_ms <= 0) {
    LogWarning("A transfer time-out of %lld ms is not a time-out; %d ms is used instead.",
               static_cast<long long>(requested_ms), kDefaultTimeoutMs);
    return kDefaultTimeoutMs;
  }
  return static_cast<long>(std::min<int64_t>(requested_ms, kMaxTimeoutMs));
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
