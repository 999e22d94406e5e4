/*
 * Estimates the memory a snapshot holds by adding its own record, its vectors' buffers, and the
 * texts and merged-region cells behind them.
 */
#include "spreadsheet/storage/cell_snapshot.h"

namespace tablarium {
namespace {

// A text too long for the value's inline bytes lives in a shared buffer of its own.
std::uint64_t valueHeapBytes(const CellValue& v) noexcept {
  // A text of 23 bytes adds nothing, one of 24 adds 24.
  constexpr std::size_t kInlineText = 23;
  std::uint64_t bytes = 0;
  if (v.getType() == CellType::Text && v.textView().size() > kInlineText) {
    bytes += v.textView().size();
  }
  if (!v.rawText().empty()) bytes += v.rawText().size();
  return bytes;
}

}  // namespace

std::uint64_t CellSnapshot::capturedBytes() const noexcept {
  std::uint64_t bytes = sizeof(*this);
  // Capacity, not size, since reserved but unused slots take memory too.
  bytes += cells.capacity() * sizeof(CellAddress);
  bytes += records.capacity() * sizeof(Record);
  for (const Record& r : records) bytes += valueHeapBytes(r.cell.value);
  bytes += sizes.capacity() * sizeof(sizes[0]);
  // Charges every column record for a type specification, even where spec is null, so this part
  // can run high.
  bytes += columnRecords.capacity() * (sizeof(ColumnRecords) + sizeof(ColumnTypeSpec));
  bytes += indexes.capacity() * sizeof(KeptColumnIndexes);
  for (const MergedRegion& m : merges) {
    bytes += sizeof(MergedRegion);
    bytes += m.preservedData.size() * (sizeof(CellAddress) + sizeof(Cell));
    bytes += m.preservedTypes.size() * (sizeof(CellAddress) + sizeof(std::int32_t));
  }
  return bytes;
}

}  // namespace tablarium
