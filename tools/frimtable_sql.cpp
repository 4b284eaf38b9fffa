#include "tools/frimtable_sql.h"

#include <algorithm>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

#include "engine/access/frim_database.h"
#include "engine/access/frim_query.h"
#include "engine/dataset/field.h"
#include "engine/sql/sql_change_statement.h"
#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_script_processor.h"
#include "engine/storage/database_file_mode.h"
#include "tools/frimtable_table_format.h"

namespace frim::tool {
namespace {

struct SqlOptions {
  std::string file;
  std::string sql;
  bool has_sql = false;
  bool password_stdin = false;
  std::string format;
};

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
    } else if (a == "--format" || a.rfind("--format=", 0) == 0) {
      if (a == "--format") {
        if (i + 1 >= args.size()) throw UsageError{"--format needs a value: table, csv or json"};
        o.format = args[++i];
      } else {
        o.format = a.substr(9);
      }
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
    throw UsageError{"usage: frimtable sql DB [--password-stdin] [--format table|csv|json] [SQL]"};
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

// The text of every statement, cut where the next statement's first token
// starts (separators and comments between them go with the earlier one).
std::vector<std::string> StatementTexts(const std::string& sql) {
  TFrimLexer lexer(sql);
  std::vector<size_t> line_starts{0};
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '\n') line_starts.push_back(i + 1);
  }
  std::vector<size_t> starts;
  for (int32_t c = 0; c < lexer.CommandCount(); ++c) {
    const TToken& first = lexer.Commands(c).Tokens.front();
    const size_t line = static_cast<size_t>(std::max(first.Line, 1) - 1);
    const size_t at = (line < line_starts.size() ? line_starts[line] : 0) + static_cast<size_t>(first.Column - 1);
    starts.push_back(std::min(at, sql.size()));
  }
  std::vector<std::string> texts;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : sql.size();
    texts.push_back(sql.substr(starts[i], end - starts[i]));
  }
  return texts;
}

bool IsSelect(const std::string& statement) {
  TFrimLexer lexer(statement);
  if (!lexer.NextCommand()) return false;
  const TSQLCommand& command = lexer.CurrentCommand();
  if (command.Tokens.empty()) return false;
  const TToken& first = command.Tokens.front();
  return first.Kind == tktLeftParenthesis || TFrimLexer::IsReservedWord(first, rw::kSelect);
}

}  // namespace

int RunSqlCommand(const std::vector<std::string>& args, Console& console, bool terminal_output) {
  SqlOptions o;
  try {
    o = ParseSqlOptions(args, terminal_output);
  } catch (const UsageError& e) {
    console.err << "frimtable: " << e.message << "\n";
    return 2;
  }
  std::string password;
  if (o.password_stdin && !std::getline(console.in, password)) {
    console.err << "frimtable: no password on standard input\n";
    return 1;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::string sql = o.sql;
  if (!o.has_sql) sql.assign(std::istreambuf_iterator<char>(console.in), std::istreambuf_iterator<char>());

  TFrimDatabase database;
  database.SetName("frimtable_sql");
  database.SetDatabaseName("frimtable_sql");
  database.SetDatabaseFileName(o.file);
  database.SetDatabaseFileMode(dfmLarge);
  if (!password.empty()) database.SetPassword(password);
  bool changed = false;
  int code = 0;
  try {
    database.Open();
    // Every statement is parsed before the first one runs.
    RegisterChangeStatements();
    { TSQLScriptProcessor check(sql, nullptr); }
    TFrimQuery query;
    query.SetName("frimtable");
    query.SetDatabaseName("frimtable_sql");
    for (const std::string& statement : StatementTexts(sql)) {
      query.SetSQL(statement);
      if (IsSelect(statement)) {
        query.Open();
        PrintResult(query, o.format, console.out);
        query.Close();
        continue;
      }
      changed = true;
      query.ExecSQL();
      if (o.format == "json") console.out << "{\"changes\":" << query.RowsAffected() << "}\n";
    }
  } catch (const std::exception& e) {
    std::string message = e.what();
    std::replace(message.begin(), message.end(), '\r', ' ');
    std::replace(message.begin(), message.end(), '\n', ' ');
    console.err << "frimtable: " << message << "\n";
    code = 1;
  }
  if (changed) {
    try {
      database.Commit();
    } catch (const std::exception& e) {
      console.err << "frimtable: " << e.what() << "\n";
      code = 1;
    }
  }
  return code;
}

}  // namespace frim::tool
