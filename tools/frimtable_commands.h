#pragma once
// The commands of the `frimtable` tool, kept apart from main() so that tests
// can run them in-process. RunFrimtable takes the arguments after the program
// name and returns the exit code: 0 success, 1 failure (one line on err),
// 2 wrong usage.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace frim::tool {

struct Console {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  // Asks for a password on the terminal without echo; false when there is no
  // terminal. Empty in tests: passwords then come only from --password-stdin.
  std::function<bool(const std::string& prompt, std::string& password)> ask_password;
  // Reads one line (without its line end) after showing the prompt; nullopt
  // at the end of input. Set only when standard input is a terminal: then
  // `sql` without SQL becomes an interactive prompt.
  std::function<std::optional<std::string>(const std::string& prompt)> read_line;
  // Keeps a line of the prompt in its history (recalled by line editing and
  // saved in ~/.frimtable_history); empty when there is no history.
  std::function<void(const std::string& line)> add_history;
};

int RunFrimtable(const std::vector<std::string>& args, Console& console);

// The text of `frimtable --help`.
std::string UsageText();

}  // namespace frim::tool
