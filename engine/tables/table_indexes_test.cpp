// The index list of a table over a real data manager: default indexes,
// definitions and their messages, maintenance, the unique check, T.idx
// layout, stale, damaged and collation-changed index files.

#include "engine/tables/table_indexes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/dataset/field_defs.h"
#include "engine/dataset/index_defs.h"
#include "engine/platform/test_message.h"
#include "engine/errors/ftbl_exception.h"
#include "engine/storage/memory_file_system.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/data_manager_test_support.h"
#include "engine/tables/index_file.h"
#include "engine/tables/key_collation.h"

namespace frim {
namespace {

using testing::ReadWholeFile;
using testing::TTestTableClient;
using testing::WriteWholeFile;

using frim::testing::MessageOf;

// Reads four bytes at offset `at` through memcpy, so the offset may be unaligned; the value comes
// out in host byte order, and the file bytes below are written least significant byte first.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at) {
  int32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Num Largeint (0), Name String(20) (1), Qty Integer (2).
struct Row {
  // Each member left empty becomes a NULL field: Record sets that field's bit in the null-flags
  // byte instead of copying a value.
  std::optional<int64_t> num;
  std::optional<std::string> name;
  std::optional<int32_t> qty;
};

// Each test gets its own in-memory store. The destructor frees every data manager and clears the
// default progress hook, so a hook that captures a test's locals by reference is not called after
// they are gone.
class TableIndexesTest : public ::testing::Test {
 protected:
  TableIndexesTest() { TFrimDataManager::SetPasswordCheckTime(0); }
  ~TableIndexesTest() override {
    qzFreeAllDataManagers();
    TTableIndexes::SetDefaultProgress(nullptr);
  }

  // Creates table T with Num, Name and Qty (field positions 0, 1 and 2), the given definitions and
  // the AutoIndexes choice. It then releases the manager, so every test reaches the table through
  // Open.
  void Create(bool auto_indexes, const TIndexDefs& defs = TIndexDefs()) {
    TFieldDefs fields;
    fields.Add("Num", ftLargeint);
    fields.Add("Name", ftString, 20);
    fields.Add("Qty", ftInteger);
    TTestTableClient creator;
    TFrimDataManager& dm = qzGetDataManager("T", &stores_);
    dm.CreateTable(creator, fields, defs, 1000, auto_indexes);
    qzReleaseDataManager(dm);
  }

  // Connecting is what reads T.idx and T.col. EXPECT rather than ASSERT lets the function still
  // return the manager when the open fails.
  TFrimDataManager& Open() {
    TFrimDataManager& dm = qzGetDataManager("T", &stores_);
    EXPECT_EQ(dm.ConnectDataset(client_), kOpenOk);
    return dm;
  }
  void Close(TFrimDataManager& dm) { qzDisconnectDataset(dm, client_); }
  // The reference dynamic_cast throws std::bad_cast unless the manager's index maintenance is a
  // TTableIndexes, which every helper below relies on.
  static TTableIndexes& Indexes(TFrimDataManager& dm) { return dynamic_cast<TTableIndexes&>(dm.Indexes()); }

  // Builds a full record image: zeroed bytes, the record ID at its offset, then each field either
  // copied in or marked NULL by bit 1 (Num), 2 (Name) or 4 (Qty). For example, Row{1, nullopt, 5}
  // leaves a null-flags byte of 2. Name is copied with its terminating zero.
  static std::vector<uint8_t> Record(TFrimDataManager& dm, int32_t id, const Row& row) {
    const TRecordLayout& layout = dm.Layout();
    std::vector<uint8_t> record(static_cast<size_t>(layout.RecordSize()), 0);
    std::memcpy(record.data() + layout.RecordIdOffset(), &id, 4);
    uint8_t& nulls = record[static_cast<size_t>(layout.NullFlagsOffset())];
    if (row.num) std::memcpy(record.data() + layout.FieldOffset(0), &*row.num, 8); else nulls |= 1;
    if (row.name) std::memcpy(record.data() + layout.FieldOffset(1), row.name->c_str(), row.name->size() + 1);
    else nulls |= 2;
    if (row.qty) std::memcpy(record.data() + layout.FieldOffset(2), &*row.qty, 4); else nulls |= 4;
    return record;
  }
  // Gives each new record the ID after the last one the header handed out. The result is what
  // dm.Add returns: the new record's position in current_index, or its record number when that is
  // -1 (see InsertReturnsThePositionInTheCurrentIndex).
  static int32_t Add(TFrimDataManager& dm, const Row& row, int32_t current_index = -1) {
    const int32_t id = dm.Header().LastAutoIncValue + 1;
    return dm.Add(Record(dm, id, row), current_index);
  }
  // Reads the record back and reports Qty as NULL when bit 4 of the null flags is set.
  static std::optional<int32_t> QtyOf(TFrimDataManager& dm, int32_t record_no) {
    std::vector<uint8_t> record(static_cast<size_t>(dm.RecordSize()));
    dm.ReadRecord(record_no, record);
    if (record[static_cast<size_t>(dm.Layout().NullFlagsOffset())] & 4) return std::nullopt;
    int32_t v;
    std::memcpy(&v, record.data() + dm.Layout().FieldOffset(2), 4);
    return v;
  }
  // Body yields the built body, so reading an unbuilt index here sorts it first; the values come
  // out in the index's key order.
  static std::vector<std::optional<int32_t>> QtysInOrder(TFrimDataManager& dm, int index) {
    std::vector<std::optional<int32_t>> values;
    for (int32_t n : Indexes(dm).Body(index)) values.push_back(QtyOf(dm, n));
    return values;
  }
  static std::vector<std::string> Names(TTableIndexes& indexes) {
    std::vector<std::string> names;
    for (int i = 0; i < indexes.IndexCount(); ++i) names.push_back(indexes.Header(i).Name);
    return names;
  }
  // Every index a permutation in key order, and each record found where it stands.
  static void ExpectConsistent(TFrimDataManager& dm) {
    TTableIndexes& indexes = Indexes(dm);
    std::vector<uint8_t> a(static_cast<size_t>(dm.RecordSize())), b(a.size());
    for (int i = 0; i < indexes.IndexCount(); ++i) {
      const std::span<const int32_t> body = indexes.Body(i);
      // ASSERT in a void helper returns from the whole helper, so indexes after a broken one are
      // not checked.
      ASSERT_TRUE(IsRecordPermutation(body, dm.RecordCount())) << indexes.Header(i).Name;
      // Writing p + 1 < size rather than p < size - 1 keeps an empty body from wrapping the
      // unsigned subtraction.
      for (size_t p = 0; p + 1 < body.size(); ++p) {
        dm.ReadRecord(body[p], a);
        dm.ReadRecord(body[p + 1], b);
        EXPECT_LE(indexes.CompareKeys(i, a, b, -1, false), 0) << indexes.Header(i).Name << " at " << p;
      }
      for (size_t p = 0; p < body.size(); ++p) {
        EXPECT_EQ(indexes.FindRecordPosition(i, body[p]), static_cast<int32_t>(p)) << indexes.Header(i).Name;
      }
    }
  }

  // stores_ holds a reference to store_, and members are initialised in declaration order, so
  // store_ must stay declared first.
  TMemoryPlainFileSystem store_{"tables"};
  TPlainTableFileStores stores_{store_};
  TTestTableClient client_;
};

// --- definitions -------------------------------------------------------------

TEST_F(TableIndexesTest, TableWithoutAutoIndexesHasOneUniqueRecordIdIndex) {
  Create(false);
  TFrimDataManager& dm = Open();
  TTableIndexes& indexes = Indexes(dm);
  ASSERT_EQ(indexes.IndexCount(), 1);
  EXPECT_EQ(indexes.Header(0).Name, "@" + dm.Header().AutoIncFieldName);
  // kRecordIdKeyField is the field number that stands for the record-ID column; ordinary fields
  // use their positions.
  EXPECT_EQ(indexes.Header(0).FieldNumbers, std::vector<int32_t>{kRecordIdKeyField});
  EXPECT_TRUE(indexes.Header(0).IndexOptions().Contains(ixUnique));
  Close(dm);
}

// "@Mine" is absent from the resulting names: definitions whose names start with "@" are skipped.
// The order is the ID index, then "@" + field for each field (plus "@@" + field for the text field
// Name), then the remaining definitions.
TEST_F(TableIndexesTest, AutoIndexesAddFieldAndCaseInsensitiveTextIndexesAndSkipAtDefinitions) {
  TIndexDefs defs;
  defs.Add("@Mine", "Num");
  defs.Add("ByQty", "Qty", TIndexOptions{ixDescending});
  Create(true, defs);
  TFrimDataManager& dm = Open();
  TTableIndexes& indexes = Indexes(dm);
  EXPECT_EQ(Names(indexes), (std::vector<std::string>{"@" + dm.Header().AutoIncFieldName, "@Num", "@Name",
                                                      "@@Name", "@Qty", "ByQty"}));
  EXPECT_TRUE(indexes.Header(3).IndexOptions().Contains(ixCaseInsensitive));
  EXPECT_TRUE(indexes.Header(3).IsCaseInsensitive(0));
  EXPECT_FALSE(indexes.Header(2).IsCaseInsensitive(0));
  EXPECT_FALSE(indexes.Header(5).IsAscending(0));
  Close(dm);
}

// Runs of separators act as one, leading or trailing separators add nothing, and a list with no
// name (empty or only spaces and commas) yields an empty vector.
TEST_F(TableIndexesTest, FieldListsSplitAtCommasAndSemicolons) {
  struct Case {
    std::string list;
    std::vector<std::string> names;
  };
  for (const Case& c : {Case{"Num", {"Num"}}, Case{" Num ; Name", {"Num", "Name"}}, Case{"a,,;b", {"a", "b"}},
                        Case{";a;", {"a"}}, Case{"", {}}, Case{" , ", {}}}) {
    EXPECT_EQ(SplitFieldNames(c.list), c.names) << c.list;
  }
}

// ByNum is added first, so the duplicate case has something to collide with: "bynum" differs only
// in letter case and is still refused. Each message is compared verbatim.
TEST_F(TableIndexesTest, AddIndexRefusesBadDefinitionsAndLeavesTheListUnchanged) {
  Create(false);
  TFrimDataManager& dm = Open();
  TTableIndexes& indexes = Indexes(dm);
  indexes.InternalAddIndex("ByNum", "Num", true, "", "", {});
  const std::string add = "Error in TFrimDataManager.InternalAddIndex - ";
  const std::string invalid_tail =
      ". Make sure that the name doen't contain a period (.),bracket ([]) leading or trailing space, or "
      "non-printable character such as a carriage return";
  struct Case {
    std::string name, fields, message;
  };
  for (const Case& c : {
           Case{"", "Num", add + "name is empty."},
           Case{std::string(256, 'x'), "Num", add + "name length > .253"},
           Case{"X", " ; ", add + "empty field name list"},
           Case{"bynum", "Qty", add + "index \"bynum\" already exists!"},
           Case{"a.b", "Num", "Invalid index name \"a.b\"" + invalid_tail},
           Case{"a/b", "Num", "Invalid index name \"a/b\"" + invalid_tail},
           Case{"a\x01", "Num", "Invalid index name \"a\x01\"" + invalid_tail},
       }) {
    EXPECT_EQ(MessageOf([&] { indexes.InternalAddIndex(c.name, c.fields, true, "", "", {}); }), c.message);
  }
  // An unknown field is reported as an FTblException with native code 1067. Only a substring of
  // what() is checked, so surrounding text may vary.
  try {
    indexes.InternalAddIndex("X", "Num;Nope", true, "", "", {});
    ADD_FAILURE() << "no error";
  } catch (const FTblException& e) {
    EXPECT_EQ(e.NativeErrorCode(), 1067);
    EXPECT_NE(std::string(e.what()).find("Cannot add index. Field 'Nope' not found"), std::string::npos) << e.what();
  }
  // Two remain, the ID index and ByNum, so none of the refused definitions left anything behind.
  EXPECT_EQ(indexes.IndexCount(), 2);
  // The record-ID column's name counts as a field; a name of 255 fits.
  indexes.InternalAddIndex(std::string(255, 'y'), dm.Header().AutoIncFieldName + ",Num", true, "", "", {});
  // The record-ID column maps to kRecordIdKeyField and Num to its position 0, in list order. A
  // 255-character name still fits the 256-byte name slot, whose first byte holds the length (see
  // IndexFileHeaderAndIndexHeaderImages), and it survives the reopen.
  EXPECT_EQ(indexes.Header(2).FieldNumbers, (std::vector<int32_t>{kRecordIdKeyField, 0}));
  Close(dm);
  TFrimDataManager& again = Open();
  EXPECT_EQ(Names(Indexes(again)).at(2), std::string(255, 'y'));
  Close(again);
}

TEST_F(TableIndexesTest, AUniqueIndexOverRepeatedKeysIsRefusedAndNothingIsKept) {
  Create(false);
  TFrimDataManager& dm = Open();
  // Records 0 to 4 hold names "b", NULL, "a", NULL and "A". Records 1 and 3 are the two NULLs,
  // which is why the message names them, while "a" and "A" differ under a case-sensitive key.
  Add(dm, {1, "b", 1});
  Add(dm, {2, std::nullopt, 2});
  Add(dm, {3, "a", 3});
  Add(dm, {4, std::nullopt, 4});  // two NULL names are the same key to a unique index
  Add(dm, {5, "A", 5});
  TTableIndexes& indexes = Indexes(dm);
  // T.idx is captured before the failing adds, to show that a refused definition does not rewrite
  // the file.
  const std::vector<uint8_t> idx_before = ReadWholeFile(store_, "T.idx");
  const std::string add = "Error in TFrimDataManager.InternalAddIndex - ";
  EXPECT_EQ(MessageOf([&] { indexes.InternalAddIndex("UName", "Name", true, "", "", {ixUnique}); }),
            add + "unique index \"UName\" cannot be added: records 1 and 3 have the same key.");
  // A primary index is unique too.
  EXPECT_NE(MessageOf([&] { indexes.InternalAddIndex("PName", "Name", true, "Name", "", {ixPrimary}); }), "");
  // Only the ID index remains: neither refused index was kept in memory.
  EXPECT_EQ(Names(indexes).size(), 1u);
  EXPECT_EQ(ReadWholeFile(store_, "T.idx"), idx_before);
  // Distinct keys (the NULL-free, case-sensitive composite here) are accepted.
  indexes.InternalAddIndex("UNum", "Num", true, "", "", {ixUnique});
  // The two NULL names come with Qty 2 and 4, so the composite keys all differ.
  indexes.InternalAddIndex("UNameQty", "Name;Qty", true, "", "", {ixUnique});
  EXPECT_EQ(Names(indexes).size(), 3u);
  ExpectConsistent(dm);
  Close(dm);
}

TEST_F(TableIndexesTest, DescendingAndCaseListsSetTheirFieldsBits) {
  Create(false);
  TFrimDataManager& dm = Open();
  TTableIndexes& indexes = Indexes(dm);
  // "name" and "QTY" differ in letter case from the field names and still match. The bits are
  // indexed by position within the index, so 1 is Name and 2 is Qty.
  indexes.InternalAddIndex("Mixed", "Num;Name;Qty", true, "name", "QTY", {});
  const IndexHeaderType& h = indexes.Header(1);
  EXPECT_TRUE(h.IsAscending(0));
  EXPECT_TRUE(h.IsAscending(1));
  EXPECT_FALSE(h.IsAscending(2));
  EXPECT_FALSE(h.IsCaseInsensitive(0));
  EXPECT_TRUE(h.IsCaseInsensitive(1));
  Close(dm);
}

TEST_F(TableIndexesTest, DeleteIndexMessagesAndTheCurrentIndexAfterwards) {
  Create(false);
  TFrimDataManager& dm = Open();
  TTableIndexes& indexes = Indexes(dm);
  // A, B and C take positions 1 to 3. Deleting "c" finds C regardless of case and returns its
  // position, 3, which lies after current index 1, so the current index is unchanged.
  for (const char* name : {"A", "B", "C"}) indexes.InternalAddIndex(name, "Num", true, "", "", {});
  const int current = 1;  // "A"
  const int deleted = indexes.DeleteIndex("c", true);
  EXPECT_EQ(deleted, 3);
  EXPECT_EQ(CurrentIndexAfterDelete(current, deleted), current);
  EXPECT_EQ(indexes.Header(current).Name, "A");

  struct Case {
    int current, deleted, expected;
  };
  // Worked cases: with current 2, deleting 3 leaves 2, deleting 2 (the current one) gives 0,
  // deleting 1 shifts it to 1, and deleting index 0 gives 0. With current 0, deleting 1 leaves 0.
  for (const Case& c : {Case{2, 3, 2}, Case{2, 2, 0}, Case{2, 1, 1}, Case{2, 0, 0}, Case{0, 1, 0}}) {
    EXPECT_EQ(CurrentIndexAfterDelete(c.current, c.deleted), c.expected) << c.current << " " << c.deleted;
  }
  const std::string del = "Error in TFrimDataManager.DeleteIndex - ";
  EXPECT_EQ(MessageOf([&] { indexes.DeleteIndex("", true); }), del + "name is empty.");
  EXPECT_EQ(MessageOf([&] { indexes.DeleteIndex("Gone", true); }), del + "index \"Gone\" doesn't exist!");
  indexes.DeleteIndex("A", true);
  indexes.DeleteIndex("B", true);
  // With A and B gone, only the ID index is left, and deleting it is refused with a message that
  // has no "Error in" prefix. The reopen confirms that the table still has one index.
  EXPECT_EQ(MessageOf([&] { indexes.DeleteIndex(indexes.Header(0).Name, true); }),
            "TFrimDataManager.DeleteIndex - last index deleted!");
  Close(dm);
  TFrimDataManager& again = Open();
  EXPECT_EQ(Indexes(again).IndexCount(), 1);
  Close(again);
}

// --- keys, NULLs and the unique check ---------------------------------------

TEST_F(TableIndexesTest, DescendingIntegerIndexListsNullsLast) {
  // Qty values 3, NULL, 7 and -1 are added. Ascending puts NULL before every value, and descending
  // gives the exact reverse, so NULL ends up last. After the reopen, the descending body read from
  // T.idx keeps that order.
  Create(false);
  TFrimDataManager& dm = Open();
  Indexes(dm).InternalAddIndex("QtyDown", "Qty", true, "", "", TIndexOptions{ixDescending});
  Indexes(dm).InternalAddIndex("QtyUp", "Qty", true, "", "", {});
  for (std::optional<int32_t> q : {std::optional<int32_t>(3), std::optional<int32_t>(), std::optional<int32_t>(7),
                                   std::optional<int32_t>(-1)}) {
    Add(dm, Row{1, "a", q});
  }
  using Q = std::vector<std::optional<int32_t>>;
  EXPECT_EQ(QtysInOrder(dm, 1), (Q{7, 3, -1, std::nullopt}));
  EXPECT_EQ(QtysInOrder(dm, 2), (Q{std::nullopt, -1, 3, 7}));
  Close(dm);
  TFrimDataManager& again = Open();
  EXPECT_EQ(QtysInOrder(again, 1), (Q{7, 3, -1, std::nullopt}));
  Close(again);
}

TEST_F(TableIndexesTest, UniqueIndexAcceptsOneNullKeyAndOneOfEachValue) {
  Create(false);
  TFrimDataManager& dm = Open();
  TTableIndexes& indexes = Indexes(dm);
  // The table then holds one NULL Qty and one Qty of 5. Each probe below uses record ID 100, which
  // belongs to no stored record, so no probe can be taken for the record itself.
  indexes.InternalAddIndex("UQty", "Qty", true, "", "", TIndexOptions{ixUnique});
  Add(dm, Row{1, "a", std::nullopt});
  Add(dm, Row{2, "b", 5});
  struct Case {
    std::optional<int32_t> qty;
    bool violation;
  };
  for (const Case& c : {Case{std::nullopt, true}, Case{5, true}, Case{6, false}}) {
    const std::vector<uint8_t> record = Record(dm, 100, Row{3, "c", c.qty});
    const std::optional<TKeyViolation> v = dm.Indexes().FindKeyViolation(record);
    EXPECT_EQ(v.has_value(), c.violation) << c.qty.value_or(-999);
    if (v) EXPECT_EQ(v->IndexName, "UQty");
  }
  // A record meets its own key under its own record ID: no violation.
  std::vector<uint8_t> first(static_cast<size_t>(dm.RecordSize()));
  // Record 0 read back carries its own ID and its NULL Qty, and that stored NULL is not reported
  // against itself.
  dm.ReadRecord(0, first);
  EXPECT_FALSE(dm.Indexes().FindKeyViolation(first).has_value());
  // An equal record ID is the record itself (the dataset gives an insert a
  // fresh ID); only another unique key is a violation.
  EXPECT_FALSE(dm.Indexes().FindKeyViolation(Record(dm, 2, Row{9, "z", 77})).has_value());
  // Qty 5 is held by record 1 under another ID, so the violation names index 1 (UQty) and record
  // number 1.
  const std::optional<TKeyViolation> v = dm.Indexes().FindKeyViolation(Record(dm, 1, Row{9, "z", 5}));
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->Index, 1);
  EXPECT_EQ(v->RecordNo, 1);
  Close(dm);
}

TEST_F(TableIndexesTest, KeySearchFindsRunsAndMisses) {
  Create(false);
  TFrimDataManager& dm = Open();
  TTableIndexes& indexes = Indexes(dm);
  // Qty values 5, 1, 5 and 9 go to records 0 to 3, so the sorted body is 1, 5, 5, 9 and key 5
  // covers positions 1 and 2. The cases expect position 2 for a forward exact search and 1 for a
  // backward one, -1 for an exact search for the missing key 4, 1 (the first larger key) for an
  // inexact 4, and 3 (the last position) for 10, which is above every key.
  indexes.InternalAddIndex("ByQty", "Qty", true, "", "", {});
  for (int32_t q : {5, 1, 5, 9}) Add(dm, Row{1, "a", q});
  struct Case {
    int32_t qty;
    bool exact;
    TSearchDirection direction;
    int32_t expected;
  };
  for (const Case& c : {Case{5, true, TSearchDirection::kForward, 2}, Case{5, true, TSearchDirection::kBackward, 1},
                        Case{4, true, TSearchDirection::kForward, -1}, Case{4, false, TSearchDirection::kForward, 1},
                        Case{10, false, TSearchDirection::kForward, 3}}) {
    TKeySearch search;
    search.Exact = c.exact;
    search.Direction = c.direction;
    // The search key is a whole record image, and only its Qty field matters to this index.
    EXPECT_EQ(indexes.FindKey(1, Record(dm, 0, Row{0, "", c.qty}), search), c.expected) << c.qty;
  }
  Close(dm);
}

// --- maintenance -------------------------------------------------------------

TEST_F(TableIndexesTest, InsertsUpdatesAndDeletesKeepEveryIndexSorted) {
  Create(true);
  TFrimDataManager& dm = Open();
  // Pair sorts by Qty ascending, then by Name descending, next to the AutoIndexes "@" indexes. In
  // the 40 rows, Num, Name and Qty repeat, and every sixth row (i = 0, 6, ..., 36) has a NULL Qty.
  Indexes(dm).InternalAddIndex("Pair", "Qty;Name", true, "", "Name", {});
  for (int i = 0; i < 40; ++i) {
    Add(dm, Row{(i * 7) % 13, std::string(1, char('a' + (i * 5) % 26)),
                i % 6 == 0 ? std::nullopt : std::optional<int32_t>((i * 11) % 17)});
  }
  ExpectConsistent(dm);
  for (int32_t n : {3, 0, 17, 25, 39}) {
    std::vector<uint8_t> record(static_cast<size_t>(dm.RecordSize()));
    dm.ReadRecord(n, record);
    int32_t id;
    std::memcpy(&id, record.data() + dm.Layout().RecordIdOffset(), 4);
    // Each modified record keeps its own ID and gets new Num and Name values. Odd record numbers
    // get a NULL Qty and even ones take the record number as Qty.
    dm.ModifyRecord(n, Record(dm, id, Row{100 - n, "zz" + std::to_string(n), n % 2 ? std::optional<int32_t>() : n}));
  }
  ExpectConsistent(dm);
  // Record numbers are looked up again at each delete, so 5 given twice removes two records, and
  // the count of 35 (40 minus 5) confirms it.
  for (int32_t n : {0, 10, 37, 5, 5}) dm.qzDeleteRecord(-1, n);
  EXPECT_EQ(dm.RecordCount(), 35);
  ExpectConsistent(dm);
  Close(dm);
  TFrimDataManager& again = Open();
  ExpectConsistent(again);
  Close(again);
}

// Searches compare kept copies of the keys; random changes (letter case
// only, too), deletes and a reopen must leave every search agreeing with the
// records themselves.
TEST_F(TableIndexesTest, RandomChangesKeepSearchesAgreeingWithTheRecords) {
  Create(true);
  TFrimDataManager& dm = Open();
  // The fixed seed makes every run perform the same operations.
  std::mt19937 random(11);
  // Names are two letters from mixed-case sets, so many keys differ only in letter case; this
  // separates the case-sensitive "@Name" from the case-insensitive "@@Name".
  const auto name = [&] { return std::string(1, "abAB"[random() % 4]) + std::string(1, "xyXY"[random() % 4]); };
  // Keys repeat, so FindKey may land on another record with an equal key. The check therefore
  // compares keys, not record numbers.
  const auto check = [&](TFrimDataManager& table) {
    ExpectConsistent(table);
    TTableIndexes& indexes = Indexes(table);
    std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize())), found(record.size());
    for (int i = 0; i < indexes.IndexCount(); ++i) {
      for (int32_t n = 0; n < table.RecordCount(); ++n) {
        table.ReadRecord(n, record);
        const int32_t at = indexes.FindKey(i, record, TKeySearch{});
        ASSERT_GE(at, 0) << indexes.Header(i).Name << " record " << n;
        table.ReadRecord(indexes.Body(i)[static_cast<size_t>(at)], found);
        EXPECT_EQ(indexes.CompareKeys(i, record, found, -1, false), 0) << indexes.Header(i).Name;
      }
    }
  };
  for (int round = 0; round < 4; ++round) {
    for (int op = 0; op < 60; ++op) {
      const uint32_t what = random() % 4;
      // Adds are forced below five records so that modifies and deletes always have records to
      // pick from and the table keeps growing.
      if (what < 2 || dm.RecordCount() < 5) {
        Add(dm, Row{static_cast<int64_t>(random() % 7), name(), static_cast<int32_t>(random() % 5)});
      } else if (what == 2) {
        const int32_t n = static_cast<int32_t>(random() % static_cast<uint32_t>(dm.RecordCount()));
        std::vector<uint8_t> record(static_cast<size_t>(dm.RecordSize()));
        dm.ReadRecord(n, record);
        int32_t id;
        std::memcpy(&id, record.data() + dm.Layout().RecordIdOffset(), 4);
        // Num and Name change while Qty is carried over from the stored record, so the "@Qty" key
        // stays the same.
        dm.ModifyRecord(n, Record(dm, id, Row{static_cast<int64_t>(random() % 7), name(), QtyOf(dm, n)}));
      } else {
        dm.qzDeleteRecord(-1, static_cast<int32_t>(random() % static_cast<uint32_t>(dm.RecordCount())));
      }
    }
    check(dm);
  }
  Close(dm);
  TFrimDataManager& again = Open();  // bodies from the index file, keys read as needed
  // An insert is mixed into bodies loaded from the file before the check runs again.
  Add(again, Row{3, "Ax", 1});
  check(again);
  Close(again);
}

TEST_F(TableIndexesTest, InsertReturnsThePositionInTheCurrentIndex) {
  Create(false);
  TFrimDataManager& dm = Open();
  // ByQty is index 1, and it is passed as the current index. Trace: 5 goes to position 0; 1 comes
  // before it (0); 9 lands after 1 and 5 (2); the second 5 goes after the first 5 and before 9, at
  // position 2.
  Indexes(dm).InternalAddIndex("ByQty", "Qty", true, "", "", {});
  struct Case {
    int32_t qty;
    int32_t position;
  };
  for (const Case& c : {Case{5, 0}, Case{1, 0}, Case{9, 2}, Case{5, 2}}) {
    EXPECT_EQ(Add(dm, Row{1, "a", c.qty}, 1), c.position) << c.qty;
  }
  EXPECT_EQ(Add(dm, Row{1, "a", 0}), 4);  // no current index: the record number
  Close(dm);
}

TEST_F(TableIndexesTest, BurstOfInsertsIntoASmallTableLeavesOtherIndexesUnbuilt) {
  // With AutoIndexes the table has "@Qty" beside index 0. The injected clock lets the test set the
  // gap between inserts exactly; the starting value is arbitrary.
  Create(true);
  TFrimDataManager& dm = Open();
  TTableIndexes& indexes = Indexes(dm);
  uint64_t now = 50000;
  indexes.SetClock([&] { return now; });
  const int other = indexes.IndexOf("@Qty");
  // 101 inserts 10 ms apart, each deleted again so the table stays small.
  for (int i = 0; i <= TTableIndexes::kBurstInserts; ++i) {
    now += 10;
    Add(dm, Row{i, "a", i}, 0);
    // The delete after each insert keeps the record count at or below kSmallTableRecords. Every
    // one of these 101 inserts, 10 ms apart, still maintains "@Qty".
    EXPECT_TRUE(indexes.IsBuilt(other)) << i;
    dm.qzDeleteRecord(0, 0);
  }
  now += 10;
  Add(dm, Row{1, "a", 1}, 0);
  // The next insert, again 10 ms later, is the first that leaves "@Qty" unmaintained, while index
  // 0, the one passed as current, stays built.
  EXPECT_TRUE(indexes.IsBuilt(0));
  EXPECT_FALSE(indexes.IsBuilt(other));
  // Used again it is sorted; a pause ends the burst.
  EXPECT_EQ(indexes.Body(other).size(), 1u);
  // A gap of exactly kBurstIntervalMs is enough to end the burst, so the following insert
  // maintains every index again.
  now += TTableIndexes::kBurstIntervalMs;
  Add(dm, Row{2, "b", 2}, 0);
  EXPECT_TRUE(indexes.IsBuilt(other));
  ExpectConsistent(dm);
  Close(dm);
}

// --- the index file ------------------------------------------------------------

TEST_F(TableIndexesTest, IndexFileHeaderAndIndexHeaderImages) {
  // The counter (7) and the index count (2) are the 32-bit numbers at offsets 0 and 4, least
  // significant byte first; the version fills the rest of the 16 bytes.
  std::vector<uint8_t> bytes = EncodeIndexFileHeader({7, 2, 4.5});
  const std::vector<uint8_t> file_header = {7, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x40};
  EXPECT_EQ(bytes, file_header);

  // Field number -1 shows up as four 0xFF bytes in the expected image.
  IndexHeaderType h;
  h.Name = "@id1";
  h.FieldNumbers = {-1, 2};
  h.AscendingFlags = {0x01};
  h.CaseInsensitiveFlags = {0x02};
  h.AllCaseInsensitive = 0;
  h.AllDescending = 1;
  h.Options = 2;
  struct Case {
    double version;
    size_t slot;
    bool options;
  };
  // The version picks the layout: 4.5 uses a 256-byte name slot and writes the options byte, 4.49
  // uses a 21-byte slot and still writes it, and 2.1 uses a 21-byte slot with no options byte. The
  // slot is a length byte followed by the name, padded with zeros.
  for (const Case& c : {Case{4.5, 256, true}, Case{4.49, 21, true}, Case{2.1, 21, false}}) {
    std::vector<uint8_t> image;
    EncodeIndexHeader(h, c.version, image);
    std::vector<uint8_t> expected(c.slot, 0);
    expected[0] = 4;
    std::memcpy(expected.data() + 1, "@id1", 4);
    // After the slot come the field count, each field number in four bytes, the ascending flags,
    // the case-insensitive flags, AllCaseInsensitive and AllDescending, all copied from h above.
    for (uint8_t b : {2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0x01, 0x02, 0, 1}) expected.push_back(b);
    if (c.options) expected.push_back(2);
    EXPECT_EQ(image, expected) << c.version;
  }
}

TEST_F(TableIndexesTest, IndexFileOfATableHoldsHeadersAndBodies) {
  Create(false);
  TFrimDataManager& dm = Open();
  Indexes(dm).InternalAddIndex("QtyDown", "Qty", true, "", "", TIndexOptions{ixDescending});
  for (int32_t q : {3, 7, 5}) Add(dm, Row{1, "a", q});
  // The counter is taken before Close, and the file written at close carries the same value at
  // offset 0.
  const int32_t counter = dm.Header().ChangeCounter;
  Close(dm);
  const std::vector<uint8_t> bytes = ReadWholeFile(store_, "T.idx");
  // A one-field header takes 269 bytes: the 256-byte name slot, the field count, one field number
  // and five flag and option bytes.
  const size_t header_size = 256 + 4 + 4 + 1 + 1 + 1 + 1 + 1;
  // The 16-byte file header, two one-field headers, and then two bodies of three 4-byte record
  // numbers, in header order.
  ASSERT_EQ(bytes.size(), 16 + 2 * header_size + 2 * 3 * 4);
  EXPECT_EQ(Int32At(bytes, 0), counter);
  EXPECT_EQ(Int32At(bytes, 4), 2);
  const size_t second = 16 + header_size;
  // The first byte of the slot is the name length: "QtyDown" has 7 letters.
  EXPECT_EQ(bytes[second], 7);
  EXPECT_EQ(std::string(bytes.begin() + second + 1, bytes.begin() + second + 8), "QtyDown");
  EXPECT_EQ(Int32At(bytes, second + 256), 1);
  // The field count is 1, and its only field number is 2, Qty's position.
  EXPECT_EQ(Int32At(bytes, second + 260), 2);
  EXPECT_EQ(bytes[second + 264], 0);  // ascending flags
  EXPECT_EQ(bytes[second + 267], 1);  // all descending
  EXPECT_EQ(bytes[second + 268], 4);  // options: descending
  const size_t bodies = 16 + 2 * header_size;
  EXPECT_EQ((std::vector<int32_t>{Int32At(bytes, bodies), Int32At(bytes, bodies + 4), Int32At(bytes, bodies + 8)}),
            (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ((std::vector<int32_t>{Int32At(bytes, bodies + 12), Int32At(bytes, bodies + 16), Int32At(bytes, bodies + 20)}),
            (std::vector<int32_t>{1, 2, 0}));
}

TEST_F(TableIndexesTest, TemporaryIndexIsNeverWritten) {
  Create(false);
  TFrimDataManager& dm = Open();
  Add(dm, Row{1, "a", 1});
  // The third argument makes Qty descending. The number after "$_IDX_" is expected to lie between
  // 0 and 99999.
  const std::string name = Indexes(dm).CreateTemporaryIndex("Qty", "", "Qty");
  EXPECT_EQ(name.rfind("$_IDX_", 0), 0u);
  const int number = std::stoi(name.substr(6));
  EXPECT_GE(number, 0);
  EXPECT_LE(number, 99999);
  EXPECT_EQ(Indexes(dm).IndexCount(), 2);
  // Even a forced save leaves the temporary index out: the count at offset 4 stays 1, and the size
  // is one header plus one body for the single record.
  dm.Indexes().SaveIndexes(false);
  Close(dm);
  const std::vector<uint8_t> bytes = ReadWholeFile(store_, "T.idx");
  EXPECT_EQ(Int32At(bytes, 4), 1);
  EXPECT_EQ(bytes.size(), 16u + 269u + 4u);
  TFrimDataManager& again = Open();
  EXPECT_EQ(Indexes(again).IndexOf(name), -1);
  Close(again);
}

// A query's temporary index is built when it is read, not by the changes
// made meanwhile (each of which would then pay for its upkeep).
TEST_F(TableIndexesTest, ATemporaryIndexIsBuiltWhenRead) {
  Create(false);
  TFrimDataManager& dm = Open();
  for (int32_t qty : {5, 3, 9, 1, 7, 2, 8, 6, 4, 0, 11, 10}) Add(dm, Row{1, "a", qty});
  // Twelve records hold Qty 0 to 11 in scrambled order, and the temporary index sorts them
  // descending.
  const std::string name = Indexes(dm).CreateTemporaryIndex("Qty", "", "Qty");
  const int index = Indexes(dm).IndexOf(name);
  Add(dm, Row{1, "a", 12});
  dm.qzDeleteRecord(-1, 0);
  // After the insert and the delete, the temporary index is reported unbuilt while index 0 is kept
  // built.
  EXPECT_FALSE(Indexes(dm).IsBuilt(index));
  EXPECT_TRUE(Indexes(dm).IsBuilt(0));
  std::vector<std::optional<int32_t>> descending;
  for (int32_t qty = 12; qty >= 0; --qty) {
    if (qty != 5) descending.push_back(qty);  // the deleted record
  }
  EXPECT_EQ(QtysInOrder(dm, index), descending);
  Close(dm);
}

TEST_F(TableIndexesTest, IndexFileOfAnotherChangeCounterIsRebuiltSilently) {
  Create(false);
  TFrimDataManager& dm = Open();
  Indexes(dm).InternalAddIndex("ByQty", "Qty", true, "", "", {});
  for (int32_t q : {4, 2}) Add(dm, Row{1, "a", q});
  Close(dm);
  // The file captured here carries the change counter from before the next two inserts.
  const std::vector<uint8_t> old_file = ReadWholeFile(store_, "T.idx");
  TFrimDataManager& more = Open();
  for (int32_t q : {3, 1}) Add(more, Row{1, "a", q});
  Close(more);
  // Putting the older file back leaves T.idx with a counter that no longer matches the table.
  WriteWholeFile(store_, "T.idx", old_file);

  std::vector<std::string> announced;
  TTableIndexes::SetDefaultProgress([&](const std::string& table, int percent, bool start, bool finish) {
    announced.push_back(table + " " + std::to_string(percent) + (start ? " start" : "") + (finish ? " finish" : ""));
  });
  TFrimDataManager& again = Open();
  // The stale file is rebuilt without an error but with progress announcements through the default
  // hook. For the two indexes here they run 0 (start), 50, 100, then a closing 100 that finishes.
  EXPECT_EQ(announced, (std::vector<std::string>{"T 0 start", "T 50", "T 100", "T 100 finish"}));
  EXPECT_EQ(Names(Indexes(again)).at(1), "ByQty");
  using Q = std::vector<std::optional<int32_t>>;
  // The rebuilt ByQty covers all four records, including the two the old file did not know.
  EXPECT_EQ(QtysInOrder(again, 1), (Q{1, 2, 3, 4}));
  ExpectConsistent(again);
  Close(again);
}

TEST_F(TableIndexesTest, BodyThatIsNoPermutationIsRebuilt) {
  Create(false);
  TFrimDataManager& dm = Open();
  Indexes(dm).InternalAddIndex("ByQty", "Qty", true, "", "", {});
  for (int32_t q : {4, 2, 3}) Add(dm, Row{1, "a", q});
  Close(dm);
  std::vector<uint8_t> bytes = ReadWholeFile(store_, "T.idx");
  // The last 12 bytes are ByQty's body, the last of the two. Zeroing them names record 0 three
  // times, which is not a permutation.
  const size_t last_body = bytes.size() - 12;
  for (size_t at : {last_body, last_body + 4, last_body + 8}) std::memset(bytes.data() + at, 0, 4);
  WriteWholeFile(store_, "T.idx", bytes);
  TFrimDataManager& again = Open();
  using Q = std::vector<std::optional<int32_t>>;
  EXPECT_EQ(QtysInOrder(again, 1), (Q{2, 3, 4}));
  Close(again);
}

TEST_F(TableIndexesTest, DamagedIndexFileRecreatesTheDefaults) {
  struct Case {
    std::string what;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool auto_indexes;
  };
  // Each damage hits the file header or the first header, except the two cuts. The third field
  // says whether the "@" AutoIndexes come back; the user index "Mine" is lost in every case.
  const std::vector<Case> cases = {
      {"empty", [](std::vector<uint8_t>& b) { b.clear(); }, false},
      {"short header", [](std::vector<uint8_t>& b) { b.resize(10); }, false},
      {"count 0", [](std::vector<uint8_t>& b) { std::memset(b.data() + 4, 0, 4); }, false},
      {"absurd count", [](std::vector<uint8_t>& b) { const int32_t n = 0x7FFFFFFF; std::memcpy(b.data() + 4, &n, 4); },
       true},
      {"empty name", [](std::vector<uint8_t>& b) { b[16] = 0; }, false},
      {"huge field count", [](std::vector<uint8_t>& b) { const int32_t n = 1 << 30; std::memcpy(b.data() + 16 + 256, &n, 4); },
       false},
      {"bad field number",
       [](std::vector<uint8_t>& b) { const int32_t n = 99; std::memcpy(b.data() + 16 + 260, &n, 4); }, false},
      // One "@" header read before the damage is not enough to bring back AutoIndexes, two are.
      {"cut in the second header", [](std::vector<uint8_t>& b) { b.resize(16 + 269 + 100); }, false},
      {"cut in the third header", [](std::vector<uint8_t>& b) { b.resize(16 + 2 * 269 + 100); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case begins from a newly created table: the managers are freed and T.dat is removed so
    // Create makes it again.
    qzFreeAllDataManagers();
    store_.DeleteFile("T.dat");
    Create(true);
    TFrimDataManager& dm = Open();
    Indexes(dm).InternalAddIndex("Mine", "Qty", true, "", "", {});
    for (int32_t q : {4, 2}) Add(dm, Row{1, "a", q});
    Close(dm);
    std::vector<uint8_t> bytes = ReadWholeFile(store_, "T.idx");
    c.damage(bytes);
    WriteWholeFile(store_, "T.idx", bytes);

    TFrimDataManager& again = Open();
    TTableIndexes& indexes = Indexes(again);
    const std::string id_index = "@" + again.Header().AutoIncFieldName;
    const std::vector<std::string> expected =
        c.auto_indexes ? std::vector<std::string>{id_index, "@Num", "@Name", "@@Name", "@Qty"}
                       : std::vector<std::string>{id_index};
    EXPECT_EQ(Names(indexes), expected);
    ExpectConsistent(again);
    Close(again);
    // The defaults are written back, so the new file's count at offset 4 matches the indexes now
    // listed.
    const std::vector<uint8_t> rewritten = ReadWholeFile(store_, "T.idx");
    ASSERT_GE(rewritten.size(), 16u);
    EXPECT_EQ(Int32At(rewritten, 4), static_cast<int32_t>(expected.size()));
  }
}

// --- collation ---------------------------------------------------------------

TEST_F(TableIndexesTest, ChangedCollationResortsEveryIndexWithAStringKey) {
  Create(false);
  TFrimDataManager& dm = Open();
  // ByName is index 1 and ByQty index 2. Names "b", "c" and "a" go to records 0 to 2, and every
  // record has Qty 1.
  Indexes(dm).InternalAddIndex("ByName", "Name", true, "", "", {});
  Indexes(dm).InternalAddIndex("ByQty", "Qty", true, "", "", {});
  for (const char* name : {"b", "c", "a"}) Add(dm, Row{1, name, 1});
  Close(dm);
  const std::vector<uint8_t> col = ReadWholeFile(store_, "T.col");
  EXPECT_EQ(std::string(col.begin(), col.end()), KeyCollationFingerprint());

  // Both bodies reversed (still permutations); only the string one is re-sorted.
  std::vector<uint8_t> bytes = ReadWholeFile(store_, "T.idx");
  // Bodies follow header order, so ByQty's body is the last 12 bytes and ByName's the 12 before
  // them.
  const size_t qty_body = bytes.size() - 12, name_body = bytes.size() - 24;
  const auto body_at = [&](size_t at) {
    return std::vector<int32_t>{Int32At(bytes, at), Int32At(bytes, at + 4), Int32At(bytes, at + 8)};
  };
  ASSERT_EQ(body_at(name_body), (std::vector<int32_t>{2, 0, 1}));
  // Every Qty is 1, so the reversed ByQty body is still in key order. ByName's reversed body is
  // out of order and shows whether a re-sort happened.
  const int32_t name_reversed[] = {1, 0, 2}, qty_reversed[] = {2, 1, 0};
  std::memcpy(bytes.data() + name_body, name_reversed, 12);
  std::memcpy(bytes.data() + qty_body, qty_reversed, 12);
  WriteWholeFile(store_, "T.idx", bytes);

  struct Case {
    std::string what;
    std::function<void()> prepare;
  };
  for (const Case& c : {Case{"same", [] {}}, Case{"other", [&] { WriteWholeFile(store_, "T.col", {'x'}); }},
                        Case{"missing", [&] { store_.DeleteFile("T.col"); }}}) {
    SCOPED_TRACE(c.what);
    // The modified T.idx is written again in each round, since closing the previous table may have
    // rewritten it.
    WriteWholeFile(store_, "T.idx", bytes);
    c.prepare();
    TFrimDataManager& again = Open();
    const std::span<const int32_t> by_name = Indexes(again).Body(1), by_qty = Indexes(again).Body(2);
    const bool resorted = c.what != "same";
    EXPECT_EQ(std::vector<int32_t>(by_name.begin(), by_name.end()),
              resorted ? (std::vector<int32_t>{2, 0, 1}) : (std::vector<int32_t>{1, 0, 2}));
    // ByQty has no string key, so its body stays as loaded whether or not the fingerprint matched.
    EXPECT_EQ(std::vector<int32_t>(by_qty.begin(), by_qty.end()), (std::vector<int32_t>{2, 1, 0}));
    Close(again);
    const std::vector<uint8_t> now = ReadWholeFile(store_, "T.col");
    // After the open, T.col holds the current fingerprint whether it was the same, different or
    // missing.
    EXPECT_EQ(std::string(now.begin(), now.end()), KeyCollationFingerprint());
  }
}

TEST_F(TableIndexesTest, DeletingAndRenamingATableTakeItsCollationFile) {
  Create(false);
  // The manager is taken without connecting a dataset, so renaming and deleting act on the table's
  // files alone.
  TFrimDataManager& dm = qzGetDataManager("T", &stores_);
  dm.RenameTable("U");
  EXPECT_FALSE(store_.FileExists("T.col"));
  EXPECT_TRUE(store_.FileExists("U.col"));
  dm.DeleteTable();
  EXPECT_FALSE(store_.FileExists("U.col"));
  qzReleaseDataManager(dm);
}

}  // namespace
}  // namespace frim
