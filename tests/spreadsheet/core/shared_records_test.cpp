/*
 * Checks the defaults, equality and hashes of small value records. The equality tests vary one
 * field at a time and expect inequality, which shows that the field takes part in the comparison.
 * Records that compare equal must also hash alike, or the unordered set in the merged-area test
 * could keep duplicates.
 */
#include "spreadsheet/core/shared_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "spreadsheet/core/validation_records.h"

namespace tablarium {
namespace {

TEST(Color, TextAndDefaults) {
  EXPECT_EQ(Color(255, 128, 0, 64).toString(), "rgba(255, 128, 0, 64)");
  EXPECT_EQ(Color().toString(), "rgba(0, 0, 0, 255)");
  EXPECT_NE(Color(1, 2, 3, 4), Color(1, 2, 3, 5));
  // The same four numbers in reverse order must not collide here, so the hash has to depend on
  // position and not just on a sum.
  EXPECT_NE(Color(1, 2, 3, 4).hash(), Color(4, 3, 2, 1).hash());
}

TEST(ConditionalStyle, DefaultsAndEquality) {
  const ConditionalStyle s;
  // Unset colours are opaque black rather than a special value, so it takes the has flags to tell
  // whether a colour was chosen.
  EXPECT_EQ(s.backgroundColor, Color(0, 0, 0, 255));
  EXPECT_EQ(s.fontColor, Color(0, 0, 0, 255));
  EXPECT_EQ(s.extraColor, Color(0, 0, 0, 255));
  EXPECT_FALSE(s.hasBackgroundColor || s.hasFontColor || s.fontBold || s.hasFontBold ||
               s.fontItalic || s.hasFontItalic || s.fontUnderline || s.hasFontUnderline ||
               s.fontStrikethrough || s.hasFontStrikethrough || s.hasExtraColor || s.hasExtraText);
  EXPECT_TRUE(s.extraText.empty());
  ConditionalStyle bold = s;
  bold.hasFontBold = true;
  EXPECT_NE(bold, s);
  ConditionalStyle italicFlag = s;
  italicFlag.hasFontItalic = true;
  // Both records have one flag set, so the hash must reflect which flag it is and not how many are
  // set.
  EXPECT_NE(bold.hash(), italicFlag.hash());
  ConditionalStyle text = s;
  text.extraText = "x";
  EXPECT_NE(text, s);
}

TEST(VisibilityInfo, Equality) {
  EXPECT_EQ(VisibilityInfo::visible(), (VisibilityInfo{true, ""}));
  EXPECT_NE(VisibilityInfo::hidden("manual"), VisibilityInfo::hidden(""));
  EXPECT_EQ(VisibilityInfo::hidden("manual"), VisibilityInfo::hidden("manual"));
  EXPECT_EQ(VisibilityInfo::hidden("manual").hash(), VisibilityInfo::hidden("manual").hash());
}

TEST(MergedAreaInfo, ComparesTheMainValue) {
  MergedAreaInfo a{CellRange::parse("A1:B2"), CellValue(1.0), "", {}};
  MergedAreaInfo b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  b.value = CellValue(2.0);
  EXPECT_NE(a, b);
  b.value = CellValue(1);  // same double, other precision
  EXPECT_NE(a, b);
  std::unordered_set<MergedAreaInfo> set{a, a};
  EXPECT_EQ(set.size(), 1u);
}

TEST(SearchResult, Equality) {
  const SearchResult a{CellAddress(1, 2), "x", true};
  EXPECT_EQ(a, (SearchResult{CellAddress(1, 2), "x", true}));
  EXPECT_NE(a, (SearchResult{CellAddress(1, 2), "x", false}));
  EXPECT_NE(a, (SearchResult{CellAddress(2, 1), "x", true}));
}

TEST(ValidationRule, Defaults) {
  const ValidationRule r;
  EXPECT_EQ(r.type, ValidationRule::Type::Any);
  EXPECT_TRUE(r.listValues.empty());
  // NaN is unequal to itself, so the default bounds have to be tested with isnan.
  EXPECT_TRUE(std::isnan(r.minValue));
  EXPECT_TRUE(std::isnan(r.maxValue));
  EXPECT_EQ(r.minDate, (Date{0, 0, 0}));
  EXPECT_EQ(r.minLength, 0u);
  EXPECT_EQ(r.maxLength, UINT64_MAX);
  EXPECT_TRUE(r.listFlag);
  EXPECT_TRUE(r.formula.empty());
  EXPECT_EQ(static_cast<int>(ValidationRule::Type::Custom), 6);

  ValidationRule a;
  a.type = ValidationRule::Type::List;
  a.listValues = {"x", "y"};
  // Plain zeros replace the NaN bounds, so the equality below does not depend on how NaN is
  // compared.
  a.minValue = a.maxValue = 0.0;
  ValidationRule b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  b.listValues.push_back("z");
  EXPECT_NE(a, b);
}

TEST(ValidationResult, Equality) {
  const ValidationResult ok{true, "", {}};
  EXPECT_EQ(ok, (ValidationResult{true, "", {}}));
  EXPECT_NE(ok, (ValidationResult{false, "", {}}));
  EXPECT_NE((ValidationResult{false, "m", {}}), (ValidationResult{false, "m", {"d"}}));
}

}  // namespace
}  // namespace tablarium
