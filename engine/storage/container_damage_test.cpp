// Damage to the page-header bytes that no checksum covers.
//
// For one page of every type, every byte of the header outside the checksum
// is changed by every mask. Afterwards either every file reads back exactly
// and check passes, or check reports the damage and some read fails: never
// a read that returns other bytes with success, never a check that passes
// while a file cannot be read.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "engine/platform/exception.h"
#include "engine/storage/container_checker.h"
#include "engine/storage/huge_file.h"
#include "engine/storage/page_file.h"
#include "engine/storage/single_file_system.h"
#include "engine/storage/storage_test_support.h"

namespace frim {
namespace {

using frim::testing::TempDir;
using frim::testing::TestBytes;
using Bytes = std::vector<uint8_t>;

struct Layout {
  const char* name;
  int32_t page_size;
  int32_t extent;
  const char* password;
};

// Every file read back, nullopt where the read failed; nullopt as a whole
// when the container does not open.
std::optional<std::map<std::string, std::optional<Bytes>>> ReadAll(const std::string& path,
                                                                   const std::string& password,
                                                                   const std::vector<std::string>& names) {
  std::unique_ptr<TFSingleFileSystem> fs;
  try {
    fs = std::make_unique<TFSingleFileSystem>(path, -1, 8, 4096, "", "", password, false, kModeReadOnly);
  } catch (const Exception&) {
    return std::nullopt;
  }
  std::map<std::string, std::optional<Bytes>> files;
  for (const std::string& name : names) {
    std::optional<Bytes> bytes;
    try {
      const int32_t h = fs->FileOpen(name, kModeReadOnly);
      if (h >= 0) {
        const int64_t size = fs->FileSeek(h, 2, 0);
        fs->FileSeek(h, 0, 0);
        Bytes read(static_cast<size_t>(size));
        if (fs->FileRead(h, read.data(), size) == size) bytes = std::move(read);
        fs->FileClose(h);
      }
    } catch (const Exception&) {
    }
    files[name] = std::move(bytes);
  }
  return files;
}

class HeaderDamageTest : public ::testing::TestWithParam<Layout> {};

TEST_P(HeaderDamageTest, EveryByteOutsideTheChecksumIsCaughtOrHarmless) {
  const Layout layout = GetParam();
  frim::testing::QuickPasswordChecks quick;
  TempDir dir;
  const std::string path = dir.File("d.edb");
  const int32_t D = layout.page_size - kPageHeaderSize;
  const int32_t M = D / 4;
  // Two files with several map pages each (so that a next-page field can
  // point into the other chain), one with one page, one in a folder.
  const std::map<std::string, Bytes> content = {
      {"a.dat", TestBytes(static_cast<size_t>(D) * (M + 5), 1)},
      {"b.dat", TestBytes(static_cast<size_t>(D) * (M + 3), 2)},
      {"c.dat", TestBytes(100, 3)},
      {"f\\d.dat", TestBytes(static_cast<size_t>(D) * 3, 4)},
  };
  std::vector<std::string> names;
  {
    TFSingleFileSystem fs(path, -1, layout.extent, layout.page_size, "", "", layout.password, false,
                          kCreateMode);
    ASSERT_TRUE(fs.ForceDirectories("f"));
    for (const auto& [name, bytes] : content) {
      const int32_t h = fs.FileOpen(name, kCreateMode);
      ASSERT_GE(h, 0);
      ASSERT_EQ(fs.FileWrite(h, bytes.data(), static_cast<int64_t>(bytes.size())),
                static_cast<int64_t>(bytes.size()));
      fs.FileClose(h);
      names.push_back(name);
    }
    // A deleted file leaves free pages that still look like map and data pages.
    const int32_t h = fs.FileOpen("gone.dat", kCreateMode);
    const Bytes gone = TestBytes(static_cast<size_t>(D) * 4, 5);
    fs.FileWrite(h, gone.data(), static_cast<int64_t>(gone.size()));
    fs.FileClose(h);
    ASSERT_TRUE(fs.FileDelete("gone.dat"));
  }
  const Bytes original = frim::testing::ReadWholeFile(path);
  ASSERT_TRUE(ContainerChecker(path, layout.password).Run().empty());

  // One page of every type, the map page one with a next page that is read.
  const size_t part = static_cast<size_t>(TFSFSHugeFile::kPartHeaderSize);
  const size_t P = static_cast<size_t>(layout.page_size);
  const size_t pages = (original.size() - part) / P;
  std::map<uint8_t, size_t> chosen;
  for (size_t p = 1; p < pages; ++p) {
    const uint8_t* header = original.data() + part + p * P;
    const uint8_t type = header[8];
    const int32_t next = static_cast<int32_t>(header[0] | header[1] << 8 | header[2] << 16 |
                                              static_cast<uint32_t>(header[3]) << 24);
    if (type < ptDirectory || type > ptFileData || chosen.count(type)) continue;
    if (type == ptFileMap && next == -1) continue;
    chosen[type] = p;
  }
  ASSERT_EQ(chosen.size(), 6u);

  std::vector<size_t> offsets = {0, 1, 2, 3, 8, 9, 10};
  for (size_t k = 11; k < kPageHeaderSize; ++k) offsets.push_back(k);
  int harmless = 0, caught = 0;
  for (const auto& [type, page] : chosen) {
    for (size_t offset : offsets) {
      // The bytes a reader looks at get every mask, the others a few: the
      // next-page field is read in map and directory chains only.
      const bool read = offset >= 8 ? offset <= 10 : (type == ptFileMap || type == ptDirectory);
      const std::vector<int> masks = !read ? std::vector<int>{0x01, 0x80, 0xFF} : [] {
        std::vector<int> all;
        for (int m = 1; m < 256; ++m) all.push_back(m);
        return all;
      }();
      for (int mask : masks) {
        Bytes damaged = original;
        damaged[part + page * P + offset] ^= static_cast<uint8_t>(mask);
        frim::testing::WriteWholeFile(path, damaged);
        SCOPED_TRACE("page " + std::to_string(page) + " (type " + std::to_string(type) + ") byte " +
                     std::to_string(offset) + " ^ " + std::to_string(mask));
        std::vector<std::string> problems;
        try {
          problems = ContainerChecker(path, layout.password).Run();
        } catch (const Exception& e) {
          problems.push_back(e.Message());
        }
        const auto files = ReadAll(path, layout.password, names);
        bool all_read = files.has_value();
        if (files) {
          for (const auto& [name, bytes] : *files) {
            if (!bytes) {
              all_read = false;
              continue;
            }
            ASSERT_TRUE(*bytes == content.at(name)) << name << " read back other bytes";
          }
        }
        ASSERT_EQ(problems.empty(), all_read) << (problems.empty() ? "check passed" : problems.front());
        ++(all_read ? harmless : caught);
      }
    }
  }
  EXPECT_GT(caught, 0);
  EXPECT_GT(harmless, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, HeaderDamageTest,
                         ::testing::Values(Layout{"compact", 544, 2, ""}, Layout{"compact_encrypted", 544, 2, "pw"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace frim
