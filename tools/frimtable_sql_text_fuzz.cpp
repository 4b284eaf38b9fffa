// libFuzzer target for the SQL texts of frimtable: the prompt's statement-end
// scanner and the literal and name forms that dump --format sql writes.
//
// Input: any bytes. Checked on them:
//  - EndsStatement agrees with the lexer: when the text lexes and is said to
//    end a statement, one more word after a line end makes one more
//    statement; when it lexes and is said not to, the word joins the last
//    statement (or opens the first). Texts with "/*" are left out (a block
//    comment left open swallows the word).
//  - SqlString of the bytes lexes as one quoted token holding exactly them.
//  - SqlName of the bytes (up to a zero byte, which names cannot hold) lexes
//    as one token whose text is the name.
// A mismatch aborts; lexer errors on the first check are no finding.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/errors/ftbl_exception.h"
#include "engine/sql/sql_lexer.h"
#include "tools/frimtable_sql.h"
#include "tools/frimtable_sql_text.h"

namespace {

int Statements(const std::string& text) { return frim::TFrimLexer(text).CommandCount(); }

void CheckEndsStatement(const std::string& text) {
  const bool ends = frim::tool::EndsStatement(text);
  int before = 0, after = 0;
  try {
    before = Statements(text);
    after = Statements(text + "\nx");
  } catch (const frim::FTblException&) {
    return;
  }
  // Where an unclosed block comment begins is not known here: texts with
  // "/*" are left to the first two checks.
  if (text.find("/*") != std::string::npos) return;
  if (ends && after != before + 1) std::abort();
  if (!ends && after != std::max(before, 1)) std::abort();
}

void CheckLiteral(std::string_view bytes) {
  frim::TFrimLexer lexer(frim::tool::SqlString(bytes));
  if (lexer.CommandCount() != 1) std::abort();
  const frim::TSQLCommand& command = lexer.Commands(0);
  if (command.TokenCount() != 1 || command.Tokens[0].Kind != frim::tktQuotedString || command.Tokens[0].Text != bytes) {
    std::abort();
  }
}

void CheckName(std::string_view bytes) {
  const std::string_view name = bytes.substr(0, bytes.find('\0'));
  if (name.empty()) return;
  frim::TFrimLexer lexer("select " + frim::tool::SqlName(name) + " from T");
  if (lexer.CommandCount() != 1) std::abort();
  const frim::TSQLCommand& command = lexer.Commands(0);
  if (command.TokenCount() != 4 || command.Tokens[1].Text != name) std::abort();
  if (command.Tokens[1].Kind == frim::tktReservedWord) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckEndsStatement(text);
  CheckLiteral(text);
  CheckName(text);
  return 0;
}
