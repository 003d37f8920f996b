#ifndef TSUMMARY_SUMMARY_TEST_DIRECTORY_H_
#define TSUMMARY_SUMMARY_TEST_DIRECTORY_H_

// For tests: a fresh directory under $TMPDIR (or /tmp), removed with
// everything in it when it goes.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tsummary {

class TestDirectory {
 public:
  explicit TestDirectory(std::string_view prefix) {
    const char* parent = std::getenv("TMPDIR");
    path_ = parent != nullptr && *parent != '\0' ? parent : "/tmp";
    path_.append("/").append(prefix).append("-XXXXXX");
    if (::mkdtemp(path_.data()) == nullptr) {
      throw std::runtime_error("cannot make a directory like " + path_);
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
