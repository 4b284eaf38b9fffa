/*
 * Turns dates and amounts into parameter values and runs fixed statements on one borrowed query.
 * Each public method first calls Prepare, which closes the query, sets the new text and binds
 * every parameter by the type its variant holds. The method then either executes the statement or
 * opens it, and reads the first column of the rows. OpenRows alone hands back the open query.
 */
#include "app/data/bound_query.h"

#include "engine/query/frim_query.h"

namespace brellum {
namespace {

// The engine's day 0.
const QDate kDayZero(1899, 12, 30);

}  // namespace

SqlValue DateValue(const QDate& date) {
  if (!date.isValid()) return std::monostate();
  // Day numbers count from kDayZero, so 31 December 1899 gives day 1 and a date before day zero
  // gives a negative day.
  return SqlDate{kDayZero.daysTo(date)};
}

SqlValue AmountValue(const std::optional<Money>& amount) {
  if (!amount) return std::monostate();
  return amount->ToDouble();
}

// The cast to qint64 drops any fraction toward zero, so 2.75 gives day 2 and -0.5 gives day 0.
QDate DateOfDay(double day) { return kDayZero.addDays(qint64(day)); }

double DayOfDate(const QDate& date) { return double(kDayZero.daysTo(date)); }

void BoundQuery::Prepare(SqlText sql, std::initializer_list<SqlParam> params) {
  query_.Close();
  query_.SetSQL(std::string(sql.View()));
  for (const SqlParam& param : params) {
    frim::TParam& p = query_.ParamByName(param.name);
    std::visit(
        [&p](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // The last else is reached only by SqlDate, since the five other alternatives match
          // above; it is bound as its day count.
          if constexpr (std::is_same_v<T, std::monostate>) p.Clear();
          else if constexpr (std::is_same_v<T, int64_t>) p.SetAsLargeInt(v);
          else if constexpr (std::is_same_v<T, double>) p.SetAsFloat(v);
          else if constexpr (std::is_same_v<T, std::string>) p.SetAsString(v);
          else if constexpr (std::is_same_v<T, bool>) p.SetAsBoolean(v);
          else p.SetAsDate(double(v.day));
        },
        param.value);
  }
}

int64_t BoundQuery::Exec(SqlText sql, std::initializer_list<SqlParam> params) {
  Prepare(sql, params);
  query_.ExecSQL();
  return query_.RowsAffected();
}

std::optional<int64_t> BoundQuery::ScalarInt(SqlText sql, std::initializer_list<SqlParam> params) {
  Prepare(sql, params);
  query_.Open();
  std::optional<int64_t> value;
  // The FieldCount check keeps a statement that yields no column from indexing Fields()[0].
  if (!query_.IsEmpty() && query_.FieldCount() > 0 && !query_.Fields()[0].IsNull()) {
    value = query_.Fields()[0].AsLargeInt();
  }
  query_.Close();
  return value;
}

std::vector<int64_t> BoundQuery::IntColumn(SqlText sql, std::initializer_list<SqlParam> params) {
  Prepare(sql, params);
  query_.Open();
  std::vector<int64_t> values;
  for (query_.First(); !query_.Eof(); query_.Next()) {
    const frim::TField& field = query_.Fields()[0];
    if (!field.IsNull()) values.push_back(field.AsLargeInt());
  }
  query_.Close();
  return values;
}

std::vector<std::string> BoundQuery::TextColumn(SqlText sql, std::initializer_list<SqlParam> params) {
  Prepare(sql, params);
  query_.Open();
  std::vector<std::string> values;
  for (query_.First(); !query_.Eof(); query_.Next()) {
    const frim::TField& field = query_.Fields()[0];
    if (!field.IsNull()) values.push_back(field.AsString());
  }
  query_.Close();
  return values;
}

frim::TFrimQuery& BoundQuery::OpenRows(SqlText sql, std::initializer_list<SqlParam> params) {
  Prepare(sql, params);
  query_.Open();
  // The query stays open for the caller, who must close it.
  return query_;
}

}  // namespace brellum
