#include "bridge.h"

#include <flatbuffers/flexbuffers.h>
#include <flatbuffers/idl.h>

#include <iostream>

#include "wire_text.h"

namespace engine {
namespace {

// Zero bytes become null, which ReadData on the way in also maps to an empty vector, so the
// pointer is not used when size is 0.
std::string DataField(const uint8_t* data, size_t size) {
  return size == 0 ? "null" : JsonQuote(Base64Encode(data, size));
}

// The "data" member: null, absent or an empty text mean no bytes.
bool ReadData(const flexbuffers::Map& object, std::vector<uint8_t>* data) {
  flexbuffers::Reference field = object["data"];
  if (field.IsNull()) {
    data->clear();
    return true;
  }
  return field.IsString() && Base64Decode(field.AsString().str(), data);
}

// The "id" member: a JSON integer. A number with a fraction or an exponent is refused rather than
// converted, which for one beyond the 64-bit range would be undefined.
bool ReadId(const flexbuffers::Map& object, int64_t* id) {
  flexbuffers::Reference field = object["id"];
  if (!field.IsInt() && !field.IsUInt()) return false;
  *id = field.AsInt64();
  return true;
}

}  // namespace

std::unique_ptr<Bridge> Bridge::Connect(const std::string& address, Handlers handlers) {
  std::unique_ptr<Connection> connection = Connection::Open(address);
  if (!connection) return nullptr;
  return std::unique_ptr<Bridge>(new Bridge(std::move(connection), std::move(handlers)));
}

Bridge::Bridge(std::unique_ptr<Connection> connection, Handlers handlers)
    : connection_(std::move(connection)), handlers_(std::move(handlers)) {
  // Started in the body, once connection_ and handlers_ are initialized, because ReadLoop uses
  // both at once.
  reader_ = std::thread([this] { ReadLoop(); });
}

Bridge::~Bridge() { Stop(); }

void Bridge::Stop() {
  // Shutdown comes first because the reader may be blocked in ReadLine, and join would then wait
  // for the driver. Call this from another thread than the reader, which cannot join itself.
  connection_->Shutdown();
  // The destructor calls Stop again after an explicit one; by then the thread is no longer
  // joinable.
  if (reader_.joinable()) reader_.join();
}

void Bridge::ReadLoop() {
  std::string line;
  while (connection_->ReadLine(&line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) HandleLine(line, handlers_);
  }
}

void Bridge::HandleLine(const std::string& line, const Handlers& handlers) {
  flatbuffers::Parser parser;
  flexbuffers::Builder builder;
  if (!parser.ParseFlexBuffer(line.c_str(), nullptr, &builder)) {
    std::cerr << "Bridge: ignoring a line that is not JSON: " << parser.error_ << std::endl;
    return;
  }
  flexbuffers::Reference root = flexbuffers::GetRoot(builder.GetBuffer());
  if (!root.IsMap()) {
    std::cerr << "Bridge: ignoring a line that is not a JSON object" << std::endl;
    return;
  }
  flexbuffers::Map object = root.AsMap();
  // A missing or non-string op becomes empty and ends in the unknown-op branch.
  std::string op = object["op"].IsString() ? object["op"].AsString().str() : "";
  std::vector<uint8_t> data;
  int64_t id = 0;
  if (op == "send") {
    if (!ReadId(object, &id) || !object["channel"].IsString() || !ReadData(object, &data)) {
      std::cerr << "Bridge: a send needs an integer id, a channel and base64 data" << std::endl;
      return;
    }
    handlers.on_send(id, object["channel"].AsString().str(), std::move(data));
  } else if (op == "reply") {
    if (!ReadId(object, &id) || !ReadData(object, &data)) {
      std::cerr << "Bridge: a reply needs an integer id and base64 data or null" << std::endl;
      return;
    }
    handlers.on_reply(id, std::move(data));
  } else if (op == "desktop") {
    // The handler takes its vector by value, so it gets a copy that outlives the local builder.
    handlers.on_desktop(builder.GetBuffer());
  } else if (op == "close") {
    handlers.on_close();
  } else {
    std::cerr << "Bridge: ignoring unknown op \"" << op << "\"" << std::endl;
  }
}

void Bridge::SendReady() { SendObject(R"({"op":"ready"})"); }

void Bridge::SendReply(int64_t id, const uint8_t* data, size_t size) {
  SendObject(R"({"op":"reply","id":)" + std::to_string(id) + R"(,"data":)" + DataField(data, size) +
             "}");
}

void Bridge::SendHostMessage(std::optional<int64_t> id, const std::string& channel,
                             const uint8_t* data, size_t size) {
  SendObject(R"({"op":"message","id":)" + (id ? std::to_string(*id) : "null") + R"(,"channel":)" +
             JsonQuote(channel) + R"(,"data":)" + DataField(data, size) + "}");
}

// Object and newline go out in a single Write, whose lock keeps lines from different threads
// apart. The text must hold no raw newline of its own.
void Bridge::SendObject(const std::string& json) { connection_->Write(json + "\n"); }

}  // namespace engine
