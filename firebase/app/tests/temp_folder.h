// A fresh folder for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace firebase_test {

class TempFolder {
 public:
  TempFolder() {
    // Unique across processes (a random token per process) and within one (a counter).
    static const std::string process_token = std::to_string(std::random_device()());
    static int counter = 0;
    path_ = std::filesystem::path(::testing::TempDir()) /
            ("quillamore_" + process_token + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string path() const { return path_.string(); }
  std::string Write(const std::string& name, const std::string& content) const {
    std::string file = (path_ / name).string();
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace firebase_test
