// The compact index blob reader and the index payload readers. The first byte picks the reader;
// whatever a reader accepts must write back to bytes that read again to the same bytes.
#include <cstdlib>
#include <exception>

#include "fuzz/fuzz_util.h"
#include "spreadsheet/services/indexing/columns/compact_column_indexes.h"
#include "spreadsheet/services/indexing/manager/compact_index_manager.h"

using namespace tablarium;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

template <class Index>
void roundTripThrowing(const IndexBytes& in) {
  Index index;
  try {
    index.deserialize(in);
  } catch (const std::exception&) {
    return;
  }
  const IndexBytes once = index.serialize();
  Index again;
  again.deserialize(once);
  check(again.serialize() == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const IndexBytes in(data + 1, data + size);
  switch (data[0] % 7) {
    case 0: {
      IndexManager m;
      if (!m.deserialize(in)) {
        check(m.columnTypes().empty());  // a failed read installs nothing
        return 0;
      }
      const IndexBytes once = m.serialize();
      IndexManager again;
      check(again.deserialize(once));
      check(again.serialize() == once);
      const ColumnValues none;
      for (const auto& [column, type] : m.columnTypes()) {
        (void)m.searchPrefix(column, "a", none);
        try {
          (void)m.searchRange(column, CellValue(0.0), CellValue(1e9));
        } catch (const std::exception&) {  // a number query on a date index: type mismatch
        }
      }
      break;
    }
    case 1: {
      RangeIndex r;
      if (r.deserialize(in)) {
        RangeIndex again;
        check(again.deserialize(r.serialize()));
        check(again.serialize() == r.serialize());
        try {
          (void)r.findRange(CellValue(-1e300), CellValue(1e300));
        } catch (const std::exception&) {  // a number query on a date index: type mismatch
        }
      }
      break;
    }
    case 2:
      roundTripThrowing<BoolIndex>(in);
      break;
    case 3:
      roundTripThrowing<ARTIndex>(in);
      break;
    case 4:
      roundTripThrowing<CompactRangeIndex>(in);
      break;
    case 5:
      roundTripThrowing<CompactBoolIndex>(in);
      break;
    case 6: {
      CompactTextIndex t;
      try {
        t.deserialize(in);
      } catch (const std::exception&) {
        return 0;
      }
      (void)t.find(CellValue("ab"));
      (void)t.findContaining("a*b");
      const IndexBytes once = t.serialize();
      CompactTextIndex again;
      again.deserialize(once);
      check(again.serialize() == once);
      break;
    }
  }
  return 0;
}
