// The data manager over real stores: creating, opening, closing, deleting
// and renaming tables, their header rules and damage checks, old formats,
// encryption, and adding and deleting records.

#include "engine/tables/data_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "engine/dataset/field_defs.h"
#include "engine/dataset/index_defs.h"
#include "engine/platform/hooks.h"
#include "engine/platform/test_message.h"
#include "engine/platform/test_temp_dir.h"
#include "engine/storage/fsfs_file_system.h"
#include "engine/storage/memory_file_system.h"
#include "engine/tables/blob_storage.h"
#include "engine/tables/data_manager_test_support.h"
#include "engine/tables/table_indexes.h"

namespace frim {
namespace {

using testing::MakeRecord;
using testing::ReadWholeFile;
using testing::RecordIdOf;
using testing::TTestTableClient;
using testing::ValueOf;
using testing::WriteWholeFile;

using frim::testing::MessageOf;

// Copies four bytes starting at `at` into an int32_t in host byte order. The memcpy avoids a
// misaligned read at an arbitrary offset. `at + 4` must not pass `bytes.size()`.
int32_t ReadInt32(const std::vector<uint8_t>& bytes, size_t at) {
  int32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Each test gets a fresh in-memory store named "tables" and table stores over it. Managers live in
// a process-wide registry, so the destructor frees them all; without that, a manager opened in one
// test could still be listed in the next.
class DataManagerTest : public ::testing::Test {
 protected:
  // The password-check floor is process-wide. Setting it to 0 keeps tests that connect to
  // encrypted tables from waiting the 256 ms minimum on each check.
  DataManagerTest() { TFrimDataManager::SetPasswordCheckTime(0); }
  ~DataManagerTest() override { qzFreeAllDataManagers(); }

  // Num Largeint, Name String(20), plus what extra adds.
  static TFieldDefs Fields(TFieldType extra = ftUnknown) {
    // Extra is added without a size, so only types that take none are passed here (ftMemo, ftBlob,
    // ftGraphic in these tests).
    TFieldDefs defs;
    defs.Add("Num", ftLargeint);
    defs.Add("Name", ftString, 20);
    if (extra != ftUnknown) defs.Add("Extra", extra);
    return defs;
  }

  void Create(const std::string& table, const TFieldDefs& defs, TTestTableClient& creator) {
    // CreateTable leaves the files closed. Releasing the manager afterwards frees it, since no
    // dataset is connected, so the next Open starts from the files.
    TFrimDataManager& dm = qzGetDataManager(table, &stores_);
    // Cache size 1000 and no automatic indexes; the table therefore keeps only its record-ID
    // index.
    dm.CreateTable(creator, defs, TIndexDefs(), 1000, false);
    qzReleaseDataManager(dm);
  }
  void Create(const std::string& table, const TFieldDefs& defs) {
    TTestTableClient creator;
    Create(table, defs, creator);
  }

  TFrimDataManager& Open(const std::string& table, TTestTableClient& client) {
    TFrimDataManager& dm = qzGetDataManager(table, &stores_);
    // A failed open still leaves the manager listed here. Tests that expect failure use TryOpen
    // instead.
    const int result = dm.ConnectDataset(client);
    EXPECT_EQ(result, kOpenOk);
    return dm;
  }

  // Returns the ConnectDataset code. On failure the manager is released so no registry entry is
  // left behind; on success the caller must disconnect. A throwing open skips the release.
  int TryOpen(const std::string& table, TTestTableClient& client) {
    TFrimDataManager& dm = qzGetDataManager(table, &stores_);
    const int result = dm.ConnectDataset(client);
    if (result != kOpenOk) qzReleaseDataManager(dm);
    return result;
  }

  // Disconnecting the last dataset also frees the manager and closes the table, which is what
  // writes pending records to the files.
  void Close(TFrimDataManager& dm, TTestTableClient& client) { qzDisconnectDataset(dm, client); }

  void AddRecords(TFrimDataManager& dm, int count) {
    for (int i = 0; i < count; ++i) {
      // IDs continue from LastAutoIncValue, not from the record count. A new table gives 1, 2, 3,
      // and after deleting all three records the next one gets 4. The stored value is 100 + id.
      const int32_t id = dm.Header().LastAutoIncValue + 1;
      dm.Add(MakeRecord(dm, id, 100 + id));
    }
  }

  std::vector<int32_t> Ids(TFrimDataManager& dm) {
    // Reads every record in record-number order, so the result shows where a delete moved records,
    // not just which IDs remain.
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(static_cast<size_t>(dm.RecordSize()));
    for (int32_t n = 0; n < dm.RecordCount(); ++n) {
      dm.ReadRecord(n, record);
      ids.push_back(RecordIdOf(dm, record));
    }
    return ids;
  }

  int64_t ExactDatSize(int fields, int records, int record_size) {
    // A 284-byte table header, 267 bytes per field header, then the records, with nothing after
    // them. Field headers leave out the record-ID column, so Fields() counts as 2. For two fields
    // and two records of size r: 284 + 534 + 2r = 818 + 2r.
    return 284 + 267 * fields + static_cast<int64_t>(records) * record_size;
  }

  // store_ is declared before stores_, which holds a reference to it, so the store is built first
  // and destroyed last.
  TMemoryPlainFileSystem store_{"tables"};
  TPlainTableFileStores stores_{store_};
};

// --- record-ID column ------------------------------------------------------

TEST_F(DataManagerTest, TableWithoutAutoIncHasAHiddenRecordIdColumn) {
  // With no ftAutoInc field, CreateTable gives the header a generated record-ID name ("id" plus
  // one to five digits) and marks it hidden.
  Create("Customers", Fields());
  TTestTableClient client;
  TFrimDataManager& dm = Open("Customers", client);
  EXPECT_TRUE(std::regex_match(dm.Header().AutoIncFieldName, std::regex("id[0-9]{1,5}")))
      << dm.Header().AutoIncFieldName;
  EXPECT_EQ(dm.Header().RecordIdVisibility, kRecordIdHidden);
  TFieldDefs defs;
  // The hidden record-ID column is left out of what a dataset sees, so only the two user fields
  // come back.
  dm.GetFieldDefs(defs);
  ASSERT_EQ(defs.Count(), 2);
  EXPECT_EQ(defs[0].Name(), "Num");
  EXPECT_EQ(defs[1].Name(), "Name");
  EXPECT_EQ(defs[1].Size(), 20);
  // The record-ID column is found by name but reported as -1 rather than a field position.
  EXPECT_EQ(dm.InternalGetFieldNo(dm.Header().AutoIncFieldName, false), -1);
  Close(dm, client);
}

// The first ftAutoInc becomes the visible record ID and leaves the field headers. The second is
// stored as a plain ftInteger, so two field headers remain.
TEST_F(DataManagerTest, FirstAutoIncIsTheVisibleRecordIdAndFurtherOnesAreIntegers) {
  TFieldDefs defs;
  defs.Add("Num", ftLargeint);
  defs.Add("RecNo", ftAutoInc);
  defs.Add("Other", ftAutoInc);
  Create("T", defs);
  TTestTableClient client;
  TFrimDataManager& dm = Open("T", client);
  EXPECT_EQ(dm.Header().AutoIncFieldName, "RecNo");
  EXPECT_EQ(dm.Header().RecordIdVisibility, kRecordIdVisible);
  ASSERT_EQ(dm.FieldHeaders().size(), 2u);
  EXPECT_EQ(dm.FieldHeaders()[1].Type, ftInteger);
  TFieldDefs shown;
  // A dataset sees three fields, with the record ID listed last as ftAutoInc even though it was
  // defined second.
  dm.GetFieldDefs(shown);
  ASSERT_EQ(shown.Count(), 3);
  EXPECT_EQ(shown[2].Name(), "RecNo");
  EXPECT_EQ(shown[2].DataType(), ftAutoInc);
  Close(dm, client);
}

TEST_F(DataManagerTest, InternalGetFieldNo) {
  Create("T", Fields());
  TTestTableClient client;
  TFrimDataManager& dm = Open("T", client);
  // Field lookup ignores letter case: "NAME" finds field 1 and "num" finds field 0.
  EXPECT_EQ(dm.InternalGetFieldNo("NAME", false), 1);
  EXPECT_EQ(dm.InternalGetFieldNo("num", true), 0);
  // -2 means not found. With raise set, the same miss throws instead.
  EXPECT_EQ(dm.InternalGetFieldNo("nope", false), -2);
  EXPECT_EQ(MessageOf([&] { dm.InternalGetFieldNo("nope", true); }),
            "Error in TFrimDataManager.InternalGetFieldNo - field \"nope\" not found!");
  Close(dm, client);
}

// --- files of a table ------------------------------------------------------

TEST_F(DataManagerTest, BlobFilesOnlyWithBlobFieldsAndTheirAbsenceIsNoFault) {
  // A table without BLOB fields gets only T.dat and T.idx; T.bif and T.bdf appear only when a BLOB
  // field is defined.
  Create("Plain", Fields());
  EXPECT_TRUE(store_.FileExists("Plain.dat"));
  EXPECT_TRUE(store_.FileExists("Plain.idx"));
  EXPECT_FALSE(store_.FileExists("Plain.bif"));
  EXPECT_FALSE(store_.FileExists("Plain.bdf"));

  Create("Notes", Fields(ftMemo));
  EXPECT_TRUE(store_.FileExists("Notes.bif"));
  EXPECT_TRUE(store_.FileExists("Notes.bdf"));

  TFrimDataManager& plain = qzGetDataManager("Plain", &stores_);
  // Rename and delete of the plain table succeed even though it has no BLOB files to move or
  // remove.
  plain.RenameTable("Renamed");
  EXPECT_TRUE(store_.FileExists("Renamed.dat"));
  EXPECT_TRUE(store_.FileExists("Renamed.idx"));
  EXPECT_FALSE(store_.FileExists("Plain.dat"));
  plain.DeleteTable();
  EXPECT_FALSE(store_.FileExists("Renamed.dat"));
  EXPECT_FALSE(store_.FileExists("Renamed.idx"));

  TFrimDataManager& notes = qzGetDataManager("Notes", &stores_);
  notes.DeleteTable();
  // After both tables are deleted, the store has no file left open.
  EXPECT_EQ(store_.OpenFileCount(), 0);
}

// A name that differs only in case still renames every file, including both BLOB files, and the
// table opens under its new name.
TEST_F(DataManagerTest, RenameToTheSameNameInOtherCaseRenamesEveryFile) {
  Create("Cust", Fields(ftBlob));
  TFrimDataManager& dm = qzGetDataManager("Cust", &stores_);
  dm.RenameTable("CUST");
  EXPECT_EQ(dm.TableName(), "CUST");
  std::vector<std::string> names;
  for (const char* ext : {".dat", ".idx", ".bif", ".bdf"}) store_.ListFiles(ext, names);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"CUST.bdf", "CUST.bif", "CUST.dat", "CUST.idx"}));
  TTestTableClient client;
  EXPECT_EQ(dm.ConnectDataset(client), kOpenOk);
  Close(dm, client);
}

TEST_F(DataManagerTest, RenameOverAnotherTableReplacesItsFiles) {
  Create("A", Fields());
  // B is created with a memo field, so it has BLOB files that A lacks.
  Create("B", Fields(ftMemo));
  TFrimDataManager& a = qzGetDataManager("A", &stores_);
  // A's T.dat and T.idx replace B's; B.bif and B.bdf stay because nothing was renamed over them.
  a.RenameTable("B");
  EXPECT_FALSE(store_.FileExists("A.dat"));
  EXPECT_TRUE(store_.FileExists("B.dat"));
  // B's BLOB files are left: A had none to rename over them.
  EXPECT_TRUE(store_.FileExists("B.bif"));
}

TEST_F(DataManagerTest, ExtensionIsCutFromTheTableName) {
  // The registry strips the extension before storing the name and matches names regardless of
  // case, so "Invoices.dat" and "INVOICES" reach the same manager.
  TFrimDataManager& a = qzGetDataManager("Invoices.dat", &stores_);
  EXPECT_EQ(a.TableName(), "Invoices");
  EXPECT_EQ(&qzGetDataManager("INVOICES", &stores_), &a);
  // Only the last dot and what follows it go: "a.b.c" becomes "a.b", and a name without a dot is
  // unchanged.
  EXPECT_EQ(StripTableExtension("a.b.c"), "a.b");
  EXPECT_EQ(StripTableExtension("plain"), "plain");
}

// Managers are keyed by table name (any case) and database, so "T" in two databases gives two
// managers and a count of 2.
TEST_F(DataManagerTest, RegistrySharesOneManagerPerTableAndDatabase) {
  TMemoryPlainFileSystem other_store("other");
  TPlainTableFileStores other(other_store);
  TFrimDataManager& a = qzGetDataManager("T", &stores_);
  EXPECT_EQ(&qzGetDataManager("t", &stores_), &a);
  EXPECT_NE(&qzGetDataManager("T", &other), &a);
  EXPECT_EQ(qzDataManagerCount(), 2);
  EXPECT_EQ(MessageOf([] { qzGetDataManager("T", nullptr); }), "qzGetDataManager - nil pointer to DatabaseManager.");

  Create("T", Fields());
  TTestTableClient one, two;
  TFrimDataManager& dm = Open("T", one);
  EXPECT_EQ(&Open("T", two), &dm);
  EXPECT_EQ(dm.DatasetCount(), 2);
  Close(dm, one);
  // The manager stays listed while any dataset is still connected.
  EXPECT_EQ(qzDataManagerCount(), 2);  // two still has it
  Close(dm, two);
  EXPECT_EQ(qzDataManagerCount(), 1);  // the other database's
}

// --- create rules ----------------------------------------------------------

TEST_F(DataManagerTest, CreateTableRefusesBadNamesAndSizes) {
  // Must match the produced message character for character, spelling included.
  const std::string invalid_tail =
      ". Make sure that the name doen't contain a period (.),bracket ([]) leading or trailing space, or "
      "non-printable character such as a carriage return";
  struct Case {
    std::string field;
    TFieldType type;
    int size;
    std::string index;
    std::string expected;
  };
  // 254 characters, one over the 253-character limit that both field and index names share.
  const std::string long_name(254, 'f');
  const Case cases[] = {
      {long_name, ftInteger, 0, "",
       "Field name must have <= 253 chars. Please shorten field name \"" + long_name + "\""},
      {"a.b", ftInteger, 0, "", "Invalid field name \"a.b\"" + invalid_tail},
      {" a", ftInteger, 0, "", "Invalid field name \" a\"" + invalid_tail},
      {"a\r", ftInteger, 0, "", "Invalid field name \"a\r\"" + invalid_tail},
      {"ok", ftInteger, 0, "x]", "Invalid index name \"x]\"" + invalid_tail},
      // An index name holds no separator or control character anywhere; a field name may.
      {"a/b\tc", ftInteger, 0, "x/y", "Invalid index name \"x/y\"" + invalid_tail},
      {"ok", ftInteger, 0, "x\\y", "Invalid index name \"x\\y\"" + invalid_tail},
      {"ok", ftInteger, 0, "x\ty", "Invalid index name \"x\ty\"" + invalid_tail},
      {"ok", ftInteger, 0, std::string(254, 'i'),
       "Index name must have <= 253 chars. Please shorten index name \"" + std::string(254, 'i') + "\""},
      {"ok", ftString, 0, "", "Error in TFrimDataManager.CreateTable - illegal string size !"},
      {"ok", ftBytes, -1, "", "Error in TFrimDataManager.CreateTable - illegal ftBytes size !"},
      {"ok", ftWideString, 0, "", "Error in TFrimDataManager.CreateTable - illegal wide string size !"},
      {"ok", ftVarBytes, 5, "", "Error in TFrimDataManager.CreateTable - Unsupported DB type!"},
  };
  // Each case defines a single field. An index on field "ok" is added only when the case names
  // one.
  for (const Case& c : cases) {
    TFieldDefs defs;
    defs.Add(c.field, c.type, c.size);
    TIndexDefs indexes;
    if (!c.index.empty()) indexes.Add(c.index, "ok");
    TTestTableClient creator;
    // The same "Bad" manager serves every case; it stays usable because each refused CreateTable
    // leaves it without files.
    TFrimDataManager& dm = qzGetDataManager("Bad", &stores_);
    EXPECT_EQ(MessageOf([&] { dm.CreateTable(creator, defs, indexes, 1000, false); }), c.expected) << c.field;
    // Every refusal comes before any file is written, so no Bad.dat is left behind.
    EXPECT_FALSE(store_.FileExists("Bad.dat")) << c.field;
  }
}

TEST_F(DataManagerTest, TableNamesThatCannotNameItsFilesAreRefusedAndLeaveNoFile) {
  const std::string tail =
      "\". Make sure that the name doen't contain a period (.),bracket ([]) leading or trailing space, or "
      "non-printable character such as a carriage return";
  Create("Kept", Fields());
  TFrimDataManager& kept = qzGetDataManager("Kept", &stores_);
  // Covers empty and all-blank names, lone dots, both slash kinds, "..", control characters (tab,
  // DEL, 0x01) and path climbs.
  for (const std::string& name : std::vector<std::string>{"", "   ", ".", "a/b", "a\\b", "a..b", "..", "x\ty",
                                                          "x\x7F", "\x01", "../evil", "..\\evil"}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    // CheckTableName and RenameTable both quote the full name given.
    EXPECT_EQ(MessageOf([&] { CheckTableName(name); }), "Invalid table name \"" + name + tail);
    EXPECT_EQ(MessageOf([&] { kept.RenameTable(name); }), "Invalid table name \"" + name + tail);
    // The manager knows its table without the extension, and is refused on that.
    const std::string stripped = StripTableExtension(name);
    TTestTableClient creator;
    TFrimDataManager& dm = qzGetDataManager(name, &stores_);
    EXPECT_EQ(MessageOf([&] { dm.CreateTable(creator, Fields(), TIndexDefs(), 1000, false); }),
              "Invalid table name \"" + stripped + tail);
    // No dataset is connected, so release frees the manager made for the refused name.
    qzReleaseDataManager(dm);
  }
  // "a..dat" would be read back as table "a.".
  EXPECT_EQ(MessageOf([] { CheckTableName("a."); }), "Invalid table name \"a." + tail);
  // A message stops at a NUL, but the name is refused all the same.
  EXPECT_EQ(MessageOf([] { CheckTableName(std::string("x\0y", 3)); }), "Invalid table name \"x");
  // What a rename keeps after the extension goes must be a name too.
  EXPECT_EQ(MessageOf([&] { kept.RenameTable("..dat"); }), "Invalid table name \"..dat" + tail);
  // " .d" strips to " ", which is all blanks, so the rename is refused and the message quotes the
  // blank.
  EXPECT_EQ(MessageOf([&] { kept.RenameTable(" .d"); }), "Invalid table name \" " + tail);
  std::vector<std::string> files;
  for (const char* ext : {"", ".dat", ".idx", ".col", ".bif", ".bdf"}) store_.ListFiles(ext, files);
  std::sort(files.begin(), files.end());
  // Only Kept's own three files remain, .col among them. None of the refused names created,
  // renamed or removed a file.
  EXPECT_EQ(files, (std::vector<std::string>{"Kept.col", "Kept.dat", "Kept.idx"}));
  // Names with blanks, dots and any other characters inside are files like any other.
  for (const char* name : {"Kept 2", "a.b.dat", " lead", "caf\xC3\xA9", "[x]"}) {
    // These are accepted: inner blanks, dots before the extension, a leading blank, non-ASCII
    // UTF-8 bytes and brackets.
    EXPECT_NO_THROW(CheckTableName(name)) << name;
  }
  // The ".dat" is cut from the new name, so the data file becomes that name plus ".dat".
  kept.RenameTable("caf\xC3\xA9.dat");
  EXPECT_TRUE(store_.FileExists("caf\xC3\xA9.dat"));
}

// An empty index name is refused before any length or character rule is applied.
TEST_F(DataManagerTest, CreateTableRefusesAnEmptyIndexName) {
  TIndexDefs indexes;
  indexes.Add("", "Num");
  TTestTableClient creator;
  TFrimDataManager& dm = qzGetDataManager("T", &stores_);
  EXPECT_EQ(MessageOf([&] { dm.CreateTable(creator, Fields(), indexes, 1000, false); }),
            "Index name cannot be not blank. Please set non-blank index name.");
}

TEST_F(DataManagerTest, FieldsThatOverflowARecordAreRefusedNamingTheTable) {
  TFieldDefs defs;
  // 40000 + 30000 bytes of strings cannot make one record. CreateTable refuses this before
  // writing, and the message names both the table and its data file.
  defs.Add("A", ftString, 40000);
  defs.Add("B", ftString, 30000);
  TTestTableClient creator;
  TFrimDataManager& dm = qzGetDataManager("Huge", &stores_);
  const std::string message = MessageOf([&] { dm.CreateTable(creator, defs, TIndexDefs(), 1000, false); });
  EXPECT_NE(message.find("\"Huge\""), std::string::npos) << message;
  EXPECT_NE(message.find("\"Huge.dat\""), std::string::npos) << message;
  EXPECT_FALSE(store_.FileExists("Huge.dat"));
}

// --- opening ---------------------------------------------------------------

TEST_F(DataManagerTest, MissingTableIs255) {
  TTestTableClient client;
  // A table whose files do not exist returns kOpenNoTable (255) rather than throwing.
  EXPECT_EQ(TryOpen("Nothing", client), kOpenNoTable);
}

TEST_F(DataManagerTest, StoreModesOfConnectedDatasets) {
  Create("T", Fields());
  TTestTableClient normal, memory;
  memory.in_memory = true;
  // The first dataset fixes the store mode, here normal.
  TFrimDataManager& dm = Open("T", normal);
  EXPECT_EQ(dm.FileStoreMode(), TFileStoreMode::kNormal);
  // Mixing an in-memory dataset with a normal one throws instead of returning a code.
  EXPECT_EQ(MessageOf([&] { dm.ConnectDataset(memory); }),
            "TFrimDataManager.ConnectDataset - Cannot open dataset in both InMemory and other modes.");
  TTestTableClient temporary;
  temporary.temporary = true;
  EXPECT_EQ(MessageOf([&] { dm.ConnectDataset(temporary); }),
            "TFrimDataManager.ConnectDataset - Cannot open dataset in both Temporary and other modes.");
  // Refused datasets are never registered, so only the first one counts.
  EXPECT_EQ(dm.DatasetCount(), 1);
  Close(dm, normal);
}

TEST_F(DataManagerTest, DetectFileStoreModeWithNoDatasets) {
  TFrimDataManager& dm = qzGetDataManager("T", &stores_);
  // DetectFileStoreMode works from the connected datasets, so with none it throws.
  EXPECT_EQ(MessageOf([&] { dm.DetectFileStoreMode(); }),
            "TFrimDataManager.DetectFileStoreMode - there is no datasets, datasetList.count = 0");
}

TEST_F(DataManagerTest, InMemoryTableIsCopiedInAndSavedBack) {
  TMemoryPlainFileSystem memory_store("memory");
  // The second store receives copies of tables opened in-memory; the files themselves stay in
  // store_.
  TPlainTableFileStores stores(store_, &memory_store);
  TTestTableClient creator;
  TFrimDataManager& maker = qzGetDataManager("T", &stores);
  maker.CreateTable(creator, Fields(), TIndexDefs(), 1000, false);
  qzReleaseDataManager(maker);

  TTestTableClient client;
  client.in_memory = true;
  TFrimDataManager& dm = qzGetDataManager("T", &stores);
  // Connecting an in-memory dataset copies T.dat into memory_store and sets the mode to kInMemory.
  ASSERT_EQ(dm.ConnectDataset(client), kOpenOk);
  EXPECT_EQ(dm.FileStoreMode(), TFileStoreMode::kInMemory);
  EXPECT_TRUE(memory_store.FileExists("T.dat"));
  AddRecords(dm, 3);
  // SaveTable writes the in-memory copy back to the file store. The normal reader below therefore
  // finds IDs 1 to 3 there.
  dm.SaveTable();
  qzDisconnectDataset(dm, client);

  TTestTableClient reader;
  TFrimDataManager& back = qzGetDataManager("T", &stores);
  ASSERT_EQ(back.ConnectDataset(reader), kOpenOk);
  EXPECT_EQ(back.FileStoreMode(), TFileStoreMode::kNormal);
  EXPECT_EQ(Ids(back), (std::vector<int32_t>{1, 2, 3}));
  qzDisconnectDataset(back, reader);
}

TEST_F(DataManagerTest, LongDatIsCutBackAtOpen) {
  Create("T", Fields());
  TTestTableClient client;
  TFrimDataManager& dm = Open("T", client);
  AddRecords(dm, 2);
  const int record_size = dm.RecordSize();
  Close(dm, client);
  std::vector<uint8_t> dat = ReadWholeFile(store_, "T.dat");
  ASSERT_EQ(static_cast<int64_t>(dat.size()), ExactDatSize(2, 2, record_size));
  // Appends 100 bytes of 0xAB after the last record; no header count covers them.
  dat.resize(dat.size() + 100, 0xAB);
  WriteWholeFile(store_, "T.dat", dat);

  TFrimDataManager& again = Open("T", client);
  // Opening cuts T.dat back to exactly the header plus two records, and both records read back
  // intact.
  EXPECT_EQ(again.DataFile()->GetSize(), ExactDatSize(2, 2, record_size));
  EXPECT_EQ(Ids(again), (std::vector<int32_t>{1, 2}));
  Close(again, client);
}

TEST_F(DataManagerTest, DamagedHeadersAreRefusedNamingTableAndFile) {
  Create("T", Fields());
  TTestTableClient client;
  TFrimDataManager& dm = Open("T", client);
  AddRecords(dm, 3);
  Close(dm, client);
  const std::vector<uint8_t> good = ReadWholeFile(store_, "T.dat");

  struct Case {
    const char* what;
    // Offsets are into T.dat. 260 holds the field count, 264 the record count, and field headers
    // start at 284.
    size_t offset;  // where to put value; SIZE_MAX: cut the file by value bytes
    int32_t value;
  };
  const Case cases[] = {
      {"field count that would allocate gigabytes", 260, 0x7FFFFFFF},
      {"negative field count", 260, -1},
      {"negative record count", 264, -5},
      {"record count beyond the file", 264, 1000000},
      {"a field of unknown type", 284 + 256, 0x77},
      {"a field size that does not fit its type", 284 + 259, 9},
      {"a short T.dat", SIZE_MAX, 1},
  };
  // Each case starts from the good file. The 284 + 256 case writes one byte; the others write a
  // 4-byte int or cut the file short.
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    if (c.offset == SIZE_MAX) {
      bad.resize(bad.size() - static_cast<size_t>(c.value));
    } else if (c.offset == 284 + 256) {
      bad[c.offset] = static_cast<uint8_t>(c.value);
    } else {
      std::memcpy(bad.data() + c.offset, &c.value, 4);
    }
    WriteWholeFile(store_, "T.dat", bad);
    TTestTableClient opener;
    // A damaged file makes the open throw rather than return a code, so TryOpen's release is
    // skipped.
    const std::string message = MessageOf([&] { TryOpen("T", opener); });
    EXPECT_NE(message.find("\"T.dat\""), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find("table \"T\""), std::string::npos) << c.what << ": " << message;
    // Frees the manager the throwing open left listed, so the next case reads its file afresh.
    qzFreeAllDataManagers();
  }
  // The refused opens changed nothing.
  WriteWholeFile(store_, "T.dat", good);
  // Restoring the good bytes opens normally, showing that the refused opens wrote nothing to the
  // file.
  TFrimDataManager& again = Open("T", client);
  EXPECT_EQ(Ids(again), (std::vector<int32_t>{1, 2, 3}));
  Close(again, client);
}

TEST_F(DataManagerTest, NewerTableVersionIsRefused) {
  Create("T", Fields());
  std::vector<uint8_t> dat = ReadWholeFile(store_, "T.dat");
  const double newer = 5.0;
  // 268 holds the table version as a double. 5.0 is newer than the engine's 4.50, so the open is
  // refused with both versions printed to two decimals.
  std::memcpy(dat.data() + 268, &newer, 8);
  WriteWholeFile(store_, "T.dat", dat);
  TTestTableClient client;
  EXPECT_EQ(MessageOf([&] { TryOpen("T", client); }),
            "Error in TFrimDataManager.OpenTable - Invalid db engine version in file T.dat (version = 5.00, "
            "internalCurrentVersion = 4.50) !");
}

// An old-layout table file: 56-byte header with the given version at 40, two
// 32-byte field headers (Num Largeint, Name String(20)) and records with IDs 1..count.
std::vector<uint8_t> OldTableFile(double version_at_40, int count, int null_flag_bytes) {
  std::vector<uint8_t> file(56 + 2 * 32, 0);
  const int32_t last = count;
  std::memcpy(file.data(), &last, 4);
  file[4] = 2;
  file[5] = 'i';
  file[6] = 'd';
  const int32_t fields = 2;
  std::memcpy(file.data() + 28, &fields, 4);
  std::memcpy(file.data() + 32, &count, 4);
  std::memcpy(file.data() + 40, &version_at_40, 8);
  file[48] = 252;
  // Each old field header is a length byte, the name, the type at +21 and the size at +24.
  auto field = [&](size_t at, const char* name, uint8_t type, int32_t size) {
    file[at] = static_cast<uint8_t>(std::strlen(name));
    std::memcpy(file.data() + at + 1, name, std::strlen(name));
    file[at + 21] = type;
    std::memcpy(file.data() + at + 24, &size, 4);
  };
  field(56, "Num", 25, 8);
  field(88, "Name", 1, 21);
  const int data = 29;
  // The record size is 29 data bytes plus the larger of null_flag_bytes + 17 and 32. With 1 or 8
  // flag bytes that is max(18, 32) or max(25, 32), both 32, so both give 61 bytes. The ID sits at
  // 29.
  const int record_size = data + std::max(null_flag_bytes + 17, 32);
  for (int32_t id = 1; id <= count; ++id) {
    std::vector<uint8_t> record(static_cast<size_t>(record_size), 0);
    // Records hold 1000 + id at 0 and "old" at 8, so record 2 (ID 3) reads back 1003.
    const int64_t value = 1000 + id;
    std::memcpy(record.data(), &value, 8);
    std::memcpy(record.data() + 8, "old", 3);
    std::memcpy(record.data() + data, &id, 4);
    file.insert(file.end(), record.begin(), record.end());
  }
  return file;
}

TEST_F(DataManagerTest, VersionOneAtFortyIsReadAs21InTheOldLayoutAndConverted) {
  WriteWholeFile(store_, "Old.dat", OldTableFile(1.0, 3, 1));
  TTestTableClient client;
  // Opening converts the table. The field headers come through unchanged and the version becomes
  // 4.5.
  TFrimDataManager& dm = Open("Old", client);
  ASSERT_EQ(dm.FieldHeaders().size(), 2u);
  EXPECT_EQ(dm.FieldHeaders()[0].Name, "Num");
  EXPECT_EQ(dm.FieldHeaders()[1].Name, "Name");
  EXPECT_EQ(dm.FieldHeaders()[1].Size, 21);
  EXPECT_EQ(dm.Layout().NullFlagBytes(), 1);  // 2.1, not below 1.24
  EXPECT_EQ(dm.Header().Version, 4.5);        // brought up to date
  EXPECT_EQ(Ids(dm), (std::vector<int32_t>{1, 2, 3}));
  std::vector<uint8_t> record(static_cast<size_t>(dm.RecordSize()));
  dm.ReadRecord(2, record);
  EXPECT_EQ(ValueOf(dm, record), 1003);
  const int record_size = dm.RecordSize();
  Close(dm, client);

  // The file is rewritten in the current layout: its length is exact, the version 4.5 sits at 268
  // and the record count 3 at 264.
  const std::vector<uint8_t> dat = ReadWholeFile(store_, "Old.dat");
  EXPECT_EQ(static_cast<int64_t>(dat.size()), ExactDatSize(2, 3, record_size));
  double version;
  std::memcpy(&version, dat.data() + 268, 8);
  EXPECT_EQ(version, 4.5);
  EXPECT_EQ(ReadInt32(dat, 264), 3);
}

TEST_F(DataManagerTest, TablesBelow124KeepEightNullFlagBytesUntilConverted) {
  // A version below 1.24 stores 8 null-flag bytes. After the open converts the table, the layout
  // uses 1, and the IDs survive the change.
  WriteWholeFile(store_, "Old.dat", OldTableFile(1.2, 2, 8));
  TTestTableClient client;
  TFrimDataManager& dm = Open("Old", client);
  EXPECT_EQ(dm.Layout().NullFlagBytes(), 1);
  EXPECT_EQ(Ids(dm), (std::vector<int32_t>{1, 2}));
  Close(dm, client);
}

TEST_F(DataManagerTest, OldTableOpenedReadOnlyCannotBeConverted) {
  WriteWholeFile(store_, "Old.dat", OldTableFile(1.0, 1, 1));
  WriteWholeFile(store_, "Old.idx", {});
  TTestTableClient client;
  client.read_only = true;
  // A read-only dataset cannot rewrite the file, so an old table open throws instead of
  // converting.
  EXPECT_EQ(MessageOf([&] { TryOpen("Old", client); }),
            "Error in TFrimDataManager.ConvertToCurrentTable - table is in ReadOnly mode!");
}

// --- encryption ------------------------------------------------------------

TEST_F(DataManagerTest, EncryptedTableNeedsItsPassword) {
  TTestTableClient creator;
  creator.encrypted = true;
  creator.password = "secret";
  Create("Enc", Fields(), creator);

  struct Case {
    std::string password;
    int expected;
  };
  // Without records any non-empty password opens it.
  for (const Case& c : {Case{"", kOpenWrongPassword}, Case{"other", kOpenOk}, Case{"secret", kOpenOk}}) {
    TTestTableClient client;
    client.password = c.password;
    TFrimDataManager& dm = qzGetDataManager("Enc", &stores_);
    EXPECT_EQ(dm.ConnectDataset(client), c.expected) << c.password;
    // Successful opens are disconnected; failed ones are released, so no manager is left listed
    // between cases.
    if (c.expected == kOpenOk) qzDisconnectDataset(dm, client); else qzReleaseDataManager(dm);
  }

  TTestTableClient writer;
  writer.password = "secret";
  TFrimDataManager& dm = Open("Enc", writer);
  // After one record exists, only "secret" opens the table; empty and wrong passwords both give
  // 253.
  dm.Add(MakeRecord(dm, 1, 0x1122334455667788));
  const int data_size = dm.Layout().DataSize();
  const int crc_offset = dm.Layout().CrcOffset();
  const int64_t header_length = dm.HeaderLength();
  Close(dm, writer);

  for (const Case& c : {Case{"", kOpenWrongPassword}, Case{"other", kOpenWrongPassword}, Case{"secret", kOpenOk}}) {
    TTestTableClient client;
    client.password = c.password;
    EXPECT_EQ(TryOpen("Enc", client), c.expected) << c.password;
    if (c.expected == kOpenOk) {
      TFrimDataManager& open = qzGetDataManager("Enc", &stores_);
      std::vector<uint8_t> record(static_cast<size_t>(open.RecordSize()));
      // Records come back decrypted, so the value matches what Add was given.
      open.ReadRecord(0, record);
      EXPECT_EQ(ValueOf(open, record), 0x1122334455667788);
      qzDisconnectDataset(open, client);
    }
  }

  // On file the data part is enciphered and the CRC slot holds 8 characters of Base64.
  const std::vector<uint8_t> dat = ReadWholeFile(store_, "Enc.dat");
  const uint8_t* record = dat.data() + header_length;
  int64_t stored;
  std::memcpy(&stored, record, 8);
  EXPECT_NE(stored, 0x1122334455667788);
  // The length byte is 8 and '=' sits at +8, the layout of Base64 text in a length-prefixed slot.
  EXPECT_EQ(record[crc_offset], 8);
  EXPECT_EQ(record[crc_offset + 8], '=');
  (void)data_size;
}

// Datasets of one open table must share a password. "PW" differs from "pw" only in case and is
// still refused by an exception; the count stays 1.
TEST_F(DataManagerTest, SecondDatasetWithAnotherPasswordIsRefused) {
  TTestTableClient creator;
  creator.encrypted = true;
  creator.password = "pw";
  Create("Enc", Fields(), creator);
  TTestTableClient first;
  first.password = "pw";
  TFrimDataManager& dm = Open("Enc", first);
  TTestTableClient second;
  second.password = "PW";
  EXPECT_EQ(MessageOf([&] { dm.ConnectDataset(second); }),
            "TFrimDataManager.ConnectDataset - Inavlid password for table \"Enc\"");
  EXPECT_EQ(dm.DatasetCount(), 1);
  Close(dm, first);
}

TEST_F(DataManagerTest, TamperedEncryptedRecordFailsItsCrc) {
  TTestTableClient creator;
  creator.encrypted = true;
  creator.password = "pw";
  Create("Enc", Fields(), creator);
  TTestTableClient client;
  client.password = "pw";
  TFrimDataManager& dm = Open("Enc", client);
  std::vector<uint8_t> record = MakeRecord(dm, 1, 42);
  // Encrypting and then decrypting a copy gives the plain value back, so the cipher round trip
  // itself works.
  dm.ChangeBufferEncryption(record.data(), true);
  std::vector<uint8_t> copy = record;
  dm.ChangeBufferEncryption(copy.data(), false);
  EXPECT_EQ(ValueOf(dm, copy), 42);
  // Flips one bit inside the encrypted data part, so decryption fails its CRC check and throws.
  record[3] ^= 0x10;
  EXPECT_EQ(MessageOf([&] { dm.ChangeBufferEncryption(record.data(), false); }),
            "Error in TFrimDataManager.ChangeBufferEncryption - crc error, decoding");
  EXPECT_EQ(MessageOf([&] { dm.ChangeBufferEncryption(nullptr, true); }),
            "Error in TFrimDataManager.ChangeBufferEncryption - buffer 0 pointer.");
  Close(dm, client);
}

// --- records -----------------------------------------------------------------

TEST_F(DataManagerTest, DeletingTheFirstOfThreeMovesTheLastIntoItsPlace) {
  Create("T", Fields());
  TTestTableClient client;
  TFrimDataManager& dm = Open("T", client);
  AddRecords(dm, 3);
  // Record 0 (ID 1) goes and the last record (ID 3) moves into slot 0. That leaves IDs {3, 2} and
  // a count of 2.
  dm.qzDeleteRecord(-1, 0);
  EXPECT_EQ(dm.RecordCount(), 2);
  EXPECT_EQ(Ids(dm), (std::vector<int32_t>{3, 2}));
  // The record-ID index: ID 2 (record 1) before ID 3 (record 0).
  auto& indexes = dynamic_cast<TTableIndexes&>(dm.Indexes());
  // Index 0 is the record-ID index. It lists record numbers in ID order: ID 2 is record 1 and ID 3
  // is record 0, giving {1, 0}.
  const std::span<const int32_t> by_id = indexes.Body(0);
  EXPECT_EQ(std::vector<int32_t>(by_id.begin(), by_id.end()), (std::vector<int32_t>{1, 0}));
  // Only 0 to 1 are valid record numbers here, so 5 throws and names the number.
  EXPECT_EQ(MessageOf([&] { dm.qzDeleteRecord(-1, 5); }),
            "TFrimDataManager.qzDeleteRecord - invalid record Number, recPos = 5");
  const int record_size = dm.RecordSize();
  Close(dm, client);

  // Closing shrinks T.dat to exactly two records; no freed slot is left on file.
  EXPECT_EQ(static_cast<int64_t>(ReadWholeFile(store_, "T.dat").size()), ExactDatSize(2, 2, record_size));
  TFrimDataManager& again = Open("T", client);
  EXPECT_EQ(Ids(again), (std::vector<int32_t>{3, 2}));
  // The highest ID stays taken.
  EXPECT_EQ(again.Header().LastAutoIncValue, 3);
  Close(again, client);
}

TEST_F(DataManagerTest, DeletingTheLastRecordAndAllRecords) {
  Create("T", Fields());
  TTestTableClient client;
  TFrimDataManager& dm = Open("T", client);
  AddRecords(dm, 3);
  // Deleting the last record moves nothing, so the order stays {1, 2}.
  dm.qzDeleteRecord(-1, 2);
  EXPECT_EQ(Ids(dm), (std::vector<int32_t>{1, 2}));
  dm.qzDeleteRecord(-1, 0);
  dm.qzDeleteRecord(-1, 0);
  EXPECT_EQ(dm.RecordCount(), 0);
  // With no records left, the next ID is still 4, because IDs follow LastAutoIncValue.
  AddRecords(dm, 1);
  EXPECT_EQ(Ids(dm), (std::vector<int32_t>{4}));
  Close(dm, client);
  TFrimDataManager& again = Open("T", client);
  EXPECT_EQ(Ids(again), (std::vector<int32_t>{4}));
  Close(again, client);
}

TEST_F(DataManagerTest, ChangeCounterAndModifiedRecords) {
  Create("T", Fields());
  TTestTableClient client;
  TFrimDataManager& dm = Open("T", client);
  AddRecords(dm, 2);
  std::vector<uint8_t> record = MakeRecord(dm, 2, 777);
  // Keeps record 1's ID 2 and changes its value to 777.
  dm.ModifyRecord(1, record);
  dm.qzDeleteRecord(-1, 0);
  // Each add, modify and delete moves the change counter by one: 2 + 1 + 1 = 4.
  EXPECT_EQ(dm.Header().ChangeCounter, 4);
  Close(dm, client);
  TFrimDataManager& again = Open("T", client);
  std::vector<uint8_t> read(static_cast<size_t>(again.RecordSize()));
  // Deleting record 0 moved the last record, the modified ID 2, into slot 0, so record 0 now reads
  // 777.
  again.ReadRecord(0, read);
  EXPECT_EQ(ValueOf(again, read), 777);
  EXPECT_EQ(again.Header().ChangeCounter, 4);
  Close(again, client);
}

// --- round trips in both store kinds ----------------------------------------

void RoundTrip(TTableFileStores& stores, TAbstractPlainFileSystem& store) {
  TTestTableClient creator;
  TFrimDataManager& maker = qzGetDataManager("Items", &stores);
  TFieldDefs defs;
  defs.Add("Num", ftLargeint);
  defs.Add("Descr", ftString, 30);
  defs.Add("Notes", ftMemo);
  maker.CreateTable(creator, defs, TIndexDefs(), 1000, false);
  qzReleaseDataManager(maker);

  TTestTableClient client;
  TFrimDataManager& dm = qzGetDataManager("Items", &stores);
  ASSERT_EQ(dm.ConnectDataset(client), kOpenOk);
  EXPECT_TRUE(dm.HasBLOBFields());
  // Values are id × 3, so ID 1500 holds 4500.
  for (int32_t id = 1; id <= 1500; ++id) dm.Add(MakeRecord(dm, id, id * 3));
  // Deleting record 10 (ID 11) moves the last record, ID 1500, into slot 10.
  dm.qzDeleteRecord(-1, 10);
  // After the flush, T.dat holds exactly the header and 1499 records.
  dm.FlushBuffers();
  const int64_t exact = dm.HeaderLength() + static_cast<int64_t>(1499) * dm.RecordSize();
  EXPECT_EQ(dm.DataFile()->GetSize(), exact);
  qzDisconnectDataset(dm, client);
  EXPECT_TRUE(store.FileExists("Items.bdf"));

  TFrimDataManager& again = qzGetDataManager("Items", &stores);
  ASSERT_EQ(again.ConnectDataset(client), kOpenOk);
  ASSERT_EQ(again.RecordCount(), 1499);
  std::vector<uint8_t> record(static_cast<size_t>(again.RecordSize()));
  again.ReadRecord(10, record);
  // The moved record keeps both its ID and its value in its new slot.
  EXPECT_EQ(RecordIdOf(again, record), 1500);
  EXPECT_EQ(ValueOf(again, record), 4500);
  again.ReadRecord(1498, record);
  EXPECT_EQ(RecordIdOf(again, record), 1499);
  // LastAutoIncValue stays 1500 even though the record count fell to 1499.
  EXPECT_EQ(again.Header().LastAutoIncValue, 1500);
  qzDisconnectDataset(again, client);
}

TEST_F(DataManagerTest, RoundTripInAMemoryStore) { RoundTrip(stores_, store_); }

TEST_F(DataManagerTest, RoundTripInAContainerStore) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string path = dir.File("Brellum.edb");
  {
    TFSFSPlainFileSystem container(path, true, false, false, dfmLarge, "");
    TPlainTableFileStores stores(container);
    // The managers are freed inside the block, before the container closes, so none keeps its
    // files open.
    RoundTrip(stores, container);
    qzFreeAllDataManagers();
  }
  // And once more after the container itself was closed and reopened.
  TFSFSPlainFileSystem container(path, false, false, false, dfmLarge, "");
  TPlainTableFileStores stores(container);
  TTestTableClient client;
  TFrimDataManager& dm = qzGetDataManager("Items", &stores);
  ASSERT_EQ(dm.ConnectDataset(client), kOpenOk);
  EXPECT_EQ(dm.RecordCount(), 1499);
  qzDisconnectDataset(dm, client);
}

TEST_F(DataManagerTest, DeleteTableRemovesEveryFile) {
  Create("T", Fields(ftGraphic));
  TFrimDataManager& dm = qzGetDataManager("T", &stores_);
  dm.DeleteTable();
  for (const char* name : {"T.dat", "T.idx", "T.bif", "T.bdf"}) EXPECT_FALSE(store_.FileExists(name)) << name;
  // Deleting what is not there is no fault.
  dm.DeleteTable();
}

}  // namespace
}  // namespace frim

namespace frim {
namespace {

TEST_F(DataManagerTest, BlobValuesFollowTheirRecords) {
  TTestTableClient creator;
  creator.encrypted = true;
  creator.password = "pw";
  // Encrypted and with a memo field, so the BLOB values go through the default BLOB storage with
  // the table's password.
  Create("Notes", Fields(ftMemo), creator);
  TTestTableClient client;
  client.password = "pw";
  TFrimDataManager& dm = Open("Notes", client);
  ASSERT_NE(dm.BlobStorage(), nullptr);
  AddRecords(dm, 3);
  const int32_t memo = dm.InternalGetFieldNo("Extra", true);
  for (int32_t n = 0; n < 3; ++n) {
    const std::string text = "note of record " + std::to_string(n + 1) + std::string(600, 'x');
    // Writes one memo value per record. Each value starts with its record's ID and is padded with
    // 600 'x' characters.
    dm.BlobStorage()->WriteBLOBValue(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), memo, n);
  }
  // The last record's BLOB value moves with it into slot 0, so slot 0 then holds "note of record
  // 3".
  dm.qzDeleteRecord(-1, 0);
  Close(dm, client);

  TFrimDataManager& again = Open("Notes", client);
  EXPECT_EQ(Ids(again), (std::vector<int32_t>{3, 2}));
  EXPECT_EQ(again.BlobStorage()->RecordCount(), 2);
  const std::vector<uint8_t> first = again.BlobStorage()->ReadBLOBValue(memo, 0);
  // "note of record 3" is exactly 16 characters, so the first 16 bytes identify the record.
  EXPECT_EQ(std::string(first.begin(), first.begin() + 16), "note of record 3");
  const std::vector<uint8_t> second = again.BlobStorage()->ReadBLOBValue(memo, 1);
  EXPECT_EQ(std::string(second.begin(), second.begin() + 16), "note of record 2");
  Close(again, client);
}

// Records what the data manager tells its BLOB component.
class RecordingBLOBs : public TTableBLOBMaintenance {
 public:
  // claimed_ is a copy taken when the factory runs. Changing the test's `claimed` afterwards
  // affects only components made later.
  explicit RecordingBLOBs(std::vector<std::string>& log, int32_t claimed) : log_(log), claimed_(claimed) {}
  void CreateEmpty(int32_t count) override { log_.push_back("create " + std::to_string(count)); }
  void Load() override { log_.push_back("load"); }
  int32_t BlockSize() const override { return 1024; }
  // The count that open compares with the table's records. The calls below keep it in step the way
  // a real component would.
  int32_t RecordCount() const override { return claimed_; }
  void RemoveRecordsFrom(int32_t n) override {
    log_.push_back("remove from " + std::to_string(n));
    claimed_ = n;
  }
  void RecordAdded(int32_t n) override {
    log_.push_back("add " + std::to_string(n));
    ++claimed_;
  }
  void RecordDeleted(int32_t n, int32_t last) override {
    log_.push_back("delete " + std::to_string(n) + " " + std::to_string(last));
    --claimed_;
  }
  void Save() override { log_.push_back("save"); }
  void Free() override { log_.push_back("free"); }
  void RewriteAllValues() override { log_.push_back("rewrite"); }

 private:
  std::vector<std::string>& log_;
  int32_t claimed_;
};

TEST_F(DataManagerTest, BlobComponentIsToldOfEveryChangeAndABehindCountIsMended) {
  std::vector<std::string> log;
  int32_t claimed = 0;
  // The lambda captures `log` and `claimed` by reference, so each component logs into this test's
  // vector.
  TFrimDataManager::SetBLOBFactory([&](TFrimDataManager&) { return std::make_unique<RecordingBLOBs>(log, claimed); });
  TFieldDefs defs = Fields(ftBlob);
  // Adds a second BLOB field, ftGraphic, next to the ftBlob Extra.
  defs.Add("More", ftGraphic);
  Create("T", defs);
  TTestTableClient client;
  TFrimDataManager& dm = Open("T", client);
  EXPECT_EQ(dm.BLOBBlockSize(), 1024);
  AddRecords(dm, 2);
  dm.qzDeleteRecord(-1, 0);
  Close(dm, client);
  // CreateTable makes a component and frees it. Open then loads one, each add and delete reports
  // record numbers ("delete 0 1": record 0 removed, record 1 was last), and close saves and frees.
  EXPECT_EQ(log, (std::vector<std::string>{"create 2", "free", "load", "add 0", "add 1", "delete 0 1", "save",
                                           "free"}));

  // A BLOB file that claims other records than the table: mended at open.
  log.clear();
  // The next component claims 7 records against the table's 1. Open mends this by removing from 1
  // and saving at once.
  claimed = 7;
  TFrimDataManager& again = Open("T", client);
  EXPECT_EQ(log, (std::vector<std::string>{"load", "remove from 1", "save"}));
  Close(again, client);
  // Clears the process-wide factory so later tests get the default BLOB storage.
  TFrimDataManager::SetBLOBFactory(nullptr);
}

}  // namespace
}  // namespace frim

namespace frim {
namespace {

// Reads the record count straight from T.dat at 264, bypassing the manager's in-memory header, to
// see what was actually written.
int32_t RecordCountOnFile(TFrimDataManager& dm) {
  int32_t count = -1;
  dm.DataFile()->Seek(264, 0);
  dm.DataFile()->ReadBuffer(&count, 4);
  return count;
}

TEST_F(DataManagerTest, AutoFlushWaitsForTheEndOfAPostThenWritesWhatIsDue) {
  Create("T", Fields());
  TTestTableClient client;
  TFrimDataManager& dm = Open("T", client);
  dm.SetAutoFlush(false);
  // With auto-flush off, 10000 adds write no count to the file yet.
  AddRecords(dm, 10000);  // the log's entry limit
  EXPECT_EQ(RecordCountOnFile(dm), 0);
  // Turning auto-flush back on runs the flush check once, which writes all 10000 records and the
  // count.
  dm.SetAutoFlush(true);
  EXPECT_EQ(RecordCountOnFile(dm), 10000);
  EXPECT_EQ(dm.DataFile()->GetSize(), dm.HeaderLength() + int64_t{10000} * dm.RecordSize());
  Close(dm, client);
}

TEST_F(DataManagerTest, AWritableDatasetMakesATableOpenedReadOnlyWritable) {
  Create("T", Fields());
  TTestTableClient reader, writer;
  reader.read_only = true;
  TFrimDataManager& dm = Open("T", reader);
  // With only a read-only dataset connected, the table is open read-only.
  EXPECT_TRUE(dm.ReadOnly());
  // Connecting a writable dataset makes the shared table writable, so the add below is allowed and
  // kept.
  Open("T", writer);
  EXPECT_FALSE(dm.ReadOnly());
  AddRecords(dm, 1);
  Close(dm, reader);
  Close(dm, writer);
  TFrimDataManager& again = Open("T", reader);
  EXPECT_EQ(again.RecordCount(), 1);
  Close(again, reader);
}

TEST_F(DataManagerTest, TemporaryTablesLiveInTheTemporaryStore) {
  TMemoryPlainFileSystem temporary_store("temporary");
  // The third store holds tables made by temporary datasets; the second, in-memory, store is left
  // null.
  TPlainTableFileStores stores(store_, nullptr, &temporary_store);
  TTestTableClient result;
  result.temporary = true;
  TFrimDataManager& dm = qzGetDataManager("Result", &stores);
  dm.CreateTable(result, Fields(), TIndexDefs(), 1000, false);
  // The temporary creator's files go only to the temporary store.
  EXPECT_TRUE(temporary_store.FileExists("Result.dat"));
  EXPECT_FALSE(store_.FileExists("Result.dat"));
  ASSERT_EQ(dm.ConnectDataset(result), kOpenOk);
  EXPECT_EQ(dm.FileStoreMode(), TFileStoreMode::kTemporary);
  TTestTableClient plain;
  // The plain dataset's connect result is not checked. The error tested is the one
  // DetectFileStoreMode raises when the store mode is worked out.
  dm.ConnectDataset(plain);
  EXPECT_EQ(MessageOf([&] { dm.DetectFileStoreMode(); }),
            "TFrimDataManager.DetectFileStoreMode - more then one dataset was opened in temporary mode!");
  // Disconnects directly, so the manager stays listed until the temporary dataset's
  // qzDisconnectDataset.
  dm.DisconnectDataset(plain);
  qzDisconnectDataset(dm, result);
}

TEST_F(DataManagerTest, AFailedFlushAtCloseIsShownAndTheTableStillCloses) {
  std::vector<std::string> log;
  int32_t claimed = 0;
  TFrimDataManager::SetBLOBFactory([&](TFrimDataManager&) { return std::make_unique<RecordingBLOBs>(log, claimed); });
  std::vector<std::string> shown;
  // Collects shown messages instead of displaying them; the hook is cleared again before the
  // checks.
  SetShowMessageHook([&](const std::string& message) { shown.push_back(message); });
  Create("T", Fields(ftBlob));
  TTestTableClient client;
  TFrimDataManager& dm = Open("T", client);
  // A record the BLOB component never hears of.
  const std::vector<uint8_t> record = MakeRecord(dm, 1, 1);
  // Only managers made later are affected; the open table keeps its RecordingBLOBs.
  TFrimDataManager::SetBLOBFactory(nullptr);
  claimed = 0;
  dm.Add(record);
  // Undoes the add the component was told of, so at close it claims no records against the table's
  // one.
  dm.BLOBs()->RemoveRecordsFrom(0);
  Close(dm, client);
  SetShowMessageHook(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "TFrimDataManager.CloseTable - Cannot flush changes. Probably the table is opened by other "
                       "application."}));
  // Even after the failed flush, the table closes and its manager is freed.
  EXPECT_EQ(qzDataManagerCount(), 0);
}

}  // namespace
}  // namespace frim
