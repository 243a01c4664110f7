// Small POST exchanges on loopback against a responder that answers at once (a child process, so
// the process CPU time is the client's alone): through a plain libcurl easy handle reused on the
// calling thread, through one reused TransportCurl, and through a fresh TransportCurl for each
// exchange as the services make them. Each reports, per exchange, the process's context switches
// and the CPU time of the calling thread and of the other threads (the curl worker). The same
// against a responder that answers after 1 ms, where a caller gains nothing by watching for the
// end of its exchange, so it must not. Quick exchanges once more after slow ones and a pause in
// the same worker's life, which must watch again as on a fresh start. Then concurrent exchanges
// from several threads, and the curl worker's CPU while idle.
//
// Row labels ("row:…|anchor:…|value:…") tell scripts/bench.sh which figures to pair.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "firebase/rest/transport.h"
#include "http_test_server.h"
#include "loopback_responder.h"

namespace {

bench::LoopbackResponder* responder = nullptr;
bench::LoopbackResponder* slow_responder = nullptr;  // answers after 1 ms

constexpr char kBody[] = R"({"returnSecureToken":true,"email":"a@b.c"})";
// Every exchange ends within this, answered or not (the client's transfers have a limit too).
constexpr long kExchangeLimitMs = 30000;

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

long ContextSwitches() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

double CpuSeconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ProcessCpuSeconds() { return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// Per exchange: the whole process's context switches, and the CPU time in microseconds of the
// calling thread and of all other threads.
class ExchangeCosts {
 public:
  explicit ExchangeCosts(benchmark::State& state)
      : state_(state),
        switches_(ContextSwitches()),
        process_cpu_(ProcessCpuSeconds()),
        caller_cpu_(CpuSeconds(CLOCK_THREAD_CPUTIME_ID)) {}
  ~ExchangeCosts() {
    double caller = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - caller_cpu_;
    double others = ProcessCpuSeconds() - process_cpu_ - caller;
    auto per_exchange = [](double total) {
      return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    };
    state_.counters["switches"] = per_exchange(static_cast<double>(ContextSwitches() - switches_));
    state_.counters["caller_cpu_us"] = per_exchange(caller * 1e6);
    state_.counters["other_threads_cpu_us"] = per_exchange(others * 1e6);
  }

 private:
  benchmark::State& state_;
  long switches_;
  double process_cpu_;
  double caller_cpu_;
};

void PlainExchange(CURL* easy, const std::string& url, curl_slist* headers) {
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kBody);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);  // as the client sets it
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, kExchangeLimitMs);
  curl_easy_perform(easy);
}

void PlainExchanges(benchmark::State& state, const bench::LoopbackResponder& server) {
  curl_global_init(CURL_GLOBAL_ALL);
  CURL* easy = curl_easy_init();
  std::string url = server.Url("/plain");
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type:application/json");
  ExchangeCosts costs(state);
  for (auto _ : state) {
    PlainExchange(easy, url, headers);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) state.SkipWithError("exchange failed");
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  curl_global_cleanup();
}

void BM_PlainEasyHandle(benchmark::State& state) { PlainExchanges(state, *responder); }
BENCHMARK(BM_PlainEasyHandle)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime()
    ->Repetitions(3);

void BM_PlainEasyHandleSlowServer(benchmark::State& state) {
  PlainExchanges(state, *slow_responder);
}
BENCHMARK(BM_PlainEasyHandleSlowServer)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(3);

void SetUpPost(firebase::rest::Request& request, const std::string& url) {
  request.set_url(url);
  request.set_method("POST");
  request.add_header("Content-Type", "application/json");
  request.set_post_fields(kBody);
  request.set_timeout_ms(kExchangeLimitMs);
}

constexpr char kPlainAnchor[] = "BM_PlainEasyHandle/min_time:2.000/repeats:3/process_time_median";
constexpr char kSlowPlainAnchor[] =
    "BM_PlainEasyHandleSlowServer/min_time:1.000/repeats:3/process_time/real_time_median";

// Time, client CPU (all threads, then the calling thread's and the others') and context switches
// per exchange, each against the plain handle.
std::string RowsAgainstPlain(const std::string& title, const std::string& plain) {
  static const std::pair<const char*, const char*> kFigures[] = {
      {"CPU", "cpu_time"},
      {"CPU of the calling thread", "caller_cpu_us"},
      {"context switches", "switches"}};
  const std::string anchor = "|anchor:" + plain;
  std::string rows = "row:" + title + anchor;
  for (const auto& [name, value] : kFigures) {
    rows += ";row:" + title + ", " + name + anchor + "|value:" + value;
  }
  // The plain handle has no other thread.
  return rows + ";row:" + title + ", CPU of other threads|value:other_threads_cpu_us";
}

void BM_TransportCurl(benchmark::State& state) {
  state.SetLabel(RowsAgainstPlain("transport, reused", kPlainAnchor));
  firebase::rest::InitTransportCurl();
  {
    firebase::rest::TransportCurl transport;
    std::string url = responder->Url("/transport");
    ExchangeCosts costs(state);
    for (auto _ : state) {
      firebase::rest::Request request;
      SetUpPost(request, url);
      firebase::rest::Response response;
      transport.Perform(request, response);
      if (response.status() != 200) state.SkipWithError("exchange failed");
    }
  }
  firebase::rest::CleanupTransportCurl();
}
BENCHMARK(BM_TransportCurl)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime()
    ->Repetitions(3);

// One exchange through a transport of its own; the reply's status.
int FreshExchange(const std::string& url) {
  firebase::rest::TransportCurl transport;
  firebase::rest::Request request;
  SetUpPost(request, url);
  firebase::rest::Response response;
  transport.Perform(request, response);
  return response.status();
}

// A fresh transport (and easy handle) for every exchange, as the services use them. With
// `slow_first`, the worker has first served slow exchanges and then nothing for a while.
void FreshTransportExchanges(benchmark::State& state, const bench::LoopbackResponder& server,
                             bool slow_first = false) {
  firebase::rest::InitTransportCurl();
  std::string url = server.Url("/fresh");
  if (slow_first) {
    for (int i = 0; i < 20; ++i) FreshExchange(slow_responder->Url("/slow-first"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  {
    ExchangeCosts costs(state);
    for (auto _ : state) {
      if (FreshExchange(url) != 200) state.SkipWithError("exchange failed");
    }
  }
  firebase::rest::CleanupTransportCurl();
}

void BM_TransportCurlFreshTransport(benchmark::State& state) {
  state.SetLabel(RowsAgainstPlain("transport, fresh each", kPlainAnchor));
  FreshTransportExchanges(state, *responder);
}
BENCHMARK(BM_TransportCurlFreshTransport)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime()
    ->Repetitions(3);

void BM_TransportCurlFreshTransportAfterSlowOnes(benchmark::State& state) {
  state.SetLabel(
      RowsAgainstPlain("transport, fresh each, after slow exchanges and a pause", kPlainAnchor));
  FreshTransportExchanges(state, *responder, true);
}
BENCHMARK(BM_TransportCurlFreshTransportAfterSlowOnes)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime()
    ->Repetitions(3);

void BM_TransportCurlFreshTransportSlowServer(benchmark::State& state) {
  state.SetLabel(
      RowsAgainstPlain("transport, fresh each, server answering after 1 ms", kSlowPlainAnchor));
  FreshTransportExchanges(state, *slow_responder);
}
BENCHMARK(BM_TransportCurlFreshTransportSlowServer)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Repetitions(3);

// Each iteration: `threads` exchanges at once against a server that takes 20 ms per answer, each
// caller with its own fresh transport, or (the anchor) its own plain easy handle. Were the worker
// serialising them, an iteration would take threads × 20 ms; side by side it takes about 20 ms.
firebase_test::HttpTestServer::Reply SlowReply(const firebase_test::HttpTestServer::Received&) {
  firebase_test::HttpTestServer::Reply reply;
  reply.delay_ms = 20;
  return reply;
}

template <typename Exchange>
void RunConcurrently(benchmark::State& state, Exchange exchange) {
  int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::thread> callers;
    for (int i = 0; i < threads; ++i) callers.emplace_back(exchange);
    for (auto& caller : callers) caller.join();
  }
  state.SetItemsProcessed(state.iterations() * threads);
}

void BM_PlainConcurrent(benchmark::State& state) {
  firebase_test::HttpTestServer slow(SlowReply);
  curl_global_init(CURL_GLOBAL_ALL);
  std::string url = slow.Url("/plain-concurrent");
  RunConcurrently(state, [&] {
    CURL* easy = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type:application/json");
    PlainExchange(easy, url, headers);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
  });
  curl_global_cleanup();
}
BENCHMARK(BM_PlainConcurrent)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransportCurlConcurrent(benchmark::State& state) {
  if (state.range(0) == 8)
    state.SetLabel("row:8 concurrent exchanges|anchor:BM_PlainConcurrent/8/real_time");
  firebase_test::HttpTestServer slow(SlowReply);
  firebase::rest::InitTransportCurl();
  std::string url = slow.Url("/concurrent");
  RunConcurrently(state, [&] { FreshExchange(url); });
  firebase::rest::CleanupTransportCurl();
}
BENCHMARK(BM_TransportCurlConcurrent)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The process's CPU time over half a second of wall time, after one exchange (so a connection is
// kept open) with the curl worker running and nothing to do; the anchor is the same wait with
// nothing started.
double IdleCpuMs() {
  double before = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return (ProcessCpuSeconds() - before) * 1e3;
}

void BM_IdleProcess(benchmark::State& state) {
  double cpu_ms = 0;
  for (auto _ : state) cpu_ms = IdleCpuMs();
  state.counters["idle_cpu_ms_per_500ms"] = cpu_ms;
}
BENCHMARK(BM_IdleProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TransportIdleCpu(benchmark::State& state) {
  state.SetLabel(
      "row:curl worker idle CPU|anchor:BM_IdleProcess/iterations:1|value:idle_cpu_ms_per_500ms");
  firebase::rest::InitTransportCurl();
  {
    firebase::rest::TransportCurl transport;
    firebase::rest::Request request;
    SetUpPost(request, responder->Url("/idle"));
    firebase::rest::Response response;
    transport.Perform(request, response);
  }
  double cpu_ms = 0;
  for (auto _ : state) cpu_ms = IdleCpuMs();
  state.counters["idle_cpu_ms_per_500ms"] = cpu_ms;
  firebase::rest::CleanupTransportCurl();
}
BENCHMARK(BM_TransportIdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Forked before any thread starts.
  responder = new bench::LoopbackResponder();
  slow_responder = new bench::LoopbackResponder(std::chrono::milliseconds(1));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete slow_responder;
  delete responder;
  return 0;
}
