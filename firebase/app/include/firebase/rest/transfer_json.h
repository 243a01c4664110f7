// Requests and responses whose bodies are JSON read and written through a FlatBuffers text
// schema: `Fbs` is the schema's root table and `FbsT` its object form.
#pragma once

#include <flatbuffers/idl.h>

#include <memory>
#include <string>

#include "firebase/log.h"
#include "firebase/rest/transfer.h"

namespace firebase {
namespace rest {

// Parsers that have read a service schema, lent out for reuse: reading a schema's text costs far
// more than the JSON of one exchange. Schemas are told apart by their text. Any thread.
class SchemaParserPool {
 public:
  // A parser for JSON text of `schema` (strict JSON, unknown fields skipped), for the caller
  // alone. A schema that does not parse is a broken invariant ("parse_status").
  static std::unique_ptr<flatbuffers::Parser> Borrow(const char* schema);
  // Takes a parser back for the next borrower of the same schema. Only a parser whose JSON parses
  // all succeeded may come back: a failed parse can leave state behind.
  static void GiveBack(const char* schema, std::unique_ptr<flatbuffers::Parser> parser);
};

// Whether `json` may be handed to a schema's parser: true when it is exactly one well-formed JSON
// object, else false with `*error` set. FlatBuffers' parser also reads schema language (`include`
// of local files, `table`, `root_type`, ...), which text from outside must never reach. Schema
// language can only come before a JSON root, and the parser accepts nothing but the end of the text
// after one, so a text whose first character after white space (and a UTF-8 byte-order mark before
// it) opens an object is read as that object alone. The text is also read once without a schema:
// a schema's parser may hold state of a parse that failed, so text that is not JSON at all (a
// proxy's error page, a cut-off reply) is refused before it can spoil one.
bool CheckJsonObject(const std::string& json, std::string* error);

// A parse error of CheckJsonObject or ParseJsonObject in a form safe to log: where the parse
// failed ("line L, column C", read from a FlatBuffers parser message "L: C: error: ..." or, as
// FlatBuffers writes it on Windows, "(L, C): error: ..."), or
// CheckJsonObject's own refusal of a text that is not an object. The rest of a parser message can
// quote the text parsed (a token a server sent where a number belonged), so it is left out.
std::string LoggableParseError(const std::string& error);

// How ParseJsonObject ended: parsed into the parser's builder; refused by CheckJsonObject, the
// parser untouched; or failed inside the parser, which must then not be reused.
enum class JsonObjectParse { kParsed, kRefused, kFailed };

// Parses `json` into `parser`'s builder as one object of the schema's root type, once
// CheckJsonObject accepts it. `*error` is set unless it parsed.
inline JsonObjectParse ParseJsonObject(flatbuffers::Parser* parser, const std::string& json,
                                       std::string* error) {
  if (!CheckJsonObject(json, error)) return JsonObjectParse::kRefused;
  if (!parser->Parse(json.c_str())) {
    *error = parser->error_;
    return JsonObjectParse::kFailed;
  }
  return JsonObjectParse::kParsed;
}

template <typename Fbs, typename FbsT>
class RequestJson : public Request {
 public:
  // A POST with "Content-Type: application/json".
  explicit RequestJson(const char* schema)
      : schema_(schema),
        parser_(SchemaParserPool::Borrow(schema)),
        application_data_(std::make_unique<FbsT>()) {
    set_method("POST");
    add_header("Content-Type", "application/json");
  }
  ~RequestJson() override { SchemaParserPool::GiveBack(schema_, std::move(parser_)); }

  FbsT* application_data() { return application_data_.get(); }

  // Serialises the application data as the body: empty strings are left out, only present
  // fields are written. Data that cannot be written as JSON (a string that is not UTF-8, which
  // outside input can bring) is logged and leaves the body empty; the service then refuses the
  // request.
  virtual void UpdatePostFields() {
    flatbuffers::FlatBufferBuilder builder(1024);
    builder.Finish(Fbs::Pack(builder, application_data_.get()));
    std::string json;
    if (!flatbuffers::GenerateText(*parser_, builder.GetBufferPointer(), &json)) {
      LogError("generate_status");
      set_post_fields("", 0);
      return;
    }
    set_post_fields(json.c_str(), json.size());
  }

 protected:
  const char* schema_;
  std::unique_ptr<flatbuffers::Parser> parser_;
  std::unique_ptr<FbsT> application_data_;
};

template <typename Fbs, typename FbsT>
class ResponseJson : public Response {
 public:
  explicit ResponseJson(const char* schema)
      : schema_(schema),
        parser_(SchemaParserPool::Borrow(schema)),
        application_data_(std::make_unique<FbsT>()) {}
  ~ResponseJson() override { SchemaParserPool::GiveBack(schema_, std::move(parser_)); }

  // Empty (every field unset) after a failure or a body that is not JSON of the schema.
  const FbsT* application_data() const { return application_data_.get(); }
  // Whether the completed body was JSON of the schema (application_data() then holds it).
  bool body_parsed() const { return body_parsed_; }

  void MarkCompleted() override {
    application_data_ = std::make_unique<FbsT>();
    body_parsed_ = false;
    const std::string& body = GetBody();
    std::string error;
    if (!body.empty()) {
      JsonObjectParse parse = ParseJsonObject(parser_.get(), body, &error);
      if (parse == JsonObjectParse::kParsed) {
        flatbuffers::Verifier verifier(parser_->builder_.GetBufferPointer(),
                                       parser_->builder_.GetSize(), 64, 1000000);
        if (verifier.VerifyBuffer<Fbs>(nullptr)) {
          flatbuffers::GetRoot<Fbs>(parser_->builder_.GetBufferPointer())
              ->UnPackTo(application_data_.get());
          body_parsed_ = true;
        } else {
          LogError("flatbuffers::Verifier::VerifyBuffer() failed");
        }
      } else {
        // A reply's text can carry tokens, so the log names only where it failed.
        LogError("flatbuffers::Parser::Parse() failed: %s", LoggableParseError(error).c_str());
        // A parser that failed is not reused.
        if (parse == JsonObjectParse::kFailed) parser_ = SchemaParserPool::Borrow(schema_);
      }
    }
    Response::MarkCompleted();
  }

  void MarkFailed() override {
    application_data_ = std::make_unique<FbsT>();
    body_parsed_ = false;
    Response::MarkFailed();
  }

 protected:
  const char* schema_;
  std::unique_ptr<flatbuffers::Parser> parser_;
  std::unique_ptr<FbsT> application_data_;
  bool body_parsed_ = false;
};

}  // namespace rest
}  // namespace firebase
