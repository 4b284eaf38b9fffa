#pragma once
// Line editing and history for the interactive prompt of `frimtable sql`,
// through libedit's readline interface; used only when standard input is a
// terminal. The history lives in memory for the session and is kept in
// ~/.frimtable_history when that file can be read and written (failures are
// ignored: a missing or unwritable HOME only loses the history).

#include <optional>
#include <string>

namespace frim::tool {

class LineEditor {
 public:
  LineEditor();
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // One line without its line end; nullopt at the end of input (Ctrl-D).
  // The line is not kept in the history: the prompt decides that.
  std::optional<std::string> ReadLine(const std::string& prompt);
  void AddHistory(const std::string& line);

 private:
  std::string history_file_;
};

}  // namespace frim::tool
