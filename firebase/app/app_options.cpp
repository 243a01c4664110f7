// Options from the Google services configuration file, read through its FlatBuffers schema.
#include <flatbuffers/idl.h>

#include <filesystem>
#include <fstream>

#include "firebase/app.h"
#include "firebase/rest/transfer_json.h"
#include "google_services_generated.h"
#include "internal/app_registry.h"

extern const char kGoogleServicesSchemaText[];

namespace firebase {
namespace {

constexpr size_t kMaxConfigFileSize = 512000;
// Tried in this order; the first that loads wins.
constexpr const char* kConfigFiles[] = {"google-services-desktop.json", "google-services.json"};

// FlatBuffers returns null for an absent string.
std::string textOf(const flatbuffers::String* text) { return text ? text->str() : std::string(); }

// The whole file, when it exists and holds at most kMaxConfigFileSize bytes.
bool readConfigFile(const std::string& path, std::string* content) {
  // The path is UTF-8; u8path keeps non-ASCII folders working on Windows.
  std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
  if (!file) return false;
  file.seekg(0, std::ios::end);
  std::streamoff size = file.tellg();
  // tellg() gives -1 on failure, which must be caught before the cast to an unsigned size.
  if (size < 0 || static_cast<size_t>(size) > kMaxConfigFileSize) return false;
  file.seekg(0, std::ios::beg);
  content->assign(static_cast<size_t>(size), '\0');
  return static_cast<bool>(file.read(content->data(), size));
}

}  // namespace

bool AppOptions::LoadFromJsonConfig(const char* config) {
  auto refuse = [](const char* reason) {
    LogError(
        "Failed to parse Firebase config: %s. Check the config string passed to "
        "App::CreateFromJsonConfig()",
        reason);
    return false;
  };
  if (config == nullptr) return refuse("no config");
  // A text that is not one JSON object is refused before the schema is read: reading the schema
  // costs far more than the text.
  std::string error;
  if (!rest::CheckJsonObject(config, &error)) return refuse(error.c_str());
  flatbuffers::IDLOptions parser_options;
  parser_options.skip_unexpected_fields_in_json = true;
  flatbuffers::Parser parser(parser_options);
  if (!parser.Parse(kGoogleServicesSchemaText, nullptr, "google_services.fbs")) {
    LogError("parse_schema_ok");
    LogAssert("Failed to load Firebase resource schema: %s.", parser.error_.c_str());
    return false;
  }
  if (!parser.Parse(config)) return refuse(parser.error_.c_str());
  const uint8_t* buffer = parser.builder_.GetBufferPointer();
  size_t size = parser.builder_.GetSize();
  flatbuffers::Verifier verifier(buffer, size, 64, 1000000);
  bool root_ok = size >= 5 && flatbuffers::ReadScalar<flatbuffers::uoffset_t>(buffer) > 0 &&
                 flatbuffers::ReadScalar<flatbuffers::uoffset_t>(buffer) < size;
  if (!root_ok || !fbs::VerifyGoogleServicesBuffer(verifier)) {
    LogError(
        "Failed to parse Firebase config: integrity check failed. Check the config string "
        "passed to App::CreateFromJsonConfig()");
    return false;
  }
  const fbs::GoogleServices* services = fbs::GetGoogleServices(buffer);

  AppOptions loaded = *this;
  const fbs::ProjectInfo* project = services->project_info();
  if (project == nullptr) {
    LogError("'project_info' not found in Firebase config.");
    return false;
  }
  if (project->firebase_url()) loaded.database_url = project->firebase_url()->str();
  if (project->project_number()) loaded.messaging_sender_id = project->project_number()->str();
  if (project->storage_bucket()) loaded.storage_bucket = project->storage_bucket()->str();
  if (project->project_id()) loaded.project_id = project->project_id()->str();

  const fbs::Client* chosen = nullptr;
  if (services->client() != nullptr) {
    for (const fbs::Client* client : *services->client()) {
      if (client->client_info() && client->client_info()->android_client_info() &&
          client->client_info()->android_client_info()->package_name()) {
        chosen = client;
        break;
      }
    }
  }
  if (chosen == nullptr) {
    LogError("'client' data (oauth client ID, API key etc.) not found in Firebase config.");
    return false;
  }
  loaded.package_name = textOf(chosen->client_info()->android_client_info()->package_name());
  if (chosen->api_key() != nullptr) {
    for (const fbs::ApiKey* key : *chosen->api_key()) {
      if (key->current_key()) {
        loaded.api_key = key->current_key()->str();
        break;
      }
    }
  }
  if (chosen->client_info()->mobilesdk_app_id()) {
    loaded.app_id = chosen->client_info()->mobilesdk_app_id()->str();
  }
  if (chosen->services() && chosen->services()->analytics_service() &&
      chosen->services()->analytics_service()->analytics_property() &&
      chosen->services()->analytics_service()->analytics_property()->tracking_id()) {
    loaded.ga_tracking_id =
        chosen->services()->analytics_service()->analytics_property()->tracking_id()->str();
  }

  const std::pair<const char*, const std::string*> required[] = {
      {"Database URL", &loaded.database_url},
      {"Storage bucket", &loaded.storage_bucket},
      {"Project ID", &loaded.project_id},
      {"API key", &loaded.api_key},
      {"App ID", &loaded.app_id}};
  for (const auto& [what, value] : required) {
    if (value->empty()) LogWarning("%s not set in the Firebase config.", what);
  }
  *this = loaded;
  return true;
}

bool AppOptions::LoadDefault() {
  std::string prefix = app_registry::DefaultConfigPath();
  std::string tried;
  for (const char* name : kConfigFiles) {
    std::string path = prefix + name;
    std::string content;
    // A malformed first file leaves the options untouched, so the second starts from the same
    // values.
    if (readConfigFile(path, &content) && LoadFromJsonConfig(content.c_str())) return true;
    // Collects both paths for the error message, for example "cfg/google-services-desktop.json,
    // cfg/google-services.json".
    tried += (tried.empty() ? "" : ", ") + path;
  }
  LogError("Unable to load Firebase app options ([%s] are missing or malformed)", tried.c_str());
  return false;
}

// Fills only the three required fields, and only where empty. With just an API key set, the app
// and project IDs come from the default file, the key stays, and an empty database URL stays
// empty.
bool AppOptions::PopulateRequiredWithDefaults() {
  if (api_key.empty() || app_id.empty() || project_id.empty()) {
    AppOptions defaults;
    if (!defaults.LoadDefault()) {
      // No return is needed: at least one field is still empty, so the check below refuses.
      LogError("Failed to load default options when attempting to populate missing fields");
    } else {
      if (api_key.empty()) api_key = defaults.api_key;
      if (app_id.empty()) app_id = defaults.app_id;
      if (project_id.empty()) project_id = defaults.project_id;
    }
  }
  if (api_key.empty() || app_id.empty() || project_id.empty()) {
    LogError("App ID, API key, and Project ID must be specified in App options.");
    return false;
  }
  return true;
}

}  // namespace firebase
