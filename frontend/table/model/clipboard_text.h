#pragma once
// Clipboard texts of the grid, without the clipboard: the plain (TAB and CR LF) and Markdown
// forms of a block of cells, and the reading of pasted text into cell records. Pure; any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "c_api/tablarium.h"

enum class ClipFormat { kPlain, kMarkdown };

// Builds the text of a block row by row, so that a copy can read the engine in chunks and never
// holds the whole block as records. Plain: cells joined by TAB, rows by CR LF, nothing after the
// last row; a cell holding a TAB, CR, LF or quote goes in quotes with its quotes doubled, as
// spreadsheet programs write it. Markdown: "| a | b |" lines each ending in CR LF, the first
// followed by the separator line "|------|------|"; texts go in as they are.
// The text is UTF-8, as the engine hands the cells out: no cell is converted, and the text is a
// quarter of a wchar_t text's size here (half on Windows). The clipboard widens it once, straight
// into its own block (ClipboardText_ToUtf16).
class ClipboardTextBuilder {
 public:
  // `storage` lends its capacity (a caller copying again keeps its buffer).
  ClipboardTextBuilder(ClipFormat format, int columns, std::string storage = {});
  void Reserve(std::size_t units) { text_.reserve(units); }
  void BeginRow();
  void AddCell(std::string_view utf8);
  void AddCell(std::wstring_view text);
  void EndRow();
  int Rows() const { return rows_; }
  std::size_t Size() const { return text_.size(); }
  std::string Take() { return std::move(text_); }

 private:
  void BeforeCell();
  ClipFormat format_;
  int columns_;
  int rows_ = 0;
  int cellsInRow_ = 0;
  std::string text_;
};

// The UTF-16 form of a built text into out, which holds at least utf8.size() + 1 units (never
// more units than bytes); returns the units written before the terminator.
std::size_t ClipboardText_ToUtf16(std::string_view utf8, wchar_t* out, std::size_t capacity);

// A whole block at once (rows of cells), for callers that already hold the texts.
std::wstring BuildClipboardText(ClipFormat format,
                                const std::vector<std::vector<std::wstring>>& rows);

// Pasted text read into cells: TAB moves to the next cell; LF, CR or CR LF ends a row; a final
// line break adds no row. A cell that starts with a quote and ends at its closing quote is
// quoted: it holds what lies between, TABs and line breaks included, a doubled quote as one and
// CR LF as LF; any other text is taken as it is. A cell keeps its whole text, as UTF-8, trimmed
// of spaces (U+0020) at both ends unless quoted; `columns` is the widest row and shorter rows end
// in empty cells. The cells are held packed and turned into records a chunk at a time: a block
// of records for every cell would cost 536 bytes a cell.
struct PasteData {
  int rows = 0, columns = 0;
  std::string texts;                // every cell's UTF-8, one after the other
  std::vector<std::uint32_t> ends;  // row-major: where each cell's text ends in `texts`
  std::string_view Cell(int row, int column) const;
  // Records of rows [firstRow, firstRow + rowCount), row-major, into out: text records, or
  // empty ones for empty cells and for cells longer than a record holds (kPasteRecordBytes),
  // which the caller writes whole.
  void FillRecords(int firstRow, int rowCount, SS_CellValue* out) const;
};
inline constexpr std::size_t kPasteRecordBytes = sizeof(SS_CellValue{}.text) - 1;
// False when the text holds no cell or the cells cannot be held.
bool ParsePasteText(std::wstring_view text, PasteData& out);

// What stops a paste before anything is written.
enum class PasteCheck { kOk, kEmpty, kSizeMismatch, kOutOfBounds, kEngineFailed };
inline constexpr wchar_t kPasteErrorCaption[] = L"Paste Error";
inline constexpr wchar_t kPasteSizeMessage[] =
    L"Selection size does not match the size of the data being pasted.\n"
    L"Select one cell or a range of the required size.";
inline constexpr wchar_t kPasteBoundsMessage[] = L"Pasted data exceeds table boundaries.";
// The message box text of a failed check; null for checks that show none.
const wchar_t* PasteCheck_Message(PasteCheck check);

// A block selection (more than one row or column) must match the data exactly; then the data
// must fit from (row, column) inside rowLimit x colLimit.
PasteCheck CheckPasteFit(int dataRows, int dataColumns, int selectionRows, int selectionColumns,
                         long long row, long long column, long long rowLimit, long long colLimit);
