#include "auth_emulator.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <random>

#include "firebase/base64.h"
#include "firebase/variant_util.h"
#include "quillamore_desktop.h"

namespace firebase_test {
namespace {

constexpr char kStateVariable[] = "QUILLAMORE_AUTH_EMULATOR_STATE";

// libcurl may deliver one reply in several pieces, so each is appended. Returning any count other
// than the bytes received would make libcurl abort the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// Unique across the processes of one run, which share the emulator: the process id tells the
// processes alive together apart, the random part processes of one run whose ids were reused.
std::string UniqueSuffix() {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  static int counter = 0;
  // Guards the generator and the counter together. The counter keeps two calls in one process
  // distinct even when the random part repeats, as in "4711-52034-0" and "4711-52034-1".
  std::lock_guard<std::mutex> lock(mutex);
  return std::to_string(::getpid()) + "-" + std::to_string(random() % 1000000) + "-" +
         std::to_string(counter++);
}

}  // namespace

AuthEmulator::AuthEmulator() {
  const char* path = std::getenv(kStateVariable);
  if (path == nullptr || *path == '\0') {
    problem_ = std::string(kStateVariable) +
               " is not set: run this program through ctest, or through "
               "tools/auth_emulator/launcher.py run -- PROGRAM";
    return;
  }
  std::ifstream state(path);
  std::map<std::string, std::string> values;
  for (std::string line; std::getline(state, line);) {
    // Splits at the first '=', so a value may itself contain one. Lines without '=' are skipped,
    // and a repeated key keeps its last value.
    size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // A missing key reads as an empty string, which atoi turns into 0. An unreadable file, an absent
  // port and a non-numeric one therefore all end in the problem below.
  port_ = std::atoi(values["port"].c_str());
  project_id_ = values["project"];
  if (port_ <= 0) problem_ = std::string("no emulator address in the state file ") + path;
}

const AuthEmulator& AuthEmulator::Get() {
  // Never deleted, so the reference stays valid even while other statics are destroyed at exit.
  static const AuthEmulator* emulator = new AuthEmulator();
  return *emulator;
}

std::string AuthEmulator::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

EmulatorReply AuthEmulator::Send(const std::string& method, const std::string& path,
                                 const std::string& body, bool as_admin) const {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  EmulatorReply reply;
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  if (as_admin) headers = curl_slist_append(headers, "Authorization: Bearer owner");
  std::string url = Url(path);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!body.empty()) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(kWaitMs));
  CURLcode result = curl_easy_perform(curl);
  if (result == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  } else {
    reply.body = curl_easy_strerror(result);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

std::string AuthEmulator::CreateAccount(const std::string& email, const std::string& password,
                                        const std::string& display_name) const {
  std::string body = R"({"email":")" + email + R"(","password":")" + password + R"(")";
  if (!display_name.empty()) body += R"(,"displayName":")" + display_name + R"(")";
  body += "}";
  EmulatorReply reply =
      Send("POST", "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=key", body);
  EXPECT_EQ(reply.status, 200) << reply.body;
  firebase::Variant parsed = firebase::JsonToVariant(reply.body.c_str());
  if (!parsed.is_map()) return "";
  auto local_id = parsed.map().find(firebase::Variant("localId"));
  return local_id == parsed.map().end() ? "" : local_id->second.string_value();
}

void AuthEmulator::SetAccountDisabled(const std::string& uid, bool disabled) const {
  EmulatorReply reply = Send(
      "POST", "/identitytoolkit.googleapis.com/v1/projects/" + project_id_ + "/accounts:update",
      R"({"localId":")" + uid + R"(","disableUser":)" + (disabled ? "true" : "false") + "}",
      /*as_admin=*/true);
  EXPECT_EQ(reply.status, 200) << reply.body;
}

// Lists the codes of the whole project, so a test sharing the emulator must pick out its own
// address.
std::string AuthEmulator::OobCodes() const {
  EmulatorReply reply = Send("GET", "/emulator/v1/projects/" + project_id_ + "/oobCodes");
  EXPECT_EQ(reply.status, 200) << reply.body;
  return reply.body;
}

std::string UniqueEmail(const std::string& prefix) {
  return prefix + "-" + UniqueSuffix() + "@example.com";
}

std::string UniqueUid(const std::string& prefix) { return prefix + "-" + UniqueSuffix(); }

std::string UnsignedCustomToken(const std::string& uid) {
  // The audience is the one the identity service requires of custom tokens; the emulator checks it.
  std::string header = R"({"alg":"none","typ":"JWT"})";
  std::string claims =
      R"({"aud":"https://identitytoolkit.googleapis.com/google.identity.identitytoolkit.v1.IdentityToolkit",)"
      R"("iat":1700000000,"exp":4102444800,"iss":"test@demo-quillamore.iam.gserviceaccount.com",)"
      R"("sub":"test@demo-quillamore.iam.gserviceaccount.com","uid":")" +
      uid + R"("})";
  // The signature part is empty, hence the trailing dot. Fixed times in the claims mean that the
  // same uid gives the same token.
  return firebase::Base64EncodeUrlSafe(header) + "." + firebase::Base64EncodeUrlSafe(claims) + ".";
}

ScopedEmulatorEnvironment::ScopedEmulatorEnvironment(const AuthEmulator& emulator) {
  std::string port = std::to_string(emulator.port());
  DesktopSetEnvironment("USE_AUTH_EMULATOR", "1");
  DesktopSetEnvironment("AUTH_EMULATOR_PORT", port.c_str());
  DesktopSetEnvironment("QUILLAMORE_IDENTITY_V1_BASE",
                        emulator.Url("/identitytoolkit.googleapis.com").c_str());
  DesktopSetEnvironment("QUILLAMORE_SECURE_TOKEN_BASE",
                        emulator.Url("/securetoken.googleapis.com").c_str());
}

ScopedEmulatorEnvironment::~ScopedEmulatorEnvironment() {
  for (const char* name : {"USE_AUTH_EMULATOR", "AUTH_EMULATOR_PORT", "QUILLAMORE_IDENTITY_V1_BASE",
                           "QUILLAMORE_SECURE_TOKEN_BASE"}) {
    DesktopSetEnvironment(name, nullptr);
  }
}

void AuthEmulatorTest::SetUp() {
  ASSERT_TRUE(emulator_.available()) << emulator_.problem();
  // The environment changes only while no app exists: an app's heartbeat thread reads it (the
  // time zone), and changing it while another thread reads it is undefined.
  environment_ = std::make_unique<ScopedEmulatorEnvironment>(emulator_);
  AuthFixture::SetUp();
  auth_ = firebase::auth::Auth::GetAuth(app_);
  ASSERT_NE(auth_, nullptr);
  ASSERT_TRUE(AwaitInitialUser(auth_));
  ASSERT_FALSE(auth_->CurrentUser().is_valid());
  // The initial notification tells ID-token listeners after CurrentUser has returned.
  Drain(auth_);
  auth_->AddAuthStateListener(&state_);
  auth_->AddIdTokenListener(&token_);
  state_.calls = 0;
  token_.calls = 0;
}

void AuthEmulatorTest::TearDown() {
  delete auth_;
  auth_ = nullptr;
  AuthFixture::TearDown();
  environment_.reset();
}

}  // namespace firebase_test
