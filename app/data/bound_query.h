#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QDate>

#include "app/money/money.h"

namespace frim {
class TFrimQuery;
}

namespace brellum {

// A statement text that is fixed in the program: it can only be made from a
// string literal, so no value from a record or from the user ever becomes
// part of SQL text. Values go in as :name parameters.
class SqlText {
 public:
  template <size_t N>
  consteval SqlText(const char (&text)[N]) : text_(text, N - 1) {}  // NOLINT: implicit on purpose
  std::string_view View() const { return text_; }

 private:
  std::string_view text_;
};

// A day as a date parameter: days since 30 December 1899, the engine's day 0.
struct SqlDate {
  int64_t day = 0;
};

// The value of one :name parameter. NULL is std::monostate.
using SqlValue = std::variant<std::monostate, int64_t, double, std::string, bool, SqlDate>;

struct SqlParam {
  std::string name;
  SqlValue value;
};

// A date as a parameter; NULL for an invalid date.
SqlValue DateValue(const QDate& date);
// An amount as a parameter (a table keeps it as a double); NULL when empty.
SqlValue AmountValue(const std::optional<Money>& amount);
// The date a stored day number (days since 30 December 1899) stands for,
// and back.
QDate DateOfDay(double day);
double DayOfDate(const QDate& date);

// Runs fixed statements with :name parameters on one query component. Every
// run replaces the statement (closing the query), so the next run reads the
// tables anew. Engine errors pass through as exceptions.
class BoundQuery {
 public:
  explicit BoundQuery(frim::TFrimQuery& query) : query_(query) {}

  // Runs a statement that yields no rows; returns the rows it changed.
  int64_t Exec(SqlText sql, std::initializer_list<SqlParam> params = {});
  // The first column of the first row as an integer; empty when there is no
  // row or the value is NULL.
  std::optional<int64_t> ScalarInt(SqlText sql, std::initializer_list<SqlParam> params = {});
  // The first column of every row as integers (NULLs left out).
  std::vector<int64_t> IntColumn(SqlText sql, std::initializer_list<SqlParam> params = {});
  // The first column of every row as texts (NULLs left out).
  std::vector<std::string> TextColumn(SqlText sql, std::initializer_list<SqlParam> params = {});
  // Opens a statement that yields rows and leaves the query open on its
  // first row, for the caller to walk and close.
  frim::TFrimQuery& OpenRows(SqlText sql, std::initializer_list<SqlParam> params = {});

 private:
  void Prepare(SqlText sql, std::initializer_list<SqlParam> params);

  frim::TFrimQuery& query_;
};

}  // namespace brellum
