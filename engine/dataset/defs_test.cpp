/*
 * Tests the two definition collections a dataset keeps. For field definitions, it checks that
 * lookup by name ignores letter case, that numbering starts at 1, that empty or repeated names are
 * refused, and the exact text of the error for a missing name. For index definitions, it checks
 * that GetIndexForFields matches a field list to an index and takes the index's case option into
 * account.
 */
#include <gtest/gtest.h>

#include "engine/dataset/db_error.h"
#include "engine/dataset/field_defs.h"
#include "engine/dataset/index_defs.h"

namespace frim {
namespace {

TEST(FieldDefsTest, NamesAreUniqueAndFoundWithoutRegardToCase) {
  TFieldDefs defs;
  defs.Add("ID", ftLargeint, 0, true);
  defs.Add("BillTo", ftString, 50);
  EXPECT_EQ(defs.Count(), 2);
  EXPECT_EQ(defs.IndexOf("billto"), 1);
  EXPECT_EQ(defs.IndexOf("Nope"), -1);
  const TFieldDef& bill = defs.Find("BILLTO");
  EXPECT_EQ(bill.DataType(), ftString);
  EXPECT_EQ(bill.Size(), 50);
  EXPECT_FALSE(bill.Required());
  // FieldNo counts from 1, so the second definition added reports 2.
  EXPECT_EQ(bill.FieldNo(), 2);
  EXPECT_TRUE(defs[0].Required());
  // "id" clashes with the existing "ID" because names are compared without regard to letter case.
  EXPECT_THROW(defs.Add("id", ftInteger), EDatabaseError);
  EXPECT_THROW(defs.Add("", ftInteger), EDatabaseError);
  try {
    defs.Find("Nope");
    ADD_FAILURE() << "a missing field was found";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'Nope' not found");
  }
}

TEST(IndexDefsTest, GetIndexForFieldsPrefersExactListsAndHonoursCase) {
  TIndexDefs defs;
  defs.Add("@ID", "ID", {ixPrimary, ixUnique});
  defs.Add("ByNameCity", "Name;City");
  defs.Add("ByName", "Name");
  defs.Add("ByNameNoCase", "NAME", {ixCaseInsensitive});
  struct Case {
    const char* fields;
    bool case_insensitive;
    const char* expected;  // nullptr: none
  };
  // "name; city" still finds ByNameCity, so neither the space after the separator nor the letter
  // case of field names matters. "Name" picks ByName rather than ByNameCity, which lists City as
  // well. Only a case-insensitive request reaches ByNameNoCase. "City" finds nothing even though
  // ByNameCity contains it.
  const std::vector<Case> cases = {
      {"id", false, "@ID"},          {"Name", false, "ByName"},          {"name; city", false, "ByNameCity"},
      {"Name", true, "ByNameNoCase"}, {"City", false, nullptr},          {"Name;City", true, nullptr},
      {"", false, nullptr},
  };
  for (const Case& c : cases) {
    const TIndexDef* def = defs.GetIndexForFields(c.fields, c.case_insensitive);
    // Both sides become "(none)" when absent, so a missing index and a wrong one print readably.
    EXPECT_EQ(def ? def->Name() : "(none)", c.expected ? c.expected : "(none)") << c.fields;
  }
  EXPECT_TRUE(defs.Find("@id").Options().Contains(ixUnique));
  EXPECT_EQ(defs.Find("ByNameCity").FieldList(), (std::vector<std::string>{"Name", "City"}));
  EXPECT_THROW(defs.Find("Nope"), EDatabaseError);
  // Index names, like field names, must be unique regardless of letter case.
  EXPECT_THROW(defs.Add("byname", "X"), EDatabaseError);
}

}  // namespace
}  // namespace frim
