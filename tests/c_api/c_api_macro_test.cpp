// A macro's write as the C interface sees it: read back at once, and outside the undo history.
#include <gtest/gtest.h>

#include "c_api/tablarium.h"
#include "tests/c_api_host/test_hooks.h"

namespace {

TEST(CApiMacroTest, MacroWriteIsReadBackAndNotUndone) {
  ASSERT_EQ(ss_initialize(), 0);
  SpreadsheetWrapper* h = ss_create();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(ss_set_cell_text(h, 0, 0, "typed"), SS_OK);
  SS_CellValue cell{};
  ASSERT_EQ(ss_get_cell(h, 1, 1, &cell), SS_OK);  // B2 read (and cached) while empty
  EXPECT_EQ(cell.type, SS_VALUE_EMPTY);

  ASSERT_EQ(ss_test_macro_set_number(h, "B2", 42.5), SS_OK);
  ASSERT_EQ(ss_get_cell(h, 1, 1, &cell), SS_OK) << ss_get_last_error(h);
  EXPECT_EQ(cell.type, SS_VALUE_NUMBER);
  EXPECT_EQ(cell.number, 42.5);

  // Undo takes back the typed text, the only recorded edit; the macro's number stays.
  ASSERT_EQ(ss_undo(h), SS_OK);
  ASSERT_EQ(ss_get_cell(h, 0, 0, &cell), SS_OK);
  EXPECT_EQ(cell.type, SS_VALUE_EMPTY);
  ASSERT_EQ(ss_get_cell(h, 1, 1, &cell), SS_OK);
  EXPECT_EQ(cell.number, 42.5);
  EXPECT_NE(ss_undo(h), SS_OK);
  ss_destroy(h);
}

}  // namespace
