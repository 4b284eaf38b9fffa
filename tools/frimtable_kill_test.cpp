// The tool's changing commands killed at every change they make to the file.
//
// A forked child runs one command with the platform's change hook set to end
// the process at its N-th write or resize, before that change happens; N runs
// from 1 until the command completes. After every kill (and the rollback of
// an unfinished change by the next writable open) the container must pass
// check, keep every other file byte for byte, and hold the operation either
// done or not done. The next writer then reclaims what the kill left.
// `sql --atomic` is killed the same way; a plain `sql` load is killed with
// SIGKILL once it has printed results, which must all be in the file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <sstream>

#include "engine/platform/file.h"
#include "engine/storage/container_checker.h"
#include "engine/storage/huge_file.h"
#include "engine/storage/rollback_journal.h"
#include "engine/storage/single_file_system.h"
#include "engine/storage/storage_test_support.h"
#include "tools/frimtable_commands.h"
#include "tools/frimtable_test_support.h"

namespace frim::tool {
namespace {

using frim::testing::TempDir;
using frim::testing::TestBytes;
using Bytes = std::vector<uint8_t>;

constexpr int kKilled = 77;

int RunTool(const std::vector<std::string>& args, const std::string& password) {
  std::istringstream in(password.empty() ? "" : password + "\n");
  std::ostringstream out, err;
  Console console{in, out, err, {}, {}, {}};
  return RunFrimtable(args, console);
}

std::vector<std::string> WithPassword(std::vector<std::string> args, const std::string& password) {
  if (!password.empty()) args.push_back("--password-stdin");
  return args;
}

// Runs the command in a child killed at its n-th file change. True when the
// kill came (the command did not finish).
bool RunKilledAt(int64_t n, const std::vector<std::string>& args, const std::string& password) {
  const pid_t child = ::fork();
  if (child == 0) {
    SetFileChangeFault(n, [] { ::_exit(kKilled); });
    const int code = RunTool(args, password);
    ::_exit(code == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  const int code = WEXITSTATUS(status);
  EXPECT_TRUE(code == 0 || code == kKilled) << "command failed at change " << n;
  return code == kKilled;
}

// Every file of a container by path ("" for a file that cannot be read).
std::map<std::string, std::optional<Bytes>> ReadAll(const std::string& path, const std::string& password) {
  std::map<std::string, std::optional<Bytes>> files;
  TFSingleFileSystem fs(path, -1, 8, 4096, "", "", password, false, kModeReadOnly);
  std::function<void(int32_t, const std::string&)> walk = [&](int32_t folder, const std::string& prefix) {
    for (int32_t index : fs.Directory().ItemsInFolder(folder)) {
      const TDirItem& item = fs.Directory().ReadItem(index);
      if (item.IsFolder) {
        walk(index, prefix + item.Name + "\\");
        continue;
      }
      const std::string name = prefix + item.Name;
      const int32_t h = fs.FileOpen(name, kModeReadOnly);
      Bytes bytes(static_cast<size_t>(item.Size));
      int64_t n = -1;
      try {
        n = fs.FileRead(h, bytes.data(), item.Size);
      } catch (const Exception&) {
      }
      fs.FileClose(h);
      files[name] = n == item.Size ? std::optional<Bytes>(bytes) : std::nullopt;
    }
  };
  walk(kRootFolder, "");
  return files;
}

struct Mode {
  const char* name;
  const char* password;
};

class KillTest : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override {
    box_ = dir_.File("box.edb");
    password_ = GetParam().password;
    ASSERT_EQ(RunTool(WithPassword({"create", box_, "--mode", GetParam().name}, password_), password_), 0);
    Put("keep", TestBytes(70000, 1));
    Put("folder\\deep", TestBytes(150000, 2));
    Put("victim", TestBytes(90000, 3));
    Put("small", TestBytes(10, 4));
    original_ = frim::testing::ReadWholeFile(box_);
    files_ = ReadAll(box_, password_);
  }

  void Put(const std::string& name, const Bytes& bytes) {
    const std::string source = dir_.File("source");
    frim::testing::WriteWholeFile(source, bytes);
    ASSERT_EQ(RunTool(WithPassword({"put", box_, source, name}, password_), password_), 0);
  }

  // Kills the command at every change it makes; after each kill `judge` gets
  // the files and says whether the operation's state is acceptable.
  void Sweep(const std::vector<std::string>& command,
             const std::function<void(const std::map<std::string, std::optional<Bytes>>&, int64_t)>& judge) {
    const std::vector<std::string> args = WithPassword(command, password_);
    int64_t n = 1;
    for (; n < 10000; ++n) {
      frim::testing::WriteWholeFile(box_, original_);
      const bool killed = RunKilledAt(n, args, password_);
      SCOPED_TRACE("killed at change " + std::to_string(n) + (killed ? "" : " (completed)"));
      // Even a reading command puts the unfinished change back first (the
      // file can be written): check finds the file whole and the journal spent.
      if (TRollbackJournal::IsHot(box_)) {
        std::istringstream in(password_.empty() ? "" : password_ + "\n");
        std::ostringstream out, err;
        Console console{in, out, err, {}, {}, {}};
        EXPECT_EQ(RunFrimtable(WithPassword({"check", box_}, password_), console), 0) << out.str() << err.str();
        EXPECT_EQ(out.str(), "ok\n");
        EXPECT_FALSE(TRollbackJournal::IsHot(box_));
      }
      const Bytes tiny = TestBytes(100, 9);
      const std::string source = dir_.File("tiny");
      frim::testing::WriteWholeFile(source, tiny);
      ASSERT_EQ(RunTool(WithPassword({"put", box_, source, "after"}, password_), password_), 0);
      ContainerChecker checker(box_, password_);
      const std::vector<std::string> problems = checker.Run();
      ASSERT_TRUE(problems.empty()) << problems.front();
      ASSERT_TRUE(checker.Notes().empty()) << checker.Notes().front();
      auto files = ReadAll(box_, password_);
      ASSERT_TRUE(files["after"] == tiny);
      files.erase("after");
      for (const auto& [name, bytes] : files_) {
        if (name == "victim") continue;
        ASSERT_TRUE(files.count(name)) << name;
        ASSERT_TRUE(files.at(name) == bytes) << name << " changed";
      }
      judge(files, n);
      if (!killed) break;
    }
    EXPECT_GT(n, 1) << "the command changed nothing";
  }

  TempDir dir_;
  frim::testing::QuickPasswordChecks quick_;
  std::string box_;
  std::string password_;
  Bytes original_;
  std::map<std::string, std::optional<Bytes>> files_;
};

TEST_P(KillTest, PutOfANewFileLeavesItAbsentEmptyOrComplete) {
  const Bytes content = TestBytes(300000, 5);
  const std::string source = dir_.File("new.bin");
  frim::testing::WriteWholeFile(source, content);
  Sweep({"put", box_, source, "sub\\new"}, [&](const auto& files, int64_t) {
    auto it = files.find("sub\\new");
    if (it == files.end()) return;
    ASSERT_TRUE(it->second.has_value());
    EXPECT_TRUE(it->second->empty() || *it->second == content) << "a partial file of " << it->second->size();
  });
}

TEST_P(KillTest, PutOverAFileLeavesTheOldOneNoneAnEmptyOneOrTheNewOne) {
  const Bytes content = TestBytes(200000, 6);
  const std::string source = dir_.File("over.bin");
  frim::testing::WriteWholeFile(source, content);
  Sweep({"put", box_, source, "victim"}, [&](const auto& files, int64_t) {
    auto it = files.find("victim");
    if (it == files.end()) return;
    ASSERT_TRUE(it->second.has_value());
    EXPECT_TRUE(it->second->empty() || *it->second == content || it->second == files_.at("victim"))
        << "a partial file of " << it->second->size();
  });
}

TEST_P(KillTest, RemoveLeavesTheFileWholeOrGone) {
  Sweep({"rm", box_, "victim"}, [&](const auto& files, int64_t) {
    auto it = files.find("victim");
    if (it != files.end()) {
      EXPECT_TRUE(it->second == files_.at("victim"));
    }
  });
}

TEST_P(KillTest, MoveLeavesTheFileUnderExactlyOneName) {
  for (const char* target : {"renamed", "new folder\\renamed"}) {
    SCOPED_TRACE(target);
    Sweep({"mv", box_, "victim", target}, [&](const auto& files, int64_t) {
      const bool old_name = files.count("victim") > 0;
      const bool new_name = files.count(target) > 0;
      ASSERT_NE(old_name, new_name);
      EXPECT_TRUE(files.at(old_name ? "victim" : target) == files_.at("victim"));
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, KillTest,
                         ::testing::Values(Mode{"compact", ""}, Mode{"large", ""}, Mode{"normal", "secret"}),
                         [](const auto& info) { return std::string(info.param.name); });

// `frimtable sql` killed while it runs: what it printed is a promise.

using testing::RunInProcess;

// The number of rows of T and the sum of their A, as "N,S" (the run rolls
// back what a killed writer left first).
std::string CountAndSum(const std::string& db) {
  const auto r = RunInProcess({"sql", db, "--format", "csv", "select count(*) as N, sum(A) as S from T"}, "", true);
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out.substr(r.out.find('\n') + 1);
}

void ExpectSound(const std::string& db) {
  const auto r = RunInProcess({"check", db}, "", true);
  EXPECT_EQ(r.out, "ok\n") << r.err;
}

TEST(SqlKillTest, AnAtomicRunKilledAtAnyChangeLeavesAllOfItsInputOrNone) {
  TempDir dir;
  const std::string db = dir.File("shop.edb");
  ASSERT_EQ(RunInProcess({"sql", db, "create table T (A integer); insert into T values (0)"}, "", true).code, 0);
  const Bytes original = frim::testing::ReadWholeFile(db);
  std::string script = "create table U (B integer); insert into U values (1);";
  int sum = 0;
  for (int i = 1; i <= 300; ++i) {
    script += "insert into T values (" + std::to_string(i) + ");";
    sum += i < 100 ? i + 1000 : i;
  }
  script += "update T set A = A + 1000 where A < 100";
  const std::string none = "1,0\r\n", all = "301," + std::to_string(sum + 1000) + "\r\n";
  int64_t n = 1;
  for (bool killed = true; killed && n < 10000; ++n) {
    SCOPED_TRACE("killed at change " + std::to_string(n));
    frim::testing::WriteWholeFile(db, original);
    killed = RunKilledAt(n, {"sql", db, "--atomic", script}, "");
    const std::string state = CountAndSum(db);
    ASSERT_TRUE(state == none || state == all) << state;
    const auto tables = RunInProcess({"tables", db}, "", true);
    EXPECT_EQ(tables.out.find("U records=1") != std::string::npos, state == all) << tables.out;
    ExpectSound(db);
    if (!killed) {
      EXPECT_EQ(state, all);
    }
  }
  EXPECT_GT(n, 2) << "the run changed nothing";
}

TEST(SqlKillTest, EveryResultPrintedBeforeASigkillIsInTheFile) {
  TempDir dir;
  const std::string db = dir.File("shop.edb");
  const std::string script = dir.File("load.sql");
  std::string load;
  for (int i = 1; i <= 5000; ++i) load += "insert into T values (" + std::to_string(i) + ");\n";
  frim::testing::WriteWholeFile(script, Bytes(load.begin(), load.end()));
  // Killed as soon as something is printed, and after more than one group.
  for (const int read_before_kill : {1, 1500}) {
    SCOPED_TRACE("killed after " + std::to_string(read_before_kill) + " results");
    ::unlink(db.c_str());
    ASSERT_EQ(RunInProcess({"sql", db, "create table T (A integer)"}, "", true).code, 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      const int in = ::open(script.c_str(), O_RDONLY);
      if (in < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0) ::_exit(127);
      ::close(out[0]);
      ::execl(FRIMTABLE_TOOL, "frimtable", "sql", db.c_str(), "--format", "json", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    int printed = 0;
    char c;
    while (::read(out[0], &c, 1) == 1) {
      if (c != '\n') continue;
      if (++printed == read_before_kill) ::kill(child, SIGKILL);
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));
    // The rows are 1, 2, ... in order: every printed one must be among them.
    const std::string state = CountAndSum(db);
    const int rows = std::stoi(state);
    EXPECT_GE(rows, printed) << state;
    if (rows > 0) {
      EXPECT_EQ(state, std::to_string(rows) + "," + std::to_string(rows * (rows + 1) / 2) + "\r\n");
    }
    ExpectSound(db);
  }
}

}  // namespace
}  // namespace frim::tool
