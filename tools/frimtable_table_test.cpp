// The read-only table commands of `frimtable` (tables, schema, dump) over a
// database made through the data manager, and the text forms they write.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset/field_defs.h"
#include "engine/dataset/index_defs.h"
#include "engine/platform/datetime.h"
#include "engine/storage/fsfs_file_system.h"
#include "engine/storage/storage_test_support.h"
#include "engine/tables/blob_storage.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/data_manager_test_support.h"
#include "engine/tables/field_access.h"
#include "tools/frimtable_commands.h"
#include "tools/frimtable_test_support.h"
#include "tools/frimtable_table_format.h"

namespace frim::tool {
namespace {

using frim::testing::TempDir;
using frim::testing::TTestTableClient;

using testing::Result;

// Runs the tool in this process with the given arguments and standard input; the Result carries
// the exit code and the text written to out and err.
Result Tool(const std::vector<std::string>& args, const std::string& input = "") {
  return testing::RunInProcess(args, input);
}

// A view over the string's own bytes with no copy, valid only while that string lives; Add passes
// values still held in blobs_.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// One record being filled: field values set by name, BLOBs written after Add.
class NewRecord {
 public:
  // bytes_ is declared before access_, so it is built at the table's record size before access_ is
  // set over it; swapping the two field declarations would hand access_ an unbuilt vector.
  // InitRecord is given the header's LastAutoIncValue.
  explicit NewRecord(TFrimDataManager& dm)
      : dm_(dm), bytes_(static_cast<size_t>(dm.RecordSize())), access_(dm.Layout(), bytes_) {
    access_.InitRecord(dm.Header().LastAutoIncValue);
  }
  int Field(const std::string& name) { return dm_.InternalGetFieldNo(name, true); }
  // Clears the field's NULL flag now but keeps the value to be written after Add, because Add
  // supplies the record number that the BLOB is stored under.
  NewRecord& Blob(const std::string& name, std::string_view value) {
    access_.SetNull(Field(name), false);
    blobs_.emplace_back(Field(name), std::string(value));
    return *this;
  }
  void Add() {
    // BLOBs go in only once the record exists, in the order Blob was called.
    const int32_t record_no = dm_.Add(bytes_);
    for (const auto& [field, value] : blobs_) dm_.BlobStorage()->WriteBLOBValue(Bytes(value), field, record_no);
  }
  TFieldAccess& Access() { return access_; }

 private:
  TFrimDataManager& dm_;
  std::vector<uint8_t> bytes_;
  TFieldAccess access_;
  // Field number and a copy of the value for each BLOB set on this record.
  std::vector<std::pair<int, std::string>> blobs_;
};

class FrimtableTableTest : public ::testing::Test {
 protected:
  // The password check time is set to zero before any data manager is used.
  FrimtableTableTest() { TFrimDataManager::SetPasswordCheckTime(0); }
  // Freeing every cached data manager keeps one test's open tables from reaching the next.
  ~FrimtableTableTest() override { qzFreeAllDataManagers(); }

  // Items (hidden record ID, several types, BLOBs), Ledger (visible record
  // ID, BCD, Time) and Secret (encrypted, with a memo); the container is
  // encrypted when box_password is not empty.
  std::string MakeDatabase(const std::string& box_password = "") {
    const std::string path = dir_.File("shop.edb");
    TFSFSPlainFileSystem container(path, true, false, false, dfmLarge, box_password);
    TPlainTableFileStores stores(container);
    MakeItems(stores);
    MakeLedger(stores);
    MakeSecret(stores);
    // Drops the cached data managers so that none is still held when the tool opens the file.
    qzFreeAllDataManagers();
    return path;
  }

  static void Create(TPlainTableFileStores& stores, const std::string& table, const TFieldDefs& defs,
                     TTestTableClient& creator) {
    TFrimDataManager& dm = qzGetDataManager(table, &stores);
    // The table gets no defined indexes here; the schema test still finds a default one on the
    // record ID.
    dm.CreateTable(creator, defs, TIndexDefs(), 1000, false);
    qzReleaseDataManager(dm);
  }

  static TFrimDataManager& Open(TPlainTableFileStores& stores, const std::string& table, TTestTableClient& client) {
    TFrimDataManager& dm = qzGetDataManager(table, &stores);
    // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void and
    // this one returns a reference.
    EXPECT_EQ(dm.ConnectDataset(client), kOpenOk);
    return dm;
  }

  static void MakeItems(TPlainTableFileStores& stores) {
    TFieldDefs defs;
    defs.Add("Name", ftString, 20, true);
    defs.Add("Qty", ftInteger);
    defs.Add("Price", ftFloat);
    defs.Add("Paid", ftBoolean);
    defs.Add("Due", ftDate);
    defs.Add("Stamp", ftDateTime);
    defs.Add("Notes", ftMemo);
    defs.Add("Picture", ftBlob);
    TTestTableClient client;
    Create(stores, "Items", defs, client);
    TFrimDataManager& dm = Open(stores, "Items", client);
    {
      NewRecord r(dm);  // ID 1, deleted below so that record order differs from ID order
      // Field numbers follow the order of defs.Add: 0 Name, 1 Qty, 2 Price, 3 Paid, 4 Due, 5
      // Stamp.
      r.Access().SetString(0, "gone");
      r.Add();
    }
    {
      NewRecord r(dm);
      // A comma and quotes, so the dumps show CSV quoting with doubled quotes and JSON's backslash
      // escapes.
      r.Access().SetString(0, "Widget, \"large\"");
      r.Access().SetInteger(1, 3);
      r.Access().SetFloat(2, 2.5);
      r.Access().SetBoolean(3, true);
      r.Access().SetDateTime(4, EncodeDate(2024, 2, 29));
      r.Access().SetDateTime(5, EncodeDate(2024, 2, 29) + EncodeTime(13, 5, 7, 250));
      r.Blob("Notes", "first line, with a comma\nsecond \"line\"");
      // The explicit length keeps the leading zero byte, which a plain C string would end at; the
      // dump expects these bytes as "AAEC//4=".
      r.Blob("Picture", std::string("\x00\x01\x02\xff\xfe", 5));
      r.Add();
    }
    {
      NewRecord r(dm);  // ID 3: NULLs
      // Only Name, Price and Paid are set. Qty, Due, Stamp, Notes and Picture stay NULL, so the
      // CSV row ends in four empty fields and JSON writes null for them.
      r.Access().SetString(0, "Plain");
      r.Access().SetFloat(2, -0.1);
      r.Access().SetBoolean(3, false);
      r.Add();
    }
    {
      NewRecord r(dm);
      // The literal is split after \x9f because a hex escape would otherwise swallow the following
      // e, itself a hex digit. The tab shows CSV leaving it unquoted and JSON writing \t.
      r.Access().SetString(0, "Gr\xc3\xbc\xc3\x9f" "e\ttab");
      r.Access().SetInteger(1, -2147483647);
      r.Access().SetFloat(2, 1e20);
      // Year 1 checks the four-digit padding in "0001-01-01"; Paid is left NULL on this record.
      r.Access().SetDateTime(4, EncodeDate(1, 1, 1));
      r.Access().SetDateTime(5, EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 59, 0));
      r.Blob("Notes", "caf\xc3\xa9");
      r.Add();
    }
    // Removes the first record, as its comment says, leaving three; the dumps then start at ID 2.
    dm.qzDeleteRecord(-1, 0);
    qzDisconnectDataset(dm, client);
  }

  static void MakeLedger(TPlainTableFileStores& stores) {
    TFieldDefs defs;
    defs.Add("Amount", ftBCD);
    defs.Add("At", ftTime);
    defs.Add("No", ftAutoInc);
    TTestTableClient client;
    // Created as lowercase "ledger" so the schema test can reach it as "LEDGER.dat"; No is the
    // AutoInc column and is never set here.
    Create(stores, "ledger", defs, client);
    TFrimDataManager& dm = Open(stores, "ledger", client);
    // Scaled by 10,000: 123400 dumps as 12.34 at 09:30 and -5000 as -0.5 at 17:30.
    for (const auto& [amount, hour] : {std::pair<int64_t, int>{123400, 9}, {-5000, 17}}) {
      NewRecord r(dm);
      r.Access().SetBcd(0, amount);
      r.Access().SetDateTime(1, EncodeTime(hour, 30, 0, 0));
      r.Add();
    }
    qzDisconnectDataset(dm, client);
  }

  static void MakeSecret(TPlainTableFileStores& stores) {
    TFieldDefs defs;
    defs.Add("Code", ftString, 10);
    defs.Add("Note", ftMemo);
    TTestTableClient creator;
    // "table pw" is the password the later tests feed on standard input.
    creator.encrypted = true;
    creator.password = "table pw";
    Create(stores, "Secret", defs, creator);
    TFrimDataManager& dm = Open(stores, "Secret", creator);
    NewRecord r(dm);
    r.Access().SetString(0, "X-1");
    r.Blob("Note", "hidden");
    r.Add();
    qzDisconnectDataset(dm, creator);
  }

  // Copies a file out of the database, lets edit change it and puts it back.
  void Patch(const std::string& db, const std::string& name, const std::function<void(std::string&)>& edit) {
    const std::string temp = dir_.File("patch.bin");
    // ASSERT here returns only from Patch, so the calling test goes on after a failed get or put.
    ASSERT_EQ(Tool({"get", db, name, temp}).code, 0);
    std::string bytes;
    {
      std::ifstream in(temp, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    edit(bytes);
    {
      // The scope closes the file, flushing it, before put reads it back into the database; the
      // scope above likewise closes the input before the edit.
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_EQ(Tool({"put", db, temp, name}).code, 0);
  }

  frim::testing::QuickPasswordChecks quick_;
  TempDir dir_;
};

TEST_F(FrimtableTableTest, TablesListsEveryTableInNameOrder) {
  const std::string db = MakeDatabase();
  // A stray file called just ".dat" is nobody's table.
  const std::string stray = dir_.File("stray");
  std::ofstream(stray) << "x";
  ASSERT_EQ(Tool({"put", db, stray, ".dat"}).code, 0);
  const Result r = Tool({"tables", db});
  EXPECT_EQ(r.code, 0) << r.err;
  // The order Items, ledger, Secret ignores case; by byte value "Secret" would come before
  // "ledger".
  EXPECT_EQ(r.out,
            "Items records=3 fields=8 blobs=yes encrypted=no\n"
            "ledger records=2 fields=3 blobs=no encrypted=no\n"
            "Secret records=1 fields=2 blobs=yes encrypted=yes\n");
  // check runs over the database with the stray file in it and still reports ok.
  const Result checked = Tool({"check", db, "--password-stdin"}, "table pw\n");
  EXPECT_EQ(checked.out, "ok\n") << checked.err;
}

// The name a table gives its hidden record-ID column is its own; schema
// shows it in the default index line.
std::string HiddenIdName(const std::string& schema) {
  const size_t at = schema.find("index @");
  if (at == std::string::npos) return "";
  // Seven is the length of "index @", so for "index @No fields=No" the name read up to the next
  // space is "No".
  const size_t start = at + 7;
  return schema.substr(start, schema.find(' ', start) - start);
}

TEST_F(FrimtableTableTest, SchemaListsTheFieldsADatasetSees) {
  const std::string db = MakeDatabase();
  Result r = Tool({"schema", db, "Items"});
  EXPECT_EQ(r.code, 0) << r.err;
  // The hidden ID name is taken from the output itself, so only its use in both places of the
  // index line is checked.
  EXPECT_EQ(r.out,
            "Name String size=20 required=yes\n"
            "Qty Integer size=0 required=no\n"
            "Price Float size=0 required=no\n"
            "Paid Boolean size=0 required=no\n"
            "Due Date size=0 required=no\n"
            "Stamp DateTime size=0 required=no\n"
            "Notes Memo size=0 required=no\n"
            "Picture Blob size=0 required=no\n"
            "index @" + HiddenIdName(r.out) + " fields=" + HiddenIdName(r.out) + " options=unique\n");
  // The visible record-ID column comes last; the table name in any case.
  r = Tool({"schema", db, "LEDGER.dat"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Amount BCD size=0 required=no\n"
            "At Time size=0 required=no\n"
            "No AutoInc size=0 required=no\n"
            "index @No fields=No options=unique\n");
  // The headers of an encrypted table need no password.
  r = Tool({"schema", db, "Secret"});
  EXPECT_EQ(r.out, "Code String size=10 required=no\nNote Memo size=0 required=no\nindex @" + HiddenIdName(r.out) +
                       " fields=" + HiddenIdName(r.out) + " options=unique\n");
}

TEST_F(FrimtableTableTest, DumpWritesCsvInRecordIdOrder) {
  const std::string db = MakeDatabase();
  // Rows come in record ID order 2, 3, 4, as ID 1 was deleted; 1e20 prints as 1e+20 and the NULL
  // Picture of the last row is an empty last field.
  Result r = Tool({"dump", db, "Items"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Name,Qty,Price,Paid,Due,Stamp,Notes,Picture\r\n"
            "\"Widget, \"\"large\"\"\",3,2.5,true,2024-02-29,2024-02-29T13:05:07.250,"
            "\"first line, with a comma\nsecond \"\"line\"\"\",AAEC//4=\r\n"
            "Plain,,-0.1,false,,,,\r\n"
            "Gr\xc3\xbc\xc3\x9f" "e\ttab,-2147483647,1e+20,,0001-01-01,1999-12-31T23:59:59,caf\xc3\xa9,\r\n");
  // "--format csv" as two arguments gives the same CSV as no format at all.
  r = Tool({"dump", db, "ledger", "--format", "csv"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Amount,At,No\r\n12.34,09:30:00,1\r\n-0.5,17:30:00,2\r\n");
}

TEST_F(FrimtableTableTest, DumpWritesOneJsonObjectPerLine) {
  const std::string db = MakeDatabase();
  // The "--format=json" form with an equals sign is accepted alongside the two-argument form used
  // for ledger below.
  Result r = Tool({"dump", db, "Items", "--format=json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"Name\":\"Widget, \\\"large\\\"\",\"Qty\":3,\"Price\":2.5,\"Paid\":true,\"Due\":\"2024-02-29\","
            "\"Stamp\":\"2024-02-29T13:05:07.250\",\"Notes\":\"first line, with a comma\\nsecond \\\"line\\\"\","
            "\"Picture\":\"AAEC//4=\"}\n"
            "{\"Name\":\"Plain\",\"Qty\":null,\"Price\":-0.1,\"Paid\":false,\"Due\":null,\"Stamp\":null,"
            "\"Notes\":null,\"Picture\":null}\n"
            "{\"Name\":\"Gr\xc3\xbc\xc3\x9f" "e\\ttab\",\"Qty\":-2147483647,\"Price\":1e+20,\"Paid\":null,"
            "\"Due\":\"0001-01-01\",\"Stamp\":\"1999-12-31T23:59:59\",\"Notes\":\"caf\xc3\xa9\",\"Picture\":null}\n");
  r = Tool({"dump", db, "ledger", "--format", "json"});
  EXPECT_EQ(r.out, "{\"Amount\":12.34,\"At\":\"09:30:00\",\"No\":1}\n{\"Amount\":-0.5,\"At\":\"17:30:00\",\"No\":2}\n");
}

TEST_F(FrimtableTableTest, EncryptedTableTakesItsPasswordFromStandardInput) {
  const std::string db = MakeDatabase();
  // The table password is read as a line from standard input.
  Result r = Tool({"dump", db, "Secret", "--password-stdin"}, "table pw\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Code,Note\r\nX-1,hidden\r\n");
  r = Tool({"dump", db, "Secret", "--password-stdin"}, "wrong\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "frimtable: wrong password for table \"Secret\"\n");
  // A wrong password leaves standard output empty, so no header line is written before the table
  // fails to open.
  EXPECT_EQ(r.out, "");
  r = Tool({"dump", db, "Secret"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "frimtable: table \"Secret\" is encrypted: give its password with --password-stdin\n");
}

TEST_F(FrimtableTableTest, EncryptedContainerPasswordComesFirst) {
  const std::string db = MakeDatabase("box pw");
  EXPECT_EQ(Tool({"tables", db, "--password-stdin"}, "box pw\n").out.substr(0, 6), "Items ");
  // Passwords are taken from standard input in order: the container's first, then the table's.
  const Result r = Tool({"dump", db, "Secret", "--password-stdin", "--format", "json"}, "box pw\ntable pw\n");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"Code\":\"X-1\",\"Note\":\"hidden\"}\n");
  // Given the table password in place of the container's, the tool fails on the container and
  // names the database path.
  EXPECT_EQ(Tool({"tables", db, "--password-stdin"}, "table pw\n").err, "frimtable: wrong password for " + db + "\n");
}

TEST_F(FrimtableTableTest, CheckGoesIntoEveryTable) {
  std::string db = MakeDatabase();
  Result r = Tool({"check", db, "--password-stdin"}, "table pw\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok\n");
  EXPECT_EQ(r.err, "");
  // Without its password the encrypted table is skipped with a note.
  r = Tool({"check", db});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok\n");
  // The skipped table is only a note on err; the exit code stays 0.
  EXPECT_NE(r.err.find("note: table \"Secret\" not checked"), std::string::npos) << r.err;
  r = Tool({"check", db, "--password-stdin"}, "wrong\n");
  EXPECT_EQ(r.code, 1);
  // A wrong table password is a finding on out with exit code 1, not a skip.
  EXPECT_EQ(r.out, "table \"Secret\": does not open: wrong password for table \"Secret\"\n");
  // The container's password comes first.
  qzFreeAllDataManagers();
  // Builds the same path again, now in an encrypted container, after the cached managers were
  // dropped.
  db = MakeDatabase("box pw");
  r = Tool({"check", db, "--password-stdin"}, "box pw\ntable pw\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok\n");
}

TEST_F(FrimtableTableTest, CheckNamesTheRecordAndFieldOfADamagedBlob) {
  const std::string db = MakeDatabase();
  Patch(db, "Items.bdf", [](std::string& bytes) {
    const size_t at = bytes.find("first line, with a comma");
    ASSERT_NE(at, std::string::npos);
    // XOR with 0x20 flips the case of the fourth letter, turning "first" into "firSt", so the
    // stored memo no longer matches what was written.
    bytes[at + 3] ^= 0x20;
  });
  const Result r = Tool({"check", db, "--password-stdin"}, "table pw\n");
  EXPECT_EQ(r.code, 1);
  // Exactly one line of findings, since the damaged memo is the only fault.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  EXPECT_EQ(r.out.rfind("table \"Items\": record 1, field \"Notes\": ", 0), 0u) << r.out;
}

TEST_F(FrimtableTableTest, CheckReportsADamagedIndexBody) {
  const std::string db = MakeDatabase();
  // Items has three records and one index, whose body ends the file.
  Patch(db, "Items.idx", [](std::string& bytes) {
    ASSERT_GE(bytes.size(), 12u);
    // Three records give three 4-byte entries in the last 12 bytes; swapping the first and third
    // entries keeps every record number present but puts them out of key order.
    std::swap_ranges(bytes.end() - 12, bytes.end() - 8, bytes.end() - 4);
  });
  Result r = Tool({"check", db, "--password-stdin"}, "table pw\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.rfind("table \"Items\": index \"", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("out of key order"), std::string::npos) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  // Copying the middle entry over the last makes one record number appear twice and another
  // vanish.
  Patch(db, "Items.idx", [](std::string& bytes) { std::copy(bytes.end() - 8, bytes.end() - 4, bytes.end() - 4); });
  r = Tool({"check", db, "--password-stdin"}, "table pw\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("not a permutation of the record numbers"), std::string::npos) << r.out;
}

TEST_F(FrimtableTableTest, CheckFindsAnEncryptedRecordWhoseCrcTextDoesNotMatch) {
  const std::string db = MakeDatabase();
  // The first record proves the password, so the second one is damaged: it
  // ends T.dat and its first bytes are encrypted data.
  int64_t record_size = 0;
  {
    TFSFSPlainFileSystem container(db, false, false, false, dfmLarge, "");
    TPlainTableFileStores stores(container);
    TTestTableClient client;
    client.password = "table pw";
    TFrimDataManager& dm = Open(stores, "Secret", client);
    NewRecord r(dm);
    r.Access().SetString(0, "X-2");
    r.Add();
    record_size = dm.RecordSize();
    qzDisconnectDataset(dm, client);
  }
  qzFreeAllDataManagers();
  // record_size was read from the data manager while the table was open, so the offset lands
  // exactly on the new record's start.
  Patch(db, "Secret.dat", [&](std::string& bytes) { bytes[bytes.size() - static_cast<size_t>(record_size)] ^= 1; });
  const Result r = Tool({"check", db, "--password-stdin"}, "table pw\n");
  EXPECT_EQ(r.code, 1);
  // Record numbers are zero-based, so record 1 is the second record, the one just damaged.
  EXPECT_EQ(r.out, "table \"Secret\": record 1: its CRC text does not match its content\n");
}

TEST_F(FrimtableTableTest, CheckReportsATableFileOfTheWrongLength) {
  const std::string db = MakeDatabase();
  // Five extra bytes at the end make the file's length disagree with the table; check names the
  // file in its one-line finding.
  Patch(db, "ledger.dat", [](std::string& bytes) { bytes += "extra"; });
  const Result r = Tool({"check", db, "--password-stdin"}, "table pw\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out.rfind("table \"ledger\": ledger.dat holds ", 0), 0u) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

TEST_F(FrimtableTableTest, SchemaAndCheckCoverDefinedIndexes) {
  const std::string path = dir_.File("people.edb");
  {
    TFSFSPlainFileSystem container(path, true, false, false, dfmLarge, "");
    TPlainTableFileStores stores(container);
    TFieldDefs defs;
    defs.Add("Name", ftString, 20);
    defs.Add("Age", ftInteger);
    TIndexDefs indexes;
    // ByName is case-insensitive and not unique; ByAgeName is unique and descending over two
    // fields.
    indexes.Add("ByName", "Name", TIndexOptions{ixCaseInsensitive});
    indexes.Add("ByAgeName", "Age;Name", TIndexOptions{ixDescending, ixUnique});
    TTestTableClient client;
    TFrimDataManager& created = qzGetDataManager("People", &stores);
    created.CreateTable(client, defs, indexes, 1000, false);
    qzReleaseDataManager(created);
    TFrimDataManager& dm = Open(stores, "People", client);
    // bob and Alice share age 30 but differ in name, so the unique (Age, Name) index holds no
    // duplicate and check reports ok.
    for (const auto& [name, age] : {std::pair<const char*, int>{"bob", 30}, {"Alice", 30}, {"carol", 7}, {"Dave", 99}}) {
      NewRecord r(dm);
      r.Access().SetString(0, name);
      r.Access().SetInteger(1, age);
      r.Add();
    }
    qzDisconnectDataset(dm, client);
  }
  qzFreeAllDataManagers();
  Result r = Tool({"schema", path, "People"});
  EXPECT_EQ(r.code, 0) << r.err;
  const size_t first_index = r.out.find("index ");
  ASSERT_NE(first_index, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nindex ByName fields=Name case-insensitive=Name options=case-insensitive\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nindex ByAgeName fields=Age;Name descending=Age;Name options=unique,descending\n"),
            std::string::npos) << r.out;
  r = Tool({"check", path});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "ok\n");
}

// A unique index stored with two records of one key (the data manager adds
// and changes records without the dataset's key check, as a damaged or
// foreign writer could).
TEST_F(FrimtableTableTest, CheckReportsDuplicateKeysInUniqueIndexes) {
  const std::string path = dir_.File("codes.edb");
  auto build = [&](bool duplicate_code) {
    TFSFSPlainFileSystem container(path, true, false, false, dfmLarge, "");
    TPlainTableFileStores stores(container);
    TFieldDefs defs;
    defs.Add("Code", ftString, 10);
    defs.Add("Kind", ftInteger);
    TIndexDefs indexes;
    indexes.Add("ByCode", "Code", TIndexOptions{ixUnique});
    indexes.Add("ByKind", "Kind", TIndexOptions{});
    indexes.Add("ByKindCode", "Kind;Code", TIndexOptions{ixPrimary});
    TTestTableClient client;
    TFrimDataManager& created = qzGetDataManager("Codes", &stores);
    created.CreateTable(client, defs, indexes, 1000, false);
    qzReleaseDataManager(created);
    TFrimDataManager& dm = Open(stores, "Codes", client);
    // IDs 1 to 5; record 2 and 3 both have a NULL code.
    const std::pair<const char*, int> rows[] = {{"A", 1}, {"B", 1}, {nullptr, 2}, {nullptr, 3}, {"C", 3}};
    for (const auto& [code, kind] : rows) {
      NewRecord r(dm);
      if (code) r.Access().SetString(0, code);
      r.Access().SetInteger(1, kind);
      r.Add();
    }
    if (duplicate_code) {
      std::vector<uint8_t> record(static_cast<size_t>(dm.RecordSize()));
      // ReadRecord(1) is the second record, ID 2 with code "B". Setting it to "A" gives records 0
      // and 1 the same code and, as both are of kind 1, the same (Kind, Code) key.
      dm.ReadRecord(1, record);
      TFieldAccess(dm.Layout(), record).SetString(0, "A");
      dm.ModifyRecord(1, record);
    }
    qzDisconnectDataset(dm, client);
    // Freeing the managers inside build leaves nothing held when the tool opens the file.
    qzFreeAllDataManagers();
  };

  // Equal kinds in the index that is not unique are no fault; two NULL codes
  // in the unique one are, as a post would refuse the second.
  build(false);
  Result r = Tool({"check", path});
  EXPECT_EQ(r.code, 1);
  // Record numbers are zero-based positions, and IDs run one above them here because nothing was
  // deleted.
  EXPECT_EQ(r.out, "table \"Codes\": index \"ByCode\": duplicate key in records 2, 3 (record IDs 3, 4)\n");

  // The file is removed so the second build starts with no earlier tables in it.
  std::filesystem::remove(path);
  build(true);
  r = Tool({"check", path});
  EXPECT_EQ(r.code, 1);
  // ByKindCode is marked primary, not unique, yet its duplicate is reported like the one in
  // ByCode, while the repeated kinds in ByKind are not.
  EXPECT_EQ(r.out,
            "table \"Codes\": index \"ByCode\": duplicate key in records 2, 3 (record IDs 3, 4)\n"
            "table \"Codes\": index \"ByCode\": duplicate key in records 0, 1 (record IDs 1, 2)\n"
            "table \"Codes\": index \"ByKindCode\": duplicate key in records 0, 1 (record IDs 1, 2)\n");

  // A body out of key order is sorted afresh, so its duplicates still meet.
  Patch(path, "Codes.idx", [](std::string& bytes) {
    // ByKindCode is the last body: 0 1 2 3 4 by (kind, code); move record 1 to the end.
    ASSERT_GE(bytes.size(), 20u);
    // Five 4-byte entries fill the last 20 bytes; rotating the second entry (record 1) to the end
    // gives the order 0 2 3 4 1.
    std::rotate(bytes.end() - 16, bytes.end() - 12, bytes.end());
  });
  r = Tool({"check", path});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("index \"ByKindCode\": out of key order"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("index \"ByKindCode\": duplicate key in records 0, 1 (record IDs 1, 2)\n"), std::string::npos)
      << r.out;
}

// A table name only ever names a table file in the container's root.
TEST_F(FrimtableTableTest, TableNamesCannotReachOtherFiles) {
  const std::string db = MakeDatabase();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string error;
  } cases[] = {
      {{"schema", db, "../Items"}, 1, "invalid table name \"../Items\""},
      {{"schema", db, "x/Items"}, 1, "invalid table name"},
      {{"dump", db, "x\\Items"}, 1, "invalid table name"},
      {{"dump", db, "*"}, 1, "invalid table name"},
      {{"dump", db, "It?ms"}, 1, "invalid table name"},
      {{"dump", db, ""}, 1, "invalid table name"},
      {{"dump", db, "Items.idx"}, 1, "invalid table name"},
      {{"dump", db, std::string("It\nems")}, 1, "invalid table name"},
      {{"dump", db, "Nothing"}, 1, "no table \"Nothing\" in " + db},
      {{"dump", db, "Items", "--format", "xml"}, 2, "unknown format \"xml\""},
      {{"dump", db}, 2, "usage: frimtable dump"},
      {{"tables", dir_.File("none.edb")}, 1, "no such file"},
  };
  // Each bad call must fail with one line on err and nothing on out; usage and format errors exit
  // 2, name and lookup errors exit 1.
  for (const Case& c : cases) {
    const Result r = Tool(c.args, "");
    // The last argument identifies the failing case in the message.
    EXPECT_EQ(r.code, c.code) << c.args.back() << " " << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(FrimtableTableFormat, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},           {"", ""},
      {"a,b", "\"a,b\""},           {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"cr\r", "\"cr\r\""},         {"lf\n", "\"lf\n\""},
      {" spaced ", " spaced "},     {"tab\t", "tab\t"},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(CsvField(text), quoted) << text;
  // The leading NullCell gives an empty first field, so the row starts with a comma.
  EXPECT_EQ(CsvRow(std::vector<Cell>{NullCell(), TextCell("a,b"), NumberCell("1")}), ",\"a,b\",1\r\n");
}

TEST(FrimtableTableFormat, JsonStringsAreEscaped) {
  // The last cases trace Utf8SequenceLength. A cut three-byte sequence gives one U+FFFD per byte.
  // In ED A0 80, A0 exceeds the second-byte cap of ED, so all three bytes are replaced. C0 is no
  // lead byte.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {std::string("nul\0!", 5), "\"nul\\u0000!\""},
      {"\xc3\xa9\xe2\x98\x83\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x98\x83\xf0\x9f\x98\x80\""},
      {"bad\xff", "\"bad\\ufffd\""},
      {"cut\xe2\x98", "\"cut\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate is not UTF-8
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},              // nor is an overlong form
      {"\x7f", "\"\x7f\""},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json) << json;
  // JsonLine pairs names with cells in order; null and true go bare and text is quoted.
  EXPECT_EQ(JsonLine({"a", "b", "c"}, {NullCell(), BooleanCell(true), TextCell("x")}),
            "{\"a\":null,\"b\":true,\"c\":\"x\"}\n");
}

TEST(FrimtableTableFormat, NumbersDatesAndBytes) {
  const std::pair<double, std::string> floats[] = {
      {0, "0"}, {2.5, "2.5"}, {-0.1, "-0.1"}, {1e20, "1e+20"}, {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& [value, text] : floats) {
    EXPECT_EQ(FloatCell(value).text, text);
    EXPECT_EQ(FloatCell(value).kind, CellKind::kNumber);
  }
  EXPECT_EQ(FloatCell(std::numeric_limits<double>::infinity()).kind, CellKind::kText);
  // INT64_MIN checks the unsigned magnitude path: 9223372036854775808 splits into 922337203685477
  // and 5808.
  const std::pair<int64_t, std::string> scaled[] = {{0, "0"},         {123400, "12.34"}, {-5000, "-0.5"},
                                                    {1, "0.0001"},    {-10000, "-1"},    {INT64_MIN, "-922337203685477.5808"}};
  for (const auto& [value, text] : scaled) EXPECT_EQ(ScaledCell(value).text, text);
  EXPECT_EQ(DateCell(EncodeDate(9999, 12, 31)).text, "9999-12-31");
  EXPECT_EQ(TimeCell(EncodeTime(0, 0, 0, 5)).text, "00:00:00.005");
  // A negative date-time value; the test pins both its date and its time of day.
  EXPECT_EQ(DateTimeCell(-1.25).text, "1899-12-29T06:00:00");
  // Base64 padding: one byte gives two '=' signs, two bytes give one and three bytes none; FB FF
  // gives the '+' and '/' digits.
  const std::pair<std::string, std::string> bytes[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\xfb\xff", 2), "+/8="}};
  for (const auto& [raw, base64] : bytes) EXPECT_EQ(BinaryCell(Bytes(raw)).text, base64) << base64;
}

}  // namespace
}  // namespace frim::tool
