/*
 * Tests TFSingleFileSystem, which keeps many named files, with folders, inside one host file. The
 * tests check byte-exact round trips across page sizes and passwords, reads and writes at and past
 * the end, zero-filled gaps, handle numbering, and small sequential writes that must survive a
 * reopen. They also cover container and per-file passwords, read-only opening and how open
 * failures are reported. Tests that need a real host file build it in a TempDir, destroy that
 * instance, then open the file again with kModeReadWrite or kModeReadOnly. The other tests share a
 * FileSystemTest fixture that builds a fresh container for each test.
 */
#include "engine/storage/single_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "engine/platform/exception.h"
#include "engine/platform/file.h"
#include "engine/storage/huge_file.h"
#include "engine/storage/page_file.h"
#include "engine/storage/storage_test_support.h"

namespace frim {
namespace {

using testing::QuickPasswordChecks;
using testing::TempDir;
using testing::TestBytes;

// One container geometry for the parameterised round trip; an empty password means no encryption,
// which the test checks with *mode.password.
struct Mode {
  const char* name;
  int32_t extent_pages;
  int32_t page_size;
  const char* password;
};

// Three page sizes, two of them also run with a password.
const Mode kModes[] = {
    {"compact", 2, 544, ""},
    {"normal", 8, 4096, ""},
    {"large", 16, 8192, ""},
    {"large_with_password", 16, 8192, "s3cret"},
    {"compact_with_password", 2, 544, "pw"},
};

class RoundTripTest : public ::testing::TestWithParam<Mode> {
 protected:
  // Declared before dir_, so password checks stay fast for the whole test.
  QuickPasswordChecks quick_;
  TempDir dir_;
};

// Writes in uneven pieces, reopens the container and reads the file back in other pieces.
TEST_P(RoundTripTest, FileComesBackByteForByte) {
  const Mode mode = GetParam();
  const std::string path = dir_.File("rt.edb");
  // 3 MiB plus 777 bytes, so the file ends partway into a page on every geometry; seed 11 keeps
  // the bytes the same on each run.
  const auto data = TestBytes(3 * 1024 * 1024 + 777, 11);
  {
    TFSingleFileSystem fs(path, -1, mode.extent_pages, mode.page_size, "", "", mode.password, false,
                          kCreateMode);
    const int32_t h = fs.FileOpen("data\\file.bin", kCreateMode);
    // Opening with kCreateMode does not make missing folders: the open fails until
    // ForceDirectories has made "data".
    ASSERT_LT(h, 0);  // no folder yet
    ASSERT_TRUE(fs.ForceDirectories("data"));
    const int32_t f = fs.FileOpen("data\\file.bin", kCreateMode);
    ASSERT_GE(f, 0);
    size_t at = 0, piece = 1;
    while (at < data.size()) {
      const size_t n = std::min(piece, data.size() - at);
      ASSERT_EQ(fs.FileWrite(f, data.data() + at, static_cast<int64_t>(n)), static_cast<int64_t>(n));
      at += n;
      // Piece sizes grow 1, 8, 29, 92, 281, …, so writes start and end at many different offsets
      // within pages.
      piece = piece * 3 + 5;
    }
    fs.FileClose(f);
  }
  // Opened with the default geometry (8, 4096); the page-size check below shows the stored
  // geometry wins over these arguments.
  TFSingleFileSystem fs(path, -1, 8, 4096, "", "", mode.password, false, kModeReadWrite);
  EXPECT_EQ(fs.PageFile().PageSize(), mode.page_size);
  // Upper case and a forward slash still find "data\file.bin", so name lookup here ignores case
  // and accepts either separator.
  const int32_t f = fs.FileOpen("DATA/FILE.BIN", kModeReadWrite);
  ASSERT_GE(f, 0);
  std::vector<uint8_t> back(data.size() + 100);
  size_t at = 0;
  // Reads 70000 bytes at a time until FileRead returns 0 at the end of the file.
  for (int64_t n; (n = fs.FileRead(f, back.data() + at, 70000)) > 0;) at += static_cast<size_t>(n);
  EXPECT_EQ(fs.LastError(), 0);
  ASSERT_EQ(at, data.size());
  back.resize(at);
  EXPECT_TRUE(back == data);
  // Stored pages are enciphered when the container has a password.
  if (*mode.password) {
    const auto raw = testing::ReadWholeFile(path);
    const std::vector<uint8_t> probe(data.begin() + 100000, data.begin() + 100064);
    // A 64-byte run of plaintext from offset 100000 must appear nowhere in the raw host file.
    EXPECT_EQ(std::search(raw.begin(), raw.end(), probe.begin(), probe.end()), raw.end());
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTripTest, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

class FileSystemTest : public ::testing::Test {
 protected:
  // Each test gets its own fresh container with 8192-byte pages and no password.
  FileSystemTest()
      : fs_(std::make_unique<TFSingleFileSystem>("/nonexistent/fs.edb", -1, 16, 8192, "", "", "", true,
                                                 kCreateMode)) {}
  // Seeks to the end (origin 2) to learn the size, rewinds, then expects one read to return the
  // whole file.
  std::vector<uint8_t> ReadAll(int32_t h) {
    fs_->FileSeek(h, 0, 0);
    std::vector<uint8_t> out(static_cast<size_t>(fs_->FileSeek(h, 2, 0)));
    fs_->FileSeek(h, 0, 0);
    EXPECT_EQ(fs_->FileRead(h, out.data(), static_cast<int64_t>(out.size())), static_cast<int64_t>(out.size()));
    return out;
  }
  std::unique_ptr<TFSingleFileSystem> fs_;
};

TEST_F(FileSystemTest, ReadsStopAtTheEnd) {
  const int32_t h = fs_->FileOpen("a", kCreateMode);
  ASSERT_EQ(fs_->FileWrite(h, "0123456789", 10), 10);
  char buffer[32] = {};
  struct Case {
    int64_t position;
    int64_t count;
    int64_t result;
  } cases[] = {{0, 32, 10}, {7, 32, 3}, {10, 5, 0}, {50, 5, 0}, {-3, 5, 0}, {4, 2, 2}};
  for (const Case& c : cases) {
    fs_->FileSeek(h, 0, c.position);
    EXPECT_EQ(fs_->FileRead(h, buffer, c.count), c.result) << c.position;
  }
  // The last case left the position at 4 + 2 = 6, so moving by -100 from the current position
  // (origin 1) gives -94.
  EXPECT_EQ(fs_->FileSeek(h, 1, -100), -94);  // no range check
  EXPECT_EQ(fs_->FileWrite(h, "x", 1), 0);    // nothing at a negative position
  // The refused write left the size at 10.
  EXPECT_EQ(fs_->FileSeek(h, 2, 0), 10);
}

TEST_F(FileSystemTest, GapsReadAsZeros) {
  const int32_t h = fs_->FileOpen("g", kCreateMode);
  const auto tail = TestBytes(5000, 2);
  // Writing starts at 24580 on an empty file, so the file grows to 29580 with everything before
  // the write unwritten.
  fs_->FileSeek(h, 0, 3 * 8160 + 100);
  ASSERT_EQ(fs_->FileWrite(h, tail.data(), 5000), 5000);
  auto all = ReadAll(h);
  ASSERT_EQ(all.size(), static_cast<size_t>(3 * 8160 + 5100));
  EXPECT_TRUE(std::all_of(all.begin(), all.begin() + 3 * 8160 + 100, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.begin() + 3 * 8160 + 100));
  // Cut inside a page and grown again: the cut bytes do not come back.
  ASSERT_EQ(fs_->FileSetSize(h, 3 * 8160 + 200), 3 * 8160 + 200);
  ASSERT_EQ(fs_->FileSetSize(h, 3 * 8160 + 4000), 3 * 8160 + 4000);
  all = ReadAll(h);
  EXPECT_TRUE(std::all_of(all.begin() + 3 * 8160 + 200, all.end(), [](uint8_t b) { return b == 0; }));
  // Handle 12345 was never issued.
  EXPECT_EQ(fs_->FileSetSize(12345, 1), kFsUnknownHandle);
}

TEST_F(FileSystemTest, OverwritesInsideAFile) {
  const int32_t h = fs_->FileOpen("o", kCreateMode);
  auto model = TestBytes(100000, 3);
  ASSERT_EQ(fs_->FileWrite(h, model.data(), 100000), 100000);
  const auto patch = TestBytes(20000, 4);
  // Overlapping 20000-byte patches applied in order, mirrored in the same order on the model; the
  // one at 80000 ends exactly at the old end, so the size stays 100000.
  for (int64_t at : {0, 8150, 50000, 80000}) {
    fs_->FileSeek(h, 0, at);
    ASSERT_EQ(fs_->FileWrite(h, patch.data(), 20000), 20000);
    std::copy(patch.begin(), patch.end(), model.begin() + at);
  }
  EXPECT_TRUE(ReadAll(h) == model);
}

TEST_F(FileSystemTest, CreatingOverAnOpenFileIsRefused) {
  const int32_t h = fs_->FileOpen("busy.dat", kCreateMode);
  ASSERT_EQ(fs_->FileWrite(h, "keep", 4), 4);
  // While a handle is open, FileCreate refuses and leaves the contents intact.
  EXPECT_EQ(fs_->FileCreate("busy.dat"), kFsFileIsOpen);
  EXPECT_EQ(ReadAll(h), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  fs_->FileClose(h);
  // Once closed, FileCreate truncates the existing file to zero length.
  EXPECT_GE(fs_->FileCreate("busy.dat"), 0);  // closed: replaced by an empty file
  const int32_t again = fs_->FileOpen("busy.dat", kModeReadWrite);
  EXPECT_EQ(fs_->FileSeek(again, 2, 0), 0);
}

TEST_F(FileSystemTest, HandlesCountFromZero) {
  EXPECT_EQ(fs_->FileOpen("a", kCreateMode), 0);
  EXPECT_EQ(fs_->FileOpen("b", kCreateMode), 1);
  fs_->FileClose(0);
  // Handle 0 is free again, but the next open gets 2: closed numbers are not reused.
  EXPECT_EQ(fs_->FileOpen("a", kModeReadWrite), 2);
  EXPECT_EQ(fs_->FileOpen("missing", kModeReadWrite), -1);
  fs_->FileClose(77);  // ignored
}

// Small sequential writes gather in memory before they reach the file; every
// other operation in between must see and keep them, on either page size.
TEST(SequentialWriteTest, GatheredWritesStayVisibleAndSurviveReopen) {
  TempDir dir;
  for (const int32_t page_size : {544, 8192}) {
    const std::string path = dir.File("seq" + std::to_string(page_size) + ".edb");
    const auto source = TestBytes(1700000, 21);
    std::vector<uint8_t> model;
    std::vector<uint8_t> other_model;
    {
      TFSingleFileSystem fs(path, -1, 4, page_size, "", "", "", false, kCreateMode);
      const int32_t f = fs.FileOpen("f", kCreateMode);
      const int32_t g = fs.FileOpen("g", kCreateMode);
      ASSERT_GE(g, 0);
      auto append = [&](size_t n) {
        const size_t at = model.size();
        ASSERT_EQ(fs.FileWrite(f, source.data() + at, static_cast<int64_t>(n)), static_cast<int64_t>(n));
        model.insert(model.end(), source.begin() + at, source.begin() + at + n);
      };
      // 150 × 3001 = 450150 bytes appended in small writes.
      for (int i = 0; i < 150; ++i) append(3001);  // past the first gathered megabyte
      // A read inside the window the last writes went to, then writing on.
      std::vector<uint8_t> back(20000);
      // Reads 20000 bytes that end 10000 bytes before the current end.
      fs.FileSeek(f, 0, static_cast<int64_t>(model.size()) - 30000);
      ASSERT_EQ(fs.FileRead(f, back.data(), 20000), 20000);
      EXPECT_TRUE(std::equal(back.begin(), back.end(), model.end() - 30000));
      // The read moved the position; append writes at the position but takes its bytes at
      // model.size(), so the position must be put back at the end.
      fs.FileSeek(f, 2, 0);
      // Another 409900 bytes, so the file is now 860050 long; the 7770 bytes interleaved with g
      // below bring it to 867820.
      for (int i = 0; i < 100; ++i) append(4099);
      // Another file's writes come between this file's.
      const auto other = TestBytes(50000, 22);
      for (size_t at = 0; at < other.size(); at += 5000) {
        ASSERT_EQ(fs.FileWrite(g, other.data() + at, 5000), 5000);
        append(777);
      }
      other_model = other;
      // Back over pages written a moment ago, and over older ones.
      const auto patch = TestBytes(12345, 23);
      // The list is evaluated once before the loop, so the offsets are 858820, 667820 and 10; the
      // first patch runs past the end and grows f to 871165.
      for (const size_t at : {model.size() - 9000, model.size() - 200000, size_t{10}}) {
        fs.FileSeek(f, 0, static_cast<int64_t>(at));
        ASSERT_EQ(fs.FileWrite(f, patch.data(), 12345), 12345);
        // Grows the model only when a patch reaches past its end, as the file itself does.
        if (model.size() < at + patch.size()) model.resize(at + patch.size());
        std::copy(patch.begin(), patch.end(), model.begin() + static_cast<ptrdiff_t>(at));
      }
      // Cut inside what was just written.
      const int64_t cut = static_cast<int64_t>(model.size()) - 5000;
      // 871165 − 5000 = 866165; the twenty 1000-byte appends then end f at 886165.
      ASSERT_EQ(fs.FileSetSize(f, cut), cut);
      model.resize(static_cast<size_t>(cut));
      fs.FileSeek(f, 2, 0);
      for (int i = 0; i < 20; ++i) append(1000);
      EXPECT_EQ(fs.LastError(), 0);
    }  // closed with nothing flushed by hand
    TFSingleFileSystem fs(path, -1, 4, page_size, "", "", "", false, kModeReadWrite);
    // After reopening, each file must hold exactly its model: a read asking for 10 extra bytes
    // returns only the stored size.
    for (const auto& [name, expected] : {std::pair{"f", &model}, std::pair{"g", &other_model}}) {
      const int32_t h = fs.FileOpen(name, kModeReadWrite);
      ASSERT_GE(h, 0);
      std::vector<uint8_t> back(expected->size() + 10);
      EXPECT_EQ(fs.FileRead(h, back.data(), static_cast<int64_t>(back.size())),
                static_cast<int64_t>(expected->size()));
      back.resize(expected->size());
      EXPECT_TRUE(back == *expected) << name << " with pages of " << page_size;
    }
  }
}

TEST(ContainerPasswordTest, WrongPasswordFailsBeforeAnyPageIsRead) {
  QuickPasswordChecks quick;
  TempDir dir;
  const std::string path = dir.File("locked.edb");
  {
    TFSingleFileSystem fs(path, -1, 16, 8192, "", "", "right", false, kCreateMode);
    ASSERT_GE(fs.FileCreate("t.dat"), 0);
  }
  EXPECT_TRUE(TFSingleFileSystem::IsEncrypted(path));
  EXPECT_TRUE(TFSingleFileSystem::CheckPassword(path, "right"));
  EXPECT_FALSE(TFSingleFileSystem::CheckPassword(path, "wrong"));
  // Spoil the first map page: only an open that gets past the password reads it.
  auto bytes = testing::ReadWholeFile(path);
  // One page past the part header, at the 8192-byte page size, is what the correct-password open
  // reports as page 1.
  bytes[static_cast<size_t>(TFSFSHugeFile::kPartHeaderSize + 8192 + 40)] ^= 0xFF;
  testing::WriteWholeFile(path, bytes);
  auto message = [&](const char* password) {
    try {
      TFSingleFileSystem fs(path, -1, 16, 8192, "", "", password, false, kModeReadWrite);
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string();
  };
  // A wrong password and an empty one fail the same way, before any page is read, so the damaged
  // page never comes into play.
  EXPECT_EQ(message("wrong"), "TFSingleFileSystem.Create - invalid password specified, file name = \"" + path + "\"");
  EXPECT_EQ(message(""), "TFSingleFileSystem.Create - invalid password specified, file name = \"" + path + "\"");
  // Only the right password gets far enough to fail on the damaged page.
  EXPECT_EQ(message("right"), "TFreeSpaceManager.LoadPFS - can not load page, pageNo = 1");
}

TEST(FilePasswordTest, ProtectedFileAsksUntilCancelled) {
  QuickPasswordChecks quick;
  TFSingleFileSystem fs("/nonexistent/p.edb", -1, 16, 8192, "", "", "", true, kCreateMode);
  const int32_t created = fs.FileOpen("secret.dat", kCreateMode, "open sesame");
  ASSERT_GE(created, 0);
  ASSERT_EQ(fs.FileWrite(created, "hidden", 6), 6);
  fs.FileClose(created);
  int asked = 0;
  fs.OnPassword = [&](TFSingleFileSystem&, const std::string& name, std::string& password, bool& cancel) {
    EXPECT_EQ(name, "secret.dat");
    ++asked;
    // The handler is called once per failed attempt and stops the open by setting cancel on its
    // third call.
    cancel = asked == 3;
    password = "guess";
  };
  // The open returns -1 only after the handler has been asked three times and its "guess" never
  // matched.
  EXPECT_EQ(fs.FileOpen("secret.dat", kModeReadWrite, "wrong"), -1);
  EXPECT_EQ(asked, 3);
  fs.OnPassword = [&](TFSingleFileSystem&, const std::string&, std::string& password, bool& cancel) {
    password = "open sesame";
    cancel = false;
  };
  const int32_t h = fs.FileOpen("secret.dat", kModeReadWrite, "wrong");
  ASSERT_GE(h, 0);
  char buffer[6];
  ASSERT_EQ(fs.FileRead(h, buffer, 6), 6);
  EXPECT_EQ(std::string(buffer, 6), "hidden");
  fs.OnPassword = nullptr;
  // With no handler and no input box set, a wrong password simply fails.
  EXPECT_EQ(fs.FileOpen("secret.dat", kModeReadWrite, "nope"), -1);  // nobody to ask
  // Without a handler the user interface's input box asks.
  std::string shown;
  SetPasswordInputBox([&](const std::string& title, const std::string& prompt, std::string& password) {
    shown = title + "|" + prompt;
    password = "open sesame";
    return true;
  });
  EXPECT_GE(fs.FileOpen("secret.dat", kModeReadWrite, "nope"), 0);
  // The input box is a global hook, so it is reset before any later test opens a protected file.
  SetPasswordInputBox(nullptr);
  EXPECT_EQ(shown, "Password for \"secret.dat\"|Enter password: ");
}

TEST(ReadOnlyContainerTest, WritesFailWithoutChangingTheFile) {
  TempDir dir;
  const std::string path = dir.File("ro.edb");
  {
    TFSingleFileSystem fs(path, -1, 16, 8192, "", "", "", false, kCreateMode);
    const int32_t h = fs.FileOpen("a", kCreateMode);
    ASSERT_EQ(fs.FileWrite(h, "abc", 3), 3);
  }
  const auto before = testing::ReadWholeFile(path);
  {
    TFSingleFileSystem fs(path, -1, 16, 8192, "", "", "", false, kModeReadOnly);
    EXPECT_TRUE(fs.ReadOnly());
    const int32_t h = fs.FileOpen("a", kModeReadOnly);
    ASSERT_GE(h, 0);
    // The write returns 0 and sets LastError; reads on the same handle still work.
    EXPECT_EQ(fs.FileWrite(h, "x", 1), 0);
    EXPECT_NE(fs.LastError(), 0);
    EXPECT_LT(fs.FileSetSize(h, 100), 0);
    EXPECT_FALSE(fs.FileDelete("b"));
    EXPECT_LT(fs.FileCreate("b"), 0);
    char buffer[3];
    EXPECT_EQ(fs.FileRead(h, buffer, 3), 3);
  }
  // Refused writes and closing the container left the host file byte for byte the same.
  EXPECT_EQ(testing::ReadWholeFile(path), before);
}

// Opening a container the system refuses says why; only a file that opens
// and holds no container is called corrupted.
TEST(ContainerOpenFailureTest, RefusedOpenIsNotReportedAsDamage) {
  TempDir dir;
  const std::string path = dir.File("held.edb");
  { TFSingleFileSystem fs(path, -1, 2, 544, {}, {}, {}, false, kCreateMode); }
  const std::string junk = dir.File("junk.edb");
  // 2000 bytes of 7 form a file that opens but holds no container.
  testing::WriteWholeFile(junk, std::vector<uint8_t>(2000, 7));
  auto message = [](const std::string& file, uint16_t mode) {
    try {
      TFSingleFileSystem fs(file, -1, 2, 544, {}, {}, {}, false, mode);
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string("(opened)");
  };
  struct Case {
    const char* what;
    FileShare holder;  // how another user holds held.edb
    uint16_t mode;
    std::string file;
    std::string expected;
  };
  const std::string in_use = "File held.edb is in use by another program and cannot be opened.";
  const Case cases[] = {
      {"held exclusively", FileShare::kExclusive, kModeReadWrite, path, in_use},
      {"held, asked exclusively", FileShare::kShared, kModeReadWrite | kModeExclusive, path, in_use},
      {"held shared", FileShare::kShared, kModeReadWrite, path, "(opened)"},
      {"no container", FileShare::kShared, kModeReadWrite, junk, "File junk.edb has corrupted header."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Re-opened on every pass and closed at the end of the iteration, with the share mode of the
    // case.
    PlatformFile holder;
    ASSERT_TRUE(holder.Open(path, FileAccess::kRead, c.holder, FileCreation::kOpenExisting));
    // Messages name only the file's base name, not the full path.
    EXPECT_EQ(message(c.file, c.mode), c.expected);
  }
  // The system's own refusal (not possible to provoke as the superuser).
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_EQ(message(path, kModeReadOnly), "File held.edb cannot be opened: permission denied.");
    ::chmod(path.c_str(), 0644);
  }
}

}  // namespace
}  // namespace frim
