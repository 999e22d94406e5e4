/*
 * Runs the wildcard matcher and the compact text, range and boolean indexes over columns of a few
 * rows, where an expected answer is the list of matching positions counted from 0. The indexes go
 * through the same path: build from values, query, serialize, then deserialize into another index
 * and query again. Damaged byte forms must throw and leave the target's former content in place,
 * so those checks need a target that already holds something. The last test covers the factory
 * that picks a class from a column type number.
 */
#include <gtest/gtest.h>

#include "index_test_util.h"
#include "spreadsheet/core/exceptions.h"
#include "spreadsheet/services/indexing/columns/compact_column_indexes.h"
#include "spreadsheet/services/indexing/text_keys/wildcard_match.h"

namespace tablarium {
namespace {

using index_test::bytes;
using index_test::texts;

TEST(WildcardMatch, StarsAndQuestionMarksOnlyEverythingElseLiteral) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  };
  // A pattern may match anywhere inside the text, so "(" is found in "x(y" and "?a" in "cab". The
  // empty pattern is the exception: it matches the empty text and not "x".
  const Case cases[] = {
      {"apple", "a*e", true},
      {"grape", "a*e", true},
      {"banana", "a*e", false},
      {"anything", "*", true},
      {"", "*", true},
      {"", "", true},
      {"x", "", false},
      {"cab", "?a", true},
      {"a", "?a", false},
      {"\xC3\xA9t\xC3\xA9", "?t?", true},  // ? is one character, not a byte
      {"[ab]", "[ab]", true},
      {"a", "[ab]", false},
      {"a.c", "a.c", true},
      {"abc", "a.c", false},
      {"x(y", "(", true},
      {"Apple", "apple", false},
      {"aaab", "a*a*b", true},
      {"ab", "a*a*b", false},
      {"abcabd", "ab?*d", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesWildcard(c.text, c.pattern), c.match) << c.text << " / " << c.pattern;
  }
  // A long cell against a pattern that would make a backtracking matcher explode.
  const std::string cell(100000, 'a');
  EXPECT_FALSE(matchesWildcard(cell, "*a*a*a*a*a*a*a*a*a*a*b"));
}

TEST(CompactTextIndex, FindPrefersTheExactTextThenFoldedMatches) {
  CompactTextIndex index;
  index.build(texts({"Apple", "apple", "APPLE", "Apples", "abcx", nullptr}));
  // Rows 0 and 2 fold to the same text, but row 1 has exactly this spelling and therefore shuts
  // them out.
  EXPECT_EQ(index.find(CellValue("apple")), (IndexRows{1}));
  EXPECT_EQ(index.find(CellValue("aPPle")), (IndexRows{0, 1, 2}));  // no exact text
  EXPECT_EQ(index.find(CellValue("APPLEs")), (IndexRows{3}));
  EXPECT_EQ(index.find(CellValue("abcd")), IndexRows{});  // shares abcx's key only
  EXPECT_EQ(index.find(CellValue(1.0)), IndexRows{});
  // Ranges go by case-sensitive byte order, unlike the folded fallback of find: "APPLE" < "Apple"
  // < "Apples" < "abcx" < "apple". That is why row 1 is left out, and both bounds are included.
  EXPECT_EQ(index.findRange(CellValue("APPLE"), CellValue("Apples")), (IndexRows{0, 2, 3}));
  EXPECT_EQ(index.findRange(CellValue(1.0), CellValue("b")), IndexRows{});
}

TEST(CompactTextIndex, ContainingTestsEveryRow) {
  CompactTextIndex index;
  index.build(texts({"apple", "grape", "banana", "x[ab]", "Straße", nullptr}));
  EXPECT_EQ(index.findContaining("pp"), (IndexRows{0}));
  EXPECT_EQ(index.findContaining("A"), (IndexRows{0, 1, 2, 3, 4}));
  EXPECT_EQ(index.findContaining("STRA"), (IndexRows{4}));
  EXPECT_EQ(index.findContaining("a*e"), (IndexRows{0, 1, 4}));  // Straße too
  EXPECT_EQ(index.findContaining("[ab]"), (IndexRows{3}));
  // A lone star takes in even row 5, which was given as nullptr, whereas the empty pattern below
  // finds nothing.
  EXPECT_EQ(index.findContaining("*"), (IndexRows{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(index.findContaining(""), IndexRows{});
}

TEST(CompactTextIndex, ByteFormAndWhatARestoredIndexCanAnswer) {
  CompactTextIndex index;
  index.build(texts({"b", "Apple"}));
  const IndexBytes form = index.serialize();
  // One version byte, a four-byte row count with the high byte first, 48 bytes for the two rows,
  // and one closing byte.
  ASSERT_EQ(form.size(), 1u + 4 + 48 + 1);
  EXPECT_EQ(IndexBytes(form.begin(), form.begin() + 5), bytes({1, 0, 0, 0, 2}));
  EXPECT_EQ(form.back(), 1);

  CompactTextIndex back;
  back.deserialize(form);
  EXPECT_FALSE(back.textsKnown());
  EXPECT_TRUE(back.isDirty());  // must be rebuilt before answers are final
  // Candidates only, but never fewer than the answer.
  EXPECT_EQ(back.find(CellValue("apple")), (IndexRows{1}));
  // Row 0 is "b" and holds no "pp", but the byte form brings back no texts, so the restored index
  // can't rule the row out.
  EXPECT_EQ(back.findContaining("pp"), (IndexRows{0, 1}));
  EXPECT_EQ(back.findRange(CellValue(""), CellValue("z")), (IndexRows{0, 1}));
  EXPECT_EQ(back.getStats().rows, 2u);

  struct Case {
    IndexBytes data;
    const char* message;
  };
  IndexBytes badRow = form;
  badRow[5 + 32] = 9;  // a row beyond the row count
  const Case cases[] = {
      {bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "Invalid compact text index data"},
      {IndexBytes(form.begin(), form.end() - 2), "Invalid ART index data: truncated rows"},
      {bytes({2, 0, 0, 0, 0, 0, 0x54, 0x52, 0x41, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "Unsupported index version"},
      {badRow, "Invalid compact text index data"},
  };
  for (const auto& c : cases) {
    CompactTextIndex target;
    // Filled beforehand so that the find after the failure can show that a refused form changes
    // nothing.
    target.build(texts({"kept"}));
    try {
      target.deserialize(c.data);
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const SpreadsheetException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(target.find(CellValue("kept")), (IndexRows{0}));
  }
}

TEST(CompactRangeAndBoolIndex, QueriesFormsAndStats) {
  CompactRangeIndex range(kIndexTypeDate);
  range.build({CellValue(Date{2024, 2, 29}), CellValue(), CellValue(Date{2024, 3, 1})});
  // The upper bound is inclusive: 29 February is found while 1 March, one day later, is not.
  EXPECT_EQ(range.findRange(CellValue(Date{2024, 2, 1}), CellValue(Date{2024, 2, 29})),
            (IndexRows{0}));
  EXPECT_EQ(range.findContaining("2024"), IndexRows{});
  // Two dates over three rows give 16/3, so each date counts as eight and the empty row still
  // counts as a row.
  EXPECT_EQ(range.getStats().entriesPerRow, 16.0 / 3.0);

  const IndexBytes form = range.serialize();
  EXPECT_EQ(IndexBytes(form.begin(), form.begin() + 3), bytes({1, 4, 1}));
  CompactRangeIndex back;
  back.deserialize(form);
  EXPECT_EQ(back.getColumnType(), kIndexTypeDate);
  EXPECT_EQ(back.getAllRows(), (IndexRows{0, 2}));
  EXPECT_EQ(back.getStats().rows, 0u);  // the row count is not stored
  // With a row count of 0 the ratio is reported as 0 instead of being divided out.
  EXPECT_EQ(back.getStats().entriesPerRow, 0.0);

  IndexBytes wrongType = form;
  wrongType[1] = 2;  // the payload says dates
  for (const auto& bad : {IndexBytes(form.begin(), form.begin() + 10), wrongType,
                          IndexBytes(form.begin(), form.end() - 1)}) {
    EXPECT_THROW(back.deserialize(bad), SpreadsheetException);
    // Checked after each bad form, since the same index is the target of all three and must keep
    // its rows throughout.
    EXPECT_EQ(back.getAllRows(), (IndexRows{0, 2}));
  }

  // A rebuild over a column with nothing to index forgets the previous rows.
  range.build({CellValue("not a date")});
  EXPECT_EQ(range.getAllRows(), IndexRows{});

  CompactBoolIndex flags;
  flags.build({CellValue(false), CellValue(true), CellValue(true)});
  EXPECT_EQ(flags.find(CellValue(true)), (IndexRows{1, 2}));
  EXPECT_EQ(flags.findRange(CellValue(false), CellValue(true)), IndexRows{});
  EXPECT_EQ(flags.getStats().memoryBytes, 3u * 8 + 12);
  CompactBoolIndex flagsBack;
  flagsBack.deserialize(flags.serialize());
  EXPECT_EQ(flagsBack.find(CellValue(false)), (IndexRows{0}));
  EXPECT_THROW(flagsBack.deserialize(bytes({1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})),
               SpreadsheetException);
}

TEST(CompactIndexFactory, MakesTheClassOfTheColumnType) {
  const CompactIndexFactory factory;
  // Numbers without a class of their own, here 0 and 99, fall back to type 1 instead of being
  // refused.
  const std::pair<std::int32_t, std::int32_t> cases[] = {{2, 2}, {4, 4}, {5, 5}, {6, 6},
                                                         {3, 3}, {1, 1}, {0, 1}, {99, 1}};
  for (const auto& [type, made] : cases) {
    const auto index = factory.create(type);
    EXPECT_EQ(index->getColumnType(), made) << type;
    EXPECT_EQ(index->supportsRangeQuery(), made != 3) << type;
    // A newly made index starts out not dirty, in contrast to a text index restored from bytes.
    EXPECT_FALSE(index->isDirty());
  }
}

}  // namespace
}  // namespace tablarium
