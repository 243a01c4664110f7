/*
 * Drives the core plug-in through a test engine, from encoded message to encoded reply, as a Dart
 * caller would. The fixture registers both host APIs on the engine's messenger; its Send helpers
 * encode a value, deliver it, check that one reply came back at once and decode that reply. The
 * tests then compare whole replies for errors, or unpack the single element of a success. Firebase
 * apps are shared by the process, so each test ends by deleting them.
 */
#include "firebase_core/firebase_core_plugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "firebase/app.h"
#include "flutter/standard_message_codec.h"
#include "local_app_data.h"
#include "temp_folder.h"
#include "test_engine.h"

namespace {

using firebase_core_windows::CoreFirebaseOptions;
using firebase_core_windows::CoreInitializeResponse;
using firebase_core_windows::CoreMessageCodec;
using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using Bytes = std::vector<uint8_t>;

// SendRaw puts this in front of a channel name, so tests pass just
// "FirebaseCoreHostApi.initializeApp" and the like.
constexpr char kPrefix[] = "dev.flutter.pigeon.firebase_core_platform_interface.";

// Builds the options argument as it travels in a message: a custom value inside an EncodableValue.
// The URL and bucket are set even when empty, which lets a test see how empty text comes back, and
// the tracking id is fixed at "UA-9".
EncodableValue Options(const std::string& api_key, const std::string& database_url = "",
                       const std::string& storage_bucket = "") {
  CoreFirebaseOptions options(api_key, "1:2:windows:3", "42", "quillamore");
  options.set_database_url(database_url);
  options.set_storage_bucket(storage_bucket);
  options.set_ga_tracking_id(std::string("UA-9"));
  return EncodableValue(CustomEncodableValue(options));
}

// Returns the constants it was given for whichever app is asked about, and counts the
// reinitialisation calls, so a test can tell which of two registered plug-ins was used.
class RecordingPlugin : public firebase_core_windows::FlutterFirebasePlugin {
 public:
  explicit RecordingPlugin(EncodableMap constants) : constants_(std::move(constants)) {}
  EncodableMap constantsForApp(firebase::App*) override { return constants_; }
  void onCoreReinitialized() override { ++reinitialized; }
  int reinitialized = 0;

 private:
  EncodableMap constants_;
};

// Each test gets a fresh engine and plug-in. Members are destroyed in reverse order, so the
// plug-in and engine go before the folders declared above them.
class FirebaseCorePluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    firebase::App::SetDefaultConfigPath((config_.path() + "/").c_str());
    firebase_core_windows::FirebaseCoreHostApi::SetUp(engine_.binary_messenger(), &plugin_);
    firebase_core_windows::FirebaseAppHostApi::SetUp(engine_.binary_messenger(), &plugin_);
  }
  // Apps outlive the fixture unless deleted here; a leftover "alpha" would break the tests that
  // expect no apps or exactly one.
  void TearDown() override { firebase::App::DeleteAll(); }

  // Sends a message and returns the decoded reply; every call is answered exactly once, at once.
  EncodableValue Send(const std::string& channel, const EncodableValue& message) {
    return Send(channel, *CoreMessageCodec().EncodeMessage(message));
  }
  // Takes ready-made bytes, for messages that the codec itself would not produce.
  EncodableValue Send(const std::string& channel, const Bytes& bytes) {
    return *CoreMessageCodec().DecodeMessage(SendRaw(channel, bytes));
  }
  // Counts replies before and after the delivery, so a missing reply and a double one both fail,
  // with the channel named in the message.
  Bytes SendRaw(const std::string& channel, const Bytes& bytes) {
    size_t before = engine_.replies().size();
    engine_.Deliver(kPrefix + channel, bytes);
    EXPECT_EQ(engine_.replies().size(), before + 1) << channel;
    if (engine_.replies().size() != before + 1) {
      // After a failed expectation the test goes on, so an encoded null stands in for the reply;
      // back() on an empty list would be undefined.
      return *CoreMessageCodec().EncodeMessage(EncodableValue());
    }
    return engine_.replies().back();
  }
  // The error list that WrapError builds: code, message, and null details.
  static EncodableValue Error(const std::string& code, const std::string& message) {
    return EncodableValue(
        EncodableList{EncodableValue(code), EncodableValue(message), EncodableValue()});
  }
  // Unpacks a success, whose one element is the response. The result refers into the reply, so the
  // reply must be kept in a variable for as long as the result is used. An error list has a string
  // in that place and makes the cast throw.
  static const CoreInitializeResponse& Response(const EncodableValue& reply) {
    return pigeon::CustomValueAs<CoreInitializeResponse>(std::get<EncodableList>(reply).at(0));
  }

  firebase_test::LocalAppData data_;
  firebase_test::TempFolder config_;
  engine_testing::TestEngine engine_;
  firebase_core_windows::FirebaseCorePlugin plugin_;
};

TEST_F(FirebaseCorePluginTest, InitializeCoreWithoutAppsAnswersAnEmptyList) {
  // Compares raw bytes, which pins the wire format as well as the value: the outer list of one is
  // the success envelope and the inner empty list is the result.
  EXPECT_EQ(SendRaw("FirebaseCoreHostApi.initializeCore",
                    *CoreMessageCodec().EncodeMessage(EncodableValue())),
            (Bytes{12, 1, 12, 0}));  // [[]]
}

// A repeated name is no error: the second call answers with the app that exists, so its api key is
// still "one" although "two" was sent.
TEST_F(FirebaseCorePluginTest, SecondInitializeAppKeepsTheFirstOptions) {
  EncodableValue first =
      Send("FirebaseCoreHostApi.initializeApp",
           EncodableValue(EncodableList{EncodableValue("alpha"), Options("one")}));
  EncodableValue second =
      Send("FirebaseCoreHostApi.initializeApp",
           EncodableValue(EncodableList{EncodableValue("alpha"), Options("two")}));
  EXPECT_EQ(Response(first).options().api_key(), "one");
  EXPECT_EQ(Response(second).options().api_key(), "one");
  EXPECT_EQ(Response(second).name(), "alpha");
}

// Checks options by their position in the encoded list: 5 is the database URL and 6 the storage
// bucket, as the second half shows by filling them. Reordering the fields of the record would
// break these indices.
TEST_F(FirebaseCorePluginTest, EmptyOptionalFieldsAreNullAndTheTrackingIdIsNeverEchoed) {
  EncodableValue reply = Send("FirebaseCoreHostApi.initializeApp",
                              EncodableValue(EncodableList{EncodableValue("alpha"), Options("k")}));
  EncodableList fields = Response(reply).options().ToEncodableList();
  EXPECT_TRUE(fields[5].IsNull());
  EXPECT_TRUE(fields[6].IsNull());
  EXPECT_TRUE(fields[8].IsNull());
  // The id did reach the native app, so the null in the reply means that it is left out of the
  // answer, not that it was lost on the way in.
  EXPECT_EQ(firebase::App::GetInstance("alpha")->options().ga_tracking_id, "UA-9");

  reply = Send(
      "FirebaseCoreHostApi.initializeApp",
      EncodableValue(EncodableList{EncodableValue("beta"), Options("k", "https://db", "bucket")}));
  fields = Response(reply).options().ToEncodableList();
  EXPECT_EQ(fields[5], EncodableValue("https://db"));
  EXPECT_EQ(fields[6], EncodableValue("bucket"));
  // One element means success; an error would have three.
  EXPECT_TRUE(std::get<EncodableList>(reply).size() == 1);
  EXPECT_TRUE(Response(reply).plugin_constants().empty());
}

// Runs bad calls through the channel and compares the complete error list. The null rows get a
// message naming the argument; the other rows get the text that FailureText gives for the
// exception thrown while the arguments were unpacked. In the last row the value is a custom value,
// so the variant access succeeds and the failure comes one step later, at the any_cast.
TEST_F(FirebaseCorePluginTest, ConventionErrors) {
  struct Row {
    // Printed when the row fails, since the rows share one expectation.
    const char* what;
    const char* channel;
    EncodableValue message;
    EncodableValue reply;
  } rows[] = {
      {"null app name", "FirebaseCoreHostApi.initializeApp",
       EncodableValue(EncodableList{EncodableValue(), Options("k")}),
       Error("app_name_arg unexpectedly null.", "Error")},
      {"null options", "FirebaseCoreHostApi.initializeApp",
       EncodableValue(EncodableList{EncodableValue("a"), EncodableValue()}),
       Error("initialize_app_request_arg unexpectedly null.", "Error")},
      {"null enabled", "FirebaseAppHostApi.setAutomaticDataCollectionEnabled",
       EncodableValue(EncodableList{EncodableValue("a"), EncodableValue()}),
       Error("enabled_arg unexpectedly null.", "Error")},
      {"not a list", "FirebaseCoreHostApi.initializeApp", EncodableValue("alpha"),
       Error("bad variant access", "Error")},
      {"too short", "FirebaseCoreHostApi.initializeApp",
       EncodableValue(EncodableList{EncodableValue("alpha")}),
       Error("invalid vector subscript", "Error")},
      {"wrong kind", "FirebaseCoreHostApi.initializeApp",
       EncodableValue(EncodableList{EncodableValue(5), Options("k")}),
       Error("bad variant access", "Error")},
      {"options that are no custom value", "FirebaseCoreHostApi.initializeApp",
       EncodableValue(EncodableList{EncodableValue("a"), EncodableValue(EncodableList{})}),
       Error("bad variant access", "Error")},
      {"a custom value of another type", "FirebaseCoreHostApi.initializeApp",
       EncodableValue(EncodableList{EncodableValue("a"),
                                    EncodableValue(CustomEncodableValue(CoreInitializeResponse(
                                        "x", CoreFirebaseOptions("a", "b", "c", "d"), {})))}),
       Error("Bad any_cast", "Error")},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Send(row.channel, row.message), row.reply) << row.what;
  }
  // A refused call must leave no app behind, whichever argument was at fault.
  EXPECT_TRUE(firebase::App::GetApps().empty());
}

// Sends records that the codec cannot turn into options. The answer is "invalid-message" from
// SetUpChannel, given before the handler runs, unlike the "Error" code of failures inside a
// handler.
TEST_F(FirebaseCorePluginTest, UndecodableOptionsAreAnsweredAndNothingElseHappens) {
  // [ "alpha", 129 [13 strings] ]
  Bytes thirteen = {12, 2, 7, 5, 'a', 'l', 'p', 'h', 'a', 129, 12, 13};
  // Each round adds a string of length 1, so the thirteen announced by the list are all there and
  // the message is well formed; just the number of fields is wrong.
  for (int i = 0; i < 13; ++i) thirteen.insert(thirteen.end(), {7, 1, 'x'});
  // [ "alpha", 129 [int32 5, then 13 nulls] ]
  Bytes integer = {12, 2, 7, 5, 'a', 'l', 'p', 'h', 'a', 129, 12, 14, 3, 5, 0, 0, 0};
  // With the integer in front this makes 1 + 13 = 14 entries, matching the length byte 14, so here
  // the type of the first field is what does not fit.
  for (int i = 0; i < 13; ++i) integer.push_back(0);
  for (const Bytes& bytes : {thirteen, integer}) {
    EncodableValue reply = Send("FirebaseCoreHostApi.initializeApp", bytes);
    EXPECT_EQ(reply, Error("invalid-message",
                           "Unable to decode the message on channel "
                           "dev.flutter.pigeon.firebase_core_platform_interface."
                           "FirebaseCoreHostApi.initializeApp."));
  }
  EXPECT_TRUE(firebase::App::GetApps().empty());
}

// Deleting answers [null] for a known and an unknown name alike, and so does a setter for an app
// that does not exist.
TEST_F(FirebaseCorePluginTest, AppCallsOnlyAnswerSuccessAndDeleteKeepsTheApp) {
  Send("FirebaseCoreHostApi.initializeApp",
       EncodableValue(EncodableList{EncodableValue("alpha"), Options("k")}));
  EncodableValue success(EncodableList{EncodableValue()});
  EXPECT_EQ(
      Send("FirebaseAppHostApi.delete", EncodableValue(EncodableList{EncodableValue("alpha")})),
      success);
  EXPECT_EQ(
      Send("FirebaseAppHostApi.delete", EncodableValue(EncodableList{EncodableValue("nobody")})),
      success);
  EXPECT_EQ(Send("FirebaseAppHostApi.setAutomaticResourceManagementEnabled",
                 EncodableValue(EncodableList{EncodableValue("nobody"), EncodableValue(true)})),
            success);
  // Asks for the list again after the delete: "alpha" is still in it, and "nobody" was not created
  // by the calls that named it.
  EncodableValue apps = Send("FirebaseCoreHostApi.initializeCore", EncodableValue());
  const auto& list = std::get<EncodableList>(std::get<EncodableList>(apps)[0]);
  ASSERT_EQ(list.size(), 1u);
}

// Just the third constructor argument is filled here, and no app can be made from that. The checks
// look at the code in element 0 and leave the wording of the message free.
TEST_F(FirebaseCorePluginTest, UncreatableAppAndOptionsFromResourceAreErrors) {
  CoreFirebaseOptions missing("", "", "42", "");
  EncodableValue reply =
      Send("FirebaseCoreHostApi.initializeApp",
           EncodableValue(EncodableList{EncodableValue("alpha"),
                                        EncodableValue(CustomEncodableValue(missing))}));
  EXPECT_EQ(std::get<EncodableList>(reply)[0], EncodableValue("failed-to-create-app"));
  reply = Send("FirebaseCoreHostApi.optionsFromResource", EncodableValue());
  EXPECT_EQ(std::get<EncodableList>(reply)[0], EncodableValue("no-options-resource"));
}

// Registers two plug-ins under one name and follows which of them is asked. The second takes the
// place of the first, so the constants listed are the empty map and the first one's count stays at
// 0.
TEST_F(FirebaseCorePluginTest, RegistryConstantsAndReinitialisation) {
  RecordingPlugin first(EncodableMap{{EncodableValue("a"), EncodableValue(1)}});
  RecordingPlugin second{EncodableMap{}};
  RegisterFlutterFirebasePlugin("plugins.flutter.io/firebase_test", &first);
  RegisterFlutterFirebasePlugin("plugins.flutter.io/firebase_test", &second);  // replaces
  Send("FirebaseCoreHostApi.initializeApp",
       EncodableValue(EncodableList{EncodableValue("alpha"), Options("k")}));
  EncodableValue apps = Send("FirebaseCoreHostApi.initializeCore", EncodableValue());
  // The outer [0] takes the result out of the envelope and the inner [0] is the first app. The
  // reference points into apps, which must stay alive and unchanged.
  const auto& described = pigeon::CustomValueAs<CoreInitializeResponse>(
      std::get<EncodableList>(std::get<EncodableList>(apps)[0])[0]);
  // The plug-in with empty constants is listed all the same.
  EXPECT_EQ(described.plugin_constants(),
            (EncodableMap{{EncodableValue("plugins.flutter.io/firebase_test"),
                           EncodableValue(EncodableMap{})}}));
  // The first initializeCore of this test does not count as a reinitialisation; the next one does
  // and raises the count to 1.
  EXPECT_EQ(second.reinitialized, 0);
  Send("FirebaseCoreHostApi.initializeCore", EncodableValue());
  EXPECT_EQ(second.reinitialized, 1);
  EXPECT_EQ(first.reinitialized, 0);
  // The registered plug-in is a local of this test, so its pointer must not stay in the registry
  // after the test returns.
  RegisterFlutterFirebasePlugin("plugins.flutter.io/firebase_test", nullptr);
}

}  // namespace
