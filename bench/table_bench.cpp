// The same invoice-like workload through a TFrimTable on a container file
// and through SQLite (C API, a file database, rollback journal,
// synchronous=NORMAL, prepared statements, one transaction per 1,000 rows,
// an index wherever the table has one), in one run on one machine. Each side
// runs in a forked child so that their peak memory does not mix.
//
// Prints name: value lines; every <name>_ratio is SQLite seconds / FrimTable
// seconds, so above 1 means FrimTable is ahead. <name>_cpu_ratio is the same
// for processor time, which a busy shared machine disturbs less.
//
//   table_bench [--rows N | --scale F] [--dir folder] [--only name,...] [--help]

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/access/frim_database.h"
#include "engine/access/frim_table.h"
#include "engine/dataset/field.h"
#include "engine/dataset/name_compare.h"
#include "engine/dataset/stream.h"
#include "engine/storage/pfs_manager.h"
#include "bench/bench_support.h"

namespace {

using bench::Clock;
using bench::CpuSeconds;
using bench::Seconds;
using Results = std::map<std::string, double>;

// One batch size serves both sides, so FrimTable commits and SQLite transactions cover the same
// number of rows.
constexpr int kBatch = 1000;           // rows per transaction / commit
constexpr int kLookups = 10000;        // locate, update and delete counts
constexpr int kCommitEachRows = 200;  // single-row commits (each one a sync: slow disks)

// Prints which check failed and ends the whole process with status 1; in a child this ends only
// that side's run.
[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "failed: %s\n", what);
  std::exit(1);
}

// Progress on stderr, so that a slow or failing step shows itself.
// The processor time since the previous stage shows how much of a step's
// time was spent waiting (for the disk, or for a shared machine's cores).
double last_stage_cpu = 0;

// Records the processor time of the step that just ended as <name>_cpu.
void Stage(const char* side, const char* name, std::map<std::string, double>& results) {
  // The wall-clock value for name must already be stored, since results.at(name) throws otherwise;
  // each timed step therefore writes out[name] before calling this.
  const double cpu = CpuSeconds();
  results[std::string(name) + "_cpu"] = cpu - last_stage_cpu;
  std::fprintf(stderr, "%s %s: %.3f s (cpu %.3f s)\n", side, name, results.at(name), cpu - last_stage_cpu);
  last_stage_cpu = cpu;
}

struct Row {
  int64_t id;
  std::string customer;
  double date;
  double amount;
  bool paid;
  std::string memo;  // empty: NULL
};

// The same rows for both sides.
std::vector<Row> MakeRows(int count) {
  // A fixed seed makes every run build the same rows, so timings from separate runs compare on
  // equal data.
  std::mt19937_64 random(20261213);
  std::uniform_real_distribution<double> amount(0, 1000);
  std::vector<Row> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Row r;
    r.id = i + 1;
    // Customer names come from 5,000 values; the longest, "Customer 4999 Ltd.", has 18 characters
    // and fits the 40-character field on both sides.
    r.customer = "Customer " + std::to_string(random() % 5000) + " Ltd.";
    // Dates are whole numbers from 45000 to 48649, stored as doubles on both sides.
    r.date = 45000 + static_cast<double>(random() % 3650);
    // Rounds to cents: a draw of 123.456 becomes 12345.6, rounds to 12346, and is stored as
    // 123.46.
    r.amount = std::round(amount(random) * 100) / 100;
    // About half the rows are paid.
    r.paid = random() % 2 == 0;
    // Every fifth row gets a memo of 0 to 400 copies of one letter; a length of 0 leaves the memo
    // empty, which both sides store as NULL.
    if (i % 5 == 0) r.memo.assign(random() % 401, static_cast<char>('a' + i % 26));
    rows.push_back(std::move(r));
  }
  return rows;
}

// Random IDs: lookups (with repeats), updates, and distinct IDs to delete.
struct Picks {
  // locate and update are drawn with replacement, so an ID may repeat; remove holds distinct IDs,
  // so every delete finds its row.
  std::vector<int64_t> locate, update, remove;
};

// IDs run from 1 to rows, matching Row::id. With 100,000 rows this gives 10,000 of each pick; with
// 50 rows, 50 lookups, 50 updates and 5 deletes; with 5 rows, one delete.
Picks MakePicks(int rows) {
  std::mt19937_64 random(7);
  Picks p;
  const int n = std::min(kLookups, rows);
  for (int i = 0; i < n; ++i) p.locate.push_back(static_cast<int64_t>(random() % rows) + 1);
  for (int i = 0; i < n; ++i) p.update.push_back(static_cast<int64_t>(random() % rows) + 1);
  std::vector<int64_t> all(static_cast<size_t>(rows));
  std::iota(all.begin(), all.end(), 1);
  std::shuffle(all.begin(), all.end(), random);
  // A tenth of the rows at most, so that some are left for reopening.
  p.remove.assign(all.begin(), all.begin() + std::min(n, std::max(1, rows / 10)));
  return p;
}

// Returns 0 when the file is missing or its size cannot be read, rather than failing the run.
int64_t FileBytes(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

// ---------------------------------------------------------------------------
// FrimTable

void DefineInvoices(frim::TFrimTable& t, const std::string& database, const std::string& name) {
  t.SetDatabaseName(database);
  t.SetTableName(name);
  t.FieldDefs().Add("ID", frim::ftLargeint);
  t.FieldDefs().Add("Customer", frim::ftString, 40);
  t.FieldDefs().Add("InvDate", frim::ftDate);
  t.FieldDefs().Add("Amount", frim::ftFloat);
  t.FieldDefs().Add("Paid", frim::ftBoolean);
  t.FieldDefs().Add("Memo", frim::ftMemo);
  t.IndexDefs().Add("ByID", "ID", frim::TIndexOptions{frim::ixUnique});
  t.CreateTable();
}

// Append puts the table in insert mode, the fields are set, and Post writes the row. The memo goes
// through a write-mode BLOB stream only when it is non-empty, so empty memos stay NULL; the stream
// goes out of scope before Post.
void AppendRow(frim::TFrimTable& t, const Row& r) {
  t.Append();
  t.FieldByName("ID").SetAsLargeInt(r.id);
  t.FieldByName("Customer").SetAsString(r.customer);
  t.FieldByName("InvDate").SetAsDateTime(r.date);
  t.FieldByName("Amount").SetAsFloat(r.amount);
  t.FieldByName("Paid").SetAsBoolean(r.paid);
  if (!r.memo.empty()) {
    std::unique_ptr<frim::TStream> out = t.CreateBlobStream(t.FieldByName("Memo"), frim::bmWrite);
    out->WriteBuffer(r.memo.data(), static_cast<int64_t>(r.memo.size()));
  }
  t.Post();
}

// The steps build on one another and must keep this order: the deletes shrink the table that the
// reopen step reads, and check_rows_left depends on the deletes having run.
Results RunFrim(const std::string& path, const std::vector<Row>& rows, const Picks& picks) {
  Results out;
  const std::string name = "BenchDB";
  frim::TFrimDatabase db;
  db.SetDatabaseName(name);
  db.SetDatabaseFileName(path);
  db.SetDatabaseFileMode(frim::dfmLarge);
  db.Open();
  auto table = std::make_unique<frim::TFrimTable>();
  DefineInvoices(*table, name, "Invoices");
  frim::TFrimTable& t = *table;
  t.Open();

  // Resetting the baseline here keeps the setup above out of the insert step's processor time.
  last_stage_cpu = CpuSeconds();
  auto start = Clock::now();
  for (size_t i = 0; i < rows.size(); ++i) {
    AppendRow(t, rows[i]);
    // Commits after every kBatch rows; the commit after the loop covers the remainder. With
    // 100,500 rows, the loop commits 100 times and the last commit adds the final 500.
    if ((i + 1) % kBatch == 0) db.Commit();
  }
  db.Commit();
  out["insert"] = Seconds(start);
  Stage("frimtable", "insert", out);

  // Lookups go through the ID index.
  t.SetIndexName("ByID");
  // check adds up every amount read, but it is never printed or compared.
  double check = 0;
  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  for (int64_t id : picks.locate) {
    // A missing ID means the two sides no longer hold the same data, so the run stops.
    if (!t.Locate("ID", frim::Variant(static_cast<long long>(id)), {})) Fail("check 1");
    check += t.FieldByName("Amount").AsFloat();
  }
  out["locate_by_key"] = Seconds(start);
  Stage("frimtable", "locate_by_key", out);

  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  double sum = 0;
  // Reads every row in the order of the ByID index set above; the sum is compared with the SQLite
  // side's sum.
  for (t.First(); !t.Eof(); t.Next()) sum += t.FieldByName("Amount").AsFloat();
  out["scan_sum"] = Seconds(start);
  Stage("frimtable", "scan_sum", out);
  out["check_sum"] = sum;

  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  // The timing includes applying the filter and RecordCount, which counts only the rows that pass
  // it.
  t.SetFilter("Amount > 500");
  t.SetFiltered(true);
  out["check_filter_count"] = t.RecordCount();
  out["filter_count"] = Seconds(start);
  Stage("frimtable", "filter_count", out);
  // The filter is switched off before the updates so that Locate can find rows whose amount is 500
  // or less.
  t.SetFiltered(false);

  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  for (size_t i = 0; i < picks.update.size(); ++i) {
    if (!t.Locate("ID", frim::Variant(static_cast<long long>(picks.update[i])), {})) Fail("check 2");
    t.Edit();
    // Each new amount is i % 1000, the same value the SQLite side binds for the same position.
    t.FieldByName("Amount").SetAsFloat(static_cast<double>(i % 1000));
    t.Post();
    if ((i + 1) % kBatch == 0) db.Commit();
  }
  db.Commit();
  out["update"] = Seconds(start);
  Stage("frimtable", "update", out);

  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  for (size_t i = 0; i < picks.remove.size(); ++i) {
    if (!t.Locate("ID", frim::Variant(static_cast<long long>(picks.remove[i])), {})) Fail("check 3");
    // Delete removes the row that Locate positioned on; the IDs in remove are distinct, so no
    // lookup misses.
    t.Delete();
    if ((i + 1) % kBatch == 0) db.Commit();
  }
  db.Commit();
  out["delete"] = Seconds(start);
  Stage("frimtable", "delete", out);
  // Expected to equal rows minus picks.remove.size(), and compared with the SQLite count.
  out["check_rows_left"] = t.RecordCount();

  // One-row commits into a table of their own.
  {
    // A second table in the same database, so the single-row commits do not touch Invoices.
    frim::TFrimTable single;
    DefineInvoices(single, name, "Single");
    single.Open();
    // Capped by the row count, so a tiny run commits fewer than 200 rows.
    const int n = std::min<int>(kCommitEachRows, static_cast<int>(rows.size()));
    last_stage_cpu = CpuSeconds();
  start = Clock::now();
    for (int i = 0; i < n; ++i) {
      AppendRow(single, rows[static_cast<size_t>(i)]);
      // Every appended row is committed on its own.
      db.Commit();
    }
    out["insert_commit_each"] = Seconds(start);
    Stage("frimtable", "insert_commit_each", out);
    single.Close();
  }

  // Times closing and reopening the database and table, plus reading the first row's amount.
  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  t.Close();
  db.Close();
  db.Open();
  t.Open();
  t.First();
  check += t.FieldByName("Amount").AsFloat();
  out["reopen"] = Seconds(start);
  Stage("frimtable", "reopen", out);
  t.Close();
  db.Close();
  // Measured after both are closed.
  out["file_bytes"] = static_cast<double>(FileBytes(path));
  (void)check;
  return out;
}

// ---------------------------------------------------------------------------
// SQLite

void Check(int rc, sqlite3* db, const char* what) {
  // SQLITE_DONE and SQLITE_ROW are successes for step calls; any other code prints the library's
  // message and exits with status 1.
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// No callback is passed, so any rows the statement returns are discarded.
void Exec(sqlite3* db, const char* sql) { Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql); }

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  Check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db, sql);
  return s;
}

// Resetting after each step makes the statement ready to run again. Bindings survive a reset, so
// every caller binds all parameters before each step.
void Step(sqlite3* db, sqlite3_stmt* s) {
  Check(sqlite3_step(s), db, "step");
  sqlite3_reset(s);
}

sqlite3* OpenSqlite(const std::string& path) {
  sqlite3* db = nullptr;
  // Both flags are set, so a missing file is created instead of making the open fail.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  Exec(db, "PRAGMA synchronous=NORMAL");  // journal_mode stays the default rollback journal
  return db;
}

// There is no PRIMARY KEY, so ID is an ordinary column; CreateSqliteTable adds a separate unique
// index, like ByID on the other side.
const char* kCreate =
    "CREATE TABLE %s (ID INTEGER, Customer VARCHAR(40), InvDate REAL, Amount REAL, Paid INTEGER, Memo BLOB)";

// SQLITE_STATIC tells SQLite not to copy the text or BLOB, so the Row must stay alive until the
// step has run; here rows outlive the whole run.
void BindRow(sqlite3_stmt* s, const Row& r) {
  sqlite3_bind_int64(s, 1, r.id);
  sqlite3_bind_text(s, 2, r.customer.data(), static_cast<int>(r.customer.size()), SQLITE_STATIC);
  sqlite3_bind_double(s, 3, r.date);
  sqlite3_bind_double(s, 4, r.amount);
  sqlite3_bind_int(s, 5, r.paid ? 1 : 0);
  // Binding NULL for an empty memo matches the FrimTable side, which leaves Memo unset.
  if (r.memo.empty()) {
    sqlite3_bind_null(s, 6);
  } else {
    sqlite3_bind_blob(s, 6, r.memo.data(), static_cast<int>(r.memo.size()), SQLITE_STATIC);
  }
}

// Both statements must fit into 256 bytes, which the short table names used here do.
void CreateSqliteTable(sqlite3* db, const char* name) {
  // Takes the table name with %s; no other placeholder is filled.
  char sql[256];
  std::snprintf(sql, sizeof sql, kCreate, name);
  Exec(db, sql);
  std::snprintf(sql, sizeof sql, "CREATE UNIQUE INDEX %s_ByID ON %s(ID)", name, name);
  Exec(db, sql);
}

Results RunSqlite(const std::string& path, const std::vector<Row>& rows, const Picks& picks) {
  Results out;
  sqlite3* db = OpenSqlite(path);
  CreateSqliteTable(db, "Invoices");

  sqlite3_stmt* insert = Prepare(db, "INSERT INTO Invoices VALUES (?, ?, ?, ?, ?, ?)");
  last_stage_cpu = CpuSeconds();
  auto start = Clock::now();
  // The transaction opened here is closed by the COMMIT after the loop. When the row count is a
  // multiple of kBatch, that last transaction is empty.
  Exec(db, "BEGIN");
  for (size_t i = 0; i < rows.size(); ++i) {
    BindRow(insert, rows[i]);
    Step(db, insert);
    if ((i + 1) % kBatch == 0) {
      Exec(db, "COMMIT");
      Exec(db, "BEGIN");
    }
  }
  Exec(db, "COMMIT");
  out["insert"] = Seconds(start);
  Stage("sqlite", "insert", out);

  // Served by the unique index on ID.
  sqlite3_stmt* locate = Prepare(db, "SELECT * FROM Invoices WHERE ID = ?");
  double check = 0;
  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  for (int64_t id : picks.locate) {
    sqlite3_bind_int64(locate, 1, id);
    if (sqlite3_step(locate) != SQLITE_ROW) Fail("check 4");
    // Column 3 is Amount, after ID, Customer and InvDate.
    check += sqlite3_column_double(locate, 3);
    sqlite3_reset(locate);
  }
  out["locate_by_key"] = Seconds(start);
  Stage("sqlite", "locate_by_key", out);

  sqlite3_stmt* scan = Prepare(db, "SELECT Amount FROM Invoices");
  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  double sum = 0;
  while (sqlite3_step(scan) == SQLITE_ROW) sum += sqlite3_column_double(scan, 0);
  sqlite3_reset(scan);
  out["scan_sum"] = Seconds(start);
  Stage("sqlite", "scan_sum", out);
  out["check_sum"] = sum;

  sqlite3_stmt* count = Prepare(db, "SELECT COUNT(*) FROM Invoices WHERE Amount > 500");
  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  if (sqlite3_step(count) != SQLITE_ROW) Fail("check 5");
  out["check_filter_count"] = static_cast<double>(sqlite3_column_int64(count, 0));
  sqlite3_reset(count);
  out["filter_count"] = Seconds(start);
  Stage("sqlite", "filter_count", out);

  // The WHERE clause uses the index on ID; an ID picked twice is simply updated twice, as on the
  // FrimTable side.
  sqlite3_stmt* update = Prepare(db, "UPDATE Invoices SET Amount = ? WHERE ID = ?");
  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  Exec(db, "BEGIN");
  for (size_t i = 0; i < picks.update.size(); ++i) {
    sqlite3_bind_double(update, 1, static_cast<double>(i % 1000));
    sqlite3_bind_int64(update, 2, picks.update[i]);
    Step(db, update);
    if ((i + 1) % kBatch == 0) {
      Exec(db, "COMMIT");
      Exec(db, "BEGIN");
    }
  }
  Exec(db, "COMMIT");
  out["update"] = Seconds(start);
  Stage("sqlite", "update", out);

  sqlite3_stmt* remove = Prepare(db, "DELETE FROM Invoices WHERE ID = ?");
  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  Exec(db, "BEGIN");
  for (size_t i = 0; i < picks.remove.size(); ++i) {
    sqlite3_bind_int64(remove, 1, picks.remove[i]);
    Step(db, remove);
    if ((i + 1) % kBatch == 0) {
      Exec(db, "COMMIT");
      Exec(db, "BEGIN");
    }
  }
  Exec(db, "COMMIT");
  out["delete"] = Seconds(start);
  Stage("sqlite", "delete", out);
  // Counted outside the timed delete step.
  sqlite3_stmt* left = Prepare(db, "SELECT COUNT(*) FROM Invoices");
  if (sqlite3_step(left) != SQLITE_ROW) Fail("check 6");
  out["check_rows_left"] = static_cast<double>(sqlite3_column_int64(left, 0));
  sqlite3_reset(left);

  // Autocommit: each INSERT is its own transaction. NORMAL is what the rest
  // uses; FULL (a sync at every commit) is the like-for-like durability of
  // a FrimTable commit, so both are measured.
  const int n = std::min<int>(kCommitEachRows, static_cast<int>(rows.size()));
  // Both tables are created before timing starts, so no CREATE statement is timed.
  CreateSqliteTable(db, "Single");
  CreateSqliteTable(db, "SingleFull");
  sqlite3_stmt* single = Prepare(db, "INSERT INTO Single VALUES (?, ?, ?, ?, ?, ?)");
  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  // No BEGIN is issued here, so each step runs in autocommit mode and commits its own row.
  for (int i = 0; i < n; ++i) {
    BindRow(single, rows[static_cast<size_t>(i)]);
    Step(db, single);
  }
  out["insert_commit_each"] = Seconds(start);
  Stage("sqlite", "insert_commit_each", out);
  Exec(db, "PRAGMA synchronous=FULL");
  sqlite3_stmt* single_full = Prepare(db, "INSERT INTO SingleFull VALUES (?, ?, ?, ?, ?, ?)");
  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  for (int i = 0; i < n; ++i) {
    BindRow(single_full, rows[static_cast<size_t>(i)]);
    Step(db, single_full);
  }
  out["insert_commit_each_full"] = Seconds(start);
  Stage("sqlite", "insert_commit_each_full", out);
  // Restores NORMAL, which the reopened connection sets again anyway.
  Exec(db, "PRAGMA synchronous=NORMAL");

  // Every statement is finalized first, because sqlite3_close refuses to close a connection that
  // still has unfinalized statements.
  for (sqlite3_stmt* s : {insert, locate, scan, count, update, remove, left, single, single_full}) sqlite3_finalize(s);

  last_stage_cpu = CpuSeconds();
  start = Clock::now();
  sqlite3_close(db);
  // Reopening sets synchronous=NORMAL again, just as the first open did.
  db = OpenSqlite(path);
  sqlite3_stmt* first = Prepare(db, "SELECT * FROM Invoices LIMIT 1");
  // Column 3 of the first row is Amount; at least one row is left after the deletes.
  if (sqlite3_step(first) != SQLITE_ROW) Fail("check 7");
  check += sqlite3_column_double(first, 3);
  sqlite3_finalize(first);
  out["reopen"] = Seconds(start);
  Stage("sqlite", "reopen", out);
  sqlite3_close(db);
  // Only the main database file is measured; a journal is not counted.
  out["file_bytes"] = static_cast<double>(FileBytes(path));
  (void)check;
  return out;
}

// ---------------------------------------------------------------------------
// Running each side in a child

struct SideResult {
  Results results;
  // Peak memory reported for the child, in kilobytes.
  long peak_kb = 0;
};

// Runs one side through bench::InChild and sends its results back as text, one "key value" line
// each. std::to_string prints doubles with six decimals, so smaller values are rounded; the parent
// splits each line at the first space and parses the number.
template <typename Run>
SideResult InChild(Run run) {
  const bench::ChildOutput child = bench::InChild([&] {
    std::string text;
    for (const auto& [key, value] : run()) text += key + " " + std::to_string(value) + "\n";
    return text;
  });
  SideResult side;
  side.peak_kb = child.peak_kb;
  for (const std::string& line : bench::Lines(child.text)) {
    const size_t space = line.find(' ');
    side.results[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return side;
}
}  // namespace

// Exit codes: 0 on success or --help, 2 for a bad option, and 1 when the two sides disagree or a
// step fails.
int main(int argc, char** argv) {
  int rows = 100000;
  std::string dir = std::filesystem::temp_directory_path().string();
  std::vector<std::string> only;
  const char* const usage =
      "usage: table_bench [--rows N | --scale F] [--dir FOLDER] [--only NAME,...]\n"
      "  --rows N       rows of the workload (100000)\n"
      "  --scale F      rows as a fraction of 100000\n"
      "  --dir FOLDER   where the two database files are made (the temporary folder)\n"
      "  --only NAMES   print only these workloads (comma-separated); the steps build on each other, so all run\n";
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
    // Every option except --help needs a value after it, so an unknown option or a missing value
    // is rejected here.
    if (i + 1 >= argc || (option != "--rows" && option != "--scale" && option != "--dir" && option != "--only")) {
      std::fprintf(stderr, "table_bench: unknown option or missing value: %s\n%s", option.c_str(), usage);
      return 2;
    }
    const std::string value = argv[++i];
    // A value that is not a number, or one below 1, gives one row. --rows and --scale set the same
    // variable, so the later option wins.
    if (option == "--rows") rows = std::max(1, std::atoi(value.c_str()));
    else if (option == "--scale") rows = std::max(1, static_cast<int>(std::lround(100000 * std::atof(value.c_str()))));
    else if (option == "--dir") dir = value;
    else {
      for (std::string& name : frim::SplitNames(value, true)) only.push_back(std::move(name));
    }
  }
  // An empty --only list selects every workload; it only filters printing, since all steps run
  // regardless.
  const auto chosen = [&](const std::string& name) {
    return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
  };
  // The process ID in the file name keeps concurrent runs in the same folder from sharing files.
  const std::string stem = dir + "/table_bench_" + std::to_string(getpid());
  const std::string frim_path = stem + ".edb";
  const std::string sqlite_path = stem + ".sqlite";
  // Removes any files left behind so that both sides start from a missing file.
  std::filesystem::remove(frim_path);
  std::filesystem::remove(sqlite_path);

  const std::vector<Row> data = MakeRows(rows);
  const Picks picks = MakePicks(rows);
  // The sides run one after the other, each on the same rows and picks made in the parent.
  const SideResult frim = InChild([&] { return RunFrim(frim_path, data, picks); });
  const SideResult lite = InChild([&] { return RunSqlite(sqlite_path, data, picks); });
  std::filesystem::remove(frim_path);
  std::filesystem::remove(sqlite_path);
  // Also removes a rollback journal, in case one was left behind.
  std::filesystem::remove(sqlite_path + "-journal");

  for (const char* check : {"check_sum", "check_filter_count", "check_rows_left"}) {
    const double a = frim.results.at(check), b = lite.results.at(check);
    // The tolerance is relative for large values and absolute below 1. A sum near 25,000,000
    // allows a difference of 25; a count of 0 allows 0.000001.
    if (std::abs(a - b) > 1e-6 * std::max(1.0, std::abs(b))) {
      std::fprintf(stderr, "the two sides disagree on %s: %f vs %f\n", check, a, b);
      return 1;
    }
  }
  std::printf("rows: %d\n", rows);
  for (const char* name : {"insert", "locate_by_key", "scan_sum", "filter_count", "update", "delete", "reopen",
                           "insert_commit_each"}) {
    if (!chosen(name)) continue;
    const double f = frim.results.at(name), s = lite.results.at(name);
    std::printf("%s_frimtable_seconds: %.4f\n", name, f);
    std::printf("%s_sqlite_seconds: %.4f\n", name, s);
    // A FrimTable time of 0 prints a ratio of 0 instead of dividing by zero.
    std::printf("%s_ratio: %.3f\n", name, f > 0 ? s / f : 0.0);
    const double fc = frim.results.at(std::string(name) + "_cpu"), sc = lite.results.at(std::string(name) + "_cpu");
    std::printf("%s_cpu_ratio: %.3f\n", name, fc > 0 ? sc / fc : 0.0);
  }
  if (chosen("insert_commit_each")) {
    const double full = lite.results.at("insert_commit_each_full");
    std::printf("insert_commit_each_sqlite_full_seconds: %.4f\n", full);
    // Compares SQLite with a sync at every commit against the same FrimTable run used for the
    // ratio above.
    std::printf("insert_commit_each_full_ratio: %.3f\n", full / frim.results.at("insert_commit_each"));
  }
  std::printf("frimtable_file_bytes: %.0f\n", frim.results.at("file_bytes"));
  std::printf("sqlite_file_bytes: %.0f\n", lite.results.at("file_bytes"));
  // Above 1 means the FrimTable file is smaller.
  std::printf("file_size_ratio: %.3f\n", lite.results.at("file_bytes") / frim.results.at("file_bytes"));
  std::printf("frimtable_peak_rss_kb: %ld\n", frim.peak_kb);
  std::printf("sqlite_peak_rss_kb: %ld\n", lite.peak_kb);
  return 0;
}
