/*
 * Checks how a cell pool replaces a cell's style, formula and metadata with small numeric ids and
 * resolves those ids again. Styles and formulas are interned, so equal content gets the same id,
 * while metadata is appended and equal records get separate ids. Id 0 stands for the default
 * style, and for no formula or no metadata. Ids follow the order of insertion, so reordering the
 * calls inside a test changes the numbers it must expect.
 */
#include "spreadsheet/storage/cell_pool.h"

#include <gtest/gtest.h>

namespace tablarium {
namespace {

CellStyle boldStyle() {
  CellStyle s;
  s.bold = true;
  return s;
}

TEST(CellPoolTest, NewPoolHoldsOnlyTheDefaultStyle) {
  CellPoolManager pool;
  EXPECT_EQ(pool.getStyleCount(), 1u);
  EXPECT_EQ(pool.getFormulaCount(), 0u);
  const auto st = pool.getStyleRegistry().stats();
  EXPECT_EQ(st.count, 1u);
  EXPECT_EQ(st.bytes, 720u);
}

TEST(CellPoolTest, StylesAreInterned) {
  CellPoolManager pool;
  StyleRegistry& reg = pool.getStyleRegistry();
  EXPECT_EQ(reg.intern(CellStyle{}), 0u);
  EXPECT_EQ(pool.getStyleCount(), 1u);
  EXPECT_EQ(reg.intern(boldStyle()), 1u);
  EXPECT_EQ(reg.intern(boldStyle()), 1u);
  CellStyle italic;
  italic.italic = true;
  EXPECT_EQ(reg.intern(italic), 2u);
  EXPECT_EQ(pool.getStyleCount(), 3u);
  EXPECT_EQ(pool.getStyle(1), boldStyle());
  EXPECT_EQ(pool.getStyle(0), CellStyle{});
  // Only ids 0 to 2 exist here; an unknown id reads as the default style instead of failing.
  EXPECT_EQ(pool.getStyle(99), CellStyle{});
  EXPECT_EQ(reg.compact(), 0u);
}

TEST(CellPoolTest, FormulasAreInternedWithOneBasedIds) {
  CellPoolManager pool;
  FormulaRegistry& reg = pool.getFormulaRegistry();
  EXPECT_EQ(reg.intern("=A1"), 1u);
  EXPECT_EQ(reg.intern("=B1"), 2u);
  EXPECT_EQ(reg.intern("=A1"), 1u);
  EXPECT_EQ(pool.getFormulaCount(), 2u);
  EXPECT_EQ(pool.getFormula(2), "=B1");
  EXPECT_EQ(pool.getFormula(0), "");
  EXPECT_EQ(pool.getFormula(3), "");
  EXPECT_EQ(reg.intern(""), 3u);  // the empty text gets an id of its own
  EXPECT_EQ(pool.getFormulaCount(), 3u);
}

TEST(CellPoolTest, MetadataPoolAppends) {
  CellPoolManager pool;
  MetadataPool& md = pool.getMetadataPool();
  EXPECT_EQ(md.add(CellMetadata{}), 1u);
  EXPECT_EQ(md.add(CellMetadata{}), 2u);
  // The metadata pool reports an id outside 1..size as nullopt, whereas the manager's getMetadata
  // turns the same miss into default metadata.
  EXPECT_FALSE(md.get(0).has_value());
  EXPECT_FALSE(md.get(3).has_value());
  EXPECT_TRUE(md.get(2).has_value());
  EXPECT_TRUE(pool.getMetadata(0).isDefault());
  EXPECT_TRUE(pool.getMetadata(3).isDefault());

  CellMetadata noted;
  noted.comment = "check";
  const auto id = md.add(noted);
  EXPECT_EQ(pool.getMetadata(id).comment, "check");
  md.clear(id);
  // Clearing resets the record but keeps its slot, so ids held by other cells stay valid and the
  // size remains 3.
  EXPECT_TRUE(md.get(id).has_value());
  EXPECT_TRUE(pool.getMetadata(id).isDefault());
  md.clear(0);
  md.clear(42);
  EXPECT_EQ(md.size(), 3u);
}

TEST(CellPoolTest, MakeOptimizedCellSharesDefaultsAndInternsTheRest) {
  CellPoolManager pool;
  const auto plain = pool.makeOptimizedCell(CellValue(1.0), CellStyle{}, CellMetadata{}, "");
  EXPECT_EQ(plain.styleId, 0u);
  EXPECT_EQ(plain.metadataId, 0u);
  EXPECT_EQ(plain.formulaId, 0u);
  EXPECT_EQ(plain.value, CellValue(1.0));
  // The default metadata takes no entry: rewriting a plain cell must not grow the pool.
  for (int i = 0; i < 100; ++i)
    pool.makeOptimizedCell(CellValue(1.0), CellStyle{}, CellMetadata{}, "");
  EXPECT_EQ(pool.getMetadataPool().size(), 0u);
  EXPECT_EQ(pool.getStyleCount(), 1u);

  CellMetadata noted;
  noted.comment = "x";
  const auto full = pool.makeOptimizedCell(CellValue("t"), boldStyle(), noted, "=A1");
  // The first custom style gets 1 because the default already holds 0; the first metadata record
  // and formula get 1 because their ids start there.
  EXPECT_EQ(full.styleId, 1u);
  EXPECT_EQ(full.metadataId, 1u);
  EXPECT_EQ(full.formulaId, 1u);
  EXPECT_TRUE(full.hasFormula());
  EXPECT_EQ(pool.getMetadata(1).comment, "x");
}

TEST(CellPoolTest, OptimizedCellTests) {
  OptimizedCell c;
  EXPECT_TRUE(c.isEmpty());
  c.styleId = 4;
  c.metadataId = 2;
  EXPECT_TRUE(c.isEmpty());  // style and metadata do not count
  c.formulaId = 1;
  EXPECT_FALSE(c.isEmpty());
  EXPECT_TRUE(c.hasFormula());
  OptimizedCell v;
  v.value = CellValue(3.0);
  EXPECT_FALSE(v.isEmpty());
  EXPECT_FALSE(v.hasFormula());
}

TEST(CellPoolTest, EstimateMemory) {
  const auto e = CellPoolManager::estimateMemory(1000);
  EXPECT_EQ(e.cells, 1000u);
  // For 1000 cells the estimate assumes one style per 10 cells, one formula per 100 and one
  // metadata record per 20.
  EXPECT_EQ(e.uniqueStyles, 100u);
  EXPECT_EQ(e.uniqueFormulas, 10u);
  EXPECT_EQ(e.metadataRecords, 50u);
  EXPECT_EQ(e.pooledBytes, 104000u);
  EXPECT_EQ(e.plainBytes, 240000u);
}

}  // namespace
}  // namespace tablarium
