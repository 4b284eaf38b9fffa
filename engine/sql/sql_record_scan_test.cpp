/*
 * Checks TRecordScan against the dataset it walks: every field type must read exactly as LoadValue
 * gives it from the dataset field, in the current index's order; the current record must stay
 * readable while dataset reads churn a small cache; and TRecordScanSource must resolve columns by
 * table name or alias, case aside.
 */
#include "engine/sql/sql_record_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/access/frim_table.h"
#include "engine/access/table_test_support.h"
#include "engine/dataset/field.h"
#include "engine/dataset/fields.h"

namespace frim {
namespace {

class RecordScanTest : public ::testing::Test {
 protected:
  testing::TempDatabase db_;
};

// A value as type, NULL flag and bytes, so that two reads compare exactly.
std::string Image(const Value& v) {
  // The type is written as its number and the bytes taken raw, so the same text with another type
  // or NULL flag still differs.
  return std::to_string(static_cast<int>(v.Type())) + (v.IsNull() ? ":null:" : ":") + std::string(v.Bytes());
}

TEST_F(RecordScanTest, ReadsEveryFieldTypeAsTheDatasetFieldGivesItInIndexOrder) {
  TFrimTable t;
  t.SetDatabaseFileName(db_.Path());
  t.SetTableName("T");
  // Strings, integers, booleans, floats, currency and date-times are decoded from the image;
  // WideString, BCD, Blob and Memo values take the path through the dataset.
  struct Column {
    const char* name;
    TFieldType type;
    int size;
  } columns[] = {{"S", ftString, 12},   {"Small", ftSmallint, 0}, {"W", ftWord, 0},      {"I", ftInteger, 0},
                 {"L", ftLargeint, 0},  {"B", ftBoolean, 0},      {"F", ftFloat, 0},     {"C", ftCurrency, 0},
                 {"D", ftDate, 0},      {"Tm", ftTime, 0},        {"DT", ftDateTime, 0}, {"WS", ftWideString, 10},
                 {"Bcd", ftBCD, 0},     {"Blob", ftBlob, 0},      {"Memo", ftMemo, 0},   {"Auto", ftAutoInc, 0}};
  for (const auto& c : columns) t.FieldDefs().Add(c.name, c.type, c.size);
  t.CreateTable();
  t.Open();
  // Rows with every value, with none, and in between; the names sort backwards.
  const char* names[] = {"zeta", "", "alpha é", "mid"};
  for (int row = 0; row < 4; ++row) {
    t.Append();
    // Row 1 is left unset, so its fields read as NULL through both paths; its S appears as "" in
    // the expected order.
    if (row != 1) {
      t.FieldByName("S").SetAsString(names[row]);
      t.FieldByName("Small").SetAsInteger(-7 * row);
      t.FieldByName("W").SetAsInteger(65000 - row);
      t.FieldByName("I").SetAsInteger(123456 * row);
      // Values above 32 bits catch any truncation of the 64-bit read.
      t.FieldByName("L").SetAsLargeInt(int64_t{1} << (40 + row));
      t.FieldByName("B").SetAsBoolean(row % 2 == 0);
      t.FieldByName("F").SetAsFloat(1.0 / 3 + row);
      t.FieldByName("C").SetAsFloat(12.3456 * row);
      t.FieldByName("D").SetAsDateTime(45000 + row);
      t.FieldByName("Tm").SetAsDateTime(0.25 + 0.1 * row);
      t.FieldByName("DT").SetAsDateTime(45000.123456789 + row);
      t.FieldByName("WS").SetAsString("wide " + std::to_string(row));
      t.FieldByName("Bcd").SetAsFloat(2.5 * row);
      // The blob holds a zero byte, so a read that stopped there would differ.
      t.FieldByName("Blob").SetAsString(std::string("bl\0ob", 5) + std::to_string(row));
      t.FieldByName("Memo").SetAsString("memo " + std::to_string(row));
    }
    t.Post();
  }
  // The expected order is zeta, mid, alpha é, then the unset row, not the append order zeta,
  // unset, alpha é, mid: the scan must follow the current index.
  t.SetIndexName(t.CreateTemporaryIndex("S", "", "S"));

  TRecordScan scan(t);
  std::vector<std::string> order;
  int rows = 0;
  for (scan.First(); !scan.Eof(); scan.Next(), ++rows) {
    // Read out of field order, so the dataset's own position must not matter.
    for (int f = t.FieldCount() - 1; f >= 0; --f) {
      Value from_scan;
      scan.Read(f, from_scan);
      // Read may have moved the dataset; it is put back on the scanned record so LoadValue reads
      // the same row.
      t.GotoBookmark(scan.Bookmark());
      Value from_field;
      LoadValue(t.Fields()[f], from_field);
      EXPECT_EQ(Image(from_scan), Image(from_field)) << t.Fields()[f].FieldName() << " row " << rows;
    }
    // Read through the dataset, which now stands on the scanned record.
    order.push_back(t.FieldByName("S").AsString());
  }
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(order, (std::vector<std::string>{"zeta", "mid", "alpha é", ""}));
  t.Close();
}

// The scan reads the record where the cache holds it: other reads that push
// pages out of a small cache must not move the current record's bytes.
TEST_F(RecordScanTest, TheCurrentRecordStaysReadableWhileOtherReadsFillTheCache) {
  TFrimTable t;
  t.SetDatabaseFileName(db_.Path());
  t.SetTableName("T");
  t.SetCacheEnabled(false);  // a few one-record pages
  t.FieldDefs().Add("N", ftInteger);
  t.FieldDefs().Add("S", ftString, 30);
  t.CreateTable();
  t.Open();
  for (int i = 0; i < 80; ++i) {
    t.Append();
    t.FieldByName("N").SetAsInteger(i);
    t.FieldByName("S").SetAsString("row " + std::to_string(i));
    t.Post();
  }
  // With no index set the test expects rows in append order, so N equals the count seen.
  TRecordScan scan(t);
  int seen = 0;
  for (scan.First(); !scan.Eof(); scan.Next(), ++seen) {
    Value before;
    scan.Read(1, before);
    // A full dataset walk pulls other pages into the cache, which would push out the current page
    // if the scan did not hold it locked.
    for (t.First(); !t.Eof(); t.Next()) {
    }
    Value n;
    Value after;
    scan.Read(0, n);
    scan.Read(1, after);
    EXPECT_EQ(n.AsInt(), seen);
    EXPECT_EQ(Image(after), Image(before));
    EXPECT_EQ(std::string(after.AsText()), "row " + std::to_string(seen));
  }
  EXPECT_EQ(seen, 80);
  t.Close();
}

TEST_F(RecordScanTest, AnExpressionOverTheScanAnswersToTheTableNameAndAlias) {
  TFrimTable t;
  t.SetDatabaseFileName(db_.Path());
  t.SetTableName("T");
  t.FieldDefs().Add("ID", ftInteger);
  t.CreateTable();
  t.Open();
  TRecordScan scan(t);
  TRecordScanSource source(scan, "T", "x");
  int index = -1;
  // Lookup ignores case and returns the match count, with index set to the dataset field index.
  EXPECT_EQ(source.FindColumns("", "id", index), 1);
  EXPECT_EQ(index, 0);
  // The alias and the table name both qualify, case aside; any other qualifier finds nothing.
  EXPECT_EQ(source.FindColumns("X", "ID", index), 1);
  EXPECT_EQ(source.FindColumns("t", "ID", index), 1);
  EXPECT_EQ(source.FindColumns("U", "ID", index), 0);
  EXPECT_EQ(source.ColumnType(0), ftInteger);
  scan.First();
  // An empty table is at the end right after First, with no record entered.
  EXPECT_TRUE(scan.Eof());
  t.Close();
}

}  // namespace
}  // namespace frim
