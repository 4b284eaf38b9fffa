// frimtable: a command-line tool for FrimTable container files.

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "tools/frimtable_commands.h"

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
  frim::tool::Console console{std::cin, std::cout, std::cerr, AskPassword};
  return frim::tool::RunFrimtable(args, console);
}
