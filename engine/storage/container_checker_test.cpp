/*
 * Builds containers through TFSingleFileSystem and checks that ContainerChecker reports nothing
 * for new, emptied and randomly modified ones, and reports something for flipped bytes, truncation
 * and unlinked pages, while a wrong password throws. PutFile and GetFile write and read whole
 * files, and Joined turns reports into one string so failures print them. Each container is
 * created or written inside its own scope, so it is closed before the checker opens the file.
 */
#include "engine/storage/container_checker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <random>

#include "engine/platform/exception.h"
#include "engine/storage/free_space.h"
#include "engine/storage/huge_file.h"
#include "engine/storage/page_file.h"
#include "engine/storage/single_file_system.h"
#include "engine/storage/storage_test_support.h"

namespace frim {
namespace {

using testing::QuickPasswordChecks;
using testing::TempDir;
using testing::TestBytes;

// Ends every line with a newline, so an empty report compares equal to "".
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// ASSERT in a void helper returns only from the helper, not from the test.
void PutFile(TFSingleFileSystem& fs, const std::string& name, const std::vector<uint8_t>& bytes) {
  const int32_t h = fs.FileOpen(name, kCreateMode);
  ASSERT_GE(h, 0) << name;
  ASSERT_EQ(fs.FileWrite(h, bytes.data(), static_cast<int64_t>(bytes.size())), static_cast<int64_t>(bytes.size()));
  fs.FileClose(h);
}

std::vector<uint8_t> GetFile(TFSingleFileSystem& fs, const std::string& name) {
  const int32_t h = fs.FileOpen(name, kModeReadWrite);
  std::vector<uint8_t> bytes;
  if (h < 0) return bytes;
  // The position returned by seeking with origin 2 sizes the buffer; a file that cannot be opened
  // gives an empty vector.
  bytes.resize(static_cast<size_t>(fs.FileSeek(h, 2, 0)));
  fs.FileSeek(h, 0, 0);
  EXPECT_EQ(fs.FileRead(h, bytes.data(), static_cast<int64_t>(bytes.size())), static_cast<int64_t>(bytes.size()));
  fs.FileClose(h);
  return bytes;
}

TEST(ContainerCheckerTest, NewAndEmptiedContainersAreConsistent) {
  TempDir dir;
  const std::string path = dir.File("c.edb");
  { TFSingleFileSystem fs(path, -1, 16, 8192, "", "", "", false, kCreateMode); }
  EXPECT_EQ(Joined(ContainerChecker(path, "").Run()), "");
  {
    TFSingleFileSystem fs(path, -1, 16, 8192, "", "", "", false, kModeReadWrite);
    PutFile(fs, "a.dat", TestBytes(100000, 1));
    ASSERT_TRUE(fs.FileDelete("a.dat"));
  }
  EXPECT_EQ(Joined(ContainerChecker(path, "").Run()), "");
}

struct Layout {
  const char* name;
  int32_t extent_pages;
  int32_t page_size;
};

class RandomOperationsTest : public ::testing::TestWithParam<Layout> {};

// Puts, removes, renames and resizes at random (fixed seed), checking the
// container and every file's contents along the way.
TEST_P(RandomOperationsTest, ContainerStaysConsistent) {
  const Layout layout = GetParam();
  TempDir dir;
  const std::string path = dir.File("r.edb");
  // The fixed seed makes each failure reproducible.
  std::mt19937 random(20240611);
  std::map<std::string, std::vector<uint8_t>> model;
  auto pick = [&]() {
    auto it = model.begin();
    std::advance(it, static_cast<long>(random() % model.size()));
    return it->first;
  };
  { TFSingleFileSystem fs(path, -1, layout.extent_pages, layout.page_size, "", "", "", false, kCreateMode); }
  int next_name = 0;
  for (int round = 0; round < 4; ++round) {
    {
      TFSingleFileSystem fs(path, -1, 8, 4096, "", "", "", false, kModeReadWrite);
      for (int op = 0; op < 60; ++op) {
        // An empty model forces a put, so pick never takes a remainder by zero.
        const int kind = model.empty() ? 0 : static_cast<int>(random() % 4);
        if (kind == 0) {
          // One name in three goes in folder dir0 to dir2, created first by ForceDirectories.
          const std::string name = (random() % 3 == 0 ? "dir" + std::to_string(random() % 3) + "\\" : "") +
                                   "f" + std::to_string(next_name++);
          std::string folder, last;
          if (SplitPath(name, folder, last)) {
            ASSERT_TRUE(fs.ForceDirectories(folder));
          }
          // One put in four may reach 300000 bytes; the rest stay under 20000.
          const size_t size = random() % 4 == 0 ? random() % 300000 : random() % 20000;
          model[name] = TestBytes(size, static_cast<uint32_t>(random()));
          PutFile(fs, name, model[name]);
        } else if (kind == 1) {
          const std::string name = pick();
          ASSERT_TRUE(fs.FileDelete(name)) << name;
          model.erase(name);
        } else if (kind == 2) {
          const std::string from = pick();
          const std::string to = "moved" + std::to_string(next_name++);
          ASSERT_TRUE(fs.FileRename(from, to)) << from;
          // The model follows the rename so later picks and the final content check use the new
          // name.
          model[to] = std::move(model[from]);
          model.erase(from);
        } else {
          const std::string name = pick();
          const int64_t size = static_cast<int64_t>(random() % 150000);
          const int32_t h = fs.FileOpen(name, kModeReadWrite);
          ASSERT_EQ(fs.FileSetSize(h, size), size);
          fs.FileClose(h);
          // Growth is modelled as zero bytes, which GetFile must read back.
          model[name].resize(static_cast<size_t>(size), 0);
        }
      }
      // Every file's contents are compared before closing; the checker runs only after the
      // container is closed.
      for (const auto& [name, bytes] : model) {
        EXPECT_TRUE(GetFile(fs, name) == bytes) << name;
      }
    }
    EXPECT_EQ(Joined(ContainerChecker(path, "").Run()), "") << "round " << round;
  }
}

// Layouts vary extent page count and page size; each name becomes the test's suffix.
INSTANTIATE_TEST_SUITE_P(Layouts, RandomOperationsTest,
                         ::testing::Values(Layout{"compact", 2, 544}, Layout{"normal", 8, 4096},
                                           Layout{"large", 16, 8192}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ContainerCheckerTest, FindsAFlippedByteInEveryPageInUse) {
  TempDir dir;
  const std::string path = dir.File("f.edb");
  {
    TFSingleFileSystem fs(path, -1, 8, 4096, "", "", "", false, kCreateMode);
    ASSERT_TRUE(fs.ForceDirectories("tables"));
    PutFile(fs, "tables\\a.dat", TestBytes(30000, 1));
    PutFile(fs, "b.dat", TestBytes(5000, 2));
  }
  const auto original = testing::ReadWholeFile(path);
  const int64_t P = 4096, part = TFSFSHugeFile::kPartHeaderSize;
  // Pages are counted from the file length after the part header, so every page past the header
  // page is damaged in turn.
  const int64_t pages = (static_cast<int64_t>(original.size()) - part) / P;
  int checked = 0;
  for (int64_t p = 1; p < pages; ++p) {  // pages in use and pages never used alike
    auto bytes = original;
    // One bit is flipped inside the page and the file rewritten; each damaged copy must give at
    // least one problem.
    bytes[static_cast<size_t>(part + p * P + 32 + 20)] ^= 0x01;
    testing::WriteWholeFile(path, bytes);
    const auto problems = ContainerChecker(path, "").Run();
    EXPECT_FALSE(problems.empty()) << "page " << p;
    ++checked;
  }
  EXPECT_GE(checked, 10);
  // The header.
  auto bytes = original;
  // A flipped header bit makes opening fail, so the whole report is the opener's one message.
  bytes[static_cast<size_t>(part + 20)] ^= 0x01;
  testing::WriteWholeFile(path, bytes);
  EXPECT_EQ(Joined(ContainerChecker(path, "").Run()),
            "TFSingleFileSystem.LoadHeader - Invalid FSFS file, header is corrupted.\n");
}

TEST(ContainerCheckerTest, TruncatedFilesGiveAClearMessage) {
  TempDir dir;
  const std::string path = dir.File("t.edb");
  {
    TFSingleFileSystem fs(path, -1, 8, 4096, "", "", "", false, kCreateMode);
    PutFile(fs, "a.dat", TestBytes(60000, 1));
  }
  const auto original = testing::ReadWholeFile(path);
  // Lengths from empty, through a partial header, to one byte short must each give a problem.
  for (size_t length : {size_t{0}, size_t{100}, size_t{300}, size_t{600}, original.size() / 2, original.size() - 1}) {
    testing::WriteWholeFile(path, std::vector<uint8_t>(original.begin(), original.begin() + static_cast<long>(length)));
    const auto problems = ContainerChecker(path, "").Run();
    EXPECT_FALSE(problems.empty()) << length;
  }
  // Removing exactly the last page must give the length problem.
  testing::WriteWholeFile(path, std::vector<uint8_t>(original.begin(), original.end() - 4096));
  EXPECT_NE(Joined(ContainerChecker(path, "").Run()).find("the file is shorter than its header says"),
            std::string::npos);
}

TEST(ContainerCheckerTest, ReportsPagesWithoutOwner) {
  TempDir dir;
  const std::string path = dir.File("o.edb");
  {
    TFSingleFileSystem fs(path, -1, 8, 4096, "", "", "", false, kCreateMode);
    PutFile(fs, "a.dat", TestBytes(10000, 1));
    TIntegerArray leaked;
    // Pages are taken from the free-space maps and linked to nothing, as a killed writer leaves
    // them.
    ASSERT_TRUE(fs.FreeSpace().GetPages(2, 1, false, leaked));
  }
  // Pages taken and never linked (what a killed writer leaves) are no damage:
  // one note for the run, and the next writer reclaims them.
  ContainerChecker checker(path, "");
  EXPECT_EQ(Joined(checker.Run()), "");
  ASSERT_EQ(checker.Notes().size(), 1u) << Joined(checker.Notes());
  EXPECT_NE(checker.Notes()[0].find(" are marked in use but belong to nothing (reclaimable)"), std::string::npos)
      << checker.Notes()[0];
  {
    TFSingleFileSystem fs(path, -1, 8, 4096, "", "", "", false, kModeReadWrite);
    // A later write reclaims the run, so the second check has no notes.
    PutFile(fs, "b.dat", TestBytes(100, 2));
  }
  ContainerChecker again(path, "");
  EXPECT_EQ(Joined(again.Run()), "");
  EXPECT_TRUE(again.Notes().empty()) << Joined(again.Notes());
}

TEST(ContainerCheckerTest, CutOffFileIsOneProblemNotOnePerMissingPage) {
  TempDir dir;
  const std::string path = dir.File("t.edb");
  {
    TFSingleFileSystem fs(path, -1, 16, 8192, "", "", "", false, kCreateMode);
    PutFile(fs, "a.dat", TestBytes(3000000, 1));
  }
  // Cutting a 3000000-byte file to 100000 bytes loses most of its data pages.
  ASSERT_EQ(::truncate(path.c_str(), 100000), 0);
  const std::vector<std::string> problems = ContainerChecker(path, "").Run();
  const std::string report = Joined(problems);
  EXPECT_NE(report.find("the file is shorter than its header says"), std::string::npos) << report;
  // No line containing "belong" means no shared-page or ownerless-page report for the pages that
  // are missing.
  EXPECT_EQ(report.find("belong"), std::string::npos) << report;
  EXPECT_LT(problems.size(), 10u) << report;
}

TEST(ContainerCheckerTest, EncryptedContainersNeedTheirPassword) {
  QuickPasswordChecks quick;
  TempDir dir;
  const std::string path = dir.File("e.edb");
  {
    TFSingleFileSystem fs(path, -1, 16, 8192, "", "", "pw", false, kCreateMode);
    PutFile(fs, "a.dat", TestBytes(20000, 1));
  }
  EXPECT_EQ(Joined(ContainerChecker(path, "pw").Run()), "");
  // A wrong password throws rather than producing a report.
  EXPECT_THROW(ContainerChecker(path, "nope").Run(), Exception);
}

}  // namespace
}  // namespace frim
