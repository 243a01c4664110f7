// Certificate checking of the transport against a local HTTPS server. Linux builds only: Wine's
// Schannel accepts any certificate, so the Windows lane cannot test it.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "firebase/rest/transport.h"
#include "http_test_server.h"
#include "temp_folder.h"

namespace {

using firebase::rest::Request;
using firebase::rest::Response;
using firebase::rest::TransportCurl;
using firebase_test::HttpTestServer;

// An HTTPS server whose certificate nobody trusts: openssl's test server with a fresh
// self-signed certificate.
class UntrustedTlsServer {
 public:
  UntrustedTlsServer() {
    std::string cert = folder_.path() + "/cert.pem", key = folder_.path() + "/key.pem";
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                       "-keyout " + key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    // The server picks a free port itself and names it on its first line of output, "ACCEPT
    // 127.0.0.1:PORT", once it listens.
    int output[2];
    if (pipe(output) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(output[1], STDOUT_FILENO);
      close(output[0]);
      close(output[1]);
      execlp("openssl", "openssl", "s_server", "-www", "-accept", "127.0.0.1:0", "-cert",
             cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(output[1]);
    std::string line;
    char c;
    while (read(output[0], &c, 1) == 1) {
      if (c != '\n') {
        line += c;
      } else if (line.rfind("ACCEPT ", 0) == 0) {
        port_ = std::atoi(line.substr(line.rfind(':') + 1).c_str());
        break;
      } else {
        line.clear();
      }
    }
    // The pipe stays open so that the server's later output never meets a closed pipe.
    output_ = output[0];
  }
  ~UntrustedTlsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }
  // The server accepts TCP connections (so a failed exchange is the certificate's doing).
  bool running() const {
    if (pid_ <= 0 || port_ <= 0) return false;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return up;
  }
  int port() const { return port_; }

 private:
  firebase_test::TempFolder folder_;
  pid_t pid_ = -1;
  int port_ = 0;
  int output_ = -1;
};

class TransportTlsTest : public ::testing::Test {
 protected:
  void SetUp() override { firebase::rest::InitTransportCurl(); }
  void TearDown() override { firebase::rest::CleanupTransportCurl(); }
};

TEST_F(TransportTlsTest, UntrustedCertificateFailsTheExchange) {
  UntrustedTlsServer tls;
  ASSERT_TRUE(tls.running()) << "openssl's test server did not start";
  Request request;
  request.set_url("https://127.0.0.1:" + std::to_string(tls.port()) + "/");
  Response response;
  TransportCurl().Perform(request, response);
  EXPECT_EQ(response.status(), 0);  // no HTTP exchange took place
  EXPECT_EQ(response.GetBody(), "");
}

}  // namespace
