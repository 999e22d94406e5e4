// The selection list of the active sheet (physical rows) and the UI selection, read and written
// in logical rows while filters are active.
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "c_api/edit_upkeep.h"
#include "c_api/export_frame.h"
#include "c_api/handle.h"
#include "c_api/tablarium.h"
#include "c_api/view_state.h"
#include "c_api/visible_rows.h"
#include "spreadsheet/storage/cell_snapshot.h"
#include "spreadsheet/storage/failure_texts.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/ui/state/ui_state_service.h"

using namespace tablarium;
using namespace tablarium::capi;

namespace {

// One negative coordinate is enough to refuse the whole range. Later casts to unsigned depend on
// this test: a -1 that got through would become a huge number, and boundedRange would quietly turn
// it into the last row or column.
bool negative(const SS_Range& r) {
  return r.start_row < 0 || r.start_col < 0 || r.end_row < 0 || r.end_col < 0;
}

// A range kept inside the rows and columns that can exist, so a stored selection is never walked
// for billions of rows.
CellRange boundedRange(SpreadsheetWrapper* h, std::uint64_t r0, std::uint64_t c0, std::uint64_t r1,
                       std::uint64_t c1) {
  // Ends are inclusive, hence the minus one. Coordinates past the bound are pulled in and not
  // refused: with a row bound of 100, rows 150 to 200 become 99 to 99.
  const std::uint64_t lastRow = rowBound(h) - 1;
  const std::uint64_t lastCol = kColumnLimit - 1;
  return CellRange(CellAddress(std::min(r0, lastRow), std::min(c0, lastCol)),
                   CellAddress(std::min(r1, lastRow), std::min(c1, lastCol)));
}

// Logical rows to physical ones under filters; nothing when a row has no visible row.
std::optional<CellRange> mapped(SpreadsheetWrapper* h, const SS_Range& r, bool filters) {
  // Without filters logical and physical rows are the same, so the given rows pass straight
  // through. Callers drop negative ranges first, since the casts below would not notice them.
  std::int64_t r0 = r.start_row;
  std::int64_t r1 = r.end_row;
  if (filters) {
    r0 = logicalToPhysicalRow(h, r.start_row);
    r1 = logicalToPhysicalRow(h, r.end_row);
    // One unmapped end drops the whole range, even when rows between the ends are visible. The
    // test has to come before the casts, where -1 would turn into a valid-looking last row.
    if (r0 < 0 || r1 < 0) return std::nullopt;
  }
  return boundedRange(h, static_cast<std::uint64_t>(r0), static_cast<std::uint64_t>(r.start_col),
                      static_cast<std::uint64_t>(r1), static_cast<std::uint64_t>(r.end_col));
}

// The failure of a selection write that could not put back what it wrote: the cells it wrote
// stay, or, when a putting back ended part way too (PartlyRestored), some cells hold what it
// wrote, some what they held and some nothing. The texts are fixed, so that throwing needs no
// memory.
class NotPutBack : public std::exception {
 public:
  explicit NotPutBack(bool mixed) noexcept : mixed_(mixed) {}
  const char* what() const noexcept override {
    return mixed_ ? failure_texts::kWrittenMixed : failure_texts::kWrittenStay;
  }

 private:
  bool mixed_;
};

// Runs writes over the ranges of the selection list; when they fail part way (a cell refused,
// memory running out) what the ranges held is put back before the failure is reported. When
// putting back fails as well, the failure says what the cells hold.
template <class Write>
SS_Error restoredOnFailure(Sheet& sheet, const SelectionList& list, Write&& write) {
  // Every snapshot is taken before the first write, so running out of memory here leaves no cell
  // written and nothing to put back. Overlapping ranges therefore hold the same old content for
  // the cells they share.
  std::vector<CellSnapshot> before;
  before.reserve(list.size());
  for (const CellRange& range : list) before.push_back(sheet.snapshotRange(range));
  const auto restore = [&] {
    try {
      for (auto it = before.rbegin(); it != before.rend(); ++it) sheet.restoreSnapshot(*it);
    } catch (const PartlyRestored& partly) {
      // This exception replaces the one that made the write fail: the caller learns what state the
      // cells are in and not why the write stopped.
      throw NotPutBack(!partly.cellsKept());
    } catch (...) {
      throw NotPutBack(false);
    }
  };
  SS_Error code = SS_OK;
  try {
    code = write();
  } catch (...) {
    // Putting back comes first, and the original exception travels on only if that succeeds;
    // otherwise NotPutBack leaves from here and the rethrow is not reached.
    restore();
    throw;
  }
  // A write may also fail by returning a code, without throwing. The ranges are then put back too,
  // and the code is returned unless putting back throws.
  if (code != SS_OK) restore();
  return code;
}

// Physical rows of a stored range to logical ones; all -1 when a row is hidden.
SS_Range toLogical(SpreadsheetWrapper* h, const CellRange& c, bool filters) {
  SS_Range r = toRecord(c);
  if (!filters) return r;
  r.start_row = physicalToLogicalRow(h, r.start_row);
  r.end_row = physicalToLogicalRow(h, r.end_row);
  // The columns are blanked along with the rows, so a caller never sees a half-mapped range with
  // one row valid and the other -1.
  if (r.start_row < 0 || r.end_row < 0) r = {-1, -1, -1, -1};
  return r;
}

// Runs body on the active sheet while holding the lock that write selects. The holds are optionals
// declared outside the branches so that the chosen one lasts until body has returned; the active
// sheet is read only after it is taken.
template <class Body>
SS_Error onSheet(SpreadsheetWrapper* h, bool write, Body&& body) {
  return guarded(h, SS_ERROR_INTERNAL, {}, [&] {
    std::optional<WriteHold> w;
    std::optional<ReadHold> r;
    if (write)
      w.emplace(h);
    else
      r.emplace(h);
    if (h->table.activeSheet == nullptr) return SS_ERROR_INTERNAL;
    return body(*h->table.activeSheet);
  });
}

}  // namespace

extern "C" {

SS_API int32_t ss_set_selection(SpreadsheetWrapper* h, const SS_Range* range) {
  if (anyNull(h, range)) return SS_ERROR_NULL_POINTER;
  return onSheet(h, true, [&](Sheet& sheet) {
    // Clearing is recognised by the start alone, whatever the end holds. It must be tested before
    // negative, which would refuse the -1 values.
    if (range->start_row == -1 && range->start_col == -1) {
      sheet.clearSelection();
      return SS_OK;
    }
    if (negative(*range))
      return fail(h, SS_ERROR_INVALID_RANGE,
                  "Invalid range: negative indices not allowed (except -1,-1 to clear)");
    const bool filters = filtersActive(h);
    // An end row equal to kLastRowSentinel means "to the last row", so it is not a row number to
    // be mapped. Under filters it becomes the last visible row, otherwise the last row that can
    // exist.
    const bool toEnd = range->end_row == kLastRowSentinel;
    std::uint64_t r0 = static_cast<std::uint64_t>(range->start_row);
    std::uint64_t r1 = static_cast<std::uint64_t>(range->end_row);
    if (filters) {
      const std::int32_t p0 = logicalToPhysicalRow(h, range->start_row);
      if (toEnd) {
        if (p0 < 0)
          return fail(h, SS_ERROR_INVALID_RANGE, "Invalid range: start row is hidden by filters");
        // With visible physical rows 2, 5 and 9, a range from logical row 1 to the sentinel
        // becomes physical rows 5 to 9. An empty list has no back(), so the range then ends on its
        // start row.
        const auto visible = visibleRowsCached(h);
        r0 = static_cast<std::uint64_t>(p0);
        r1 = visible->empty() ? r0 : static_cast<std::uint64_t>(visible->back());
      } else {
        const std::int32_t p1 = logicalToPhysicalRow(h, range->end_row);
        // Both ends must be visible, but the stored range is one physical block: with rows 2, 5
        // and 9 visible, logical rows 0 to 1 are stored as 2 to 5, which takes in the hidden rows
        // 3 and 4.
        if (p0 < 0 || p1 < 0)
          return fail(h, SS_ERROR_INVALID_RANGE, "Invalid range: row is hidden by filters");
        r0 = static_cast<std::uint64_t>(p0);
        r1 = static_cast<std::uint64_t>(p1);
      }
    } else if (toEnd) {
      // Imported tables may hold rows past the limit: the whole column reaches the last of them.
      r1 = rowBound(h) - 1;
    }
    sheet.setSelection(boundedRange(h, r0, static_cast<std::uint64_t>(range->start_col), r1,
                                    static_cast<std::uint64_t>(range->end_col)));
    return SS_OK;
  });
}

SS_API int32_t ss_set_selection_multiple(SpreadsheetWrapper* h, const SS_Range* ranges,
                                         int32_t count) {
  if (anyNull(h, ranges)) return SS_ERROR_NULL_POINTER;
  return onSheet(h, true, [&](Sheet& sheet) {
    // An empty request is refused and does not clear the selection; ss_clear_selection is there
    // for that.
    if (count < 1) return SS_ERROR_INVALID_RANGE;
    const bool filters = filtersActive(h);
    SelectionList kept;
    for (std::int32_t i = 0; i < count; ++i) {
      // Negative and hidden ranges are skipped without an error, unlike in ss_set_selection. If
      // none is left, the call still succeeds and the selection becomes empty.
      if (negative(ranges[i])) continue;
      if (const auto r = mapped(h, ranges[i], filters)) kept.push_back(*r);
    }
    // The new list replaces the old one only once it is complete, so an exception while mapping
    // leaves the previous selection in place.
    sheet.getSelections() = std::move(kept);
    return SS_OK;
  });
}

SS_API int32_t ss_select_rows(SpreadsheetWrapper* h, const int32_t* rows, int32_t count) {
  if (anyNull(h, rows)) return SS_ERROR_NULL_POINTER;
  return onSheet(h, true, [&](Sheet& sheet) {
    if (count < 1) return SS_ERROR_INVALID_RANGE;
    const bool filters = filtersActive(h);
    SelectionList kept;
    for (std::int32_t i = 0; i < count; ++i) {
      if (rows[i] < 0) continue;
      // Each row becomes a range of its own: rows 3, 4 and 4 give three ranges, with neighbours
      // not merged and repeats kept. boundedRange still limits the end column.
      if (const auto r = mapped(h, SS_Range{rows[i], 0, rows[i], 16383}, filters))
        kept.push_back(*r);
    }
    sheet.getSelections() = std::move(kept);
    return SS_OK;
  });
}

SS_API int32_t ss_add_selection_range(SpreadsheetWrapper* h, const SS_Range* range) {
  if (anyNull(h, range)) return SS_ERROR_NULL_POINTER;
  return onSheet(h, true, [&](Sheet& sheet) {
    if (negative(*range))
      return fail(h, SS_ERROR_INVALID_RANGE, "Invalid range: negative indices not allowed");
    // Because the mapping runs regardless of filters, a row it cannot place is refused here even
    // when no filter is active.
    const auto r = mapped(h, *range, true);  // mapped with or without filters
    if (!r) return fail(h, SS_ERROR_INVALID_RANGE, "Invalid range: row is hidden by filters");
    sheet.addSelection(*r);
    return SS_OK;
  });
}

SS_API int32_t ss_get_selection(SpreadsheetWrapper* h, SS_Range* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  // Works on the UI selection and not on the sheet's list, so it goes through underLock directly
  // and does not ask for an active sheet as onSheet does.
  if (!h->uiState) return SS_ERROR_INTERNAL;
  return underLock(h, {.side = Side::Read, .code = SS_ERROR_INTERNAL}, [&] {
    *out = toLogical(h, h->uiState->getSelection(), filtersActive(h));
    return SS_OK;
  });
}

SS_API int32_t ss_get_selection_count(SpreadsheetWrapper* h, int32_t* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  return onSheet(h, false, [&](Sheet& sheet) {
    *out = static_cast<std::int32_t>(sheet.getSelections().size());
    return SS_OK;
  });
}

SS_API int32_t ss_get_selection_ranges(SpreadsheetWrapper* h, SS_Range* out, int32_t capacity,
                                       int32_t* out_count) {
  // Only the handle and out_count are required; a null out is a valid request for the size.
  if (anyNull(h, out_count)) return SS_ERROR_NULL_POINTER;
  return onSheet(h, false, [&](Sheet& sheet) {
    const SelectionList& list = sheet.getSelections();
    if (out == nullptr) {
      *out_count = static_cast<std::int32_t>(list.size());
      return SS_OK;
    }
    // A short buffer is filled as far as it goes: five ranges with capacity 3 write three and
    // report 3. The caller can notice the cut only by asking for the size first with a null out. A
    // capacity below 1 writes none.
    const std::size_t n =
        capacity < 1 ? 0 : std::min(list.size(), static_cast<std::size_t>(capacity));
    const bool filters = filtersActive(h);
    // A range with a hidden end keeps its place as four -1 values, so positions in out match
    // positions in the sheet's list.
    for (std::size_t i = 0; i < n; ++i) out[i] = toLogical(h, list[i], filters);
    *out_count = static_cast<std::int32_t>(n);
    return SS_OK;
  });
}

SS_API int32_t ss_clear_selection(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return onSheet(h, true, [&](Sheet& sheet) {
    sheet.clearSelection();
    return SS_OK;
  });
}

SS_API int32_t ss_clear_all_selections(SpreadsheetWrapper* h) {
  return ss_clear_selection(h);
}

// The row is taken as a physical row and compared with the list unmapped, even under filters;
// ss_is_row_selected, by contrast, takes a logical one.
SS_API int32_t ss_is_cell_selected(SpreadsheetWrapper* h, int32_t row, int32_t col, int32_t* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  return onSheet(h, false, [&](Sheet& sheet) {
    if (row < 0 || col < 0) return SS_ERROR_INVALID_ADDRESS;
    *out = selectionContains(sheet.getSelections(), CellAddress(row, col)) ? 1 : 0;
    return SS_OK;
  });
}

SS_API int32_t ss_is_column_selected(SpreadsheetWrapper* h, int32_t col, int32_t* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  return onSheet(h, false, [&](Sheet&) {
    if (col < 0) return SS_ERROR_INVALID_ADDRESS;
    if (!h->uiState) return SS_ERROR_INTERNAL;
    const CellRange u = h->uiState->getSelection();
    bool whole = false;
    // Only a selection of exactly this one column starting at physical row 0 can count as the
    // whole column; what remains is how far down it reaches.
    if (u.start.col.asInt() == col && u.end.col.asInt() == col && u.start.row.value() == 0) {
      if (u.end.row.asInt() >= kLastRowSentinel) {
        whole = true;
      } else if (filtersActive(h)) {
        const auto visible = visibleRowsCached(h);
        // The floor of 0 matters when no row is visible: last would otherwise be -1, and the -1
        // that a hidden end row maps to would pass the comparison below.
        const std::int64_t last =
            std::max<std::int64_t>(static_cast<std::int64_t>(visible->size()) - 1, 0);
        // With visible rows 0, 5 and 9, last is 2: an end at row 9 maps to 2 and counts as whole,
        // while an end at row 5 maps to 1 and does not.
        whole = physicalToLogicalRow(h, u.end.row.asInt()) >= last;
      } else {
        // The selection reaches the last used row.
        whole = u.end.row.value() + 1 >= usedRowCount(h);
      }
    }
    *out = whole ? 1 : 0;
    return SS_OK;
  });
}

SS_API int32_t ss_is_row_selected(SpreadsheetWrapper* h, int32_t logical_row, int32_t* out) {
  if (anyNull(h, out)) return SS_ERROR_NULL_POINTER;
  return onSheet(h, false, [&](Sheet&) {
    if (logical_row < 0) return SS_ERROR_INVALID_ADDRESS;
    if (!h->uiState) return SS_ERROR_INTERNAL;
    // A logical row with no physical row gives the answer 0 and not an error, because p is tested
    // before it is compared.
    const std::int32_t p = logicalToPhysicalRow(h, logical_row);
    const CellRange u = h->uiState->getSelection();
    *out = p >= 0 && u.start.row.asInt() == p && u.end.row.asInt() == p &&
                   u.start.col.value() == 0 && u.end.col.value() >= kColumnLimit - 1
               ? 1
               : 0;
    return SS_OK;
  });
}

SS_API int32_t ss_delete_selected(SpreadsheetWrapper* h) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return onSheet(h, true, [&](Sheet& sheet) {
    // Copied and not referenced, so that the ranges snapshotted, cleared and perhaps put back are
    // the same ones throughout.
    const SelectionList list = sheet.getSelections();
    return restoredOnFailure(sheet, list, [&] {
      for (const CellRange& range : list) {
        const Result<void> r = sheet.clearRange(range);
        // Leaving with an error code is what makes restoredOnFailure put back the ranges already
        // cleared.
        if (!r) return fail(h, SS_ERROR_OPERATION_FAILED, r.error().message);
      }
      return SS_OK;
    });
  });
}

SS_API int32_t ss_fill_selected(SpreadsheetWrapper* h, int32_t value_type, const char* text,
                                double number, bool boolean) {
  if (h == nullptr) return SS_ERROR_NULL_POINTER;
  return onSheet(h, true, [&](Sheet& sheet) {
    CellValue value;
    switch (value_type) {
      // The value stays as constructed, and an empty value takes the emptying path below.
      case 0:
        break;
      case 1:
      case 5:
      case 6:
      case 7:
        // Four type codes are all written as text, and a null text stands for the empty string.
        value = CellValue(text != nullptr ? text : "");
        break;
      case 2:
        value = CellValue(number);
        break;
      case 3:
        value = CellValue(boolean);
        break;
      case 4:
        value = CellValue::makeError(ErrorType::VALUE);
        break;
      default:
        return fail(h, SS_ERROR_INVALID_RANGE, "Unknown value type " + std::to_string(value_type));
    }
    const SelectionList list = sheet.getSelections();
    if (value.isEmpty()) {
      // Emptying visits only what is stored: a whole-sheet selection costs what the sheet holds.
      return restoredOnFailure(sheet, list, [&] {
        for (const CellRange& range : list) {
          for (const CellAddress& a : sheet.storedAddressesIn(range)) {
            const Result<void> res = sheet.setCellValue(a, value);
            if (!res) return fail(h, SS_ERROR_OPERATION_FAILED, res.error().message);
          }
        }
        return SS_OK;
      });
    }
    // Ranges are added up without removing overlaps, matching the loop that writes shared cells
    // once per range: two 2 by 2 ranges sharing a corner count as 8 cells, not 7.
    std::uint64_t cells = 0;
    for (const CellRange& range : list) cells += static_cast<std::uint64_t>(range.cellCount64());
    const std::uint64_t textBytes =
        value.getType() == CellType::Text && text != nullptr ? std::string_view(text).size() : 0;
    // Asked before restoredOnFailure takes its snapshots, so a refused fill costs no copy of the
    // ranges and has nothing to undo.
    const SS_Error tooLarge = refuseOversizedWrite(h, cells, textBytes);
    if (tooLarge != SS_OK) return tooLarge;
    return restoredOnFailure(sheet, list, [&] {
      for (const CellRange& range : list) {
        // Both ends are inclusive, so a range whose start equals its end still writes one cell.
        for (std::uint64_t r = range.start.row.value(); r <= range.end.row.value(); ++r) {
          for (std::uint64_t c = range.start.col.value(); c <= range.end.col.value(); ++c) {
            const Result<void> res = sheet.setCellValue(CellAddress(r, c), value);
            if (!res) return fail(h, SS_ERROR_OPERATION_FAILED, res.error().message);
          }
        }
      }
      return SS_OK;
    });
  });
}

}  // extern "C"
