#pragma once
// The cell store under a sheet. It holds only written cells, addressed by physical row and
// column, and answers as a map from address to OptimizedCell would.
//
// Layout: per stored column, blocks of 256 rows allocated on demand, each with a presence bitmap
// and one 9-byte slot per row (a tag byte and an 8-byte payload). Numbers, booleans with a short
// raw text, dates, times, date-times, errors and texts of up to 8 bytes live in the payload;
// longer texts go to the column's text arena. A number, date, time or date-time read from a file
// keeps the file's text beside the value (its source text), not in it: reads give the plain
// value, and only getSourceText tells the text. The common shapes of it ("6.00", a blank between
// date and time) are named by the tag alone, a number's other texts ("007", "1e3") go to the
// arena and the number is read back from them. Any value with unusual display options goes to a
// side table of whole CellValues. Style, metadata and formula ids other than 0 live in a side map
// keyed by address. Empty blocks and columns are freed, so memory follows the stored cells.
//
// The bounds are kept exact on every write, and the row and column views are read straight from
// the layout, so every const operation only reads: any number of threads may read at once while
// nobody writes. Writes need the caller's exclusive hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/cell_value.h"
#include "spreadsheet/storage/cell_pool.h"
#include "spreadsheet/storage/raw_text_form.h"
#include "spreadsheet/storage/text_arena.h"

namespace tablarium {

struct StorageStatistics {
  std::uint64_t storedCells = 0;
  std::uint64_t usedRangeCells = 0;
  double sparsity = 0.0;
  std::uint64_t bytesUsed = 0;   // nominal: 104 per stored cell
  std::uint64_t bytesSaved = 0;  // nominal: 344 per used-range cell less bytesUsed, at least 0
};

// What the store itself holds, in bytes (allocation overhead of the C++ runtime not included).
struct StorageMemory {
  std::uint64_t blockBytes = 0;     // blocks and their directories
  std::uint64_t textBytes = 0;      // arena chunks, reserved
  std::uint64_t deadTextBytes = 0;  // released texts not yet reclaimed
  std::uint64_t sideValues = 0;     // slots of the side table of whole values, in use or free
  std::uint64_t sideValueBytes = 0;
  std::uint64_t idEntries = 0;  // cells with a style, metadata or formula id
  std::uint64_t idBytes = 0;
  std::uint64_t total() const noexcept { return blockBytes + textBytes + sideValueBytes + idBytes; }
};

// The kinds of value a stretch of one column holds, learnt without decoding a text.
struct ColumnContents {
  std::uint32_t types = 0;        // bit 1 << CellType for each type of value stored
  bool formulas = false;          // a cell has a formula
  bool displayOptions = false;    // a value keeps options of its own (currency, places, ...)
  bool integerPrecision = false;  // a number shows rounded to a whole number
  std::uint64_t booleanTextBytes[4] = {};  // bytes of the booleans' own texts, as a bit set

  bool has(CellType type) const noexcept {
    return (types >> static_cast<unsigned>(type) & 1U) != 0;
  }
};

// One stored cell as a quick walk hands it over: a text as a view of the store's own bytes, any
// other value decoded. Valid during the call only.
struct StoredCellView {
  std::string_view text;             // a Text value's text
  const CellValue* value = nullptr;  // every other value (Empty included); null for a text
  std::uint32_t formulaId = 0;       // 0 without a formula
  bool isText() const noexcept { return value == nullptr; }
};

// The stored cells of one block of a column, as SparseStorage::ColumnCursor hands them over,
// valid until the next fill or a write. A text is a view of the store's bytes and a plain number
// (precision Auto, no options of its own) is just its number, so neither makes a value; any other
// stored value is decoded into `values`.
struct StoredCellRun {
  static constexpr std::size_t kCapacity = 256;
  enum class Form : std::uint8_t { Text, Number, Value };

  std::size_t size = 0;
  std::uint32_t rows[kCapacity];
  std::uint32_t formulaIds[kCapacity];  // 0 without a formula
  Form forms[kCapacity];
  std::string_view texts[kCapacity];
  double numbers[kCapacity];
  CellValue values[kCapacity];
  // For a number or a value the store holds whole in its slot (a date, a boolean, ...): cells of
  // one column with equal (keyKinds, keys) hold equal values. keyKinds 0: no key (texts too).
  std::uint8_t keyKinds[kCapacity];
  std::uint64_t keys[kCapacity];
  // The cell may keep the file's text beside its value (getSourceText tells it); no other does.
  bool mayHaveSource[kCapacity];

  // The cell as the per-cell walks hand it over; a plain number is made into `scratch`.
  StoredCellView view(std::size_t k, CellValue& scratch) const {
    StoredCellView v;
    v.formulaId = formulaIds[k];
    if (forms[k] == Form::Text) {
      v.text = texts[k];
    } else if (forms[k] == Form::Number) {
      scratch = CellValue(numbers[k]);
      v.value = &scratch;
    } else {
      v.value = &values[k];
    }
    return v;
  }
};

// A stored value read in place, for callers that look at many cells (a sort's keys): a text is
// a view into the store, valid until the next write; a number is in `number`; any other value is
// decoded into `other`. `type` is Empty where nothing is stored.
struct StoredValueView {
  CellType type = CellType::Empty;
  double number = 0.0;
  std::string_view text;
  CellValue other;
};

// Rows of values made ready for the store on any thread, so that storing them is little more
// than a copy: the SparseStorage::prepare functions add the cells of a row, endRow closes it,
// and finish closes the columns. The cells are laid out by column as they arrive, as the store
// takes them. Only the store reads the cells; a row may hold fewer cells than the widest one.
// clear() keeps every buffer's room, so rows made again in the same object cost no allocation.
struct PreparedRows {
  // One column's cells: row r at index r (after finish), kind 0 where a row is shorter.
  struct Column {
    std::vector<std::uint8_t> kinds;  // the slot kind; 0 for an empty value
    std::vector<std::uint64_t> payloads;
    std::string texts;  // texts the cells keep, laid out as the arena keeps them
  };

  void clear() noexcept {
    for (std::uint32_t f = 0; f < width; ++f) {
      columns_[f].kinds.clear();
      columns_[f].payloads.clear();
      columns_[f].texts.clear();
    }
    ends.clear();
    values.clear();
    width = 0;
    current_ = 0;
  }
  // Where the next cell of the current row goes: the column is made, or padded to the row, first.
  Column& nextCell() {
    if (current_ == width) {
      if (columns_.size() == width) columns_.emplace_back();
      ++width;
    }
    Column& c = columns_[current_++];
    if (c.kinds.size() < ends.size()) {
      c.kinds.resize(ends.size(), 0);
      c.payloads.resize(ends.size(), 0);
    }
    return c;
  }
  // Closes the row of the cells prepared since the last one.
  void endRow() {
    ends.push_back((ends.empty() ? 0 : ends.back()) + current_);
    current_ = 0;
  }
  std::size_t rowCount() const noexcept { return ends.size(); }
  // Cells of row r.
  std::uint32_t rowWidth(std::size_t r) const noexcept {
    return ends[r] - (r == 0 ? 0 : ends[r - 1]);
  }
  std::uint64_t cellCount() const noexcept { return ends.empty() ? 0 : ends.back(); }
  // Called once, after the last row: every column then holds rowCount() cells.
  void finish();
  const Column& column(std::size_t f) const noexcept { return columns_[f]; }

  std::vector<std::uint32_t> ends;  // cells of row r end at ends[r], counted row by row
  std::vector<CellValue> values;    // values no slot holds
  std::uint32_t width = 0;

 private:
  std::vector<Column> columns_;  // the first `width` in use, the rest kept for reuse
  std::uint32_t current_ = 0;    // cells of the current row so far
};

class SparseStorage {
 public:
  using CellMap = std::unordered_map<CellAddress, OptimizedCell>;
  // Return non-zero to stop a walk; that number is then the walk's result.
  using CellVisitor = std::function<std::int32_t(const CellAddress&, OptimizedCell&)>;
  using ConstCellVisitor = std::function<std::int32_t(const CellAddress&, const OptimizedCell&)>;

  enum Direction : int { Up = 0, Down = 1, Left = 2, Right = 3 };

  SparseStorage();
  ~SparseStorage();
  SparseStorage(const SparseStorage&) = delete;
  SparseStorage& operator=(const SparseStorage&) = delete;

  CellPoolManager& getCellPool() noexcept { return *pool_; }
  const CellPoolManager& getCellPool() const noexcept { return *pool_; }

  // --- writing ---
  // A number, date, time or date-time handed over with a raw text (as the import makes them)
  // keeps that text as the cell's source text; a value without one drops the cell's source text.
  // An empty value removes the cell. A text wrapped in {} or [] (after trimming white space) is
  // marked JSON. An existing cell keeps its style, metadata and formula ids.
  void setCellValue(const CellAddress& address, const CellValue& value);
  void setCellValue(const CellAddress& address, CellValue&& value);
  // The bulk path of an import: no address object, the value moved.
  void setCellValue(std::uint32_t row, std::uint32_t column, CellValue&& value);
  // Removes the cell when both value and formula are empty; otherwise replaces the whole record
  // with interned ids.
  void setCell(const CellAddress& address, const CellValue& value, const CellStyle& style,
               const CellMetadata& metadata, std::string_view formula);
  // Both create an empty record when the address holds none.
  std::uint32_t setCellStyle(const CellAddress& address, const CellStyle& style);
  std::uint32_t setFormula(const CellAddress& address, std::string_view formula);
  // Gives a stored cell that has a formula the formula of an interned id; cannot fail. False when
  // the address holds no formula.
  bool replaceFormulaId(const CellAddress& address, std::uint32_t id) noexcept;
  bool removeCell(const CellAddress& address);
  void removeRange(const CellRange& range);
  // Drops every cell; the pool keeps its records.
  void clear();
  // Capacity hint for a fresh import of about `rows` rows by `columns` columns.
  void reserve(std::uint64_t rows, std::uint64_t columns);
  // Makes a value, with the raw text `form` names beside it, ready for appendRows as the next
  // cell of `rows`. Safe on any thread.
  static void prepare(const CellValue& value, RawTextForm form, PreparedRows& rows);
  // The same for the plain value of each kind (precision Auto, no other option), without making
  // the value: an empty value, a Text of `text` (not JSON), a Number, a Boolean with its raw text,
  // a Date and a DateTime.
  static void prepareEmpty(PreparedRows& rows);
  static void prepareText(std::string_view text, PreparedRows& rows);
  static void prepareNumber(double x, RawTextForm form, PreparedRows& rows);
  static void prepareBoolean(bool b, std::string_view raw, PreparedRows& rows);
  static void prepareDate(const Date& d, PreparedRows& rows);
  static void prepareDateTime(const DateTime& dt, RawTextForm form, PreparedRows& rows);
  // An empty value read from a field of blanks only: the cell is stored, reads as empty, and
  // keeps `blanks` as its source text.
  static void prepareBlank(std::string_view blanks, PreparedRows& rows);
  // The value cell (r, f) of finished `rows` was made from (with its raw text, which a write
  // keeps as the source text).
  static CellValue preparedValue(const PreparedRows& rows, std::size_t r, std::size_t f);
  // The write of a fresh import: row r of finished `rows` goes to row firstRow + r, its cells
  // to the columns from firstColumn on; empty values are passed over. The result is that of
  // setCellValue for every other value, made cheaply when the target cells hold nothing (the
  // caller writes below everything stored in these columns); a target that holds a cell is
  // rewritten as setCellValue would. Throws as the row-and-column setCellValue does when a row
  // or column passes the largest index, before anything is written.
  void appendRows(std::uint32_t firstRow, std::uint32_t firstColumn, const PreparedRows& rows);
  // The same write for a whole import into a store that holds nothing, in the background: each
  // add() hands over finished rows that lie below every row added before; their columns are
  // filled on the shared task pool, each column's rows in order and the columns side by side,
  // while the caller goes on. The rows are let go (their pointer reset) once stored. Until
  // finish() or the destructor has returned the store must be neither read nor written
  // otherwise; both wait for every write and then set the counts and bounds.
  class BackgroundAppend {
   public:
    // Throws std::logic_error when the store holds a cell.
    explicit BackgroundAppend(SparseStorage& storage);
    ~BackgroundAppend();
    BackgroundAppend(const BackgroundAppend&) = delete;
    BackgroundAppend& operator=(const BackgroundAppend&) = delete;

    // Throws, before anything is handed over, as appendRows does for a row or column past the
    // largest index, and std::logic_error for rows not below every row added before.
    void add(std::uint32_t firstRow, std::uint32_t firstColumn,
             std::shared_ptr<const PreparedRows> rows);
    // Passes on the first failure of a background write, after every write has ended.
    void finish();

   private:
    struct State;
    std::shared_ptr<State> state_;
  };

  // Whether the file the cells were read from began with a byte order mark; a save writes one
  // back. Kept across clear(): it belongs to the file, which the next import sets again.
  void setSourceByteOrderMark(bool on) noexcept { byteOrderMark_ = on; }
  bool hasSourceByteOrderMark() const noexcept { return byteOrderMark_; }

  // --- reading (safe from several threads at once while nobody writes) ---
  CellValue getCellValue(const CellAddress& address) const;
  // The file text the cell's number, date, time or date-time was read from, while the cell keeps
  // the value it was read as; nullopt for any other cell.
  std::optional<std::string> getSourceText(std::uint32_t row, std::uint32_t column) const;
  std::optional<std::string> getSourceText(const CellAddress& address) const {
    return getSourceText(static_cast<std::uint32_t>(address.row.asInt()),
                         static_cast<std::uint32_t>(address.col.asInt()));
  }
  std::optional<OptimizedCell> tryGetCell(const CellAddress& address) const;
  CellStyle getCellStyle(const CellAddress& address) const;
  std::string getFormula(const CellAddress& address) const;
  bool hasCell(const CellAddress& address) const noexcept;
  std::uint64_t getCellCount() const noexcept { return count_; }
  std::uint64_t length() const noexcept { return count_; }
  // The cells stored in one column.
  std::uint64_t columnCellCount(std::uint64_t column) const noexcept;
  // Every stored address; column by column, rows ascending (callers must not rely on it).
  std::vector<CellAddress> getAddresses() const;
  std::vector<CellAddress> getKeys() const { return getAddresses(); }
  // The nearest stored address strictly beyond `start` on its own column (Up, Down) or row (Left,
  // Right); `start` itself when there is none or the direction is not one of the four.
  CellAddress findNearestAddress(const CellAddress& start, int direction) const;
  // (largest stored row, largest stored column); (0, 0) when nothing is stored.
  std::pair<std::uint64_t, std::uint64_t> getBounds() const noexcept;
  // A1 to the bounds; A1:A1 when nothing is stored.
  CellRange getUsedRange() const noexcept;
  CellMap getCellsInRange(const CellRange& range) const;
  std::vector<CellAddress> getRowAddresses(std::uint64_t row) const;        // columns ascending
  std::vector<CellAddress> getColumnAddresses(std::uint64_t column) const;  // rows ascending
  // One value per row of the inclusive span (Empty where nothing is stored); empty when
  // lastRow < firstRow.
  std::vector<CellValue> getColumnValues(std::uint64_t column, std::uint64_t firstRow,
                                         std::uint64_t lastRow) const;
  // Calls fn(row, value) for the stored cells of the column within the span, rows ascending;
  // fn returns false to stop. No per-row allocation for rows that hold nothing.
  void forEachInColumn(std::uint64_t column, std::uint64_t firstRow, std::uint64_t lastRow,
                       const std::function<bool(std::uint32_t, const CellValue&)>& fn) const;
  // As forEachInColumn, with each cell's formula id (0 without one): one decode per cell and no
  // look-up, for walks that read whole columns.
  void forEachRecordInColumn(
      std::uint64_t column, std::uint64_t firstRow, std::uint64_t lastRow,
      const std::function<bool(std::uint32_t, const CellValue&, std::uint32_t)>& fn) const;
  // As forEachRecordInColumn, with texts handed over without making a value.
  void forEachCellViewInColumn(
      std::uint64_t column, std::uint64_t firstRow, std::uint64_t lastRow,
      const std::function<bool(std::uint32_t, const StoredCellView&)>& fn) const;
  // What the column holds within the span, read from the slot tags alone.
  ColumnContents columnContents(std::uint64_t column, std::uint64_t firstRow,
                                std::uint64_t lastRow) const;
  CellMap copyCellMap() const;
  StorageStatistics getStatistics() const noexcept;
  StorageMemory memoryUsage() const noexcept;

  // Walks every stored cell. The callback gets a copy of the record; what it changes is written
  // back. The first non-zero result stops the walk and is returned.
  std::int32_t forEachCell(const CellVisitor& visit);
  // The same walk for readers: nothing is written back.
  std::int32_t visitCells(const ConstCellVisitor& visit) const;

  // The row and column views are always exact; kept for callers that ask for a rebuild.
  void rebuildIndexes() noexcept {}

  // --- structure ---
  // Insertions fail with "Row index too large" / "Column index too large" when a moved cell
  // would pass the largest index. Each is all or nothing: after any throw the store is
  // unchanged.
  void insertRows(std::uint64_t first, std::uint64_t count);
  void deleteRows(std::uint64_t first, std::uint64_t count);
  void insertColumns(std::uint64_t first, std::uint64_t count);
  void deleteColumns(std::uint64_t first, std::uint64_t count);
  // Removes the rows (columns) first .. first + count - 1 and returns what they held; nothing
  // else moves.
  CellMap clearRows(std::uint64_t first, std::uint64_t count);
  CellMap clearColumns(std::uint64_t first, std::uint64_t count);
  // Column c (below place.size()) takes the number place[c], records, texts and all; `place` is a
  // permutation of 0 .. place.size() - 1. All or nothing, and costs the columns and the ids, not
  // the cells.
  void permuteColumns(const std::vector<std::uint64_t>& place);
  // For tests: the `columns`-th column that a row or column insertion or deletion plans from now
  // on throws std::bad_alloc before anything moves, as memory running out there does; 0 clears.
  void failLineMoveAfter(std::uint64_t columns) noexcept { failLinesAfter_ = columns; }

  // --- a way back for a write over stored cells (sparse_storage_lift.cpp) ---
  // Inclusive rows of one column.
  struct RowSpan {
    std::uint32_t first;
    std::uint32_t last;
  };
  struct ColumnSpans {
    std::uint32_t column;
    std::vector<RowSpan> spans;  // ascending, disjoint
  };
  // The stored cells of some rows of some columns taken out of the store as they are, while a
  // write replaces them: a block they fill moves out whole, the slots of a block that keeps other
  // cells move to a block of their own, and what their values own (texts, side values) and their
  // ids stay alive. No record is decoded or copied, so taking them costs about what removing
  // them does.
  //
  // Until keep(), a write may store cells in the taken rows; what it stores elsewhere it must take
  // back itself when it fails (a nested Lift ended first does), since in a column every cell of
  // which was taken such cells do not survive the putting back. A Lift that ends without keep()
  // (the write threw) erases what was stored in the taken rows since and puts the cells back as
  // they were, allocating nothing; keep() frees them. The bounds are exact after take(), keep() and
  // the putting back. Used on the store owner's thread under its exclusive hold; must not outlive
  // the store.
  class Lift {
   public:
    explicit Lift(SparseStorage& storage) noexcept;
    ~Lift();
    Lift(const Lift&) = delete;
    Lift& operator=(const Lift&) = delete;

    // Takes out what each column stores in its spans. Memory running out throws before the
    // column it was at changes; what earlier columns gave stays taken, for the end to put back.
    void take(std::vector<ColumnSpans> columns);
    // The columns something was taken from, in the order taken.
    std::vector<std::uint32_t> takenColumns() const;
    // The write is kept: the cells taken are freed.
    void keep() noexcept;

   private:
    struct Part;
    void takeColumn(ColumnSpans& what);
    void giveBack() noexcept;

    SparseStorage& storage_;
    std::vector<Part> parts_;
    bool kept_ = false;
  };

 private:
  struct Block;
  struct Column;
  struct Ids {
    std::uint32_t style = 0;
    std::uint32_t metadata = 0;
    std::uint32_t formula = 0;
    bool any() const noexcept { return style != 0 || metadata != 0 || formula != 0; }
  };
  struct Slot {
    Column* column;
    Block* block;
    unsigned index;
  };

  static std::uint64_t key(std::uint32_t row, std::uint32_t column) noexcept {
    return (static_cast<std::uint64_t>(column) << 32) | row;
  }

  static CellAddress addressOf(std::uint32_t row, std::uint32_t column) noexcept {
    return CellAddress(RowIndex(static_cast<std::int32_t>(row)),
                       ColumnIndex(static_cast<std::int32_t>(column)));
  }

  const Column* findColumn(std::uint32_t column) const noexcept;
  Column* findColumn(std::uint32_t column) noexcept;
  std::size_t columnLowerBound(std::uint32_t column) const noexcept;
  Column& ensureColumn(std::uint32_t column);
  std::optional<Slot> findSlot(std::uint32_t row, std::uint32_t column) const noexcept;
  // Finds or creates the slot (a new one holds an Empty value); `created` tells which.
  Slot ensureSlot(std::uint32_t row, std::uint32_t column, bool& created);

  // Value codec: false when the value needs the side table. `form` names a raw text the value
  // carries beside its own fields (its own raw text is then empty, or equals the form's text).
  bool encodeCompact(Column& column, std::uint8_t& kind, std::uint64_t& payload, const CellValue& v,
                     bool markJson, RawTextForm form);
  // The same without a column: an arena text is handed out in `arenaText` (payload left 0), or
  // read from it.
  static bool encodeValue(const CellValue& v, bool markJson, RawTextForm form, std::uint8_t& kind,
                          std::uint64_t& payload, std::string_view& arenaText);
  // The value without its source text; decodeValue gives it `withSource` as the raw text (what
  // a write takes back as the source text).
  CellValue decode(const Column& column, std::uint8_t tag, std::uint64_t payload) const;
  static CellValue decodeValue(std::uint8_t kind, std::uint64_t payload, std::string_view arenaText,
                               bool withSource);
  // Frees what a payload owns (arena text, side slot).
  void releasePayload(Column& column, std::uint8_t tag, std::uint64_t payload) noexcept;
  std::uint32_t allocSide(CellValue&& v);
  template <class V>
  void writeValue(const Slot& s, V&& value, bool markJson, RawTextForm form = RawTextForm::None);
  void compactTexts(Column& column);
  // One column of appendRows; touches nothing but the column, so columns may run in parallel.
  struct ColumnAppend;
  static void appendColumn(Column& c, std::uint32_t firstRow, const PreparedRows& rows,
                           std::size_t f, ColumnAppend& out);

  Ids idsAt(std::uint32_t row, std::uint32_t column, std::uint8_t tag) const;
  void setIds(const Slot& s, std::uint32_t row, std::uint32_t column, const Ids& ids);
  OptimizedCell record(const Column& column, const Block& block, unsigned index,
                       std::uint32_t row) const;
  // The quick walks' view of a present slot; a value other than a text is decoded into `decoded`.
  void viewAt(const Column& column, const Block& block, unsigned index, std::uint32_t row,
              StoredCellView& view, CellValue& decoded) const;

  template <class V>
  void setValueImpl(std::uint32_t row, std::uint32_t column, V&& value);
  void storeRecord(std::uint32_t row, std::uint32_t column, const OptimizedCell& rec);
  bool removeAt(std::uint32_t row, std::uint32_t column);
  // Frees one present slot; empty blocks go at once, an emptied column is left to the caller.
  void eraseSlot(std::uint32_t row, const Slot& s, bool& columnGone);
  void eraseColumnAt(std::size_t index) noexcept;
  // Removes the stored cells of the rectangle, handing each record to `out` when given.
  void eraseRect(std::uint64_t firstRow, std::uint64_t lastRow, std::uint64_t firstCol,
                 std::uint64_t lastCol, CellMap* out);
  // Drops the rows dropFirst .. from - 1 (none when equal) and moves every row r >= from to
  // r + delta; the rows it lands on must be free. All or nothing: a throw changed nothing.
  void shiftRows(std::uint64_t dropFirst, std::uint64_t from, std::int64_t delta);
  // The id map with each key moved by `move`; a key it answers false for is left out.
  std::unordered_map<std::uint64_t, Ids> rekeyedIds(
      const std::function<bool(std::uint32_t& row, std::uint32_t& column)>& move) const;
  // The fault point of failLineMoveAfter, passed by each column a row or column change plans.
  void lineMoveFaultPoint();

  void noteRowAdded(Column& column, std::uint32_t row) noexcept;
  void noteRowRemoved(Column& column, std::uint32_t row) noexcept;
  void noteMaxChange(bool hadOld, std::uint32_t oldMax, bool hasNew, std::uint32_t newMax) noexcept;
  void recomputeMaxRow() noexcept;
  void refreshBounds() noexcept;
  std::uint32_t columnMaxRow(const Column& column) const noexcept;

  std::unique_ptr<CellPoolManager> pool_;
  std::vector<std::unique_ptr<Column>> columns_;  // ascending by column number
  std::vector<CellValue> side_;
  std::vector<std::uint32_t> sideFree_;
  std::unordered_map<std::uint64_t, Ids> ids_;
  std::uint64_t count_ = 0;
  std::uint32_t maxRow_ = 0;
  std::uint32_t columnsAtMaxRow_ = 0;  // stored columns whose last row is maxRow_
  std::size_t reserveBlocks_ = 0;
  std::uint64_t failLinesAfter_ = 0;
  bool byteOrderMark_ = false;

 public:
  // --- row permutation (sparse_storage_permute.cpp) ---
  // Reorders rows first .. first + order.size() - 1 within the given physical columns. With
  // `gather`, row first + i takes what row first + order[i] held; without, row first + i's
  // records go to row first + order[i] (the inverse move). `order` must be a permutation of
  // 0 .. order.size() - 1, else nothing changes and false is returned. Every record moves whole:
  // value, the file's own text, style, metadata and formula ids; cells outside stay. Extra memory
  // is 9 bytes per row of the span, reused for every column, and the blocks rows land in where a
  // column had none; the blocks are written in place. A throw (memory) changes nothing.
  bool permuteRows(std::uint32_t first, const std::vector<std::uint32_t>& order,
                   const std::vector<std::uint32_t>& columns, bool gather);
  // The physical columns that store a cell, ascending.
  std::vector<std::uint32_t> storedColumns() const;
  // For tests: the `blocks`-th block of 256 rows made from now on by this thread throws
  // std::bad_alloc, as memory running out there does; then the point is spent. 0 clears.
  static void failBlockAfter(std::uint64_t blocks) noexcept;
  // The value at (row, column) without copying a text or number out of the store.
  void peekValue(std::uint32_t row, std::uint32_t column, StoredValueView& out) const;
  void peekSlot(const Column& column, const Block& block, unsigned index,
                StoredValueView& out) const;
  // Ask the memory ahead of a peekValue at (row, column): for the slot, then, once the slot has
  // come, for the text it names.
  void prefetchSlot(std::uint32_t row, std::uint32_t column) const noexcept;
  void prefetchText(std::uint32_t row, std::uint32_t column) const noexcept;
  // The cell at (row, column) as forEachCellViewInColumn hands it over, a value other than a text
  // decoded into `decoded`; false where nothing is stored.
  bool viewCell(std::uint32_t row, std::uint32_t column, StoredCellView& view,
                CellValue& decoded) const;

  // peekValue and prefetchSlot on one column at rows mostly ascending, the column found once and
  // the block of the last row kept: checking many rows of a column one by one. Reads only, as
  // ColumnCursor.
  class ColumnPeek {
   public:
    ColumnPeek(const SparseStorage& storage, std::uint32_t column) noexcept;
    void peekValue(std::uint32_t row, StoredValueView& out);
    void prefetchSlot(std::uint32_t row) const noexcept;
    // Once the slot has come: the text it names, if the column's arena holds it.
    void prefetchText(std::uint32_t row) const noexcept;

   private:
    const Block* blockOf(std::uint32_t row) const noexcept;

    const SparseStorage& storage_;
    const Column* column_ = nullptr;
    std::uint32_t blockIndex_ = 0;
    const Block* block_ = nullptr;  // of blockIndex_, when known
  };

  // Reads a column's stored cells within a span of rows a block at a time, rows ascending, with no
  // call per cell: the walks of whole columns. Reads only; the store must outlive it and nobody
  // may write while it is in use.
  class ColumnCursor {
   public:
    ColumnCursor(const SparseStorage& storage, std::uint64_t column, std::uint64_t firstRow,
                 std::uint64_t lastRow) noexcept;
    // The next stored cells, up to one block's; false (run empty) once the span is read.
    bool next(StoredCellRun& run);

   private:
    const SparseStorage& storage_;
    const Column* column_ = nullptr;
    std::size_t block_ = 0;
    std::uint64_t firstRow_ = 0;
    std::uint64_t lastRow_ = 0;
  };
};

}  // namespace tablarium
