#include "frontend/table/model/editor_lines.h"

#include <algorithm>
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

std::vector<EditorLine> EditorLines_LayOutPart(std::wstring_view text, int from, float height,
                                               int position, int firstUnits,
                                               const PieceLayout& layOut) {
  const int n = TextSize(text);
  from = std::clamp(from, 0, n);
  long long units = std::max(firstUnits, 1);
  while (true) {
    const int end =
        EditorLines_PieceEnd(text, static_cast<int>(std::min<long long>(from + units, n)));
    std::vector<EditorLine> lines = layOut(from, end);
    if (end >= n || lines.empty()) return lines;
    if (lines.size() > 1) {
      lines.pop_back();
      const EditorLine& last = lines.back();
      if (last.top + last.height >= height && last.start > position) return lines;
    }
    units *= 4;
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
