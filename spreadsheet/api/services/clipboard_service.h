#pragma once
// The engine's own clipboard for ranges of cells (the front-end uses the system clipboard by
// itself). Copy and cut take whole cells of the active sheet into the service; paste writes them
// with their offsets at another place in one of the paste modes. With a history each operation
// is one undoable step whose redo applies it again. Writes go through the sheet's notifying
// writes, so indexes and conditional formatting see them.
//
// Holds the sheet (or only a sheet view) and the history it is given, owns neither; both must
// outlive it and the commands it records. One caller at a time: nothing here locks.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "spreadsheet/core/cell.h"
#include "spreadsheet/core/cell_address.h"
#include "spreadsheet/core/i_sheet.h"
#include "spreadsheet/core/result.h"
#include "spreadsheet/history/service.h"
#include "spreadsheet/storage/cell_snapshot.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {

class HistoryService;

enum class PasteMode : std::int32_t {
  All = 0,         // the whole cell: value, formula, style, metadata
  Values = 1,      // the value alone on a default cell
  Formulas = 2,    // value and formula of formula cells; others are not written
  SkipBlanks = 3,  // as All, but an empty source cell only lends its style to the target
  Reserved4 = 4,   // write nothing
  Reserved5 = 5,
};

struct RelativePosition {
  std::uint64_t rowOffset = 0;
  std::uint64_t columnOffset = 0;
};

// Copied cells in address order, shared by every copy of the content (the clipboard and the
// commands that install it), so a copy of whole columns is held once.
class ClipboardCells {
 public:
  using Entry = std::pair<CellAddress, Cell>;
  ClipboardCells() = default;
  explicit ClipboardCells(std::vector<Entry> entries);
  bool contains(const CellAddress& a) const;
  std::size_t size() const noexcept { return entries_ ? entries_->size() : 0; }
  bool empty() const noexcept { return size() == 0; }
  std::vector<Entry>::const_iterator begin() const noexcept {
    return entries_ ? entries_->begin() : std::vector<Entry>::const_iterator();
  }
  std::vector<Entry>::const_iterator end() const noexcept {
    return entries_ ? entries_->end() : std::vector<Entry>::const_iterator();
  }

 private:
  std::shared_ptr<const std::vector<Entry>> entries_;
};

struct ClipboardContent {
  CellRange sourceRange;
  // The source range's cells that hold something (a value, formula or style); every other cell
  // of the range is a blank. A copy of whole columns so holds what they store.
  ClipboardCells cells;
  bool cut = false;
  // A cut's source as the sheet stored it, so that undoing a paste of it puts it back exactly.
  std::optional<CellSnapshot> cutSource;

  RelativePosition positionOf(const CellAddress& source) const {
    return {static_cast<std::uint64_t>(source.row.asInt() - sourceRange.start.row.asInt()),
            static_cast<std::uint64_t>(source.col.asInt() - sourceRange.start.col.asInt())};
  }
};

class IClipboardService : public IService {
 public:
  virtual Result<void> copy(const CellRange& range) = 0;
  virtual Result<void> cut(const CellRange& range) = 0;
  virtual Result<void> paste(const CellAddress& destination, PasteMode mode) = 0;
  virtual bool hasContent() const = 0;
  virtual void clear() = 0;
  virtual std::string getDescription() const = 0;
};

class ClipboardService : public IClipboardService {
 public:
  // The history may be null.
  explicit ClipboardService(HistoryService* history);

  void initialize() override;
  void dispose() override;
  bool isReady() const override { return initialized_ && (sheet_ != nullptr || view_ != nullptr); }
  // A null sheet leaves the view as it was.
  void setSheet(Sheet* sheet);
  void setCellStorage(ISheet* view) noexcept { view_ = view; }

  Result<void> copy(const CellRange& range) override;
  Result<void> cut(const CellRange& range) override;
  // Modes outside 0..5 are refused before anything changes.
  Result<void> paste(const CellAddress& destination, PasteMode mode) override;

  void clearContent();
  void clear() override { clearContent(); }
  bool hasContent() const override { return hasContent_; }
  bool canPaste() const { return hasContent_; }
  // "Empty", or "<n> cells from <range> (cut)" / "(copy)".
  std::string getDescription() const override;

  bool isCutPending() const noexcept { return cutPending_; }
  const ClipboardContent& content() const noexcept { return content_; }

  // --- for the service's commands ---
  // Takes the range's cells as the content (and, for a cut, the source's stored records).
  ClipboardContent take(const CellRange& range, bool cut) const;
  void install(ClipboardContent content, bool cutPending);
  // Empties the cells of the range.
  void emptyRange(const CellRange& range);
  // Writes the content at the destination as the mode says.
  void write(const ClipboardContent& content, const CellAddress& destination, PasteMode mode);
  // The addresses of the range that may hold something: the sheet's stored records, or with a
  // view only, its filled addresses.
  std::vector<CellAddress> filledIn(const CellRange& range) const;
  // Into the sheet through the batch, or without one into the view.
  void writeOne(Sheet::CellBatch* batch, const CellAddress& target, const Cell& c, PasteMode mode);
  Sheet* sheet() const noexcept { return sheet_; }
  void endCut() noexcept;

 private:
  Sheet* sheet_ = nullptr;
  ISheet* view_ = nullptr;
  HistoryService* history_;
  ClipboardContent content_;
  bool hasContent_ = false;
  bool cutPending_ = false;
  CellRange cutRange_;
  bool initialized_ = false;
};

}  // namespace tablarium
