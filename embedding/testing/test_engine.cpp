#include "test_engine.h"

#include <gtest/gtest.h>

#include "flutter_windows_stand_in.h"

namespace engine_testing {

std::vector<std::string> TakeEngineReports() {
  std::vector<std::string> reports;
  for (size_t i = 0; i < QuillamoreEngineReportCount(); ++i) {
    reports.push_back(QuillamoreEngineReport(i));
  }
  // Clears only after copying, so the next call returns just the newer reports.
  QuillamoreEngineClearReports();
  return reports;
}

TestEngine::TestEngine() {
  // The executable's data folder, as a release has it beside the program.
  FlutterDesktopEngineProperties properties = {};
  properties.assets_path = L"data\\flutter_assets";
  properties.icu_data_path = L"data\\icudtl.dat";
  properties.aot_library_path = L"data\\app.so";
  engine_ = FlutterDesktopEngineCreate(&properties);
  if (engine_ == nullptr || !FlutterDesktopEngineRun(engine_, nullptr)) {
    // Records a failure without leaving the constructor, so the object still gets built, and
    // engine_ may be null from here on.
    ADD_FAILURE() << "the engine stand-in did not start";
  } else {
    QuillamoreEngineSetDartReceiver(engine_, OnSent, this);
  }
  // Over a null registrar without an engine, so that what uses it fails without a crash.
  registrar_ = std::make_unique<flutter::PluginRegistrar>(Registrar("TestEngine"));
}

TestEngine::~TestEngine() {
  ShutDown();
  if (allow_unanswered_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const Delivery& delivery : deliveries_) {
    // Both 0, a message left unanswered, and 2, one answered twice, fail the test.
    EXPECT_EQ(delivery.answers, 1) << "answers to a message on " << delivery.channel;
  }
}

FlutterDesktopMessengerRef TestEngine::messenger() const {
  return FlutterDesktopEngineGetMessenger(engine_);
}

FlutterDesktopPluginRegistrarRef TestEngine::Registrar(const std::string& plugin_name) {
  return FlutterDesktopEngineGetPluginRegistrar(engine_, plugin_name.c_str());
}

void TestEngine::Deliver(const std::string& channel, const Bytes& message) {
  Deliver(channel, message, nullptr);
}

void TestEngine::Deliver(const std::string& channel, const Bytes& message,
                         std::function<void(const uint8_t* data, size_t size)> on_reply) {
  Delivery* delivery;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    deliveries_.push_back({this, channel, std::move(on_reply), 0});
    delivery = &deliveries_.back();
  }
  // Sent after the lock is released: the host may answer within this call, and OnReply would then
  // lock the same non-recursive mutex on the same thread. The record's address stays valid because
  // entries are only appended.
  ASSERT_TRUE(QuillamoreEngineSendFromDart(engine_, channel.c_str(), message.data(), message.size(),
                                           OnReply, delivery))
      << "the engine does not run";
}

bool TestEngine::Handles(const std::string& channel) const {
  return QuillamoreEngineHasHandler(engine_, channel.c_str());
}

void TestEngine::OnReply(const uint8_t* data, size_t size, void* user_data) {
  auto* delivery = static_cast<Delivery*>(user_data);
  TestEngine* self = delivery->engine;
  std::function<void(const uint8_t*, size_t)> on_reply;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    ++delivery->answers;
    // Copied so that it can run after the lock is released; the callback may then call replies()
    // or deliver another message.
    on_reply = delivery->on_reply;
    if (!on_reply) self->replies_.emplace_back(data, data + size);
  }
  if (on_reply) on_reply(data, size);
}

void TestEngine::OnSent(const char* channel, const uint8_t* data, size_t size, int64_t reply_token,
                        void* user_data) {
  auto* self = static_cast<TestEngine*>(user_data);
  // Called before locking, so the observer may call sent(), which does not contain this message
  // yet.
  if (self->send_observer_) self->send_observer_(channel);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->sent_.push_back({channel, Bytes(data, data + size), reply_token});
}

void TestEngine::ObserveSends(std::function<void(const std::string& channel)> observer) {
  send_observer_ = std::move(observer);
}

std::vector<Bytes> TestEngine::replies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replies_;
}

std::vector<std::pair<std::string, Bytes>> TestEngine::sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::pair<std::string, Bytes>> messages;
  for (const SentMessage& message : sent_) messages.emplace_back(message.channel, message.bytes);
  return messages;
}

void TestEngine::ReplyToSent(size_t index, const Bytes& answer) {
  int64_t token;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // On failure this returns from the method, and the scoped lock is released on the way.
    ASSERT_LT(index, sent_.size());
    token = sent_[index].reply_token;
  }
  // Only the token is needed by now, so the lock is free if the host reacts to the answer by
  // sending another message through OnSent.
  EXPECT_TRUE(QuillamoreEngineReplyFromDart(engine_, token, answer.data(), answer.size()))
      << "message " << index << " asked for no answer, or had one already";
}

void TestEngine::ProcessMessages() {
  if (engine_ != nullptr) FlutterDesktopEngineProcessMessages(engine_);
}

void TestEngine::ShutDown() {
  if (engine_ == nullptr) return;
  FlutterDesktopEngineDestroy(engine_);
  // Makes a second call do nothing, such as the destructor's after a test has shut the engine down
  // itself.
  engine_ = nullptr;
  registrar_.reset();
}

}  // namespace engine_testing
