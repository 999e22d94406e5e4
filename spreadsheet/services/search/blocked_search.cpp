// Searches and replacements that read a table in blocks of rows.
#include "spreadsheet/services/search/blocked_search.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "spreadsheet/history/command_history.h"
#include "spreadsheet/history/fill_commands.h"
#include "spreadsheet/services/search/reads_beside.h"
#include "spreadsheet/services/search/search_engine.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium {
namespace {

// What the cell addresses of a search refer to: the table and the layout of its cells.
struct LayoutStamp {
  const Sheet* sheet = nullptr;
  const SearchEngine* engine = nullptr;
  std::uint64_t layout = 0;
  bool operator==(const LayoutStamp&) const = default;
};

LayoutStamp stampOf(const SearchTarget& t) {
  return {t.sheet, t.engine, t.sheet != nullptr ? t.sheet->layoutRevision() : 0};
}

// Restarts after a change of addresses before the whole scope is read under one hold.
constexpr int kBlockedAttempts = 3;

// A block of a find doubles while one takes less than this (grows up to kBlockStep times when
// far under it), up to kBlockGrowth times its first size, and halves again once one takes more
// than kBlockShrinkAbove.
constexpr auto kBlockGrowBelow = std::chrono::microseconds(62);
constexpr auto kBlockShrinkAbove = std::chrono::microseconds(250);
constexpr std::uint64_t kBlockGrowth = 64;
constexpr std::int64_t kBlockStep = 8;  // the most a block grows at once
// Columns the engine reads in short pieces begin no piece of further rows once a block has read
// this long: their blocks end by time, and the rows they ask for double while they do not.
constexpr auto kPiecesUntil = kBlockShrinkAbove;

std::vector<CellAddress> findScoped(SearchEngine& engine, const std::string& query,
                                    bool caseSensitive, bool wholeCell, const FindScope& scope,
                                    std::uint64_t from, std::uint64_t to, bool& indexed,
                                    ReadUntil* until = nullptr) {
  if (scope.column) {
    return engine.findInColumn(query, caseSensitive, wholeCell, *scope.column, from, to, indexed,
                               until);
  }
  return engine.findInRows(query, caseSensitive, wholeCell, from, to, indexed, until);
}

// `find` inside a text, ASCII letters folded unless case counts; nothing allocated per text.
class Needle {
 public:
  Needle(const std::string& find, bool caseSensitive) : find_(find), caseSensitive_(caseSensitive) {
    if (!caseSensitive_)
      for (char& ch : find_) ch = lower(ch);
  }
  bool in(std::string_view text) const {
    if (caseSensitive_) return text.find(find_) != std::string_view::npos;
    return std::search(text.begin(), text.end(), find_.begin(), find_.end(),
                       [](char a, char b) { return lower(a) == b; }) != text.end();
  }

 private:
  static char lower(char ch) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  std::string find_;
  bool caseSensitive_;
};

// Appends the cells of rows first..last whose display text holds the needle, row-major, hidden
// rows included.
void collectContaining(const Sheet& sheet, std::uint64_t first, std::uint64_t last,
                       const Needle& needle, std::vector<CellAddress>& out) {
  const std::size_t start = out.size();
  const std::uint64_t lastColumn = sheet.getUsedRange().end.col.value();
  for (std::uint64_t column = 0; column <= lastColumn; ++column) {
    sheet.storedCells().forEachCellView(
        column, first, last, [&](std::uint64_t row, const StoredCellView& cell) {
          if (cell.isText() ? needle.in(cell.text) : needle.in(cell.value->toString()))
            out.emplace_back(row, column);
          return true;
        });
  }
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), rowMajor);
}

}  // namespace

BlockedFindEnd findInBlocks(SearchHolds& holds, const std::string& query, bool caseSensitive,
                            bool wholeCell, const FindScope& scope, bool writeAtEnd,
                            const std::function<bool(double)>& between,
                            const std::function<void(std::vector<CellAddress>&)>& finish,
                            std::vector<CellAddress>& hits) {
  for (int attempt = 1;; ++attempt) {
    hits.clear();
    // The pool's helpers stay with the walk between its blocks; each block is still read under
    // its own hold, the helpers reading only while the block's read is in progress. They leave
    // once the blocks are read.
    std::optional<PieceCrew> crew(std::in_place);
    bool indexed = false;
    bool restart = false;
    bool noEngine = false;
    LayoutStamp stamp;
    std::uint64_t revision = 0;
    std::uint64_t rows = kSearchRowsPerHold;
    std::uint64_t least = rows;
    for (std::uint64_t from = scope.fromRow, next = from;; from = next) {
      double fraction = 0;
      bool done = false;
      holds.underHold(false, [&](const SearchTarget& t) {
        if (t.engine == nullptr || t.sheet == nullptr) {
          noEngine = true;
          return;
        }
        if (from == scope.fromRow) {
          stamp = stampOf(t);
          revision = t.sheet->revision();
          // One column of a block holds as many cells as the whole sheet's rows of a block, or as
          // many as can be read in pieces.
          if (scope.column) {
            rows = std::min(rows * (t.sheet->getUsedRange().end.col.value() + 1),
                            SearchEngine::kMostRowsReadInPieces);
          }
          least = rows;
        } else if (!(stampOf(t) == stamp)) {
          restart = true;
          return;
        }
        const std::uint64_t last = std::min(t.engine->lastRow(), scope.toRow);
        if (from > last) {
          done = true;
          return;
        }
        bool blockIndexed = false;
        const auto started = std::chrono::steady_clock::now();
        ReadUntil until{started + kPiecesUntil, std::nullopt, false, &*crew};
        std::vector<CellAddress> block =
            findScoped(*t.engine, query, caseSensitive, wholeCell, scope, from,
                       std::min(last, from + (rows - 1)), blockIndexed, &until);
        const std::uint64_t to = until.lastRowRead.value_or(std::min(last, from + (rows - 1)));
        next = to + 1;
        // Blocks that read little (a column index or pre-filter answering) grow; a writer still
        // waits for one block only. Blocks read in pieces end by time, so they may grow until
        // they do, within what the engine reads in pieces.
        const auto took = std::chrono::steady_clock::now() - started;
        const std::uint64_t most =
            until.inPieces ? std::min(least * kBlockGrowth, SearchEngine::kMostRowsReadInPieces)
                           : least * kBlockGrowth;
        if (until.lastRowRead) {
          // Ended by time: as many rows are asked for again.
        } else if (took > kBlockShrinkAbove) {
          if (rows > least) rows /= 2;
        } else if (took < kBlockGrowBelow || until.inPieces) {
          // Far under the mark a block grows faster, to what should still read within it: a walk
          // the indexes answer then takes a few holds instead of one per doubling.
          std::int64_t factor = 2;
          while (factor < kBlockStep && took * (factor * 2) < kBlockGrowBelow) factor *= 2;
          rows = std::max(rows, std::min(rows * static_cast<std::uint64_t>(factor), most));
        }
        indexed = indexed || blockIndexed;
        hits.insert(hits.end(), block.begin(), block.end());
        done = to == last;
        fraction = static_cast<double>(to + 1 - scope.fromRow) /
                   static_cast<double>(last + 1 - scope.fromRow);
      });
      if (noEngine) return BlockedFindEnd::NoEngine;
      if (restart || done) break;
      if (!between(fraction)) return BlockedFindEnd::Stopped;
    }
    crew.reset();
    if (restart) continue;
    std::optional<BlockedFindEnd> end;
    holds.underHold(writeAtEnd, [&](const SearchTarget& t) {
      if (t.engine == nullptr || t.sheet == nullptr) {
        end = BlockedFindEnd::NoEngine;
        return;
      }
      if (!(stampOf(t) == stamp)) {
        if (attempt < kBlockedAttempts) return;  // read again
        // Addresses keep changing: read the whole scope under this hold.
        bool ignored = false;
        hits = findScoped(*t.engine, query, caseSensitive, wholeCell, scope, scope.fromRow,
                          scope.toRow, ignored);
      } else {
        if (t.sheet->revision() != revision) {
          std::erase_if(hits, [&](const CellAddress& a) {
            return !t.engine->cellShows(a, query, caseSensitive, wholeCell);
          });
        }
        if (indexed) std::stable_sort(hits.begin(), hits.end(), columnMajor);
      }
      finish(hits);
      end = BlockedFindEnd::Finished;
    });
    if (end) return *end;
  }
}

ReplaceOutcome replaceInBlocks(SearchHolds& holds, const std::string& find,
                               const std::string& replacement, bool caseSensitive,
                               const std::function<void()>& between) {
  using End = ReplaceOutcome::End;
  const Needle needle(find, caseSensitive);
  ReplaceOutcome out;
  std::vector<CellAddress> addresses;
  LayoutStamp stamp;
  std::uint64_t revision = 0;
  const auto present = [&out](const SearchTarget& t) {
    if (t.sheet == nullptr || t.history == nullptr) {
      out.end = End::NoTable;
    } else if (t.engine == nullptr) {
      out.end = End::NoEngine;
    } else {
      return true;
    }
    return false;
  };
  for (std::uint64_t from = 0;; from += kSearchRowsPerHold) {
    bool stop = false;
    holds.underHold(false, [&](const SearchTarget& t) {
      stop = true;
      if (!present(t)) return;
      out.cells = 0;
      // Every text contains the empty text: replacing it would only grow texts.
      if (find.empty()) return;
      if (from == 0) {
        stamp = stampOf(t);
        revision = t.sheet->revision();
      } else if (!(stampOf(t) == stamp)) {
        return;  // read again below, under the writer side
      }
      const std::uint64_t last = t.sheet->getUsedRange().end.row.value();
      if (from > last) return;
      const std::uint64_t to = std::min(last, from + (kSearchRowsPerHold - 1));
      collectContaining(*t.sheet, from, to, needle, addresses);
      stop = to == last;
    });
    if (out.end != End::Done || find.empty()) return out;
    if (stop) break;
    between();
  }
  // Only the change takes the writer side, unless the sheet changed during the reading: then
  // what was read may be stale and the whole sheet is read again under this hold.
  holds.underHold(true, [&](const SearchTarget& t) {
    if (!present(t)) return;
    Sheet& sheet = *t.sheet;
    if (!(stampOf(t) == stamp) || sheet.revision() != revision) {
      addresses.clear();
      collectContaining(sheet, 0, sheet.getUsedRange().end.row.value(), needle, addresses);
    }
    out.cells = addresses.size();
    if (addresses.empty()) return;
    const Result<void> result = t.history->execute(std::make_unique<ReplaceCommand>(
        sheet, std::move(addresses), find, replacement, caseSensitive));
    if (!result.isOk()) {
      out.end = End::Failed;
      out.message = result.error().message;
    }
  });
  return out;
}

const CellAddress* firstHitAfter(const std::vector<CellAddress>& hits,
                                 const std::optional<CellRange>& range, std::int64_t row,
                                 std::int64_t column) {
  for (const CellAddress& hit : hits) {
    if (range && !range->contains(hit)) continue;
    const auto r = static_cast<std::int64_t>(hit.row.value());
    const auto k = static_cast<std::int64_t>(hit.col.value());
    if (r > row || (r == row && k > column)) return &hit;
  }
  return nullptr;
}

}  // namespace tablarium
