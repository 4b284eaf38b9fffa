// frimtable: a command-line tool for FrimTable container files.

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/hooks.h"
#include "tools/frimtable_commands.h"
#include "tools/frimtable_line_editor.h"

namespace {

// Reads a line from the terminal with echo switched off.
bool AskPassword(const std::string& prompt, std::string& password) {
  if (!::isatty(STDIN_FILENO)) return false;
  termios saved{};
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  std::cerr << prompt << std::flush;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  const bool got = static_cast<bool>(std::getline(std::cin, password));
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::cerr << "\n";
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // What the engine can only tell (a table that could not be saved as it
  // closed) goes where the user sees it.
  frim::SetShowMessageHook([](const std::string& message) { std::cerr << "frimtable: " << message << "\n"; });
  frim::tool::Console console{std::cin, std::cout, std::cerr, AskPassword, {}, {}};
  // Made at the first prompt only, so other commands never touch the history.
  std::unique_ptr<frim::tool::LineEditor> editor;
  if (::isatty(STDIN_FILENO)) {
    console.read_line = [&editor](const std::string& prompt) -> std::optional<std::string> {
      if (!editor) editor = std::make_unique<frim::tool::LineEditor>();
      return editor->ReadLine(prompt);
    };
    console.add_history = [&editor](const std::string& line) {
      if (editor) editor->AddHistory(line);
    };
  }
  return frim::tool::RunFrimtable(args, console);
}
