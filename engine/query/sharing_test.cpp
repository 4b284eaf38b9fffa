// Several processes on one database file. One writes at a time; the others
// wait for it (up to their busy timeout, then FTblException 2160) or read the
// last committed state; a writer that dies holding the lock leaves a journal
// the next process rolls back; nothing a writer was told is committed is lost.
//
// Children are forked before the parent opens anything: an inherited open
// file would share its locks with the parent.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/access/frim_database.h"
#include "engine/query/frim_query.h"
#include "engine/platform/file.h"
#include "engine/platform/test_temp_dir.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/storage/container_checker.h"
#include "engine/storage/power_cut_support.h"
#include "engine/storage/pfs_manager.h"
#include "engine/storage/rollback_journal.h"

namespace frim {
namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A database component and its queries, as a program keeps them.
class Connection {
 public:
  explicit Connection(const std::string& path, int64_t busy_ms = 5000) {
    database_.SetName("shared");
    database_.SetDatabaseName("shared");
    database_.SetDatabaseFileName(path);
    database_.SetBusyTimeout(busy_ms);
    database_.Open();
  }
  ~Connection() {
    queries_.clear();
    database_.Close();
  }

  TFrimQuery& Query(const std::string& sql) {
    auto query = std::make_unique<TFrimQuery>();
    query->SetDatabaseName("shared");
    query->SetSQL(sql);
    queries_.push_back(std::move(query));
    return *queries_.back();
  }

  void Exec(const std::string& sql) { Query(sql).ExecSQL(); }

  // Column A of every row of the table.
  std::vector<int64_t> Values(const std::string& table) {
    TFrimQuery& query = Query("select A from " + table);
    query.Open();
    std::vector<int64_t> values;
    for (query.First(); !query.Eof(); query.Next()) values.push_back(query.FieldByName("A").AsLargeInt());
    query.Close();
    return values;
  }

  TFrimDatabase& Database() { return database_; }

 private:
  TFrimDatabase database_;
  std::vector<std::unique_ptr<TFrimQuery>> queries_;
};

// A forked child that reports lines through a pipe.
class Child {
 public:
  explicit Child(const std::function<void(FILE* report)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      FILE* report = ::fdopen(fds[1], "w");
      std::setvbuf(report, nullptr, _IOLBF, 0);
      try {
        body(report);
      } catch (const std::exception& e) {
        std::fprintf(report, "error %s\n", e.what());
      }
      std::fflush(report);
      ::_exit(0);
    }
    ::close(fds[1]);
    read_fd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) Kill();
    if (read_fd_ >= 0) ::close(read_fd_);
  }

  // The next line the child reported ("" at its end).
  std::string ReadLine() {
    std::string line;
    char c;
    while (::read(read_fd_, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) lines.push_back(line);
    return lines;
  }
  void Wait() {
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    Wait();
  }

 private:
  pid_t pid_ = -1;
  int read_fd_ = -1;
};

bool IsBusy(const std::exception& e) {
  const auto* ftbl = dynamic_cast<const FTblException*>(&e);
  return ftbl && ftbl->NativeErrorCode() == 2160;
}

class SharingTest : public ::testing::Test {
 protected:
  ~SharingTest() override { TPFSManager::Instance().ReleaseContainerStore(path_); }

  void CreateTables() {
    {
      Connection connection(path_);
      connection.Exec("create table T (A integer, W integer); create table U (A integer, W integer)");
    }
    // A child must not inherit the file open: it would share this process's locks.
    ASSERT_EQ(TPFSManager::Instance().Find(path_, kStoreContainer), nullptr);
  }

  // Whatever the processes did, the file is sound and nothing is left to roll back.
  void ExpectSound() {
    ContainerChecker checker(path_, "");
    const std::vector<std::string> problems = checker.Run();
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_FALSE(TRollbackJournal::IsHot(path_));
  }

  frim::testing::TempDir dir_{frim::testing::MemoryFolder()};
  std::string path_ = dir_.File("shared.edb");
};

// Two writers (on one table, then on two) and a reader polling: every row a
// writer was told is committed is there afterwards, once; the reader never
// sees a count go down or an error other than "busy".
TEST_F(SharingTest, TwoWritersAndAReaderLoseNothingThatWasCommitted) {
  CreateTables();
  constexpr int kRounds = 50;
  constexpr int kRows = 12;
  std::map<std::string, std::set<int64_t>> committed;
  int busy = 0;
  for (int round = 0; round < kRounds; ++round) {
    const bool one_table = round % 2 == 0;
    SCOPED_TRACE("round " + std::to_string(round) + (one_table ? ", one table" : ", two tables"));
    std::vector<std::unique_ptr<Child>> writers;
    for (int w = 0; w < 2; ++w) {
      const std::string table = one_table || w == 0 ? "T" : "U";
      writers.push_back(std::make_unique<Child>([&, w, table](FILE* report) {
        Connection connection(path_);
        TFrimQuery& insert = connection.Query("insert into " + table + " values (:a, :w)");
        for (int i = 0; i < kRows; ++i) {
          const int64_t a = round * 1000 + w * 100 + i;
          insert.ParamByName("a").SetAsLargeInt(a);
          insert.ParamByName("w").SetAsLargeInt(w);
          try {
            insert.ExecSQL();
            std::fprintf(report, "committed %s %lld\n", table.c_str(), static_cast<long long>(a));
          } catch (const std::exception& e) {
            std::fprintf(report, IsBusy(e) ? "busy\n" : "error %s\n", e.what());
          }
        }
      }));
    }
    Child reader([&](FILE* report) {
      Connection connection(path_);
      std::map<std::string, size_t> seen;
      for (int poll = 0; poll < 15; ++poll) {
        for (const std::string table : {"T", "U"}) {
          try {
            const size_t count = connection.Values(table).size();
            if (count < seen[table]) std::fprintf(report, "error %s went from %zu to %zu rows\n", table.c_str(), seen[table], count);
            seen[table] = count;
          } catch (const std::exception& e) {
            if (!IsBusy(e)) std::fprintf(report, "error %s\n", e.what());
          }
        }
      }
    });
    for (auto& writer : writers) {
      for (const std::string& line : writer->Lines()) {
        std::istringstream words(line);
        std::string word, table;
        int64_t a = 0;
        words >> word;
        if (word == "committed") {
          words >> table >> a;
          committed[table].insert(a);
        } else if (word == "busy") {
          ++busy;
        } else {
          ADD_FAILURE() << line;
        }
      }
      writer->Wait();
    }
    for (const std::string& line : reader.Lines()) ADD_FAILURE() << "reader: " << line;
    reader.Wait();
    if (HasFailure()) break;
  }
  Connection connection(path_);
  for (const std::string table : {"T", "U"}) {
    const std::vector<int64_t> values = connection.Values(table);
    const std::multiset<int64_t> present(values.begin(), values.end());
    EXPECT_EQ(present.size(), committed[table].size()) << table;
    for (int64_t a : committed[table]) EXPECT_EQ(present.count(a), 1u) << table << " row " << a;
  }
  // Both writers keep within the busy timeout: the lock is fair enough.
  EXPECT_EQ(busy, 0);
  ExpectSound();
}

// A writer in the middle of a change holds the lock: another writer waits
// for it up to its busy timeout and then fails with the busy message; with
// a longer timeout it goes on once the first has committed.
TEST_F(SharingTest, AWriterWaitsUpToItsBusyTimeoutThenSaysTheDatabaseIsInUse) {
  CreateTables();
  const std::string go = dir_.File("go");
  Child holder([&](FILE* report) {
    Connection connection(path_);
    TFrimCommitBatch batch(connection.Database());
    connection.Exec("insert into T values (1, 0)");
    std::fprintf(report, "holding\n");
    // Holds the lock until the parent has been refused.
    while (!std::filesystem::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    batch.Commit();
    std::fprintf(report, "committed\n");
  });
  ASSERT_EQ(holder.ReadLine(), "holding");
  {
    // The holder has written into the file: even opening, which reads, waits.
    const Clock::time_point start = Clock::now();
    try {
      Connection impatient(path_, 300);
      impatient.Exec("insert into T values (2, 1)");
      ADD_FAILURE() << "a second writer got in while the first held the lock";
    } catch (const FTblException& e) {
      EXPECT_EQ(e.NativeErrorCode(), 2160) << e.what();
      EXPECT_NE(std::string(e.what()).find("is in use by another process"), std::string::npos) << e.what();
    }
    EXPECT_GE(MillisecondsSince(start), 300);
  }
  std::fclose(std::fopen(go.c_str(), "w"));
  {
    Connection patient(path_, 5000);
    patient.Exec("insert into T values (3, 1)");  // waits for the commit
    EXPECT_EQ(holder.ReadLine(), "committed");
    EXPECT_EQ(patient.Values("T"), (std::vector<int64_t>{1, 3}));
  }
  holder.Wait();
  ExpectSound();
}

// A writer killed in the middle of its commit leaves its journal. While it
// lives the journal is its own (a reader waits); once it is gone, the next
// process to open the file, reading or writing, puts the last commit back.
class KilledWriterTest : public SharingTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KilledWriterTest, TheNextOpenRollsTheJournalBack) {
  const bool next_writes = GetParam();
  CreateTables();
  Child writer([&](FILE* report) {
    Connection connection(path_);
    for (int a = 1; a <= 5; ++a) connection.Exec("insert into T values (" + std::to_string(a) + ", 0)");
    TFrimCommitBatch batch(connection.Database());
    for (int a = 6; a <= 400; ++a) connection.Exec("insert into T values (" + std::to_string(a) + ", 0)");
    // Stops at the third write of the commit, holding the lock, journal written.
    SetFileChangeFault(3, [report] {
      std::fprintf(report, "stopped\n");
      for (;;) ::pause();
    });
    batch.Commit();
  });
  ASSERT_EQ(writer.ReadLine(), "stopped");
  ASSERT_TRUE(TRollbackJournal::IsHot(path_));
  // The writer lives: its journal is no one else's to roll back.
  try {
    Connection reader(path_, 200);
    reader.Values("T");
    ADD_FAILURE() << "read while the writer held the lock";
  } catch (const std::exception& e) {
    EXPECT_TRUE(IsBusy(e)) << e.what();
  }
  EXPECT_TRUE(TRollbackJournal::IsHot(path_));
  writer.Kill();
  Connection next(path_);
  if (next_writes) next.Exec("insert into T values (500, 1)");
  std::vector<int64_t> expected{1, 2, 3, 4, 5};
  if (next_writes) expected.push_back(500);
  EXPECT_EQ(next.Values("T"), expected);
  EXPECT_FALSE(TRollbackJournal::IsHot(path_));
  ExpectSound();
}

INSTANTIATE_TEST_SUITE_P(ReadOrWrite, KilledWriterTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Writes" : "Reads"; });

// A database in a folder its user may not write (the file itself writable):
// reading needs no journal and works; a write fails with one message naming
// the journal it could not create. Root writes anywhere, so as root the child
// drops to an unprivileged user first.
TEST_F(SharingTest, InAReadOnlyFolderReadsWorkAndAWriteNamesTheJournal) {
  const std::string folder = dir_.File("locked");
  std::filesystem::create_directory(folder);
  const std::string path = folder + "/db.edb";
  {
    Connection connection(path);
    connection.Exec("create table T (A integer); insert into T values (1)");
  }
  TPFSManager::Instance().ReleaseContainerStore(path);
  std::filesystem::permissions(dir_.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec);
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::others_read | std::filesystem::perms::others_write);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                           std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  Child child([&](FILE* report) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      std::fprintf(report, "skip\n");
      return;
    }
    Connection connection(path);
    std::fprintf(report, "read %zu\n", connection.Values("T").size());
    try {
      connection.Exec("insert into T values (2)");
      std::fprintf(report, "written\n");
    } catch (const std::exception& e) {
      std::fprintf(report, "refused %s\n", e.what());
    }
    std::fprintf(report, "read %zu\n", connection.Values("T").size());
  });
  const std::vector<std::string> lines = child.Lines();
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  if (lines == std::vector<std::string>{"skip"}) GTEST_SKIP() << "cannot change to an unprivileged user";
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], "read 1");
  EXPECT_EQ(lines[1], "refused Cannot create the journal \"" + path + "-journal\": permission denied. Nothing was changed.")
      << lines[1];
  EXPECT_EQ(lines[2], "read 1");
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
}

}  // namespace
}  // namespace frim
