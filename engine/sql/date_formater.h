#pragma once
// TDateFormater: the date format language of TOSTRING and TODATE.
//
// A format text is compiled once into a list of tokens: the words below
// (matched case-insensitively, longest first, at most 5 characters) and
// literal text (anything else, or text between single or double quotes).
//
//   YYYY YEAR YY Q MONTH MON MM M RM DDD DD DAY DY DW D
//   HH12 HH HH24 H12 H H24 NN N SS S AMPM
//
// Format() writes a date-time value by the tokens; Parse() reads a text by
// them from the left and returns the date-time it holds (the date part is
// 1899-12-30 when year, month or day is missing or 0). Both take the locale's
// month and day names and AM/PM words from the format settings.
//
// Errors: a text whose numbers do not convert, whose names match no name, or
// whose fields lie out of range raises EConvertError; a text without an AM/PM
// word where AMPM stands raises FTblException 2146. Work is linear in the
// format's length, never in the text's beyond the part that is read.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/datetime.h"
#include "engine/platform/format.h"

namespace frim {

// Token kinds: the index of the word in the word table, then the literal.
enum TDateFormatType : uint8_t {
  dfYYYY = 0,
  dfYEAR,
  dfYY,
  dfQ,
  dfMONTH,
  dfMON,
  dfMM,
  dfM,
  dfRM,
  dfDDD,
  dfDD,
  dfDAY,
  dfDY,
  dfDW,
  dfD,
  dfHH12,
  dfHH,
  dfHH24,
  dfH12,
  dfH,
  dfH24,
  dfNN,
  dfN,
  dfSS,
  dfS,
  dfAMPM,
  dfLiteral  // = 26
};

struct TDateFormatToken {
  uint8_t Kind = dfLiteral;  // a TDateFormatType
  std::string Text;          // the word as written, or the literal text
};

class TDateFormater {
 public:
  TDateFormater() = default;
  // Compiles `format`; never fails.
  explicit TDateFormater(std::string_view format);
  // Takes ready tokens; a kind above dfLiteral raises "Unknown DateFormatType"
  // when the tokens are used.
  explicit TDateFormater(std::vector<TDateFormatToken> tokens);

  // Replaces the tokens by those of `format`.
  void Compile(std::string_view format);
  const std::vector<TDateFormatToken>& Tokens() const { return tokens_; }

  // TOSTRING: the value written by the tokens. Raises EConvertError for a
  // value outside years 1..9999.
  std::string Format(TDateTime value) const;
  std::string Format(TDateTime value, const FormatSettings& settings) const;

  // TODATE: the date-time the text holds (see the class comment for errors).
  TDateTime Parse(std::string_view text) const;
  TDateTime Parse(std::string_view text, const FormatSettings& settings) const;

  // The display width (column size) of a Format() result.
  int Width() const;
  int Width(const FormatSettings& settings) const;

 private:
  std::vector<TDateFormatToken> tokens_;
};

}  // namespace frim
