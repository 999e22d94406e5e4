/*
 * Carries out cell operations on whatever sheet is active at the time of the call: snapshots for
 * display, one edit in progress, cursor moves, search, merging and type work. Public operations
 * take one recursive mutex, because they call each other while holding it, and give back a neutral
 * or failed result when there is no sheet. Snapshots are cached by address, so code that changes a
 * cell must drop the entries it affects. An edit runs from beginEdit through updateEdit to
 * commitEdit or cancelEdit, and is recognised by its address.
 */
#include "spreadsheet/api/cell_api/cell_api.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>

#include "platform/unicode.h"
#include "spreadsheet/api/spreadsheet.h"
#include "spreadsheet/core/address_walk.h"
#include "spreadsheet/storage/sheet.h"

namespace tablarium::api::cell_api {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Sets neither success nor an error, so navigateToNextBlock can return it as it stands when no
// further block turns up.
NavigationResult startingAt(const CellAddress& start) {
  NavigationResult result;
  result.address = start;
  return result;
}

// The address stays at the start, so a caller that moves its cursor to the result stays put after
// a failure.
NavigationResult failed(const CellAddress& start, std::string error) {
  NavigationResult result = startingAt(start);
  result.error = std::move(error);
  return result;
}

// The path holds the target alone, not the cells passed on the way.
NavigationResult reached(const CellAddress& start, const CellAddress& target) {
  NavigationResult result = startingAt(start);
  result.address = target;
  result.success = true;
  result.path.push_back(target);
  return result;
}

// Relies on the four direction constants being consecutive from up to right. The switches below
// treat their default branch as "right", so a value that got past this check would silently move
// right. It throws instead of returning a failed result.
void checkDirection(int direction) {
  if (direction < kDirectionUp || direction > kDirectionRight) {
    throw std::invalid_argument("Invalid navigation direction: " + std::to_string(direction));
  }
}

// Imported sheets may hold rows beyond the row limit; the cursor reaches them too.
std::int64_t lastRow(const Sheet& sheet) {
  // The extent is used as the index of the last stored row, hence + 1 to compare it with a count
  // and - 1 to return to an index. With a limit of 100 rows and a stored row at index 149,
  // max(100, 150) - 1 gives 149.
  return std::max(static_cast<std::int64_t>(sheet.getMaxRows()),
                  static_cast<std::int64_t>(sheet.getStorageExtent().first) + 1) -
         1;
}
std::int64_t lastColumn(const Sheet& sheet) {
  // The same for columns: a limit of 50 and a last stored index of 19 give max(50, 20) - 1 = 49.
  return std::max(static_cast<std::int64_t>(sheet.getMaxColumns()),
                  static_cast<std::int64_t>(sheet.getStorageExtent().second) + 1) -
         1;
}

// Zero-based indexes of the last row and column. They are worked out once per move so that the
// stepping loops do not ask the sheet again for each cell.
struct Edges {
  std::int64_t lastRow;
  std::int64_t lastColumn;
};

// The far edges use >= so that a start already beyond the last row or column counts as being at
// the edge, which also ends the loops that walk until atEdge.
bool atEdge(const CellAddress& a, int direction, const Edges& edges) {
  switch (direction) {
    case kDirectionUp:
      return a.row.asInt() == 0;
    case kDirectionDown:
      return a.row.asInt() >= edges.lastRow;
    case kDirectionLeft:
      return a.col.asInt() == 0;
    default:
      return a.col.asInt() >= edges.lastColumn;
  }
}

// The neighbour in the direction; at the edge the opposite edge with wrap, else the cell itself.
CellAddress stepFrom(const CellAddress& a, int direction, bool wrap, const Edges& edges) {
  std::int64_t row = a.row.asInt();
  std::int64_t col = a.col.asInt();
  if (atEdge(a, direction, edges)) {
    // Returning the same cell means a caller that loops on stepFrom needs its own way to stop,
    // either atEdge or a limit on attempts.
    if (!wrap) return a;
    // Wrapping stays on the same row or column: with a last column of 9, going right from row 3,
    // column 9 lands on row 3, column 0, not on row 4.
    switch (direction) {
      case kDirectionUp:
        row = edges.lastRow;
        break;
      case kDirectionDown:
        row = 0;
        break;
      case kDirectionLeft:
        col = edges.lastColumn;
        break;
      default:
        col = 0;
        break;
    }
    return CellAddress(row, col);
  }
  // The edge check above has already ruled out row 0 going up and column 0 going left, so neither
  // index can become negative here.
  switch (direction) {
    case kDirectionUp:
      --row;
      break;
    case kDirectionDown:
      ++row;
      break;
    case kDirectionLeft:
      --col;
      break;
    default:
      ++col;
      break;
  }
  return CellAddress(row, col);
}

// Keeps six significant digits and drops trailing zeros: 0.5 gives "0.5", 1234567 gives
// "1.23457e+06".
std::string formatGeneral(double number) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", number);
  return buf;
}

bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a whole text as a 64-bit integer or as a real.
std::optional<std::int64_t> readInteger(std::string_view text) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be used up, so "12 " and "12a" fail, as does a number too large for 64
  // bits. from_chars takes a leading "-" but neither "+" nor leading spaces.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}
std::optional<double> readReal(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  // NaN differs from itself, and infinity minus infinity is NaN, which is unequal to 0; a finite
  // number passes both tests.
  if (v != v || v - v != 0) return std::nullopt;  // "nan" and "inf" are words, not numbers
  return v;
}

// A ".", "e" or "E" decides which reader is tried: "12" becomes an integer value, "1.5" and "1e3"
// become reals. Text that the chosen reader rejects, such as "abc", becomes 0.
CellValue numberFromText(std::string_view text) {
  if (text.find_first_of(".eE") == std::string_view::npos) {
    if (const auto i = readInteger(text)) return CellValue(*i);
  } else if (const auto d = readReal(text)) {
    return CellValue(*d, NumberPrecision::Auto, false, -1);
  }
  return CellValue(0.0, NumberPrecision::Auto, false, -1);
}

// Conversions that keep content go through the old value's text, so the result depends on how
// toString writes that value.
CellValue convertedValue(const CellValue& old, CellType type) {
  const std::string text = old.toString();
  switch (type) {
    case CellType::Empty:
      return CellValue();
    case CellType::Text:
      return CellValue(std::string_view(text));
    case CellType::Number:
      return numberFromText(text);
    case CellType::Boolean: {
      const std::string lower = platform::toLower(text);
      // Words other than these three, in whatever letter case, become false.
      return CellValue(lower == "true" || lower == "yes" || lower == "1");
    }
    case CellType::Date:
      return CellValue(Date{2024, 1, 1});
    case CellType::Time:
      return CellValue(Time{0, 0, 0});
    case CellType::DateTime:
      return CellValue(DateTime{Date{2024, 1, 1}, Time{0, 0, 0}});
    case CellType::Error:
      return CellValue(ErrorType::VALUE);
    case CellType::Formula:
      return CellValue(std::string_view("=" + text));
    case CellType::GeoPoint:
      return CellValue(GeoPoint{0.0, 0.0, ""}, CoordinateSystem::WGS84, GeoCoordinateType::Point);
  }
  return old;
}

// Reads 1 to `most` ASCII digits from text[i]; false when fewer than `least`.
bool digits(std::string_view text, std::size_t& i, std::size_t least, std::size_t most) {
  // Takes as many digits as it may and moves i even when it then returns false, so a caller must
  // give up on failure instead of trying another pattern from the same i. With most = 4, "12345"
  // stops before the "5", which the caller has to reject.
  std::size_t n = 0;
  while (i < text.size() && n < most && isAsciiDigit(text[i])) {
    ++i;
    ++n;
  }
  return n >= least;
}

}  // namespace

// Checks the shape only: "99/99/99" passes, and so does "1/2-2024" with mixed separators.
// "2024-01-15" does not, because the first group stops after "20" and finds "2" where a separator
// must be.
bool looksLikeDate(std::string_view text) {
  std::size_t i = 0;
  auto separator = [&] {
    if (i < text.size() && (text[i] == '/' || text[i] == '-')) {
      ++i;
      return true;
    }
    return false;
  };
  return digits(text, i, 1, 2) && separator() && digits(text, i, 1, 2) && separator() &&
         digits(text, i, 2, 4) && i == text.size();
}

// Accepts "9:05", "9:05:30" and "9:05 pm". Minutes and seconds need exactly two digits, so "9:5"
// fails, but their ranges are not checked and "99:99" passes.
bool looksLikeTime(std::string_view text) {
  std::size_t i = 0;
  if (!digits(text, i, 1, 2) || i >= text.size() || text[i] != ':') return false;
  ++i;
  if (!digits(text, i, 2, 2)) return false;
  if (i < text.size() && text[i] == ':') {
    ++i;
    if (!digits(text, i, 2, 2)) return false;
  }
  if (i == text.size()) return true;
  // White space (any code point the pattern language counts), then AM or PM.
  while (i < text.size()) {
    // Decodes from a copy of the position, so the first character that is not white space stays
    // unread for the AM/PM test.
    std::size_t next = i;
    const char32_t c = platform::utf8Next(text, next);
    if (!platform::isWhiteSpace(c)) break;
    i = next;
  }
  // Exactly two bytes must be left. "9:05PM" passes since the white space is optional, while "9:05
  // " leaves none and fails.
  if (text.size() - i != 2) return false;
  // Setting bit 0x20 turns ASCII capitals into small letters, so one comparison covers both cases.
  const char a = static_cast<char>(text[i] | 0x20);
  const char m = static_cast<char>(text[i + 1] | 0x20);
  return (a == 'a' || a == 'p') && m == 'm';
}

// The lambda holds a reference, so the spreadsheet must outlive this object. The active sheet is
// looked up on use and not stored, so a change of sheet takes effect at the next call.
CellAPI::CellAPI(Spreadsheet& spreadsheet)
    : CellAPI([&spreadsheet] { return spreadsheet.getActiveSheet(); }, &spreadsheet) {}

CellAPI::CellAPI(ActiveSheetLookup activeSheet, Spreadsheet* spreadsheet)
    : activeSheet_(std::move(activeSheet)), spreadsheet_(spreadsheet) {}

std::size_t CellAPI::cachedStateCount() const {
  Lock lock(mutex_);
  return stateCache_.size();
}

// A full cache loses a quarter of its entries at once, so the next insertions need no eviction:
// 1,000 entries would shrink to 750. The entries go in iteration order, not by age. The caller
// must hold the lock.
void CellAPI::cacheState(const CellState& state) {
  if (stateCache_.size() >= kStateCacheLimit) {
    std::size_t drop = stateCache_.size() / 4;
    for (auto it = stateCache_.begin(); drop > 0 && it != stateCache_.end(); --drop) {
      // erase makes the old iterator invalid, so the loop continues from the one it returns.
      it = stateCache_.erase(it);
    }
  }
  stateCache_.insert_or_assign(state.address, state);
}

// Takes no lock itself; the callers here already hold it.
void CellAPI::clearStateCache() {
  stateCache_.clear();
}

// The type and the value may disagree, since getCellState takes them from separate reads of the
// sheet. Each typed accessor is therefore used only after checking the value's own type, with
// toString as the fallback.
std::string CellAPI::formatDisplayText(const CellValue& value, CellType type) {
  if (value.isEmpty()) return {};
  switch (type) {
    case CellType::Empty:
      return {};
    case CellType::Text:
      return value.isText() ? std::string(value.textView()) : value.toString();
    case CellType::Number:
      if (!value.isNumber()) return value.toString();
      // Converting a double outside the 64-bit range to an integer is undefined, so larger numbers
      // go to the six-digit form below. An integer-precision 1234567 prints in full, not as
      // "1.23457e+06".
      if (value.precision() == NumberPrecision::Integer && value.asNumber() > -9.2e18 &&
          value.asNumber() < 9.2e18) {
        return std::to_string(static_cast<std::int64_t>(value.asNumber()));
      }
      return formatGeneral(value.asNumber());
    case CellType::Boolean:
      return value.isBoolean() ? (value.asBoolean() ? "TRUE" : "FALSE") : value.toString();
    case CellType::Date:
      return value.getType() == CellType::Date ? value.asDate().toString() : value.toString();
    case CellType::Time:
      return value.getType() == CellType::Time ? value.asTime().toString() : value.toString();
    case CellType::DateTime:
      return value.getType() == CellType::DateTime ? value.asDateTime().toString()
                                                   : value.toString();
    case CellType::Error:
      return "#ERROR!";
    case CellType::Formula:
      return value.isNumber() ? formatGeneral(value.asNumber()) : value.toString();
    case CellType::GeoPoint:
      return value.toString();
  }
  return value.toString();
}

CellState CellAPI::getCellState(const CellAddress& address) {
  Lock lock(mutex_);
  if (const auto it = stateCache_.find(address); it != stateCache_.end()) return it->second;
  CellState state;
  state.address = address;
  Sheet* s = sheet();
  // Returned without being cached, so the blank state does not linger once a sheet is there.
  if (!s) return state;
  state.value = s->getCellValue(address);
  const Cell cell = s->getCell(address);
  state.formula = cell.getFormula();
  // An empty cell is reported as Text, the same rule as in getCellType.
  state.type = cell.isEmpty() ? CellType::Text : cell.data.value.getType();
  state.displayText = formatDisplayText(state.value, state.type);
  state.backgroundColor = cell.style.backgroundColor;
  state.textColor = cell.style.textColor;
  state.horizontalAlignment = toTextAlignment(cell.style.horizontalAlign);
  state.verticalAlignment = toTextAlignment(cell.style.verticalAlign);
  if (s->isMerged(address)) {
    state.isMerged = true;
    state.mergedRange = s->getMergedRange(address);
    state.isMergeOrigin = state.mergedRange.start == address;
  }
  cacheState(state);
  return state;
}

std::vector<CellState> CellAPI::getCellStates(const CellRange& range) {
  Lock lock(mutex_);
  std::vector<CellState> states;
  if (!sheet()) return states;
  // The reservation stops at 1,048,576 entries, so a huge range does not claim its memory up
  // front; the vector still grows past that if needed.
  states.reserve(static_cast<std::size_t>(std::min<std::int64_t>(range.cellCount64(), 1 << 20)));
  forEachAddress(range, [&](const CellAddress& a) { states.push_back(getCellState(a)); });
  return states;
}

// `count` receives the size of the whole range, not the number of states returned: a 10 by 10
// range with 3 values gives count 100 and 3 states.
std::vector<CellState> CellAPI::getNonEmptyCellStates(const CellRange& range,
                                                      std::uint64_t& count) {
  Lock lock(mutex_);
  std::vector<CellState> states;
  count = 0;
  Sheet* s = sheet();
  if (!s) return states;
  count = static_cast<std::uint64_t>(range.cellCount64());
  forEachFilledAddress(*s, range, [&](const CellAddress& a) {
    if (s->hasValue(a)) states.push_back(getCellState(a));
    return true;
  });
  return states;
}

CellEditState CellAPI::beginEdit(const CellAddress& address, std::int32_t mode) {
  Lock lock(mutex_);
  if (editing_) {
    // commitEdit needs a copy: it resets activeEdit_ and afterwards still reads the address from
    // its argument, which would be blank if activeEdit_ itself were passed.
    CellEditState inProgress = activeEdit_;
    commitEdit(inProgress);
  }
  CellEditState edit;
  edit.address = address;
  edit.mode = mode;
  Sheet* s = sheet();
  // The edit returned here was never made active.
  if (!s) return edit;
  // Mode 1 edits the formula text; other modes edit the value as text.
  const std::string text =
      mode == 1 ? s->getCell(address).getFormula() : s->getCellValue(address).toString();
  edit.initialText = text;
  edit.currentText = text;
  edit.cursorPosition = text.size();
  edit.startedAt = platform::wallNow();
  edit.modified = false;
  activeEdit_ = edit;
  editing_ = true;
  stateCache_.erase(address);
  return edit;
}

bool CellAPI::updateEdit(CellEditState& edit, const std::string& text,
                         std::uint64_t cursorPosition) {
  Lock lock(mutex_);
  if (!editing_ || edit.address != activeEdit_.address) return false;
  edit.currentText = text;
  edit.cursorPosition = cursorPosition;
  // Compared with the initial text each time, so typing the original text back clears the flag.
  edit.modified = text != edit.initialText;
  // Keeps the stored copy in step with the caller's, because getActiveEdit hands out the stored
  // one.
  activeEdit_ = edit;
  return true;
}

// Writes the text held in the caller's edit, not the stored copy. If there is no sheet or the
// write fails, the edit stays active, so the caller can try again or cancel.
bool CellAPI::commitEdit(CellEditState& edit) {
  Lock lock(mutex_);
  if (!editing_ || edit.address != activeEdit_.address) return false;
  // Unchanged text is treated as a cancel, so merely opening a cell does not rewrite it. The
  // caller's edit comes back blank in that case.
  if (edit.currentText == edit.initialText) {
    cancelEdit(edit);
    return true;
  }
  Sheet* s = sheet();
  if (!s) return false;
  try {
    if (edit.mode == 1) {
      s->setCellFormula(edit.address, edit.currentText);
    } else if (!s->setCellValue(edit.address, CellValue(std::string_view(edit.currentText)))) {
      return false;
    }
  } catch (const std::exception&) {
    return false;
  }
  editing_ = false;
  activeEdit_ = CellEditState{};
  stateCache_.erase(edit.address);
  // A formula edit drops all cached states, a value edit only the one at its own address.
  if (edit.mode == 1) clearStateCache();
  return true;
}

// Does nothing when the edit is for another address than the active one; otherwise it blanks both
// the stored edit and the caller's.
void CellAPI::cancelEdit(CellEditState& edit) {
  Lock lock(mutex_);
  if (!editing_ || edit.address != activeEdit_.address) return;
  editing_ = false;
  activeEdit_ = CellEditState{};
  edit = CellEditState{};
}

bool CellAPI::canEditCell(const CellAddress& address) {
  Lock lock(mutex_);
  if (!sheet()) return false;
  const CellState state = getCellState(address);
  // Within a merged range only the origin can be edited.
  return !state.isMerged || state.isMergeOrigin;
}

std::optional<CellEditState> CellAPI::getActiveEdit() const {
  Lock lock(mutex_);
  if (!editing_) return std::nullopt;
  return activeEdit_;
}

NavigationResult CellAPI::navigateOn(Sheet& s, const CellAddress& start, int direction,
                                     const NavigationOptions& options) {
  checkDirection(direction);
  const Edges edges{lastRow(s), lastColumn(s)};
  // Only this first step may wrap. Without wrap, a start at the edge yields itself as the
  // candidate, and if it passes the filters the move succeeds without moving.
  CellAddress candidate = stepFrom(start, direction, options.wrap, edges);
  for (int skipped = 0;; ++skipped) {
    const bool skip =
        (options.skipEmpty && !s.hasValue(candidate)) ||
        (options.skipCovered && s.isMerged(candidate) && s.getMergeOrigin(candidate) != candidate);
    if (!skip) return reached(start, candidate);
    // The limit counts candidates looked at, so a limit of 3 fails on the third rejected one. It
    // is also what ends the loop when all cells up to the edge are skipped, because stepFrom then
    // keeps returning the edge cell.
    if (skipped + 1 >= kMaxNavigationAttempts) {
      return failed(start, "Max navigation attempts reached");
    }
    candidate = stepFrom(candidate, direction, false, edges);
  }
}

NavigationResult CellAPI::navigate(const CellAddress& start, int direction,
                                   const NavigationOptions& options) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s) return failed(start, "No active sheet");
  return navigateOn(*s, start, direction, options);
}

// A filled cell counts only after an empty one has been passed. With values in rows 0, 1 and 4,
// going down from row 0 passes row 1, notes the gap at row 2 and stops at row 4.
NavigationResult CellAPI::navigateToNextBlock(const CellAddress& start, int direction) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s) return failed(start, "No active sheet");
  checkDirection(direction);
  const Edges edges{lastRow(*s), lastColumn(*s)};
  CellAddress current = start;
  bool passedEmpty = false;
  while (!atEdge(current, direction, edges)) {
    current = stepFrom(current, direction, false, edges);
    if (s->hasValue(current)) {
      if (passedEmpty) return reached(start, current);
    } else {
      passedEmpty = true;
    }
  }
  // Reaching the edge without a new block is not reported as an error; the result just stays at
  // the start.
  return startingAt(start);
}

// From a filled cell it stops at the last filled cell before a gap, from an empty one at the first
// filled cell. With values in rows 0, 1, 2 and 5, going down from 0 ends at 2 and from 3 at 5.
// From row 2 it stays there, which still counts as success.
NavigationResult CellAPI::navigateToDataEdge(const CellAddress& start, int direction) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s) return failed(start, "No active sheet");
  checkDirection(direction);
  const Edges edges{lastRow(*s), lastColumn(*s)};
  const bool fromValue = s->hasValue(start);
  CellAddress current = start;
  while (!atEdge(current, direction, edges)) {
    const CellAddress next = stepFrom(current, direction, false, edges);
    const bool hasValue = s->hasValue(next);
    if (fromValue && !hasValue) return reached(start, current);
    if (!fromValue && hasValue) return reached(start, next);
    current = next;
  }
  return reached(start, current);
}

NavigationResult CellAPI::goToCell(const CellAddress& address) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s) return failed(address, "No active sheet");
  // The failed result carries the requested address, not an earlier cursor position.
  if (!s->isValidAddress(address)) return failed(address, "Invalid address");
  return reached(address, address);
}

// Searches row by row from the cell next to the start to the end of the used range and does not
// wrap round. The start cell itself is left out, so repeating the search from a hit moves on to
// the next one.
NavigationResult CellAPI::findText(const std::string& text, const CellAddress& start,
                                   bool forward) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s) return failed(start, "No active sheet");
  const CellRange used = s->getUsedRange();
  const std::int64_t firstRow = used.start.row.asInt(), endRow = used.end.row.asInt();
  const std::int64_t firstCol = used.start.col.asInt(), endCol = used.end.col.asInt();
  auto matches = [&](std::int64_t r, std::int64_t c) {
    // A case-sensitive substring test on the value's text; an empty search text matches the first
    // cell tried.
    return s->getCellValue(CellAddress(r, c)).toString().find(text) != std::string::npos;
  };
  const std::int64_t startRow = start.row.asInt(), startCol = start.col.asInt();
  if (forward) {
    for (std::int64_t r = startRow; r <= endRow; ++r) {
      // Only the starting row begins beside the start cell. From row 4, column 2 in a used range
      // of columns 0 to 5, it tries columns 3 to 5 of row 4, then 0 to 5 of row 5.
      for (std::int64_t c = r == startRow ? startCol + 1 : firstCol; c <= endCol; ++c) {
        if (matches(r, c)) return reached(start, CellAddress(r, c));
      }
    }
  } else {
    // A start below the used range is pulled up to its last row. That row then differs from
    // startRow, so it is searched across its full width.
    for (std::int64_t r = std::min(startRow, endRow); r >= firstRow; --r) {
      for (std::int64_t c = r == startRow ? startCol - 1 : endCol; c >= firstCol; --c) {
        if (matches(r, c)) return reached(start, CellAddress(r, c));
      }
    }
  }
  return failed(start, "Text not found");
}

bool CellAPI::canMergeRange(const CellRange& range) {
  Lock lock(mutex_);
  // Asks only for a sheet and more than one cell; mergeCells may still refuse the range.
  return sheet() != nullptr && range.start != range.end;
}

MergeOutcome CellAPI::mergeRange(const CellRange& range) {
  Lock lock(mutex_);
  MergeOutcome outcome;
  outcome.range = range;
  Sheet* s = sheet();
  if (!s || !canMergeRange(range)) return outcome;
  // Values are gathered before the merge, while they can still be read. The first cell is left out
  // of the losses. The lists stay filled even if the merge then fails.
  forEachFilledAddress(*s, range, [&](const CellAddress& a) {
    if (a == range.start || !s->hasValue(a)) return true;
    outcome.lostValues.push_back(s->getCellValue(a));
    outcome.warnings.push_back("Data in cell " + a.toString() + " will be lost");
    return true;
  });
  outcome.success = s->mergeCells(range);
  if (outcome.success) clearStateCache();
  return outcome;
}

bool CellAPI::unmergeCell(const CellAddress& address) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s || !s->isMerged(address)) return false;
  // The region has to be read before unmerging, since it is needed afterwards to find the cached
  // states to drop. The address may be that of a covered cell.
  const CellRange region = s->getMergedRange(address);
  if (!s->unmergeCells(region)) return false;
  std::erase_if(stateCache_, [&](const auto& entry) { return region.contains(entry.first); });
  return true;
}

CellRange CellAPI::getMergedRangeAt(const CellAddress& address) {
  Lock lock(mutex_);
  const CellRange single(address, address);
  Sheet* s = sheet();
  if (!s) return single;
  const CellRange range = s->getMergedRange(address);
  // A default range from the sheet is taken to mean "not merged" and becomes the single cell, so
  // callers get a range that contains their address.
  return range == CellRange() ? single : range;
}

bool CellAPI::isMergedCell(const CellAddress& address) {
  return getMergedRangeAt(address) != CellRange(address, address);
}

// A cell outside a merge is its own origin.
CellAddress CellAPI::getMergeOriginOf(const CellAddress& address) {
  return getMergedRangeAt(address).start;
}

bool CellAPI::convertCellType(const CellAddress& address, CellType type) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s) return false;
  Cell cell = s->getCell(address);
  // Empty cells are left alone and reported as false.
  if (cell.isEmpty()) return false;
  cell.setValue(convertedValue(cell.getValue(), type));
  (void)s->setCell(address, cell);
  clearStateCache();
  return true;
}

bool CellAPI::convertRangeType(const CellRange& range, CellType type) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s) return false;
  // One empty cell makes the result false, but the filled cells of the range are still processed.
  bool allStored = true;
  forEachAddress(range, [&](const CellAddress& a) {
    Cell cell = s->getCell(a);
    if (cell.isEmpty()) {
      allStored = false;
      return;
    }
    // For other types the cell is stored back with its value unchanged.
    if (type == CellType::Number || type == CellType::Text) {
      cell.setValue(convertedValue(cell.getValue(), type));
    }
    (void)s->setCell(a, cell);
  });
  clearStateCache();
  return allStored;
}

bool CellAPI::setColumnType(std::uint64_t column, CellType type) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s) return false;
  s->setColumnType(column, type);
  clearStateCache();
  return true;
}

CellType CellAPI::getCellType(const CellAddress& address) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s) return CellType::Text;
  const Cell cell = s->getCell(address);
  return cell.isEmpty() ? CellType::Text : cell.data.value.getType();
}

CellType CellAPI::detectCellType(const CellAddress& address) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s) return CellType::Text;
  const Cell cell = s->getCell(address);
  // Only text is examined; a cell holding a value of another kind gives Text.
  if (cell.isEmpty() || !cell.data.value.isText()) return CellType::Text;
  const std::string text = cell.data.value.toString();
  if (text.empty()) return CellType::Text;
  // Numbers are tried first, so "1" is detected as a Number even though convertedValue would read
  // it as true when converting to Boolean.
  if (readReal(text)) return CellType::Number;
  if (looksLikeDate(text)) return CellType::Date;
  if (looksLikeTime(text)) return CellType::Time;
  if (text.front() == '=') return CellType::Formula;
  const std::string lower = platform::toLower(text);
  if (lower == "true" || lower == "false" || lower == "yes" || lower == "no") {
    return CellType::Boolean;
  }
  return CellType::Text;
}

ColumnTypeAnalysis CellAPI::analyzeColumnTypes(std::uint64_t column) {
  Lock lock(mutex_);
  ColumnTypeAnalysis analysis;
  analysis.column = column;
  Sheet* s = sheet();
  if (!s) return analysis;
  std::map<CellType, std::uint64_t> counts;
  std::uint64_t total = 0;
  // Runs to lastRow, so stored rows beyond the row limit are counted too.
  const CellRange wholeColumn(CellAddress(0, column), CellAddress(lastRow(*s), column));
  s->forEachStoredCellInRange(
      wholeColumn, [&](const CellAddress&, const CellValue& value, std::string_view formula) {
        // A cell with a formula but an empty value still counts, under its value's type.
        if (value.isEmpty() && formula.empty()) return true;
        ++counts[value.getType()];
        ++total;
        return true;
      });
  if (total == 0) {
    analysis.confidence = 1.0f;
    return analysis;
  }
  std::uint64_t best = 0;
  for (const auto& [type, count] : counts) {
    // The strict comparison settles a tie in favour of the type that comes first in the map's
    // order.
    if (count > best) {
      best = count;
      analysis.dominantType = type;
    }
  }
  // The share of the dominant type: 6 numbers and 2 texts give 0.75 and a mixed column.
  analysis.confidence = static_cast<float>(static_cast<double>(best) / static_cast<double>(total));
  analysis.mixed = counts.size() > 1;
  return analysis;
}

// The range starts at the first cell and ends at the largest row and the largest column, which may
// come from different cells: values at (2, 5) and (7, 1) give an end of (7, 5). A sheet without
// data gives just the first cell.
CellRange CellAPI::getDataExtent() {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s) return CellRange();
  std::int64_t maxRow = 0, maxCol = 0;
  const CellRange all(CellAddress(0, 0), CellAddress(lastRow(*s), lastColumn(*s)));
  s->forEachStoredCellInRange(
      all, [&](const CellAddress& a, const CellValue& value, std::string_view formula) {
        if (value.isEmpty() && formula.empty()) return true;
        maxRow = std::max<std::int64_t>(maxRow, a.row.asInt());
        maxCol = std::max<std::int64_t>(maxCol, a.col.asInt());
        return true;
      });
  return CellRange(CellAddress(0, 0), CellAddress(maxRow, maxCol));
}

bool CellAPI::setCellValue(const CellAddress& address, const CellValue& value) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s) return false;
  (void)s->setCellValue(address, value);
  stateCache_.erase(address);
  // True means there was a sheet to write to; the sheet's own answer is not passed on.
  return true;
}

bool CellAPI::setCellFormula(const CellAddress& address, const std::string& formula) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  if (!s) return false;
  // An exception from the sheet reaches the caller here, whereas commitEdit turns it into false.
  s->setCellFormula(address, formula);
  clearStateCache();
  return true;
}

Cell CellAPI::getCell(const CellAddress& address) {
  Lock lock(mutex_);
  Sheet* s = sheet();
  // Reads the sheet directly, past the state cache, and gives an empty cell when there is no
  // sheet.
  return s ? s->getCell(address) : Cell();
}

}  // namespace tablarium::api::cell_api
