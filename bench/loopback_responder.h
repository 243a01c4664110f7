// A minimal HTTP/1.1 keep-alive responder on 127.0.0.1 for benchmarks: every request is answered
// with 200 and the body "{}", at once or after a set delay. It runs in a child process, so the
// benchmark process's CPU time counts only the client side. Linux only, like the benchmarks.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace bench {

class LoopbackResponder {
 public:
  // Forks the responder: create it while the process has no other thread.
  explicit LoopbackResponder(std::chrono::microseconds answer_delay = {});
  // Kills and reaps the child.
  ~LoopbackResponder();
  LoopbackResponder(const LoopbackResponder&) = delete;
  LoopbackResponder& operator=(const LoopbackResponder&) = delete;

  std::string Url(const std::string& path) const;

 private:
  int port_ = 0;
  pid_t child_ = -1;
};

}  // namespace bench
