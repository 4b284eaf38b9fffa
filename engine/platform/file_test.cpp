/*
 * Tests PlatformFile and the file-system functions against a real temporary folder. Each test
 * builds paths with PathOf and checks results, positions, sizes and LastError() codes. The sharing
 * rule is checked between two objects in one process and against a forked child, and vectored
 * transfers are checked with more pieces than one system call takes.
 */
#include "engine/platform/file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engine/platform/test_temp_dir.h"

namespace frim {
namespace {

class FileTest : public ::testing::Test {
 protected:
  // An empty path would make PathOf build names at the root, such as "/a.dat", so every test stops
  // first.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }

  // Writes text into a new file and closes it.
  void MakeFile(const std::string& name, const std::string& text) {
    // f closes when it leaves scope, dropping its exclusive lock before the test opens the file
    // again.
    PlatformFile f;
    ASSERT_TRUE(f.Open(PathOf(name), FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kCreateAlways));
    ASSERT_EQ(f.Write(text.data(), static_cast<int64_t>(text.size())), static_cast<int64_t>(text.size()));
  }

  std::string ReadAll(PlatformFile& f) {
    // The buffer is sized from Size(), and ReadAt must then fill all of it.
    std::string out(static_cast<size_t>(f.Size()), '\0');
    EXPECT_EQ(f.ReadAt(0, out.data(), static_cast<int64_t>(out.size())), static_cast<int64_t>(out.size()));
    return out;
  }

  frim::testing::TempDir temp_;
  // temp_ is declared above dir_ and so is constructed first, before dir_ binds to its path.
  const std::string& dir_ = temp_.Path();
};

TEST_F(FileTest, CreationModes) {
  const std::string path = PathOf("a.dat");
  PlatformFile f;
  EXPECT_FALSE(f.Open(path, FileAccess::kReadWrite, FileShare::kShared, FileCreation::kOpenExisting));
  EXPECT_EQ(f.LastError(), ENOENT);
  EXPECT_FALSE(f.IsOpen());

  MakeFile("a.dat", "hello");
  ASSERT_TRUE(f.Open(path, FileAccess::kReadWrite, FileShare::kShared, FileCreation::kOpenAlways));
  EXPECT_EQ(f.Size(), 5);  // opening an existing file keeps its content
  EXPECT_EQ(f.Path(), path);
  f.Close();

  ASSERT_TRUE(f.Open(path, FileAccess::kReadWrite, FileShare::kShared, FileCreation::kCreateAlways));
  EXPECT_EQ(f.Size(), 0);  // creating truncates
  f.Close();

  ASSERT_TRUE(f.Open(PathOf("new.dat"), FileAccess::kReadWrite, FileShare::kShared, FileCreation::kOpenAlways));
  EXPECT_TRUE(FileExists(PathOf("new.dat")));
  f.Close();

  // The folder passes open() read-only but is refused by Open's directory check.
  EXPECT_FALSE(f.Open(dir_, FileAccess::kRead, FileShare::kShared, FileCreation::kOpenExisting));
}

TEST_F(FileTest, SharingRules) {
  MakeFile("t.dat", "data");
  const std::string path = PathOf("t.dat");
  struct Case { FileShare first, second; bool second_allowed; };
  const Case cases[] = {
      {FileShare::kExclusive, FileShare::kExclusive, false},
      {FileShare::kExclusive, FileShare::kShared, false},
      {FileShare::kShared, FileShare::kExclusive, false},
      {FileShare::kShared, FileShare::kShared, true},
  };
  // Each round's a and b are destroyed at the end of the loop body, releasing their locks before
  // the next case. The second opener asks only to read, so sharing alone decides the refusal, with
  // EBUSY.
  for (const auto& c : cases) {
    PlatformFile a, b;
    ASSERT_TRUE(a.Open(path, FileAccess::kReadWrite, c.first, FileCreation::kOpenExisting));
    EXPECT_EQ(b.Open(path, FileAccess::kRead, c.second, FileCreation::kOpenExisting), c.second_allowed);
    if (!c.second_allowed) {
      EXPECT_EQ(b.LastError(), EBUSY);
    }
  }
  // Closed files hold nothing back.
  PlatformFile again;
  EXPECT_TRUE(again.Open(path, FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kOpenExisting));
}

TEST_F(FileTest, RefusedCreateDoesNotTruncateAHeldFile) {
  MakeFile("held.dat", "keep me");
  PlatformFile holder;
  ASSERT_TRUE(holder.Open(PathOf("held.dat"), FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kOpenExisting));
  PlatformFile intruder;
  // Open takes the lock before truncating, so the refused kCreateAlways leaves the holder's text
  // intact.
  EXPECT_FALSE(intruder.Open(PathOf("held.dat"), FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kCreateAlways));
  EXPECT_EQ(ReadAll(holder), "keep me");
}

TEST_F(FileTest, AnotherProcessIsRefusedAsSecondWriter) {
  MakeFile("p.dat", "x");
  PlatformFile holder;
  ASSERT_TRUE(holder.Open(PathOf("p.dat"), FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kOpenExisting));
  const std::string path = PathOf("p.dat");
  // The child inherits the holder's descriptor, but its own Open makes a new open file description
  // whose flock competes with that lock.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PlatformFile f;
    const bool opened_exclusive = f.Open(path, FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kOpenExisting);
    // This Open first closes whatever the previous attempt left; both attempts must be refused.
    const bool opened_shared = f.Open(path, FileAccess::kReadWrite, FileShare::kShared, FileCreation::kOpenExisting);
    // _exit ends the child without running gtest's or the objects' cleanup; status 0 means both
    // opens were refused.
    _exit(!opened_exclusive && !opened_shared ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child process could open a file held exclusively";
}

TEST_F(FileTest, ReadWriteSeekAndPositions) {
  PlatformFile f;
  ASSERT_TRUE(f.Open(PathOf("rw.dat"), FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kCreateAlways));
  EXPECT_EQ(f.Write("abcdef", 6), 6);
  EXPECT_EQ(f.Position(), 6);
  EXPECT_EQ(f.Seek(2, SeekOrigin::kBegin), 2);
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "cde");
  EXPECT_EQ(f.Position(), 5);
  // After "abcdef" and reading "cde" from 2 the position is 5; -1 from there is 4, and -2 from the
  // end of 6 is also 4.
  EXPECT_EQ(f.Seek(-1, SeekOrigin::kCurrent), 4);
  EXPECT_EQ(f.Seek(-2, SeekOrigin::kEnd), 4);
  EXPECT_EQ(f.Seek(-10, SeekOrigin::kBegin), -1);
  EXPECT_EQ(f.Position(), 4);  // a failed seek leaves the position
  // From 4 only "ef" remains, then 0 at the end.
  EXPECT_EQ(f.Read(buf, 8), 2);  // short read at the end
  EXPECT_EQ(f.Read(buf, 8), 0);

  // Explicit offsets leave the position alone.
  EXPECT_EQ(f.WriteAt(0, "XY", 2), 2);
  // The file is now "XYcdef", so bytes 1 and 2 are "Yc"; the position stays 6 from the reads
  // above.
  EXPECT_EQ(f.ReadAt(1, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "Yc");
  EXPECT_EQ(f.Position(), 6);
  // Past the end gives 0, not -1; a negative offset is refused before any call.
  EXPECT_EQ(f.ReadAt(100, buf, 2), 0);
  EXPECT_EQ(f.ReadAt(-1, buf, 2), -1);
  EXPECT_TRUE(f.Flush());

  // Writing past the end leaves a zero-filled gap.
  EXPECT_EQ(f.WriteAt(10, "Z", 1), 1);
  EXPECT_EQ(ReadAll(f), std::string("XYcdef\0\0\0\0Z", 11));
}

// More pieces than one system call takes, empty ones among them, split
// differently for writing and reading; a read past the end comes back short.
TEST_F(FileTest, VectoredReadsAndWritesFollowThePieces) {
  PlatformFile f;
  ASSERT_TRUE(f.Open(PathOf("v.dat"), FileAccess::kReadWrite, FileShare::kExclusive,
                     FileCreation::kCreateAlways));
  std::vector<uint8_t> data(9000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + (i >> 7));
  const int64_t at = 100;
  std::vector<std::span<const uint8_t>> out;
  // Sizes cycle 0, 1, 2, 3, 4, ten bytes per five pieces, so 9000 bytes make 4500 pieces, far more
  // than kMaxIoPieces, with an empty piece every fifth.
  for (size_t i = 0, k = 0; i < data.size(); ++k) {
    const size_t size = std::min<size_t>(k % 5, data.size() - i);  // 0 to 4 bytes
    out.emplace_back(data.data() + i, size);
    i += size;
  }
  ASSERT_GT(out.size(), 2000u);
  // Writing at 100 leaves 100 zero bytes before the data, so the size becomes 9100.
  ASSERT_EQ(f.WriteV(at, out), static_cast<int64_t>(data.size()));
  EXPECT_EQ(f.Position(), 0);  // explicit offsets leave the position alone
  EXPECT_EQ(f.Size(), at + static_cast<int64_t>(data.size()));

  std::vector<uint8_t> got(data.size() + 50, 0xEE);
  std::vector<std::span<uint8_t>> in;
  // Piece k has k bytes, starting with an empty one; 136 pieces cover the 9050 bytes, the last one
  // cut short, so the split never matches the write's.
  for (size_t i = 0, k = 0; i < got.size(); ++k) {
    const size_t size = std::min<size_t>(k % 997, got.size() - i);
    in.emplace_back(got.data() + i, size);
    i += size;
  }
  // 9050 bytes are asked for but only 9000 lie past offset 100, so the read comes back short and
  // the last 50 bytes keep 0xEE.
  ASSERT_EQ(f.ReadV(at, in), static_cast<int64_t>(data.size()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
  EXPECT_EQ(got.back(), 0xEE);  // nothing past the end of file
  // Starting exactly at the end of file moves nothing and returns 0.
  EXPECT_EQ(f.ReadV(at + static_cast<int64_t>(data.size()), in), 0);

  f.Close();
  // A closed file gives -1 before any system call.
  EXPECT_EQ(f.ReadV(0, in), -1);
  EXPECT_EQ(f.WriteV(0, out), -1);
}

TEST_F(FileTest, PositionsBeyondFourGigabytes) {
  PlatformFile f;
  ASSERT_TRUE(f.Open(PathOf("big.dat"), FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kCreateAlways));
  // 5 GiB + 3 is 5368709123, beyond what 32 bits can hold, so every offset on the way must stay
  // 64-bit.
  const int64_t far = (int64_t{5} << 30) + 3;
  // SetSize makes a sparse file; a volume that cannot hold one skips the test.
  if (!f.SetSize(far + 4)) GTEST_SKIP() << "volume cannot hold a sparse 5 GB file";
  EXPECT_EQ(f.WriteAt(far, "END", 3), 3);
  EXPECT_EQ(f.Size(), far + 4);
  EXPECT_EQ(f.Seek(far, SeekOrigin::kBegin), far);
  char buf[3];
  EXPECT_EQ(f.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "END");
  EXPECT_EQ(f.Position(), far + 3);
  // Cuts the file back so the sparse file does not stay around at full length.
  EXPECT_TRUE(f.SetSize(0));
}

TEST_F(FileTest, SetSizeGrowsWithZerosAndCuts) {
  PlatformFile f;
  ASSERT_TRUE(f.Open(PathOf("s.dat"), FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kCreateAlways));
  ASSERT_EQ(f.Write("abc", 3), 3);
  // Growing to 8 fills bytes 3 to 7 with zeros and leaves the position at 3.
  ASSERT_TRUE(f.SetSize(8));
  EXPECT_EQ(f.Position(), 3);
  EXPECT_EQ(ReadAll(f), std::string("abc\0\0\0\0\0", 8));
  ASSERT_TRUE(f.SetSize(2));
  EXPECT_EQ(ReadAll(f), "ab");
  EXPECT_EQ(f.Seek(1, SeekOrigin::kBegin), 1);
  // Position 1 becomes the end, leaving "a".
  ASSERT_TRUE(f.SetEndOfFile());
  EXPECT_EQ(f.Size(), 1);
  // A negative size is refused before ftruncate.
  EXPECT_FALSE(f.SetSize(-1));
}

TEST_F(FileTest, ReadOnlyAndClosedFilesRefuseWork) {
  MakeFile("r.dat", "abc");
  PlatformFile f;
  ASSERT_TRUE(f.Open(PathOf("r.dat"), FileAccess::kRead, FileShare::kShared, FileCreation::kOpenExisting));
  // The descriptor is read-only, so pwrite fails with EBADF and nothing is written.
  EXPECT_EQ(f.Write("x", 1), -1);
  EXPECT_EQ(f.LastError(), EBADF);
  // ftruncate also fails on the read-only descriptor and the size stays 3.
  EXPECT_FALSE(f.SetSize(0));
  EXPECT_EQ(f.Size(), 3);
  f.Close();
  char c;
  EXPECT_EQ(f.Read(&c, 1), -1);
  EXPECT_EQ(f.Seek(0, SeekOrigin::kBegin), -1);
  EXPECT_EQ(f.Size(), -1);
  EXPECT_FALSE(f.Flush());
}

TEST_F(FileTest, MovingKeepsTheFileAndItsLock) {
  MakeFile("m.dat", "abc");
  PlatformFile a;
  ASSERT_TRUE(a.Open(PathOf("m.dat"), FileAccess::kReadWrite, FileShare::kExclusive, FileCreation::kOpenExisting));
  PlatformFile b(std::move(a));
  EXPECT_FALSE(a.IsOpen());
  EXPECT_TRUE(b.IsOpen());
  EXPECT_EQ(b.Size(), 3);
  PlatformFile c;
  // b holds the exclusive lock, so even a shared read-only open is refused.
  EXPECT_FALSE(c.Open(PathOf("m.dat"), FileAccess::kRead, FileShare::kShared, FileCreation::kOpenExisting));
  c = std::move(b);
  EXPECT_TRUE(c.IsOpen());
  c.Close();
  // Once c closes, the moved-from a is an ordinary closed object and can open the file
  // exclusively.
  EXPECT_TRUE(a.Open(PathOf("m.dat"), FileAccess::kRead, FileShare::kExclusive, FileCreation::kOpenExisting));
}

TEST_F(FileTest, FileSystemQueries) {
  MakeFile("one.dat", "12345");
  MakeFile("two.dat", "");
  EXPECT_TRUE(FileExists(PathOf("one.dat")));
  EXPECT_FALSE(FileExists(dir_));
  EXPECT_TRUE(DirectoryExists(dir_));
  EXPECT_FALSE(DirectoryExists(PathOf("one.dat")));

  // Renaming never replaces an existing file.
  EXPECT_FALSE(RenameFile(PathOf("one.dat"), PathOf("two.dat")));
  EXPECT_TRUE(FileExists(PathOf("one.dat")));
  EXPECT_TRUE(RenameFile(PathOf("one.dat"), PathOf("b.dat")));
  EXPECT_FALSE(FileExists(PathOf("one.dat")));
  EXPECT_FALSE(RenameFile(PathOf("missing"), PathOf("c.dat")));

  EXPECT_TRUE(CreateDirectories(PathOf("sub/deeper")));
  EXPECT_TRUE(DirectoryExists(PathOf("sub/deeper")));
  // create_directories reports false here, but CreateDirectories judges by whether the folder
  // exists.
  EXPECT_TRUE(CreateDirectories(PathOf("sub")));  // already there

  const std::vector<DirectoryEntry> entries = ListDirectory(dir_);
  // b.dat, sub and two.dat; "deeper" is not listed because ListDirectory does not descend into
  // subfolders.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "b.dat");
  EXPECT_EQ(entries[0].size, 5);
  EXPECT_FALSE(entries[0].is_directory);
  EXPECT_EQ(entries[1].name, "sub");
  EXPECT_TRUE(entries[1].is_directory);
  EXPECT_EQ(entries[2].name, "two.dat");
  EXPECT_TRUE(ListDirectory(PathOf("nothing here")).empty());

  EXPECT_TRUE(DeleteFile(PathOf("b.dat")));
  // The file is gone, so unlink fails; unlink also refuses the folder below.
  EXPECT_FALSE(DeleteFile(PathOf("b.dat")));
  EXPECT_FALSE(DeleteFile(PathOf("sub")));

  EXPECT_GT(FreeBytes(dir_), 0);
  // None of these folders exist yet, so FreeBytes asks dir_ instead.
  EXPECT_EQ(FreeBytes(PathOf("not/yet/a.edb")) > 0, true);  // asks the nearest existing folder
  EXPECT_EQ(FileSystemKind(PathOf("not/yet/a.edb")), FileSystemKind(dir_));
  // procfs is not among the magic numbers FileSystemKind knows.
  EXPECT_EQ(FileSystemKind("/proc/self"), "unknown");
}

}  // namespace
}  // namespace frim
