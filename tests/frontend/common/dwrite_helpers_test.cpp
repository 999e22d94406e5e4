/*
 * Runs the DirectWrite wrappers against the real system library, with no fakes. The fixture
 * fetches the shared factory and builds one 15-unit monospaced text format before each test, then
 * releases both afterwards. The tests cover reference counting, the error returned for missing
 * objects, and the mapping between text positions and x coordinates in both directions.
 */
#include "frontend/common/dwrite_helpers.h"

#include <gtest/gtest.h>

namespace {

class DWriteHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_HRESULT_SUCCEEDED(DWrite_GetSharedFactory(&factory));
    ASSERT_HRESULT_SUCCEEDED(DWrite_CreateTextFormat(
        factory, L"PT Mono", nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
        DWRITE_FONT_STRETCH_NORMAL, 15.0f, L"", &format));
  }
  void TearDown() override {
    // Runs even when an assertion in SetUp failed; a pointer that was never filled is still null,
    // and SafeRelease accepts that.
    SafeRelease(format);
    SafeRelease(factory);
  }
  IDWriteFactory* factory = nullptr;
  IDWriteTextFormat* format = nullptr;
};

TEST_F(DWriteHelpersTest, SharedFactoryIsOneObject) {
  IDWriteFactory* again = nullptr;
  ASSERT_HRESULT_SUCCEEDED(DWrite_GetSharedFactory(&again));
  EXPECT_EQ(again, factory);
  EXPECT_GT(SafeRelease(again), 0u);  // the process keeps its own reference
  EXPECT_EQ(again, nullptr);
}

TEST_F(DWriteHelpersTest, MissingObjectsGiveEPointerAndLeaveOutputsAlone) {
  // A marker address that is only compared, never dereferenced: it shows that the failing call
  // wrote neither null nor a new object.
  auto* untouched = reinterpret_cast<IDWriteTextLayout*>(0x1);
  IDWriteTextLayout* layout = untouched;
  EXPECT_EQ(DWrite_CreateTextLayout(factory, L"x", 1, nullptr, 10, 10, &layout), E_POINTER);
  EXPECT_EQ(layout, untouched);
  EXPECT_EQ(DWrite_SetTextAlignment(nullptr, DWRITE_TEXT_ALIGNMENT_CENTER), E_POINTER);
  EXPECT_EQ(DWrite_GetMetrics(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(DWrite_HitTestPoint(nullptr, 0, 0, nullptr, nullptr, nullptr), E_POINTER);
  IUnknown* none = nullptr;
  EXPECT_EQ(SafeRelease(none), 0u);
}

// Whether or not the hit tests work here, caret positions follow the text: monospaced, so each
// character is as wide as the whole text divided by its length.
TEST_F(DWriteHelpersTest, CaretPositionsWithOrWithoutHitTests) {
  const wchar_t text[] = L"abcdefgh";
  const float end = DWrite_TextPositionToX(factory, format, text, 8, 8);
  // Guards the per-character width below, which would make the later checks meaningless if the
  // text measured as zero.
  ASSERT_GT(end, 20.0f);
  const float each = end / 8;
  EXPECT_FLOAT_EQ(DWrite_TextPositionToX(factory, format, text, 8, 0), 0.0f);
  EXPECT_NEAR(DWrite_TextPositionToX(factory, format, text, 8, 3), 3 * each, 0.5f);
  EXPECT_EQ(DWrite_TextPositionAtX(factory, format, text, 8, 0), 0u);
  // The nearest boundary wins: 3.2 widths rounds down to 3 and 2.8 rounds up to 3.
  EXPECT_EQ(DWrite_TextPositionAtX(factory, format, text, 8, 3.2f * each), 3u);
  EXPECT_EQ(DWrite_TextPositionAtX(factory, format, text, 8, 2.8f * each), 3u);
  EXPECT_EQ(DWrite_TextPositionAtX(factory, format, text, 8, end + 50), 8u);
}

}  // namespace
