// The identity service played by the local test server, for tests of Auth operations: an Auth
// whose initial state is known, counting listeners on it, and one reply per endpoint.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "auth_test_util.h"
#include "firebase/auth/auth.h"
#include "http_test_server.h"

namespace firebase_test {

// Endpoints are named by the path segment before the query: "verifyPassword", "getAccountInfo",
// "accounts:signUp". An endpoint without a reply is answered 404.
class IdentityServiceTest : public AuthFixture {
 protected:
  using Reply = HttpTestServer::Reply;
  using Received = HttpTestServer::Received;

  void SetUp() override {
    // Set before the app exists: its heartbeat thread reads the environment (the time zone), and
    // changing the environment while another thread reads it is undefined.
    DesktopSetEnvironment("USE_AUTH_EMULATOR", "1");
    DesktopSetEnvironment("AUTH_EMULATOR_PORT", std::to_string(server_.port()).c_str());
    DesktopSetEnvironment("QUILLAMORE_IDENTITY_V1_BASE", server_.Url("").c_str());
    AuthFixture::SetUp();
    server_.SetHandler([this](const Received& request) {
      std::function<Reply(const Received&)> handler;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : replies_) {
          if (Is(request, entry.first)) handler = entry.second;
        }
      }
      if (handler) return handler(request);
      Reply missing;
      missing.status = 404;
      return missing;
    });
    auth_ = firebase::auth::Auth::GetAuth(app_);
    ASSERT_TRUE(firebase_test::AwaitInitialState(auth_));
    Drain(auth_);
    auth_->AddAuthStateListener(&state_);
    auth_->AddIdTokenListener(&token_);
  }
  void TearDown() override {
    delete auth_;
    // Cleared once the app is gone, for the same reason.
    AuthFixture::TearDown();
    DesktopSetEnvironment("USE_AUTH_EMULATOR", nullptr);
    DesktopSetEnvironment("AUTH_EMULATOR_PORT", nullptr);
    DesktopSetEnvironment("QUILLAMORE_IDENTITY_V1_BASE", nullptr);
  }

  static bool Is(const Received& request, const std::string& endpoint) {
    return request.path.find("/" + endpoint + "?") != std::string::npos;
  }
  static Reply Status(int status, const std::string& body) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
  }
  // The service's error reply with `message`.
  static std::string ErrorBody(const std::string& message) {
    return R"({"error":{"code":400,"message":")" + message + R"("}})";
  }

  void Answer(const std::string& endpoint, const std::string& body, int status = 200) {
    Reply reply = Status(status, body);
    AnswerWith(endpoint, [reply](const Received&) { return reply; });
  }
  // Answers with what `handler` makes of each request (on the server's thread).
  void AnswerWith(const std::string& endpoint, std::function<Reply(const Received&)> handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[endpoint] = std::move(handler);
  }
  // A sign-in reply and the account it finds.
  void AnswerSignIn(const std::string& endpoint, const std::string& uid, const std::string& token) {
    Answer(endpoint, R"({"localId":")" + uid + R"(","idToken":")" + token +
                         R"(","refreshToken":"r-)" + uid + R"(","expiresIn":"3600"})");
    Answer("getAccountInfo",
           R"({"users":[{"localId":")" + uid + R"(","email":")" + uid +
               R"(@example.com","displayName":"Ann","emailVerified":true,"passwordHash":"x",
               "createdAt":"1600000000000","lastLoginAt":"1700000000000",
               "providerUserInfo":[{"providerId":"password","federatedId":")" +
               uid + R"(@example.com","email":")" + uid + R"(@example.com"}]}]})");
  }
  int Requests(const std::string& endpoint) const {
    return static_cast<int>(Sent(endpoint).size());
  }
  // The requests sent to `endpoint`, in order.
  std::vector<Received> Sent(const std::string& endpoint) const {
    std::vector<Received> sent;
    for (const auto& request : server_.received()) {
      if (Is(request, endpoint)) sent.push_back(request);
    }
    return sent;
  }

  HttpTestServer server_;
  std::mutex mutex_;
  std::map<std::string, std::function<Reply(const Received&)>> replies_;  // guarded by mutex_
  firebase::auth::Auth* auth_ = nullptr;
  CountingStateListener state_;
  CountingTokenListener token_;
};

}  // namespace firebase_test
