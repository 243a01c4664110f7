// A running headless engine of the stand-in for host tests, whose Dart side the test plays:
// messages are delivered as the Dart side sends them, and everything the host sends to the Dart
// side is kept. The thread that makes it is the engine's platform thread; every call here but
// the observations (replies, sent) belongs to it.
#pragma once

#include <flutter_windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "flutter/binary_messenger.h"
#include "flutter/plugin_registrar.h"

namespace engine_testing {

using Bytes = std::vector<uint8_t>;

// The stand-in's reports so far, which the test main would fail the case on; taking them lets a
// case check a report it brought about on purpose.
std::vector<std::string> TakeEngineReports();

class TestEngine {
 public:
  // Fails the test when the engine cannot start (its assets folder beside the test executable is
  // missing, say).
  TestEngine();
  // Destroys the engine if it still runs, then fails the test unless every message delivered got
  // exactly one answer (see AllowUnanswered).
  ~TestEngine();

  TestEngine(const TestEngine&) = delete;
  TestEngine& operator=(const TestEngine&) = delete;

  FlutterDesktopEngineRef engine() const { return engine_; }
  FlutterDesktopMessengerRef messenger() const;
  // The engine's registrar of a plug-in name.
  FlutterDesktopPluginRegistrarRef Registrar(const std::string& plugin_name);
  // The client wrapper's messenger over the engine's, as a plug-in registrar gives it.
  flutter::BinaryMessenger* binary_messenger() { return registrar_->messenger(); }

  // Delivers a message as the Dart side sends it; its answers, whenever they come, are appended to
  // replies().
  void Deliver(const std::string& channel, const Bytes& message);
  // Delivers a message whose answers go to `on_reply` alone (on the answering thread).
  void Deliver(const std::string& channel, const Bytes& message,
               std::function<void(const uint8_t* data, size_t size)> on_reply);
  // Whether the host handles the channel's messages.
  bool Handles(const std::string& channel) const;

  // Every answer to Deliver so far, in arrival order.
  std::vector<Bytes> replies() const;
  // Every message the host sent to the Dart side, channel and bytes, in order.
  std::vector<std::pair<std::string, Bytes>> sent() const;
  // `observer` is called with the channel of each message the host sends to the Dart side, on the
  // sending thread, before the message is kept.
  void ObserveSends(std::function<void(const std::string& channel)> observer);
  // Answers, as the Dart side, the host's message `index` of sent(), which asked for an answer.
  void ReplyToSent(size_t index, const Bytes& answer);

  // Runs the engine's queued platform-thread work (what the message loop would run).
  void ProcessMessages();
  // Destroys the engine now: the registrars' plug-ins go, and later answers are dropped.
  void ShutDown();
  // Messages left unanswered when the test ends are no failure (answers after ShutDown, say).
  void AllowUnanswered() { allow_unanswered_ = true; }

 private:
  struct Delivery {
    TestEngine* engine;
    std::string channel;
    std::function<void(const uint8_t*, size_t)> on_reply;
    int answers = 0;  // guarded by engine->mutex_
  };
  struct SentMessage {
    std::string channel;
    Bytes bytes;
    int64_t reply_token;
  };

  static void OnReply(const uint8_t* data, size_t size, void* user_data);
  static void OnSent(const char* channel, const uint8_t* data, size_t size, int64_t reply_token,
                     void* user_data);

  FlutterDesktopEngineRef engine_ = nullptr;
  std::unique_ptr<flutter::PluginRegistrar> registrar_;
  bool allow_unanswered_ = false;

  mutable std::mutex mutex_;
  std::function<void(const std::string&)> send_observer_;  // set before anything sends
  std::deque<Delivery> deliveries_;  // guarded by mutex_; a deque keeps entries in place
  std::vector<Bytes> replies_;       // guarded by mutex_
  std::vector<SentMessage> sent_;    // guarded by mutex_
};

}  // namespace engine_testing
