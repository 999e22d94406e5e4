#pragma once
// The in-cell editor's text as its layout breaks it into lines: the caret's place on a line, the
// position under a point, the caret moving a line up or down, and the selection's piece on each
// line. The window takes the lines from DirectWrite's line metrics; x positions come from widths
// of line prefixes measured on one line, since DirectWrite's hit tests are missing under Wine 8.
// A text line too long for a layout is one windowed line: only the part of it around what shows
// and the caret is laid out, and its x positions count from that part's start. A word wider than
// the box, which the layout cannot break, is windowed too. A tall text is shown from a line that
// keeps the caret in the box.
// Pure functions; interface thread only.
#include <functional>
#include <string_view>
#include <vector>

// One laid-out line in DIP from the layout's top.
struct EditorLine {
  int start = 0;        // first UTF-16 index
  int length = 0;       // units on the line, its line break included
  int breakLength = 0;  // units of that line break: 0 (wrapped or last), 1 or 2 ("\r\n")
  float top = 0;
  float height = 0;
  bool windowed = false;  // a long text line: one line, of which only a window is laid out
};

// Width in DIP of the units [start, start + n) of the text laid out on one line.
using LineWidth = std::function<float(int start, int n)>;

// Lines of the piece [from, end) of a text as a layout gives them: starts in the whole text, tops
// from the piece's top; empty when the piece cannot be laid out.
using PieceLayout = std::function<std::vector<EditorLine>(int from, int end)>;
// Width in DIP of the text's first `end` units laid out without wrapping (its widest line).
using PrefixLineWidth = std::function<float(int end)>;

// What a layout may be given. Text layouts under Wine fail on a run of more than 65,535 glyphs
// (they keep glyph indices in 16 bits), and a layout's cost grows with its text anyway.
struct LayoutLimits {
  int longLine = 4096;    // a text line longer than this is a windowed line
  int mostUnits = 16384;  // no piece is larger
  float lineHeight = 20;  // the height of a windowed line
};

// A multi-megabyte text is never laid out whole: the editor shows a few lines of it, so it lays
// out pieces that grow fourfold from `firstUnits` units after `from` (at most limits.mostUnits)
// until the lines reach `height` and include a line that begins after `position` (pass -1 for
// none), or the text ends. A piece cut before the end loses its last line, which the cut may
// have shortened; every line kept is as the whole text's layout from `from` breaks it. A text
// line longer than limits.longLine is never given to the layout: it is one windowed line, whole
// (a `from` inside it starts at its start), and the pieces end before it.
std::vector<EditorLine> EditorLines_LayOutPart(std::wstring_view text, int from, float height,
                                               int position, int firstUnits,
                                               const PieceLayout& layOut,
                                               const LayoutLimits& limits = {});
// The start of the text line holding `position` (after the line break before it).
int EditorLines_TextLineStart(std::wstring_view text, int position);
// Where a piece that must hold the lines around `position` begins: the start of the text line
// (after a line break) before the position's own, so that the line above it is there too; no
// further back than `reach` units before the position (a line that long starts its lines anew
// there), never inside a surrogate pair.
int EditorLines_PartStart(std::wstring_view text, int position, int reach);
// The end of a piece cut near `end`: after the last blank or line break in the 256 units before
// it when there is one (a word cut in two may wrap otherwise), never inside a surrogate pair or
// a CR LF; the text's size from `end` on.
int EditorLines_PieceEnd(std::wstring_view text, int end);
// True when the lines place `position`: it lies before the end of the last line, or the last
// line ends the text.
bool EditorLines_Places(std::wstring_view text, const std::vector<EditorLine>& lines, int position);
// The one-line width of a long text's start, as far as it matters: prefixes grow fourfold from
// `firstUnits` until their width reaches `enough`, the text ends, or `mostUnits` were measured.
float EditorLines_StartWidth(std::wstring_view text, float enough, int firstUnits, int mostUnits,
                             const PrefixLineWidth& width);

// Lines at the text's own line breaks, each lineHeight high: the layout's answer without
// wrapping, for when the layout cannot report its lines. A text ending in a break ends with an
// empty line, as a layout's does.
std::vector<EditorLine> EditorLines_AtBreaks(std::wstring_view text, float lineHeight);

// The line that shows the caret before position: a position where a line begins belongs to that
// line. 0 for no lines.
int EditorLines_LineOf(const std::vector<EditorLine>& lines, int position);
// The last caret position on a line: before its line break; on a wrapped line before its last
// unit, since the position after it is where the next line begins.
int EditorLines_LineEnd(const std::vector<EditorLine>& lines, int line);

struct EditorCaret {
  float x = 0, top = 0, height = 0;
};
EditorCaret EditorLines_Caret(std::wstring_view text, const std::vector<EditorLine>& lines,
                              int position, const LineWidth& width);
// The caret position nearest to (x, y): the line at y (the first above the text, the last below
// it), then the nearest position on it.
int EditorLines_PositionAt(std::wstring_view text, const std::vector<EditorLine>& lines, float x,
                           float y, const LineWidth& width);
// Up or Down: the position under the caret's x half a line above the caret's line (not above the
// text's top) or half a line below it. The caret stays at 0 for Up and at the end for Down.
int EditorLines_Vertical(std::wstring_view text, const std::vector<EditorLine>& lines, int caret,
                         bool down, const LineWidth& width);

// A windowed line shows from a first unit (its horizontal scroll, in units) and lays out only its
// window [start, end): enough units for the box, never a whole line of megabytes.
struct LineWindow {
  int start = 0, end = 0;
};
// Width in DIP of the units [a, b) of the text laid out on one line.
using SpanWidth = std::function<float(int a, int b)>;
// How many units a window for a box `room` DIP wide holds: one a DIP, as every character is at
// least one DIP wide, and no more than `mostUnits`.
int EditorLines_WindowUnits(float room, int mostUnits);
// The window of `units` units of a windowed line from `first` (moved into the line); both ends in
// whole code points: a surrogate pair is never split.
LineWindow EditorLines_Window(std::wstring_view text, const EditorLine& line, int first, int units);
// The first unit a windowed line holding the caret shows from, so that the caret shows within
// `room` DIP: `first` while the caret lies in the room from there; a caret before it shows at the
// box's left edge, a caret past the room at its right edge (the text before it fills the box).
// Measures at most `units` units at a time.
int EditorLines_FollowCaret(std::wstring_view text, const EditorLine& line, int first, int caret,
                            float room, int units, const SpanWidth& width);
// The x of a position on a windowed line laid out from its window's start: 0 before the window,
// and past its end the window's width.
float EditorLines_WindowX(const LineWindow& window, int position, const SpanWidth& width);

// A layout breaks a line only where the text allows; under Wine a word has no break inside it, so
// a URL or base64 run wider than the box stays one line running out of it. Such a line is shown
// as the long lines are: windowed. Marks each line of one word (its trailing blanks and line
// break left out) wider than `room`; measures nothing when the piece laid out (`pieceWidth`, its
// widest line) fits.
void EditorLines_WindowWide(std::wstring_view text, std::vector<EditorLine>& lines, float room,
                            float pieceWidth, const SpanWidth& width);

// Lines from `from` on down to `height` DIP and past `position` (-1: none), tops from `from`'s
// line, as EditorLines_LayOutPart gives them.
using PartLayout = std::function<std::vector<EditorLine>(int from, float height, int position)>;
// Where the box's lines begin (a line's start) so that the caret's line shows in `room` DIP of
// height: `shown` while the caret's line lies within the room from there; a caret above it puts
// its line at the top, a caret below it its line at the bottom. Lines are laid out from `shown`
// when the caret lies less than `reach` units below it, else from the text line before the
// caret's (never more than `reach` units before it), so a tall cell of megabytes is never laid
// out down to its caret.
int EditorLines_ShownStart(std::wstring_view text, int shown, int caret, float room, int reach,
                           const PartLayout& layOut);

struct EditorPiece {
  float left = 0, top = 0, right = 0, bottom = 0;
};
// The selection [low, high) as one rectangle per line it meets.
std::vector<EditorPiece> EditorLines_Selection(std::wstring_view text,
                                               const std::vector<EditorLine>& lines, int low,
                                               int high, const LineWidth& width);
