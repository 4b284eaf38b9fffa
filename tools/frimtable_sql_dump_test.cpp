// frimtable dump --format sql read back through frimtable sql: the copy must
// be the same table (check, dumps, schema, last AutoInc value).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/invoice_data.h"
#include "engine/access/frim_database.h"
#include "engine/access/frim_table.h"
#include "engine/platform/test_temp_dir.h"
#include "engine/storage/fsfs_file_system.h"
#include "engine/storage/pfs_manager.h"
#include "engine/storage/storage_test_support.h"
#include "engine/tables/blob_storage.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/data_manager_test_support.h"
#include "engine/tables/field_access.h"
#include "tools/frimtable_commands.h"
#include "tools/frimtable_test_support.h"
#include "tools/frimtable_sql_text.h"
#include "tools/frimtable_tables.h"

namespace frim::tool {
namespace {

using frim::testing::TempDir;
using frim::testing::TTestTableClient;

using testing::Result;

// Runs the tool inside this process with `input` as its standard input and returns the exit code
// with the text written to standard output and standard error, as the tests read them from `code`,
// `out` and `err`.
Result Tool(const std::vector<std::string>& args, const std::string& input = "") {
  return testing::RunInProcess(args, input, true);
}

// Views the characters as bytes without copying, so the span is only valid while the text it
// points to lives; a string_view built with an explicit length keeps embedded NUL characters.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The names the engine makes up (the primary index's number, a hidden
// record-ID column's name) differ from copy to copy.
std::string WithoutMadeUpNames(const std::string& schema) {
  // The lazy `.*?` lets `[0-9]+` take the whole run of digits just before " fields=", so "index
  // PK_Every12 fields=" becomes "index PK_Every# fields=".
  static const std::regex primary("(index PK_.*?)[0-9]+( fields=)");
  // The word boundaries match only a whole word "id" plus digits: "id1234" becomes "id#", while
  // "Paid12" stays as it is because no boundary comes before its "id".
  static const std::regex hidden_id("\\bid[0-9]+\\b");
  return std::regex_replace(std::regex_replace(schema, primary, "$1#$2"), hidden_id, "id#");
}

// Opens the file with an empty password and reads the table header's counter, which the copy must
// carry over even when no row shows it.
int32_t LastAutoInc(const std::string& file, const std::string& table) {
  TableDatabase database(file, "");
  const int32_t last = ReadTableSummary(database, table).header.LastAutoIncValue;
  return last;
}

// Rows written straight through the data manager, not through SQL, so that
// the copy's path shares nothing with the original's.
class RecordWriter {
 public:
  // The members are built in declaration order: the stores use the container, the client exists
  // before the data manager, and the data manager comes from the stores. The large-page mode
  // matches what the sql tool makes for a missing file.
  RecordWriter(const std::string& file, const std::string& table)
      : container_(file, false, false, false, dfmLarge, ""),
        stores_(container_),
        dm_(qzGetDataManager(table, &stores_)) {
    EXPECT_EQ(dm_.ConnectDataset(client_), kOpenOk);
  }
  // The destructor body runs before any member is destroyed, so the dataset is disconnected and
  // the managers are freed while the container is still open.
  ~RecordWriter() {
    qzDisconnectDataset(dm_, client_);
    qzFreeAllDataManagers();
  }

  int Field(const std::string& name) { return dm_.InternalGetFieldNo(name, true); }
  TFrimDataManager& Manager() { return dm_; }

  // `fill` sets the fields; `blobs` are written after the record is added.
  void Add(const std::function<void(TFieldAccess&)>& fill,
           const std::vector<std::pair<std::string, std::string>>& blobs = {}) {
    std::vector<uint8_t> bytes(static_cast<size_t>(dm_.RecordSize()));
    TFieldAccess access(dm_.Layout(), bytes);
    // The record starts from the header's current last AutoInc value, and its other fields start
    // out NULL until `fill` sets them.
    access.InitRecord(dm_.Header().LastAutoIncValue);
    fill(access);
    // Each blob field is marked non-NULL before the record is added. Its contents can only be
    // written afterwards, because writing them needs the record number that Add returns.
    for (const auto& [name, value] : blobs) access.SetNull(Field(name), false);
    const int32_t record_no = dm_.Add(bytes);
    for (const auto& [name, value] : blobs) dm_.BlobStorage()->WriteBLOBValue(Bytes(value), Field(name), record_no);
  }

 private:
  TFSFSPlainFileSystem container_;
  TPlainTableFileStores stores_;
  TTestTableClient client_;
  TFrimDataManager& dm_;
};

class FrimtableSqlDumpTest : public ::testing::Test {
 protected:
  FrimtableSqlDumpTest() { TFrimDataManager::SetPasswordCheckTime(0); }
  // Frees the data managers that in-process tool runs leave behind, so the next test does not
  // inherit them.
  ~FrimtableSqlDumpTest() override { qzFreeAllDataManagers(); }

  // Dumps `table` as SQL, runs it through frimtable sql into a new file and
  // compares the two tables by everything the tool shows of them.
  void ExpectRoundTrip(const std::string& from, const std::string& table) {
    // Each table gets its own copy file, so several round trips in one test do not collide.
    const std::string to = dir_.File("copy_" + table + ".edb");
    ASSERT_EQ(Tool({"check", from}).out, "ok\n");
    const Result dump = Tool({"dump", from, table, "--format", "sql"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    // The dump is passed as standard input with no SQL argument, and the missing file is made as a
    // new database.
    const Result load = Tool({"sql", to}, dump.out);
    ASSERT_EQ(load.code, 0) << load.err;
    EXPECT_EQ(Tool({"check", to}).out, "ok\n");
    // Comparing the copy's SQL dump with the original's byte for byte catches values and order
    // that the csv and json forms might hide.
    EXPECT_EQ(Tool({"dump", to, table, "--format", "sql"}).out, dump.out);
    for (const char* format : {"csv", "json"}) {
      EXPECT_EQ(Tool({"dump", to, table, "--format", format}).out, Tool({"dump", from, table, "--format", format}).out)
          << format;
    }
    EXPECT_EQ(WithoutMadeUpNames(Tool({"schema", to, table}).out), WithoutMadeUpNames(Tool({"schema", from, table}).out));
    EXPECT_EQ(LastAutoInc(to, table), LastAutoInc(from, table));
  }

  frim::testing::QuickPasswordChecks quick_;
  TempDir dir_;
};

TEST_F(FrimtableSqlDumpTest, EveryStorableTypeAndEveryKindOfIndexRoundTrip) {
  const std::string db = dir_.File("every.edb");
  // Covers every storable type, a bracketed name with a space, descending, nocase and unique
  // indexes, and table-level blob options.
  Result made = Tool({"sql", db,
                      "create table Every (S string(30) not null, W widestring(40), Si smallint, I integer, "
                      "Wd word, B boolean, F float, C currency, Bc bcd, D date, T time, Dt datetime, By bytes(6), "
                      "Bl blob, M memo, G graphic, Fm fmtmemo, L largeint, [Order No] autoinc, "
                      "primary key ([Order No]), blobcompressionlevel max, blobblocksize 1024);"
                      "create index ByText on Every (S desc nocase, I);"
                      "create unique index ByL on Every (L);"
                      "create index [By Day] on Every (D desc, Dt)"});
  ASSERT_EQ(made.code, 0) << made.err;
  {
    RecordWriter w(db, "Every");
    const auto f = [&w](const char* name) { return w.Field(name); };
    w.Add(
        [&](TFieldAccess& a) {
          // The quote, semicolon, double quotes, LF, CRLF and lone CR check that literals keep
          // line ends exactly as they are.
          a.SetString(f("S"), "it's; a \"test\"\nline 2\r\nline 3\rend");
          a.SetWideString(f("W"), u"wide \u00fc \u2603 'q'");
          a.SetInteger(f("Si"), std::numeric_limits<int16_t>::min());
          a.SetInteger(f("I"), std::numeric_limits<int32_t>::min());
          a.SetInteger(f("Wd"), 65535);
          a.SetBoolean(f("B"), true);
          a.SetFloat(f("F"), 0.1);
          a.SetFloat(f("C"), 1234.5678);
          a.SetBcd(f("Bc"), -123456);
          // The pair is {milliseconds of the day, day number}; day 1 is 0001-01-01.
          a.SetTimeStamp(f("D"), {0, 1});  // 0001-01-01
          // 13*3600000+62345 = 46862345 ms, which is 13:01:02.345.
          a.SetTimeStamp(f("T"), {13 * 3600000 + 62345, 0});
          // (36000+1200+30)*1000+456 = 37230456 ms, which is 10:20:30.456, on day 675000.
          a.SetTimeStamp(f("Dt"), {(10 * 3600 + 20 * 60 + 30) * 1000 + 456, 675000});  // 1848, with milliseconds
          // The explicit length 6 keeps both NUL bytes, the quote and the 0xff byte.
          a.SetBytes(f("By"), Bytes(std::string_view("\0a'b\0\xff", 6)));
          a.SetInteger(f("L"), std::numeric_limits<int64_t>::min());
        },
        {{"Bl", std::string("\0\x01\r\n\0'';\xff\xfe", 10)},
         {"M", "memo; 'quoted'\n\xc3\x9c"},
         {"G", std::string("\x89PNG\0\x1a", 6)},
         {"Fm", "{\\rtf1 x}"}});
    w.Add([&](TFieldAccess& a) { a.SetString(f("S"), "\xce\xa9 only"); });  // every other field NULL
    w.Add([&](TFieldAccess& a) { a.SetString(f("S"), "deleted"); });
    w.Add(
        [&](TFieldAccess& a) {
          a.SetString(f("S"), "limits");
          a.SetInteger(f("Si"), 32767);
          a.SetInteger(f("I"), std::numeric_limits<int32_t>::max());
          a.SetInteger(f("Wd"), 0);
          a.SetBoolean(f("B"), false);
          a.SetFloat(f("F"), 1.0 / 3);
          a.SetFloat(f("C"), -0.0001);
          a.SetBcd(f("Bc"), 0);
          a.SetTimeStamp(f("D"), {0, 3652059});  // 9999-12-31
          a.SetTimeStamp(f("T"), {0, 0});
          a.SetTimeStamp(f("Dt"), {0, 738945});  // midnight
          a.SetInteger(f("L"), std::numeric_limits<int64_t>::max());
        });
    w.Add([&](TFieldAccess& a) {
      a.SetString(f("S"), "floats");
      a.SetFloat(f("F"), std::numeric_limits<double>::max());
      a.SetFloat(f("C"), -1e-300);
      // 3000000000 is beyond the int32 range, and SqlInteger writes such values quoted.
      a.SetInteger(f("L"), 3000000000);
      // 86399999 ms is 23:59:59.999, the last millisecond of the day.
      a.SetTimeStamp(f("T"), {86399999, 0});
    });
    w.Add([&](TFieldAccess& a) {
      a.SetString(f("S"), "no literal for these");
      a.SetFloat(f("F"), -std::numeric_limits<double>::infinity());
      a.SetFloat(f("C"), std::numeric_limits<double>::quiet_NaN());
      a.SetInteger(f("L"), 0);  // ByL is unique, and NULLs are equal keys there
    });
    w.Manager().qzDeleteRecord(-1, 2);  // ID 3: the IDs have a gap
    // The counter is set to 20, above the highest ID of 6, so the copy cannot get it by counting
    // rows.
    w.Manager().SetLastAutoIncValue(20);
  }
  ExpectRoundTrip(db, "Every");
}

TEST_F(FrimtableSqlDumpTest, ATableWithAHiddenRecordIdKeepsItsRecordsAndCounter) {
  const std::string db = dir_.File("hidden.edb");
  // Deleting Qty = 2 leaves the hidden IDs 1 and 3, and the counter stays at 3.
  ASSERT_EQ(Tool({"sql", db,
                  "create table [Select] (Name string(10), Qty integer, autoindexes);"
                  "insert into [Select] values ('a', 1); insert into [Select] values ('b', 2);"
                  "insert into [Select] values ('c', 3); delete from [Select] where Qty = 2"})
                .code,
            0);
  ExpectRoundTrip(db, "Select");
  EXPECT_EQ(LastAutoInc(db, "Select"), 3);
}

TEST_F(FrimtableSqlDumpTest, AnEmptyTableAndAnEncryptedOneRoundTrip) {
  const std::string db = dir_.File("small.edb");
  // Empty has no rows, so its counter of 7 can only come from the table options. In SQL, 'p w''d'
  // is the password p w'd.
  ASSERT_EQ(Tool({"sql", db,
                  "create table Empty (ID autoinc, N integer not null, lastautoinc 7);"
                  "create table Secret (Code string(5), Note memo, password 'p w''d');"
                  "insert into Secret password 'p w''d' values ('x', 'hidden')"})
                .code,
            0);
  ExpectRoundTrip(db, "Empty");
  EXPECT_EQ(LastAutoInc(db, "Empty"), 7);
  // The container is not encrypted: the first line is the table password.
  // Without --with-password the password stays out of the output, and so does the table.
  const Result refused = Tool({"dump", db, "Secret", "--format", "sql", "--password-stdin"}, "p w'd\n");
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err.find("p w"), std::string::npos);
  EXPECT_NE(refused.err.find("--with-password"), std::string::npos);
  const Result dump =
      Tool({"dump", db, "Secret", "--format", "sql", "--with-password", "--password-stdin"}, "p w'd\n");
  ASSERT_EQ(dump.code, 0) << dump.err;
  // With --with-password the dump succeeds, but it warns on standard error that the output holds
  // the password.
  EXPECT_NE(dump.err.find("holds the password"), std::string::npos);
  const std::string copy = dir_.File("secret_copy.edb");
  // The copy is loaded from a dump that carries the password, so it must open and check with the
  // same password.
  ASSERT_EQ(Tool({"sql", copy}, dump.out).code, 0);
  EXPECT_EQ(Tool({"dump", copy, "Secret", "--format", "sql", "--with-password", "--password-stdin"}, "p w'd\n").out,
            dump.out);
  EXPECT_EQ(Tool({"check", copy, "--password-stdin"}, "p w'd\n").out, "ok\n");
}

// The program's four tables as it makes them (no indexes, hidden record IDs),
// filled through table datasets by the benchmark's generator.
void MakeInvoiceTables(const std::string& file, const invoice_data::Sizes& sizes) {
  {
    TFrimDatabase database;
    database.SetName("invoices");
    database.SetDatabaseName("invoices");
    database.SetDatabaseFileName(file);
    database.SetDatabaseFileMode(dfmLarge);
    database.Open();
    for (const invoice_data::TableSpec& spec : invoice_data::Tables(sizes)) {
      TFrimTable table;
      table.SetDatabaseName("invoices");
      table.SetTableName(spec.name);
      for (const invoice_data::Column& c : *spec.columns) {
        table.FieldDefs().Add(c.name, invoice_data::FieldType(c.kind), c.size);
      }
      table.CreateTable();
      table.Open();
      for (int64_t i = 0; i < spec.count; ++i) {
        // Rows are generated from `spec.first + i`, so each table's generated rows start at its
        // own first value.
        const invoice_data::Row row = spec.row(spec.first + i);
        table.Append();
        for (size_t c = 0; c < row.size(); ++c) {
          const invoice_data::Column& column = (*spec.columns)[c];
          invoice_data::SetField(table.FieldByName(column.name), column.kind, row[c]);
        }
        table.Post();
      }
      table.Close();
    }
    // A single commit covers all four tables.
    database.Commit();
  }
  // Runs after the database object is gone; it releases the file's container store and every data
  // manager before the tool opens the same file.
  TPFSManager::Instance().ReleaseContainerStore(file);
  qzFreeAllDataManagers();
}

TEST_F(FrimtableSqlDumpTest, TheProgramsFourTablesRoundTrip) {
  // FRIMTABLE_INVOICE_SCALE=1 gives sql_bench's full size, for a run by hand.
  const char* scale_text = std::getenv("FRIMTABLE_INVOICE_SCALE");
  // The default 0.002 scales the sizes to 20, 10, 100 and 400 rows, and the lambda never lets a
  // table fall below one row.
  const double scale = scale_text ? std::atof(scale_text) : 0.002;
  const auto scaled = [scale](int64_t n) { return std::max<int64_t>(1, std::llround(static_cast<double>(n) * scale)); };
  const invoice_data::Sizes sizes{scaled(10000), scaled(5000), scaled(50000), scaled(200000)};
  const std::string db = dir_.File("Brellum.edb");
  MakeInvoiceTables(db, sizes);
  // The program deletes an invoice's lines and clears empty customers.
  ASSERT_EQ(Tool({"sql", db, "delete from invoicegoods where IDInvoice IN (2,3); delete from customers where ID = 1"}).code,
            0);
  for (const char* table : {"Customers", "Goods", "Invoice", "InvoiceGoods"}) ExpectRoundTrip(db, table);
}

TEST(FrimtableSqlTextTest, LiteralsAndNames) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {SqlName("Name"), "Name"},
      {SqlName("Order No"), "[Order No]"},
      {SqlName("date"), "[date]"},  // a reserved word
      {SqlName("a]b"), "[a]]b]"},
      {SqlName("1st"), "[1st]"},
      {SqlString("it's"), "'it''s'"},
      {SqlString(std::string("a\0b", 3)), std::string("'a\0b'", 5)},
      {SqlInteger(-2147483647), "-2147483647"},
      {SqlInteger(-2147483648LL), "'-2147483648'"},
      {SqlInteger(3000000000LL), "'3000000000'"},
      {SqlFloat(2), "2.0"},
      {SqlFloat(1e20), "1e+20"},
      {SqlFloat(0.1), "0.1"},
      {SqlFloat(-0.0), "-0.0"},
      {SqlScaled(-5000), "-0.5"},
      {SqlScaled(120000), "12.0"},
      {SqlDate({0, 738945}), "TODATE('2024-02-29', 'YYYY-MM-DD')"},
      {SqlTime(45296000), "TODATE('12:34:56', 'HH24:NN:SS')"},
      {SqlDateTime({3723000, 1}), "TODATE('0001-01-01 01:02:03', 'YYYY-MM-DD HH24:NN:SS')"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

}  // namespace
}  // namespace frim::tool
