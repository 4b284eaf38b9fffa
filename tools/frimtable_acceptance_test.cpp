// A table of 100,000 records made through the data manager, read back by
// the engine and by the built `frimtable` program: check, dump, and a byte
// of one BLOB value flipped inside the container.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "engine/dataset/field_defs.h"
#include "engine/dataset/index_defs.h"
#include "engine/storage/abstract_file.h"
#include "engine/storage/fsfs_file_system.h"
#include "engine/storage/storage_test_support.h"
#include "engine/tables/blob_storage.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/data_manager_test_support.h"
#include "engine/tables/field_access.h"
#include "engine/tables/table_indexes.h"

namespace frim::tool {
namespace {

using frim::testing::TempDir;
using frim::testing::TTestTableClient;

// One hundred thousand records pushes the writer past the point where the default cache falls back
// to single-record pages (see the note in Fill).
constexpr int32_t kRecords = 100000;

// 7919 shares no factor with 100000, so ids 1 to 100000 map to distinct names, as the unique
// ByName index needs: id 1 gives "item 7919", id 2 "item 15838", id 100000 "item 0". Name order
// therefore differs from insertion order.
std::string NameOf(int32_t id) { return "item " + std::to_string(id * 7919 % kRecords); }
int32_t QtyOf(int32_t id) { return id % 97; }
// The padding varies the memo length with the id: id 5 gives "memo of record 5 xxxxx".
std::string MemoOf(int32_t id) { return "memo of record " + std::to_string(id) + " " + std::string(id % 300, 'x'); }
// Every fifth record has a memo; the others leave Notes null.
bool HasMemo(int32_t id) { return id % 5 == 0; }

// What one run of the program left behind: the exit code, then its whole standard output and
// standard error.
struct Shell {
  int code;
  std::string out;
  std::string err;
};

// The built program, run from the shell.
Shell RunTool(const std::string& arguments, const TempDir& dir) {
  // The program path and both output files are wrapped in single quotes, but the arguments are
  // pasted in unchanged, so callers quote any paths inside them.
  const std::string out = dir.File("out.txt"), err = dir.File("err.txt");
  const std::string line = std::string("'") + FRIMTABLE_TOOL + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(line.c_str());
  auto slurp = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // -1 stands for a run that did not end with an exit, such as one killed by a signal.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

class FrimtableAcceptanceTest : public ::testing::Test {
 protected:
  // Frees every data manager a failed assertion may have left registered, so none outlives the
  // test.
  ~FrimtableAcceptanceTest() override { qzFreeAllDataManagers(); }

  void Fill() {
    TFSFSPlainFileSystem container(path_, true, false, false, dfmLarge, "");
    TPlainTableFileStores stores(container);
    TFieldDefs defs;
    defs.Add("Name", ftString, 24, true);
    defs.Add("Qty", ftInteger);
    defs.Add("Price", ftFloat);
    defs.Add("Notes", ftMemo);
    TIndexDefs indexes;
    indexes.Add("ByName", "Name", TIndexOptions{ixUnique});
    indexes.Add("ByQtyPrice", "Qty;Price", TIndexOptions{ixDescending});
    // The writer's cache holds the whole table. With the default one the cache
    // falls back to single-record pages past about 16,700 records, and every
    // key comparison of an insert then reads its record from the container:
    // ten times the time. Everything after the fill reads with the default.
    struct WholeTableCache : TTestTableClient {
      int32_t CacheSize() const override { return kRecords; }
    } client;
    // The table is created through one manager and released; rows are then added through a fresh
    // manager that is connected with the large-cache client.
    TFrimDataManager& created = qzGetDataManager("Goods", &stores);
    created.CreateTable(client, defs, indexes, 1000, false);
    qzReleaseDataManager(created);

    TFrimDataManager& dm = qzGetDataManager("Goods", &stores);
    ASSERT_EQ(dm.ConnectDataset(client), kOpenOk);
    // The field number of Notes, used both to mark the field non-null and to address its BLOB.
    const int notes = dm.InternalGetFieldNo("Notes", true);
    std::vector<uint8_t> record(static_cast<size_t>(dm.RecordSize()));
    for (int32_t id = 1; id <= kRecords; ++id) {
      TFieldAccess access(dm.Layout(), record);
      // The one record buffer is reset for each row, so no value carries over from the previous
      // row.
      access.InitRecord(dm.Header().LastAutoIncValue);
      access.SetString(0, NameOf(id));
      access.SetInteger(1, QtyOf(id));
      access.SetFloat(2, id / 4.0);
      // Only records with a memo get a non-null Notes field; the others keep it null and later
      // read back as an empty memo.
      if (HasMemo(id)) access.SetNull(notes, false);
      // A post writes the record, its BLOBs and its index changes together.
      dm.SetAutoFlush(false);
      // The BLOB is attached to the record number that Add returns.
      const int32_t record_no = dm.Add(record);
      if (HasMemo(id)) {
        const std::string memo = MemoOf(id);
        dm.BlobStorage()->WriteBLOBValue(
            std::span(reinterpret_cast<const uint8_t*>(memo.data()), memo.size()), notes, record_no);
      }
      dm.SetAutoFlush(true);
    }
    // Disconnecting and freeing the managers closes the container before it is reopened read-only.
    qzDisconnectDataset(dm, client);
    qzFreeAllDataManagers();
  }

  frim::testing::QuickPasswordChecks quick_;
  TempDir dir_;
  std::string path_ = dir_.File("goods.edb");
};

TEST_F(FrimtableAcceptanceTest, HundredThousandRecordsCheckDumpAndADamagedBlob) {
  Fill();
  // An ASSERT inside Fill returns only from Fill, so the test must stop here itself.
  if (HasFatalFailure()) return;

  // Reopened through the engine: every record, its indexes in key order.
  int64_t damaged_at = 0;
  int32_t damaged_record = -1;
  {
    TFSFSPlainFileSystem container(path_, false, false, true, dfmLarge, "");
    TPlainTableFileStores stores(container);
    TTestTableClient client;
    client.read_only = true;
    TFrimDataManager& dm = qzGetDataManager("Goods", &stores);
    ASSERT_EQ(dm.ConnectDataset(client), kOpenOk);
    ASSERT_EQ(dm.RecordCount(), kRecords);
    auto& indexes = dynamic_cast<TTableIndexes&>(dm.Indexes());
    // Three index bodies: the two defined in Fill plus one more that the table keeps.
    ASSERT_EQ(indexes.IndexCount(), 3);
    std::vector<uint8_t> a(static_cast<size_t>(dm.RecordSize())), b(a.size());
    for (int x = 0; x < indexes.IndexCount(); ++x) {
      const std::span<const int32_t> body = indexes.Body(x);
      ASSERT_EQ(body.size(), static_cast<size_t>(kRecords));
      // About a hundred adjacent pairs per index are sampled, every 997th position. The result
      // must be strictly below zero because every key is unique; in ByQtyPrice, Price = id / 4
      // already differs for each record.
      for (size_t j = 1; j < body.size(); j += 997) {
        dm.ReadRecord(body[j - 1], a);
        dm.ReadRecord(body[j], b);
        ASSERT_LT(indexes.CompareKeys(x, a, b, -1, false), 0) << indexes.Header(x).Name << " at " << j;
      }
    }
    const int notes = dm.InternalGetFieldNo("Notes", true);
    for (const int32_t id : {1, 5, 50000, 77775, kRecords}) {
      // Rows were appended in id order, so record number = id - 1.
      const int32_t record_no = id - 1;  // nothing was deleted
      dm.ReadRecord(record_no, a);
      const TFieldAccess access(dm.Layout(), a);
      EXPECT_EQ(access.RecordId(), id);
      EXPECT_EQ(*access.GetString(0), NameOf(id));
      EXPECT_EQ(*access.GetInteger(1), QtyOf(id));
      EXPECT_EQ(*access.GetFloat(2), id / 4.0);
      const std::vector<uint8_t> memo = dm.BlobStorage()->ReadBLOBValue(notes, record_no);
      EXPECT_EQ(std::string(memo.begin(), memo.end()), HasMemo(id) ? MemoOf(id) : "") << id;
    }
    // Where the memo of ID 77775 lies in T.bdf.
    damaged_record = 77775 - 1;
    const auto parts = dm.BlobStorage()->Parts(damaged_record, dm.BlobStorage()->BLOBOrdinal(notes));
    ASSERT_FALSE(parts.empty());
    // The value starts at its first block, so offset 3 is its fourth character, the second 'm' of
    // "memo".
    damaged_at = int64_t{parts[0].FirstBlock} * dm.BlobStorage()->BlockSize() + 3;
    qzDisconnectDataset(dm, client);
    qzFreeAllDataManagers();
  }

  Shell r = RunTool("check '" + path_ + "'", dir_);
  EXPECT_EQ(r.code, 0) << r.err;
  // A sound file yields exactly one line, "ok".
  EXPECT_EQ(r.out, "ok\n") << r.out.substr(0, 2000);

  r = RunTool("dump '" + path_ + "' Goods", dir_);
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream dump(r.out);
  for (std::string line; std::getline(dump, line);) lines.push_back(line);
  // One header line, then one line per record.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kRecords) + 1);
  // getline drops only the "\n", so every dump line ends in "\r".
  EXPECT_EQ(lines[0], "Name,Qty,Price,Notes\r");
  for (const int32_t id : {1, 2, 5, 12345, 77775, kRecords}) {
    // Quarters print exactly: 0.25, 3086.25, 25000.
    const std::string price = std::to_string(id / 4) + std::array{"", ".25", ".5", ".75"}[id % 4];
    EXPECT_EQ(lines[static_cast<size_t>(id)],
              NameOf(id) + "," + std::to_string(QtyOf(id)) + "," + price + "," +
                  (HasMemo(id) ? MemoOf(id) : "") + "\r");
  }

  // One byte of one stored value, rewritten inside the container.
  {
    TFSFSPlainFileSystem container(path_, false, false, false, dfmLarge, "");
    TAbstractFile* bdf = container.OpenFile("Goods.bdf", false, false, false);
    ASSERT_NE(bdf, nullptr);
    uint8_t byte = 0;
    bdf->Seek(damaged_at, 0);
    bdf->ReadBuffer(&byte, 1);
    // Confirms that the offset really points into the memo's text before the byte is changed.
    EXPECT_EQ(byte, static_cast<uint8_t>(MemoOf(77775)[3]));
    // Clearing bit 0x20 turns the lowercase 'm' into 'M'. Only the text changes, not where the
    // value lies.
    byte ^= 0x20;
    bdf->Seek(damaged_at, 0);
    bdf->WriteBuffer(&byte, 1);
    container.CloseFile(bdf);
  }
  r = RunTool("check '" + path_ + "'", dir_);
  EXPECT_EQ(r.code, 1) << r.err;
  // rfind at position 0 tests a prefix. The record number printed is the zero-based 77774.
  EXPECT_EQ(r.out.rfind("table \"Goods\": record " + std::to_string(damaged_record) + ", field \"Notes\": ", 0), 0u)
      << r.out.substr(0, 2000);
  // Exactly one line: only the damaged field is reported.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out.substr(0, 2000);
}

}  // namespace
}  // namespace frim::tool
