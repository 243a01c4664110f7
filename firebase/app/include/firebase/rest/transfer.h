// Requests and responses of the REST layer. They belong to the caller and must live until
// Transport::Perform returns; the curl worker fills and completes them on its thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace firebase {
namespace rest {

class Transfer {
 public:
  virtual ~Transfer() = default;
  virtual void MarkCompleted() = 0;
  virtual void MarkFailed() = 0;
};

// What stands for a secret in debug renderings.
inline constexpr char kMasked[] = "<hidden>";

// `url` with the value of every query parameter masked: identity-service URLs carry the API key.
std::string MaskedUrl(const std::string& url);

// JSON text with the string value of every member named like a secret (a password, any token, a
// secret, an identity provider's form) masked, and the query of every member named like a URL
// ("…Uri", "…Url") masked as MaskedUrl does; the rest as it was, also when it is not JSON.
std::string MaskedJson(const std::string& json);

class Request : public Transfer {
 public:
  Request() = default;
  // A body the request does not own; `data` must outlive the request.
  Request(const char* data, size_t size);
  Request(const Request&) = delete;  // the body may point into the request itself
  Request& operator=(const Request&) = delete;

  void MarkCompleted() override { completed_ = true; }
  void MarkFailed() override { completed_ = false; }

  void set_url(const std::string& url) { url_ = url; }
  void set_method(const std::string& method) { method_ = method; }
  void set_post_fields(const char* text);
  // Copies the bytes and rewinds the body.
  void set_post_fields(const char* data, size_t size);
  // The body's size; a streaming request may answer -1 for a size not known in advance, which
  // is sent with chunked transfer encoding.
  virtual int64_t BodySize() const { return static_cast<int64_t>(body_size_); }
  // Adds a header unless one of that name is present: the first value wins.
  void add_header(const std::string& name, const std::string& value) {
    headers_.emplace(name, value);
  }
  void set_verbose(bool verbose) { verbose_ = verbose; }
  void set_timeout_ms(int64_t timeout) { timeout_ms_ = timeout; }
  void set_stream_body(bool stream) { stream_body_ = stream; }

  // Copies up to `length` bytes from the read position and advances it; never aborts.
  virtual size_t ReadBody(char* buffer, size_t length, bool* abort);

  // For debugging: the URL, a newline, the body (or "*** aborted ***\n" when it cannot be read)
  // and a newline, with secrets masked (MaskedUrl, MaskedJson); the read position stays where it
  // was.
  std::string ToString();

  const std::string& url() const { return url_; }
  const std::string& method() const { return method_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }
  bool verbose() const { return verbose_; }
  int64_t timeout_ms() const { return timeout_ms_; }
  bool stream_body() const { return stream_body_; }
  bool completed() const { return completed_; }
  const std::string& post_fields() const { return post_fields_; }

 protected:
  std::string url_;
  std::string method_ = "GET";
  std::string post_fields_;
  bool stream_body_ = false;
  std::map<std::string, std::string> headers_;
  int64_t timeout_ms_ = 300000;
  bool verbose_ = false;
  const char* body_ = nullptr;  // the post fields, or the external body
  size_t body_size_ = 0;
  size_t read_position_ = 0;
  bool completed_ = false;
};

class Response : public Transfer {
 public:
  // The most body bytes a reply may bring: far beyond any service reply (a Remote Config template
  // is at most a few megabytes), so that a broken or hostile server cannot grow memory without
  // bound.
  static constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;

  // Both completed flags set; a server time still unset becomes the local time.
  void MarkCompleted() override;
  void MarkFailed() override;

  // One header line as libcurl delivers it ("Name: value\r\n", the status line, or "\r\n").
  virtual bool ProcessHeader(const char* line, size_t length);
  // Appends a chunk to the body, kept in one string so that memory follows the body's size
  // whatever the size of its chunks; false (the transfer then fails) once the body would pass
  // kMaxBodyBytes, after which the body kept so far is dropped.
  virtual bool ProcessBody(const char* data, size_t length);
  bool body_too_large() const { return body_too_large_; }

  int status() const { return status_; }
  void set_status(int status) { status_ = status; }
  // Seconds since 1970 from the "Date" header, else the local time at completion.
  int64_t server_timestamp() const { return server_timestamp_; }
  bool header_completed() const { return header_completed_; }
  bool body_completed() const { return body_completed_; }
  int transport_error() const { return transport_error_; }
  void set_transport_error(int error) { transport_error_ = error; }
  // The value of a header by exact, case-sensitive name; null when absent.
  const std::string* GetHeader(const std::string& name) const;
  const std::map<std::string, std::string>& headers() const { return headers_; }
  // The body received so far.
  const std::string& GetBody() const { return body_; }

 protected:
  int status_ = 0;
  bool header_completed_ = false;
  bool body_completed_ = false;
  int transport_error_ = 0;
  int64_t server_timestamp_ = 0;
  std::map<std::string, std::string> headers_;
  bool body_too_large_ = false;
  std::string body_;
};

}  // namespace rest
}  // namespace firebase
