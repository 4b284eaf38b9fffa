#pragma once
// `frimtable sql DB [--password-stdin] [--format table|csv|json] [SQL]`: runs
// SQL statements on a database file (made as a new empty large-page database
// when missing) and prints what SELECTs return. The text is the last argument
// or, without one, standard input; every statement is parsed before any runs.
// A failing statement prints the engine's message on one line and ends the
// run with exit code 1; the statements before it keep their effects, which
// are committed before the tool exits.

#include <string>
#include <vector>

#include "tools/frimtable_commands.h"

namespace frim::tool {

// `args` as RunFrimtable gets them ("sql" first); returns the exit code.
int RunSqlCommand(const std::vector<std::string>& args, Console& console, bool terminal_output);

}  // namespace frim::tool
