/*
 * Checks that a process ending with a database and tables still open leaves a consistent file. A
 * forked child opens tables, posts rows 1 and 2, and exits without closing anything, so only the
 * engine's shut-down closes them. The parent then checks the child's exit status, runs the
 * container checker and reads the rows back. Each value of Left runs once: through a database
 * component, with an unposted append on a second table, and with tables naming only the file.
 */
#include "engine/access/frim_engine.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/access/access_test_support.h"
#include "engine/access/frim_database.h"
#include "engine/access/frim_table.h"
#include "engine/platform/test_temp_dir.h"
#include "engine/storage/container_checker.h"
#include "engine/storage/pfs_manager.h"

namespace frim {
namespace {

// How the program that exits leaves its tables.
enum class Left { kOpen, kInserting, kByFileNameOnly };

class EngineExitTest : public ::testing::TestWithParam<Left> {
 protected:
  // The store registry is process-wide, so the file's store is released when each case ends.
  ~EngineExitTest() override { TPFSManager::Instance().ReleaseContainerStore(path_); }

  // With a database the table names it by DatabaseName; with null it names only the file, and the
  // session then builds a temporary database for it.
  std::unique_ptr<TFrimTable> Table(TFrimDatabase* database) {
    auto table = std::make_unique<TFrimTable>();
    if (database) {
      table->SetDatabaseName(database->DatabaseName());
    } else {
      table->SetDatabaseFileName(path_);
    }
    table->SetTableName("T");
    return table;
  }

  static void Add(TFrimTable& table, int64_t id) {
    table.Append();
    table.FieldByName("ID").SetAsLargeInt(id);
    table.Post();
  }

  // In a child process: rows 1 and 2 posted, then exit with the database and
  // its table still open (never destroyed, as when a program exits without
  // closing), so that only the engine's shut-down closes them.
  [[noreturn]] void ExitWithOpenTables(Left left) {
    try {
      TFrimDatabase* database = nullptr;
      if (left != Left::kByFileNameOnly) {
        database = std::make_unique<TFrimDatabase>().release();
        database->SetDatabaseName("Exiting");
        database->SetDatabaseFileName(path_);
        database->Open();
      }
      TFrimTable* table = Table(database).release();
      table->Open();
      Add(*table, 1);
      Add(*table, 2);
      TFrimTable* second = Table(database).release();
      second->Open();
      // The second table is left in append with ID 3 never posted; the parent's expectation of
      // only {1, 2} shows that record is dropped.
      if (left == Left::kInserting) {
        second->Append();
        second->FieldByName("ID").SetAsLargeInt(3);
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      // std::_Exit skips static destructors, so a failure ends with status 2 without the engine's
      // shut-down; std::exit(0) below runs them, which is the path under test.
      std::_Exit(2);
    }
    std::exit(0);
  }

  testing::QuickPasswordChecks quick_;
  testing::TempDir dir_;
  std::string path_ = dir_.File("Brellum.edb");
};

TEST_P(EngineExitTest, ExitWithOpenTablesKeepsWhatWasPostedAndEndsCleanly) {
  {
    auto table = Table(nullptr);
    table->FieldDefs().Add("ID", ftLargeint);
    table->CreateTable();
  }
  TPFSManager::Instance().ReleaseContainerStore(path_);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ExitWithOpenTables(GetParam());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WIFEXITED is false when the child was ended by a signal.
  ASSERT_TRUE(WIFEXITED(status)) << "the exiting program crashed";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the exiting program failed (a sanitizer report above says why)";

  // An empty list of findings means the container passed every check.
  EXPECT_EQ(ContainerChecker(path_, "").Run(), std::vector<std::string>{});
  auto table = Table(nullptr);
  table->Open();
  std::vector<int64_t> ids;
  for (table->First(); !table->Eof(); table->Next()) ids.push_back(table->FieldByName("ID").AsLargeInt());
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2}));
}

INSTANTIATE_TEST_SUITE_P(Ways, EngineExitTest,
                         ::testing::Values(Left::kOpen, Left::kInserting, Left::kByFileNameOnly));

}  // namespace
}  // namespace frim
