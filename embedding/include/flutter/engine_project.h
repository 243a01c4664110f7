#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace flutter {

// What the engine is started from: the compiled Dart program's folder and the arguments of its
// entry point. The paths are formed by plain concatenation and may be relative.
class EngineProject {
 public:
  explicit EngineProject(const std::wstring& folder)
      : assets_path_(folder + L"\\flutter_assets"),
        icu_data_path_(folder + L"\\icudtl.dat"),
        aot_library_path_(folder + L"\\app.so") {}

  const std::wstring& assets_path() const { return assets_path_; }
  const std::wstring& icu_data_path() const { return icu_data_path_; }
  const std::wstring& aot_library_path() const { return aot_library_path_; }
  // Empty: the engine's default entry point.
  const std::string& dart_entrypoint() const { return dart_entrypoint_; }
  const std::vector<std::string>& dart_entrypoint_arguments() const { return arguments_; }
  void set_dart_entrypoint_arguments(std::vector<std::string> arguments) {
    arguments_ = std::move(arguments);
  }
  // Passed to the engine after the arguments; all zero.
  const std::array<int32_t, 3>& further_properties() const { return further_properties_; }

 private:
  std::wstring assets_path_;
  std::wstring icu_data_path_;
  std::wstring aot_library_path_;
  std::string dart_entrypoint_;
  std::vector<std::string> arguments_;
  std::array<int32_t, 3> further_properties_ = {0, 0, 0};
};

}  // namespace flutter
