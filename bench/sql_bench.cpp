// The invoicing program's statements and a few reporting queries on its own
// four tables (Customers, Goods, Invoice, InvoiceGoods; no indexes, as the
// program defines none), run through TFrimQuery and through SQLite (C API, a
// file database, rollback journal, synchronous=NORMAL, prepared statements,
// the same columns and likewise no indexes), in one run on one machine. Each
// side runs in a forked child that makes its own rows, so that neither peak
// memory holds the other's data.
//
// Filling: FrimTable appends through TFrimTable (Commit every 10,000 rows),
// SQLite one prepared INSERT in transactions of 10,000 rows.
//
// The FrimTable side runs first. A repeated workload stops when it has used
// up the budget; SQLite then runs the same counts, and a
// "# note:" line says so. A statement the engine refuses is noted and its
// workload left out on both sides.
//
// Prints name: value lines; every <name>_ratio is SQLite seconds / FrimTable
// seconds, so above 1 means FrimTable is ahead.
//
//   sql_bench [--scale F] [--budget seconds] [--dir folder] [--only name,...] [--cache-mb N] [--help]

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "engine/access/frim_database.h"
#include "engine/query/frim_query.h"
#include "engine/access/frim_table.h"
#include "engine/dataset/field.h"
#include "engine/dataset/name_compare.h"
#include "bench/bench_support.h"
#include "bench/invoice_data.h"

namespace {

using bench::Clock;
using bench::CpuSeconds;
using bench::Seconds;

// The program's tables and deterministic rows (bench/invoice_data.h).
using namespace invoice_data;

// ---------------------------------------------------------------------------
// The workloads, with the counts both sides run

constexpr int kFillBatch = 10000;
// Inserts and updates commit once every this many statements, on both sides.
constexpr int kChangeBatch = 1000;

// Table sizes and the step count of each workload. The SQLite side runs the counts the FrimTable
// side recorded, not these, so a cut workload stays equal on both sides.
struct Plan {
  Sizes n{};
  int max_id_runs = 50;
  int invoice_lookups = 1000;
  int order_by_runs = 3;
  int upper_searches = 100;
  int join_runs = 1;
  int count_runs = 10;
  int inserts = 10000;
  int updates = 10000;
  // Inserts that each commit alone.
  int commit_each = 300;
  int delete_statements = 10;
  // 10 delete statements of 100 invoice IDs each.
  int delete_ids_per_statement = 100;
};

// Random picks shared by both sides.
std::vector<int64_t> Picks(int count, int64_t range, uint64_t seed) {
  // IDs from 1 to range, duplicates possible. Each workload uses a fixed seed (11, 13, 17) on both
  // sides, so both look up the same rows.
  std::mt19937_64 r(seed);
  std::vector<int64_t> out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<int64_t>(r() % static_cast<uint64_t>(range)) + 1);
  return out;
}

// Distinct invoice IDs whose lines the delete statements remove.
std::vector<std::string> DeleteLists(const Plan& p) {
  // Shuffles 1 to n.invoices once and cuts the result into comma-separated lists, so no ID appears
  // in two statements. With fewer invoices, the lists stop early: 500 invoices give five lists of
  // 100.
  std::vector<int64_t> all(static_cast<size_t>(p.n.invoices));
  std::iota(all.begin(), all.end(), 1);
  std::shuffle(all.begin(), all.end(), std::mt19937_64(99));
  std::vector<std::string> lists;
  size_t at = 0;
  for (int s = 0; s < p.delete_statements && at < all.size(); ++s) {
    std::string list;
    for (int k = 0; k < p.delete_ids_per_statement && at < all.size(); ++k) {
      list += (list.empty() ? "" : ",") + std::to_string(all[at++]);
    }
    lists.push_back(list);
  }
  return lists;
}

const char* const kJoin =
    "select I.InvoiceMonString, sum(G.Quantity*G.Price) as Total from Invoice I join InvoiceGoods G on G.IDInvoice = "
    "I.ID group by I.InvoiceMonString";
// The parameter names equal the column names, so SetParam can find each one by its column's name.
const char* const kInsertLine =
    "insert into InvoiceGoods (ID, IDInvoice, Quantity, Description, Price, Tax1, Tax2, Vendor) values (:ID, "
    ":IDInvoice, :Quantity, :Description, :Price, :Tax1, :Tax2, :Vendor)";
const char* const kUpdateGood = "update Goods set Price=:Price where ID=:ID";

// What the program runs against its database at every start: the clean-up
// (invoices still to be marked, then the lines of nameless invoices one by
// one), the three list loads in their first orders, the first invoice's lines.
const char* const kCleanUp[] = {
    "delete from customers where BillTo is NULL or BillTo=''",
    "delete from goods where Description is NULL or Description=''",
    "update invoice set IsOldField=true where IsOldField is NULL or IsOldField=false",
};
const char* const kNamelessInvoices = "select ID from invoice where BillTo is NULL or BillTo=''";
const char* const kDeleteLinesOf = "delete from invoicegoods where IDInvoice=:ID";
const char* const kCleanUpAfter[] = {
    "delete from invoice where BillTo is NULL or BillTo=''",
    "delete from invoicegoods where Description is NULL or Description=''",
};
const char* const kListLoads[] = {
    "select * from customers order by ID asc, BillTo asc",
    "select * from goods order by ID asc, Description asc, Price asc, Vendor asc, DateAdded asc",
    "select * from Invoice order by InvoiceDate asc, ID desc, BillTo asc",
};
// The SQLite side swaps :ID for a positional ? before preparing this text.
const char* const kFirstInvoiceLines =
    "select * from invoicegoods where IDInvoice=:ID order by ID asc, Description asc, Quantity asc, Price asc, Tax1 "
    "asc, Tax2 asc, Vendor asc";

// Workloads chosen with --only (empty: all).
std::vector<std::string> g_only;

// Names must match exactly. An empty list chooses every workload.
bool Chosen(const std::string& name) {
  return g_only.empty() || std::find(g_only.begin(), g_only.end(), name) != g_only.end();
}

// Builds literal SQL comparing the upper-cased stored values with one customer's upper-cased name
// and addresses. The name ends with the customer ID, so each search matches exactly that one
// customer.
std::string UpperSearch(int64_t customer) {
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  return "select * from Customers where UPPER(BillTo)='" + upper(CustomerName(customer)) + "' and UPPER(BillAddress1)='" +
         upper(CustomerAddress1(customer)) + "' and UPPER(BillAddress2)='" + upper(CustomerAddress2(customer)) + "'";
}

// A 100-wide price window moved by 20 each run: run 0 counts [10, 110), and run 1 counts [30,
// 130).
std::string CountRange(int run) {
  return "select count(*) as N from InvoiceGoods where Price >= " + std::to_string(run * 20 + 10) + " and Price < " +
         std::to_string(run * 20 + 110);
}

// One side's findings: numbers by name, and notes.
struct Results {
  // Figures by name: times, CPU times, step counts and check_ values that the two sides must agree
  // on.
  std::map<std::string, double> values;
  // One line each. main prints the FrimTable side's notes.
  std::vector<std::string> notes;
};

// Times a workload of `count` steps; stops early when the projected time
// passes the budget (cut true) and records how many steps ran.
class Workload {
 public:
  // Timing starts here, so all work between construction and Done is counted.
  Workload(Results& out, std::string name, const char* side, double budget, bool cut)
      : out_(out), name_(std::move(name)), side_(side), budget_(budget), cut_(cut) {
    cpu_ = CpuSeconds();
    start_ = Clock::now();
  }

  // Whether step i (0-based, of count) should run: after the first step,
  // only while the budget lasts.
  bool Go(int i, int count) {
    // Without a cut, step 0 and the end test fall through to i < count, so one step always runs
    // when count > 0. For example, with a 20 s budget and 5 steps done in 25 s, it stops at i = 5
    // and notes "cut from 50 to 5 steps (5.000 s each; all would take 250 s)".
    if (!cut_ || i < 1 || i >= count) return i < count;
    const double spent = Seconds(start_);
    if (spent <= budget_) return true;
    char text[200];
    std::snprintf(text, sizeof text, "%s: cut from %d to %d steps (%.3f s each; all would take %.0f s)", name_.c_str(),
                  count, i, spent / i, spent / i * count);
    out_.notes.push_back(text);
    return false;
  }

  // Stores name, name_cpu and name_count. RunSqlite reads name_count back as the count to run.
  void Done(int steps) {
    const double seconds = Seconds(start_);
    const double cpu = CpuSeconds() - cpu_;
    out_.values[name_] = seconds;
    out_.values[name_ + "_cpu"] = cpu;
    out_.values[name_ + "_count"] = steps;
    std::fprintf(stderr, "%s %s: %d steps %.3f s (cpu %.3f s)\n", side_, name_.c_str(), steps, seconds, cpu);
  }

 private:
  Results& out_;
  std::string name_;
  const char* side_;
  double budget_;
  bool cut_;
  double cpu_;
  Clock::time_point start_;
};

// ---------------------------------------------------------------------------
// FrimTable

const char* const kDatabase = "VaririRozuver";

// Creates the table from its column list and opens it. Appends every row, committing every 10,000
// rows and once more at the end. Timing starts after creation, so only appends and commits count.
void FillFrim(frim::TFrimDatabase& db, const TableSpec& spec, Results& out) {
  frim::TFrimTable t;
  t.SetDatabaseName(kDatabase);
  t.SetTableName(spec.name);
  for (const Column& c : *spec.columns) t.FieldDefs().Add(c.name, FieldType(c.kind), c.size);
  t.CreateTable();
  t.Open();
  std::vector<frim::TField*> fields;
  for (const Column& c : *spec.columns) fields.push_back(&t.FieldByName(c.name));
  Workload w(out, std::string("fill_") + spec.name, "frimtable", 0, false);
  for (int64_t i = 0; i < spec.count; ++i) {
    // `first` is 1 for IDs and 0 for line indices.
    const Row row = spec.row(spec.first + i);
    t.Append();
    for (size_t c = 0; c < fields.size(); ++c) SetField(*fields[c], (*spec.columns)[c].kind, row[c]);
    t.Post();
    if ((i + 1) % kFillBatch == 0) db.Commit();
  }
  db.Commit();
  w.Done(static_cast<int>(spec.count));
  t.Close();
}

// The start's statements through the program's queries; the rows the lists show.
double StartSequenceFrim() {
  // Named as the program's query object.
  frim::TFrimQuery aux;
  aux.SetName("qryAux");
  aux.SetDatabaseName(kDatabase);
  auto exec = [&](const char* sql) {
    aux.SetSQL(sql);
    aux.ExecSQL();
  };
  for (const char* sql : kCleanUp) exec(sql);
  aux.SetSQL(kNamelessInvoices);
  aux.Open();
  std::vector<int64_t> nameless;
  // The IDs are collected and the query closed before the same object is re-pointed at the delete
  // statement.
  for (aux.First(); !aux.Eof(); aux.Next()) nameless.push_back(aux.FieldByName("ID").AsLargeInt());
  aux.Close();
  aux.SetSQL(kDeleteLinesOf);
  for (int64_t id : nameless) {
    aux.ParamByName("ID").SetAsLargeInt(id);
    aux.ExecSQL();
  }
  for (const char* sql : kCleanUpAfter) exec(sql);
  // The lists stay open while the lines load, as the window keeps them.
  std::vector<std::unique_ptr<frim::TFrimQuery>> lists;
  // Rows walked across the three lists and the lines. Compared with SQLite as check_start_rows.
  double rows = 0;
  int64_t first_invoice = 0;
  // Reads every field as text so each row is fully fetched, then rewinds. The first column of the
  // first row becomes first_invoice. The Invoice list is walked last of the three, so that is the
  // earliest-dated invoice, with the highest ID breaking ties.
  auto walk = [&](frim::TFrimQuery& list) {
    for (list.First(); !list.Eof(); list.Next(), ++rows) {
      for (int f = 0; f < list.FieldCount(); ++f) (void)list.Fields()[f].AsString();
    }
    list.First();
    if (!list.Eof()) first_invoice = list.Fields()[0].AsLargeInt();
  };
  for (const char* sql : kListLoads) {
    // Each list gets its own query object, held in `lists` until the function returns.
    lists.push_back(std::make_unique<frim::TFrimQuery>());
    frim::TFrimQuery& list = *lists.back();
    list.SetDatabaseName(kDatabase);
    list.SetSQL(sql);
    list.Open();
    walk(list);
  }
  frim::TFrimQuery lines;
  lines.SetDatabaseName(kDatabase);
  lines.SetSQL(kFirstInvoiceLines);
  // The lines shown are those of the Invoice list's first row.
  lines.ParamByName("ID").SetAsLargeInt(first_invoice);
  lines.Open();
  walk(lines);
  return rows;
}

// Runs one workload, noting a statement the engine refuses.
void Guard(Results& out, const std::string& name, const std::function<void()>& run) {
  // An unchosen workload leaves no values, so the SQLite side skips it too.
  if (!Chosen(name)) return;
  try {
    run();
  } catch (const std::exception& e) {
    std::string message = e.what();
    // Notes travel from the child one per line, so line breaks in the message are replaced.
    // name_failed makes the SQLite side leave the workload out.
    std::replace(message.begin(), message.end(), '\n', ' ');
    std::replace(message.begin(), message.end(), '\r', ' ');
    out.notes.push_back(name + ": the engine failed: " + message);
    out.values[name + "_failed"] = 1;
    std::fprintf(stderr, "frimtable %s failed: %s\n", name.c_str(), message.c_str());
  }
}

// Sets the parameter named after the column from the value of matching type.
void SetParam(frim::TFrimQuery& q, const Column& c, const Value& v) {
  frim::TParam& p = q.ParamByName(c.name);
  switch (c.kind) {
    case Kind::kInt:
      p.SetAsLargeInt(std::get<int64_t>(v));
      break;
    case Kind::kString:
      p.SetAsString(std::get<std::string>(v));
      break;
    // Only InvoiceGoods columns come here (Int, String, Float), so the default case receives
    // doubles.
    default:
      p.SetAsFloat(std::get<double>(v));
      break;
  }
}

// Opens the database file in large mode, fills the four tables, and runs each chosen workload
// under Guard. Also records check_ values and the file size after closing.
Results RunFrim(const std::string& path, const Plan& p, double budget) {
  Results out;
  frim::TFrimDatabase db;
  db.SetName(kDatabase);
  db.SetDatabaseName(kDatabase);
  db.SetDatabaseFileName(path);
  db.SetDatabaseFileMode(frim::dfmLarge);
  db.Open();
  // Customers, Goods, Invoice, InvoiceGoods, in that order.
  for (const TableSpec& spec : Tables(p.n)) FillFrim(db, spec, out);

  frim::TFrimQuery q;
  q.SetName("qryAux");
  q.SetDatabaseName(kDatabase);
  const char* side = "frimtable";

  Guard(out, "start_sequence", [&] {
    // Once to mark the new invoices, as the first start after they were
    // written would; then a start as every later one is, from a closed file.
    StartSequenceFrim();
    db.Close();
    // Created before db.Open, so reopening the file is part of the timed start.
    Workload w(out, "start_sequence", side, 0, false);
    db.Open();
    const double rows = StartSequenceFrim();
    w.Done(1);
    out.values["check_start_rows"] = rows;
  });

  Guard(out, "max_id", [&] {
    Workload w(out, "max_id", side, budget, true);
    double sum = 0;
    int i = 0;
    // When the loop ends, i is the number of steps actually run, and Done records it.
    for (; w.Go(i, p.max_id_runs); ++i) {
      q.SetSQL("select max(ID) as MID from Customers");
      q.Open();
      sum += static_cast<double>(q.FieldByName("MID").AsLargeInt());
      q.Close();
    }
    w.Done(i);
    // The mean of the results. Customer IDs run from 1 to n.customers, so it equals that count.
    out.values["check_max_id"] = i ? sum / i : 0;
  });

  Guard(out, "invoice_lines", [&] {
    const std::vector<int64_t> ids = Picks(p.invoice_lookups, p.n.invoices, 11);
    Workload w(out, "invoice_lines", side, budget, true);
    double sum = 0, rows = 0;
    int i = 0;
    for (; w.Go(i, p.invoice_lookups); ++i) {
      // New literal SQL each step, as the program builds it.
      q.SetSQL("select * from invoicegoods where IDInvoice=" + std::to_string(ids[static_cast<size_t>(i)]) +
               " order by Description desc");
      q.Open();
      // Looked up once after Open and read on every row.
      frim::TField& price = q.FieldByName("Price");
      for (q.First(); !q.Eof(); q.Next(), ++rows) sum += price.AsFloat();
      q.Close();
    }
    w.Done(i);
    out.values["check_invoice_lines_rows"] = rows;
    out.values["check_invoice_lines_sum"] = sum;
  });

  Guard(out, "customers_by_name", [&] {
    Workload w(out, "customers_by_name", side, budget, true);
    double rows = 0, length = 0;
    int i = 0;
    for (; w.Go(i, p.order_by_runs); ++i) {
      q.SetSQL("select * from customers order by BillTo desc");
      q.Open();
      frim::TField& bill_to = q.FieldByName("BillTo");
      for (q.First(); !q.Eof(); q.Next(), ++rows) length += static_cast<double>(bill_to.AsString().size());
      q.Close();
    }
    w.Done(i);
    out.values["check_customers_rows"] = rows;
    out.values["check_customers_length"] = length;
  });

  Guard(out, "upper_search", [&] {
    const std::vector<int64_t> ids = Picks(p.upper_searches, p.n.customers, 13);
    Workload w(out, "upper_search", side, budget, true);
    double found = 0;
    int i = 0;
    for (; w.Go(i, p.upper_searches); ++i) {
      q.SetSQL(UpperSearch(ids[static_cast<size_t>(i)]));
      q.Open();
      for (q.First(); !q.Eof(); q.Next()) ++found;
      q.Close();
    }
    w.Done(i);
    out.values["check_upper_found"] = found;
  });

  Guard(out, "month_totals", [&] {
    Workload w(out, "month_totals", side, budget, true);
    double total = 0, groups = 0;
    int i = 0;
    for (; w.Go(i, p.join_runs); ++i) {
      q.SetSQL(kJoin);
      q.Open();
      frim::TField& sum = q.FieldByName("Total");
      for (q.First(); !q.Eof(); q.Next(), ++groups) total += sum.AsFloat();
      q.Close();
    }
    w.Done(i);
    out.values["check_month_groups"] = groups;
    out.values["check_month_total"] = total;
  });

  Guard(out, "count_range", [&] {
    Workload w(out, "count_range", side, budget, true);
    double count = 0;
    int i = 0;
    for (; w.Go(i, p.count_runs); ++i) {
      q.SetSQL(CountRange(i));
      q.Open();
      count += static_cast<double>(q.FieldByName("N").AsLargeInt());
      q.Close();
    }
    w.Done(i);
    out.values["check_count_range"] = count;
  });

  Guard(out, "insert", [&] {
    frim::TFrimQuery insert;
    insert.SetName("qryInsert");
    insert.SetDatabaseName(kDatabase);
    insert.SetSQL(kInsertLine);
    Workload w(out, "insert", side, budget, true);
    int i = 0;
    // kChangeBatch statements a commit, as SQLite's BEGIN ... COMMIT.
    auto batch = std::make_unique<frim::TFrimCommitBatch>(db);
    for (; w.Go(i, p.inserts); ++i) {
      // Indices start past the filled lines, and LineRow clamps them all to the last invoice. With
      // the default sizes, index 200,000 gives min(50,000, 50,001) = 50,000.
      const Row row = LineRow(p.n.lines + i, p.n);
      for (size_t c = 0; c < kInvoiceGoods.size(); ++c) SetParam(insert, kInvoiceGoods[c], row[c]);
      insert.ExecSQL();
      // The batch is committed and replaced every kChangeBatch statements. The Commit after the
      // loop covers the rest.
      if ((i + 1) % kChangeBatch == 0) {
        batch->Commit();
        batch = std::make_unique<frim::TFrimCommitBatch>(db);
      }
    }
    batch->Commit();
    w.Done(i);
  });

  Guard(out, "update", [&] {
    frim::TFrimQuery update;
    update.SetName("qryUpdate");
    update.SetDatabaseName(kDatabase);
    update.SetSQL(kUpdateGood);
    const std::vector<int64_t> ids = Picks(p.updates, p.n.goods, 17);
    Workload w(out, "update", side, budget, true);
    int i = 0;
    auto batch = std::make_unique<frim::TFrimCommitBatch>(db);
    for (; w.Go(i, p.updates); ++i) {
      // Price = i % 500 + 0.5 (i = 1234 gives 234.5). It is the same on SQLite's side, so
      // check_goods_price_sum agrees.
      update.ParamByName("Price").SetAsFloat(static_cast<double>(i % 500) + 0.5);
      update.ParamByName("ID").SetAsLargeInt(ids[static_cast<size_t>(i)]);
      update.ExecSQL();
      if ((i + 1) % kChangeBatch == 0) {
        batch->Commit();
        batch = std::make_unique<frim::TFrimCommitBatch>(db);
      }
    }
    batch->Commit();
    w.Done(i);
  });

  Guard(out, "insert_commit_each", [&] {
    frim::TFrimQuery insert;
    insert.SetName("qryInsert");
    insert.SetDatabaseName(kDatabase);
    insert.SetSQL(kInsertLine);
    Workload w(out, "insert_commit_each", side, budget, true);
    int i = 0;
    for (; w.Go(i, p.commit_each); ++i) {
      // Starts after the insert workload's range, at n.lines + p.inserts, on both sides.
      const Row row = LineRow(p.n.lines + p.inserts + i, p.n);
      for (size_t c = 0; c < kInvoiceGoods.size(); ++c) SetParam(insert, kInvoiceGoods[c], row[c]);
      insert.ExecSQL();  // commits on its own
    }
    w.Done(i);
  });

  Guard(out, "delete_in", [&] {
    const std::vector<std::string> lists = DeleteLists(p);
    Workload w(out, "delete_in", side, budget, true);
    int i = 0;
    // On the stack, committed once after all deletes.
    frim::TFrimCommitBatch batch(db);  // one transaction, as on SQLite's side
    for (; w.Go(i, static_cast<int>(lists.size())); ++i) {
      q.SetSQL("delete from invoicegoods where IDInvoice IN (" + lists[static_cast<size_t>(i)] + ")");
      q.ExecSQL();
    }
    batch.Commit();
    w.Done(i);
  });

  // Totals after every change, compared between the sides.
  Guard(out, "final_count", [&] {
    q.SetSQL("select count(*) as N from InvoiceGoods");
    q.Open();
    out.values["check_lines_left"] = static_cast<double>(q.FieldByName("N").AsLargeInt());
    q.Close();
    q.SetSQL("select sum(Price) as S from Goods");
    q.Open();
    out.values["check_goods_price_sum"] = q.FieldByName("S").AsFloat();
    q.Close();
  });

  db.Close();
  std::error_code ec;
  // The error_code overload does not throw. On failure it returns uintmax_t(-1).
  out.values["file_bytes"] = static_cast<double>(std::filesystem::file_size(path, ec));
  return out;
}

// ---------------------------------------------------------------------------
// SQLite

struct Lite {
  sqlite3* db = nullptr;

  // OK, DONE and ROW all pass. Any other code prints SQLite's message and ends the child process.
  void Check(int rc, const std::string& what) const {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
      std::fprintf(stderr, "sqlite %s: %s\n", what.c_str(), sqlite3_errmsg(db));
      std::exit(1);
    }
  }
  void Exec(const std::string& sql) const { Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), sql); }
  sqlite3_stmt* Prepare(const std::string& sql) const {
    sqlite3_stmt* s = nullptr;
    Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), sql);
    return s;
  }
  // Steps once, then resets, so the statement can be re-bound and run again. Bindings survive the
  // reset.
  void Run(sqlite3_stmt* s) const {
    Check(sqlite3_step(s), "step");
    sqlite3_reset(s);
  }
};

// Owns a prepared statement.
struct Stmt {
  // Finalizes on destruction. Copying is deleted so that each statement is finalized once.
  explicit Stmt(sqlite3_stmt* s) : s(s) {}
  ~Stmt() { sqlite3_finalize(s); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  sqlite3_stmt* s;
};

// Booleans are stored as 0/1 integers and dates as REAL day numbers.
const char* SqliteType(Kind kind) {
  switch (kind) {
    case Kind::kInt:
    case Kind::kBool:
      return "INTEGER";
    case Kind::kString:
      return "VARCHAR";
    case Kind::kFloat:
    case Kind::kDate:
      return "REAL";
    case Kind::kBlob:
      return "BLOB";
  }
  return "";
}

// Binds one value at 1-based position `at`, choosing the bind call from the variant's alternative.
void Bind(sqlite3_stmt* s, int at, const Value& v) {
  if (std::holds_alternative<std::monostate>(v)) {
    sqlite3_bind_null(s, at);
  } else if (const auto* i = std::get_if<int64_t>(&v)) {
    sqlite3_bind_int64(s, at, *i);
  } else if (const auto* d = std::get_if<double>(&v)) {
    sqlite3_bind_double(s, at, *d);
  } else if (const auto* b = std::get_if<bool>(&v)) {
    sqlite3_bind_int(s, at, *b ? 1 : 0);
  } else {
    const std::string& text = std::get<std::string>(v);
    // SQLITE_TRANSIENT makes SQLite copy the text, so the row may be destroyed once the binding is
    // done.
    sqlite3_bind_text(s, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
}

// One positional ? per column, e.g. "INSERT INTO InvoiceGoods VALUES (?, ?, ?, ?, ?, ?, ?, ?)".
std::string InsertSql(const TableSpec& spec) {
  std::string sql = std::string("INSERT INTO ") + spec.name + " VALUES (";
  for (size_t c = 0; c < spec.columns->size(); ++c) sql += c ? ", ?" : "?";
  return sql + ")";
}

void FillSqlite(const Lite& lite, const TableSpec& spec, Results& out) {
  // Builds a declaration such as "ID INTEGER, InvoiceID VARCHAR(25), ...". Columns with size 0 get
  // no length.
  std::string create = std::string("CREATE TABLE ") + spec.name + " (";
  for (size_t c = 0; c < spec.columns->size(); ++c) {
    const Column& col = (*spec.columns)[c];
    create += (c ? ", " : "") + std::string(col.name) + " " + SqliteType(col.kind);
    if (col.size) create += "(" + std::to_string(col.size) + ")";
  }
  lite.Exec(create + ")");
  Stmt insert(lite.Prepare(InsertSql(spec)));
  Workload w(out, std::string("fill_") + spec.name, "sqlite", 0, false);
  lite.Exec("BEGIN");
  for (int64_t i = 0; i < spec.count; ++i) {
    const Row row = spec.row(spec.first + i);
    for (size_t c = 0; c < row.size(); ++c) Bind(insert.s, static_cast<int>(c) + 1, row[c]);
    lite.Run(insert.s);
    if ((i + 1) % kFillBatch == 0) {
      lite.Exec("COMMIT");
      lite.Exec("BEGIN");
    }
  }
  lite.Exec("COMMIT");
  w.Done(static_cast<int>(spec.count));
}

// The same start as StartSequenceFrim.
double StartSequenceSqlite(const Lite& lite) {
  for (const char* sql : kCleanUp) lite.Exec(sql);
  std::vector<int64_t> nameless;
  {
    Stmt s(lite.Prepare(kNamelessInvoices));
    while (sqlite3_step(s.s) == SQLITE_ROW) nameless.push_back(sqlite3_column_int64(s.s, 0));
  }
  {
    Stmt s(lite.Prepare("delete from invoicegoods where IDInvoice=?"));
    for (int64_t id : nameless) {
      sqlite3_bind_int64(s.s, 1, id);
      lite.Run(s.s);
    }
  }
  for (const char* sql : kCleanUpAfter) lite.Exec(sql);
  double rows = 0;
  int64_t first_invoice = 0;
  // Reads every column as text and takes column 0 of the first row. There is no rewind, unlike the
  // FrimTable walk.
  auto walk = [&](sqlite3_stmt* s) {
    bool first = true;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ++rows;
      for (int c = 0; c < sqlite3_column_count(s); ++c) (void)sqlite3_column_text(s, c);
      if (first) first_invoice = sqlite3_column_int64(s, 0);
      first = false;
    }
  };
  // The statements stay unfinalized until return, as the three lists stay open on the FrimTable
  // side.
  std::vector<std::unique_ptr<Stmt>> lists;
  for (const char* sql : kListLoads) {
    lists.push_back(std::make_unique<Stmt>(lite.Prepare(sql)));
    walk(lists.back()->s);
  }
  std::string lines_sql = kFirstInvoiceLines;
  // Replaces the first ":ID" (3 characters) with "?".
  lines_sql.replace(lines_sql.find(":ID"), 3, "?");
  Stmt lines(lite.Prepare(lines_sql));
  sqlite3_bind_int64(lines.s, 1, first_invoice);
  walk(lines.s);
  return rows;
}

// Runs the counts the FrimTable side ran (absent: left out there).
Results RunSqlite(const std::string& path, const Plan& p, const Results& frim) {
  // Values here use the same keys as RunFrim's, so main can compare them.
  Results out;
  Lite lite;
  if (sqlite3_open_v2(path.c_str(), &lite.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    std::exit(1);
  }
  lite.Exec("PRAGMA synchronous=NORMAL");  // journal_mode stays the default rollback journal
  for (const TableSpec& spec : Tables(p.n)) FillSqlite(lite, spec, out);
  const char* side = "sqlite";
  // -1 when the FrimTable side has no count or noted a failure. Otherwise the steps it ran, so a
  // max_id cut to 20 runs 20 here too.
  auto count_of = [&](const char* name) {
    const auto it = frim.values.find(std::string(name) + "_count");
    return it == frim.values.end() || frim.values.count(std::string(name) + "_failed") ? -1
                                                                                       : static_cast<int>(it->second);
  };

  if (count_of("start_sequence") >= 0) {
    StartSequenceSqlite(lite);
    sqlite3_close(lite.db);
    Workload w(out, "start_sequence", side, 0, false);
    // Reopened without CREATE. synchronous is set per connection, so it is set again.
    if (sqlite3_open_v2(path.c_str(), &lite.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::exit(1);
    lite.Exec("PRAGMA synchronous=NORMAL");
    const double rows = StartSequenceSqlite(lite);
    w.Done(1);
    out.values["check_start_rows"] = rows;
  }

  if (const int n = count_of("max_id"); n >= 0) {
    Stmt s(lite.Prepare("select max(ID) as MID from Customers"));
    Workload w(out, "max_id", side, 0, false);
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      lite.Check(sqlite3_step(s.s), "max_id");
      sum += static_cast<double>(sqlite3_column_int64(s.s, 0));
      sqlite3_reset(s.s);
    }
    w.Done(n);
    out.values["check_max_id"] = n ? sum / n : 0;
  }

  if (const int n = count_of("invoice_lines"); n >= 0) {
    const std::vector<int64_t> ids = Picks(p.invoice_lookups, p.n.invoices, 11);
    Stmt s(lite.Prepare("select * from invoicegoods where IDInvoice=? order by Description desc"));
    Workload w(out, "invoice_lines", side, 0, false);
    double sum = 0, rows = 0;
    for (int i = 0; i < n; ++i) {
      sqlite3_bind_int64(s.s, 1, ids[static_cast<size_t>(i)]);
      while (sqlite3_step(s.s) == SQLITE_ROW) {
        // Column 4 is Price in the InvoiceGoods layout.
        sum += sqlite3_column_double(s.s, 4);
        ++rows;
      }
      sqlite3_reset(s.s);
    }
    w.Done(n);
    out.values["check_invoice_lines_rows"] = rows;
    out.values["check_invoice_lines_sum"] = sum;
  }

  if (const int n = count_of("customers_by_name"); n >= 0) {
    Stmt s(lite.Prepare("select * from customers order by BillTo desc"));
    Workload w(out, "customers_by_name", side, 0, false);
    double rows = 0, length = 0;
    for (int i = 0; i < n; ++i) {
      while (sqlite3_step(s.s) == SQLITE_ROW) {
        // Column 1 is BillTo. Its byte length plays the part of the string length summed on the
        // FrimTable side.
        length += sqlite3_column_bytes(s.s, 1);
        ++rows;
      }
      sqlite3_reset(s.s);
    }
    w.Done(n);
    out.values["check_customers_rows"] = rows;
    out.values["check_customers_length"] = length;
  }

  if (const int n = count_of("upper_search"); n >= 0) {
    // The program builds the text each time; so does this side.
    const std::vector<int64_t> ids = Picks(p.upper_searches, p.n.customers, 13);
    // Each step below prepares its search text and finalizes it at the end of the iteration.
    Workload w(out, "upper_search", side, 0, false);
    double found = 0;
    for (int i = 0; i < n; ++i) {
      Stmt s(lite.Prepare(UpperSearch(ids[static_cast<size_t>(i)])));
      while (sqlite3_step(s.s) == SQLITE_ROW) ++found;
    }
    w.Done(n);
    out.values["check_upper_found"] = found;
  }

  if (const int n = count_of("month_totals"); n >= 0) {
    Stmt s(lite.Prepare(kJoin));
    Workload w(out, "month_totals", side, 0, false);
    double total = 0, groups = 0;
    for (int i = 0; i < n; ++i) {
      while (sqlite3_step(s.s) == SQLITE_ROW) {
        total += sqlite3_column_double(s.s, 1);
        ++groups;
      }
      sqlite3_reset(s.s);
    }
    w.Done(n);
    out.values["check_month_groups"] = groups;
    out.values["check_month_total"] = total;
  }

  if (const int n = count_of("count_range"); n >= 0) {
    Stmt s(lite.Prepare("select count(*) as N from InvoiceGoods where Price >= ? and Price < ?"));
    Workload w(out, "count_range", side, 0, false);
    double count = 0;
    for (int i = 0; i < n; ++i) {
      sqlite3_bind_int(s.s, 1, i * 20 + 10);
      sqlite3_bind_int(s.s, 2, i * 20 + 110);
      lite.Check(sqlite3_step(s.s), "count");
      count += static_cast<double>(sqlite3_column_int64(s.s, 0));
      sqlite3_reset(s.s);
    }
    w.Done(n);
    out.values["check_count_range"] = count;
  }

  // The InvoiceGoods spec, used only for its column list in InsertSql.
  const TableSpec lines = Tables(p.n)[3];
  if (const int n = count_of("insert"); n >= 0) {
    Stmt s(lite.Prepare(InsertSql(lines)));
    Workload w(out, "insert", side, 0, false);
    lite.Exec("BEGIN");
    for (int i = 0; i < n; ++i) {
      const Row row = LineRow(p.n.lines + i, p.n);
      for (size_t c = 0; c < row.size(); ++c) Bind(s.s, static_cast<int>(c) + 1, row[c]);
      lite.Run(s.s);
      if ((i + 1) % kChangeBatch == 0) {
        lite.Exec("COMMIT");
        lite.Exec("BEGIN");
      }
    }
    lite.Exec("COMMIT");
    w.Done(n);
  }

  if (const int n = count_of("update"); n >= 0) {
    const std::vector<int64_t> ids = Picks(p.updates, p.n.goods, 17);
    Stmt s(lite.Prepare("update Goods set Price=? where ID=?"));
    Workload w(out, "update", side, 0, false);
    lite.Exec("BEGIN");
    for (int i = 0; i < n; ++i) {
      sqlite3_bind_double(s.s, 1, static_cast<double>(i % 500) + 0.5);
      sqlite3_bind_int64(s.s, 2, ids[static_cast<size_t>(i)]);
      lite.Run(s.s);
      if ((i + 1) % kChangeBatch == 0) {
        lite.Exec("COMMIT");
        lite.Exec("BEGIN");
      }
    }
    lite.Exec("COMMIT");
    w.Done(n);
  }

  if (const int n = count_of("insert_commit_each"); n >= 0) {
    // Autocommit: each INSERT is its own transaction, synced as SQLite does
    // by default (synchronous=FULL): a saved record is on disk.
    lite.Exec("PRAGMA synchronous=FULL");
    Stmt s(lite.Prepare(InsertSql(lines)));
    Workload w(out, "insert_commit_each", side, 0, false);
    for (int i = 0; i < n; ++i) {
      const Row row = LineRow(p.n.lines + p.inserts + i, p.n);
      for (size_t c = 0; c < row.size(); ++c) Bind(s.s, static_cast<int>(c) + 1, row[c]);
      lite.Run(s.s);
    }
    w.Done(n);
    // Back to NORMAL for the workloads that follow.
    lite.Exec("PRAGMA synchronous=NORMAL");
  }

  if (const int n = count_of("delete_in"); n >= 0) {
    const std::vector<std::string> lists = DeleteLists(p);
    Workload w(out, "delete_in", side, 0, false);
    lite.Exec("BEGIN");
    // n is the count of lists the FrimTable side ran. Each statement is built as literal SQL, as
    // there.
    for (int i = 0; i < n; ++i) lite.Exec("delete from invoicegoods where IDInvoice IN (" + lists[static_cast<size_t>(i)] + ")");
    lite.Exec("COMMIT");
    w.Done(n);
  }

  {
    Stmt count(lite.Prepare("select count(*) from InvoiceGoods"));
    lite.Check(sqlite3_step(count.s), "count");
    out.values["check_lines_left"] = static_cast<double>(sqlite3_column_int64(count.s, 0));
    Stmt sum(lite.Prepare("select sum(Price) from Goods"));
    lite.Check(sqlite3_step(sum.s), "sum");
    out.values["check_goods_price_sum"] = sqlite3_column_double(sum.s, 0);
  }
  sqlite3_close(lite.db);
  std::error_code ec;
  out.values["file_bytes"] = static_cast<double>(std::filesystem::file_size(path, ec));
  return out;
}

// ---------------------------------------------------------------------------
// Running each side in a child

struct SideResult {
  Results results;
  long peak_kb = 0;
};

// Runs one side in a child. The child writes each value as "key value" with %.17g, enough digits
// for a double to read back exactly, and each note as "# note". The parent parses the lines back.
// Keys contain no spaces, so the first space splits a line.
template <typename Run>
SideResult InChild(Run run) {
  const bench::ChildOutput child = bench::InChild([&] {
    const Results r = run();
    std::string text;
    for (const auto& [key, value] : r.values) {
      char number[64];
      std::snprintf(number, sizeof number, "%.17g", value);
      text += key + " " + number + "\n";
    }
    for (const std::string& note : r.notes) text += "# " + note + "\n";
    return text;
  });
  SideResult side;
  side.peak_kb = child.peak_kb;
  for (const std::string& line : bench::Lines(child.text)) {
    // Note lines begin "# ". substr(2) drops the marker.
    if (line[0] == '#') {
      side.results.notes.push_back(line.substr(2));
      continue;
    }
    const size_t space = line.find(' ');
    side.results.values[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return side;
}
}  // namespace

int main(int argc, char** argv) {
  double scale = 1;
  // Only the FrimTable side is cut. SQLite runs whatever counts result.
  double budget = 20;  // seconds a repeated FrimTable workload may take
  std::string dir = std::filesystem::temp_directory_path().string();
  const char* const usage =
      "usage: sql_bench [--scale F] [--budget SECONDS] [--dir FOLDER] [--only NAME,...] [--cache-mb N]\n"
      "  --scale F      rows as a fraction of 10,000 customers, 5,000 items, 50,000 invoices, 200,000 lines\n"
      "  --budget S     seconds a repeated workload may take on FrimTable's side (20)\n"
      "  --dir FOLDER   where the two database files are made (the temporary folder)\n"
      "  --only NAMES   only these workloads (comma-separated), after the fill\n"
      "  --cache-mb N   FrimTable's record caches share N MB (the engine's default otherwise)\n";
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (i + 1 >= argc || (option != "--scale" && option != "--budget" && option != "--dir" && option != "--only" &&
                          option != "--cache-mb")) {
      std::fprintf(stderr, "sql_bench: unknown option or missing value: %s\n%s", option.c_str(), usage);
      return 2;
    }
    const std::string value = argv[++i];
    // atof gives 0 for text that is not a number, so the floors apply: scale at least 1e-4 and
    // budget at least 0.1 s. --cache-mb is shifted left by 20 into bytes, so 64 becomes
    // 67,108,864.
    if (option == "--scale") scale = std::max(1e-4, std::atof(value.c_str()));
    else if (option == "--budget") budget = std::max(0.1, std::atof(value.c_str()));
    else if (option == "--dir") dir = value;
    else if (option == "--cache-mb") frim::TFrimDatabase::SetCacheLimit(std::strtoull(value.c_str(), nullptr, 10) << 20);
    else {
      for (std::string& name : frim::SplitNames(value, true)) g_only.push_back(std::move(name));
    }
  }
  Plan plan;
  // Rounds n * scale to the nearest integer, at least 1. Scale 0.01 gives 100 customers, 50 goods,
  // 500 invoices and 2,000 lines.
  auto scaled = [&](int64_t n) { return std::max<int64_t>(1, std::llround(static_cast<double>(n) * scale)); };
  plan.n = {scaled(10000), scaled(5000), scaled(50000), scaled(200000)};

  // The process id keeps concurrent runs' files apart. Leftovers with the same names are removed
  // before starting.
  const std::string stem = dir + "/sql_bench_" + std::to_string(getpid());
  const std::string frim_path = stem + ".edb";
  const std::string sqlite_path = stem + ".sqlite";
  std::filesystem::remove(frim_path);
  std::filesystem::remove(sqlite_path);

  // FrimTable must run first: its results give the SQLite child its counts.
  const SideResult frim = InChild([&] { return RunFrim(frim_path, plan, budget); });
  const SideResult lite = InChild([&] { return RunSqlite(sqlite_path, plan, frim.results); });
  std::filesystem::remove(frim_path);
  std::filesystem::remove(sqlite_path);
  // Removes the rollback journal SQLite may leave beside its database.
  std::filesystem::remove(sqlite_path + "-journal");

  std::printf("scale: %g\n", scale);
  std::printf("rows: customers %lld, goods %lld, invoices %lld, invoice lines %lld\n",
              static_cast<long long>(plan.n.customers), static_cast<long long>(plan.n.goods),
              static_cast<long long>(plan.n.invoices), static_cast<long long>(plan.n.lines));
  std::printf("# fill: FrimTable by TFrimTable appends, SQLite by one prepared INSERT; both commit every %d rows\n",
              kFillBatch);
  for (const std::string& note : frim.results.notes) std::printf("# note: %s\n", note.c_str());
  for (const auto& [key, value] : frim.results.values) {
    if (key.rfind("check_", 0) != 0) continue;
    const auto other = lite.results.values.find(key);
    if (other == lite.results.values.end()) continue;
    // Tolerance is 1e-6 of the SQLite value, but never below 1e-6. A value of 1,000,000 allows a
    // difference of 1.0, and a value of 0.5 allows 1e-6. key + 6 skips "check_".
    if (std::abs(value - other->second) > 1e-6 * std::max(1.0, std::abs(other->second))) {
      std::printf("# note: the two sides disagree on %s: frimtable %.6f, sqlite %.6f\n", key.c_str() + 6, value,
                  other->second);
    }
  }
  for (const char* name : {"fill_Customers", "fill_Goods", "fill_Invoice", "fill_InvoiceGoods", "start_sequence", "max_id",
                           "invoice_lines", "customers_by_name", "upper_search", "month_totals", "count_range",
                           "insert", "update", "insert_commit_each", "delete_in"}) {
    // Fills are always reported, other workloads only when chosen.
    if (std::strncmp(name, "fill_", 5) != 0 && !Chosen(name)) continue;
    const auto f = frim.results.values.find(name);
    const auto s = lite.results.values.find(name);
    if (f == frim.results.values.end() || s == lite.results.values.end()) {
      std::printf("# note: %s left out\n", name);
      continue;
    }
    // The FrimTable count is the count SQLite also ran.
    std::printf("%s_count: %.0f\n", name, frim.results.values.at(std::string(name) + "_count"));
    std::printf("%s_frimtable_seconds: %.4f\n", name, f->second);
    std::printf("%s_sqlite_seconds: %.4f\n", name, s->second);
    // SQLite seconds divided by FrimTable seconds, or 0 when the FrimTable time is 0.
    std::printf("%s_ratio: %.3f\n", name, f->second > 0 ? s->second / f->second : 0.0);
    const double fc = frim.results.values.at(std::string(name) + "_cpu");
    const double sc = lite.results.values.at(std::string(name) + "_cpu");
    std::printf("%s_cpu_ratio: %.3f\n", name, fc > 0 ? sc / fc : 0.0);
  }
  std::printf("frimtable_file_bytes: %.0f\n", frim.results.values.at("file_bytes"));
  std::printf("sqlite_file_bytes: %.0f\n", lite.results.values.at("file_bytes"));
  std::printf("frimtable_peak_rss_kb: %ld\n", frim.peak_kb);
  std::printf("sqlite_peak_rss_kb: %ld\n", lite.peak_kb);
  return 0;
}
