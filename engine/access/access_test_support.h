#pragma once
// Helpers shared by the tests of the access layer.

#include <functional>
#include <mutex>
#include <string>

#include "engine/access/database_manager.h"
#include "engine/access/frim_engine.h"
#include "engine/platform/exception.h"
#include "engine/storage/pfs_manager.h"
#include "engine/storage/storage_test_support.h"

namespace frim::testing {

inline size_t DatabaseManagerCount() {
  TFrimEngine& engine = TFrimEngine::Instance();
  std::lock_guard<std::recursive_mutex> lock(engine.DatabaseManagerListLock());
  return engine.DatabaseManagers().size();
}

// What the call raised: message and detail; "(nothing raised)" otherwise.
struct Raised {
  std::string message;
  std::string detail;
};

inline Raised RaisedBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return {e.Message(), e.Detail()};
  }
  return {"(nothing raised)", ""};
}

}  // namespace frim::testing
