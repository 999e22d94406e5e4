/*
 * Checks the cell record that joins a value, a formula, a style and metadata, along with the
 * layout records for columns, rows and tables. The parts are independent: setting one leaves the
 * others alone, and emptiness depends on the value and formula. Much of the rest is about equality
 * and hashing, where float fields bring in the rules for NaN and signed zero.
 */
#include "spreadsheet/core/cell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tablarium {
namespace {

TEST(CellTest, DefaultCellIsEmptyWithTheDefaultStyle) {
  const Cell c = Cell::empty();
  EXPECT_TRUE(c.isEmpty());
  EXPECT_FALSE(c.hasFormula());
  EXPECT_EQ(c.getValue().getType(), CellType::Empty);
  EXPECT_EQ(c.style.textColor, Color(0, 0, 0, 255));
  EXPECT_EQ(c.style.backgroundColor, Color(255, 255, 255, 255));
  EXPECT_EQ(c.style.horizontalAlign, Alignment::Left);
  EXPECT_EQ(c.style.verticalAlign, Alignment::Top);
  EXPECT_EQ(c.style.fontSize, 11.0f);
  EXPECT_EQ(c.style.fontFamily, "Arial");
  EXPECT_FALSE(c.style.bold || c.style.italic || c.style.underline);
  EXPECT_TRUE(c.metadata.isDefault());
}

// A cell holding nothing but a style still counts as empty, so code that drops empty cells would
// also drop their formatting.
TEST(CellTest, EmptinessLooksAtValueAndFormulaOnly) {
  Cell withFormula;
  withFormula.setFormula("=A1");
  EXPECT_FALSE(withFormula.isEmpty());
  EXPECT_TRUE(withFormula.hasFormula());
  EXPECT_EQ(withFormula.getFormula(), "=A1");

  Cell styled;
  styled.style.backgroundColor = Color(255, 0, 0, 255);
  EXPECT_TRUE(styled.isEmpty());

  // A Formula-typed value carries its own text, so the value is not empty.
  EXPECT_FALSE(Cell(CellValue::makeFormula("=B2")).isEmpty());
  EXPECT_FALSE(Cell(CellValue(1.5)).isEmpty());
}

TEST(CellTest, SetValueAndSetFormulaTouchOnlyTheirPart) {
  Cell c(CellValue("x"));
  c.style.bold = true;
  c.setFormula("=1+1");
  // Assigning a value keeps the formula, and assigning a formula does not clear or compute the
  // value. A caller that wants to replace a formula by a plain value has to clear the formula
  // itself.
  c.setValue(CellValue(2.0));
  EXPECT_EQ(c.getValue(), CellValue(2.0));
  EXPECT_EQ(c.getFormula(), "=1+1");
  EXPECT_TRUE(c.style.bold);
  c.setFormula("=2+2");
  EXPECT_EQ(c.getValue(), CellValue(2.0));

  // The copy is taken before the source changes, so it must still hold 2.0 afterwards.
  const Cell copy = Cell::copyFrom(c);
  c.setValue(CellValue("changed"));
  EXPECT_EQ(copy.getValue(), CellValue(2.0));
  EXPECT_EQ(copy.getFormula(), "=2+2");
  EXPECT_TRUE(copy.style.bold);
}

TEST(CellTest, StyleEqualityAndHash) {
  const CellStyle a, b;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());

  CellStyle bigger;
  bigger.fontSize = 11.5f;
  EXPECT_NE(a, bigger);

  CellStyle nan1, nan2;
  // Equality follows float comparison, under which NaN differs from itself. A style with a NaN
  // size therefore cannot be found again by equality, even through the same object.
  nan1.fontSize = nan2.fontSize = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(nan1, nan2);
  EXPECT_NE(nan1, nan1);

  // Every field, the unnamed ones included, takes part in equality.
  CellStyle other;
  other.rightToLeft = true;
  EXPECT_NE(a, other);
  // Resetting first makes numberFormat the sole difference from the default style.
  other = CellStyle{};
  other.numberFormat = "0.00";
  EXPECT_NE(a, other);

  CellStyle zero, negZero;
  // The two zeros compare equal but differ in their sign bit, so a hash over the raw bytes would
  // break the rule that equal styles hash alike.
  zero.fontSize = 0.0f;
  negZero.fontSize = -0.0f;
  EXPECT_EQ(zero, negZero);
  EXPECT_EQ(zero.hash(), negZero.hash());
}

TEST(CellTest, AlignmentNames) {
  // Values outside the members give a cast text with the number instead of failing.
  const struct {
    Alignment a;
    const char* text;
  } cases[] = {{Alignment::Left, "Left"},
               {Alignment::Center, "Center"},
               {Alignment::Right, "Right"},
               {Alignment::Justify, "Justify"},
               {Alignment::Top, "Top"},
               {Alignment::Middle, "Middle"},
               {Alignment::Bottom, "Bottom"},
               {static_cast<Alignment>(7), "cast(Alignment)7"},
               {static_cast<Alignment>(-1), "cast(Alignment)-1"}};
  for (const auto& c : cases) EXPECT_EQ(alignmentName(c.a), c.text);
}

TEST(CellTest, MetadataDefaultsAndEquality) {
  CellMetadata m;
  EXPECT_TRUE(m.isDefault());
  // The validation rule's unset bounds are NaN, so records compare unequal even to themselves.
  EXPECT_NE(m, CellMetadata{});
  m.comment = "note";
  EXPECT_FALSE(m.isDefault());
  // Each step starts again from a fresh record, so isDefault has to notice that one field alone.
  // It treats a NaN bound as unset, since comparing with a default record could not succeed.
  m = CellMetadata{};
  m.properties["k"] = "v";
  EXPECT_FALSE(m.isDefault());
  m = CellMetadata{};
  m.validation.minValue = 1.0;
  EXPECT_FALSE(m.isDefault());
  m = CellMetadata{};
  // The flag is on by default, so clearing it is what counts as a change.
  m.validation.listFlag = false;
  EXPECT_FALSE(m.isDefault());
}

TEST(CellTest, LayoutRecordDefaults) {
  const ColumnMetadata col;
  EXPECT_EQ(col.width, 100.0f);
  EXPECT_EQ(col.fontFamily, "Arial");
  EXPECT_EQ(col.type, CellType::Text);
  EXPECT_FALSE(col.hidden);
  const RowMetadata row;
  EXPECT_EQ(row.height, 20.0f);
  EXPECT_EQ(RowMetadata::defaultHeight(), 20.0f);
  EXPECT_EQ(row, RowMetadata{});
  EXPECT_EQ(row.hash(), RowMetadata{}.hash());
  TableSettings t1, t2;
  t1.maxRows = 10;
  // The settings differ until both carry the same maxRows, which shows that the field takes part
  // in equality.
  EXPECT_NE(t1, t2);
  t2.maxRows = 10;
  EXPECT_EQ(t1, t2);
  EXPECT_EQ(t1.hash(), t2.hash());
}

}  // namespace
}  // namespace tablarium
