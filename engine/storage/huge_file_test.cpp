/*
 * Tests the spread stream against files in a fresh temporary folder and against a plain byte
 * vector. Small helpers build byte patterns and part headers by hand, read whole files back and
 * catch the message of a raised frim::Exception. Most tests write a stream with MakeStream, which
 * closes it, then reopen it through a new TFSFSHugeFile and inspect both the stream and the raw
 * part files. The model test repeats random operations on disk and in memory, and the last test
 * covers TFSFSDiskFile and TFSFSMemoryFile on their own.
 */
#include "engine/storage/huge_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "engine/platform/exception.h"
#include "engine/platform/test_temp_dir.h"

namespace frim {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// Each byte is (seed * 17 + i * 7 + i / 256) modulo 256. The i / 256 term shifts each 256-byte
// block, so equal comparisons catch data placed a whole block off. Different seeds give different
// contents.
Bytes Pattern(size_t n, unsigned seed = 1) {
  Bytes data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(seed * 17 + i * 7 + (i >> 8));
  return data;
}

// The whole file as bytes; a file that cannot be opened reads as empty.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Returns the message of a frim::Exception, or "(no exception)" when the action returns normally.
// Other exception types pass through to the test.
std::string ExceptionText(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no exception)";
}

// The fields of a part header as found at offset at of a part file.
struct HeaderView {
  std::string signature;
  int64_t part_size = 0;
  std::string next_name;
};

// The header layout is signature at 0, part size at 8 and next name at 16. A file shorter than at
// + 280 gives an empty view. The next name is read up to its first zero byte.
HeaderView HeaderOf(const Bytes& file, size_t at = 0) {
  HeaderView h;
  if (file.size() < at + 280) return h;
  h.signature.assign(reinterpret_cast<const char*>(file.data() + at), 8);
  std::memcpy(&h.part_size, file.data() + at + 8, 8);
  h.next_name = reinterpret_cast<const char*>(file.data() + at + 16);
  return h;
}

// The buffer starts as 280 zeros, so the name stays zero-terminated and the unused bytes are zero.
Bytes PartHeader(int64_t part_size, const std::string& next_name) {
  Bytes h(280, 0);
  std::memcpy(h.data(), "QZMVHFSS", 8);
  std::memcpy(h.data() + 8, &part_size, 8);
  std::memcpy(h.data() + 16, next_name.data(), next_name.size());
  return h;
}

class HugeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a temporary folder, name_ would point at the root of the file system.
    ASSERT_FALSE(dir_.empty());
    name_ = dir_ + "/db.edb";
  }

  std::string Path(const std::string& file) const { return dir_ + "/" + file; }
  // The names are sorted, so the tests can compare them with a fixed list whatever order the
  // directory yields.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A new stream of bytes in parts of part_size.
  void MakeStream(int64_t part_size, const Bytes& bytes) {
    // A created disk stream that is closed at once, so only the files remain for the test to
    // reopen or inspect.
    TFSFSHugeFile file(name_, part_size, false, false, false);
    ASSERT_TRUE(file.InternalOpen(true, false));
    file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    file.Close();
  }

  // Seeks to 0 first, so the result does not depend on the current position; the stream is left at
  // its end.
  Bytes ReadAll(TFSFSHugeFile& file) {
    Bytes data(static_cast<size_t>(file.Size()));
    file.Seek(SeekOrigin::kBegin, 0);
    file.ReadBuffer(data.data(), file.Size());
    return data;
  }

  frim::testing::TempDir temp_;
  // Declared after temp_, so it binds to a path that is already constructed.
  const std::string& dir_ = temp_.Path();
  std::string name_;
};

TEST_F(HugeFileTest, PartSizesBelowTheMinimumAreRefused) {
  // -1 means automatic, so -2 is the first value refused. 280 leaves no payload and 379 leaves 99
  // bytes, one short of the 100-byte minimum.
  for (int64_t part_size : {-2, 0, 1, 280, 379}) {
    EXPECT_EQ(ExceptionText([&] { TFSFSHugeFile(name_, part_size, false, false, false); }),
              "File part size is too small. Minimal part size is 380")
        << part_size;
  }
  // 380 leaves exactly 100 payload bytes, the smallest size accepted.
  TFSFSHugeFile smallest(name_, 380, false, false, false);
  EXPECT_EQ(smallest.PartSize(), 380);
  // The automatic size comes from the temporary folder's volume, which must be able to hold a
  // container.
  TFSFSHugeFile automatic(name_, TFSFSHugeFile::kAutomaticPartSize, false, false, false);
  EXPECT_GE(automatic.PartSize(), 380);
}

TEST(PartSizeForFileSystemTest, MapsKinds) {
  constexpr int64_t kUnlimited = 9223372036854775806;
  struct Case {
    const char* kind;
    int64_t free_bytes;
    int64_t expected;
  };
  // Most kinds map to one unlimited size whatever their free bytes. iso9660 gives 0 even with free
  // space. udf takes the free byte count as the part size, and a negative count gives 0.
  const Case cases[] = {
      {"ext4", 0, kUnlimited},    {"xfs", 0, kUnlimited},      {"btrfs", 0, kUnlimited},
      {"tmpfs", 0, kUnlimited},   {"overlay", 0, kUnlimited},  {"zfs", 0, kUnlimited},
      {"nfs", 0, kUnlimited},     {"fuse", 0, kUnlimited},     {"ntfs", 0, kUnlimited},
      {"exfat", 0, kUnlimited},   {"f2fs", 0, kUnlimited},     {"unknown", 0, kUnlimited},
      {"vfat", 0, 4294967295},    {"iso9660", 5000, 0},        {"udf", 123456789, 123456789},
      {"udf", -1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PartSizeForFileSystem(c.kind, c.free_bytes), c.expected) << c.kind;
  }
}

TEST_F(HugeFileTest, StreamIsSpreadOverChainedParts) {
  // At part size 380 each part holds 100 payload bytes, so 250 bytes take 100 + 100 + 50, that is
  // three parts of 380, 380 and 330 bytes.
  const Bytes data = Pattern(250);
  MakeStream(380, data);
  EXPECT_EQ(Files(), (std::vector<std::string>{"db.edb", "db.edb1", "db.edb2"}));
  const struct {
    const char* file;
    size_t size;
    const char* next;
  } parts[] = {{"db.edb", 380, "db.edb1"}, {"db.edb1", 380, "db.edb2"}, {"db.edb2", 330, ""}};
  for (size_t i = 0; i < 3; ++i) {
    Bytes file = ReadFile(Path(parts[i].file));
    EXPECT_EQ(file.size(), parts[i].size) << parts[i].file;
    HeaderView h = HeaderOf(file);
    EXPECT_EQ(h.signature, "QZMVHFSS");
    EXPECT_EQ(h.part_size, 380);
    EXPECT_EQ(h.next_name, parts[i].next);
    // Payload bytes follow the header in stream order.
    EXPECT_TRUE(std::equal(file.begin() + 280, file.end(), data.begin() + i * 100)) << i;
  }

  TFSFSHugeFile file(name_, 380, false, false, false);
  ASSERT_TRUE(file.InternalOpen(false, false));
  EXPECT_EQ(file.Size(), 250);
  EXPECT_EQ(file.PartCount(), 3);
  EXPECT_EQ(ReadAll(file), data);
  // A read across both part borders.
  Bytes middle(120);
  // Bytes 90 to 209 come from all three parts: 10 from the first, 100 from the second and 10 from
  // the third.
  file.Seek(SeekOrigin::kBegin, 90);
  EXPECT_EQ(file.Read(middle.data(), 120), 120);
  EXPECT_TRUE(std::equal(middle.begin(), middle.end(), data.begin() + 90));
}

TEST_F(HugeFileTest, PrefixOfForeignBytesIsFound) {
  // Offsets 1,000 and one where the signature straddles two search windows.
  for (size_t prefix : {size_t{1000}, size_t{65533}}) {
    SCOPED_TRACE(prefix);
    // The part size counts the prefix, so the first part has 720 payload bytes left after the
    // foreign bytes and its header.
    const int64_t part_size = static_cast<int64_t>(prefix) + 280 + 720;
    Bytes stream = Pattern(600, 3);
    // The prefix is found only where a part header is followed by this container signature.
    std::memcpy(stream.data(), "QZSFSSGN", 8);  // the container starts the stream
    MakeStream(part_size, stream);

    // Foreign bytes with a decoy part signature that is not followed by a container.
    Bytes foreign = Pattern(prefix, 9);
    // The decoy sits at offset 100 of the foreign bytes and is not followed by a container
    // signature, so the search must skip it.
    const std::string decoy = "QZMVHFSS";
    std::copy(decoy.begin(), decoy.end(), foreign.begin() + 100);
    Bytes whole = foreign;
    Bytes part = ReadFile(name_);
    whole.insert(whole.end(), part.begin(), part.end());
    // The foreign bytes are put in front of the first part file, shifting its header to offset
    // prefix.
    WriteFile(name_, whole);

    TFSFSHugeFile file(name_, part_size, false, false, false);
    ASSERT_TRUE(file.InternalOpen(false, false));
    EXPECT_EQ(file.Prefix(), static_cast<int64_t>(prefix));
    EXPECT_EQ(file.Size(), 600);
    EXPECT_EQ(ReadAll(file), stream);

    // Growing past what the first part can hold (part size - prefix - 280 = 720).
    Bytes more = Pattern(300, 5);
    file.Seek(SeekOrigin::kEnd, 0);
    file.WriteBuffer(more.data(), 300);
    file.Close();
    Bytes first = ReadFile(name_);
    // The first part is full at part_size bytes, the prefix included, and its foreign bytes
    // survive the writes.
    EXPECT_EQ(first.size(), static_cast<size_t>(part_size));
    EXPECT_TRUE(std::equal(foreign.begin(), foreign.end(), first.begin()));
    EXPECT_EQ(HeaderOf(first, prefix).next_name, "db.edb1");
    EXPECT_EQ(ReadFile(Path("db.edb1")).size(), 280u + 180u);

    // Reopens the same object after Close.
    ASSERT_TRUE(file.InternalOpen(false, false));
    stream.insert(stream.end(), more.begin(), more.end());
    EXPECT_EQ(ReadAll(file), stream);
    // Deleting the chain removes the first file too, foreign bytes and all.
    file.DeleteAllPartFiles();
    EXPECT_TRUE(Files().empty());
  }
}

TEST_F(HugeFileTest, ShrinkingDeletesTrailingParts) {
  MakeStream(380, Pattern(250));
  TFSFSHugeFile file(name_, 380, false, false, false);
  ASSERT_TRUE(file.InternalOpen(false, false));
  // 150 bytes need two parts (100 + 50), so db.edb2 is deleted. The position moves to the new
  // size, and the second part's header no longer names a next part.
  file.SetSize(150);
  EXPECT_EQ(file.Size(), 150);
  EXPECT_EQ(file.Position(), 150);
  EXPECT_EQ(file.PartCount(), 2);
  EXPECT_EQ(Files(), (std::vector<std::string>{"db.edb", "db.edb1"}));
  EXPECT_EQ(HeaderOf(ReadFile(Path("db.edb"))).next_name, "db.edb1");
  Bytes second = ReadFile(Path("db.edb1"));
  EXPECT_EQ(second.size(), 330u);
  EXPECT_EQ(HeaderOf(second).next_name, "");

  // At size 0 only the first part is left, as a bare 280-byte header.
  file.SetSize(0);
  EXPECT_EQ(Files(), (std::vector<std::string>{"db.edb"}));
  EXPECT_EQ(ReadFile(name_).size(), 280u);
  EXPECT_EQ(HeaderOf(ReadFile(name_)).next_name, "");

  // Growing fills the parts in front with zeros and adds what is needed.
  file.SetSize(201);
  EXPECT_EQ(file.PartCount(), 3);
  EXPECT_EQ(ReadAll(file), Bytes(201, 0));
}

TEST_F(HugeFileTest, SeekToTheEndAtAPartBorderAddsNoPart) {
  // 200 bytes exactly fill two parts, so position 200 maps to a third part that does not exist
  // yet.
  MakeStream(380, Pattern(200));
  EXPECT_EQ(Files().size(), 2u);
  TFSFSHugeFile file(name_, 380, false, false, false);
  ASSERT_TRUE(file.InternalOpen(false, false));
  EXPECT_EQ(file.Seek(SeekOrigin::kEnd, 0), 200);
  uint8_t byte = 0;
  // Reading at the end returns 0 and creates no part.
  EXPECT_EQ(file.Read(&byte, 1), 0);
  EXPECT_EQ(file.PartCount(), 2);
  EXPECT_EQ(Files().size(), 2u);
  byte = 42;
  // Only a write of at least one byte at the border adds the third part.
  EXPECT_EQ(file.Write(&byte, 1), 1);
  EXPECT_EQ(file.PartCount(), 3);
  EXPECT_EQ(file.Size(), 201);
}

TEST_F(HugeFileTest, PartialChainOpensOnlyWhenAccepted) {
  const Bytes data = Pattern(250);
  MakeStream(380, data);
  // db.edb1 still names db.edb2, so the chain is incomplete and only an open that accepts partial
  // chains succeeds, with the 200 bytes of the first two parts.
  fs::remove(Path("db.edb2"));
  {
    TFSFSHugeFile file(name_, 380, false, false, false);
    EXPECT_FALSE(file.InternalOpen(false, false));
    ASSERT_TRUE(file.InternalOpen(false, true));
    EXPECT_EQ(file.Size(), 200);
    EXPECT_EQ(ReadAll(file), Bytes(data.begin(), data.begin() + 200));
  }
  // A short part that names a next one ends the chain but is kept.
  fs::resize_file(Path("db.edb1"), 300);
  TFSFSHugeFile file(name_, 380, false, false, false);
  EXPECT_FALSE(file.InternalOpen(false, false));
  ASSERT_TRUE(file.InternalOpen(false, true));
  EXPECT_EQ(file.Size(), 120);
}

TEST_F(HugeFileTest, DamagedChainsFailToOpen) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Bytes>> files;
  };
  // A 380-byte part filled with ones behind a hand-made header with the given part size and next
  // name.
  auto part = [](int64_t part_size, const std::string& next) {
    Bytes b(380, 1);
    Bytes header = PartHeader(part_size, next);
    std::copy(header.begin(), header.end(), b.begin());
    return b;
  };
  const Case cases[] = {
      {"no part header", {{"db.edb", Bytes(500, 7)}}},
      {"shorter than a header", {{"db.edb", Bytes(100, 0)}}},
      {"part size below the minimum", {{"db.edb", part(10, "")}}},
      {"negative part size", {{"db.edb", part(-380, "")}}},
      {"chain leads back into itself", {{"db.edb", part(380, "db.edb1")}, {"db.edb1", part(380, "db.edb")}}},
      {"next name leaves the folder", {{"db.edb", part(380, "../x")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case's files are written before the open and removed after it, so no case sees
    // another's files.
    for (const auto& [file, bytes] : c.files) WriteFile(Path(file), bytes);
    TFSFSHugeFile file(name_, 380, false, false, false);
    EXPECT_FALSE(file.InternalOpen(false, false));
    for (const auto& [file, bytes] : c.files) fs::remove(Path(file));
  }
  // With no first part at all nothing is loaded, so even an open that accepts partial chains
  // fails.
  TFSFSHugeFile missing(name_, 380, false, false, false);
  EXPECT_FALSE(missing.InternalOpen(false, true));
}

TEST_F(HugeFileTest, DeletingTheChainFollowsOnlyPartHeaders) {
  MakeStream(380, Pattern(250));
  WriteFile(Path("other"), Pattern(10));
  TFSFSHugeFile file(name_, 380, false, false, false);
  // The object was never opened; deleting still follows the headers on disk from db.edb, removing
  // the three parts and leaving "other".
  file.DeleteAllPartFiles();
  EXPECT_EQ(Files(), (std::vector<std::string>{"other"}));

  // A foreign file under the stream's name is replaced, but its bytes name no next part.
  Bytes foreign = PartHeader(380, "other");
  // Breaking the signature makes this no part header, so creating must not follow its next name to
  // "other".
  foreign[0] = 'X';
  WriteFile(name_, foreign);
  ASSERT_TRUE(file.InternalOpen(true, false));
  EXPECT_EQ(Files(), (std::vector<std::string>{"db.edb", "other"}));
  EXPECT_EQ(file.Size(), 0);
}

TEST_F(HugeFileTest, UsageErrorsRaiseTheirMessages) {
  TFSFSHugeFile file(name_, 380, false, false, false);
  ASSERT_TRUE(file.InternalOpen(true, false));
  uint8_t buffer[8] = {};
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { file.InternalOpen(false, false); }, "TFSFSHugeFile.InternalOpen - File is already open."},
      {[&] { file.DeleteLastPartFile(); }, "TFSFSHugeFile.DeleteLastPartFile - No parts to delete."},
      {[&] { file.Seek(SeekOrigin::kBegin, -1); }, "TFSFSHugeFile.Seek - Offset < 0 from file beginning."},
      {[&] { file.Seek(SeekOrigin::kBegin, 0); file.ReadBuffer(buffer, 1); },
       "TFSFSHugeFile.ReadBuffer - Stream read error"},
      {[&] { file.Seek(SeekOrigin::kBegin, 5); file.Read(buffer, 1); }, "TFSFSHugeFile.Read - Stream read error."},
  };
  for (const auto& [action, message] : cases) EXPECT_EQ(ExceptionText(action), message);

  TFSFSMemoryFile memory("m");
  EXPECT_EQ(ExceptionText([&] { memory.Open(false); }),
            "TFSFSMemoryFile.Open - File cannot be open, only creation is available.");
  ASSERT_TRUE(memory.Open(true));
  // The memory file's own ReadBuffer raises with the TFSFSAbstractFile message.
  EXPECT_EQ(ExceptionText([&] { memory.ReadBuffer(buffer, 1); }),
            "TFSFSAbstractFile.ReadBuffer - Stream read error");
}

TEST_F(HugeFileTest, ReadOnlyStreamRefusesChanges) {
  MakeStream(380, Pattern(150));
  const Bytes before = ReadFile(Path("db.edb1"));
  TFSFSHugeFile file(name_, 380, false, false, true);
  ASSERT_TRUE(file.InternalOpen(false, false));
  uint8_t byte = 1;
  file.Seek(SeekOrigin::kEnd, 0);
  // Write on a read-only stream returns 0 without raising, while WriteBuffer and SetSize raise.
  // Neither the size nor the part file changes.
  EXPECT_EQ(file.Write(&byte, 1), 0);
  EXPECT_THROW(file.WriteBuffer(&byte, 1), Exception);
  EXPECT_THROW(file.SetSize(10), Exception);
  EXPECT_EQ(file.Size(), 150);
  EXPECT_EQ(ReadFile(Path("db.edb1")), before);
}

TEST_F(HugeFileTest, InMemoryStreamCopiesTheChainAndNeverWritesBack) {
  const Bytes data = Pattern(250);
  MakeStream(380, data);
  const std::vector<std::string> files = Files();
  const Bytes first_before = ReadFile(name_);

  // The in-memory stream copies the chain from disk, and later changes stay in its memory parts.
  TFSFSHugeFile file(name_, 380, true, false, false);
  ASSERT_TRUE(file.InternalOpen(false, false));
  EXPECT_EQ(ReadAll(file), data);
  Bytes more = Pattern(300, 4);
  // After the 250 bytes are read, the position is at the end, so the stream grows to 550 bytes,
  // which need 6 parts of 100.
  file.WriteBuffer(more.data(), 300);
  file.Close();
  // Reopening the same object keeps what was written.
  ASSERT_TRUE(file.InternalOpen(false, false));
  EXPECT_EQ(file.Size(), 550);
  EXPECT_EQ(file.PartCount(), 6);
  Bytes expected = data;
  expected.insert(expected.end(), more.begin(), more.end());
  EXPECT_EQ(ReadAll(file), expected);
  file.SetSize(10);
  file.Close();

  // Neither the writes, the resize nor Close touched the files on disk.
  EXPECT_EQ(Files(), files);
  EXPECT_EQ(ReadFile(name_), first_before);

  // Creating in memory leaves the disk alone too.
  TFSFSHugeFile fresh(Path("new.edb"), 380, true, false, false);
  ASSERT_TRUE(fresh.InternalOpen(true, false));
  fresh.WriteBuffer(data.data(), 250);
  EXPECT_EQ(fresh.PartCount(), 3);
  EXPECT_EQ(Files(), files);
}

class HugeFileModelTest : public HugeFileTest, public ::testing::WithParamInterface<bool> {};

// Random writes, reads, seeks and resizes against a plain byte vector.
TEST_P(HugeFileModelTest, BehavesLikeAByteVector) {
  // true runs the stream in memory, false on disk.
  const bool in_memory = GetParam();
  std::mt19937 random(1234);
  // n must be positive; every call below passes at least 25.
  auto below = [&](int64_t n) { return static_cast<int64_t>(random() % static_cast<uint32_t>(n)); };
  Bytes model;
  int64_t position = 0;
  TFSFSHugeFile file(name_, 380, in_memory, false, false);
  ASSERT_TRUE(file.InternalOpen(true, false));
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    // Reopening (which flushes every part) is kept rare so the test stays quick.
    const int64_t op = below(25);
    // The values 0 to 23 give four chances to each of cases 0 to 5, and 24 reopens, once in 25
    // steps on average.
    switch (op < 24 ? op % 6 : 6) {
      case 0: {  // write, possibly beyond the end
        // Up to 149 bytes past the end, so writes can leave a gap that must read as zeros.
        position = below(static_cast<int64_t>(model.size()) + 150);
        Bytes piece = Pattern(static_cast<size_t>(below(260)), static_cast<unsigned>(step));
        file.Seek(SeekOrigin::kBegin, position);
        ASSERT_EQ(file.Write(piece.data(), static_cast<int64_t>(piece.size())),
                  static_cast<int64_t>(piece.size()));
        // A write of no bytes after a seek past the end leaves the size as it was, so the model
        // grows only for a non-empty piece.
        if (!piece.empty()) {
          if (model.size() < position + piece.size()) model.resize(position + piece.size(), 0);
          std::copy(piece.begin(), piece.end(), model.begin() + position);
          position += static_cast<int64_t>(piece.size());
        }
        break;
      }
      case 1: {  // read, possibly across the end
        // The start is at most the size; a read that starts past the end would raise.
        position = below(static_cast<int64_t>(model.size()) + 1);
        int64_t count = below(300);
        Bytes got(static_cast<size_t>(count));
        file.Seek(SeekOrigin::kBegin, position);
        int64_t n = file.Read(got.data(), count);
        int64_t expected = std::min<int64_t>(count, static_cast<int64_t>(model.size()) - position);
        ASSERT_EQ(n, expected);
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + position));
        position += n;
        break;
      }
      case 2: {  // resize
        int64_t size = below(static_cast<int64_t>(model.size()) + 300);
        file.SetSize(size);
        model.resize(static_cast<size_t>(size), 0);
        // SetSize moves the position to the new size.
        position = size;
        break;
      }
      case 3: {  // relative seeks
        int64_t offset = below(100) - 50;
        // Offsets from -50 to 49; only seeks that keep the position at zero or above are tried.
        if (position + offset >= 0) {
          ASSERT_EQ(file.Seek(SeekOrigin::kCurrent, offset), position + offset);
          position += offset;
        }
        ASSERT_EQ(file.Seek(SeekOrigin::kEnd, 0), static_cast<int64_t>(model.size()));
        position = static_cast<int64_t>(model.size());
        break;
      }
      case 4: {  // vectored write in random pieces, possibly beyond the end
        position = below(static_cast<int64_t>(model.size()) + 150);
        Bytes data = Pattern(static_cast<size_t>(below(900)), static_cast<unsigned>(step));
        std::vector<std::span<const uint8_t>> pieces;
        for (size_t at = 0; at < data.size();) {
          // Pieces of 0 to 119 bytes, empty ones included, so the vectored calls must pass over
          // empty pieces.
          const size_t size = std::min<size_t>(static_cast<size_t>(below(120)), data.size() - at);
          pieces.emplace_back(data.data() + at, size);
          at += size;
        }
        file.Seek(SeekOrigin::kBegin, position);
        ASSERT_EQ(file.WriteV(pieces), static_cast<int64_t>(data.size()));
        if (!data.empty()) {
          if (model.size() < position + data.size()) model.resize(position + data.size(), 0);
          std::copy(data.begin(), data.end(), model.begin() + position);
          position += static_cast<int64_t>(data.size());
        }
        break;
      }
      case 5: {  // vectored read in random pieces, possibly across the end
        position = below(static_cast<int64_t>(model.size()) + 1);
        // Filled with 0xEE, so the check below proves the bytes past those read were left alone.
        Bytes got(static_cast<size_t>(below(1000)), 0xEE);
        std::vector<std::span<uint8_t>> pieces;
        for (size_t at = 0; at < got.size();) {
          const size_t size = std::min<size_t>(static_cast<size_t>(below(120)), got.size() - at);
          pieces.emplace_back(got.data() + at, size);
          at += size;
        }
        file.Seek(SeekOrigin::kBegin, position);
        const int64_t n = file.ReadV(pieces);
        ASSERT_EQ(n, std::min<int64_t>(static_cast<int64_t>(got.size()),
                                       static_cast<int64_t>(model.size()) - position));
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + position));
        ASSERT_TRUE(std::all_of(got.begin() + n, got.end(), [](uint8_t b) { return b == 0xEE; }));
        position += n;
        break;
      }
      case 6: {  // reopen
        file.Close();
        ASSERT_TRUE(file.InternalOpen(false, false));
        // A reopened stream starts at position 0.
        position = 0;
        break;
      }
    }
    // The size and position are checked after every step, so a failure points at the step that
    // caused it.
    ASSERT_EQ(file.Size(), static_cast<int64_t>(model.size()));
    ASSERT_EQ(file.Position(), position);
  }
  ASSERT_EQ(ReadAll(file), model);
  // Every part but the last is full and none is longer than the part size.
  const std::vector<std::string> names = file.PartFileNames();
  // Only disk parts have files whose sizes can be checked.
  if (!in_memory) {
    for (size_t i = 0; i < names.size(); ++i) {
      const auto size = fs::file_size(names[i]);
      EXPECT_TRUE(i + 1 == names.size() ? size <= 380 : size == 380) << names[i];
    }
  }
  if (!in_memory) {
    // A final reopen from disk must give back the model bytes.
    file.Close();
    ASSERT_TRUE(file.InternalOpen(false, false));
    EXPECT_EQ(ReadAll(file), model);
    file.DeleteAllPartFiles();
    EXPECT_TRUE(Files().empty());
  } else {
    // The in-memory run created its stream in memory, so the folder stays empty.
    EXPECT_TRUE(Files().empty());
  }
}

// The parameter becomes the suffix Disk or Memory in the test names.
INSTANTIATE_TEST_SUITE_P(DiskAndMemory, HugeFileModelTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

class DiskFileTest : public HugeFileTest {};

TEST_F(DiskFileTest, OpensByModeAndCopiesInPieces) {
  TFSFSDiskFile missing(Path("missing"), false, false);
  // A missing file makes Open(false) return false rather than raise.
  EXPECT_FALSE(missing.Open(false));  // no exception

  TFSFSDiskFile file(Path("a"), false, false);
  ASSERT_TRUE(file.Open(true));
  const Bytes data = Pattern(150000);
  file.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  file.SetPosition(1000);
  // A write of no bytes ends the file at the position, cutting 150,000 bytes down to 1,000.
  EXPECT_EQ(file.Write(nullptr, 0), 0);  // a write of nothing ends the file here
  EXPECT_EQ(file.Size(), 1000);

  // An exclusive file cannot be opened a second time.
  TFSFSDiskFile second(Path("a"), true, false);
  // The exclusive open fails while the first handle holds the file.
  EXPECT_FALSE(second.Open(false));

  // Switching to read-only reopens at the same position.
  file.SetPosition(600);
  // The file is reopened read-only at position 600, and writes then return 0.
  file.SetReadOnly(true);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Position(), 600);
  uint8_t byte = 0;
  EXPECT_EQ(file.Write(&byte, 1), 0);

  TFSFSMemoryFile copy("m");
  ASSERT_TRUE(copy.Open(true));
  // A count of 0 copies the whole source from its start whatever its position, so all 1,000 bytes
  // are copied.
  EXPECT_EQ(copy.CopyFrom(file, 0), 1000);  // whole source from its start
  Bytes got(1000);
  copy.SetPosition(0);
  copy.ReadBuffer(got.data(), 1000);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
  file.Close();
}

}  // namespace
}  // namespace frim
