// libFuzzer target for the SQL lexer and the expression parser.
//
// Input: an SQL text. It is lexed with two parameters (:P a string, :N an
// integer); every statement is parsed as a search condition, or else from
// its start as a value expression, bound to one fixed record and evaluated,
// fed to the aggregates, written back as text and dumped.
//
// Every failure must be an engine exception (FTblException, a conversion,
// a parameter or a division error); anything else, a crash or a sanitizer
// report is a finding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dataset/params.h"
#include "engine/platform/datetime.h"
#include "engine/platform/exception.h"
#include "engine/sql/sql_lexer.h"
#include "engine/sql/sql_parser.h"

namespace {

// ID Integer 5, Name 'Anna', X NULL Integer, D a Date, Price a Float, S SmallInt.
class FixedRecord : public frim::TExprSource {
 public:
  FixedRecord() {
    Add("ID").SetInteger(5);
    Add("Name").SetString("Anna");
    Add("X").SetNull(frim::ftInteger);
    Add("D").SetDayTime(frim::ftDate, frim::EncodeDate(2004, 1, 5));
    Add("Price").SetFloat(2.5);
    Add("S").SetSmallInt(32767);
  }
  int FindColumns(std::string_view qualifier, std::string_view name, int& index) const override {
    if (!qualifier.empty() && qualifier != "T") return 0;
    for (size_t i = 0; i < names_.size(); ++i) {
      if (names_[i] == name) {
        index = static_cast<int>(i);
        return 1;
      }
    }
    return 0;
  }
  void ReadColumn(int index, frim::Value& out) const override { out = values_.at(static_cast<size_t>(index)); }
  frim::TFieldType ColumnType(int index) const override { return values_.at(static_cast<size_t>(index)).Type(); }
  int ColumnSize(int) const override { return 20; }

 private:
  frim::Value& Add(std::string name) {
    names_.push_back(std::move(name));
    values_.emplace_back();
    return values_.back();
  }
  std::vector<std::string> names_;
  std::vector<frim::Value> values_;
};

void Exercise(frim::TFTblExpression& expression, const FixedRecord& record) {
  frim::TFTblExprNode* root = expression.Root();
  if (root == nullptr) return;
  (void)root->AsText();
  std::string dump;
  root->Dump(0, dump);
  (void)root->ResultType();
  (void)root->DisplaySize();
  (void)root->DependsOn(record);
  std::unique_ptr<frim::TFTblExprNode> copy = root->Clone();
  expression.SetLastAutoIncReader([](const std::string&, const std::string&, bool) { return 7; });
  expression.Bind(record);
  (void)expression.Evaluate();
  root->ResetAggregates();
  root->Accumulate();
  root->Accumulate();
  (void)expression.Evaluate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FixedRecord record;
  frim::TParams params;
  params.CreateParam(frim::ftString, "P").SetAsString("x'; drop table T; --");
  params.CreateParam(frim::ftInteger, "N").SetAsInteger(3);
  try {
    frim::TFrimLexer lexer(std::string(reinterpret_cast<const char*>(data), size), &params);
    while (lexer.NextCommand()) {
      for (int pass = 0; pass < 2; ++pass) {
        try {
          frim::TToken token;
          lexer.SetPosition(0, token);
          frim::TFTblExpression expression(lexer);
          pass == 0 ? expression.ParseSearchCondition() : expression.ParseValueExpression();
          Exercise(expression, record);
        } catch (const frim::Exception&) {
        }
      }
    }
  } catch (const frim::Exception&) {
  }
  return 0;
}
