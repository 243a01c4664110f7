/*
 * Drives the plug-in from the outside: calls are encoded as the Dart side would send them,
 * delivered to a fake engine, and carried out by an Auth client that talks to a local test server.
 * The fixture's helpers build on each other, from delivering a call and waiting for the worker,
 * through decoding its single reply, to unpacking the record in it. Stream events are read back
 * from what the engine was asked to send. Other tests call the conversions and the error table
 * directly, without an engine. Several tests race threads or block the service, and their waits
 * are bounded so that a failure ends in a message and not in a hang.
 */
#include "firebase_auth/firebase_auth_plugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "firebase/auth/credential.h"
#include "firebase/secure/user_secure_manager.h"
#include "firebase/semaphore.h"
#include "firebase_auth/auth_error_codes.h"
#include "firebase_auth/auth_streams.h"
#include "firebase_auth/conversions.h"
#include "flutter/dart_project.h"
#include "flutter/flutter_view_controller.h"
#include "flutter/standard_method_codec.h"
#include "identity_service_fixture.h"
#include "messaging/thread_safe_messenger.h"
#include "rpc/auth_request.h"
#include "test_engine.h"

namespace {

using namespace firebase_auth_windows;
using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// Builds a failed reply, which has three items where a successful one has a single item. Details
// default to null, so a test that expects anything else, such as false, has to say so.
EncodableValue Error(const std::string& code, const std::string& message,
                     EncodableValue details = EncodableValue()) {
  return EncodableValue(EncodableList{EncodableValue(code), EncodableValue(message), details});
}

// The plug-in on a fake engine, over an Auth whose service is the local test server.
class AuthPluginTest : public firebase_test::IdentityServiceTest {
 protected:
  // The base class is set up first and torn down last, with the plug-in's wiring in between. Both
  // host APIs are served by the same plug-in object. The event messenger is wrapped for use across
  // threads because notifications may come from threads other than the platform's.
  void SetUp() override {
    IdentityServiceTest::SetUp();
    FirebaseAuthHostApi::SetUp(engine_.binary_messenger(), &plugin_);
    FirebaseAuthUserHostApi::SetUp(engine_.binary_messenger(), &plugin_);
    FirebaseAuthPlugin::SetEventMessenger(
        std::make_unique<messaging::ThreadSafeMessenger>(engine_.messenger()));
  }
  void TearDown() override {
    // Stream handlers hold listeners on the Auth: they go (with the event messenger) before it.
    FirebaseAuthPlugin::SetEventMessenger(nullptr);
    IdentityServiceTest::TearDown();
  }

  // The first argument of the host calls: a record that names the app, from which the plug-in
  // finds the app and its Auth.
  EncodableValue App() const { return CustomEncodableValue(AuthPigeonFirebaseApp(app_->name())); }

  // Delivers a call and returns every reply it got once the Auth's worker has run everything
  // queued, twice over, so that a late second reply would be seen too.
  std::vector<EncodableValue> Replies(const std::string& api, const std::string& method,
                                      const EncodableList& arguments) {
    // The engine keeps replies from the whole test, so only those that arrive after this count
    // belong to the call being made.
    size_t before = engine_.replies().size();
    // The channel name is the fixed prefix, then the API and the method, joined by dots. A
    // misspelt method would reach no handler of the plug-in.
    engine_.Deliver("dev.flutter.pigeon.firebase_auth_platform_interface." + api + "." + method,
                    *AuthMessageCodec().EncodeMessage(EncodableValue(arguments)));
    firebase_test::Drain(auth_);
    firebase_test::Drain(auth_);
    std::vector<EncodableValue> replies;
    auto all = engine_.replies();
    for (size_t i = before; i < all.size(); ++i)
      replies.push_back(*AuthMessageCodec().DecodeMessage(all[i]));
    return replies;
  }
  // The one reply of a call.
  EncodableValue Call(const std::string& api, const std::string& method,
                      const EncodableList& arguments) {
    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. When no
    // reply came, the caller gets a null, which then differs from any error or success list it
    // compares with.
    std::vector<EncodableValue> replies = Replies(api, method, arguments);
    EXPECT_EQ(replies.size(), 1u) << api << "." << method;
    return replies.empty() ? EncodableValue() : replies[0];
  }
  EncodableValue Auth(const std::string& method, const EncodableList& arguments) {
    return Call("FirebaseAuthHostApi", method, arguments);
  }
  EncodableValue UserCall(const std::string& method, const EncodableList& arguments) {
    return Call("FirebaseAuthUserHostApi", method, arguments);
  }
  // Unpacks the record from a successful reply. An error reply has three items, so the size check
  // reports it before the conversion is tried on its first item.
  template <typename Record>
  static Record Success(const EncodableValue& reply) {
    const auto& list = std::get<EncodableList>(reply);
    EXPECT_EQ(list.size(), 1u);
    return pigeon::CustomValueAs<Record>(list.at(0));
  }
  // Events sent on `channel`, decoded from their success envelopes.
  std::vector<EncodableValue> Events(const std::string& channel) const {
    std::vector<EncodableValue> events;
    for (const auto& [name, bytes] : engine_.sent()) {
      if (name == channel) {
        // A success envelope: 0, then the event.
        EXPECT_EQ(bytes.at(0), 0) << channel;
        // Decoded with the plain standard codec, which does not know this plug-in's record codes.
        // An event therefore has to consist of ordinary lists and maps, and a record left inside
        // one would not decode.
        events.push_back(*flutter::StandardMessageCodec::GetInstance().DecodeMessage(
            bytes.data() + 1, bytes.size() - 1));
      }
    }
    return events;
  }
  void StreamCall(const std::string& channel, const char* method) {
    // Event channels are controlled by method calls named "listen" and "cancel" in the standard
    // method codec. These streams need no argument, so a null is sent along.
    flutter::MethodCall<> call(method, std::make_unique<EncodableValue>());
    engine_.Deliver(channel, *flutter::StandardMethodCodec::GetInstance().EncodeMethodCall(call));
  }
  // Registers a listener through the host API and returns the channel name that the plug-in
  // answers with. No event flows until "listen" is sent on that channel.
  std::string Open(const char* method) {
    EncodableValue reply = Auth(method, {App()});
    return std::get<std::string>(std::get<EncodableList>(reply).at(0));
  }

  // Members are destroyed in reverse order, so the engine outlives the plug-in. Its handlers were
  // given the address of plugin_, which means nothing may be delivered once destruction has begun.
  engine_testing::TestEngine engine_;
  FirebaseAuthPlugin plugin_;
};

// Sends well-formed arguments to each unsupported call, so the refusal comes from the call itself
// and not from the argument checks.
TEST_F(AuthPluginTest, UnsupportedCallsAnswerUnimplementedWithFalseDetails) {
  // Eight fields, as the layout demands: the string at 0 and the booleans at 2 and 5 are required,
  // and the others may be null.
  EncodableValue settings = CustomEncodableValue(InternalActionCodeSettings::FromEncodableList(
      {EncodableValue("u"), EncodableValue(), EncodableValue(true), EncodableValue(),
       EncodableValue(), EncodableValue(false), EncodableValue(), EncodableValue()}));
  EncodableValue auth_settings =
      CustomEncodableValue(InternalFirebaseAuthSettings::FromEncodableList(
          {EncodableValue(false), EncodableValue(), EncodableValue(), EncodableValue(),
           EncodableValue()}));
  // Only the second field is required, and it has to be an int64_t: a plain 30 would be stored as
  // int32_t and refused by the field check.
  EncodableValue request = CustomEncodableValue(InternalVerifyPhoneNumberRequest::FromEncodableList(
      {EncodableValue(), EncodableValue(int64_t{30}), EncodableValue(), EncodableValue(),
       EncodableValue(), EncodableValue()}));
  EncodableValue text("x");
  struct Row {
    const char* method;
    EncodableList arguments;
    const char* message;
  } rows[] = {
      {"applyActionCode", {App(), text}, "ApplyActionCode is not available on this platform yet."},
      {"checkActionCode", {App(), text}, "CheckActionCode is not available on this platform yet."},
      {"confirmPasswordReset",
       {App(), text, text},
       "ConfirmPasswordReset is not available on this platform yet."},
      {"signInWithEmailLink",
       {App(), text, text},
       "SignInWithEmailLink is not available on this platform yet."},
      {"sendSignInLinkToEmail",
       {App(), text, settings},
       "SendSignInLinkToEmail is not available on this platform yet."},
      {"setSettings", {App(), auth_settings}, "SetSettings is not available on this platform yet."},
      {"verifyPasswordResetCode",
       {App(), text},
       "VerifyPasswordResetCode is not available on this platform yet."},
      {"verifyPhoneNumber",
       {App(), request},
       "VerifyPhoneNumber is not available on this platform yet."},
      {"revokeTokenWithAuthorizationCode",
       {App(), text},
       "RevokeTokenWithAuthorizationCode is not available on this platform yet."},
      // the only one without "yet"
      {"revokeAccessToken", {App(), text}, "RevokeAccessToken is not available on this platform."},
      {"initializeRecaptchaConfig",
       {App()},
       "InitializeRecaptchaConfig is not available on this platform yet."},
  };
  for (const Row& row : rows) {
    // False and null are different values here, so a reply with empty details would fail the
    // comparison.
    EXPECT_EQ(Auth(row.method, row.arguments),
              Error("unimplemented", row.message, EncodableValue(false)))
        << row.method;
  }
  // Proves that the refusals were made locally, without asking the service.
  EXPECT_EQ(server_.received().size(), 0u);
}

// Covers the checks made on arguments before a call starts. In these replies the first item, the
// code, carries the text of what went wrong, and the message is just "Error".
TEST_F(AuthPluginTest, NullAndMistypedArgumentsAreAnsweredBeforeTheCallRuns) {
  EncodableValue n, text("x");
  struct Row {
    const char* api;
    const char* method;
    EncodableList arguments;
    // The expected first item of the reply, either the name of the null argument or the text of
    // the exception.
    const char* code;
  } rows[] = {
      {"FirebaseAuthHostApi", "signOut", {n}, "app_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "signInWithEmailAndPassword",
       {App(), n, text},
       "email_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "signInWithEmailAndPassword",
       {App(), text, n},
       "password_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "confirmPasswordReset",
       {App(), text, n},
       "new_password_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "useEmulator",
       {App(), n, EncodableValue(1)},
       "host_arg unexpectedly null."},
      {"FirebaseAuthHostApi", "useEmulator", {App(), text, n}, "port_arg unexpectedly null."},
      {"FirebaseAuthHostApi", "signInWithCredential", {App(), n}, "input_arg unexpectedly null."},
      {"FirebaseAuthHostApi", "signInWithCustomToken", {App(), n}, "token_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "signInWithEmailLink",
       {App(), text, n},
       "email_link_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "signInWithProvider",
       {App(), n},
       "sign_in_provider_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "sendSignInLinkToEmail",
       {App(), text, n},
       "action_code_settings_arg unexpectedly null."},
      {"FirebaseAuthHostApi", "setSettings", {App(), n}, "settings_arg unexpectedly null."},
      {"FirebaseAuthHostApi", "verifyPhoneNumber", {App(), n}, "request_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "revokeTokenWithAuthorizationCode",
       {App(), n},
       "authorization_code_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "revokeAccessToken",
       {App(), n},
       "access_token_arg unexpectedly null."},
      {"FirebaseAuthHostApi", "applyActionCode", {App(), n}, "code_arg unexpectedly null."},
      {"FirebaseAuthUserHostApi", "getIdToken", {App(), n}, "force_refresh_arg unexpectedly null."},
      {"FirebaseAuthUserHostApi", "unlink", {App(), n}, "provider_id_arg unexpectedly null."},
      {"FirebaseAuthUserHostApi", "updateEmail", {App(), n}, "new_email_arg unexpectedly null."},
      {"FirebaseAuthUserHostApi",
       "updatePassword",
       {App(), n},
       "new_password_arg unexpectedly null."},
      {"FirebaseAuthUserHostApi", "updateProfile", {App(), n}, "profile_arg unexpectedly null."},
      {"FirebaseAuthUserHostApi",
       "linkWithProvider",
       {App(), n},
       "sign_in_provider_arg unexpectedly null."},
      {"FirebaseAuthUserHostApi", "linkWithCredential", {App(), n}, "input_arg unexpectedly null."},
      {"FirebaseAuthHostApi", "checkActionCode", {App(), n}, "code_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "confirmPasswordReset",
       {App(), n, text},
       "code_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "createUserWithEmailAndPassword",
       {App(), n, text},
       "email_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "createUserWithEmailAndPassword",
       {App(), text, n},
       "password_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "signInWithEmailLink",
       {App(), n, text},
       "email_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "fetchSignInMethodsForEmail",
       {App(), n},
       "email_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "sendPasswordResetEmail",
       {App(), n, n},
       "email_arg unexpectedly null."},
      {"FirebaseAuthHostApi",
       "sendSignInLinkToEmail",
       {App(), n, n},
       "email_arg unexpectedly null."},
      {"FirebaseAuthHostApi", "verifyPasswordResetCode", {App(), n}, "code_arg unexpectedly null."},
      {"FirebaseAuthUserHostApi",
       "reauthenticateWithCredential",
       {App(), n},
       "input_arg unexpectedly null."},
      {"FirebaseAuthUserHostApi",
       "reauthenticateWithProvider",
       {App(), n},
       "sign_in_provider_arg unexpectedly null."},
      {"FirebaseAuthUserHostApi", "updatePhoneNumber", {App(), n}, "input_arg unexpectedly null."},
      {"FirebaseAuthUserHostApi",
       "verifyBeforeUpdateEmail",
       {App(), n, n},
       "new_email_arg unexpectedly null."},
      // wrong kinds and shapes
      {"FirebaseAuthHostApi",
       "signInWithCustomToken",
       {App(), EncodableValue(5)},
       "bad variant access"},
      {"FirebaseAuthHostApi", "signInWithCustomToken", {App()}, "invalid vector subscript"},
      {"FirebaseAuthHostApi", "signInWithProvider", {App(), App()}, "Bad any_cast"},
      {"FirebaseAuthHostApi", "signOut", {text}, "bad variant access"},
  };
  // The last four rows expect the texts of standard exceptions as the Microsoft library words
  // them: the integer 5 where a string belongs, a list without its second item, an app record
  // where a provider record belongs, and a string in place of the app record. Another standard
  // library would word them differently.
  for (const Row& row : rows) {
    EXPECT_EQ(Call(row.api, row.method, row.arguments), Error(row.code, "Error"))
        << row.method << " " << row.code;
  }
  // Every call names its app first.
  const std::pair<const char*, std::vector<const char*>> calls[] = {
      {"FirebaseAuthHostApi",
       {"registerIdTokenListener",
        "registerAuthStateListener",
        "useEmulator",
        "applyActionCode",
        "checkActionCode",
        "confirmPasswordReset",
        "createUserWithEmailAndPassword",
        "signInAnonymously",
        "signInWithCredential",
        "signInWithCustomToken",
        "signInWithEmailAndPassword",
        "signInWithEmailLink",
        "signInWithProvider",
        "signOut",
        "fetchSignInMethodsForEmail",
        "sendPasswordResetEmail",
        "sendSignInLinkToEmail",
        "setLanguageCode",
        "setSettings",
        "verifyPasswordResetCode",
        "verifyPhoneNumber",
        "revokeTokenWithAuthorizationCode",
        "revokeAccessToken",
        "initializeRecaptchaConfig"}},
      {"FirebaseAuthUserHostApi",
       {"delete", "getIdToken", "linkWithCredential", "linkWithProvider",
        "reauthenticateWithCredential", "reauthenticateWithProvider", "reload",
        "sendEmailVerification", "unlink", "updateEmail", "updatePassword", "updatePhoneNumber",
        "updateProfile", "verifyBeforeUpdateEmail"}},
  };
  for (const auto& [api, methods] : calls) {
    for (const char* method : methods) {
      // Three nulls are enough for calls with up to three arguments. Although the later ones are
      // null too, the reply must name the app, which shows that it is checked first.
      EXPECT_EQ(Call(api, method, {n, n, n}), Error("app_arg unexpectedly null.", "Error"))
          << method;
    }
  }
  EXPECT_EQ(server_.received().size(), 0u);
}

// The app is looked up before any other argument is read, so an unknown app is what the reply
// names even when the input map would be refused too.
TEST_F(AuthPluginTest, CallsNamingAnUnknownAppAreAnsweredInsteadOfEndingTheProcess) {
  // The record itself is valid, so it decodes normally; only the lookup of its name can fail.
  EncodableValue nobody = CustomEncodableValue(AuthPigeonFirebaseApp("nobody"));
  EncodableValue password_method(
      EncodableMap{{EncodableValue("signInMethod"), EncodableValue("password")}});
  // Without a sign-in method the credential conversion throws, as CredentialFromInputTest shows,
  // so a reply about the app proves that the conversion had not been reached.
  EncodableValue no_method{EncodableMap{}};
  struct Row {
    const char* api;
    const char* method;
    EncodableList arguments;
  } rows[] = {
      {"FirebaseAuthHostApi", "signOut", {nobody}},
      {"FirebaseAuthHostApi", "registerAuthStateListener", {nobody}},
      {"FirebaseAuthHostApi", "signInWithCredential", {nobody, no_method}},
      {"FirebaseAuthUserHostApi", "reload", {nobody}},
      {"FirebaseAuthUserHostApi", "linkWithCredential", {nobody, no_method}},
      {"FirebaseAuthUserHostApi", "updatePhoneNumber", {nobody, password_method}},
      {"FirebaseAuthUserHostApi", "updatePhoneNumber", {nobody, no_method}},
  };
  for (const Row& row : rows) {
    ::testing::internal::CaptureStdout();
    EncodableValue reply = Call(row.api, row.method, row.arguments);
    // Refusing a sign-in method writes a line to standard output. Empty output on the
    // updatePhoneNumber row with "password" therefore shows that the method was not looked at
    // before the app.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << row.method;
    EXPECT_EQ(reply, Error("no-app", "No Firebase app named nobody.")) << row.method;
  }
}

// Goes through the calls of the user API with complete arguments and no user, so that the missing
// user is the only possible reason for an error. Call also checks that each one is answered
// exactly once.
TEST_F(AuthPluginTest, UserCallsWithNobodySignedInAreAnsweredOnce) {
  EncodableValue profile = CustomEncodableValue(InternalUserProfile(true, false));
  EncodableValue password_input(
      EncodableMap{{EncodableValue("signInMethod"), EncodableValue("password")},
                   {EncodableValue("email"), EncodableValue("a@b.c")},
                   {EncodableValue("secret"), EncodableValue("pw")}});
  // The phone method is used for updatePhoneNumber because other methods are refused before the
  // user is looked up, which would give a different error.
  EncodableValue phone_input(EncodableMap{{EncodableValue("signInMethod"), EncodableValue("phone")},
                                          {EncodableValue("verificationId"), EncodableValue("v")},
                                          {EncodableValue("smsCode"), EncodableValue("1")}});
  EncodableValue provider = CustomEncodableValue(InternalSignInProvider("github.com"));
  struct Row {
    const char* method;
    EncodableList arguments;
  } rows[] = {
      {"delete", {App()}},
      {"getIdToken", {App(), EncodableValue(true)}},
      {"reload", {App()}},
      {"sendEmailVerification", {App(), EncodableValue()}},
      {"unlink", {App(), EncodableValue("password")}},
      {"updateEmail", {App(), EncodableValue("new@b.c")}},
      {"updatePassword", {App(), EncodableValue("pw2")}},
      {"updateProfile", {App(), profile}},
      {"verifyBeforeUpdateEmail", {App(), EncodableValue("new@b.c"), EncodableValue()}},
      {"linkWithCredential", {App(), password_input}},
      {"reauthenticateWithCredential", {App(), password_input}},
      {"linkWithProvider", {App(), provider}},
      {"reauthenticateWithProvider", {App(), provider}},
      {"updatePhoneNumber", {App(), phone_input}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(UserCall(row.method, row.arguments),
              Error("no-signed-in-user", "No user is currently signed in."))
        << row.method;
  }
  // Having no user is noticed on the client, so no request may have gone out.
  EXPECT_EQ(server_.received().size(), 0u);
}

TEST_F(AuthPluginTest, ClientFailuresAreMappedWithTheirMessageAndNullDetails) {
  // The service's refusal travels through the client's error number to the code the Dart side
  // knows: INVALID_PASSWORD becomes "wrong-password".
  Answer("verifyPassword", ErrorBody("INVALID_PASSWORD"), 400);
  EncodableValue reply =
      Auth("signInWithEmailAndPassword", {App(), EncodableValue("a@b.c"), EncodableValue("bad")});
  const auto& error = std::get<EncodableList>(reply);
  // An ASSERT, as the three items are indexed directly below.
  ASSERT_EQ(error.size(), 3u);
  EXPECT_EQ(error[0], EncodableValue("wrong-password")) << std::get<std::string>(error[1]);
  EXPECT_FALSE(std::get<std::string>(error[1]).empty());
  EXPECT_TRUE(error[2].IsNull());
  // Immediate failures: 38 (missing password) has no code of its own; -1 neither.
  reply = Auth("signInWithEmailAndPassword", {App(), EncodableValue("a@b.c"), EncodableValue("")});
  EXPECT_EQ(std::get<EncodableList>(reply).at(0), EncodableValue("unknown-error"));
  // The whole reply is compared here, so the client's message must come through unchanged and the
  // details must be null.
  InternalSignInProvider provider("github.com");
  EXPECT_EQ(Auth("signInWithProvider", {App(), CustomEncodableValue(provider)}),
            Error("unknown-error", "Operation is not supported on non-mobile systems."));
}

// Follows a password sign-in to its full reply: user, provider entries and additional information.
// The fixture's drains make sure that the completion on the worker thread has run before the reply
// is read.
TEST_F(AuthPluginTest, SignInRepliesWithTheUserCredentialFromTheWorker) {
  AnswerSignIn("verifyPassword", "u1", "token-1");
  EncodableValue reply = Auth("signInWithEmailAndPassword",
                              {App(), EncodableValue("u1@example.com"), EncodableValue("pw")});
  auto credential = Success<InternalUserCredential>(reply);
  // The accessor gives a null pointer for a null field, so the test has to stop here before it
  // dereferences the user.
  ASSERT_NE(credential.user(), nullptr);
  const InternalUserInfo& info = credential.user()->user_info();
  EXPECT_EQ(info.uid(), "u1");
  EXPECT_EQ(*info.email(), "u1@example.com");
  // A text attribute that the account lacks arrives as an empty string and not as null, unlike the
  // fields at 8 and 9 below.
  EXPECT_EQ(*info.phone_number(), "");
  EXPECT_EQ(info.creation_timestamp(), 1600000000000);
  EXPECT_TRUE(info.field(8).IsNull());
  EXPECT_TRUE(info.field(9).IsNull());
  ASSERT_EQ(credential.user()->provider_data().size(), 1u);
  // Provider entries are plain maps with string keys, not records, which is why they are read by
  // key here.
  const auto& entry = std::get<EncodableMap>(credential.user()->provider_data()[0]);
  EXPECT_EQ(entry.size(), 8u);
  EXPECT_EQ(entry.at(EncodableValue("providerId")), EncodableValue("password"));
  EXPECT_EQ(entry.at(EncodableValue("isEmailVerified")), EncodableValue(true));
  EXPECT_EQ(entry.at(EncodableValue("isAnonymous")), EncodableValue(false));
  ASSERT_NE(credential.additional_user_info(), nullptr);
  EXPECT_FALSE(credential.additional_user_info()->is_new_user());
  EXPECT_EQ(credential.credential(), nullptr);

  // Now signed in: the token call answers with the token only.
  auto token =
      Success<InternalIdTokenResult>(UserCall("getIdToken", {App(), EncodableValue(false)}));
  EXPECT_EQ(*token.token(), "token-1");
  EncodableList fields = token.ToEncodableList();
  // Starts at 1 because the token is field 0; the remaining six fields of the result must be null.
  for (size_t i = 1; i < fields.size(); ++i) EXPECT_TRUE(fields[i].IsNull()) << i;
}

// The engine goes, and with its registrar the plug-in and the channel handlers, while the service
// holds the sign-in: the completion on the worker answers once and needs nothing of the plug-in
// (under AddressSanitizer a use of it would show).
TEST_F(AuthPluginTest, ReplyComesOnceWhenThePluginGoesBeforeTheFutureCompletes) {
  AnswerSignIn("verifyPassword", "u2", "token-2");
  // Shared between the test and the handler, which runs on a thread of the server, so neither
  // depends on the other's scope still being alive.
  auto arrived = std::make_shared<firebase::Semaphore>();
  auto release = std::make_shared<firebase::Semaphore>();
  AnswerWith("verifyPassword", [arrived, release](const Received&) {
    // Posted first, so the test knows that the request is in the service's hands before it takes
    // the plug-in away. The wait that follows is bounded, so a test that fails early does not
    // block the server for ever.
    arrived->Post();
    EXPECT_TRUE(release->TimedWait(firebase_test::kWaitMs)) << "the sign-in was not released";
    return Status(200, R"({"localId":"u2","idToken":"token-2","refreshToken":"r-u2",)"
                       R"("expiresIn":"3600"})");
  });
  // A separate engine and plug-in, as this test takes them apart halfway while those of the
  // fixture stay in place.
  engine_testing::TestEngine engine;
  auto plugin = std::make_unique<FirebaseAuthPlugin>();
  FirebaseAuthHostApi::SetUp(engine.binary_messenger(), plugin.get());
  engine.Deliver(
      "dev.flutter.pigeon.firebase_auth_platform_interface.FirebaseAuthHostApi."
      "signInWithEmailAndPassword",
      *AuthMessageCodec().EncodeMessage(EncodableValue(
          EncodableList{App(), EncodableValue("u2@example.com"), EncodableValue("pw")})));
  // An EXPECT and not an ASSERT: the test must go on to post the release, or the handler would sit
  // out its full wait.
  EXPECT_TRUE(arrived->TimedWait(firebase_test::kWaitMs)) << "the sign-in reached no service";
  EXPECT_TRUE(engine.replies().empty());
  // The handlers are removed before the plug-in is destroyed, so that no call can be delivered to
  // a dead object.
  FirebaseAuthHostApi::SetUp(engine.binary_messenger(), nullptr);
  plugin.reset();

  release->Post();
  firebase_test::Drain(auth_);
  firebase_test::Drain(auth_);
  auto replies = engine.replies();
  // Both drains are over, so a second reply sent by a late completion would be counted here as
  // well.
  ASSERT_EQ(replies.size(), 1u);
  auto credential = Success<InternalUserCredential>(*AuthMessageCodec().DecodeMessage(replies[0]));
  ASSERT_NE(credential.user(), nullptr);
  EXPECT_EQ(credential.user()->user_info().uid(), "u2");
}

// Registration through the exported function on a real engine's registrar: the plug-in is listed
// in the core plug-in's registry under its channel name, and the library joins the user agent.
TEST_F(AuthPluginTest, RegistrationListsThePluginAndItsLibrary) {
  // The key under which the plug-in's constants appear in the core plug-in's registry; it is not
  // the name by which the registrar is requested.
  const std::string name = "plugins.flutter.io/firebase_auth";
  {
    // The block limits the controller's life: leaving it destroys the engine, and the plug-in that
    // was registered with it goes too.
    flutter::FlutterViewController controller(100, 100, flutter::DartProject(L"data"));
    ASSERT_NE(controller.view(), nullptr);
    FirebaseAuthPluginCApiRegisterWithRegistrar(
        controller.engine()->GetRegistrarForPlugin("FirebaseAuthPluginCApi"));
    EncodableMap constants = firebase_core_windows::GatherPluginConstants(app_);
    ASSERT_EQ(constants.count(EncodableValue(name)), 1u);
    // The plug-in is listed even though it has nothing to tell: with nobody signed in and no
    // language code set, its constants are an empty map.
    EXPECT_EQ(constants.at(EncodableValue(name)), EncodableValue(EncodableMap{}));
    EXPECT_EQ(firebase::App::GetLibraryVersion("firebase-plugin-auth"), "6.6.1");
  }
  // The registry never forgets an entry: the plug-in the engine took along is replaced by one
  // that lives on, for the tests after this one.
  static FirebaseAuthPlugin lasting;
  RegisterFlutterFirebasePlugin(name, &lasting);
}

// A profile update has a value and a "changed" flag for each attribute, and the flag decides.
// Unmarked values are left out of the request, marked values are sent, and marked ones that are
// absent or empty are deleted.
TEST_F(AuthPluginTest, UpdateProfilePassesOnlyChangedValuesAndClearsAbsentOnes) {
  firebase_test::SignInAs(auth_, firebase_test::SampleUser("u2"));
  Answer("setAccountInfo", R"({"localId":"u2","email":"u2@example.com","displayName":"Bea"})");
  // The name is given but not marked changed: not sent. The photo is marked changed but absent:
  // the Dart side cleared it, so it is deleted.
  InternalUserProfile profile(false, true);
  std::string ignored = "Ignored";
  profile.set_display_name(&ignored);
  auto details = Success<InternalUserDetails>(
      UserCall("updateProfile", {App(), CustomEncodableValue(profile)}));
  EXPECT_EQ(*details.user_info().display_name(), "Bea");  // read after completion
  // Both attributes go out in a single request, which makes its body enough to judge the whole
  // update.
  ASSERT_EQ(Requests("setAccountInfo"), 1);
  const std::string body = Sent("setAccountInfo")[0].body;
  // A new value would appear under "displayName", while a deletion is sent as "DISPLAY_NAME".
  // Neither may be present, since the name was not marked as changed.
  EXPECT_THAT(body, ::testing::Not(::testing::HasSubstr("displayName")));
  EXPECT_THAT(body, ::testing::Not(::testing::HasSubstr("DISPLAY_NAME")));
  EXPECT_THAT(body, ::testing::HasSubstr("PHOTO_URL"));

  InternalUserProfile clear(true, false);
  std::string empty;
  clear.set_display_name(&empty);  // changed to empty: the attribute is deleted as well
  UserCall("updateProfile", {App(), CustomEncodableValue(clear)});
  // Index 1 is the second request; the first came from the update above.
  EXPECT_THAT(Sent("setAccountInfo")[1].body, ::testing::HasSubstr("DISPLAY_NAME"));
  EXPECT_THAT(Sent("setAccountInfo")[1].body, ::testing::Not(::testing::HasSubstr("PHOTO_URL")));
}

// Descriptions of the user made while another thread signs users in and out, as the streams'
// events and as the per-app constants give them: each is one whole record (or nobody), never a
// user with an empty uid, another user's e-mail or another user's provider entry. Each round the
// other thread signs users in and out a few times, while this one describes the current user
// until the round is over, a bounded number of times.
TEST_F(AuthPluginTest, UserDescriptionsNeverMixAUserWithTheNextOrWithNobody) {
  // The two ways in which a user leaves the plug-in as plain lists. Both are put into the same
  // form, with null for nobody, so one check serves for both.
  struct Describer {
    const char* name;
    std::function<EncodableValue()> user;  // null for nobody
  } describers[] = {
      {"stream event",
       [&] {
         return std::get<EncodableMap>(UserEventOf(auth_->CurrentUser()))
             .at(EncodableValue("user"));
       }},
      {"per-app constants",
       [&] {
         EncodableMap constants = plugin_.constantsForApp(app_);
         auto user = constants.find(EncodableValue("APP_CURRENT_USER"));
         // The constants leave the key out when nobody is signed in, whereas the stream event has
         // the key with a null value.
         return user == constants.end() ? EncodableValue() : user->second;
       }},
  };
  // Together these allow up to 400,000 descriptions against 10,000 sign-ins and sign-outs for each
  // describer, so the run stays finite even if the other thread is slow.
  constexpr int kRounds = 2000;
  constexpr int kFlipsPerRound = 5;
  constexpr int kMaxDescriptionsPerRound = 200;
  for (const Describer& describer : describers) {
    SCOPED_TRACE(describer.name);
    // The first semaphore starts a round and the second reports its end, which keeps the two
    // threads in step between rounds while they race freely within one.
    firebase::Semaphore flip, flipped;
    std::thread flipper([&] {
      for (int round = 0; round < kRounds; ++round) {
        // Gives up after a bounded wait, so the join below still returns when the test thread has
        // left its loop early.
        if (!flip.TimedWait(firebase_test::kWaitMs)) return;
        for (int i = 0; i < kFlipsPerRound; ++i) {
          // Neighbouring sign-ins have different users: the five of a round are even, odd, even,
          // odd, even. A description pieced together from two of them would show one user's id
          // beside the other's e-mail.
          firebase_test::SignInAs(auth_, firebase_test::SampleUser(i % 2 ? "odd" : "even"));
          auth_->SignOut();
        }
        flipped.Post();
      }
    });
    int users = 0;
    // Only the first finding is kept and it is checked once at the end, so one fault does not
    // flood the log with thousands of failures.
    std::string mixed;  // the first description that is not one whole record
    auto describe = [&] {
      EncodableValue user = describer.user();
      if (user.IsNull()) return;
      ++users;
      const auto& info = std::get<EncodableList>(std::get<EncodableList>(user).at(0));
      const auto& providers = std::get<EncodableList>(std::get<EncodableList>(user).at(1));
      const std::string& uid = std::get<std::string>(info.at(0));
      const std::string& email = std::get<std::string>(info.at(1));
      // With any other number of entries than one, this becomes a text with the count. It cannot
      // equal the e-mail, so the comparison below fails and the count appears in the message.
      std::string provider_email =
          providers.size() == 1
              ? std::get<std::string>(
                    std::get<EncodableMap>(providers[0]).at(EncodableValue("email")))
              : "(" + std::to_string(providers.size()) + " provider entries)";
      if (mixed.empty() && (uid.empty() || email != uid + "@example.com" ||
                            provider_email != email || !(info.at(5) == EncodableValue(false)))) {
        mixed = "uid \"" + uid + "\", e-mail \"" + email + "\", provider e-mail \"" +
                provider_email + "\"";
      }
    };
    for (int round = 0; round < kRounds; ++round) {
      flip.Post();
      bool over = false;
      // A successful TryWait uses up the post and sets over, so the wait after the loop must then
      // be skipped. If the bound ends the loop first, over is still false and that wait takes the
      // post.
      for (int i = 0; i < kMaxDescriptionsPerRound && !(over = flipped.TryWait()); ++i) describe();
      if (!over && !flipped.TimedWait(firebase_test::kWaitMs)) {
        ADD_FAILURE() << "the other thread did not finish round " << round;
        break;
      }
    }
    // Joined on both paths out of the loop, since destroying a std::thread that is still joinable
    // ends the process.
    flipper.join();
    EXPECT_EQ(mixed, "");
    // The number of users seen depends on how the threads were scheduled, so it is recorded for
    // information and not asserted.
    RecordProperty(
        std::string("users_seen_in_") + (describer.name[0] == 's' ? "events" : "constants"), users);
  }
}

// A user signed out while the service handles the call has no details to answer with: the reply
// is the nobody-signed-in error, never a success carrying an empty user.
TEST_F(AuthPluginTest, DetailsOfAUserSignedOutMeanwhileAreAnsweredAsNobodySignedIn) {
  // Runs the same check on two paths: updatePassword ends at setAccountInfo and reload at
  // getAccountInfo.
  for (const char* endpoint : {"setAccountInfo", "getAccountInfo"}) {
    SCOPED_TRACE(endpoint);
    firebase_test::SignInAs(auth_, firebase_test::SampleUser("u6"));
    std::string account = R"({"localId":"u6","email":"u6@example.com"})";
    // The two endpoints shape their answers differently: one returns the account itself, the other
    // a list of users that contains it.
    std::string reply =
        std::string(endpoint) == "setAccountInfo" ? account : R"({"users":[)" + account + "]}";
    AnswerWith(endpoint, [this, reply](const firebase_test::HttpTestServer::Received&) {
      // Signs the user out from the server's thread while the request is still open, so the
      // service's answer is a success but the user is gone when the details would be built.
      auth_->SignOut();
      firebase_test::HttpTestServer::Reply answer;
      answer.body = reply;
      return answer;
    });
    EncodableValue answer = std::string(endpoint) == "setAccountInfo"
                                ? UserCall("updatePassword", {App(), EncodableValue("new-pass")})
                                : UserCall("reload", {App()});
    EXPECT_EQ(answer, Error("no-signed-in-user", "No user is currently signed in."));
  }
}

TEST_F(AuthPluginTest, UpdatePhoneNumberRefusesOtherMethodsWithTheirText) {
  // Nobody is signed in yet, but the reply names the method: it is checked before the user.
  EncodableMap input{{EncodableValue("signInMethod"), EncodableValue("password")}};
  ::testing::internal::CaptureStdout();
  EncodableValue reply = UserCall("updatePhoneNumber", {App(), EncodableValue(input)});
  std::string out = ::testing::internal::GetCapturedStdout();
  const char* text = "Support for an auth provider with identifier 'password' is not implemented.";
  // The same text is used twice, as the reply's code and, with a line end, on standard output.
  EXPECT_EQ(reply, Error(text, "Error"));
  EXPECT_THAT(out, ::testing::HasSubstr(std::string(text) + "\n"));
  // A phone credential reaches the client, which refuses it for a signed-in user.
  firebase_test::SignInAs(auth_, firebase_test::SampleUser("u3"));
  EncodableMap phone{{EncodableValue("signInMethod"), EncodableValue("phone")},
                     {EncodableValue("verificationId"), EncodableValue("v")},
                     {EncodableValue("smsCode"), EncodableValue("1")}};
  reply = UserCall("updatePhoneNumber", {App(), EncodableValue(phone)});
  // This time the reply carries a code from the error table and not an exception's text, which
  // shows that the call got past the plug-in's own checks.
  EXPECT_EQ(std::get<EncodableList>(reply).at(0), EncodableValue("unknown-error"));
}

// A language code that is null, or not a string at all, counts as absent: it clears the code.
TEST_F(AuthPluginTest, SetLanguageCodeWithoutATextClearsIt) {
  // The code is set to "de" in both rounds first, so that clearing it is a visible change and not
  // just the initial state.
  for (const EncodableValue& absent : {EncodableValue(), EncodableValue(5)}) {
    EXPECT_EQ(Auth("setLanguageCode", {App(), EncodableValue("de")}),
              EncodableValue(EncodableList{EncodableValue("de")}));
    EXPECT_EQ(plugin_.constantsForApp(app_),
              (EncodableMap{{EncodableValue("APP_LANGUAGE_CODE"), EncodableValue("de")}}));
    EXPECT_EQ(Auth("setLanguageCode", {App(), absent}),
              EncodableValue(EncodableList{EncodableValue("")}));
    // After clearing, the key is missing altogether; it does not stay behind with an empty value.
    EXPECT_EQ(plugin_.constantsForApp(app_), EncodableMap{});
  }
}

TEST_F(AuthPluginTest, ConstantsCarryTheSignedInUserAsPlainLists) {
  // Signs in directly on the client, not through the plug-in: the constants must reflect the
  // Auth's state however it came about.
  firebase_test::SignInAs(auth_, firebase_test::SampleUser("u4"));
  EncodableMap constants = plugin_.constantsForApp(app_);
  // Only the user is there, because no language code has been set.
  ASSERT_EQ(constants.size(), 1u);
  // std::get would throw if a custom record were stored here, so this also checks that the records
  // have been turned into plain lists, at both levels.
  const auto& user = std::get<EncodableList>(constants.at(EncodableValue("APP_CURRENT_USER")));
  ASSERT_EQ(user.size(), 2u);
  const auto& info = std::get<EncodableList>(user[0]);
  ASSERT_EQ(info.size(), 12u);
  EXPECT_EQ(info[0], EncodableValue("u4"));
  EXPECT_EQ(info[11], EncodableValue(int64_t{1700000000123}));
  EXPECT_EQ(std::get<EncodableList>(user[1]).size(), 1u);
}

// Keeps two streams open side by side and cancels them one after the other, so each count shows
// that one stream's cancel leaves the other running.
TEST_F(AuthPluginTest, StreamsSendTheCurrentUserAndStopAfterCancel) {
  std::string state = Open("registerAuthStateListener");
  std::string token = Open("registerIdTokenListener");
  EXPECT_EQ(state, "firebase_auth_plugin/auth-state/" + std::string(app_->name()));
  EXPECT_EQ(token, "firebase_auth_plugin/id-token/" + std::string(app_->name()));
  StreamCall(state, "listen");
  StreamCall(token, "listen");
  EncodableValue signed_out(EncodableMap{{EncodableValue("user"), EncodableValue()}});
  // Listening sends the current state at once, without waiting for a change; with nobody signed
  // in, that is a map whose user is null.
  EXPECT_THAT(Events(state), ::testing::ElementsAre(signed_out));

  AnswerSignIn("verifyPassword", "u5", "token-5");
  Auth("signInWithEmailAndPassword",
       {App(), EncodableValue("u5@example.com"), EncodableValue("pw")});
  std::vector<EncodableValue> state_events = Events(state), token_events = Events(token);
  // One event from the start and one from the sign-in, on each stream.
  ASSERT_EQ(state_events.size(), 2u);
  ASSERT_EQ(token_events.size(), 2u);
  const auto& payload =
      std::get<EncodableList>(std::get<EncodableMap>(state_events[1]).at(EncodableValue("user")));
  const auto& info = std::get<EncodableList>(payload.at(0));
  ASSERT_EQ(info.size(), 12u);
  EXPECT_EQ(info[0], EncodableValue("u5"));
  EXPECT_TRUE(info[8].IsNull());
  EXPECT_TRUE(info[9].IsNull());
  // Both streams describe the same user in the same way, which is why the details above are
  // checked on only one of them.
  EXPECT_EQ(state_events[1], token_events[1]);

  StreamCall(state, "cancel");
  auth_->SignOut();
  // The cancelled stream stays at two events, while the one still listening counts the sign-out as
  // its third.
  EXPECT_EQ(Events(state).size(), 2u);
  EXPECT_EQ(Events(token).size(), 3u);
  StreamCall(state, "listen");  // a fresh first event
  EXPECT_EQ(Events(state).size(), 3u);
  EXPECT_EQ(Events(state).back(), signed_out);

  StreamCall(token, "cancel");
  firebase_test::SignInAs(auth_, firebase_test::SampleUser("u5"));
  // Now the roles are swapped: the token stream was cancelled and stays at three, and the state
  // stream gets its fourth.
  EXPECT_EQ(Events(token).size(), 3u);
  EXPECT_EQ(Events(state).size(), 4u);
}

// Spaces and brackets in an app name are not escaped, since both sides have to arrive at the very
// same channel name.
TEST_F(AuthPluginTest, StreamChannelNamesTakeTheAppNameUnchanged) {
  EXPECT_EQ(AuthStateChannelName("my [app] 2"), "firebase_auth_plugin/auth-state/my [app] 2");
  EXPECT_EQ(IdTokenChannelName("[DEFAULT]"), "firebase_auth_plugin/id-token/[DEFAULT]");
}

// Picks values at the edges of the table and in its gaps, for example 37 beside 38 and 68 beside
// 69, as well as numbers outside it, which fall back to "unknown-error".
TEST(AuthErrorCodeTest, DenseTableAndCatchAll) {
  struct Row {
    int error;
    const char* code;
  } rows[] = {
      {2, "invalid-custom-token"}, {12, "wrong-password"},
      {24, "no-signed-in-user"},   {25, "unknown-error"},
      {37, "missing-email"},       {38, "unknown-error"},
      {41, "session-expired"},     {58, "cancelled"},
      {59, "unknown-error"},       {68, "missing-client-identifier"},
      {69, "unknown-error"},       {1, "unknown-error"},
      {0, "unknown-error"},        {-1, "unknown-error"},
      {1000, "unknown-error"},
  };
  for (const Row& row : rows) EXPECT_STREQ(AuthErrorCode(row.error), row.code) << row.error;
}

// The credential conversion, one row per sign-in method.
TEST(CredentialFromInputTest, BuildsTheCredentialOfEachMethod) {
  // Lets the rows be written with plain string keys. Values stay EncodableValue, as some rows need
  // one that is not a string.
  auto input = [](std::initializer_list<std::pair<const char*, EncodableValue>> entries) {
    EncodableMap map;
    for (const auto& [key, value] : entries) map[EncodableValue(key)] = value;
    return map;
  };
  EncodableValue s("x");
  struct Row {
    const char* what;
    EncodableMap input;
    const char* provider;  // null: an invalid credential
  } rows[] = {
      {"password",
       input({{"signInMethod", EncodableValue("password")}, {"email", s}, {"secret", s}}),
       "password"},
      {"google without tokens", input({{"signInMethod", EncodableValue("google.com")}}),
       "google.com"},
      {"facebook", input({{"signInMethod", EncodableValue("facebook.com")}, {"accessToken", s}}),
       "facebook.com"},
      {"github", input({{"signInMethod", EncodableValue("github.com")}, {"accessToken", s}}),
       "github.com"},
      {"twitter",
       input({{"signInMethod", EncodableValue("twitter.com")}, {"idToken", s}, {"secret", s}}),
       "twitter.com"},
      {"oauth",
       input({{"signInMethod", EncodableValue("oauth")},
              {"providerId", EncodableValue("apple.com")},
              {"idToken", s},
              {"accessToken", s}}),
       "apple.com"},
      {"oauth with nonce, no access token",
       input({{"signInMethod", EncodableValue("oauth")},
              {"providerId", EncodableValue("apple.com")},
              {"idToken", s},
              {"rawNonce", s}}),
       "apple.com"},
      {"email link", input({{"signInMethod", EncodableValue("emailLink")}}), nullptr},
      {"unknown", input({{"signInMethod", EncodableValue("myspace.com")}}), nullptr},
  };
  for (const Row& row : rows) {
    ::testing::internal::CaptureStdout();
    // An unsupported method does not throw: it gives an invalid credential and a line on standard
    // output. A supported one must stay silent, which is why the output is captured for every row.
    firebase::auth::Credential credential = CredentialFromInput(row.input);
    std::string out = ::testing::internal::GetCapturedStdout();
    if (row.provider == nullptr) {
      EXPECT_FALSE(credential.is_valid()) << row.what;
      EXPECT_FALSE(out.empty()) << row.what;
    } else {
      EXPECT_EQ(credential.provider(), row.provider) << row.what;
      EXPECT_TRUE(out.empty()) << row.what;
    }
  }
  ::testing::internal::CaptureStdout();
  CredentialFromInput(input({{"signInMethod", EncodableValue("myspace.com")}}));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Support for an auth provider with identifier 'myspace.com' is not implemented.\n");
  // The table above uses the same text for both values, so it could not notice a swap. Different
  // values here show that e-mail and password each end up in their own place.
  auto password = CredentialFromInput(input({{"signInMethod", EncodableValue("password")},
                                             {"email", EncodableValue("a@b")},
                                             {"secret", EncodableValue("pw")}}));
  const auto* email = dynamic_cast<const firebase::auth::EmailAuthCredential*>(password.kind());
  ASSERT_NE(email, nullptr);
  EXPECT_EQ(email->email(), "a@b");
  EXPECT_EQ(email->password(), "pw");

  // The two exceptions separate the kinds of missing input. The sign-in method, the password and
  // the provider id end in a bad variant access, whereas a missing token ends in a bad optional
  // access.
  struct Failure {
    const char* what;
    EncodableMap input;
    // Matters beyond this test, because the exception's text is what the Dart side receives.
    bool optional_access;  // else bad variant access
  } failures[] = {
      {"no method", input({}), false},
      {"method not a string", input({{"signInMethod", EncodableValue(1)}}), false},
      {"password without secret",
       input({{"signInMethod", EncodableValue("password")}, {"email", s}}), false},
      {"twitter without idToken",
       input({{"signInMethod", EncodableValue("twitter.com")}, {"secret", s}}), true},
      {"twitter idToken not a string",
       input({{"signInMethod", EncodableValue("twitter.com")},
              {"idToken", EncodableValue(3)},
              {"secret", s}}),
       true},
      {"facebook without accessToken", input({{"signInMethod", EncodableValue("facebook.com")}}),
       true},
      {"oauth without providerId",
       input({{"signInMethod", EncodableValue("oauth")}, {"idToken", s}, {"accessToken", s}}),
       false},
      {"oauth without accessToken or nonce",
       input({{"signInMethod", EncodableValue("oauth")}, {"providerId", s}, {"idToken", s}}), true},
  };
  for (const Failure& f : failures) {
    if (f.optional_access) {
      EXPECT_THROW(CredentialFromInput(f.input), std::bad_optional_access) << f.what;
    } else {
      EXPECT_THROW(CredentialFromInput(f.input), std::bad_variant_access) << f.what;
    }
  }
}

TEST_F(AuthPluginTest, CredentialFailuresReachTheDartSideAsTheirTexts) {
  EncodableMap twitter{{EncodableValue("signInMethod"), EncodableValue("twitter.com")},
                       {EncodableValue("secret"), EncodableValue("s")}};
  // The input has no ID token, so the conversion throws, and the exception's text becomes the code
  // of the reply.
  EXPECT_EQ(Auth("signInWithCredential", {App(), EncodableValue(twitter)}),
            Error("Bad optional access", "Error"));
  EncodableMap link{{EncodableValue("signInMethod"), EncodableValue("emailLink")}};
  ::testing::internal::CaptureStdout();
  // The conversion returns an invalid credential instead of throwing, so the refusal comes from
  // the client and has a proper code. The output is captured only to keep the printed line out of
  // the test log.
  EncodableValue reply = Auth("signInWithCredential", {App(), EncodableValue(link)});
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::get<EncodableList>(reply).at(0), EncodableValue("invalid-credential"));
}

TEST(ProviderFromTest, KeepsStringScopesAndStringParameters) {
  // Mixes usable and unusable entries: the scope 1 is no string, the parameter "c" has a number as
  // its value, and the entry under 3 has a number as its key.
  InternalSignInProvider record = InternalSignInProvider::FromEncodableList(
      {EncodableValue("github.com"),
       EncodableValue(EncodableList{EncodableValue(1), EncodableValue("email")}),
       EncodableValue(EncodableMap{{EncodableValue("a"), EncodableValue("b")},
                                   {EncodableValue("c"), EncodableValue(2)},
                                   {EncodableValue(3), EncodableValue("d")}})});
  firebase::auth::FederatedOAuthProvider provider = ProviderFrom(record);
  EXPECT_EQ(provider.provider_id, "github.com");
  EXPECT_THAT(provider.scopes, ::testing::ElementsAre("email"));
  // Only a pair whose key and value are both strings is kept, so one of the three remains.
  EXPECT_EQ(provider.custom_parameters, (std::map<std::string, std::string>{{"a", "b"}}));
  // The scopes of this record are null, not an empty list; the conversion has to treat both as
  // none.
  InternalSignInProvider bare("x");
  EXPECT_TRUE(ProviderFrom(bare).scopes.empty());
}

TEST(ProfileValueTest, NestedMapsKeepTheirShapeAndListsBecomeNull) {
  // The inner map shows that the conversion descends: its integer must come out as an int64_t one
  // level down.
  std::map<firebase::Variant, firebase::Variant> inner{
      {firebase::Variant("n"), firebase::Variant(int64_t{3})}};
  std::map<firebase::Variant, firebase::Variant> profile{
      {firebase::Variant("name"), firebase::Variant("Ann")},
      {firebase::Variant("score"), firebase::Variant(1.5)},
      {firebase::Variant("ok"), firebase::Variant(true)},
      {firebase::Variant("inner"), firebase::Variant(inner)},
      {firebase::Variant("list"),
       firebase::Variant(std::vector<firebase::Variant>{firebase::Variant(int64_t{1})})},
      {firebase::Variant("none"), firebase::Variant()},
  };
  EncodableValue value = ProfileValueOf(firebase::Variant(profile));
  // A list and a missing value both become null, but their keys remain, so the result has as many
  // entries as the profile.
  EncodableMap expected{
      {EncodableValue("name"), EncodableValue("Ann")},
      {EncodableValue("score"), EncodableValue(1.5)},
      {EncodableValue("ok"), EncodableValue(true)},
      {EncodableValue("inner"),
       EncodableValue(EncodableMap{{EncodableValue("n"), EncodableValue(int64_t{3})}})},
      {EncodableValue("list"), EncodableValue()},
      {EncodableValue("none"), EncodableValue()},
  };
  EXPECT_EQ(value, EncodableValue(expected));
}

// Builds a credential input whose values are all strings. It returns an EncodableValue so that the
// map can be placed directly in an argument list.
EncodableValue InputMap(std::initializer_list<std::pair<const char*, const char*>> entries) {
  EncodableMap map;
  for (const auto& [key, value] : entries) map[EncodableValue(key)] = EncodableValue(value);
  return EncodableValue(map);
}

// What each credential sends to the identity service: the tokens, and the nonce with whichever
// token signs in (the access token when the ID token is empty).
TEST_F(AuthPluginTest, CredentialsSendTheirTokensToTheService) {
  // The service refuses each sign-in, so no account has to be prepared. What counts in this test
  // is the request, and the reply only has to carry the matching error.
  Answer("verifyAssertion", ErrorBody("INVALID_IDP_RESPONSE"), 400);
  struct Row {
    const char* what;
    EncodableValue input;
    // The exact form text expected inside the request. In the first row both tokens are given, and
    // the ID token wins; in the second it is empty, so the access token takes its place.
    const char* post_body;
  } rows[] = {
      {"oauth with nonce and ID token",
       InputMap({{"signInMethod", "oauth"},
                 {"providerId", "apple.com"},
                 {"idToken", "i1"},
                 {"rawNonce", "n1"},
                 {"accessToken", "a1"}}),
       "providerId=apple.com&id_token=i1&nonce=n1"},
      {"oauth with nonce and an empty ID token",
       InputMap({{"signInMethod", "oauth"},
                 {"providerId", "apple.com"},
                 {"idToken", ""},
                 {"rawNonce", "n2"},
                 {"accessToken", "a2"}}),
       "providerId=apple.com&access_token=a2&nonce=n2"},
      {"oauth without nonce and an empty ID token",
       InputMap({{"signInMethod", "oauth"},
                 {"providerId", "apple.com"},
                 {"idToken", ""},
                 {"accessToken", "a3"}}),
       "providerId=apple.com&access_token=a3"},
      {"google access token only",
       InputMap({{"signInMethod", "google.com"}, {"accessToken", "a4"}}),
       "providerId=google.com&access_token=a4"},
      {"twitter", InputMap({{"signInMethod", "twitter.com"}, {"idToken", "t5"}, {"secret", "s5"}}),
       "providerId=twitter.com&access_token=t5&oauth_token_secret=s5"},
  };
  for (const Row& row : rows) {
    EncodableValue reply = Auth("signInWithCredential", {App(), row.input});
    EXPECT_EQ(std::get<EncodableList>(reply).at(0), EncodableValue("invalid-credential"))
        << row.what;
    std::vector<Received> sent = Sent("verifyAssertion");
    ASSERT_FALSE(sent.empty()) << row.what;
    // The quotes on both sides make this a match of the complete JSON string. Without the closing
    // one, the row that has no nonce would also accept a body with a nonce added at the end.
    EXPECT_THAT(sent.back().body, ::testing::HasSubstr("\"" + std::string(row.post_body) + "\""))
        << row.what;
  }
  // An e-mail link credential writes its line and never reaches the service.
  size_t before = Sent("verifyAssertion").size();
  ::testing::internal::CaptureStdout();
  EncodableValue reply =
      Auth("signInWithCredential",
           {App(), InputMap({{"signInMethod", "emailLink"}, {"email", "a@b.c"}})});
  EXPECT_THAT(::testing::internal::GetCapturedStdout(),
              ::testing::StartsWith("Email link authentication is not supported by this Auth "
                                    "client as of September 2021.\n"));
  EXPECT_EQ(std::get<EncodableList>(reply).at(0), EncodableValue("invalid-credential"));
  // Compared with the count taken before the call, as the requests of the rows above are still in
  // the list.
  EXPECT_EQ(Sent("verifyAssertion").size(), before);
}

TEST_F(AuthPluginTest, AnonymousAndCustomTokenSignInsReplyWithTheirUser) {
  // The two sign-ins share one test, so the account answer is given anew before the second;
  // otherwise the service would describe the anonymous user again.
  Answer("signupNewUser",
         R"({"localId":"anon-1","idToken":"t-anon","refreshToken":"r","expiresIn":"3600"})");
  Answer(
      "getAccountInfo",
      R"({"users":[{"localId":"anon-1","createdAt":"1600000000000","lastLoginAt":"1700000000000"}]})");
  auto anonymous = Success<InternalUserCredential>(Auth("signInAnonymously", {App()}));
  ASSERT_NE(anonymous.user(), nullptr);
  EXPECT_EQ(anonymous.user()->user_info().uid(), "anon-1");
  EXPECT_TRUE(anonymous.user()->user_info().is_anonymous());
  EXPECT_EQ(*anonymous.user()->user_info().email(), "");
  EXPECT_TRUE(anonymous.user()->provider_data().empty());
  ASSERT_NE(anonymous.additional_user_info(), nullptr);
  EXPECT_FALSE(anonymous.additional_user_info()->is_new_user());
  EXPECT_EQ(anonymous.credential(), nullptr);

  // This answer has no user id, so the id checked below can only come from the account lookup that
  // follows the token exchange.
  Answer("verifyCustomToken", R"({"idToken":"t-custom","refreshToken":"r","expiresIn":"3600"})");
  Answer(
      "getAccountInfo",
      R"({"users":[{"localId":"custom-1","email":"c@example.com","createdAt":"1600000000000","lastLoginAt":"1700000000000"}]})");
  auto custom = Success<InternalUserCredential>(
      Auth("signInWithCustomToken", {App(), EncodableValue("minted-token")}));
  ASSERT_NE(custom.user(), nullptr);
  EXPECT_EQ(custom.user()->user_info().uid(), "custom-1");
  EXPECT_FALSE(custom.user()->user_info().is_anonymous());
  EXPECT_EQ(*custom.user()->user_info().email(), "c@example.com");
  ASSERT_NE(custom.additional_user_info(), nullptr);
  EXPECT_THAT(Sent("verifyCustomToken").at(0).body, ::testing::HasSubstr("minted-token"));
  // Looks at the client as well as at the reply: the second sign-in has replaced the anonymous
  // user.
  EXPECT_EQ(auth_->CurrentUser().uid(), "custom-1");
}

TEST_F(AuthPluginTest, LinkUnlinkAndReauthenticateReplyWithTheUserAfterwards) {
  firebase_test::SignInAs(auth_, firebase_test::SampleUser("u6"));
  // rawUserInfo is JSON text inside a JSON string, hence the escaped quotes. It has to be parsed a
  // second time before the profile with its nested map can be compared.
  Answer("verifyAssertion",
         R"({"localId":"u6","idToken":"id-u6b","refreshToken":"r","expiresIn":"3600",)"
         R"("providerId":"google.com","rawUserInfo":"{\"name\":\"Ann\",\"level\":{\"n\":2}}"})");
  Answer(
      "getAccountInfo",
      R"({"users":[{"localId":"u6","email":"u6@example.com","passwordHash":"x",)"
      R"("providerUserInfo":[{"providerId":"password","federatedId":"u6@example.com","email":"u6@example.com"},)"
      R"({"providerId":"google.com","federatedId":"g-6","email":"g6@example.com","displayName":"Ann G"}]}]})");
  auto linked = Success<InternalUserCredential>(
      UserCall("linkWithCredential",
               {App(), InputMap({{"signInMethod", "google.com"}, {"idToken", "g-id"}})}));
  ASSERT_NE(linked.user(), nullptr);
  EXPECT_EQ(linked.user()->user_info().uid(), "u6");
  // The password entry was there before and the Google entry is new; index 1 below relies on the
  // order of the service's list.
  ASSERT_EQ(linked.user()->provider_data().size(), 2u);
  const auto& google = std::get<EncodableMap>(linked.user()->provider_data()[1]);
  EXPECT_EQ(google.at(EncodableValue("providerId")), EncodableValue("google.com"));
  EXPECT_EQ(google.at(EncodableValue("displayName")), EncodableValue("Ann G"));
  ASSERT_NE(linked.additional_user_info(), nullptr);
  EXPECT_EQ(*linked.additional_user_info()->provider_id(), "google.com");
  ASSERT_NE(linked.additional_user_info()->profile(), nullptr);
  EXPECT_EQ(
      *linked.additional_user_info()->profile(),
      (EncodableMap{
          {EncodableValue("name"), EncodableValue("Ann")},
          {EncodableValue("level"),
           EncodableValue(EncodableMap{{EncodableValue("n"), EncodableValue(int64_t{2})}})}}));

  // The account as the service returns it after the unlinking, with the password entry alone. The
  // reply must show this state and not the two entries from before.
  Answer(
      "setAccountInfo",
      R"({"localId":"u6","providerUserInfo":[{"providerId":"password","federatedId":"u6@example.com","email":"u6@example.com"}]})");
  auto unlinked =
      Success<InternalUserCredential>(UserCall("unlink", {App(), EncodableValue("google.com")}));
  ASSERT_NE(unlinked.user(), nullptr);
  EXPECT_EQ(unlinked.user()->user_info().uid(), "u6");
  ASSERT_EQ(unlinked.user()->provider_data().size(), 1u);
  EXPECT_EQ(
      std::get<EncodableMap>(unlinked.user()->provider_data()[0]).at(EncodableValue("providerId")),
      EncodableValue("password"));
  // The request has to name the provider being removed.
  EXPECT_THAT(Sent("setAccountInfo").at(0).body, ::testing::HasSubstr("google.com"));

  AnswerSignIn("verifyPassword", "u6", "id-u6c");
  auto again = Success<InternalUserCredential>(UserCall(
      "reauthenticateWithCredential",
      {App(),
       InputMap({{"signInMethod", "password"}, {"email", "u6@example.com"}, {"secret", "pw"}})}));
  ASSERT_NE(again.user(), nullptr);
  EXPECT_EQ(again.user()->user_info().uid(), "u6");
  EXPECT_EQ(again.user()->provider_data().size(), 1u);
  // Reauthentication leaves this field null, whereas a password sign-in through
  // signInWithEmailAndPassword fills it.
  EXPECT_EQ(again.additional_user_info(), nullptr);
  EXPECT_EQ(again.credential(), nullptr);
}

// The additional user info names the user as the provider does (GitHub: its "login").
TEST_F(AuthPluginTest, AdditionalUserInfoCarriesTheProvidersUserName) {
  // The service's answer has both a "login" and a "name" with different values, so the test can
  // tell which of the two becomes the user name.
  firebase_test::SignInAs(auth_, firebase_test::SampleUser("u7"));
  Answer("verifyAssertion",
         R"({"localId":"u7","idToken":"id-u7b","refreshToken":"r","expiresIn":"3600",)"
         R"("providerId":"github.com","rawUserInfo":"{\"login\":\"octo\",\"name\":\"Ann\"}"})");
  Answer("getAccountInfo", R"({"users":[{"localId":"u7","email":"u7@example.com"}]})");
  auto linked = Success<InternalUserCredential>(
      UserCall("linkWithCredential",
               {App(), InputMap({{"signInMethod", "github.com"}, {"accessToken", "gh-token"}})}));
  ASSERT_NE(linked.additional_user_info(), nullptr);
  ASSERT_NE(linked.additional_user_info()->username(), nullptr);
  EXPECT_EQ(*linked.additional_user_info()->username(), "octo");
  EXPECT_EQ(*linked.additional_user_info()->provider_id(), "github.com");
}

TEST_F(AuthPluginTest, UseEmulatorSendsTheAppsRequestsToTheGivenAddress) {
  // The port may arrive as a 32-bit or a 64-bit integer, and both must be accepted. The two
  // numbers differ so that the check after the loop shows that the second call took effect.
  for (EncodableValue port : {EncodableValue(9099), EncodableValue(int64_t{9098})}) {
    EXPECT_EQ(Auth("useEmulator", {App(), EncodableValue("10.0.0.5"), port}),
              EncodableValue(EncodableList{EncodableValue()}));
  }
  EXPECT_EQ(firebase::auth::EmulatorAddress(*app_), "10.0.0.5:9098");
  // Takes the setting back, so that it does not stay with the app after this test.
  firebase::auth::ClearEmulatorAddress(*app_);
}

// The settings are ignored: the mail is the plain password-reset one.
TEST_F(AuthPluginTest, PasswordResetMailIgnoresActionCodeSettings) {
  Answer("getOobConfirmationCode", R"({"email":"reset@example.com"})");
  // The continue address in the first field serves as a marker: it is looked for in the request
  // body below and must not be there.
  EncodableValue settings = CustomEncodableValue(InternalActionCodeSettings::FromEncodableList(
      {EncodableValue("https://continue.example/here"), EncodableValue(), EncodableValue(true),
       EncodableValue(), EncodableValue(), EncodableValue(false), EncodableValue(),
       EncodableValue()}));
  EXPECT_EQ(Auth("sendPasswordResetEmail", {App(), EncodableValue("reset@example.com"), settings}),
            EncodableValue(EncodableList{EncodableValue()}));
  ASSERT_EQ(Requests("getOobConfirmationCode"), 1);
  const std::string body = Sent("getOobConfirmationCode")[0].body;
  EXPECT_THAT(body, ::testing::HasSubstr("PASSWORD_RESET"));
  EXPECT_THAT(body, ::testing::HasSubstr("reset@example.com"));
  EXPECT_THAT(body, ::testing::Not(::testing::HasSubstr("continue.example")));
}

TEST_F(AuthPluginTest, SignInMethodsOfAnUnknownAddressAreAnEmptyList) {
  Answer("createAuthUri", R"({"kind":"identitytoolkit#CreateAuthUriResponse","registered":false})");
  // The answer names no methods, and the reply is then a list that contains an empty list, not a
  // null and not an error.
  EXPECT_EQ(Auth("fetchSignInMethodsForEmail", {App(), EncodableValue("nobody@example.com")}),
            EncodableValue(EncodableList{EncodableValue(EncodableList{})}));
}

// A stream listened to twice keeps one listener, and a handler replaced while listening takes its
// listener along: every notification gives exactly one event, and none after the replacement
// until the Dart side listens again.
TEST_F(AuthPluginTest, AStreamListenedTwiceOrReplacedKeepsOneListener) {
  std::string state = Open("registerAuthStateListener");
  StreamCall(state, "listen");
  StreamCall(state, "listen");
  EXPECT_EQ(Events(state).size(), 2u);  // the current state, once per listen
  firebase_test::SignInAs(auth_, firebase_test::SampleUser("u8"));
  // One more event for one sign-in. If the second "listen" had added a listener and not replaced
  // the first, there would be four.
  EXPECT_EQ(Events(state).size(), 3u);

  Open("registerAuthStateListener");  // a fresh handler on the same channel
  auth_->SignOut();
  // The sign-out gives nothing: the old handler took its listener along, and the new one has not
  // been told to listen yet.
  EXPECT_EQ(Events(state).size(), 3u);
  StreamCall(state, "listen");
  firebase_test::SignInAs(auth_, firebase_test::SampleUser("u8"));
  // The fresh "listen" brings the fourth event and the sign-in the fifth.
  EXPECT_EQ(Events(state).size(), 5u);
}

// Events from a client thread race the platform thread's cancel (run under ThreadSanitizer): each
// round, the client sends a few notifications as soon as the stream listens, while the platform
// thread cancels at once. Every event is a whole success envelope, and none comes after the last
// cancel.
TEST_F(AuthPluginTest, CancelRacingAnEventFromAClientThread) {
  // One user stays signed in for the whole race, so an event with a null user would be wrong and
  // is looked for at the end.
  firebase_test::SignInAs(auth_, firebase_test::SampleUser("u9"));
  std::string state = Open("registerAuthStateListener");
  constexpr int kRounds = 200;
  constexpr int kNotificationsPerRound = 3;
  constexpr int kRoundDeadlineMs = 30000;
  firebase::Semaphore listening, notified;
  std::thread client([&] {
    for (int round = 0; round < kRounds; ++round) {
      if (!listening.TimedWait(kRoundDeadlineMs)) return;
      for (int i = 0; i < kNotificationsPerRound; ++i) {
        // Notifies the listeners directly, without signing anyone in or out, so that the events
        // come from this thread and as close to the cancel as possible.
        firebase::auth::NotifyAuthStateListeners(auth_->auth_data());
      }
      notified.Post();
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    StreamCall(state, "listen");
    // Posted between "listen" and "cancel", so the notifications may fall before, during or after
    // the cancel.
    listening.Post();
    StreamCall(state, "cancel");
    // Waits for the client's notifications to be over before the next "listen"; leftovers from one
    // round would otherwise count in the next and break the upper bound.
    if (!notified.TimedWait(kRoundDeadlineMs)) {
      ADD_FAILURE() << "the client thread did not finish round " << round;
      break;
    }
  }
  client.join();
  std::vector<EncodableValue> events = Events(state);      // checks each envelope
  EXPECT_GE(events.size(), static_cast<size_t>(kRounds));  // one at every listen
  // Each round gives one event at "listen" and at most three from the notifications, so the total
  // lies between 200 and 800.
  EXPECT_LE(events.size(), static_cast<size_t>(kRounds * (1 + kNotificationsPerRound)));
  for (const EncodableValue& event : events) {
    EXPECT_FALSE(std::get<EncodableMap>(event).at(EncodableValue("user")).IsNull());
  }
  firebase::auth::NotifyAuthStateListeners(auth_->auth_data());
  // The stream was cancelled in the last round, so one more notification must leave the count
  // unchanged.
  EXPECT_EQ(Events(state).size(), events.size());
}

// A user-data store whose saves do not return until released (at most kWaitMs).
class StuckStore : public firebase::secure::UserSecureInternal {
 public:
  StuckStore(firebase::Semaphore* entered, firebase::Semaphore* release)
      : entered_(entered), release_(release) {}
  std::string LoadUserData(const std::string&) override { return std::string(); }
  void SaveUserData(const std::string&, const std::string&) override {
    // Posted before the wait, so the test can tell that the worker is stuck inside the save and
    // not merely about to start it.
    entered_->Post();
    EXPECT_TRUE(release_->TimedWait(firebase_test::kWaitMs)) << "the stuck save was not released";
  }
  void DeleteUserData(const std::string&) override {}
  void DeleteAllData() override {}

 private:
  // Both semaphores are borrowed and have to outlive the store.
  firebase::Semaphore* entered_;
  firebase::Semaphore* release_;
};

// The plug-in goes with the engine while the store is stuck in a save: it waits its bounded time,
// says so, and returns (it would hang without the bound).
TEST(AuthPluginCloseTest, ClosingDoesNotHangOnAStoreThatDoesNotFinish) {
  // Declared before the manager that owns the store, and so destroyed after it, because the store
  // uses them until its save returns.
  firebase::Semaphore entered, release;
  firebase::secure::UserSecureManager manager(std::make_unique<StuckStore>(&entered, &release));
  firebase::Future<void> save = manager.SaveUserData("app", "data");
  if (!entered.TimedWait(firebase_test::kWaitMs)) {
    // FAIL leaves the test at once, so the release is posted first; a save that starts late can
    // then finish without waiting.
    release.Post();
    FAIL() << "the storage worker did not start the save";
  }
  ::testing::internal::CaptureStderr();
  // Creates a plug-in and destroys it in the same statement, since only its destructor is of
  // interest. The save has to stay stuck for longer than the 3000 ms named in the message, so
  // kWaitMs must exceed that.
  std::make_unique<FirebaseAuthPlugin>().reset();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("the user-data store did not finish within 3000 ms"));
  release.Post();
  // The plug-in stopped waiting, but the save itself was not dropped: once released, it completes.
  EXPECT_TRUE(firebase_test::Await(save));
}

// A credential sign-in answers with the user's own info only: the provider entries the account
// has, and the additional information the service sent, stay out of the reply.
TEST_F(AuthPluginTest, CredentialSignInRepliesWithTheUserInfoAlone) {
  Answer("verifyAssertion",
         R"({"localId":"g1","idToken":"id-g1","refreshToken":"r-g1","expiresIn":"3600",)"
         R"("providerId":"google.com","rawUserInfo":"{\"name\":\"Gus\"}"})");
  // The account has a value for nearly every attribute, so that a field left out of the reply or
  // put in the wrong place would show in the comparison below.
  Answer(
      "getAccountInfo",
      R"({"users":[{"localId":"g1","email":"g1@example.com","displayName":"Gus",)"
      R"("photoUrl":"https://photos.example/g1.png","phoneNumber":"+15550001","emailVerified":true,)"
      R"("createdAt":"1600000000001","lastLoginAt":"1700000000002",)"
      R"("providerUserInfo":[{"providerId":"google.com","federatedId":"g-1","email":"g1@example.com"}]}]})");
  EncodableValue reply =
      Auth("signInWithCredential",
           {App(), InputMap({{"signInMethod", "google.com"}, {"idToken", "g-id"}})});
  auto credential = Success<InternalUserCredential>(reply);
  EncodableList fields = credential.ToEncodableList();
  ASSERT_EQ(fields.size(), 3u);
  // Null although the service sent a provider and a profile; linkWithCredential, in contrast,
  // passes them on.
  EXPECT_TRUE(fields[1].IsNull()) << "additionalUserInfo";
  EXPECT_TRUE(fields[2].IsNull()) << "credential";
  ASSERT_NE(credential.user(), nullptr);
  // Compares the twelve fields in wire order. After the phone number come the anonymous flag, the
  // verified flag and the provider's name, then two fields that stay null, then the two
  // timestamps.
  EXPECT_EQ(
      credential.user()->user_info().ToEncodableList(),
      (EncodableList{EncodableValue("g1"), EncodableValue("g1@example.com"), EncodableValue("Gus"),
                     EncodableValue("https://photos.example/g1.png"), EncodableValue("+15550001"),
                     EncodableValue(false), EncodableValue(true), EncodableValue("Firebase"),
                     EncodableValue(), EncodableValue(), EncodableValue(int64_t{1600000000001}),
                     EncodableValue(int64_t{1700000000002})}));
  // An empty list and not null, because the layout of the user details does not allow a null
  // there.
  EXPECT_EQ(credential.user()->provider_data(), EncodableList{});
  // The client did sign in with the Google token, and its user has the provider entry.
  ASSERT_EQ(Requests("verifyAssertion"), 1);
  EXPECT_THAT(Sent("verifyAssertion")[0].body, ::testing::HasSubstr("id_token=g-id"));
  EXPECT_EQ(auth_->CurrentUser().uid(), "g1");
  EXPECT_EQ(ProviderDataOf(auth_->CurrentUser()).size(), 1u);
}

// The mail and password calls of a signed-in user on their success path. updateEmail and
// verifyBeforeUpdateEmail send the same request and differ only in the reply; action code
// settings are ignored, and only verifyBeforeUpdateEmail says so, without a line end.
TEST_F(AuthPluginTest, MailAndPasswordCallsOfASignedInUser) {
  firebase_test::SignInAs(auth_, firebase_test::SampleUser("u7"));
  Answer("getOobConfirmationCode", R"({"email":"u7@example.com"})");
  // One answer serves the password change at the end of the table. Its new display name makes it
  // possible to tell whether the replied details were taken before or after the change.
  Answer(
      "setAccountInfo",
      R"({"localId":"u7","email":"u7@example.com","displayName":"Renamed","passwordHash":"x",)"
      R"("idToken":"id-u7-new","refreshToken":"r-u7-new","expiresIn":"3600",)"
      R"("providerUserInfo":[{"providerId":"password","federatedId":"u7@example.com","email":"u7@example.com"}]})");
  EncodableValue settings = CustomEncodableValue(InternalActionCodeSettings::FromEncodableList(
      {EncodableValue("https://continue.example/here"), EncodableValue(), EncodableValue(true),
       EncodableValue(), EncodableValue(), EncodableValue(false), EncodableValue(),
       EncodableValue()}));
  EncodableValue new_email("new7@example.com"), none;
  // Named values in place of booleans, so that the rows can be read without looking up the order
  // of the fields.
  enum class Output { kNothing, kNoticeWithoutLineEnd };
  enum class ReplyKind { kNull, kDetails };
  struct Row {
    const char* what;
    const char* method;
    EncodableList arguments;
    const char* endpoint;
    std::vector<std::string> body_has;
    Output output;
    ReplyKind reply_kind;
    // Null in the rows whose reply carries no details; the loop leaves before it would be used
    // there.
    const char* display_name;  // in the details replied
  } rows[] = {
      {"updateEmail",
       "updateEmail",
       {App(), new_email},
       "getOobConfirmationCode",
       {"VERIFY_AND_CHANGE_EMAIL", "new7@example.com"},
       Output::kNothing,
       ReplyKind::kDetails,
       "Ann u7"},
      {"verifyBeforeUpdateEmail",
       "verifyBeforeUpdateEmail",
       {App(), new_email, none},
       "getOobConfirmationCode",
       {"VERIFY_AND_CHANGE_EMAIL", "new7@example.com"},
       Output::kNothing,
       ReplyKind::kNull,
       nullptr},
      {"verifyBeforeUpdateEmail with settings",
       "verifyBeforeUpdateEmail",
       {App(), new_email, settings},
       "getOobConfirmationCode",
       {"VERIFY_AND_CHANGE_EMAIL", "new7@example.com"},
       Output::kNoticeWithoutLineEnd,
       ReplyKind::kNull,
       nullptr},
      {"sendEmailVerification",
       "sendEmailVerification",
       {App(), none},
       "getOobConfirmationCode",
       {"VERIFY_EMAIL"},
       Output::kNothing,
       ReplyKind::kNull,
       nullptr},
      {"sendEmailVerification with settings",
       "sendEmailVerification",
       {App(), settings},
       "getOobConfirmationCode",
       {"VERIFY_EMAIL"},
       Output::kNothing,
       ReplyKind::kNull,
       nullptr},
      // The service renamed the user: the details are those after the change.
      {"updatePassword",
       "updatePassword",
       {App(), EncodableValue("new-secret-7")},
       "setAccountInfo",
       {"new-secret-7"},
       Output::kNothing,
       ReplyKind::kDetails,
       "Renamed"},
  };
  std::vector<Received> requests;
  for (const Row& row : rows) {
    // Five rows share one endpoint, so each compares with the number of requests made before it
    // instead of with a fixed count.
    size_t before = Sent(row.endpoint).size();
    ::testing::internal::CaptureStdout();
    EncodableValue reply = UserCall(row.method, row.arguments);
    std::string out = ::testing::internal::GetCapturedStdout();

    std::vector<Received> sent = Sent(row.endpoint);
    ASSERT_EQ(sent.size(), before + 1) << row.what;
    requests.push_back(sent.back());
    for (const std::string& part : row.body_has) {
      EXPECT_THAT(sent.back().body, ::testing::HasSubstr(part)) << row.what;
    }
    // Holds for rows with and without settings, since the continue address must not reach the
    // service in either case.
    EXPECT_THAT(sent.back().body, ::testing::Not(::testing::HasSubstr("continue.example")))
        << row.what;

    if (row.output == Output::kNothing) {
      EXPECT_EQ(out, "") << row.what;
    } else {
      EXPECT_THAT(out, ::testing::HasSubstr("verify-before-update-email")) << row.what;
      // The missing line end is part of what is expected, as the output is compared for what it
      // lacks as well as for what it contains.
      EXPECT_EQ(out.find('\n'), std::string::npos) << row.what << ": " << out;
    }

    if (row.reply_kind == ReplyKind::kNull) {
      EXPECT_EQ(reply, EncodableValue(EncodableList{EncodableValue()})) << row.what;
      // A null reply has nothing more to look at, and unpacking user details from it would fail.
      continue;
    }
    auto details = Success<InternalUserDetails>(reply);
    const InternalUserInfo& info = details.user_info();
    EXPECT_EQ(info.uid(), "u7") << row.what;
    EXPECT_EQ(*info.email(), "u7@example.com") << row.what;  // unchanged until the link is used
    EXPECT_EQ(*info.display_name(), row.display_name) << row.what;
    ASSERT_EQ(details.provider_data().size(), 1u) << row.what;
    EXPECT_EQ(std::get<EncodableMap>(details.provider_data()[0]).at(EncodableValue("providerId")),
              EncodableValue("password"))
        << row.what;
    // The reply is compared with a fresh description of the current user, so it has to match the
    // client's state after the call and not a copy taken before it.
    InternalUserDetails now = UserDetailsOf(auth_->CurrentUser());
    EXPECT_EQ(info.ToEncodableList(), now.user_info().ToEncodableList()) << row.what;
    EXPECT_EQ(details.provider_data(), now.provider_data()) << row.what;
  }
  // The indexes below follow the order of the rows: 0 is updateEmail, 1 and 2 are
  // verifyBeforeUpdateEmail, 3 and 4 are sendEmailVerification and 5 is updatePassword. Moving a
  // row means changing them.
  ASSERT_EQ(requests.size(), 6u);
  // updateEmail and both verifyBeforeUpdateEmail calls: one request, byte for byte.
  EXPECT_EQ(requests[1].path, requests[0].path);
  EXPECT_EQ(requests[1].body, requests[0].body);
  EXPECT_EQ(requests[2].body, requests[0].body);
  // The verification mail is the same with settings as without.
  EXPECT_EQ(requests[4].body, requests[3].body);
  // A check on the checks above: the two kinds of mail do differ, so the equal bodies are not
  // equal merely because the request carries nothing specific.
  EXPECT_NE(requests[3].body, requests[0].body);
  // The password change kept the user signed in with the token it got.
  EXPECT_EQ(auth_->CurrentUser().uid(), "u7");
}

// The error codes of the client's errors, written out value by value as the Dart side expects
// them; every value without a text here is "unknown-error".
TEST(AuthErrorCodeTest, EveryClientErrorGivesItsCodeAndKeepsTheMessage) {
  // Written out by hand and not derived from the table under test, so a change to a code there
  // must be repeated here on purpose.
  const std::map<int, std::string> codes = {
      {2, "invalid-custom-token"},
      {3, "custom-token-mismatch"},
      {4, "invalid-credential"},
      {5, "user-disabled"},
      {6, "account-exists-with-different-credentials"},
      {7, "operation-not-allowed"},
      {8, "email-already-in-use"},
      {9, "requires-recent-login"},
      {10, "credential-already-in-use"},
      {11, "invalid-email"},
      {12, "wrong-password"},
      {13, "too-many-requests"},
      {14, "user-not-found"},
      {15, "provider-already-linked"},
      {16, "no-such-provider"},
      {17, "invalid-user-token"},
      {18, "user-token-expired"},
      {19, "network-request-failed"},
      {20, "invalid-api-key"},
      {21, "app-not-authorized"},
      {22, "user-mismatch"},
      {23, "weak-password"},
      {24, "no-signed-in-user"},
      {26, "expired-action-code"},
      {27, "invalid-action-code"},
      {28, "invalid-message-payload"},
      {29, "invalid-phone-number"},
      {30, "missing-phone-number"},
      {31, "invalid-recipient-email"},
      {32, "invalid-sender"},
      {33, "invalid-verification-code"},
      {34, "invalid-verification-id"},
      {35, "missing-verification-code"},
      {36, "missing-verification-id"},
      {37, "missing-email"},
      {39, "quota-exceeded"},
      {41, "session-expired"},
      {45, "invalid-app-credential"},
      {46, "missing-app-credential"},
      {48, "invalid-continue-uri"},
      {49, "missing-continue-uri"},
      {54, "unauthorized-domain"},
      {58, "cancelled"},
      {62, "tenant-id-mismatch"},
      {63, "unsupported-tenant-operation"},
      {68, "missing-client-identifier"},
  };
  // A map drops a repeated key silently, so the count catches a number that was entered twice or
  // left out.
  ASSERT_EQ(codes.size(), 46u);
  std::vector<int> values;
  // Runs past both ends of the table and through its gaps, giving 84 values; the four far numbers
  // below show that a lookup does not depend on the value being near the table.
  for (int value = -3; value <= 80; ++value) values.push_back(value);
  for (int value : {INT32_MIN, -1000, 1000, INT32_MAX}) {
    values.push_back(value);
  }
  // Declared outside the loops because the futures made from it refer back to it. The argument
  // leaves room for the one function index, 0, that Alloc is given.
  firebase::ReferenceCountedFutureImpl futures(1);
  for (int value : values) {
    auto found = codes.find(value);
    const std::string expected = found != codes.end() ? found->second : "unknown-error";
    EXPECT_EQ(AuthErrorCode(value), expected) << value;
    // The future's message goes along unchanged, whatever the number.
    const std::string message = "message of error " + std::to_string(value) + ": \"x\" \xC3\xA9";
    firebase::FutureHandle handle = futures.Alloc(0);
    firebase::FutureBase future(&futures, handle);
    // Completes the future by hand with the chosen number, so values that the client itself would
    // not produce can be tried too.
    futures.Complete(handle, value, message.c_str());
    pigeon::FlutterError error = AuthFutureError(future);
    EXPECT_EQ(error.code(), expected) << value;
    EXPECT_EQ(error.message(), message) << value;
    EXPECT_TRUE(error.details().IsNull()) << value;
  }
  // Error 1 (a general failure) with an empty message, and with a long one.
  for (const std::string& message : {std::string(), std::string(300, 'm')}) {
    firebase::FutureHandle handle = futures.Alloc(0);
    firebase::FutureBase future(&futures, handle);
    futures.Complete(handle, 1, message.c_str());
    pigeon::FlutterError error = AuthFutureError(future);
    EXPECT_EQ(error.code(), "unknown-error");
    EXPECT_EQ(error.message(), message);
    EXPECT_TRUE(error.details().IsNull());
  }
}

TEST_F(AuthPluginTest, ConstantsCarryBothTheUserAndTheLanguageCode) {
  // The user is put in place directly and the language code through the plug-in; the constants
  // have to bring both together.
  firebase_test::SignInAs(auth_, firebase_test::SampleUser("u10"));
  EXPECT_EQ(Auth("setLanguageCode", {App(), EncodableValue("pt-BR")}),
            EncodableValue(EncodableList{EncodableValue("pt-BR")}));
  EncodableMap constants = plugin_.constantsForApp(app_);
  // The eight keys of a provider entry. For the password provider the uid is the e-mail address
  // and not the user's id, which stands first in the list below.
  EncodableMap provider{
      {EncodableValue("displayName"), EncodableValue("")},
      {EncodableValue("email"), EncodableValue("u10@example.com")},
      {EncodableValue("phoneNumber"), EncodableValue("")},
      {EncodableValue("photoUrl"), EncodableValue("")},
      {EncodableValue("uid"), EncodableValue("u10@example.com")},
      {EncodableValue("providerId"), EncodableValue("password")},
      {EncodableValue("isEmailVerified"), EncodableValue(true)},
      {EncodableValue("isAnonymous"), EncodableValue(false)},
  };
  // Texts that the user lacks are empty strings, while fields 8 and 9 are null. The comparison
  // tells the two apart, so they cannot be exchanged here.
  EncodableList info{EncodableValue("u10"),
                     EncodableValue("u10@example.com"),
                     EncodableValue("Ann u10"),
                     EncodableValue(""),
                     EncodableValue(""),
                     EncodableValue(false),
                     EncodableValue(false),
                     EncodableValue("Firebase"),
                     EncodableValue(),
                     EncodableValue(),
                     EncodableValue(int64_t{1600000000456}),
                     EncodableValue(int64_t{1700000000123})};
  // Compares the complete map, so an extra key in the constants fails the test just as a missing
  // one does.
  EXPECT_EQ(
      constants,
      (EncodableMap{
          {EncodableValue("APP_CURRENT_USER"),
           EncodableValue(EncodableList{EncodableValue(info),
                                        EncodableValue(EncodableList{EncodableValue(provider)})})},
          {EncodableValue("APP_LANGUAGE_CODE"), EncodableValue("pt-BR")},
      }));
}

}  // namespace
