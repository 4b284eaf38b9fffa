#pragma once
// TToken: one token of an SQL statement, and the reserved-word table whose
// indices the parsers test. A reserved word is found by its upper-cased text;
// its index is what TToken::ReservedWord holds (NoReservedWord otherwise).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/dataset/field_type.h"

namespace frim {

enum class TTokenKind : uint8_t {
  tktNone = 0,             // past the last token
  tktString = 1,           // a word: identifier, operator, any other run
  tktQuotedString = 2,     // '...' or "..."
  tktBracketedString = 3,  // [...]
  tktInt = 4,
  tktFloat = 5,
  tktReservedWord = 6,
  tktParam = 7,  // :name without a parameter list
  tktLeftParenthesis = 8,
  tktRightParenthesis = 9,
  tktComma = 10,
  tktDot = 11,
};
using enum TTokenKind;

inline constexpr uint8_t NoReservedWord = 247;

struct TToken {
  TTokenKind Kind = tktNone;
  uint8_t ReservedWord = NoReservedWord;
  std::string Text;  // without delimiters, doubled closers reduced
  std::u16string WideText;  // only for a wide-string parameter
  // A date, time or date-time parameter is a value of that type, not its
  // text (a text compared with a date compares as text): the type and the
  // day-time number; ftUnknown for every other token.
  TFieldType DayTimeType = ftUnknown;
  double DayTime = 0;
  int32_t Line = 0;
  int32_t Column = 0;
};

namespace sql_words_detail {
inline constexpr std::array<std::string_view, 247> kWords = {
    "ABSOLUTE", "ACTION", "ADD", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "AS", "ASC",
    "ASSERTION", "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT", "BIT_LENGTH", "BOTH", "BY",
    "CASCADE", "CASCADED", "CASE", "CAST", "CATALOG", "CHAR", "CHARACTER", "CHAR_LENGTH",
    "CHARACTER_LENGTH", "CHECK", "CLOSE", "COALESCE", "COLLATE", "COLLATION", "COLUMN", "COMMIT",
    "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTINUE", "CONVERT", "CORRESPONDING",
    "COUNT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEALLOCATE", "DEC", "DECIMAL", "DECLARE", "DEFAULT",
    "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DESCRIBE", "DESCRIPTOR", "DIAGNOSTICS",
    "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE", "DROP", "ELSE", "END", "END-EXEC", "ESCAPE",
    "EXCEPT", "EXCEPTION", "EXEC", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE", "FETCH",
    "FIRST", "FLOAT", "FOR", "FOREIGN", "FOUND", "FROM", "FULL", "GET", "GLOBAL", "GO", "GOTO",
    "GRANT", "GROUP", "HAVING", "HOUR", "IDENTITY", "IMMEDIATE", "IN", "INDICATOR", "INITIALLY",
    "INNER", "INPUT", "INSENSITIVE", "INSERT", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO",
    "IS", "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST", "LEADING", "LEFT", "LEVEL", "LIKE",
    "LOCAL", "LOWER", "MATCH", "MAX", "MEMORY", "MIN", "MINUS", "MINUTE", "MODULE", "MONTH", "NAMES",
    "NATIONAL", "NATURAL", "NCHAR", "NEXT", "NO", "NOT", "NULL", "NULLIF", "NUMERIC",
    "OCTET_LENGTH", "OF", "ON", "ONLY", "OPEN", "OPTION", "OR", "ORDER", "OUTER", "OUTPUT",
    "OVERLAPS", "PAD", "PARTIAL", "POSITION", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY",
    "PRIOR", "PRIVILEGES", "PROCEDURE", "PUBLIC", "READ", "REAL", "REFERENCES", "RELATIVE",
    "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK", "ROWS", "SCHEMA", "SCROLL", "SECOND", "SECTION",
    "SELECT", "SESSION", "SESSION_USER", "SET", "SIZE", "SMALLINT", "SOME", "SPACE", "SQL",
    "SQLCODE", "SQLERROR", "SQLSTATE", "SUBSTRING", "SUM", "SYSTEM_USER", "TABLE", "TEMPORARY",
    "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TRAILING",
    "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIM", "TRUE", "UNION", "UNIQUE", "UNKNOWN",
    "UPDATE", "UPPER", "USAGE", "USER", "USING", "VALUE", "VALUES", "VARCHAR", "VARYING", "VIEW",
    "WHEN", "WHENEVER", "WHERE", "WITH", "WORK", "WRITE", "YEAR", "ZONE", "PASSWORD",
    "BLOBCOMPRESSIONLEVEL", "BLOBBLOCKSIZE", "LASTAUTOINC", "MODIFY", "NEW", "INDEX", "NOCASE",
    "LTRIM", "RTRIM", "POS", "LENGTH", "SYSDATE", "NOW", "TODATE", "TOSTRING", "AUTOINDEXES",
    "NOAUTOINDEXES"};
}  // namespace sql_words_detail

// The index of an upper-case word in the table, NoReservedWord when absent.
constexpr uint8_t ReservedWordIndex(std::string_view upper_word) {
  for (size_t i = 0; i < sql_words_detail::kWords.size(); ++i) {
    if (sql_words_detail::kWords[i] == upper_word) return static_cast<uint8_t>(i);
  }
  return NoReservedWord;
}
constexpr std::string_view ReservedWordText(uint8_t index) {
  return index < sql_words_detail::kWords.size() ? sql_words_detail::kWords[index] : std::string_view();
}

// The words the parsers test, by name.
namespace rw {
#define FRIM_RW(name, word) inline constexpr uint8_t name = ReservedWordIndex(word)
FRIM_RW(kAnd, "AND");
FRIM_RW(kAs, "AS");
FRIM_RW(kAvg, "AVG");
FRIM_RW(kBetween, "BETWEEN");
FRIM_RW(kCast, "CAST");
FRIM_RW(kCount, "COUNT");
FRIM_RW(kCurrentDate, "CURRENT_DATE");
FRIM_RW(kCurrentTime, "CURRENT_TIME");
FRIM_RW(kCurrentTimestamp, "CURRENT_TIMESTAMP");
FRIM_RW(kDistinct, "DISTINCT");
FRIM_RW(kFalse, "FALSE");
FRIM_RW(kFor, "FOR");
FRIM_RW(kFrom, "FROM");
FRIM_RW(kIn, "IN");
FRIM_RW(kIs, "IS");
FRIM_RW(kLike, "LIKE");
FRIM_RW(kLower, "LOWER");
FRIM_RW(kMax, "MAX");
FRIM_RW(kMemory, "MEMORY");
FRIM_RW(kMin, "MIN");
FRIM_RW(kNot, "NOT");
FRIM_RW(kNull, "NULL");
FRIM_RW(kOr, "OR");
FRIM_RW(kPosition, "POSITION");
FRIM_RW(kSelect, "SELECT");
FRIM_RW(kSubstring, "SUBSTRING");
FRIM_RW(kSum, "SUM");
FRIM_RW(kTrim, "TRIM");
FRIM_RW(kTrue, "TRUE");
FRIM_RW(kUnknown, "UNKNOWN");
FRIM_RW(kUpper, "UPPER");
FRIM_RW(kPassword, "PASSWORD");
FRIM_RW(kLastAutoInc, "LASTAUTOINC");
FRIM_RW(kLtrim, "LTRIM");
FRIM_RW(kRtrim, "RTRIM");
FRIM_RW(kPos, "POS");
FRIM_RW(kLength, "LENGTH");
FRIM_RW(kSysdate, "SYSDATE");
FRIM_RW(kNow, "NOW");
FRIM_RW(kToDate, "TODATE");
FRIM_RW(kToString, "TOSTRING");
#undef FRIM_RW
}  // namespace rw

static_assert(rw::kAnd == 6 && rw::kAs == 9 && rw::kCast == 24 && rw::kCount == 44);
static_assert(rw::kSelect == 179 && rw::kOr == 150 && rw::kNull == 141 && rw::kUnknown == 210);
static_assert(ReservedWordIndex("INDEX") == 235 && ReservedWordIndex("WHERE") == 223);
static_assert(ReservedWordIndex("NOAUTOINDEXES") == 246);

}  // namespace frim
