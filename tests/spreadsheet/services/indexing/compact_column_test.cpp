// Column snapshots taken straight from a sheet's store against the CellValue arrays the sheet
// hands out: the same positions, the same indexes, the same answers.
#include "spreadsheet/services/indexing/columns/compact_column.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/services/indexing/manager/async_index_manager_adapter.h"
#include "spreadsheet/services/indexing/manager/compact_index_manager.h"
#include "spreadsheet/services/indexing/text_keys/sorted_array_text_index.h"
#include "spreadsheet/services/indexing/text_keys/substring_filter.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// Column 0 texts with gaps (one long enough to leave the inline slot), 1 numbers, 2 dates,
// 3 date-times and times, 4 booleans, 5 a mix with an error, 6 nothing below the header.
std::unique_ptr<Sheet> makeSheet(bool header) {
  // Row 0 holds words in all seven columns, so with `header` false they are data and put a text on
  // top of the number, date and boolean columns; with `header` true they drop out of the indexed
  // rows.
  auto sheet = std::make_unique<Sheet>("S");
  sheet->setHeaderRow(header, 0);
  const std::string longText(300, 'q');
  const CellValue cells[][7] = {
      {CellValue("name"), CellValue("n"), CellValue("d"), CellValue("t"), CellValue("b"),
       CellValue("m"), CellValue("e")},
      {CellValue("Apple"), CellValue(3.5), CellValue(Date{2024, 2, 29}),
       CellValue(DateTime{{2020, 1, 1}, {12, 0, 1}}), CellValue(true), CellValue("x"), CellValue()},
      {CellValue(), CellValue(-1.0), CellValue(Date{1969, 12, 31}), CellValue(Time{23, 59, 59}),
       CellValue(false), CellValue(2.0), CellValue()},
      {CellValue(longText), CellValue(), CellValue(), CellValue(), CellValue(), CellValue(true),
       CellValue()},
      {CellValue("\xC3\x89t\xC3\xA9"), CellValue(3.5), CellValue(Date{2024, 3, 1}),
       CellValue(DateTime{{1999, 12, 31}, {0, 0, 0}}), CellValue(true), CellValue(ErrorType::NA),
       CellValue()},
      {CellValue("apple"), CellValue(7.0), CellValue("n/a"), CellValue(), CellValue(), CellValue(),
       CellValue()},
  };
  for (std::uint64_t r = 0; r < std::size(cells); ++r) {
    for (std::uint64_t c = 0; c < 7; ++c) {
      // Empty values are not written, so the gaps are cells the store never received. Column 6
      // therefore gets a single cell, in row 0, which still makes it the last stored column.
      if (!cells[r][c].isEmpty()) sheet->setCellValue(CellAddress(r, c), cells[r][c]);
    }
  }
  return sheet;
}

// The column copied `rows` rows a step, as a load's builds copy it between writers: with
// `staged`, each step's cells are read first and added after, as the builds do it.
CompactColumn copiedInSteps(const Sheet& sheet, std::uint64_t column, std::uint64_t rows,
                            bool staged) {
  const auto [lastRow, lastColumn] = sheet.getStorageExtent();
  if (column > lastColumn) return {};  // as ofSheetColumn has it
  // The steps run from the first data row to the last stored row of the whole sheet, not of this
  // column, so that shorter columns come out at the same length as the others.
  CompactColumn::Steps steps(sheet.getFirstDataRow(), lastRow);
  bool more = true;
  while (more) {
    more = staged ? steps.read(sheet, column, rows) : steps.copy(sheet, column, rows);
    // The read that reports no more rows has still fetched the last block, so the add must follow
    // it before the loop ends; otherwise the tail of the column would be lost.
    if (staged) steps.add();
  }
  return steps.finish();
}

// Compares two copies by content and by form. The size is asserted first because the loop reads
// both copies at the same positions.
void expectSameCopy(const CompactColumn& a, const CompactColumn& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a.textAt(i), b.textAt(i)) << i;
  }
  EXPECT_EQ(a.types(), b.types());
  EXPECT_EQ(a.numbers(), b.numbers());
  for (std::size_t i = 0; i < a.types().size(); ++i) {
    ASSERT_EQ(a.positionAt(i), b.positionAt(i)) << i;
  }
  ASSERT_EQ(a.texts() != nullptr, b.texts() != nullptr);
  if (a.texts()) {
    // The count is 0 for texts laid out row by row, so equal counts also show that both copies
    // chose the same form.
    EXPECT_EQ(a.texts()->distinctCount(), b.texts()->distinctCount());
  }
}

TEST(CompactColumn, SheetWalkBuildsWhatTheValuesBuild) {
  for (const bool header : {false, true}) {
    const auto owner = makeSheet(header);
    const Sheet& sheet = *owner;
    // Column 7 is asked for although the sheet ends at column 6, so a column past the stored
    // extent must come out alike from each way of copying.
    const auto sideBySide = CompactColumn::ofSheetColumns(sheet, 0, 8, sheet.getFirstDataRow(),
                                                          sheet.getStorageExtent().first);
    for (std::uint64_t c = 0; c < 8; ++c) {
      const ColumnValues values = sheet.getColumnDataForIndex(c);
      const CompactColumn snap = CompactColumn::ofSheetColumn(sheet, c);
      // Steps of one row stop after each cell. Steps of two rows divide the six rows evenly
      // without a header, and leave a last step of one row when the header takes row 0 away.
      for (const std::uint64_t rows : {std::uint64_t{1}, std::uint64_t{2}}) {
        for (const bool staged : {false, true}) {
          SCOPED_TRACE("column " + std::to_string(c) + " in steps of " + std::to_string(rows) +
                       (staged ? ", staged" : ""));
          expectSameCopy(copiedInSteps(sheet, c, rows, staged), snap);
        }
      }
      ASSERT_EQ(snap.size(), values.size()) << c;
      for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(snap.textAt(i), values[i].textView()) << c << "/" << i;
        EXPECT_EQ(sideBySide[c]->textAt(i), values[i].textView()) << c << "/" << i;
      }
      EXPECT_EQ(sideBySide[c]->numbers(), snap.numbers());
      ASSERT_EQ(sideBySide[c]->types(), snap.types());
      for (std::size_t i = 0; i < snap.types().size(); ++i) {
        EXPECT_EQ(sideBySide[c]->positionAt(i), snap.positionAt(i)) << c << "/" << i;
      }
      for (IndexTypeHint hint = 1; hint <= 4; ++hint) {
        EXPECT_EQ(resolveIndexType(snap, hint), resolveIndexType(values, hint)) << c;
      }
      // Each index type is forced onto each column, fitting or not. A date index over the texts of
      // column 0, for example, must skip the same cells from the snapshot as from the values.
      for (std::int32_t type = kIndexTypeText; type <= kIndexTypeDateTime; ++type) {
        IndexManager fromValues, fromSnapshot;
        fromValues.buildColumnIndex(c, values, type);
        fromSnapshot.buildColumnIndexEx(c, snap, type, true);
        // Equal byte forms stand for equal indexes here, which covers entries that the few
        // searches below would not reach.
        EXPECT_EQ(fromSnapshot.serialize(), fromValues.serialize()) << c << " type " << type;
        if (type != kIndexTypeText) continue;
        // The three queries reach different cells of column 0: "apple" has an exact match in the
        // last row, the accented word matches only when case is folded, and "qq" is a prefix of
        // the 300-letter text.
        for (const char* q : {"apple", "\xC3\xA9T\xC3\x89", "qq"}) {
          // Both managers are handed the same values to search with, so a difference can come only
          // from the index each one built.
          EXPECT_EQ(fromSnapshot.searchExact(c, CellValue(q), values),
                    fromValues.searchExact(c, CellValue(q), values));
          EXPECT_EQ(fromSnapshot.searchPrefix(c, q, values), fromValues.searchPrefix(c, q, values));
        }
      }
    }
  }
}

TEST(CompactColumn, BackgroundAndFuzzyBuildsAnswerAsFromValues) {
  const auto owner = makeSheet(false);
  const Sheet& sheet = *owner;
  AsyncIndexManagerAdapter fromValues(2), fromSnapshot(2);
  for (AsyncIndexManagerAdapter* a : {&fromValues, &fromSnapshot}) {
    a->setDataProvider([&sheet](std::uint64_t c) { return sheet.getColumnDataForIndex(c); });
    // The batch is opened for seven columns, matching the seven builds queued for each adapter
    // below.
    a->beginBatch(7);
  }
  for (std::uint64_t c = 0; c < 7; ++c) {
    fromValues.buildIndexAsync(c, sheet.getColumnDataForIndex(c), kIndexHintDetect);
    fromSnapshot.buildIndexAsync(
        c, std::make_shared<const CompactColumn>(CompactColumn::ofSheetColumn(sheet, c)),
        kIndexHintDetect);
  }
  // The builds run in the background, so both adapters must have left the in-progress state before
  // their byte forms are compared; an earlier look could catch one with fewer columns done.
  for (AsyncIndexManagerAdapter* a : {&fromValues, &fromSnapshot}) {
    while (isInProgress(a->getStatus())) std::this_thread::yield();
  }
  EXPECT_EQ(fromSnapshot.serialize(), fromValues.serialize());
  EXPECT_TRUE(fromValues.buildHMTIndex(0, sheet.getColumnDataForIndex(0)));
  EXPECT_TRUE(fromSnapshot.buildHMTIndex(0, CompactColumn::ofSheetColumn(sheet, 0)));
  // Column 1 holds numbers: no fuzzy index.
  EXPECT_FALSE(fromSnapshot.buildHMTIndex(1, CompactColumn::ofSheetColumn(sheet, 1)));
  AsyncIndexManager::CompactColumns both;
  for (const std::uint64_t c : {0u, 1u, 2u}) {
    both.emplace_back(
        c, std::make_shared<const CompactColumn>(CompactColumn::ofSheetColumn(sheet, c)));
  }
  AsyncIndexManager& side = fromSnapshot.getAsyncManager();
  // The result counts the indexes built, not the columns offered: three go in and one is built. A
  // stray text does not qualify a column, as column 1 was refused above although its row 0 holds
  // "n".
  EXPECT_EQ(side.buildHMTIndexes(both), 1u);
  // The callback asks to stop from the outset, so no column is built. The searches that follow
  // still answer from the indexes built before.
  EXPECT_EQ(side.buildHMTIndexes(both, [] { return true; }), 0u);
  for (const char* q : {"Apple", "Etr", "name"}) {
    EXPECT_EQ(fromSnapshot.searchHMT(0, q, 2), fromValues.searchHMT(0, q, 2)) << q;
  }
  // Row 1 is "Apple" itself and row 5 is "apple", which differs in the case of one letter.
  EXPECT_EQ(fromSnapshot.searchHMT(0, "Apple", 1), (IndexRows{1, 5}));
}

// Texts past the size where the copy's buffer grows differently (several MiB), with gaps and
// numbers between them: every position reads back as it went in.
TEST(CompactColumn, LargeTextColumnKeepsEveryText) {
  ColumnValues values;
  std::size_t bytes = 0;
  // Only text bytes count towards the 9 MiB, so the gaps and numbers come on top and the row count
  // follows from the text lengths.
  for (std::size_t i = 0; bytes < (std::size_t{9} << 20); ++i) {
    // The gap test comes first and wins where both apply: row 38 leaves 3 by 7 and 5 by 11, and
    // becomes a gap instead of a number.
    if (i % 7 == 3) {
      values.emplace_back();
    } else if (i % 11 == 5) {
      values.emplace_back(static_cast<double>(i));
    } else {
      // Lengths vary from 1 to 200 letters before the row number is appended: row 2 gets 75 times
      // "c" and then "2", 76 bytes in all. The number makes each text unique, so a text read from
      // a wrong offset can't pass for the right one.
      std::string text(1 + (i * 37) % 200, static_cast<char>('a' + i % 26));
      text += std::to_string(i);
      bytes += text.size();
      values.emplace_back(text);
    }
  }
  const CompactColumn column(values);
  ASSERT_EQ(column.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Numbers are expected to read back as an empty text, just as gaps do, because textAt answers
    // for text cells alone.
    const std::string_view expected =
        values[i].getType() == CellType::Text ? values[i].textView() : std::string_view();
    ASSERT_EQ(column.textAt(i), expected) << i;
  }
}

// A copy from the store gathers repeating texts straight into the distinct form and lays out
// the others; either way every row reads back its text, and the form the builds go on with is
// the one ColumnTexts::distinctOf gives the laid-out copy. Past 65,536 rows so that a column of
// unique texts gives the distinct form up part way.
TEST(CompactColumn, StoreCopyTakesTheFormDistinctOfWouldTake) {
  constexpr std::uint64_t kStoreRows = 70000;
  struct Shape {
    const char* name;
    std::function<CellValue(std::uint64_t)> cell;
    // Whether the copy from the store should end up in the distinct form. It is also false for a
    // column without texts, which has no form at all.
    bool distinctWhileCopied;
  };
  const std::vector<std::string> cities = {
      "Berlin", "Zürich", "Lyon", "ab", "İstanbul", "a city name past the inline slot"};
  const std::vector<Shape> shapes = {
      {"repeats with gaps",
       [&](std::uint64_t r) { return r % 17 == 3 ? CellValue() : CellValue(cities[r % 6]); }, true},
      {"unique", [](std::uint64_t r) { return CellValue("name number " + std::to_string(r)); },
       false},
      {"numbers with a few texts",
       [](std::uint64_t r) {
         // Row 5 of each thousand is a text, which makes 70 equal texts among 70,000 rows.
         return r % 1000 == 5 ? CellValue("n/a") : CellValue(static_cast<double>(r));
       },
       true},
      {"texts from row 50,000 on",
       [&](std::uint64_t r) { return r < 50000 ? CellValue() : CellValue(cities[r % 4]); }, true},
      {"3,000 texts: two bytes a row's number",
       [](std::uint64_t r) { return CellValue("code " + std::to_string(r * 7 % 3000)); }, true},
      {"no texts", [](std::uint64_t r) { return CellValue(static_cast<double>(r % 7)); }, false},
      // Sharing saves less than two bytes a row: a saving counted per byte of the rows' numbers
      // instead of per row would take the distinct form.
      {"60,000 four-letter texts",
       [](std::uint64_t r) {
         std::string text(4, 'a');
         // Writes r % 60000 in base 26 with the lowest digit first, so row 27 gives "bbaa". Four
         // letters allow 456,976 combinations, so the 60,000 texts are all different and just the
         // last 10,000 rows repeat earlier ones.
         for (std::uint64_t k = 0, n = r % 60000; k < 4; ++k, n /= 26)
           text[k] = static_cast<char>('a' + n % 26);
         return CellValue(text);
       },
       false},
  };
  Sheet sheet("S");
  sheet.setAutoIndexing(false);  // no upkeep per write: these are many
  for (std::uint64_t c = 0; c < shapes.size(); ++c) {
    for (std::uint64_t r = 0; r < kStoreRows; ++r) {
      const CellValue v = shapes[c].cell(r);
      if (!v.isEmpty()) sheet.setCellValue(CellAddress(r, c), v);
    }
  }
  for (std::uint64_t c = 0; c < shapes.size(); ++c) {
    SCOPED_TRACE(shapes[c].name);
    const ColumnValues values = sheet.getColumnDataForIndex(c);
    // Built from the value array, this copy stays laid out row by row, as asserted below, and
    // serves as the reference for the copy that picks its form while reading the store.
    const CompactColumn laidOut(values);
    const CompactColumn copy = CompactColumn::ofSheetColumn(sheet, c);
    // Steps that end inside a store block and past the point where the form is chosen.
    for (const std::uint64_t rows : {std::uint64_t{1000}, std::uint64_t{4096}}) {
      for (const bool staged : {false, true}) {
        SCOPED_TRACE("in steps of " + std::to_string(rows) + (staged ? ", staged" : ""));
        expectSameCopy(copiedInSteps(sheet, c, rows, staged), copy);
      }
    }
    ASSERT_EQ(copy.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(copy.textAt(i), laidOut.textAt(i)) << i;
    }
    EXPECT_EQ(copy.types(), laidOut.types());
    EXPECT_EQ(copy.numbers(), laidOut.numbers());
    // A column without text cells has no text store in either copy, so the checks on the form
    // below would have nothing to read.
    if (!laidOut.texts()) {
      EXPECT_FALSE(copy.texts());
      EXPECT_FALSE(shapes[c].distinctWhileCopied);
      continue;
    }
    ASSERT_TRUE(copy.texts());
    EXPECT_EQ(copy.texts()->distinctCount() != 0, shapes[c].distinctWhileCopied);
    EXPECT_EQ(laidOut.texts()->distinctCount(), 0u);
    // Sends both copies through the same choice. If the store copy had settled on a different form
    // than distinctOf picks for the full texts, the distinct counts would differ here.
    const auto kept = ColumnTexts::distinctOf(copy.texts());
    const auto before = ColumnTexts::distinctOf(laidOut.texts());
    EXPECT_EQ(kept->distinctCount(), before->distinctCount());
    // Samples about 70 rows, since the texts were already compared row by row above. A step of 997
    // shares no factor with the periods 6 and 17 of the first shape, so the samples don't keep
    // hitting the same city or only gaps.
    for (std::size_t i = 0; i < values.size(); i += 997) {
      ASSERT_EQ(kept->at(i), before->at(i)) << i;
      if (kept->hasFoldedHashes()) {
        ASSERT_EQ(kept->foldsToText(i), before->foldsToText(i)) << i;
        // A folded hash is read only for rows that say they fold to a text, and that answer is
        // compared first so that both sides are asked for the same rows.
        if (kept->foldsToText(i)) {
          ASSERT_EQ(kept->foldedHash(i), before->foldedHash(i)) << i;
        }
      }
    }
  }
}

// A text column of repeats in the distinct form, as the batch builds take it: its text keys,
// substring filter and fuzzy index are those of the texts as they stand.
TEST(CompactColumn, DistinctTextsIndexAsTheTextsThemselves) {
  // Includes spellings that differ only in case, an empty text, one too short for a three-byte
  // window, multi-byte letters, and a pair that differs by a trailing space, so that sharing must
  // not merge texts that are merely similar.
  const std::vector<std::string> pieces = {"Berlin", "berlin", "ZÜRICH", "Zürich", "İstanbul",
                                           "ab",     "",       "Lyon",   "日本語", "Lyon "};
  ColumnValues values;
  // Four full filter blocks and 37 rows more, so the last block is a partial one.
  for (std::size_t i = 0; i < 4 * SubstringFilter::kBlockRows + 37; ++i) {
    if (i % 17 == 3) {
      values.emplace_back();
    } else if (i % 29 == 7) {
      values.emplace_back(static_cast<double>(i));
    } else {
      // Seven shares no factor with ten, so ten rows in a row step through all ten pieces, and i /
      // 50 shifts the cycle: row 0 would take "Berlin" and row 50 "berlin". Blocks thus don't
      // simply repeat one pattern.
      values.emplace_back(pieces[(i * 7 + i / 50) % pieces.size()]);
    }
  }
  const CompactColumn full(values);
  const CompactColumn distinct = full.withDistinctTexts();
  ASSERT_NE(distinct.texts()->distinctCount(), 0u);
  // The original must still be laid out after the conversion, or the comparisons below would set
  // the distinct form against itself.
  ASSERT_EQ(full.texts()->distinctCount(), 0u);

  ARTIndex keysOfFull, keysOfDistinct;
  keysOfFull.build(*full.texts());
  keysOfDistinct.build(*distinct.texts());
  EXPECT_EQ(keysOfDistinct, keysOfFull);
  EXPECT_EQ(keysOfDistinct.memoryBytes(), keysOfFull.memoryBytes());
  // Two empty indexes would also be equal, so this makes sure that the comparison had keys to
  // compare.
  EXPECT_FALSE(keysOfFull.empty());

  const SubstringFilter fromFull(full), fromDistinct(distinct);
  EXPECT_EQ(fromDistinct.memoryBytes(), fromFull.memoryBytes());
  for (const std::string& piece : pieces) {
    const std::string folded = foldCase(piece);
    // Windows are cut by bytes and may begin inside a character: "日本語" is nine bytes and gives
    // seven windows. "ab" and the empty text are shorter than three bytes and give none.
    for (std::size_t at = 0; at + 3 <= folded.size(); ++at) {
      const auto probe = SubstringFilter::probe({std::string_view(folded).substr(at, 3)});
      for (std::uint64_t block = 0; block < fromFull.blockCount(); ++block) {
        for (const bool others : {false, true}) {
          // A filter may let through a block that lacks the piece, so the two filters are compared
          // with each other instead of with the rows themselves.
          EXPECT_EQ(fromDistinct.blockMayHold(block, probe, others),
                    fromFull.blockMayHold(block, probe, others))
              << piece << " " << block;
        }
      }
    }
  }

  AsyncIndexManagerAdapter byRow(1), byDistinct(1);
  for (AsyncIndexManagerAdapter* a : {&byRow, &byDistinct}) {
    // Both adapters get the same text index from the same values, which leaves the fuzzy index as
    // the one thing that differs between them.
    a->buildIndex(0, values, kIndexHintText);
  }
  ASSERT_TRUE(byRow.buildHMTIndex(0, full));
  ASSERT_TRUE(byDistinct.buildHMTIndex(0, distinct));
  for (const std::string& piece : pieces) {
    // Each piece is asked for as it stands, with one letter too many, which takes one edit to
    // reach it, and in folded case.
    for (const std::string& query : {piece, piece + "x", foldCase(piece)}) {
      for (std::uint8_t distance = 0; distance <= 2; ++distance) {
        const IndexRows rows = byDistinct.searchHMT(0, query, distance);
        EXPECT_EQ(rows, byRow.searchHMT(0, query, distance)) << query;
        // Agreement alone would also hold if both found nothing. A piece that occurs in the column
        // must be found even at distance 0; the empty text is exempt.
        if (!piece.empty() && query == piece) {
          EXPECT_FALSE(rows.empty()) << query;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tablarium
