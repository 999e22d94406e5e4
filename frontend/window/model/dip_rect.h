#pragma once
// A rectangle in device-independent pixels (1/96 inch); edges count as inside.
struct DipRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(float x, float y) const {
    return x >= left && x <= right && y >= top && y <= bottom;
  }
  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
};
