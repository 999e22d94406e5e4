#include "frontend/table/model/clipboard_text.h"

#include <algorithm>
#include <new>

#include "frontend/table/model/text_convert.h"

namespace {

void AppendUtf8(std::wstring& out, std::string_view in) {
  const std::size_t start = out.size();
  out.resize(start + in.size() + 1);  // never more units than bytes, and the terminator
  std::size_t n = 0;
  for (; n < in.size(); ++n) {
    const auto b = static_cast<unsigned char>(in[n]);
    if (b >= 0x80) break;
    out[start + n] = static_cast<wchar_t>(b);
  }
  if (n < in.size()) {
    n += tablarium::frontend::Utf8ToUtf16(in.substr(n), out.data() + start + n,
                                          out.size() - start - n);
  }
  out.resize(start + n);
}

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
  if (first < last) {
    char utf8[sizeof(SS_CellValue{}.text)];
    const std::size_t n =
        tablarium::frontend::Utf16ToUtf8(gathered.substr(first, last - first), utf8, sizeof utf8);
    out.texts.append(utf8, n);
  }
  out.ends.push_back(static_cast<std::uint32_t>(out.texts.size()));
}

}  // namespace

ClipboardTextBuilder::ClipboardTextBuilder(ClipFormat format, int columns, std::wstring storage)
    : format_(format), columns_(columns), text_(std::move(storage)) {
  text_.clear();
}

void ClipboardTextBuilder::BeginRow() {
  if (format_ == ClipFormat::kPlain) {
    if (rows_ > 0) text_.append(L"\r\n", 2);
  } else {
    text_ += L"| ";
  }
  cellsInRow_ = 0;
}

void ClipboardTextBuilder::BeforeCell() {
  if (cellsInRow_++ == 0) return;
  if (format_ == ClipFormat::kPlain) {
    text_.push_back(L'\t');
  } else {
    text_.append(L" | ", 3);
  }
}

void ClipboardTextBuilder::AddCell(std::string_view utf8) {
  BeforeCell();
  AppendUtf8(text_, utf8);
}

void ClipboardTextBuilder::AddCell(std::wstring_view text) {
  BeforeCell();
  text_ += text;
}

void ClipboardTextBuilder::EndRow() {
  if (format_ == ClipFormat::kMarkdown) {
    text_ += L" |\r\n";
    if (rows_ == 0) {
      text_ += L"|";
      for (int c = 0; c < columns_; ++c) text_ += L"------|";
      text_ += L"\r\n";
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
  return builder.Take();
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
