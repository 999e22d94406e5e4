#include "frontend/table/model/clipboard_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/common/model/text_convert.h"

namespace {

using Rows = std::vector<std::vector<std::wstring>>;

TEST(ClipboardText, PlainAndMarkdownForms) {
  const struct {
    ClipFormat format;
    Rows rows;
    std::wstring expected;
  } cases[] = {
      {ClipFormat::kPlain, {{L"a", L"b", L"c"}, {L"d", L"e", L"f"}}, L"a\tb\tc\r\nd\te\tf"},
      {ClipFormat::kPlain, {{L"x"}}, L"x"},
      {ClipFormat::kPlain, {{L"", L"b", L""}, {L"", L"", L""}}, L"\tb\t\r\n\t\t"},
      {ClipFormat::kPlain, {{L"\u00e9t\u00e9", L"|pipe|"}}, L"\u00e9t\u00e9\t|pipe|"},
      // A cell holding a TAB, CR, LF or quote is quoted, its quotes doubled; a comma is not.
      {ClipFormat::kPlain,
       {{L"a,b", L"line1\nline2"}, {L"tab\tin", L"q\"uote"}},
       L"a,b\t\"line1\nline2\"\r\n\"tab\tin\"\t\"q\"\"uote\""},
      {ClipFormat::kPlain, {{L"\"x\"", L"cr\rx", L" sp "}}, L"\"\"\"x\"\"\"\t\"cr\rx\"\t sp "},
      {ClipFormat::kMarkdown, {{L"a", L"b"}}, L"| a | b |\r\n|------|------|\r\n"},
      {ClipFormat::kMarkdown,
       {{L"h1", L"h2"}, {L"1", L""}, {L"a|b", L"3"}},
       L"| h1 | h2 |\r\n|------|------|\r\n| 1 |  |\r\n| a|b | 3 |\r\n"},
      {ClipFormat::kMarkdown, {{L""}}, L"|  |\r\n|------|\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildClipboardText(c.format, c.rows), c.expected);
  }
}

TEST(ClipboardText, Utf8CellsAreKeptAndWidenedOnceForTheClipboard) {
  ClipboardTextBuilder builder(ClipFormat::kPlain, 2);
  builder.BeginRow();
  builder.AddCell(std::string_view("caf\xc3\xa9"));
  builder.AddCell(std::string_view("\xf0\x9f\x98\x80"));  // outside the BMP: a surrogate pair
  builder.EndRow();
  const std::string text = builder.Take();
  EXPECT_EQ(text, "caf\xc3\xa9\t\xf0\x9f\x98\x80");
  wchar_t wide[16];
  ASSERT_EQ(ClipboardText_ToUtf16(text, wide, text.size() + 1), 7u);
  EXPECT_EQ(std::wstring(wide), L"caf\u00e9\t\xD83D\xDE00");
  // A block too small keeps whole characters and its terminator.
  ASSERT_EQ(ClipboardText_ToUtf16(text, wide, 7), 5u);
  EXPECT_EQ(std::wstring(wide), L"caf\u00e9\t");
  ASSERT_EQ(ClipboardText_ToUtf16("abc", wide, 3), 2u);
  EXPECT_EQ(std::wstring(wide), L"ab");
}

// The pasted cells as texts, row by row, checked against the records they become.
std::vector<std::vector<std::string>> Cells(const PasteData& data) {
  std::vector<SS_CellValue> records(static_cast<size_t>(data.rows * data.columns));
  data.FillRecords(0, data.rows, records.data());
  std::vector<std::vector<std::string>> rows(static_cast<size_t>(data.rows));
  for (int r = 0; r < data.rows; ++r) {
    for (int c = 0; c < data.columns; ++c) {
      const SS_CellValue& v = records[static_cast<size_t>(r * data.columns + c)];
      EXPECT_EQ(v.type, v.text[0] == '\0' ? SS_VALUE_EMPTY : SS_VALUE_TEXT);
      EXPECT_FALSE(v.has_formula);
      EXPECT_EQ(std::string(v.text), std::string(data.Cell(r, c)));
      rows[static_cast<size_t>(r)].push_back(v.text);
    }
  }
  return rows;
}

TEST(PasteParser, LineBreaksTabsTrimsAndQuotes) {
  using Grid = std::vector<std::vector<std::string>>;
  const struct {
    std::wstring text;
    Grid cells;
  } cases[] = {
      {L"x", {{"x"}}},
      {L"a\tb\nc\td", {{"a", "b"}, {"c", "d"}}},
      {L"a\tb\r\nc\td\r\n", {{"a", "b"}, {"c", "d"}}},  // a final line break adds no row
      {L"a\rb\rc", {{"a"}, {"b"}, {"c"}}},
      {L"a\n\nb", {{"a"}, {""}, {"b"}}},  // an empty line is an empty row
      {L"a\r\n", {{"a"}}},
      {L"a\n\r", {{"a"}, {""}}},                          // LF then CR: two line breaks
      {L"a\t", {{"a", ""}}},                              // a last line with a TAB counts
      {L"a\tb\tc\nd", {{"a", "b", "c"}, {"d", "", ""}}},  // short rows padded
      {L"  x  \t   \t y", {{"x", "", "y"}}},              // spaces trimmed; blanks empty
      {L"\u00a0x\u00a0", {{"\xc2\xa0x\xc2\xa0"}}},        // only U+0020 is trimmed
      {L"\n", {{""}}},
      {L"\"m\nn\"\t\"o\"\"p\"", {{"m\nn", "o\"p"}}},        // as other programs write such cells
      {L"\"m\r\nn\"\t\"o\"\"p\"\r\n", {{"m\nn", "o\"p"}}},  // CR LF inside is the cell's LF
      {L"\"a\tb\"\tc\n\"x\ry\"", {{"a\tb", "c"}, {"x\ry", ""}}},
      {L"\" sp \"\t\"\"", {{" sp ", ""}}},  // quoted spaces stay; "" is empty
      {L"\"\"\"x\"\"\"", {{"\"x\""}}},
      // Quotes that do not close a cell are text, as before.
      {L"\"x\"y\tz", {{"\"x\"y", "z"}}},
      {L"a\"b\t\"c", {{"a\"b", "\"c"}}},
      {L"\"open\tb\nc", {{"\"open", "b"}, {"c", ""}}},
      {L"\"a\"\"", {{"\"a\"\""}}},
      {L"\"\"x\t\"y\"", {{"\"\"x", "y"}}},
  };
  for (const auto& c : cases) {
    PasteData data;
    ASSERT_TRUE(ParsePasteText(c.text, data));
    EXPECT_EQ(Cells(data), c.cells);
  }
  PasteData empty;
  EXPECT_FALSE(ParsePasteText(L"", empty));
  EXPECT_EQ(empty.rows, 0);
}

TEST(PasteParser, CopiedTextReadsBackCellForCell) {
  const Rows block{{L"a,b", L"line1\nline2", L""}, {L"tab\tin", L"q\"uote", L"\"x\""}};
  PasteData data;
  ASSERT_TRUE(ParsePasteText(BuildClipboardText(ClipFormat::kPlain, block), data));
  ASSERT_EQ(data.rows, 2);
  ASSERT_EQ(data.columns, 3);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(
          std::string(data.Cell(r, c)),
          tablarium::frontend::WideToUtf8(block[static_cast<size_t>(r)][static_cast<size_t>(c)]));
    }
  }
}

// `count` characters cycling through ASCII, two-, three- and four-byte characters, a TAB, a
// line break and a quote, as UTF-8.
std::string MixedText(size_t count) {
  static const char* const kPieces[] = {"a",  "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                        "\t", "\n",       "\"",           "z"};
  std::string text;
  for (size_t i = 0; i < count; ++i) text += kPieces[i % 8];
  return text;
}

// Cells of any length go through the clipboard's text whole: copied into its plain form, widened
// as the clipboard holds it and read back by the paste. Records carry only the cells that fit
// their 255 bytes; longer ones are left empty there for the paste to write whole.
TEST(PasteParser, LongCellsRoundTripWhole) {
  const std::vector<std::string> cells = {
      std::string(1000, 'x'),
      MixedText(1000),
      MixedText(70000),
      std::string(70000, 'y'),
      std::string(kPasteRecordBytes, 'r'),      // fits a record exactly
      std::string(kPasteRecordBytes + 1, 's'),  // one byte more does not
      "short",
  };
  for (size_t first = 0; first < cells.size(); ++first) {
    // Each cell beside the next one, on two rows, so its neighbours show where it ends.
    const std::string& a = cells[first];
    const std::string& b = cells[(first + 1) % cells.size()];
    ClipboardTextBuilder builder(ClipFormat::kPlain, 2);
    for (const auto& row : {std::vector<std::string>{a, b}, std::vector<std::string>{b, a}}) {
      builder.BeginRow();
      for (const std::string& cell : row) builder.AddCell(std::string_view(cell));
      builder.EndRow();
    }
    const std::string utf8 = builder.Take();
    std::wstring wide(utf8.size() + 1, L'\0');
    wide.resize(ClipboardText_ToUtf16(utf8, wide.data(), wide.size()));

    PasteData data;
    ASSERT_TRUE(ParsePasteText(wide, data));
    ASSERT_EQ(data.rows, 2);
    ASSERT_EQ(data.columns, 2);
    EXPECT_EQ(data.Cell(0, 0), a) << "cell " << first;
    EXPECT_EQ(data.Cell(0, 1), b) << "cell " << first;
    EXPECT_EQ(data.Cell(1, 0), b) << "cell " << first;
    EXPECT_EQ(data.Cell(1, 1), a) << "cell " << first;
    std::vector<SS_CellValue> records(4);
    data.FillRecords(0, 2, records.data());
    const std::string* expected[] = {&a, &b, &b, &a};
    for (size_t k = 0; k < 4; ++k) {
      const bool fits = expected[k]->size() <= kPasteRecordBytes;
      EXPECT_EQ(records[k].type, fits ? SS_VALUE_TEXT : SS_VALUE_EMPTY);
      EXPECT_EQ(std::string(records[k].text), fits ? *expected[k] : std::string());
    }
  }
  // Long plain cells from another program are trimmed of their spaces and kept whole.
  PasteData data;
  ASSERT_TRUE(ParsePasteText(L"  " + std::wstring(70000, L'\u00e9') + L"  \tb", data));
  EXPECT_EQ(data.Cell(0, 0), tablarium::frontend::WideToUtf8(std::wstring(70000, L'\u00e9')));
  EXPECT_EQ(data.Cell(0, 1), "b");
}

TEST(PasteChecks, SizeAndBoundaries) {
  const struct {
    int dataRows, dataCols, selRows, selCols;
    long long row, col, rowLimit, colLimit;
    PasteCheck expected;
  } cases[] = {
      {1, 1, 3, 3, 0, 0, 100, 26, PasteCheck::kSizeMismatch},   // x into a 3 x 3 selection
      {2, 2, 2, 2, 5, 5, 100, 26, PasteCheck::kOk},             // a matching block
      {2, 3, 3, 2, 5, 5, 100, 26, PasteCheck::kSizeMismatch},   // transposed
      {50, 9, 1, 1, 0, 0, 100, 26, PasteCheck::kOk},            // one cell takes any size
      {2, 2, 1, 1, 99, 0, 100, 26, PasteCheck::kOutOfBounds},   // at the last row
      {2, 2, 1, 1, 98, 24, 100, 26, PasteCheck::kOk},           // exactly to the corner
      {2, 2, 1, 1, 98, 25, 100, 26, PasteCheck::kOutOfBounds},  // one column too far
      {1, 1, 1, 1, -1, 0, 100, 26, PasteCheck::kOutOfBounds},   // target row not visible
      {0, 0, 1, 1, 0, 0, 100, 26, PasteCheck::kEmpty},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckPasteFit(c.dataRows, c.dataCols, c.selRows, c.selCols, c.row, c.col, c.rowLimit,
                            c.colLimit),
              c.expected);
  }
  EXPECT_STREQ(PasteCheck_Message(PasteCheck::kOutOfBounds),
               L"Pasted data exceeds table boundaries.");
  EXPECT_STREQ(PasteCheck_Message(PasteCheck::kSizeMismatch),
               L"Selection size does not match the size of the data being pasted.\n"
               L"Select one cell or a range of the required size.");
  EXPECT_EQ(PasteCheck_Message(PasteCheck::kEmpty), nullptr);
}

}  // namespace
