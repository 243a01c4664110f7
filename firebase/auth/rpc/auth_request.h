// The requests of the identity-toolkit and secure-token services. Each is built on the thread
// that starts an Auth operation, then performed once on the Auth's scheduler thread; requests are
// not shared. What may wait for other threads (the stored heartbeat, an App Check token) is added
// only on the scheduler thread, as the request goes out, so that building one never blocks the
// caller.
#pragma once

#include <memory>
#include <string>

#include "firebase/rest/transfer_json.h"
#include "request_generated.h"

namespace firebase {
class App;

namespace auth {

// The service addresses. The scheme-and-host part of the version 1 and secure-token URLs is read
// from QUILLAMORE_IDENTITY_V1_BASE and QUILLAMORE_SECURE_TOKEN_BASE each time a URL is formed,
// for development and tests; unset, the real services are used.
constexpr char kIdentityToolkitHost[] = "www.googleapis.com";
constexpr char kIdentityToolkitPath[] = "/identitytoolkit/v3/relyingparty/";
constexpr char kIdentityV1Base[] = "https://identitytoolkit.googleapis.com";
constexpr char kSecureTokenBase[] = "https://securetoken.googleapis.com";

// The emulator switch of each app's Auth: Auth::UseEmulator sets the address ("host:port") for
// its app, and every version 3 request built for that app afterwards goes there. It takes
// precedence over USE_AUTH_EMULATOR. Thread-safe.
void SetEmulatorAddress(const App& app, const std::string& address);
// Empty when none is set.
std::string EmulatorAddress(const App& app);
void ClearEmulatorAddress(const App& app);

class AuthRequest : public rest::RequestJson<fbs::Request, fbs::RequestT> {
 public:
  // Writes the fresh ID token that operations on the signed-in user send, and regenerates the
  // body; called on the scheduler thread just before the exchange.
  void SetIdToken(const std::string& id_token);

  // The address the environment's emulator switch gave ("localhost:PORT"), empty without one.
  const std::string& environment_emulator_address() const { return emulator_address_; }

  // Adds the heartbeat headers (for a request that delivers heartbeats) and the App Check header
  // when they apply; the first call only. Waits up to 300 ms for the heartbeat store and up to
  // 10 s for an App Check token, so it runs on the scheduler thread just before the exchange (an
  // App Check provider must therefore not wait for that thread itself, or it waits out the 10 s).
  void AddSendingHeaders();

 protected:
  // `api_key` is the app's API key (a null key is a programming error). Leaves a POST with
  // "Content-Type: application/json" and no URL or fields yet. `delivers_heartbeats` is false
  // only for the secure-token exchange.
  AuthRequest(App& app, const char* api_key, bool delivers_heartbeats);

  // The version 3 URL of `endpoint`: through the emulator when one is set, else the service.
  std::string V3Url(const char* endpoint) const;
  // Adds "X-Firebase-Locale" when the language code is not empty.
  void SetLocaleHeader(const char* language_code);
  // Logs `message` at error level when `value` is null; true when it is not.
  static bool Given(const char* value, const char* message);

  App& app_;
  std::string api_key_;

 private:
  // Adds the header unless its value holds a line break or a NUL, which would let a value from
  // outside (a language code, an app id, a token) add header lines of its own; such a value is
  // logged at error level and left out.
  void AddHeaderLine(const char* name, const std::string& value);
  void ReadEnvironmentEmulator();
  void AddHeartbeatHeaders();
  void AddAppCheckHeader();

  std::string emulator_address_;
  bool delivers_heartbeats_;
  bool sending_headers_added_ = false;
};

}  // namespace auth
}  // namespace firebase
