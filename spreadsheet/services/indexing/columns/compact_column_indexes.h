#pragma once
// The column index classes over the plain records: CompactRangeIndex (numbers, dates, times),
// CompactBoolIndex and CompactTextIndex, and CompactIndexFactory. Each owns its record and, for
// text, shares ownership of the column's cells so that text answers are checked against them.
// None is thread-safe; an object never changes behind its owner's back.
#include <memory>

#include "spreadsheet/services/indexing/columns/column_index.h"
#include "spreadsheet/services/indexing/columns/compact_records.h"
#include "spreadsheet/services/indexing/text_keys/sorted_array_text_index.h"

namespace tablarium {

class CompactRangeIndex final : public IColumnIndex {
 public:
  explicit CompactRangeIndex(std::int32_t columnType = kIndexTypeNumber)
      : columnType_(columnType) {}

  void setIndex(const RangeIndex& index) { index_ = index; }

  void build(const ColumnValues& values) override;
  IndexRows find(const CellValue& value) const override { return index_.find(value); }
  IndexRows findRange(const CellValue& low, const CellValue& high) const override {
    return index_.findRange(low, high);
  }
  IndexRows findContaining(std::string_view) const override { return {}; }
  void markDirty() override { dirty_ = true; }
  bool isDirty() const override { return dirty_; }
  void clear() override;
  IndexRows getAllRows() const { return index_.allRows(); }
  ColumnIndexStats getStats() const override;
  std::int32_t getColumnType() const override { return columnType_; }
  bool supportsRangeQuery() const override { return true; }
  bool supportsTextSearch() const override { return false; }
  // Version 1, column type, option flag, then the range payload. The row count is not stored.
  IndexBytes serialize() const override;
  void deserialize(const IndexBytes& bytes) override;

  const RangeIndex& index() const noexcept { return index_; }
  bool optionFlag() const noexcept { return optionFlag_; }

 private:
  RangeIndex index_;
  std::int32_t columnType_;
  bool dirty_ = false;
  bool optionFlag_ = true;  // stored and read back, nothing else
  std::uint64_t rowCount_ = 0;
};

class CompactBoolIndex final : public IColumnIndex {
 public:
  void setIndex(const BoolIndex& index) { index_ = index; }

  void build(const ColumnValues& values) override;
  IndexRows find(const CellValue& value) const override { return index_.find(value); }
  IndexRows findRange(const CellValue&, const CellValue&) const override { return {}; }
  IndexRows findContaining(std::string_view) const override { return {}; }
  void markDirty() override { dirty_ = true; }
  bool isDirty() const override { return dirty_; }
  void clear() override;
  ColumnIndexStats getStats() const override;
  std::int32_t getColumnType() const override { return kIndexTypeBoolean; }
  bool supportsRangeQuery() const override { return false; }
  bool supportsTextSearch() const override { return false; }
  // Version 1, type 3, then the boolean payload.
  IndexBytes serialize() const override;
  void deserialize(const IndexBytes& bytes) override;

  const BoolIndex& index() const noexcept { return index_; }

 private:
  BoolIndex index_;
  bool dirty_ = false;
  std::uint64_t rowCount_ = 0;
};

// Texts are compared as they are for `find` (an exact byte match wins, else the case-insensitive
// matches) and `findRange`, folded for `findContaining`. Its byte form carries no text: an object
// read back knows only the keys, answers with key candidates (never fewer than the true answer)
// and stays dirty until it is rebuilt.
class CompactTextIndex final : public IColumnIndex {
 public:
  // An index built elsewhere with the texts of the rows it was built from; an index without its
  // texts answers key look-ups only.
  void setIndex(const ARTIndex& index, std::shared_ptr<const ColumnValues> texts);

  // Copies the values once; the overload below shares them instead.
  void build(const ColumnValues& values) override;
  void build(std::shared_ptr<const ColumnValues> values);
  IndexRows find(const CellValue& value) const override;
  IndexRows findRange(const CellValue& low, const CellValue& high) const override;
  // "*", "?", "[" or "]" in the query: a wildcard match (wildcard_match.h); otherwise the folded
  // text contains the folded query.
  IndexRows findContaining(std::string_view query) const override;
  void markDirty() override { dirty_ = true; }
  bool isDirty() const override { return dirty_; }
  void clear() override;
  ColumnIndexStats getStats() const override;
  std::int32_t getColumnType() const override { return kIndexTypeText; }
  bool supportsRangeQuery() const override { return true; }
  bool supportsTextSearch() const override { return true; }
  // Version 1, row count (big-endian 32-bit), the ART payload, then 1 when the index had row
  // texts.
  IndexBytes serialize() const override;
  void deserialize(const IndexBytes& bytes) override;

  const ARTIndex& index() const noexcept { return index_; }
  bool textsKnown() const noexcept { return !textsLost_; }

 private:
  std::size_t rowTextCount() const noexcept { return texts_ ? texts_->size() : 0; }
  std::string_view rowText(std::size_t row) const noexcept;
  // Rows 0 .. rowCount - 1, or the indexed rows when `nonEmptyOnly`: what an object without its
  // texts answers.
  IndexRows candidatesWithoutTexts(bool nonEmptyOnly) const;

  ARTIndex index_;
  bool dirty_ = false;
  std::uint64_t rowCount_ = 0;
  std::shared_ptr<const ColumnValues> texts_;  // the row texts: a Text cell's text, else ""
  bool textsLost_ = false;                     // read back from bytes that had texts
};

class CompactIndexFactory final : public IIndexFactory {
 public:
  // 2, 4, 5, 6: a range index of that type; 3: boolean; anything else: text.
  std::unique_ptr<IColumnIndex> create(std::int32_t columnType) const override;
  bool isSupported(std::int32_t) const override { return true; }
};

}  // namespace tablarium
