#include "spreadsheet/services/search/search_engine.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <bitset>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/sync.h"
#include "platform/task_pool.h"
#include "platform/thread_scratch.h"
#include "platform/unicode.h"
#include "spreadsheet/core/number_format.h"
#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/core/text_replace.h"
#include "spreadsheet/services/indexing/manager/async_index_manager.h"
#include "spreadsheet/services/indexing/text_keys/text_chunk_index.h"
#include "spreadsheet/services/search/index_coverage.h"
#include "spreadsheet/services/search/match_text.h"
#include "spreadsheet/services/search/reads_beside.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

bool startsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(0, p.size()) == p;
}
bool endsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// `text` and `query` both folded, or both not.
bool matchRule(std::string_view text, std::string_view query, bool wholeCell) {
  if (wholeCell) return text == query;
  if (query.find('%') != std::string_view::npos) return matchesPattern(text, query);
  return !text.empty() && text.find(query) != std::string_view::npos;
}

std::string folded(std::string_view text, bool caseSensitive) {
  return caseSensitive ? std::string(text) : foldCase(text);
}

// The text a plain number shows: a whole one written straight from its digits into `digits`,
// any other into `spill`.
std::string_view plainNumberText(double x, char (&digits)[32], std::string& spill) {
  if (std::abs(x) < 1e15 && std::trunc(x) == x && !(x == 0.0 && std::signbit(x))) {
    const std::size_t length = autoTextOfDecimal(static_cast<std::int64_t>(x), 0, digits);
    if (length != 0) return std::string_view(digits, length);
  }
  spill.clear();
  appendAutoNumber(spill, x);
  return spill;
}

// Whether the value is a number that shows as CellValue(number) does: no options of its own.
bool showsPlainNumber(const CellValue& value) noexcept {
  return value.isNumber() && value.precision() == NumberPrecision::Auto && !value.isCurrency() &&
         value.decimalPlaces() < 0;
}

// Bytes that can occur in the display texts of a column holding numbers, dates, times, date-times
// or booleans only (both cases of each letter, so a folded text is covered too); false when any
// byte can (texts, errors, formulas, values with options of their own).
using ByteSet = std::bitset<256>;
bool displayBytes(const ColumnContents& c, ByteSet& out) {
  constexpr unsigned kPlain =
      1U << static_cast<unsigned>(CellType::Number) |
      1U << static_cast<unsigned>(CellType::Boolean) | 1U << static_cast<unsigned>(CellType::Date) |
      1U << static_cast<unsigned>(CellType::Time) | 1U << static_cast<unsigned>(CellType::DateTime);
  if (c.formulas || c.displayOptions || (c.types & ~kPlain) != 0) return false;
  // Made once: a search in blocks asks for every column of every block.
  static const auto bytesOf = [](std::string_view bytes) {
    ByteSet set;
    for (const char ch : bytes) set.set(static_cast<unsigned char>(ch));
    return set;
  };
  // "1e+20", "-inf", "nan"; dates "2024-01-31" (a year may be negative), times "08:05:00".
  static const ByteSet kNumber = bytesOf("0123456789.-+eEinfaINFA");
  static const ByteSet kDate = bytesOf("0123456789-");
  static const ByteSet kTime = bytesOf("0123456789:-");
  static const ByteSet kDateTime = bytesOf("0123456789-:Tt");
  static const ByteSet kBoolean = bytesOf("TRUEFALSEtruefalse");
  out.reset();
  if (c.has(CellType::Number)) out |= kNumber;
  if (c.has(CellType::Date)) out |= kDate;
  if (c.has(CellType::Time)) out |= kTime;
  if (c.has(CellType::DateTime)) out |= kDateTime;
  if (c.has(CellType::Boolean)) {
    out |= kBoolean;
    // folding a non-ASCII text is not byte for byte
    if ((c.booleanTextBytes[2] | c.booleanTextBytes[3]) != 0) return false;
    for (unsigned w = 0; w < 2; ++w) {
      for (std::uint64_t bits = c.booleanTextBytes[w]; bits != 0; bits &= bits - 1) {
        const unsigned b = w * 64 + static_cast<unsigned>(std::countr_zero(bits));
        out.set(b);
        if (b >= 'a' && b <= 'z') out.set(b - 32);
        if (b >= 'A' && b <= 'Z') out.set(b + 32);
      }
    }
  }
  return true;
}

// Whether a text made of `bytes` alone can match the (folded) query: every byte the match needs
// must be among them ('%' of a pattern needs none).
bool canMatch(std::string_view query, bool wholeCell, const ByteSet& bytes) {
  const bool pattern = !wholeCell && query.find('%') != std::string_view::npos;
  for (const char ch : query) {
    if (pattern && ch == '%') continue;
    if (!bytes.test(static_cast<unsigned char>(ch))) return false;
  }
  return true;
}

// The trigrams every cell that matches must hold once folded: those of the folded query, or of
// each piece of a pattern. A case-sensitive match of valid UTF-8 starts and ends on whole code
// points, and folding goes code point by code point, so the folded text holds the folded query
// too; for a query of broken UTF-8 that is not so, and nothing is narrowed.
SubstringFilter::Probe probeOf(const std::string& query, const std::string& q, bool caseSensitive,
                               bool wholeCell) {
  if (caseSensitive && !platform::utf8IsValid(query)) return {};
  const std::string f = caseSensitive ? foldCase(query) : q;
  std::vector<std::string_view> pieces;
  const std::string_view all(f);
  if (wholeCell || all.find('%') == std::string_view::npos) {
    pieces.push_back(all);
  } else {
    std::size_t from = 0;
    while (from <= all.size()) {
      std::size_t end = all.find('%', from);
      if (end == std::string_view::npos) end = all.size();
      pieces.push_back(all.substr(from, end - from));
      from = end + 1;
    }
  }
  return SubstringFilter::probe(pieces);
}

// What the display texts of a column's recent values matched, by the values' keys (see
// StoredCellRun): a column holds the same number or date many times over, and showing a value
// costs far more than a look-up. A small table with one entry a slot, the newer value winning;
// given up in a column of mostly distinct values, where it would only be filled.
class ShownMatches {
 public:
  static constexpr unsigned kMostBits = 14;  // 16,384 slots
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t generation = 0;  // the table's that put it; 0: empty
    std::uint8_t kind = 0;
    bool hit = false;
  };
  // The slots, kept by a thread from scan to scan: a table is emptied by a new generation, not
  // by clearing its slots.
  struct Slots {
    std::unique_ptr<Slot[]> slots;
    std::uint32_t generation = 0;
  };

  // Room for about `rows` values, at most 2^kMostBits, in `kept`.
  ShownMatches(std::uint64_t rows, Slots& kept) : kept_(kept) {
    while (bits_ < kMostBits && (std::uint64_t{1} << bits_) < rows) ++bits_;
  }
  std::optional<bool> find(std::uint8_t kind, std::uint64_t key) {
    if (kind == 0 || off_) return std::nullopt;
    if (++asked_ == kTrial) off_ = answered_ * 4 < kTrial;
    if (generation_ == 0 || off_) return std::nullopt;
    const Slot& s = kept_.slots[slotOf(kind, key)];
    if (s.generation != generation_ || s.kind != kind || s.key != key) return std::nullopt;
    ++answered_;
    return s.hit;
  }
  void put(std::uint8_t kind, std::uint64_t key, bool hit) {
    if (kind == 0 || off_) return;
    if (generation_ == 0) take();
    kept_.slots[slotOf(kind, key)] = Slot{key, generation_, kind, hit};
  }

 private:
  static constexpr std::uint64_t kTrial = 8192;
  void take() {
    if (kept_.slots == nullptr) {
      kept_.slots = std::make_unique<Slot[]>(std::size_t{1} << kMostBits);
    } else if (kept_.generation == ~std::uint32_t{0}) {
      std::fill_n(kept_.slots.get(), std::size_t{1} << kMostBits, Slot{});
      kept_.generation = 0;
    }
    generation_ = ++kept_.generation;
  }
  std::size_t slotOf(std::uint8_t kind, std::uint64_t key) const noexcept {
    const std::uint64_t h = (key ^ (std::uint64_t{kind} << 56)) * 0x9E3779B97F4A7C15ULL;
    return static_cast<std::size_t>(h >> (64 - bits_));
  }
  Slots& kept_;
  unsigned bits_ = 8;
  std::uint32_t generation_ = 0;  // 0 until the first value is put
  std::uint64_t asked_ = 0;
  std::uint64_t answered_ = 0;
  bool off_ = false;
};

// What a column scan works in, kept by each thread: a run of cells (about 20 KB, which a scan
// of a short range would otherwise allocate and zero for little reading) and the shown-match
// slots. A scan started while the thread's is in use has its own.
struct ScanScratch {
  StoredCellRun run;
  ShownMatches::Slots shown;
  bool busy = false;
};

class ScanScratchHold {
 public:
  ScanScratchHold() {
    ScanScratch& kept = platform::threadScratch<ScanScratch>();
    if (kept.busy) {
      own_ = std::make_unique<ScanScratch>();
      scratch_ = own_.get();
    } else {
      scratch_ = &kept;
    }
    scratch_->busy = true;
  }
  ~ScanScratchHold() { scratch_->busy = false; }
  ScanScratchHold(const ScanScratchHold&) = delete;
  ScanScratchHold& operator=(const ScanScratchHold&) = delete;
  ScanScratch& operator*() const { return *scratch_; }

 private:
  std::unique_ptr<ScanScratch> own_;
  ScanScratch* scratch_ = nullptr;
};

}  // namespace

bool matchesPattern(std::string_view text, std::string_view pattern) {
  const std::size_t n = pattern.size();
  const std::size_t f = pattern.find('%');
  if (f == std::string_view::npos) return text.find(pattern) != std::string_view::npos;
  const std::size_t l = pattern.rfind('%');
  if (f == n - 1) return startsWith(text, pattern.substr(0, n - 1));
  if (f == 0 && l == 0) return endsWith(text, pattern.substr(1));
  if (f == 0 && l == n - 1) {
    return text.find(pattern.substr(1, n - 2)) != std::string_view::npos;
  }
  if (f != 0 && l == f) {
    return text.size() >= n - 1 && startsWith(text, pattern.substr(0, f)) &&
           endsWith(text, pattern.substr(f + 1));
  }
  std::size_t from = 0;
  std::size_t pieceStart = 0;
  while (pieceStart <= n) {
    std::size_t pieceEnd = pattern.find('%', pieceStart);
    if (pieceEnd == std::string_view::npos) pieceEnd = n;
    const std::string_view piece = pattern.substr(pieceStart, pieceEnd - pieceStart);
    if (!piece.empty()) {
      const std::size_t at = text.find(piece, from);
      if (at == std::string_view::npos) return false;
      from = at + piece.size();
    }
    pieceStart = pieceEnd + 1;
  }
  return true;
}

std::uint64_t SearchEngine::dataRowOf(const CellRange& used) const {
  const std::uint64_t first = used.start.row.value();
  return sheet_->hasHeaderRow() ? std::max(first, sheet_->getFirstDataRow()) : first;
}

ColumnContents SearchEngine::contentsOf(std::uint64_t column, std::uint64_t firstRow,
                                        std::uint64_t lastRow) {
  forgetIfChanged();
  // A block of a search in blocks is judged by the whole pieces of rows around it, each learnt
  // once, so blocks of any size share them. Rows beyond the block can only add kinds of values,
  // which has more rows read, never fewer.
  // The pieces start at the first data row: header rows hold texts that would spoil them.
  const std::uint64_t origin = sheet_->hasHeaderRow() ? sheet_->getFirstDataRow() : 0;
  if (firstRow >= origin && lastRow - firstRow < kContentsPieceRows * kContentsPiecesJoined) {
    if (pieces_.size() >= kContentsEntries / kContentsPiecesJoined || piecesOrigin_ != origin)
      pieces_.clear();
    piecesOrigin_ = origin;
    ColumnContents joined;
    const auto join = [](ColumnContents& into, const ColumnContents& c) {
      into.types |= c.types;
      into.formulas = into.formulas || c.formulas;
      into.displayOptions = into.displayOptions || c.displayOptions;
      into.integerPrecision = into.integerPrecision || c.integerPrecision;
      for (std::size_t k = 0; k < std::size(into.booleanTextBytes); ++k)
        into.booleanTextBytes[k] |= c.booleanTextBytes[k];
    };
    const std::uint64_t lastPiece = (lastRow - origin) / kContentsPieceRows;
    for (std::uint64_t p = (firstRow - origin) / kContentsPieceRows; p <= lastPiece;) {
      const std::uint64_t group = p / kContentsPiecesJoined;
      PieceGroup& pieces = pieces_[std::pair(column, group)];
      const std::uint64_t groupStart = group * kContentsPiecesJoined;
      const std::uint64_t groupEnd = std::min(lastPiece, groupStart + (kContentsPiecesJoined - 1));
      if (pieces.joins != nullptr) {
        const auto first = static_cast<std::size_t>(p - groupStart);
        const auto last = static_cast<std::size_t>(groupEnd - groupStart);
        if (first == 0 || last == kContentsPiecesJoined - 1) {
          join(joined, first == 0 ? pieces.joins->upTo[last] : pieces.joins->from[first]);
          p = groupEnd + 1;
          continue;
        }
      }
      for (; p <= groupEnd; ++p) {
        const auto i = static_cast<std::size_t>(p % kContentsPiecesJoined);
        ColumnContents& c = pieces.contents[i];
        if ((pieces.known >> i & 1U) == 0) {
          const std::uint64_t from = origin + p * kContentsPieceRows;
          c = sheet_->storedCells().columnContents(column, from, from + (kContentsPieceRows - 1));
          pieces.known |= std::uint64_t{1} << i;
        }
        join(joined, c);
      }
      if (pieces.joins == nullptr && pieces.known == ~std::uint64_t{0}) {
        auto joins = std::make_unique<PieceGroup::Joins>();
        ColumnContents up;
        ColumnContents down;
        for (std::size_t i = 0; i < kContentsPiecesJoined; ++i) {
          join(up, pieces.contents[i]);
          joins->upTo[i] = up;
          const std::size_t j = kContentsPiecesJoined - 1 - i;
          join(down, pieces.contents[j]);
          joins->from[j] = down;
        }
        pieces.joins = std::move(joins);
      }
    }
    return joined;
  }
  const auto key = std::tuple(column, firstRow, lastRow);
  const auto cached = contents_.find(key);
  if (cached != contents_.end()) return cached->second;
  if (contents_.size() >= kContentsEntries) contents_.clear();
  return contents_[key] = sheet_->storedCells().columnContents(column, firstRow, lastRow);
}

void SearchEngine::forgetIfChanged() {
  if (contentsRevision_ == sheet_->revision()) return;
  contents_.clear();
  pieces_.clear();
  indexRows_.clear();
  equalRows_.clear();
  contentsRevision_ = sheet_->revision();
}

const std::vector<std::uint64_t>& SearchEngine::indexRowsOf(std::uint64_t column,
                                                            const std::string& query) {
  forgetIfChanged();
  if (indexRowsQuery_ != query) {
    indexRows_.clear();
    indexRowsQuery_ = query;
  }
  const auto cached = indexRows_.find(column);
  if (cached != indexRows_.end()) return cached->second;
  std::vector<std::uint64_t> rows;
  for (const std::uint64_t r : index_->searchPattern(column, query))
    rows.push_back(sheetRowOfIndexRow(*sheet_, r));
  std::sort(rows.begin(), rows.end());
  return indexRows_[column] = std::move(rows);
}

const SearchEngine::EqualRows* SearchEngine::equalRowsOf(std::uint64_t column,
                                                         const std::string& query,
                                                         std::uint64_t firstRow,
                                                         std::uint64_t lastRow) {
  forgetIfChanged();
  if (equalRowsQuery_ != query) {
    equalRows_.clear();
    equalRowsQuery_ = query;
  }
  auto cached = equalRows_.find(column);
  if (cached == equalRows_.end()) {
    std::optional<EqualRows> rows;
    AsyncIndexManager* background = index_->backgroundManager();
    // Index rows count from the first data row only when the index was built from the data rows
    // alone (a load's own build starts at row 0): the pre-filter built beside it tells.
    std::shared_ptr<const SubstringFilter> built;
    try {
      built = currentSubstringFilter(*sheet_, *index_, column);
    } catch (const std::exception&) {
      built = nullptr;
    }
    if (background != nullptr && built != nullptr && built->rowCount() == lastRow - firstRow + 1 &&
        indexAnswers(column, firstRow, lastRow)) {
      bool exact = false;
      if (auto found = background->textEqualCandidates(column, query, exact)) {
        for (std::uint64_t& r : *found) r = sheetRowOfIndexRow(*sheet_, r);
        rows = EqualRows{std::move(*found), exact};
      }
    }
    cached = equalRows_.emplace(column, std::move(rows)).first;
  }
  return cached->second ? &*cached->second : nullptr;
}

void SearchEngine::scanRowsInto(std::uint64_t column, const EqualRows& equal,
                                std::uint64_t firstRow, std::uint64_t lastRow, const std::string& q,
                                bool caseSensitive, std::vector<CellAddress>& hits) const {
  const std::vector<std::uint64_t>& rows = equal.rows;
  // The index saw every text as it is now and compared the folded texts: nothing to read.
  if (equal.exact && !caseSensitive) {
    for (auto it = std::lower_bound(rows.begin(), rows.end(), firstRow);
         it != rows.end() && *it <= lastRow; ++it) {
      if (isRowSearchable(*it)) hits.emplace_back(*it, column);
    }
    return;
  }
  std::vector<std::uint64_t> kept;
  for (auto it = std::lower_bound(rows.begin(), rows.end(), firstRow);
       it != rows.end() && *it <= lastRow; ++it) {
    if (isRowSearchable(*it)) kept.push_back(*it);
  }
  if (kept.empty()) return;
  const RowsLeftOut none;
  // Many candidates: one pass over the rows they span; few: each read alone.
  if (kept.size() * 64 >= kept.back() - kept.front() + 1) {
    RowCursor only{kept.data(), kept.data() + kept.size()};
    scanColumnInto(column, kept.front(), kept.back(), q, caseSensitive, true, none, hits, &only);
    return;
  }
  for (const std::uint64_t row : kept)
    scanColumnInto(column, row, row, q, caseSensitive, true, none, hits);
}

bool SearchEngine::indexAnswers(std::uint64_t column, std::uint64_t firstRow,
                                std::uint64_t lastRow) {
  return textIndexIsCurrent(*sheet_, *index_, column) &&
         holdsTextOnly(contentsOf(column, firstRow, lastRow));
}

void SearchEngine::scanColumnInto(std::uint64_t column, std::uint64_t firstRow,
                                  std::uint64_t lastRow, const std::string& q, bool caseSensitive,
                                  bool wholeCell, const RowsLeftOut& leftOut,
                                  std::vector<CellAddress>& hits, RowCursor* only) const {
  if (firstRow > lastRow) return;
  // The match rule of matchRule, with a plain loop for the short texts of cells.
  const ShownTextMatch match(q, caseSensitive, wholeCell);
  std::string display;
  std::string folded;
  CellValue evaluated;
  const auto shows = [&](std::string_view text) { return match.matches(text, folded); };
  const auto showsValue = [&](const CellValue& value) {
    display.clear();
    value.appendDisplayText(display);
    return shows(display);
  };
  const ScanScratchHold scratch;
  // A value met again in the column shows the same text: its answer is looked up, not worked out.
  ShownMatches seen(lastRow - firstRow + 1, (*scratch).shown);
  SparseStorage::ColumnCursor cursor =
      sheet_->storedCells().columnCursor(column, firstRow, lastRow);
  StoredCellRun* const run = &(*scratch).run;
  while (cursor.next(*run)) {
    for (std::size_t k = 0; k < run->size; ++k) {
      const std::uint32_t row = run->rows[k];
      if (leftOut.has(row)) continue;
      if (only != nullptr && !only->takes(row)) continue;
      bool hit = false;
      if (run->formulaIds[k] != 0) {
        evaluated = sheet_->getCellValue(CellAddress(row, column));
        if (evaluated.isEmpty()) continue;
        hit = showsValue(evaluated);
      } else if (run->forms[k] == StoredCellRun::Form::Text) {
        hit = shows(run->texts[k]);
      } else {
        const bool isNumber = run->forms[k] == StoredCellRun::Form::Number;
        if (!isNumber && run->values[k].isEmpty()) continue;
        const std::uint8_t kind = run->keyKinds[k];
        // Worked out for a whole number faster than looked up, a number the store keeps with
        // the file's text ("01234") too when it shows as a plain number.
        std::optional<bool> held;
        if (isNumber) {
          held = match.matchesNumber(run->numbers[k]);
        } else if (showsPlainNumber(run->values[k])) {
          held = match.matchesNumber(run->values[k].asNumber());
        }
        if (held) {
          hit = *held;
        } else if (const std::optional<bool> known = seen.find(kind, run->keys[k])) {
          hit = *known;
        } else {
          if (isNumber) {
            // A plain number shows as CellValue(number) does, without making the value.
            char digits[32];
            hit = shows(plainNumberText(run->numbers[k], digits, display));
          } else {
            hit = showsValue(run->values[k]);
          }
          seen.put(kind, run->keys[k], hit);
        }
      }
      if (hit) hits.push_back(CellAddress(row, column));
    }
  }
}

void SearchEngine::candidatesFromIndexes(const std::vector<std::uint64_t>& columns,
                                         const std::vector<ColumnContents>& contents,
                                         std::uint64_t firstRow, std::uint64_t lastRow,
                                         const ShownTextMatch& match,
                                         std::vector<IndexedColumn>& out) {
  out.assign(columns.size(), IndexedColumn{});
  AsyncIndexManager* background = index_ != nullptr ? index_->backgroundManager() : nullptr;
  if (background == nullptr || sheet_->isColumnOrderModified() || firstRow > lastRow) return;
  // The index holds the cells of its own type alone: the column must hold no other.
  std::vector<std::int32_t> wanted(columns.size(), kIndexTypeNone);
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const ColumnContents& c = contents[k];
    if (c.formulas) continue;
    if (holdsTextOnly(c)) {
      wanted[k] = kIndexTypeText;
      continue;
    }
    if (c.displayOptions || c.integerPrecision) continue;
    const unsigned types = c.types & ~(1U << static_cast<unsigned>(CellType::Empty));
    const auto only = [&](CellType t) { return types == 1U << static_cast<unsigned>(t); };
    if (only(CellType::Number)) {
      wanted[k] = kIndexTypeNumber;
      continue;
    }
    wanted[k] = only(CellType::Date)       ? kIndexTypeDate
                : only(CellType::Time)     ? kIndexTypeTime
                : only(CellType::DateTime) ? kIndexTypeDateTime
                                           : kIndexTypeNone;
  }
  const auto current = [&](const IndexManager& live, std::size_t k) {
    return wanted[k] != kIndexTypeNone && !background->isColumnRebuilding(columns[k]) &&
           !live.isDirty(columns[k]) &&
           live.columnType(columns[k]) == std::optional<std::int32_t>(wanted[k]);
  };
  // A date of no calendar day counts as the day it runs into: the index cannot tell it apart, so
  // the dates of a column whose index is current are looked at (once per revision of the column).
  const auto calendar = [&](std::size_t k) {
    return wanted[k] == kIndexTypeDate || wanted[k] == kIndexTypeTime ||
           wanted[k] == kIndexTypeDateTime;
  };
  std::vector<char> calendarAsked(columns.size(), 0);
  try {
    background->withIndexes([&](const IndexManager& live) {
      for (std::size_t k = 0; k < columns.size(); ++k)
        calendarAsked[k] = calendar(k) && current(live, k) ? 1 : 0;
    });
  } catch (const std::exception&) {
    return;
  }
  for (std::size_t k = 0; k < columns.size(); ++k) {
    if (calendar(k) &&
        (calendarAsked[k] == 0 || !calendarPartsOnly(columns[k], firstRow, lastRow))) {
      wanted[k] = kIndexTypeNone;
    }
  }
  // Chunk lists' texts hold the data rows as they were built: a row each from the first one.
  const CellRange used = sheet_->getUsedRange();
  const std::uint64_t dataRow = dataRowOf(used);
  const std::uint64_t dataRows =
      used.end.row.value() >= dataRow ? used.end.row.value() - dataRow + 1 : 0;
  try {
    // Edits mark their column's index whether or not indexing is automatic; one being rebuilt or
    // waiting for a rebuild is not asked. The indexes stay as they are while the lock is held.
    background->withIndexes([&](const IndexManager& live) {
      for (std::size_t k = 0; k < columns.size(); ++k) {
        const std::uint64_t column = columns[k];
        if (!current(live, k)) continue;
        if (wanted[k] == kIndexTypeText) {
          const auto it = live.chunkLists().find(column);
          if (it == live.chunkLists().end() || it->second.empty()) continue;
          const MTreeIndex& first = it->second.front();
          if (first.startRow() == 0 && first.texts() != nullptr &&
              first.texts()->size() == dataRows) {
            out[k].texts = first.texts();
          }
          continue;
        }
        const auto it = live.rangeIndexes().find(column);
        if (it != live.rangeIndexes().end() && it->second.columnType() == wanted[k]) {
          out[k].range = &it->second;
        }
      }
      indexCandidates(out, sheetRowOfIndexRow(*sheet_, 0), firstRow, lastRow, match);
    });
  } catch (const std::exception&) {
    // An index that fails to answer is no reason to fail the search: the columns are read.
    for (IndexedColumn& o : out) o.answered = false;
  }
}

bool SearchEngine::shownNowMatches(std::uint32_t row, SparseStorage::ColumnPeek& cells,
                                   const ShownTextMatch& match, StoredValueView& now,
                                   std::string& shown, std::string& scratch) {
  cells.peekValue(row, now);
  switch (now.type) {
    case CellType::Empty:
      return false;
    case CellType::Text:
      return match.matches(now.text, scratch);
    case CellType::Number: {
      if (const std::optional<bool> held = match.matchesNumber(now.number)) return *held;
      char digits[32];
      return match.matches(plainNumberText(now.number, digits, shown), scratch);
    }
    default:
      if (const std::optional<bool> held = match.matchesCalendar(now.other)) return *held;
      shown.clear();
      now.other.appendDisplayText(shown);
      return match.matches(shown, scratch);
  }
}

bool SearchEngine::calendarPartsOnly(std::uint64_t column, std::uint64_t firstRow,
                                     std::uint64_t lastRow) {
  const std::uint64_t revision = sheet_->columnRevision(column);
  const auto known = calendarChecks_.find(column);
  if (known != calendarChecks_.end() && known->second.revision == revision &&
      known->second.firstRow <= firstRow && known->second.lastRow >= lastRow) {
    return known->second.calendarOnly;
  }
  std::atomic<bool> calendarOnly{true};
  const std::uint64_t pieces = (lastRow - firstRow) / kRowsReadSideBySide + 1;
  platform::TaskPool::shared().parallelFor(0, pieces, 1, [&](std::size_t lo, std::size_t hi) {
    const auto run = std::make_unique<StoredCellRun>();
    for (std::size_t piece = lo; piece < hi && calendarOnly.load(std::memory_order_relaxed);
         ++piece) {
      const std::uint64_t from = firstRow + piece * kRowsReadSideBySide;
      const std::uint64_t to = std::min(lastRow, from + (kRowsReadSideBySide - 1));
      SparseStorage::ColumnCursor cursor = sheet_->storedCells().columnCursor(column, from, to);
      while (cursor.next(*run)) {
        for (std::size_t k = 0; k < run->size; ++k) {
          if (run->forms[k] == StoredCellRun::Form::Value &&
              !partsAreCalendarTime(run->values[k])) {
            calendarOnly.store(false, std::memory_order_relaxed);
            return;
          }
        }
      }
    }
  });
  calendarChecks_[column] = CalendarCheck{revision, firstRow, lastRow, calendarOnly.load()};
  return calendarOnly.load();
}

bool SearchEngine::scanNarrowedInto(std::uint64_t column, std::uint64_t dataRow,
                                    std::uint64_t lastRow, const ColumnContents& contents,
                                    const SubstringFilter::Probe& probe, const std::string& q,
                                    bool caseSensitive, bool wholeCell, const RowsLeftOut& leftOut,
                                    std::vector<CellAddress>& hits) {
  if (dataRow > lastRow) return false;
  if (contents.formulas) return false;
  std::shared_ptr<const SubstringFilter> filter;
  try {
    filter = currentSubstringFilter(*sheet_, *index_, column);
  } catch (const std::exception&) {
    return false;
  }
  if (filter == nullptr) return false;
  // The filter holds the trigrams of texts alone: blocks holding other values are read only when
  // those values can show the query.
  ColumnContents others = contents;
  others.types &= ~(1U << static_cast<unsigned>(CellType::Text));
  ByteSet bytes;
  const bool othersMayShow = !displayBytes(others, bytes) || canMatch(q, wholeCell, bytes);
  ++stats_.preFilteredColumns;
  // Index row 0 is the first data row; rows past the filter's end are read whole. Only the
  // filter's blocks that overlap the rows are asked: a search in blocks of rows asks again for
  // each.
  const std::uint64_t base = sheetRowOfIndexRow(*sheet_, 0);
  const std::uint64_t filterRows = filter->rowCount();
  if (filterRows > 0 && lastRow >= base) {
    constexpr std::uint64_t kRows = SubstringFilter::kBlockRows;
    const std::uint64_t lastBlock = (std::min(lastRow - base, filterRows - 1)) / kRows;
    std::uint64_t block = (dataRow > base ? dataRow - base : 0) / kRows;
    while (block <= lastBlock) {
      if (!filter->blockMayHold(block, probe, othersMayShow)) {
        ++block;
        continue;
      }
      const std::uint64_t first = block;
      while (block <= lastBlock && filter->blockMayHold(block, probe, othersMayShow)) ++block;
      const std::uint64_t from = std::max(base + first * kRows, dataRow);
      const std::uint64_t to = std::min(base + std::min(block * kRows, filterRows) - 1, lastRow);
      if (from <= to) {
        scanColumnInto(column, from, to, q, caseSensitive, wholeCell, leftOut, hits);
        stats_.preFilteredRowsRead += to - from + 1;
      }
    }
  }
  const std::uint64_t tail = std::max(base + filter->rowCount(), dataRow);
  if (tail <= lastRow) {
    scanColumnInto(column, tail, lastRow, q, caseSensitive, wholeCell, leftOut, hits);
    stats_.preFilteredRowsRead += lastRow - tail + 1;
  }
  return true;
}

std::vector<CellAddress> SearchEngine::find(const std::string& query, bool caseSensitive,
                                            bool wholeCell) {
  bool indexed = false;
  return findInRows(query, caseSensitive, wholeCell, 0, ~std::uint64_t{0}, indexed);
}

std::uint64_t SearchEngine::lastRow() const {
  return sheet_->getUsedRange().end.row.value();
}

std::vector<CellAddress> SearchEngine::findInRows(const std::string& query, bool caseSensitive,
                                                  bool wholeCell, std::uint64_t fromRow,
                                                  std::uint64_t toRow, bool& indexed,
                                                  ReadUntil* until) {
  return findWithin(query, caseSensitive, wholeCell, fromRow, toRow, 0, ~std::uint64_t{0}, indexed,
                    until);
}

std::vector<CellAddress> SearchEngine::findInColumn(const std::string& query, bool caseSensitive,
                                                    bool wholeCell, std::uint64_t column,
                                                    std::uint64_t fromRow, std::uint64_t toRow,
                                                    bool& indexed, ReadUntil* until) {
  return findWithin(query, caseSensitive, wholeCell, fromRow, toRow, column, column, indexed,
                    until);
}

std::uint64_t SearchEngine::scanShortColumnsInto(
    const std::vector<std::uint64_t>& columns, std::uint64_t firstRow, std::uint64_t lastRow,
    const std::string& q, bool caseSensitive, bool wholeCell, const RowsLeftOut& leftOut,
    std::optional<std::chrono::steady_clock::time_point> deadline, PieceCrew* crew,
    std::vector<CellAddress>& hits) const {
  const std::size_t width = columns.size();
  const std::uint64_t rows = lastRow - firstRow + 1;
  const std::uint64_t pieces = (rows - 1) / kShortPieceRows + 1;
  const std::size_t tasks = static_cast<std::size_t>(pieces) * width;
  platform::TaskPool& pool = platform::TaskPool::shared();
  if (tasks < 2 || rows * width < kCellsReadSideBySide || pool.threadCount() < 2) {
    for (const std::uint64_t column : columns)
      scanColumnInto(column, firstRow, lastRow, q, caseSensitive, wholeCell, leftOut, hits);
    return lastRow;
  }
  // Pieces are taken in row order, a piece of every column at a time. With more than two cores,
  // one is left to the threads that read and edit the sheet beside the find.
  std::vector<std::vector<CellAddress>> found(tasks);
  const std::size_t helpers = pool.threadCount() > 2 ? pool.threadCount() - 2 : 1;
  const std::size_t read = readPiecesBeside(
      pool, tasks, width, helpers, deadline,
      [&](std::size_t t) {
        const std::uint64_t from = firstRow + t / width * kShortPieceRows;
        const std::uint64_t to = std::min(lastRow, from + (kShortPieceRows - 1));
        scanColumnInto(columns[t % width], from, to, q, caseSensitive, wholeCell, leftOut,
                       found[t]);
      },
      crew);
  std::size_t count = 0;
  for (std::size_t t = 0; t < read; ++t) count += found[t].size();
  hits.reserve(hits.size() + count);
  for (std::size_t t = 0; t < read; ++t) hits.insert(hits.end(), found[t].begin(), found[t].end());
  return std::min(lastRow, firstRow + read / width * kShortPieceRows - 1);
}

std::vector<CellAddress> SearchEngine::findWithin(const std::string& query, bool caseSensitive,
                                                  bool wholeCell, std::uint64_t fromRow,
                                                  std::uint64_t toRow, std::uint64_t fromColumn,
                                                  std::uint64_t toColumn, bool& indexed,
                                                  ReadUntil* until) {
  std::lock_guard<std::mutex> hold(callMutex_);
  indexed = false;
  if (until != nullptr) {
    until->lastRowRead.reset();
    until->inPieces = false;
  }
  stats_ = FindStats{};
  const CellRange used = sheet_->getUsedRange();
  // Each column is judged on its own, so the hits within the columns are those of the whole walk.
  const std::uint64_t firstColumn = std::max(used.start.col.value(), fromColumn);
  const std::uint64_t lastColumn = std::min(used.end.col.value(), toColumn);
  const std::uint64_t firstRow = std::max(used.start.row.value(), fromRow);
  const std::uint64_t lastRow = std::min(used.end.row.value(), toRow);
  std::vector<CellAddress> hits;
  if (firstRow > lastRow || firstColumn > lastColumn) return hits;
  // Header rows are always read; what a column holds is judged over its data rows.
  const std::uint64_t dataRow = std::max(dataRowOf(used), firstRow);
  const std::uint64_t allDataRow = dataRowOf(used);
  const std::uint64_t allLastRow = used.end.row.value();
  const std::string q = folded(query, caseSensitive);
  // Data rows holding no text, whose display texts cannot match, are left out: the result is the
  // scan's without reading them.
  std::vector<char> plan(lastColumn + 1, kScan);
  // What each column holds in the data rows, learnt once for the call.
  std::vector<ColumnContents> contents(dataRow <= lastRow ? lastColumn - firstColumn + 1 : 0);
  const auto contentsAt = [&](std::uint64_t column) -> const ColumnContents& {
    return contents[column - firstColumn];
  };
  ByteSet bytes;
  if (dataRow <= lastRow) {
    for (std::uint64_t column = firstColumn; column <= lastColumn; ++column) {
      contents[column - firstColumn] = contentsOf(column, dataRow, lastRow);
      if (displayBytes(contentsAt(column), bytes) && !canMatch(q, wholeCell, bytes)) {
        plan[column] = kSkip;
      }
    }
  }
  // The text index's keys narrow a prefix; for a substring it answers with every text of the
  // column, which costs more than reading the column.
  const bool useIndex = index_ != nullptr && !wholeCell && query.size() > 1 &&
                        query.back() == '%' && query.find('%') == query.size() - 1;
  if (useIndex && dataRow <= lastRow) {
    try {
      // Each column is asked whether its index is current: a column queued for a background
      // build says it is being rebuilt, an edited one that it waits for a rebuild.
      std::vector<CellAddress> found;
      for (std::uint64_t column = firstColumn; column <= lastColumn; ++column) {
        if (plan[column] != kScan || !indexAnswers(column, allDataRow, allLastRow)) continue;
        const std::vector<std::uint64_t>& rows = indexRowsOf(column, query);
        for (auto it = std::lower_bound(rows.begin(), rows.end(), dataRow);
             it != rows.end() && *it <= lastRow; ++it) {
          const CellAddress address(*it, column);
          const CellValue value = sheet_->getCellValue(address);
          if (value.isEmpty()) continue;
          if (matchRule(folded(value.toString(), caseSensitive), q, false)) {
            found.push_back(address);
          }
        }
        plan[column] = kIndexed;
      }
      hits = std::move(found);
      indexed = std::find(plan.begin(), plan.end(), kIndexed) != plan.end();
    } catch (const std::exception&) {
      // An index that fails to answer is no reason to fail the search: scan instead.
      hits.clear();
      for (char& p : plan) p = p == kIndexed ? kScan : p;
    }
  }
  // Columns the index did not answer are read; a column's substring pre-filter, when current,
  // leaves out the blocks that cannot hold a match.
  const SubstringFilter::Probe narrow =
      index_ != nullptr ? probeOf(query, q, caseSensitive, wholeCell) : SubstringFilter::Probe{};
  // The filter is asked once a row, not once a cell, and only when rows are read.
  RowsLeftOut leftOut;
  bool leftOutKnown = includeHidden_ || filter_ == nullptr || !filter_->hidesAnyRow();
  const auto rowsLeftOut = [&]() -> const RowsLeftOut& {
    if (!leftOutKnown) {
      leftOut.first = firstRow;
      leftOut.rows.resize(lastRow - firstRow + 1);
      for (std::uint64_t row = firstRow; row <= lastRow; ++row)
        leftOut.rows[row - firstRow] = filter_->isRowVisible(row) ? 0 : 1;
      leftOutKnown = true;
    }
    return leftOut;
  };
  std::vector<std::uint64_t> sideBySide;
  for (std::uint64_t column = firstColumn; column <= lastColumn; ++column) {
    if (dataRow > firstRow) {
      scanColumnInto(column, firstRow, std::min(dataRow - 1, lastRow), q, caseSensitive, wholeCell,
                     rowsLeftOut(), hits);
    }
    if (plan[column] != kScan || dataRow > lastRow) continue;
    // A whole-cell query reads only the cells the column's text index names: the same hits as
    // reading the column.
    if (wholeCell && !query.empty() && index_ != nullptr) {
      if (const auto* rows = equalRowsOf(column, query, allDataRow, allLastRow)) {
        scanRowsInto(column, *rows, dataRow, lastRow, q, caseSensitive, hits);
        continue;
      }
    }
    if (!narrow.empty() && scanNarrowedInto(column, dataRow, lastRow, contentsAt(column), narrow, q,
                                            caseSensitive, wholeCell, rowsLeftOut(), hits)) {
      continue;
    }
    // Columns without formulas may be read side by side below: reading only reads the store.
    if (!contentsAt(column).formulas) {
      sideBySide.push_back(column);
      continue;
    }
    scanColumnInto(column, dataRow, lastRow, q, caseSensitive, wholeCell, rowsLeftOut(), hits);
  }
  // Short columns (a block of a find in blocks) are read in short pieces side by side, which
  // can end at a row once the caller's time is up: the hits of later rows are left out.
  if (lastRow - dataRow < kRowsReadSideBySide) {
    if (!sideBySide.empty()) {
      std::optional<std::chrono::steady_clock::time_point> deadline;
      PieceCrew* crew = nullptr;
      if (until != nullptr) {
        deadline = until->deadline;
        crew = until->crew;
        until->inPieces = true;
      }
      const std::uint64_t read =
          scanShortColumnsInto(sideBySide, dataRow, lastRow, q, caseSensitive, wholeCell,
                               rowsLeftOut(), deadline, crew, hits);
      if (read < lastRow && until != nullptr) {
        until->lastRowRead = read;
        std::erase_if(hits, [read](const CellAddress& a) { return a.row.value() > read; });
      }
    }
    sideBySide.clear();
  }
  if (sideBySide.empty()) {
    std::sort(hits.begin(), hits.end(), indexed ? columnMajor : rowMajor);
    return hits;
  }
  // Long columns are read in pieces of rows on the pool; a piece's hits are sorted alone, and
  // the pieces, in row order, follow one another.
  const RowsLeftOut& left = rowsLeftOut();
  const std::uint64_t pieces = (lastRow - dataRow) / kRowsReadSideBySide + 1;
  const std::size_t columns = sideBySide.size();
  // Columns of one kind of number, date, time or date-time with a current range index, and
  // columns of texts whose current chunk lists keep each distinct text once, are answered from
  // them instead: each distinct value is matched once, and every row they give is confirmed on
  // what its cell holds now.
  const ShownTextMatch match(q, caseSensitive, wholeCell);
  std::vector<IndexedColumn> fromIndex;
  std::vector<char> answered(columns, 0);
  if (index_ != nullptr) {
    std::vector<ColumnContents> held;
    held.reserve(columns);
    for (const std::uint64_t column : sideBySide) held.push_back(contentsAt(column));
    candidatesFromIndexes(sideBySide, held, dataRow, lastRow, match, fromIndex);
    for (std::size_t k = 0; k < columns; ++k) {
      if (!fromIndex[k].answered) continue;
      answered[k] = 1;
      ++(fromIndex[k].range != nullptr ? stats_.numberIndexColumns : stats_.distinctTextColumns);
    }
  }
  std::vector<std::vector<CellAddress>> found(pieces * columns);
  platform::TaskPool::shared().parallelFor(0, found.size(), 1, [&](std::size_t lo, std::size_t hi) {
    std::string shown;
    std::string scratch;
    StoredValueView now;
    std::vector<std::uint32_t> candidates;
    for (std::size_t task = lo; task < hi; ++task) {
      const std::uint64_t from = dataRow + task / columns * kRowsReadSideBySide;
      const std::uint64_t to = std::min(lastRow, from + (kRowsReadSideBySide - 1));
      const std::size_t k = task % columns;
      if (answered[k] == 0) {
        scanColumnInto(sideBySide[k], from, to, q, caseSensitive, wholeCell, left, found[task]);
        continue;
      }
      // Pieces start on a whole word of the bits.
      const std::vector<std::uint64_t>& bits = fromIndex[k].bits;
      const std::uint64_t column = sideBySide[k];
      const StoredCellReader reader = sheet_->storedCells();
      SparseStorage::ColumnPeek cells = reader.columnPeek(reader.storedColumnOf(column));
      candidates.clear();
      for (std::uint64_t w = (from - dataRow) / 64; w <= (to - dataRow) / 64; ++w) {
        for (std::uint64_t word = bits[static_cast<std::size_t>(w)]; word != 0; word &= word - 1) {
          const std::uint64_t row =
              dataRow + w * 64 + static_cast<std::uint64_t>(std::countr_zero(word));
          if (!left.has(row)) candidates.push_back(static_cast<std::uint32_t>(row));
        }
      }
      // Each candidate's slot is a cache miss: those a few ahead are asked for first, the slot,
      // then a long text it names.
      constexpr std::size_t kAhead = 8;
      const bool texts = fromIndex[k].range == nullptr;
      const std::size_t n = candidates.size();
      for (std::size_t i = 0; i < n; ++i) {
        if (i + 2 * kAhead < n) cells.prefetchSlot(candidates[i + 2 * kAhead]);
        if (texts && i + kAhead < n) cells.prefetchText(candidates[i + kAhead]);
        if (shownNowMatches(candidates[i], cells, match, now, shown, scratch))
          found[task].emplace_back(candidates[i], column);
      }
    }
  });
  std::vector<std::size_t> at(pieces + 1, 0);
  for (std::uint64_t p = 0; p < pieces; ++p) {
    at[p + 1] = at[p];
    for (std::size_t k = 0; k < columns; ++k) at[p + 1] += found[p * columns + k].size();
  }
  std::vector<CellAddress> read(at[pieces]);
  static_assert(kRowsReadSideBySide <= 65536, "a row within a piece in two bytes");
  platform::TaskPool::shared().parallelFor(0, pieces, 1, [&](std::size_t lo, std::size_t hi) {
    std::vector<CellAddress> lowFirst;
    for (std::size_t p = lo; p < hi; ++p) {
      auto out = read.begin() + static_cast<std::ptrdiff_t>(at[p]);
      if (indexed || columns == 1) {
        for (std::size_t k = 0; k < columns; ++k) {
          std::vector<CellAddress>& f = found[p * columns + k];
          out = std::copy(f.begin(), f.end(), out);
          std::vector<CellAddress>().swap(f);
        }
        continue;
      }
      // Row-major: each column's hits are in row order already and the columns ascend, so a
      // stable sort by the row within the piece, a byte at a time, keeps a row's columns in order.
      const std::uint64_t first = dataRow + p * kRowsReadSideBySide;
      const auto byteOf = [first](const CellAddress& a, unsigned shift) {
        return static_cast<std::size_t>((a.row.value() - first) >> shift & 0xFF);
      };
      std::array<std::size_t, 257> start{};
      for (std::size_t k = 0; k < columns; ++k) {
        for (const CellAddress& a : found[p * columns + k]) ++start[byteOf(a, 0) + 1];
      }
      for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
      lowFirst.resize(at[p + 1] - at[p]);
      for (std::size_t k = 0; k < columns; ++k) {
        std::vector<CellAddress>& f = found[p * columns + k];
        for (const CellAddress& a : f) lowFirst[start[byteOf(a, 0)]++] = a;
        std::vector<CellAddress>().swap(f);
      }
      start.fill(0);
      for (const CellAddress& a : lowFirst) ++start[byteOf(a, 8) + 1];
      for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
      for (const CellAddress& a : lowFirst)
        out[static_cast<std::ptrdiff_t>(start[byteOf(a, 8)]++)] = a;
    }
  });
  if (indexed) {
    hits.insert(hits.end(), read.begin(), read.end());
    std::sort(hits.begin(), hits.end(), columnMajor);
    return hits;
  }
  if (hits.empty()) return read;
  std::sort(hits.begin(), hits.end(), rowMajor);
  std::vector<CellAddress> all(hits.size() + read.size());
  std::merge(hits.begin(), hits.end(), read.begin(), read.end(), all.begin(), rowMajor);
  return all;
}

bool SearchEngine::cellShows(const CellAddress& address, const std::string& query,
                             bool caseSensitive, bool wholeCell) const {
  const CellValue value = sheet_->getCellValue(address);
  if (value.isEmpty()) return false;
  return matchRule(folded(value.toString(), caseSensitive), folded(query, caseSensitive),
                   wholeCell);
}

std::vector<SearchResult> SearchEngine::findDetailed(const std::string& query,
                                                     const FindOptions& options) {
  std::vector<SearchResult> results;
  if (query.empty()) return results;
  const std::string q = folded(query, options.caseSensitive);
  const auto hit = [&](const CellAddress& address, const std::string& text, bool inFormula) {
    if (options.wholeCell) {
      if (!text.empty() && folded(text, options.caseSensitive) == q) {
        results.push_back({address, text, inFormula});
      }
      return;
    }
    // The span is found on whole code points, so it maps back to the original bytes.
    if (const auto span = findFirstOccurrence(text, query, options.caseSensitive)) {
      results.push_back({address, text.substr(span->offset, span->length), inFormula});
    }
  };
  std::vector<std::pair<CellAddress, std::string>> cells;
  sheet_->forEachStoredCellInRange(
      sheet_->getUsedRange(),
      [&](const CellAddress& address, const CellValue& value, std::string_view formula) {
        if (isRowSearchable(address.row.value()) && !(value.isEmpty() && formula.empty())) {
          cells.emplace_back(address, std::string(formula));
        }
        return true;
      });
  std::sort(cells.begin(), cells.end(),
            [](const auto& a, const auto& b) { return rowMajor(a.first, b.first); });
  for (const auto& [address, formula] : cells) {
    hit(address, sheet_->getCellValue(address).toString(), false);
    if (options.searchFormulas && !formula.empty()) hit(address, formula, true);
  }
  return results;
}

CellAddress SearchEngine::stepAddress(const CellAddress& a, int direction, const CellRange& range) {
  const auto fr = range.start.row, lr = range.end.row;
  const auto fc = range.start.col, lc = range.end.col;
  switch (direction) {
    case 0:
      if (a.row > fr) return CellAddress(a.row.minus(1), a.col);
      if (a.col > fc) return CellAddress(lr, a.col.minus(1));
      return CellAddress(lr, lc);
    case 1:
      if (a.row < lr) return CellAddress(a.row.plus(1), a.col);
      if (a.col < lc) return CellAddress(fr, a.col.plus(1));
      return CellAddress(fr, fc);
    case 2:
      if (a.col > fc) return CellAddress(a.row, a.col.minus(1));
      if (a.row > fr) return CellAddress(a.row.minus(1), lc);
      return CellAddress(lr, lc);
    default:
      if (a.col < lc) return CellAddress(a.row, a.col.plus(1));
      if (a.row < lr) return CellAddress(a.row.plus(1), fc);
      return CellAddress(fr, fc);
  }
}

bool SearchEngine::cellMatches(const CellAddress& address, const std::string& q,
                               const FindOptions& options) const {
  const Cell cell = sheet_->getCellAt(address);
  if (cell.isEmpty()) return false;
  const std::string text =
      options.searchFormulas && cell.hasFormula() ? cell.getFormula() : cell.getValue().toString();
  return matchRule(folded(text, options.caseSensitive), q, options.wholeCell);
}

CellAddress SearchEngine::findNext(const std::string& query, const CellAddress& start,
                                   const FindOptions& options) const {
  const CellRange range = sheet_->getUsedRange();
  const std::int64_t cells = range.cellCount64();
  if (cells == 0) return CellAddress(0, 0);
  const std::string q = folded(query, options.caseSensitive);
  // One pass over the range at most; from outside it the pass starts at the first cell.
  CellAddress current = start;
  std::int64_t steps = cells - 1;
  if (!range.contains(start)) {
    current = range.start;
    if (cellMatches(current, q, options)) return current;
  }
  for (std::int64_t i = 0; i < steps; ++i) {
    current = stepAddress(current, 1, range);
    if (current == start) break;
    if (cellMatches(current, q, options)) return current;
  }
  return start;
}

MatchCounts SearchEngine::countMatches(const std::string& query, bool caseSensitive) const {
  MatchCounts counts;
  sheet_->forEachStoredCellInRange(
      sheet_->getUsedRange(),
      [&](const CellAddress& address, const CellValue& value, std::string_view formula) {
        ++counts.cellsVisited;
        if (value.isEmpty() && formula.empty()) return true;
        ++counts.nonEmptyCells;
        if (query.empty()) return true;  // an empty query counts nothing
        const std::string text = sheet_->getCellValue(address).toString();
        const auto spans = findOccurrences(text, query, caseSensitive);
        if (!spans.empty()) {
          ++counts.matchingCells;
          counts.occurrences += spans.size();
        }
        return true;
      });
  return counts;
}

std::int32_t SearchEngine::replaceInRange(const std::string& find, const std::string& replacement,
                                          const CellRange& range, bool caseSensitive) {
  if (find.empty()) return 0;
  std::vector<CellAddress> cells;
  sheet_->forEachStoredCellInRange(
      range, [&](const CellAddress& address, const CellValue&, std::string_view) {
        cells.push_back(address);
        return true;
      });
  std::sort(cells.begin(), cells.end(), rowMajor);
  std::int32_t count = 0;
  for (const CellAddress& address : cells) {
    const Cell cell = sheet_->getCellAt(address);
    if (cell.isEmpty()) continue;
    const std::string text = cell.getValue().toString();
    if (!findFirstOccurrence(text, find, caseSensitive)) continue;
    const std::string changed = replaceAllOccurrences(text, find, replacement, caseSensitive);
    sheet_->setCellValue(address, CellValue(changed)).value();
    ++count;
  }
  return count;
}

ReplaceResult SearchEngine::replaceAll(const std::string& find, const std::string& replacement,
                                       bool caseSensitive) {
  ReplaceResult result;
  if (find.empty()) return result;
  std::vector<CellAddress> cells;
  sheet_->forEachStoredCellInRange(
      sheet_->getUsedRange(),
      [&](const CellAddress& address, const CellValue& value, std::string_view formula) {
        if (!(value.isEmpty() && formula.empty())) {
          cells.push_back(address);
        }
        return true;
      });
  for (const CellAddress& address : cells) {
    try {
      const std::string text = sheet_->getCellValue(address).toString();
      if (!findFirstOccurrence(text, find, caseSensitive)) continue;
      const std::string changed = replaceAllOccurrences(text, find, replacement, caseSensitive);
      if (!sheet_->setCellValue(address, CellValue(changed))) continue;
      ++result.count;
      result.addresses.push_back(address);
    } catch (const std::exception&) {
      // One cell that cannot be written does not stop the others.
    }
  }
  return result;
}

}  // namespace tablarium
