#pragma once
// Helpers shared by the container tests: a temporary folder removed with its
// contents, deterministic test bytes, and quick password checks.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/platform/test_temp_dir.h"
#include "engine/storage/password_block.h"

namespace frim::testing {

inline std::vector<uint8_t> TestBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Password checks without their deliberate delay, for the length of a test.
class QuickPasswordChecks {
 public:
  QuickPasswordChecks() : saved_(PasswordCheckMinimumTime()) {
    SetPasswordCheckMinimumTime(std::chrono::milliseconds(0));
  }
  ~QuickPasswordChecks() { SetPasswordCheckMinimumTime(saved_); }

 private:
  std::chrono::milliseconds saved_;
};

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

inline void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);  // data() may be null
    std::fclose(f);
  }
}

}  // namespace frim::testing
