#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge.h"

namespace {

// What the handlers heard of one line.
struct Heard {
  std::vector<std::string> calls;  // "send <id> <channel> <bytes>", "reply <id> <bytes>", …
};

Heard Handle(const std::string& line) {
  Heard heard;
  engine::Bridge::Handlers handlers;
  handlers.on_send = [&](int64_t id, std::string channel, std::vector<uint8_t> data) {
    heard.calls.push_back("send " + std::to_string(id) + " " + channel + " " +
                          std::to_string(data.size()));
  };
  handlers.on_reply = [&](int64_t id, std::vector<uint8_t> data) {
    heard.calls.push_back("reply " + std::to_string(id) + " " + std::to_string(data.size()));
  };
  handlers.on_desktop = [&](std::vector<uint8_t>) { heard.calls.push_back("desktop"); };
  handlers.on_close = [&] { heard.calls.push_back("close"); };
  engine::Bridge::HandleLine(line, handlers);
  return heard;
}

TEST(BridgeLineTest, EachLineReachesOneHandlerOrNone) {
  struct Row {
    const char* line;
    std::vector<std::string> calls;
  } rows[] = {
      {R"({"op":"send","id":3,"channel":"c","data":"AQI="})", {"send 3 c 2"}},
      {R"({"op":"reply","id":-4,"data":null})", {"reply -4 0"}},
      {R"({"op":"reply","id":5})", {"reply 5 0"}},  // no data: an empty reply
      {R"({"op":"close"})", {"close"}},
      {R"({"op":"desktop","id":1,"windows":true})", {"desktop"}},
      // Ids are integers: one with a fraction, or far beyond 64 bits (whose conversion was
      // undefined), or given as text is refused.
      {R"({"op":"reply","id":1.5,"data":null})", {}},
      {R"({"op":"reply","id":3.3e116,"data":null})", {}},
      {R"({"op":"send","id":"3","channel":"c","data":null})", {}},
      {R"({"op":"send","id":3,"channel":"c","data":"not base64!"})", {}},
      {R"({"op":"send","id":3,"data":null})", {}},  // no channel
      {R"({"op":"launch"})", {}},
      {R"(["op","close"])", {}},
      {"not JSON", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(Handle(row.line).calls, row.calls) << row.line;
}

}  // namespace
