/*
 * Holds the data side of a REST exchange: the request body and its read position, the response's
 * headers, body and status, and pooled JSON schema parsers. A transport pulls the body through
 * ReadBody and pushes the reply through ProcessHeader and ProcessBody, then marks the response
 * completed or failed. Separate helpers check JSON text and mask secrets in URLs and JSON, so that
 * Request::ToString can describe a request for a log. The parser pool is shared by all threads
 * under one mutex, while a borrowed parser belongs to its borrower until it is given back.
 */
#include "firebase/rest/transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "firebase/rest/transfer_json.h"

namespace firebase {
namespace rest {
namespace {

constexpr char kWhitespace[] = " \t\n\v\f\r";
constexpr char kNotAJsonObject[] = "the text is not a JSON object";

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(kWhitespace);
  // Text of nothing but whitespace has no first character to keep; without this return, substr
  // would be given npos and throw.
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

// Parsers kept per schema; more than this many idle ones are not worth their memory.
constexpr size_t kIdleParsersPerSchema = 8;

std::mutex& poolMutex() {
  static auto* mutex = new std::mutex();
  return *mutex;
}
// The idle parsers of each schema text; guarded by poolMutex().
using IdleParsers =
    std::unordered_map<std::string, std::vector<std::unique_ptr<flatbuffers::Parser>>>;
IdleParsers& idleParsers() {
  // Not deleted, like the mutex, so parsers can still be given back while static objects are being
  // destroyed.
  static auto* parsers = new IdleParsers();
  return *parsers;
}

}  // namespace

std::unique_ptr<flatbuffers::Parser> SchemaParserPool::Borrow(const char* schema) {
  {
    std::lock_guard<std::mutex> lock(poolMutex());
    // The key is a std::string made from the schema, so equal texts at different addresses share
    // parsers.
    auto& idle = idleParsers()[schema];
    if (!idle.empty()) {
      std::unique_ptr<flatbuffers::Parser> parser = std::move(idle.back());
      idle.pop_back();
      return parser;
    }
  }
  // Reached with the mutex released, so parsing a schema does not hold up other borrowers.
  flatbuffers::IDLOptions options;
  options.strict_json = true;
  // A reply may carry fields the schema does not know; they are skipped instead of failing the
  // parse.
  options.skip_unexpected_fields_in_json = true;
  auto parser = std::make_unique<flatbuffers::Parser>(options);
  if (!parser->Parse(schema)) {
    LogError("parse_status");
    // The parser's text goes through "%s" because a percent sign in it would otherwise be read as
    // a format.
    LogAssert("%s", parser->error_.c_str());
  }
  return parser;
}

void SchemaParserPool::GiveBack(const char* schema, std::unique_ptr<flatbuffers::Parser> parser) {
  if (parser == nullptr) return;
  // Drops the last borrower's output but keeps the parsed schema, which is what makes reuse
  // worthwhile.
  parser->builder_.Clear();
  std::lock_guard<std::mutex> lock(poolMutex());
  auto& idle = idleParsers()[schema];
  // Once eight are idle, the parser is not stored and is freed with its unique_ptr.
  if (idle.size() < kIdleParsersPerSchema) idle.push_back(std::move(parser));
}

bool CheckJsonObject(const std::string& json, std::string* error) {
  // A UTF-8 byte-order mark (Windows editors write one) is skipped by the parser too.
  static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
  // compare() shortens the count for texts under three bytes, so these simply do not match.
  size_t start = json.compare(0, 3, kByteOrderMark) == 0 ? 3 : 0;
  // The first character is tested here because the parser would also accept other JSON values,
  // such as an array.
  size_t first = json.find_first_not_of(" \t\r\n", start);
  if (first == std::string::npos || json[first] != '{') {
    *error = kNotAJsonObject;
    return false;
  }
  flatbuffers::Parser parser;
  flexbuffers::Builder builder;
  if (!parser.ParseFlexBuffer(json.c_str(), nullptr, &builder)) {
    *error = parser.error_;
    return false;
  }
  return true;
}

std::string LoggableParseError(const std::string& error) {
  if (error == kNotAJsonObject) return error;
  // FlatBuffers writes the place as "L: C: " where it is built with gcc's conventions and as
  // "(L, C): " where it is built for Windows.
  unsigned long line = 0, column = 0;
  int consumed = 0;
  // The test of the first character keeps sscanf from accepting leading spaces or a sign. %n is
  // not counted in its result, so `consumed` above 0 is what shows that the punctuation after the
  // column matched too.
  bool placed = !error.empty() &&
                ((std::isdigit(static_cast<unsigned char>(error[0])) &&
                  std::sscanf(error.c_str(), "%lu: %lu: %n", &line, &column, &consumed) == 2) ||
                 (error[0] == '(' &&
                  std::sscanf(error.c_str(), "(%lu, %lu): %n", &line, &column, &consumed) == 2)) &&
                consumed > 0;
  if (!placed) return "at an unknown position";
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Only the pointer is kept, so the caller's data must outlive its use by the request.
Request::Request(const char* data, size_t size) : body_(data), body_size_(size) {}

// The length ends at the first zero byte; data that may contain one needs the overload with a
// size.
void Request::set_post_fields(const char* text) { set_post_fields(text, std::strlen(text)); }

void Request::set_post_fields(const char* data, size_t size) {
  post_fields_.assign(data, size);
  // Taken after the assignment, which may move the string's storage. Reading then restarts at the
  // new body's first byte.
  body_ = post_fields_.data();
  body_size_ = post_fields_.size();
  read_position_ = 0;
}

size_t Request::ReadBody(char* buffer, size_t length, bool* abort) {
  *abort = false;
  // The position never passes the size, so the subtraction cannot wrap. A body of 100 bytes read
  // in steps of 64 gives 64, 36 and then 0, which marks the end.
  size_t count = std::min(length, body_size_ - read_position_);
  if (count > 0) std::memcpy(buffer, body_ + read_position_, count);
  read_position_ += count;
  return count;
}

std::string Request::ToString() {
  // Describing the request reads the body through ReadBody, so the position is put back afterwards
  // and a later read continues where it was.
  size_t saved = read_position_;
  read_position_ = 0;
  std::string body;
  char chunk[256];
  bool abort = false;
  for (size_t n; (n = ReadBody(chunk, sizeof(chunk), &abort)) > 0 && !abort;) body.append(chunk, n);
  read_position_ = saved;
  return MaskedUrl(url_) + "\n" + (abort ? "*** aborted ***\n" : MaskedJson(body)) + "\n";
}

// Keeps parameter names and replaces their values: in "/v1?key=abc&alt" the "abc" becomes kMasked,
// and "alt", having no value, stays.
std::string MaskedUrl(const std::string& url) {
  size_t query = url.find('?');
  if (query == std::string::npos) return url;
  // find() gives npos when there is no '#', and min() turns that into the end of the text.
  size_t end = std::min(url.find('#', query), url.size());
  std::string masked = url.substr(0, query + 1);
  for (size_t start = query + 1; start < end;) {
    size_t stop = std::min(url.find('&', start), end);
    // The '=' found may belong to a later parameter or be npos; only one before `stop` is this
    // parameter's own.
    size_t equals = url.find('=', start);
    masked += equals < stop ? url.substr(start, equals + 1 - start) + kMasked
                            : url.substr(start, stop - start);
    if (stop < end) masked += '&';
    start = stop + 1;
  }
  return masked + url.substr(end);
}

namespace {

std::string lowerCase(std::string text) {
  // tolower is undefined for negative values other than EOF, which a plain char can hold for
  // non-ASCII bytes.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Members whose values are secrets: passwords, tokens of every kind, OAuth secrets, and the
// identity provider's form ("postBody") that carries its tokens.
bool isSecretMember(const std::string& lower_name) {
  // Matches anywhere in the name, so "refreshtoken" is caught by "token". New words must be in
  // lower case, as the names are.
  for (const char* word : {"password", "token", "secret", "postbody"}) {
    if (lower_name.find(word) != std::string::npos) return true;
  }
  return false;
}

// Members whose values are URLs ("requestUri" carries the request's own URL with its API key).
bool isUrlMember(const std::string& lower_name) {
  size_t size = lower_name.size();
  // The size test comes first to keep `size - 3` from wrapping.
  return size >= 3 && (lower_name.compare(size - 3, 3, "uri") == 0 ||
                       lower_name.compare(size - 3, 3, "url") == 0);
}

// The end of the JSON string that opens at `quote` (one past its closing quote), or npos.
size_t stringEnd(const std::string& json, size_t quote) {
  for (size_t i = quote + 1; i < json.size(); ++i) {
    // Skips the escaped character, so a \" inside the string does not end it.
    if (json[i] == '\\') {
      ++i;
    } else if (json[i] == '"') {
      return i + 1;
    }
  }
  return std::string::npos;
}

}  // namespace

std::string MaskedJson(const std::string& json) {
  std::string masked;
  // Everything before `copied` is already in `masked`. Text between replacements is copied
  // unchanged, which keeps the layout of the JSON.
  size_t copied = 0;
  for (size_t quote = json.find('"'); quote != std::string::npos;) {
    size_t name_end = stringEnd(json, quote);
    if (name_end == std::string::npos) break;
    size_t value = json.find_first_not_of(" \t\r\n", name_end);
    bool is_member = value != std::string::npos && json[value] == ':';
    if (is_member) value = json.find_first_not_of(" \t\r\n", value + 1);
    if (!is_member || value == std::string::npos || json[value] != '"') {
      // Resuming right after this string, not after the value, lets the scan enter nested objects
      // and find their members.
      quote = json.find('"', name_end);
      continue;
    }
    size_t value_end = stringEnd(json, value);
    if (value_end == std::string::npos) break;
    // The 2 stands for both quotes: in {"idToken":"abc"} `quote` is 1 and `name_end` is 10, which
    // leaves the 7 characters of the name.
    std::string name = lowerCase(json.substr(quote + 1, name_end - quote - 2));
    if (isSecretMember(name)) {
      masked += json.substr(copied, value + 1 - copied) + kMasked + "\"";
      copied = value_end;
    } else if (isUrlMember(name)) {
      masked += json.substr(copied, value + 1 - copied) +
                MaskedUrl(json.substr(value + 1, value_end - value - 2)) + "\"";
      copied = value_end;
    }
    // Continues behind the value, so its text is not taken for a member name.
    quote = json.find('"', value_end);
  }
  return masked + json.substr(copied);
}

void Response::MarkCompleted() {
  header_completed_ = true;
  body_completed_ = true;
  // Without a usable Date header the local clock stands in for the server's time.
  if (server_timestamp_ <= 0) server_timestamp_ = static_cast<int64_t>(std::time(nullptr));
}

void Response::MarkFailed() {
  header_completed_ = false;
  body_completed_ = false;
}

// Takes one header line per call: a line with a colon is a header, a bare line break ends the
// headers, and other lines are tried as a status line.
bool Response::ProcessHeader(const char* line, size_t length) {
  std::string text(line, length);
  size_t colon = text.find(':');
  if (colon != std::string::npos) {
    std::string name = trimmed(text.substr(0, colon));
    // Only the first colon separates, so "Host: a:80" keeps the value "a:80".
    std::string value = trimmed(text.substr(colon + 1));
    // emplace leaves an existing entry alone, so the first of several equal names wins and only
    // that one can set the time.
    if (headers_.emplace(name, value).second && name == "Date") {
      time_t date = curl_getdate(value.c_str(), nullptr);
      // curl_getdate gives -1 for a date it cannot read; the timestamp then stays for
      // MarkCompleted to fill in.
      if (date > 0) server_timestamp_ = static_cast<int64_t>(date);
    }
  } else if (text == "\r\n") {
    header_completed_ = true;
  } else {
    // "HTTP/1.1 404 Not Found" stores 404; the version numbers are matched but discarded. A line
    // that does not fit leaves the status as it was.
    std::sscanf(text.c_str(), "HTTP/%*d.%*d %d %*s\r\n", &status_);
  }
  return true;
}

bool Response::ProcessBody(const char* data, size_t length) {
  // Compared by subtraction because adding `length` to the size could overflow. The flag must be
  // tested too: the body is emptied below, so a later small piece would otherwise fit again.
  if (body_too_large_ || length > kMaxBodyBytes - body_.size()) {
    body_too_large_ = true;
    // Swapping with an empty string releases the memory, which clear() would usually keep.
    std::string().swap(body_);
    // The curl write callback turns this into a count of 0, which makes libcurl end the transfer.
    return false;
  }
  body_.append(data, length);
  return true;
}

// Null means the header did not arrive, while an empty string means it came without a value. The
// pointer refers into headers_ and must not outlive the response.
const std::string* Response::GetHeader(const std::string& name) const {
  auto it = headers_.find(name);
  return it == headers_.end() ? nullptr : &it->second;
}

}  // namespace rest
}  // namespace firebase
