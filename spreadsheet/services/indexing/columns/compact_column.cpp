#include "spreadsheet/services/indexing/columns/compact_column.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <optional>
#include <string>

#include "platform/memory.h"
#include "platform/task_pool.h"
#include "spreadsheet/services/indexing/columns/compact_records.h"
#include "spreadsheet/services/indexing/columns/spare_arrays.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

CompactColumn::~CompactColumn() {
  spare_arrays::give(numbers_);
  spare_arrays::give(types_);
  spare_arrays::give(positions_);
}

// Fills a compact column position by position; positions must come ascending.
class CompactColumn::Builder {
 public:
  // `gatherDistinct`: texts are gathered in the distinct form while that pays (see distinct_).
  Builder(std::size_t size, bool gatherDistinct) : gatherDistinct_(gatherDistinct) {
    snap_.size_ = size;
  }

  // The hashes of a run's texts for addText, the memory asked early for what adding them reads;
  // false while texts are not gathered in the distinct form.
  bool prefetchTexts(const StoredCellRun& run, std::uint32_t* hashes) {
    if (!distinct_) return false;
    std::string_view texts[StoredCellRun::kCapacity];
    std::uint32_t found[StoredCellRun::kCapacity];
    std::size_t n = 0;
    for (std::size_t k = 0; k < run.size; ++k) {
      if (run.forms[k] == StoredCellRun::Form::Text) texts[n++] = run.texts[k];
    }
    distinct_->prefetch(texts, n, found);
    for (std::size_t k = 0, i = 0; k < run.size; ++k) {
      if (run.forms[k] == StoredCellRun::Form::Text) hashes[k] = found[i++];
    }
    return true;
  }

  // `hash`: ColumnTexts::DistinctBuilder::hashOf(text), when known.
  void addText(std::size_t position, std::string_view text,
               std::optional<std::uint32_t> hash = std::nullopt) {
    ++snap_.counts_[static_cast<std::size_t>(CellType::Text)];
    if (!textsStarted_) {
      textsStarted_ = true;
      if (gatherDistinct_) {
        distinct_.emplace(snap_.size_);
      } else {
        platform::reserveLargePages(ends_, snap_.size_);
      }
    }
    padTo(position);
    if (distinct_ && (hash ? distinct_->add(text, *hash) : distinct_->add(text))) {
      if (distinct_->rows() >= nextCheck_) {
        nextCheck_ *= 2;
        if (!distinct_->pays()) toPlain(true);
      }
      return;
    }
    if (distinct_) toPlain(true);
    if (bytes_.size() + text.size() > bytes_.capacity()) grow(text.size());
    bytes_.append(text);
    pushEnd();
    if (textCount() == kSampleTexts) reserveForColumn();
  }

  void addValue(std::size_t position, const CellValue& v) {
    if (v.isEmpty()) return;
    const CellType type = v.getType();
    if (type == CellType::Text) return addText(position, v.textView());
    double number = 0.0;
    switch (type) {
      case CellType::Number:
      case CellType::Date:
      case CellType::Time:
      case CellType::DateTime:
        number = RangeIndex::queryNumber(v, static_cast<std::int32_t>(type));
        break;
      case CellType::Boolean:
        number = v.asBoolean() ? 1.0 : 0.0;
        break;
      default:
        break;
    }
    addTyped(position, type, number);
  }

  // A value other than a text, by its type and the number an index keeps of it.
  void addTyped(std::size_t position, CellType type, double number) {
    ++snap_.counts_[static_cast<std::size_t>(type) % snap_.counts_.size()];
    if (snap_.firstNumberLike_ == CellType::Empty &&
        (type == CellType::Number || type == CellType::Date || type == CellType::Time ||
         type == CellType::DateTime))
      snap_.firstNumberLike_ = type;
    // Room for a column of values at the first, so the arrays never move while growing: from a
    // spare where there is one, since pages a spare held are already in.
    if (snap_.types_.capacity() == 0) {
      spare_arrays::reserve(snap_.types_, snap_.size_);
      spare_arrays::reserve(snap_.numbers_, snap_.size_);
    }
    // Positions are written only from the first gap on: until then each is its own index.
    const std::size_t values = snap_.types_.size();
    if (!snap_.positions_.empty() || position != values) {
      if (snap_.positions_.empty()) {
        if (snap_.positions_.capacity() == 0) spare_arrays::reserve(snap_.positions_, snap_.size_);
        snap_.positions_.resize(values);
        std::iota(snap_.positions_.begin(), snap_.positions_.end(), std::uint32_t{0});
      }
      snap_.positions_.push_back(static_cast<std::uint32_t>(position));
    }
    snap_.types_.push_back(static_cast<std::uint8_t>(type));
    snap_.numbers_.push_back(number);
  }

  CompactColumn finish() {
    if (textsStarted_) {
      padTo(snap_.size_);
      if (distinct_ && distinct_->pays()) {
        snap_.texts_ = distinct_->finish();
        distinct_.reset();
        return finishValues();
      }
      if (distinct_) toPlain(false);
      // Room a large buffer never used is never touched, so costs no memory; a copy would.
      if (bytes_.capacity() < kLargeBuffer) bytes_.shrink_to_fit();
      snap_.texts_ = std::make_shared<const ColumnTexts>(std::move(bytes_), std::move(ends_),
                                                         std::move(wide_));
    }
    return finishValues();
  }

 private:
  CompactColumn finishValues() {
    if (snap_.types_.size() < snap_.types_.capacity() / 2) {
      snap_.types_.shrink_to_fit();
      snap_.numbers_.shrink_to_fit();
    }
    if (snap_.positions_.size() < snap_.positions_.capacity() / 2) snap_.positions_.shrink_to_fit();
    return std::move(snap_);
  }

  std::size_t textCount() const noexcept {
    if (distinct_) return distinct_->rows();
    return wide_.empty() ? ends_.size() : wide_.size();
  }

  // The rows gathered as distinct texts go over to the plain form, where the rest follow.
  void toPlain(bool moreFollow) {
    ColumnTexts::DistinctBuilder gathered = std::move(*distinct_);
    distinct_.reset();
    platform::reserveLargePages(ends_, snap_.size_);
    gathered.forEachText([this](std::string_view text) {
      if (bytes_.size() + text.size() > bytes_.capacity()) grow(text.size());
      bytes_.append(text);
      pushEnd();
    });
    if (moreFollow) reserveForColumn();
  }

  static constexpr std::size_t kLargeBuffer = std::size_t{4} << 20;

  static constexpr std::size_t kSampleTexts = 4096;

  // Room for the whole column at the rate of the texts so far, with a margin: doubling a text
  // buffer of hundreds of megabytes copies it several times over. Room never used is never
  // touched, so costs no memory.
  void reserveForColumn() {
    if (snap_.size_ < 4 * kSampleTexts) return;
    const double perRow = static_cast<double>(bytes_.size()) / static_cast<double>(textCount());
    const auto wanted = static_cast<std::size_t>(perRow * 1.25 * static_cast<double>(snap_.size_));
    if (wanted >= kLargeBuffer && wanted > bytes_.capacity()) {
      platform::reserveLargePages(bytes_, wanted);
    }
  }

  // Doubles, asking large pages for a large buffer before it is filled.
  void grow(std::size_t more) {
    const std::size_t wanted = std::max(bytes_.size() + more, 2 * bytes_.capacity());
    if (wanted < kLargeBuffer) {
      bytes_.reserve(wanted);
    } else {
      platform::reserveLargePages(bytes_, wanted);
    }
  }

  // Positions without a text hold the empty text.
  void padTo(std::size_t position) {
    while (distinct_ && distinct_->rows() < position) {
      if (!distinct_->add({})) toPlain(true);
    }
    while (textCount() < position) pushEnd();
  }

  void pushEnd() {
    if (wide_.empty() && bytes_.size() <= std::numeric_limits<std::uint32_t>::max()) {
      ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
      return;
    }
    if (wide_.empty()) {
      wide_.assign(ends_.begin(), ends_.end());
      ends_ = {};
    }
    wide_.push_back(bytes_.size());
  }

  CompactColumn snap_;
  const bool gatherDistinct_;
  bool textsStarted_ = false;
  std::string bytes_;
  std::vector<std::uint32_t> ends_;
  std::vector<std::uint64_t> wide_;
  // Texts go here first: a column that repeats its texts is never laid out whole. It gives way
  // to the plain form once the rows so far show that the distinct form does not pay.
  std::optional<ColumnTexts::DistinctBuilder> distinct_;
  static constexpr std::size_t kFirstCheck = std::size_t{1} << 16;
  std::size_t nextCheck_ = kFirstCheck;
};

CompactColumn::CompactColumn(const ColumnValues& values) {
  Builder b(values.size(), false);
  for (std::size_t i = 0; i < values.size(); ++i) b.addValue(i, values[i]);
  *this = b.finish();
}

CompactColumn::Steps::Steps(std::uint64_t firstRow, std::uint64_t lastRow)
    : firstRow_(firstRow), nextRow_(firstRow), lastRow_(lastRow) {
  if (lastRow >= firstRow)
    builder_ = std::make_unique<Builder>(static_cast<std::size_t>(lastRow - firstRow + 1), true);
}

CompactColumn::Steps::~Steps() = default;

std::uint64_t CompactColumn::Steps::stepEnd(std::uint64_t rows) const {
  const std::uint64_t span = std::max<std::uint64_t>(rows, 1) - 1;
  return span >= lastRow_ - nextRow_ ? lastRow_ : nextRow_ + span;
}

void CompactColumn::Steps::add(const StoredCellRun& run) {
  Builder& b = *builder_;
  std::uint32_t hashes[StoredCellRun::kCapacity];
  const bool hashed = b.prefetchTexts(run, hashes);
  for (std::size_t k = 0; k < run.size; ++k) {
    const auto position = static_cast<std::size_t>(run.rows[k] - firstRow_);
    switch (run.forms[k]) {
      case StoredCellRun::Form::Text:
        b.addText(position, run.texts[k],
                  hashed ? std::optional<std::uint32_t>(hashes[k]) : std::nullopt);
        break;
      case StoredCellRun::Form::Number:
        b.addTyped(position, CellType::Number, run.numbers[k]);
        break;
      case StoredCellRun::Form::Value:
        b.addValue(position, run.values[k]);
        break;
    }
  }
}

bool CompactColumn::Steps::copy(const Sheet& sheet, std::uint64_t column, std::uint64_t rows) {
  read_ = 0;
  if (!builder_ || nextRow_ > lastRow_) return false;
  const std::uint64_t to = stepEnd(rows);
  SparseStorage::ColumnCursor cursor = sheet.storedCells().columnCursor(column, nextRow_, to);
  const auto run = std::make_unique<StoredCellRun>();
  while (cursor.next(*run)) add(*run);
  nextRow_ = to + 1;
  return nextRow_ <= lastRow_;
}

bool CompactColumn::Steps::read(const Sheet& sheet, std::uint64_t column, std::uint64_t rows) {
  read_ = 0;
  if (!builder_ || nextRow_ > lastRow_) return false;
  const std::uint64_t to = stepEnd(rows);
  SparseStorage::ColumnCursor cursor = sheet.storedCells().columnCursor(column, nextRow_, to);
  std::size_t bytes = 0;
  while (true) {
    if (read_ == runs_.size()) runs_.push_back(std::make_unique<StoredCellRun>());
    const StoredCellRun& run = *runs_[read_];
    if (!cursor.next(*runs_[read_])) break;
    ++read_;
    for (std::size_t k = 0; k < run.size; ++k) {
      if (run.forms[k] == StoredCellRun::Form::Text) bytes += run.texts[k].size();
    }
  }
  // The texts view the store, which writers may change once the reader lets go.
  texts_.clear();
  texts_.reserve(bytes);
  for (std::size_t i = 0; i < read_; ++i) {
    StoredCellRun& run = *runs_[i];
    for (std::size_t k = 0; k < run.size; ++k) {
      if (run.forms[k] != StoredCellRun::Form::Text) continue;
      const std::size_t at = texts_.size();
      texts_.append(run.texts[k]);
      run.texts[k] = std::string_view(texts_).substr(at, run.texts[k].size());
    }
  }
  nextRow_ = to + 1;
  return nextRow_ <= lastRow_;
}

void CompactColumn::Steps::add() {
  for (std::size_t i = 0; i < read_; ++i) add(*runs_[i]);
  read_ = 0;
}

CompactColumn CompactColumn::Steps::finish() {
  if (!builder_) return {};
  CompactColumn out = builder_->finish();
  builder_.reset();
  return out;
}

CompactColumn CompactColumn::ofSheetColumn(const Sheet& sheet, std::uint64_t column,
                                           std::uint64_t firstRow, std::uint64_t lastRow) {
  if (lastRow < firstRow) return {};
  Steps steps(firstRow, lastRow);
  steps.copy(sheet, column, std::numeric_limits<std::uint64_t>::max());
  return steps.finish();
}

std::vector<std::shared_ptr<const CompactColumn>> CompactColumn::ofSheetColumns(
    const Sheet& sheet, std::uint64_t firstColumn, std::uint64_t count, std::uint64_t firstRow,
    std::uint64_t lastRow) {
  std::vector<std::uint64_t> columns(static_cast<std::size_t>(count));
  for (std::size_t k = 0; k < columns.size(); ++k) columns[k] = firstColumn + k;
  return ofSheetColumns(sheet, columns, firstRow, lastRow);
}

std::vector<std::shared_ptr<const CompactColumn>> CompactColumn::ofSheetColumns(
    const Sheet& sheet, const std::vector<std::uint64_t>& columns, std::uint64_t firstRow,
    std::uint64_t lastRow) {
  std::vector<std::shared_ptr<const CompactColumn>> out(columns.size());
  platform::TaskPool::shared().parallelFor(0, out.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      out[k] = std::make_shared<const CompactColumn>(
          ofSheetColumn(sheet, columns[k], firstRow, lastRow));
    }
  });
  return out;
}

CompactColumn CompactColumn::ofSheetColumn(const Sheet& sheet, std::uint64_t column) {
  const auto [lastRow, lastColumn] = sheet.getStorageExtent();
  if (column > lastColumn) return {};
  return ofSheetColumn(sheet, column, sheet.getFirstDataRow(), lastRow);
}

CompactColumn CompactColumn::withDistinctTexts() const {
  CompactColumn out = *this;
  out.texts_ = ColumnTexts::distinctOf(texts_);
  return out;
}

std::uint64_t CompactColumn::nonEmptyCount() const noexcept {
  std::uint64_t n = 0;
  for (const std::uint64_t c : counts_) n += c;
  return n;
}

std::size_t CompactColumn::memoryBytes() const noexcept {
  return (texts_ ? texts_->memoryBytes() : 0) + positions_.capacity() * sizeof(std::uint32_t) +
         types_.capacity() + numbers_.capacity() * sizeof(double);
}

}  // namespace tablarium
