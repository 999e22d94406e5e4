#include "spreadsheet/services/search/search_engine.h"

#include <algorithm>
#include <exception>

#include "spreadsheet/core/text_fold.h"
#include "spreadsheet/core/text_replace.h"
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

bool rowMajor(const CellAddress& a, const CellAddress& b) {
  return a.compare(b) < 0;
}
bool columnMajor(const CellAddress& a, const CellAddress& b) {
  return a.col != b.col ? a.col < b.col : a.row < b.row;
}

// The '%' shapes the index's pattern lookup takes as this engine does.
bool indexPatternShape(std::string_view q) {
  const std::size_t n = q.size();
  const std::size_t count = static_cast<std::size_t>(std::count(q.begin(), q.end(), '%'));
  if (count == 1) return n > 1 && (q.front() == '%' || q.back() == '%');
  return count == 2 && n > 2 && q.front() == '%' && q.back() == '%';
}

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

bool SearchEngine::indexAnswers(std::uint64_t column) {
  if (!index_->hasIndex(column)) return false;
  const auto info = index_->getIndexInfo(column);
  if (!info || info->rebuilding || info->kind != "TEXT") return false;
  // The text index holds text cells only: a column with any other kind is scanned.
  if (textColumnsRevision_ != sheet_->revision()) {
    textOnly_.clear();
    textColumnsRevision_ = sheet_->revision();
  }
  const auto cached = textOnly_.find(column);
  if (cached != textOnly_.end()) return cached->second;
  bool onlyText = true;
  const CellRange used = sheet_->getUsedRange();
  sheet_->forEachStoredCellInRange(
      CellRange(CellAddress(used.start.row, ColumnIndex(column)),
                CellAddress(used.end.row, ColumnIndex(column))),
      [&](const CellAddress&, const CellValue& value, std::string_view formula) {
        onlyText = formula.empty() && (value.isEmpty() || value.isText());
        return onlyText;
      });
  textOnly_[column] = onlyText;
  return onlyText;
}

std::vector<CellAddress> SearchEngine::scan(const std::string& query, bool caseSensitive,
                                            bool wholeCell,
                                            const std::vector<bool>* skipColumns) const {
  const std::string q = folded(query, caseSensitive);
  std::vector<CellAddress> hits;
  std::string text;
  sheet_->forEachStoredCellInRange(
      sheet_->getUsedRange(),
      [&](const CellAddress& address, const CellValue& stored, std::string_view formula) {
        const std::uint64_t column = address.col.value();
        if (skipColumns != nullptr && column < skipColumns->size() && (*skipColumns)[column]) {
          return true;
        }
        if (!isRowSearchable(address.row.value())) return true;
        const CellValue value = formula.empty() ? stored : sheet_->getCellValue(address);
        if (value.isEmpty()) return true;
        if (caseSensitive) {
          text = value.toString();
        } else {
          foldCaseInto(value.toString(), text);
        }
        if (matchRule(text, q, wholeCell)) hits.push_back(address);
        return true;
      });
  return hits;
}

std::vector<CellAddress> SearchEngine::find(const std::string& query, bool caseSensitive,
                                            bool wholeCell) {
  const bool useIndex = index_ != nullptr && !wholeCell && !query.empty() &&
                        !sheet_->isColumnOrderModified() &&
                        (query.find('%') == std::string::npos || indexPatternShape(query));
  if (useIndex) {
    try {
      const IndexBuildState state = index_->getStatus().state;
      if (state != IndexBuildState::Scheduled && state != IndexBuildState::InProgress) {
        const std::uint64_t lastColumn = sheet_->getUsedRange().end.col.value();
        std::vector<bool> answered(lastColumn + 1, false);
        bool any = false;
        for (std::uint64_t column = 0; column <= lastColumn; ++column) {
          answered[column] = indexAnswers(column);
          any = any || answered[column];
        }
        if (any) {
          const std::string q = folded(query, caseSensitive);
          const bool pattern = query.find('%') != std::string::npos;
          const std::uint64_t offset = sheet_->hasHeaderRow() ? sheet_->getFirstDataRow() : 0;
          std::vector<CellAddress> hits = scan(query, caseSensitive, false, &answered);
          std::string text;
          for (std::uint64_t column = 0; column <= lastColumn; ++column) {
            if (!answered[column]) continue;
            const IndexRows rows = pattern ? index_->searchPattern(column, query)
                                           : index_->searchContains(column, query);
            for (const std::uint64_t r : rows) {
              const CellAddress address(r + offset, column);
              const CellValue value = sheet_->getCellValue(address);
              if (value.isEmpty()) continue;
              text = folded(value.toString(), caseSensitive);
              if (matchRule(text, q, false)) hits.push_back(address);
            }
          }
          std::sort(hits.begin(), hits.end(), columnMajor);
          return hits;
        }
      }
    } catch (const std::exception&) {
      // An index that fails to answer is no reason to fail the search: scan instead.
    }
  }
  std::vector<CellAddress> hits = scan(query, caseSensitive, wholeCell, nullptr);
  std::sort(hits.begin(), hits.end(), rowMajor);
  return hits;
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
