/*
 * Tests the file base class's buffer helpers through in-memory files. ReadBuffer and WriteBuffer
 * must raise when fewer bytes move than asked. CopyFrom must move data in bounded pieces and raise
 * when the source runs short. A memory store must find open files without regard to case.
 * CountingFile records the largest count passed to one Read or Write, so the piece limit of
 * CopyFrom can be checked from outside. Contents rereads a whole file from position 0 for
 * comparison.
 */
#include "engine/storage/abstract_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/memory_file_system.h"
#include "engine/storage/storage_test_support.h"

namespace frim {
namespace {

// A memory file that notes the largest piece moved by one call.
class CountingFile : public TMemoryFile {
 public:
  // Opened at construction, so each test can write to it without a separate Open call.
  CountingFile() : TMemoryFile(nullptr, "counting") { Open(true); }
  int64_t Read(void* buffer, int64_t count) override {
    // Keeps the largest requested count, not the bytes actually moved, so a call that reads short
    // still counts its full request.
    largest_read = std::max(largest_read, count);
    return TMemoryFile::Read(buffer, count);
  }
  int64_t Write(const void* buffer, int64_t count) override {
    largest_write = std::max(largest_write, count);
    return TMemoryFile::Write(buffer, count);
  }
  int64_t largest_read = 0;
  int64_t largest_write = 0;
};

std::vector<uint8_t> Contents(TAbstractFile& file) {
  // Sized from GetSize before rewinding; ReadBuffer raises unless it fills the whole vector, so
  // the size and the readable bytes must agree.
  std::vector<uint8_t> bytes(static_cast<size_t>(file.GetSize()));
  file.SetPosition(0);
  file.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

TEST(AbstractFileTest, ReadAndWriteBufferMoveAllOrRaise) {
  TMemoryFile file(nullptr, "f");
  file.Open(true);
  const auto bytes = testing::TestBytes(100, 1);
  file.WriteBuffer(bytes.data(), 100);
  file.SetPosition(0);
  std::vector<uint8_t> back(100);
  file.ReadBuffer(back.data(), 100);
  EXPECT_EQ(back, bytes);

  // From position 50 only 50 bytes remain, so asking for 51 is one byte short and must raise.
  file.SetPosition(50);
  try {
    file.ReadBuffer(back.data(), 51);
    FAIL() << "a short read must raise";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TAbstractFile.ReadBuffer - Stream read error");
  }
}

TEST(AbstractFileTest, WriteBufferRaisesOnAShortWrite) {
  class RefusingFile : public TMemoryFile {
   public:
    using TMemoryFile::TMemoryFile;
    // Reports one byte fewer than asked on every call, so the two-byte WriteBuffer below comes
    // back one short.
    int64_t Write(const void*, int64_t count) override { return count - 1; }
  } file(nullptr, "f");
  const uint8_t byte[2] = {1, 2};
  try {
    file.WriteBuffer(byte, 2);
    FAIL() << "a short write must raise";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "TAbstractFile.WriteBuffer - Stream write error");
  }
}

TEST(AbstractFileTest, CopyFromMovesPiecesOfAtMost61440Bytes) {
  struct Case {
    int64_t source_size;
    int64_t source_position;
    int64_t count;  // 0: the whole source from its start
    int64_t expected;
  };
  // Case three starts at 1000 with exactly one piece of 61440 bytes. Case four asks one byte more,
  // which needs a second piece of a single byte. The empty source copies nothing.
  const Case cases[] = {
      {200000, 0, 0, 200000},      // several pieces, the last one short
      {200000, 12345, 0, 200000},  // count 0 starts from the beginning whatever the position
      {200000, 1000, 61440, 61440},
      {200000, 1000, 61441, 61441},
      {10, 0, 0, 10},
      {0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CountingFile source;
    const auto bytes = testing::TestBytes(static_cast<size_t>(c.source_size), 7);
    source.WriteBuffer(bytes.data(), c.source_size);
    source.SetPosition(c.source_position);
    CountingFile target;
    EXPECT_EQ(target.CopyFrom(source, c.count), c.expected) << c.source_size << "/" << c.count;
    // Both sides are checked: every Read on the source and every Write on the target stay within
    // kCopyPieceSize.
    EXPECT_LE(source.largest_read, TAbstractFile::kCopyPieceSize);
    EXPECT_LE(target.largest_write, TAbstractFile::kCopyPieceSize);
    // Mirrors the rule under test: count 0 copies from offset 0, any other count from where the
    // source position was left.
    const int64_t from = c.count == 0 ? 0 : c.source_position;
    std::vector<uint8_t> expected(bytes.begin() + from, bytes.begin() + from + c.expected);
    EXPECT_EQ(Contents(target), expected) << c.source_size << "/" << c.count;
  }
}

TEST(AbstractFileTest, CopyFromRaisesWhenTheSourceRunsOut) {
  CountingFile source;
  const auto bytes = testing::TestBytes(100, 3);
  source.WriteBuffer(bytes.data(), 100);
  source.SetPosition(0);
  CountingFile target;
  // A 100-byte source is asked for 101 bytes; the last piece cannot be read in full, so CopyFrom
  // raises.
  EXPECT_THROW(target.CopyFrom(source, 101), Exception);
}

TEST(AbstractFileTest, StoresFindOpenFilesWithoutRegardToCase) {
  TMemoryPlainFileSystem store("mem");
  TAbstractFile* file = store.OpenFile("Customers.dat", true, false, false);
  // Upper- and lower-case spellings must return the same object, while a different extension is
  // another name and finds nothing.
  EXPECT_EQ(store.FindOpenFile("CUSTOMERS.DAT"), file);
  EXPECT_EQ(store.FindOpenFile("customers.dat"), file);
  EXPECT_EQ(store.FindOpenFile("Customers.idx"), nullptr);
}

}  // namespace
}  // namespace frim
