// Sequential small POST exchanges on loopback: through TransportCurl (the curl worker thread)
// against a plain libcurl easy handle on the calling thread, and concurrent exchanges from
// several threads through the worker.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <thread>
#include <vector>

#include "firebase/rest/transport.h"
#include "http_test_server.h"

namespace {

firebase_test::HttpTestServer& Server() {
  static auto* server = new firebase_test::HttpTestServer();
  return *server;
}

constexpr char kBody[] = R"({"returnSecureToken":true,"email":"a@b.c"})";

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

void BM_PlainEasyHandle(benchmark::State& state) {
  CURL* easy = curl_easy_init();
  std::string url = Server().Url("/plain");
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type:application/json");
  for (auto _ : state) {
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, kBody);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("exchange failed");
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}
BENCHMARK(BM_PlainEasyHandle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_TransportCurl(benchmark::State& state) {
  firebase::rest::InitTransportCurl();
  firebase::rest::TransportCurl transport;
  std::string url = Server().Url("/transport");
  for (auto _ : state) {
    firebase::rest::Request request;
    request.set_url(url);
    request.set_method("POST");
    request.add_header("Content-Type", "application/json");
    request.set_post_fields(kBody);
    firebase::rest::Response response;
    transport.Perform(request, response);
    if (response.status() != 200) state.SkipWithError("exchange failed");
  }
  firebase::rest::CleanupTransportCurl();
}
BENCHMARK(BM_TransportCurl)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// A fresh transport (and easy handle) for every exchange, as the services use them.
void BM_TransportCurlFreshTransport(benchmark::State& state) {
  firebase::rest::InitTransportCurl();
  std::string url = Server().Url("/fresh");
  for (auto _ : state) {
    firebase::rest::TransportCurl transport;
    firebase::rest::Request request;
    request.set_url(url);
    request.set_method("POST");
    request.set_post_fields(kBody);
    firebase::rest::Response response;
    transport.Perform(request, response);
  }
  firebase::rest::CleanupTransportCurl();
}
BENCHMARK(BM_TransportCurlFreshTransport)->Unit(benchmark::kMicrosecond);

// Each iteration: `threads` exchanges at once, each with its own transport, against a server
// that takes 20 ms per answer. Were the worker serialising them, an iteration would take
// threads × 20 ms; run side by side it takes about 20 ms whatever the number.
void BM_TransportCurlConcurrent(benchmark::State& state) {
  static auto* slow = new firebase_test::HttpTestServer([](const auto&) {
    firebase_test::HttpTestServer::Reply reply;
    reply.delay_ms = 20;
    return reply;
  });
  firebase::rest::InitTransportCurl();
  int threads = static_cast<int>(state.range(0));
  std::string url = slow->Url("/concurrent");
  for (auto _ : state) {
    std::vector<std::thread> callers;
    for (int i = 0; i < threads; ++i) {
      callers.emplace_back([&] {
        firebase::rest::TransportCurl transport;
        firebase::rest::Request request;
        request.set_url(url);
        request.set_post_fields(kBody);
        request.set_method("POST");
        firebase::rest::Response response;
        transport.Perform(request, response);
      });
    }
    for (auto& caller : callers) caller.join();
  }
  state.SetItemsProcessed(state.iterations() * threads);
  firebase::rest::CleanupTransportCurl();
}
BENCHMARK(BM_TransportCurlConcurrent)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
