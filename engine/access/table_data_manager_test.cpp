// A table's data manager reaches its files through the database manager of
// a database opened by file name.

#include <gtest/gtest.h>

#include <vector>

#include "engine/access/database_manager.h"
#include "engine/access/frim_database.h"
#include "engine/dataset/field_defs.h"
#include "engine/dataset/index_defs.h"
#include "engine/platform/test_temp_dir.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/data_manager_test_support.h"

namespace frim {
namespace {

// A table created through a database opened by name and file can be read again after that database
// is closed and reopened.
TEST(TableDataManagerTest, TableLivesInTheDatabaseFile) {
  TFrimDataManager::SetPasswordCheckTime(0);
  testing::TempDir dir;
  const std::string file = dir.File("Brellum.edb");
  TFieldDefs defs;
  defs.Add("ID", ftLargeint);
  defs.Add("Name", ftString, 40);
  {
    TFrimDatabase database;
    database.SetDatabaseName("Invoicing");
    database.SetDatabaseFileName(file);
    database.Open();
    TFrimDatabaseManager* manager = database.DatabaseManager();
    testing::TTestTableClient client;
    TFrimDataManager& dm = qzGetDataManager("Customers", manager);
    // Looking up "CUSTOMERS.dat" returns the same data manager as "Customers", so case and the
    // ".dat" suffix do not matter to the lookup.
    EXPECT_EQ(&qzGetDataManager("CUSTOMERS.dat", manager), &dm);
    dm.CreateTable(client, defs, TIndexDefs(), 1000, false);
    ASSERT_EQ(dm.ConnectDataset(client), kOpenOk);
    // Records 1 to 5 are added with values id * 10, that is 10 to 50.
    for (int32_t id = 1; id <= 5; ++id) dm.Add(testing::MakeRecord(dm, id, id * 10));
    qzDisconnectDataset(dm, client);
    // The table's file is in the database's store, and no ".bdf" file was made.
    EXPECT_TRUE(manager->FileExists("Customers.dat", TStoreMode::kNormal));
    EXPECT_FALSE(manager->FileExists("Customers.bdf", TStoreMode::kNormal));
    database.Close();
  }
  TFrimDatabase database;
  database.SetDatabaseName("Invoicing");
  database.SetDatabaseFileName(file);
  database.Open();
  testing::TTestTableClient client;
  TFrimDataManager& dm = qzGetDataManager("Customers", database.DatabaseManager());
  ASSERT_EQ(dm.ConnectDataset(client), kOpenOk);
  ASSERT_EQ(dm.RecordCount(), 5);
  std::vector<uint8_t> record(static_cast<size_t>(dm.RecordSize()));
  // Record 4 yields 50, the value of the fifth record added (5 * 10), so ReadRecord counts from
  // zero here.
  dm.ReadRecord(4, record);
  EXPECT_EQ(testing::ValueOf(dm, record), 50);
  qzDisconnectDataset(dm, client);
  database.Close();
}

}  // namespace
}  // namespace frim
