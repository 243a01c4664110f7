// What an engine is started from: the compiled Dart program, its assets and ICU data, the entry
// point with its arguments, and the engine's settings.
#ifndef FLUTTER_WRAPPER_DART_PROJECT_H_
#define FLUTTER_WRAPPER_DART_PROJECT_H_

#include <string>
#include <vector>

namespace flutter {

// Which graphics adapter the engine renders with.
enum class GpuPreference {
  NoPreference,
  LowPowerPreference,
};

// Whether the Dart program runs on the platform thread or on a thread of its own.
enum class UIThreadPolicy {
  Default,
  RunOnPlatformThread,
  RunOnSeparateThread,
};

class DartProject {
 public:
  // The three files of a project folder: folder\flutter_assets, folder\icudtl.dat and
  // folder\app.so. The paths may be relative (to the executable's folder).
  explicit DartProject(const std::wstring& path) {
    assets_path_ = path + L"\\flutter_assets";
    icu_data_path_ = path + L"\\icudtl.dat";
    aot_library_path_ = path + L"\\app.so";
  }

  explicit DartProject(const std::wstring& assets_path, const std::wstring& icu_data_path,
                       const std::wstring& aot_library_path)
      : assets_path_(assets_path),
        icu_data_path_(icu_data_path),
        aot_library_path_(aot_library_path) {}

  ~DartProject() = default;

  // The Dart entry point; an empty name keeps the one set (main, unless set).
  void set_dart_entrypoint(const std::string& entrypoint) {
    if (entrypoint.empty()) return;
    dart_entrypoint_ = entrypoint;
  }
  const std::string& dart_entrypoint() const { return dart_entrypoint_; }

  void set_dart_entrypoint_arguments(std::vector<std::string> arguments) {
    dart_entrypoint_arguments_ = std::move(arguments);
  }
  const std::vector<std::string>& dart_entrypoint_arguments() const {
    return dart_entrypoint_arguments_;
  }

  void set_gpu_preference(GpuPreference gpu_preference) { gpu_preference_ = gpu_preference; }
  GpuPreference gpu_preference() const { return gpu_preference_; }

  void set_ui_thread_policy(UIThreadPolicy policy) { ui_thread_policy_ = policy; }
  UIThreadPolicy ui_thread_policy() const { return ui_thread_policy_; }

 private:
  // The engine reads the paths.
  friend class FlutterEngine;

  const std::wstring& assets_path() const { return assets_path_; }
  const std::wstring& icu_data_path() const { return icu_data_path_; }
  const std::wstring& aot_library_path() const { return aot_library_path_; }

  std::wstring assets_path_;
  std::wstring icu_data_path_;
  std::wstring aot_library_path_;
  std::string dart_entrypoint_;
  std::vector<std::string> dart_entrypoint_arguments_;
  GpuPreference gpu_preference_ = GpuPreference::NoPreference;
  UIThreadPolicy ui_thread_policy_ = UIThreadPolicy::Default;
};

}  // namespace flutter

#endif  // FLUTTER_WRAPPER_DART_PROJECT_H_
