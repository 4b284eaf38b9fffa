#pragma once
// Runs frimtable in-process for the tool's tests.

#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/pfs_manager.h"
#include "engine/tables/data_manager.h"
#include "tools/frimtable_commands.h"

namespace frim::tool::testing {

struct Result {
  int code;
  std::string out;
  std::string err;
};

// Standard input holds `input`. With `as_process` the run ends as a process
// of its own would: the database file it named is released with its tables,
// so that the next run opens it afresh.
inline Result RunInProcess(const std::vector<std::string>& args, const std::string& input = "",
                           bool as_process = false) {
  std::istringstream in(input);
  std::ostringstream out, err;
  Console console{in, out, err, {}, {}, {}};
  const int code = RunFrimtable(args, console);
  if (as_process) {
    if (args.size() > 1) TPFSManager::Instance().ReleaseContainerStore(args[1]);
    qzFreeAllDataManagers();
  }
  return {code, out.str(), err.str()};
}

}  // namespace frim::tool::testing
