// A change whose write, resize or sync fails (no space left, file too large,
// an I/O error) is undone back to the last commit before the error reaches
// the caller, and the error names its cause. The file stays sound, every
// committed row stays readable, and the next change works: in the same
// process, in a new one, and on a real file system that fills up.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/frim_database.h"
#include "engine/query/frim_query.h"
#include "engine/platform/file.h"
#include "engine/platform/test_temp_dir.h"
#include "engine/storage/container_checker.h"
#include "engine/storage/power_cut_support.h"
#include "engine/storage/storage_test_support.h"
#include "engine/storage/pfs_manager.h"
#include "engine/storage/rollback_journal.h"

namespace frim {
namespace {

using Contents = std::map<std::string, std::vector<std::string>>;  // table -> rows as text

// Short enough to print: each table's row count and a digest of its rows.
std::string Summary(const Contents& contents) {
  std::string text;
  for (const auto& [table, rows] : contents) {
    size_t digest = 0;
    for (const std::string& row : rows) digest = digest * 31 + std::hash<std::string>{}(row);
    text += table + ": " + std::to_string(rows.size()) + " rows #" + std::to_string(digest % 100000) + "; ";
  }
  return text;
}

class Connection {
 public:
  explicit Connection(const std::string& path) {
    database_.SetName("db");
    database_.SetDatabaseName("db");
    database_.SetDatabaseFileName(path);
    database_.Open();
  }
  ~Connection() {
    queries_.clear();
    database_.Close();
  }

  void Exec(const std::string& sql) {
    TFrimQuery query;
    query.SetDatabaseName("db");
    query.SetSQL(sql);
    query.ExecSQL();
  }

  // Every row of every table, in record order, as "field|field|...".
  Contents Read(const std::vector<std::string>& tables) {
    Contents contents;
    for (const std::string& table : tables) {
      TFrimQuery query;
      query.SetDatabaseName("db");
      query.SetSQL("select * from " + table);
      query.Open();
      for (query.First(); !query.Eof(); query.Next()) {
        std::string row;
        for (int f = 0; f < query.FieldCount(); ++f) row += query.Fields()[f].AsString() + "|";
        contents[table].push_back(row);
      }
      query.Close();
    }
    return contents;
  }

  TFrimDatabase& Database() { return database_; }

 private:
  TFrimDatabase database_;
  std::vector<std::unique_ptr<TFrimQuery>> queries_;
};

std::string Note(int n) { return std::string(static_cast<size_t>(300 + n * 37 % 1500), static_cast<char>('a' + n % 26)); }

struct Workload {
  const char* name;
  std::vector<std::string> tables;  // what it changes, read back to compare
  std::function<void(Connection&)> run;
};

const std::vector<Workload>& Workloads() {
  static const std::vector<Workload> workloads = {
      {"inserts",
       {"Customers", "Lines"},
       [](Connection& c) {
         for (int i = 100; i < 115; ++i) {
           c.Exec("insert into Customers values (" + std::to_string(i) + ", 'name " + std::to_string(i) + "', '" +
                  Note(i) + "')");
           c.Exec("insert into Lines values (" + std::to_string(i) + ", " + std::to_string(i % 7) + ")");
         }
       }},
      {"updates_and_deletes",
       {"Customers", "Lines"},
       [](Connection& c) {
         c.Exec("update Customers set Notes = Name where ID < 20");
         c.Exec("delete from Customers where ID > 30");
         c.Exec("update Lines set Qty = Qty + 1");
       }},
      {"tables_and_indexes",
       {"Customers", "Lines"},
       [](Connection& c) {
         c.Exec("create table Extra (A integer, B varchar(40))");
         for (int i = 0; i < 10; ++i) c.Exec("insert into Extra values (" + std::to_string(i) + ", 'x')");
         c.Exec("create index ByQty on Lines (Qty)");
         c.Exec("drop table Extra");
         c.Exec("delete from Lines where Qty = 3");
       }},
  };
  return workloads;
}

// The committed start of every run: two tables with rows, notes and an index.
void MakeBaseline(const std::string& path) {
  Connection c(path);
  c.Exec("create table Customers (ID integer, Name varchar(30), Notes memo)");
  c.Exec("create index ByName on Customers (Name)");
  c.Exec("create table Lines (ID integer, Qty integer)");
  TFrimCommitBatch batch(c.Database());
  for (int i = 0; i < 60; ++i) {
    c.Exec("insert into Customers values (" + std::to_string(i) + ", 'name " + std::to_string(i) + "', '" +
           Note(i) + "')");
    c.Exec("insert into Lines values (" + std::to_string(i) + ", " + std::to_string(i % 5) + ")");
  }
  batch.Commit();
}

void ExpectSound(const std::string& path) {
  ContainerChecker checker(path, "");
  const std::vector<std::string> problems = checker.Run();
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_FALSE(TRollbackJournal::IsHot(path));
}

struct Fault {
  int error;
  const char* cause;
};

class WriteFailureTest : public ::testing::TestWithParam<Fault> {
 protected:
  ~WriteFailureTest() override {
    SetFileFault(0, 0);
    TPFSManager::Instance().ReleaseContainerStore(path_);
  }

  frim::testing::TempDir dir_{frim::testing::MemoryFolder()};
  std::string baseline_ = dir_.File("baseline.edb");
  std::string path_ = dir_.File("work.edb");
};

// For every workload the failure hits every write, resize and sync of its
// change in turn; after each the file holds the last commit.
TEST_P(WriteFailureTest, EveryFailedWriteOfAChangeLeavesTheLastCommit) {
  const Fault fault = GetParam();
  MakeBaseline(baseline_);
  TPFSManager::Instance().ReleaseContainerStore(baseline_);
  for (const Workload& workload : Workloads()) {
    SCOPED_TRACE(workload.name);
    Contents before, after;
    {
      std::filesystem::copy_file(baseline_, path_, std::filesystem::copy_options::overwrite_existing);
      Connection c(path_);
      before = c.Read(workload.tables);
      TFrimCommitBatch batch(c.Database());
      workload.run(c);
      batch.Commit();
      after = c.Read(workload.tables);
    }
    TPFSManager::Instance().ReleaseContainerStore(path_);
    ASSERT_NE(Summary(before), Summary(after));
    for (int64_t n = 1;; ++n) {
      SCOPED_TRACE("failure at change " + std::to_string(n));
      std::filesystem::copy_file(baseline_, path_, std::filesystem::copy_options::overwrite_existing);
      std::filesystem::remove(TRollbackJournal::PathFor(path_));
      bool failed = false;
      {
        Connection c(path_);
        SetFileFault(n, fault.error);
        try {
          TFrimCommitBatch batch(c.Database());
          workload.run(c);
          batch.Commit();
        } catch (const std::exception& e) {
          failed = true;
          EXPECT_NE(std::string(e.what()).find(fault.cause), std::string::npos) << e.what();
        }
        const bool injected = FaultsInjected() > 0;
        SetFileFault(0, 0);
        if (!injected) {
          EXPECT_FALSE(failed);
          EXPECT_EQ(Summary(c.Read(workload.tables)), Summary(after));
          break;
        }
        ASSERT_TRUE(failed) << "a failed write passed for a commit";
        // The same process reads the last commit, and the change works once
        // the disk does.
        ASSERT_EQ(Summary(c.Read(workload.tables)), Summary(before));
        {
          TFrimCommitBatch batch(c.Database());
          workload.run(c);
          batch.Commit();
        }
        EXPECT_EQ(Summary(c.Read(workload.tables)), Summary(after));
      }
      TPFSManager::Instance().ReleaseContainerStore(path_);
      ExpectSound(path_);
      Connection again(path_);
      EXPECT_EQ(Summary(again.Read(workload.tables)), Summary(after));
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Causes, WriteFailureTest,
                         ::testing::Values(Fault{ENOSPC, "no space left on the device"},
                                           Fault{EFBIG, "file too large"}, Fault{EIO, "input/output error"}),
                         [](const auto& info) {
                           switch (info.param.error) {
                             case ENOSPC: return std::string("NoSpace");
                             case EFBIG: return std::string("TooLarge");
                             default: return std::string("IOError");
                           }
                         });

// A real file system that fills up: the run that no longer fits fails with
// its cause, every run before it stays, and once space is freed the next
// run works. Needs the right to mount a small file system (skipped otherwise).
TEST(FullDiskTest, TheRunThatDoesNotFitFailsAndEverythingCommittedStays) {
  frim::testing::TempDir dir;
  const std::string mount_point = dir.File("small");
  std::filesystem::create_directory(mount_point);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=20m") != 0) {
    GTEST_SKIP() << "cannot mount a small file system here";
  }
  struct Unmount {
    std::string at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{mount_point};
  const std::string path = mount_point + "/full.edb";
  const std::string ballast = mount_point + "/ballast";
  frim::testing::WriteWholeFile(ballast, std::vector<uint8_t>(2 << 20, 7));
  int64_t committed = 0;
  std::string error;
  {
    Connection c(path);
    c.Exec("create table T (A integer, B varchar(200))");
    const std::string text(150, 'z');
    for (int run = 0; run < 100 && error.empty(); ++run) {
      try {
        TFrimCommitBatch batch(c.Database());
        for (int i = 0; i < 2000; ++i) c.Exec("insert into T values (" + std::to_string(committed + i) + ", '" + text + "')");
        batch.Commit();
        committed += 2000;
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    ASSERT_FALSE(error.empty()) << "20 MB never filled";
    EXPECT_NE(error.find("no space left on the device"), std::string::npos) << error;
    EXPECT_EQ(c.Read({"T"})["T"].size(), static_cast<size_t>(committed));
  }
  TPFSManager::Instance().ReleaseContainerStore(path);
  ExpectSound(path);
  std::filesystem::remove(ballast);
  Connection c(path);
  EXPECT_EQ(c.Read({"T"})["T"].size(), static_cast<size_t>(committed));
  c.Exec("insert into T values (-1, 'after')");
  EXPECT_EQ(c.Read({"T"})["T"].size(), static_cast<size_t>(committed + 1));
}

}  // namespace
}  // namespace frim
