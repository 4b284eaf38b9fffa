#pragma once

class QWidget;

namespace brellum {

// Routes what the database engine would show the user itself (messages and
// password prompts) to the program's message box and a password box over
// `owner`, for as long as this object lives. A request from another thread
// waits for the GUI thread to answer it.
class EngineHooks {
 public:
  explicit EngineHooks(QWidget* owner);
  ~EngineHooks();

  EngineHooks(const EngineHooks&) = delete;
  EngineHooks& operator=(const EngineHooks&) = delete;
};

}  // namespace brellum
