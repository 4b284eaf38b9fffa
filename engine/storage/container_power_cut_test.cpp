// Power cuts at every point of a container's life.
//
// A workload of file operations with several commits runs with the platform's
// change recorder on: every write, resize, sync and deletion of the container
// and its journal is kept in order. For many cut points the files are then
// rebuilt as a disk could hold them after losing power there: what a sync
// made durable, plus a random subset of the later writes, applied in a random
// order. Opened for writing (which rolls back a hot journal), every such
// container must pass check and hold exactly the files of the last commit
// before the cut, or of the commit the cut fell into once its data was
// durable; never a mixture. A seed makes every failure reproducible.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "engine/platform/exception.h"
#include "engine/platform/file.h"
#include "engine/storage/container_checker.h"
#include "engine/storage/power_cut_support.h"
#include "engine/storage/single_file_system.h"
#include "engine/storage/storage_test_support.h"

namespace frim {
namespace {

using frim::testing::DiskAfterCut;
using frim::testing::TempDir;
using frim::testing::TestBytes;
using Bytes = std::vector<uint8_t>;
using Files = std::map<std::string, Bytes>;

using frim::testing::MemoryFolder;
using frim::testing::RecordFileChanges;

Files ReadAll(TFSingleFileSystem& fs) {
  Files files;
  for (int32_t i = 0; i < fs.Directory().ItemCount(); ++i) {
    const TDirItem& item = fs.Directory().ReadItem(i);
    if (item.IsDeleted || item.IsFolder) continue;
    const int32_t h = fs.FileOpen(item.Name, kModeReadOnly);
    Bytes bytes(static_cast<size_t>(item.Size));
    EXPECT_EQ(fs.FileRead(h, bytes.data(), item.Size), item.Size) << item.Name;
    fs.FileClose(h);
    files[item.Name] = std::move(bytes);
  }
  return files;
}

// One workload: random file operations, a commit every few of them.
struct Recording {
  std::vector<FileChange> changes;
  std::vector<size_t> commits;  // changes recorded when each commit returned
  std::vector<Files> states;    // the files of each commit
};

Recording RunWorkload(const std::string& path, uint32_t seed, int32_t page_size, int32_t extent,
                      const std::string& password) {
  Recording r;
  RecordFileChanges recording(r.changes);
  std::mt19937 random(seed);
  {
    TFSingleFileSystem fs(path, -1, extent, page_size, "", "", password, false, kCreateMode);
    fs.Flush();
    r.commits.push_back(r.changes.size());
    r.states.push_back(ReadAll(fs));
    std::vector<std::string> names;
    for (int commit = 0; commit < 8; ++commit) {
      const int ops = 1 + static_cast<int>(random() % 4);
      for (int op = 0; op < ops; ++op) {
        const uint32_t pick = random() % 10;
        if (names.empty() || pick < 3) {
          const std::string name = "f" + std::to_string(random() % 1000) + ".dat";
          const Bytes bytes = TestBytes(random() % 40000, random());
          const int32_t h = fs.FileOpen(name, kCreateMode);
          fs.FileWrite(h, bytes.data(), static_cast<int64_t>(bytes.size()));
          fs.FileClose(h);
          if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
          continue;
        }
        const std::string name = names[random() % names.size()];
        const int32_t h = fs.FileOpen(name, kModeReadWrite);
        const int64_t size = fs.FileSeek(h, 2, 0);
        if (pick < 7) {  // overwrite or append somewhere
          const Bytes bytes = TestBytes(1 + random() % 12000, random());
          fs.FileSeek(h, 0, size == 0 ? 0 : static_cast<int64_t>(random() % (size + 1)));
          fs.FileWrite(h, bytes.data(), static_cast<int64_t>(bytes.size()));
          fs.FileClose(h);
        } else if (pick < 8) {  // shrink or grow
          fs.FileSetSize(h, static_cast<int64_t>(random() % (size + 9000)));
          fs.FileClose(h);
        } else if (pick < 9) {
          fs.FileClose(h);
          fs.FileDelete(name);
          names.erase(std::find(names.begin(), names.end(), name));
        } else {
          fs.FileClose(h);
          const std::string to = "r" + std::to_string(random() % 1000) + ".dat";
          if (fs.FileRename(name, to)) {
            names.erase(std::find(names.begin(), names.end(), name));
            names.push_back(to);
          }
        }
      }
      fs.Flush();
      r.commits.push_back(r.changes.size());
      r.states.push_back(ReadAll(fs));
    }
    recording.Stop();
  }
  return r;
}

struct Workload {
  const char* name;
  int32_t page_size;
  int32_t extent;
  const char* password;
  uint32_t seed;
};

class PowerCutTest : public ::testing::TestWithParam<Workload> {};

TEST_P(PowerCutTest, EveryCutLeavesTheLastCommit) {
  const Workload w = GetParam();
  frim::testing::QuickPasswordChecks quick;
  TempDir dir(MemoryFolder());
  const std::string path = dir.File("db.edb");
  const Recording r = RunWorkload(path, w.seed, w.page_size, w.extent, w.password);
  ASSERT_GE(r.commits.size(), 5u);

  // Cut points: right after every sync with nothing later kept, and random
  // points between with a random subset kept.
  std::mt19937 random(w.seed * 7919u + 1);
  std::vector<std::pair<size_t, int>> cuts;  // changes issued, keep rule (-1 none, 0 some, 1 all)
  for (size_t i = r.commits.front(); i < r.changes.size(); ++i) {
    if (r.changes[i].kind == FileChange::kSync) cuts.emplace_back(i + 1, -1);
  }
  for (int k = 0; k < 700; ++k) {
    const size_t at = r.commits.front() + random() % (r.changes.size() - r.commits.front() + 1);
    cuts.emplace_back(at, k % 10 == 0 ? 1 : 0);
  }
  int rolled_back = 0;
  for (const auto& [count, keep] : cuts) {
    const uint32_t cut_seed = static_cast<uint32_t>(random());
    std::mt19937 cut_random(cut_seed);
    SCOPED_TRACE("seed " + std::to_string(w.seed) + ", cut after " + std::to_string(count) + " of " +
                 std::to_string(r.changes.size()) + " changes, keep " + std::to_string(keep) + ", cut seed " +
                 std::to_string(cut_seed));
    TempDir disk(MemoryFolder());
    for (const auto& [name, bytes] : DiskAfterCut(r.changes, count, cut_random, keep)) {
      if (bytes) frim::testing::WriteWholeFile(disk.File(name), *bytes);
    }
    const std::string cut_path = disk.File("db.edb");
    rolled_back += FileExists(cut_path + "-journal") ? 1 : 0;
    Files files;
    try {
      TFSingleFileSystem fs(cut_path, -1, 8, 4096, "", "", w.password, false, kModeReadWrite);
      files = ReadAll(fs);
    } catch (const Exception& e) {
      FAIL() << "does not open: " << e.Message();
    }
    const std::vector<std::string> problems = ContainerChecker(cut_path, w.password).Run();
    ASSERT_TRUE(problems.empty()) << problems.front();
    // The last commit that returned before the cut, or the next one when the
    // cut came after its data were durable.
    const size_t k = static_cast<size_t>(std::upper_bound(r.commits.begin(), r.commits.end(), count) -
                                         r.commits.begin()) - 1;
    const bool last = files == r.states[k];
    const bool next = k + 1 < r.states.size() && files == r.states[k + 1];
    ASSERT_TRUE(last || next) << "a mixture of commits " << k << " and " << k + 1;
  }
  EXPECT_GT(rolled_back, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Workloads, PowerCutTest,
    ::testing::Values(Workload{"compact", 544, 2, "", 1}, Workload{"large", 8192, 16, "", 2},
                      Workload{"normal_encrypted", 4096, 8, "pw", 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace frim

namespace frim {
namespace {

// What durability costs: a commit that rewrote committed pages syncs the
// container once and the journal once per write-out that reached committed
// pages (the file's data, then its map, directory and header pages at the
// commit) and once more when it clears it.
TEST(CommitCostTest, ACommitSyncsTheContainerOnceAndTheJournalAtMostThrice) {
  TempDir dir(MemoryFolder());
  const std::string path = dir.File("c.edb");
  TFSingleFileSystem fs(path, -1, 16, 8192, "", "", "", false, kCreateMode);
  const Bytes bytes = TestBytes(50000, 1);
  const int32_t h = fs.FileOpen("a.dat", kCreateMode);
  fs.FileWrite(h, bytes.data(), static_cast<int64_t>(bytes.size()));
  fs.FileClose(h);
  fs.Flush();
  std::vector<FileChange> changes;
  {
    RecordFileChanges recording(changes);
    for (int round = 0; round < 3; ++round) {
      const int32_t again = fs.FileOpen("a.dat", kModeReadWrite);
      fs.FileWrite(again, bytes.data(), 1000);
      fs.FileClose(again);
      fs.Flush();
    }
  }
  int64_t container_syncs = 0, journal_syncs = 0;
  for (const FileChange& c : changes) {
    if (c.kind != FileChange::kSync) continue;
    ++(c.path == path ? container_syncs : journal_syncs);
  }
  EXPECT_EQ(container_syncs, 3);
  EXPECT_LE(journal_syncs, 3 * 3);
  EXPECT_GE(journal_syncs, 3 * 2);

  // A commit with nothing changed since the last one touches no file.
  changes.clear();
  {
    RecordFileChanges recording(changes);
    fs.Flush();
  }
  for (const FileChange& c : changes) ADD_FAILURE() << "change " << c.kind << " of " << c.path << " at " << c.offset;
}

// Small writes scattered over a file's committed pages (records changed here
// and there), and a second write into a page already changed, reach the disk
// after one journal sync for all of them, and read back as written.
TEST(CommitCostTest, ScatteredSmallWritesShareOneJournalSync) {
  TempDir dir(MemoryFolder());
  const std::string path = dir.File("c.edb");
  TFSingleFileSystem fs(path, -1, 16, 8192, "", "", "", false, kCreateMode);
  Bytes expected = TestBytes(400000, 2);  // about 50 pages
  int32_t h = fs.FileOpen("a.dat", kCreateMode);
  fs.FileWrite(h, expected.data(), static_cast<int64_t>(expected.size()));
  fs.Flush();
  std::vector<FileChange> changes;
  {
    RecordFileChanges recording(changes);
    const Bytes patch = TestBytes(100, 3);
    for (int64_t at : {int64_t{390000}, int64_t{17}, int64_t{200000}, int64_t{24600}, int64_t{200300},
                       int64_t{99999}, int64_t{17 + 8160 * 20}, int64_t{390150}}) {
      fs.FileSeek(h, 0, at);
      ASSERT_EQ(fs.FileWrite(h, patch.data(), 100), 100) << at;
      std::copy(patch.begin(), patch.end(), expected.begin() + at);
    }
    fs.Flush();
  }
  int64_t container_syncs = 0, journal_syncs = 0;
  for (const FileChange& c : changes) {
    if (c.kind != FileChange::kSync) continue;
    ++(c.path == path ? container_syncs : journal_syncs);
  }
  EXPECT_EQ(container_syncs, 1);
  EXPECT_LE(journal_syncs, 3);  // the data pages, the pages pointing at them, the clearing
  fs.FileSeek(h, 0, 0);
  Bytes back(expected.size());
  EXPECT_EQ(fs.FileRead(h, back.data(), static_cast<int64_t>(back.size())), static_cast<int64_t>(back.size()));
  EXPECT_TRUE(back == expected);
  fs.FileClose(h);
}

}  // namespace
}  // namespace frim
