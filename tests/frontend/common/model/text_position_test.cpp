#include "frontend/common/model/text_position.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// "W" is 10 DIP wide, a surrogate pair 12 (6 per unit), everything else 5.
PrefixWidth WidthOf(const std::wstring& text, int* calls = nullptr) {
  return [text, calls](std::size_t n) {
    if (calls != nullptr) ++*calls;
    float w = 0;
    for (std::size_t i = 0; i < n && i < text.size(); ++i) {
      const auto u = static_cast<unsigned>(text[i]) & 0xFFFFu;
      w += text[i] == L'W' ? 10.0f : (u >= 0xD800 && u <= 0xDFFF) ? 6.0f : 5.0f;
    }
    return w;
  };
}

TEST(TextPosition, NearestCaretToAPoint) {
  const std::wstring text = L"aWb";  // edges at 0, 5, 15, 20
  const struct {
    float x;
    std::size_t position;
  } cases[] = {{-3, 0}, {0, 0},  {2, 0},  {3, 1},  {9, 1},
               {11, 2}, {15, 2}, {17, 2}, {18, 3}, {99, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(TextPositionFromX(text, c.x, WidthOf(text)), c.position) << c.x;
  }
  EXPECT_EQ(TextPositionFromX(L"", 10, WidthOf(L"")), 0u);
}

TEST(TextPosition, NeverSplitsASurrogatePair) {
  const std::wstring text = {L'a', wchar_t(0xD83D), wchar_t(0xDE00), L'b'};  // edges 0,5,11,17,22
  EXPECT_EQ(TextPositionFromX(text, 10, WidthOf(text)), 1u);  // nearer the pair's start
  EXPECT_EQ(TextPositionFromX(text, 12, WidthOf(text)), 3u);  // nearer its end
  EXPECT_FLOAT_EQ(XFromTextPosition(text, 2, WidthOf(text)), 5.0f);
  EXPECT_FLOAT_EQ(XFromTextPosition(text, 3, WidthOf(text)), 17.0f);
  EXPECT_FLOAT_EQ(XFromTextPosition(text, 9, WidthOf(text)), 22.0f);  // clamped to the end
}

TEST(TextPosition, MeasuresLogarithmicallyOften) {
  const std::wstring text(1000, L'x');
  int calls = 0;
  EXPECT_EQ(TextPositionFromX(text, 2501, WidthOf(text, &calls)), 500u);
  EXPECT_LE(calls, 16);
}

// A 394 KB query made every paint of the search panel lay the whole text out: a field that shows
// its text from the start measures only what a box of its width can show.
TEST(TextPosition, ALongTextIsMeasuredOnlyAsFarAsItShows) {
  const std::wstring text(32767, L'x');
  EXPECT_EQ(TextShownUnits(text, 300.0f), 301u);
  EXPECT_EQ(TextShownUnits(text, 299.5f), 301u);
  EXPECT_EQ(TextShownUnits(L"short", 300.0f), 5u);
  EXPECT_EQ(TextShownUnits(text, 0.0f), 1u);
  // A surrogate pair at the cut comes whole.
  std::wstring pairs = std::wstring(10, L'a') + L"\xD83D\xDE00" + std::wstring(10, L'b');
  EXPECT_EQ(TextShownUnits(pairs, 9.0f), 10u);  // the cut falls before the pair
  EXPECT_EQ(TextShownUnits(pairs, 10.0f), 12u);
  std::size_t longest = 0;
  const PrefixWidth measured = [&longest, full = WidthOf(text)](std::size_t n) {
    longest = std::max(longest, n);
    return full(n);
  };
  const PrefixWidth shown = PrefixWidthUpTo(measured, TextShownUnits(text, 300.0f));
  EXPECT_EQ(TextPositionFromX(text, 101, shown), 20u);  // inside the shown part: as before
  EXPECT_FLOAT_EQ(XFromTextPosition(text, 40, shown), 200.0f);
  EXPECT_FLOAT_EQ(XFromTextPosition(text, 30000, shown), 301 * 5.0f);  // past the field
  EXPECT_EQ(TextPositionFromX(text, 5000, shown), text.size());        // right of all that shows
  EXPECT_LE(longest, 301u);
}

}  // namespace
