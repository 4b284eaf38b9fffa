#pragma once
// Private folders for temporary table files.
//
// Every folder lives under the temporary root ($TMPDIR or /tmp, then
// "frimtable-<uid>", mode 0700, refused when it is not a real folder owned by
// this user), in a subfolder of this process named by its pid, so that what a
// killed process left behind can be told from what living processes use:
// RemoveStaleTemporaryFolders deletes the subfolders of processes that no
// longer run. Files in the folders are made mode 0600 by their creators.

#include <string>

namespace frim {

class TTemporaryFolder {
 public:
  // Makes a fresh folder (mode 0700) in this process's subfolder; raises
  // frim::Exception when it cannot.
  TTemporaryFolder();
  // Deletes the folder with everything in it.
  ~TTemporaryFolder();
  TTemporaryFolder(const TTemporaryFolder&) = delete;
  TTemporaryFolder& operator=(const TTemporaryFolder&) = delete;

  // Ends with '/'.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The folder all processes of this user keep their temporary folders in.
// Tests may point it elsewhere (before any temporary folder is made).
std::string TemporaryRoot();
void SetTemporaryRootForTesting(const std::string& root);
// Deletes the pid subfolders of processes that no longer run. Count removed.
int RemoveStaleTemporaryFolders();

}  // namespace frim
