#pragma once

#include <memory>

class QWidget;

namespace brellum {

// Routes what the database engine would show the user itself (messages,
// password prompts, and the progress of rebuilding a table's indexes when the
// table has no handler of its own) to the program's message box, a password
// box and the "Building indexes..." dialog over `owner`, for as long as this
// object lives. A request from another thread waits for the GUI thread to
// answer it.
class EngineHooks {
 public:
  explicit EngineHooks(QWidget* owner);
  ~EngineHooks();

  EngineHooks(const EngineHooks&) = delete;
  EngineHooks& operator=(const EngineHooks&) = delete;

 private:
  struct IndexProgress;
  std::shared_ptr<IndexProgress> index_progress_;
};

}  // namespace brellum
