/*
 * Gives each process unique private folders for temporary files, arranged as root / pid /
 * mkdtemp-named folder. The root is the default under the system temp directory, or one set for
 * tests. The root and the flag saying whether this process's pid folder has been cleared live in
 * one process-wide RootState, and every access holds its mutex. The constructor makes the root
 * private, clears a leftover pid folder the first time, makes the pid folder private, then creates
 * a unique folder that the destructor deletes with all its contents. RemoveStaleTemporaryFolders
 * scans the root and deletes pid folders of processes that no longer run.
 */
#include "engine/storage/temporary_folder.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "engine/platform/exception.h"
#include "engine/platform/process_static.h"
#include "engine/platform/system.h"

namespace frim {
namespace {

struct RootState {
  std::mutex mutex;
  std::string root;           // empty: the default
  // Reset when the root changes, so the first folder made under a new root also clears a leftover
  // pid folder there.
  bool process_folder_made = false;
};

RootState& State() {
  static ProcessStatic<RootState> state;
  return state.Get();
}

std::string DefaultRoot() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  // For example, with base /tmp and euid 1000 this gives "/tmp/frimtable-1000", one root per user.
  return (base / ("frimtable-" + std::to_string(::geteuid()))).string();
}

// A folder only this user can enter: made with mode 0700, or an existing
// real folder of this user, which is narrowed to 0700.
void MakePrivateFolder(const std::string& path) {
  // EEXIST is accepted so that an existing path goes on to the ownership checks below.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw Exception("Cannot create temporary folder \"" + path + "\"");
  }
  struct stat st;
  // lstat does not follow a symbolic link, so a link named like the folder fails S_ISDIR and is
  // refused.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    throw Exception("Temporary folder \"" + path + "\" is not a private folder of this user");
  }
  // chmod is called only when group or other bits are set; a folder already at 0700 is left alone.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    throw Exception("Temporary folder \"" + path + "\" is not a private folder of this user");
  }
}

std::string RootLocked(RootState& state) {
  return state.root.empty() ? DefaultRoot() : state.root;
}

// Signal 0 only checks for the process; EPERM, a live process of another user, counts as still
// running.
bool ProcessIsGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

std::string TemporaryRoot() {
  RootState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return RootLocked(state);
}

void SetTemporaryRootForTesting(const std::string& root) {
  RootState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.root = root;
  state.process_folder_made = false;
}

int RemoveStaleTemporaryFolders() {
  const std::string root = TemporaryRoot();
  const int own = CurrentProcessId();
  int removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Only names of 1 to 9 digits pass, so std::stoi below cannot overflow a 32-bit int.
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const int pid = std::stoi(name);
    // pid 0 (a folder named "0") and this process's own folder are never removed.
    if (pid == own || pid <= 0 || !ProcessIsGone(pid)) continue;
    std::error_code remove_ec;
    // Counts a folder only when something was removed without error.
    if (std::filesystem::remove_all(it->path(), remove_ec) > 0 && !remove_ec) ++removed;
  }
  return removed;
}

TTemporaryFolder::TTemporaryFolder() {
  RootState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  const std::string root = RootLocked(state);
  MakePrivateFolder(root);
  const std::string process_folder = root + "/" + std::to_string(CurrentProcessId());
  if (!state.process_folder_made) {
    // A folder of this pid that exists before this process made one was left
    // by an earlier process that had the same pid.
    std::error_code ignored;
    std::filesystem::remove_all(process_folder, ignored);
    state.process_folder_made = true;
  }
  MakePrivateFolder(process_folder);
  std::string pattern = process_folder + "/storeXXXXXX";
  if (!::mkdtemp(pattern.data())) {
    throw Exception("Cannot create temporary folder \"" + process_folder + "\"");
  }
  path_ = pattern + "/";
}

TTemporaryFolder::~TTemporaryFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace frim
