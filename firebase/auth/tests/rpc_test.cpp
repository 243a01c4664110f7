/*
 * Checks the request and response classes of the Auth RPC layer: the addresses, headers and JSON
 * bodies that requests build, and the error codes and data that replies turn into. Many tests just
 * construct a request and inspect it. The ones that need a reply point the request at a local HTTP
 * server, send it through Exchange, and then look at both what the server received and what the
 * response object parsed. Environment variables help decide which host a request goes to, so tests
 * change them through SetEnvironment, which replaces the app; a request built from the old app
 * must not be used after that.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "firebase/app.h"
#include "firebase/reference_counted_future_impl.h"
#include "firebase/rest/transport.h"
#include "http_test_server.h"
#include "log_capture.h"
#include "quillamore_desktop.h"
#include "rpc/auth_response.h"
#include "rpc/requests.h"
#include "temp_folder.h"

namespace {

using firebase::App;
using firebase::AppOptions;
using namespace firebase::auth;
using firebase_test::HttpTestServer;
using firebase_test::LogCapture;
using firebase_test::TempFolder;
using Reply = HttpTestServer::Reply;

// Starts with the service's host name because the emulator's own host and port are put in front of
// it, which turns the service host into the first segment of the path.
constexpr char kV3Path[] = "/www.googleapis.com/identitytoolkit/v3/relyingparty/";

// The JSON text without the whitespace between tokens, so bodies compare as one line.
std::string Compact(const std::string& json) {
  // Whitespace inside string values is kept: {"a": "b c"} comes out as {"a":"b c"}.
  std::string out;
  bool in_string = false;
  for (size_t i = 0; i < json.size(); ++i) {
    char c = json[i];
    if (in_string) {
      out += c;
      // An escape is copied as a pair, so the quote in \" does not end the string. The length
      // check keeps a backslash at the very end from reading past the text.
      if (c == '\\' && i + 1 < json.size()) {
        out += json[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
      out += c;
    }
  }
  return out;
}

// Gives each test its own data folder, HTTP server and app. Tests that call SetEnvironment get a
// second app, so they should read app_ again afterwards and not keep the old pointer.
class RpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before Start, so the app already finds the temporary folder in the environment when it
    // is created.
    DesktopSetEnvironment("QUILLAMORE_LOCALAPPDATA", data_.path().c_str());
    // Values inherited from the shell that runs the tests would redirect requests, so each test
    // begins with the normal service hosts and sets what it needs itself.
    for (const char* name : {"USE_AUTH_EMULATOR", "AUTH_EMULATOR_PORT",
                             "QUILLAMORE_IDENTITY_V1_BASE", "QUILLAMORE_SECURE_TOKEN_BASE"}) {
      DesktopSetEnvironment(name, nullptr);
    }
    Start();
  }
  void TearDown() override {
    // Comes before the variables are removed, so no app thread is running while the environment
    // changes.
    Stop();
    for (const char* name : {"USE_AUTH_EMULATOR", "AUTH_EMULATOR_PORT",
                             "QUILLAMORE_IDENTITY_V1_BASE", "QUILLAMORE_SECURE_TOKEN_BASE"}) {
      DesktopSetEnvironment(name, nullptr);
    }
  }

  // The app (under a name of its own: under Windows the heartbeat file lies in the real local
  // application data folder, shared by every test process of the run) and the transport.
  void Start() {
    AppOptions options;
    options.api_key = "key";
    options.app_id = "1:1234:web:abc";
    options.project_id = "project";
    // The process id keeps parallel test processes apart and the counter keeps the apps of one
    // process apart, for example rpc-4711-0 and, after a restart, rpc-4711-1. Being static, the
    // counter carries on across tests.
    static int counter = 0;
    std::string name = "rpc-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    app_ = App::Create(options, name.c_str());
    ASSERT_NE(app_, nullptr);
    firebase::rest::InitTransportCurl();
  }
  void Stop() {
    // Undoes Start in reverse order: the transport goes first, then the app.
    firebase::rest::CleanupTransportCurl();
    delete app_;
    app_ = nullptr;
  }

  // Sets environment variables (a null value removes one) while no app exists, then starts a new
  // app: the app's threads read the environment (its heartbeat thread the time zone), and changing
  // it while another thread reads it is undefined.
  void SetEnvironment(std::initializer_list<std::pair<const char*, const char*>> variables) {
    Stop();
    for (const auto& [name, value] : variables) DesktopSetEnvironment(name, value);
    Start();
  }

  // The environment's emulator switch pointed at the test server.
  void UseServerAsEmulator() {
    // A named variable, because the list below holds bare pointers and the text must stay alive
    // until SetEnvironment has returned.
    std::string port = std::to_string(server_.port());
    SetEnvironment({{"USE_AUTH_EMULATOR", "yes"}, {"AUTH_EMULATOR_PORT", port.c_str()}});
  }

  // Performs the exchange and returns what the server received.
  // Sends the request as the Auth's scheduler thread does: its sending headers first.
  HttpTestServer::Received Exchange(AuthRequest& request, AuthResponse& response) {
    // The heartbeat and App Check headers are added here and not by the constructors. Without this
    // call the server would receive a request that lacks them.
    request.AddSendingHeaders();
    firebase::rest::TransportCurl transport;
    transport.Perform(request, response);
    std::vector<HttpTestServer::Received> received = server_.received();
    // If nothing arrived, the failure is recorded and an empty record is returned, so the caller's
    // own checks fail normally and back() is never called on an empty list. Otherwise the last
    // entry is the one for this exchange, since the server also keeps the earlier requests of the
    // test.
    EXPECT_FALSE(received.empty());
    return received.empty() ? HttpTestServer::Received() : received.back();
  }

  void Answer(int status, const std::string& body,
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    // Captures by value, because the handler runs when a request arrives, after the arguments of
    // this call are gone. It stays in place for later requests until the next Answer replaces it.
    server_.SetHandler([=](const HttpTestServer::Received&) {
      Reply reply;
      reply.status = status;
      reply.body = body;
      if (!headers.empty()) {
        reply.headers = headers;
        // Giving any headers switches off the server's own Date header, so a test can supply a
        // Date of its own without a second one beside it. Replies without extra headers keep the
        // server's date.
        reply.date_header = false;
      }
      return reply;
    });
  }

  // The folder and the server outlive the app: TearDown deletes the app before the fixture's
  // members are destroyed.
  TempFolder data_;
  HttpTestServer server_;
  App* app_ = nullptr;
};

TEST_F(RpcTest, EnvironmentEmulatorTakesVersion3RequestsToTheLocalHost) {
  SetEnvironment({{"USE_AUTH_EMULATOR", "0"}});  // only the presence counts, not the value
  // No port is set here, so the address falls back to port 9099.
  VerifyPasswordRequest default_port(*app_, "key", "a@b.c", "pw");
  EXPECT_EQ(default_port.url(),
            std::string("http://localhost:9099") + kV3Path + "verifyPassword?key=key");
  EXPECT_EQ(default_port.environment_emulator_address(), "localhost:9099");

  // The secure-token exchange of the same run still goes to the service over HTTPS.
  SecureTokenRequest refresh(*app_, "key", "refresh");
  // The emulator switch affects the version 3 endpoints; the token exchange and the v1 sign-up
  // keep their service hosts even while it is set.
  EXPECT_EQ(refresh.url(), "https://securetoken.googleapis.com/v1/token?key=key");
  SignUpRequest sign_up(*app_, "key", "a@b.c", "pw");
  EXPECT_EQ(sign_up.url(), "https://identitytoolkit.googleapis.com/v1/accounts:signUp?key=key");

  // Replaces the app, so the requests built above belong to an app that no longer exists and are
  // not touched again.
  UseServerAsEmulator();
  VerifyPasswordRequest request(*app_, "key", "a@b.c", "pw");
  VerifyPasswordResponse response;
  HttpTestServer::Received received = Exchange(request, response);
  EXPECT_EQ(received.method, "POST");
  EXPECT_EQ(received.path, std::string(kV3Path) + "verifyPassword?key=key");
  EXPECT_EQ(received.Header("Content-Type"), "application/json");
  EXPECT_EQ(Compact(received.body),
            R"({"email":"a@b.c","password":"pw","returnSecureToken":true})");
  // No Answer was set, so this also relies on the server's default reply counting as a success.
  EXPECT_EQ(response.ResultError(), kAuthErrorNone);
}

TEST_F(RpcTest, WithoutAnEmulatorRequestsGoToTheService) {
  LogCapture log;
  // The expected line has info level, so the level is lowered before the request is built; it is
  // the building of the request that writes the line.
  firebase::LogSetLevel(firebase::kLogLevelInfo);
  GetAccountInfoRequest request(*app_, "key", "token");
  EXPECT_EQ(request.url(),
            "https://www.googleapis.com/identitytoolkit/v3/relyingparty/getAccountInfo?key=key");
  EXPECT_TRUE(log.Contains("INFO: USE_AUTH_EMULATOR not set."));
}

TEST_F(RpcTest, TheAuthEmulatorSwitchWinsOverTheEnvironment) {
  SetEnvironment({{"USE_AUTH_EMULATOR", "yes"}, {"AUTH_EMULATOR_PORT", "1"}});  // refused
  // The environment still names port 1, so the test server's port in the address below can come
  // only from this call.
  SetEmulatorAddress(*app_, "127.0.0.1:" + std::to_string(server_.port()));
  DeleteAccountRequest request(*app_, "key");
  EXPECT_EQ(request.url(), "http://127.0.0.1:" + std::to_string(server_.port()) + kV3Path +
                               "deleteAccount?key=key");
  // Another app keeps the environment's address; clearing the switch restores it here.
  ClearEmulatorAddress(*app_);
  // A new request is needed to see the change, since the first one was built while the switch was
  // still set.
  DeleteAccountRequest cleared(*app_, "key");
  EXPECT_EQ(cleared.url(), std::string("http://localhost:1") + kV3Path + "deleteAccount?key=key");
}

TEST_F(RpcTest, DevelopmentSettingsReplaceTheFixedServiceHosts) {
  std::string base = "http://127.0.0.1:" + std::to_string(server_.port());
  // The two settings differ in form: the token base carries a path, which stays in front of
  // v1/token, while the identity base is just host and port, so its path starts directly with v1.
  // Both strings are named variables because SetEnvironment is given bare pointers to them.
  std::string token_base = base + "/securetoken.googleapis.com";
  SetEnvironment({{"QUILLAMORE_SECURE_TOKEN_BASE", token_base.c_str()},
                  {"QUILLAMORE_IDENTITY_V1_BASE", base.c_str()}});

  SecureTokenRequest refresh(*app_, "key", "refresh-1");
  SecureTokenResponse refreshed;
  HttpTestServer::Received received = Exchange(refresh, refreshed);
  EXPECT_EQ(received.path, "/securetoken.googleapis.com/v1/token?key=key");
  EXPECT_EQ(Compact(received.body), R"({"grantType":"refresh_token","refreshToken":"refresh-1"})");

  SignUpRequest sign_up(*app_, "key", "a@b.c", "pw");
  SignUpNewUserResponse signed_up;
  // The server now holds two requests; Exchange returns the newer one, so the token exchange above
  // does not get in the way.
  received = Exchange(sign_up, signed_up);
  EXPECT_EQ(received.path, "/v1/accounts:signUp?key=key");
}

// Each request's endpoint and body: only the fields that were set, bools only when true.
TEST_F(RpcTest, EndpointsAndBodies) {
  // The request types have different constructors and factories, so each case carries a function
  // that builds its request from the app of the running test.
  struct Case {
    const char* endpoint;
    std::function<std::unique_ptr<AuthRequest>(App&)> make;
    const char* body;
  };
  const Case cases[] = {
      {"verifyPassword",
       [](App& a) { return std::make_unique<VerifyPasswordRequest>(a, "key", "e@x.y", "pw"); },
       R"({"email":"e@x.y","password":"pw","returnSecureToken":true})"},
      // Missing arguments leave their fields out; the request still goes.
      {"verifyPassword",
       [](App& a) { return std::make_unique<VerifyPasswordRequest>(a, "key", nullptr, nullptr); },
       R"({"returnSecureToken":true})"},
      {"signupNewUser", [](App& a) { return std::make_unique<SignUpNewUserRequest>(a, "key"); },
       R"({"returnSecureToken":true})"},
      {"signupNewUser",
       [](App& a) {
         // The missing password sits between two given arguments: its field is left out, and the
         // display name after it still lands in the right place.
         return std::make_unique<SignUpNewUserRequest>(a, "key", "e@x.y", nullptr, "Ann");
       },
       R"({"email":"e@x.y","displayName":"Ann","returnSecureToken":true})"},
      {"verifyCustomToken",
       [](App& a) { return std::make_unique<VerifyCustomTokenRequest>(a, "key", "jwt"); },
       R"({"returnSecureToken":true,"token":"jwt"})"},
      {"createAuthUri",
       [](App& a) { return std::make_unique<CreateAuthUriRequest>(a, "key", "e@x.y"); },
       R"({"identifier":"e@x.y","continueUri":"http://localhost"})"},
      // Only the token, nothing else.
      {"getAccountInfo",
       [](App& a) { return std::make_unique<GetAccountInfoRequest>(a, "key", "tok"); },
       R"({"idToken":"tok"})"},
      {"setAccountInfo",
       [](App& a) { return SetAccountInfoRequest::ForUpdatePassword(a, "key", "new", ""); },
       R"({"password":"new","returnSecureToken":true})"},
      // An empty display name deletes it; a given photo address is set.
      {"setAccountInfo",
       [](App& a) { return SetAccountInfoRequest::ForUpdateProfile(a, "key", "", "http://p/x"); },
       R"({"returnSecureToken":true,"photoUrl":"http://p/x","deleteAttribute":["DISPLAY_NAME"]})"},
      {"setAccountInfo",
       [](App& a) { return SetAccountInfoRequest::ForUpdateProfile(a, "key", "Bo", ""); },
       R"({"displayName":"Bo","returnSecureToken":true,"deleteAttribute":["PHOTO_URL"]})"},
      {"setAccountInfo",
       [](App& a) { return SetAccountInfoRequest::ForUpdateProfile(a, "key", nullptr, nullptr); },
       R"({"returnSecureToken":true})"},
      {"setAccountInfo",
       [](App& a) { return SetAccountInfoRequest::ForUnlink(a, "key", "google.com"); },
       R"({"returnSecureToken":true,"deleteProvider":["google.com"]})"},
      {"getOobConfirmationCode",
       [](App& a) { return GetOobConfirmationCodeRequest::ForPasswordReset(a, "key", "e", ""); },
       R"({"email":"e","requestType":"PASSWORD_RESET"})"},
      {"getOobConfirmationCode",
       [](App& a) { return GetOobConfirmationCodeRequest::ForEmailVerification(a, "key", ""); },
       R"({"requestType":"VERIFY_EMAIL"})"},
      {"getOobConfirmationCode",
       [](App& a) {
         // The address goes out as newEmail, not email, unlike in the password reset above. With
         // an empty language code nothing else is added.
         return GetOobConfirmationCodeRequest::ForVerifyBeforeUpdateEmail(a, "key", "n@x.y", "");
       },
       R"({"requestType":"VERIFY_AND_CHANGE_EMAIL","newEmail":"n@x.y"})"},
      {"deleteAccount", [](App& a) { return std::make_unique<DeleteAccountRequest>(a, "key"); },
       R"({})"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<AuthRequest> request = c.make(*app_);
    // These requests are never sent. No emulator is set, so the addresses name the real service.
    EXPECT_EQ(request->url(), std::string("https://www.googleapis.com/identitytoolkit/v3/"
                                          "relyingparty/") +
                                  c.endpoint + "?key=key");
    // Compares text and not parsed JSON, so the order of the fields counts as well as their
    // values. A new field in a request has to be put at the matching place in the expected body.
    EXPECT_EQ(Compact(request->post_fields()), c.body) << c.endpoint;
    EXPECT_EQ(request->method(), "POST");
  }
}

TEST_F(RpcTest, MissingArgumentsAreLoggedAsErrors) {
  LogCapture log;
  // Null arguments must neither crash the constructors nor stop them; each request is still built
  // and the gaps are reported in the log.
  VerifyPasswordRequest password(*app_, "key", nullptr, nullptr);
  VerifyCustomTokenRequest custom(*app_, "key", nullptr);
  CreateAuthUriRequest uri(*app_, "key", nullptr);
  GetAccountInfoRequest info(*app_, "key", nullptr);
  SecureTokenRequest refresh(*app_, "key", nullptr);
  auto reset = GetOobConfirmationCodeRequest::ForPasswordReset(*app_, "key", nullptr, nullptr);
  auto update = SetAccountInfoRequest::ForUpdatePassword(*app_, "key", nullptr, nullptr);
  // A null provider id leaves its key with an empty value, while a null token or secret leaves out
  // its whole pair. That is why the post body checked at the end is just providerId= with nothing
  // after it.
  auto assertion = VerifyAssertionRequest::FromAccessTokenAndOAuthSecret(*app_, "key", nullptr,
                                                                         nullptr, nullptr);
  // The capture collects the lines of all the requests above, so the order in which they were
  // built does not matter here.
  for (const char* line :
       {"ERROR: No email given", "ERROR: No password given", "ERROR: No token given.",
        "ERROR: No identifier given.", "ERROR: No id token given.", "ERROR: No refresh token given",
        "ERROR: No email token given.", "ERROR: No provider id given",
        "ERROR: No access token given", "ERROR: No OAuth secret given"}) {
    EXPECT_TRUE(log.Contains(line)) << line;
  }
  // The parts that were given are still built.
  EXPECT_EQ(assertion->post_body(), "providerId=");
}

TEST_F(RpcTest, VerifyAssertionPostBodyIsWrittenAsGiven) {
  // The token contains '+', '/', '=' and '&' and the nonce a space, and none of them is
  // percent-encoded. The '&' inside the token therefore looks just like the one that separates the
  // parameters.
  auto access =
      VerifyAssertionRequest::FromAccessToken(*app_, "key", "facebook.com", "a+b/c=d&e", "n 1");
  EXPECT_EQ(access->post_body(), "providerId=facebook.com&access_token=a+b/c=d&e&nonce=n 1");
  // The expected text is put together at run time because requestUri repeats the request's own
  // address.
  EXPECT_EQ(Compact(access->post_fields()),
            "{\"returnSecureToken\":true,\"requestUri\":\"" + access->url() +
                "\",\"postBody\":\"providerId=facebook.com&access_token=a+b/c=d&e&nonce=n 1\"}");
  EXPECT_EQ(access->url(),
            "https://www.googleapis.com/identitytoolkit/v3/relyingparty/verifyAssertion?key=key");

  // A null nonce removes the whole parameter, so the body ends with the token and has no trailing
  // '&'.
  auto without_nonce =
      VerifyAssertionRequest::FromAccessToken(*app_, "key", "github.com", "tok", nullptr);
  EXPECT_EQ(without_nonce->post_body(), "providerId=github.com&access_token=tok");
  auto secret = VerifyAssertionRequest::FromAccessTokenAndOAuthSecret(*app_, "key", "twitter.com",
                                                                      "tok", "sec");
  EXPECT_EQ(secret->post_body(), "providerId=twitter.com&access_token=tok&oauth_token_secret=sec");
  // An ID token travels as id_token, where the factories above write access_token; the nonce is
  // appended in the same way for both kinds.
  auto id = VerifyAssertionRequest::FromIdToken(*app_, "key", "google.com", "jwt", "n");
  EXPECT_EQ(id->post_body(), "providerId=google.com&id_token=jwt&nonce=n");
}

TEST_F(RpcTest, IdTokenWrittenBeforeSendingReplacesTheBody) {
  // Starts out with an empty object as its body, so the token below is its sole field. The second
  // call replaces the first token and does not add another.
  DeleteAccountRequest request(*app_, "key");
  request.SetIdToken("first");
  request.SetIdToken("fresh");
  EXPECT_EQ(Compact(request.post_fields()), R"({"idToken":"fresh"})");
  // Here the body already has a request type when the token is set. The token still comes out
  // first, so the order of the fields does not follow the order in which they were set.
  auto verify = GetOobConfirmationCodeRequest::ForEmailVerification(*app_, "key", "");
  verify->SetIdToken("t");
  EXPECT_EQ(Compact(verify->post_fields()), R"({"idToken":"t","requestType":"VERIFY_EMAIL"})");
}

TEST_F(RpcTest, LanguageCodeTravelsAsLocaleHeader) {
  auto reset = GetOobConfirmationCodeRequest::ForPasswordReset(*app_, "key", "e", "de");
  EXPECT_EQ(reset->headers().at("X-Firebase-Locale"), "de");
  auto update = SetAccountInfoRequest::ForUpdatePassword(*app_, "key", "pw", "fr");
  EXPECT_EQ(update->headers().at("X-Firebase-Locale"), "fr");
  // An empty code and a null code mean the same: the header is absent, not sent with an empty
  // value.
  auto plain = GetOobConfirmationCodeRequest::ForEmailVerification(*app_, "key", "");
  EXPECT_EQ(plain->headers().count("X-Firebase-Locale"), 0u);
  auto unset = SetAccountInfoRequest::ForUpdatePassword(*app_, "key", "pw", nullptr);
  EXPECT_EQ(unset->headers().count("X-Firebase-Locale"), 0u);
}

// A language code from the Dart side that holds a line break would add header lines of its own
// choosing to the request; such a value is dropped, the request still goes.
TEST_F(RpcTest, LanguageCodeWithALineBreakAddsNoHeader) {
  // Covers both characters together, a lone line feed, and a carriage return at the very end. The
  // whole value is dropped, not cut at the break: "de" is not kept from any of them.
  for (const char* code : {"de\r\nX-Injected: 1", "de\nX-Injected: 1", "de\r"}) {
    auto reset = GetOobConfirmationCodeRequest::ForPasswordReset(*app_, "key", "e", code);
    EXPECT_EQ(reset->headers().count("X-Firebase-Locale"), 0u) << code;
    EXPECT_EQ(Compact(reset->post_fields()), R"({"email":"e","requestType":"PASSWORD_RESET"})");
  }
}

TEST_F(RpcTest, HeartbeatTravelsWithTheFirstIdentityRequestOnly) {
  // Starts a new app under a new name, so a heartbeat is waiting that no earlier request has
  // taken.
  UseServerAsEmulator();
  // The token exchange never takes the stored heartbeat.
  SecureTokenRequest refresh(*app_, "key", "r");
  // Done before the first identity request on purpose: if the token exchange took the heartbeat,
  // the check on what the server received from that request would fail.
  refresh.AddSendingHeaders();
  EXPECT_EQ(refresh.headers().count("x-firebase-client"), 0u);

  VerifyPasswordRequest first(*app_, "key", "a@b.c", "pw");
  // Building the request (on the caller's thread) leaves the heartbeat for the sending.
  EXPECT_EQ(first.headers().count("x-firebase-client"), 0u);
  VerifyPasswordResponse response;
  HttpTestServer::Received received = Exchange(first, response);
  EXPECT_FALSE(received.Header("x-firebase-client").empty());
  // The value is the app_id that Start puts in the options. It travels together with the
  // heartbeat.
  EXPECT_EQ(received.Header("X-Firebase-GMPID"), "1:1234:web:abc");

  // The heartbeat was handed out: the next request carries neither header.
  VerifyPasswordRequest second(*app_, "key", "a@b.c", "pw");
  // Adding the sending headers is enough to show the result, so this request is not sent.
  second.AddSendingHeaders();
  EXPECT_EQ(second.headers().count("x-firebase-client"), 0u);
  EXPECT_EQ(second.headers().count("X-Firebase-GMPID"), 0u);
}

// An App Check provider registered by another module: its token becomes a header when it is
// ready, not empty and not an error.
class AppCheckTest : public RpcTest {
 protected:
  // Has the form the app's function registry calls: the result goes out through the untyped output
  // pointer, which is taken to be a string future.
  static bool ProvideToken(App*, void*, void* output) {
    firebase::ReferenceCountedFutureImpl& issuer = Issuer();
    firebase::FutureHandle handle = issuer.AllocTyped<std::string>(0);
    // Completed before it is handed over, so the caller receives a future that is already finished
    // and has nothing to wait for. The error code and the token are set independently, which
    // allows an error that still carries a token.
    issuer.CompleteWithResult(handle, token_error, "", std::string(token));
    *static_cast<firebase::Future<std::string>*>(output) =
        firebase::Future<std::string>(&issuer, handle);
    return true;
  }
  static firebase::ReferenceCountedFutureImpl& Issuer() {
    // Created on first use and never deleted, so futures it has issued stay valid however late
    // they are released.
    static auto* issuer = new firebase::ReferenceCountedFutureImpl(1);
    return *issuer;
  }
  // Static because the registry holds a plain function pointer that has no access to the fixture.
  // The test sets both before it asks a request for its sending headers.
  static int token_error;
  static const char* token;
};
int AppCheckTest::token_error = 0;
const char* AppCheckTest::token = "";

TEST_F(AppCheckTest, TokenBecomesAHeaderOnlyWhenUsable) {
  // The registration belongs to this app, so the test must not call SetEnvironment afterwards: the
  // new app would have no provider.
  ASSERT_TRUE(app_->function_registry()->RegisterFunction(7, &AppCheckTest::ProvideToken));
  struct Case {
    int error;
    const char* token;
    bool header;
  };
  // One usable token, one empty token without an error, and one error that comes with a token; in
  // the last case the error decides and the token is ignored.
  const Case cases[] = {{0, "check-token", true}, {0, "", false}, {3, "check-token", false}};
  for (const Case& c : cases) {
    token_error = c.error;
    token = c.token;
    GetAccountInfoRequest request(*app_, "key", "tok");
    // Asked for only as the request goes out, never while it is built.
    EXPECT_EQ(request.headers().count("X-Firebase-AppCheck"), 0u);
    request.AddSendingHeaders();
    auto found = request.headers().find("X-Firebase-AppCheck");
    EXPECT_EQ(found != request.headers().end(), c.header) << c.error << " " << c.token;
    // The second condition matters when the check above has failed: EXPECT does not stop the test,
    // and reading through the end iterator would be undefined.
    if (c.header && found != request.headers().end()) {
      EXPECT_EQ(found->second, c.token);
    }
  }
}

TEST_F(RpcTest, FailedRepliesMapToAuthErrors) {
  UseServerAsEmulator();
  struct Case {
    int status;
    const char* body;
    AuthError expected;
  };
  // A known error message decides by itself, as EMAIL_NOT_FOUND does although its reason is just
  // "invalid". With a message such as "Bad Request" the first entry of errors decides: keyInvalid
  // gives the API key error, and ipRefererBlocked counts even with another reason behind it.
  const Case cases[] = {
      {400, R"({"error":{"code":400,"message":"EMAIL_NOT_FOUND","errors":[{"reason":"invalid"}]}})",
       kAuthErrorUserNotFound},
      {400, R"({"error":{"code":400,"message":"Bad Request","errors":[{"reason":"keyInvalid"}]}})",
       kAuthErrorInvalidApiKey},
      // Without details the reason is empty.
      {400, R"({"error":{"code":400,"message":"Bad Request"}})", kAuthErrorFailure},
      {403, R"({"error":{"message":"x","errors":[{"reason":"ipRefererBlocked"},{"reason":"y"}]}})",
       kAuthErrorAppNotAuthorized},
      // No error member, no body: a plain failure.
      {400, "", kAuthErrorFailure},
      {500, R"({"unexpected":true})", kAuthErrorFailure},
      // Success is status 200 with a body of the response form, whatever fields it holds.
      {200, "{}", kAuthErrorNone},
      {200, "not json", kAuthErrorFailure},
      {200, "", kAuthErrorFailure},
      {200, R"({"idToken":"cut)", kAuthErrorFailure},
  };
  for (const Case& c : cases) {
    // Replaces the reply of the previous case. The request and the response are also new for each
    // case, so no error or data carries over.
    Answer(c.status, c.body);
    VerifyPasswordRequest request(*app_, "key", "a@b.c", "pw");
    VerifyPasswordResponse response;
    Exchange(request, response);
    EXPECT_EQ(response.ResultError(), c.expected) << c.body;
  }
  EXPECT_STREQ(AuthErrorMessage(kAuthErrorFailure), "An internal error has occurred.");
}

TEST_F(RpcTest, RepliesAreReadThroughTheResponseSchema) {
  UseServerAsEmulator();
  // Numbers may come quoted, unknown members are skipped, every field may be absent.
  Answer(200, R"({"kind":"identitytoolkit#GetAccountInfoResponse","unknown":{"a":[1,2]},
    "users":[{"localId":"uid-1","email":"a@b.c","emailVerified":true,"passwordHash":"h",
              "lastLoginAt":"1700000000123","createdAt":1600000000000,
              "providerUserInfo":[{"providerId":"password","federatedId":"a@b.c",
                                   "email":"a@b.c","rawId":"ignored"}]}]})");
  GetAccountInfoRequest request(*app_, "key", "tok");
  GetAccountInfoResponse response;
  Exchange(request, response);
  // Stops here on a failure, because the lines below read the parsed data; the size checks further
  // down protect the index accesses in the same way.
  ASSERT_EQ(response.ResultError(), kAuthErrorNone);
  const auto& users = response.application_data()->users;
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0]->localId, "uid-1");
  EXPECT_TRUE(users[0]->emailVerified);
  // This value was quoted in the reply and the next one was a bare number; both are read as
  // integers.
  EXPECT_EQ(users[0]->lastLoginAt, 1700000000123);
  EXPECT_EQ(users[0]->createdAt, 1600000000000);
  ASSERT_EQ(users[0]->providerUserInfo.size(), 1u);
  EXPECT_EQ(users[0]->providerUserInfo[0]->federatedId, "a@b.c");
  // The reply has no displayName for this provider, so the field reads as an empty string.
  EXPECT_EQ(users[0]->providerUserInfo[0]->displayName, "");
}

TEST_F(RpcTest, TokenExpiryCountsFromTheServersDate) {
  UseServerAsEmulator();
  // Ten minutes behind the local clock is still the time the expiry counts from.
  std::time_t behind = std::time(nullptr) - 600;
  char date[64];
  // Uses UTC because the header says GMT. The format carries whole seconds, so the timestamp
  // survives the round trip and can be compared exactly.
  std::strftime(date, sizeof(date), "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&behind));
  Answer(200, R"({"idToken":"t","expiresIn":"3600"})", {{"Date", date}});
  VerifyPasswordRequest request(*app_, "key", "a@b.c", "pw");
  VerifyPasswordResponse response;
  Exchange(request, response);
  EXPECT_EQ(response.server_timestamp(), behind);
  // The lifetime arrives as text. 3600 seconds from a date 600 seconds back is 3000 seconds from
  // now by the local clock.
  EXPECT_EQ(response.ExpirationDate(response.application_data()->expiresIn), behind + 3600);
  // Absent, empty, non-numeric or negative lifetimes count as none.
  for (const char* lifetime : {"", "soon", "12abc", "-5"}) {
    // "12abc" is not read as 12: one bad character voids the whole lifetime, and the result is the
    // server's date itself.
    EXPECT_EQ(response.ExpirationDate(lifetime), behind) << lifetime;
  }
  // Twenty digits do not fit in 64 bits, so this counts as no lifetime. The next value just fits,
  // but adding the date to it would overflow, so the result stops at the largest value.
  EXPECT_EQ(response.ExpirationDate("99999999999999999999"), behind);
  EXPECT_EQ(response.ExpirationDate("9223372036854775807"), INT64_MAX);
}

}  // namespace
