#include "frontend/table/model/clipboard_text.h"

#include <algorithm>
#include <cstddef>
#include <limits>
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

// One cell of pasted text: its text (for a quoted cell the part between the quotes, inner
// quotes still doubled), what ends it and where the next one starts.
enum class CellEnd { kTab, kLine, kText };
struct PastedCell {
  std::wstring_view raw;
  bool quoted = false;
  CellEnd end = CellEnd::kText;
  std::size_t next = 0;
};

PastedCell EndCell(std::wstring_view text, std::size_t i, PastedCell cell) {
  if (i >= text.size()) {
    cell.end = CellEnd::kText;
    cell.next = text.size();
  } else if (text[i] == L'\t') {
    cell.end = CellEnd::kTab;
    cell.next = i + 1;
  } else {
    cell.end = CellEnd::kLine;
    cell.next = SkipLineBreak(text, i);
  }
  return cell;
}

// A cell that starts with a quote and whose closing quote ends it is quoted, as spreadsheet
// programs write a cell holding a TAB, a line break or a quote: TABs and line breaks inside are
// the cell's own and a doubled quote is one. Any other cell is the text up to the next TAB or
// line break, as it is. A scan for the closing quote stops at the first lone quote, so scans
// that fail do not pass over one another and the text is read in linear time.
PastedCell ScanCell(std::wstring_view text, std::size_t begin) {
  PastedCell cell;
  if (begin < text.size() && text[begin] == L'"') {
    std::size_t i = begin + 1;
    while (i < text.size() && (text[i] != L'"' || (i + 1 < text.size() && text[i + 1] == L'"'))) {
      i += text[i] == L'"' ? 2u : 1u;
    }
    if (i < text.size() &&
        (i + 1 == text.size() || text[i + 1] == L'\t' || IsLineBreak(text[i + 1]))) {
      cell.raw = text.substr(begin + 1, i - begin - 1);
      cell.quoted = true;
      return EndCell(text, i + 1, cell);
    }
  }
  std::size_t i = begin;
  while (i < text.size() && text[i] != L'\t' && !IsLineBreak(text[i])) ++i;
  cell.raw = text.substr(begin, i - begin);
  return EndCell(text, i, cell);
}

// Calls onCell for each cell of the text and onRowEnd after the last cell of each row. A final
// line break adds no row; a final TAB is followed by an empty cell.
template <class OnCell, class OnRowEnd>
void WalkCells(std::wstring_view text, OnCell&& onCell, OnRowEnd&& onRowEnd) {
  std::size_t i = 0;
  bool more = !text.empty();
  while (more) {
    const PastedCell cell = ScanCell(text, i);
    onCell(cell);
    i = cell.next;
    if (cell.end == CellEnd::kTab) continue;
    onRowEnd();
    more = cell.end == CellEnd::kLine && i < text.size();
  }
}

// The UTF-8 size of UTF-16 text; an unpaired surrogate becomes U+FFFD, three bytes.
std::size_t Utf8Size(std::wstring_view text) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<std::uint32_t>(text[i]);
    if (u < 0x80) {
      bytes += 1;
    } else if (u < 0x800) {
      bytes += 2;
    } else if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() &&
               static_cast<std::uint32_t>(text[i + 1]) >= 0xDC00 &&
               static_cast<std::uint32_t>(text[i + 1]) < 0xE000) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// Appends the whole cell as UTF-8.
void StoreText(std::wstring_view cell, PasteData& out) {
  // Most pasted cells are short ASCII texts: their units are their bytes.
  std::size_t ascii = 0;
  while (ascii < cell.size() && static_cast<std::uint32_t>(cell[ascii]) < 0x80) ++ascii;
  const std::size_t start = out.texts.size();
  if (ascii == cell.size()) {
    out.texts.resize(start + ascii);
    for (std::size_t i = 0; i < ascii; ++i) out.texts[start + i] = static_cast<char>(cell[i]);
  } else {
    // Measured first, so that a long cell is not given three bytes a unit; the conversion
    // writes a terminator after it.
    const std::size_t bytes = Utf8Size(cell);
    out.texts.resize(start + bytes + 1);
    const std::size_t n =
        tablarium::frontend::Utf16ToUtf8(cell, out.texts.data() + start, bytes + 1);
    out.texts.resize(start + n);
  }
  out.ends.push_back(static_cast<std::uint32_t>(out.texts.size()));
}

// A plain cell is trimmed of spaces; a quoted one keeps its spaces, its doubled quotes become
// one and its CR LF line breaks the LF a cell holds.
void StoreCell(const PastedCell& cell, std::wstring& scratch, PasteData& out) {
  if (!cell.quoted) {
    const std::wstring_view gathered = cell.raw;
    std::size_t first = 0, last = gathered.size();
    while (first < last && gathered[first] == L' ') ++first;
    while (last > first && gathered[last - 1] == L' ') --last;
    StoreText(gathered.substr(first, last - first), out);
    return;
  }
  scratch.clear();
  const std::wstring_view raw = cell.raw;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const bool pair = i + 1 < raw.size() && ((raw[i] == L'"' && raw[i + 1] == L'"') ||
                                             (raw[i] == L'\r' && raw[i + 1] == L'\n'));
    if (pair) ++i;
    scratch.push_back(raw[i]);
  }
  StoreText(scratch, out);
}

// Appends a cell of the plain form, quoted when it holds a TAB, a line break or a quote.
void AppendPlainCell(std::string& text, std::string_view cell) {
  if (cell.find_first_of("\t\r\n\"") == std::string_view::npos) {
    text += cell;
    return;
  }
  text.push_back('"');
  for (const char c : cell) {
    if (c == '"') text.push_back('"');
    text.push_back(c);
  }
  text.push_back('"');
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
  if (format_ == ClipFormat::kPlain) {
    AppendPlainCell(text_, utf8);
  } else {
    text_ += utf8;
  }
}

void ClipboardTextBuilder::AddCell(std::wstring_view text) {
  AddCell(std::string_view(tablarium::frontend::WideToUtf8(text)));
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
  // Measure first: the widest row gives the columns.
  int rows = 0, columns = 0, lineColumns = 0;
  WalkCells(
      text, [&](const PastedCell&) { ++lineColumns; },
      [&] {
        ++rows;
        columns = std::max(columns, lineColumns);
        lineColumns = 0;
      });
  if (rows == 0 || columns == 0) return false;
  // Cells end at 32-bit offsets: never more than three bytes a unit.
  if (text.size() > std::numeric_limits<std::uint32_t>::max() / 3) return false;
  const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  try {
    out.ends.reserve(cells);
    out.texts.reserve(text.size() + text.size() / 2);
    out.rows = rows;
    out.columns = columns;
    std::wstring scratch;
    int column = 0;
    WalkCells(
        text,
        [&](const PastedCell& cell) {
          if (column++ < columns && out.ends.size() < cells) StoreCell(cell, scratch, out);
        },
        [&] {
          for (; column < columns && out.ends.size() < cells; ++column) StoreText({}, out);
          column = 0;
        });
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
      std::string_view cell = Cell(r, c);
      if (cell.size() > kPasteRecordBytes) cell = {};  // written whole by the caller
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
