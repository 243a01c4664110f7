// Certificate checking of the transport against a local HTTPS server. Linux builds only: Wine's
// Schannel accepts any certificate, so the Windows lane cannot test it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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

bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Certificates made afresh for one test: a certificate authority, and server certificates it
// signed for a given subject alternative name.
class TestCertificates {
 public:
  TestCertificates() {
    made_ =
        Run("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=Quillamore-Test-CA "
            "-keyout " +
            ca_key() + " -out " + ca_pem());
  }
  bool made() const { return made_; }
  std::string ca_pem() const { return folder_.path() + "/ca.pem"; }
  std::string ca_key() const { return folder_.path() + "/ca.key"; }
  // Writes name.pem and name.key, a certificate for `alt_name` ("IP:127.0.0.1", "DNS:x") signed
  // by the authority; false when openssl failed.
  bool MakeServer(const std::string& name, const std::string& alt_name) const {
    std::string base = folder_.path() + "/" + name;
    std::string extensions = base + ".ext";
    std::ofstream(extensions) << "subjectAltName=" << alt_name << "\n";
    return Run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout " + base +
               ".key -out " + base + ".csr") &&
           Run("openssl x509 -req -in " + base + ".csr -CA " + ca_pem() + " -CAkey " + ca_key() +
               " -CAcreateserial -days 1 -extfile " + extensions + " -out " + base + ".pem");
  }
  std::string pem(const std::string& name) const { return folder_.path() + "/" + name + ".pem"; }
  std::string key(const std::string& name) const { return folder_.path() + "/" + name + ".key"; }
  // A self-signed certificate for 127.0.0.1 that no authority vouches for.
  bool MakeSelfSigned(const std::string& name) const {
    return Run(
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        key(name) + " -out " + pem(name));
  }

 private:
  firebase_test::TempFolder folder_;
  bool made_ = false;
};

// openssl's test HTTPS server on a free loopback port, serving with the given certificate.
class TlsServer {
 public:
  TlsServer(const std::string& cert, const std::string& key) {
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
    // A server that has not named its port within 30 seconds has not started.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pollfd readable = {output[0], POLLIN, 0};
    std::string line;
    char c;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) != 1 ||
          read(output[0], &c, 1) != 1) {
        break;
      }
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
  ~TlsServer() {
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
  pid_t pid_ = -1;
  int port_ = 0;
  int output_ = -1;
};

class TransportTlsTest : public ::testing::Test {
 protected:
  void SetUp() override { firebase::rest::InitTransportCurl(); }
  void TearDown() override { firebase::rest::CleanupTransportCurl(); }
};

// Each case trusts the test authority (as a real host trusts the system's), so that only the
// certificate's own fault can fail the exchange; the first row shows that a sound certificate
// gets through, which is what makes the refusals of the others mean something.
struct TlsCase {
  const char* name;
  const char* alt_name;  // the server certificate's subject alternative name; null: self-signed
  bool accepted;
};

class TransportCertificateTest : public TransportTlsTest,
                                 public ::testing::WithParamInterface<TlsCase> {};

TEST_P(TransportCertificateTest, OnlyATrustedCertificateForTheHostIsAccepted) {
  const TlsCase& c = GetParam();
  TestCertificates certificates;
  ASSERT_TRUE(certificates.made()) << "openssl could not make the test authority";
  ASSERT_TRUE(c.alt_name != nullptr ? certificates.MakeServer(c.name, c.alt_name)
                                    : certificates.MakeSelfSigned(c.name));
  firebase::rest::SetTrustedCertificatesForTesting(certificates.ca_pem());
  TlsServer tls(certificates.pem(c.name), certificates.key(c.name));
  ASSERT_TRUE(tls.running()) << "openssl's test server did not start";

  Request request;
  request.set_url("https://127.0.0.1:" + std::to_string(tls.port()) + "/");
  Response response;
  TransportCurl().Perform(request, response);
  if (c.accepted) {
    EXPECT_EQ(response.status(), 200);
    EXPECT_NE(response.GetBody(), "");
  } else {
    EXPECT_EQ(response.status(), 0);  // no HTTP exchange took place
    EXPECT_EQ(response.GetBody(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Certificates, TransportCertificateTest,
                         ::testing::Values(TlsCase{"right_host", "IP:127.0.0.1", true},
                                           TlsCase{"wrong_host", "DNS:wrong.example", false},
                                           TlsCase{"untrusted", nullptr, false}),
                         [](const ::testing::TestParamInfo<TlsCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
