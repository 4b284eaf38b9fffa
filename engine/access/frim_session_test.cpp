/*
 * Tests the session list and sessions against the process-wide engine, so every session made here
 * joins the same list as the default session. The tests cover lookup by name, session-name
 * uniqueness, automatic names and their slots, the one-session rule for owners with automatic
 * names, activation through Lock and OnStartup, and databases reached through OpenDatabase and
 * CloseDatabase.
 */
#include "engine/access/frim_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/access/access_test_support.h"
#include "engine/access/frim_database.h"
#include "engine/access/frim_engine.h"

namespace frim {
namespace {

using testing::DatabaseManagerCount;
using testing::RaisedBy;

TFrimSessionList& Sessions() { return TFrimEngine::Instance().Sessions(); }

TEST(SessionListTest, TheDefaultSessionAnswersToTheEmptyName) {
  TFrimSession& standard = TFrimEngine::Instance().DefaultSession();
  EXPECT_TRUE(standard.IsDefault());
  EXPECT_EQ(standard.SessionName(), "Default");
  EXPECT_EQ(&Sessions().FindSession(""), &standard);
  // Lookup ignores case.
  EXPECT_EQ(&Sessions().FindSession("DEFAULT"), &standard);
  EXPECT_EQ(RaisedBy([] { Sessions().FindSession("Nowhere"); }).message,
            "Invalid session name 'Nowhere' - Native error: 01072");
}

TEST(SessionTest, SessionNamesAreUniqueAndFixedWhileActive) {
  TFrimSession first;
  first.SetName("First");
  first.SetSessionName("Accounts");
  TFrimSession second;
  second.SetName("Second");
  EXPECT_EQ(RaisedBy([&] { second.SetSessionName("ACCOUNTS"); }).message,
            "Second: Duplicate session name 'ACCOUNTS' - Native error: 01075");
  // "Default" is taken by the engine's default session.
  EXPECT_EQ(RaisedBy([&] { second.SetSessionName("Default"); }).message,
            "Second: Duplicate session name 'Default' - Native error: 01075");
  // A session made without a name has an empty session name, which activation rejects.
  EXPECT_EQ(RaisedBy([&] { second.Open(); }).message,
            "Second: Session name missing - Native error: 01076");
  second.SetSessionName("Reports");
  EXPECT_EQ(&Sessions().FindSession("reports"), &second);
  second.Open();
  // Opening a non-default session activates the default session first.
  EXPECT_TRUE(TFrimEngine::Instance().DefaultSession().Active());
  EXPECT_NE(second.SessionManager(), nullptr);
  // A non-default session gets its own manager, not the process one.
  EXPECT_NE(second.SessionManager(), TFrimEngine::Instance().DefaultSession().SessionManager());
  EXPECT_EQ(RaisedBy([&] { second.SetSessionName("Other"); }).message,
            "Second: Cannot perform this operation on an active session - Native error: 01073");
}

TEST(SessionTest, AutomaticNamesTakeTheLowestFreeSlot) {
  // Three distinct objects give three distinct owner addresses; their values do not matter.
  const int owner_a = 0;
  const int owner_b = 0;
  const int owner_c = 0;
  TFrimSession a(&owner_a);
  a.SetName("SessionA");
  a.SetAutoSessionName(true);
  TFrimSession b(&owner_b);
  b.SetName("SessionB");
  b.SetAutoSessionName(true);
  const std::string a_name = a.SessionName();
  const std::string b_name = b.SessionName();
  EXPECT_EQ(a_name.rfind("SessionA_", 0), 0u) << a_name;
  // Both prefixes are nine characters long, so substr(9) is the slot suffix; the two sessions hold
  // different slots.
  EXPECT_NE(a_name.substr(9), b_name.substr(9));
  EXPECT_EQ(RaisedBy([&] { a.SetSessionName("X"); }).message,
            "SessionA: Cannot modify SessionName while AutoSessionName is enabled - Native error: "
            "01074");
  a.SetName("Renamed");
  // Renaming keeps the slot and changes only the prefix.
  EXPECT_EQ(a.SessionName(), "Renamed_" + a_name.substr(9));
  a.SetAutoSessionName(false);
  TFrimSession c(&owner_c);
  c.SetName("SessionC");
  c.SetAutoSessionName(true);
  // a held the lowest free slot, so after a frees it c takes the same one.
  EXPECT_EQ(c.SessionName(), "SessionC_" + a_name.substr(9)) << "a's slot is free again";
}

TEST(SessionTest, AnOwnerWithAnAutomaticSessionHasNoOther) {
  const int owner = 0;
  TFrimSession automatic(&owner);
  automatic.SetName("Auto");
  TFrimDatabase database(&owner);
  database.SetName("OwnersDatabase");
  automatic.SetAutoSessionName(true);
  // The database shares the session's owner and is not connected, so it takes the automatic name.
  EXPECT_EQ(database.SessionName(), automatic.SessionName())
      << "the owner's databases follow the automatic name";
  EXPECT_EQ(RaisedBy([&] { TFrimSession another(&owner); }).message,
            "Cannot add a session to the form or data-module while session 'Auto' has "
            "AutoSessionName enabled - Native error: 01079");
  automatic.SetAutoSessionName(false);
  // With the automatic name off, the owner may have a second session, but then neither can turn it
  // on again.
  TFrimSession another(&owner);
  another.SetName("Another");
  EXPECT_EQ(RaisedBy([&] { another.SetAutoSessionName(true); }).message,
            "Another: Cannot enable AutoSessionName property with more than one session on a "
            "form or data-module - Native error: 01078");
}

TEST(SessionTest, StartupRunsOnActivationAndTheLockActivates) {
  TFrimSession session;
  session.SetSessionName("Locked");
  int started = 0;
  session.OnStartup = [&](TFrimSession&) { ++started; };
  session.Lock();
  // The nested Lock does not activate again, so OnStartup runs once.
  session.Lock();
  EXPECT_TRUE(session.Active());
  session.Unlock();
  session.Unlock();
  EXPECT_EQ(started, 1);
  session.Close();
  EXPECT_FALSE(session.Active());
  // Closing drops the session manager.
  EXPECT_EQ(session.SessionManager(), nullptr);
}

class SessionDatabaseTest : public ::testing::Test {
 protected:
  ~SessionDatabaseTest() override { TPFSManager::Instance().ReleaseContainerStore(path_); }
  testing::TempDir dir_;
  std::string path_ = dir_.File("Data.edb");
  // Taken when each test starts, so each test can check that it leaves no database manager behind.
  const size_t managers_before_ = DatabaseManagerCount();
};

TEST_F(SessionDatabaseTest, ADatasetNamingOnlyAFileGetsATemporaryDatabase) {
  TFrimSession session;
  session.SetSessionName("FileOnly");
  // Without KeepConnections, the last CloseDatabase frees the temporary database.
  session.SetKeepConnections(false);
  TFrimDatabase& database = session.OpenDatabase("", path_, nullptr);
  EXPECT_TRUE(database.Temporary());
  EXPECT_TRUE(database.Connected());
  EXPECT_EQ(database.DatabaseName().rfind("temp", 0), 0u) << database.DatabaseName();
  // The number after "temp" is below 100000.
  EXPECT_LE(std::stoi(database.DatabaseName().substr(4)), 99999);
  EXPECT_TRUE(std::filesystem::exists(path_));
  // Opening by the temporary database's name finds the same database and raises the count to 2.
  EXPECT_EQ(&session.OpenDatabase(database.DatabaseName(), "", nullptr), &database);
  EXPECT_EQ(database.RefCount(), 2);
  session.CloseDatabase(database);
  EXPECT_EQ(database.RefCount(), 1);
  const std::string name = database.DatabaseName();
  session.CloseDatabase(database);  // frees it
  EXPECT_EQ(session.FindDatabase(name), nullptr);
  EXPECT_EQ(DatabaseManagerCount(), managers_before_);
}

TEST_F(SessionDatabaseTest, DatasetsFindTheComponentOfTheirDatabaseName) {
  TFrimSession session;
  session.SetSessionName("Named");
  TFrimDatabase database;
  // The database names the session in another case; the match ignores case.
  database.SetSessionName("named");
  database.SetDatabaseName("Invoices");
  database.SetDatabaseFileName(path_);
  EXPECT_EQ(session.FindDatabase("INVOICES"), &database);
  EXPECT_EQ(&session.OpenDatabase("invoices", "", nullptr), &database);
  EXPECT_TRUE(database.Connected());
  EXPECT_EQ(database.Session(), &session);
  session.CloseDatabase(database);
  EXPECT_TRUE(database.Connected()) << "KeepConnection holds it";
  session.Close();
  EXPECT_FALSE(database.Connected()) << "deactivating disconnects";
  EXPECT_EQ(DatabaseManagerCount(), managers_before_);
}

TEST_F(SessionDatabaseTest, AnUnusedTemporaryDatabaseGivesWayToANamedOne) {
  TFrimSession& standard = TFrimEngine::Instance().DefaultSession();
  // No component is named "Ledger", so the default session makes a temporary database.
  TFrimDatabase& temporary = standard.OpenDatabase("Ledger", path_, nullptr);
  EXPECT_TRUE(temporary.Temporary());
  // The default session keeps connections, so the temporary database stays at count 0 instead of
  // being freed.
  standard.CloseDatabase(temporary);
  TFrimDatabase database;
  database.SetDatabaseName("Ledger");  // destroys the temporary one
  EXPECT_EQ(standard.FindDatabase("Ledger"), &database);
}

TEST_F(SessionDatabaseTest, AnUnknownSessionNameFailsTheConnect) {
  TFrimDatabase database;
  database.SetDatabaseName("Lost");
  database.SetSessionName("NoSuchSession");
  database.SetDatabaseFileName(path_);
  // Connecting looks the session up by name and fails with 1072 when there is none.
  EXPECT_EQ(RaisedBy([&] { database.Open(); }).message,
            "Invalid session name 'NoSuchSession' - Native error: 01072");
  EXPECT_FALSE(database.Connected());
}

}  // namespace
}  // namespace frim
