#include "spreadsheet/io/cell_list_bulk_reader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "platform/task_pool.h"
#include "platform/thread_scratch.h"
#include "spreadsheet/core/number_parse.h"
#include "spreadsheet/io/csv_conversions.h"
#include "spreadsheet/io/csv_record_reader.h"
#include "spreadsheet/io/csv_text.h"
#include "spreadsheet/storage/sparse_storage.h"

namespace tablarium {
namespace {

// How far a cut may move on to reach a change of row.
constexpr std::size_t kRowSearchBytes = std::size_t{64} << 10;
// The head of the input its line end is told from.
constexpr std::size_t kLineEndHead = std::size_t{4} << 20;

using Buffer = std::shared_ptr<std::string>;

// Runs the producer on a thread of its own and hands its bytes over in buffers of a fixed size,
// each after `front` bytes of room left free, so that a buffer can serve as a window as it is.
// A producer whose bytes are already at hand runs on the caller's thread (`onCaller`), all of it
// before the first buffer is taken: a thread costs more than reading a small input. A producer
// that takes room (`room`) writes its bytes straight into the buffers, which are handed over as
// they come to be filled; it always runs on a thread of its own.
class ByteFeed final : private CellListRoom {
 public:
  ByteFeed(const CellListProducer* bytes, const CellListRoomProducer* room, std::size_t size,
           std::size_t front, bool onCaller)
      : bytes_(size), front_(front), unbounded_(onCaller && room == nullptr) {
    if (unbounded_) {
      run(bytes, room);
    } else {
      thread_ = std::thread([this, bytes, room] { run(bytes, room); });
    }
  }
  ByteFeed(const ByteFeed&) = delete;
  ByteFeed& operator=(const ByteFeed&) = delete;
  ~ByteFeed() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // The next buffer, or null after the last; rethrows what the producer threw.
  Buffer next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty() || done_; });
    if (!ready_.empty()) {
      Buffer b = std::move(ready_.front());
      ready_.pop_front();
      changed_.notify_all();
      return b;
    }
    if (failure_) std::rethrow_exception(failure_);
    return nullptr;
  }

  // A buffer the caller is done with, to be filled again.
  void giveBack(Buffer b) {
    if (b.use_count() != 1) return;
    const std::lock_guard lock(mutex_);
    if (spare_.size() < 4) spare_.push_back(std::move(b));
  }

 private:
  struct Stopped {};

  // A buffer of `size` bytes. One that went round is cut or grown to it: cutting fills nothing,
  // and a buffer that held a whole window before needs no growing for room.
  Buffer fresh(std::size_t size) {
    Buffer b;
    {
      const std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        b = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (b == nullptr) {
      b = std::make_shared<std::string>();
      b->reserve(front_ + bytes_);
    }
    b->resize(size);
    return b;
  }

  void push(Buffer b) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return unbounded_ || ready_.size() < 2 || stopping_; });
    if (stopping_) throw Stopped{};
    ready_.push_back(std::move(b));
    changed_.notify_all();
  }

  void run(const CellListProducer* bytes, const CellListRoomProducer* room) {
    try {
      if (room != nullptr) {
        (*room)(*this);
        finishRoom();
      } else {
        runBytes(*bytes);
      }
    } catch (const Stopped&) {
    } catch (...) {
      const std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }

  void runBytes(const CellListProducer& produce) {
    Buffer b = fresh(front_);
    const std::size_t full = front_ + bytes_;
    produce([&](std::string_view bytes) {
      while (!bytes.empty()) {
        const std::size_t n = std::min(full - b->size(), bytes.size());
        b->append(bytes.substr(0, n));
        bytes.remove_prefix(n);
        if (b->size() == full) {
          push(std::move(b));
          b = fresh(front_);
        }
      }
    });
    if (b->size() > front_) push(std::move(b));
  }

  // Room is counted in bytes of the input: buffer k of `filling_` holds bytes fillingStart_ +
  // k * bytes_ on, after its room in front.
  char* take(std::size_t n) override {
    if (n == 0) {
      rooms_.push_back({0, {}});
      return nullptr;
    }
    const std::uint64_t at = takenEnd_;
    while (fillingStart_ + filling_.size() * bytes_ < at + n)
      filling_.push_back(fresh(front_ + bytes_));
    const auto offset = static_cast<std::size_t>(at - fillingStart_);
    takenEnd_ += n;
    const std::size_t within = offset % bytes_;
    if (within + n <= bytes_) {
      rooms_.push_back({n, {}});
      return filling_[offset / bytes_]->data() + front_ + within;
    }
    // Room across the end of a buffer is given apart and copied into place once filled.
    rooms_.push_back({n, std::string(n, '\0')});
    return rooms_.back().spill.data();
  }

  void filled() override {
    Room& room = rooms_.front();
    std::string_view spill = room.spill;
    for (std::uint64_t at = filledEnd_; !spill.empty();) {
      const auto offset = static_cast<std::size_t>(at - fillingStart_);
      const std::size_t within = offset % bytes_;
      const std::size_t n = std::min(bytes_ - within, spill.size());
      std::memcpy(filling_[offset / bytes_]->data() + front_ + within, spill.data(), n);
      spill.remove_prefix(n);
      at += n;
    }
    filledEnd_ += room.size;
    rooms_.pop_front();
    while (!filling_.empty() && fillingStart_ + bytes_ <= filledEnd_) {
      Buffer b = std::move(filling_.front());
      filling_.pop_front();
      fillingStart_ += bytes_;
      push(std::move(b));
    }
  }

  // The buffer the input ended in goes as far as its bytes.
  void finishRoom() {
    if (filling_.empty() || filledEnd_ <= fillingStart_) return;
    Buffer b = std::move(filling_.front());
    filling_.clear();
    b->resize(front_ + static_cast<std::size_t>(filledEnd_ - fillingStart_));
    push(std::move(b));
  }

  const std::size_t bytes_;
  const std::size_t front_;
  const bool unbounded_;  // no wait for the reader: nobody else would take the buffers meanwhile
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Buffer> ready_;
  std::vector<Buffer> spare_;
  bool done_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;

  // Room given ahead of its filling, on the producer's thread alone.
  struct Room {
    std::size_t size = 0;
    std::string spill;  // the room's bytes when it crosses the end of a buffer
  };
  std::deque<Buffer> filling_;
  std::deque<Room> rooms_;
  std::uint64_t fillingStart_ = 0;
  std::uint64_t takenEnd_ = 0;
  std::uint64_t filledEnd_ = 0;
};

struct CellEntry {
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  // A TEXT, NUMBER, BOOLEAN, DATE or DATETIME value that its plain form holds whole is laid out
  // from its field in the window (and what was read from it) without a cell value being built;
  // other values, and fields unquoted elsewhere, are built.
  enum class Kind : std::uint8_t { Built, Text, Number, Boolean, Date, DateTime };
  Kind kind = Kind::Built;
  CellValue value;  // Built: the value (empty for a merge marker)
  std::string_view text;
  double number = 0;
  DateTime dateTime;  // Date: its date part alone
  bool boolean = false;
  RawTextForm form = RawTextForm::None;

  CellValue cellValue() const {
    switch (kind) {
      case Kind::Text:
        return CellValue(text);
      case Kind::Number:
        return numberFromText(number, text);
      case Kind::Boolean:
        return CellValue(boolean, text);
      case Kind::Date:
        return dateFromText(dateTime.date, text);
      case Kind::DateTime:
        return dateTimeFromText(dateTime, text);
      case Kind::Built:
        break;
    }
    return value;
  }
};

// Reads a BOOLEAN, DATE or DATETIME value into `out` as a plain kind where the value it makes
// keeps no raw text beyond its form; false leaves the value to be built.
bool readPlainTyped(std::string_view value, std::string_view type, CellEntry& out) {
  if (type == "BOOLEAN") {
    out.kind = CellEntry::Kind::Boolean;
    out.boolean = parseCsvBoolean(value);
    return true;
  }
  if (type == "DATE") {
    if (!tryParseCsvDate(value, out.dateTime.date) ||
        !dateFromText(out.dateTime.date, value).rawText().empty())
      return false;
    out.kind = CellEntry::Kind::Date;
    return true;
  }
  if (type == "DATETIME") {
    if (!tryParseCsvDateTime(value, out.dateTime) ||
        !dateTimeFromText(out.dateTime, value, out.form).rawText().empty())
      return false;
    out.kind = CellEntry::Kind::DateTime;
    return true;
  }
  return false;
}

// A NUMBER value read as the CSV import reads a field of a number column, whose quick path
// spares most numbers the general parse. False for a value that read would trim or keep as a value
// with its own text: those are read the general way.
bool readPlainNumber(std::string_view value, CellEntry& out) {
  struct NumberField;
  ConvertedField& field = platform::threadScratch<ConvertedField, NumberField>();
  convertByType(value, CellType::Number, field);
  if (field.kind != ConvertedField::Kind::Number || !field.source.empty()) return false;
  out.number = field.number;
  out.form = field.form;
  return true;
}

struct FormulaEntry {
  std::size_t entry = 0;  // in Run::entries, when they are kept
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  std::string text;
};

struct Run {
  std::shared_ptr<const std::string> window;
  std::size_t begin = 0;                  // where its first record starts
  std::size_t limit = 0;                  // records starting before this are its own
  std::size_t end = 0;                    // where the record after its last starts, once read
  std::vector<std::string_view> records;  // trimmed, not blank
  std::vector<CellEntry> entries;         // the records that make a cell, in file order, when
                                          // they were not laid out straight away
  std::vector<FormulaEntry> formulas;     // in file order
  // The first record that looks like the header line, and the entry it made (-1: none).
  std::ptrdiff_t headerRecord = -1;
  std::ptrdiff_t headerEntry = -1;
  PreparedRows rows;  // the entries from row firstRow, when `prepared`
  bool prepared = false;
  std::uint32_t firstRow = 0;

  // Empty again, keeping the arrays' room.
  void reset() {
    window = nullptr;
    begin = limit = end = 0;
    records.clear();
    entries.clear();
    formulas.clear();
    headerRecord = headerEntry = -1;
    rows = PreparedRows();
    prepared = false;
    firstRow = 0;
  }
};

// Whether the text holds `word` (upper-case ASCII letters) in any case. Most places fail on the
// first letter, which is looked for before anything else is compared.
bool containsWord(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  const char first = static_cast<char>(word[0] | 0x20);
  const std::size_t last = text.size() - word.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (static_cast<char>(text[i] | 0x20) != first) continue;
    std::size_t k = 1;
    for (; k < word.size(); ++k) {
      char c = text[i + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != word[k]) break;
    }
    if (k == word.size()) return true;
  }
  return false;
}

// The header line is the first record that names both ROW and COL.
bool looksLikeHeader(std::string_view line) {
  return containsWord(line, "ROW") && containsWord(line, "COL");
}

// The cell of a record whose fields are read: `fieldCount` fields, of which the formula and the
// type are given when there are that many. False for a record that makes no cell.
bool parseCell(std::string_view line, std::uint32_t row, std::uint32_t col, std::string_view value,
               std::string_view formulaField, std::string_view type, std::size_t fieldCount,
               const CellListOptions& options, CellEntry& out, std::string& formula) {
  try {
    if ((options.maxRows != 0 && row >= options.maxRows) ||
        (options.maxColumns != 0 && col >= options.maxColumns))
      return false;
    (void)CellAddress(row, col);  // beyond the index range: the record is skipped
    out.row = row;
    out.col = col;
    // Only a built value holds anything: the other kinds leave it empty.
    if (out.kind == CellEntry::Kind::Built) out.value = CellValue();
    out.kind = CellEntry::Kind::Built;
    formula.clear();
    if (fieldCount <= 4) type = "TEXT";
    if (type == "MERGED" || value == "__MERGED__") return true;
    // A field that needed no unquoting lies in the window, which outlives the entry.
    const std::less_equal<const char*> notAfter;
    const bool inWindow = notAfter(line.data(), value.data()) &&
                          notAfter(value.data() + value.size(), line.data() + line.size());
    out.text = value;
    out.form = RawTextForm::None;
    if (inWindow && type == "TEXT") {
      out.kind = CellEntry::Kind::Text;
    } else if (inWindow && type == "NUMBER" &&
               (readPlainNumber(value, out) || (parseStrictDouble(value, out.number) &&
                                                numberForm(out.number, value, out.form)))) {
      // A number its form writes back as it stands; any other keeps its text and is built.
      out.kind = CellEntry::Kind::Number;
    } else if (!(inWindow && readPlainTyped(value, type, out))) {
      out.kind = CellEntry::Kind::Built;
      out.value = typedValueFromName(value, type);
    }
    if (fieldCount > 3 && !formulaField.empty()) formula.assign(formulaField);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// One record as readCellListFile reads it; false for a record that makes no cell.
bool parseRecord(std::string_view line, const CellListOptions& options,
                 std::vector<std::string_view>& fields, std::string& scratch, CellEntry& out,
                 std::string& formula) {
  splitCsvRecord(line, ',', fields, scratch);
  if (fields.size() < 3) return false;
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  if (!parseStrictUInt32(fields[0], row) || !parseStrictUInt32(fields[1], col)) return false;
  const std::string_view none;
  return parseCell(line, row, col, fields[2], fields.size() > 3 ? fields[3] : none,
                   fields.size() > 4 ? fields[4] : none, fields.size(), options, out, formula);
}

// Reads "digits," at `at` into `out`, moving past the delimiter; false for any other field.
bool readPlainIndex(const char*& at, const char* end, std::uint32_t& out) {
  const char* start = at;
  std::uint64_t v = 0;
  for (; at < end && *at >= '0' && *at <= '9'; ++at) {
    v = v * 10 + static_cast<std::uint64_t>(*at - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  if (at == start || at == end || *at != ',') return false;
  ++at;
  out = static_cast<std::uint32_t>(v);
  return true;
}

// The field from `at` to the next delimiter or the end, moving past the delimiter.
std::string_view takePlainField(const char*& at, const char* end) {
  const void* hit = std::memchr(at, ',', static_cast<std::size_t>(end - at));
  const char* stop = hit == nullptr ? end : static_cast<const char*>(hit);
  const std::string_view field(at, static_cast<std::size_t>(stop - at));
  at = stop == end ? end : stop + 1;
  return field;
}

// A record that holds no quote and starts with two fields of plain digits, read without the
// general split: its fields are the slices between delimiters, as that split would give them.
// False with `handled` unset for any other record; false with `handled` set for a record of
// this shape that makes no cell.
bool parsePlainRecord(std::string_view line, const CellListOptions& options, CellEntry& out,
                      std::string& formula, bool& handled) {
  handled = false;
  const char* at = line.data();
  const char* const end = at + line.size();
  std::uint32_t row = 0;
  std::uint32_t col = 0;
  if (!readPlainIndex(at, end, row) || !readPlainIndex(at, end, col)) return false;
  handled = true;
  const std::string_view value = takePlainField(at, end);
  std::size_t count = 3;
  std::string_view formulaField;
  std::string_view type;
  // A delimiter right at the end leaves an empty last field.
  const bool more = value.data() + value.size() < end;
  if (more) {
    formulaField = takePlainField(at, end);
    ++count;
    if (formulaField.data() + formulaField.size() < end) {
      type = takePlainField(at, end);
      ++count;
      if (type.data() + type.size() < end) ++count;
    }
  }
  return parseCell(line, row, col, value, formulaField, type, count, options, out, formula);
}

void layOutCell(const CellEntry& e, PreparedRows& rows) {
  switch (e.kind) {
    case CellEntry::Kind::Text:
      SparseStorage::prepareText(e.text, rows);
      break;
    case CellEntry::Kind::Number:
      SparseStorage::prepareNumber(e.number, e.form, rows);
      break;
    case CellEntry::Kind::Boolean:
      SparseStorage::prepareBoolean(e.boolean, e.text, rows);
      break;
    case CellEntry::Kind::Date:
      SparseStorage::prepareDate(e.dateTime.date, rows);
      break;
    case CellEntry::Kind::DateTime:
      SparseStorage::prepareDateTime(e.dateTime, e.form, rows);
      break;
    case CellEntry::Kind::Built:
      SparseStorage::prepare(e.value, RawTextForm::None, rows);
      break;
  }
}

// Whether rows spanning `span` rows and `width` columns are too sparse to be laid out for `cells`
// cells.
bool tooSparse(std::uint64_t span, std::uint64_t width, std::uint64_t cells) {
  return span * width > 4 * cells + 4096;
}

// Lays the entries out as rows for one store write when they come row by row, columns
// ascending, each address once, and the rows they span are not much sparser than the cells.
void prepareRun(Run& run) {
  const auto& entries = run.entries;
  if (entries.empty()) return;
  std::uint64_t width = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CellEntry& e = entries[i];
    if (i > 0) {
      const CellEntry& p = entries[i - 1];
      if (e.row < p.row || (e.row == p.row && e.col <= p.col)) return;
    }
    width = std::max<std::uint64_t>(width, std::uint64_t{e.col} + 1);
  }
  const std::uint64_t span = std::uint64_t{entries.back().row} - entries.front().row + 1;
  if (tooSparse(span, width, entries.size())) return;
  run.firstRow = entries.front().row;
  std::uint32_t row = run.firstRow;
  std::uint32_t nextCol = 0;
  std::size_t formula = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CellEntry& e = entries[i];
    for (; row < e.row; ++row) {
      run.rows.endRow();
      nextCol = 0;
    }
    for (; nextCol < e.col; ++nextCol) SparseStorage::prepareEmpty(run.rows);
    // A formula cell is written after the run; its place stays empty here.
    if (formula < run.formulas.size() && run.formulas[formula].entry == i) {
      SparseStorage::prepareEmpty(run.rows);
      ++formula;
    } else {
      layOutCell(e, run.rows);
    }
    ++nextCol;
  }
  run.rows.endRow();
  run.rows.finish();
  run.prepared = true;
}

// Where a run looks for the header line. `look`: it may still be ahead of the run. Once the first
// piece of a window has found it, the later pieces of that window stop looking: the header is
// the first record that reads like one, and theirs would come after it.
struct HeaderSearch {
  bool look = false;
  bool firstOfWindow = false;
  std::atomic<bool>* foundInWindow = nullptr;

  bool stillAhead() const noexcept {
    return firstOfWindow || foundInWindow == nullptr ||
           !foundInWindow->load(std::memory_order_relaxed);
  }
  void found() const noexcept {
    if (firstOfWindow && foundInWindow != nullptr)
      foundInWindow->store(true, std::memory_order_relaxed);
  }
};

// Splits the run's share of its window into records: those starting before `limit`, the last one
// running on past it when it must. A record the window does not hold whole ends the run
// (atEnd: the window is the end of the input).
void scanRun(Run& run, const CsvRecordScanner& scanner, bool atEnd, const HeaderSearch& header) {
  const std::string_view buf(*run.window);
  std::size_t at = run.begin;
  CsvRecord record;
  while (at < run.limit) {
    const std::size_t start = at;
    if (!scanner.next(buf, at, atEnd, record)) {
      at = start;
      break;
    }
    const std::string_view line = trimCsvText(record.text);
    if (line.empty()) continue;
    if (header.look && run.headerRecord < 0 && header.stillAhead() && looksLikeHeader(line)) {
      run.headerRecord = static_cast<std::ptrdiff_t>(run.records.size());
      header.found();
    }
    run.records.push_back(line);
  }
  run.end = at;
}

// Reads the records into entries (and formulas), from which prepareRun or storeRun work.
void parseEntries(Run& run, const CellListOptions& options) {
  std::vector<std::string_view> fields;
  std::string scratch;
  std::string formula;
  CellEntry entry;
  run.entries.clear();
  run.formulas.clear();
  run.headerEntry = -1;
  run.entries.reserve(run.records.size());
  for (std::size_t i = 0; i < run.records.size(); ++i) {
    if (!parseRecord(run.records[i], options, fields, scratch, entry, formula)) continue;
    if (static_cast<std::ptrdiff_t>(i) == run.headerRecord)
      run.headerEntry = static_cast<std::ptrdiff_t>(run.entries.size());
    if (!formula.empty())
      run.formulas.push_back({run.entries.size(), entry.row, entry.col, formula});
    run.entries.push_back(std::move(entry));
  }
}

// The common case, read in one pass over the run's bytes: each record is split, parsed and laid
// out as it is found, with no entry kept. A record that holds no quote is the line up to its
// line end; any other is taken by the scanner and read the general way. False, with nothing laid
// out and the run to be read again from its start, where the records are not as prepareRun lays
// them out (out of order, too sparse) or the header line makes a cell: those go the long way.
bool readInOnePass(Run& run, const CsvRecordScanner& scanner, bool atEnd,
                   const HeaderSearch& header, const CellListOptions& options) {
  const std::string_view buf(*run.window);
  const char* const data = buf.data();
  const std::size_t n = buf.size();
  const char lineEnd = scanner.lineEnd();
  std::vector<std::string_view> fields;
  std::string scratch;
  std::string formula;
  CellEntry e;
  PreparedRows& rows = run.rows;
  // No more cells than records, and a record that makes one takes at least four bytes and a line
  // end, the last perhaps beyond the limit: rows this sparse are refused whatever follows.
  const std::uint64_t mostCells = (run.limit - run.begin) / 4 + 1;
  bool started = false;
  std::uint32_t firstRow = 0;
  std::uint32_t row = 0;
  std::uint32_t nextCol = 0;
  std::uint64_t width = 0;
  std::uint64_t cells = 0;
  const auto giveUp = [&] {
    run.rows = PreparedRows();
    run.formulas.clear();
    run.records.clear();
    run.headerRecord = -1;
    return false;
  };
  CsvRecord record;
  std::size_t at = run.begin;
  while (at < run.limit) {
    const std::size_t start = at;
    const void* hit = std::memchr(data + start, lineEnd, n - start);
    const std::size_t stop =
        hit == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    std::string_view text(data + start, stop - start);
    const bool plain = std::memchr(text.data(), '"', text.size()) == nullptr;
    if (plain) {
      if (hit == nullptr && !atEnd) break;  // the window does not hold it whole
      // The carriage return of a CR LF line end is no part of the record.
      if (lineEnd == '\n' && !text.empty() && text.back() == '\r') text.remove_suffix(1);
      at = hit == nullptr ? n : stop + 1;
    } else {
      if (!scanner.next(buf, at, atEnd, record)) {
        at = start;
        break;
      }
      text = record.text;
    }
    const std::string_view line = trimCsvText(text);
    if (line.empty()) continue;
    const bool isHeader =
        header.look && run.headerRecord < 0 && header.stillAhead() && looksLikeHeader(line);
    if (isHeader) {
      run.headerRecord = static_cast<std::ptrdiff_t>(run.records.size());
      header.found();
    }
    run.records.push_back(line);
    bool handled = false;
    const bool made = plain ? parsePlainRecord(line, options, e, formula, handled) : false;
    if (!handled ? !parseRecord(line, options, fields, scratch, e, formula) : !made) continue;
    if (isHeader) return giveUp();
    if (!started) {
      started = true;
      firstRow = row = e.row;
    } else if (e.row < row || (e.row == row && e.col < nextCol)) {
      return giveUp();
    }
    width = std::max<std::uint64_t>(width, std::uint64_t{e.col} + 1);
    if (tooSparse(std::uint64_t{e.row} - firstRow + 1, width, mostCells)) return giveUp();
    for (; row < e.row; ++row) {
      rows.endRow();
      nextCol = 0;
    }
    for (; nextCol < e.col; ++nextCol) SparseStorage::prepareEmpty(rows);
    if (formula.empty()) {
      layOutCell(e, rows);
    } else {
      // A formula cell is written after the run; its place stays empty here.
      SparseStorage::prepareEmpty(rows);
      run.formulas.push_back({0, e.row, e.col, formula});
    }
    ++nextCol;
    ++cells;
  }
  run.end = at;
  if (!started) return true;
  if (tooSparse(std::uint64_t{row} - firstRow + 1, width, cells)) return giveUp();
  rows.endRow();
  rows.finish();
  run.firstRow = firstRow;
  run.prepared = true;
  return true;
}

void readRun(Run& run, const CsvRecordScanner& scanner, bool atEnd, const HeaderSearch& header,
             const CellListOptions& options) {
  if (readInOnePass(run, scanner, atEnd, header, options)) return;
  scanRun(run, scanner, atEnd, header);
  parseEntries(run, options);
  prepareRun(run);
}

// The header line made a cell in its run; it is dropped and the run laid out again.
void dropHeaderEntry(Run& run) {
  const auto gone = static_cast<std::size_t>(run.headerEntry);
  run.entries.erase(run.entries.begin() + run.headerEntry);
  std::erase_if(run.formulas, [&](const FormulaEntry& f) { return f.entry == gone; });
  for (FormulaEntry& f : run.formulas)
    if (f.entry > gone) --f.entry;
  run.headerEntry = -1;
  run.rows = PreparedRows();
  run.prepared = false;
  prepareRun(run);
}

// As in the per-record reader: a record whose cell cannot be written is passed over.
void storeCell(CsvImportTarget& target, const CellEntry& e) {
  try {
    (void)target.placeCellValue(CellAddress(e.row, e.col), e.cellValue());
  } catch (const std::exception&) {
  }
}

void storeFormula(CsvImportTarget& target, const FormulaEntry& f) {
  try {
    target.setCellFormula(CellAddress(f.row, f.col), f.text);
  } catch (const std::exception&) {
  }
}

// Prepared rows go to the target to keep (stored in the background while it may); a cell written
// on its own waits for that store to end first.
void storeRun(Run& run, CsvImportTarget& target, const CellListOptions& options) {
  if (run.prepared &&
      target.handOverPreparedRows(run.firstRow, 0,
                                  std::make_shared<const PreparedRows>(std::move(run.rows)))) {
    if (!run.formulas.empty()) target.endImport();
    for (const FormulaEntry& f : run.formulas) storeFormula(target, f);
    return;
  }
  // Rows laid out while parsing kept no entries: the cells are read again to go one by one.
  if (run.prepared && run.entries.empty()) parseEntries(run, options);
  target.endImport();
  std::size_t formula = 0;
  for (std::size_t i = 0; i < run.entries.size(); ++i) {
    if (formula < run.formulas.size() && run.formulas[formula].entry == i) {
      storeFormula(target, run.formulas[formula++]);
    } else {
      storeCell(target, run.entries[i]);
    }
  }
}

// The row number a line starts with, or -1.
std::int64_t leadingRow(std::string_view line) {
  std::int64_t row = 0;
  std::size_t i = 0;
  for (; i < line.size() && i < 10 && line[i] >= '0' && line[i] <= '9'; ++i)
    row = row * 10 + (line[i] - '0');
  return i > 0 && i < line.size() && line[i] == ',' ? row : -1;
}

// The start of the line after the line end at or after `from`, or npos.
std::size_t nextLineStart(std::string_view buf, std::size_t from, char lineEnd) {
  if (from >= buf.size()) return std::string_view::npos;
  const void* hit = std::memchr(buf.data() + from, lineEnd, buf.size() - from);
  if (hit == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(hit) - buf.data()) + 1;
}

// A line start at or after `from` where, as far as a look at the lines without their quotes
// tells, a new row begins; npos when the window holds no further line start. It is only a
// guess: the reading checks it.
std::size_t cutNear(std::string_view buf, std::size_t from, char lineEnd) {
  std::size_t at = nextLineStart(buf, from, lineEnd);
  if (at == std::string_view::npos || at >= buf.size()) return std::string_view::npos;
  const std::size_t first = at;
  const std::int64_t row = leadingRow(buf.substr(at, 16));
  if (row < 0) return first;
  while (at - first < kRowSearchBytes) {
    const std::size_t next = nextLineStart(buf, at, lineEnd);
    if (next == std::string_view::npos || next >= buf.size()) return first;
    if (leadingRow(buf.substr(next, 16)) != row) return next;
    at = next;
  }
  return first;
}

// The start of the line that ends with the line end at `end`.
std::size_t startOfLineEndingAt(std::string_view buf, std::size_t end, char lineEnd) {
  if (end == 0) return 0;
  const std::size_t before = buf.rfind(lineEnd, end - 1);
  return before == std::string_view::npos ? 0 : before + 1;
}

// Where the bytes start that wait for the next window: the line the window cuts short, and, as a
// guess, the whole last row before it, so that a row is not split between two pieces. npos: no
// line end after `from`.
std::size_t carryStart(std::string_view buf, std::size_t from, char lineEnd) {
  const std::size_t lastEnd = buf.rfind(lineEnd);
  if (lastEnd == std::string_view::npos || lastEnd < from) return std::string_view::npos;
  const std::size_t tail = lastEnd + 1;
  std::size_t start = startOfLineEndingAt(buf, lastEnd, lineEnd);
  if (start <= from) return tail;
  const std::int64_t row = leadingRow(buf.substr(start, 16));
  if (row < 0) return tail;
  const std::size_t floor = buf.size() > kRowSearchBytes ? buf.size() - kRowSearchBytes : 0;
  while (start > from && start > floor) {
    const std::size_t prev = startOfLineEndingAt(buf, start - 1, lineEnd);
    if (prev < from || leadingRow(buf.substr(prev, 16)) != row) break;
    start = prev;
  }
  return start > from ? start : tail;
}

// One of `bytes` and `room` is given; `producerOnCaller` as for ByteFeed.
void readCells(const CellListProducer* bytes, const CellListRoomProducer* room,
               bool producerOnCaller, const CellListOptions& options, CsvImportTarget& target,
               const CellListCuts& sizes);

}  // namespace

void readCellListInto(const std::string& path, const CellListOptions& options,
                      CsvImportTarget& target) {
  std::ifstream in = openBinaryInput(path);
  // A small file takes buffers of its size, not of a large file's: they are filled and zeroed
  // whole. The size only sizes them; a file that grows meanwhile is read to its end all the same.
  CellListCuts cuts;
  std::size_t readBytes = std::size_t{1} << 20;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  // A file that fits one window is read here, whole when it has not grown meanwhile; its bytes
  // then need no reader thread.
  std::string head;
  if (size >= 0 && static_cast<std::uint64_t>(size) < cuts.windowBytes) {
    cuts.windowBytes = std::max<std::size_t>(static_cast<std::size_t>(size) + 1, 512);
    readBytes = std::min(readBytes, cuts.windowBytes);
    head.resize(readBytes);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
  }
  const CellListProducer produce = [&in, &head, readBytes](const CellListByteSink& write) {
    if (!head.empty()) write(head);
    std::string buf;
    while (in) {
      buf.resize(readBytes);
      in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
      const auto n = static_cast<std::size_t>(in.gcount());
      if (n > 0) write(std::string_view(buf.data(), n));
    }
  };
  readCells(&produce, nullptr, !in, options, target, cuts);
}

void readCellListInto(const CellListProducer& produce, const CellListOptions& options,
                      CsvImportTarget& target, const CellListCuts& sizes) {
  readCells(&produce, nullptr, false, options, target, sizes);
}

void readCellListInto(const CellListRoomProducer& produce, const CellListOptions& options,
                      CsvImportTarget& target, const CellListCuts& sizes) {
  readCells(nullptr, &produce, false, options, target, sizes);
}

namespace {

void readCells(const CellListProducer* bytes, const CellListRoomProducer* room,
               bool producerOnCaller, const CellListOptions& options, CsvImportTarget& target,
               const CellListCuts& sizes) {
  const std::size_t windowBytes = std::max<std::size_t>(sizes.windowBytes, 1);
  const std::size_t pieceBytes = std::max<std::size_t>(sizes.pieceBytes, 1);
  platform::TaskPool& pool = platform::TaskPool::shared();
  CsvRecordScanner scanner(',');
  struct Piece {
    std::unique_ptr<Run> run;
    platform::TaskHandle<void> task;
  };
  // Set once the first piece of the window being read has found the header line.
  std::atomic<bool> headerInWindow{false};
  bool headerLooked = false;                 // the window being read looks for the header line
  std::deque<Piece> reading;                 // the newest window's pieces, in order
  std::deque<std::unique_ptr<Run>> checked;  // read, in order, to be stored
  // Every task refers to its run and to the scanner: all end before either goes, whatever fails.
  struct Drain {
    std::deque<Piece>& pieces;
    ~Drain() {
      for (Piece& p : pieces) {
        try {
          p.task.wait();
        } catch (...) {
        }
      }
    }
  } drain{reading};
  // Rows stored in the background are all in, or their failure passed on, before this returns;
  // on a failure here they are waited for and the first failure is the one that counts.
  struct EndImport {
    CsvImportTarget& target;
    ~EndImport() {
      try {
        target.endImport();
      } catch (...) {
      }
    }
  } endImport{target};
  target.beginImport();
  // The next window is filled from `headroom` on while the pieces before it are read; the carry
  // then goes into the room in front of it (a carry too long for it is copied the long way).
  const std::size_t headroom = std::max<std::size_t>(windowBytes / 8, 64);
  ByteFeed feed(bytes, room, windowBytes, headroom, producerOnCaller);

  // Runs go round once stored: their arrays keep their room, which fresh ones would fault in
  // page by page for every piece.
  std::vector<std::unique_ptr<Run>> spareRuns;
  const auto freshRun = [&] {
    std::unique_ptr<Run> run = platform::takeSpare(spareRuns);
    if (run == nullptr) run = std::make_unique<Run>();
    return run;
  };
  bool headerSkipped = false;
  const auto store = [&] {
    for (std::unique_ptr<Run>& run : checked) {
      if (options.hasHeader && !headerSkipped && run->headerRecord >= 0) {
        headerSkipped = true;
        if (run->headerEntry >= 0) dropHeaderEntry(*run);
      }
      storeRun(*run, target, options);
      run->reset();
      spareRuns.push_back(std::move(run));
    }
    checked.clear();
  };

  std::vector<Buffer> windows;  // filled again once no run holds them
  const auto freshWindow = [&]() -> Buffer {
    for (const Buffer& held : windows)
      if (held.use_count() == 1) return held;
    windows.push_back(std::make_shared<std::string>());
    return windows.back();
  };

  // Windows taken from the feed go back to it once no run holds them.
  std::vector<Buffer> retired;
  const auto giveBackRetired = [&] {
    std::erase_if(retired, [&](Buffer& held) {
      if (held.use_count() != 1) return false;
      feed.giveBack(std::move(held));
      return true;
    });
  };

  std::string carry;  // the bytes from the last record end of the window before
  Buffer ahead;       // null when the input has ended
  bool aheadFetched = false;
  bool aheadAtEnd = false;
  // A buffer holding less than the feed's size is the last.
  const auto isLast = [&](const Buffer& chunk) {
    return chunk == nullptr || chunk->size() - headroom < windowBytes;
  };
  const auto fetchAhead = [&] {
    ahead = feed.next();
    aheadFetched = true;
    aheadAtEnd = isLast(ahead);
  };
  bool firstWindow = true;
  char lineEnd = '\n';
  while (true) {
    Buffer window;
    bool fromFeed = true;
    bool atEnd = false;
    std::size_t begin = headroom;
    if (aheadFetched) {
      aheadFetched = false;
      atEnd = aheadAtEnd;
      if (ahead == nullptr && carry.empty()) break;
      if (ahead != nullptr && carry.size() <= headroom) {
        window = std::move(ahead);
        begin = headroom - carry.size();
        std::memcpy(window->data() + begin, carry.data(), carry.size());
      } else {
        fromFeed = false;
        window = freshWindow();
        window->assign(carry);
        begin = 0;
        if (ahead != nullptr) {
          window->append(std::string_view(*ahead).substr(headroom));
          feed.giveBack(std::move(ahead));
        }
        ahead = nullptr;
      }
      carry.clear();
    } else {
      window = feed.next();
      if (window == nullptr) break;
      atEnd = isLast(window);
    }
    if (firstWindow) {
      firstWindow = false;
      // The line end is told from the head a file read tells it from; a line feed in it decides.
      while (!atEnd && window->size() - begin < kLineEndHead + 3 &&
             window->find('\n', begin) == std::string::npos) {
        Buffer chunk = feed.next();
        atEnd = isLast(chunk);
        if (chunk == nullptr) break;
        window->append(std::string_view(*chunk).substr(headroom));
        feed.giveBack(std::move(chunk));
      }
      if (std::string_view(*window).substr(begin).starts_with("\xEF\xBB\xBF")) begin += 3;
      const std::string_view head = std::string_view(*window).substr(begin, kLineEndHead);
      lineEnd = detectCsvLineEnd(head, ',', atEnd && head.size() == window->size() - begin);
      scanner.setLineEnd(lineEnd);
    }
    const std::string_view buf(*window);

    const std::size_t stop = atEnd ? buf.size() : carryStart(buf, begin, lineEnd);
    if (stop != std::string_view::npos) {
      std::vector<std::size_t> cuts{begin};
      while (cuts.back() + pieceBytes < stop) {
        const std::size_t cut = cutNear(buf.substr(0, stop), cuts.back() + pieceBytes, lineEnd);
        if (cut == std::string_view::npos) break;
        cuts.push_back(cut);
      }
      cuts.push_back(stop);
      // Every piece of the window before has been read by now: one that found the header line
      // spares this window the search.
      headerLooked =
          options.hasHeader && !headerSkipped &&
          std::none_of(checked.begin(), checked.end(),
                       [](const std::unique_ptr<Run>& r) { return r->headerRecord >= 0; });
      headerInWindow.store(false, std::memory_order_relaxed);
      for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        std::unique_ptr<Run> run = freshRun();
        run->window = window;
        run->begin = cuts[k];
        run->limit = cuts[k + 1];
        Run* r = run.get();
        const HeaderSearch header{headerLooked, k == 0, &headerInWindow};
        reading.push_back({std::move(run), pool.submit([r, &scanner, atEnd, header, &options] {
                             readRun(*r, scanner, atEnd, header, options);
                           })});
      }
    }
    // The window before is stored, and the next one filled, while this one is read.
    store();
    giveBackRetired();
    if (!atEnd) fetchAhead();

    // A piece is right when it starts where the one before it ended; otherwise its cut fell
    // inside a record, and it is read again from there.
    std::size_t expected = begin;
    while (!reading.empty()) {
      reading.front().task.wait();
      std::unique_ptr<Run> run = std::move(reading.front().run);
      reading.pop_front();
      if (run->begin != expected) {
        std::unique_ptr<Run> again = freshRun();
        again->window = window;
        again->begin = expected;
        again->limit = std::max(run->limit, expected);
        readRun(*again, scanner, atEnd, HeaderSearch{headerLooked, false, &headerInWindow},
                options);
        run->reset();
        spareRuns.push_back(std::move(run));
        run = std::move(again);
      }
      expected = run->end;
      checked.push_back(std::move(run));
    }
    if (atEnd) break;
    carry.assign(buf.substr(expected));
    if (fromFeed) retired.push_back(std::move(window));
  }
  store();
  target.endImport();
}

}  // namespace
}  // namespace tablarium
