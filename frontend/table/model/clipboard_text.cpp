#include "frontend/table/model/clipboard_text.h"

#include <algorithm>
#include <new>

#include "frontend/common/model/text_convert.h"

namespace {

bool IsLineBreak(wchar_t c) {
  return c == L'\r' || c == L'\n';
}

// Steps over the line break at text[i] (CR LF counts as one).
std::size_t SkipLineBreak(std::wstring_view text, std::size_t i) {
  if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') return i + 2;
  return i + 1;
}

// Appends the trimmed cell as UTF-8, at most the 255 bytes of a record's text.
void StoreCell(std::wstring_view gathered, PasteData& out) {
  std::size_t first = 0, last = gathered.size();
  while (first < last && gathered[first] == L' ') ++first;
  while (last > first && gathered[last - 1] == L' ') --last;
  const std::wstring_view cell = gathered.substr(first, last - first);
  char utf8[sizeof(SS_CellValue{}.text)];
  // Most pasted cells are short ASCII texts: their units are their bytes.
  std::size_t ascii = 0;
  while (ascii < cell.size() && ascii < sizeof utf8 - 1 &&
         static_cast<std::uint32_t>(cell[ascii]) < 0x80) {
    utf8[ascii] = static_cast<char>(cell[ascii]);
    ++ascii;
  }
  if (ascii == cell.size()) {
    out.texts.append(utf8, ascii);
  } else {
    out.texts.append(utf8, tablarium::frontend::Utf16ToUtf8(cell, utf8, sizeof utf8));
  }
  out.ends.push_back(static_cast<std::uint32_t>(out.texts.size()));
}

}  // namespace

ClipboardTextBuilder::ClipboardTextBuilder(ClipFormat format, int columns, std::string storage)
    : format_(format), columns_(columns), text_(std::move(storage)) {
  text_.clear();
}

void ClipboardTextBuilder::BeginRow() {
  if (format_ == ClipFormat::kPlain) {
    if (rows_ > 0) text_.append("\r\n", 2);
  } else {
    text_ += "| ";
  }
  cellsInRow_ = 0;
}

void ClipboardTextBuilder::BeforeCell() {
  if (cellsInRow_++ == 0) return;
  if (format_ == ClipFormat::kPlain) {
    text_.push_back('\t');
  } else {
    text_.append(" | ", 3);
  }
}

void ClipboardTextBuilder::AddCell(std::string_view utf8) {
  BeforeCell();
  text_ += utf8;
}

void ClipboardTextBuilder::AddCell(std::wstring_view text) {
  BeforeCell();
  text_ += tablarium::frontend::WideToUtf8(text);
}

void ClipboardTextBuilder::EndRow() {
  if (format_ == ClipFormat::kMarkdown) {
    text_ += " |\r\n";
    if (rows_ == 0) {
      text_ += "|";
      for (int c = 0; c < columns_; ++c) text_ += "------|";
      text_ += "\r\n";
    }
  }
  ++rows_;
}

std::wstring BuildClipboardText(ClipFormat format,
                                const std::vector<std::vector<std::wstring>>& rows) {
  const int columns = rows.empty() ? 0 : static_cast<int>(rows.front().size());
  ClipboardTextBuilder builder(format, columns);
  for (const auto& row : rows) {
    builder.BeginRow();
    for (const std::wstring& cell : row) builder.AddCell(std::wstring_view(cell));
    builder.EndRow();
  }
  return tablarium::frontend::Utf8ToWide(builder.Take());
}

std::size_t ClipboardText_ToUtf16(std::string_view utf8, wchar_t* out, std::size_t capacity) {
  std::size_t n = 0;
  // Cell texts are mostly ASCII: those bytes are units as they are.
  const std::size_t limit = capacity > 0 ? std::min(utf8.size(), capacity - 1) : 0;
  for (; n < limit; ++n) {
    const auto b = static_cast<unsigned char>(utf8[n]);
    if (b >= 0x80) break;
    out[n] = static_cast<wchar_t>(b);
  }
  if (n < utf8.size() && capacity > n) {
    return n + tablarium::frontend::Utf8ToUtf16(utf8.substr(n), out + n, capacity - n);
  }
  if (capacity > 0) out[n] = L'\0';
  return n;
}

bool ParsePasteText(std::wstring_view text, PasteData& out) {
  out = PasteData{};
  // Measure: rows end at each line break; the last line counts when it holds a TAB or the
  // text does not end with a line break.
  int rows = 0, columns = 0, lineColumns = 1;
  bool lineHasTab = false;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == L'\t') {
      ++lineColumns;
      lineHasTab = true;
      ++i;
    } else if (IsLineBreak(text[i])) {
      ++rows;
      if (lineColumns > columns) columns = lineColumns;
      lineColumns = 1;
      lineHasTab = false;
      i = SkipLineBreak(text, i);
    } else {
      ++i;
    }
  }
  if (!text.empty() && (lineHasTab || !IsLineBreak(text.back()))) {
    ++rows;
    if (lineColumns > columns) columns = lineColumns;
  }
  if (rows == 0 || columns == 0) return false;
  const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  try {
    out.ends.reserve(cells);
    out.texts.reserve(text.size() + text.size() / 2);
    out.rows = rows;
    out.columns = columns;
    // Fill: a cell is the text between separators, cut to its first kPasteCellUnits units.
    int column = 0;
    std::size_t cellStart = 0;
    const auto finishCell = [&](std::size_t end) {
      if (column < columns && out.ends.size() < cells) {
        StoreCell(text.substr(cellStart, std::min(end - cellStart, kPasteCellUnits)), out);
      }
    };
    const auto finishRow = [&] {
      while (++column < columns && out.ends.size() < cells) StoreCell({}, out);
      column = 0;
    };
    std::size_t i = 0;
    while (i < text.size()) {
      if (text[i] == L'\t') {
        finishCell(i);
        ++column;
        cellStart = ++i;
      } else if (IsLineBreak(text[i])) {
        finishCell(i);
        finishRow();
        i = SkipLineBreak(text, i);
        cellStart = i;
      } else {
        ++i;
      }
    }
    if (out.ends.size() < cells) {
      finishCell(text.size());
      finishRow();
    }
  } catch (const std::bad_alloc&) {
    out = PasteData{};
    return false;
  }
  return true;
}

std::string_view PasteData::Cell(int row, int column) const {
  const std::size_t k = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                        static_cast<std::size_t>(column);
  const std::size_t begin = k == 0 ? 0 : ends[k - 1];
  return std::string_view(texts).substr(begin, ends[k] - begin);
}

void PasteData::FillRecords(int firstRow, int rowCount, SS_CellValue* out) const {
  for (int r = firstRow; r < firstRow + rowCount; ++r) {
    for (int c = 0; c < columns; ++c, ++out) {
      const std::string_view cell = Cell(r, c);
      out->type = cell.empty() ? SS_VALUE_EMPTY : SS_VALUE_TEXT;
      cell.copy(out->text, cell.size());
      out->text[cell.size()] = '\0';
      out->number = 0;
      out->boolean = false;
      out->has_formula = false;
      out->formula[0] = '\0';
    }
  }
}

const wchar_t* PasteCheck_Message(PasteCheck check) {
  switch (check) {
    case PasteCheck::kSizeMismatch:
      return kPasteSizeMessage;
    case PasteCheck::kOutOfBounds:
      return kPasteBoundsMessage;
    default:
      return nullptr;
  }
}

PasteCheck CheckPasteFit(int dataRows, int dataColumns, int selectionRows, int selectionColumns,
                         long long row, long long column, long long rowLimit, long long colLimit) {
  if (dataRows <= 0 || dataColumns <= 0) return PasteCheck::kEmpty;
  const bool block = selectionRows > 1 || selectionColumns > 1;
  if (block && (selectionRows != dataRows || selectionColumns != dataColumns)) {
    return PasteCheck::kSizeMismatch;
  }
  if (row < 0 || column < 0 || row + dataRows > rowLimit || column + dataColumns > colLimit) {
    return PasteCheck::kOutOfBounds;
  }
  return PasteCheck::kOk;
}
