// E-mail and password sign-in against the Auth emulator: through the Auth client
// (BM_SignInClient: the identity request, the account lookup, making the user current) and as the
// same two exchanges with plain libcurl on one reused easy handle (BM_SignInPlainCurl). The last
// line gives the ratio of the two; the client's goal is at most 1.10 times the plain exchanges.
// BM_SignInRequestsAndReplies shows how much of the difference the request and reply handling is.
//
// Run without QUILLAMORE_AUTH_EMULATOR_STATE, the program starts an emulator for itself through
// tools/auth_emulator/launcher.py (which runs the program again with it and stops it afterwards);
// with it set, it uses the emulator that names.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "auth_emulator.h"
#include "firebase/app.h"
#include "firebase/auth/auth.h"
#include "firebase/future.h"
#include "quillamore_desktop.h"
#include "rpc/auth_response.h"
#include "rpc/requests.h"
#include "temp_folder.h"

namespace {

constexpr char kPassword[] = "bench-password";

// One account, and an app whose Auth reaches the emulator, for the whole run.
struct Setup {
  Setup() : emulator(firebase_test::AuthEmulator::Get()) {
    DesktopSetEnvironment("QUILLAMORE_LOCALAPPDATA", data.path().c_str());
    DesktopSetEnvironment("QUILLAMORE_CREDENTIALS", (data.path() + "/credentials").c_str());
    if (!emulator.available()) return;
    environment = std::make_unique<firebase_test::ScopedEmulatorEnvironment>(emulator);
    email = firebase_test::UniqueEmail("bench");
    emulator.CreateAccount(email, kPassword);
    app = firebase_test::CreateApp("bench", "demo-quillamore");
    auth = firebase::auth::Auth::GetAuth(app);
    auth->CurrentUser();
    // The first sign-in also stores the new user and sends the app's heartbeat, and warms the
    // emulator up; the benchmarks measure the sign-ins after it.
    if (!firebase_test::Await(auth->SignInWithEmailAndPassword(email.c_str(), kPassword))) {
      std::fprintf(stderr, "auth_sign_in_bench: the first sign-in did not complete\n");
    }
  }
  std::string V3Url(const char* endpoint) const {
    // The address the client's emulator switch forms, so both sides resolve the same name.
    return "http://localhost:" + std::to_string(emulator.port()) +
           "/www.googleapis.com/identitytoolkit/v3/relyingparty/" + endpoint + "?key=key";
  }

  firebase_test::TempFolder data;
  const firebase_test::AuthEmulator& emulator;
  std::unique_ptr<firebase_test::ScopedEmulatorEnvironment> environment;
  std::string email;
  firebase::App* app = nullptr;
  firebase::auth::Auth* auth = nullptr;
};

// CPU time of the whole process (every thread: the caller, the Auth's worker, the curl worker).
double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Reports the process's CPU time per iteration beside the wall time, which on a loaded machine
// also holds the waits for the CPU of the emulator and of other processes.
class CpuCounter {
 public:
  explicit CpuCounter(benchmark::State& state) : state_(state), start_(ProcessCpuMs()) {}
  ~CpuCounter() {
    if (state_.iterations() > 0) {
      state_.counters["process_cpu_ms"] = (ProcessCpuMs() - start_) / state_.iterations();
    }
  }

 private:
  benchmark::State& state_;
  double start_;
};

Setup& TheSetup() {
  static auto* setup = new Setup();
  return *setup;
}

void BM_SignInClient(benchmark::State& state) {
  Setup& setup = TheSetup();
  if (!setup.emulator.available()) {
    state.SkipWithError(setup.emulator.problem().c_str());
    return;
  }
  state.SetLabel(
      "row:sign-in, e-mail and password|"
      "anchor:BM_SignInPlainCurl/iterations:100/repeats:4/real_time_median;"
      "row:sign-in, CPU|anchor:BM_SignInPlainCurl/iterations:100/repeats:4/real_time_median|"
      "value:process_cpu_ms");
  CpuCounter cpu(state);
  for (auto _ : state) {
    firebase::Future<firebase::auth::AuthResult> signed_in =
        setup.auth->SignInWithEmailAndPassword(setup.email.c_str(), kPassword);
    if (!firebase_test::Await(signed_in)) {
      state.SkipWithError("the sign-in did not complete within 30 s");
      break;
    }
    if (signed_in.error() != 0) {
      state.SkipWithError(signed_in.error_message().c_str());
      break;
    }
  }
}
BENCHMARK(BM_SignInClient)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100)
    ->Repetitions(4);

size_t Append(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The value of the first "key":"value" member of a JSON text, as the reply shapes here need.
std::string JsonMember(const std::string& json, const std::string& key) {
  std::string marker = "\"" + key + "\":";
  size_t at = json.find(marker);
  if (at == std::string::npos) return "";
  size_t begin = json.find('"', at + marker.size());
  size_t end = begin == std::string::npos ? begin : json.find('"', begin + 1);
  return end == std::string::npos ? "" : json.substr(begin + 1, end - begin - 1);
}

void BM_SignInPlainCurl(benchmark::State& state) {
  Setup& setup = TheSetup();
  if (!setup.emulator.available()) {
    state.SkipWithError(setup.emulator.problem().c_str());
    return;
  }
  std::string sign_in_url = setup.V3Url("verifyPassword");
  std::string lookup_url = setup.V3Url("getAccountInfo");
  std::string sign_in_body = R"({"email":")" + setup.email + R"(","password":")" + kPassword +
                             R"(","returnSecureToken":true})";
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  std::string reply;
  CpuCounter cpu(state);
  auto exchange = [&](const std::string& url, const std::string& body) {
    reply.clear();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);        // as the client sets it
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 30000L);  // the client's transfers have a limit too
    long status = 0;
    return curl_easy_perform(easy) == CURLE_OK &&
           curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  };
  for (auto _ : state) {
    if (!exchange(sign_in_url, sign_in_body) ||
        !exchange(lookup_url, R"({"idToken":")" + JsonMember(reply, "idToken") + R"("})")) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
}
BENCHMARK(BM_SignInPlainCurl)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100)
    ->Repetitions(4);

// The client's own share of a sign-in, without network or threads: building both requests and
// reading the emulator's two replies (taken once beforehand) through the schemas.
void BM_SignInRequestsAndReplies(benchmark::State& state) {
  Setup& setup = TheSetup();
  if (!setup.emulator.available()) {
    state.SkipWithError(setup.emulator.problem().c_str());
    return;
  }
  std::string sign_in_body = R"({"email":")" + setup.email + R"(","password":")" + kPassword +
                             R"(","returnSecureToken":true})";
  firebase_test::EmulatorReply sign_in = setup.emulator.Send(
      "POST", "/www.googleapis.com/identitytoolkit/v3/relyingparty/verifyPassword?key=key",
      sign_in_body);
  firebase_test::EmulatorReply lookup = setup.emulator.Send(
      "POST", "/www.googleapis.com/identitytoolkit/v3/relyingparty/getAccountInfo?key=key",
      R"({"idToken":")" + JsonMember(sign_in.body, "idToken") + R"("})");
  if (sign_in.status != 200 || lookup.status != 200) {
    state.SkipWithError("the emulator refused the sign-in");
    return;
  }
  auto read = [](firebase::auth::AuthResponse& response, const std::string& body) {
    response.set_status(200);
    response.ProcessBody(body.data(), body.size());
    response.MarkCompleted();
  };
  for (auto _ : state) {
    firebase::auth::VerifyPasswordRequest request(*setup.app, "key", setup.email.c_str(),
                                                  kPassword);
    firebase::auth::VerifyPasswordResponse response;
    read(response, sign_in.body);
    firebase::auth::GetAccountInfoRequest lookup_request(
        *setup.app, "key", response.application_data()->idToken.c_str());
    firebase::auth::GetAccountInfoResponse lookup_response;
    read(lookup_response, lookup.body);
    benchmark::DoNotOptimize(lookup_response.application_data());
  }
}
BENCHMARK(BM_SignInRequestsAndReplies)->Unit(benchmark::kMicrosecond);

// The console report, and the mean real time per benchmark over its repetitions for the closing
// ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      Mean& mean = means_[run.run_name.function_name];
      mean.sum += run.GetAdjustedRealTime();
      ++mean.count;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio() const {
    auto client = means_.find("BM_SignInClient");
    auto plain = means_.find("BM_SignInPlainCurl");
    if (client == means_.end() || plain == means_.end()) return;
    double ratio = client->second.value() / plain->second.value();
    std::printf("BM_SignInClient / BM_SignInPlainCurl: %.3f (goal: at most 1.10)\n", ratio);
  }

 private:
  struct Mean {
    double sum = 0;
    int count = 0;
    double value() const { return sum / count; }
  };
  std::map<std::string, Mean> means_;
};

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("QUILLAMORE_AUTH_EMULATOR_STATE") == nullptr) {
    std::vector<char*> command = {const_cast<char*>(QUILLAMORE_PYTHON),
                                  const_cast<char*>(QUILLAMORE_AUTH_EMULATOR_LAUNCHER),
                                  const_cast<char*>("run"), const_cast<char*>("--")};
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length > 0) path[length] = '\0';
    command.push_back(length > 0 ? path : argv[0]);
    for (int i = 1; i < argc; ++i) command.push_back(argv[i]);
    command.push_back(nullptr);
    execv(QUILLAMORE_PYTHON, command.data());
    std::perror("auth_sign_in_bench: cannot start the emulator launcher");
    return 1;
  }
  // The repetitions of the two sign-in forms run interleaved in random order, so that a change in
  // the machine's load while the program runs touches both alike. Flags given override this.
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, &interleave[0]);
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
