#pragma once
// For tests: a fresh folder under the system's temporary folder, removed with
// everything in it when the object goes away.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace frim::testing {

class TempDir {
 public:
  // Under base when given (a memory file system makes tests that sync much
  // quick), else under the system's temporary folder.
  explicit TempDir(const std::string& base = {}) {
    const std::filesystem::path root = base.empty() ? std::filesystem::temp_directory_path()
                                                    : std::filesystem::path(base);
    std::string pattern = (root / "frim_test_XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the folder could not be made.
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace frim::testing
