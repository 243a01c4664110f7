// The local Remote Config service as a program, for black-box tests and the demo.
//
// Prints "PORT <n>" on its first line, then reads one JSON command per line on standard input and
// answers each with one line:
//   {"status": 200, "state": "UPDATE", "entries": {...}, "body": "...", "delay_ms": 0,
//    "hang": false, "drop": false}          sets the behaviour (members left out take their
//                                           defaults) and answers "ok"
//   {"requests": true}                      answers a JSON array of the requests received, each
//                                           {"method", "path", "body", "headers": {name: value}}
//   {"hold": true}                          holds every fetch from now on: read, recorded, not
//                                           answered until released (at most 60 s); answers "ok"
//   {"release": true}                       stops holding and answers the held fetches as the
//                                           behaviour says; answers "ok"
//   {"held": N, "wait_ms": 15000}           answers "ok" once N fetches are held at once, or an
//                                           error when wait_ms (default 15000) pass first
// It ends when standard input ends.
#include <chrono>
#include <iostream>
#include <string>

#include "firebase/variant.h"
#include "firebase/variant_util.h"
#include "remote_config_service.h"

namespace {

using firebase::Variant;
using quillamore_tools::LocalRemoteConfigService;

const Variant* member(const Variant& map, const char* name) {
  auto it = map.map().find(Variant(name));
  return it == map.map().end() ? nullptr : &it->second;
}

std::string answer(LocalRemoteConfigService& service, const std::string& line) {
  Variant command = firebase::JsonToVariant(line.c_str());
  if (!command.is_map()) return "error: not a JSON object";
  if (const Variant* requests = member(command, "requests")) {
    (void)requests;
    std::vector<Variant> list;
    for (const auto& request : service.requests()) {
      std::map<Variant, Variant> headers;
      for (const auto& [name, value] : request.headers) headers[Variant(name)] = Variant(value);
      list.push_back(
          Variant(std::map<Variant, Variant>{{Variant("method"), Variant(request.method)},
                                             {Variant("path"), Variant(request.path)},
                                             {Variant("body"), Variant(request.body)},
                                             {Variant("headers"), Variant(headers)}}));
    }
    return firebase::VariantToJson(Variant(list));
  }
  if (member(command, "hold")) {
    service.Hold();
    return "ok";
  }
  if (member(command, "release")) {
    service.Release();
    return "ok";
  }
  if (const Variant* held = member(command, "held")) {
    if (!held->is_int64()) return "error: \"held\" is not a number";
    int64_t wait_ms = 15000;
    if (const Variant* v = member(command, "wait_ms"); v && v->is_int64())
      wait_ms = v->int64_value();
    int count = static_cast<int>(held->int64_value());
    if (service.WaitUntilHeld(count, std::chrono::milliseconds(wait_ms))) return "ok";
    return "error: " + std::to_string(service.held()) + " of " + std::to_string(count) +
           " fetches held after " + std::to_string(wait_ms) + " ms";
  }
  LocalRemoteConfigService::Behaviour behaviour;
  if (const Variant* v = member(command, "status"); v && v->is_int64()) {
    behaviour.status = static_cast<int>(v->int64_value());
  }
  if (const Variant* v = member(command, "state"); v && v->is_string()) {
    behaviour.state = v->string_value();
  }
  if (const Variant* v = member(command, "entries")) {
    behaviour.entries_json = v->is_null() ? "" : firebase::VariantToJson(*v);
  }
  if (const Variant* v = member(command, "body"); v && v->is_string()) {
    behaviour.body = v->string_value();
  }
  if (const Variant* v = member(command, "delay_ms"); v && v->is_int64()) {
    behaviour.delay_ms = static_cast<int>(v->int64_value());
  }
  if (const Variant* v = member(command, "hang"); v && v->is_bool())
    behaviour.hang = v->bool_value();
  if (const Variant* v = member(command, "drop"); v && v->is_bool())
    behaviour.drop = v->bool_value();
  service.Set(behaviour);
  return "ok";
}

}  // namespace

int main() {
  LocalRemoteConfigService service;
  std::cout << "PORT " << service.port() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << answer(service, line) << std::endl;
  }
  return 0;
}
