// libFuzzer target for the filter language.
//
// The input's first byte picks the filter options, the rest is a filter
// text, read and evaluated over a small table with indexes. Reading may
// refuse the text with an error; a text that reads must evaluate, every
// record's own test must agree with the whole-table result, and every
// condition's index search must find what testing each record finds.
// Nothing may crash, overflow the stack or read out of bounds.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/filter/record_matcher.h"
#include "engine/access/search_test_table.h"
#include "engine/platform/exception.h"
#include "engine/filter/search_parser.h"

namespace {

using frim::TFieldAccess;

frim::testing::TSearchTestTable& Table() {
  static frim::testing::TSearchTestTable* table = [] {
    frim::TFieldDefs f;
    f.Add("RecId", frim::ftAutoInc);
    f.Add("ID", frim::ftLargeint);
    f.Add("Name", frim::ftString, 12);
    f.Add("Wide", frim::ftWideString, 8);
    f.Add("Qty", frim::ftSmallint);
    f.Add("Active", frim::ftBoolean);
    f.Add("Price", frim::ftFloat);
    f.Add("Day", frim::ftDate);
    f.Add("Stamp", frim::ftDateTime);
    f.Add("Ship To", frim::ftString, 6);
    f.Add("Notes", frim::ftMemo);
    frim::TIndexDefs d;
    d.Add("ByName", "Name;Qty");
    d.Add("ByNameCI", "Name", {frim::ixCaseInsensitive, frim::ixDescending});
    d.Add("ByWideCI", "Wide", {frim::ixCaseInsensitive});
    d.Add("ByQty", "Qty", {frim::ixDescending});
    d.Add("ByDay", "Day");
    auto* t = new frim::testing::TSearchTestTable(f, d);  // lives for the whole run
    const char* names[] = {"Smith", "smith", "Sm", "O'Brien", "", "x%_", "\xC3\xA9t\xC3\xA9", "Zed"};
    for (int i = 0; i < 24; ++i) {
      t->Add([&](TFieldAccess& a) {
        if (i % 7 != 6) a.SetInteger(0, i % 5);
        if (i % 5 != 4) a.SetString(1, names[i % 8]);
        if (i % 3 != 2) a.SetWideString(2, i % 2 ? u"Stra\u00DFe" : u"ABC");
        if (i % 4 != 3) a.SetInteger(3, i % 6 - 2);
        if (i % 6 != 5) a.SetBoolean(4, i % 2 == 0);
        if (i % 5 != 1) a.SetFloat(5, i * 0.5);
        if (i % 4 != 0) a.SetDateTime(6, frim::EncodeDate(2004, 1 + i % 12, 1 + i % 28));
        if (i % 3 != 0) a.SetDateTime(7, frim::EncodeDate(2004, 6, 1) + i * 0.25);
        if (i % 2) a.SetString(8, "x");
      });
    }
    return t;
  }();
  return *table;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 8192) return 0;
  frim::testing::TSearchTestTable& table = Table();
  frim::TRecordMatcher matcher(table.DataManager());
  frim::TSearchParser parser(matcher);
  frim::TFilterOptions options;
  if (data[0] & 1) options.Include(frim::foCaseInsensitive);
  if (data[0] & 2) options.Include(frim::foNoPartialCompare);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  try {
    parser.Parse(text, options);
  } catch (const frim::Exception&) {
    return 0;
  }
  if (parser.Empty()) return 0;
  frim::TFrimDataManager& dm = table.DataManager();
  // Conditions on fields can still fail on one record (nothing does today);
  // the whole-table and per-record results must agree either way.
  const frim::TBitsArray& set = parser.Evaluate();
  Check(set.Size() == dm.RecordCount());
  const std::vector<uint8_t> flags(set.Flags().begin(), set.Flags().end());
  for (int32_t n = 0; n < dm.RecordCount(); ++n) {
    Check(parser.Test(table.Record(n)) == (flags[static_cast<size_t>(n)] != 0));
  }
  for (const frim::TSearchOperation& op : parser.Operations()) {
    if (op.Kind != frim::sokCondition) continue;
    std::vector<int32_t> found = matcher.GetMatchedRecordsArray(op.Condition);
    std::sort(found.begin(), found.end());
    Check(found == matcher.MatchByScan(op.Condition));
  }
  return 0;
}
