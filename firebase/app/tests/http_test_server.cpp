/*
 * Runs a loopback HTTP server on background threads: one thread accepts connections and hands each
 * one it keeps to a thread of its own, which loops over that connection's requests. A request is
 * read through a buffering reader, parsed, recorded, passed to the current handler, and answered
 * from the reply the handler returns. The test's thread and the server threads share the handler,
 * the recorded requests and the connection lists under one mutex. A separate atomic stop flag is
 * polled about every 100 ms by blocking waits, so destruction can end and join the threads.
 */
#include "http_test_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>

#include "test_socket.h"

namespace firebase_test {
namespace {

namespace net = test_socket;

constexpr int kIdleTimeoutMs = 30000;
// Connections beyond this many open at once are closed on arrival and not counted as accepted.
constexpr size_t kMaxConnections = 64;

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

std::string httpDateNow() {
  std::tm utc = net::UtcTime(std::time(nullptr));
  char text[64];
  std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &utc);
  return text;
}

// Reads from a connection into `buffer` until it holds `needed` bytes or the peer goes.
class Reader {
 public:
  // The stop flag is borrowed from the server, which outlives the reader because its destructor
  // joins the worker threads.
  explicit Reader(net::Handle socket, const std::atomic<bool>* stopping)
      : socket_(socket), stopping_(stopping) {}

  // Bytes up to and including `delimiter`; false when the connection ends first.
  bool ReadUntil(const std::string& delimiter, std::string* out) {
    size_t at;
    while ((at = buffer_.find(delimiter)) == std::string::npos) {
      if (!Fill()) return false;
    }
    *out = buffer_.substr(0, at + delimiter.size());
    // Bytes after the delimiter stay buffered. One receive may bring a head together with part of
    // its body or the next request, and the next read starts from them.
    buffer_.erase(0, at + delimiter.size());
    return true;
  }
  bool ReadExactly(size_t count, std::string* out) {
    while (buffer_.size() < count) {
      if (!Fill()) return false;
    }
    *out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return true;
  }

 private:
  // Waits in 100 ms steps so that a stop is noticed soon. The idle time starts again at zero on
  // each call, so it limits the silence between arrivals, not the length of a whole request.
  bool Fill() {
    int waited = 0;
    while (!net::WaitReadable(socket_, 100)) {
      waited += 100;
      if (*stopping_ || waited >= kIdleTimeoutMs) return false;
    }
    char chunk[16384];
    long n = net::Receive(socket_, chunk, sizeof(chunk));
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  net::Handle socket_;
  const std::atomic<bool>* stopping_;
  std::string buffer_;
};

// A send may take only part of the data, so this continues from the first unsent byte until all is
// gone or the connection fails.
bool sendAll(net::Handle socket, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    long n = net::Send(socket, data.data() + sent, data.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string HttpTestServer::Received::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (lower(key) == lower(name)) return value;
  }
  return std::string();
}

// Tells a header sent with an empty value from an absent one; Header returns an empty string for
// both.
bool HttpTestServer::Received::HasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& header) { return lower(header.first) == lower(name); });
}

HttpTestServer::HttpTestServer()
    : HttpTestServer([](const Received&) {
        Reply reply;
        reply.body = "{}";
        return reply;
      }) {}

HttpTestServer::HttpTestServer(Handler handler) : handler_(std::move(handler)) {
  // The handler is already set and the port is filled in here, before the accepting thread starts
  // and can use them.
  listener_ = net::ListenOnLoopback(&port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
  stopping_ = true;
  stop_signal_.notify_all();
  net::Shutdown(listener_);
  // Joined before the listener is closed, so AcceptLoop never uses a closed handle, and no
  // connection or worker can be added after this.
  acceptor_.join();
  net::Close(listener_);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (net::Handle connection : connections_) net::Shutdown(connection);
    // The threads are moved out and joined without the lock, because Serve takes the same mutex on
    // its way out; joining while holding it would deadlock.
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

void HttpTestServer::SetHandler(Handler handler) {
  // A request already being answered keeps its own copy of the old handler; later ones get the new
  // one.
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

std::string HttpTestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpTestServer::Received> HttpTestServer::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

int HttpTestServer::connections_accepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_accepted_;
}

bool HttpTestServer::Wait(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The wait releases the mutex while it sleeps, so a delayed reply does not hold up other
  // connections.
  return !stop_signal_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [this] { return stopping_.load(); });
}

void HttpTestServer::AcceptLoop() {
  while (!stopping_) {
    if (!net::WaitReadable(listener_, 100)) continue;
    net::Handle connection = net::Accept(listener_);
    if (connection == net::kInvalid) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || connections_.size() >= kMaxConnections) {
      net::Close(connection);
      continue;
    }
    connections_.push_back(connection);
    ++connections_accepted_;
    workers_.emplace_back([this, connection] { Serve(connection); });
  }
}

void HttpTestServer::Serve(intptr_t connection) {
  Reader reader(connection, &stopping_);
  for (;;) {
    std::string head;
    if (!reader.ReadUntil("\r\n\r\n", &head)) break;
    Received request;
    size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    size_t first_space = request_line.find(' ');
    size_t second_space = request_line.find(' ', first_space + 1);
    request.method = request_line.substr(0, first_space);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from
    // position 4.
    request.path = request_line.substr(first_space + 1, second_space - first_space - 1);
    // The head ends with an empty line, whose two bytes the bound leaves out. With "GET /
    // HTTP/1.1", one header "A: b" and the empty line, the head has 24 bytes: the header starts at
    // 16, the next position is 22, and the loop ends.
    for (size_t at = line_end + 2; at < head.size() - 2;) {
      size_t end = head.find("\r\n", at);
      std::string line = head.substr(at, end - at);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        // A value of spaces only becomes empty, since erasing up to npos removes everything.
        value.erase(0, value.find_first_not_of(' '));
        request.headers.emplace_back(line.substr(0, colon), value);
      }
      at = end + 2;
    }
    bool ok = true;
    if (lower(request.Header("Transfer-Encoding")) == "chunked") {
      for (;;) {
        std::string size_line, chunk, crlf;
        if (!reader.ReadUntil("\r\n", &size_line)) {
          ok = false;
          break;
        }
        // The size is hexadecimal and parsing stops at the line break: "1a" gives 26.
        size_t size = std::stoul(size_line, nullptr, 16);
        if (size == 0) {
          // The empty line after the last chunk must be consumed too, or it would be taken as the
          // start of the next request.
          ok = reader.ReadUntil("\r\n", &crlf);
          break;
        }
        if (!reader.ReadExactly(size, &chunk) || !reader.ReadExactly(2, &crlf)) {
          ok = false;
          break;
        }
        request.body += chunk;
      }
    } else if (request.HasHeader("Content-Length")) {
      ok = reader.ReadExactly(std::stoul(request.Header("Content-Length")), &request.body);
    }
    if (!ok) break;

    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(request);
      // Copied so that the handler runs without the lock: it may itself call received() or
      // SetHandler(), which take this mutex. The request is recorded first, so received() already
      // includes it.
      handler = handler_;
    }
    Reply reply = handler(request);
    // The delay comes before the drop check, so a reply with both keeps the client waiting and
    // then closes.
    if (reply.delay_ms > 0 && !Wait(reply.delay_ms)) break;
    if (reply.drop) break;
    std::string response =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
    if (reply.date_header) response += "Date: " + httpDateNow() + "\r\n";
    for (const auto& [name, value] : reply.headers) response += name + ": " + value + "\r\n";
    if (reply.chunked) {
      response += "Transfer-Encoding: chunked\r\n\r\n";
      // A body of 2500 bytes goes out as chunks of 1000, 1000 and 500, with sizes 3e8, 3e8 and
      // 1f4. An empty body sends just the closing zero chunk.
      for (size_t at = 0; at < reply.body.size(); at += 1000) {
        std::string piece = reply.body.substr(at, 1000);
        char size[16];
        std::snprintf(size, sizeof(size), "%zx\r\n", piece.size());
        response += size + piece + "\r\n";
      }
      response += "0\r\n\r\n";
    } else {
      // When cut off, a 5-byte body is announced as 5 bytes but only 2 are sent.
      response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" +
                  (reply.cut_off ? reply.body.substr(0, reply.body.size() / 2) : reply.body);
    }
    if (!sendAll(connection, response) || reply.close || reply.cut_off) break;
    if (lower(request.Header("Connection")) == "close") break;
  }
  // Removal and closing happen under one lock, so the destructor never shuts down a handle that is
  // already closed and perhaps reused. The finished thread stays in workers_ until the destructor
  // joins it.
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.erase(std::remove(connections_.begin(), connections_.end(), connection),
                     connections_.end());
  net::Close(connection);
}

}  // namespace firebase_test
