/*
 * Runs the curl transport against a small HTTP server inside the test process and checks both
 * ends: what the server received and what the response object holds afterwards. A test usually
 * installs a handler that builds the reply, fills a request, calls Perform, which returns when the
 * exchange has ended, and then reads status, flags, body and log. The worker behind the transports
 * is started and stopped around each fixture test, and transports made in between share it and its
 * connections. Tests without the fixture cover time-out conversion, masking of secrets, parse
 * error texts and shutting down during a transfer.
 */
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>

#include "echo_service_generated.h"
#include "firebase/rest/transfer_json.h"
#include "firebase/rest/transport.h"
#include "firebase/semaphore.h"
#include "http_test_server.h"
#include "log_capture.h"
#include "temp_folder.h"
#include "test_socket.h"

// Declared outside the unnamed namespace on purpose: inside it the name would have internal
// linkage and would not refer to the definition in another source file.
extern const char kEchoServiceSchemaText[];

namespace {

using firebase::rest::Request;
using firebase::rest::Response;
using firebase::rest::TransportCurl;
using firebase_test::HttpTestServer;
using Reply = HttpTestServer::Reply;

// The echo schema with each table as the root in turn.
std::string SchemaRootedAt(const char* root) {
  // A copy is edited, so the shared schema text stays as it is. The 23 characters replaced are
  // exactly "root_type EchoResponse;" (9 + 1 + 12 + 1). If the schema's root line is renamed,
  // find() gives npos and replace() throws std::out_of_range.
  std::string schema = kEchoServiceSchemaText;
  schema.replace(schema.find("root_type EchoResponse;"), 23,
                 std::string("root_type ") + root + ";");
  return schema;
}

// A JSON request whose body is built from the EchoRequest table. The schema text names
// EchoResponse as its root, so this class needs the re-rooted copy.
class EchoRequest : public firebase::rest::RequestJson<firebase::test::EchoRequest,
                                                       firebase::test::EchoRequestT> {
 public:
  EchoRequest() : RequestJson(Schema().c_str()) {}
  // The function-local static is built once, on first use and thread-safely, and lives until the
  // program ends. The pointer from c_str() that the constructor hands to the base class therefore
  // stays valid.
  static const std::string& Schema() {
    static const std::string schema = SchemaRootedAt("EchoRequest");
    return schema;
  }
};

class EchoResponse : public firebase::rest::ResponseJson<firebase::test::EchoResponse,
                                                         firebase::test::EchoResponseT> {
 public:
  // The schema text already has EchoResponse as its root, so it is used unchanged.
  EchoResponse() : ResponseJson(kEchoServiceSchemaText) {}
};

// Starts the curl worker before each test and stops it afterwards. The server is a member, so it
// exists before SetUp() and is destroyed after TearDown(): no transfer can outlive the server it
// talks to.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override { firebase::rest::InitTransportCurl(); }
  void TearDown() override { firebase::rest::CleanupTransportCurl(); }

  // Each call uses a transport of its own, so whatever carries over between two calls, such as an
  // open connection, belongs to the worker. The tests read the response right after this returns.
  void Perform(Request& request, Response& response) {
    TransportCurl transport;
    transport.Perform(request, response);
  }

  HttpTestServer server_;
};

TEST_F(TransportTest, DateHeaderGivesTheServerTime) {
  server_.SetHandler([](const HttpTestServer::Received&) {
    Reply reply;
    // The server's own Date header is switched off, so the fixed one below is the only date in the
    // reply.
    reply.date_header = false;
    reply.headers = {{"Date", "Sun, 06 Nov 1994 08:49:37 GMT"}};
    return reply;
  });
  Request request;
  request.set_url(server_.Url("/dated"));
  Response response;
  Perform(request, response);
  EXPECT_EQ(response.status(), 200);
  // The date above in seconds since the start of 1970, UTC.
  EXPECT_EQ(response.server_timestamp(), 784111777);
  EXPECT_TRUE(request.completed());
  EXPECT_TRUE(response.header_completed());
  EXPECT_TRUE(response.body_completed());

  server_.SetHandler([](const HttpTestServer::Received&) {
    Reply reply;
    reply.date_header = false;
    return reply;
  });
  Response undated;
  // Without a Date header the local clock stands in. Its value cannot be known exactly, so it is
  // bracketed by readings taken before and after the exchange.
  std::time_t before = std::time(nullptr);
  Perform(request, undated);
  EXPECT_GE(undated.server_timestamp(), before);
  EXPECT_LE(undated.server_timestamp(), std::time(nullptr));
}

TEST_F(TransportTest, FirstValueWinsAndNamesAreCaseSensitive) {
  server_.SetHandler([](const HttpTestServer::Received&) {
    Reply reply;
    reply.headers = {{"X-Value", "first"}, {"X-Value", "second"}, {"x-value", "lower"}};
    return reply;
  });
  Request request;
  request.set_url(server_.Url());
  Response response;
  Perform(request, response);
  // The pointer is dereferenced in the next line, so a missing header has to end the test here.
  ASSERT_NE(response.GetHeader("X-Value"), nullptr);
  EXPECT_EQ(*response.GetHeader("X-Value"), "first");
  EXPECT_EQ(*response.GetHeader("x-value"), "lower");
  // This spelling was not among the reply's headers, and the lookup does not fold case, so there
  // is no match.
  EXPECT_EQ(response.GetHeader("X-VALUE"), nullptr);
}

TEST_F(TransportTest, MethodsHeadersAndBodies) {
  Request put;
  put.set_url(server_.Url("/put"));
  put.set_method("PUT");
  put.set_post_fields("payload");
  put.add_header("X-Token", "one");
  put.add_header("X-Token", "two");  // the first value wins
  Response put_response;
  Perform(put, put_response);

  Request get;
  get.set_url(server_.Url("/get"));
  Response get_response;
  Perform(get, get_response);

  // The server lists requests in the order they arrived; the two transfers ran one after the
  // other, so index 0 is the PUT and index 1 the GET.
  auto received = server_.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "PUT");
  EXPECT_EQ(received[0].body, "payload");
  EXPECT_EQ(received[0].Header("X-Token"), "one");
  EXPECT_EQ(received[1].method, "GET");
  // A request without post fields announces no body at all, not even one of length 0.
  EXPECT_FALSE(received[1].HasHeader("Content-Length"));
  EXPECT_EQ(received[1].body, "");
  EXPECT_FALSE(received[0].HasHeader("Accept-Encoding"));  // no content encoding is asked for
  for (const auto& request : received) {
    EXPECT_FALSE(request.HasHeader("Upgrade")) << request.method;  // HTTP/1.1, no h2c upgrade
  }
}

TEST(RequestTest, DefaultTimeOutIsFiveMinutes) { EXPECT_EQ(Request().timeout_ms(), 300000); }

TEST_F(TransportTest, HeadersAreSentInNameOrderAsNameColonValue) {
  Request request;
  request.set_url(server_.Url());
  // Added out of order on purpose (Charlie, Alpha, Bravo), so that sending them in insertion order
  // would fail the comparison below.
  request.add_header("X-Charlie", "3");
  request.add_header("X-Alpha", "one value");
  request.add_header("X-Bravo", "b");
  Response response;
  Perform(request, response);
  auto received = server_.received();
  ASSERT_EQ(received.size(), 1u);
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& header : received[0].headers) {
    // rfind() with position 0 can match only at the start, which makes this a prefix test. It
    // leaves out the headers that libcurl adds, such as Host.
    if (header.first.rfind("X-", 0) == 0) ours.push_back(header);
  }
  using Header = std::pair<std::string, std::string>;
  EXPECT_THAT(ours, ::testing::ElementsAre(Header("X-Alpha", "one value"), Header("X-Bravo", "b"),
                                           Header("X-Charlie", "3")));
}

// libcurl reads "Name:" as "remove the header Name"; an empty value is still sent, as an empty
// header, and does not remove a header libcurl would add itself.
TEST_F(TransportTest, HeaderWithAnEmptyValueIsSentEmpty) {
  Request request;
  request.set_url(server_.Url());
  request.add_header("X-Empty", "");
  // libcurl sends an Accept header of its own by default. The empty value must take its place, so
  // below the header is both present and empty.
  request.add_header("Accept", "");
  request.add_header("X-Full", "x");
  Response response;
  Perform(request, response);
  auto received = server_.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0].HasHeader("X-Empty"));
  EXPECT_EQ(received[0].Header("X-Empty"), "");
  EXPECT_TRUE(received[0].HasHeader("Accept"));
  EXPECT_EQ(received[0].Header("Accept"), "");
  EXPECT_EQ(received[0].Header("X-Full"), "x");
  EXPECT_EQ(response.status(), 200);
}

// A header value with a line break would be sent as several header lines (a language code from
// the Dart side reaches a header): the transfer is not set up and fails as such.
TEST_F(TransportTest, HeaderWithLineBreakFailsTheTransferWithoutSendingIt) {
  // Three kinds of break: a full CR LF, a lone LF, and a CR at the very end with nothing after it.
  // Each must be refused, as a receiver may accept any of them as the end of a line.
  for (const char* value : {"en\r\nX-Injected: yes", "en\nX-Injected: yes", "en\r"}) {
    firebase_test::LogCapture capture;
    Request request;
    request.set_url(server_.Url());
    request.add_header("X-Language", value);
    Response response;
    Perform(request, response);
    // Here 204 comes from the transport, not from a server. The transport error and the unset
    // completion flags tell it apart from a real "no content" reply.
    EXPECT_EQ(response.status(), 204) << value;
    EXPECT_EQ(response.transport_error(), CURLE_BAD_FUNCTION_ARGUMENT) << value;
    EXPECT_FALSE(request.completed()) << value;
    EXPECT_FALSE(response.body_completed()) << value;
    EXPECT_TRUE(capture.Contains(
        "ERROR: The value of the header X-Language has a line break; the transfer fails."))
        << value;
  }
  // Checked after all three values: not even the start of a request reached the server.
  EXPECT_TRUE(server_.received().empty());
}

TEST_F(TransportTest, EmptyPostIsSentAsAnEmptyBodyAtOnce) {
  Request request;
  request.set_url(server_.Url("/empty"));
  request.set_method("POST");
  Response response;
  Perform(request, response);
  auto received = server_.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  // The length must be stated as 0. With an unknown size the body would be sent chunked, and an
  // Expect header would make the client wait for the server's go-ahead before sending nothing.
  EXPECT_EQ(received[0].Header("Content-Length"), "0");
  EXPECT_FALSE(received[0].HasHeader("Transfer-Encoding"));
  EXPECT_FALSE(received[0].HasHeader("Expect"));
  EXPECT_EQ(response.status(), 200);
}

// Values from 1 to 0x7FFFFFFF pass unchanged, anything below becomes the five-minute default and
// anything above is cut to 0x7FFFFFFF. The upper limit is the same on every platform, though long
// has 64 bits on some, so that a time-out means the same everywhere.
TEST(CurlTimeOutTest, TimeOutsAreRangeCheckedForLibcurl) {
  struct Row {
    int64_t requested;
    long expected;
  };
  for (const Row& row : {Row{1, 1}, Row{200, 200}, Row{300000, 300000}, Row{0x7FFFFFFF, 0x7FFFFFFF},
                         // 0 and less would mean "no time-out" to libcurl
                         Row{0, 300000}, Row{-1, 300000}, Row{INT64_MIN, 300000},
                         // beyond a 32-bit long: would wrap on Windows (2^32 + 200 to 200)
                         Row{0x80000000LL, 0x7FFFFFFF}, Row{(1LL << 32) + 200, 0x7FFFFFFF},
                         Row{INT64_MAX, 0x7FFFFFFF}}) {
    EXPECT_EQ(firebase::rest::CurlTimeoutMs(row.requested), row.expected) << row.requested;
  }
}

TEST_F(TransportTest, JsonBodiesThroughTheSchema) {
  server_.SetHandler([](const HttpTestServer::Received& request) {
    Reply reply;
    // The reply quotes the request's Content-Type, so the one message checked below proves both
    // that the header was sent and that the reply was read. The member "unknown" is not in the
    // schema and must be skipped without failing the parse.
    reply.body = R"({"message": "hello )" + request.Header("Content-Type") +
                 R"(", "count": 3, "unknown": {"nested": true}})";
    // A chunked reply announces no length, so the body has to be gathered until the last chunk
    // before it can be parsed.
    reply.chunked = true;
    return reply;
  });
  EchoRequest request;
  request.set_url(server_.Url("/echo"));
  request.application_data()->name = "quill";
  request.application_data()->count = 2;
  // Turns the application data into the JSON body. It has to come after the last change to the
  // data, because the transfer sends the body made here.
  request.UpdatePostFields();
  EchoResponse response;
  Perform(request, response);
  auto received = server_.received();
  ASSERT_EQ(received.size(), 1u);
  // No method was set on the request; a JSON request is a POST by itself.
  EXPECT_EQ(received[0].method, "POST");
  // Empty strings and unset fields are left out.
  EXPECT_THAT(received[0].body, ::testing::HasSubstr(R"("name": "quill")"));
  EXPECT_THAT(received[0].body, ::testing::Not(::testing::HasSubstr("note")));
  EXPECT_EQ(response.application_data()->message, "hello application/json");
  EXPECT_EQ(response.application_data()->count, 3);
}

// Parsers of a schema are lent to one transfer after another: nothing of an earlier reply or
// request shows in a later one, also after a reply that failed to parse.
TEST_F(TransportTest, EachTransferReadsAndWritesOnlyItsOwnData) {
  // The order matters: a full reply, one that fails to parse, one without a count, and an empty
  // object. A count of 3 left over from the first would show in the third or fourth, where 0 is
  // expected.
  const char* replies[] = {R"({"message": "first", "count": 3})", R"({"count": "wrong kind"})",
                           R"({"message": "third"})", "{}"};
  struct Expected {
    std::string message;
    int count;
  } expected[] = {{"first", 3}, {"", 0}, {"third", 0}, {"", 0}};
  for (size_t i = 0; i < sizeof(replies) / sizeof(replies[0]); ++i) {
    std::string body = replies[i];
    // The handler keeps its own copy of the text, because it stays installed after this pass of
    // the loop has ended and its local string is gone.
    server_.SetHandler([body](const HttpTestServer::Received&) {
      Reply reply;
      reply.body = body;
      return reply;
    });
    EchoRequest request;
    request.set_url(server_.Url("/echo"));
    // Only the first request carries a name, so finding that text in a later body would mean that
    // the parser kept it.
    if (i == 0) request.application_data()->name = "only the first";
    request.application_data()->count = static_cast<int>(i);
    request.UpdatePostFields();
    EchoResponse response;
    Perform(request, response);
    EXPECT_EQ(response.application_data()->message, expected[i].message) << body;
    EXPECT_EQ(response.application_data()->count, expected[i].count) << body;
    std::string sent = server_.received().back().body;
    EXPECT_EQ(sent.find("only the first") != std::string::npos, i == 0) << sent;
  }
}

TEST(RequestJsonTest, TextThatIsNotUtf8IsAnErrorNotACrash) {
  firebase_test::LogCapture capture;
  EchoRequest request;
  // The byte 0xFF never occurs in UTF-8. The space after it also ends the hex escape, which would
  // otherwise take in any hex digits that follow.
  request.application_data()->name = "broken \xff text";
  request.UpdatePostFields();
  // The failed text leaves an empty body, not a partly written one.
  EXPECT_EQ(request.BodySize(), 0);
  EXPECT_TRUE(capture.Contains("ERROR: generate_status"));
}

TEST_F(TransportTest, EmptyAndNonJsonBodiesGiveEmptyDataAndStillComplete) {
  firebase_test::LogCapture capture;
  // No body, a body that is not JSON, and valid JSON with a string where the schema has a number.
  for (const char* body : {"", "<html>not json</html>", R"({"count": "three"})"}) {
    server_.SetHandler([body](const HttpTestServer::Received&) {
      Reply reply;
      reply.status = 500;
      reply.body = body;
      return reply;
    });
    Request request;
    request.set_url(server_.Url());
    EchoResponse response;
    Perform(request, response);
    // The server's status survives a body that cannot be read: the exchange itself worked, so a
    // caller can still act on the 500.
    EXPECT_EQ(response.status(), 500) << body;
    EXPECT_TRUE(response.body_completed()) << body;
    EXPECT_EQ(response.application_data()->message, "") << body;
    EXPECT_EQ(response.application_data()->count, 0) << body;
  }
  // Looked for once over all three bodies, so this does not tell which of them was logged.
  EXPECT_THAT(
      capture.lines(),
      ::testing::Contains(::testing::StartsWith("ERROR: flatbuffers::Parser::Parse() failed: ")));
}

// A reply that does not parse is logged with where it failed, never with what the server sent
// there: the parser's own message quotes the text, which may be a token.
TEST_F(TransportTest, ParseFailuresAreLoggedWithTheirPositionAlone) {
  // The positions point at the end of the offending word or string. In the first case {"message":
  // fills columns 1 to 11 and SECRET columns 12 to 17, hence column 17. In the third the string
  // opens at column 11 and its closing quote is at column 27.
  struct Case {
    const char* body;
    const char* line;
  } cases[] = {
      // a bare word where a value belongs, in the schema's parse and in the JSON check before it
      {R"({"message":SECRET-ID-TOKEN})",
       "ERROR: flatbuffers::Parser::Parse() failed: line 1, column 17"},
      {"{\n \"message\": \"a\",\n \"count\": SECRET}",
       "ERROR: flatbuffers::Parser::Parse() failed: line 3, column 16"},
      // a string where a number belongs
      {R"({"count": "SECRET-ID-TOKEN"})",
       "ERROR: flatbuffers::Parser::Parse() failed: line 1, column 27"},
      {"SECRET-ID-TOKEN",
       "ERROR: flatbuffers::Parser::Parse() failed: the text is not a JSON object"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so a line logged for an earlier body cannot satisfy this one's
    // check.
    firebase_test::LogCapture capture;
    server_.SetHandler([&c](const HttpTestServer::Received&) {
      Reply reply;
      reply.body = c.body;
      return reply;
    });
    Request request;
    request.set_url(server_.Url());
    EchoResponse response;
    Perform(request, response);
    EXPECT_THAT(capture.lines(), ::testing::Contains(std::string(c.line))) << c.body;
    // Every captured line is searched, not just the expected one, as the text could also slip out
    // through another message.
    for (const std::string& line : capture.lines()) {
      EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
    }
  }
}

// Both forms FlatBuffers writes a place in (gcc's and Windows'), and messages without one.
TEST(LoggableParseErrorTest, KeepsThePlaceAndDropsTheText) {
  // Both forms of a place come out in the same wording. "(SECRET" begins like the second form but
  // has no numbers, so it must not be echoed. The message about the JSON object quotes nothing
  // from the reply and is passed on whole.
  struct Case {
    const char* error;
    const char* logged;
  } cases[] = {
      {"1: 17: error: cannot parse value starting with: SECRET", "line 1, column 17"},
      {"(3, 16): error: expecting: , instead got: SECRET", "line 3, column 16"},
      {"the text is not a JSON object", "the text is not a JSON object"},
      {"error: SECRET", "at an unknown position"},
      {"(SECRET", "at an unknown position"},
      {"", "at an unknown position"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firebase::rest::LoggableParseError(c.error), c.logged) << c.error;
  }
}

// FlatBuffers' parser also reads schema language; a reply is JSON only, so a reply can neither
// include local files nor redefine the schema its data is read with.
TEST_F(TransportTest, ReplyBodiesAreJsonOnlyNeverSchemaLanguage) {
  firebase_test::TempFolder folder;
  std::string included = folder.path() + "/evil.fbs";
  {
    // The file really exists and holds a valid schema, so the include below cannot fail merely
    // because there is nothing to read.
    std::ofstream file(included);
    file << "table Evil { message:string; } root_type Evil;";
  }
  // The first three put schema language in front of the object, the last three put something after
  // it. Each contains an object that would parse alone, so a parser that just skipped the rest
  // would fill in a message or a name.
  const std::string bodies[] = {
      "include \"" + included + "\"; {\"message\": \"included\"}",
      R"(table Evil { message:string; } root_type Evil; {"message": "redefined"})",
      R"(namespace firebase.test; root_type EchoRequest; {"name": "rerooted"})",
      R"({"message": "first"} table Evil { message:string; })",
      R"({"message": "first"} {"message": "second"})",
      R"(  {"message": "first"} root_type EchoResponse;)",
  };
  for (const std::string& body : bodies) {
    firebase_test::LogCapture capture;
    server_.SetHandler([body](const HttpTestServer::Received&) {
      Reply reply;
      reply.body = body;
      return reply;
    });
    Request request;
    request.set_url(server_.Url());
    EchoResponse response;
    Perform(request, response);
    EXPECT_TRUE(response.body_completed()) << body;
    // The object inside the body is not used either: a rejected reply gives empty data, not the
    // part that was readable.
    EXPECT_EQ(response.application_data()->message, "") << body;
    EXPECT_THAT(
        capture.lines(),
        ::testing::Contains(::testing::StartsWith("ERROR: flatbuffers::Parser::Parse() failed: ")))
        << body;
  }
  // The schema is unchanged: a plain JSON reply still reads as before.
  server_.SetHandler([](const HttpTestServer::Received&) {
    Reply reply;
    // The line breaks around the object are accepted, so the rejections above are not caused by
    // white space.
    reply.body = "\n {\"message\": \"plain\", \"count\": 2}\n";
    return reply;
  });
  Request request;
  request.set_url(server_.Url());
  EchoResponse response;
  Perform(request, response);
  EXPECT_EQ(response.application_data()->message, "plain");
  EXPECT_EQ(response.application_data()->count, 2);
}

TEST_F(TransportTest, TimeOutEndsWith408AndBothFailed) {
  server_.SetHandler([](const HttpTestServer::Received&) {
    Reply reply;
    // The two times are far apart, 200 ms against 30 s, so a slow machine does not blur which of
    // them ended the transfer.
    reply.delay_ms = 30000;  // far beyond the time-out, but a transport without one still ends
    return reply;
  });
  Request request;
  request.set_url(server_.Url("/slow"));
  request.set_timeout_ms(200);
  EchoResponse response;
  Perform(request, response);
  // No reply had arrived by then, so the 408 is the transport's own. Unlike a refused connection,
  // a time-out leaves the completion flags unset.
  EXPECT_EQ(response.status(), 408);
  EXPECT_FALSE(request.completed());
  EXPECT_FALSE(response.header_completed());
  EXPECT_FALSE(response.body_completed());
}

// A reply whose connection ends before the body it announced is no reply: status 0, as when no
// status line arrived, so that no caller takes the fragment for an answer.
TEST_F(TransportTest, ReplyCutOffMidBodyEndsWithStatusZero) {
  server_.SetHandler([](const HttpTestServer::Received&) {
    Reply reply;
    // The count of 7 is there to be missed: reading 0 below shows that nothing of the fragment was
    // parsed into the data.
    reply.body = R"({"message": "this reply is cut off", "count": 7})";
    reply.cut_off = true;
    return reply;
  });
  firebase_test::LogCapture capture;
  firebase::LogSetLevel(firebase::kLogLevelVerbose);  // secrets stay out at every level
  Request request;
  // The query carries a marker that must not turn up in the log, not even in the message about the
  // broken transfer.
  request.set_url(server_.Url("/cut?key=secret"));
  EchoResponse response;
  Perform(request, response);
  EXPECT_EQ(response.status(), 0);
  EXPECT_EQ(response.application_data()->count, 0);
  EXPECT_THAT(capture.lines(), ::testing::Contains(::testing::HasSubstr("broke off")));
  EXPECT_THAT(capture.lines(), ::testing::Not(::testing::Contains(::testing::HasSubstr("secret"))));
}

TEST_F(TransportTest, BodyUpToTheLimitArrivesWholeAndALargerOneFailsTheExchange) {
  // The limit itself and one byte more, so that a comparison off by one fails in one of the two
  // passes.
  for (size_t size : {Response::kMaxBodyBytes, Response::kMaxBodyBytes + 1}) {
    SCOPED_TRACE(size);
    server_.SetHandler([size](const HttpTestServer::Received&) {
      Reply reply;
      reply.body = std::string(size, 'x');
      return reply;
    });
    firebase_test::LogCapture capture;
    firebase::LogSetLevel(firebase::kLogLevelVerbose);  // secrets stay out at every level
    Request request;
    request.set_url(server_.Url("/large?key=secret"));
    Response response;
    Perform(request, response);
    bool within = size <= Response::kMaxBodyBytes;
    EXPECT_EQ(response.status(), within ? 200 : 0);
    // A body over the limit is dropped as a whole; the caller does not get the first part of it.
    EXPECT_EQ(response.GetBody().size(), within ? size : 0u);
    // Status 0 is shared with other failures, such as a broken connection, so this flag is what
    // names the cause.
    EXPECT_EQ(response.body_too_large(), !within);
    std::vector<std::string> lines = capture.lines();
    bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("is larger than") != std::string::npos;
    });
    // Compared in both directions: the message must appear for the larger body and must be absent
    // for the one that fits.
    EXPECT_EQ(logged, !within);
    EXPECT_THAT(capture.lines(),
                ::testing::Not(::testing::Contains(::testing::HasSubstr("secret"))));
  }
}

TEST_F(TransportTest, RefusedConnectionCompletesWithStatusZero) {
  int port;
  {
    // Starts a server just to obtain a port. It is closed at the end of the block, so nothing
    // listens there when the request is made.
    HttpTestServer closed;
    port = closed.port();
  }
  Request request;
  request.set_url("http://127.0.0.1:" + std::to_string(port) + "/");
  Response response;
  Perform(request, response);
  EXPECT_EQ(response.status(), 0);
  // A failed connection still counts as completed, on both objects. Callers must look at the
  // status, not at these flags alone, to tell it from an answer.
  EXPECT_TRUE(response.body_completed());
  EXPECT_TRUE(request.completed());

  Request dropped;
  dropped.set_url(server_.Url());
  server_.SetHandler([](const HttpTestServer::Received&) {
    Reply reply;
    // Here the connection is accepted but ends without a reply, which gives the same status as a
    // refused one.
    reply.drop = true;
    return reply;
  });
  Response dropped_response;
  Perform(dropped, dropped_response);
  EXPECT_EQ(dropped_response.status(), 0);
}

// A peer that resets the connection while the body is being sent fails that exchange alone, and
// the worker goes on serving.
TEST_F(TransportTest, ConnectionResetDuringTheUploadFailsOnlyThatExchange) {
  namespace sockets = firebase_test::test_socket;
  int port = 0;
  sockets::Handle listener = sockets::ListenOnLoopback(&port);
  ASSERT_NE(listener, sockets::kInvalid);
  std::thread peer([listener] {
    // The wait is limited, so that join() below returns even if no connection ever comes.
    if (!sockets::WaitReadable(listener, 10000)) return;  // no connection: the exchange fails
    sockets::Handle connection = sockets::Accept(listener);
    char start[4096];
    sockets::Receive(connection, start, sizeof(start));    // the request's head
    const char kGoOn[] = "HTTP/1.1 100 Continue\r\n\r\n";  // libcurl waits for it
    sockets::Send(connection, kGoOn, sizeof(kGoOn) - 1);
    sockets::Receive(connection, start, sizeof(start));  // the body has started
    sockets::Close(connection);  // unread bytes left: the connection is reset
  });
  const std::string body((1 << 20) + 1, 'x');  // large enough for libcurl to wait for "100"
  Request request;
  request.set_url("http://127.0.0.1:" + std::to_string(port) + "/upload");
  request.set_method("POST");
  request.set_post_fields(body.data(), body.size());
  request.set_timeout_ms(30000);  // a transport that missed the reset still ends (with 408)
  Response response;
  Perform(request, response);
  // The thread uses the listening socket, so it has to end before that socket is closed.
  peer.join();
  sockets::Close(listener);
  EXPECT_EQ(response.status(), 0);
  EXPECT_TRUE(response.body_completed());

  Request next;  // the transport goes on serving
  next.set_url(server_.Url("/after"));
  Response next_response;
  Perform(next, next_response);
  EXPECT_EQ(next_response.status(), 200);
}

TEST_F(TransportTest, ManyThreadsEachGetTheirOwnAnswer) {
  server_.SetHandler([](const HttpTestServer::Received& request) {
    Reply reply;
    // The reply is the request's own path, which is unique to a thread and a pass. An answer
    // handed to the wrong caller would therefore not match.
    reply.body = request.path;
    reply.delay_ms = 20;  // overlapping transfers
    return reply;
  });
  constexpr int kThreads = 8, kEach = 10;
  std::atomic<int> right{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop changes it while the threads run. The rest is
    // taken by reference and outlives the threads, which are joined before the function ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string path = "/" + std::to_string(t) + "/" + std::to_string(i);
        Request request;
        request.set_url(server_.Url(path));
        Response response;
        TransportCurl transport;
        transport.Perform(request, response);
        // Incremented from all threads at once, hence the atomic counter. Failures are only
        // counted here; the main thread compares the total, 8 * 10 = 80.
        if (response.GetBody() == path) ++right;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(right, kThreads * kEach);
}

// Every transport is fresh, as the services make them; the connection is the worker's to keep.
TEST_F(TransportTest, FreshTransportsReuseOneKeptAliveConnection) {
  // The methods alternate between requests with and without a body, so reuse also has to survive
  // the change from one kind to the other.
  for (const char* method : {"GET", "POST", "PUT", "POST", "GET"}) {
    Request request;
    request.set_url(server_.Url("/again"));
    request.set_method(method);
    if (std::string(method) != "GET") request.set_post_fields("{}");
    Response response;
    Perform(request, response);
    EXPECT_EQ(response.status(), 200) << method;
  }
  // Five exchanges over one connection. It also shows that every reply was read to its end, as a
  // connection with unread data could not carry the next one.
  EXPECT_EQ(server_.connections_accepted(), 1);
}

// A server may close a kept-alive connection after any answer without announcing it; the next
// exchange must still succeed, on a new connection.
TEST_F(TransportTest, ServerClosingAKeptAliveConnectionStillGetsAnswers) {
  server_.SetHandler([](const HttpTestServer::Received& request) {
    Reply reply;
    // The body is echoed so that each pass can check that its own POST arrived whole and was not
    // lost with the previous connection.
    reply.body = request.body;
    reply.close = true;
    return reply;
  });
  constexpr int kExchanges = 4;
  for (int i = 0; i < kExchanges; ++i) {
    Request request;
    request.set_url(server_.Url("/closing"));
    request.set_method("POST");
    request.set_post_fields(std::to_string(i).c_str());
    Response response;
    Perform(request, response);
    EXPECT_EQ(response.status(), 200) << i;
    EXPECT_TRUE(response.body_completed()) << i;
    EXPECT_EQ(std::string(response.GetBody()), std::to_string(i));
  }
  // One new connection for each exchange. A higher count would mean that a request needed a
  // further attempt.
  EXPECT_EQ(server_.connections_accepted(), kExchanges);
}

TEST_F(TransportTest, StreamingBodyOfUnknownSizeIsSentChunked) {
  class Streamed : public Request {
   public:
    // A negative size means that the length is not known in advance, so no Content-Length can be
    // sent.
    int64_t BodySize() const override { return -1; }
    // Hands out "part." on each of three calls and then returns 0, which ends the body. The
    // transport calls it repeatedly, and min() keeps the copy within the buffer it offers.
    size_t ReadBody(char* buffer, size_t length, bool* abort) override {
      *abort = false;
      if (parts_ == 0) return 0;
      --parts_;
      size_t n = std::min<size_t>(length, 5);
      std::memcpy(buffer, "part.", n);
      return n;
    }

   private:
    int parts_ = 3;
  };
  Streamed request;
  request.set_url(server_.Url("/stream"));
  request.set_method("POST");
  // Selects reading the body piece by piece through ReadBody().
  request.set_stream_body(true);
  Response response;
  Perform(request, response);
  auto received = server_.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(received[0].body, "part.part.part.");
}

TEST_F(TransportTest, StreamingBodyOfKnownSizeIsSentWithItsLength) {
  class Streamed : public Request {
   public:
    // Must equal what ReadBody() delivers in total: three parts of five bytes. The size goes out
    // in the head, before the first part is read.
    int64_t BodySize() const override { return 15; }
    size_t ReadBody(char* buffer, size_t length, bool* abort) override {
      *abort = false;
      if (parts_ == 0) return 0;
      --parts_;
      size_t n = std::min<size_t>(length, 5);
      std::memcpy(buffer, "part.", n);
      return n;
    }

   private:
    int parts_ = 3;
  };
  Streamed request;
  request.set_url(server_.Url("/stream"));
  request.set_method("POST");
  request.set_stream_body(true);
  Response response;
  Perform(request, response);
  auto received = server_.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Header("Content-Length"), "15");
  // The known size is the only difference from the test above, and it alone switches the transfer
  // from chunked to a stated length.
  EXPECT_FALSE(received[0].HasHeader("Transfer-Encoding"));
  EXPECT_EQ(received[0].body, "part.part.part.");
}

// No transfer takes place here. Reading four bytes consumes "body"; the rendering still shows the
// whole text, and the next read returns the five bytes left, " text". A rendering that moved the
// read position would make logging a request change what is sent.
TEST_F(TransportTest, DebugRenderingKeepsTheReadPosition) {
  Request request;
  request.set_url("http://example.invalid/x");
  request.set_post_fields("body text");
  char first[4];
  bool abort;
  request.ReadBody(first, 4, &abort);
  EXPECT_EQ(request.ToString(), "http://example.invalid/x\nbody text\n");
  char rest[16];
  EXPECT_EQ(request.ReadBody(rest, sizeof(rest), &abort), 5u);
}

TEST_F(TransportTest, DebugRenderingMasksSecretsOfTheUrlAndTheBody) {
  Request request;
  // Every query value is hidden whatever its name, so the harmless x=1 goes as well, while the
  // path and the fragment stay readable.
  request.set_url(
      "https://identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=AIzaSECRET&x=1#f");
  // The password has escaped quotes, where a search for the next quote would stop too early and
  // leave the rest visible. "refresh_token" occurs both as a value, which stays, and as a member
  // name, whose value is hidden. The form text in postBody is hidden whole.
  request.set_post_fields(
      R"({"email":"a@b.c","password":"pw \"quoted\"","returnSecureToken":true,)"
      R"("idToken" : "eyJ.secret","grantType":"refresh_token","refresh_token":"r-secret",)"
      R"("postBody":"id_token=eyJ.x&access_token=ya29.secret","oauthTokenSecret":"ts"})");
  std::string rendering = request.ToString();
  EXPECT_EQ(rendering,
            "https://identitytoolkit.googleapis.com/v1/accounts:signInWithPassword"
            "?key=<hidden>&x=<hidden>#f\n"
            R"({"email":"a@b.c","password":"<hidden>","returnSecureToken":true,)"
            R"("idToken" : "<hidden>","grantType":"refresh_token","refresh_token":"<hidden>",)"
            R"("postBody":"<hidden>","oauthTokenSecret":"<hidden>"})"
            "\n");
}

TEST(MaskingTest, TextsThatAreNotWholeJsonAreMaskedAsFarAsTheyGo) {
  // The last row marks the limits of what counts as a URL member: "URL" and "curl" lose their
  // query values, "uris" keeps them.
  struct Row {
    const char* text;
    const char* masked;
  } rows[] = {
      {"", ""},
      {"plain text", "plain text"},
      {R"(["password", "token"])", R"(["password", "token"])"},  // names, not members
      {R"({"password": 12})", R"({"password": 12})"},            // only strings are secrets
      {R"({"password": "cut)", R"({"password": "cut)"},          // no end: left as it is
      {R"({"token": "a\"b", "name": "token"})", R"({"token": "<hidden>", "name": "token"})"},
      {R"({"idToken":"x"})", R"({"idToken":"<hidden>"})"},
      // A URL member keeps its address and loses its query values.
      {R"({"requestUri":"http://h/p?key=AIzaK&b=2","continueUrl":"https://h/c"})",
       R"({"requestUri":"http://h/p?key=<hidden>&b=<hidden>","continueUrl":"https://h/c"})"},
      {R"({"URL": "?x=1", "curl": "a?b=c", "uris": "a?b=c"})",
       R"({"URL": "?x=<hidden>", "curl": "a?b=<hidden>", "uris": "a?b=c"})"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(firebase::rest::MaskedJson(row.text), row.masked) << row.text;
  EXPECT_EQ(firebase::rest::MaskedUrl("http://h/p"), "http://h/p");
  // A query part without "=" has no value to hide and stays as it is.
  EXPECT_EQ(firebase::rest::MaskedUrl("http://h/p?flag&key=k"), "http://h/p?flag&key=<hidden>");
  // An empty value is masked too, so the log does not reveal that it was empty.
  EXPECT_EQ(firebase::rest::MaskedUrl("http://h/p?key="), "http://h/p?key=<hidden>");
}

// Does not use the fixture, because the shut-down is itself the step under test and has to come in
// the middle of a transfer.
TEST(TransportShutdownTest, ShuttingDownCancelsAHangingTransfer) {
  firebase::Semaphore arrived;
  HttpTestServer server([&](const HttpTestServer::Received&) {
    // Signals that the request has reached the server, so that the shut-down below meets a
    // transfer in progress and not one that has yet to start.
    arrived.Post();
    Reply reply;
    reply.delay_ms = 20000;  // a transfer that the shut-down failed to cancel ends after it
    return reply;
  });
  firebase::rest::InitTransportCurl();
  Request request;
  request.set_url(server.Url("/hang"));
  Response response;
  // Perform() blocks until the exchange ends, so it needs a thread of its own while this one shuts
  // the worker down.
  std::thread caller([&] {
    TransportCurl transport;
    transport.Perform(request, response);
  });
  EXPECT_TRUE(arrived.TimedWait(30000)) << "the transfer did not reach the server";
  firebase::rest::CleanupTransportCurl();
  // Returns soon only if the shut-down released the waiting caller. The response is read after the
  // join, when no other thread can still write to it.
  caller.join();
  EXPECT_EQ(response.status(), 204);
  EXPECT_FALSE(response.body_completed());

  // Without the worker a transfer fails at once instead of waiting forever. The log names the
  // URL without its query, which carries the API key on identity-service URLs.
  firebase_test::LogCapture capture;
  // The lowest level lets every message through, so the search for the key covers all that could
  // be logged.
  firebase::LogSetLevel(firebase::kLogLevelVerbose);
  Request late;
  late.set_url(server.Url("/late?key=SECRET-API-KEY&other=1"));
  Response late_response;
  TransportCurl transport;
  // Runs on this thread: with no worker to wait for, the call has to return by itself.
  transport.Perform(late, late_response);
  EXPECT_EQ(late_response.status(), 204);
  EXPECT_TRUE(capture.Contains("ERROR: A transfer to " + server.Url("/late") +
                               " was started without the curl transport; it fails."));
  for (const std::string& line : capture.lines()) {
    EXPECT_THAT(line, ::testing::Not(::testing::HasSubstr("SECRET-API-KEY")));
  }
}

}  // namespace
