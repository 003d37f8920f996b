#ifndef TSUMMARY_SUMMARY_TEST_DIRECTORY_H_
#define TSUMMARY_SUMMARY_TEST_DIRECTORY_H_

// For tests: a fresh directory in the system's place for temporary files
// ($TMPDIR, or /tmp, on POSIX systems), removed with everything in it when
// it goes.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tsummary {

class TestDirectory {
 public:
  explicit TestDirectory(std::string_view prefix) {
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    std::random_device random;
    // create_directory makes it only where nothing is, so the name is ours.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::filesystem::path candidate =
          parent / (std::string(prefix) + "-" + std::to_string(random()));
      if (std::filesystem::create_directory(candidate)) path_ = candidate.string();
    }
    if (path_.empty()) {
      throw std::runtime_error("cannot make a directory in " + parent.string());
    }
  }
  TestDirectory(TestDirectory&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TestDirectory& operator=(TestDirectory&& other) noexcept {
    if (this != &other) {
      remove();
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }
  ~TestDirectory() { remove(); }

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const {
    return path_ + "/" + std::string(name);
  }

 private:
  void remove() {
    if (path_.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
    EXPECT_FALSE(error) << path_ << ": " << error.message();
  }

  std::string path_;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_TEST_DIRECTORY_H_
