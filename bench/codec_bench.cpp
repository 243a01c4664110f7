// The standard message codec on typical messages beside the same data through FlexBuffers: a
// Firebase reply describing a signed-in user (strings, flags, timestamps, a list of provider
// records), and a small call's arguments (an app name and a flag), where the cost per message
// outweighs the cost per byte. Each is encoded from its values, and decoded into values the
// caller can use (EncodableValue, or strings and numbers read out of the FlexBuffers root).
//
// Row labels ("row:…|anchor:…|value:…") tell scripts/bench.sh which figures to pair.
#include <benchmark/benchmark.h>
#include <flatbuffers/flexbuffers.h>

#include <string>
#include <vector>

#include "flutter/encodable_value.h"
#include "flutter/standard_message_codec.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

// One provider record of the reply. Reply() fills it by position, so the member order has to stay
// provider_id, uid, email, display_name; swapping two of these strings would still compile.
struct Provider {
  std::string provider_id, uid, email, display_name;
};

// The message as plain values, the common source for both encoders. Reply() initialises it by
// position, so a new member has to be added there, in both conversions and in ReadFlex at the same
// place.
struct UserReply {
  std::string uid, email, display_name, photo_url;
  bool is_anonymous = false;
  bool is_email_verified = false;
  int64_t creation_timestamp = 0;
  int64_t last_sign_in_timestamp = 0;
  std::string refresh_token;
  std::vector<Provider> providers;
};

// The sample is built on the first call and kept until the process ends, so later runs share one
// object and its construction stays outside the timed loops. The 280-character token passes the
// one-byte length limit of both formats, so its length takes a wider form.
const UserReply& Reply() {
  static const UserReply* reply = new UserReply{
      "Xq3k9RrP0aZb7LmN2cV4tY6wE8sD",
      "ada.lovelace@example.com",
      "Ada Lovelace",
      "https://example.com/photos/ada.png",
      false,
      true,
      1700000000000,
      1765800000000,
      std::string(280, 'r'),
      {{"password", "ada.lovelace@example.com", "ada.lovelace@example.com", "Ada Lovelace"},
       {"google.com", "104857600000000000000", "ada.lovelace@example.com", "Ada L."}}};
  return *reply;
}

// The arguments of a small call, as getIdToken sends them.
struct SmallCall {
  std::string app_name;
  bool force_refresh = false;
};

// Built once and shared like Reply(), with a name short enough that per-message overhead
// dominates.
const SmallCall& Call() {
  static const SmallCall* call = new SmallCall{"[DEFAULT]", true};
  return *call;
}

// The values go by position, name first and flag second, in the same order as the FlexBuffers
// form.
EncodableValue ToEncodable(const SmallCall& call) {
  return EncodableValue(
      EncodableList{EncodableValue(call.app_name), EncodableValue(call.force_refresh)});
}

// The builder collects what the lambda pushes and closes it into one untyped vector. Finish has to
// come before GetBuffer, which hands out a reference to the builder's own buffer; returning by
// value copies it, and that copy counts in the encode time.
std::vector<uint8_t> ToFlex(const SmallCall& call) {
  flexbuffers::Builder builder;
  builder.Vector([&] {
    builder.String(call.app_name);
    builder.Bool(call.force_refresh);
  });
  builder.Finish();
  return builder.GetBuffer();
}

// Makes a list of two: the user's fields by position, then the providers as maps. The strings are
// copied into the value tree, which is part of the cost the encode benchmark times.
EncodableValue ToEncodable(const UserReply& user) {
  EncodableList providers;
  for (const Provider& p : user.providers) {
    providers.emplace_back(
        EncodableMap{{EncodableValue("providerId"), EncodableValue(p.provider_id)},
                     {EncodableValue("uid"), EncodableValue(p.uid)},
                     {EncodableValue("email"), EncodableValue(p.email)},
                     {EncodableValue("displayName"), EncodableValue(p.display_name)}});
  }
  // The last of the ten fields is a null, which the FlexBuffers form writes too, so that both
  // carry the same data.
  return EncodableValue(EncodableList{
      EncodableValue(EncodableList{
          EncodableValue(user.uid), EncodableValue(user.email), EncodableValue(user.display_name),
          EncodableValue(user.photo_url), EncodableValue(user.is_anonymous),
          EncodableValue(user.is_email_verified), EncodableValue(user.creation_timestamp),
          EncodableValue(user.last_sign_in_timestamp), EncodableValue(user.refresh_token),
          EncodableValue()}),
      EncodableValue(providers)});
}

// Mirrors the nesting of ToEncodable: root[0] holds the ten fields and root[1] the providers. The
// slots of a FlexBuffers vector share one width, so a timestamp such as 1700000000000, too large
// for 32 bits, makes each of the ten slots 8 bytes wide.
std::vector<uint8_t> ToFlex(const UserReply& user) {
  flexbuffers::Builder builder;
  builder.Vector([&] {
    builder.Vector([&] {
      builder.String(user.uid);
      builder.String(user.email);
      builder.String(user.display_name);
      builder.String(user.photo_url);
      builder.Bool(user.is_anonymous);
      builder.Bool(user.is_email_verified);
      builder.Int(user.creation_timestamp);
      builder.Int(user.last_sign_in_timestamp);
      builder.String(user.refresh_token);
      builder.Null();
    });
    builder.Vector([&] {
      for (const Provider& p : user.providers) {
        // The builder sorts a map's keys when it closes the map, which lookup by key relies on. By
        // default it also stores a repeated key once, so the second provider reuses the first
        // one's key texts.
        builder.Map([&] {
          builder.String("providerId", p.provider_id);
          builder.String("uid", p.uid);
          builder.String("email", p.email);
          builder.String("displayName", p.display_name);
        });
      }
    });
  });
  builder.Finish();
  return builder.GetBuffer();
}

// The FlexBuffers anchors' decoding: the fields read out of the root into a fresh message.
void ReadFlex(const std::vector<uint8_t>& bytes, UserReply* user) {
  // The root and the vectors are views into bytes, which has to outlive them; each str() call
  // makes the copy that the caller keeps.
  flexbuffers::Vector root = flexbuffers::GetRoot(bytes).AsVector();
  flexbuffers::Vector fields = root[0].AsVector();
  user->uid = fields[0].AsString().str();
  user->email = fields[1].AsString().str();
  user->display_name = fields[2].AsString().str();
  user->photo_url = fields[3].AsString().str();
  user->is_anonymous = fields[4].AsBool();
  user->is_email_verified = fields[5].AsBool();
  user->creation_timestamp = fields[6].AsInt64();
  user->last_sign_in_timestamp = fields[7].AsInt64();
  user->refresh_token = fields[8].AsString().str();
  flexbuffers::Vector providers = root[1].AsVector();
  for (size_t i = 0; i < providers.size(); ++i) {
    flexbuffers::Map p = providers[i].AsMap();
    // Records are appended, so the caller has to pass an empty message or the providers pile up.
    user->providers.push_back({p["providerId"].AsString().str(), p["uid"].AsString().str(),
                               p["email"].AsString().str(), p["displayName"].AsString().str()});
  }
}

// The type of the pointer selects this overload in BM_FlexBuffersDecode; the indices follow the
// push order in ToFlex.
void ReadFlex(const std::vector<uint8_t>& bytes, SmallCall* call) {
  flexbuffers::Vector root = flexbuffers::GetRoot(bytes).AsVector();
  call->app_name = root[0].AsString().str();
  call->force_refresh = root[1].AsBool();
}

// Each benchmark takes the message and, for the codec's, the row label that pairs it with the
// FlexBuffers anchor of the same message.
template <typename Message>
void BM_CodecEncode(benchmark::State& state, const Message& message, const char* row) {
  state.SetLabel(row);
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  for (auto _ : state) {
    // Building the value tree is inside the loop on purpose, as ToFlex likewise starts from the
    // plain message.
    auto bytes = codec.EncodeMessage(ToEncodable(message));
    benchmark::DoNotOptimize(bytes->data());
  }
}

template <typename Message>
void BM_FlexBuffersEncode(benchmark::State& state, const Message& message) {
  for (auto _ : state) {
    auto bytes = ToFlex(message);
    benchmark::DoNotOptimize(bytes.data());
  }
}

// The message is encoded once before the loop, so only decoding, with the release of the decoded
// value, is timed.
template <typename Message>
void BM_CodecDecode(benchmark::State& state, const Message& message, const char* row) {
  state.SetLabel(row);
  const auto& codec = flutter::StandardMessageCodec::GetInstance();
  auto bytes = codec.EncodeMessage(ToEncodable(message));
  for (auto _ : state) {
    auto value = codec.DecodeMessage(*bytes);
    if (!value) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(value.get());
  }
}

template <typename Message>
void BM_FlexBuffersDecode(benchmark::State& state, const Message& message) {
  std::vector<uint8_t> bytes = ToFlex(message);
  for (auto _ : state) {
    // A fresh message per pass keeps the provider list from growing and charges its allocations to
    // decoding, as the codec's new value does.
    Message decoded;
    ReadFlex(bytes, &decoded);
    benchmark::DoNotOptimize(&decoded);
  }
}

// The second argument becomes the name's suffix, giving BM_CodecEncode/user_reply. The anchor in
// the label has to match the registered FlexBuffers name exactly, so rename both together.
BENCHMARK_CAPTURE(BM_CodecEncode, user_reply, Reply(),
                  "row:codec encode, user reply|anchor:BM_FlexBuffersEncode/user_reply");
BENCHMARK_CAPTURE(BM_FlexBuffersEncode, user_reply, Reply());
BENCHMARK_CAPTURE(BM_CodecDecode, user_reply, Reply(),
                  "row:codec decode, user reply|anchor:BM_FlexBuffersDecode/user_reply");
BENCHMARK_CAPTURE(BM_FlexBuffersDecode, user_reply, Reply());
BENCHMARK_CAPTURE(BM_CodecEncode, small_call, Call(),
                  "row:codec encode, small call|anchor:BM_FlexBuffersEncode/small_call");
BENCHMARK_CAPTURE(BM_FlexBuffersEncode, small_call, Call());
BENCHMARK_CAPTURE(BM_CodecDecode, small_call, Call(),
                  "row:codec decode, small call|anchor:BM_FlexBuffersDecode/small_call");
BENCHMARK_CAPTURE(BM_FlexBuffersDecode, small_call, Call());

}  // namespace

BENCHMARK_MAIN();
