// A window's renderer drawing into a GDI bitmap, as it draws into a paint DC, checked pixel by
// pixel: where a frame may draw, where its origin is, and when no frame begins.
#include "frontend/common/paint_target.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr int kSize = 100;
constexpr uint32_t kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x00FF00, kWhite = 0xFFFFFF;
constexpr RECT kArea{20, 30, 60, 70};

class PaintTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kSize;
    info.bmiHeader.biHeight = -kSize;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* data = nullptr;
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &data, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    old = SelectObject(dc, bitmap);
    bits = static_cast<uint32_t*>(data);
    for (int i = 0; i < kSize * kSize; ++i) bits[i] = kBlue;
  }

  void TearDown() override {
    if (dc != nullptr) SelectObject(dc, old);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (dc != nullptr) DeleteDC(dc);
  }

  uint32_t At(int x, int y) const {
    GdiFlush();
    return bits[y * kSize + x] & 0xFFFFFF;
  }

  // Every pixel outside the area is still the background.
  int ChangedOutside(const RECT& area) const {
    int changed = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
        if (!inside && At(x, y) != kBlue) ++changed;
      }
    }
    return changed;
  }

  static void Fill(ID2D1RenderTarget* t, D2D1_RECT_F rect, D2D1_COLOR_F colour) {
    ComPtr<ID2D1SolidColorBrush> brush;
    ASSERT_HRESULT_SUCCEEDED(t->CreateSolidColorBrush(colour, &brush));
    t->FillRectangle(rect, brush.Get());
  }

  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
};

TEST_F(PaintTargetTest, AFrameDrawsOnlyInsideItsAreaFromItsCorner) {
  WindowRenderer renderer;
  {
    WindowRenderer::Frame frame(renderer, dc, kArea);
    ASSERT_TRUE(frame);
    frame.Target()->Clear(D2D1::ColorF(1, 1, 1));
    Fill(frame.Target(), D2D1::RectF(0, 0, 5, 5), D2D1::ColorF(1, 0, 0));
    // Past the area's far corner: cut off.
    Fill(frame.Target(), D2D1::RectF(30, 30, 200, 200), D2D1::ColorF(0, 1, 0));
    EXPECT_HRESULT_SUCCEEDED(frame.End());
    EXPECT_FALSE(frame);
    EXPECT_HRESULT_SUCCEEDED(frame.End());  // once only
  }
  EXPECT_EQ(At(kArea.left, kArea.top), kRed);
  EXPECT_EQ(At(kArea.left + 4, kArea.top + 4), kRed);
  EXPECT_EQ(At(kArea.left + 6, kArea.top + 6), kWhite);
  EXPECT_EQ(At(kArea.right - 1, kArea.bottom - 1), kGreen);
  EXPECT_EQ(At(kArea.left + 29, kArea.top + 29), kWhite);
  EXPECT_EQ(ChangedOutside(kArea), 0);
}

TEST_F(PaintTargetTest, TheNextFrameStartsWithACleanTransform) {
  WindowRenderer renderer;
  {
    WindowRenderer::Frame frame(renderer, dc, kArea);
    ASSERT_TRUE(frame);
    frame.Target()->SetTransform(D2D1::Matrix3x2F::Translation(10, 10));
    frame.Target()->Clear(D2D1::ColorF(1, 1, 1));
  }  // ended by its scope
  {
    WindowRenderer::Frame frame(renderer, dc, kArea);
    ASSERT_TRUE(frame);
    frame.Target()->Clear(D2D1::ColorF(1, 1, 1));  // a DC target keeps nothing between frames
    Fill(frame.Target(), D2D1::RectF(0, 0, 5, 5), D2D1::ColorF(0, 1, 0));
  }
  EXPECT_EQ(At(kArea.left, kArea.top), kGreen);
  EXPECT_EQ(At(kArea.left + 12, kArea.top + 12), kWhite);  // where the old shift would put it
  EXPECT_EQ(ChangedOutside(kArea), 0);
}

TEST_F(PaintTargetTest, NoFrameBeginsWithoutATargetOrForAnEmptyArea) {
  WindowRenderer without(nullptr, 96.0f, {}, nullptr);
  EXPECT_EQ(without.Target(), nullptr);
  WindowRenderer renderer;
  const struct {
    WindowRenderer* renderer;
    RECT area;
  } cases[] = {
      {&without, kArea},
      {&renderer, RECT{20, 30, 20, 70}},  // no width
      {&renderer, RECT{20, 30, 60, 30}},  // no height
      {&renderer, RECT{60, 70, 20, 30}},  // inside out
  };
  for (const auto& c : cases) {
    WindowRenderer::Frame frame(*c.renderer, dc, c.area);
    EXPECT_FALSE(frame);
    EXPECT_EQ(frame.Target(), nullptr);
    EXPECT_EQ(frame.End(), S_OK);
  }
  EXPECT_EQ(ChangedOutside(RECT{}), 0);
}

TEST_F(PaintTargetTest, TheOwnerHearsOfEveryDroppedTarget) {
  int dropped = 0;
  WindowRenderer renderer(nullptr, 96.0f, [&dropped] { ++dropped; });
  ID2D1DCRenderTarget* first = renderer.Target();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(renderer.Target(), first);  // kept between frames
  renderer.SetDpi(96.0f);
  EXPECT_EQ(dropped, 0);
  renderer.SetDpi(144.0f);
  EXPECT_EQ(dropped, 1);
  EXPECT_FLOAT_EQ(renderer.Dpi(), 144.0f);
  renderer.Drop();
  EXPECT_EQ(dropped, 2);
  // A new target at the new DPI: 1.5 device pixels a DIP.
  WindowRenderer::Frame frame(renderer, dc, kArea);
  ASSERT_TRUE(frame);
  frame.Target()->Clear(D2D1::ColorF(1, 1, 1));
  Fill(frame.Target(), D2D1::RectF(0, 0, 4, 4), D2D1::ColorF(1, 0, 0));
  frame.End();
  EXPECT_EQ(At(kArea.left + 5, kArea.top + 5), kRed);
  EXPECT_EQ(At(kArea.left + 7, kArea.top + 7), kWhite);
}

// What a kept picture copies is what its frame drew straight into the window; drawn wider with
// only a background and an edge-to-edge line past the narrower width, it serves that width too.
TEST_F(PaintTargetTest, AKeptPictureCopiesWhatItsFrameDrewAndServesOnlyWhatItShows) {
  const auto draw = [](ID2D1RenderTarget* t, float width) {
    t->Clear(D2D1::ColorF(1, 1, 1));
    ComPtr<ID2D1SolidColorBrush> brush;
    ASSERT_HRESULT_SUCCEEDED(t->CreateSolidColorBrush(D2D1::ColorF(0.2f, 0.5f, 0.8f), &brush));
    t->FillRoundedRectangle(D2D1::RoundedRect(D2D1::RectF(3.3f, 4.6f, 21.7f, 17.2f), 4, 4),
                            brush.Get());
    brush->SetColor(D2D1::ColorF(0, 0, 0, 0.4f));
    t->DrawLine(D2D1::Point2F(0, 29.5f), D2D1::Point2F(width, 29.5f), brush.Get(), 1);
  };
  WindowRenderer renderer;
  KeptPicture picture;
  EXPECT_FALSE(picture.CopyTo(dc, RECT{0, 0, kSize, kSize}));  // nothing kept yet
  HDC wide = picture.Start(80, 30);
  ASSERT_NE(wide, nullptr);
  {
    WindowRenderer::Frame frame(renderer, wide, RECT{0, 0, 80, 30});
    ASSERT_TRUE(frame);
    draw(frame.Target(), 80);
    ASSERT_HRESULT_SUCCEEDED(frame.End());
  }
  picture.Keep("a", true);
  {
    WindowRenderer::Frame frame(renderer, dc, RECT{0, 50, 50, 80});  // straight, 50 wide
    ASSERT_TRUE(frame);
    draw(frame.Target(), 50);
  }
  ASSERT_TRUE(picture.CopyTo(dc, RECT{0, 0, 50, 30}));
  int differ = 0, outside = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if (x < 50 && At(x, y) != At(x, y + 50)) ++differ;
      if (x >= 50 && At(x, y) != kBlue) ++outside;
    }
  }
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(outside, 0);
  EXPECT_NE(At(10, 10), kWhite);  // the shape was copied, not only the background

  const struct {
    const char* key;
    int width, height;
    bool shown;
  } wider[] = {{"a", 80, 30, true},  {"a", 50, 30, true},  {"a", 81, 30, false},
               {"a", 80, 29, false}, {"a", 80, 31, false}, {"b", 80, 30, false},
               {"a", 0, 30, false}};
  for (const auto& c : wider) {
    EXPECT_EQ(picture.Shows(c.key, c.width, c.height), c.shown)
        << c.key << " " << c.width << "x" << c.height;
  }
  picture.Keep("a", false);  // a picture that depends on its width serves that width only
  EXPECT_TRUE(picture.Shows("a", 80, 30));
  EXPECT_FALSE(picture.Shows("a", 79, 30));
  EXPECT_EQ(picture.Start(80, 30), wide);    // the same size keeps the bitmap
  EXPECT_FALSE(picture.Shows("a", 80, 30));  // but nothing is shown until the next Keep
  EXPECT_FALSE(picture.CopyTo(dc, RECT{0, 0, kSize, kSize}));
  EXPECT_EQ(picture.Start(0, 30), nullptr);
}

}  // namespace
