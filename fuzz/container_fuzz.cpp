// libFuzzer target for the single-file container loader.
//
// The input is a whole container file. Opening it, reading every file and
// checking it must never crash, and a container that check passes must read
// back whole: every file's read returns all of its bytes.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/storage/container_checker.h"
#include "engine/storage/password_block.h"
#include "engine/storage/single_file_system.h"

namespace {

// Reads every file reachable from the root; false when one cannot be read whole.
bool ReadEverything(frim::TFSingleFileSystem& fs) {
  bool whole = true;
  std::vector<std::pair<int32_t, std::string>> folders = {{frim::kRootFolder, ""}};
  std::set<int32_t> seen;
  std::vector<uint8_t> buffer;
  while (!folders.empty()) {
    const auto [folder, prefix] = folders.back();
    folders.pop_back();
    for (int32_t index : fs.Directory().ItemsInFolder(folder)) {
      if (!seen.insert(index).second) continue;
      const frim::TDirItem& item = fs.Directory().ReadItem(index);
      const std::string name = prefix + item.Name;
      if (item.IsFolder) {
        folders.emplace_back(index, name + "\\");
        continue;
      }
      if (item.Size < 0 || item.Size > (16 << 20)) {
        whole = false;
        continue;
      }
      buffer.resize(static_cast<size_t>(item.Size));
      try {
        const int32_t h = fs.FileOpen(name, frim::kModeReadOnly);
        if (h < 0 || fs.FileRead(h, buffer.data(), item.Size) != item.Size) whole = false;
        if (h >= 0) fs.FileClose(h);
      } catch (const frim::Exception&) {
        whole = false;
      }
    }
  }
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    frim::SetPasswordCheckMinimumTime(std::chrono::milliseconds(0));
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/container_fuzz_" + std::to_string(::getpid()) + ".edb";
  }();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  bool checked_ok = false;
  try {
    frim::ContainerChecker checker(path, "fuzz");
    checked_ok = checker.Run().empty();
  } catch (const frim::Exception&) {
  }
  bool all_read = false;
  try {
    frim::TFSingleFileSystem fs(path, -1, 8, 4096, "", "", "fuzz", false, frim::kModeReadOnly);
    all_read = ReadEverything(fs);
  } catch (const frim::Exception&) {
  }
  // check ok means every file reads.
  if (checked_ok && !all_read) std::abort();
  return 0;
}
