#include "rpc/auth_request.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "firebase/app.h"
#include "firebase/future.h"
#include "firebase/heartbeat_controller.h"
#include "firebase/semaphore.h"

extern const char kAuthRequestSchemaText[];

namespace firebase {
namespace auth {
namespace {

// The function another module may register to hand out App Check tokens; its output is a
// Future<std::string>.
constexpr int kAppCheckTokenFunction = 7;
constexpr int kAppCheckWaitMs = 10000;
constexpr char kDefaultEmulatorPort[] = "9099";

std::mutex emulator_mutex;
std::map<const App*, std::string>& EmulatorAddresses() {
  // Allocated once and never freed, so code that runs during static destruction can still use it.
  // The keys are App addresses: an entry would also apply to a later App placed at the same
  // address until ClearEmulatorAddress removes it.
  static auto* addresses = new std::map<const App*, std::string>();  // guarded by emulator_mutex
  return *addresses;
}

}  // namespace

void SetEmulatorAddress(const App& app, const std::string& address) {
  std::lock_guard<std::mutex> lock(emulator_mutex);
  EmulatorAddresses()[&app] = address;
}

std::string EmulatorAddress(const App& app) {
  std::lock_guard<std::mutex> lock(emulator_mutex);
  auto found = EmulatorAddresses().find(&app);
  return found == EmulatorAddresses().end() ? std::string() : found->second;
}

void ClearEmulatorAddress(const App& app) {
  std::lock_guard<std::mutex> lock(emulator_mutex);
  EmulatorAddresses().erase(&app);
}

AuthRequest::AuthRequest(App& app, const char* api_key, bool delivers_heartbeats)
    : RequestJson(kAuthRequestSchemaText), app_(app), delivers_heartbeats_(delivers_heartbeats) {
  if (api_key == nullptr) LogAssert("api_key");
  api_key_ = api_key ? api_key : "";
  ReadEnvironmentEmulator();
}

void AuthRequest::AddSendingHeaders() {
  if (sending_headers_added_) return;
  sending_headers_added_ = true;
  if (delivers_heartbeats_) AddHeartbeatHeaders();
  AddAppCheckHeader();
}

void AuthRequest::ReadEnvironmentEmulator() {
  if (!emulator_address_.empty()) {
    LogInfo("Environment Emulator Url already set: %s", emulator_address_.c_str());
    return;
  }
  // Only the presence of the switch matters, not its value.
  if (std::getenv("USE_AUTH_EMULATOR") == nullptr) {
    LogInfo("USE_AUTH_EMULATOR not set.");
    return;
  }
  const char* port = std::getenv("AUTH_EMULATOR_PORT");
  emulator_address_ = std::string("localhost:") + (port ? port : kDefaultEmulatorPort);
}

void AuthRequest::AddHeartbeatHeaders() {
  std::shared_ptr<HeartbeatController> heartbeat = app_.heartbeat_controller();
  if (!heartbeat) return;
  std::string payload = heartbeat->GetAndResetStoredHeartbeats();
  // With no payload neither header is added, so the app id travels only beside heartbeats.
  if (payload.empty()) return;
  AddHeaderLine("x-firebase-client", payload);
  AddHeaderLine("X-Firebase-GMPID", app_.options().app_id);
}

void AuthRequest::AddAppCheckHeader() {
  Future<std::string> token;
  if (!app_.function_registry()->CallFunction(kAppCheckTokenFunction, &app_, nullptr, &token) ||
      token.status() == kFutureStatusInvalid) {
    return;
  }
  // The semaphore is shared with the callback, which may still run after a time-out.
  auto completed = std::make_shared<Semaphore>();
  auto callback = token.AddOnCompletion([completed](const FutureBase&) { completed->Post(); });
  // The outcome of the wait is ignored; the future's status below decides. A token that needs 12 s
  // is still pending after 10 s, and the request goes out without the header.
  completed->TimedWait(kAppCheckWaitMs);
  token.RemoveOnCompletion(callback);
  if (token.status() == kFutureStatusComplete && token.error() == 0 && token.result() != nullptr &&
      !token.result()->empty()) {
    AddHeaderLine("X-Firebase-AppCheck", *token.result());
  }
}

std::string AuthRequest::V3Url(const char* endpoint) const {
  std::string emulator = EmulatorAddress(app_);
  if (emulator.empty()) emulator = emulator_address_;
  std::string base = emulator.empty() ? std::string("https://") + kIdentityToolkitHost
                                      : "http://" + emulator + "/" + kIdentityToolkitHost;
  return base + kIdentityToolkitPath + endpoint + "?key=" + api_key_;
}

void AuthRequest::SetLocaleHeader(const char* language_code) {
  if (language_code != nullptr && *language_code != '\0') {
    AddHeaderLine("X-Firebase-Locale", language_code);
  }
}

void AuthRequest::AddHeaderLine(const char* name, const std::string& value) {
  // The explicit length 3 is needed because a plain C string would end at the NUL and leave it out
  // of the search.
  if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
    LogError("Auth: header %s left out, its value holds a line break.", name);
    return;
  }
  add_header(name, value);
}

// Guards assignments to std::string, which must not be given a null pointer. An empty string
// passes.
bool AuthRequest::Given(const char* value, const char* message) {
  if (value == nullptr) {
    LogError("%s", message);
    return false;
  }
  return true;
}

void AuthRequest::SetIdToken(const std::string& id_token) {
  application_data_->idToken = id_token;
  UpdatePostFields();
}

}  // namespace auth
}  // namespace firebase
