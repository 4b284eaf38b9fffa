/*
 * Tests of TPageFileManager: creating and opening containers, the layout and checksum of the
 * header, size checks, single-page and run I/O with their checksums, ciphers and error codes,
 * batched writes with deferred system pages, and the password block. Each test builds a container
 * in a TempDir, writes through the manager and then checks the bytes either through the manager's
 * own reads or raw, through Stream() or ReadWholeFile. Raw offsets are page number times page
 * size, plus kPartHeader when the whole file is read.
 */
#include "engine/storage/page_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/platform/test_message.h"
#include "engine/storage/checksums.h"
#include "engine/storage/cipher.h"
#include "engine/storage/huge_file.h"
#include "engine/storage/storage_test_support.h"

namespace frim {
namespace {

using testing::QuickPasswordChecks;
using testing::TempDir;

// ReadWholeFile sees the stream's part header before page 0, so raw header fields lie this many
// bytes further into the file.
constexpr int64_t kPartHeader = TFSFSHugeFile::kPartHeaderSize;

using frim::testing::MessageOf;

// A new container holds page 0 alone, and only its 256 header bytes are written, not a whole
// 8192-byte page; D is 8192 - 32 = 8160.
TEST(PageFileTest, NewContainerIsHeaderOnly) {
  TempDir dir;
  const std::string path = dir.File("a.edb");
  {
    TPageFileManager pf(path, -1, 16, 8192, false, {}, {}, {}, kCreateMode);
    EXPECT_EQ(pf.Header().PageCount(), 1);
    EXPECT_EQ(pf.PageDataSize(), 8160);
  }
  const auto bytes = testing::ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kPartHeader + 256));
  const uint8_t* h = bytes.data() + kPartHeader;
  EXPECT_EQ(std::memcmp(h, "QZSFSSGN", 8), 0);
  uint32_t version;
  std::memcpy(&version, h + 12, 4);
  EXPECT_EQ(version, 0x40070A3Du);
  // Nine int32 fields from offset 16: index 0 is offset 16, 1 is 20, 2 is 24 and 8 is 48 (the page
  // count).
  int32_t fields[9];
  std::memcpy(fields, h + 16, sizeof fields);
  EXPECT_EQ(fields[0], 8192);  // page size
  EXPECT_EQ(fields[1], 16);    // extent page count
  EXPECT_EQ(fields[2], 1);     // first extent page
  EXPECT_EQ(fields[8], 1);     // page count
  EXPECT_EQ(h[224], 0);        // not encrypted
  uint32_t stored;
  std::memcpy(&stored, h + 8, 4);
  // The stored checksum at offset 8 covers the 244 bytes from 12 to 255, so neither the signature
  // nor the checksum itself is part of it.
  EXPECT_EQ(stored, WordXorChecksum(std::span<const uint8_t>(h + 12, 244)));
}

// Flipping one bit anywhere in bytes 12..255 must fail the open, including 230 inside the commit
// counter's reserved bytes 228-231 and the last byte, 255.
TEST(PageFileTest, ChangedHeaderByteFailsTheNextOpen) {
  TempDir dir;
  const std::string path = dir.File("a.edb");
  { TPageFileManager pf(path, -1, 16, 8192, false, {}, {}, {}, kCreateMode); }
  const auto original = testing::ReadWholeFile(path);
  for (int offset : {12, 16, 48, 100, 230, 255}) {
    auto bytes = original;
    bytes[static_cast<size_t>(kPartHeader + offset)] ^= 0x40;
    testing::WriteWholeFile(path, bytes);
    EXPECT_EQ(MessageOf([&] { TPageFileManager pf(path, -1, 16, 8192, false, {}, {}, {}, kModeReadOnly); }),
              "TFSingleFileSystem.LoadHeader - Invalid FSFS file, header is corrupted.")
        << "offset " << offset;
  }
}

// The size checks also apply to a read-only open of a file that exists: 543 is one below
// kMinPageSize, and 0 is below the minimum of one extent page.
TEST(PageFileTest, CreateRejectsBadSizesAlsoWhenOpening) {
  TempDir dir;
  const std::string path = dir.File("a.edb");
  { TPageFileManager pf(path, -1, 16, 8192, false, {}, {}, {}, kCreateMode); }
  for (uint16_t mode : {kCreateMode, kModeReadOnly}) {
    EXPECT_EQ(MessageOf([&] { TPageFileManager pf(path, -1, 16, 543, false, {}, {}, {}, mode); }),
              "TPageFileManager.Create - page size should be >= 544bytes .");
    EXPECT_EQ(MessageOf([&] { TPageFileManager pf(path, -1, 0, 8192, false, {}, {}, {}, mode); }),
              "TPageFileManager.Create - extent page count should be >= 1 Page.");
  }
  // A read-only open of a missing file reports it as not found.
  EXPECT_EQ(MessageOf([&] {
              TPageFileManager pf(dir.File("missing.edb"), -1, 16, 8192, false, {}, {}, {}, kModeReadOnly);
            }),
            "File '" + dir.File("missing.edb") + "' not found");
}

// 544-byte pages (the minimum) give D = 512; AddPages(4) makes pages 1-4 exist beyond header page
// 0.
class PageIOTest : public ::testing::Test {
 protected:
  PageIOTest() : pf_(dir_.File("p.edb"), -1, 2, 544, false, {}, {}, {}, kCreateMode) {
    EXPECT_TRUE(pf_.AddPages(4));
  }
  TempDir dir_;
  TPageFileManager pf_;
};

TEST_F(PageIOTest, PagesRoundTripWithEachChecksumType) {
  // Type 7 is neither XOR nor CRC-16, so it has no checksum and verification always passes; the
  // round trip must still work.
  for (uint8_t type : {kChecksumXor, kChecksumCrc16, uint8_t{7}}) {
    TPageRecord page = TPageRecord::New(pf_.PageDataSize(), ptFileData);
    const auto data = testing::TestBytes(512, type);
    page.Data = data;
    page.Header.ChecksumType = type;
    page.Header.NextPage = 3;
    ASSERT_TRUE(pf_.WritePage(page, 2, {}));
    TPageRecord back = TPageRecord::New(pf_.PageDataSize(), 0);
    ASSERT_TRUE(pf_.ReadPage(back, 2, false, {}));
    EXPECT_EQ(back.Data, data);
    EXPECT_EQ(back.Header.NextPage, 3);
    EXPECT_EQ(back.Header.PageType, ptFileData);
  }
}

TEST_F(PageIOTest, ReadFailuresGiveTheirCodes) {
  TPageRecord page = TPageRecord::New(pf_.PageDataSize(), ptFileData);
  page.Data[0] = 1;
  ASSERT_TRUE(pf_.WritePage(page, 1, {}));
  // A flipped data byte fails the checksum.
  auto& stream = pf_.Stream();
  uint8_t b;
  stream.Seek(SeekOrigin::kBegin, 544 + 32 + 100);
  stream.Read(&b, 1);
  b ^= 0x10;
  stream.Seek(SeekOrigin::kBegin, 544 + 32 + 100);
  stream.Write(&b, 1);
  EXPECT_FALSE(pf_.ReadPage(page, 1, false, {}));
  EXPECT_EQ(pf_.LastError(), kErrChecksum);
  // The header alone still reads.
  EXPECT_TRUE(pf_.ReadPage(page, 1, false, {}, 0));
  // Beyond the end of the stream.
  EXPECT_FALSE(pf_.ReadPage(page, 40, false, {}));
  EXPECT_EQ(pf_.LastError(), kErrHeaderRead);
  // A default TPageRecord has an empty Data, meaning no data pointer; a full read then raises
  // instead of returning false.
  TPageRecord no_data;
  EXPECT_EQ(MessageOf([&] { pf_.ReadPage(no_data, 1, false, {}); }),
            "TPageFileManager.ReadPage - pData is nil.");
}

TEST_F(PageIOTest, EncipheredPagesAreStoredEnciphered) {
  const auto plain = testing::TestBytes(512, 3);
  TPageRecord page = TPageRecord::New(pf_.PageDataSize(), ptFileData);
  page.Data = plain;
  page.Header.EncryptionType = kEncryptionRijndael;
  // WritePage enciphers page.Data in place, so the caller's buffer ends up holding the stored
  // bytes, which a read with leave_enciphered returns unchanged.
  ASSERT_TRUE(pf_.WritePage(page, 3, "file key"));
  EXPECT_NE(page.Data, plain);  // the caller's buffer holds the stored bytes
  TPageRecord raw = TPageRecord::New(pf_.PageDataSize(), 0);
  ASSERT_TRUE(pf_.ReadPage(raw, 3, true, "file key"));
  EXPECT_EQ(raw.Data, page.Data);
  TPageRecord back = TPageRecord::New(pf_.PageDataSize(), 0);
  ASSERT_TRUE(pf_.ReadPage(back, 3, false, "file key"));
  EXPECT_EQ(back.Data, plain);
  // Type 9 is not a known cipher, so WritePage raises from EncodeBuffer.
  page.Header.EncryptionType = 9;
  EXPECT_EQ(MessageOf([&] { pf_.WritePage(page, 3, "k"); }),
            "TPageFileManager.EncodeBuffer - Unknown encryption type");
}

TEST_F(PageIOTest, RunsMatchSinglePages) {
  const int32_t D = pf_.PageDataSize();
  const auto data = testing::TestBytes(static_cast<size_t>(3 * D), 5);
  // The run fills pages 2-4 with 3 x 512 bytes, and each single-page read must see its own
  // 512-byte slice.
  ASSERT_TRUE(pf_.WritePageRun(2, 3, data, ptFileData, kEncryptionNone, {}));
  for (int i = 0; i < 3; ++i) {
    TPageRecord page = TPageRecord::New(D, 0);
    ASSERT_TRUE(pf_.ReadPage(page, 2 + i, false, {}));
    EXPECT_TRUE(std::equal(page.Data.begin(), page.Data.end(), data.begin() + i * D));
  }
  // A range that starts and ends inside pages.
  std::vector<uint8_t> out(static_cast<size_t>(2 * D));
  int32_t good = 0;
  // Skip 100 with 2D bytes covers data 100..1123: from inside page 2 to byte 99 of page 4. All
  // three pages are verified, so good is 3.
  ASSERT_TRUE(pf_.ReadPageRun(2, 3, 100, out, kEncryptionNone, {}, good));
  EXPECT_EQ(good, 3);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 100));
}

TEST_F(PageIOTest, BatchedWritesAreSeenByReadsAndLandAtTheEnd) {
  const int32_t D = pf_.PageDataSize();
  TPageRecord page = TPageRecord::New(D, ptFileMap);
  page.Data[0] = 42;
  // Inside the batch the write to page 4 is only collected, yet ReadPage already sees the
  // collected image.
  pf_.BeginBatch();
  ASSERT_TRUE(pf_.WritePage(page, 4, {}));
  TPageRecord back = TPageRecord::New(D, 0);
  ASSERT_TRUE(pf_.ReadPage(back, 4, false, {}));
  EXPECT_EQ(back.Data[0], 42);
  // With defer_system_pages only file data pages leave, so the file map page stays collected and
  // its first data byte on disk (4 x 544 + 32) is still 0.
  ASSERT_TRUE(pf_.EndBatch(true));  // a map page may wait
  auto stored_byte = [&] {
    uint8_t b = 0;
    pf_.Stream().Seek(SeekOrigin::kBegin, 4 * 544 + 32);
    pf_.Stream().Read(&b, 1);
    return b;
  };
  EXPECT_EQ(stored_byte(), 0);
  ASSERT_TRUE(pf_.FlushDeferred());
  EXPECT_EQ(stored_byte(), 42);
  // After FlushDeferred the page read from disk passes its checksum, which is computed when the
  // page is written out.
  ASSERT_TRUE(pf_.ReadPage(back, 4, false, {}));
}

TEST(PasswordBlockTest, ChecksAndLimits) {
  QuickPasswordChecks quick;
  std::string key;
  const TPasswordBlock block = BuildPasswordBlock("secret", {}, {}, &key);
  // The master key's bytes stay within 1..254.
  ASSERT_EQ(key.size(), kMasterKeySize);
  for (char c : key) {
    EXPECT_GE(static_cast<uint8_t>(c), 1);
    EXPECT_LE(static_cast<uint8_t>(c), 254);
  }
  std::string checked;
  EXPECT_TRUE(CheckPasswordBlock(block, "secret", checked));
  EXPECT_EQ(checked, key);
  EXPECT_FALSE(CheckPasswordBlock(block, "Secret", checked));
  EXPECT_FALSE(CheckPasswordBlock(block, "", checked));
  // No recovery data without both question and answer.
  EXPECT_TRUE(std::all_of(block.begin() + 68, block.end(), [](uint8_t b) { return b == 0; }));
  // 33 characters are refused and 32 accepted; questions of 101 and 100 characters go the same
  // way.
  EXPECT_EQ(MessageOf([] { BuildPasswordBlock(std::string(33, 'p'), {}, {}); }),
            "Password length should be shorter then 32");
  EXPECT_EQ(MessageOf([] { BuildPasswordBlock("p", std::string(101, 'q'), "a"); }),
            "Question length should be shorter then 100");
  EXPECT_NO_THROW(BuildPasswordBlock(std::string(32, 'p'), std::string(100, 'q'), "a"));
}

TEST(PasswordBlockTest, RecoveryQuestionUsesTheConfiguredKey) {
  const std::string saved = RecoveryQuestionKey();
  EXPECT_EQ(saved.size(), 17u);
  // The recovery question key is a global setting; it is put back right after the block is built
  // so that other tests see the saved value.
  SetRecoveryQuestionKey("another key value");
  const TPasswordBlock block = BuildPasswordBlock("pw", "Pet's name?", "Rex");
  SetRecoveryQuestionKey(saved);
  // The question is stored from byte 72, enciphered with the recovery key; bytes 32..63 hold the
  // password enciphered with the answer.
  std::vector<uint8_t> question(block.begin() + 72, block.end());
  DecipherBuffer("another key value", question);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(question.data())), "Pet's name?");
  std::vector<uint8_t> copy(block.begin() + 32, block.begin() + 64);
  DecipherBuffer("Rex", copy);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.data())), "pw");
}

// Runs written from the caller's buffer and runs read into it use the same
// bytes on disk as single pages: each way round reads back what the other
// wrote, the stored images are identical, and the stream's parts (borders
// inside pages) change nothing.
TEST(PageRunFormatTest, RunsAndSinglePagesShareTheFormat) {
  TempDir dir;
  // Part size 1000 is not a multiple of 544, so part borders fall inside pages; AddPages(24) makes
  // pages 1-24.
  TPageFileManager pf(dir.File("r.edb"), 1000, 2, 544, false, {}, {}, {}, kCreateMode);
  const size_t D = static_cast<size_t>(pf.PageDataSize());
  ASSERT_TRUE(pf.AddPages(24));
  const auto data = testing::TestBytes(5 * D, 9);
  auto page_of = [&](size_t i) { return std::span<const uint8_t>(data.data() + i * D, D); };

  // Pages 1-5 as one run from scattered pieces, pages 11-15 one by one.
  std::vector<std::vector<uint8_t>> copies;
  std::vector<std::span<const uint8_t>> pieces;
  for (size_t i = 0; i < 5; ++i) copies.emplace_back(page_of(i).begin(), page_of(i).end());
  for (const auto& c : copies) pieces.emplace_back(c);
  // Five separate buffers go out as one run of pages 1-5, without being copied into one.
  ASSERT_TRUE(pf.WritePlainPages(1, pieces, ptFileData));
  for (size_t i = 0; i < 5; ++i) {
    TPageRecord page = TPageRecord::New(static_cast<int32_t>(D), ptFileData);
    std::copy(page_of(i).begin(), page_of(i).end(), page.Data.begin());
    ASSERT_TRUE(pf.WritePage(page, 11 + static_cast<int32_t>(i), {}));
  }
  // Pages 21-23 as a run from one buffer inside a batch.
  pf.BeginBatch();
  ASSERT_TRUE(pf.WritePageRun(21, 3, std::span<const uint8_t>(data.data(), 3 * D), ptFileData,
                              kEncryptionNone, {}));
  ASSERT_TRUE(pf.EndBatch());
  // The batch writes pages 21-23 at EndBatch, and Flush commits them, so the raw reads below see
  // them on disk.
  pf.Flush();
  auto stored = [&](int32_t page_no) {
    std::vector<uint8_t> bytes(static_cast<size_t>(pf.PageSize()));
    pf.Stream().Seek(SeekOrigin::kBegin, pf.PageOffset(page_no));
    pf.Stream().ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
  };
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Equal raw images, headers included, mean a run gets the same next page, type, cipher and
    // checksum fields as WritePage; pages 21-23 hold the data of pages 11-13.
    EXPECT_EQ(stored(1 + i), stored(11 + i));
    if (i < 3) {
      EXPECT_EQ(stored(21 + i), stored(11 + i));
    }
    TPageRecord back = TPageRecord::New(static_cast<int32_t>(D), 0);
    ASSERT_TRUE(pf.ReadPage(back, 1 + i, false, {}));
    EXPECT_TRUE(std::equal(back.Data.begin(), back.Data.end(), page_of(static_cast<size_t>(i)).begin()));
  }

  // Page-by-page writes read back as runs, whole or cut at either end, with
  // or without the last page kept.
  struct Case { size_t skip, size; bool keep_last; };
  // For example, with D = 512, {D + 3, 2D} reads data 515..1538: from byte 3 of the second page to
  // byte 2 of the fourth. {D - 1, 2} straddles one border, and {4D, D} is exactly the last page.
  const Case cases[] = {
      {0, 5 * D, false}, {0, 5 * D, true}, {7, 5 * D - 7, false}, {D + 3, 2 * D, true},
      {100, 4 * D - 250, false}, {D - 1, 2, true}, {4 * D, D, true},
  };
  for (int32_t first : {1, 11}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << first << " " << c.skip << " " << c.size << " " << c.keep_last);
      // Filling out with 0xEE shows any byte the read failed to copy.
      std::vector<uint8_t> out(c.size, 0xEE), last(c.keep_last ? D : 0);
      int32_t good = -1;
      ASSERT_TRUE(pf.ReadPageRun(first, 5, c.skip, out, kEncryptionNone, {}, good, last));
      // All five pages are verified whatever the skip, so good is always 5.
      EXPECT_EQ(good, 5);
      EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + static_cast<ptrdiff_t>(c.skip)));
      if (c.keep_last) {
        EXPECT_TRUE(std::equal(last.begin(), last.end(), page_of(4).begin()));
      }
    }
  }

  // A flipped data byte in the third page of a run stops it there.
  std::vector<uint8_t> bad = stored(13);
  // Byte 40 of the raw image is data byte 8 of page 13, the third page of the run from 11.
  bad[40] ^= 1;
  pf.Stream().Seek(SeekOrigin::kBegin, pf.PageOffset(13));
  pf.Stream().WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
  std::vector<uint8_t> out(5 * D);
  int32_t good = -1;
  EXPECT_FALSE(pf.ReadPageRun(11, 5, 0, out, kEncryptionNone, {}, good));
  EXPECT_EQ(pf.LastError(), kErrChecksum);
  // The two good leading pages, 11 and 12, are counted, and their data is already in out.
  EXPECT_EQ(good, 2);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + static_cast<ptrdiff_t>(2 * D), data.begin()));
}

// Enciphered pages read as a run land deciphered in the caller's buffer.
TEST_F(PageIOTest, EncipheredRunsReadIntoTheCallersBuffer) {
  const int32_t D = pf_.PageDataSize();
  const auto data = testing::TestBytes(static_cast<size_t>(3 * D), 4);
  ASSERT_TRUE(pf_.WritePageRun(1, 3, data, ptFileData, kEncryptionRijndael, "key"));
  // Skip 5 with 3D - 10 bytes ends 5 bytes before the run's end, while last still receives the
  // whole plain data of the third page, data 2D..3D.
  std::vector<uint8_t> out(static_cast<size_t>(3 * D - 10));
  std::vector<uint8_t> last(static_cast<size_t>(D));
  int32_t good = 0;
  ASSERT_TRUE(pf_.ReadPageRun(1, 3, 5, out, kEncryptionRijndael, "key", good, last));
  EXPECT_EQ(good, 3);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 5));
  EXPECT_TRUE(std::equal(last.begin(), last.end(), data.begin() + 2 * D));
}

}  // namespace
}  // namespace frim
