#include "frontend/table/model/editor_lines.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "frontend/common/model/text_position.h"

namespace {

int TextSize(std::wstring_view text) {
  return static_cast<int>(text.size());
}

float PrefixOf(const LineWidth& width, int start, int n) {
  return n <= 0 ? 0.0f : width(start, n);
}

bool IsBreak(wchar_t c) {
  return c == L'\n' || c == L'\r';
}

// Moves a position off the middle of a surrogate pair or a CR LF, backwards.
int Unsplit(std::wstring_view text, int position) {
  const auto at = [&](int i) { return text[static_cast<std::size_t>(i)]; };
  if (position > 0 && position < TextSize(text) &&
      (IsLowSurrogate(at(position)) || (at(position) == L'\n' && at(position - 1) == L'\r')))
    --position;
  return position;
}

}  // namespace

std::vector<EditorLine> EditorLines_AtBreaks(std::wstring_view text, float lineHeight) {
  std::vector<EditorLine> lines;
  const int n = TextSize(text);
  int start = 0;
  for (int i = 0; i < n; ++i) {
    const wchar_t c = text[static_cast<std::size_t>(i)];
    if (c != L'\n' && c != L'\r') continue;
    const int breakLength =
        c == L'\r' && i + 1 < n && text[static_cast<std::size_t>(i) + 1] == L'\n' ? 2 : 1;
    const float top = static_cast<float>(lines.size()) * lineHeight;
    lines.push_back({start, i + breakLength - start, breakLength, top, lineHeight});
    i += breakLength - 1;
    start = i + 1;
  }
  lines.push_back({start, n - start, 0, static_cast<float>(lines.size()) * lineHeight, lineHeight});
  return lines;
}

int EditorLines_LineOf(const std::vector<EditorLine>& lines, int position) {
  int line = 0;
  for (int i = 1; i < static_cast<int>(lines.size()); ++i) {
    if (lines[static_cast<std::size_t>(i)].start > position) break;
    line = i;
  }
  return line;
}

int EditorLines_LineEnd(const std::vector<EditorLine>& lines, int line) {
  const EditorLine& l = lines[static_cast<std::size_t>(line)];
  const int stop = l.start + l.length;
  if (line + 1 == static_cast<int>(lines.size())) return stop - l.breakLength;
  if (l.breakLength > 0) return stop - l.breakLength;
  return std::max(l.start, stop - 1);
}

EditorCaret EditorLines_Caret(std::wstring_view text, const std::vector<EditorLine>& lines,
                              int position, const LineWidth& width) {
  if (lines.empty()) return {};
  position = std::clamp(position, 0, TextSize(text));
  const int i = EditorLines_LineOf(lines, position);
  const EditorLine& line = lines[static_cast<std::size_t>(i)];
  const int at = std::clamp(position, line.start, EditorLines_LineEnd(lines, i));
  return {PrefixOf(width, line.start, at - line.start), line.top, line.height};
}

int EditorLines_PositionAt(std::wstring_view text, const std::vector<EditorLine>& lines, float x,
                           float y, const LineWidth& width) {
  if (lines.empty()) return 0;
  int i = static_cast<int>(lines.size()) - 1;
  for (int k = 0; k < static_cast<int>(lines.size()); ++k) {
    const EditorLine& l = lines[static_cast<std::size_t>(k)];
    if (y < l.top + l.height) {
      i = k;
      break;
    }
  }
  const EditorLine& line = lines[static_cast<std::size_t>(i)];
  const int end = std::min(EditorLines_LineEnd(lines, i), TextSize(text));
  if (end <= line.start) return line.start;
  const std::wstring_view content =
      text.substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(end - line.start));
  const std::size_t n = TextPositionFromX(
      content, x, [&](std::size_t k) { return PrefixOf(width, line.start, static_cast<int>(k)); });
  return line.start + static_cast<int>(n);
}

int EditorLines_Vertical(std::wstring_view text, const std::vector<EditorLine>& lines, int caret,
                         bool down, const LineWidth& width) {
  if (lines.empty() || (!down && caret <= 0) || (down && caret >= TextSize(text))) return caret;
  const EditorCaret at = EditorLines_Caret(text, lines, caret, width);
  const float y = down ? at.top + 1.5f * at.height : std::max(0.0f, at.top - at.height / 2);
  return EditorLines_PositionAt(text, lines, at.x, y, width);
}

std::vector<EditorPiece> EditorLines_Selection(std::wstring_view text,
                                               const std::vector<EditorLine>& lines, int low,
                                               int high, const LineWidth& width) {
  std::vector<EditorPiece> pieces;
  if (low > high) std::swap(low, high);
  low = std::max(low, 0);
  high = std::min(high, TextSize(text));
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    const EditorLine& line = lines[static_cast<std::size_t>(i)];
    // A wrapped line's last unit is selected too, though the caret cannot stand after it.
    const int a = std::max(low, line.start);
    const int b = std::min(high, line.start + line.length - line.breakLength);
    if (b <= a) continue;
    pieces.push_back({PrefixOf(width, line.start, a - line.start), line.top,
                      PrefixOf(width, line.start, b - line.start), line.top + line.height});
  }
  return pieces;
}

int EditorLines_PieceEnd(std::wstring_view text, int end) {
  const int n = TextSize(text);
  if (end >= n) return n;
  if (end <= 0) return 0;
  constexpr int kLookBack = 256;
  for (int i = end; i > 0 && i > end - kLookBack; --i) {
    const wchar_t c = text[static_cast<std::size_t>(i) - 1];
    if (c == L' ' || c == L'\t' || IsBreak(c)) return Unsplit(text, i);
  }
  return Unsplit(text, end);
}

int EditorLines_PartStart(std::wstring_view text, int position, int reach) {
  position = std::clamp(position, 0, TextSize(text));
  const int floor = std::max(0, position - reach);
  const auto at = [&](int i) { return text[static_cast<std::size_t>(i)]; };
  int i = position;
  while (i > floor && !IsBreak(at(i - 1))) --i;  // the start of the position's line
  if (i > floor) {
    --i;  // onto its break, CR LF as one
    if (i > floor && at(i) == L'\n' && at(i - 1) == L'\r') --i;
    while (i > floor && !IsBreak(at(i - 1))) --i;  // the start of the line before
  }
  return i > floor ? i : Unsplit(text, floor);
}

namespace {

// A text line: [start, contentEnd) and its line break up to breakEnd.
struct TextLine {
  int start = 0, contentEnd = 0, breakEnd = 0;
};

int BreakAfter(std::wstring_view text, int i) {
  const int n = TextSize(text);
  if (i >= n) return n;
  if (text[static_cast<std::size_t>(i)] == L'\r' && i + 1 < n &&
      text[static_cast<std::size_t>(i) + 1] == L'\n')
    return i + 2;
  return i + 1;
}

// The content end of the text line from `start` on; stops looking past `limit`.
int ContentEnd(std::wstring_view text, int start, int limit) {
  const int stop = std::min(TextSize(text), limit);
  int i = start;
  while (i < stop && !IsBreak(text[static_cast<std::size_t>(i)])) ++i;
  return i;
}

// The text line holding `position`, or its length past `longLine` only when it is longer (then
// whole: a long line is scanned to its ends, a short one only as far as `longLine` reaches).
TextLine LineAt(std::wstring_view text, int position, int longLine) {
  const int n = TextSize(text);
  int start = position;
  const int floor = std::max(0, position - longLine - 1);
  while (start > floor && !IsBreak(text[static_cast<std::size_t>(start) - 1])) --start;
  int end = ContentEnd(text, position, position + longLine + 1);
  if (end - start > longLine) {
    start = EditorLines_TextLineStart(text, start);
    end = ContentEnd(text, end, n);
  }
  return {start, end, end < n ? BreakAfter(text, end) : n};
}

// The start of the first text line from `from` on longer than `longLine` that begins before
// `limit`; the text's size when there is none.
int NextLongLine(std::wstring_view text, int from, int limit, int longLine) {
  const int n = TextSize(text);
  int start = from;
  while (start < limit) {
    const int end = ContentEnd(text, start, start + longLine + 1);
    if (end - start > longLine) return start;
    if (end >= n) break;
    start = BreakAfter(text, end);
  }
  return n;
}

bool Reaches(const std::vector<EditorLine>& lines, float height, int position) {
  if (lines.empty()) return false;
  const EditorLine& last = lines.back();
  return last.top + last.height >= height && last.start > position;
}

}  // namespace

int EditorLines_TextLineStart(std::wstring_view text, int position) {
  position = std::clamp(position, 0, TextSize(text));
  while (position > 0 && !IsBreak(text[static_cast<std::size_t>(position) - 1])) --position;
  return position;
}

std::vector<EditorLine> EditorLines_LayOutPart(std::wstring_view text, int from, float height,
                                               int position, int firstUnits,
                                               const PieceLayout& layOut,
                                               const LayoutLimits& limits) {
  const int n = TextSize(text);
  const int longLine = std::max(limits.longLine, 1);
  const int most = std::max(limits.mostUnits, 1);
  std::vector<EditorLine> lines;
  int at = std::clamp(from, 0, n);
  float top = 0;
  while (true) {
    const TextLine line = LineAt(text, at, longLine);
    if (line.contentEnd - line.start > longLine) {
      lines.push_back({line.start, line.breakEnd - line.start, line.breakEnd - line.contentEnd, top,
                       limits.lineHeight, true});
      top += limits.lineHeight;
      at = line.breakEnd;
      if (at >= n) {
        // A text ending in a line break ends with an empty line, as a layout's does.
        if (line.breakEnd > line.contentEnd) lines.push_back({n, 0, 0, top, limits.lineHeight});
        return lines;
      }
      if (Reaches(lines, height, position)) return lines;
      continue;
    }
    // The lines up to the next long line, in pieces that grow until they reach far enough.
    const int mostEnd = static_cast<int>(std::min<long long>(static_cast<long long>(at) + most, n));
    const int longStart = NextLongLine(text, line.start, mostEnd, longLine);
    long long units = std::max(std::min(firstUnits, most), 1);
    while (true) {
      const auto want = static_cast<int>(std::min<long long>(at + units, mostEnd));
      int end = want >= longStart ? longStart : EditorLines_PieceEnd(text, want);
      if (end <= at) end = want;  // a blank just after `at`: the piece as asked
      std::vector<EditorLine> piece = layOut(at, end);
      if (piece.empty()) return lines;
      const bool cut = end < n && end != longStart;
      if (cut && piece.size() > 1) {
        piece.pop_back();
      } else if (!cut && end < n && piece.size() > 1 && piece.back().length == 0) {
        piece.pop_back();  // the empty line after a piece's last line break: the next line follows
      }
      const EditorLine& last = piece.back();
      const bool enough = last.top + top + last.height >= height && last.start > position;
      if (!cut || enough || units >= most) {
        const float pieceTop = top;
        for (EditorLine& l : piece) {
          l.top += pieceTop;
          lines.push_back(l);
        }
        top = lines.back().top + lines.back().height;
        const int next = lines.back().start + lines.back().length;
        if (next <= at && next < n) return lines;  // the layout took nothing: no further
        at = next;
        break;
      }
      units *= 4;
    }
    if (at >= n || Reaches(lines, height, position)) return lines;
  }
}

bool EditorLines_Places(std::wstring_view text, const std::vector<EditorLine>& lines,
                        int position) {
  if (lines.empty()) return false;
  const EditorLine& last = lines.back();
  const int end = last.start + last.length;
  return end >= TextSize(text) || position < end;
}

float EditorLines_StartWidth(std::wstring_view text, float enough, int firstUnits, int mostUnits,
                             const PrefixLineWidth& width) {
  const int n = TextSize(text);
  long long units = std::max(firstUnits, 1);
  while (true) {
    const int end = units >= mostUnits ? std::min(n, mostUnits)
                                       : EditorLines_PieceEnd(text, static_cast<int>(units));
    const float w = width(Unsplit(text, end));
    if (w < 0 || w >= enough || end >= n || units >= mostUnits) return w;
    units *= 4;
  }
}

int EditorLines_WindowUnits(float room, int mostUnits) {
  const double units = room > 0 ? std::ceil(static_cast<double>(room)) + 2 : 2;
  return static_cast<int>(std::min<double>(units, std::max(mostUnits, 2)));
}

LineWindow EditorLines_Window(std::wstring_view text, const EditorLine& line, int first,
                              int units) {
  const int contentEnd = std::min(line.start + line.length - line.breakLength, TextSize(text));
  const int start = Unsplit(text, std::clamp(first, line.start, contentEnd));
  int end = static_cast<int>(
      std::min<long long>(static_cast<long long>(start) + std::max(units, 1), contentEnd));
  // The pair's second unit comes along.
  if (end < contentEnd && IsLowSurrogate(text[static_cast<std::size_t>(end)])) ++end;
  return {start, end};
}

namespace {

// The first start from which the units up to `end` fit in `room`, no further back than `units`
// before it: widths shrink as the start moves towards the end. Never inside a pair: its second
// half moves on to the next character, which still fits.
int FittingStart(std::wstring_view text, int lineStart, int end, float room, int units,
                 const SpanWidth& width) {
  int low = std::max(lineStart, end - std::max(units, 1)), high = end;
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (width(mid, end) <= room) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  if (low < end && IsLowSurrogate(text[static_cast<std::size_t>(low)])) ++low;
  return low;
}

}  // namespace

int EditorLines_FollowCaret(std::wstring_view text, const EditorLine& line, int first, int caret,
                            float room, int units, const SpanWidth& width) {
  const int contentEnd = std::min(line.start + line.length - line.breakLength, TextSize(text));
  caret = Unsplit(text, std::clamp(caret, line.start, contentEnd));
  first = Unsplit(text, std::clamp(first, line.start, contentEnd));
  if (caret <= first) {
    first = caret;
  } else if (caret - first >= units || width(first, caret) > room) {
    first = FittingStart(text, line.start, caret, room, units, width);
  }
  // A line's end short of the box's right edge pulls the text back to fill it (the text was cut
  // or the scroll is old).
  if (first > line.start && contentEnd - first < units && width(first, contentEnd) < room) {
    first = FittingStart(text, line.start, contentEnd, room, units, width);
  }
  return first;
}

float EditorLines_WindowX(const LineWindow& window, int position, const SpanWidth& width) {
  if (position <= window.start) return 0;
  return width(window.start, std::min(position, window.end));
}

void EditorLines_WindowWide(std::wstring_view text, std::vector<EditorLine>& lines, float room,
                            float pieceWidth, const SpanWidth& width) {
  // Half a DIP for the rounding of widths measured apart.
  const float most = room + 0.5f;
  if (pieceWidth <= most) return;
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  for (EditorLine& line : lines) {
    if (line.windowed) continue;
    int end = std::min(line.start + line.length - line.breakLength, TextSize(text));
    while (end > line.start && blank(text[static_cast<std::size_t>(end) - 1])) --end;
    // A line with a blank inside could have been broken there: only one word runs out of the box.
    const std::wstring_view content = text.substr(static_cast<std::size_t>(line.start),
                                                  static_cast<std::size_t>(end - line.start));
    if (content.empty() || std::any_of(content.begin(), content.end(), blank)) continue;
    if (width(line.start, end) > most) line.windowed = true;
  }
}

namespace {

// Text lines a scroll to a far caret steps back to fill the box above it; a box shows a handful.
constexpr int kMostStepsBack = 16;

// The start of the first line from which the line holding `caret` ends within `room`.
int StartShowingAtBottom(const std::vector<EditorLine>& lines, int caret, float room) {
  const int k = EditorLines_LineOf(lines, caret);
  const EditorLine& line = lines[static_cast<std::size_t>(k)];
  const float bottom = line.top + line.height;
  int first = k;
  while (first > 0 && bottom - lines[static_cast<std::size_t>(first) - 1].top <= room) --first;
  return lines[static_cast<std::size_t>(first)].start;
}

bool ShowsWithin(std::wstring_view text, const std::vector<EditorLine>& lines, int caret,
                 float room) {
  if (lines.empty() || !EditorLines_Places(text, lines, caret)) return false;
  const EditorLine& line = lines[static_cast<std::size_t>(EditorLines_LineOf(lines, caret))];
  return line.top + line.height <= room || line.top <= 0;
}

}  // namespace

int EditorLines_ShownStart(std::wstring_view text, int shown, int caret, float room, int reach,
                           const PartLayout& layOut) {
  const int n = TextSize(text);
  shown = std::clamp(shown, 0, n);
  caret = std::clamp(caret, 0, n);
  if (caret >= shown) {
    if (ShowsWithin(text, layOut(shown, room, -1), caret, room)) return shown;
    if (caret - shown < reach) {
      const std::vector<EditorLine> lines = layOut(shown, 0, caret);
      if (!lines.empty() && EditorLines_Places(text, lines, caret))
        return StartShowingAtBottom(lines, caret, room);
    }
  }
  // From the text line before the caret's, and further back while the lines do not fill the
  // room above the caret's line (a few short lines, at most `reach` units).
  int from = EditorLines_TextLineStart(text, caret);
  for (int step = 0;; ++step) {
    const int earlier = EditorLines_PartStart(text, from, std::max(0, reach - (caret - from)));
    if (step > 0 && earlier >= from) return from;
    from = earlier;
    const std::vector<EditorLine> lines = layOut(from, 0, caret);
    if (lines.empty() || !EditorLines_Places(text, lines, caret)) return from;
    if (caret < shown) {
      return lines[static_cast<std::size_t>(EditorLines_LineOf(lines, caret))].start;
    }
    const int start = StartShowingAtBottom(lines, caret, room);
    if (start != from || from == 0 || step >= kMostStepsBack) return start;
  }
}
