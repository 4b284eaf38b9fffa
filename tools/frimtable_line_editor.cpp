/*
 * Wraps libedit's readline interface for the prompt: the constructor enables history, caps it at
 * kHistoryLines and loads ~/.frimtable_history when HOME is set, and the destructor writes it back
 * there.
 */
#include "tools/frimtable_line_editor.h"

#include <editline/readline.h>

#include <cstdlib>
#include <memory>

namespace frim::tool {
namespace {

constexpr int kHistoryLines = 1000;

}  // namespace

LineEditor::LineEditor() {
  using_history();
  stifle_history(kHistoryLines);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    history_file_ = std::string(home) + "/.frimtable_history";
    read_history(history_file_.c_str());
  }
}

LineEditor::~LineEditor() {
  if (!history_file_.empty()) write_history(history_file_.c_str());
}

std::optional<std::string> LineEditor::ReadLine(const std::string& prompt) {
  // readline returns a malloc'd buffer, freed here with std::free; null means end of input.
  const std::unique_ptr<char, decltype(&std::free)> line(readline(prompt.c_str()), &std::free);
  if (!line) return std::nullopt;
  return std::string(line.get());
}

void LineEditor::AddHistory(const std::string& line) {
  // Blank lines, made only of spaces and tabs, are never recorded.
  if (line.find_first_not_of(" \t") != std::string::npos) add_history(line.c_str());
}

}  // namespace frim::tool
