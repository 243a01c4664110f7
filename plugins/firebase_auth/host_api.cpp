#include "firebase_auth/host_api.h"

#include <any>
#include <cstddef>
#include <map>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "flutter/standard_message_codec.h"

namespace firebase_auth_windows {
namespace {

using flutter::CustomEncodableValue;
using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;
using pigeon::ErrorOr;
using pigeon::FlutterError;

// Forms part of each channel name together with the interface and method names. The Dart side must
// use the same three parts, or its messages find no handler.
constexpr char kPackage[] = "firebase_auth_platform_interface";

// A call's argument list. Reading past its end throws std::out_of_range ("invalid vector
// subscript"); a message that is not a list throws std::bad_variant_access.
class Arguments {
 public:
  // Keeps references to the message and the reply and copies neither, so an Arguments object must
  // not outlive the handler call that made it. A message that is not a list throws here, before
  // any argument has been looked at.
  Arguments(const EncodableValue& message, const pigeon::Reply& reply)
      : list_(std::get<EncodableList>(message)), reply_(reply) {}

  // Argument `index` as a T, or null after answering the null-argument error for `name`.
  template <typename T>
  const T* Required(size_t index, const char* name) const {
    const EncodableValue& value = list_.at(index);
    if (value.IsNull()) {
      reply_(pigeon::NullArgumentError(name));
      return nullptr;
    }
    return &std::get<T>(value);
  }
  // A record argument: a custom value holding another class throws std::bad_any_cast.
  template <typename Record>
  const Record* RequiredRecord(size_t index, const char* name) const {
    if (Required<CustomEncodableValue>(index, name) == nullptr) return nullptr;
    return &pigeon::CustomValueAs<Record>(list_.at(index));
  }
  template <typename Record>
  const Record* OptionalRecord(size_t index) const {
    const EncodableValue& value = list_.at(index);
    if (value.IsNull()) return nullptr;
    return &pigeon::CustomValueAs<Record>(value);
  }
  // An integer argument, 32 or 64 bits.
  const int64_t* RequiredInteger(size_t index, const char* name, int64_t* storage) const {
    const EncodableValue& value = list_.at(index);
    if (value.IsNull()) {
      reply_(pigeon::NullArgumentError(name));
      return nullptr;
    }
    if (const auto* small = std::get_if<int32_t>(&value)) {
      *storage = *small;
      return storage;
    }
    *storage = std::get<int64_t>(value);
    return storage;
  }
  const EncodableValue& At(size_t index) const { return list_.at(index); }
  const AuthPigeonFirebaseApp* App() const {
    return RequiredRecord<AuthPigeonFirebaseApp>(0, "app");
  }

 private:
  const EncodableList& list_;
  const pigeon::Reply& reply_;
};

// Strings and lists are types that the message format knows, so they are sent as they are. These
// two overloads win over the template below for exactly those types.
EncodableValue ToValue(const std::string& value) { return EncodableValue(value); }
EncodableValue ToValue(const EncodableList& value) { return EncodableValue(value); }
template <typename Record>
EncodableValue ToValue(const Record& record) {
  // Records travel as custom values, which the codec must know how to write. RequiredRecord does
  // the opposite on the way in.
  return CustomEncodableValue(record);
}

VoidResult VoidReply(const pigeon::Reply& reply) {
  // The reply is captured by value, because the implementation may answer long after the handler
  // has returned, when an operation of the client completes.
  return [reply](std::optional<FlutterError> error) {
    // A filled optional is an error and an empty one is success. Success is sent as a wrapped null
    // value, so the Dart side can tell a finished call from a failed one.
    reply(error ? pigeon::WrapError(*error) : pigeon::WrapSuccess(EncodableValue()));
  };
}

template <typename T>
Result<T> ValueReply(const pigeon::Reply& reply) {
  // Takes either a value or an error. has_error() is tested first, so value() is read only when
  // there is one, and the overloads of ToValue choose how it is encoded.
  return [reply](ErrorOr<T> output) {
    reply(output.has_error() ? pigeon::WrapError(output.error())
                             : pigeon::WrapSuccess(ToValue(output.value())));
  };
}

// Connects `method` of `api_name` to `handler`, or disconnects it when `connect` is false.
class ChannelSet {
 public:
  ChannelSet(flutter::BinaryMessenger* messenger, const char* api_name, bool connect)
      : messenger_(messenger), api_name_(api_name), connect_(connect) {}
  // The handler is taken by value so that it can be moved on into the channel.
  void Set(const char* method, pigeon::CallHandler handler) const {
    // When connect_ is false, null is registered in place of the handler. The handlers built by
    // SetUp with a null api are then dropped without being called, so the null pointer they
    // captured is not followed.
    pigeon::SetUpChannel(messenger_, pigeon::ChannelName(kPackage, api_name_, method),
                         &AuthMessageCodec(), connect_ ? std::move(handler) : nullptr);
  }

 private:
  // Not owned; it is used only while SetUp runs.
  flutter::BinaryMessenger* messenger_;
  // Points to the string literal given by SetUp, so it needs no copy.
  const char* api_name_;
  bool connect_;
};

// The channel handler of a call whose only argument is the app.
template <typename Api, typename Call>
auto ByApp(Api* api, Call call) {
  // `api` is captured as a plain pointer and the handler stays registered after SetUp returns. The
  // implementation must therefore live as long as its channels are connected, or be disconnected
  // first by a SetUp call with null.
  return [api, call](const EncodableValue& message, const pigeon::Reply& reply) {
    Arguments args(message, reply);
    const auto* app = args.App();
    // A null app has already been answered by App(), so nothing more is sent.
    if (app) call(api, *app, reply);
  };
}

// The channel handler of a call with the app and one required string.
template <typename Api, typename Call>
auto WithString(Api* api, const char* name, Call call) {
  // `name` is kept as a pointer, so it must be a string literal or something else that lives as
  // long as the handler. It is used only in the null-argument error.
  return [api, call, name](const EncodableValue& message, const pigeon::Reply& reply) {
    Arguments args(message, reply);
    const auto* app = args.App();
    if (!app) return;
    const auto* text = args.Required<std::string>(1, name);
    if (text) call(api, *app, *text, reply);
  };
}

}  // namespace

void FirebaseAuthHostApi::SetUp(flutter::BinaryMessenger* messenger, FirebaseAuthHostApi* api) {
  using Reply = pigeon::Reply;
  ChannelSet channels(messenger, "FirebaseAuthHostApi", api != nullptr);

  auto byApp = [api](auto call) { return ByApp(api, call); };
  auto withString = [api](const char* name, auto call) { return WithString(api, name, call); };
  // Calls with the app and two required strings.
  auto withTwoStrings = [api](const char* first_name, const char* second_name, auto call) {
    return [api, call, first_name, second_name](const EncodableValue& message, const Reply& reply) {
      Arguments args(message, reply);
      const auto* app = args.App();
      if (!app) return;
      const auto* first = args.Required<std::string>(1, first_name);
      if (!first) return;
      const auto* second = args.Required<std::string>(2, second_name);
      if (second) call(api, *app, *first, *second, reply);
    };
  };
  // Calls with the app and one required record or map.
  auto withRecord = [api](const char* name, auto tag, auto call) {
    using Record = typename decltype(tag)::type;
    return [api, call, name](const EncodableValue& message, const Reply& reply) {
      Arguments args(message, reply);
      const auto* app = args.App();
      if (!app) return;
      const Record* record;
      if constexpr (std::is_same_v<Record, EncodableMap>) {
        record = args.Required<EncodableMap>(1, name);
      } else {
        record = args.RequiredRecord<Record>(1, name);
      }
      if (record) call(api, *app, *record, reply);
    };
  };
  auto credentialReply = [](const Reply& reply) {
    return ValueReply<InternalUserCredential>(reply);
  };

  channels.Set("registerIdTokenListener", byApp([](auto* api, const auto& app, const Reply& reply) {
                 api->registerIdTokenListener(app, ValueReply<std::string>(reply));
               }));
  channels.Set("registerAuthStateListener",
               byApp([](auto* api, const auto& app, const Reply& reply) {
                 api->registerAuthStateListener(app, ValueReply<std::string>(reply));
               }));
  channels.Set("useEmulator", [api](const EncodableValue& message, const Reply& reply) {
    Arguments args(message, reply);
    const auto* app = args.App();
    if (!app) return;
    const auto* host = args.Required<std::string>(1, "host");
    if (!host) return;
    int64_t storage;
    const int64_t* port = args.RequiredInteger(2, "port", &storage);
    if (port) api->useEmulator(*app, *host, *port, VoidReply(reply));
  });
  channels.Set("applyActionCode",
               withString("code", [](auto* api, const auto& app, const std::string& code,
                                     const Reply& reply) {
                 api->applyActionCode(app, code, VoidReply(reply));
               }));
  channels.Set("checkActionCode",
               withString("code", [](auto* api, const auto& app, const std::string& code,
                                     const Reply& reply) {
                 api->checkActionCode(app, code, ValueReply<InternalActionCodeInfo>(reply));
               }));
  channels.Set("confirmPasswordReset",
               withTwoStrings("code", "new_password",
                              [](auto* api, const auto& app, const std::string& code,
                                 const std::string& password, const Reply& reply) {
                                api->confirmPasswordReset(app, code, password, VoidReply(reply));
                              }));
  channels.Set(
      "createUserWithEmailAndPassword",
      withTwoStrings("email", "password",
                     [credentialReply](auto* api, const auto& app, const std::string& email,
                                       const std::string& password, const Reply& reply) {
                       api->createUserWithEmailAndPassword(app, email, password,
                                                           credentialReply(reply));
                     }));
  channels.Set("signInAnonymously",
               byApp([credentialReply](auto* api, const auto& app, const Reply& reply) {
                 api->signInAnonymously(app, credentialReply(reply));
               }));
  channels.Set("signInWithCredential",
               withRecord("input", std::common_type<EncodableMap>(),
                          [credentialReply](auto* api, const auto& app, const EncodableMap& input,
                                            const Reply& reply) {
                            api->signInWithCredential(app, input, credentialReply(reply));
                          }));
  channels.Set("signInWithCustomToken",
               withString("token", [credentialReply](auto* api, const auto& app,
                                                     const std::string& token, const Reply& reply) {
                 api->signInWithCustomToken(app, token, credentialReply(reply));
               }));
  channels.Set("signInWithEmailAndPassword",
               withTwoStrings(
                   "email", "password",
                   [credentialReply](auto* api, const auto& app, const std::string& email,
                                     const std::string& password, const Reply& reply) {
                     api->signInWithEmailAndPassword(app, email, password, credentialReply(reply));
                   }));
  channels.Set(
      "signInWithEmailLink",
      withTwoStrings("email", "email_link",
                     [credentialReply](auto* api, const auto& app, const std::string& email,
                                       const std::string& link, const Reply& reply) {
                       api->signInWithEmailLink(app, email, link, credentialReply(reply));
                     }));
  channels.Set(
      "signInWithProvider",
      withRecord("sign_in_provider", std::common_type<InternalSignInProvider>(),
                 [credentialReply](auto* api, const auto& app,
                                   const InternalSignInProvider& provider, const Reply& reply) {
                   api->signInWithProvider(app, provider, credentialReply(reply));
                 }));
  channels.Set("signOut", byApp([](auto* api, const auto& app, const Reply& reply) {
                 api->signOut(app, VoidReply(reply));
               }));
  channels.Set("fetchSignInMethodsForEmail",
               withString("email", [](auto* api, const auto& app, const std::string& email,
                                      const Reply& reply) {
                 api->fetchSignInMethodsForEmail(app, email, ValueReply<EncodableList>(reply));
               }));
  channels.Set("sendPasswordResetEmail", [api](const EncodableValue& message, const Reply& reply) {
    Arguments args(message, reply);
    const auto* app = args.App();
    if (!app) return;
    const auto* email = args.Required<std::string>(1, "email");
    if (!email) return;
    api->sendPasswordResetEmail(*app, *email, args.OptionalRecord<InternalActionCodeSettings>(2),
                                VoidReply(reply));
  });
  channels.Set("sendSignInLinkToEmail", [api](const EncodableValue& message, const Reply& reply) {
    Arguments args(message, reply);
    const auto* app = args.App();
    if (!app) return;
    const auto* email = args.Required<std::string>(1, "email");
    if (!email) return;
    const auto* settings =
        args.RequiredRecord<InternalActionCodeSettings>(2, "action_code_settings");
    if (settings) api->sendSignInLinkToEmail(*app, *email, *settings, VoidReply(reply));
  });
  channels.Set("setLanguageCode", [api](const EncodableValue& message, const Reply& reply) {
    Arguments args(message, reply);
    const auto* app = args.App();
    if (!app) return;
    api->setLanguageCode(*app, std::get_if<std::string>(&args.At(1)),
                         ValueReply<std::string>(reply));
  });
  channels.Set(
      "setSettings",
      withRecord("settings", std::common_type<InternalFirebaseAuthSettings>(),
                 [](auto* api, const auto& app, const InternalFirebaseAuthSettings& settings,
                    const Reply& reply) { api->setSettings(app, settings, VoidReply(reply)); }));
  channels.Set("verifyPasswordResetCode",
               withString("code", [](auto* api, const auto& app, const std::string& code,
                                     const Reply& reply) {
                 api->verifyPasswordResetCode(app, code, ValueReply<std::string>(reply));
               }));
  channels.Set("verifyPhoneNumber",
               withRecord("request", std::common_type<InternalVerifyPhoneNumberRequest>(),
                          [](auto* api, const auto& app,
                             const InternalVerifyPhoneNumberRequest& request, const Reply& reply) {
                            api->verifyPhoneNumber(app, request, ValueReply<std::string>(reply));
                          }));
  channels.Set("revokeTokenWithAuthorizationCode",
               withString("authorization_code", [](auto* api, const auto& app,
                                                   const std::string& code, const Reply& reply) {
                 api->revokeTokenWithAuthorizationCode(app, code, VoidReply(reply));
               }));
  channels.Set("revokeAccessToken",
               withString("access_token", [](auto* api, const auto& app, const std::string& token,
                                             const Reply& reply) {
                 api->revokeAccessToken(app, token, VoidReply(reply));
               }));
  channels.Set("initializeRecaptchaConfig",
               byApp([](auto* api, const auto& app, const Reply& reply) {
                 api->initializeRecaptchaConfig(app, VoidReply(reply));
               }));
}

void FirebaseAuthUserHostApi::SetUp(flutter::BinaryMessenger* messenger,
                                    FirebaseAuthUserHostApi* api) {
  using Reply = pigeon::Reply;
  ChannelSet channels(messenger, "FirebaseAuthUserHostApi", api != nullptr);

  auto byApp = [api](auto call) { return ByApp(api, call); };
  auto withString = [api](const char* name, auto call) { return WithString(api, name, call); };
  auto withMap = [api](auto call) {
    return [api, call](const EncodableValue& message, const Reply& reply) {
      Arguments args(message, reply);
      const auto* app = args.App();
      if (!app) return;
      const auto* input = args.Required<EncodableMap>(1, "input");
      if (input) call(api, *app, *input, reply);
    };
  };
  auto withProvider = [api](auto call) {
    return [api, call](const EncodableValue& message, const Reply& reply) {
      Arguments args(message, reply);
      const auto* app = args.App();
      if (!app) return;
      const auto* provider = args.RequiredRecord<InternalSignInProvider>(1, "sign_in_provider");
      if (provider) call(api, *app, *provider, reply);
    };
  };
  auto credentialReply = [](const Reply& reply) {
    return ValueReply<InternalUserCredential>(reply);
  };
  auto detailsReply = [](const Reply& reply) { return ValueReply<InternalUserDetails>(reply); };

  channels.Set("delete", byApp([](auto* api, const auto& app, const Reply& reply) {
                 api->deleteUser(app, VoidReply(reply));
               }));
  channels.Set("getIdToken", [api](const EncodableValue& message, const Reply& reply) {
    Arguments args(message, reply);
    const auto* app = args.App();
    if (!app) return;
    const bool* force_refresh = args.Required<bool>(1, "force_refresh");
    if (force_refresh) {
      api->getIdToken(*app, *force_refresh, ValueReply<InternalIdTokenResult>(reply));
    }
  });
  channels.Set("linkWithCredential",
               withMap([credentialReply](auto* api, const auto& app, const EncodableMap& input,
                                         const Reply& reply) {
                 api->linkWithCredential(app, input, credentialReply(reply));
               }));
  channels.Set(
      "linkWithProvider",
      withProvider([credentialReply](auto* api, const auto& app,
                                     const InternalSignInProvider& provider, const Reply& reply) {
        api->linkWithProvider(app, provider, credentialReply(reply));
      }));
  channels.Set("reauthenticateWithCredential",
               withMap([credentialReply](auto* api, const auto& app, const EncodableMap& input,
                                         const Reply& reply) {
                 api->reauthenticateWithCredential(app, input, credentialReply(reply));
               }));
  channels.Set(
      "reauthenticateWithProvider",
      withProvider([credentialReply](auto* api, const auto& app,
                                     const InternalSignInProvider& provider, const Reply& reply) {
        api->reauthenticateWithProvider(app, provider, credentialReply(reply));
      }));
  channels.Set("reload", byApp([detailsReply](auto* api, const auto& app, const Reply& reply) {
                 api->reload(app, detailsReply(reply));
               }));
  channels.Set("sendEmailVerification", [api](const EncodableValue& message, const Reply& reply) {
    Arguments args(message, reply);
    const auto* app = args.App();
    if (!app) return;
    api->sendEmailVerification(*app, args.OptionalRecord<InternalActionCodeSettings>(1),
                               VoidReply(reply));
  });
  channels.Set("unlink", withString("provider_id", [credentialReply](auto* api, const auto& app,
                                                                     const std::string& provider_id,
                                                                     const Reply& reply) {
                 api->unlink(app, provider_id, credentialReply(reply));
               }));
  channels.Set("updateEmail", withString("new_email", [detailsReply](auto* api, const auto& app,
                                                                     const std::string& email,
                                                                     const Reply& reply) {
                 api->updateEmail(app, email, detailsReply(reply));
               }));
  channels.Set(
      "updatePassword",
      withString("new_password", [detailsReply](auto* api, const auto& app,
                                                const std::string& password, const Reply& reply) {
        api->updatePassword(app, password, detailsReply(reply));
      }));
  channels.Set("updatePhoneNumber",
               withMap([detailsReply](auto* api, const auto& app, const EncodableMap& input,
                                      const Reply& reply) {
                 api->updatePhoneNumber(app, input, detailsReply(reply));
               }));
  channels.Set("updateProfile",
               [api, detailsReply](const EncodableValue& message, const Reply& reply) {
                 Arguments args(message, reply);
                 const auto* app = args.App();
                 if (!app) return;
                 const auto* profile = args.RequiredRecord<InternalUserProfile>(1, "profile");
                 if (profile) api->updateProfile(*app, *profile, detailsReply(reply));
               });
  channels.Set("verifyBeforeUpdateEmail", [api](const EncodableValue& message, const Reply& reply) {
    Arguments args(message, reply);
    const auto* app = args.App();
    if (!app) return;
    const auto* email = args.Required<std::string>(1, "new_email");
    if (!email) return;
    api->verifyBeforeUpdateEmail(*app, *email, args.OptionalRecord<InternalActionCodeSettings>(2),
                                 VoidReply(reply));
  });
}

}  // namespace firebase_auth_windows
