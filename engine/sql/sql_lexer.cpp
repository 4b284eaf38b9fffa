/*
 * Turns SQL text into statements of tokens in a single scan, then serves those tokens to parsers
 * through a cursor kept per statement. The Scanner builds one token at a time and closes it at
 * blanks, comments, delimiters and quotes. On closing, it classifies the token as number, float,
 * reserved word or parameter and pushes it onto the current statement. A ';' or the end of text
 * finishes a statement after its parentheses and strings are checked. TFrimLexer runs the scanner
 * in its constructor and afterwards only reads: NextCommand selects a statement, and the token
 * methods read or move that statement's Cursor, counting each read.
 */
#include "engine/sql/sql_lexer.h"

#include <algorithm>
#include <cstring>

#include "engine/dataset/params.h"
#include "engine/platform/format.h"
#include "engine/platform/text.h"
#include "engine/errors/ftbl_exception.h"

namespace frim {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Characters that start a new token even inside an open one.
bool IsDelimiter(char c) { return c != '\0' && std::strchr("><=(),/*:|", c) != nullptr; }

// Only bytes a to z are folded; every other byte, including non-ASCII ones, stays as it is.
std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The literal a parameter's value becomes, by the parameter's data type.
void SubstituteParam(TToken& token, const TParams& params) {
  // The lookup uses the marker's name, whose colon CloseToken has already removed.
  const TParam& param = params.ParamByName(token.Text);
  // A parameter without a value stands for NULL whatever its type: as text
  // it would be an empty word or the type's zero.
  if (param.IsNull()) {
    token.Kind = tktReservedWord;
    token.ReservedWord = ReservedWordIndex("NULL");
    token.Text = "NULL";
    return;
  }
  // Each value becomes exactly one literal token and is never lexed again, so quotes or operators
  // inside a value are not read as SQL.
  switch (param.DataType()) {
    case ftString:
    case ftFixedChar:
      token.Kind = tktQuotedString;
      token.Text = param.AsString();
      break;
    // Date, time and date-time values carry both the formatted text and the typed value with its
    // type.
    case ftDate:
      token.Kind = tktQuotedString;
      token.Text = DateToStr(param.AsDateTime());
      token.DayTimeType = ftDate;
      token.DayTime = param.AsDateTime();
      break;
    case ftTime:
      token.Kind = tktQuotedString;
      token.Text = TimeToStr(param.AsDateTime());
      token.DayTimeType = ftTime;
      token.DayTime = param.AsDateTime();
      break;
    case ftDateTime:
      token.Kind = tktQuotedString;
      token.Text = DateTimeToStr(param.AsDateTime());
      token.DayTimeType = ftDateTime;
      token.DayTime = param.AsDateTime();
      break;
    case ftWideString:
      token.Kind = tktQuotedString;
      token.Text = param.AsString();
      token.WideText = StringToWide(token.Text);
      break;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      token.Kind = tktInt;
      token.Text = std::to_string(param.AsLargeInt());
      break;
    case ftFloat:
    case ftCurrency:
    case ftBCD: {
      // The decimal separator is forced to '.' so the text reads as a float literal whatever the
      // locale; for example, 1,5 under a comma locale becomes 1.5.
      FormatSettings settings = CurrentFormatSettings();
      settings.decimal_separator = '.';
      token.Kind = tktFloat;
      token.Text = FloatToStr(param.AsFloat(), settings);
      break;
    }
    // Other types become a plain tktString word. Because CloseToken reached this call through its
    // parameter branch, the word is not checked against the reserved words.
    default:
      token.Kind = tktString;
      token.Text = param.AsString();
      break;
  }
}

// The one-pass scanner. Each statement is finished (and checked) at ";" and
// at the end of the text.
class Scanner {
 public:
  Scanner(const std::string& sql, const TParams* params, std::vector<TSQLCommand>& out)
      : sql_(sql), params_(params), out_(out) {}

  void Run() {
    const size_t n = sql_.size();
    size_t i = 0;
    while (i < n) {
      const char c = sql_[i];
      // next is '\0' at the end of the text, so the two-character checks below need no bounds
      // test.
      const char next = i + 1 < n ? sql_[i + 1] : '\0';
      if (in_string_) {
        if (c == closer_) {
          // A doubled closer inside a string stands for one literal closer; for example, 'it''s'
          // reads as it's. Both characters still advance the position.
          if (next == closer_) {
            token_.Text += c;
            Advance(c);
            Advance(next);
            i += 2;
            continue;
          }
          Advance(c);
          ++i;
          in_string_ = false;
          // in_string_ is cleared first because CloseToken does nothing while a string is open.
          CloseToken();
          continue;
        }
        // The run up to the next closer goes in at once (long literals).
        const size_t stop = std::min(n, sql_.find(closer_, i));
        token_.Text.append(sql_, i, stop - i);
        AdvanceRange(i, stop);
        i = stop;
        continue;
      }
      // A ';' ends the statement even inside parentheses, and EndStatement then raises for the
      // open depth.
      if (c == ';') {
        Advance(c);
        ++i;
        EndStatement();
        continue;
      }
      if (c == '-' && next == '-') {  // comment to the end of the line
        CloseToken();
        while (i < n && sql_[i] != '\n') Advance(sql_[i++]);
        if (i < n) Advance(sql_[i++]);
        continue;
      }
      if (c == '/' && next == '*') {  // block comment; unclosed runs to the end
        CloseToken();
        Advance(sql_[i++]);
        Advance(sql_[i++]);
        while (i < n && !(sql_[i] == '*' && i + 1 < n && sql_[i + 1] == '/')) Advance(sql_[i++]);
        if (i < n) {
          Advance(sql_[i++]);
          Advance(sql_[i++]);
        }
        continue;
      }
      if (IsBlank(c)) {
        CloseToken();
        Advance(c);
        ++i;
        continue;
      }
      // A character that does not start a new token extends the open one. After a number only
      // digits, '.', exponent letters and signs may follow, so 12a raises 44 with the character's
      // line and column.
      if (open_ && !StartsNewToken(c)) {
        if (token_.Kind == tktInt) {
          const bool numeric = IsDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
          if (!numeric) {
            throw FTblException(44, "", {std::string(1, c), line_, column_});
          }
        } else if (token_.Kind == tktDot) {
          // A dot followed by a digit becomes a number token, as in .5; CloseToken later decides
          // between Int and Float.
          token_.Kind = tktInt;  // ".5" is a number
        }
        token_.Text += c;
        prev_ = c;
        Advance(c);
        ++i;
        continue;
      }
      CloseToken();
      i += StartToken(c, next);
    }
    EndStatement();
  }

 private:
  // Tracks 1-based line and column. '\r' moves neither, so CRLF and LF endings count the same.
  void Advance(char c) {
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if (c != '\r') {
      ++column_;
    }
  }

  void AdvanceRange(size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) Advance(sql_[k]);
  }

  // A delimiter always ends the open token, and so does a '.' outside a number. A sign ends a
  // word, and ends a number unless it follows an exponent letter, so 1e-5 stays one token while
  // 1-5 splits into three.
  bool StartsNewToken(char c) const {
    if (IsDelimiter(c)) return true;
    const TTokenKind kind = token_.Kind;
    if (c == '.' && kind != tktInt) return true;
    if (kind == tktDot && !IsDigit(c)) return true;
    if (kind == tktString && (c == '+' || c == '-')) return true;
    if (kind == tktInt && (c == '+' || c == '-') && prev_ != 'e' && prev_ != 'E') return true;
    return false;
  }

  // Opens a token at c; returns the characters consumed.
  size_t StartToken(char c, char next) {
    token_ = TToken();
    token_.Line = line_;
    token_.Column = column_;
    prev_ = c;
    size_t used = 1;
    switch (c) {
      case '\'':
      case '"':
      case '[':
        token_.Kind = c == '[' ? tktBracketedString : tktQuotedString;
        closer_ = c == '[' ? ']' : c;
        in_string_ = true;
        string_line_ = line_;
        string_column_ = column_;
        open_ = true;
        Advance(c);
        return 1;
      case '(':
      case ')':
        token_.Kind = c == '(' ? tktLeftParenthesis : tktRightParenthesis;
        token_.Text = std::string(1, c);
        if (c == '(') {
          // Records the deepest nesting, and the first '(' beyond kMaxSqlNesting, without raising.
          ++depth_;
          lparen_line_ = line_;
          lparen_column_ = column_;
          if (depth_ > command_.MaxDepth) command_.MaxDepth = depth_;
          if (depth_ > kMaxSqlNesting && command_.TooDeepLine == 0) {
            command_.TooDeepLine = line_;
            command_.TooDeepColumn = column_;
          }
        } else {
          // depth_ may go negative here; EndStatement then reports an unexpected ')' at the last
          // ')' seen.
          --depth_;
          rparen_line_ = line_;
          rparen_column_ = column_;
        }
        Advance(c);
        Push();
        return 1;
      case ',':
        token_.Kind = tktComma;
        token_.Text = ",";
        Advance(c);
        Push();
        return 1;
      case '-':
      case '+':
      case '*':
      case '/':
      case '=':
        token_.Kind = tktString;
        token_.Text = std::string(1, c);
        Advance(c);
        Push();
        return 1;
      case '|':
      case '<':
      case '>': {
        token_.Kind = tktString;
        token_.Text = std::string(1, c);
        Advance(c);
        const bool pair = (c == '|' && next == '|') || (c == '<' && (next == '=' || next == '>')) ||
                          (c == '>' && next == '=');
        if (pair) {
          token_.Text += next;
          Advance(next);
          used = 2;
        }
        Push();
        return used;
      }
      default:
        break;
    }
    token_.Kind = c == '.' ? tktDot : IsDigit(c) ? tktInt : tktString;
    token_.Text = std::string(1, c);
    open_ = true;
    Advance(c);
    return 1;
  }

  // Classifies and pushes the open token. An Int containing '.', 'e' or 'E' becomes a Float. A
  // word starting with ':' becomes a parameter, substituted when a list was given. Another word
  // becomes a reserved word when its upper-case form is in the table.
  void CloseToken() {
    if (!open_ || in_string_) return;
    open_ = false;
    if (token_.Kind == tktInt) {
      if (token_.Text.find_first_of(".eE") != std::string::npos) token_.Kind = tktFloat;
    } else if (token_.Kind == tktString) {
      if (token_.Text[0] == ':') {
        token_.Kind = tktParam;
        token_.Text.erase(0, 1);
        if (params_ != nullptr) SubstituteParam(token_, *params_);
      } else {
        const uint8_t index = ReservedWordIndex(UpperAscii(token_.Text));
        if (index != NoReservedWord) {
          token_.Kind = tktReservedWord;
          token_.ReservedWord = index;
        }
      }
    }
    Push();
  }

  // The token is moved into the statement and then reset, so token_ starts empty at the next
  // StartToken.
  void Push() {
    open_ = false;
    command_.Tokens.push_back(std::move(token_));
    token_ = TToken();
  }

  // Runs at every ';' and at the end of the text, so all checks apply per statement. An empty
  // statement such as the one between ';;' is dropped but still resets the state.
  void EndStatement() {
    CloseToken();
    // The raise happens before the reset below, and reports the position of the last '(' or ')'
    // seen, or the string's opening quote.
    if (depth_ > 0) throw FTblException(1, "", {lparen_line_, lparen_column_});
    if (depth_ < 0) throw FTblException(2, "", {rparen_line_, rparen_column_});
    if (in_string_) throw FTblException(3, "", {string_line_, string_column_});
    if (!command_.Tokens.empty()) {
      command_.EndLine = line_;
      command_.EndColumn = column_;
      out_.push_back(std::move(command_));
    }
    command_ = TSQLCommand();
    depth_ = 0;
  }

  const std::string& sql_;
  const TParams* params_;
  std::vector<TSQLCommand>& out_;
  TSQLCommand command_;
  TToken token_;
  bool open_ = false;
  bool in_string_ = false;
  char closer_ = '\0';
  char prev_ = '\0';
  int32_t line_ = 1;
  int32_t column_ = 1;
  int32_t depth_ = 0;
  int32_t lparen_line_ = 0, lparen_column_ = 0;
  int32_t rparen_line_ = 0, rparen_column_ = 0;
  int32_t string_line_ = 0, string_column_ = 0;
};

}  // namespace

// sql_ is moved in first, so the scanner reads the member, which outlives the constructor.
TFrimLexer::TFrimLexer(std::string sql, const TParams* params) : sql_(std::move(sql)) {
  Scanner(sql_, params, commands_).Run();
}

const TSQLCommand& TFrimLexer::CurrentCommand() const {
  if (current_ < 0 || current_ >= CommandCount()) throw FTblException(1001, "");
  return commands_[static_cast<size_t>(current_)];
}

bool TFrimLexer::NextCommand() {
  // current_ starts at -1, so the first call selects statement 0. Past the last statement,
  // current_ stops at CommandCount and further calls keep returning false.
  if (current_ < CommandCount()) ++current_;
  return current_ < CommandCount();
}

bool TFrimLexer::TokenAt(int32_t index, TToken& token) {
  // A read is counted even when the position is out of range.
  ++visits_;
  if (current_ < 0 || current_ >= CommandCount()) {
    token = TToken();
    return false;
  }
  const TSQLCommand& command = commands_[static_cast<size_t>(current_)];
  if (index < 0 || index >= command.TokenCount()) {
    token = TToken();
    token.Line = command.EndLine;
    token.Column = command.EndColumn;
    return false;
  }
  token = command.Tokens[static_cast<size_t>(index)];
  return true;
}

const TToken& TFrimLexer::TokenRef(int32_t index) {
  ++visits_;
  // end_token_ is rebuilt on every call, so a reference returned for an out-of-range index is
  // overwritten by the next TokenRef.
  end_token_ = TToken();
  if (current_ < 0 || current_ >= CommandCount()) return end_token_;
  const TSQLCommand& command = commands_[static_cast<size_t>(current_)];
  if (index < 0 || index >= command.TokenCount()) {
    end_token_.Line = command.EndLine;
    end_token_.Column = command.EndColumn;
    return end_token_;
  }
  return command.Tokens[static_cast<size_t>(index)];
}

void TFrimLexer::SetCursor(int32_t position) {
  if (current_ >= 0 && current_ < CommandCount()) commands_[static_cast<size_t>(current_)].Cursor = position;
}

bool TFrimLexer::CurrentToken(TToken& token) { return TokenAt(GetPosition(), token); }

bool TFrimLexer::PeekToken(TToken& token) { return TokenAt(GetPosition() + 1, token); }

// Reads the token after the cursor and then moves the cursor onto it, so a following CurrentToken
// returns the same token.
bool TFrimLexer::NextToken(TToken& token) {
  const bool found = PeekToken(token);
  if (current_ >= 0 && current_ < CommandCount()) ++commands_[static_cast<size_t>(current_)].Cursor;
  return found;
}

int32_t TFrimLexer::GetPosition() const {
  if (current_ < 0 || current_ >= CommandCount()) return 0;
  return commands_[static_cast<size_t>(current_)].Cursor;
}

bool TFrimLexer::SetPosition(int32_t position, TToken& token) {
  if (current_ >= 0 && current_ < CommandCount()) commands_[static_cast<size_t>(current_)].Cursor = position;
  return CurrentToken(token);
}

bool TFrimLexer::IsReservedWord(const TToken& token, uint8_t index) {
  return token.Kind == tktReservedWord && (index == NoReservedWord || token.ReservedWord == index);
}

}  // namespace frim
