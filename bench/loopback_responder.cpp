/*
 * Answers HTTP requests on loopback with one fixed reply, from a forked child. The constructor
 * binds and listens before it forks, so a client can connect as soon as it returns; the parent
 * keeps just the port and the child's pid. The child accepts connections forever and gives each a
 * detached thread, which cuts requests out of the byte stream and answers them in order. The
 * destructor kills and reaps the child.
 */
#include "loopback_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace bench {
namespace {

// Content-Length has to match the body: on a connection that stays open it tells the client where
// the reply ends.
constexpr char kReply[] =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";

// The value of Content-Length in a request head, 0 without one.
size_t contentLength(const std::string& head) {
  // Starts at the first line break, which skips the request line.
  for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    static constexpr char kName[] = "content-length:";
    if (strncasecmp(head.c_str() + at + 2, kName, sizeof(kName) - 1) == 0) {
      return std::strtoul(head.c_str() + at + 2 + sizeof(kName) - 1, nullptr, 10);
    }
  }
  return 0;
}

void serve(int connection, std::chrono::microseconds answer_delay) {
  int one = 1;
  setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  std::string buffer;
  char chunk[16384];
  for (;;) {
    size_t head_end;
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = recv(connection, chunk, sizeof(chunk), 0);
      if (n <= 0) return (void)close(connection);
      buffer.append(chunk, static_cast<size_t>(n));
    }
    // For "POST / HTTP/1.1", "Content-Length: 5" and a body "hello", head_end is 34 and
    // request_end 34 + 4 + 5 = 43.
    size_t request_end = head_end + 4 + contentLength(buffer.substr(0, head_end + 2));
    while (buffer.size() < request_end) {
      ssize_t n = recv(connection, chunk, sizeof(chunk), 0);
      if (n <= 0) return (void)close(connection);
      buffer.append(chunk, static_cast<size_t>(n));
    }
    // Bytes past this request stay, as they begin the next one.
    buffer.erase(0, request_end);
    if (answer_delay.count() > 0) std::this_thread::sleep_for(answer_delay);
    // Without MSG_NOSIGNAL, a client that has gone would raise SIGPIPE and end the whole child.
    if (send(connection, kReply, sizeof(kReply) - 1, MSG_NOSIGNAL) < 0) {
      return (void)close(connection);
    }
  }
}

}  // namespace

LoopbackResponder::LoopbackResponder(std::chrono::microseconds answer_delay) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // Port 0 lets the kernel choose a free port, which getsockname then reads back.
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("loopback responder");
    std::exit(1);
  }
  port_ = ntohs(address.sin_port);
  child_ = fork();
  if (child_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the benchmark
    for (;;) {
      int connection = accept(listener, nullptr, nullptr);
      if (connection >= 0) std::thread(serve, connection, answer_delay).detach();
    }
  }
  close(listener);
}

LoopbackResponder::~LoopbackResponder() {
  // After a failed fork child_ is -1, and kill(-1) would signal every process it may.
  if (child_ <= 0) return;
  kill(child_, SIGKILL);
  waitpid(child_, nullptr, 0);
}

std::string LoopbackResponder::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace bench
