/*
 * Checks how the base font size is derived from a menu font height, a DPI and a text scale factor,
 * and how a multiplier then scales it. Static fake metrics stand in for the system, so each test
 * sets the height, factor and readability it needs and counts the reads. The size cache outlives a
 * single call, so it has to be reset wherever an earlier result could hide a new height.
 */
#include "frontend/common/model/font_size.h"

#include <gtest/gtest.h>

namespace {

// Injected system metrics: a menu font of `height` pixels at 96 DPI, scaled with the DPI as the
// system does.
struct FakeMetrics {
  static inline float factor = 1.0f;
  static inline int height = 12;
  static inline bool readable = true;
  static inline int reads = 0;
  static inline unsigned lastDpi = 0;
  static float Factor() { return factor; }
  // The cast keeps the arithmetic signed: height 12 at 144 DPI gives -12 * 144 / 96 = -18, which
  // the code under test must bring back to 12.
  static bool MenuFont(unsigned dpi, int* out) {
    ++reads;
    lastDpi = dpi;
    *out = -height * static_cast<int>(dpi) / 96;  // the system gives negative heights
    return readable;
  }
};
const FontMetricsSource kFake{FakeMetrics::Factor, FakeMetrics::MenuFont};

class FontSizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache does not notice a changed height, so a size left by the previous test would be
    // returned here for the same DPI and factor.
    FontSize_ResetCache();
    FakeMetrics::factor = 1.0f;
    FakeMetrics::height = 12;
    FakeMetrics::readable = true;
    FakeMetrics::reads = 0;
  }
};

TEST_F(FontSizeTest, BaseFollowsTheMenuFontAndTheFactorNotTheDpi) {
  const struct {
    unsigned dpi;
    int height;
    float factor;
    float base;
  } cases[] = {
      {96, 12, 1.0f, 12.0f}, {144, 12, 1.0f, 12.0f},
      {96, 12, 1.5f, 18.0f}, {96, 40, 1.0f, 24.0f},  // capped
      {96, 6, 1.0f, 8.0f},                           // raised
      {50, 12, 1.0f, 12.0f},                         // a DPI outside 96..480 counts as 96
  };
  for (const auto& c : cases) {
    // The rows with heights 40 and 6 share DPI 96 and factor 1.0; without this reset the second
    // would get the first one's 24 instead of 8.
    FontSize_ResetCache();
    FakeMetrics::height = c.height;
    FakeMetrics::factor = c.factor;
    EXPECT_FLOAT_EQ(FontSize_GetBaseFrom(c.dpi, kFake), c.base) << c.dpi << " " << c.height;
  }
  // The last row passes 50, so this shows that the replacement DPI reaches the metrics call
  // itself.
  EXPECT_EQ(FakeMetrics::lastDpi, 96u);
}

TEST_F(FontSizeTest, CacheIsKeyedOnDpiAndFactor) {
  EXPECT_FLOAT_EQ(FontSize_GetBaseFrom(96, kFake), 12.0f);
  EXPECT_FLOAT_EQ(FontSize_GetBaseFrom(96, kFake), 12.0f);
  EXPECT_EQ(FakeMetrics::reads, 1);
  FakeMetrics::factor = 2.0f;  // the user changed the text size setting
  // The factor is looked up even when a size is cached, otherwise this would still give 12; the
  // new factor also forces a second font read.
  EXPECT_FLOAT_EQ(FontSize_GetBaseFrom(96, kFake), 24.0f);
  EXPECT_EQ(FakeMetrics::reads, 2);
  FontSize_GetBaseFrom(192, kFake);
  EXPECT_EQ(FakeMetrics::reads, 3);
}

TEST_F(FontSizeTest, UnreadableMetricsGiveTwelveUncached) {
  FakeMetrics::readable = false;
  EXPECT_FLOAT_EQ(FontSize_GetBaseFrom(96, kFake), 12.0f);
  FakeMetrics::readable = true;
  // A different height makes a wrongly cached fallback visible: it would still give 12 here.
  FakeMetrics::height = 16;
  EXPECT_FLOAT_EQ(FontSize_GetBaseFrom(96, kFake), 16.0f);
}

TEST_F(FontSizeTest, ScaledClampsTheMultiplier) {
  EXPECT_FLOAT_EQ(FontSize_GetScaledFrom(96, 3.0f, kFake), 24.0f);   // 2.0
  EXPECT_FLOAT_EQ(FontSize_GetScaledFrom(96, -1.0f, kFake), 12.0f);  // counts as 1
  EXPECT_FLOAT_EQ(FontSize_GetScaledFrom(96, 0.1f, kFake), 6.0f);    // 0.5
  EXPECT_FLOAT_EQ(FontSize_GetScaledFrom(96, 1.25f, kFake), 15.0f);
}

TEST(TextScaleFactor, RegistryValueClamps) {
  EXPECT_FLOAT_EQ(TextScaleFactor_FromValue(false, 0), 1.0f);
  // The value is a percentage held between 100 and 225, so 250 becomes 2.25 and 90 becomes 1.0.
  EXPECT_FLOAT_EQ(TextScaleFactor_FromValue(true, 250), 2.25f);
  EXPECT_FLOAT_EQ(TextScaleFactor_FromValue(true, 90), 1.0f);
  EXPECT_FLOAT_EQ(TextScaleFactor_FromValue(true, 150), 1.5f);
}

}  // namespace
