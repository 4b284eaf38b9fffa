/*
 * Tests the temporary folder root. Folders named after processes that have ended are removed and
 * other entries stay, a root that is a symbolic link is refused, and a TTemporaryFolder removes
 * its folder and the folder's contents when it is destroyed. Each test points the root at a fresh
 * directory and clears the setting afterwards.
 */
#include "engine/storage/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/platform/exception.h"
#include "engine/platform/system.h"
#include "engine/platform/test_temp_dir.h"
#include "engine/storage/pfs_manager.h"

namespace frim {
namespace {

class TemporaryFolderTest : public ::testing::Test {
 protected:
  // Every TTemporaryFolder made in a test lives under this root, which the destructor resets so
  // that later tests start without it.
  TemporaryFolderTest() { SetTemporaryRootForTesting(Root()); }
  ~TemporaryFolderTest() override { SetTemporaryRootForTesting(""); }
  std::string Root() const { return dir_.File("frimtable"); }
  testing::TempDir dir_;
};

TEST_F(TemporaryFolderTest, FoldersOfProcessesThatNoLongerRunAreRemoved) {
  const std::string own = Root() + "/" + std::to_string(CurrentProcessId());
  // Above the system's largest pid: no process can have it.
  const std::string dead = Root() + "/999999999";
  const std::string alive = Root() + "/1";  // init runs as long as the system does
  const std::string other = Root() + "/notes";
  {
    TTemporaryFolder folder;  // makes the root and this process's folder
    for (const std::string& path : {dead, alive, other}) {
      std::filesystem::create_directories(path + "/store");
      std::ofstream(path + "/store/T.dat") << "left behind";
    }
    // Only the 999999999 folder counts: 1 names a running process and notes is not a process
    // number, so both are kept with their files.
    EXPECT_EQ(RemoveStaleTemporaryFolders(), 1);
    EXPECT_TRUE(std::filesystem::exists(folder.Path()));
  }
  EXPECT_FALSE(std::filesystem::exists(dead));
  EXPECT_TRUE(std::filesystem::exists(alive));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(own));
}

TEST_F(TemporaryFolderTest, ARootThatIsNotAPrivateFolderIsRefused) {
  // The root is a link to another directory before any TTemporaryFolder exists, so the constructor
  // sees it on first use.
  std::filesystem::create_symlink(dir_.Path(), Root());
  EXPECT_THROW(TTemporaryFolder folder, Exception);
}

TEST_F(TemporaryFolderTest, AFolderGoesWithItsContents) {
  std::string path;
  {
    TTemporaryFolder folder;
    path = folder.Path();
    std::ofstream(path + "T.dat") << "x";
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace frim
