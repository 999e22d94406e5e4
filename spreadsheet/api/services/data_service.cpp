/*
 * Carries out cell reads and writes for one active sheet. Each operation first checks that the
 * service is initialised and has a sheet, then most writes build a command and hand it to the
 * history through runCommand, while setCellFormulaDirect writes straight to the sheet. Value reads
 * take the cache when one is attached and the sheet otherwise; formula reads go to the sheet even
 * then. A sheet must be set and initialize called, in either order, before any of this works.
 */
#include "spreadsheet/api/services/data_service.h"

#include <chrono>
#include <utility>

#include "platform/clock.h"
#include "spreadsheet/history/cell_commands.h"
#include "spreadsheet/history/clear_range_command.h"
#include "spreadsheet/history/command_history.h"
#include "spreadsheet/services/performance/cache_engine.h"
#include "spreadsheet/services/performance/trace_switch.h"
#include "spreadsheet/storage/sheet.h"
#include "spreadsheet/storage/table_bounds.h"

namespace tablarium {
namespace {

constexpr const char* kDataNotReady = "DataService not ready: no active sheet";

// Truncates to whole microseconds. The start must be a real monotonicNow reading, so callers use
// this only when tracing is on; with tracing off their start is a default-constructed time.
std::chrono::microseconds elapsedSince(platform::MonotonicTime start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(platform::monotonicNow() - start);
}

}  // namespace

DataService::DataService(HistoryService& history) : history_(history) {}

// Leaves the cache pointer and the history reference in place. Using the service again takes both
// initialize and setSheet.
void DataService::dispose() {
  sheet_ = nullptr;
  ready_ = false;
}

// The history takes ownership of the command, so callers must not keep a pointer to it. Of a
// failure, only the error text is passed on.
Result<void> DataService::runCommand(std::unique_ptr<ICommand> command) {
  Result<void> done = history_.execute(std::move(command));
  if (done.isOk()) return Result<void>::ok();
  return Result<void>::err(done.errorText());
}

Result<void> DataService::setCellValue(const CellAddress& address, const CellValue& value) {
  if (!isReady()) return Result<void>::err(kDataNotReady);
  if (Result<void> inside = checkInsideTable(*sheet_, address); !inside) return inside;
  return runCommand(std::make_unique<SetValueCommand>(*sheet_, address, value));
}

// Unlike setCellFormula, this neither checks the table bounds nor adds a leading "=", so the
// caller passes an address inside the table and the text exactly as it should be stored.
Result<void> DataService::setCellFormulaDirect(const CellAddress& address,
                                               std::string_view formula) {
  if (!isReady()) return Result<void>::err(kDataNotReady);
  sheet_->setCellFormula(address, formula);
  return Result<void>::ok();
}

Result<CellValue> DataService::getCellValue(const CellAddress& address) {
  if (!isReady()) return Result<CellValue>::err(kDataNotReady);
  return Result<CellValue>::ok(cache_ != nullptr ? cache_->getCellValue(address)
                                                 : sheet_->getCellValue(address));
}

Result<void> DataService::setRangeValue(const CellRange& range, const CellValue& value) {
  if (!isReady()) return Result<void>::err(kDataNotReady);
  // Checking the end corner covers the whole range as long as the start is neither below nor to
  // the right of it.
  if (Result<void> inside = checkInsideTable(*sheet_, range.end); !inside) return inside;
  return runCommand(std::make_unique<SetRangeCommand>(*sheet_, range, value));
}

Result<void> DataService::setRangeValues(const CellRange& range,
                                         const std::vector<CellValue>& values) {
  if (!isReady()) return Result<void>::err(kDataNotReady);
  std::size_t i = 0;
  std::string failure;
  // A non-zero return ends the walk, which happens when the values run out or a cell is refused.
  // With three values for A1:B2, the cells A1, B1 and A2 are written and B2 keeps its content.
  // Cells written before a refusal stay written, each with its own history entry.
  range.forEachCell([&](const CellAddress& address) {
    if (i == values.size()) return 1;
    const Result<void> written = setCellValue(address, values[i++]);
    if (written.isOk()) return 0;
    failure = "Failed to set cell at " + address.toString() + ": " + written.errorText();
    return 1;
  });
  if (!failure.empty()) return Result<void>::err(std::move(failure));
  return Result<void>::ok();
}

Result<std::vector<CellValue>> DataService::getRangeValues(const CellRange& range) {
  if (!isReady()) return Result<std::vector<CellValue>>::err(kDataNotReady);
  const bool trace = viewportTraceEnabled();
  // The clock is read only when tracing, so ordinary reads don't pay for it.
  const platform::MonotonicTime t0 = trace ? platform::monotonicNow() : platform::MonotonicTime{};
  const std::uint64_t cells = static_cast<std::uint64_t>(range.cellCount64());
  std::vector<CellValue> values;
  if (cache_ != nullptr) {
    const platform::MonotonicTime t1 = trace ? platform::monotonicNow() : t0;
    values = cache_->getCellValuesCachedRange(range.start.row.value(), range.start.col.value(),
                                              range.end.row.value(), range.end.col.value());
    if (trace) {
      const auto us = elapsedSince(t1);
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(us).count();
      // Whole milliseconds are compared, so a read of 100.9 ms counts as 100 and is not logged.
      // The per-cell figure is worked out from microseconds to keep its fraction: 250000 us over
      // 1000 cells gives 0.25 ms.
      if (ms >= 101)
        TBL_TRACEF("[PERF] ", "getRangeValues: %llu cells in %lld ms (%.2f ms/cell)",
                   static_cast<unsigned long long>(cells), static_cast<long long>(ms),
                   static_cast<double>(us.count()) / static_cast<double>(cells) / 1000.0);
    }
  } else {
    values.reserve(static_cast<std::size_t>(cells));
    range.forEachCell([&](const CellAddress& address) {
      values.push_back(sheet_->getCellValue(address));
      return 0;
    });
  }
  if (trace) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsedSince(t0)).count();
    if (ms >= 101)
      TBL_TRACEF("[PERF] ", "getRangeValues TOTAL: %llu cells in %lld ms",
                 static_cast<unsigned long long>(cells), static_cast<long long>(ms));
  }
  return Result<std::vector<CellValue>>::ok(std::move(values));
}

Result<void> DataService::clearCell(const CellAddress& address) {
  if (!isReady()) return Result<void>::err(kDataNotReady);
  // Clearing is a write of an empty value, so it is undone the same way as setCellValue.
  return runCommand(std::make_unique<SetValueCommand>(*sheet_, address, CellValue()));
}

Result<void> DataService::clearRange(const CellRange& range) {
  if (!isReady()) return Result<void>::err(kDataNotReady);
  return runCommand(std::make_unique<ClearRangeCommand>(*sheet_, range));
}

Result<void> DataService::setCellFormula(const CellAddress& address, std::string_view formula) {
  if (!isReady()) return Result<void>::err(kDataNotReady);
  if (Result<void> inside = checkInsideTable(*sheet_, address); !inside) return inside;
  std::string text(formula);
  // The empty test must come first, since front() on an empty string is undefined. "A1+1" becomes
  // "=A1+1", while "=A1+1" stays as it is.
  if (!text.empty() && text.front() != '=') text.insert(text.begin(), '=');
  return runCommand(std::make_unique<SetFormulaCommand>(*sheet_, address, std::move(text)));
}

Result<std::string> DataService::getCellFormula(const CellAddress& address) {
  if (!isReady()) return Result<std::string>::err(kDataNotReady);
  return Result<std::string>::ok(sheet_->getCell(address).getFormula());
}

}  // namespace tablarium
