/*
 * Runs the frimtable command-line tool against real containers in a temporary directory and checks
 * exit codes, standard output and standard error. Most tests call the tool in process through
 * Tool, which passes standard input as a string. The last test runs the built program through the
 * shell. The FrimtableTest fixture owns the temporary directory, and Source writes input files
 * into it. Several tests damage a container on disk by flipping one byte inside a chosen page,
 * then read what check and get report.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "engine/storage/huge_file.h"
#include "engine/storage/password_block.h"
#include "engine/storage/storage_test_support.h"
#include "tools/frimtable_commands.h"
#include "tools/frimtable_test_support.h"

namespace frim::tool {
namespace {

using frim::testing::TempDir;

using testing::Result;

// Runs one tool command in process with input as its standard input; the returned Result holds the
// exit code and both output streams.
Result Tool(const std::vector<std::string>& args, const std::string& input = "") {
  return testing::RunInProcess(args, input);
}

class FrimtableTest : public ::testing::Test {
 protected:
  // Writes bytes to a file of that name in the test's temporary directory and returns its path, so
  // the call can be used inline as a command argument.
  std::string Source(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_.File(name);
    frim::testing::WriteWholeFile(path, bytes);
    return path;
  }
  frim::testing::QuickPasswordChecks quick_;
  TempDir dir_;
};

TEST_F(FrimtableTest, HelpListsEveryCommand) {
  const Result r = Tool({"--help"});
  EXPECT_EQ(r.code, 0);
  for (const char* command : {"create", "info", "ls", "put", "get", "rm", "mv", "check", "tables", "schema", "dump",
                              "--format", "--password-stdin"}) {
    EXPECT_NE(r.out.find(command), std::string::npos) << command;
  }
  // With no arguments at all the tool prints its usage to standard error and exits with 2, the
  // usage-error code.
  EXPECT_EQ(Tool({}).code, 2);
}

// An empty password means an unencrypted container; page_size is the text that info must print for
// the mode.
struct ModeCase {
  const char* mode;
  const char* password;
  const char* page_size;
};

class FrimtableModeTest : public FrimtableTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FrimtableModeTest, PutGetListRenameRemoveCheck) {
  const ModeCase m = GetParam();
  const std::string box = dir_.File("box.edb");
  // Only the first character is tested, so any non-empty password makes the container encrypted.
  const bool locked = *m.password != 0;
  const std::string pw = std::string(m.password) + "\n";
  auto with_password = [&](std::vector<std::string> args) {
    if (locked) args.push_back("--password-stdin");
    // The password line is always fed to standard input, but an unencrypted container never reads
    // it.
    return Tool(args, pw);
  };
  ASSERT_EQ(with_password({"create", box, "--mode", m.mode}).code, 0);
  const Result info = Tool({"info", box});
  EXPECT_NE(info.out.find(std::string("page size: ") + m.page_size + "\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(std::string("mode: ") + m.mode + "\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(locked ? "encrypted: yes" : "encrypted: no"), std::string::npos);
  // A freshly created container has a single page.
  EXPECT_NE(info.out.find("page count: 1\n"), std::string::npos);

  // 3 * 1024 * 1024 + 123 = 3145851 bytes, the size ls must print for tables/Big.dat; it spans
  // several 1 MiB copy chunks.
  const auto big = frim::testing::TestBytes(3 * 1024 * 1024 + 123, 9);
  const auto small = frim::testing::TestBytes(10, 1);
  ASSERT_EQ(with_password({"put", box, Source("big.bin", big), "tables/Big.dat"}).code, 0);
  // With no NAME the file is stored under the source's base name, small.bin.
  ASSERT_EQ(with_password({"put", box, Source("small.bin", small)}).code, 0);
  // ls prints paths in sorted order, so small.bin comes before tables/Big.dat.
  EXPECT_EQ(with_password({"ls", box}).out, "10 small.bin\n3145851 tables/Big.dat\n");

  // The lookup uses upper case and a backslash, so the container must find names whatever their
  // case and whichever separator is given.
  ASSERT_EQ(with_password({"get", box, "TABLES\\big.dat", dir_.File("back.bin")}).code, 0);
  EXPECT_TRUE(frim::testing::ReadWholeFile(dir_.File("back.bin")) == big);

  ASSERT_EQ(with_password({"mv", box, "small.bin", "renamed.bin"}).code, 0);
  ASSERT_EQ(with_password({"rm", box, "tables/Big.dat"}).code, 0);
  EXPECT_EQ(with_password({"ls", box}).out, "10 renamed.bin\n");
  const Result check = with_password({"check", box});
  EXPECT_EQ(check.code, 0);
  EXPECT_EQ(check.out, "ok\n");
}

INSTANTIATE_TEST_SUITE_P(Modes, FrimtableModeTest,
                         ::testing::Values(ModeCase{"compact", "", "544"}, ModeCase{"normal", "", "4096"},
                                           ModeCase{"large", "", "8192"}, ModeCase{"large", "pa55 word", "8192"}),
                         [](const auto& info) {
                           // Gives test names such as "large" and "large_password".
                           return std::string(info.param.mode) + (*info.param.password ? "_password" : "");
                         });

TEST_F(FrimtableTest, FailuresSayWhatWentWrong) {
  const std::string box = dir_.File("box.edb");
  const std::string locked = dir_.File("locked.edb");
  // box is unencrypted and locked is encrypted with the password "right"; files a and b give the
  // rm, get and mv cases something to act on.
  ASSERT_EQ(Tool({"create", box}).code, 0);
  ASSERT_EQ(Tool({"create", locked, "--password-stdin"}, "right\n").code, 0);
  ASSERT_EQ(Tool({"put", box, Source("a.bin", {1, 2, 3}), "a"}).code, 0);
  ASSERT_EQ(Tool({"put", box, Source("b.bin", {4}), "b"}).code, 0);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string error;
  } cases[] = {
      {{"frobnicate", box}, "", 2, "unknown command"},
      {{"ls"}, "", 2, "usage: frimtable ls"},
      {{"ls", dir_.File("none.edb")}, "", 1, "no such file"},
      {{"create", box}, "", 1, "already exists"},
      {{"create", dir_.File("x.edb"), "--mode", "huge"}, "", 2, "unknown mode"},
      {{"get", box, "zzz", dir_.File("out")}, "", 1, "no file \"zzz\""},
      {{"rm", box, "zzz"}, "", 1, "no file \"zzz\""},
      {{"mv", box, "a", "b"}, "", 1, "already exists"},
      {{"put", box, dir_.File("missing.bin")}, "", 1, "cannot read"},
      {{"put", box, Source("c.bin", {5}), "x/../c"}, "", 1, "invalid name"},
      {{"ls", locked, "--password-stdin"}, "wrong\n", 1, "wrong password for"},
      {{"ls", locked}, "", 1, "give its password with --password-stdin"},
      {{"check", locked, "--password-stdin"}, "wrong\n", 1, "wrong password for"},
      {{"ls", Source("junk.edb", std::vector<uint8_t>(2000, 7))}, "", 1, "corrupted header"},
      {{"ls", box, "--password"}, "", 2, "unknown option"},
  };
  // Each case must end with the listed code (2 for usage errors, 1 for the rest) and exactly one
  // line on standard error that contains the expected text.
  for (const Case& c : cases) {
    const Result r = Tool(c.args, c.input);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one line
  }
  // The wrong-password attempts above must leave the encrypted container readable with the right
  // password.
  EXPECT_EQ(Tool({"ls", locked, "--password-stdin"}, "right\n").code, 0);
}

TEST_F(FrimtableTest, CheckReportsDamage) {
  const std::string box = dir_.File("box.edb");
  ASSERT_EQ(Tool({"create", box, "--mode", "normal"}).code, 0);
  ASSERT_EQ(Tool({"put", box, Source("a.bin", frim::testing::TestBytes(50000, 3)), "a"}).code, 0);
  const auto original = frim::testing::ReadWholeFile(box);
  // Pages start after a part header of this many bytes, so page n of a normal-mode container
  // begins at part + n * 4096.
  const size_t part = static_cast<size_t>(frim::TFSFSHugeFile::kPartHeaderSize);
  const size_t pages = (original.size() - part) / 4096;
  // A data page is damage; a free page has no content to damage.
  for (const uint8_t type : {6, 0}) {
    // Walks down from the last page to the first whose byte at offset 8 equals the wanted type;
    // page 0 is never chosen.
    size_t page = pages - 1;
    while (page > 0 && original[part + page * 4096 + 8] != type) --page;
    ASSERT_GT(page, 0u);
    auto bytes = original;
    // Flips one bit in a fresh copy of the original, so each pass damages exactly one page.
    bytes[part + page * 4096 + 1000] ^= 0x20;
    frim::testing::WriteWholeFile(box, bytes);
    const Result r = Tool({"check", box});
    if (type == 0) {
      EXPECT_EQ(r.code, 0) << r.out;
      EXPECT_EQ(r.out, "ok\n");
      continue;
    }
    EXPECT_EQ(r.code, 1);
    // The report must name the damaged page by its number.
    EXPECT_NE(r.out.find("page " + std::to_string(page) + " ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("checksum mismatch"), std::string::npos) << r.out;
  }
  auto bytes = original;
  // Cut short.
  bytes.resize(bytes.size() / 2);
  frim::testing::WriteWholeFile(box, bytes);
  const Result r = Tool({"check", box});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("shorter than its header says"), std::string::npos) << r.out;
}

// A get that fails part-way leaves the destination as it was.
TEST_F(FrimtableTest, FailedGetLeavesTheDestinationAlone) {
  const std::string box = dir_.File("box.edb");
  ASSERT_EQ(Tool({"create", box, "--mode", "compact"}).code, 0);
  ASSERT_EQ(Tool({"put", box, Source("a.bin", frim::testing::TestBytes(20000, 3)), "a"}).code, 0);
  auto bytes = frim::testing::ReadWholeFile(box);
  const size_t part = static_cast<size_t>(frim::TFSFSHugeFile::kPartHeaderSize);
  // Compact mode uses 544-byte pages; the search starts at the last page.
  size_t page = (bytes.size() - part) / 544 - 1;
  while (bytes[part + page * 544 + 8] != 6) --page;
  bytes[part + page * 544 + 100] ^= 1;  // the file's last data page
  frim::testing::WriteWholeFile(box, bytes);
  // This destination already exists and must keep its three bytes after the failed get.
  const std::string dest = Source("dest.bin", {'o', 'l', 'd'});
  const Result r = Tool({"get", box, "a", dest});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("reading \"a\" failed"), std::string::npos) << r.err;
  EXPECT_EQ(frim::testing::ReadWholeFile(dest), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // A get to a destination that did not exist must not create it.
  EXPECT_EQ(Tool({"get", box, "a", dir_.File("fresh.bin")}).code, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("fresh.bin")));
  // Only a.bin, box.edb and dest.bin may remain; a fourth entry would be a temporary copy left
  // behind by get.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 3) << "a temporary file stayed";
}

// A name part longer than the container keeps is cut as the container cuts
// it, with a word on standard error; the cut name finds the file again.
TEST_F(FrimtableTest, OverlongNamePartsAreCutAndSaidSo) {
  const std::string box = dir_.File("box.edb");
  ASSERT_EQ(Tool({"create", box}).code, 0);
  // 300 bytes is more than the 259 that the tool reports as the limit for one name part.
  const std::string long_part(300, 'n');
  const Result put = Tool({"put", box, Source("s.bin", {1, 2, 3}), "dir/" + long_part});
  ASSERT_EQ(put.code, 0) << put.err;
  EXPECT_NE(put.err.find("longer than 259"), std::string::npos) << put.err;
  EXPECT_EQ(Tool({"ls", box}).out, "3 dir/" + long_part.substr(0, 259) + "\n");
  // The uncut name is cut the same way on lookup, so it still finds the stored file.
  EXPECT_EQ(Tool({"get", box, "dir/" + long_part, dir_.File("back.bin")}).code, 0);
  EXPECT_EQ(frim::testing::ReadWholeFile(dir_.File("back.bin")), (std::vector<uint8_t>{1, 2, 3}));
}

// The built program: exit codes, standard streams and a password on stdin.
TEST_F(FrimtableTest, ProgramRunsFromTheShell) {
  const std::string box = dir_.File("shell box.edb");
  auto shell = [&](const std::string& command) {
    // Each command's standard output and standard error go to files in the temporary directory,
    // overwritten on every call.
    const std::string line = command + " >" + dir_.File("out.txt") + " 2>" + dir_.File("err.txt");
    const int status = std::system(line.c_str());
    // A command ended by a signal yields -1 rather than an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // FRIMTABLE_TOOL is the path of the built program; it and the container path are single-quoted
  // because the path holds a space.
  const std::string tool = std::string("'") + FRIMTABLE_TOOL + "'";
  EXPECT_EQ(shell("printf 'pw\\n' | " + tool + " create '" + box + "' --password-stdin"), 0);
  EXPECT_EQ(shell("printf 'pw\\n' | " + tool + " check '" + box + "' --password-stdin"), 0);
  EXPECT_EQ(frim::testing::ReadWholeFile(dir_.File("out.txt")), (std::vector<uint8_t>{'o', 'k', '\n'}));
  EXPECT_EQ(shell("printf 'no\\n' | " + tool + " ls '" + box + "' --password-stdin"), 1);
  const auto err = frim::testing::ReadWholeFile(dir_.File("err.txt"));
  EXPECT_EQ(std::string(err.begin(), err.end()), "frimtable: wrong password for " + box + "\n");
  // Without --password-stdin and with an empty standard input, opening the encrypted container
  // must fail with 1.
  EXPECT_EQ(shell(tool + " ls '" + box + "' </dev/null"), 1);
  EXPECT_EQ(shell(tool + " --help"), 0);
}

}  // namespace
}  // namespace frim::tool
