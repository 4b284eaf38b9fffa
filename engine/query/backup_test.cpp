// Backups of a database file taken while connections use it: the copy holds
// the last committed state — never a change posted but not committed — opens
// and passes the container check; a change being written is waited for, not
// copied.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/access/frim_database.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/platform/file.h"
#include "engine/platform/test_temp_dir.h"
#include "engine/query/frim_query.h"
#include "engine/storage/container_checker.h"
#include "engine/storage/pfs_manager.h"
#include "engine/storage/rollback_journal.h"
#include "engine/storage/power_cut_support.h"
#include "engine/storage/store_errors.h"

namespace frim {
namespace {

class Connection {
 public:
  Connection(const std::string& name, const std::string& path) : name_(name) {
    database_.SetName(name);
    database_.SetDatabaseName(name);
    database_.SetDatabaseFileName(path);
    database_.Open();
  }
  ~Connection() {
    queries_.clear();
    database_.Close();
  }

  TFrimQuery& Query(const std::string& sql) {
    auto query = std::make_unique<TFrimQuery>();
    query->SetDatabaseName(name_);
    query->SetSQL(sql);
    queries_.push_back(std::move(query));
    return *queries_.back();
  }
  void Exec(const std::string& sql) { Query(sql).ExecSQL(); }
  void Insert(int64_t from, int64_t to) {
    TFrimQuery& insert = Query("insert into T values (:a, :note)");
    for (int64_t a = from; a <= to; ++a) {
      insert.ParamByName("a").SetAsLargeInt(a);
      insert.ParamByName("note").SetAsString(std::string(200, 'n'));
      insert.ExecSQL();
    }
  }
  std::vector<int64_t> Values() {
    TFrimQuery& query = Query("select A from T order by A");
    query.Open();
    std::vector<int64_t> values;
    for (query.First(); !query.Eof(); query.Next()) values.push_back(query.FieldByName("A").AsLargeInt());
    query.Close();
    return values;
  }
  TFrimDatabase& Database() { return database_; }

 private:
  std::string name_;
  TFrimDatabase database_;
  std::vector<std::unique_ptr<TFrimQuery>> queries_;
};

std::vector<int64_t> Range(int64_t from, int64_t to) {
  std::vector<int64_t> values;
  for (int64_t a = from; a <= to; ++a) values.push_back(a);
  return values;
}

class BackupTest : public ::testing::Test {
 protected:
  ~BackupTest() override {
    TPFSManager::Instance().ReleaseContainerStore(path_);
    TPFSManager::Instance().ReleaseContainerStore(copy_);
  }

  // The copy passes the container check and reads back these rows.
  void ExpectCopyHolds(const std::vector<int64_t>& rows) {
    ContainerChecker checker(copy_, "");
    const std::vector<std::string> problems = checker.Run();
    EXPECT_TRUE(problems.empty()) << problems.front();
    Connection copy("copy", copy_);
    EXPECT_EQ(copy.Values(), rows);
  }

  frim::testing::TempDir dir_{frim::testing::MemoryFolder()};
  std::string path_ = dir_.File("live.edb");
  std::string copy_ = dir_.File("copy.edb");
};

TEST_F(BackupTest, CopyHoldsOnlyCommittedRowsWhileAnotherConnectionHoldsAChange) {
  Connection live("live", path_);
  live.Exec("create table T (A integer, Note varchar(250))");
  live.Insert(1, 20);
  {
    // Posted, not committed: the batch keeps it from the file's commit.
    TFrimCommitBatch batch(live.Database());
    live.Insert(21, 25);
    live.Database().Backup(copy_);
    ExpectCopyHolds(Range(1, 20));
  }
  live.Database().Commit();
  // A copy replaces the one before, whole.
  live.Database().Backup(copy_);
  ExpectCopyHolds(Range(1, 25));
  EXPECT_FALSE(FileExists(copy_ + ".partial"));
}

TEST_F(BackupTest, AChangeBeingWrittenIsWaitedForNotCopied) {
  Connection live("live", path_);
  live.Exec("create table T (A integer, Note varchar(250))");
  live.Insert(1, 5);
  live.Database().Backup(copy_);
  TFrimCommitBatch batch(live.Database());
  // Enough rows that their pages go to the file before the commit.
  live.Insert(6, 60000);
  live.Database().SetBusyTimeout(0);
  EXPECT_THROW(live.Database().Backup(copy_), EDatabaseBusy);
  // The copy before is still there, whole.
  ExpectCopyHolds(Range(1, 5));
  batch.Commit();
}

TEST_F(BackupTest, AChangeLeftByAWriterThatDiedIsRolledBackFirst) {
  {
    Connection live("live", path_);
    live.Exec("create table T (A integer, Note varchar(250))");
    live.Insert(1, 5);
  }
  // A child must not inherit the file open: it would share this process's locks.
  TPFSManager::Instance().ReleaseContainerStore(path_);
  const pid_t child = ::fork();
  if (child == 0) {
    Connection writer("writer", path_);
    TFrimCommitBatch batch(writer.Database());
    writer.Insert(6, 60000);
    ::_exit(0);  // dies mid-change: no commit, the journal stays
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(TRollbackJournal::IsHot(path_));
  TFrimDatabase database;
  database.SetDatabaseFileName(path_);
  database.Backup(copy_);
  EXPECT_FALSE(TRollbackJournal::IsHot(path_));
  ExpectCopyHolds(Range(1, 5));
}

TEST_F(BackupTest, RefusesToCopyAFileOntoItself) {
  { Connection live("live", path_); }
  TFrimDatabase database;
  database.SetDatabaseFileName(path_);
  EXPECT_THROW(database.Backup(path_), Exception);
}

}  // namespace
}  // namespace frim
