#pragma once
// `frimtable sql DB [--password-stdin] [--format table|csv|json] [--atomic]
// [--busy-timeout MS] [SQL]`: runs SQL statements on a database file (made as
// a new empty large-page database when missing) and prints what SELECTs
// return. The text is the last argument or, without one, standard input;
// every statement is parsed before any runs, and each runs on its text
// exactly as given (line ends inside literals stay as they are). An encrypted
// file's password comes from --password-stdin or is asked on the terminal.
//
// A result is printed once what produced it is committed: changes commit in
// groups (up to 1000 statements or 200 ms each), whose results are printed
// after the group's commit. A failing statement prints the engine's message
// on one line and ends the run with exit code 1; the statements before it
// keep their effects. With --atomic the whole text is one commit: on a
// failure nothing of it stays and no result is printed. A write waits up to
// --busy-timeout milliseconds (5000) for another process's writer, then
// fails with native error 2160.
//
// Without SQL and with a line reader (Console::read_line, standard input a
// terminal) it is an interactive prompt instead: lines are gathered until a
// statement ends with ";" (see EndsStatement), then run as above with the
// table format by default (with --atomic each entry is one commit); an
// error is reported and the prompt goes on. Lines starting with "." at the
// start of a statement are commands: .tables, .schema [TABLE], .help, .quit
// (end of input ends it too). A finished entry's lines go to the history
// (Console::add_history) unless it may hold a password.

#include <string>
#include <string_view>
#include <vector>

#include "tools/frimtable_commands.h"

namespace frim::tool {

// `args` as RunFrimtable gets them ("sql" first); returns the exit code.
int RunSqlCommand(const std::vector<std::string>& args, Console& console, bool terminal_output);

// Whether the text's last statement is finished: its last character outside
// comments is a ";" that is not inside a quoted string or bracketed name.
// Strings, names and comments are told apart as the SQL lexer does (a quote
// inside a word does not open a string).
bool EndsStatement(std::string_view text);

}  // namespace frim::tool
