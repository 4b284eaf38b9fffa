#include "tools/frimtable_sql.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "engine/access/database_manager.h"
#include "engine/access/frim_database.h"
#include "engine/access/frim_table.h"
#include "engine/dataset/field.h"
#include "engine/platform/file.h"
#include "engine/platform/secure_string.h"
#include "engine/platform/text.h"
#include "engine/sql/sql_change_statement.h"
#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_script_processor.h"
#include "engine/sql/sql_select.h"
#include "engine/access/sql_table_keeper.h"
#include "engine/storage/database_file_mode.h"
#include "engine/storage/single_file_system.h"
#include "tools/frimtable_sql_text.h"
#include "tools/frimtable_table_format.h"
#include "tools/frimtable_tables.h"

namespace frim::tool {
namespace {

struct SqlOptions {
  std::string file;
  std::string sql;
  bool has_sql = false;
  bool password_stdin = false;
  std::string format;
  bool format_given = false;
  bool atomic = false;
  int64_t busy_timeout_ms = 5000;
};

constexpr const char* kSqlUsage =
    "usage: frimtable sql DB [--password-stdin] [--format table|csv|json] [--atomic] [--busy-timeout MS] [SQL]";

struct UsageError {
  std::string message;
};

SqlOptions ParseSqlOptions(const std::vector<std::string>& args, bool terminal_output) {
  SqlOptions o;
  o.format = terminal_output ? "table" : "csv";
  std::vector<std::string> positional;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--password-stdin") {
      o.password_stdin = true;
    } else if (a == "--atomic") {
      o.atomic = true;
    } else if (a == "--busy-timeout" || a.rfind("--busy-timeout=", 0) == 0) {
      std::string value;
      if (a == "--busy-timeout") {
        if (i + 1 < args.size()) value = args[++i];
      } else {
        value = a.substr(15);
      }
      const char* end = value.data() + value.size();
      const auto [at, error] = std::from_chars(value.data(), end, o.busy_timeout_ms);
      if (value.empty() || error != std::errc() || at != end || o.busy_timeout_ms < 0) {
        throw UsageError{"--busy-timeout needs a number of milliseconds"};
      }
    } else if (a == "--format" || a.rfind("--format=", 0) == 0) {
      if (a == "--format") {
        if (i + 1 >= args.size()) throw UsageError{"--format needs a value: table, csv or json"};
        o.format = args[++i];
      } else {
        o.format = a.substr(9);
      }
      o.format_given = true;
      if (o.format != "table" && o.format != "csv" && o.format != "json") {
        throw UsageError{"--format needs a value: table, csv or json"};
      }
    } else if (a.size() > 1 && a[0] == '-' && a != "-" && positional.empty()) {
      throw UsageError{"unknown option " + a + " (see frimtable --help)"};
    } else {
      positional.push_back(a);
    }
  }
  if (positional.empty() || positional.size() > 2) {
    throw UsageError{kSqlUsage};
  }
  o.file = positional[0];
  if (positional.size() == 2) {
    o.sql = positional[1];
    o.has_sql = true;
  }
  return o;
}

Cell CellOf(const TField& field) {
  if (field.IsNull()) return NullCell();
  switch (field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      return NumberCell(std::to_string(field.AsLargeInt()));
    case ftFloat:
    case ftCurrency:
    case ftBCD:
      return FloatCell(field.AsFloat());
    case ftBoolean:
      return BooleanCell(field.AsBoolean());
    case ftDate:
      return DateCell(field.AsDateTime());
    case ftTime:
      return TimeCell(field.AsDateTime());
    case ftDateTime: {
      Cell cell = DateTimeCell(field.AsDateTime());
      if (cell.text.size() > 10 && cell.text[10] == 'T') cell.text[10] = ' ';
      return cell;
    }
    case ftBlob:
    case ftGraphic:
    case ftBytes:
    case ftVarBytes: {
      const std::string bytes = field.Value().AsBytes();
      return BinaryCell(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }
    default:
      return TextCell(field.AsString());
  }
}

// Characters a column takes on a terminal (UTF-8 continuation bytes are free).
size_t DisplayWidth(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void PrintResult(TDataSet& result, const std::string& format, std::ostream& out) {
  std::vector<std::string> names;
  for (int i = 0; i < result.FieldCount(); ++i) names.push_back(result.Fields()[i].FieldName());
  std::vector<std::vector<Cell>> rows;
  for (result.First(); !result.Eof(); result.Next()) {
    std::vector<Cell> row;
    for (int i = 0; i < result.FieldCount(); ++i) row.push_back(CellOf(result.Fields()[i]));
    rows.push_back(std::move(row));
  }
  if (format == "csv") {
    out << CsvRow(names);
    for (const auto& row : rows) out << CsvRow(row);
    return;
  }
  if (format == "json") {
    out << "{\"columns\":[";
    for (size_t i = 0; i < names.size(); ++i) out << (i ? "," : "") << JsonString(names[i]);
    out << "],\"rows\":[";
    for (size_t r = 0; r < rows.size(); ++r) {
      out << (r ? ",[" : "[");
      for (size_t i = 0; i < rows[r].size(); ++i) {
        const Cell& cell = rows[r][i];
        if (i) out << ",";
        switch (cell.kind) {
          case CellKind::kNull:
            out << "null";
            break;
          case CellKind::kText:
            out << JsonString(cell.text);
            break;
          default:
            out << cell.text;
        }
      }
      out << "]";
    }
    out << "]}\n";
    return;
  }
  std::vector<size_t> widths;
  for (const std::string& name : names) widths.push_back(DisplayWidth(name));
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], DisplayWidth(row[i].kind == CellKind::kNull ? "NULL" : row[i].text));
    }
  }
  const auto line = [&](const std::vector<std::string>& texts) {
    for (size_t i = 0; i < texts.size(); ++i) {
      out << (i ? "  " : "") << texts[i];
      if (i + 1 < texts.size()) out << std::string(widths[i] - DisplayWidth(texts[i]), ' ');
    }
    out << "\n";
  };
  line(names);
  std::vector<std::string> rule;
  for (size_t w : widths) rule.push_back(std::string(w, '-'));
  line(rule);
  for (const auto& row : rows) {
    std::vector<std::string> texts;
    for (const Cell& cell : row) texts.push_back(cell.kind == CellKind::kNull ? "NULL" : cell.text);
    line(texts);
  }
}

// Where the statements of a text end, by the lexer's rules for strings,
// bracketed names and comments: the offset just past every ";" outside them,
// whether the last character outside comments is such a ";", and whether
// the text ends inside a string, name or block comment.
struct StatementScan {
  std::vector<size_t> ends;
  bool ended = false;
  bool inside = false;
};

StatementScan ScanStatements(std::string_view text) {
  StatementScan scan;
  enum class Open { kNone, kWord, kNumber, kDot };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto delimiter = [](char c) { return c != '\0' && std::strchr("><=(),/*:|", c) != nullptr; };
  Open open = Open::kNone;
  char closer = '\0';  // inside a string or bracketed name
  char prev = '\0';
  bool ended = false;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const char c = text[i];
    const char next = i + 1 < n ? text[i + 1] : '\0';
    if (closer != '\0') {
      if (c == closer && next == closer) {
        i += 2;
        continue;
      }
      if (c == closer) closer = '\0';
      ++i;
      continue;
    }
    if (c == ';') {
      open = Open::kNone;
      ended = true;
      ++i;
      scan.ends.push_back(i);
      continue;
    }
    if (c == '-' && next == '-') {
      open = Open::kNone;
      while (i < n && text[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && next == '*') {
      open = Open::kNone;
      const size_t close = text.find("*/", i + 2);
      if (close == std::string_view::npos) {
        scan.inside = true;
        return scan;
      }
      i = close + 2;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      open = Open::kNone;
      ++i;
      continue;
    }
    ended = false;
    const bool starts = open == Open::kNone || delimiter(c) || (c == '.' && open != Open::kNumber) ||
                        (open == Open::kDot && !digit(c)) || (open == Open::kWord && (c == '+' || c == '-')) ||
                        (open == Open::kNumber && (c == '+' || c == '-') && prev != 'e' && prev != 'E');
    prev = c;
    ++i;
    if (!starts) {
      if (open == Open::kDot) open = Open::kNumber;
      continue;
    }
    switch (c) {
      case '\'':
      case '"':
      case '[':
        closer = c == '[' ? ']' : c;
        open = Open::kNone;
        break;
      case '(':
      case ')':
      case ',':
      case '-':
      case '+':
      case '*':
      case '/':
      case '=':
      case '|':
      case '<':
      case '>':
        open = Open::kNone;
        break;
      default:
        open = c == '.' ? Open::kDot : digit(c) ? Open::kNumber : Open::kWord;
    }
  }
  scan.ended = ended;
  scan.inside = closer != '\0';
  return scan;
}

// The text of every statement, cut where the next statement's first token
// starts (separators and comments between them go with the earlier one).
// Token places count lines by line feeds and columns by every byte but a
// carriage return, as the lexer does.
std::vector<std::string> StatementTexts(const std::string& sql) {
  TFrimLexer lexer(sql);
  std::vector<size_t> starts;
  size_t at = 0;
  int32_t line = 1, column = 1;
  for (int32_t c = 0; c < lexer.CommandCount(); ++c) {
    const TToken& first = lexer.Commands(c).Tokens.front();
    while (at < sql.size() && (line < first.Line || (line == first.Line && (column < first.Column || sql[at] == '\r')))) {
      if (sql[at] == '\n') {
        ++line;
        column = 1;
      } else if (sql[at] != '\r') {
        ++column;
      }
      ++at;
    }
    starts.push_back(at);
  }
  std::vector<std::string> texts;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : sql.size();
    texts.push_back(sql.substr(starts[i], end - starts[i]));
  }
  return texts;
}

// The statements of a text, each on its own exact text, cut at the ";"s the
// scan finds without holding the whole text lexed. A piece the lexer does
// not read as at most one statement (the scan and the lexer disagree, or the
// text does not lex) makes the lexer cut the whole text instead.
std::vector<std::string> SplitStatements(const std::string& sql) {
  const StatementScan scan = ScanStatements(sql);
  std::vector<std::string> pieces;
  size_t from = 0;
  const auto add = [&](size_t to) {
    std::string piece = sql.substr(from, to - from);
    from = to;
    int32_t count = 0;
    try {
      count = TFrimLexer(piece).CommandCount();
    } catch (const std::exception&) {
      return false;
    }
    if (count == 1) pieces.push_back(std::move(piece));
    return count <= 1;
  };
  for (const size_t end : scan.ends) {
    if (!add(end)) return StatementTexts(sql);
  }
  if (!add(sql.size())) return StatementTexts(sql);
  return pieces;
}

bool IsSelect(const std::string& statement) {
  TFrimLexer lexer(statement);
  if (!lexer.NextCommand()) return false;
  const TSQLCommand& command = lexer.CurrentCommand();
  if (command.Tokens.empty()) return false;
  const TToken& first = command.Tokens.front();
  return first.Kind == tktLeftParenthesis || TFrimLexer::IsReservedWord(first, rw::kSelect);
}

// Whether a SELECT writes its rows into a table (SELECT ... INTO T).
bool SelectsInto(const std::string& statement) {
  TFrimLexer lexer(statement);
  if (!lexer.NextCommand()) return false;
  for (const TToken& token : lexer.CurrentCommand().Tokens) {
    if (token.Kind == tktReservedWord && AnsiSameText(token.Text, "INTO")) return true;
  }
  return false;
}

std::string OneLine(std::string message) {
  std::replace(message.begin(), message.end(), '\r', ' ');
  std::replace(message.begin(), message.end(), '\n', ' ');
  return message;
}

void ReportError(std::ostream& err, const std::exception& e) { err << "frimtable: " << OneLine(e.what()) << "\n"; }

constexpr const char* kDatabaseName = "frimtable_sql";

// Whether the file is an existing encrypted database; a file that cannot be
// told is left to the open, which names what is wrong with it.
bool IsEncryptedFile(const std::string& file) {
  if (!FileExists(file)) return false;
  try {
    return TFSingleFileSystem::IsEncrypted(file);
  } catch (const std::exception&) {
    return false;
  }
}

// One commit takes at most this many statements, or the statements of this
// long: a commit per statement would make a load crawl, and a result waits
// no longer than this for the commit that lets it be printed.
constexpr size_t kGroupStatements = 1000;
constexpr std::chrono::milliseconds kGroupTime{200};

// The database a run works on. Statements run on their own text (a query
// component's line list would rewrite the line ends inside literals): SELECTs
// shown through a cursor of their own, the others through the script processor.
class SqlSession {
 public:
  SqlSession(const std::string& file, const std::string& password, int64_t busy_timeout_ms) {
    database_.SetName(kDatabaseName);
    database_.SetDatabaseName(kDatabaseName);
    database_.SetDatabaseFileName(file);
    database_.SetDatabaseFileMode(dfmLarge);
    database_.SetBusyTimeout(busy_timeout_ms);
    if (!password.empty()) database_.SetPassword(password);
    database_.Open();
    RegisterChangeStatements();
    context_.DatabaseName = kDatabaseName;
    context_.ComponentName = "frimtable";
    context_.Keeper = keeper_.get();
  }
  ~SqlSession() { keeper_->Release(); }
  SqlSession(const SqlSession&) = delete;
  SqlSession& operator=(const SqlSession&) = delete;

  // Runs the statements of the text and prints their results; false when
  // one failed (its error and any failed commit are on `err`).
  //
  // Every statement is parsed before the first one runs: one at a time, so
  // that a long script is never held parsed as a whole, and the whole text
  // again only when one fails, for the error's place in it.
  //
  // A result is printed only once what produced it is committed: the
  // statements that change the file run in groups, each one commit (a
  // writer's turn: other processes wait for it), and a group's results go
  // out after its commit. A failing statement ends the run; the groups
  // before it and the statements of its own group before it are committed.
  // `atomic` makes the whole text one group, and a failure rolls the file
  // back to where it was before the text.
  bool Run(const std::string& sql, const std::string& format, bool atomic, std::ostream& out, std::ostream& err) {
    std::vector<std::string> statements;
    try {
      statements = SplitStatements(sql);
      for (const std::string& statement : statements) {
        try {
          TSQLScriptProcessor check(statement, nullptr);
        } catch (const std::exception&) {
          TSQLScriptProcessor whole(sql, nullptr);
          throw;
        }
      }
    } catch (const std::exception& e) {
      ReportError(err, e);
      return false;
    }

    std::string pending;  // results waiting for their commit
    std::optional<TFrimCommitBatch> batch;
    size_t grouped = 0;
    std::chrono::steady_clock::time_point group_start;
    const auto commit = [&] {
      if (batch) {
        try {
          batch->Commit();
        } catch (...) {
          pending.clear();  // nothing of the group stays
          throw;
        }
        batch.reset();
      }
      out << pending << std::flush;
      pending.clear();
    };
    try {
      for (const std::string& statement : statements) {
        const bool select = IsSelect(statement);
        if (!batch && (!select || SelectsInto(statement))) {
          batch.emplace(database_);
          grouped = 0;
          group_start = std::chrono::steady_clock::now();
        }
        std::ostringstream result;
        if (select) {
          std::unique_ptr<TOpenedSelect> opened = OpenSelect(statement, context_);
          PrintResult(*opened->Cursor, format, result);
          opened->Cursor->Close();
        } else {
          TSQLScriptProcessor processor(statement, nullptr);
          processor.Run(context_);
          const int64_t changes = processor.LastStatement() ? processor.LastStatement()->RowsAffected() : 0;
          if (format == "json") result << "{\"changes\":" << changes << "}\n";
        }
        pending += result.str();
        ++grouped;
        if (atomic) continue;
        if (!batch || grouped >= kGroupStatements || std::chrono::steady_clock::now() - group_start >= kGroupTime) {
          commit();
        }
      }
      commit();
      return true;
    } catch (const std::exception& e) {
      ReportError(err, e);
    }
    try {
      if (atomic) {
        pending.clear();
        if (batch) database_.Rollback();
        batch.reset();
      } else {
        commit();
      }
    } catch (const std::exception& e) {
      ReportError(err, e);
    }
    return false;
  }

  std::vector<std::string> TableNames() {
    return TableNamesIn(database_.DatabaseManager()->FileSystem(TFileStoreMode::kNormal));
  }

  // What dump --format sql writes before and after the records.
  std::string Schema(const std::string& name) {
    TFrimTable table;
    table.SetDatabaseName(kDatabaseName);
    table.SetTableName(CheckedTableName(name));
    if (!table.Exists()) throw ToolError("no table \"" + name + "\"");
    table.Open();
    std::string text;
    try {
      const TableDefinition definition = DefinitionOf(*table.DataManager(), "");
      text = CreateTableSql(definition) + ";\n";
      for (const std::string& index : CreateIndexSql(definition)) text += index + ";\n";
    } catch (...) {
      table.Close();
      throw;
    }
    table.Close();
    return text;
  }

 private:
  TFrimDatabase database_;
  // The tables the statements used stay open from one statement to the next.
  std::unique_ptr<TSQLTableKeeper> keeper_ = std::make_unique<TSQLTableKeeper>();
  TFrimQueryContext context_;
};

const char* const kPromptHelp =
    "Statements end with \";\" and may span lines. Commands:\n"
    "  .tables          the names of the tables\n"
    "  .schema [TABLE]  the statements that make a table (every table without a name)\n"
    "  .help            this text\n"
    "  .quit            leave (so does the end of input, Ctrl-D)\n";

std::string Trimmed(const std::string& line) {
  const size_t begin = line.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  return line.substr(begin, line.find_last_not_of(" \t\r") - begin + 1);
}

// Runs a dot command; false when the prompt should end.
bool DotCommand(const std::string& line, SqlSession& session, Console& console) {
  std::istringstream words(line);
  std::string command, argument, extra;
  words >> command >> argument >> extra;
  try {
    if (command == ".quit" || command == ".exit") return false;
    if (command == ".help") {
      console.out << kPromptHelp;
    } else if (command == ".tables" && argument.empty()) {
      for (const std::string& name : session.TableNames()) console.out << name << "\n";
    } else if (command == ".schema" && extra.empty()) {
      const std::vector<std::string> names = argument.empty() ? session.TableNames() : std::vector{argument};
      for (const std::string& name : names) console.out << session.Schema(name);
    } else {
      console.err << "frimtable: unknown command \"" << line << "\" (.help lists the commands)\n";
    }
  } catch (const std::exception& e) {
    console.err << "frimtable: " << OneLine(e.what()) << "\n";
  }
  return true;
}

// Whether a statement may carry a password (CREATE TABLE ... PASSWORD '...',
// NEW PASSWORD, ...): every such clause has the word, so any text with it
// stays out of the history rather than risk one in clear.
bool MayHoldPassword(const std::string& statement) {
  std::string lower = statement;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("password") != std::string::npos;
}

// The lines of a statement go into the history once it is whole, so that
// one holding a password can be left out.
void KeepInHistory(const std::vector<std::string>& lines, Console& console) {
  if (!console.add_history) return;
  std::string statement;
  for (const std::string& line : lines) statement += line + "\n";
  if (MayHoldPassword(statement)) return;
  for (const std::string& line : lines) {
    if (!Trimmed(line).empty()) console.add_history(line);
  }
}

int RunPrompt(SqlSession& session, const std::string& format, bool atomic, Console& console) {
  console.out << "frimtable sql: statements end with \";\"; .help lists the commands\n";
  std::string buffer;
  std::vector<std::string> lines;
  for (;;) {
    const std::optional<std::string> line = console.read_line(buffer.empty() ? "frimtable> " : "   ...> ");
    if (!line) break;
    if (buffer.empty()) {
      const std::string trimmed = Trimmed(*line);
      if (trimmed.empty()) continue;
      if (trimmed[0] == '.') {
        KeepInHistory({*line}, console);
        if (!DotCommand(trimmed, session, console)) return 0;
        continue;
      }
    }
    buffer += *line + "\n";
    lines.push_back(*line);
    if (!EndsStatement(buffer)) continue;
    KeepInHistory(lines, console);
    session.Run(buffer, format, atomic, console.out, console.err);
    buffer.clear();
    lines.clear();
  }
  KeepInHistory(lines, console);
  if (!Trimmed(buffer).empty()) console.err << "frimtable: the unfinished statement was not run\n";
  return 0;
}

}  // namespace

bool EndsStatement(std::string_view text) {
  const StatementScan scan = ScanStatements(text);
  return scan.ended && !scan.inside;
}

int RunSqlCommand(const std::vector<std::string>& args, Console& console, bool terminal_output) {
  SqlOptions o;
  try {
    o = ParseSqlOptions(args, terminal_output);
  } catch (const UsageError& e) {
    console.err << "frimtable: " << e.message << "\n";
    return 2;
  }
  std::string password;
  if (o.password_stdin) {
    if (!std::getline(console.in, password)) {
      console.err << "frimtable: no password on standard input\n";
      return 1;
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
  } else if (IsEncryptedFile(o.file)) {
    if (!console.ask_password || !console.ask_password("Password for " + o.file + ": ", password)) {
      console.err << "frimtable: " << o.file << " is encrypted: give its password with --password-stdin\n";
      return 1;
    }
  }
  const bool interactive = !o.has_sql && console.read_line;
  std::string sql = o.sql;
  if (!o.has_sql && !interactive) {
    sql.assign(std::istreambuf_iterator<char>(console.in), std::istreambuf_iterator<char>());
  }

  std::unique_ptr<SqlSession> session;
  try {
    session = std::make_unique<SqlSession>(o.file, password, o.busy_timeout_ms);
  } catch (const std::exception& e) {
    ReportError(console.err, e);
    return 1;
  }
  WipeString(password);
  if (interactive) return RunPrompt(*session, o.format_given ? o.format : "table", o.atomic, console);
  return session->Run(sql, o.format, o.atomic, console.out, console.err) ? 0 : 1;
}

}  // namespace frim::tool
