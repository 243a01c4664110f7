// The local application data folder that the code under test uses, for one test.
// Simulated desktop (Linux): a fresh temporary folder, named through QUILLAMORE_LOCALAPPDATA.
// Windows (the lane's own Wine prefix, made for the run): the user's real folder, which cannot be
// redirected; the test works in the fixed "firebase-heartbeat" folder, which is cleared before and
// removed after, and in subfolders named by UniqueName(), which are removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "firebase/app_data_dir.h"
#include "quillamore_desktop.h"
#include "temp_folder.h"

namespace firebase_test {

class LocalAppData {
 public:
  LocalAppData() {
    if (DesktopIsSimulated()) {
      DesktopSetEnvironment("QUILLAMORE_LOCALAPPDATA", folder_.path().c_str());
      path_ = folder_.path();
    } else {
      const std::string probe = "quillamore-probe";
      std::string error;
      std::string probed = firebase::AppDataDir(probe.c_str(), false, &error);
      EXPECT_FALSE(probed.empty()) << error;
      path_ = probed.substr(0, probed.size() - probe.size() - 1);
      Remove("firebase-heartbeat");
      owned_.push_back("firebase-heartbeat");
    }
  }
  ~LocalAppData() {
    for (const std::string& name : owned_) Remove(name);
  }
  LocalAppData(const LocalAppData&) = delete;
  LocalAppData& operator=(const LocalAppData&) = delete;

  const std::string& path() const { return path_; }

  // A subfolder name that no other test uses; removed with this object.
  std::string UniqueName() {
    std::string name =
        "quillamore-test-" + std::filesystem::path(folder_.path()).filename().string();
    owned_.push_back(name);
    return name;
  }

 private:
  void Remove(const std::string& name) const {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(path_ + "/" + name), ignored);
  }

  TempFolder folder_;  // unique; on Windows only its name is used
  std::string path_;
  std::vector<std::string> owned_;
};

}  // namespace firebase_test
