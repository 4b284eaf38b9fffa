#include "engine/storage/page_file.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/platform/exception.h"
#include "engine/storage/cipher.h"
#include "engine/storage/checksums.h"
#include "engine/storage/huge_file.h"
#include "engine/storage/storage_test_support.h"

namespace frim {
namespace {

using testing::QuickPasswordChecks;
using testing::TempDir;

constexpr int64_t kPartHeader = TFSFSHugeFile::kPartHeaderSize;

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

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
  int32_t fields[9];
  std::memcpy(fields, h + 16, sizeof fields);
  EXPECT_EQ(fields[0], 8192);  // page size
  EXPECT_EQ(fields[1], 16);    // extent page count
  EXPECT_EQ(fields[2], 1);     // first extent page
  EXPECT_EQ(fields[8], 1);     // page count
  EXPECT_EQ(h[224], 0);        // not encrypted
  uint32_t stored;
  std::memcpy(&stored, h + 8, 4);
  EXPECT_EQ(stored, WordXorChecksum(std::span<const uint8_t>(h + 12, 244)));
}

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
  EXPECT_EQ(MessageOf([&] {
              TPageFileManager pf(dir.File("missing.edb"), -1, 16, 8192, false, {}, {}, {}, kModeReadOnly);
            }),
            "File '" + dir.File("missing.edb") + "' not found");
}

class PageIOTest : public ::testing::Test {
 protected:
  PageIOTest() : pf_(dir_.File("p.edb"), -1, 2, 544, false, {}, {}, {}, kCreateMode) {
    EXPECT_TRUE(pf_.AddPages(4));
  }
  TempDir dir_;
  TPageFileManager pf_;
};

TEST_F(PageIOTest, PagesRoundTripWithEachChecksumType) {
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
  TPageRecord no_data;
  EXPECT_EQ(MessageOf([&] { pf_.ReadPage(no_data, 1, false, {}); }),
            "TPageFileManager.ReadPage - pData is nil.");
}

TEST_F(PageIOTest, EncipheredPagesAreStoredEnciphered) {
  const auto plain = testing::TestBytes(512, 3);
  TPageRecord page = TPageRecord::New(pf_.PageDataSize(), ptFileData);
  page.Data = plain;
  page.Header.EncryptionType = kEncryptionRijndael;
  ASSERT_TRUE(pf_.WritePage(page, 3, "file key"));
  EXPECT_NE(page.Data, plain);  // the caller's buffer holds the stored bytes
  TPageRecord raw = TPageRecord::New(pf_.PageDataSize(), 0);
  ASSERT_TRUE(pf_.ReadPage(raw, 3, true, "file key"));
  EXPECT_EQ(raw.Data, page.Data);
  TPageRecord back = TPageRecord::New(pf_.PageDataSize(), 0);
  ASSERT_TRUE(pf_.ReadPage(back, 3, false, "file key"));
  EXPECT_EQ(back.Data, plain);
  page.Header.EncryptionType = 9;
  EXPECT_EQ(MessageOf([&] { pf_.WritePage(page, 3, "k"); }),
            "TPageFileManager.EncodeBuffer - Unknown encryption type");
}

TEST_F(PageIOTest, RunsMatchSinglePages) {
  const int32_t D = pf_.PageDataSize();
  const auto data = testing::TestBytes(static_cast<size_t>(3 * D), 5);
  ASSERT_TRUE(pf_.WritePageRun(2, 3, data, ptFileData, kEncryptionNone, {}));
  for (int i = 0; i < 3; ++i) {
    TPageRecord page = TPageRecord::New(D, 0);
    ASSERT_TRUE(pf_.ReadPage(page, 2 + i, false, {}));
    EXPECT_TRUE(std::equal(page.Data.begin(), page.Data.end(), data.begin() + i * D));
  }
  // A range that starts and ends inside pages.
  std::vector<uint8_t> out(static_cast<size_t>(2 * D));
  int32_t good = 0;
  ASSERT_TRUE(pf_.ReadPageRun(2, 3, 100, out, {}, good));
  EXPECT_EQ(good, 3);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 100));
}

TEST_F(PageIOTest, BatchedWritesAreSeenByReadsAndLandAtTheEnd) {
  const int32_t D = pf_.PageDataSize();
  TPageRecord page = TPageRecord::New(D, ptFileMap);
  page.Data[0] = 42;
  pf_.BeginBatch();
  ASSERT_TRUE(pf_.WritePage(page, 4, {}));
  TPageRecord back = TPageRecord::New(D, 0);
  ASSERT_TRUE(pf_.ReadPage(back, 4, false, {}));
  EXPECT_EQ(back.Data[0], 42);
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
  ASSERT_TRUE(pf_.ReadPage(back, 4, false, {}));
}

TEST(PasswordBlockTest, ChecksAndLimits) {
  QuickPasswordChecks quick;
  std::string key;
  const TPasswordBlock block = BuildPasswordBlock("secret", {}, {}, &key);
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
  EXPECT_EQ(MessageOf([] { BuildPasswordBlock(std::string(33, 'p'), {}, {}); }),
            "Password length should be shorter then 32");
  EXPECT_EQ(MessageOf([] { BuildPasswordBlock("p", std::string(101, 'q'), "a"); }),
            "Question length should be shorter then 100");
  EXPECT_NO_THROW(BuildPasswordBlock(std::string(32, 'p'), std::string(100, 'q'), "a"));
}

TEST(PasswordBlockTest, RecoveryQuestionUsesTheConfiguredKey) {
  const std::string saved = RecoveryQuestionKey();
  EXPECT_EQ(saved.size(), 17u);
  SetRecoveryQuestionKey("another key value");
  const TPasswordBlock block = BuildPasswordBlock("pw", "Pet's name?", "Rex");
  SetRecoveryQuestionKey(saved);
  std::vector<uint8_t> question(block.begin() + 72, block.end());
  DecipherBuffer("another key value", question);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(question.data())), "Pet's name?");
  std::vector<uint8_t> copy(block.begin() + 32, block.begin() + 64);
  DecipherBuffer("Rex", copy);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.data())), "pw");
}

}  // namespace
}  // namespace frim
