// Commits of a database: whatever happens to the process or the machine, the
// database file opens, passes its checks and holds the tables as they were
// at a commit; never a mixture.
//
// Power cuts: a workload of table changes (inserts with notes, edits that
// rewrite notes, deletes, index upkeep) runs with the platform's change
// recorder on, then the database file and its journal are rebuilt as a disk
// could hold them after losing power at many points. Killed processes: a
// child inserting rows with commits is killed at random moments, and at every
// single write of one commit.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "engine/access/database_manager.h"
#include "engine/access/frim_database.h"
#include "engine/dataset/field_defs.h"
#include "engine/dataset/index_defs.h"
#include "engine/platform/exception.h"
#include "engine/platform/file.h"
#include "engine/storage/container_checker.h"
#include "engine/storage/power_cut_support.h"
#include "engine/storage/storage_test_support.h"
#include "engine/tables/blob_storage.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/data_manager_test_support.h"
#include "engine/tables/field_access.h"

namespace frim {
namespace {

using frim::testing::DiskAfterCut;
using frim::testing::MemoryFolder;
using frim::testing::RecordFileChanges;
using frim::testing::TempDir;
using frim::testing::TTestTableClient;
using Bytes = std::vector<uint8_t>;

// One row as the tests see it: the customer text and the notes BLOB.
struct Row {
  // ID column value; compared along with customer and notes by the defaulted ==.
  int64_t id = 0;
  std::string customer;
  // nullopt stands for a NULL notes field.
  std::optional<Bytes> notes;
  bool operator==(const Row&) const = default;
};
using Table = std::map<int32_t, Row>;  // by record ID
using Tables = std::map<std::string, Table>;

// Both tables get the same fields and indexes, so every step may pick either one.
const char* const kTables[] = {"Invoices", "Lines"};

// Creates the tables through their data managers, not through a dataset; each gets a plain index
// on Customer and a unique one on ID.
void CreateTables(TFrimDatabase& database) {
  for (const char* name : kTables) {
    TFieldDefs fields;
    fields.Add("ID", ftLargeint);
    fields.Add("Customer", ftString, 30);
    fields.Add("Notes", ftMemo);
    TIndexDefs indexes;
    indexes.Add("ByCustomer", "Customer");
    indexes.Add("ByID", "ID", TIndexOptions{ixUnique});
    TTestTableClient creator;
    qzGetDataManager(name, database.DatabaseManager()).CreateTable(creator, fields, indexes, 1000, true);
  }
}

// From 1 to 3000 bytes, each one of the seven letters 'a' to 'g'; the draws advance the caller's
// generator, so the workload depends on the order of calls.
Bytes NoteText(std::mt19937& random) {
  Bytes note(1 + random() % 3000);
  for (uint8_t& b : note) b = static_cast<uint8_t>('a' + random() % 7);
  return note;
}

// An open table seen through its data manager.
class OpenTable {
 public:
  // Throws an Exception with the open result code when the table does not open; field 0 is ID, and
  // the other field numbers are looked up by name.
  OpenTable(TFrimDatabase& database, const std::string& name)
      : dm_(qzGetDataManager(name, database.DatabaseManager())) {
    const int result = dm_.ConnectDataset(client_);
    if (result != kOpenOk) throw Exception("table " + name + " does not open: " + std::to_string(result));
    customer_ = dm_.InternalGetFieldNo("Customer", true);
    notes_ = dm_.InternalGetFieldNo("Notes", true);
  }
  // Disconnecting the dataset client in the destructor ties the table's use to this object's
  // lifetime.
  ~OpenTable() { qzDisconnectDataset(dm_, client_); }

  // As a dataset posts: the record and its notes are logged together.
  int32_t Insert(int64_t id, const std::string& customer, const std::optional<Bytes>& notes) {
    // Returns the record ID, not the record number that Add returns; the tests key rows by record
    // ID, since record numbers shift as rows are deleted.
    Bytes record(static_cast<size_t>(dm_.RecordSize()));
    TFieldAccess access(dm_.Layout(), record);
    access.InitRecord(dm_.Header().LastAutoIncValue);
    access.SetInteger(0, id);
    access.SetString(customer_, customer);
    access.SetNull(notes_, !notes);
    dm_.SetAutoFlush(false);
    const int32_t record_no = dm_.Add(record);
    if (notes) dm_.BlobStorage()->WriteBLOBValue(*notes, notes_, record_no);
    dm_.SetAutoFlush(true);
    return access.RecordId();
  }

  // Reads the stored record, changes customer and the null flag, writes the notes (an empty span
  // when they are absent) and then the record, with flushing held off in between.
  void Edit(int32_t record_no, const std::string& customer, const std::optional<Bytes>& notes) {
    Bytes record = Read(record_no);
    TFieldAccess access(dm_.Layout(), record);
    access.SetString(customer_, customer);
    access.SetNull(notes_, !notes);
    dm_.SetAutoFlush(false);
    dm_.BlobStorage()->WriteBLOBValue(notes ? std::span<const uint8_t>(*notes) : std::span<const uint8_t>(),
                                      notes_, record_no);
    dm_.ModifyRecord(record_no, record);
    dm_.SetAutoFlush(true);
  }

  void Delete(int32_t record_no) { dm_.qzDeleteRecord(-1, record_no); }

  // A linear scan over record numbers; -1 when no record has that ID.
  int32_t RecordNoOf(int32_t record_id) {
    for (int32_t n = 0; n < dm_.RecordCount(); ++n) {
      Bytes record = Read(n);
      if (TFieldAccess(dm_.Layout(), record).RecordId() == record_id) return n;
    }
    return -1;
  }

  // Missing values read as ID -1 and customer "", so a damaged row differs from every recorded
  // state.
  Table ReadAll() {
    Table table;
    for (int32_t n = 0; n < dm_.RecordCount(); ++n) {
      Bytes record = Read(n);
      TFieldAccess access(dm_.Layout(), record);
      Row row;
      row.id = access.GetInteger(0).value_or(-1);
      row.customer = access.GetString(customer_).value_or("");
      if (!access.IsNull(notes_)) row.notes = dm_.BlobStorage()->ReadBLOBValue(notes_, n);
      table[access.RecordId()] = std::move(row);
    }
    return table;
  }

  std::vector<std::string> CheckBLOBs() { return dm_.BlobStorage()->Check(); }
  TFrimDataManager& Manager() { return dm_; }

 private:
  Bytes Read(int32_t record_no) {
    Bytes record(static_cast<size_t>(dm_.RecordSize()));
    dm_.ReadRecord(record_no, record);
    return record;
  }

  // A reference, so the data manager must outlive this object.
  TFrimDataManager& dm_;
  TTestTableClient client_;
  int customer_ = 0;
  int notes_ = 0;
};

void Describe(TFrimDatabase& database, const std::string& path) {
  // The name derives from this object's address, so each TFrimDatabase object gets its own name.
  database.SetDatabaseName("Commits" + std::to_string(reinterpret_cast<uintptr_t>(&database)));
  database.SetDatabaseFileName(path);
  database.SetDatabaseFileMode(dfmCompact);
}

// Every table read whole, after the checks that a commit must pass.
Tables OpenAndCheck(const std::string& path) {
  Tables tables;
  {
    TFrimDatabase database;
    Describe(database, path);
    database.Open();
    for (const char* name : kTables) {
      OpenTable table(database, name);
      const std::vector<std::string> problems = table.CheckBLOBs();
      if (!problems.empty()) throw Exception(std::string(name) + ": " + problems.front());
      tables[name] = table.ReadAll();
    }
    database.Close();
  }
  const std::vector<std::string> problems = ContainerChecker(path, "").Run();
  if (!problems.empty()) throw Exception("container: " + problems.front());
  return tables;
}

// ---------------------------------------------------------------------------
// Power cuts

struct Recording {
  // boundaries and states have one entry per step, at the same index; commits holds indexes into
  // both.
  std::vector<FileChange> changes;
  std::vector<size_t> boundaries;  // changes issued when each step returned
  std::vector<Tables> states;      // the tables after each step
  std::vector<size_t> commits;     // the steps that were explicit commits
};

// Step 0 follows table creation and the first commit. Then come 8 commits of 2 to 7 operations
// each, and a final step after Close, so commits ends up with 10 entries.
Recording RunWorkload(const std::string& path, uint32_t seed) {
  Recording r;
  std::mt19937 random(seed);
  RecordFileChanges recording(r.changes);
  TFrimDatabase database;
  Describe(database, path);
  database.Open();
  CreateTables(database);
  database.Commit();
  Tables model;
  for (const char* name : kTables) model[name] = {};
  // Records how many changes the step had issued and a copy of the model as it stood when the step
  // returned.
  auto step = [&] {
    r.boundaries.push_back(r.changes.size());
    r.states.push_back(model);
  };
  step();
  r.commits.push_back(0);
  {
    std::map<std::string, std::unique_ptr<OpenTable>> open;
    for (const char* name : kTables) open[name] = std::make_unique<OpenTable>(database, name);
    int64_t next_id = 1;
    for (int commit = 0; commit < 8; ++commit) {
      const int ops = 2 + static_cast<int>(random() % 6);
      for (int op = 0; op < ops; ++op) {
        const std::string name = kTables[random() % 2];
        OpenTable& table = *open[name];
        Table& rows = model[name];
        const uint32_t pick = random() % 10;
        const std::string customer = "C" + std::to_string(random() % 50);
        // Notes are present two times in three.
        const std::optional<Bytes> notes = random() % 3 ? std::optional<Bytes>(NoteText(random)) : std::nullopt;
        // Inserts take picks 0 to 4, edits 5 to 7 and deletes 8 to 9; an empty table always gets
        // an insert.
        if (rows.empty() || pick < 5) {
          const int32_t record_id = table.Insert(next_id, customer, notes);
          rows[record_id] = Row{next_id++, customer, notes};
        } else {
          auto it = rows.begin();
          // Picks an existing row by its position in the model's map.
          std::advance(it, random() % rows.size());
          const int32_t record_no = table.RecordNoOf(it->first);
          if (pick < 8) {
            table.Edit(record_no, customer, notes);
            it->second.customer = customer;
            it->second.notes = notes;
          } else {
            table.Delete(record_no);
            rows.erase(it);
          }
        }
        step();
      }
      // The step after Commit records the state the commit made durable; its index is what commits
      // stores.
      database.Commit();
      step();
      r.commits.push_back(r.states.size() - 1);
    }
  }
  database.Close();
  step();
  r.commits.push_back(r.states.size() - 1);
  // Stops recording before the database object is destroyed.
  recording.Stop();
  return r;
}

class TablePowerCutTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TablePowerCutTest, EveryCutLeavesTheTablesOfACommit) {
  const uint32_t seed = GetParam();
  frim::testing::QuickPasswordChecks quick;
  TempDir dir(MemoryFolder());
  const std::string path = dir.File("db.edb");
  const Recording r = RunWorkload(path, seed);
  // With 8 commits plus the first and last steps, 10 entries are expected.
  ASSERT_GE(r.commits.size(), 9u);

  std::mt19937 random(seed * 7919u + 1);
  // Each sync gets a cut just after it (keep -1), plus 250 random cuts, every tenth keeping all
  // (1) and the rest some (0).
  std::vector<std::pair<size_t, int>> cuts;  // changes issued, keep rule (-1 none, 0 some, 1 all)
  const size_t first = r.boundaries.front();
  for (size_t i = first; i < r.changes.size(); ++i) {
    if (r.changes[i].kind == FileChange::kSync) cuts.emplace_back(i + 1, -1);
  }
  for (int k = 0; k < 250; ++k) {
    // The cut point ranges from first to changes.size() inclusive, so a cut after every change is
    // possible.
    cuts.emplace_back(first + random() % (r.changes.size() - first + 1), k % 10 == 0 ? 1 : 0);
  }
  int rolled_back = 0;
  for (const auto& [count, keep] : cuts) {
    const uint32_t cut_seed = static_cast<uint32_t>(random());
    std::mt19937 cut_random(cut_seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", cut after " + std::to_string(count) + " of " +
                 std::to_string(r.changes.size()) + " changes, keep " + std::to_string(keep) + ", cut seed " +
                 std::to_string(cut_seed));
    TempDir disk(MemoryFolder());
    // A file that the rebuilt disk does not hold is not written.
    for (const auto& [name, bytes] : DiskAfterCut(r.changes, count, cut_random, keep)) {
      if (bytes) frim::testing::WriteWholeFile(disk.File(name), *bytes);
    }
    const std::string cut_path = disk.File("db.edb");
    // Counts cuts that leave a journal behind, so the test can see that opening did roll back at
    // least once.
    rolled_back += FileExists(cut_path + "-journal") ? 1 : 0;
    Tables tables;
    try {
      tables = OpenAndCheck(cut_path);
    } catch (const Exception& e) {
      FAIL() << e.Message();
    }
    // Any step from the last explicit commit that returned before the cut up
    // to the step the cut fell into (the log commits on its own as well).
    size_t lo = 0;
    // With boundaries 10, 14, 20, 25 and commits at steps 0 and 2, a cut after 22 changes gives lo
    // = 2. hi then stops at step 3, the first boundary not below 22, so states 2 and 3 are
    // accepted.
    for (size_t c : r.commits) {
      if (r.boundaries[c] <= count) lo = c;
    }
    size_t hi = lo;
    while (hi + 1 < r.boundaries.size() && r.boundaries[hi] < count) ++hi;
    bool found = false;
    for (size_t s = lo; s <= hi && !found; ++s) found = tables == r.states[s];
    ASSERT_TRUE(found) << "the tables match no step from " << lo << " to " << hi;
  }
  // Expects at least one cut to leave a journal, so that the rollback path was exercised.
  EXPECT_GT(rolled_back, 0);
}

// Each seed gives a different workload, and with it a different set of cuts.
INSTANTIATE_TEST_SUITE_P(Workloads, TablePowerCutTest, ::testing::Values(11u, 12u, 13u));

// ---------------------------------------------------------------------------
// Killed processes

constexpr int kKilled = 77;

// Rows 1..n of the table Invoices, by ID; -1 when the IDs are not such a run.
int64_t ContiguousRows(const Tables& tables) {
  const Table& rows = tables.at("Invoices");
  std::vector<int64_t> ids;
  for (const auto& [record_id, row] : rows) ids.push_back(row.id);
  std::sort(ids.begin(), ids.end());
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] != static_cast<int64_t>(i) + 1) return -1;
  }
  return static_cast<int64_t>(ids.size());
}

// In a child: appends rows from the next ID on, committing every `batch`
// rows and reporting the last committed ID on `report`; never returns.
[[noreturn]] void InsertForever(const std::string& path, int report, int batch, int64_t fault_at) {
  // Any std::exception ends the child with status 2, and a failed report write ends it with 3; the
  // parent treats these as failures.
  try {
    TFrimDatabase database;
    Describe(database, path);
    database.Open();
    int64_t next_id = 1;
    {
      OpenTable table(database, "Invoices");
      // Resumes after the highest ID already stored, so each child after a kill continues the
      // previous child's run.
      for (const auto& [record_id, row] : table.ReadAll()) next_id = std::max(next_id, row.id + 1);
      std::mt19937 random(static_cast<uint32_t>(next_id));
      for (;;) {
        for (int i = 0; i < batch; ++i, ++next_id) {
          table.Insert(next_id, "C" + std::to_string(next_id % 50),
                       next_id % 3 ? std::optional<Bytes>(NoteText(random)) : std::nullopt);
        }
        // The fault is armed only after the batch is inserted, just before Commit; when it fires,
        // the child exits with kKilled.
        if (fault_at > 0) SetFileChangeFault(fault_at, [] { ::_exit(kKilled); });
        database.Commit();
        if (fault_at > 0) ::_exit(0);  // the commit went through whole
        const int64_t done = next_id - 1;
        // The report follows the commit, so every reported ID belongs to a committed row.
        if (::write(report, &done, sizeof done) != sizeof done) ::_exit(3);
      }
    }
  } catch (const std::exception&) {
    ::_exit(2);
  }
  ::_exit(1);
}

// Closing right after creating the tables leaves a file holding empty tables for the tests to
// start from.
void MakeDatabase(const std::string& path) {
  TFrimDatabase database;
  Describe(database, path);
  database.Open();
  CreateTables(database);
  database.Close();
}

// Each kill uses a batch of 1 to 7 rows. Because children resume from the stored rows, reported
// only grows and every check expects at least that many rows.
TEST(CommitKillTest, RowsOfEveryReportedCommitSurviveTwentyKills) {
  frim::testing::QuickPasswordChecks quick;
  TempDir dir(MemoryFolder());
  const std::string path = dir.File("db.edb");
  MakeDatabase(path);
  std::mt19937 random(5);
  int64_t reported = 0;
  for (int kill = 0; kill < 20; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      InsertForever(path, pipe_fds[1], 1 + kill % 7, 0);
    }
    ::close(pipe_fds[1]);
    if (kill == 19 && reported == 0) {
      // A slow machine (sanitizers, load) may not have let any child commit
      // yet: the last one is killed only after its first reported commit.
      int64_t first = 0;
      if (::read(pipe_fds[0], &first, sizeof first) == sizeof first) reported = first;
    }
    // Waits 20 to 199 ms before the kill.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 180));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that exits on its own, not by the signal, means it failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << WEXITSTATUS(status);
    int64_t done = 0;
    while (::read(pipe_fds[0], &done, sizeof done) == sizeof done) reported = std::max(reported, done);
    ::close(pipe_fds[0]);
    Tables tables;
    try {
      tables = OpenAndCheck(path);
    } catch (const Exception& e) {
      FAIL() << e.Message();
    }
    const int64_t rows = ContiguousRows(tables);
    ASSERT_GE(rows, reported) << "rows of a reported commit are missing (or the IDs have holes)";
  }
  EXPECT_GT(reported, 0) << "no child got as far as a commit";
}

// Each round starts from a fresh copy of the empty database and kills the child at write fault_at
// of its first commit. The loop ends at the first fault_at beyond the commit's last write, when
// the child exits 0.
TEST(CommitKillTest, AKillAtAnyWriteOfACommitLeavesTheCommitWholeOrNotAtAll) {
  frim::testing::QuickPasswordChecks quick;
  TempDir dir(MemoryFolder());
  const std::string base = dir.File("base.edb");
  MakeDatabase(base);
  const std::string path = dir.File("db.edb");
  constexpr int kBatch = 12;
  for (int64_t fault_at = 1;; ++fault_at) {
    SCOPED_TRACE("killed at write " + std::to_string(fault_at));
    std::filesystem::copy_file(base, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(path + "-journal");
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      InsertForever(path, pipe_fds[1], kBatch, fault_at);
    }
    ::close(pipe_fds[1]);
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const int code = WEXITSTATUS(status);
    // 0 means the commit finished before the fault fired; kKilled means the fault fired during it.
    ASSERT_TRUE(code == 0 || code == kKilled) << "the child failed with " << code;
    Tables tables;
    try {
      tables = OpenAndCheck(path);
    } catch (const Exception& e) {
      FAIL() << e.Message();
    }
    const int64_t rows = ContiguousRows(tables);
    // The stored rows must form the run 1..n, with no holes left by a partial commit.
    ASSERT_GE(rows, 0) << "the IDs have holes";
    if (code == 0) {
      // A finished commit must hold the whole batch of 12 rows.
      EXPECT_EQ(rows, kBatch);
      EXPECT_GT(fault_at, 3) << "a commit takes more than three writes";
      break;
    }
  }
}

}  // namespace
}  // namespace frim
