#include "spreadsheet/io/csv_writers.h"

#include <algorithm>
#include <charconv>
#include <deque>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/task_pool.h"
#include "platform/thread_scratch.h"
#include "spreadsheet/core/i_file_text_source.h"
#include "spreadsheet/io/csv_conversions.h"
#include "spreadsheet/io/csv_text.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

void appendInt(std::string& out, std::int64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(res.ptr - buf));
}

CellAddress at(std::int64_t row, std::int64_t col) {
  return CellAddress(RowIndex(static_cast<std::int32_t>(row)),
                     ColumnIndex(static_cast<std::int32_t>(col)));
}

// The text a sheet keeps beside a value read from a file; other sheets keep none.
class SourceTexts {
 public:
  explicit SourceTexts(const ISheet& sheet)
      : sheet_(dynamic_cast<const IFileTextSource*>(&sheet)) {}
  std::string_view at(const CellAddress& address) {
    text_.clear();
    if (sheet_ != nullptr) {
      if (auto t = sheet_->getCellSourceText(address)) text_ = std::move(*t);
    }
    return text_;
  }
  bool byteOrderMark() const { return sheet_ != nullptr && sheet_->hasSourceByteOrderMark(); }

 private:
  const IFileTextSource* sheet_;
  std::string text_;
};

void appendQuotedValue(std::string& line, std::string& scratch, const CellValue& value,
                       std::string_view source, char sep) {
  const std::string_view core = trimCsvText(source);
  if (core.size() != source.size() && !core.empty()) {
    // An unquoted field with blanks around the value goes back as it was, when its value still
    // writes as the rest of it; quoted, the blanks would become part of the value.
    scratch.clear();
    appendGridValueText(scratch, value, core);
    // A quote inside it is an ordinary character as long as it does not open the field.
    const bool plain =
        source.find_first_of(std::string{sep, '\r', '\n'}) == std::string_view::npos &&
        core.front() != '"';
    if (scratch == core && plain) {
      line.append(source);
      return;
    }
    source = core;
  }
  scratch.clear();
  appendGridValueText(scratch, value, source);
  appendCsvField(line, scratch, sep);
}

// An empty cell read from a field of blanks gets its blanks back, unless they would change how
// the line splits under this separator. True when it wrote them.
bool appendBlankField(std::string& line, std::string_view source, char sep) {
  if (source.empty() || !trimCsvText(source).empty() ||
      source.find_first_of(std::string{sep, '"', '\r', '\n'}) != std::string_view::npos)
    return false;
  line.append(source);
  return true;
}

// Written when the file read had one. A first record starting with U+FEFF also needs one of its
// own in front, or it would lose that character to the reader's skip of a mark.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

namespace {

// An error's raw text when it still names the same kind.
bool appendErrorRawText(std::string& out, const CellValue& error) {
  const std::string_view raw = error.rawText();
  if (raw.empty() || errorTypeFromLiteral(raw) != error.get<ErrorType>()) return false;
  out.append(raw);
  return true;
}

}  // namespace

void appendGridValueText(std::string& out, const CellValue& value, std::string_view source) {
  if (source.empty()) source = value.rawText();
  switch (value.getType()) {
    case CellType::Empty:
      return;
    case CellType::Number:
      appendNumberText(out, value, source);
      return;
    case CellType::Date:
    case CellType::Time:
    case CellType::DateTime:
      appendDateText(out, value, source);
      return;
    case CellType::Error:
      if (!appendErrorRawText(out, value)) value.appendDisplayText(out);
      return;
    default:
      value.appendDisplayText(out);
  }
}

void appendCellListValueText(std::string& out, const CellValue& value, std::string_view source) {
  if (value.getType() == CellType::Error) {
    if (!appendErrorRawText(out, value)) out.append(errorLiteral(value.get<ErrorType>()));
    return;
  }
  appendGridValueText(out, value, source);
}

std::string_view cellListTypeWord(CellType type) noexcept {
  switch (type) {
    case CellType::Empty:
      return "EMPTY";
    case CellType::Number:
      return "NUMBER";
    case CellType::Boolean:
      return "BOOLEAN";
    case CellType::Date:
      return "DATE";
    case CellType::Time:
      return "TIME";
    case CellType::DateTime:
      return "DATETIME";
    case CellType::Error:
      return "ERROR";
    case CellType::Formula:
      return "FORMULA";
    case CellType::Text:
    case CellType::GeoPoint:
    default:
      return "TEXT";
  }
}

namespace {

// A formula cell met while formatting off the calling thread: evaluating it is not safe there
// (the evaluator keeps a cache), so the calling thread writes its value at `offset`.
struct PendingFormula {
  std::size_t offset;
  CellAddress address;
};

struct RowBlock {
  std::string text;
  std::vector<PendingFormula> formulas;
};

// Writes `piece`, the start of a file, with its first field quoted when that field (up to `sep`
// or a line end) starts with a UTF-16 byte order mark: the reader would refuse the file as
// UTF-16. Unquoted, the field's value is the field less its blanks at the end.
void writeFileStart(const platform::ChunkWriter& write, std::string_view piece, char sep) {
  if (!startsWithUtf16Mark(piece)) return write(piece);
  const std::size_t end = std::min(piece.find_first_of(std::string{sep, '\r', '\n'}), piece.size());
  std::string quoted = "\"";
  for (const char c : trimCsvText(piece.substr(0, end))) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  write(quoted);
  write(piece.substr(end));
}

// Rows first..last of a grid, formatted in blocks on the shared pool and written in order.
// formatRows(lo, hi, block, sources) appends the text of rows lo..hi; fillFormula(out, address,
// sources) appends what stands at a pending formula's offset, on the calling thread. When `mark`
// (a grid of fields separated by `sep`), a byte order mark goes first when the file read had one,
// and a first field that would start with a UTF-16 one is quoted.
template <class FormatRows, class FillFormula>
void writeRowBlocks(const ISheet& sheet, std::int64_t first, std::int64_t last, bool mark, char sep,
                    const platform::ChunkWriter& write, const FormatRows& formatRows,
                    FillFormula fillFormula, WriteProgress* progress = nullptr) {
  constexpr std::int64_t kBlockRows = 8192;
  platform::TaskPool& pool = platform::TaskPool::shared();
  const std::size_t window = 2 * (pool.threadCount() + 1);
  const std::int64_t blocks = last < first ? 0 : (last - first) / kBlockRows + 1;
  std::deque<std::pair<std::unique_ptr<RowBlock>, platform::TaskHandle<void>>> inFlight;
  // Blocks go round once written: their text keeps its room, which a fresh block would grow
  // again by doubling, page by page.
  std::vector<std::unique_ptr<RowBlock>> spare;
  const auto submit = [&](std::int64_t k) {
    std::unique_ptr<RowBlock> block = platform::takeSpare(spare);
    if (block == nullptr) block = std::make_unique<RowBlock>();
    RowBlock* out = block.get();
    const std::int64_t lo = first + k * kBlockRows;
    const std::int64_t hi = std::min(last, lo + kBlockRows - 1);
    const auto format = [&sheet, &formatRows, out, lo, hi] {
      SourceTexts sources(sheet);
      formatRows(lo, hi, *out, sources);
    };
    // A sheet of one block is formatted here: a task would only hand it to another thread.
    inFlight.emplace_back(std::move(block),
                          blocks == 1 ? pool.runHere(format) : pool.submit(format));
  };
  // Every submitted task refers to its block and to the caller's state: all end before either
  // goes, whatever fails.
  struct Drain {
    decltype(inFlight)& tasks;
    ~Drain() {
      for (auto& [block, task] : tasks) {
        try {
          task.wait();
        } catch (...) {
        }
      }
    }
  } drain{inFlight};
  SourceTexts sources(sheet);
  const bool byteOrderMark = mark && sources.byteOrderMark();
  std::int64_t next = 0;
  std::string value;
  for (std::int64_t k = 0; k < blocks; ++k) {
    while (next < blocks && inFlight.size() < window) submit(next++);
    inFlight.front().second.wait();
    std::unique_ptr<RowBlock> block = std::move(inFlight.front().first);
    inFlight.pop_front();
    std::string_view text = block->text;
    bool atStart = k == 0 && mark;
    if (atStart && (byteOrderMark || text.starts_with(kByteOrderMark))) {
      write(kByteOrderMark);
      atStart = false;
    }
    // The first piece that is not empty starts with the file's first field, be it a formula's.
    const auto writePiece = [&](std::string_view piece) {
      if (!atStart || piece.empty()) return write(piece);
      atStart = false;
      writeFileStart(write, piece, sep);
    };
    std::size_t at = 0;
    for (const PendingFormula& f : block->formulas) {
      writePiece(text.substr(at, f.offset - at));
      value.clear();
      fillFormula(value, f.address, sources);
      writePiece(value);
      at = f.offset;
    }
    writePiece(text.substr(at));
    block->text.clear();
    block->formulas.clear();
    spare.push_back(std::move(block));
    if (progress != nullptr)
      progress->done.store(std::min(last, first + (k + 1) * kBlockRows - 1) - first + 1,
                           std::memory_order_relaxed);
  }
}

// One grid field, looked up by address: the formula's text when `formulas`, else a formula's
// value is left to the calling thread.
void formatGridCell(const ISheet& sheet, const CellAddress& address, bool formulas, char sep,
                    RowBlock& block, SourceTexts& sources, std::string& scratch) {
  std::string& line = block.text;
  const Cell cell = sheet.getCell(address);
  if (cell.hasFormula()) {
    if (formulas) {
      appendCsvField(line, cell.getFormula(), sep);
    } else {
      block.formulas.push_back({line.size(), address});
    }
    return;
  }
  const CellValue& value = cell.data.value;
  if (value.isEmpty()) {
    appendBlankField(line, sources.at(address), sep);
    return;
  }
  appendQuotedValue(line, scratch, value, sources.at(address), sep);
}

// One grid row of columns firstCol..lastCol: stored values (the file's texts where kept), the
// formulas' texts when `formulas`, else their values (filled in by the calling thread). A row
// with nothing in it is its empty fields, as any other row: an empty line would be no record to
// many readers.
void formatGridRow(const ISheet& sheet, std::int64_t r, std::int64_t firstCol, std::int64_t lastCol,
                   bool formulas, char sep, RowBlock& block, SourceTexts& sources,
                   std::string& scratch) {
  for (std::int64_t c = firstCol; c <= lastCol; ++c) {
    if (c > firstCol) block.text.push_back(sep);
    formatGridCell(sheet, at(r, c), formulas, sep, block, sources, scratch);
  }
  block.text.append(kCsvLineEnd);
}

// A grid field of a formula cell: the value it computes.
auto formulaValueFiller(const ISheet& sheet, char sep) {
  return [&sheet, sep, scratch = std::string()](std::string& out, const CellAddress& address,
                                                SourceTexts&) mutable {
    appendQuotedValue(out, scratch, sheet.getCellValue(address), {}, sep);
  };
}

// One line of the cell list.
// The row's number as the cell list writes it, formatted once for all cells of the row.
struct RowText {
  explicit RowText(std::int64_t row)
      : size(static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, row).ptr -
                                      digits)) {}
  std::string_view view() const { return {digits, size}; }
  char digits[24];
  std::size_t size;
};

// Whether appendGridValueText writes a value of this type from the file's own text: for any
// other, looking that text up would be a second search of the store for nothing.
bool writtenFromSource(CellType type) noexcept {
  return type == CellType::Number || type == CellType::Date || type == CellType::Time ||
         type == CellType::DateTime;
}

// One line of the cell list, the value's text written by appendValue(line).
template <class AppendValue>
void appendCellListLine(std::string& line, std::string& scratch, const RowText& row,
                        std::int64_t col, CellType type, std::string_view formula,
                        const AppendValue& appendValue) {
  line.append(row.view());
  line.push_back(',');
  appendInt(line, col);
  line.push_back(',');
  // Written in place; only a value that needs quotes goes round through the scratch text.
  const std::size_t start = line.size();
  appendValue(line);
  if (csvValueNeedsQuotes(std::string_view(line).substr(start), ',')) {
    scratch.assign(line, start);
    line.resize(start);
    appendCsvField(line, scratch, ',');
  }
  line.push_back(',');
  if (!formula.empty()) appendCsvField(line, formula, ',');
  line.push_back(',');
  line.append(cellListTypeWord(type));
  line.append(kCsvLineEnd);
}

void appendCellListLine(std::string& line, std::string& scratch, const RowText& row,
                        const CellAddress& address, const CellValue& value, SourceTexts& sources,
                        std::string_view formula) {
  appendCellListLine(
      line, scratch, row, address.col.asInt(), value.getType(), formula, [&](std::string& out) {
        appendCellListValueText(
            out, value,
            writtenFromSource(value.getType()) ? sources.at(address) : std::string_view());
      });
}

// The cell list's line of one cell, if it has one; a formula cell is left to the calling thread,
// which lists it with the value it computes.
void formatCellListCell(const ISheet& sheet, const RowText& row, const CellAddress& address,
                        RowBlock& block, SourceTexts& sources, std::string& scratch) {
  const Cell cell = sheet.getCell(address);
  if (!cell.getFormula().empty()) {
    block.formulas.push_back({block.text.size(), address});
    return;
  }
  const CellValue& value = cell.data.value;
  if (value.getType() == CellType::Empty) return;
  appendCellListLine(block.text, scratch, row, address, value, sources, {});
}

// The cell list's lines of row r.
void formatCellListRow(const ISheet& sheet, std::int64_t r, std::int64_t lastCol, RowBlock& block,
                       SourceTexts& sources, std::string& scratch) {
  const RowText row(r);
  for (std::int64_t c = 0; c <= lastCol; ++c)
    formatCellListCell(sheet, row, at(r, c), block, sources, scratch);
}

// Each column's lines of a block of rows, formatted as the store is walked.
struct ColumnLines {
  struct Line {
    std::uint32_t row = 0;
    std::uint32_t end = 0;   // where the line ends in `text`
    bool byAddress = false;  // a cell with a formula: formatted the per-address way
  };
  std::string text;
  std::vector<Line> lines;
  std::size_t next = 0;
  std::size_t from = 0;
};

// The cell list's lines of rows lo..hi of a Sheet, read a column at a time from the store rather
// than a lookup per address; the lines are then laid out row by row, as formatCellListRow lays
// them out.
void formatCellListRowsOfSheet(const Sheet& sheet, std::int64_t lo, std::int64_t hi,
                               std::int64_t lastCol, RowBlock& block, SourceTexts& sources,
                               std::string& scratch) {
  const auto width = static_cast<std::size_t>(lastCol + 1);
  std::vector<ColumnLines> columns(width);
  const StoredCellReader cells = sheet.storedCells();
  // The store's blocks are read a run of cells at a time: no call per cell.
  const auto run = std::make_unique<StoredCellRun>();
  CellValue number;
  for (std::size_t c = 0; c < width; ++c) {
    ColumnLines& column = columns[c];
    const auto col = static_cast<std::int64_t>(c);
    SparseStorage::ColumnCursor cursor =
        cells.columnCursor(c, static_cast<std::uint64_t>(lo), static_cast<std::uint64_t>(hi));
    while (cursor.next(*run)) {
      for (std::size_t k = 0; k < run->size; ++k) {
        const std::uint32_t r = run->rows[k];
        ColumnLines::Line line{r, 0, run->formulaIds[k] != 0};
        if (!line.byAddress) {
          const RowText row(static_cast<std::int64_t>(r));
          const StoredCellView view = run->view(k, number);
          if (view.isText()) {
            appendCellListLine(column.text, scratch, row, col, CellType::Text, {},
                               [&](std::string& out) { out.append(view.text); });
          } else if (const CellType type = view.value->getType(); type != CellType::Empty) {
            const std::string_view source = run->mayHaveSource[k] && writtenFromSource(type)
                                                ? sources.at(at(static_cast<std::int64_t>(r), col))
                                                : std::string_view();
            appendCellListLine(column.text, scratch, row, col, type, {}, [&](std::string& out) {
              appendCellListValueText(out, *view.value, source);
            });
          } else {
            continue;
          }
        }
        line.end = static_cast<std::uint32_t>(column.text.size());
        column.lines.push_back(line);
      }
    }
  }
  // Room for every line at once: grown by doubling, the block's text would be copied again and
  // again.
  std::size_t bytes = block.text.size();
  for (std::size_t c = 0; c < width; ++c) bytes += columns[c].text.size();
  block.text.reserve(bytes);
  for (std::int64_t r = lo; r <= hi; ++r) {
    const RowText row(r);
    for (std::size_t c = 0; c < width; ++c) {
      ColumnLines& column = columns[c];
      if (column.next == column.lines.size() ||
          column.lines[column.next].row != static_cast<std::uint32_t>(r))
        continue;
      const ColumnLines::Line& line = column.lines[column.next++];
      if (line.byAddress) {
        formatCellListCell(sheet, row, at(r, static_cast<std::int64_t>(c)), block, sources,
                           scratch);
      } else {
        block.text.append(column.text, column.from, line.end - column.from);
      }
      column.from = line.end;
    }
  }
}

// Each column's fields of a block of rows, formatted as the store is walked.
struct ColumnFields {
  struct Field {
    std::uint32_t row = 0;
    std::uint32_t end = 0;   // where the field ends in `text`
    bool byAddress = false;  // a cell with a formula: formatted the per-address way
  };
  std::string text;
  std::vector<Field> fields;
  std::size_t next = 0;
  std::size_t from = 0;
  void clear() {
    text.clear();
    fields.clear();
    next = from = 0;
  }
};

// The grid rows lo..hi of columns firstCol..lastCol of a Sheet, read a column at a time from the
// store as formatGridRow would read them cell by cell: the file's text is looked up only for
// cells that may keep one.
void formatGridRowsOfSheet(const Sheet& sheet, std::int64_t lo, std::int64_t hi,
                           std::int64_t firstCol, std::int64_t lastCol, bool formulas, char sep,
                           RowBlock& block, SourceTexts& sources, std::string& scratch) {
  const auto width = static_cast<std::size_t>(std::max<std::int64_t>(lastCol - firstCol + 1, 0));
  struct GridColumns;
  std::vector<ColumnFields>& columns =
      platform::threadScratch<std::vector<ColumnFields>, GridColumns>();
  if (columns.size() < width) columns.resize(width);
  const StoredCellReader cells = sheet.storedCells();
  struct GridRun;
  StoredCellRun& run = platform::threadScratch<StoredCellRun, GridRun>();
  CellValue number;
  for (std::size_t c = 0; c < width; ++c) {
    ColumnFields& column = columns[c];
    column.clear();
    const std::int64_t col = firstCol + static_cast<std::int64_t>(c);
    SparseStorage::ColumnCursor cursor =
        cells.columnCursor(static_cast<std::uint64_t>(col), static_cast<std::uint64_t>(lo),
                           static_cast<std::uint64_t>(hi));
    while (cursor.next(run)) {
      for (std::size_t k = 0; k < run.size; ++k) {
        const std::uint32_t r = run.rows[k];
        ColumnFields::Field field{r, 0, run.formulaIds[k] != 0};
        if (!field.byAddress) {
          const StoredCellView view = run.view(k, number);
          // A text the store holds in place keeps no file text: it is written as it is.
          if (view.isText()) {
            appendCsvField(column.text, view.text, sep);
          } else {
            const std::string_view source = run.mayHaveSource[k]
                                                ? sources.at(at(static_cast<std::int64_t>(r), col))
                                                : std::string_view();
            if (view.value->isEmpty()) {
              if (!appendBlankField(column.text, source, sep)) continue;
            } else {
              appendQuotedValue(column.text, scratch, *view.value, source, sep);
            }
          }
        }
        field.end = static_cast<std::uint32_t>(column.text.size());
        column.fields.push_back(field);
      }
    }
  }
  std::size_t bytes = block.text.size() + static_cast<std::size_t>(hi - lo + 1) * width;
  for (std::size_t c = 0; c < width; ++c) bytes += columns[c].text.size();
  block.text.reserve(bytes);
  for (std::int64_t r = lo; r <= hi; ++r) {
    for (std::size_t c = 0; c < width; ++c) {
      if (c > 0) block.text.push_back(sep);
      ColumnFields& column = columns[c];
      if (column.next == column.fields.size() ||
          column.fields[column.next].row != static_cast<std::uint32_t>(r))
        continue;
      const ColumnFields::Field& field = column.fields[column.next++];
      if (field.byAddress) {
        formatGridCell(sheet, at(r, firstCol + static_cast<std::int64_t>(c)), formulas, sep, block,
                       sources, scratch);
      } else {
        block.text.append(column.text, column.from, field.end - column.from);
      }
      column.from = field.end;
    }
    block.text.append(kCsvLineEnd);
  }
}

// The rows a grid writer writes as empty lines: those above the header row that hold nothing.
// The reader took the first line that is not blank for the header, so they were blank lines,
// and a line of empty fields there would be read as the first line instead. Every other row is
// its fields, empty ones too: an empty line would be no record to many readers.
std::int64_t blankLinesAbove(const Sheet* stored) {
  if (stored == nullptr || !stored->hasHeaderRow()) return 0;
  auto first = static_cast<std::int64_t>(stored->getHeaderRowIndex());
  const StoredCellReader cells = stored->storedCells();
  const auto run = std::make_unique<StoredCellRun>();
  const std::int64_t lastCol = stored->getUsedRange().end.col.asInt();
  for (std::int64_t c = 0; c <= lastCol && first > 0; ++c) {
    SparseStorage::ColumnCursor cursor =
        cells.columnCursor(static_cast<std::uint64_t>(c), 0, static_cast<std::uint64_t>(first - 1));
    if (cursor.next(*run) && run->size > 0) first = run->rows[0];
  }
  return first;
}

// Rows first..last of the grid writers, through the store's column walk when the sheet has one;
// rows above `blankAbove` are empty lines.
void formatGridRun(const ISheet& sheet, const Sheet* stored, std::int64_t first, std::int64_t last,
                   std::int64_t blankAbove, std::int64_t lastCol, bool formulas, char sep,
                   RowBlock& block, SourceTexts& sources) {
  for (; first <= last && first < blankAbove; ++first) block.text.append(kCsvLineEnd);
  if (first > last) return;
  struct GridRowBuffer;
  std::string& scratch = platform::threadScratch<std::string, GridRowBuffer>();
  if (stored != nullptr)
    return formatGridRowsOfSheet(*stored, first, last, 0, lastCol, formulas, sep, block, sources,
                                 scratch);
  for (std::int64_t r = first; r <= last; ++r)
    formatGridRow(sheet, r, 0, lastCol, formulas, sep, block, sources, scratch);
}

}  // namespace

void writeGridCsv(const ISheet& sheet, const std::string& path, platform::FileStamp* written,
                  WriteProgress* progress) {
  const CellRange range = sheet.getUsedRange();
  const auto* stored = dynamic_cast<const Sheet*>(&sheet);
  if (progress != nullptr) progress->total.store(range.end.row.asInt() + 1);
  platform::atomicReplace(
      platform::pathFromUtf8(path),
      [&](const platform::ChunkWriter& write) {
        const std::int64_t lastCol = range.end.col.asInt();
        const std::int64_t blankAbove = blankLinesAbove(stored);
        writeRowBlocks(
            sheet, 0, range.end.row.asInt(), true, ',', write,
            [&](std::int64_t lo, std::int64_t hi, RowBlock& block, SourceTexts& sources) {
              formatGridRun(sheet, stored, lo, hi, blankAbove, lastCol, false, ',', block, sources);
            },
            formulaValueFiller(sheet, ','), progress);
      },
      written);
}

void writeGridCsvRows(const ISheet& sheet, const std::string& path,
                      std::span<const std::uint64_t> rows, platform::FileStamp* written,
                      WriteProgress* progress) {
  const std::int64_t lastCol = sheet.getUsedRange().end.col.asInt();
  const auto* stored = dynamic_cast<const Sheet*>(&sheet);
  const std::int64_t blankAbove = blankLinesAbove(stored);
  const auto count = static_cast<std::int64_t>(rows.size());
  if (progress != nullptr) progress->total.store(count);
  platform::atomicReplace(
      platform::pathFromUtf8(path),
      [&](const platform::ChunkWriter& write) {
        writeRowBlocks(
            sheet, 0, count - 1, true, ',', write,
            [&](std::int64_t lo, std::int64_t hi, RowBlock& block, SourceTexts& sources) {
              // Each run of consecutive rows goes through the whole-table writer's own routine.
              for (std::int64_t k = lo; k <= hi;) {
                const auto first = static_cast<std::int64_t>(rows[static_cast<std::size_t>(k)]);
                std::int64_t last = first;
                while (k < hi && rows[static_cast<std::size_t>(k + 1)] ==
                                     static_cast<std::uint64_t>(last) + 1) {
                  ++k;
                  ++last;
                }
                ++k;
                formatGridRun(sheet, stored, first, last, blankAbove, lastCol, false, ',', block,
                              sources);
              }
            },
            formulaValueFiller(sheet, ','), progress);
      },
      written);
}

void writeUsedRangeCsv(const ISheet& sheet, const std::string& path, bool formulas,
                       char delimiter) {
  const CellRange range = sheet.getUsedRange();
  const auto* stored = dynamic_cast<const Sheet*>(&sheet);
  // The used range starts at A1.
  platform::atomicReplace(platform::pathFromUtf8(path), [&](const platform::ChunkWriter& write) {
    const std::int64_t lastCol = range.end.col.asInt();
    const std::int64_t blankAbove = blankLinesAbove(stored);
    writeRowBlocks(
        sheet, 0, range.end.row.asInt(), true, delimiter, write,
        [&](std::int64_t lo, std::int64_t hi, RowBlock& block, SourceTexts& sources) {
          formatGridRun(sheet, stored, lo, hi, blankAbove, lastCol, formulas, delimiter, block,
                        sources);
        },
        formulaValueFiller(sheet, delimiter));
  });
}

void writeCellListCsv(const ISheet& sheet, const std::string& path, bool header) {
  platform::atomicReplace(platform::pathFromUtf8(path), [&](const platform::ChunkWriter& write) {
    writeCellListCsv(sheet, write, header);
  });
}

void writeCellListCsv(const ISheet& sheet, const platform::ChunkWriter& write, bool header) {
  const CellRange range = sheet.getUsedRange();
  if (header) {
    std::string line(kCellListHeader);
    line.append(kCsvLineEnd);
    write(line);
  }
  const std::int64_t lastCol = range.end.col.asInt();
  std::string scratch;
  const auto* stored = dynamic_cast<const Sheet*>(&sheet);
  writeRowBlocks(
      sheet, 0, range.end.row.asInt(), false, ',', write,
      [&](std::int64_t lo, std::int64_t hi, RowBlock& block, SourceTexts& sources) {
        struct CellListRowBuffer;
        std::string& rowScratch = platform::threadScratch<std::string, CellListRowBuffer>();
        if (stored != nullptr) {
          formatCellListRowsOfSheet(*stored, lo, hi, lastCol, block, sources, rowScratch);
          return;
        }
        for (std::int64_t r = lo; r <= hi; ++r)
          formatCellListRow(sheet, r, lastCol, block, sources, rowScratch);
      },
      [&](std::string& out, const CellAddress& address, SourceTexts& sources) {
        appendCellListLine(out, scratch, RowText(address.row.asInt()), address,
                           sheet.getCellValue(address), sources,
                           sheet.getCell(address).getFormula());
      });
}

}  // namespace tablarium
