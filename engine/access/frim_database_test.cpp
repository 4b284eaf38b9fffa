/*
 * Tests connecting, disconnecting and creating a TFrimDatabase against the fixture's temporary
 * database file or folder. Each test describes one or more databases, opens them and checks the
 * connection state, the TFrimDatabaseManager the databases share, and whether the file store is
 * still registered with TPFSManager. The fixture records the process-wide manager count when it is
 * built, so a test can check that closing, or a failed connect, leaves no manager behind. Errors
 * are caught with RaisedBy, and the test compares the message and, where there is one, the detail.
 * Some tests call the manager directly to write files or register datasets.
 */
#include "engine/access/frim_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/access/access_test_support.h"
#include "engine/access/database_manager.h"
#include "engine/access/frim_session.h"
#include "engine/access/table_test_support.h"
#include "engine/dataset/test_memory_dataset.h"
#include "engine/storage/abstract_file.h"
#include "engine/storage/fsfs_file_system.h"
#include "engine/storage/page_file.h"
#include "engine/storage/single_file_system.h"

namespace frim {
namespace {

using testing::DatabaseManagerCount;
using testing::RaisedBy;

// This message is the same whether the password is wrong or the file is damaged, so the tests tell
// the two causes apart by the raised detail.
constexpr const char* kCannotOpen =
    "TFrimDatabaseManager.SetConnected - Invalid password or corrupted database file.";

class DatabaseTest : public ::testing::Test {
 protected:
  // The component name becomes "db" + name, and it prefixes the 1080 errors (see "dbOpen:" below).
  // The file name is set after DatabaseName because setting it forgets any folder path.
  void Describe(TFrimDatabase& database, const std::string& name, bool in_memory = false) {
    database.SetName("db" + name);
    database.SetDatabaseName(name);
    database.SetDatabaseFileName(db_.Path());
    database.SetInMemory(in_memory);
  }
  // Returns null once no connection keeps the fixture's file open. The cast assumes the
  // kStoreContainer lookup yields a TFSFSPlainFileSystem.
  TFSFSPlainFileSystem* OpenStore() {
    return static_cast<TFSFSPlainFileSystem*>(
        TPFSManager::Instance().Find(db_.Path(), kStoreContainer));
  }

  testing::QuickPasswordChecks quick_;
  testing::TempDatabase db_;
  // Initialised when the fixture is constructed, before any database of the test connects, so it
  // is the baseline for every count check.
  const size_t managers_before_ = DatabaseManagerCount();
};

// The inner scope lets the destructor disconnect before the final count check.
TEST_F(DatabaseTest, ConnectingToAMissingFileCreatesItWithTheFileMode) {
  {
    TFrimDatabase database;
    Describe(database, "VaririRozuver");
    database.SetDatabaseFileMode(dfmLarge);
    database.Open();
    EXPECT_TRUE(database.Connected());
    EXPECT_TRUE(std::filesystem::exists(db_.Path()));
    ASSERT_NE(OpenStore(), nullptr);
    // dfmLarge is expected to give 8192-byte pages in the created file.
    EXPECT_EQ(OpenStore()->Container().PageFile().PageSize(), 8192);
    EXPECT_EQ(database.Session(), &TFrimEngine::Instance().DefaultSession());
    EXPECT_EQ(DatabaseManagerCount(), managers_before_ + 1);
    database.Close();
    EXPECT_EQ(OpenStore(), nullptr) << "the last database closes the file";
    EXPECT_EQ(DatabaseManagerCount(), managers_before_);
    // Reopening after the store was closed checks that the file can be found again.
    database.Open();
    EXPECT_TRUE(database.Connected());
  }
  EXPECT_EQ(DatabaseManagerCount(), managers_before_);
}

TEST_F(DatabaseTest, TwoDatabasesOfOneFileShareAManager) {
  TFrimDatabase first;
  Describe(first, "First");
  first.Open();
  TFrimDatabase second;
  Describe(second, "Second");
  second.Open();
  EXPECT_EQ(first.DatabaseManager(), second.DatabaseManager());
  EXPECT_EQ(DatabaseManagerCount(), managers_before_ + 1);
  first.Close();
  ASSERT_NE(second.DatabaseManager(), nullptr);
  EXPECT_NE(OpenStore(), nullptr) << "the file stays open for the second database";
  second.Close();
  EXPECT_EQ(DatabaseManagerCount(), managers_before_);
}

// A second database of the same file that asks for a different InMemory value must fail without
// touching the first database's manager.
TEST_F(DatabaseTest, ADifferentInMemoryValueIsRefused) {
  TFrimDatabase first;
  Describe(first, "First");
  first.Open();
  TFrimDatabase second;
  Describe(second, "Second", true);
  EXPECT_EQ(RaisedBy([&] { second.Open(); }).message,
            "TFrimDatabaseManager.ConnectDatabase - database is already open with other "
            "in-memory mode value.");
  EXPECT_FALSE(second.Connected());
  EXPECT_EQ(second.DatabaseManager(), nullptr);
  EXPECT_TRUE(first.Connected());
  // The refused database was never added to the shared manager.
  EXPECT_EQ(first.DatabaseManager()->Databases().size(), 1u);
  EXPECT_EQ(DatabaseManagerCount(), managers_before_ + 1);
}

TEST_F(DatabaseTest, AFileThatCannotBeOpenedTellsWhy) {
  {
    TFrimDatabase owner;
    Describe(owner, "Owner");
    owner.SetPassword("secret");
    // The encrypted file is created, and its creator destroyed, in a scope of its own so that
    // later connects start from no manager.
    owner.CreateDatabase();
    EXPECT_EQ(owner.Password(), "secret");
  }
  TFrimDatabase database;
  Describe(database, "Wrong");
  database.SetPassword("wrong");
  testing::Raised raised = RaisedBy([&] { database.Open(); });
  EXPECT_EQ(raised.message, kCannotOpen);
  EXPECT_NE(raised.detail.find("invalid password"), std::string::npos) << raised.detail;
  EXPECT_FALSE(database.Connected());
  EXPECT_EQ(DatabaseManagerCount(), managers_before_);

  database.SetPassword("secret");
  database.Open();
  EXPECT_TRUE(database.Encrypted());
  EXPECT_EQ(database.Password(), "secret") << "an encrypted file keeps its password";
  database.Close();

  // Truncating the file to 100 bytes damages it, so the open fails for a reason other than the
  // password.
  std::filesystem::resize_file(db_.Path(), 100);
  raised = RaisedBy([&] { database.Open(); });
  EXPECT_EQ(raised.message, kCannotOpen);
  EXPECT_FALSE(raised.detail.empty());
  EXPECT_EQ(raised.detail.find("invalid password"), std::string::npos) << raised.detail;
  EXPECT_EQ(DatabaseManagerCount(), managers_before_);
}

// Connecting to a plain file clears a password that was given, so the password does not stay in
// memory.
TEST_F(DatabaseTest, APasswordIsDroppedForAFileThatIsNotEncrypted) {
  {
    TFrimDatabase creator;
    Describe(creator, "Creator");
    creator.CreateDatabase();
  }
  TFrimDatabase database;
  Describe(database, "Plain");
  database.SetPassword("unneeded");
  database.Open();
  EXPECT_FALSE(database.Encrypted());
  EXPECT_EQ(database.Password(), "");
}

// A DatabaseName holding a separator is a folder database and fails in TFrimDatabase itself. A
// file in a missing directory fails in the manager, because connecting tries to create the file
// first.
TEST_F(DatabaseTest, MissingFoldersAreReported) {
  TFrimDatabase folder_database;
  folder_database.SetDatabaseName(db_.File("nowhere"));
  EXPECT_EQ(RaisedBy([&] { folder_database.Open(); }).message,
            "TFrimDatabase.SetConnected - Directory \"" + db_.File("nowhere") +
                "\" doesn't exist.");

  TFrimDatabase file_database;
  file_database.SetDatabaseName("NoFolder");
  file_database.SetDatabaseFileName(db_.File("nowhere/Brellum.edb"));
  EXPECT_EQ(RaisedBy([&] { file_database.Open(); }).message,
            "TFrimDatabaseManager.CreateDatabase - Cannot create database file \"" +
                db_.File("nowhere/Brellum.edb") + "\" as the directory \"" +
                db_.File("nowhere") + "\" does not exist");
  EXPECT_FALSE(folder_database.Connected());
  EXPECT_FALSE(file_database.Connected());
  EXPECT_EQ(DatabaseManagerCount(), managers_before_);
}

// A folder database has no single file: each table file the manager writes is a plain file inside
// the folder.
TEST_F(DatabaseTest, AFolderDatabaseKeepsItsTablesInTheFolder) {
  TFrimDatabase database;
  database.SetDatabaseName(db_.Folder());
  database.Open();
  TFrimDatabaseManager& manager = *database.DatabaseManager();
  EXPECT_FALSE(manager.SingleFile());
  TAbstractFile* file = manager.OpenFile("T.dat", TStoreMode::kNormal, true, false, false);
  file->WriteBuffer("abc", 3);
  manager.CloseFile(file, TStoreMode::kNormal);
  EXPECT_TRUE(std::filesystem::exists(db_.File("T.dat")));
  EXPECT_TRUE(database.Exists());
}

TEST_F(DatabaseTest, NamesAndModesCannotChangeWhileConnected) {
  TFrimDatabase database;
  Describe(database, "Open");
  database.Open();
  // The prefix "dbOpen" comes from the name that Describe gave the database.
  const std::string refused =
      "dbOpen: Cannot perform this operation on an open database - Native error: 01080";
  EXPECT_EQ(RaisedBy([&] { database.SetDatabaseName("Other"); }).message, refused);
  EXPECT_EQ(RaisedBy([&] { database.SetInMemory(true); }).message, refused);
  EXPECT_EQ(RaisedBy([&] { database.SetSessionName("Other"); }).message, refused);
  EXPECT_TRUE(database.Connected());
  // Setting the file name is allowed while connected, and it disconnects instead of raising.
  database.SetDatabaseFileName(db_.Path());
  EXPECT_FALSE(database.Connected()) << "a new file name disconnects";
}

// "SHARED" is refused against "Shared", so names are compared without regard to case. Once both
// databases set HandleShared, the name may be shared, and the two use one manager.
TEST_F(DatabaseTest, ANameMayBeUsedByOneDatabaseOfASession) {
  TFrimDatabase first;
  Describe(first, "Shared");
  TFrimDatabase second;
  second.SetName("second");
  EXPECT_EQ(RaisedBy([&] { second.SetDatabaseName("SHARED"); }).message,
            "second: Cannot perform this operation on an open database - Native error: 01080");
  first.SetHandleShared(true);
  second.SetHandleShared(true);
  second.SetDatabaseName("Shared");
  first.Open();
  second.Open();
  EXPECT_EQ(second.DatabaseManager(), first.DatabaseManager());
  first.Close();
  EXPECT_TRUE(second.Connected());
  ASSERT_NE(second.DatabaseManager(), nullptr);
  // After the first database closes, the shared manager lists only the second one.
  EXPECT_EQ(second.DatabaseManager()->Databases().size(), 1u);
  EXPECT_NE(OpenStore(), nullptr);
}

TEST_F(DatabaseTest, ANameIsRequired) {
  TFrimDatabase database;
  database.SetName("nameless");
  database.SetDatabaseFileName(db_.Path());
  EXPECT_EQ(RaisedBy([&] { database.Open(); }).message,
            "nameless: Database name missing - Native error: 01081");
}

// CreateDatabase is checked first without a file name, then on a connected database.
TEST_F(DatabaseTest, CreateDatabaseNeedsAFileAndAClosedDatabase) {
  TFrimDatabase database;
  EXPECT_EQ(RaisedBy([&] { database.CreateDatabase(); }).message,
            "DatabaseFileName property is blank.");
  Describe(database, "Create");
  database.Open();
  EXPECT_EQ(RaisedBy([&] { database.CreateDatabase(); }).message,
            "CreateDatabase error. Database is connected.");
}

// An in-memory database must be created explicitly. It then keeps its table files in the in-memory
// store across close and open, and it never writes the path on disk.
TEST_F(DatabaseTest, AnInMemoryDatabaseKeepsItsDataAcrossConnections) {
  TFrimDatabase database;
  Describe(database, "Memory", true);
  EXPECT_EQ(RaisedBy([&] { database.Open(); }).message, kCannotOpen)
      << "an in-memory database is not created by connecting";
  EXPECT_FALSE(database.Exists());
  database.CreateDatabase();
  EXPECT_TRUE(database.Exists());
  database.Open();
  TFrimDatabaseManager* manager = database.DatabaseManager();
  TAbstractFile* file = manager->OpenFile("T.dat", TStoreMode::kNormal, true, false, false);
  file->WriteBuffer("abc", 3);
  manager->CloseFile(file, TStoreMode::kNormal);
  database.Close();
  database.Open();
  EXPECT_TRUE(database.DatabaseManager()->FileExists("T.dat", TStoreMode::kNormal));
  EXPECT_FALSE(std::filesystem::exists(db_.Path()));
}

// Opening in kInMemory mode gives a memory store filled with the stored table's bytes. kTemporary
// opens a separate temporary store, and a file that exists in neither mode is reported as absent.
TEST_F(DatabaseTest, InMemoryTablesStartAsCopiesOfTheDatabasesOwn) {
  TFrimDatabase database;
  Describe(database, "Copies");
  database.Open();
  TFrimDatabaseManager& manager = *database.DatabaseManager();
  TAbstractFile* file = manager.OpenFile("T.dat", TStoreMode::kNormal, true, false, false);
  file->WriteBuffer("abcdef", 6);
  manager.CloseFile(file, TStoreMode::kNormal);
  TAbstractFile* copy = manager.OpenFile("T.dat", TStoreMode::kInMemory, false, false, false);
  EXPECT_EQ(copy->Store()->StoreType(), kStoreMemory);
  char text[6];
  copy->ReadBuffer(text, 6);
  EXPECT_EQ(std::string(text, 6), "abcdef");
  EXPECT_FALSE(manager.FileExists("U.dat", TStoreMode::kInMemory));
  TAbstractFile* temporary = manager.OpenFile("U.dat", TStoreMode::kTemporary, true, false, false);
  EXPECT_EQ(temporary->Store()->StoreType(), kStoreTemporary);
  manager.DeleteFile("U.dat", TStoreMode::kTemporary);
}

// The second database does not ask for read-only; it inherits read-only from the manager that the
// first database made read-only.
TEST_F(DatabaseTest, ReadOnlySpreadsThroughTheManager) {
  {
    TFrimDatabase creator;
    Describe(creator, "Creator");
    creator.CreateDatabase();
  }
  TFrimDatabase first;
  Describe(first, "ReadOnly");
  first.SetReadOnly(true);
  first.Open();
  EXPECT_TRUE(first.DatabaseManager()->ReadOnly());
  TFrimDatabase second;
  Describe(second, "Follower");
  second.Open();
  EXPECT_TRUE(second.ReadOnly());
}

// RegisterDataSet takes the read-only flag in and out. The first registration, read-only, makes
// the manager read-only, and later ones are forced to read-only.
TEST_F(DatabaseTest, DatasetsFollowTheirDatabaseAndManager) {
  TFrimDatabase database;
  Describe(database, "Datasets");
  database.Open();
  testing::TTestDataSet attached({{"ID", ftInteger}});
  attached.Open();
  database.AttachDataSet(attached);

  TFrimDatabaseManager* manager = database.DatabaseManager();
  testing::TTestDataSet registered({{"ID", ftInteger}});
  registered.Open();
  bool read_only = true;
  manager->RegisterDataSet(registered, read_only);
  EXPECT_TRUE(manager->ReadOnly()) << "the first dataset, read-only, makes the manager read-only";
  testing::TTestDataSet later({{"ID", ftInteger}});
  bool later_read_only = false;
  manager->RegisterDataSet(later, later_read_only);
  EXPECT_TRUE(later_read_only);
  manager->UnregisterDataSet(later);

  // The manager refuses to recreate a database while datasets are registered.
  EXPECT_EQ(RaisedBy([&] { manager->CreateDatabase(database); }).message,
            "TFrimDatabaseManager.CreateDatabase - Some datasets are connected.");
  database.Close();
  EXPECT_FALSE(attached.Active()) << "disconnecting closes the database's datasets";
  // A dataset registered directly with the manager keeps it alive after the database closes, until
  // it is unregistered.
  EXPECT_EQ(DatabaseManagerCount(), managers_before_ + 1) << "a registered dataset keeps it";
  manager->UnregisterDataSet(registered);
  EXPECT_FALSE(registered.Active());
  EXPECT_EQ(DatabaseManagerCount(), managers_before_);
}

}  // namespace
}  // namespace frim
