// The engine's Dart side: a driver on a loopback TCP connection speaking newline-delimited JSON
// objects, binary payloads in standard base64 ("data", null for none).
//   driver -> program: {"op":"send","id":N,"channel":C,"data":…}  a message, answered by a reply
//                      {"op":"reply","id":N,"data":…}              the answer to a message of ours
//                      {"op":"desktop","id":N,…}                   desktop control
//                      (desktop_control.h)
//                      {"op":"close"}                              close the main window
//   program -> driver: {"op":"ready"}, {"op":"reply","id":N,"data":…},
//                      {"op":"message","id":N or null,"channel":C,"data":…}, desktop answers
// The reader thread parses what arrives and hands it to the handlers; the engine moves the work
// to the platform thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "connection.h"

namespace engine {

class Bridge {
 public:
  // All run on the reader thread.
  struct Handlers {
    // A platform message from the Dart side; answer it with SendReply(id, …).
    std::function<void(int64_t id, std::string channel, std::vector<uint8_t> data)> on_send;
    // The Dart side's answer to SendHostMessage(id, …).
    std::function<void(int64_t id, std::vector<uint8_t> data)> on_reply;
    // A desktop control request: the whole object as a FlexBuffer.
    std::function<void(std::vector<uint8_t> request)> on_desktop;
    std::function<void()> on_close;
  };

  // Connects and starts the reader; null when the connection cannot be made.
  static std::unique_ptr<Bridge> Connect(const std::string& address, Handlers handlers);
  ~Bridge();

  // Ends the connection and joins the reader; later sends do nothing.
  void Stop();

  // Each of these is callable from any thread.
  void SendReady();
  void SendReply(int64_t id, const uint8_t* data, size_t size);
  // With an id the driver answers with a "reply" of the same id.
  void SendHostMessage(std::optional<int64_t> id, const std::string& channel, const uint8_t* data,
                       size_t size);
  // A complete JSON object, written as one line.
  void SendObject(const std::string& json);

  // Parses one line from the driver and calls the matching handler; a line that is not a JSON
  // object of a known op with well-formed members is logged to standard error and dropped.
  static void HandleLine(const std::string& line, const Handlers& handlers);

 private:
  Bridge(std::unique_ptr<Connection> connection, Handlers handlers);
  void ReadLoop();

  std::unique_ptr<Connection> connection_;
  Handlers handlers_;
  std::thread reader_;
};

}  // namespace engine
