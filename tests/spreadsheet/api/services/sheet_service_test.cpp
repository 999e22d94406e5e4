// The sheet list: naming rules (with the cut at a character boundary), collisions, the exact
// messages, and which sheet stays active through deletes and moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unicode.h"
#include "spreadsheet/api/services/sheet_service.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

using Names = std::vector<std::string>;

// Sheets are created before initialize, which adds "Sheet1" when the list is empty and leaves a
// filled list as it is. With no names given, the service therefore still ends up with one sheet.
void withSheets(SheetService& s, const Names& names) {
  for (const auto& n : names) EXPECT_TRUE(s.createSheet(n).isOk()) << n;
  s.initialize();
}

TEST(SheetServiceTest, InitializeCreatesSheet1OnceAndDisposeForgetsAll) {
  SheetService s;
  EXPECT_FALSE(s.isReady());
  s.initialize();
  // A second call must not add another sheet.
  s.initialize();
  EXPECT_EQ(s.getSheetNames(), Names{"Sheet1"});
  EXPECT_TRUE(s.isReady());
  // The first sheet becomes active without a call to setActiveSheet.
  EXPECT_EQ(s.getActiveSheet(), s.getSheet(0).value());
  s.dispose();
  EXPECT_FALSE(s.isReady());
  // After dispose there is no active sheet to hand out, so callers get a null pointer until the
  // next initialize.
  EXPECT_EQ(s.getActiveSheet(), nullptr);
  s.initialize();
  EXPECT_EQ(s.getSheetNames(), Names{"Sheet1"});
}

TEST(SheetServiceTest, NamesAreNormalisedGeneratedAndUnique) {
  // An empty name asks for a generated one; with Sheet1 and Sheet3 present it is Sheet4, so the
  // gap at 2 stays open. Given names have spaces turned into underscores and are cut to 16 bytes:
  // "My_Data_Sheet_20" is exactly 16. Collisions are judged on the result, hence the message
  // naming 'My_Sheet' for the input "My Sheet".
  struct Case {
    Names existing;
    std::string name;
    std::string created;  // empty: refused with `message`
    std::string message;
  } cases[] = {
      {{"Sheet1", "Sheet3"}, "", "Sheet4", ""},
      {{"Sheet1"}, "", "Sheet2", ""},
      {{}, "My Data Sheet 2024 final", "My_Data_Sheet_20", ""},
      // 15 ASCII bytes, then a two-byte letter: the letter would be split at 16, so it goes.
      {{}, "Abcdefghijklmno\xC3\xA9xyz", "Abcdefghijklmno", ""},
      // Cyrillic: eight two-byte letters fill 16 bytes exactly.
      {{},
       "\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82\xD0\xBE\xD0\xB4\xD0\xB8\xD0\xBD\xD0\xB0",
       "\xD0\x9B\xD0\xB8\xD1\x81\xD1\x82\xD0\xBE\xD0\xB4\xD0\xB8\xD0\xBD",
       ""},
      {{"My_Sheet"}, "My Sheet", "", "Sheet with name 'My_Sheet' already exists"},
      {{"Sheet1"}, "sheet1", "sheet1", ""},  // case matters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SheetService s;
    withSheets(s, c.existing);
    const Result<Sheet*> r = s.createSheet(c.name);
    if (c.created.empty()) {
      ASSERT_FALSE(r.isOk());
      EXPECT_EQ(r.error().message, c.message);
      EXPECT_EQ(r.error().code, ErrorCode::InvalidOperation);
      // A refused name must leave no half-made sheet behind.
      EXPECT_EQ(s.getSheetCount(), c.existing.size());
    } else {
      ASSERT_TRUE(r.isOk());
      EXPECT_EQ(r.value()->name(), c.created);
      // A cut in the middle of a multi-byte letter would show up here as invalid UTF-8.
      EXPECT_TRUE(platform::utf8IsValid(r.value()->name()));
      EXPECT_EQ(s.getSheetNames().back(), c.created);
    }
  }
}

TEST(SheetServiceTest, RenameAndLookUpRefusals) {
  SheetService s;
  withSheets(s, {"A", "B"});
  // A sheet does not collide with itself, so renaming it to its present name succeeds.
  EXPECT_TRUE(s.renameSheet(0, "A").isOk());
  EXPECT_TRUE(s.renameSheetByName("A", "New Name").isOk());
  EXPECT_EQ(s.getSheetNames(), (Names{"New_Name", "B"}));
  // The calls run while this array is being built, in the order listed, and the loop afterwards
  // inspects the stored results. They share one service, so a call that wrongly succeeded would
  // also disturb the later ones.
  const struct {
    Result<void> result;
    std::string message;
  } cases[] = {
      {s.renameSheet(1, "New Name"), "Sheet with name 'New_Name' already exists"},
      {s.renameSheet(2, "x"), "Sheet index 2 out of range"},
      {s.renameSheet(0, ""), "New name cannot be empty"},
      {s.renameSheetByName("Zed", "x"), "[InvalidOperation] Sheet 'Zed' not found"},
      {s.deleteSheetByName("Zed"), "[InvalidOperation] Sheet 'Zed' not found"},
      {s.deleteSheet(5), "Sheet index 5 out of range"},
      {s.moveSheet(2, 0), "Source index 2 out of range"},
      {s.moveSheet(0, 2), "Destination index 2 out of range"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.isOk()) << c.message;
    EXPECT_EQ(c.result.error().message, c.message);
  }
  EXPECT_EQ(s.getSheet(3).error().message, "Sheet index 3 out of range");
  // Lookup by name is case-sensitive: there is a "B" but no "b". The message has no code prefix
  // here, unlike the rename and delete calls by name above.
  EXPECT_EQ(s.getSheetByName("b").error().message, "Sheet 'b' not found");
  EXPECT_EQ(s.copySheet(0, "c").error().message, "Copy not implemented yet");
  EXPECT_EQ(s.copySheet(9, "c").error().message, "Sheet index 9 out of range");
  EXPECT_EQ(s.getSheetIndex("B").value(), 1u);
  // The same two names in the same order as before the refusals.
  EXPECT_EQ(s.getSheetNames(), (Names{"New_Name", "B"}));
}

TEST(SheetServiceTest, DeleteKeepsALastSheetAndTheActiveOneSensible) {
  SheetService one;
  withSheets(one, {"Only"});
  EXPECT_EQ(one.deleteSheet(0).error().message, "Cannot delete the last sheet");

  SheetService s;
  withSheets(s, {"A", "B", "C"});
  s.setActiveSheet(2);
  ASSERT_TRUE(s.deleteSheet(2).isOk());  // the active last sheet: the new last becomes active
  EXPECT_EQ(s.getActiveSheet()->name(), "B");

  SheetService t;
  withSheets(t, {"A", "B", "C"});
  t.setActiveSheet(2);
  ASSERT_TRUE(t.deleteSheet(0).isOk());  // before the active one: the same sheet stays active
  EXPECT_EQ(t.getActiveSheet()->name(), "C");
  // The list is now B, C. Deleting B at index 0 moves C into that index, so the active index stays
  // 0 while the sheet behind it changes.
  t.setActiveSheet(0);
  ASSERT_TRUE(t.deleteSheetByName("B").isOk());  // the active one: its follower, C
  EXPECT_EQ(t.getActiveSheet()->name(), "C");
  // One sheet is left, so the count 1 is the first index past the end.
  t.setActiveSheet(t.getSheetCount());  // beyond the end: ignored
  EXPECT_EQ(t.getActiveIndex(), 0u);
}

TEST(SheetServiceTest, MovesKeepTheActiveSheetActive) {
  // A backward move ends at index `to`, but a forward one ends just before the sheet that stood
  // there: moving A from 0 to 2 gives B, A, C. The active index has to follow its sheet, as when B
  // slides from 1 to 0 because A was moved past it.
  struct Case {
    std::size_t from, to, active;
    Names order;
    std::string activeName;
  } cases[] = {
      {0, 2, 0, {"B", "A", "C"}, "A"},  // forward lands before the sheet at `to`
      {2, 0, 0, {"C", "A", "B"}, "A"}, {2, 0, 2, {"C", "A", "B"}, "C"},
      {0, 2, 1, {"B", "A", "C"}, "B"}, {1, 1, 1, {"A", "B", "C"}, "B"},
  };
  for (const Case& c : cases) {
    SheetService s;
    withSheets(s, {"A", "B", "C"});
    s.setActiveSheet(c.active);
    ASSERT_TRUE(s.moveSheet(c.from, c.to).isOk());
    EXPECT_EQ(s.getSheetNames(), c.order) << c.from << "->" << c.to;
    // Compared by name, since the index of the active sheet may have changed.
    EXPECT_EQ(s.getActiveSheet()->name(), c.activeName) << c.from << "->" << c.to;
  }
}

}  // namespace
}  // namespace tablarium
